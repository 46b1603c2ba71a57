#pragma once
// Absolute paths the core itself gave the page during this run (screen
// captures, files the person chose in the open dialog). The page may name exactly these; every other absolute path is
// refused, so a page script cannot reach the user's other files.
#include <string>
#include <string_view>

namespace zun::fs_stream {

// `path_text` exactly as the page received it.
void hand_out_file(std::string path_text);
bool was_handed_out(std::string_view path_text);

}  // namespace zun::fs_stream
