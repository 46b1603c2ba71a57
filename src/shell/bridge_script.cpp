/*
 * Makes a random token and writes it into the script that runs in the page. There, invoke posts a
 * call as JSON text with the token and parses the reply. The function listen stores a handler
 * under a new id before it subscribes through invoke, so an event that arrives during the
 * subscription already finds it, and a failed subscription takes it out again. The dispatch
 * function reads the same map, from a copy of its values, so handlers may subscribe or unsubscribe
 * while an event is being delivered.
 */
#include "shell/bridge_script.hpp"

#include <sys/random.h>

#include <array>
#include <cstdio>

#include "common/error.hpp"

#include "common/json.hpp"

namespace zun {
namespace {

// __TOKEN__ is replaced by a JSON string. The handler object and the JSON
// functions are captured at start, so a page script that swaps them later
// never sees the token; the message has no prototype, so a toJSON planted on
// Object.prototype is never called with it either.
constexpr std::string_view kTemplate = R"JS((() => {
  "use strict";
  if (window.__ZUN_IPC__) return;
  const token = __TOKEN__;
  const post = window.webkit.messageHandlers.zun.postMessage.bind(window.webkit.messageHandlers.zun);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const handlers = new Map();
  let nextHandler = 1;
  const toText = (failure) =>
    typeof failure === "string" ? failure : failure && typeof failure.message === "string" ? failure.message : String(failure);
  const bytesToBase64 = (bytes) => {
    let binary = "";
    for (let i = 0; i < bytes.length; i += 8192) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
    return btoa(binary);
  };
  const invoke = (cmd, args) => {
    let message;
    if (args instanceof Uint8Array) message = { __proto__: null, token, cmd: String(cmd), bytes: bytesToBase64(args) };
    else message = { __proto__: null, token, cmd: String(cmd), args: args === undefined ? {} : args };
    let text;
    try {
      text = stringify(message);
    } catch (failure) {
      return Promise.reject(toText(failure));
    }
    return post(text).then(
      (reply) => parse(reply),
      (failure) => { throw toText(failure); });
  };
  const listen = async (event, handler) => {
    const id = nextHandler++;
    handlers.set(id, { event: String(event), handler });
    try {
      await invoke("plugin:event|listen", { event: String(event), handler: id });
    } catch (failure) {
      handlers.delete(id);
      throw failure;
    }
    return () => {
      if (!handlers.delete(id)) return;
      invoke("plugin:event|unlisten", { event: String(event), eventId: id }).catch(() => {});
    };
  };
  const dispatch = (event, payload) => {
    for (const entry of Array.from(handlers.values())) {
      if (entry.event !== event) continue;
      try {
        entry.handler({ event, payload });
      } catch (failure) {
        console.error(failure);
      }
    }
  };
  Object.defineProperty(window, "__ZUN_IPC__", {
    value: Object.freeze({ invoke, listen, __dispatch: dispatch }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)JS";

}  // namespace

std::string bridge_script(std::string_view token) {
  std::string script(kTemplate);
  const std::string_view marker = "__TOKEN__";
  // dump_json supplies the quotes and escapes, so the template has none around the marker. The
  // marker must stay in the template: without it find gives npos and replace throws
  // std::out_of_range.
  script.replace(script.find(marker), marker.size(), dump_json(Json(std::string(token))));
  return script;
}

// The 32 random bytes become 64 hex digits.
std::string new_bridge_token() {
  std::array<unsigned char, 32> bytes{};
  // A short read is refused like an error return of -1, since the bytes it left at zero would
  // weaken the token. The cast keeps the comparison signed.
  if (::getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    throw Error("no random bytes for the page token");
  }
  std::string token;
  for (const unsigned char byte : bytes) {
    // Room for two digits and the NUL that snprintf writes. The zero padding turns byte 10 into
    // "0a", so the length of the token does not depend on its bytes.
    std::array<char, 3> hex{};
    std::snprintf(hex.data(), hex.size(), "%02x", byte);
    token += hex.data();
  }
  return token;
}

}  // namespace zun
