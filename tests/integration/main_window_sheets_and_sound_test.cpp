// What the real program shows over and under the conversation: the settings
// drawer, the model picker and the find bar cover what lies behind them, and
// on a machine with no microphone the sound check and a call both say so.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/alsa_test_config.hpp"
#include "support/paired_window.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;
using SheetsAndSound = PairedWindow;

std::string by_text(const std::string& selector, const std::string& text) {
  return "[...document.querySelectorAll(" + js_text(selector) + ")].find((e) => e.textContent.trim() === " + js_text(text) + ")";
}

// True when the element paints an opaque ground of its own: nothing behind it shows through.
std::string paints_opaque(const std::string& element) {
  return "(() => { const e = " + element + "; if (!e) return 'missing';"
         " const c = getComputedStyle(e).backgroundColor; const parts = c.slice(c.indexOf('(') + 1, -1).split(',').map(Number);"
         " return parts.length === 3 || parts[3] === 1 ? true : c; })()";
}

TEST_F(SheetsAndSound, TheDrawerThePickerAndTheFindBarHideWhatLiesBehindThem) {
  start_paired();
  for (int i = 0; i < 3; ++i) {
    const int since = driver_->last_seq();
    ASSERT_TRUE(click(".zun-composer-textarea"));
    type_text("a line of the conversation behind " + std::to_string(i));
    keys({"Return"});
    ASSERT_TRUE(driver_->wait_for("msg", since)) << driver_->last_error();
  }
  keys({"ctrl+i"});
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-ins-root') !== null"));

  ASSERT_TRUE(click(R"(button[aria-label="Настройки"])"));
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-ps-drawer') !== null"));
  EXPECT_EQ(driver_->read(paints_opaque("document.querySelector('.zun-ps-drawer')")), true);
  screenshots_at_widths("settings-over-the-inspector");
  keys({"Escape"});
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-ps-drawer') === null"));

  ASSERT_TRUE(click(".zun-model-pill"));
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-ps-modal') !== null")) << driver_->read("document.body.innerText");
  EXPECT_EQ(driver_->read(paints_opaque("document.querySelector('.zun-ps-modal')")), true);
  screenshots_at_widths("model-picker-over-the-chat");
  keys({"Escape"});
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-ps-modal') === null"));

  ASSERT_TRUE(click(R"(button[aria-label="Поиск"])"));
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-search-bar input') === document.activeElement"));
  type_text("conversation");
  const std::string one_row =
      "(() => { const bar = document.querySelector('.zun-search-bar'); const field = bar.querySelector('input').getBoundingClientRect();"
      " const close = bar.querySelector('[aria-label=\"Закрыть поиск\"]').getBoundingClientRect(); const b = bar.getBoundingClientRect();"
      " return close.top < field.bottom && close.bottom > field.top && close.right <= b.right ? true : JSON.stringify({ field, close, b }); })()";
  for (const int width : {1280, 640}) {
    tool_output({"/usr/bin/xdotool", "windowsize", "--sync", find_window_id(kMainTitle), std::to_string(width), "800"});
    ASSERT_TRUE(driver_->shows("innerWidth === " + std::to_string(width))) << driver_->read("innerWidth");
    // The close button sits on the field's row, and the messages do not show through the bar.
    EXPECT_EQ(driver_->read(one_row), true) << width;
    EXPECT_EQ(driver_->read(paints_opaque("document.querySelector('.zun-search-bar')")), true);
    screenshot("find-bar-" + std::to_string(width) + ".png");
  }
}

TEST_F(SheetsAndSound, WithNoMicrophoneTheSoundCheckAndTheCallBothSaySo) {
  const AlsaTestConfig alsa(AlsaDefault::kNoMicrophone);
  start_paired({alsa.env()});
  ASSERT_TRUE(click(R"(button[aria-label="Настройки"])"));
  ASSERT_TRUE(driver_->shows(by_text("[role=tab]", "Клавиатура и ввод") + " !== undefined"));
  ASSERT_TRUE(click_on(by_text("[role=tab]", "Клавиатура и ввод")));
  const std::string microphones = "[...(document.querySelector('.zun-ac-panel select')?.options ?? [])].map((o) => o.textContent)";
  const std::string speakers = "[...(document.querySelectorAll('.zun-ac-panel select')[1]?.options ?? [])].map((o) => o.textContent)";
  // The null device and the recorder hear nothing: no microphone is offered.
  ASSERT_TRUE(driver_->shows(speakers + ".length === 3")) << driver_->read(speakers);
  EXPECT_EQ(driver_->read(microphones), Json::array({"По умолчанию (система)"}));
  // No level for a microphone that is not there, not even silence.
  EXPECT_EQ(driver_->read("document.querySelector('.zun-ac-meter-db')?.textContent"), "Микрофон не найден");
  ASSERT_TRUE(click_on(by_text(".zun-ac-test-btn", "Тест петли и эхоподавления")));
  const std::string card = "document.querySelector('.zun-ac-result-card')";
  ASSERT_TRUE(driver_->shows(card + " !== null", 30s)) << driver_->read("document.querySelector('.zun-ac-panel')?.innerText");
  EXPECT_EQ(driver_->read(card + ".textContent.includes('Микрофон не найден')"), true) << driver_->read(card + ".innerText");
  EXPECT_EQ(driver_->read(card + ".classList.contains('is-error')"), true);
  // The engine's simulated echo grades no microphone: neither a level nor a grade shows, only what to do.
  EXPECT_EQ(driver_->read("[..." + card + ".querySelectorAll('.zun-ac-metric-val')].slice(0, 2).map((e) => e.textContent)"),
            Json::array({"—", "—"}));
  EXPECT_EQ(driver_->read("/Отлично|Хорошо|Слабо|дБ|имитация/.test(" + card + ".textContent)"), false) << driver_->read(card + ".innerText");
  EXPECT_EQ(driver_->read(card + ".querySelector('.zun-ac-result-note')?.textContent.includes('Подключите микрофон')"), true);
  driver_->read(card + ".scrollIntoView({block: 'center'}), true");
  screenshots_at_widths("sound-check-without-microphone");

  keys({"Escape"});
  ASSERT_TRUE(driver_->shows(R"(document.querySelector('[aria-label="Настройки Zun Desktop"]') === null)"));
  ASSERT_TRUE(click(R"(.zun-chat-header button[aria-label="Живой голос"])"));
  const std::string call = "[...document.querySelectorAll('.zun-voice-pill, .zun-voice-backdrop')].map((e) => e.textContent).join(' ')";
  EXPECT_TRUE(driver_->shows("(" + call + ").includes('Микрофон не найден')", 30s)) << driver_->read(call);
  screenshot("call-without-microphone.png");
}

}  // namespace
}  // namespace zun::test
