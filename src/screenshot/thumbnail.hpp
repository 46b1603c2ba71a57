#pragma once
// Decoding a captured picture and making its small PNG preview.
#include <cstdint>
#include <span>
#include <string>

#include "common/base64.hpp"

namespace zun::screenshot {

inline constexpr double kThumbnailWidth = 480;
inline constexpr double kThumbnailHeight = 320;

struct ThumbnailSize {
  std::uint32_t width;
  std::uint32_t height;
};

// Scaled by min(480 / width, 320 / height), up or down, each side rounded to
// the nearest pixel and at least 1.
ThumbnailSize thumbnail_size(std::uint32_t width, std::uint32_t height);

struct DecodedCapture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Bytes thumbnail_png;
};

// Throws zun::Error with the image library's text when the bytes are not a
// picture it can read, or the preview cannot be encoded.
DecodedCapture decode_with_thumbnail(std::span<const std::uint8_t> image_bytes);

}  // namespace zun::screenshot
