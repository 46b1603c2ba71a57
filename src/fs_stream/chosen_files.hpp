#pragma once
// Files the person picks to attach: the open dialog's choice, made readable
// to the page for this run exactly like a screen capture.
#include "common/json.hpp"
#include "shell/open_dialog.hpp"

namespace zun {
class AppHandle;
}

namespace zun::fs_stream {

inline constexpr const char* kOpenDialogTitle = kOpenFilesTitle;

// Asks for files and hands each chosen one out. Answers [{path, name,
// sizeBytes, mime}] in the dialog's order; [] when the person cancelled. A file
// that cannot be attached (gone, a folder, not readable, a name that is not
// UTF-8) answers {name, error, code?} in its place, `code` the system's name
// of the reason ("EMFILE").
OrderedJson choose_attachment_files(AppHandle& app);

}  // namespace zun::fs_stream
