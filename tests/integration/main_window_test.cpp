// A person's first session with the real program: pairing the agent double
// from a link (at start and handed to a second launch), chatting with it,
// asking through the quick launcher, and reading the tray. Keys and clicks go
// through xdotool; what the agent received is read from the double's frame
// log, and what the window shows from its page, through the web engine's own
// remote inspector that the test switches on for the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "support/fake_tray_host.hpp"
#include "support/program_driver.hpp"
#include "support/program_fixture.hpp"
#include "support/screen.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;

const std::string kPairingDialog = R"(document.querySelector('[aria-label="Подключение агента Zun Desktop"]'))";

// The dialog is on its link tab with this link and holds the focus itself;
// `ready`: its `confirm` button ("Переподключить" for an agent paired already)
// takes Enter now (the dialog has been in view long enough), or not yet.
std::string dialog_offers(const std::string& link, bool ready = true, const std::string& confirm = "Подключить") {
  return "(() => { const d = " + kPairingDialog + "; if (!d) return false;"
         " const tab = d.querySelector('[role=tab][aria-selected=true]');"
         " const connect = [...d.querySelectorAll('button')].find((b) => b.textContent === " + js_text(confirm) + ");"
         " return !!tab && tab.textContent.includes('Ссылка zun://')"
         " && d.querySelector('textarea').value === " + js_text(link) +
         " && document.activeElement === d && !!connect && connect.disabled === " + (ready ? "false" : "true") + "; })()";
}

const std::string kComposerText = "document.querySelector('.zun-composer-textarea')?.value";

// Rail entries that are online, and all of them, as "online/total".
const std::string kRailAgents =
    "(() => { const items = [...document.querySelectorAll('.zun-rail-item')];"
    " return items.filter((e) => !e.title.includes('Оффлайн')).length + '/' + items.length; })()";

std::string tray_layout(const FakeTrayHost& host) {
  const auto items = host.items();
  if (items.empty()) return "";
  const auto call = [&](std::vector<std::string> args) {
    std::vector<std::string> argv = {"/usr/bin/gdbus", "call", "--session", "--dest", items.front().service};
    argv.insert(argv.end(), args.begin(), args.end());
    return tool_output(argv);
  };
  std::smatch menu;
  const std::string reply = call({"--object-path", items.front().path, "--method", "org.freedesktop.DBus.Properties.Get",
                                  "org.kde.StatusNotifierItem", "Menu"});
  if (!std::regex_search(reply, menu, std::regex("objectpath '([^']+)'"))) return "";
  return call({"--object-path", menu[1], "--method", "com.canonical.dbusmenu.GetLayout", "int32 0", "int32 -1", "@as []"});
}

class MainWindowWithAgent : public Program {
 protected:
  std::unique_ptr<ChildProcess> start_inspectable(Driver& driver, const std::string& link) {
    auto env = home_.env();
    env.push_back("WEBKIT_INSPECTOR_HTTP_SERVER=" + driver.inspector());
    auto app = std::make_unique<ProgramProcess>(ProcessOptions{.argv = {program_path(), link}, .extra_env = env});
    EXPECT_TRUE(eventually([] { return map_state(kMainTitle) == "IsViewable"; }, 30s)) << app->stderr_text();
    return app;
  }

  static void keys_to(const std::string& title, const std::vector<std::string>& keys) {
    std::vector<std::string> argv = {"/usr/bin/xdotool", "windowactivate", "--sync", find_window_id(title), "key"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    tool_output(argv);
  }
  // Tab, one press at a time, until the button with this text has the focus.
  static bool tab_to(Driver& driver, const std::string& label) {
    const std::string there = "document.activeElement?.textContent === " + js_text(label);
    for (int press = 0; press < 20 && driver.read(there) != true; ++press) {
      driver.read("(window.__zunFocusBefore = document.activeElement, true)");
      keys_to(kMainTitle, {"Tab"});
      if (!driver.shows("document.activeElement !== window.__zunFocusBefore", 5s)) return false;
    }
    return driver.read(there) == true;
  }
};

TEST_F(MainWindowWithAgent, APersonPairsTheAgentChatsAndAsksThroughTheLauncher) {
  FakeTrayHost tray;
  Driver driver;

  // First start with a pairing link: the dialog offers it; Enter pairs.
  const auto first = driver.ask({{"op", "pairing"}});
  ASSERT_TRUE(first) << driver.last_error();
  const std::string first_link = (*first)["link"];
  ASSERT_TRUE(first_link.starts_with("zun://pair?ticket=")) << first_link;
  auto app = start_inspectable(driver, first_link);
  ASSERT_TRUE(driver.shows(dialog_offers(first_link), 30s)) << driver.read("document.body.innerText");
  keys_to(kMainTitle, {"Return"});
  ASSERT_TRUE(driver.shows(kRailAgents + " === '1/1'")) << driver.read(kRailAgents);
  EXPECT_EQ(driver.read(kPairingDialog + " === null"), true);

  // A second link to the same agent, handed to a second launch while the
  // person types to it: the Enter meant for the message neither reconnects,
  // pairs nor sends, and the draft stays. Once the dialog has been in view for
  // a second, the person tabs to "Добавить ещё одно устройство" for a second
  // device of the agent.
  ASSERT_TRUE(driver.shows("document.activeElement?.classList.contains('zun-composer-textarea')")) << driver.read("document.activeElement?.className");
  type_text("hello agent");
  ASSERT_TRUE(driver.shows(kComposerText + " === 'hello agent'")) << driver.read(kComposerText);
  const auto second = driver.ask({{"op", "pairing"}});
  ASSERT_TRUE(second) << driver.last_error();
  const std::string second_link = (*second)["link"];
  int since = driver.last_seq();
  const auto handed = second_launch({second_link});
  EXPECT_EQ(handed.status, 0) << handed.err;
  ASSERT_TRUE(driver.shows(dialog_offers(second_link, false, "Переподключить"), 20s)) << driver.read("document.body.innerText");
  EXPECT_EQ(driver.read(kPairingDialog + ".textContent.includes('Этот агент уже подключён')"), true);
  keys_to(kMainTitle, {"Return"});
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(driver.read(kRailAgents), "1/1");
  EXPECT_EQ(driver.read(kComposerText), "hello agent");
  EXPECT_FALSE(driver.wait_for("msg", since, 1000)) << "the Enter sent the draft";
  EXPECT_FALSE(driver.wait_for("pair", since, 1)) << "the Enter paired";
  ASSERT_TRUE(driver.shows(dialog_offers(second_link, true, "Переподключить"))) << driver.read("document.body.innerText");
  ASSERT_TRUE(tab_to(driver, "Добавить ещё одно устройство")) << driver.read("document.activeElement?.outerHTML.slice(0, 200) ?? null");
  keys_to(kMainTitle, {"Return"});
  ASSERT_TRUE(driver.shows(kRailAgents + " === '2/2'")) << driver.read(kRailAgents);
  ASSERT_TRUE(eventually([&] { return tray_layout(tray).find("Zun Desktop — 2/2 онлайн · 0 непрочитанных") != std::string::npos; }))
      << tray_layout(tray);
  // The device added while a draft was typed waits in the rail: the draft
  // keeps its agent until the person switches with Ctrl+2.
  EXPECT_EQ(driver.read(kComposerText), "hello agent");
  keys_to(kMainTitle, {"ctrl+2"});
  ASSERT_TRUE(driver.shows("[...document.querySelectorAll('.zun-rail-item')].findIndex((e) => e.classList.contains('is-active')) === 1"
                           " && " + kComposerText + " === ''"))
      << driver.read(kComposerText);

  // A message typed into the composer reaches the agent; its markdown reply shows.
  ASSERT_TRUE(driver.ask({{"op", "script"}, {"reply", "text"}, {"replyText", "**Готово**: вот список\n\n- первый\n- второй"}}))
      << driver.last_error();
  ASSERT_TRUE(driver.shows("document.activeElement?.classList.contains('zun-composer-textarea')")) << driver.read("document.activeElement?.className");
  since = driver.last_seq();
  type_text("hello from a person");
  keys_to(kMainTitle, {"Return"});
  const auto sent = driver.ask({{"op", "wait"}, {"t", "msg"}, {"dir", "in"}, {"since", since}, {"timeoutMs", 20000}});
  ASSERT_TRUE(sent) << driver.last_error();
  EXPECT_EQ((*sent)["frame"]["text"], "hello from a person");
  EXPECT_EQ((*sent)["sealed"], true);
  ASSERT_TRUE(driver.shows(
      "(() => { const reply = [...document.querySelectorAll('.zun-msg-row.is-assistant')].at(-1);"
      " return !!reply && reply.querySelector('strong')?.textContent === 'Готово'"
      " && [...reply.querySelectorAll('li')].map((li) => li.textContent).join('|') === 'первый|второй'; })()"))
      << driver.read("document.querySelector('.zun-chat-stream, main')?.innerHTML ?? document.body.innerText");
  EXPECT_EQ(driver.read("document.querySelector('.zun-msg-row.is-user')?.textContent.includes('hello from a person')"), true);

  // How the window looks after the reply, for a person to look at; nothing
  // is asserted on the picture.
  driver.read("new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))");
  const auto picture = std::filesystem::path(build_path("main-window-after-reply.png"));
  save_screen_picture(picture.string());
  EXPECT_TRUE(std::filesystem::exists(picture));

  // Alt+Space, a request, Ctrl+Enter: the main window sends it to the launcher's first agent.
  since = driver.last_seq();
  tool_output({"/usr/bin/xdotool", "key", "alt+space"});
  ASSERT_TRUE(eventually([] { return map_state(kLauncherTitle) == "IsViewable"; }));
  ASSERT_TRUE(driver.shows("document.activeElement?.classList.contains('zun-ql-textarea') && document.querySelectorAll('.zun-ql-agent-pill').length === 2",
                           20s, "quick-launcher"))
      << driver.read("document.body.innerText", "quick-launcher");
  type_text("launcher request");
  tool_output({"/usr/bin/xdotool", "key", "ctrl+Return"});
  const auto asked = driver.ask({{"op", "wait"}, {"t", "msg"}, {"dir", "in"}, {"since", since}, {"timeoutMs", 20000}});
  ASSERT_TRUE(asked) << driver.last_error();
  EXPECT_EQ((*asked)["frame"]["text"], "launcher request");
  EXPECT_TRUE(eventually([] { return map_state(kLauncherTitle) != "IsViewable"; }));

  // The reply went to the agent that is not shown: the tray counts it unread.
  EXPECT_TRUE(eventually([&] { return tray_layout(tray).find("Zun Desktop — 2/2 онлайн · 1 непрочитанных") != std::string::npos; }))
      << tray_layout(tray);

  // With the agent host silent the agents go offline and stay so (no welcome
  // comes on the relay nor on the local network); a message then stays as its
  // bubble, saying in words that it is on its way, to go when the agent returns.
  driver.control_call("POST", "/fault", {{"kind", "stall"}, {"on", true}});
  driver.control_call("POST", "/fault", {{"kind", "close"}, {"code", 4000}, {"reason", "test"}, {"conn", "all"}});
  ASSERT_TRUE(driver.shows(kRailAgents + " === '0/2'", 30s)) << driver.read(kRailAgents);
  keys_to(kMainTitle, {"Escape"});
  ASSERT_TRUE(driver.shows("(() => { const c = document.querySelector('.zun-composer-textarea'); c?.focus(); return document.activeElement === c; })()"));
  type_text("are you there");
  keys_to(kMainTitle, {"Return"});
  const std::string last_user_row = "[...document.querySelectorAll('.zun-msg-row.is-user')].at(-1)";
  ASSERT_TRUE(driver.shows(last_user_row + "?.querySelector('.zun-msg-sending')?.textContent === 'отправляется…' && " +
                           last_user_row + ".innerText.includes('are you there')"))
      << driver.read(last_user_row + "?.innerText ?? document.body.innerText");
  EXPECT_EQ(driver.read("document.querySelector('.zun-composer-textarea')?.value"), "");
  app->terminate();
}

}  // namespace
}  // namespace zun::test
