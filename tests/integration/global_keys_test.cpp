// The program's global keys used as a person would: the quick launcher's key
// recorded in the settings (and what happens when another program holds it),
// and the push-to-talk key held during a call. Keys go through xdotool, what
// the settings show is read from the page through the web engine's remote
// inspector, the sound the agent got from the double's count of audio frames.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "support/alsa_test_config.hpp"
#include "support/paired_window.hpp"

namespace zun::test {
namespace {

const std::string kCallOverlay = R"(document.querySelector('[aria-label="Живой разговор Zun Live Voice"]'))";
const std::string kLauncherBox = "document.querySelector('.zun-hotkey-box')";
const std::string kLauncherNote = "(document.querySelector('.zun-hotkey-note')?.textContent ?? null)";

// Another desktop program holding a key combination until it ends.
class KeyHolder {
 public:
  explicit KeyHolder(const std::string& keys)
      : process_({.argv = {build_path("tests/zun-key-holder"), keys}}) {
    std::size_t offset = 0;
    holding_ = next_line(process_, "HOLDING", offset).has_value();
  }
  bool holding() const { return holding_; }

 private:
  ChildProcess process_;
  bool holding_ = false;
};

class GlobalKeys : public PairedWindow {
 protected:
  void start() { ASSERT_NO_FATAL_FAILURE(start_with({}, {alsa_.env()})); }

  // The "Клавиатура и ввод" tab once the program has said which launcher key it holds.
  void open_input_settings() {
    ASSERT_TRUE(click(R"(button[aria-label="Настройки"])"));
    ASSERT_TRUE(driver_->shows("[...document.querySelectorAll('[role=tab]')].some((t) => t.textContent === 'Клавиатура и ввод')"));
    ASSERT_TRUE(click_on("[...document.querySelectorAll('[role=tab]')].find((t) => t.textContent === 'Клавиатура и ввод')"));
    ASSERT_TRUE(driver_->shows(kLauncherBox + " !== null"));
  }
  void close_settings() {
    keys({"Escape"});
    ASSERT_TRUE(driver_->shows("document.querySelector('[aria-label=\"Настройки Zun Desktop\"]') === null"));
  }
  // Starts a live call with the agent, once the double is told to get it ready.
  void start_call() {
    const int since = driver_->last_seq();
    ASSERT_TRUE(click(R"(.zun-chat-header button[aria-label="Живой голос"])"));
    ASSERT_TRUE(driver_->wait_for("live.start", since)) << driver_->last_error();
  }
  std::string launcher_box() { return driver_->read(kLauncherBox + "?.textContent ?? ''").get<std::string>(); }

  // Whether `keys` opens the launcher; it is closed again after.
  static bool opens_launcher(const std::string& keys) {
    tool_output({"/usr/bin/xdotool", "key", keys});
    if (!eventually([] { return map_state(kLauncherTitle) == "IsViewable"; }, 3s)) return false;
    tool_output({"/usr/bin/xdotool", "key", keys});
    return eventually([] { return map_state(kLauncherTitle) != "IsViewable"; });
  }

  // Ends the program as a person would, once the page's storage is on disk.
  void quit() {
    std::this_thread::sleep_for(3s);
    keys({"ctrl+q"});
    ASSERT_TRUE(app_->wait_for_exit(20s));
    ASSERT_TRUE(driver_->ask({{"op", "detach"}})) << driver_->last_error();
  }

  int audio_frames() { return driver_->control_call("GET", "/live")["audioFrames"].get<int>(); }

  AlsaTestConfig alsa_{AlsaDefault::kToneAndRecorder};
};

TEST_F(GlobalKeys, ARecordedLauncherKeyReplacesAltSpaceAlsoAfterARestart) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(open_input_settings());
  // The first-run setting is the key that works, written the Linux way.
  EXPECT_TRUE(eventually([&] { return launcher_box() == "Alt+Space"; })) << launcher_box();
  EXPECT_TRUE(opens_launcher("alt+space"));

  ASSERT_TRUE(click(".zun-hotkey-box"));
  ASSERT_TRUE(driver_->shows(kLauncherBox + "?.textContent === 'Нажмите сочетание...'"));
  keys({"ctrl+shift+k"});
  ASSERT_TRUE(eventually([&] { return launcher_box() == "Ctrl+Shift+K"; })) << launcher_box();
  screenshot("settings-launcher-key-recorded.png");
  EXPECT_TRUE(opens_launcher("ctrl+shift+k"));
  EXPECT_FALSE(opens_launcher("alt+space"));

  ASSERT_NO_FATAL_FAILURE(quit());
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(open_input_settings());
  EXPECT_TRUE(eventually([&] { return launcher_box() == "Ctrl+Shift+K"; })) << launcher_box();
  EXPECT_TRUE(opens_launcher("ctrl+shift+k"));
  EXPECT_FALSE(opens_launcher("alt+space"));
}

TEST_F(GlobalKeys, AKeyAnotherProgramHoldsIsRefusedAndTheOldOneGoesOnWorking) {
  const KeyHolder other("Ctrl+Alt+J");
  ASSERT_TRUE(other.holding());
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(open_input_settings());
  ASSERT_TRUE(eventually([&] { return launcher_box() == "Alt+Space"; })) << launcher_box();

  // A held combination never reaches the window, so the recorder gets it as
  // the web engine would hand it on.
  ASSERT_TRUE(click(".zun-hotkey-box"));
  ASSERT_TRUE(driver_->shows(kLauncherBox + "?.textContent === 'Нажмите сочетание...'"));
  driver_->read(kLauncherBox + ".dispatchEvent(new KeyboardEvent('keydown', {key: 'j', ctrlKey: true, altKey: true, bubbles: true}))");
  EXPECT_TRUE(driver_->shows(kLauncherNote + " === 'Сочетание Ctrl+Alt+J занято другой программой. Работает прежнее: Alt+Space.'"))
      << driver_->read(kLauncherNote);
  EXPECT_EQ(launcher_box(), "Alt+Space");
  screenshot("settings-launcher-key-taken.png");
  EXPECT_TRUE(opens_launcher("alt+space"));
  EXPECT_EQ(driver_->read("JSON.parse(localStorage.getItem('desktop.settings') ?? '{}').quickLauncherHotkey ?? null"),
            nullptr)
      << "nothing stored";
}

TEST_F(GlobalKeys, APushToTalkKeyAnotherProgramHoldsIsRefusedWhenRecordedOutsideACall) {
  const KeyHolder other("Ctrl+Alt+J");
  ASSERT_TRUE(other.holding());
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(open_input_settings());
  const std::string ptt_box = "[...document.querySelectorAll('.zun-hotkey-box')][1]";
  ASSERT_TRUE(click_on(ptt_box));
  keys({"F9"});
  ASSERT_TRUE(driver_->shows(ptt_box + ".textContent === 'F9'")) << driver_->read(ptt_box + ".textContent");

  ASSERT_TRUE(click_on(ptt_box));
  ASSERT_TRUE(driver_->shows(ptt_box + ".textContent === 'Нажмите сочетание...'"));
  driver_->read(ptt_box + ".dispatchEvent(new KeyboardEvent('keydown', {key: 'j', ctrlKey: true, altKey: true, bubbles: true}))");
  const std::string notes = "[...document.querySelectorAll('.zun-hotkey-note')].map((n) => n.textContent).join('|')";
  EXPECT_TRUE(driver_->shows(notes + " === 'Клавиша Push-to-Talk «Ctrl+Alt+J» недоступна — работает прежняя «F9»'"))
      << driver_->read(notes);
  EXPECT_TRUE(driver_->shows(ptt_box + ".textContent === 'F9'")) << driver_->read(ptt_box + ".textContent");
  screenshot("settings-ptt-key-taken.png");
  EXPECT_EQ(driver_->read("JSON.parse(localStorage.getItem('desktop.settings') ?? '{}').pttHotkey ?? null"), "F9");
}

TEST_F(GlobalKeys, HoldingThePushToTalkKeyDuringACallSendsSoundUntilItIsReleased) {
  ASSERT_NO_FATAL_FAILURE(start_paired({alsa_.env()}));
  ASSERT_TRUE(driver_->ask({{"op", "script"}, {"live", {{"autoReady", true}}}})) << driver_->last_error();
  ASSERT_NO_FATAL_FAILURE(open_input_settings());
  ASSERT_TRUE(click_on("[...document.querySelectorAll('[role=radio]')].find((b) => b.textContent === 'Push-to-Talk')"));
  ASSERT_NO_FATAL_FAILURE(close_settings());
  ASSERT_NO_FATAL_FAILURE(start_call());
  // Not held: the microphone sends nothing.
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(audio_frames(), 0);

  // The default key is Space; held for seconds, its repeats must not let go.
  tool_output({"/usr/bin/xdotool", "keydown", "space"});
  EXPECT_TRUE(eventually([&] { return audio_frames() > 0; }, 10s));
  EXPECT_TRUE(driver_->shows(kCallOverlay + "?.textContent.includes('Слушает (PTT)') === true"))
      << driver_->read(kCallOverlay + "?.textContent");
  const int early = audio_frames();
  std::this_thread::sleep_for(2s);
  const int later = audio_frames();
  EXPECT_GE(later - early, 25) << "sound went on while the key was held";
  tool_output({"/usr/bin/xdotool", "keyup", "space"});
  std::this_thread::sleep_for(1s);
  const int released = audio_frames();
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(audio_frames(), released) << "nothing after the release";

  // Hanging up lets go of the key: Space types into the message again.
  ASSERT_TRUE(click_on("[...document.querySelectorAll('.zun-voice-backdrop button')].find((b) => b.textContent.trim() === 'Завершить')"));
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-voice-backdrop') === null"));
  ASSERT_TRUE(click(".zun-composer-textarea"));
  type_text("a b");
  EXPECT_TRUE(driver_->shows("document.querySelector('.zun-composer-textarea').value === 'a b'"))
      << driver_->read("document.querySelector('.zun-composer-textarea').value");
}

TEST_F(GlobalKeys, APushToTalkKeyAnotherProgramHoldsLeavesTheWorkingOneInPlace) {
  const KeyHolder other("Ctrl+Alt+J");
  ASSERT_TRUE(other.holding());
  ASSERT_NO_FATAL_FAILURE(start_paired({alsa_.env()}));
  ASSERT_TRUE(driver_->ask({{"op", "script"}, {"live", {{"autoReady", true}}}})) << driver_->last_error();
  const std::string ptt_box = "[...document.querySelectorAll('.zun-hotkey-box')][1]";
  ASSERT_NO_FATAL_FAILURE(open_input_settings());
  ASSERT_TRUE(click_on("[...document.querySelectorAll('[role=radio]')].find((b) => b.textContent === 'Push-to-Talk')"));
  ASSERT_TRUE(click_on(ptt_box));
  keys({"F9"});
  ASSERT_TRUE(driver_->shows(ptt_box + ".textContent === 'F9'")) << driver_->read(ptt_box + ".textContent");
  ASSERT_NO_FATAL_FAILURE(close_settings());
  ASSERT_NO_FATAL_FAILURE(start_call());
  std::this_thread::sleep_for(2s);
  // Sound flows while F9 is held and stops once it is let go.
  const auto sends_while_f9_is_held = [&] {
    const int before = audio_frames();
    tool_output({"/usr/bin/xdotool", "keydown", "F9"});
    const bool sent = eventually([&] { return audio_frames() > before + 5; }, 10s);
    tool_output({"/usr/bin/xdotool", "keyup", "F9"});
    return sent;
  };
  ASSERT_TRUE(sends_while_f9_is_held());

  // Mid-call the person records a key another program holds.
  ASSERT_TRUE(click(R"(button[aria-label="Свернуть в мини-пилюлю"])"));
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-voice-backdrop') === null && document.querySelector('.zun-voice-pill') !== null"));
  ASSERT_NO_FATAL_FAILURE(open_input_settings());
  ASSERT_TRUE(click_on(ptt_box));
  ASSERT_TRUE(driver_->shows(ptt_box + ".textContent === 'Нажмите сочетание...'"));
  driver_->read(ptt_box + ".dispatchEvent(new KeyboardEvent('keydown', {key: 'j', ctrlKey: true, altKey: true, bubbles: true}))");
  EXPECT_TRUE(driver_->shows("document.body.innerText.includes('Клавиша Push-to-Talk «Ctrl+Alt+J» недоступна')"))
      << driver_->read("document.body.innerText");
  // The settings name the key that still works, so the next call grabs it too.
  EXPECT_TRUE(driver_->shows(ptt_box + ".textContent === 'F9'")) << driver_->read(ptt_box + ".textContent");
  ASSERT_NO_FATAL_FAILURE(close_settings());
  screenshot("ptt-key-taken-mid-call.png");
  EXPECT_TRUE(sends_while_f9_is_held()) << "F9 stopped working after the refusal";
}

}  // namespace
}  // namespace zun::test
