/*
 * Walks the process tree through /proc and reads a process's resident size. Both are snapshots: a
 * process that ends meanwhile simply yields no children, an empty name or 0 bytes.
 */
#include "common/process_memory.hpp"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace zun {
namespace {

std::string proc_path(pid_t pid, const char* leaf) { return "/proc/" + std::to_string(pid) + "/" + leaf; }

}  // namespace

std::vector<pid_t> descendant_processes(pid_t root, std::string_view name) {
  std::vector<pid_t> found;
  std::vector<pid_t> frontier{root};
  while (!frontier.empty()) {
    const pid_t pid = frontier.back();
    frontier.pop_back();
    // A process's children are listed under each of its threads; the
    // engine's helpers are started from the main one.
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    for (pid_t child = 0; children >> child;) {
      // Queued whatever its name, so a matching grandchild below a non-matching child is still
      // found; root itself is never tested.
      frontier.push_back(child);
      std::string comm;
      std::getline(std::ifstream(proc_path(child, "comm")), comm);
      if (comm.starts_with(name)) found.push_back(child);
    }
  }
  std::ranges::sort(found);
  return found;
}

std::uint64_t resident_bytes(pid_t pid) {
  std::ifstream statm(proc_path(pid, "statm"));
  std::uint64_t size_pages = 0;
  std::uint64_t resident_pages = 0;
  if (!(statm >> size_pages >> resident_pages)) return 0;
  // statm counts pages, so 1000 resident pages of 4096 bytes give 4096000.
  return resident_pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace zun
