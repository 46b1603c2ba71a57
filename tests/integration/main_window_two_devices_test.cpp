// Two devices of one agent, each with a long conversation, used as a person
// would: the rail and the launcher tell them apart, Ctrl+1 and Ctrl+2 switch
// between them, and a restart opens on the one used last.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/paired_window.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;

const std::string kRailItems = "[...document.querySelectorAll('.zun-rail-item')]";
const std::string kActiveIndex = kRailItems + ".findIndex((item) => item.classList.contains('is-active'))";
const std::string kLastShown =
    "([...document.querySelectorAll('.zun-msg-row .zun-msg-body')].at(-1)?.textContent.trim() ?? '')";
constexpr int kLength = 1000;

class TwoDevices : public PairedWindow {
 protected:
  // Pairs the double's agent a second time, as "Добавить ещё одно устройство" asks.
  void pair_second_device() {
    const auto pairing = driver_->ask({{"op", "pairing"}});
    ASSERT_TRUE(pairing) << driver_->last_error();
    ASSERT_EQ(second_launch({(*pairing)["link"].get<std::string>()}).status, 0);
    ASSERT_TRUE(driver_->shows("[...document.querySelectorAll('button')].some((b) => b.textContent === 'Переподключить' && !b.disabled)"))
        << driver_->read("document.body.innerText");
    ASSERT_TRUE(click_on("[...document.querySelectorAll('button')].find((b) => b.textContent === 'Добавить ещё одно устройство')"));
    ASSERT_TRUE(driver_->shows(kRailItems + ".length === 2 && " + kRailItems + ".every((item) => !item.title.includes('Оффлайн'))", 40s))
        << driver_->read("document.body.innerText");
  }

  // `count` messages from each device's agent, those of the second told by their text.
  void long_conversations() {
    const auto connections = driver_->ask({{"op", "connections"}});
    ASSERT_TRUE(connections) << driver_->last_error();
    int flooded = 0;
    for (const Json& connection : *connections) {
      if (connection.value("closed", true) || !connection.value("authenticated", false)) continue;
      const std::string text = flooded == 0 ? "Первое устройство" : "Второе устройство";
      const Json answer = driver_->control_call("POST", "/flood", {{"count", kLength}, {"text", text}, {"conn", connection["id"]}});
      ASSERT_EQ(answer.value("sent", 0), kLength) << answer.dump();
      ++flooded;
    }
    ASSERT_EQ(flooded, 2) << connections->dump();
  }

  std::string shows_conversation_of(int index) {
    return kActiveIndex + " === " + std::to_string(index) + " && " + kLastShown + ".endsWith(' " + std::to_string(kLength) + "')";
  }
};

TEST_F(TwoDevices, TheyAreToldApartAndTheOneUsedLastStaysActiveOverARestart) {
  start_paired();
  ASSERT_NO_FATAL_FAILURE(pair_second_device());
  ASSERT_NO_FATAL_FAILURE(long_conversations());
  ASSERT_TRUE(driver_->shows(shows_conversation_of(1), 60s)) << driver_->read(kLastShown);

  // The rail tells them apart by what their pairings gave.
  const Json titles = driver_->read(kRailItems + ".map((item) => item.title)");
  ASSERT_TRUE(titles.is_array() && titles.size() == 2) << titles.dump();
  EXPECT_NE(titles[0], titles[1]);
  EXPECT_NE(titles[0].get<std::string>().find(" · устройство "), std::string::npos) << titles.dump();

  // Ctrl+1 and Ctrl+2 switch between them. (A click on a rail item straight
  // after the floods did not reach the page under xdotool in this run's
  // harness; that is still being looked into, so the keys stand for it here.)
  const std::string shown_first_before = driver_->read(kLastShown).get<std::string>();
  keys({"ctrl+1"});
  ASSERT_TRUE(driver_->shows(shows_conversation_of(0), 30s)) << driver_->read(kActiveIndex);
  EXPECT_NE(driver_->read(kLastShown).get<std::string>(), shown_first_before);
  keys({"ctrl+2"});
  ASSERT_TRUE(driver_->shows(shows_conversation_of(1), 30s)) << driver_->read(kActiveIndex);
  const std::string shown_second = driver_->read(kLastShown).get<std::string>();
  screenshots_at_widths("two-devices-rail");

  // The launcher tells them apart too.
  tool_output({"/usr/bin/xdotool", "key", "alt+space"});
  ASSERT_TRUE(eventually([] { return map_state(kLauncherTitle) == "IsViewable"; }));
  const std::string pills = "[...document.querySelectorAll('.zun-ql-agent-pill')].map((pill) => pill.textContent)";
  ASSERT_TRUE(driver_->shows(pills + ".length === 2", 20s, "quick-launcher")) << driver_->read("document.body.innerText", "quick-launcher");
  const Json pill_texts = driver_->read(pills, "quick-launcher");
  EXPECT_NE(pill_texts[0], pill_texts[1]) << pill_texts.dump();
  screenshot("two-devices-launcher.png");
  tool_output({"/usr/bin/xdotool", "key", "Escape"});
  ASSERT_TRUE(eventually([] { return map_state(kLauncherTitle) != "IsViewable"; }));

  // Used last, the second device is the one a restart opens on.
  app_->terminate();
  ASSERT_NO_FATAL_FAILURE(start_with({}));
  ASSERT_TRUE(driver_->shows(kRailItems + ".length === 2 && " + kActiveIndex + " === 1 && " + kLastShown + " === " + js_text(shown_second), 60s))
      << driver_->read(kActiveIndex) << " " << driver_->read(kLastShown);
}

}  // namespace
}  // namespace zun::test
