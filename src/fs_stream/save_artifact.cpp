#include "fs_stream/save_artifact.hpp"

#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <string>

#include "commands/app_handle.hpp"
#include "common/atomic_file.hpp"
#include "common/base64.hpp"
#include "common/utf8.hpp"
#include "fs_stream/page_path.hpp"

namespace zun::fs_stream {
namespace {

// The process's file-creation mask, read without changing it (umask(2) would
// change it for every thread for a moment).
std::optional<mode_t> creation_mask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("Umask:")) {
      try {
        return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
      } catch (const std::exception&) {
        return std::nullopt;
      }
    }
  }
  return std::nullopt;
}

// The replacement is written as an owner-only temporary file; the saved file
// should look like any other: the permissions of the file it replaces, or
// those of a newly created file.
std::optional<mode_t> saved_file_mode(const std::filesystem::path& target) {
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0) return info.st_mode & 0777;
  const std::optional<mode_t> mask = creation_mask();
  if (!mask) return std::nullopt;
  return 0666 & ~*mask;
}

}  // namespace

std::string proposed_save_name(std::string_view default_name) {
  std::string name = last_component(default_name);
  name.erase(0, name.find_first_not_of('.'));
  return name;
}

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

}  // namespace zun::fs_stream
