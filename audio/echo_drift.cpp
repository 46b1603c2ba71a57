#include "audio/echo_drift.hpp"

#include <algorithm>
#include <cmath>

namespace zun::audio {
namespace {

// Four-point interpolation needs a sample after the point it reads.
constexpr double kShortestDelay = 1.0;
// The filter settling on another path moves its peak by more than this at
// once; a drift of 200 ppm moves it by a sample between two looks.
constexpr double kLargestStep = 4.0;
// How far a peak may lie from the line through the last few.
constexpr double kLargestMiss = 0.5;
// Two sound devices' clocks, each within 100 ppm of what it states, differ
// by at most 200 ppm; a little more is allowed for the estimate's own error.
constexpr double kLargestRate = 300e-6;

}  // namespace

EchoDriftCompensator::EchoDriftCompensator()
    : ring_(static_cast<std::size_t>(kLongestDelay) + 8, 0.0F), delay_(kShortestDelay) {}

float EchoDriftCompensator::push(float played) {
  const std::size_t size = ring_.size();
  ring_[written_ % size] = played;
  ++written_;
  delay_ += rate_;
  if (delay_ < kShortestDelay) {
    // The echo would have to come before the sound: nothing to follow.
    delay_ = kShortestDelay;
    rate_ = 0.0;
  } else if (delay_ > kLongestDelay) {
    delay_ = kShortestDelay;
    rate_ = 0.0;
    forget();
  }
  // Third-order Lagrange interpolation `delay_` samples back.
  const double position = static_cast<double>(written_ - 1) - delay_;
  if (position < 1.0) return 0.0F;
  const auto base = static_cast<std::size_t>(position);
  const auto t = static_cast<float>(position - static_cast<double>(base));
  const float before = ring_[(base - 1) % size];
  const float at = ring_[base % size];
  const float next = ring_[(base + 1) % size];
  const float after = ring_[(base + 2) % size];
  return -t * (t - 1.0F) * (t - 2.0F) / 6.0F * before + (t + 1.0F) * (t - 1.0F) * (t - 2.0F) / 2.0F * at -
         (t + 1.0F) * t * (t - 2.0F) / 2.0F * next + (t + 1.0F) * t * (t - 1.0F) / 6.0F * after;
}

void EchoDriftCompensator::observe(double peak) {
  if (seen_ > 0 && std::fabs(peak - peaks_[seen_ - 1]) > kLargestStep) seen_ = 0;
  peaks_[seen_] = peak;
  times_[seen_] = static_cast<double>(written_);
  if (++seen_ < kPeaks) return;
  // The peak's pace over the last looks, by least squares: what the delay
  // does not follow yet.
  double mean_time = 0.0, mean_peak = 0.0;
  for (std::size_t i = 0; i < kPeaks; ++i) {
    mean_time += times_[i] / kPeaks;
    mean_peak += peaks_[i] / kPeaks;
  }
  double covariance = 0.0, spread = 0.0;
  for (std::size_t i = 0; i < kPeaks; ++i) {
    covariance += (times_[i] - mean_time) * (peaks_[i] - mean_peak);
    spread += (times_[i] - mean_time) * (times_[i] - mean_time);
  }
  const double slope = spread > 0.0 ? covariance / spread : 0.0;
  // Peaks that wander about rather than along a line are a response still
  // settling, or a sound too narrow to place the echo by.
  double worst = 0.0;
  for (std::size_t i = 0; i < kPeaks; ++i) {
    worst = std::max(worst, std::fabs(peaks_[i] - mean_peak - slope * (times_[i] - mean_time)));
  }
  if (worst <= kLargestMiss) rate_ = std::clamp(rate_ + slope, -kLargestRate, kLargestRate);
  // The peaks were seen at the old pace.
  seen_ = 0;
}

void EchoDriftCompensator::forget() { seen_ = 0; }

}  // namespace zun::audio
