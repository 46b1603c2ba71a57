#include "audio/dsp.hpp"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cmath>

namespace zun::audio {

namespace {

// libspeexdsp's best: its stop band lies far under what the canceller
// removes, and its pass band reaches nearer 8 kHz than the lower qualities'
// (through the room device, the canceller alone removed 33-55 dB at
// "desktop" quality from one call to the next, 35-38 dB at this one). It
// costs about half a microsecond a device sample on each side (make bench).
constexpr int kVoiceResamplerQuality = SPEEX_RESAMPLER_QUALITY_MAX;

}  // namespace

void VoiceResampler::StateFree::operator()(SpeexResamplerState_* state) const { speex_resampler_destroy(state); }

VoiceResampler::VoiceResampler(std::uint32_t input_rate) : input_rate_(input_rate) {
  if (input_rate == 0) throw InvalidRate("assertion failed: input > 0 && output > 0");
  if (input_rate == kVoiceRate) return;
  int code = 0;
  state_.reset(speex_resampler_init(1, input_rate, kVoiceRate, kVoiceResamplerQuality, &code));
  if (!state_ || code != RESAMPLER_ERR_SUCCESS) throw Error("resampler unavailable");
  // The filter's own delay stays in, alike on both sides of the canceller.
  out_.resize(held_.size() * (kVoiceRate / input_rate + 1) + 2);
}

VoiceResampler::~VoiceResampler() = default;
VoiceResampler::VoiceResampler(VoiceResampler&&) noexcept = default;
VoiceResampler& VoiceResampler::operator=(VoiceResampler&&) noexcept = default;

std::pair<std::size_t, std::size_t> VoiceResampler::convert(std::span<const float> input) {
  auto in_length = static_cast<spx_uint32_t>(input.size());
  auto out_length = static_cast<spx_uint32_t>(out_.size());
  speex_resampler_process_float(state_.get(), 0, input.data(), &in_length, out_.data(), &out_length);
  // A filter that took nothing would loop for ever; drop what is left instead.
  if (in_length == 0 && out_length == 0) return {input.size(), 0};
  return {in_length, out_length};
}

void VoiceResampler::restart() {
  held_count_ = 0;
  if (state_) speex_resampler_reset_mem(state_.get());
}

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

float NoiseGateAgc::process(float x, EchoShare echo) {
  ceiling_ += ((echo == EchoShare::most ? 1.0F : kHighestGain) - ceiling_) * 0.002F;
  if (echo != EchoShare::most) {
    const float d = std::fabs(x) - envelope_;
    envelope_ += d > 0.0F ? d * 0.025F : d * 0.0006F;
    float gate = std::min(envelope_ / 0.006F, 1.0F);
    gate *= gate;
    float target = std::min(std::max(0.15F / (envelope_ + 0.001F), 0.4F), kHighestGain) * gate;
    // Over the speaker the level heard may be its echo: learn no lift from it.
    if (echo == EchoShare::some) target = std::min(target, std::max(gain_, 1.0F));
    gain_ += (target - gain_) * 0.002F;
  }
  return std::tanh(x * std::min(gain_, ceiling_));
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
