#include "common/file_mask.hpp"

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <string>

#include "common/atomic_file.hpp"

namespace zun {
namespace {

constexpr mode_t kOwnerOnlyMask = 077;
constexpr mode_t kNotKept = ~mode_t{0};

std::atomic<mode_t> persons_mask{kNotKept};

// The process's mask, read without changing it (umask(2) would change it for
// every thread for a moment).
mode_t current_mask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("Umask:")) {
      try {
        return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
      } catch (const std::exception&) {
        break;
      }
    }
  }
  return 022;  // the usual one, where the kernel does not say
}

}  // namespace

void keep_new_files_private() {
  const mode_t before = ::umask(kOwnerOnlyMask);
  mode_t expected = kNotKept;
  persons_mask.compare_exchange_strong(expected, before);
}

mode_t persons_file_mask() {
  const mode_t kept = persons_mask.load();
  return kept != kNotKept ? kept : current_mask();
}

void make_private_folder(const std::filesystem::path& folder) {
  create_private_directories(folder);
  struct stat info {};
  if (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & 077) != 0) {
    ::chmod(folder.c_str(), info.st_mode & 0700);
  }
}

}  // namespace zun
