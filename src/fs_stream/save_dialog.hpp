#pragma once
// The desktop's save-file dialog.
#include <filesystem>
#include <optional>
#include <string_view>

typedef struct _GtkWindow GtkWindow;

namespace zun::fs_stream {

// Runs a modal save dialog (main thread only) proposing `default_name`, with
// overwrite confirmation; nullopt when cancelled. A chosen location that is
// not a local path throws zun::Error.
std::optional<std::filesystem::path> run_save_dialog(GtkWindow* parent, std::string_view default_name);

}  // namespace zun::fs_stream
