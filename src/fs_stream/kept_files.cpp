#include "fs_stream/kept_files.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "fs_stream/staged_write.hpp"

namespace zun::fs_stream {
namespace {

namespace fs = std::filesystem;

struct KeptFile {
  fs::path path;
  std::uintmax_t size = 0;
  fs::file_time_type written;
};

void remove_counted(const fs::path& path, std::uintmax_t size, KeptFilesCleaned& cleaned) {
  std::error_code failed;
  if (fs::remove(path, failed)) {
    cleaned.files += 1;
    cleaned.bytes += size;
  }
}

// The folders directly under `root`, never through a link.
std::vector<fs::path> folders_in(const fs::path& root) {
  std::vector<fs::path> folders;
  std::error_code failed;
  for (fs::directory_iterator it(root, failed), end; !failed && it != end; it.increment(failed)) {
    if (it->symlink_status(failed).type() == fs::file_type::directory) folders.push_back(it->path());
  }
  return folders;
}

}  // namespace

KeptFilesCleaned clean_kept_folder(const fs::path& folder, std::uintmax_t limit) {
  KeptFilesCleaned cleaned;
  std::vector<KeptFile> files;
  std::error_code failed;
  for (fs::directory_iterator it(folder, failed), end; !failed && it != end; it.increment(failed)) {
    std::error_code unreadable;
    if (it->symlink_status(unreadable).type() != fs::file_type::regular) continue;
    KeptFile file{it->path(), it->file_size(unreadable), it->last_write_time(unreadable)};
    if (unreadable) continue;
    if (file.path.filename().string().starts_with(kUnfinishedVersionPrefix)) {
      remove_counted(file.path, file.size, cleaned);
    } else {
      files.push_back(std::move(file));
    }
  }
  std::ranges::sort(files, [](const KeptFile& a, const KeptFile& b) { return a.written > b.written; });
  std::uintmax_t kept = 0;
  for (const KeptFile& file : files) {
    if (kept + file.size <= limit) {
      kept += file.size;
    } else {
      // Once one file does not fit, every older one goes too: the newest stay.
      kept = limit + 1;
      remove_counted(file.path, file.size, cleaned);
    }
  }
  return cleaned;
}

KeptFilesCleaned clean_kept_files(const fs::path& data_dir, std::uintmax_t limit) {
  KeptFilesCleaned total;
  const auto add = [&total](const KeptFilesCleaned& one) {
    total.files += one.files;
    total.bytes += one.bytes;
  };
  for (const fs::path& agent : folders_in(data_dir / "zun-archive")) add(clean_kept_folder(agent, limit));
  for (const fs::path& agent : folders_in(data_dir / "zun-agents")) {
    const fs::path media = agent / "zun-files";
    std::error_code failed;
    if (fs::symlink_status(media, failed).type() == fs::file_type::directory) add(clean_kept_folder(media, limit));
  }
  return total;
}

}  // namespace zun::fs_stream
