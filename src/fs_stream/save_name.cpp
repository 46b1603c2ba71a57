#include "fs_stream/save_name.hpp"

#include <glib.h>

#include <string>

#include "common/utf8.hpp"
#include "fs_stream/page_path.hpp"

namespace zun::fs_stream {
namespace {

// A longer "extension" is part of the name, not its type.
constexpr std::size_t kMaxKeptExtensionBytes = 32;

// Marks, embeddings, overrides and isolates: inside a name they change the
// order it reads in ("отчёт" U+202E "txt.exe" shows as "отчётexe.txt"). The
// page takes the same set out of the names and addresses it shows.
bool steers_direction(gunichar c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool breaks_the_name(gunichar c) {
  const GUnicodeType type = g_unichar_type(c);
  return g_unichar_iscntrl(c) || type == G_UNICODE_LINE_SEPARATOR || type == G_UNICODE_PARAGRAPH_SEPARATOR ||
         steers_direction(c);
}

// Blanks and characters that take no room: at an end of a name they hide
// what the name really starts or ends with.
bool unseen(gunichar c) {
  return g_unichar_isspace(c) || g_unichar_type(c) == G_UNICODE_SPACE_SEPARATOR ||
         g_unichar_type(c) == G_UNICODE_FORMAT;
}

std::string without_breaking_characters(const std::string& text) {
  std::string kept;
  const char* const end = text.data() + text.size();  // a NUL is a character here, not the end
  for (const char* at = text.data(); at < end; at = g_utf8_next_char(at)) {
    const char* next = g_utf8_next_char(at);
    if (!breaks_the_name(g_utf8_get_char(at))) kept.append(at, static_cast<std::size_t>(next - at));
  }
  return kept;
}

std::string trimmed_end(std::string text) {
  while (!text.empty()) {
    const char* last = g_utf8_find_prev_char(text.c_str(), text.c_str() + text.size());
    if (last == nullptr || !unseen(g_utf8_get_char(last))) break;
    text.resize(static_cast<std::size_t>(last - text.c_str()));
  }
  return text;
}

std::string trimmed_start(const std::string& text) {
  const char* at = text.c_str();
  while (*at != '\0' && unseen(g_utf8_get_char(at))) at = g_utf8_next_char(at);
  return std::string(at);
}

// Blanks may stand before a dot and a dot before blanks: " . .profile".
std::string visible_and_not_hidden(std::string name) {
  for (;;) {
    std::string next = trimmed_end(trimmed_start(name));
    next.erase(0, next.find_first_not_of('.'));
    if (next == name) return name;
    name = std::move(next);
  }
}

// The longest start of `text` of at most `bytes` bytes that ends on a character.
std::string cut_to(const std::string& text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  const char* end = text.c_str() + bytes;
  // `end` may be inside a character: step back to where one starts.
  while (end > text.c_str() && (static_cast<unsigned char>(*end) & 0xC0) == 0x80) --end;
  return text.substr(0, static_cast<std::size_t>(end - text.c_str()));
}

std::string cut_keeping_extension(const std::string& name) {
  if (name.size() <= kMaxFileNameBytes) return name;
  const std::size_t dot = name.rfind('.');
  const bool has_extension = dot != std::string::npos && dot > 0 && name.size() - dot <= kMaxKeptExtensionBytes;
  if (!has_extension) return trimmed_end(cut_to(name, kMaxFileNameBytes));
  const std::string extension = name.substr(dot);
  return trimmed_end(cut_to(name.substr(0, dot), kMaxFileNameBytes - extension.size())) + extension;
}

}  // namespace

std::string proposed_save_name(std::string_view default_name) {
  const std::string name = visible_and_not_hidden(without_breaking_characters(valid_utf8(last_component(default_name))));
  return cut_keeping_extension(name);
}

}  // namespace zun::fs_stream
