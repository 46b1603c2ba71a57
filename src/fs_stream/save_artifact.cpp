#include "fs_stream/save_artifact.hpp"

#include "commands/app_handle.hpp"
#include "common/atomic_file.hpp"
#include "common/base64.hpp"
#include "common/utf8.hpp"
#include "fs_stream/page_path.hpp"

namespace zun::fs_stream {

std::optional<std::string> save_artifact(AppHandle& app, std::string_view default_name,
                                         std::string_view content_base64) {
  const std::optional<std::filesystem::path> target = app.choose_save_path(last_component(default_name));
  if (!target) return std::nullopt;
  const Bytes content = base64_decode_checked(content_base64);
  write_file_atomically(*target, content, {.sync = true});
  return valid_utf8(target->string());
}

}  // namespace zun::fs_stream
