#pragma once
// The per-user folders of the application, named after its identifier.
#include <filesystem>
#include <string_view>

namespace zun {

struct AppPaths {
  std::filesystem::path config_dir;  // $XDG_CONFIG_HOME or ~/.config, + identifier
  std::filesystem::path data_dir;    // $XDG_DATA_HOME or ~/.local/share, + identifier
  std::filesystem::path cache_dir;   // $XDG_CACHE_HOME or ~/.cache, + identifier
  std::filesystem::path state_dir;   // $XDG_STATE_HOME or ~/.local/state, + identifier
};

// Follows the XDG rules (a relative XDG value is ignored, as the rules say).
AppPaths app_paths_for(std::string_view identifier);

}  // namespace zun
