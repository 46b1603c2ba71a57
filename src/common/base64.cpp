/*
 * Converts between bytes and base64 text for two alphabets, with one encoder and one decoder
 * shared by both. The public functions pick the alphabet and handle padding; decode_body sees only
 * the symbols. Decoding reports a refusal as nullopt, and base64_decode_checked then scans the
 * text again to word the reason. The reverse tables are built once, on first use.
 */
#include "common/base64.hpp"

#include <array>
#include <utility>

#include "common/error.hpp"

namespace zun {
namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(std::span<const std::uint8_t> bytes, std::string_view alphabet, bool pad) {
  std::string out;
  // Exact for padded output, a slight excess for unpadded: 4 bytes give (4 + 2) / 3 * 4 = 8
  // characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    out += alphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One leftover byte is 8 bits, which needs two symbols; the low 4 bits of the second are zero.
  // Two leftover bytes need three symbols with 2 zero bits.
  if (rest == 1) {
    const std::uint32_t n = bytes[i] << 16;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    if (pad) out += "==";
  } else if (rest == 2) {
    const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    if (pad) out += '=';
  }
  return out;
}

std::array<std::int8_t, 256> reverse_of(std::string_view alphabet) {
  std::array<std::int8_t, 256> table{};
  // -1 marks a character outside the alphabet, because 0 is the valid value of 'A'.
  table.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}

// Decodes the unpadded body; refuses a dangling single symbol and non-zero
// leftover bits, which is what makes the accepted text canonical.
std::optional<Bytes> decode_body(std::string_view text, const std::array<std::int8_t, 256>& table) {
  // A lone last symbol carries only 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  Bytes out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (const char c : text) {
    const int v = table[static_cast<unsigned char>(c)];
    if (v < 0) return std::nullopt;
    // Old bits may fall off the top of acc; only the lowest `bits` bits are still needed, and
    // unsigned shifting makes the loss harmless.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xff));
    }
  }
  // "QQ" decodes to 'A' with leftover bits 0000. "QR" would give the same byte but leaves 0001, so
  // it is refused.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

// Why base64_decode refused a text; only called after it did.
std::string describe_base64_fault(std::string_view text) {
  static const auto table = reverse_of(kStandard);
  const auto symbol_at = [&](std::size_t offset, const char* what) {
    return std::string(what) + " " + std::to_string(static_cast<unsigned char>(text[offset])) + ", offset " +
           std::to_string(offset) + ".";
  };
  const std::size_t first_pad = text.find('=');
  // The body ends at the first '='. From there on anything but '=' counts as an invalid symbol, so
  // "QQ=A" is blamed on the 'A' at offset 3.
  const std::size_t body = first_pad == std::string_view::npos ? text.size() : first_pad;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool in_body = i < body;
    if (in_body ? table[static_cast<unsigned char>(text[i])] < 0 : text[i] != '=') {
      return symbol_at(i, "Invalid symbol");
    }
  }
  const std::size_t padding = text.size() - body;
  if (body % 4 == 1) return "Invalid input length.";
  // A body of 6 symbols needs (4 - 2) % 4 = 2 pads, a body of 8 needs none.
  if (padding != (4 - body % 4) % 4) return "Invalid padding.";
  // With symbols, length and padding all in order, only non-zero leftover bits remain as the
  // cause. "QR==" gives "Invalid last symbol 82, offset 1."
  if (body > 0) return symbol_at(body - 1, "Invalid last symbol");
  return "Invalid input length.";
}

}  // namespace

Bytes base64_decode_checked(std::string_view text) {
  std::optional<Bytes> bytes = base64_decode(text);
  if (!bytes) throw Error(describe_base64_fault(text));
  return std::move(*bytes);
}

std::string base64_encode(std::span<const std::uint8_t> bytes) { return encode(bytes, kStandard, true); }
std::string base64url_encode(std::span<const std::uint8_t> bytes) { return encode(bytes, kUrl, false); }

std::optional<Bytes> base64_decode(std::string_view text) {
  static const auto table = reverse_of(kStandard);
  // Padded text comes in groups of four. At most two '=' are stripped below, so a third stays in
  // the body and fails the table lookup.
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  const std::string_view body = text.substr(0, text.size() - padding);
  if (padding > 0 && body.size() % 4 != 4 - padding) return std::nullopt;
  return decode_body(body, table);
}

std::optional<Bytes> base64url_decode(std::string_view text) {
  static const auto table = reverse_of(kUrl);
  return decode_body(text, table);
}

}  // namespace zun
