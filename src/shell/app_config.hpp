#pragma once
// The application configuration and the page's access policy, both generated
// at build time from the documents under config/ and compiled in.
#include <span>
#include <string_view>

namespace zun {

struct WindowConfig {
  std::string_view label;
  std::string_view url;  // relative to the page's origin, e.g. "index.html?window=quick-launcher"
  std::string_view title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool visible = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool resizable = true;
  bool center = false;
};

struct ApplicationSettings {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;
  std::string_view package_name;
  std::span<const WindowConfig> windows;
  std::string_view csp;
  std::string_view frontend_dist;
  std::string_view dev_url;
  std::span<const std::string_view> bundle_icons;
  std::span<const std::string_view> deep_link_schemes;
  bool updater_active = false;
  std::span<const std::string_view> updater_endpoints;
  std::string_view updater_pubkey;  // base64 of minisign's two-line public key text
  std::string_view default_icon_png;  // 32 x 32 RGBA
};

// One operation of the shell the page may call, e.g. "plugin:window|title".
struct AccessEntry {
  std::string_view operation;
  std::span<const std::string_view> windows;
  bool local_only = true;  // the embedded page only, never a remote one
};

extern const ApplicationSettings kApplicationSettings;
// Sorted by operation.
extern const std::span<const AccessEntry> kUiAccessPolicy;
// The configuration document's own text, unchanged.
extern const std::string_view kConfigDocument;

const WindowConfig* find_window_config(std::string_view label);

}  // namespace zun
