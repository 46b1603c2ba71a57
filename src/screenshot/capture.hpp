#pragma once
// Taking a screenshot with whichever desktop screenshot program is installed.
#include <filesystem>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace zun::screenshot {

// What the capture reads from its surroundings; tests give their own.
struct CaptureEnvironment {
  bool wayland = false;  // WAYLAND_DISPLAY set, even to ""
  std::string search_path;
  std::filesystem::path temp_dir;

  static CaptureEnvironment from_process();
};

// The success record {base64Preview, height, mime, ok, path, sha256,
// sizeBytes, width} with the PNG kept in the temporary folder, or the
// cancelled record {cancelled, ok}. Any failure throws zun::Error, and then
// no temporary file is left behind.
Json run(std::string_view mode, const CaptureEnvironment& environment);

// {error, ok: false}
Json failure_record(std::string_view error);

}  // namespace zun::screenshot
