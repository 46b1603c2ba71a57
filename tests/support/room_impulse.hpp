#pragma once
// A room's impulse response from a loudspeaker to a microphone: a direct
// path, then a diffuse tail of reflections decaying by 60 dB over the
// reverberation time; the farther the microphone, the more tail against the
// direct path. Scaled so that the echo is `below_db` under what is played.
// The benchmarks' rooms and the sound server's room in the tests are the same.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace zun::test {

inline std::vector<float> room_impulse(int rate, double reverberation_s, double distance_m, double below_db, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> normal;
  const auto length = static_cast<std::size_t>(reverberation_s * rate);
  std::vector<float> h(length + 1, 0.0F);
  const double direct_to_tail_db = 6.0 - 20.0 * std::log10(distance_m) - 10.0 * std::log10(reverberation_s / 0.2);
  std::vector<double> tail(length, 0.0);
  double tail_energy = 0;
  for (auto k = static_cast<std::size_t>(0.003 * rate); k < length; ++k) {
    tail[k] = normal(random) * std::exp(-6.9 * static_cast<double>(k) / static_cast<double>(length));
    tail_energy += tail[k] * tail[k];
  }
  const double tail_scale = std::sqrt(std::pow(10.0, -direct_to_tail_db / 10.0) / tail_energy);
  h[0] = 1.0F;
  for (std::size_t k = 0; k < length; ++k) h[k] += static_cast<float>(tail[k] * tail_scale);
  double energy = 0;
  for (float v : h) energy += static_cast<double>(v) * v;
  const auto scale = static_cast<float>(std::sqrt(std::pow(10.0, -below_db / 10.0) / energy));
  for (float& v : h) v *= scale;
  return h;
}

}  // namespace zun::test
