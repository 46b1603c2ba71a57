#pragma once
// Two sound devices on clocks of their own: when the microphone's runs faster
// than the speaker's, the echo comes a little later every second (3 samples a
// second at 200 ppm), faster than a long echo filter can follow. The filter's
// own response shows where the echo's direct path lies; where it moves
// steadily, the speaker's sound reaches the filter through a delay that grows
// at the same pace, so the filter sees a room that stands still.
//
// The delay cannot fall below one sample (the echo never comes before the
// sound), so a microphone whose clock runs slower is left to the filters.
// Everything is allocated when it is made; pushing a sample neither allocates
// nor locks.
#include <array>
#include <cstddef>
#include <vector>

namespace zun::audio {

class EchoDriftCompensator {
 public:
  // The longest delay it follows (0.25 s at 16 kHz); past it, it starts again.
  static constexpr double kLongestDelay = 4000.0;

  EchoDriftCompensator();

  // What the speaker played; returns it through the moving delay.
  float push(float played);

  // Where the echo filter's strongest tap lies now, in samples (fractional).
  void observe(double peak);
  // The filter is another one or started again: earlier peaks say nothing.
  void forget();

 private:
  static constexpr std::size_t kPeaks = 3;

  std::vector<float> ring_;
  std::size_t written_ = 0;
  double delay_;       // samples
  double rate_ = 0.0;  // samples of delay added per sample: the clocks' drift as measured
  std::array<double, kPeaks> peaks_{};
  std::array<double, kPeaks> times_{};
  std::size_t seen_ = 0;
};

}  // namespace zun::audio
