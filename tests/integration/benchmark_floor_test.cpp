// The benchmarks set the program beside a bare web view, the floor. A figure of
// one beside the other compares the pages only when the web engine draws the
// same way in both; a floor compositing through a software rasteriser that the
// program leaves alone is another engine, with its own costs and its own
// crashes at start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/desktop.hpp"
#include "support/process.hpp"

namespace zun::test {
namespace {

std::string read_line(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

std::vector<int> children_of(int pid) {
  std::vector<int> children;
  std::error_code missing;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", missing)) {
    std::istringstream in(read_line(task.path() / "children"));
    for (int child = 0; in >> child;) children.push_back(child);
  }
  return children;
}

// Names of the drawing threads (the engine's compositor, Skia's workers) in the web process
// of a started window, once its first frame is done.
std::set<std::string> drawing_threads(const std::vector<std::string>& argv) {
  TempHome home;
  std::vector<std::string> env = home.env();
  env.emplace_back("ZUN_STARTUP_PROBE=1");
  ChildProcess window({.argv = argv, .extra_env = env});
  const std::string out = window.read_stdout(30s, "startup-probe frame");
  EXPECT_NE(out.find("startup-probe frame"), std::string::npos) << argv[0] << ": " << window.stderr_text();
  std::set<std::string> names;
  bool found_web_process = false;
  for (const int child : children_of(window.pid())) {
    const std::string proc = "/proc/" + std::to_string(child);
    if (!read_line(proc + "/comm").starts_with("WebKitWebProces")) continue;
    found_web_process = true;
    std::error_code gone;
    for (const auto& task : std::filesystem::directory_iterator(proc + "/task", gone)) {
      const std::string name = read_line(task.path() / "comm");
      if (name.find("Skia") != std::string::npos || name.find("Compositor") != std::string::npos) names.insert(name);
    }
  }
  EXPECT_TRUE(found_web_process) << argv[0];
  window.terminate();
  return names;
}

TEST(BenchmarkFloor, DrawsTheWayTheProgramDoesOnThisMachine) {
  if (!has_display()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  EXPECT_EQ(drawing_threads({build_path("tests/zun-minimal-webview")}), drawing_threads({program_path()}));
}

}  // namespace
}  // namespace zun::test
