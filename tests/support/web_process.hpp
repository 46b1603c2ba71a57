#pragma once
// The web engine's content processes under the program, and killing them as
// a crash would, for tests of a page that comes back.
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/process_memory.hpp"
#include "support/desktop.hpp"
#include "support/program_driver.hpp"

namespace zun::test {

inline constexpr std::string_view kWebProcessName = "WebKitWebProces";
inline constexpr std::string_view kNetworkProcessName = "WebKitNetworkPr";

// The web engine's content processes under the program (both windows share
// one; an agent's preview is drawn in another), or its processes of another
// `name` (the network process).
inline std::vector<pid_t> web_processes(pid_t root, std::string_view name = kWebProcessName) {
  return descendant_processes(root, name);
}

// The sum of one "/proc/<pid>/status" field, in kilobytes, over the web
// processes under the program.
inline double web_status_kib(pid_t root, std::string_view field, std::string_view name = kWebProcessName) {
  double kib = 0;
  for (const pid_t pid : web_processes(root, name)) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with(field)) kib += std::stod(line.substr(field.size()));
    }
  }
  return kib;
}

// The most memory the web processes under the program have held at once, in
// kilobytes: each one's high-water mark, summed.
inline long web_memory_peak_kb(pid_t root) { return static_cast<long>(web_status_kib(root, "VmHWM:")); }

// Resident memory of the program's web processes, in MiB.
inline double web_rss_mib(pid_t program) { return web_status_kib(program, "VmRSS:") / 1024; }

// Resident memory of the program's network processes, in MiB.
inline double network_rss_mib(pid_t program) { return web_status_kib(program, "VmRSS:", kNetworkProcessName) / 1024; }

// Kills the page's web process as a crash would and waits for its successor;
// the inspector's sessions with the dead pages are closed.
inline bool kill_web_process(pid_t program, Driver& driver) {
  const auto before = web_processes(program);
  if (before.empty()) return false;
  for (const pid_t pid : before) ::kill(pid, SIGKILL);
  const bool replaced = eventually([&] {
    const auto now = web_processes(program);
    return !now.empty() && std::ranges::none_of(now, [&](pid_t pid) { return std::ranges::binary_search(before, pid); });
  }, 30s);
  return driver.ask({{"op", "detach"}}) && replaced;
}

}  // namespace zun::test
