#pragma once
// Absolute paths the core itself gave the page during this run (screen
// captures, files the person chose to send, places chosen in a save dialog).
// The page may name exactly these; every other absolute path is refused, so a
// page script cannot reach the user's other files. A file's folder is opened
// when the file is handed out and held until the page lets go of the file:
// every later open of the file happens inside that folder, so a folder
// swapped for a link (or another folder) afterwards is never what the page
// reaches, and a folder moved elsewhere is still reached. Folders are held so
// only up to a share of the process's descriptors: past it a folder is
// remembered by its identity instead, walked to again without following a
// link at each use and refused when it is no longer that folder, so files
// picked from any number of folders never leave the program without
// descriptors for everything else (the next open dialog among them).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "fs_stream/page_path.hpp"

namespace zun::fs_stream {

inline constexpr const char* kReadOnlyRefused = "file was handed out to be read, not written";
inline constexpr const char* kFolderReplaced = "the file's folder was moved or replaced since it was chosen";

// `path_text` exactly as the page receives it, absolute. Its folder is found
// as it stands now (the person chose it through any links on the way) and
// then opened component by component without following a link. A second
// hand-out of the same path may widen its access, never narrow it. Throws
// zun::Error when the folder cannot be opened.
void hand_out_file(std::string path_text, PageAccess access);

// The page no longer uses the file: later reads of the path are refused, and
// a held folder's descriptor closes with the last of its files let go. A path
// never handed out changes nothing.
void let_go_of_file(std::string_view path_text);

// The handed-out file named by `path_text`, inside its folder; none when the
// path was never handed out. Throws zun::Error for a write to a file handed
// out to be read, and for a folder remembered by identity that is no longer
// the one it was.
std::optional<PageFile> handed_out_file(std::string_view path_text, PageAccess access);

// Whether `file` (a path the core found itself) is a file handed out now,
// however either path was spelled.
bool is_handed_out(const std::filesystem::path& file);

}  // namespace zun::fs_stream
