// The tray on a desktop whose session bus has no status-notifier watcher,
// with the real program under a memory checker: the tray library then falls
// back to the older X11 tray, and nothing on the way may read or write
// memory the program does not own.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "support/program_fixture.hpp"

namespace zun::test {
namespace {

std::string text_of(const std::filesystem::path& file) {
  std::ifstream input(file);
  std::stringstream text;
  text << input.rdbuf();
  return text.str();
}

TEST_F(Program, WithNoWatcherOnTheBusTheTrayDocksInTheX11TrayWithNoMemoryFault) {
  ChildProcess xembed_tray({.argv = {build_path("tests/zun-xembed-tray")}});
  std::size_t tray_offset = 0;
  ASSERT_TRUE(next_line(xembed_tray, "READY", tray_offset)) << xembed_tray.stderr_text();

  // The dynamic loader compares the search paths of a library loaded late a
  // word at a time, past the end of the copy it made: the checker's known
  // false alarm, which a busy machine's timing sometimes shows.
  const auto suppressions = home_.root() / "loader.supp";
  std::ofstream(suppressions) << "{\n  loader-word-compare\n  Memcheck:Addr8\n  fun:strncmp\n  fun:is_dst\n}\n";
  // The web engine's own processes are left unchecked: the program's process
  // is where the tray library lives.
  const auto log = home_.root() / "memcheck.log";
  ProgramProcess app({.argv = {"/usr/bin/valgrind", "--tool=memcheck", "--trace-children=no",
                               "--suppressions=" + suppressions.string(), "--log-file=" + log.string(), program_path()},
                      .extra_env = home_.env()});
  EXPECT_TRUE(next_line(xembed_tray, "DOCKED ", tray_offset, 180s))
      << "the tray icon never docked\n" << app.stderr_text();
  EXPECT_TRUE(eventually([] { return map_state(kMainTitle) == "IsViewable"; }, 120s)) << app.stderr_text();
  EXPECT_TRUE(app.running());
  app.terminate();

  const std::string report = text_of(log);
  ASSERT_NE(report.find("Memcheck"), std::string::npos) << report;
  // One line per fault, as the checker names each kind.
  const std::regex fault(R"(== Invalid (read|write|free)[^\n]*)");
  EXPECT_FALSE(std::regex_search(report, fault)) << report;
}

}  // namespace
}  // namespace zun::test
