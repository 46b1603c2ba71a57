/*
 * Finds a window's compiled-in settings by exact label, giving null when no window has it.
 */
#include "shell/app_config.hpp"

#include <algorithm>

namespace zun {

const WindowConfig* find_window_config(std::string_view label) {
  const auto found = std::ranges::find(kApplicationSettings.windows, label, &WindowConfig::label);
  return found == kApplicationSettings.windows.end() ? nullptr : &*found;
}

}  // namespace zun
