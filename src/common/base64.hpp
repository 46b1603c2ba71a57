#pragma once
// Strict base64: standard alphabet padded, and URL alphabet unpadded. Decoding
// accepts only the canonical form (the text must re-encode to itself).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zun {

using Bytes = std::vector<std::uint8_t>;

std::string base64_encode(std::span<const std::uint8_t> bytes);
std::optional<Bytes> base64_decode(std::string_view text);

// Like base64_decode, but a refused text throws zun::Error naming the fault:
// an invalid symbol and its offset, an invalid length, an invalid last symbol
// (non-zero leftover bits) or invalid padding.
Bytes base64_decode_checked(std::string_view text);

std::string base64url_encode(std::span<const std::uint8_t> bytes);
std::optional<Bytes> base64url_decode(std::string_view text);

inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace zun
