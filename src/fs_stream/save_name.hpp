#pragma once
// The file name a save dialog proposes for a name someone else chose.
#include <string>
#include <string_view>

namespace zun::fs_stream {

// The most a file name may take on the file systems a person saves to.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// The name the save dialog proposes for `default_name`, so that accepting
// what is shown never writes something the person did not see: its last
// component as UTF-8, without control characters, line breaks or the
// characters that steer text direction (wherever they stand), with
// whitespace and invisible characters trimmed from both ends and then the
// leading dots dropped (so never a hidden file such as a shell's start-up
// file), cut to `kMaxFileNameBytes` on a character boundary keeping the
// extension. Empty when nothing is left.
std::string proposed_save_name(std::string_view default_name);

}  // namespace zun::fs_stream
