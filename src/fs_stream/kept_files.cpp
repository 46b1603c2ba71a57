/*
 * Holds each agent's kept files to a byte limit by listing them, sorting them by write time and
 * removing from the oldest end. The start-up cleaners and KeptFilesLimit share hold_limit, but the
 * cleaners also remove unfinished pieces and so must not run beside a write. KeptFilesLimit keeps
 * a running count per agent and lists the disk again only when it has no count, the count passes
 * the limit or a last hold is let go. One mutex guards its counts and holds, and stays locked
 * through a recount.
 */
#include "fs_stream/kept_files.hpp"

#include <algorithm>
#include <functional>
#include <set>
#include <system_error>
#include <vector>

#include "fs_stream/handed_out.hpp"
#include "fs_stream/staged_write.hpp"

namespace zun::fs_stream {
namespace {

namespace fs = std::filesystem;

struct KeptFile {
  fs::path path;
  std::uintmax_t size = 0;
  fs::file_time_type written;
  bool unfinished = false;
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
  // A root that does not exist sets `failed`, so the loop never starts and the answer is empty.
  for (fs::directory_iterator it(root, failed), end; !failed && it != end; it.increment(failed)) {
    if (it->symlink_status(failed).type() == fs::file_type::directory) folders.push_back(it->path());
  }
  return folders;
}

// The regular files directly in `folder`, never through a link.
void add_files_in(const fs::path& folder, std::vector<KeptFile>& files) {
  std::error_code failed;
  if (fs::symlink_status(folder, failed).type() != fs::file_type::directory) return;
  for (fs::directory_iterator it(folder, failed), end; !failed && it != end; it.increment(failed)) {
    // Has its own error code, so trouble with one file does not end the listing.
    std::error_code unreadable;
    if (it->symlink_status(unreadable).type() != fs::file_type::regular) continue;
    KeptFile file{it->path(), it->file_size(unreadable), it->last_write_time(unreadable),
                  it->path().filename().string().starts_with(kUnfinishedVersionPrefix)};
    if (!unreadable) files.push_back(std::move(file));
  }
}

// The folders that hold one agent's kept files.
std::vector<fs::path> agent_folders(const fs::path& data_dir, const std::string& agent) {
  return {data_dir / "zun-archive" / agent, data_dir / "zun-agents" / agent / "zun-files"};
}

using Spared = std::function<bool(const fs::path&)>;

bool none_spared(const fs::path&) { return false; }

// Keeps the newest finished files within `limit`, counting what stays in
// `kept`. Unfinished pieces count and stay (a write under way), or go (at
// start, where none is); a file `spared` names is never removed.
KeptFilesCleaned hold_limit(std::vector<KeptFile> files, std::uintmax_t limit, bool remove_unfinished,
                            const Spared& spared, std::uintmax_t& kept) {
  KeptFilesCleaned cleaned;
  kept = 0;
  std::vector<KeptFile> finished;
  for (KeptFile& file : files) {
    if (file.unfinished && remove_unfinished) {
      remove_counted(file.path, file.size, cleaned);
    } else if (file.unfinished || spared(file.path)) {
      // Counted before any finished file is weighed, so these take room from the rest. If they
      // alone pass the limit, every other finished file goes.
      kept += file.size;
    } else {
      finished.push_back(std::move(file));
    }
  }
  std::ranges::sort(finished, [](const KeptFile& a, const KeptFile& b) { return a.written > b.written; });
  // With a limit of 100 and sizes 60, 50 and 10 from newest to oldest, 60 stays, 50 does not fit,
  // and 10 goes as well although it would have fitted.
  bool full = false;
  for (const KeptFile& file : finished) {
    // Once one file does not fit, every older one goes too: the newest stay.
    full = full || kept + file.size > limit;
    if (full) {
      remove_counted(file.path, file.size, cleaned);
    } else {
      kept += file.size;
    }
  }
  return cleaned;
}

void add_to(KeptFilesCleaned& total, const KeptFilesCleaned& one) {
  total.files += one.files;
  total.bytes += one.bytes;
}

// The agent whose kept files `page_path` names, or "" for any other path.
std::string agent_of(std::string_view page_path) {
  std::vector<std::string_view> segments;
  // "zun-archive/a1/f" splits into three segments and names agent a1; "zun-archive/a1/sub/f" has
  // four and names none, as only files directly in the folder are counted. At the last segment
  // `find` gives npos, which `min` turns into the text's end.
  for (std::size_t start = 0; start <= page_path.size();) {
    const std::size_t end = std::min(page_path.find('/', start), page_path.size());
    segments.push_back(page_path.substr(start, end - start));
    start = end + 1;
  }
  if (segments.size() == 3 && segments[0] == "zun-archive") return std::string(segments[1]);
  if (segments.size() == 4 && segments[0] == "zun-agents" && segments[2] == "zun-files") return std::string(segments[1]);
  return {};
}

}  // namespace

KeptFilesCleaned clean_kept_folder(const fs::path& folder, std::uintmax_t limit) {
  std::vector<KeptFile> files;
  add_files_in(folder, files);
  std::uintmax_t kept = 0;
  return hold_limit(std::move(files), limit, /*remove_unfinished=*/true, none_spared, kept);
}

KeptFilesCleaned clean_kept_files(const fs::path& data_dir, std::uintmax_t limit) {
  // A set, so an agent with folders under both roots is cleaned once, with one limit over both.
  std::set<std::string> agents;
  for (const fs::path& root : {data_dir / "zun-archive", data_dir / "zun-agents"}) {
    for (const fs::path& agent : folders_in(root)) agents.insert(agent.filename().string());
  }
  KeptFilesCleaned total;
  for (const std::string& agent : agents) {
    std::vector<KeptFile> files;
    for (const fs::path& folder : agent_folders(data_dir, agent)) add_files_in(folder, files);
    std::uintmax_t kept = 0;
    add_to(total, hold_limit(std::move(files), limit, /*remove_unfinished=*/true, none_spared, kept));
  }
  return total;
}

KeptFilesCleaned KeptFilesLimit::written(const fs::path& data_dir, std::string_view page_path, std::uintmax_t bytes) {
  const std::string agent = agent_of(page_path);
  if (agent.empty()) return {};
  const std::lock_guard lock(mutex_);
  // With a limit of 100 and a count of 90, a write of 5 returns at once, and 10 more make 105 and
  // force a recount. The count can run high, since rewriting a file adds its bytes again; the
  // recount puts that right.
  const auto counted = held_.find(agent);
  if (counted != held_.end()) {
    counted->second += bytes;
    if (counted->second <= limit_) return {};
  }
  // Counted afresh: at the agent's first write this run, and whenever the count passes the limit.
  return hold_to_limit(data_dir, agent, data_dir / fs::path(page_path));
}

void KeptFilesLimit::hold(const fs::path& data_dir, std::string_view page_path) {
  if (agent_of(page_path).empty()) return;
  const std::lock_guard lock(mutex_);
  // Joined like the paths add_files_in lists, because hold_to_limit finds held files by comparing
  // paths. Holding and letting go therefore need the same `data_dir`.
  in_use_[data_dir / fs::path(page_path)] += 1;
}

KeptFilesCleaned KeptFilesLimit::let_go(const fs::path& data_dir, std::string_view page_path) {
  const std::string agent = agent_of(page_path);
  if (agent.empty()) return {};
  const std::lock_guard lock(mutex_);
  const auto found = in_use_.find(data_dir / fs::path(page_path));
  if (found == in_use_.end()) return {};
  if (--found->second > 0) return {};
  // Erased before the recount, which would otherwise still spare this file.
  in_use_.erase(found);
  return hold_to_limit(data_dir, agent, {});
}

KeptFilesCleaned KeptFilesLimit::hold_to_limit(const fs::path& data_dir, const std::string& agent,
                                               const fs::path& writing) {
  std::vector<KeptFile> files;
  for (const fs::path& folder : agent_folders(data_dir, agent)) add_files_in(folder, files);
  // An empty `writing` matches no listed file. is_handed_out takes the lock of the handed-out
  // table while mutex_ is held, so code holding that lock must not call into this class.
  const auto spared = [&](const fs::path& file) {
    return file == writing || in_use_.contains(file) || is_handed_out(file);
  };
  std::uintmax_t kept = 0;
  const KeptFilesCleaned cleaned = hold_limit(std::move(files), limit_, /*remove_unfinished=*/false, spared, kept);
  // Spared and unfinished files are included, so this may stay above the limit; the agent's next
  // write then recounts again.
  held_[agent] = kept;
  return cleaned;
}

}  // namespace zun::fs_stream
