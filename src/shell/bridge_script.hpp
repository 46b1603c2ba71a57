#pragma once
// The script injected at document start in the top frame of our page: it
// defines window.__ZUN_IPC__ and carries the per-load token.
#include <string>
#include <string_view>

namespace zun {

inline constexpr std::string_view kBridgeHandlerName = "zun";

std::string bridge_script(std::string_view token);

// A fresh random token (hex).
std::string new_bridge_token();

// The call that hands one event to the page's listeners.
std::string event_dispatch_script(std::string_view event, std::string_view payload_json);

}  // namespace zun
