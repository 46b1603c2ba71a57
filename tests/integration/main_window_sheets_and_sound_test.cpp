// What the real program shows over and under the conversation: the settings
// drawer, the model picker and the find bar cover what lies behind them; on a
// machine with no microphone the sound check and a call both say so, and with
// one the sound check records it and plays the recording back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/alsa_test_config.hpp"
#include "support/paired_window.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;
std::string by_text(const std::string& selector, const std::string& text);

class SheetsAndSound : public PairedWindow {
 protected:
  void open_sound_check() {
    ASSERT_TRUE(click(R"(button[aria-label="Настройки"])"));
    ASSERT_TRUE(driver_->shows(by_text("[role=tab]", "Клавиатура и ввод") + " !== undefined"));
    ASSERT_TRUE(click_on(by_text("[role=tab]", "Клавиатура и ввод")));
  }
};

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

// The left channel of what the recorder received (16-bit stereo).
std::vector<std::int16_t> left_channel(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::int16_t> left;
  std::int16_t frame[2];
  while (in.read(reinterpret_cast<char*>(frame), sizeof frame)) left.push_back(frame[0]);
  return left;
}

TEST_F(SheetsAndSound, WithNoMicrophoneTheSoundCheckAndTheCallBothSaySo) {
  const AlsaTestConfig alsa(AlsaDefault::kNoMicrophone);
  start_paired({alsa.env()});
  ASSERT_NO_FATAL_FAILURE(open_sound_check());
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

namespace zun::test {
namespace {

// The microphone plays a 440 Hz tone: the check shows its level as it records,
// then plays back what it recorded, which the recorder receives.
TEST_F(SheetsAndSound, WithAMicrophoneTheSoundCheckRecordsItAndPlaysTheRecordingBack) {
  const AlsaTestConfig alsa(AlsaDefault::kToneAndRecorder);
  start_paired({alsa.env()});
  ASSERT_NO_FATAL_FAILURE(open_sound_check());
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-ac-panel select')?.options.length > 0"));
  ASSERT_TRUE(click_on(by_text(".zun-ac-test-btn", "Тест петли и эхоподавления")));

  // The meter moves while the microphone records, with no call running.
  const std::string meter = "Number(document.querySelector('.zun-ac-meter-fill')?.getAttribute('aria-valuenow'))";
  EXPECT_TRUE(driver_->shows("document.querySelector('.zun-ac-test-btn')?.textContent.startsWith('Идёт запись с микрофона') && " +
                             meter + " > 0", 20s))
      << driver_->read("document.querySelector('.zun-ac-panel')?.innerText");

  const std::string card = "document.querySelector('.zun-ac-mic-card')";
  ASSERT_TRUE(driver_->shows(card + "?.querySelector('.zun-ac-result-head')?.textContent.startsWith('Микрофон записан') ?? false", 30s))
      << driver_->read("document.querySelector('.zun-ac-panel')?.innerText");
  const std::string level = card + ".querySelector('.zun-ac-metric-val').textContent";
  EXPECT_EQ(driver_->read("/^-\\d+\\.\\d дБ$/.test(" + level + ")"), true) << driver_->read(level);
  EXPECT_EQ(driver_->read(card + ".textContent.includes('имитация')"), false) << driver_->read(card + ".innerText");
  // The engine's simulation stays beside it, saying what it is.
  EXPECT_EQ(driver_->read("document.querySelector('.zun-ac-result-card:not(.zun-ac-mic-card)')?.textContent.includes('имитация')"), true);
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-ac-test-btn')?.disabled === false", 20s));
  driver_->read(card + ".scrollIntoView({block: 'center'}), true");
  screenshots_at_widths("sound-check-real-microphone");

  ASSERT_TRUE(click_on(by_text(".zun-ac-mic-card button", "Прослушать запись")));
  ASSERT_TRUE(driver_->shows(by_text(".zun-ac-mic-card button", "Идёт воспроизведение записи…") + " !== undefined"));
  ASSERT_TRUE(driver_->shows(by_text(".zun-ac-mic-card button", "Прослушать запись") + " !== undefined", 20s));

  // The recorder starts its file afresh each time the speaker opens: it holds
  // the playback alone, at the speaker's rate, and that is the microphone's tone.
  const auto played = left_channel(alsa.recording());
  // The file has no header; the engine opens the recorder at 48 kHz, as taken
  // here. Counted in the loud stretches only, 10 ms at a time: a tone's zero
  // crossings give its pitch, within a few hertz.
  constexpr std::size_t kBlock = 480;
  int crossings = 0;
  double seconds = 0;
  for (std::size_t at = 0; at + kBlock <= played.size(); at += kBlock) {
    double energy = 0;
    for (std::size_t i = at; i < at + kBlock; ++i) energy += static_cast<double>(played[i]) * played[i];
    if (std::sqrt(energy / kBlock) < 1000) continue;
    for (std::size_t i = at + 1; i < at + kBlock; ++i) crossings += (played[i - 1] < 0) != (played[i] < 0) ? 1 : 0;
    seconds += static_cast<double>(kBlock - 1) / 48000.0;
  }
  ASSERT_GT(seconds, 0.5) << "too little was played back loud, of " << played.size() << " samples";
  // The tone, not the 1 kHz test sound of the echo check.
  EXPECT_NEAR(crossings / 2.0 / seconds, 440.0, 8.0);
}

}  // namespace
}  // namespace zun::test
