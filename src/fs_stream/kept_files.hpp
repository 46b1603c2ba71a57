#pragma once
// What the program keeps for each agent on disk: the files fetched from its
// archive (used again at later starts instead of being fetched anew) and the
// media it sent. Each agent's folder is held under a limit at start, the
// oldest files going first, and the pieces of writes that a run did not
// finish are removed, since no run ever continues them.
#include <cstdint>
#include <filesystem>

namespace zun::fs_stream {

// What one agent's folder of kept files may hold.
inline constexpr std::uintmax_t kKeptBytesPerAgent = 256ull * 1024 * 1024;

struct KeptFilesCleaned {
  std::size_t files = 0;
  std::uintmax_t bytes = 0;
};

// Cleans one folder of kept files: unfinished pieces go, then the oldest
// files (by the time they were written) until the rest fits in `limit`. Only
// regular files directly in the folder are looked at; a link is never followed.
KeptFilesCleaned clean_kept_folder(const std::filesystem::path& folder, std::uintmax_t limit = kKeptBytesPerAgent);

// Cleans every agent's folders under the data folder: "zun-archive/<agent>"
// and "zun-agents/<agent>/zun-files". Run at start, before the page can write.
KeptFilesCleaned clean_kept_files(const std::filesystem::path& data_dir, std::uintmax_t limit = kKeptBytesPerAgent);

}  // namespace zun::fs_stream
