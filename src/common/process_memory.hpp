#pragma once
// What the program's child processes hold, read from /proc: the web engine
// starts its content processes itself and names none of them to us.
#include <sys/types.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace zun {

// Every process under `root` (children, their children, ...) whose name
// (/proc/<pid>/comm, at most 15 bytes) starts with `name`, sorted.
std::vector<pid_t> descendant_processes(pid_t root, std::string_view name);

// What `pid` holds in memory now, in bytes; 0 once it is gone.
std::uint64_t resident_bytes(pid_t pid);

}  // namespace zun
