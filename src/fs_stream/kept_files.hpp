#pragma once
// What the program keeps for each agent on disk: the files fetched from its
// archive (used again at later starts instead of being fetched anew) and the
// media it sent. Both folders of one agent share one limit, the oldest files
// going first; it is held at start and again whenever a write takes an agent
// past it, so a run cannot grow an agent's files without end. A file the
// person is using (being saved elsewhere, copied out, sent) is never what
// the limit takes, however old: the limit is the agent's, the file the
// person's. The pieces of writes that a run did not finish are removed at
// start, since no run ever continues them.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace zun::fs_stream {

// What one agent's archive and media together may hold.
inline constexpr std::uintmax_t kKeptBytesPerAgent = 256ull * 1024 * 1024;

struct KeptFilesCleaned {
  std::size_t files = 0;
  std::uintmax_t bytes = 0;
};

// Cleans one folder of kept files: unfinished pieces go, then the oldest
// files (by the time they were written) until the rest fits in `limit`. Only
// regular files directly in the folder are looked at; a link is never followed.
KeptFilesCleaned clean_kept_folder(const std::filesystem::path& folder, std::uintmax_t limit = kKeptBytesPerAgent);

// Cleans every agent's files under the data folder: "zun-archive/<agent>" and
// "zun-agents/<agent>/zun-files" together within `limit`. Run at start,
// before the page can write.
KeptFilesCleaned clean_kept_files(const std::filesystem::path& data_dir, std::uintmax_t limit = kKeptBytesPerAgent);

// The limit held while the page writes: each write into an agent's kept
// files is counted, and one that takes the agent past the limit removes its
// oldest files until the rest fits. The file being written, writes still
// under way, files the page holds and files handed out to it (a kept file the
// person picked to send) are never removed.
class KeptFilesLimit {
 public:
  explicit KeptFilesLimit(std::uintmax_t limit = kKeptBytesPerAgent) : limit_(limit) {}

  // `bytes` were written to `page_path` (a path of the page's storage, as the
  // page names it) beneath `data_dir`. Returns what was removed.
  KeptFilesCleaned written(const std::filesystem::path& data_dir, std::string_view page_path, std::uintmax_t bytes);

  // The page uses the kept file `page_path` (it may not exist yet: a download
  // about to start): the limit spares it until it is let go as often as it
  // was held. A path that names no kept file is ignored.
  void hold(const std::filesystem::path& data_dir, std::string_view page_path);
  // With the last hold let go the agent's files are held to the limit again,
  // so a file larger than the limit on its own goes now. Returns what was removed.
  KeptFilesCleaned let_go(const std::filesystem::path& data_dir, std::string_view page_path);

 private:
  // Counts the agent's files afresh and removes the oldest past the limit,
  // sparing `writing` (may be empty) and every held file. Mutex held.
  KeptFilesCleaned hold_to_limit(const std::filesystem::path& data_dir, const std::string& agent,
                                 const std::filesystem::path& writing);

  std::uintmax_t limit_;
  std::mutex mutex_;
  // Bytes each agent's files held at the last count, and written since.
  std::map<std::string, std::uintmax_t> held_;
  // Files the page holds, by their full path, and how many times.
  std::map<std::filesystem::path, int> in_use_;
};

}  // namespace zun::fs_stream
