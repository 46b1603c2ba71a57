#pragma once
// Turning a path the page sent into a file on disk that it may reach.
#include <filesystem>
#include <string>
#include <string_view>

#include "common/posix_file.hpp"

namespace zun {

class AppHandle;

namespace fs_stream {

// A file as its open folder and its last name: every operation opens `name`
// inside `folder` without following a link, so nothing that changes on the
// way to it later can lead elsewhere.
struct PageFile {
  UniqueFd folder;
  std::string name;
};

// What a page may do with a file. Its own storage it reads and writes; a file
// the core handed out only what it was handed out for: to be read (a file the
// person picked to send, a capture), or written too (a place chosen in a save
// dialog).
enum class PageAccess { read, write };

inline constexpr const char* kSymlinkRefused = "path must not pass through a symbolic link";
inline constexpr const char* kAbsoluteRefused = "absolute path was not handed out by this program";
inline constexpr const char* kOutsideStorageRefused = "path is outside the page's own storage";

// Relative paths name the page's own storage, "zun-agents/…" and
// "zun-archive/…", and resolve beneath the application data folder, walking folder
// by folder without following symbolic links (with `create_parents`, missing
// folders are created owner-only on the way). Absolute paths are taken only
// when the core handed them out this run, and only for what they were handed
// out for. A "." or ".." segment or a NUL character is refused. Throws zun::Error.
PageFile resolve_page_file(std::string_view text, const AppHandle* app, PageAccess access,
                           bool create_parents = false);

// An absolute folder opened component by component from the root without
// following a link, for use as the folder of *at() calls only. Throws zun::Error.
UniqueFd open_folder_without_links(const std::filesystem::path& folder);

// A path the core chose itself (the self-test's file), opened the same way.
PageFile trusted_file(const std::filesystem::path& path);

// The last component of a path text: a trailing slash is ignored, and a path
// ending in "." or ".." (or nothing) has none, which gives "".
std::string last_component(std::string_view text);

}  // namespace fs_stream
}  // namespace zun
