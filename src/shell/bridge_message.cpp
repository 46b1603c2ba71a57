/*
 * Parses the posted text, checks its shape and token before building an IpcCall for the given
 * window, and returns a parse failure as the string alternative of the variant instead of letting
 * the exception out.
 */
#include "shell/bridge_message.hpp"

#include "common/error.hpp"

namespace zun {

std::variant<IpcCall, std::string> decode_bridge_message(std::string_view text, std::string_view token,
                                                         const std::string& window) {
  Json message;
  try {
    message = parse_json(text);
  } catch (const JsonTooDeep& failure) {
    return std::string(failure.what());
  } catch (const std::exception&) {
    return std::string(kBridgeRefusal);
  }
  if (!message.is_object()) return std::string(kBridgeRefusal);
  const auto sent_token = message.find("token");
  const auto command = message.find("cmd");
  if (sent_token == message.end() || !sent_token->is_string() || sent_token->get_ref<const std::string&>() != token ||
      command == message.end() || !command->is_string()) {
    return std::string(kBridgeRefusal);
  }
  IpcCall call{.origin = {.window = window, .embedded_page = true}, .name = command->get<std::string>()};
  // The presence of "bytes" decides, whatever its value, so it wins over "args" when a message has
  // both. Missing or null args become an empty object, which keeps nullopt as the mark of a byte
  // payload.
  if (message.contains("bytes")) {
    call.record = std::nullopt;
  } else if (const auto args = message.find("args"); args == message.end() || args->is_null()) {
    call.record = Json::object();
  } else {
    call.record = std::move(*args);
  }
  return call;
}

}  // namespace zun
