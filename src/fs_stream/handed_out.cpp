#include "fs_stream/handed_out.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace zun::fs_stream {
namespace {

using HeldFolder = std::shared_ptr<const UniqueFd>;

struct Entry {
  HeldFolder folder;
  std::string name;
  PageAccess access = PageAccess::read;
};

// One descriptor per folder however many of its files are handed out, so a
// thousand files picked from one folder (or a thousand captures) hold one; it
// closes when the last of its files is let go.
struct HandedOut {
  std::mutex mutex;
  std::map<std::string, Entry, std::less<>> files;
  std::map<std::pair<dev_t, ino_t>, std::weak_ptr<const UniqueFd>> folders;
};

HandedOut& handed_out() {
  static HandedOut all;
  return all;
}

HeldFolder share_folder(HandedOut& all, UniqueFd opened) {
  struct stat info {};
  if (::fstat(opened.get(), &info) != 0) throw OsError(errno);
  std::weak_ptr<const UniqueFd>& known = all.folders[{info.st_dev, info.st_ino}];
  if (HeldFolder held = known.lock()) return held;
  HeldFolder held = std::make_shared<const UniqueFd>(std::move(opened));
  known = held;
  return held;
}

UniqueFd duplicate(const UniqueFd& fd) {
  const int copy = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) throw OsError(errno);
  return UniqueFd(copy);
}

}  // namespace

void hand_out_file(std::string path_text, PageAccess access) {
  const std::filesystem::path path(path_text);
  if (!path.is_absolute() || !path.has_filename()) throw Error(kAbsoluteRefused);
  std::error_code unresolved;
  const std::filesystem::path folder_path = std::filesystem::canonical(path.parent_path(), unresolved);
  if (unresolved) throw OsError(unresolved.value());
  UniqueFd folder = open_folder_without_links(folder_path);
  auto& all = handed_out();
  const std::lock_guard lock(all.mutex);
  Entry& entry = all.files[std::move(path_text)];
  entry.folder = share_folder(all, std::move(folder));
  entry.name = path.filename().string();
  if (access == PageAccess::write) entry.access = PageAccess::write;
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
  auto& all = handed_out();
  const std::lock_guard lock(all.mutex);
  const auto found = all.files.find(path_text);
  if (found == all.files.end()) return std::nullopt;
  if (access == PageAccess::write && found->second.access != PageAccess::write) throw Error(kReadOnlyRefused);
  return PageFile{duplicate(*found->second.folder), found->second.name};
}

}  // namespace zun::fs_stream
