#include "fs_stream/page_path.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "commands/app_handle.hpp"
#include "common/atomic_file.hpp"
#include "fs_stream/handed_out.hpp"

namespace zun::fs_stream {
namespace {

template <class Visit>
void for_each_segment(std::string_view text, Visit&& visit) {
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    visit(text.substr(start, end - start));
    start = end + 1;
  }
}

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// Enough to open files inside, and needs no right to list the folder.
constexpr int kHeldFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

UniqueFd open_folder_beneath(int parent, const std::string& name, bool create, int flags = kFolderFlags) {
  for (;;) {
    const int fd = ::openat(parent, name.c_str(), flags | O_NOFOLLOW);
    if (fd >= 0) return UniqueFd(fd);
    const int code = errno;
    if (code == EINTR) continue;
    if (code == ELOOP || code == ENOTDIR) {
      // A link met with O_DIRECTORY reads as "not a directory": say what it is.
      struct stat info {};
      if (code == ELOOP || (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))) {
        throw OsError(ELOOP, kSymlinkRefused);
      }
    }
    if (code == ENOENT && create) {
      if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) throw OsError(errno);
      create = false;  // made (or raced into being): open it once more
      continue;
    }
    throw OsError(code);
  }
}

PageFile in_folder_of(const std::filesystem::path& path) {
  const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : ".";
  return {open_file(parent, kFolderFlags), path.filename().string()};
}

// The page keeps its own files in these folders (agents' media, archived
// session files); the rest of the data folder holds the web engine's storage
// and other state the page must not hand to an agent.
bool in_page_storage(std::string_view text) {
  const std::string_view first = text.substr(0, text.find('/'));
  return first.size() < text.size() && (first == "zun-agents" || first == "zun-archive");
}

PageFile beneath_data_folder(std::string_view text, const AppHandle& app, bool create_parents) {
  std::vector<std::string> segments;
  for_each_segment(text, [&](std::string_view segment) { segments.emplace_back(segment); });
  // "a/" names a folder, never a file; "a//b" is "a/b".
  if (segments.back().empty()) throw OsError(EISDIR);
  const std::filesystem::path data = app.data_dir();
  if (create_parents) create_private_directories(data);
  UniqueFd folder = open_file(data, kFolderFlags);
  for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
    if (segments[i].empty()) continue;
    folder = open_folder_beneath(folder.get(), segments[i], create_parents);
  }
  return {std::move(folder), segments.back()};
}

}  // namespace

PageFile resolve_page_file(std::string_view text, const AppHandle* app, PageAccess access, bool create_parents) {
  if (text.find('\0') != std::string_view::npos) throw Error("path must not contain a NUL character");
  for_each_segment(text, [](std::string_view segment) {
    if (segment == "." || segment == "..") throw Error("path must not contain \".\" or \"..\" segments");
  });
  if (text.starts_with('/')) {
    std::optional<PageFile> file = handed_out_file(text, access);
    if (!file) throw Error(kAbsoluteRefused);
    return std::move(*file);
  }
  if (text.empty()) throw OsError(ENOENT);
  if (!in_page_storage(text)) throw Error(kOutsideStorageRefused);
  if (app == nullptr) throw Error("application folders are unavailable");
  return beneath_data_folder(text, *app, create_parents);
}

PageFile trusted_file(const std::filesystem::path& path) { return in_folder_of(path); }

UniqueFd open_folder_without_links(const std::filesystem::path& folder) {
  if (!folder.is_absolute()) throw OsError(EINVAL);
  UniqueFd at = open_file("/", kHeldFolderFlags);
  for (const auto& component : folder.relative_path()) {
    const std::string name = component.string();
    if (name.empty()) continue;
    at = open_folder_beneath(at.get(), name, /*create=*/false, kHeldFolderFlags);
  }
  return at;
}

std::string last_component(std::string_view text) {
  // Empty and "." segments never name anything; ".." at the end names nothing.
  std::string_view last;
  for_each_segment(text, [&](std::string_view segment) {
    if (!segment.empty() && segment != ".") last = segment;
  });
  return last == ".." ? std::string() : std::string(last);
}

}  // namespace zun::fs_stream
