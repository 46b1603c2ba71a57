#pragma once
// A test fixture that starts the real program under a window manager, with
// its own home folder, and reads its windows through X11 tools.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/desktop.hpp"

namespace zun::test {

inline constexpr const char* kMainTitle = "Zun Desktop";
inline constexpr const char* kLauncherTitle = "Zun Quick Launcher";

// The program's own GLib and GTK criticals in its log (the web engine's
// helper processes write to the same stream under their own names).
inline std::string glib_criticals(const std::string& log) {
  std::istringstream lines(log);
  std::string line, found;
  while (std::getline(lines, line)) {
    if (line.find("(zun-desktop:") != std::string::npos && line.find("CRITICAL **") != std::string::npos) {
      found += line + "\n";
    }
  }
  return found;
}

// The real program. Once it has ended its log is read: a critical means an
// object let go twice or a call on a dead one, which another time crashes,
// so the test that saw it fails even when the window looked right. A test
// that failed shows the log, where the program says why a page ended or
// restarted.
class ProgramProcess : public ChildProcess {
 public:
  using ChildProcess::ChildProcess;
  ~ProgramProcess() override {
    terminate();
    read_stderr(std::chrono::milliseconds(200));
    const std::string criticals = glib_criticals(stderr_text());
    EXPECT_EQ(criticals, "") << "the program logged criticals";
    if (::testing::Test::HasFailure() && !stderr_text().empty()) {
      std::cerr << "the program's log:\n" << stderr_text() << "\n";
    }
  }
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;
};

class Program : public ::testing::Test {
 protected:
  // openbox with only Alt+F4 bound: its default binds Alt+Space to its own menu.
  static void SetUpTestSuite() {
    if (!has_display()) return;
    wm_home_ = std::make_unique<TempHome>();
    const auto config = wm_home_->root() / "rc.xml";
    std::ofstream(config) << R"(<?xml version="1.0"?>
<openbox_config xmlns="http://openbox.org/3.4/rc"><keyboard>
<keybind key="A-F4"><action name="Close"/></keybind>
</keyboard></openbox_config>
)";
    window_manager_ = std::make_unique<ChildProcess>(
        ProcessOptions{.argv = {"/usr/bin/openbox", "--config-file", config.string()}});
    // A Russian-speaking person has Russian on the keyboard. Without it xdotool
    // types each Cyrillic letter by rebinding a spare key for a moment, and a
    // loaded program that reads the key after the binding changed again gets
    // another letter or none.
    // The layout is set only once openbox holds the display open: an X server
    // whose last client leaves resets itself and loads its default keymap
    // again, so set before any client stays connected it is gone the moment
    // setxkbmap exits.
    EXPECT_TRUE(eventually([] {
      return tool_output({"/usr/bin/xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos;
    }, 20s)) << "openbox did not take the display; it "
             << (window_manager_->running() ? std::string("still runs")
                                            : "ended with status " + std::to_string(window_manager_->wait_for_exit(0s).value_or(-1)))
             << " and said: " << window_manager_->read_stderr(std::chrono::milliseconds(200));
    const auto layout = run_process({.argv = {"/usr/bin/setxkbmap", "-layout", "us,ru"}}, std::chrono::seconds(20));
    EXPECT_EQ(layout.status, 0) << layout.err;
    EXPECT_NE(tool_output({"/usr/bin/setxkbmap", "-query"}).find("us,ru"), std::string::npos)
        << "the display's keyboard lost its Russian layout";
  }
  static void TearDownTestSuite() {
    window_manager_.reset();
    wm_home_.reset();
  }

  void SetUp() override {
    if (!has_display()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  }

  std::unique_ptr<ProgramProcess> start(std::vector<std::string> args = {}) {
    args.insert(args.begin(), program_path());
    auto app = std::make_unique<ProgramProcess>(ProcessOptions{.argv = args, .extra_env = home_.env()});
    EXPECT_TRUE(eventually([] { return map_state(kMainTitle) == "IsViewable"; }, 30s)) << app->stderr_text();
    return app;
  }

  ProcessResult second_launch(std::vector<std::string> args = {}) {
    args.insert(args.begin(), program_path());
    ProcessResult result = run_process({.argv = args, .extra_env = home_.env()}, 20s);
    EXPECT_EQ(glib_criticals(result.err), "") << "the second launch logged criticals";
    return result;
  }

  static std::string xprop(const std::string& title, const std::string& property) {
    return tool_output({"/usr/bin/xprop", "-id", find_window_id(title), property});
  }

  static std::string geometry(const std::string& title) {
    return tool_output({"/usr/bin/xdotool", "getwindowgeometry", find_window_id(title)});
  }

  TempHome home_;
  static inline std::unique_ptr<TempHome> wm_home_;
  static inline std::unique_ptr<ChildProcess> window_manager_;
};


}  // namespace zun::test
