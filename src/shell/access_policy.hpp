#pragma once
// Which of the shell's own operations ("plugin:" calls) the page may use.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zun {

inline constexpr std::string_view kPluginPrefix = "plugin:";

inline bool is_plugin_call(std::string_view name) { return name.starts_with(kPluginPrefix); }

struct CallOrigin {
  std::string window;       // label of the calling window
  bool embedded_page = true;  // the call came from our own page, not a remote one
};

// The refusal text when the policy does not allow `operation` from `origin`.
std::optional<std::string> refuse_plugin_call(std::string_view operation, const CallOrigin& origin);

// Every allowed operation, sorted.
std::vector<std::string> allowed_plugin_operations();

}  // namespace zun
