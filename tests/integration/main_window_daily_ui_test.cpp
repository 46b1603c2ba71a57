// The real program in the small things of daily use, keyboard first: the
// picture preview saves the picture, a right click shows only the program's
// own menus, the sound devices chosen come back after a restart, and the lock
// screen and the quick launcher wear the chosen theme and font.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "common/base64.hpp"
#include "support/alsa_test_config.hpp"
#include "support/media_files.hpp"
#include "support/paired_window.hpp"
#include "support/picture_files.hpp"
#include "support/temp_folder.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;
using DailyUi = PairedWindow;

// The windows of the program's process that the X server shows, top-level
// ones and the override-redirect popups (menus) alike.
std::vector<std::string> shown_popup_menus(pid_t pid) {
  const std::string ids = tool_output({"/usr/bin/xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)});
  std::vector<std::string> menus;
  std::istringstream lines(ids);
  for (std::string id; std::getline(lines, id);) {
    if (tool_output({"/usr/bin/xprop", "-id", id, "_NET_WM_WINDOW_TYPE"}).find("POPUP_MENU") != std::string::npos) menus.push_back(id);
  }
  return menus;
}

TEST_F(DailyUi, ThePicturePreviewSavesThePicture) {
  start_paired();
  const TempFolder folder;
  const std::string png = blank_png(64, 48, folder / "made.png");
  agent_sends({{"t", "image"}, {"id", "pic-save"}, {"name", "снимок.png"}, {"mime", "image/png"}, {"size", png.size()},
               {"data_b64", base64_encode(as_bytes(png))}});
  const std::string thumb = "document.querySelector('[data-message-id=\"pic-save\"] .zun-att-image-thumb')";
  ASSERT_TRUE(driver_->shows(thumb + " !== null", 30s)) << driver_->read("document.body.innerText.slice(-800)");
  ASSERT_TRUE(click_on(thumb));
  const std::string save = "[...document.querySelectorAll('.zun-ins-pane .zun-ins-action-btn')].find((b) => b.textContent.trim() === 'Сохранить')";
  ASSERT_TRUE(driver_->shows(save + " !== undefined")) << driver_->read("document.querySelector('.zun-ins-root')?.innerText ?? null");
  screenshots_at_widths("daily-ui-picture-preview");
  ASSERT_TRUE(click_on(save));
  const auto target = folder / "saved.png";
  ASSERT_NO_FATAL_FAILURE(save_in_dialog_as(target));
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(target); }, 20s));
  EXPECT_EQ(read_text(target), png);
  EXPECT_TRUE(driver_->shows("(document.querySelector('.zun-ins-toast')?.textContent ?? '') === 'Сохранено: снимок.png'"))
      << driver_->read("document.querySelector('.zun-ins-root [role=status]')?.textContent ?? null");
}

TEST_F(DailyUi, ARightClickShowsOnlyTheProgramsOwnMenus) {
  start_paired();
  const std::string id = find_window_id(kMainTitle);
  const auto right_click_on = [&](const std::string& element) {
    const Json at = driver_->read("(() => { const r = " + element + ".getBoundingClientRect(); return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]; })()");
    ASSERT_TRUE(at.is_array()) << element;
    tool_output({"/usr/bin/xdotool", "windowactivate", "--sync", id});
    tool_output({"/usr/bin/xdotool", "mousemove", "--window", id, std::to_string(at[0].get<int>()), std::to_string(at[1].get<int>()), "click", "3"});
  };
  // Over the sidebar: no menu at all, so nothing can reload the page.
  ASSERT_NO_FATAL_FAILURE(right_click_on("document.querySelector('.zun-sidebar')"));
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE(shown_popup_menus(app_->pid()).empty());
  keys({"Escape"});

  // In the message field: its editing, in Russian.
  ASSERT_NO_FATAL_FAILURE(right_click_on("document.querySelector('.zun-composer-textarea')"));
  ASSERT_TRUE(eventually([&] { return !shown_popup_menus(app_->pid()).empty(); }, 10s)) << "no editing menu in the message field";
  screenshot("daily-ui-field-menu.png");
  keys({"Escape"});

  // A message's own menu is the page's.
  message_reaches_agent("меню сообщения");
  ASSERT_NO_FATAL_FAILURE(right_click_on("document.querySelector('.zun-msg-row.is-user .zun-msg-bubble')"));
  EXPECT_TRUE(driver_->shows("document.querySelector('.zun-context-menu') !== null")) << driver_->read("document.body.innerText.slice(-400)");
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(shown_popup_menus(app_->pid()).empty());
  screenshot("daily-ui-message-menu.png");
}

TEST_F(DailyUi, TheSoundDevicesChosenComeBackAfterARestart) {
  const AlsaTestConfig alsa;
  start_paired({alsa.env()});
  const auto open_sound_check = [&] {
    ASSERT_TRUE(click(R"(button.zun-rail-action[title="Настройки"])"));
    const std::string input_tab = "[...document.querySelectorAll('[role=tab]')].find((t) => t.textContent.trim() === 'Клавиатура и ввод')";
    ASSERT_TRUE(driver_->shows(input_tab + " !== undefined")) << driver_->read("document.body.innerText");
    ASSERT_TRUE(click_on(input_tab));
    ASSERT_TRUE(driver_->shows("(document.querySelectorAll('.zun-ac-panel select')[1]?.options.length ?? 0) > 1", 30s));
  };
  const std::string output = "document.querySelectorAll('.zun-ac-panel select')[1]";
  const std::string chosen = "(" + output + "?.selectedOptions[0]?.textContent ?? '')";
  ASSERT_NO_FATAL_FAILURE(open_sound_check());
  ASSERT_NE(driver_->read(chosen), "Recorder");
  // The output list with the keyboard: focus it, then the arrow keys until "Recorder".
  ASSERT_TRUE(click_on(output));
  keys({"Escape"});
  for (int press = 0; press < 6 && driver_->read(chosen) != "Recorder"; ++press) {
    keys({"Down"});
    std::this_thread::sleep_for(300ms);
  }
  ASSERT_EQ(driver_->read(chosen), "Recorder");
  ASSERT_TRUE(driver_->shows("JSON.parse(localStorage.getItem('desktop.settings') ?? '{}').audioOutputId?.toLowerCase().includes('recorder') === true"))
      << driver_->read("localStorage.getItem('desktop.settings')");

  app_->terminate();
  ASSERT_NO_FATAL_FAILURE(start_with({}, {alsa.env()}));
  ASSERT_TRUE(driver_->shows(kAgentOnline, 60s));
  ASSERT_NO_FATAL_FAILURE(open_sound_check());
  EXPECT_TRUE(driver_->shows(chosen + " === 'Recorder'", 20s)) << driver_->read(chosen);
  screenshots_at_widths("daily-ui-sound-devices-kept");
}

TEST_F(DailyUi, TheLockScreenAndTheLauncherWearTheChosenThemeAndFont) {
  start_paired();
  // The person picks the light theme and the book face in the settings.
  ASSERT_TRUE(click(R"(button.zun-rail-action[title="Настройки"])"));
  for (const char* card : {"Light", "Literata"}) {
    const std::string button = "[...document.querySelectorAll('.zun-ps-drawer button')].find((b) => b.textContent.includes(" + js_text(card) + "))";
    ASSERT_TRUE(driver_->shows(button + " !== undefined")) << card;
    ASSERT_TRUE(click_on(button)) << card;
  }
  ASSERT_TRUE(driver_->shows("document.documentElement.dataset.theme === 'light' && document.documentElement.dataset.font === 'literata'"));
  keys({"Escape"});

  // The launcher follows at once, and fills its window with its own ground.
  ASSERT_NO_FATAL_FAILURE(open_launcher());
  EXPECT_TRUE(driver_->shows("document.documentElement.dataset.theme === 'light' && document.documentElement.dataset.font === 'literata'",
                             10s, "quick-launcher"));
  screenshot("daily-ui-launcher-light.png");
  keys({"Escape"}, kLauncherTitle);
  ASSERT_TRUE(eventually([] { return map_state(kLauncherTitle) != "IsViewable"; }));

  // Started locked, the lock screen wears them too.
  ASSERT_NO_FATAL_FAILURE(save_first_pin("2468"));
  ASSERT_TRUE(driver_->shows(R"(document.querySelector('[aria-label="PIN-код разблокировки"]') !== null)"));
  app_->terminate();
  ASSERT_NO_FATAL_FAILURE(start_with({}));
  ASSERT_TRUE(driver_->shows(R"(document.querySelector('[aria-label="PIN-код разблокировки"]') !== null)", 60s));
  EXPECT_TRUE(driver_->shows("document.documentElement.dataset.theme === 'light' && document.documentElement.dataset.font === 'literata'"))
      << driver_->read("document.documentElement.outerHTML.slice(0, 200)");
  screenshots_at_widths("daily-ui-lock-light");
}

// The agent's voice note is heard: the web engine plays it through the
// system's sound output, which on a desktop without a sound server is ALSA's
// default device, here the recorder.
TEST_F(DailyUi, TheAgentsVoiceNotePlaysOnTheSoundOutput) {
  const AlsaTestConfig alsa(AlsaDefault::kToneAndRecorder);
  start_paired({alsa.env()});
  agent_sends({{"t", "voice"}, {"id", "voice-heard"}, {"name", "voice.wav"}, {"mime", "audio/wav"}, {"duration_ms", 2000},
               {"data_b64", base64_encode(as_bytes(wav_bytes(16'000)))}});
  const std::string play = "document.querySelector('[data-message-id=\"voice-heard\"] .zun-voice-play-btn')";
  ASSERT_TRUE(driver_->shows(play + " !== null && document.querySelector('[data-message-id=\"voice-heard\"] audio')?.src.startsWith('blob:') === true", 30s))
      << driver_->read("document.body.innerText.slice(-600)");
  const auto played_bytes = [&] {
    std::error_code missing;
    const auto size = std::filesystem::file_size(alsa.recording(), missing);
    return missing ? 0 : static_cast<long>(size);
  };
  const long before = played_bytes();
  // The play button from the keyboard: focused, then Enter.
  ASSERT_TRUE(driver_->shows("(" + play + ".focus(), document.activeElement === " + play + ")"));
  keys({"Return"});
  // Two seconds of 8 kHz sound reach the device at whatever rate it takes.
  EXPECT_TRUE(eventually([&] { return played_bytes() - before > 8'000; }, 20s)) << "bytes played: " << played_bytes() - before;
}

// For the eye: the inspector's zoom steps, emoji in a message, and the
// conversation's measure on a 1920-px screen.
TEST_F(DailyUi, LooksOfTheInspectorEmojiAndAWideScreen) {
  start_paired();
  const TempFolder folder;
  const std::string png = blank_png(200, 120, folder / "small.png");
  agent_sends({{"t", "msg"}, {"id", "emoji-1"}, {"role", "assistant"}, {"ts", 1'800'000'000},
               {"text", "Готово 👍 🎉 — всё собрано ✅, и это длинная строка, чтобы увидеть, где кончается ширина чтения на широком экране."}});
  agent_sends({{"t", "image"}, {"id", "pic-zoom"}, {"name", "small.png"}, {"mime", "image/png"}, {"size", png.size()},
               {"data_b64", base64_encode(as_bytes(png))}});
  const std::string thumb = "document.querySelector('[data-message-id=\"pic-zoom\"] .zun-att-image-thumb')";
  ASSERT_TRUE(driver_->shows(thumb + " !== null", 30s));
  screenshots_at_widths("daily-ui-emoji");

  ASSERT_TRUE(click_on(thumb));
  const std::string hundred = "[...document.querySelectorAll('.zun-ins-zoom-btn')].find((b) => b.textContent === '100%')";
  ASSERT_TRUE(driver_->shows(hundred + " !== undefined"));
  ASSERT_TRUE(click_on(hundred));
  // 100% is the picture's own size.
  EXPECT_TRUE(driver_->shows("document.querySelector('.zun-ins-image-img')?.getBoundingClientRect().width === 200"))
      << driver_->read("document.querySelector('.zun-ins-image-img')?.getBoundingClientRect().width");
  // The steps do not run together.
  EXPECT_EQ(driver_->read("(() => { const b = [...document.querySelectorAll('.zun-ins-zoom-btn')].map((e) => e.getBoundingClientRect());"
                          " return b.every((r, i) => i === 0 || r.left >= b[i - 1].right || r.top >= b[i - 1].bottom); })()"),
            true);
  screenshots_at_widths("daily-ui-inspector-zoom");
  keys({"Escape"});

  const std::string id = find_window_id(kMainTitle);
  tool_output({"/usr/bin/xdotool", "windowsize", "--sync", id, "1920", "1000"});
  ASSERT_TRUE(driver_->shows("innerWidth === 1920")) << driver_->read("innerWidth");
  const std::string widest_row = "Math.max(...[...document.querySelectorAll('.zun-msg-bubble')].map((b) => b.getBoundingClientRect().right))"
                                 " - Math.min(...[...document.querySelectorAll('.zun-msg-bubble')].map((b) => b.getBoundingClientRect().left))";
  EXPECT_TRUE(driver_->shows("(" + widest_row + ") <= 1000")) << driver_->read(widest_row);
  screenshot("daily-ui-1920.png");
}

}  // namespace
}  // namespace zun::test
