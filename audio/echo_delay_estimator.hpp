#pragma once
// Where the echo of what was played lies in what the microphone hears, found
// from the two signals themselves. A sound server's reported latency is not
// the echo's: its buffers, the resampling on both sides and a re-buffering
// after an underrun all move the echo by tens of milliseconds, and a linear
// filter placed by the report misses the room's direct path.
//
// Every hop it cross-correlates the last second of microphone and reference
// with the spectrum whitened by their coherence (smoothed over hops), so the
// room's direct path stands as one peak whatever the sound's colour. A new
// delay is taken only when estimates that stand out clearly agree on it twice
// in a row, so one noisy estimate, or the person's voice, never moves it.
//
// Everything is allocated when it is made; pushing samples neither allocates
// nor locks. One hop's work (three transforms of a second of sound) falls on
// every kHop-th sample.
#include <complex>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "audio/real_fft.hpp"

namespace zun::audio {

class EchoDelayEstimator {
 public:
  static constexpr std::size_t kWindow = 16384;  // about 1 s at 16 kHz
  static constexpr std::size_t kHop = 2048;      // 128 ms
  // The longest delay looked for (0.5 s): the devices' and the server's
  // buffers together.
  static constexpr std::size_t kLongestDelay = 8000;

  EchoDelayEstimator();

  // One microphone sample and the reference sample played at the same time
  // by the program's count. Returns true when this sample moved the delay.
  bool push(float mic, float reference);

  // The echo's delay in samples, once one was found.
  std::optional<std::size_t> delay() const { return delay_; }
  // How far the last estimate's peak stood above the rest (0 before any).
  double clarity() const { return last_clarity_; }

 private:
  void estimate();

  std::vector<float> mic_ring_;
  std::vector<float> reference_ring_;
  std::size_t written_ = 0;  // samples pushed, modulo kWindow
  std::size_t since_hop_ = 0;
  std::vector<float> window_;  // Hann
  std::vector<float> time_;    // one transform's input or output
  std::vector<std::complex<float>> mic_spectrum_;
  std::vector<std::complex<float>> reference_spectrum_;
  std::vector<std::complex<double>> cross_;  // smoothed over hops
  std::vector<double> mic_power_;
  std::vector<double> reference_power_;
  std::vector<std::complex<float>> whitened_;
  RealFft fft_;
  bool primed_ = false;  // the smoothed spectra hold at least one hop
  std::optional<std::size_t> delay_;
  std::optional<std::size_t> candidate_;
  double last_clarity_ = 0.0;
};

}  // namespace zun::audio
