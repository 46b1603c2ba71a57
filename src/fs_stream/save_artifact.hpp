#pragma once
// Save-as of an artifact the page holds in memory.
#include <optional>
#include <string>
#include <string_view>

namespace zun {
class AppHandle;
}

namespace zun::fs_stream {

// Asks for a location (proposing `proposed_save_name(default_name)`) and
// writes the decoded content there. Answers the chosen path, or nullopt when
// the user cancelled (the content is then not even decoded). The old file at
// the location is replaced only once the new content is safely on disk.
std::optional<std::string> save_artifact(AppHandle& app, std::string_view default_name,
                                         std::string_view content_base64);

// Asks for a location (proposing `proposed_save_name(default_name)`) before
// the content exists, so the person is not kept waiting while it is fetched:
// the chosen path is handed out for the page to write in slices (a staged
// rewrite that replaces the file only after its last slice). Answers the path,
// or nullopt when the user cancelled. A path that is not UTF-8 could not be
// named back by the page and throws zun::Error.
std::optional<std::string> choose_save_target(AppHandle& app, std::string_view default_name);

}  // namespace zun::fs_stream
