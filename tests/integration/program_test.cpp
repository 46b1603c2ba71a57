// The real program under a virtual display, a session bus and a window
// manager: exit statuses, the second launch, the configured windows.
#include <gtest/gtest.h>

#include <regex>

#include "support/program_fixture.hpp"

namespace zun::test {
namespace {

TEST_F(Program, WithoutADisplayItEndsWithStatusOneAndOneLine) {
  const auto result =
      run_process({.argv = {program_path()}, .extra_env = [&] {
                     auto env = home_.env();
                     env.push_back("DISPLAY=");
                     env.push_back("WAYLAND_DISPLAY=");
                     return env;
                   }()},
                  20s);
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(std::regex_match(result.err, std::regex("Zun Desktop: [^\n]+\n"))) << result.err;
}

TEST_F(Program, CommandLineIsAnsweredWithoutADisplayOrASessionBus) {
  // Each answer is given and the program ends before it looks for a display
  // or a bus: none is there, so a start would end with "Zun Desktop: ..." instead.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out_starts_with;
    std::string err;
  } cases[] = {
      {{"--version"}, 0, "Zun Desktop 1.0.0\n", ""},
      {{"--help"}, 0, "Usage: zun-desktop [ARGUMENT]\n", ""},
      {{"--version", "--help"}, 0, "Usage: zun-desktop [ARGUMENT]\n", ""},
      {{"zun://pair?ticket=T", "--help"}, 0, "Usage: zun-desktop [ARGUMENT]\n", ""},
      {{"--verbose"}, 2, "", "zun-desktop: unknown option --verbose\nTry 'zun-desktop --help' for the ways to start it.\n"},
      {{"zun://pair?ticket=T", "-x"}, 2, "", "zun-desktop: unknown option -x\nTry 'zun-desktop --help' for the ways to start it.\n"},
      {{"--help", "--tgogle"}, 2, "", "zun-desktop: unknown option --tgogle\nTry 'zun-desktop --help' for the ways to start it.\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {program_path()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto env = home_.env();
    for (const char* nothing : {"DISPLAY=", "WAYLAND_DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"}) {
      env.push_back(nothing);
    }
    const auto result = run_process({.argv = argv, .extra_env = env}, 20s);
    EXPECT_EQ(result.status, c.status) << c.args.back() << ": " << result.err;
    EXPECT_TRUE(result.out.starts_with(c.out_starts_with)) << c.args.back() << ": " << result.out;
    if (c.out_starts_with.empty()) {
      EXPECT_EQ(result.out, "") << c.args.back();
    }
    EXPECT_EQ(result.err, c.err) << c.args.back();
  }
  // Every way to start the program is named in the help.
  const auto help = run_process({.argv = {program_path(), "--help"}, .extra_env = home_.env()}, 20s);
  for (const char* named : {"zun://pair?", "--toggle", "--self-test", "--help", "--version"}) {
    EXPECT_NE(help.out.find(named), std::string::npos) << named;
  }
}

TEST_F(Program, AnAnswerThatCouldNotBeWrittenEndsWithAFailure) {
  for (const char* asked : {"--help", "--version", "--self-test"}) {
    const std::string command = "exec \"$0\" " + std::string(asked) + " > /dev/full";
    const auto result = run_process({.argv = {"/bin/sh", "-c", command, program_path()}, .extra_env = home_.env()}, 20s);
    EXPECT_EQ(result.status, 1) << asked << ": " << result.err;
    EXPECT_EQ(result.err, "zun-desktop: cannot write to standard output: No space left on device\n") << asked;
  }
}

TEST_F(Program, WindowsOpenAsConfigured) {
  auto app = start();
  EXPECT_NE(geometry(kMainTitle).find("Geometry: 1280x820"), std::string::npos) << geometry(kMainTitle);
  EXPECT_NE(xprop(kMainTitle, "WM_NORMAL_HINTS").find("minimum size: 640 by 480"), std::string::npos)
      << xprop(kMainTitle, "WM_NORMAL_HINTS");
  // The launcher exists from the start but stays hidden.
  EXPECT_FALSE(find_window_id(kLauncherTitle).empty());
  EXPECT_NE(map_state(kLauncherTitle), "IsViewable");

  const auto toggled = second_launch({"--toggle"});
  EXPECT_EQ(toggled.status, 0) << toggled.err;
  ASSERT_TRUE(eventually([] { return map_state(kLauncherTitle) == "IsViewable"; }));
  EXPECT_NE(geometry(kLauncherTitle).find("Geometry: 680x220"), std::string::npos) << geometry(kLauncherTitle);
  const std::string state = xprop(kLauncherTitle, "_NET_WM_STATE");
  EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
  EXPECT_NE(state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << state;
  const std::string hints = xprop(kLauncherTitle, "WM_NORMAL_HINTS");
  EXPECT_NE(hints.find("maximum size: 680 by 220"), std::string::npos) << hints;  // not resizable
  // No decorations: the Motif hints ask for none.
  EXPECT_NE(xprop(kLauncherTitle, "_MOTIF_WM_HINTS").find("0x2, 0x0, 0x0"), std::string::npos)
      << xprop(kLauncherTitle, "_MOTIF_WM_HINTS");
}

TEST_F(Program, SecondLaunchHandsOverAndExitsZero) {
  auto app = start();
  const std::string main_id = find_window_id(kMainTitle);

  // The request is asked again until it takes: a window the window manager
  // has not taken over yet ignores it.
  const auto minimize_main = [&main_id] {
    return eventually([&main_id] {
      tool_output({"/usr/bin/xdotool", "windowminimize", main_id});
      return eventually([] { return map_state(kMainTitle) != "IsViewable"; }, 500ms);
    });
  };

  // No arguments: the running instance raises its main window.
  ASSERT_TRUE(minimize_main());
  auto result = second_launch();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(eventually([] { return map_state(kMainTitle) == "IsViewable"; }));

  // "--toggle" toggles the launcher and leaves the main window alone.
  ASSERT_TRUE(minimize_main());
  EXPECT_EQ(second_launch({"--toggle"}).status, 0);
  EXPECT_TRUE(eventually([] { return map_state(kLauncherTitle) == "IsViewable"; }));
  EXPECT_NE(map_state(kMainTitle), "IsViewable");

  // A link with "--toggle" is no deep link: the launcher toggles again.
  EXPECT_EQ(second_launch({"zun://pair?ticket=T", "--toggle"}).status, 0);
  EXPECT_TRUE(eventually([] { return map_state(kLauncherTitle) != "IsViewable"; }));
  EXPECT_NE(map_state(kMainTitle), "IsViewable");

  EXPECT_TRUE(app->running());
  app->terminate();
}

TEST_F(Program, SelfTestRunsBesideARunningInstance) {
  auto app = start();
  const auto result = run_process({.argv = {program_path(), "--self-test"}, .extra_env = home_.env()}, 30s);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(result.out.starts_with("{\"identifier\":\"com.brivalo.desktop\"")) << result.out;
  EXPECT_TRUE(app->running());
}

TEST_F(Program, StartWithToggleShowsTheLauncher) {
  auto app = start({"--toggle"});
  EXPECT_TRUE(eventually([] { return map_state(kLauncherTitle) == "IsViewable"; }));
}

TEST_F(Program, ClosingAWindowDoesNotEndTheProgram) {
  auto app = start();
  // openbox closes the active window on Alt+F4, as a user would.
  tool_output({"/usr/bin/xdotool", "windowactivate", "--sync", find_window_id(kMainTitle), "key", "alt+F4"});
  EXPECT_FALSE(app->wait_for_exit(2s));
}

}  // namespace
}  // namespace zun::test
