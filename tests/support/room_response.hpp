#pragma once
// The room the tests play sound into: a direct path after a latency, and a
// diffuse tail of reflections of random sign decaying by 60 dB over its
// length, together as loud as 0.4 of what was played. The same room every
// time, for the room sound device and for the echo canceller's own tests.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zun::test {

struct RoomTap {
  std::size_t delay;  // in samples
  float gain;
};

// `spacing`: samples between reflections; each lands up to spacing - 1 later.
inline std::vector<RoomTap> room_response(std::size_t latency, std::size_t tail, std::size_t spacing) {
  std::vector<RoomTap> taps = {{latency, 0.5F}};
  std::uint32_t state = 77;
  const auto uniform = [&] {
    state = state * 1664525U + 1013904223U;
    return static_cast<float>(state >> 8) / 16777216.0F;
  };
  double energy = 0;
  for (std::size_t k = spacing; k < tail; k += spacing) {
    const float gain = (uniform() < 0.5F ? -1.0F : 1.0F) * std::exp(-6.9F * static_cast<float>(k) / static_cast<float>(tail));
    taps.push_back({latency + k + static_cast<std::size_t>(uniform() * static_cast<float>(spacing - 1)), gain});
    energy += static_cast<double>(gain) * gain;
  }
  const auto norm = static_cast<float>(0.4 / std::sqrt(std::max(energy, 1e-9)));
  for (std::size_t i = 1; i < taps.size(); ++i) taps[i].gain *= norm;
  return taps;
}

}  // namespace zun::test
