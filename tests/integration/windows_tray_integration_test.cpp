// Window control, the global shortcut and the tray on the real program.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "support/fake_tray_host.hpp"
#include "support/program_fixture.hpp"

namespace zun::test {
namespace {

// Returns the whole of xprop's output, so callers search it for "Iconic", the WM_STATE of a
// minimised window, instead of comparing it.
std::string wm_state(const std::string& title) {
  return tool_output({"/usr/bin/xprop", "-id", find_window_id(title), "WM_STATE"});
}

// Callers begin with --dest, since only the fixed prefix is added here. A typed value such as
// "int32 0" must stay one element of args, because gdbus parses each method argument as one
// GVariant.
std::string gdbus_call(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/gdbus", "call", "--session"};
  argv.insert(argv.end(), args.begin(), args.end());
  return tool_output(argv);
}

TEST_F(Program, AltSpaceTogglesTheLauncher) {
  auto app = start();
  EXPECT_EQ(app->stderr_text(), "");
  // No window is named, so the chord is typed at the display as a user would type it, which is
  // what a global shortcut has to catch.
  tool_output({"/usr/bin/xdotool", "key", "alt+space"});
  EXPECT_TRUE(eventually([] { return map_state(kLauncherTitle) == "IsViewable"; }));
  tool_output({"/usr/bin/xdotool", "key", "alt+space"});
  EXPECT_TRUE(eventually([] { return map_state(kLauncherTitle) != "IsViewable"; }));
}

TEST_F(Program, ClosingMainWithoutATrayHostMinimisesIt) {
  auto app = start();
  // The activation and the key go in one xdotool command: --sync waits until the main window is
  // active, otherwise alt+F4 could land on another window.
  tool_output({"/usr/bin/xdotool", "windowactivate", "--sync", find_window_id(kMainTitle), "key", "alt+F4"});
  // WM_STATE is read here because the map state cannot tell a minimised window from a hidden one:
  // neither is viewable.
  EXPECT_TRUE(eventually([] { return wm_state(kMainTitle).find("Iconic") != std::string::npos; }))
      << wm_state(kMainTitle);
  EXPECT_TRUE(app->running());
  // Checked once without polling, so the bounds must already be on disk when the window shows as
  // minimised.
  EXPECT_TRUE(std::filesystem::exists(home_.state_dir() / "bounds.json"));
}

TEST_F(Program, CtrlQQuitsFromEitherWindowWithoutATrayHost) {
  {
    auto app = start();
    tool_output({"/usr/bin/xdotool", "windowactivate", "--sync", find_window_id(kMainTitle), "key", "ctrl+q"});
    EXPECT_EQ(app->wait_for_exit(10s), 0);
  }
  auto app = start();
  // The launcher starts hidden, so it is opened first. The later ctrl+q goes to whichever window
  // has the focus, so this half covers the launcher only if showing it also gives it the focus.
  tool_output({"/usr/bin/xdotool", "key", "alt+space"});
  ASSERT_TRUE(eventually([] { return map_state(kLauncherTitle) == "IsViewable"; }));
  tool_output({"/usr/bin/xdotool", "key", "ctrl+q"});
  EXPECT_EQ(app->wait_for_exit(10s), 0);
}

TEST_F(Program, BoundsComeBackAfterARestartUnlessOffEveryMonitor) {
  {
    auto app = start();
    tool_output({"/usr/bin/xdotool", "windowmove", "--sync", find_window_id(kMainTitle), "100", "150"});
    tool_output({"/usr/bin/xdotool", "windowsize", "--sync", find_window_id(kMainTitle), "1000", "700"});
    const auto file = home_.state_dir() / "bounds.json";
    // The file is reopened on each poll because the program writes it in its own time. Terminating
    // before the new size is saved would leave the second start with older bounds. Only the last
    // two numbers, width and height, are matched.
    ASSERT_TRUE(eventually([&] {
      std::ifstream input(file);
      std::stringstream text;
      text << input.rdbuf();
      return text.str().find(",1000,700]") != std::string::npos;
    }));
    app->terminate();
  }
  {
    auto app = start();
    EXPECT_TRUE(eventually([] { return geometry(kMainTitle).find("Geometry: 1000x700") != std::string::npos; }))
        << geometry(kMainTitle);
    app->terminate();
  }
  // The order is x, y, width, height. A corner at 5000,5000 is meant to lie beyond the monitors,
  // so the saved 800x600 must be dropped too and the configured 1280x820 used. The temporary
  // stream closes at the end of the statement, so the text is written before the program starts.
  std::ofstream(home_.state_dir() / "bounds.json") << "[5000,5000,800,600]";
  auto app = start();
  EXPECT_NE(geometry(kMainTitle).find("Geometry: 1280x820"), std::string::npos) << geometry(kMainTitle);
}

TEST_F(Program, TrayShowsItsMenuHidesMainOnCloseAndExitsWithZero) {
  // Created before the program so that a tray host is already there when it starts, and destroyed
  // after it.
  FakeTrayHost host;
  auto app = start();
  ASSERT_TRUE(eventually([&] { return !host.items().empty(); })) << app->stderr_text();
  const auto item = host.items().front();
  const std::string menu_reply = gdbus_call({"--dest", item.service, "--object-path", item.path, "--method",
                                             "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem",
                                             "Menu"});
  std::smatch menu_path;
  ASSERT_TRUE(std::regex_search(menu_reply, menu_path, std::regex("objectpath '([^']+)'"))) << menu_reply;
  // The host finds the icon by its file: no theme path goes with it.
  const std::string icon_reply = gdbus_call({"--dest", item.service, "--object-path", item.path, "--method",
                                             "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem",
                                             "IconName"});
  std::smatch icon_file;
  ASSERT_TRUE(std::regex_search(icon_reply, icon_file, std::regex("<'(/[^']+[.]png)'>"))) << icon_reply;
  EXPECT_TRUE(std::filesystem::is_regular_file(icon_file[1].str())) << icon_reply;
  // Asks again on each call, so later checks see the current menu. The arguments mean: from the
  // root item 0, to any depth (-1), with all properties (an empty name list).
  const auto layout = [&] {
    return gdbus_call({"--dest", item.service, "--object-path", menu_path[1], "--method",
                       "com.canonical.dbusmenu.GetLayout", "int32 0", "int32 -1", "@as []"});
  };
  for (const char* label : {"Открыть Zun", "Быстрый запрос (Option/Alt+Space)", "Живой голос", "Выход"}) {
    EXPECT_NE(layout().find(label), std::string::npos) << label << "\n" << layout();
  }
  // The main window reports its (still empty) agent list as soon as its page is up.
  EXPECT_TRUE(std::regex_search(layout(), std::regex("Zun Desktop — (нет агентов|0/0 онлайн · 0 непрочитанных)"))) << layout();

  // With a tray host, closing the main window hides it instead of minimising.
  tool_output({"/usr/bin/xdotool", "windowactivate", "--sync", find_window_id(kMainTitle), "key", "alt+F4"});
  EXPECT_TRUE(eventually([] { return map_state(kMainTitle) != "IsViewable"; }));
  // A minimised window would pass the check above as well, so this one proves that the window was
  // hidden.
  EXPECT_EQ(wm_state(kMainTitle).find("Iconic"), std::string::npos) << wm_state(kMainTitle);

  std::smatch exit_item;
  const std::string text = layout();
  // An item is printed as its id followed by its properties, so "(7, {'label': <'Выход'>" would
  // give 7. [^}]* keeps the match inside one item's properties, so the id cannot come from an
  // earlier item.
  ASSERT_TRUE(std::regex_search(text, exit_item, std::regex(R"(\((\d+), \{[^}]*'label': <'Выход'>)"))) << text;
  gdbus_call({"--dest", item.service, "--object-path", menu_path[1], "--method", "com.canonical.dbusmenu.Event",
              "int32 " + exit_item[1].str(), "clicked", "<0>", "uint32 0"});
  EXPECT_EQ(app->wait_for_exit(10s), 0);
}

}  // namespace
}  // namespace zun::test
