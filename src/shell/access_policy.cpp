/*
 * Decides whether a window may use a shell operation by looking it up in the compiled-in policy;
 * what is not listed is refused.
 */
#include "shell/access_policy.hpp"

#include <algorithm>

#include "common/json.hpp"
#include "shell/app_config.hpp"

namespace zun {

std::optional<std::string> refuse_plugin_call(std::string_view operation, const CallOrigin& origin) {
  // The binary search relies on the policy being sorted by operation. It yields the first entry
  // not less than the key, so equality is checked next.
  const auto found = std::lower_bound(kUiAccessPolicy.begin(), kUiAccessPolicy.end(), operation,
                                      [](const AccessEntry& entry, std::string_view key) { return entry.operation < key; });
  if (found != kUiAccessPolicy.end() && found->operation == operation) {
    const bool window_allowed = std::ranges::find(found->windows, origin.window) != found->windows.end();
    // A listed window is not enough for a local_only entry: the call must also come from the
    // embedded page.
    if (window_allowed && (origin.embedded_page || !found->local_only)) return std::nullopt;
  }
  return "Command " + escaped_text(operation) + " not allowed by ACL";
}

std::vector<std::string> allowed_plugin_operations() {
  std::vector<std::string> out;
  for (const auto& entry : kUiAccessPolicy) out.emplace_back(entry.operation);
  return out;
}

}  // namespace zun
