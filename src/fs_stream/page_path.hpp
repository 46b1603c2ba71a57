#pragma once
// Turning a path the page sent into a path on disk.
#include <filesystem>
#include <string_view>

namespace zun {

class AppHandle;

namespace fs_stream {

// Absolute paths are taken as they are; relative ones resolve under the
// application data folder (never the working directory). A "." or ".."
// segment or a NUL character is refused. With `create_parents`, missing
// folders of a relative path are created owner-only. Throws zun::Error.
std::filesystem::path resolve_page_path(std::string_view text, const AppHandle* app, bool create_parents = false);

// The last component of a path text: a trailing slash is ignored, and a path
// ending in "." or ".." (or nothing) has none, which gives "".
std::string last_component(std::string_view text);

}  // namespace fs_stream
}  // namespace zun
