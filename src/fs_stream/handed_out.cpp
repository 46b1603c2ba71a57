#include "fs_stream/handed_out.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace zun::fs_stream {
namespace {

using HeldFolder = std::shared_ptr<const UniqueFd>;

struct FolderIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  auto operator<=>(const FolderIdentity&) const = default;
};

struct Entry {
  HeldFolder folder;  // held open, or none past the share of descriptors
  std::filesystem::path folder_path;  // resolved when handed out: no link on it
  FolderIdentity identity;
  std::string name;
  PageAccess access = PageAccess::read;
};

// One descriptor per held folder however many of its files are handed out,
// so a thousand files picked from one folder (or a thousand captures) hold
// one; it closes when the last of its files is let go.
struct HandedOut {
  std::mutex mutex;
  std::map<std::string, Entry, std::less<>> files;
  std::map<FolderIdentity, std::weak_ptr<const UniqueFd>> folders;
};

HandedOut& handed_out() {
  static HandedOut all;
  return all;
}

FolderIdentity identity_of(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) throw OsError(errno);
  return {info.st_dev, info.st_ino};
}

// Folders held open at most: a quarter of what the process may have open,
// the rest being the web engine's, the dialogs' and the files being read.
std::size_t held_folder_share() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 256;
  return static_cast<std::size_t>(limit.rlim_cur / 4);
}

// The folder's descriptor to share: one already held, or this one while the
// share allows; none past it (the opened one closes on return).
HeldFolder share_folder(HandedOut& all, UniqueFd opened, const FolderIdentity& identity) {
  std::erase_if(all.folders, [](const auto& folder) { return folder.second.expired(); });
  auto known = all.folders.find(identity);
  if (known != all.folders.end()) return known->second.lock();
  if (all.folders.size() >= held_folder_share()) return nullptr;
  HeldFolder held = std::make_shared<const UniqueFd>(std::move(opened));
  all.folders.emplace(identity, held);
  return held;
}

UniqueFd duplicate(const UniqueFd& fd) {
  const int copy = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) throw OsError(errno);
  return UniqueFd(copy);
}

// A folder remembered by identity, walked to again: refused when it is gone
// from where it was, a link stands in its way, or another folder took its place.
UniqueFd reopen(const Entry& entry) {
  UniqueFd folder;
  try {
    folder = open_folder_without_links(entry.folder_path);
  } catch (const OsError& failure) {
    if (failure.code() == ENOENT || failure.code() == ELOOP || failure.code() == ENOTDIR) throw Error(kFolderReplaced);
    throw;
  }
  if (identity_of(folder.get()) != entry.identity) throw Error(kFolderReplaced);
  return folder;
}

}  // namespace

void hand_out_file(std::string path_text, PageAccess access) {
  const std::filesystem::path path(path_text);
  if (!path.is_absolute() || !path.has_filename()) throw Error(kAbsoluteRefused);
  std::error_code unresolved;
  const std::filesystem::path folder_path = std::filesystem::canonical(path.parent_path(), unresolved);
  if (unresolved) throw OsError(unresolved.value());
  UniqueFd folder = open_folder_without_links(folder_path);
  const FolderIdentity identity = identity_of(folder.get());
  auto& all = handed_out();
  const std::lock_guard lock(all.mutex);
  Entry& entry = all.files[std::move(path_text)];
  const bool write = entry.access == PageAccess::write || access == PageAccess::write;
  entry = Entry{share_folder(all, std::move(folder), identity), folder_path, identity, path.filename().string(),
                write ? PageAccess::write : PageAccess::read};
}

void let_go_of_file(std::string_view path_text) {
  auto& all = handed_out();
  const std::lock_guard lock(all.mutex);
  const auto found = all.files.find(path_text);
  if (found == all.files.end()) return;
  all.files.erase(found);
  std::erase_if(all.folders, [](const auto& folder) { return folder.second.expired(); });
}

std::optional<PageFile> handed_out_file(std::string_view path_text, PageAccess access) {
  Entry entry;
  {
    auto& all = handed_out();
    const std::lock_guard lock(all.mutex);
    const auto found = all.files.find(path_text);
    if (found == all.files.end()) return std::nullopt;
    if (access == PageAccess::write && found->second.access != PageAccess::write) throw Error(kReadOnlyRefused);
    entry = found->second;
  }
  return PageFile{entry.folder ? duplicate(*entry.folder) : reopen(entry), entry.name};
}

bool is_handed_out(const std::filesystem::path& file) {
  struct stat folder {};
  if (::stat(file.parent_path().c_str(), &folder) != 0) return false;
  const FolderIdentity identity{folder.st_dev, folder.st_ino};
  const std::string name = file.filename().string();
  auto& all = handed_out();
  const std::lock_guard lock(all.mutex);
  for (const auto& [text, entry] : all.files) {
    if (entry.identity == identity && entry.name == name) return true;
  }
  return false;
}

}  // namespace zun::fs_stream
