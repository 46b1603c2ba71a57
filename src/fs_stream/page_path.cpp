#include "fs_stream/page_path.hpp"

#include <cerrno>

#include "commands/app_handle.hpp"
#include "common/atomic_file.hpp"
#include "common/posix_file.hpp"

namespace zun::fs_stream {
namespace {

template <class Visit>
void for_each_segment(std::string_view text, Visit&& visit) {
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    visit(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

std::filesystem::path resolve_page_path(std::string_view text, const AppHandle* app, bool create_parents) {
  if (text.find('\0') != std::string_view::npos) throw Error("path must not contain a NUL character");
  for_each_segment(text, [](std::string_view segment) {
    if (segment == "." || segment == "..") throw Error("path must not contain \".\" or \"..\" segments");
  });
  if (text.starts_with('/')) return std::filesystem::path(text);
  if (text.empty()) throw OsError(ENOENT);
  if (app == nullptr) throw Error("application folders are unavailable");
  std::filesystem::path resolved = app->data_dir() / std::filesystem::path(text);
  if (create_parents) create_private_directories(resolved.parent_path());
  return resolved;
}

std::string last_component(std::string_view text) {
  // Empty and "." segments never name anything; ".." at the end names nothing.
  std::string_view last;
  for_each_segment(text, [&](std::string_view segment) {
    if (!segment.empty() && segment != ".") last = segment;
  });
  return last == ".." ? std::string() : std::string(last);
}

}  // namespace zun::fs_stream
