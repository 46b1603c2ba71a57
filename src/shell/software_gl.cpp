#include "shell/software_gl.hpp"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace zun {

bool only_software_gl(const std::filesystem::path& dri_folder, std::string_view always_software) {
  // Mesa reads any value but "0" and "false" as a yes.
  if (!always_software.empty() && always_software != "0" && always_software != "false") return true;
  std::error_code missing;
  for (const auto& entry : std::filesystem::directory_iterator(dri_folder, missing)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("renderD") && ::access(entry.path().c_str(), R_OK | W_OK) == 0) return false;
  }
  return true;
}

bool only_software_gl() {
  // Both windows ask; the machine does not change while the program runs.
  static const bool answer = [] {
    const char* always = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    return only_software_gl("/dev/dri", always ? always : "");
  }();
  return answer;
}

}  // namespace zun
