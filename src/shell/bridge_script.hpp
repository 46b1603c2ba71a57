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

// The body of the function that hands one event to the page's listeners,
// called with `event` (its name) and `payload` (its JSON text). One body for
// every event: the page compiles it once, where a script with the payload
// written in would be compiled afresh for each microphone frame.
inline constexpr std::string_view kEventDispatchBody =
    "window.__ZUN_IPC__&&window.__ZUN_IPC__.__dispatch(event,JSON.parse(payload));";

}  // namespace zun
