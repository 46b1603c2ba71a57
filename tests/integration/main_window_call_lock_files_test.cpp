// The real program after pairing, used as a person would: a live call from the
// chat header and from the tray, the PIN lock and what the quick launcher may
// do meanwhile, and a file of the session saved through the save dialog. Keys
// and clicks go through xdotool; what the agent received is read from the
// double's frame log, what the window shows from its page through the web
// engine's remote inspector that the test switches on for the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <thread>

#include "common/base64.hpp"
#include "support/alsa_test_config.hpp"
#include "support/fake_tray_host.hpp"
#include "support/program_driver.hpp"
#include "support/program_fixture.hpp"
#include "support/temp_folder.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

const std::string kCallOverlay = R"(document.querySelector('[aria-label="Живой разговор Zun Live Voice"]'))";
const std::string kLockScreen = R"(document.querySelector('[aria-label="Экран блокировки Zun Desktop"]'))";

// The first element of `selector` whose text is exactly `text`.
std::string by_text(const std::string& selector, const std::string& text) {
  return "[...document.querySelectorAll(" + js_text(selector) + ")].find((e) => e.textContent.trim() === " + js_text(text) + ")";
}

std::string tray_call(const FakeTrayHost& host, const std::string& object, std::vector<std::string> method) {
  std::vector<std::string> argv = {"/usr/bin/gdbus", "call", "--session", "--dest", host.items().front().service,
                                   "--object-path", object, "--method"};
  argv.insert(argv.end(), method.begin(), method.end());
  return tool_output(argv);
}

// Clicks the tray menu item with that label, as the panel would on a click.
bool click_tray_item(const FakeTrayHost& host, const std::string& label) {
  if (host.items().empty()) return false;
  std::smatch menu;
  const std::string reply = tray_call(host, host.items().front().path,
                                      {"org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "Menu"});
  if (!std::regex_search(reply, menu, std::regex("objectpath '([^']+)'"))) return false;
  const std::string menu_path = menu[1];
  const std::string layout = tray_call(host, menu_path, {"com.canonical.dbusmenu.GetLayout", "int32 0", "int32 -1", "@as []"});
  std::smatch item;
  if (!std::regex_search(layout, item, std::regex(R"(\((\d+), \{[^}]*'label': <')" + label + "'>"))) return false;
  tray_call(host, menu_path, {"com.canonical.dbusmenu.Event", "int32 " + item[1].str(), "clicked", "<0>", "uint32 0"});
  return true;
}

std::string sha256_of(const fs::path& file) {
  const std::string out = tool_output({"/usr/bin/sha256sum", file.string()}, 20s);
  return out.substr(0, out.find(' '));
}

class MainWindowInUse : public Program {
 protected:
  void SetUp() override {
    Program::SetUp();
    if (IsSkipped()) return;
    driver_ = std::make_unique<Driver>();
  }
  void TearDown() override {
    if (app_) app_->terminate();
    app_.reset();
    driver_.reset();
  }

  // Starts the program with a pairing link and pairs with Enter, as a first-time user.
  void start_paired() {
    const auto pairing = driver_->ask({{"op", "pairing"}});
    ASSERT_TRUE(pairing) << driver_->last_error();
    auto env = home_.env();
    env.push_back("WEBKIT_INSPECTOR_HTTP_SERVER=" + driver_->inspector());
    env.push_back(alsa_.env());
    app_ = std::make_unique<ChildProcess>(
        ProcessOptions{.argv = {program_path(), (*pairing)["link"].get<std::string>()}, .extra_env = env});
    ASSERT_TRUE(eventually([] { return map_state(kMainTitle) == "IsViewable"; }, 30s)) << app_->stderr_text();
    ASSERT_TRUE(driver_->shows(R"(document.querySelector('[aria-label="Подключение агента Zun Desktop"]') !== null)", 30s));
    // The dialog a link opened holds the focus; "Подключить" takes Enter after a second in view.
    ASSERT_TRUE(driver_->shows("document.activeElement?.getAttribute('aria-label') === 'Подключение агента Zun Desktop'"
                               " && [...document.activeElement.querySelectorAll('button')].some((b) => b.textContent === 'Подключить' && !b.disabled)"));
    keys({"Return"});
    ASSERT_TRUE(driver_->shows("document.querySelectorAll('.zun-rail-item').length === 1"
                               " && document.querySelector('.zun-composer-textarea') !== null"
                               " && !document.querySelector('.zun-rail-item').title.includes('Оффлайн')",
                               30s))
        << driver_->read("document.body.innerText");
  }

  static void keys(const std::vector<std::string>& keys, const std::string& title = kMainTitle) {
    std::vector<std::string> argv = {"/usr/bin/xdotool", "windowactivate", "--sync", find_window_id(title), "key"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    tool_output(argv);
  }
  static void type_text(const std::string& text) { tool_output({"/usr/bin/xdotool", "type", "--delay", "25", text}, 20s); }

  // Moves the pointer to the middle of the element and clicks it.
  bool click(const std::string& selector, const std::string& title = kMainTitle) {
    return click_on("document.querySelector(" + js_text(selector) + ")", title);
  }
  // Waits for the element to stand still (drawers slide in), then clicks its middle.
  bool click_on(const std::string& element, const std::string& title = kMainTitle) {
    const std::string where = "(() => { const e = " + element +
                              "; if (!e) return null; const r = e.getBoundingClientRect();"
                              " return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]; })()";
    const std::string window = title == kMainTitle ? "main" : "quick-launcher";
    Json at;
    const bool still = eventually([&] {
      const Json before = driver_->read(where, window);
      std::this_thread::sleep_for(250ms);
      at = driver_->read(where, window);
      return at.is_array() && at == before;
    });
    if (!still) return false;
    tool_output({"/usr/bin/xdotool", "windowactivate", "--sync", find_window_id(title)});
    tool_output({"/usr/bin/xdotool", "mousemove", "--window", find_window_id(title), std::to_string(at[0].get<int>()),
                 std::to_string(at[1].get<int>()), "click", "1"});
    return true;
  }

  // For a person to look at; nothing is asserted on the picture. The
  // software-drawn window reaches the X screen a while after the page's frame.
  void screenshot(const std::string& name) {
    driver_->read("new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))");
    std::this_thread::sleep_for(4s);
    tool_output({"/usr/bin/import", "-window", "root", build_path(name)}, 20s);
  }

  AlsaTestConfig alsa_{AlsaDefault::kToneAndRecorder};
  std::unique_ptr<Driver> driver_;
  std::unique_ptr<ChildProcess> app_;
};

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

  // The agent speaks: the reply plays to its end and is acknowledged; then the person hangs up.
  since = driver_->last_seq();
  driver_->control_call("POST", "/live", {{"action", "reply"}, {"samples", 4800}, {"chunkSamples", 2400}});
  ASSERT_TRUE(driver_->wait_for("live.played", since)) << driver_->last_error();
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
  since = driver_->last_seq();
  ASSERT_TRUE(click(R"(.zun-voice-pill [aria-label="Завершить звонок"])"));
  const auto second_stop = driver_->wait_for("live.stop", since);
  ASSERT_TRUE(second_stop) << driver_->last_error() << "\n" << driver_->read("document.body.innerText");
  EXPECT_TRUE(driver_->shows(R"(document.querySelector('.zun-voice-pill') === null)"));
}

TEST_F(MainWindowInUse, APinLocksTheWindowAndTheLauncherUntilItIsEntered) {
  start_paired();
  ASSERT_TRUE(click(R"(button[aria-label="Настройки"])"));
  ASSERT_TRUE(driver_->shows("[...document.querySelectorAll('[role=tab]')].some((t) => t.textContent === 'Безопасность')"));
  ASSERT_TRUE(click_on(by_text("[role=tab]", "Безопасность")));
  ASSERT_TRUE(click("#zun-pin-new"));
  ASSERT_TRUE(driver_->shows("document.activeElement?.id === 'zun-pin-new'"));
  type_text("2468");
  ASSERT_TRUE(click("#zun-pin-repeat"));
  ASSERT_TRUE(driver_->shows("document.activeElement?.id === 'zun-pin-repeat'"));
  type_text("2468");
  keys({"Return"});
  ASSERT_TRUE(driver_->shows(kLockScreen + " !== null")) << driver_->read("document.body.innerText");
  EXPECT_EQ(driver_->read("document.querySelector('.zun-shell') === null"), true);
  screenshot("main-window-locked.png");

  // The launcher offers no agent and a request is refused.
  const int since = driver_->last_seq();
  tool_output({"/usr/bin/xdotool", "key", "alt+space"});
  ASSERT_TRUE(eventually([] { return map_state(kLauncherTitle) == "IsViewable"; }));
  ASSERT_TRUE(driver_->shows("document.activeElement?.classList.contains('zun-ql-textarea')", 20s, "quick-launcher"));
  EXPECT_EQ(driver_->read("document.querySelectorAll('.zun-ql-agent-pill').length", "quick-launcher"), 0);
  type_text("while locked");
  tool_output({"/usr/bin/xdotool", "key", "ctrl+Return"});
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

TEST_F(MainWindowInUse, ASessionFileIsListedAndSavedWithTheAgentsBytes) {
  start_paired();
  std::string bytes(196'608 + 5, '\0');
  std::mt19937 random(7);
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xff);
  const TempFolder folder;
  test::write_text(folder / "expected.bin", bytes);
  const auto welcome = driver_->ask({{"op", "log"}, {"t", "welcome"}, {"dir", "out"}});
  ASSERT_TRUE(welcome && !welcome->empty()) << driver_->last_error();
  const std::string session = welcome->back()["frame"]["session_key"];
  driver_->control_call("POST", "/archive",
                        {{"id", "file-1"},
                         {"name", "report.bin"},
                         {"mime", "application/octet-stream"},
                         {"sessionKey", session},
                         {"dataBase64", base64_encode(as_bytes(bytes))}});

  keys({"ctrl+i"});
  ASSERT_TRUE(driver_->shows("[...document.querySelectorAll('.zun-ins-tab')].some((t) => t.textContent.startsWith('Файлы сессии'))"))
      << driver_->read("document.body.innerText");
  ASSERT_TRUE(click_on("[...document.querySelectorAll('.zun-ins-tab')].find((t) => t.textContent.startsWith('Файлы сессии'))"));
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-ins-card-title')?.textContent === 'report.bin'"))
      << driver_->read("document.querySelector('.zun-ins-root')?.innerText");
  screenshot("main-window-session-files.png");

  ASSERT_TRUE(click_on(by_text(".zun-ins-action-btn", "Сохранить на диск")));
  // The save dialog proposes the file's name; a full path typed over it saves there.
  const fs::path target = folder / "saved.bin";
  const std::string main_id = find_window_id(kMainTitle);
  ASSERT_TRUE(eventually([&] {
    const std::string active = tool_output({"/usr/bin/xdotool", "getactivewindow"});
    return !active.empty() && std::stoul(active) != std::stoul(main_id);
  }, 20s)) << "no save dialog";
  std::this_thread::sleep_for(500ms);
  tool_output({"/usr/bin/xdotool", "key", "ctrl+a"});
  type_text(target.string());
  tool_output({"/usr/bin/xdotool", "key", "Return"});
  ASSERT_TRUE(eventually([&] { return fs::exists(target) && fs::file_size(target) == bytes.size(); }, 20s));
  EXPECT_EQ(sha256_of(target), sha256_of(folder / "expected.bin"));
  EXPECT_TRUE(driver_->shows("document.querySelector('.zun-ins-root')?.innerText.includes('Сохранено: report.bin')"))
      << driver_->read("document.querySelector('.zun-ins-root')?.innerText");
}

}  // namespace
}  // namespace zun::test
