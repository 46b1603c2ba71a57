#pragma once
// The desktop's file dialogs: save one file, open several.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

typedef struct _GtkWindow GtkWindow;

namespace zun::fs_stream {

// Runs a modal save dialog (main thread only) proposing `default_name`, with
// overwrite confirmation; nullopt when cancelled. A chosen location that is
// not a local path throws zun::Error.
std::optional<std::filesystem::path> run_save_dialog(GtkWindow* parent, std::string_view default_name);

// Runs a modal open dialog titled `title` (main thread only) in which several
// existing files may be chosen; empty when cancelled. Files that are not local
// paths are left out.
std::vector<std::filesystem::path> run_open_dialog(GtkWindow* parent, std::string_view title);

}  // namespace zun::fs_stream
