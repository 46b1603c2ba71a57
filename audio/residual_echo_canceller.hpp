#pragma once
// The echo the room canceller's filter leaves, taken out by
// webrtc-audio-processing's echo canceller (its extended filter, which finds
// the echo's delay itself, and its non-linear suppressor). After a filter that
// has already removed most of the echo, its suppressor has little to act on
// while the person speaks, so their voice passes nearly whole; on its own it
// cut the person's voice by 3-5 dB in double talk. Where the first filter
// falls behind (a long device latency, two drifting clocks), this one still
// holds the echo down.
//
// Runs on the thread that calls it: the library's locks are then never
// contended, and once made it allocates nothing.
#include <array>
#include <cstddef>
#include <memory>
#include <span>

namespace webrtc {
class AudioProcessing;
}

namespace zun::audio {

class ResidualEchoCanceller {
 public:
  // The library's unit: 10 ms at 16 kHz.
  static constexpr std::size_t kFrame = 160;

  ResidualEchoCanceller();
  ~ResidualEchoCanceller();
  ResidualEchoCanceller(ResidualEchoCanceller&&) noexcept;
  ResidualEchoCanceller& operator=(ResidualEchoCanceller&&) noexcept;
  ResidualEchoCanceller(const ResidualEchoCanceller&) = delete;
  ResidualEchoCanceller& operator=(const ResidualEchoCanceller&) = delete;

  // Cleans `mic` in place (full scale 1.0); `played` is what the speaker
  // played over the same 10 ms.
  void process(std::span<float, kFrame> mic, std::span<const float, kFrame> played);

 private:
  std::unique_ptr<webrtc::AudioProcessing> processing_;
  std::array<float, kFrame> played_{};
};

}  // namespace zun::audio
