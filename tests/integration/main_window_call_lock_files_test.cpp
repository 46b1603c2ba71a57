// The real program after pairing, used as a person would: a live call from the
// chat header and from the tray (taking down the tooltip it covers), the PIN
// lock and what the quick launcher may do meanwhile, the find bar in a
// conversation of thousands of messages, a page whose web process dies, and
// quitting from the command palette. Keys and clicks go through xdotool; what
// the agent received is read from the double's frame log, what the window
// shows from its page through the web engine's remote inspector that the test
// switches on for the program. Files of the window in use are in
// main_window_files_in_use_test.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_tray_host.hpp"
#include "support/screen.hpp"
#include "support/web_process.hpp"
#include "support/window_in_use.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

const std::string kCallOverlay = R"(document.querySelector('[aria-label="Живой разговор Zun Live Voice"]'))";
const std::string kLockScreen = R"(document.querySelector('[aria-label="Экран блокировки Zun Desktop"]'))";


// The program's tooltips on screen: its top-level windows of the tooltip type that are mapped.
std::vector<std::string> shown_tooltips() {
  // A window that goes while xdotool reads the names ends its search with an X error: it is asked again.
  ProcessResult search;
  for (int attempt = 0; attempt < 5; ++attempt) {
    search = run_process({.argv = {"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^zun-desktop$"}}, 10s);
    if (search.status == 0 || search.err.find("X Error") == std::string::npos) break;
  }
  std::vector<std::string> tooltips;
  std::istringstream ids(search.status == 0 ? search.out : "");
  for (std::string id; std::getline(ids, id);) {
    const ProcessResult type = run_process({.argv = {"/usr/bin/xprop", "-id", id, "_NET_WM_WINDOW_TYPE"}}, 10s);
    if (type.out.find("_NET_WM_WINDOW_TYPE_TOOLTIP") != std::string::npos) tooltips.push_back(id);
  }
  return tooltips;
}

const std::string kRestartBanner =
    "document.querySelector('.zun-window-banner')?.textContent.startsWith('Интерфейс перезапущен после сбоя') === true";
const std::string kOnlineAgent = "document.querySelectorAll('.zun-rail-item').length === 1"
                                 " && !document.querySelector('.zun-rail-item').title.includes('Оффлайн')";

TEST_F(MainWindowInUse, ACallFromTheChatHeaderAndFromTheTray) {
  FakeTrayHost tray;
  start_paired();
  ASSERT_TRUE(driver_->ask({{"op", "script"}, {"live", {{"autoReady", true}}}})) << driver_->last_error();

  int since = driver_->last_seq();
  ASSERT_TRUE(click(R"(.zun-chat-header button[aria-label="Живой голос"])"));
  const auto start = driver_->wait_for("live.start", since);
  ASSERT_TRUE(start) << driver_->last_error();
  ASSERT_TRUE(driver_->shows(kCallOverlay + " !== null")) << driver_->read("document.body.innerText");

  // Audio from the first frame on, with no gap; the overlay shows the level and a running time.
  ASSERT_TRUE(eventually([&] { return driver_->control_call("GET", "/live")["audioFrames"].get<int>() >= 25; }, 20s))
      << driver_->control_call("GET", "/live").dump();
  const auto audio = driver_->ask({{"op", "log"}, {"t", "live.audio"}, {"dir", "in"}});
  ASSERT_TRUE(audio) << driver_->last_error();
  for (int seq = 0; seq < 25; ++seq) EXPECT_EQ((*audio)[seq]["frame"]["seq"], seq);
  EXPECT_EQ(driver_->control_call("GET", "/live")["seqFaults"], 0);
  EXPECT_TRUE(driver_->shows(kCallOverlay + "?.textContent.includes('Слушает')")) << driver_->read(kCallOverlay + "?.textContent");
  EXPECT_TRUE(driver_->shows(kCallOverlay + "?.querySelector('.zun-voice-duration')?.textContent >= '00:01'", 10s))
      << driver_->read(kCallOverlay + "?.textContent");
  EXPECT_EQ(driver_->read(kCallOverlay + "?.querySelector('.zun-voice-levels-readout')?.textContent.startsWith('Вход: ')"), true);
  EXPECT_EQ(driver_->read(kCallOverlay + "?.querySelector('.zun-voice-aec-badge')?.textContent.endsWith('ВКЛ')"), true);
  screenshot("main-window-call-overlay.png");

  // The agent speaks for three seconds: the output level follows its voice
  // while it is heard and falls back to the floor once it has played; the
  // reply is acknowledged; then the person hangs up.
  const std::string output_level =
      kCallOverlay + "?.querySelector('.zun-voice-levels-readout')?.textContent.split('Выход: ')[1]";
  EXPECT_EQ(driver_->read(output_level), "≤ -60 дБ");
  since = driver_->last_seq();
  driver_->control_call("POST", "/live", {{"action", "reply"}, {"samples", 3 * 24000}, {"chunkSamples", 2400}});
  ASSERT_TRUE(driver_->wait_for("live.played", since)) << driver_->last_error();
  EXPECT_TRUE(driver_->shows(output_level + " !== '≤ -60 дБ'", 2s)) << driver_->read(output_level);
  EXPECT_TRUE(driver_->shows(output_level + " === '≤ -60 дБ'", 20s)) << driver_->read(output_level);
  since = driver_->last_seq();
  ASSERT_TRUE(click_on(by_text(".zun-voice-backdrop button", "Завершить")));
  const auto stop = driver_->wait_for("live.stop", since);
  ASSERT_TRUE(stop) << driver_->last_error() << "\n" << driver_->read(kCallOverlay + "?.textContent");
  EXPECT_EQ((*stop)["frame"]["reason"], "user");
  EXPECT_TRUE(driver_->shows(kCallOverlay + " === null"));
  std::ifstream recording(alsa_.recording(), std::ios::binary);
  const std::string played((std::istreambuf_iterator<char>(recording)), std::istreambuf_iterator<char>());
  EXPECT_NE(played.find_first_not_of('\0'), std::string::npos) << "the recorder holds sound";

  // The tray's voice item starts the next call; minimised to the pill, it is hung up there.
  since = driver_->last_seq();
  ASSERT_TRUE(click_tray_item(tray, "Живой голос"));
  ASSERT_TRUE(driver_->wait_for("live.start", since)) << driver_->last_error();
  ASSERT_TRUE(driver_->shows(kCallOverlay + " !== null"));
  ASSERT_TRUE(click(R"([aria-label="Свернуть в мини-пилюлю"])"));
  ASSERT_TRUE(driver_->shows(R"(document.querySelector('.zun-voice-pill')?.textContent.includes('Слушает'))"))
      << driver_->read("document.body.innerText");
  screenshot("main-window-call-pill.png");
  // The agent's whole name, and the mode drawn on one line.
  EXPECT_EQ(driver_->read("(() => { const n = document.querySelector('.zun-voice-pill-name'),"
                          " m = document.querySelector('.zun-voice-pill-mode-btn');"
                          " return [n.scrollWidth <= n.clientWidth, m.getClientRects().length === 1 && m.scrollHeight <= m.clientHeight,"
                          " n.textContent, m.querySelector('[data-drawn]')?.dataset.drawn]; })()"),
            Json::array({true, true, "Double Agent", "Hands-free"}));
  since = driver_->last_seq();
  ASSERT_TRUE(click(R"(.zun-voice-pill [aria-label="Завершить звонок"])"));
  const auto second_stop = driver_->wait_for("live.stop", since);
  ASSERT_TRUE(second_stop) << driver_->last_error() << "\n" << driver_->read("document.body.innerText");
  EXPECT_TRUE(driver_->shows(R"(document.querySelector('.zun-voice-pill') === null)"));
}

TEST_F(MainWindowInUse, ACallStartedWhileThePointerRestsOnAControlTakesItsTooltipDown) {
  FakeTrayHost tray;
  start_paired();
  ASSERT_TRUE(driver_->ask({{"op", "script"}, {"live", {{"autoReady", true}}}})) << driver_->last_error();
  const std::string window = find_window_id(kMainTitle);
  const auto rest_pointer_on = [&](const std::string& selector) {
    const Json at = driver_->read("(() => { const r = document.querySelector(" + js_text(selector) + ").getBoundingClientRect();"
                                  " return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]; })()");
    ASSERT_TRUE(at.is_array()) << selector;
    tool_output({"/usr/bin/xdotool", "windowactivate", "--sync", window});
    tool_output({"/usr/bin/xdotool", "mousemove", "--window", window, std::to_string(at[0].get<int>()), std::to_string(at[1].get<int>())});
  };
  ASSERT_NO_FATAL_FAILURE(rest_pointer_on(R"(.zun-chat-header button[aria-label="Живой голос"])"));
  ASSERT_TRUE(eventually([] { return shown_tooltips().size() == 1; })) << "no tooltip over the voice button";
  const std::string pointer = tool_output({"/usr/bin/xdotool", "getmouselocation"});

  // Started from the tray, so nothing but the page changes under the pointer.
  const int since = driver_->last_seq();
  ASSERT_TRUE(click_tray_item(tray, "Живой голос"));
  ASSERT_TRUE(driver_->wait_for("live.start", since)) << driver_->last_error();
  ASSERT_TRUE(driver_->shows(kCallOverlay + " !== null"));
  EXPECT_TRUE(eventually([] { return shown_tooltips().empty(); })) << "the voice button's tooltip stays over the call";
  EXPECT_EQ(tool_output({"/usr/bin/xdotool", "getmouselocation"}), pointer);
  screenshots_at_widths("call-overlay-over-the-voice-button");

  // The tooltips of what lies on top still show once the pointer reaches them.
  ASSERT_NO_FATAL_FAILURE(rest_pointer_on(R"([aria-label="Свернуть в мини-пилюлю"])"));
  EXPECT_TRUE(eventually([] { return shown_tooltips().size() == 1; })) << "tooltips over the overlay's own button: " << shown_tooltips().size();
}

TEST_F(MainWindowInUse, APinLocksTheWindowAndTheLauncherUntilItIsEntered) {
  start_paired();
  ASSERT_NO_FATAL_FAILURE(save_first_pin("2468"));
  ASSERT_TRUE(driver_->shows(kLockScreen + " !== null")) << driver_->read("document.body.innerText");
  EXPECT_EQ(driver_->read("document.querySelector('.zun-shell') === null"), true);
  // Locked by the save itself, and a saved PIN is no failure: nothing on the lock says one.
  EXPECT_EQ(driver_->read(kLockScreen + ".innerText.includes('PIN-код установлен')"), false) << driver_->read(kLockScreen + ".innerText");
  EXPECT_EQ(driver_->read(kLockScreen + ".querySelector('[role=alert]') === null"), true) << driver_->read(kLockScreen + ".innerText");
  screenshot("main-window-locked.png");

  // The launcher offers no agent and a request is refused.
  const int since = driver_->last_seq();
  tool_output({"/usr/bin/xdotool", "key", "alt+space"});
  ASSERT_TRUE(eventually([] { return map_state(kLauncherTitle) == "IsViewable"; }));
  ASSERT_TRUE(driver_->shows("document.activeElement?.classList.contains('zun-ql-textarea')", 20s, "quick-launcher"));
  EXPECT_EQ(driver_->read("document.querySelectorAll('.zun-ql-agent-pill').length", "quick-launcher"), 0);
  type_text("while locked");
  tool_output({"/usr/bin/xdotool", "key", "ctrl+Return"});
  // The launcher says why nothing goes, and the typed text waits.
  EXPECT_TRUE(driver_->shows("document.querySelector('[role=alert]')?.textContent === 'Приложение заблокировано'"
                             " && document.querySelector('.zun-ql-textarea').value === 'while locked'",
                             20s, "quick-launcher"))
      << driver_->read("document.body.innerText", "quick-launcher");
  screenshot("launcher-while-locked.png");
  // With no agent to pick the launcher has nothing to send; a request on its
  // channel, as it sends them, is refused by the locked main window.
  const auto agent = driver_->ask({{"op", "log"}, {"t", "welcome"}, {"dir", "out"}});
  ASSERT_TRUE(agent && !agent->empty()) << driver_->last_error();
  driver_->read(
      "(() => { const c = new BroadcastChannel('zun-desktop-launcher');"
      " c.onmessage = (e) => { if (e.data?.req === 'locked-probe') { window.lockedReply = e.data.error ?? 'sent'; c.close(); } };"
      " c.postMessage({ type: 'send', req: 'locked-probe', payload: { agentId: " +
          agent->back()["frame"]["device_id"].dump() +
          ", text: 'while locked', attachments: [], hideAfterSend: false } }); return true; })()",
      "quick-launcher");
  EXPECT_TRUE(driver_->shows("window.lockedReply === 'Приложение заблокировано'", 20s, "quick-launcher"))
      << driver_->read("window.lockedReply", "quick-launcher");
  EXPECT_FALSE(driver_->wait_for("msg", since, 2000)) << "nothing reached the agent";
  tool_output({"/usr/bin/xdotool", "key", "Escape"});
  ASSERT_TRUE(eventually([] { return map_state(kLauncherTitle) != "IsViewable"; }));

  // The PIN opens the window again.
  ASSERT_TRUE(click(R"([aria-label="PIN-код разблокировки"])"));
  type_text("2468");
  keys({"Return"});
  ASSERT_TRUE(driver_->shows(kLockScreen + " === null && document.querySelector('.zun-shell') !== null"))
      << driver_->read("document.body.innerText");
}

// Rows of a long history: short and multi-line ones, so row heights differ.
Json long_history(const std::string& session, int count, int marked) {
  Json rows = Json::array();
  for (int i = 0; i < count; ++i) {
    std::string text = "Сообщение " + std::to_string(i + 1);
    if (i % 7 == 3) text += "\n\nВторой абзац с подробностями,\nи ещё одна строка.";
    if (i == marked) text += ": условный маяк для поиска";
    rows.push_back({{"id", "h" + std::to_string(i)},
                    {"role", i % 2 == 0 ? "user" : "assistant"},
                    {"text", text},
                    {"ts", 1'700'000'000 + i * 30}});
  }
  return {{"t", "history"}, {"session_key", session}, {"messages", rows}, {"has_more", false}};
}

// True when the element is inside the chat stream's visible box.
std::string shown_in_stream(const std::string& element) {
  return "(() => { const e = " + element + "; const s = document.querySelector('.zun-chat-stream');"
         " if (!e || !s) return false; const r = e.getBoundingClientRect(), b = s.getBoundingClientRect();"
         " return r.height > 0 && r.top >= b.top - 1 && r.bottom <= b.bottom + 1; })()";
}

TEST_F(MainWindowInUse, TheFindBarReachesAnOldMessageOfALongConversation) {
  start_paired();
  const auto welcome = driver_->ask({{"op", "log"}, {"t", "welcome"}, {"dir", "out"}});
  ASSERT_TRUE(welcome && !welcome->empty()) << driver_->last_error();
  const std::string session = welcome->back()["frame"]["session_key"];
  constexpr int kCount = 5000;
  constexpr int kMarked = 120;
  ASSERT_TRUE(driver_->ask({{"op", "send"}, {"frame", long_history(session, kCount, kMarked)}})) << driver_->last_error();

  // The newest message is at the bottom, and only a window of the rows is in the page.
  const std::string newest = R"(document.querySelector('[data-message-id="h)" + std::to_string(kCount - 1) + R"("]'))";
  ASSERT_TRUE(driver_->shows(shown_in_stream(newest), 30s)) << driver_->read("document.querySelector('.zun-chat-stream')?.innerText.slice(-300)");
  EXPECT_LT(driver_->read("document.querySelectorAll('.zun-msg-row').length").get<int>(), 200);
  screenshot("main-window-long-conversation.png");

  keys({"ctrl+f"});
  ASSERT_TRUE(driver_->shows("document.activeElement?.placeholder === 'Найти в диалоге...'")) << driver_->read("document.activeElement?.outerHTML");
  type_text("маяк");
  const std::string marked = R"(document.querySelector('[data-message-id="h)" + std::to_string(kMarked) + R"("]'))";
  EXPECT_TRUE(driver_->shows("document.querySelector('.zun-search-count')?.textContent === '1 / 1'"))
      << driver_->read("document.querySelector('.zun-search-count')?.textContent");
  EXPECT_TRUE(driver_->shows(shown_in_stream(marked) + " && " + marked + ".classList.contains('is-search-hit')", 20s))
      << driver_->read("document.querySelector('.zun-chat-stream')?.innerText.slice(0, 300)");
  screenshot("main-window-find-old-message.png");
}

TEST_F(MainWindowInUse, APageWhoseProcessDiesComesBackConnectedWithTheLauncherWorking) {
  start_paired();
  int since = driver_->last_seq();
  ASSERT_TRUE(kill_web_process(app_->pid(), *driver_));
  // The new page reads its agent from storage and says hello again.
  ASSERT_TRUE(driver_->wait_for("hello", since, 40000)) << driver_->last_error() << app_->stderr_text();
  ASSERT_TRUE(driver_->shows(kRestartBanner + " && " + kOnlineAgent, 30s)) << driver_->read("document.body.innerText");
  EXPECT_EQ(driver_->read("document.querySelectorAll('.zun-window-banner').length"), 1);
  screenshot("main-window-after-page-restart.png");

  since = driver_->last_seq();
  ASSERT_NO_FATAL_FAILURE(open_launcher());
  type_text("after the restart");
  tool_output({"/usr/bin/xdotool", "key", "ctrl+Return"});
  const auto asked = driver_->wait_for("msg", since);
  ASSERT_TRUE(asked) << driver_->last_error();
  EXPECT_EQ((*asked)["frame"]["text"], "after the restart");

  // Three reloads within a minute are the most; the fourth death leaves a
  // plain error whose button brings the page back.
  ASSERT_TRUE(eventually([] { return map_state(kLauncherTitle) != "IsViewable"; }));
  for (int reload = 2; reload <= 3; ++reload) {
    ASSERT_TRUE(driver_->shows(kOnlineAgent, 30s)) << reload;
    ASSERT_TRUE(kill_web_process(app_->pid(), *driver_)) << reload;
  }
  ASSERT_TRUE(driver_->shows(kOnlineAgent, 30s));
  for (const pid_t pid : web_processes(app_->pid())) ::kill(pid, SIGKILL);
  ASSERT_NE(app_->read_stderr(20s, "keeps ending").find("the page of the window \"main\" keeps ending"),
            std::string::npos)
      << app_->stderr_text();
  std::this_thread::sleep_for(3s);
  EXPECT_TRUE(web_processes(app_->pid()).empty());
  save_screen_picture(build_path("main-window-page-keeps-dying.png"));
  // A link handed over meanwhile waits for the page that comes back.
  const auto pairing = driver_->ask({{"op", "pairing"}});
  ASSERT_TRUE(pairing) << driver_->last_error();
  const std::string link = (*pairing)["link"];
  EXPECT_EQ(second_launch({link}).status, 0);
  since = driver_->last_seq();
  keys({"Return"});  // "Перезапустить" has the focus
  ASSERT_TRUE(driver_->ask({{"op", "detach"}}));
  ASSERT_TRUE(driver_->wait_for("hello", since, 40000)) << driver_->last_error();
  EXPECT_TRUE(driver_->shows(kRestartBanner + " && " + kOnlineAgent, 30s)) << driver_->read("document.body.innerText");
  EXPECT_TRUE(driver_->shows(R"(document.querySelector('[aria-label="Подключение агента Zun Desktop"] textarea')?.value === )" +
                             js_text(link)))
      << driver_->read("document.body.innerText");
}

TEST_F(MainWindowInUse, ThePalettesQuitEntryEndsTheProgram) {
  start_paired();
  keys({"ctrl+k"});
  ASSERT_TRUE(driver_->shows("document.activeElement?.closest('[aria-label=\"Палитра команд\"]') != null"));
  type_text("quit");
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-palette-item.is-selected')?.textContent.includes('Выйти из Zun Desktop')"))
      << driver_->read("document.querySelector('.zun-palette-list')?.innerText");
  keys({"Return"});
  EXPECT_EQ(app_->wait_for_exit(10s), 0);
}

}  // namespace
}  // namespace zun::test
