#include "audio/echo_delay_estimator.hpp"

#include <algorithm>
#include <cmath>


namespace zun::audio {
namespace {

constexpr std::size_t kBins = EchoDelayEstimator::kWindow / 2 + 1;
// What the speaker must have played over the window (mean square, about
// -55 dBFS) for the window to say anything of the echo.
constexpr double kPlayedPower = 3e-6;
// The weight of each new hop in the smoothed spectra: about four hops, half
// a second, remembered.
constexpr double kNewWeight = 0.25;
// How far the correlation's peak must stand above its mean magnitude over the
// delays looked at. Measured with speech from espeak-ng: an echo alone stood
// at 250 and more, an echo under the person's louder voice at 16 to 150, and
// the person alone, or noise unrelated to what was played, at up to 27.
constexpr double kClearPeak = 30.0;
// Estimates this close name the same delay.
constexpr std::size_t kSame = 4;

std::size_t distance(std::size_t a, std::size_t b) { return a > b ? a - b : b - a; }

}  // namespace

EchoDelayEstimator::EchoDelayEstimator()
    : mic_ring_(kWindow, 0.0F),
      reference_ring_(kWindow, 0.0F),
      window_(kWindow),
      time_(kWindow, 0.0F),
      mic_spectrum_(kBins),
      reference_spectrum_(kBins),
      cross_(kBins),
      mic_power_(kBins, 0.0),
      reference_power_(kBins, 0.0),
      whitened_(kBins),
      fft_(kWindow) {
  for (std::size_t i = 0; i < kWindow; ++i) {
    window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / kWindow));
  }
}


bool EchoDelayEstimator::push(float mic, float reference) {
  mic_ring_[written_] = mic;
  reference_ring_[written_] = reference;
  written_ = (written_ + 1) % kWindow;
  if (++since_hop_ < kHop) return false;
  since_hop_ = 0;
  const std::optional<std::size_t> before = delay_;
  estimate();
  return delay_ != before;
}

void EchoDelayEstimator::estimate() {
  double played = 0.0;
  for (float v : reference_ring_) played += static_cast<double>(v) * v;
  if (played < kPlayedPower * kWindow) return;

  const auto transform = [&](const std::vector<float>& ring, std::vector<std::complex<float>>& spectrum) {
    // Oldest first: the ring's next slot holds the oldest sample.
    for (std::size_t i = 0; i < kWindow; ++i) time_[i] = ring[(written_ + i) % kWindow] * window_[i];
    fft_.forward(time_, spectrum);
  };
  transform(mic_ring_, mic_spectrum_);
  transform(reference_ring_, reference_spectrum_);

  const double keep = primed_ ? 1.0 - kNewWeight : 0.0;
  const double take = primed_ ? kNewWeight : 1.0;
  primed_ = true;
  for (std::size_t k = 0; k < kBins; ++k) {
    const std::complex<double> m(mic_spectrum_[k]);
    const std::complex<double> r(reference_spectrum_[k]);
    cross_[k] = keep * cross_[k] + take * m * std::conj(r);
    mic_power_[k] = keep * mic_power_[k] + take * std::norm(m);
    reference_power_[k] = keep * reference_power_[k] + take * std::norm(r);
    // Whitened by the coherence: every band counts alike, so the peak is
    // as narrow as the room's direct path, whatever the sound's colour.
    const double scale = std::sqrt(mic_power_[k] * reference_power_[k]) + 1e-12;
    whitened_[k] = std::complex<float>(cross_[k] / scale);
  }
  whitened_[0] = 0.0F;  // nothing below the high-pass filter means anything
  fft_.inverse(whitened_, time_);

  // The microphone hears the echo after it is played: the correlation of
  // the microphone against the reference delayed by d lies at index d.
  std::size_t peak = 0;
  double peak_size = 0.0;
  double total = 0.0;
  for (std::size_t d = 0; d <= kLongestDelay; ++d) {
    const double size = std::fabs(time_[d]);
    total += size;
    if (size > peak_size) {
      peak_size = size;
      peak = d;
    }
  }
  const double mean = total / static_cast<double>(kLongestDelay + 1);
  last_clarity_ = peak_size / (mean + 1e-20);
  if (peak_size < kClearPeak * mean) return;
  if (delay_ && distance(peak, *delay_) <= kSame) {
    candidate_.reset();
    return;
  }
  if (candidate_ && distance(peak, *candidate_) <= kSame) {
    delay_ = peak;
    candidate_.reset();
    return;
  }
  candidate_ = peak;
}

}  // namespace zun::audio
