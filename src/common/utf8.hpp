#pragma once
// Making outside bytes (file names, tool output) into text.
#include <string>
#include <string_view>

namespace zun {

// The bytes as UTF-8, with every ill-formed sequence replaced by U+FFFD
// (one replacement per maximal ill-formed subpart, as Unicode recommends).
std::string valid_utf8(std::string_view bytes);

}  // namespace zun
