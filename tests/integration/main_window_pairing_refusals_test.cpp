// Pairings the agent's side refuses, met in the real program as a person
// would: a relay that answers the pairing in the agent's place (another
// agent's key, an old-style "paired" on a new-style link, a plain welcome
// instead of "paired") and the agent refusing a code used already. The connect
// dialog says each in a Russian sentence, the code only in small print, and
// nothing is paired.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/paired_window.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;

const std::string kPairingDialog = R"(document.querySelector('[aria-label="Подключение агента Zun Desktop"]'))";
const std::string kRailCount = "document.querySelectorAll('.zun-rail-item').length";
const std::string kRefusedSentence =
    "Ответ агента не прошёл проверку защищённого сопряжения, ничего не сохранено. Возьмите у агента новый код или ссылку.";
// [sentence, small print] of the dialog's alert.
const std::string kAlertParts =
    "(() => { const a = " + kPairingDialog + "?.querySelector('[role=alert]'); if (!a) return null;"
    " const code = a.querySelector('.zun-ps-failure-code')?.textContent ?? null;"
    " const all = a.textContent; return [code === null ? all : all.slice(0, all.length - code.length), code]; })()";
// A well-formed key that is no agent's.
const std::string kStrangersKey(43, 'B');

class PairingRefusals : public PairedWindow {
 protected:
  // A new pairing link, whose first answer the relay gives itself when `answer` is set.
  std::string link_answered_by_relay(const Json& answer) {
    const auto pairing = driver_->ask({{"op", "pairing"}});
    EXPECT_TRUE(pairing) << driver_->last_error();
    if (!pairing) return "";
    if (!answer.is_null()) {
      driver_->control_call("POST", "/relay",
                            {{"index", 0}, {"intercept", {{"room", "pair-" + (*pairing)["code"].get<std::string>()}, {"text", answer.dump()}}}});
    }
    return (*pairing)["link"];
  }

  // The dialog a link opened takes Enter once its button is ready; the person presses it.
  void press_connect() {
    ASSERT_TRUE(driver_->shows(kPairingDialog + " !== null && [..." + kPairingDialog +
                               ".querySelectorAll('button')].some((b) => b.textContent === 'Подключить' && !b.disabled)"
                               " && document.activeElement?.getAttribute('aria-label') === 'Подключение агента Zun Desktop'",
                               30s))
        << driver_->read("document.body.innerText");
    keys({"Return"});
  }
};

TEST_F(PairingRefusals, EachRefusalIsARussianSentenceWithTheCodeInSmallPrintAndNothingIsPaired) {
  const std::string used_code = "Агент не принял этот код: он уже использован или устарел. Возьмите у агента новый код или ссылку.";
  const struct {
    const char* what;
    Json answer;
    std::string shown;
  } refusals[] = {
      {"another agent's key",
       {{"t", "paired"}, {"device_id", "dev-stranger"}, {"spk", kStrangersKey}, {"cpk", kStrangersKey}},
       kRefusedSentence + "|protocol_error"},
      {"an old-style paired on a new-style link",
       {{"t", "paired"}, {"device_id", "dev-old"}, {"device_key", kStrangersKey}},
       kRefusedSentence + "|protocol_error"},
      {"a plain welcome instead of paired",
       {{"t", "welcome"}, {"device_id", "dev-plain"}, {"agent_name", "Чужой"}, {"features", Json::array()}, {"session_key", "main"}},
       kRefusedSentence + "|protocol_error"},
      // What the agent answers for a code another home used already.
      {"a code used already", {{"t", "error"}, {"code", "unauthorized"}, {"message", "unknown or used transfer code"}}, used_code + "|unauthorized"},
  };
  bool started = false;
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    const std::string link = link_answered_by_relay(refusal.answer);
    if (!started) {
      ASSERT_NO_FATAL_FAILURE(start_with({link}));
      started = true;
    } else {
      ASSERT_EQ(second_launch({link}).status, 0);
      ASSERT_TRUE(driver_->shows(kPairingDialog + "?.querySelector('textarea')?.value === " + js_text(link)));
    }
    ASSERT_NO_FATAL_FAILURE(press_connect());
    EXPECT_TRUE(driver_->shows(kAlertParts + "?.join('|') === " + js_text(refusal.shown), 30s)) << driver_->read(kAlertParts).dump();
    EXPECT_EQ(driver_->read(kRailCount), 0);
  }
  screenshots_at_widths("pairing-refused");
}

}  // namespace
}  // namespace zun::test
