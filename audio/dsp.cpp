#include "audio/dsp.hpp"

#include <algorithm>
#include <cmath>

namespace zun::audio {

LinearResampler::LinearResampler(std::uint32_t input_rate, std::uint32_t output_rate)
    : input_rate_(input_rate), output_rate_(output_rate) {
  if (input_rate == 0 || output_rate == 0) throw InvalidRate("assertion failed: input > 0 && output > 0");
}

float NlmsAec::process(float d, float x) {
  ring_position_ = (ring_position_ + kTaps - 1) % kTaps;
  ring_[ring_position_] = x;
  ring_[ring_position_ + kTaps] = x;
  const float* window = &ring_[ring_position_];

  float y = 0.0F;
  float energy = 1e-5F;
  for (std::size_t k = 0; k < kTaps; ++k) {
    y += weights_[k] * window[k];
    energy += window[k] * window[k];
  }
  float e = d - y;

  mic_power_ += 0.01F * (d * d - mic_power_);
  reference_power_ += 0.01F * (energy / static_cast<float>(kTaps) - reference_power_);

  // A microphone much louder than the reference is near-end speech: learning
  // from it would teach the filter the talker's voice, so the weights freeze.
  if (energy > 1e-4F && mic_power_ <= 3.0F * reference_power_ + 1e-4F) {
    const float step = 0.4F * e / energy;
    for (std::size_t k = 0; k < kTaps; ++k) weights_[k] += step * window[k];
    e = e * (1.0F - 0.15F * std::min(std::fabs(y) / (std::fabs(e) + 0.001F), 1.0F));
  }

  // Watchdog: a non-finite sample (from the device or an overflow) would stay
  // in the weights for good; start learning afresh and pass the microphone on.
  if (!std::isfinite(e)) {
    reset();
    return std::isfinite(d) ? d : 0.0F;
  }
  return e;
}

void NlmsAec::reset() { *this = NlmsAec{}; }

float NoiseGateAgc::process(float x) {
  const float d = std::fabs(x) - envelope_;
  envelope_ += d > 0.0F ? d * 0.025F : d * 0.0006F;
  float gate = std::min(envelope_ / 0.006F, 1.0F);
  gate *= gate;
  const float target = std::min(std::max(0.15F / (envelope_ + 0.001F), 0.4F), 3.0F);
  gain_ += (target * gate - gain_) * 0.002F;
  return std::tanh(x * gain_);
}

bool VoiceActivity::step(float frame_rms) {
  const float threshold = hangover_ == 0 ? 0.018F : 0.009F;
  if (frame_rms > threshold) {
    hangover_ = kHangoverSamples;
  } else {
    hangover_ = hangover_ >= kFrameSamples ? hangover_ - kFrameSamples : 0;
  }
  return hangover_ != 0;
}

SyntheticEchoResult synthetic_echo(std::uint64_t milliseconds) {
  const std::uint64_t n = std::min<std::uint64_t>(milliseconds, 10000) * 16;
  NlmsAec canceller;
  std::array<float, 64> taps{};
  std::uint32_t state = 711;
  float input_power = 0.0F;
  float error_power = 0.0F;

  for (std::uint64_t i = 0; i < n; ++i) {
    state = state * 1664525U + 1013904223U;
    const float reference = static_cast<float>(static_cast<std::int32_t>(state)) * 0x1p-31F * 0.4F;
    // Two echo paths: 15 and 52 samples late.
    const float near = taps[(i + 49) % 64];
    const float far = taps[(i + 12) % 64];
    taps[i % 64] = reference;
    const float mic = 0.55F * near + 0.18F * far + 0.001F * std::sin(0.31F * static_cast<float>(i));
    const float e = canceller.process(mic, reference);
    if (i >= n / 2) {
      input_power += mic * mic;
      error_power += e * e;
    }
  }
  const auto measured = static_cast<float>(std::max<std::uint64_t>(n - n / 2, 1));
  return {std::sqrt(input_power / measured),
          10.0F * std::log10((input_power + 1e-12F) / (error_power + 1e-12F))};
}

AntiAliasLowPass::AntiAliasLowPass(std::uint32_t input_rate) {
  active_ = input_rate > kVoiceRate;
  if (!active_) return;
  constexpr double kCutoff = 7000.0;
  constexpr std::array<double, 4> kQ = {0.50979558, 0.60134489, 0.89997622, 2.56291545};
  const double w = 2.0 * 3.14159265358979323846 * kCutoff / static_cast<double>(input_rate);
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    const double alpha = std::sin(w) / (2.0 * kQ[i]);
    const double a0 = 1.0 + alpha;
    const double b0 = (1.0 - std::cos(w)) / 2.0 / a0;
    sections_[i].b0 = static_cast<float>(b0);
    sections_[i].b1 = static_cast<float>(2.0 * b0);
    sections_[i].a1 = static_cast<float>(-2.0 * std::cos(w) / a0);
    sections_[i].a2 = static_cast<float>((1.0 - alpha) / a0);
  }
}

}  // namespace zun::audio
