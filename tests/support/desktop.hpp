#pragma once
// Helpers for tests of the real program and the shell fixture under a
// virtual display: private home folders, reading reported lines, X11 tools.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/process.hpp"

namespace zun::test {

using namespace std::chrono_literals;

// A temporary HOME with its own XDG folders, removed at the end.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path data_dir(const std::string& identifier = "com.brivalo.desktop") const;
  std::filesystem::path state_dir(const std::string& identifier = "com.brivalo.desktop") const;
  std::vector<std::string> env() const;

 private:
  std::filesystem::path root_;
};

std::string program_path();                       // the built zun-desktop
std::string build_path(const std::string& relative);  // a file under the build folder
bool has_display();

// Waits for the next complete stdout line starting with `prefix` after `offset`
// (advanced past it); nullopt at the deadline.
std::optional<std::string> next_line(ChildProcess& child, const std::string& prefix, std::size_t& offset,
                                     std::chrono::milliseconds deadline = 20s);

// Runs a tool to completion and returns its standard output ("" on failure).
std::string tool_output(const std::vector<std::string>& argv, std::chrono::milliseconds deadline = 5s);

// Types into the focused window as a person would. A character without a key
// on the US layout (Cyrillic) is typed by binding a spare key to it for that
// one press, and the window reads the binding when it reads the key: at
// 25 ms a key such letters are sometimes lost or read as another, so text
// holding any goes at 120 ms a key.
void type_text(const std::string& text);

// Polls `condition` until it holds or the deadline passes.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds deadline = 10s) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

// The X11 window id of the top-level window titled exactly `title`, or "".
std::string find_window_id(const std::string& title, bool only_visible = false);
// "IsViewable", "IsUnMapped", ... of that window, or "" when there is none.
std::string map_state(const std::string& title);

}  // namespace zun::test
