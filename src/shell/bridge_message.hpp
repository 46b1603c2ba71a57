#pragma once
// Turning the text the bridge script posts into one call, or the refusal the
// page is answered with. Knows nothing of WebKit, so it is tested and fuzzed
// on its own.
#include <string>
#include <string_view>
#include <variant>

#include "shell/ipc_router.hpp"

namespace zun {

inline constexpr const char* kBridgeRefusal = "IPC call refused";

// `{token, cmd, args}` or `{token, cmd, bytes}` carrying this load's token.
// Anything else is refused with kBridgeRefusal; a text nested too deeply is
// refused with the JSON layer's own text, before any tree is built.
std::variant<IpcCall, std::string> decode_bridge_message(std::string_view text, std::string_view token,
                                                         const std::string& window);

}  // namespace zun
