#include "fs_stream/save_artifact.hpp"

#include <sys/stat.h>

#include <optional>
#include <string>

#include "commands/app_handle.hpp"
#include "common/atomic_file.hpp"
#include "common/base64.hpp"
#include "common/error.hpp"
#include "common/file_mask.hpp"
#include "common/utf8.hpp"
#include "fs_stream/handed_out.hpp"
#include "fs_stream/save_name.hpp"

namespace zun::fs_stream {
namespace {

// The replacement is written as an owner-only temporary file; the saved file
// should look like any other: the permissions of the file it replaces, or
// those of a newly created file.
std::optional<mode_t> saved_file_mode(const std::filesystem::path& target) {
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0) return info.st_mode & 0777;
  return 0666 & ~persons_file_mask();
}

}  // namespace

std::optional<std::string> save_artifact(AppHandle& app, std::string_view default_name,
                                         std::string_view content_base64) {
  const std::optional<std::filesystem::path> target = app.choose_save_path(proposed_save_name(default_name));
  if (!target) return std::nullopt;
  const Bytes content = base64_decode_checked(content_base64);
  const std::optional<mode_t> mode = saved_file_mode(*target);
  write_file_atomically(*target, content, {.sync = true});
  // The content is saved either way; a refused chmod only leaves it owner-only.
  if (mode) ::chmod(target->c_str(), *mode);
  return valid_utf8(target->string());
}

std::optional<std::string> choose_save_target(AppHandle& app, std::string_view default_name) {
  const std::optional<std::filesystem::path> target = app.choose_save_path(proposed_save_name(default_name));
  if (!target) return std::nullopt;
  std::string path_text = target->string();
  if (valid_utf8(path_text) != path_text) throw Error("the chosen file name is not valid UTF-8");
  hand_out_file(path_text, PageAccess::write);
  return path_text;
}

}  // namespace zun::fs_stream
