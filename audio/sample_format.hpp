#pragma once
// The device sample formats the engine speaks, and the one place where device
// samples become engine floats (full scale 1.0) and back.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <type_traits>

namespace zun::audio {

enum class SampleFormat { i16, i32, u16, f32, f64 };

std::string_view sample_format_name(SampleFormat format);

// Device sample -> engine float.
inline float from_device(float v) { return v; }
inline float from_device(double v) { return static_cast<float>(v); }
inline float from_device(std::int16_t v) { return static_cast<float>(v) * 0x1p-15F; }
inline float from_device(std::int32_t v) { return static_cast<float>(v) * 0x1p-31F; }
inline float from_device(std::uint16_t v) { return static_cast<float>(static_cast<int>(v) - 32768) * 0x1p-15F; }

// Engine float -> device sample. Integer formats clamp before converting and
// write 0 for a non-finite value, so no conversion is ever undefined.
template <class Sample>
Sample to_device(float v);

template <>
inline float to_device<float>(float v) { return v; }
template <>
inline double to_device<double>(float v) { return v; }
template <>
inline std::int16_t to_device<std::int16_t>(float v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<std::int16_t>(std::trunc(std::clamp(v * 32768.0F, -32768.0F, 32767.0F)));
}
template <>
inline std::int32_t to_device<std::int32_t>(float v) {
  if (!std::isfinite(v)) return 0;
  const double scaled = std::trunc(static_cast<double>(v) * 0x1p31);
  if (scaled >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (scaled <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(scaled);
}
template <>
inline std::uint16_t to_device<std::uint16_t>(float v) {
  return static_cast<std::uint16_t>(to_device<std::int16_t>(v) + 32768);
}

// A processed voice sample as signed 16-bit: rounded half away from zero,
// clamped, so exactly 1.0 becomes 32767 and never wraps.
inline std::int16_t voice_sample_to_pcm16(float v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<std::int16_t>(std::clamp(std::round(v * 32768.0F), -32768.0F, 32767.0F));
}

template <class Sample>
inline constexpr bool is_device_sample_v =
    std::is_same_v<Sample, float> || std::is_same_v<Sample, double> || std::is_same_v<Sample, std::int16_t> ||
    std::is_same_v<Sample, std::int32_t> || std::is_same_v<Sample, std::uint16_t>;

}  // namespace zun::audio
