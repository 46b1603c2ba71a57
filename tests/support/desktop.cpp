/*
 * Gives tests a private home folder and drives the desktop from outside through xdotool and
 * xwininfo. A child process gets the folders from env(), while tests reach the same tree through
 * data_dir() and state_dir(). Window lookups go from a title to an id, then to that window's
 * properties, and a lookup that fails ends as an empty string.
 */
#include "support/desktop.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <sstream>
#include <thread>

namespace zun::test {

TempHome::TempHome() {
  std::random_device random;
  root_ = std::filesystem::temp_directory_path() / ("zun-test-" + std::to_string(::getpid()) + "-" +
                                                    std::to_string(random()));
  std::filesystem::create_directories(root_);
}

TempHome::~TempHome() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::filesystem::path TempHome::data_dir(const std::string& identifier) const {
  return root_ / "data" / identifier;
}

std::filesystem::path TempHome::state_dir(const std::string& identifier) const {
  return root_ / "state" / identifier;
}

// The data and state folders named here must match the ones data_dir() and state_dir() build.
// NO_AT_BRIDGE keeps GTK from starting its accessibility bridge.
std::vector<std::string> TempHome::env() const {
  return {"HOME=" + root_.string(), "XDG_CONFIG_HOME=" + (root_ / "config").string(),
          "XDG_DATA_HOME=" + (root_ / "data").string(), "XDG_CACHE_HOME=" + (root_ / "cache").string(),
          "XDG_STATE_HOME=" + (root_ / "state").string(),
          "NO_AT_BRIDGE=1"};
}

std::string program_path() {
  const char* path = std::getenv("ZUN_BINARY");
  return path ? path : "build/zun-desktop";
}

std::string build_path(const std::string& relative) {
  const char* dir = std::getenv("ZUN_BUILD_DIR");
  return std::string(dir ? dir : "build") + "/" + relative;
}

bool has_display() { return std::getenv("DISPLAY") != nullptr; }

// Returns the rest of the first complete line that begins with the prefix. Lines passed over are
// consumed too, so a later call with another prefix and the same offset won't find them.
std::optional<std::string> next_line(ChildProcess& child, const std::string& prefix, std::size_t& offset,
                                     std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (true) {
    const std::string& out = child.stdout_text();
    std::size_t start = offset;
    while (true) {
      const auto newline = out.find('\n', start);
      if (newline == std::string::npos) break;
      const std::string line = out.substr(start, newline - start);
      start = newline + 1;
      if (line.rfind(prefix, 0) == 0) {
        offset = start;
        return line.substr(prefix.size());
      }
    }
    // The offset stops at the start of an unfinished last line, which is scanned again once more
    // has arrived. The deadline is checked after the scan, so even a zero deadline looks at what
    // was already read.
    offset = start;
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    child.read_stdout(100ms, "\n");
    if (!child.running()) child.read_stdout(0ms);
  }
}

std::string tool_output(const std::vector<std::string>& argv, std::chrono::milliseconds deadline) {
  const auto result = run_process({.argv = argv}, deadline);
  // An empty result can mean a failed run or a tool that printed nothing; callers can't tell them
  // apart.
  return result.status == 0 ? result.out : "";
}

void type_text(const std::string& text) {
  const bool beyond_ascii = std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  const int key_ms = beyond_ascii ? 120 : 25;
  // size() counts bytes, not characters: two Cyrillic letters are 4 bytes in UTF-8, which gives 20
  // s + 4 * 240 ms = 20.96 s.
  const auto deadline = 20s + std::chrono::milliseconds(2 * key_ms) * static_cast<int>(text.size());
  tool_output({"/usr/bin/xdotool", "type", "--delay", std::to_string(key_ms), text}, deadline);
}

std::string find_window_id(const std::string& title, bool only_visible) {
  std::vector<std::string> argv = {"/usr/bin/xdotool", "search"};
  if (only_visible) argv.push_back("--onlyvisible");
  // xdotool takes the name as a regular expression, so special characters in the title act as a
  // pattern; the anchors keep longer titles out.
  argv.insert(argv.end(), {"--name", "^" + title + "$"});
  // A window that goes away while the search reads the names of all of them
  // (a menu, a tooltip) ends the search with an X error and no answer, which
  // is not "no such window": the search is asked again.
  ProcessResult search;
  for (int attempt = 0; attempt < 5; ++attempt) {
    search = run_process({.argv = argv}, 10s);
    if (search.status == 0 || search.err.find("X Error") == std::string::npos) break;
    std::this_thread::sleep_for(50ms);
  }
  // A tray icon without a tray host may fall back to a small embedded window
  // with the same title: the largest window is the one meant.
  std::istringstream lines(search.status == 0 ? search.out : "");
  std::string best;
  long best_area = -1;
  for (std::string id; std::getline(lines, id);) {
    std::istringstream info(tool_output({"/usr/bin/xwininfo", "-id", id}));
    long width = 0;
    long height = 0;
    for (std::string line; std::getline(info, line);) {
      if (line.find("Width: ") != std::string::npos) width = std::stol(line.substr(line.find(':') + 1));
      if (line.find("Height: ") != std::string::npos) height = std::stol(line.substr(line.find(':') + 1));
    }
    // Starting from -1 lets a window whose size couldn't be read, with area 0, still win over
    // none. On equal areas the first one listed stays.
    if (width * height > best_area) {
      best_area = width * height;
      best = id;
    }
  }
  return best;
}

std::string map_state(const std::string& title) {
  const std::string id = find_window_id(title);
  if (id.empty()) return "";
  std::istringstream lines(tool_output({"/usr/bin/xwininfo", "-id", id}));
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find("Map State: ");
    // 11 is the length of "Map State: ", so what is left is a word such as IsViewable.
    if (at != std::string::npos) return line.substr(at + 11);
  }
  return "";
}

}  // namespace zun::test
