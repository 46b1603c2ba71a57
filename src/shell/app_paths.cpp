/*
 * Works out the application's four per-user folders from the environment; it only builds paths and
 * creates nothing.
 */
#include "shell/app_paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace zun {
namespace {

// An unset or empty HOME gives way to the user's passwd entry, and "/" is the last resort.
std::filesystem::path home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "/";
}

std::filesystem::path xdg_dir(const char* variable, const char* fallback_under_home) {
  // With XDG_CACHE_HOME set to "cache", the value does not begin with a slash, so the result is
  // .cache under the home folder.
  if (const char* value = std::getenv(variable); value && *value == '/') return value;
  return home_dir() / fallback_under_home;
}

}  // namespace

AppPaths app_paths_for(std::string_view identifier) {
  const std::string name(identifier);
  return {
      .config_dir = xdg_dir("XDG_CONFIG_HOME", ".config") / name,
      .data_dir = xdg_dir("XDG_DATA_HOME", ".local/share") / name,
      .cache_dir = xdg_dir("XDG_CACHE_HOME", ".cache") / name,
      .state_dir = xdg_dir("XDG_STATE_HOME", ".local/state") / name,
  };
}

}  // namespace zun
