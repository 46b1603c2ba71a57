#pragma once
// A test fixture that starts the real program under a window manager, with
// its own home folder, and reads its windows through X11 tools.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/desktop.hpp"

namespace zun::test {

inline constexpr const char* kMainTitle = "Zun Desktop";
inline constexpr const char* kLauncherTitle = "Zun Quick Launcher";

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
  }
  static void TearDownTestSuite() {
    window_manager_.reset();
    wm_home_.reset();
  }

  void SetUp() override {
    if (!has_display()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  }

  std::unique_ptr<ChildProcess> start(std::vector<std::string> args = {}) {
    args.insert(args.begin(), program_path());
    auto app = std::make_unique<ChildProcess>(ProcessOptions{.argv = args, .extra_env = home_.env()});
    EXPECT_TRUE(eventually([] { return map_state(kMainTitle) == "IsViewable"; }, 30s)) << app->stderr_text();
    return app;
  }

  ProcessResult second_launch(std::vector<std::string> args = {}) {
    args.insert(args.begin(), program_path());
    return run_process({.argv = args, .extra_env = home_.env()}, 20s);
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
