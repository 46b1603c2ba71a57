#include "keyring_store/entry_id.hpp"

#include <cstdio>

#include "common/crypto.hpp"

namespace zun::keyring_store {
namespace {

// Quotation mark and backslash escaped, the five short control escapes, every
// other control below U+0020 as \u00xx; everything else as its raw bytes.
void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

}  // namespace

std::string id(std::string_view service, std::string_view key) {
  std::string pair = "[";
  append_json_string(pair, service);
  pair += ',';
  append_json_string(pair, key);
  pair += ']';
  return crypto::sha256_hex(as_bytes(pair));
}

}  // namespace zun::keyring_store
