#pragma once
// Signal-processing building blocks of the voice path. Everything works on
// 32-bit floats with full scale 1.0 and runs at 16 kHz except the resampler.
// No block allocates or locks once constructed: they run per sample inside
// the audio callbacks.
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "common/error.hpp"

struct SpeexResamplerState_;

namespace zun::audio {

inline constexpr std::uint32_t kVoiceRate = 16000;

// A sample rate of 0: no resampler can be made, and the thread that asked
// for one cannot go on.
class InvalidRate : public Error {
 public:
  using Error::Error;
};

// Straight-line interpolation between the previous and the current input
// sample; any rate to any rate.
class LinearResampler {
 public:
  // Throws InvalidRate when either rate is 0.
  LinearResampler(std::uint32_t input_rate, std::uint32_t output_rate);

  // Consumes one input sample and calls `sink(float)` for each output sample
  // it completes, in time order.
  template <class Sink>
  void push(float x, Sink&& sink) {
    const float p = has_previous_ ? previous_ : x;
    previous_ = x;
    has_previous_ = true;
    position_ += output_rate_;
    while (position_ >= input_rate_) {
      position_ -= input_rate_;
      sink(x + (p - x) * static_cast<float>(position_) / static_cast<float>(output_rate_));
    }
  }

  std::uint32_t input_rate() const { return input_rate_; }
  std::uint32_t output_rate() const { return output_rate_; }

 private:
  bool has_previous_ = false;
  float previous_ = 0.0F;
  std::uint64_t position_ = 0;
  std::uint32_t input_rate_;
  std::uint32_t output_rate_;
};

// Band-limited conversion of a device's rate to the voice rate, for both
// sides of the echo canceller: its filter keeps what lies above 8 kHz from
// folding into the voice band. Straight-line interpolation left part of it
// there, and that part differs between the microphone and the speaker's
// reference with how their samples fall against each other, so the
// canceller's figure swung from one call to the next. Allocates only when
// made; a device at the voice rate passes through untouched.
//
// Samples are converted a block at a time: the filter's own set-up for each
// call cost four times its arithmetic when it was called per sample. The
// caller drains what is held at the end of each device buffer, so the output
// keeps the same order and count, and no sample waits past its buffer.
class VoiceResampler {
 public:
  // Throws InvalidRate when the input rate is 0.
  explicit VoiceResampler(std::uint32_t input_rate);
  ~VoiceResampler();
  VoiceResampler(VoiceResampler&&) noexcept;
  VoiceResampler& operator=(VoiceResampler&&) noexcept;
  VoiceResampler(const VoiceResampler&) = delete;
  VoiceResampler& operator=(const VoiceResampler&) = delete;

  // Takes one input sample; calls `sink(float)` for output samples in time
  // order, now or at a later push or drain.
  template <class Sink>
  void push(float x, Sink&& sink) {
    if (!state_) {
      sink(x);
      return;
    }
    held_[held_count_++] = x;
    if (held_count_ == held_.size()) drain(sink);
  }

  // Converts every sample taken so far, calling `sink(float)` for each output.
  template <class Sink>
  void drain(Sink&& sink) {
    if (!state_) return;
    std::size_t from = 0;
    while (from < held_count_) {
      const auto [used, made] = convert(std::span<const float>(held_).subspan(from, held_count_ - from));
      for (std::size_t i = 0; i < made; ++i) sink(out_[i]);
      from += used;
    }
    held_count_ = 0;
  }

  // Forgets the input so far, as a new one would.
  void restart();

  std::uint32_t input_rate() const { return input_rate_; }

 private:
  struct StateFree {
    void operator()(SpeexResamplerState_* state) const;
  };
  // Converts a prefix of `input`: how many samples it took, and how many it
  // wrote to out_.
  std::pair<std::size_t, std::size_t> convert(std::span<const float> input);

  std::uint32_t input_rate_;
  std::unique_ptr<SpeexResamplerState_, StateFree> state_;
  std::array<float, 256> held_{};
  std::size_t held_count_ = 0;
  std::vector<float> out_;
};

// Normalised-LMS echo canceller with a double-talk guard and residual
// suppression.
class NlmsAec {
 public:
  static constexpr std::size_t kTaps = 128;

  // d: microphone sample, x: the reference sample played at the same time.
  float process(float d, float x);
  void reset();

  const std::array<float, kTaps>& weights() const { return weights_; }

 private:
  // Each reference is written twice, kTaps apart, so the kTaps newest always
  // sit in one contiguous run starting at ring_position_ (newest first).
  std::array<float, 2 * kTaps> ring_{};
  std::array<float, kTaps> weights_{};
  std::size_t ring_position_ = 0;
  float mic_power_ = 0.0F;
  float reference_power_ = 0.0F;
};

// Keeps a device-rate signal below 7 kHz before it is taken down to 16 kHz:
// the linear resampler alone folds everything above 8 kHz back into the
// voice band, differently on the speaker's and the microphone's side, and
// that part of an echo no canceller can remove. Eighth-order Butterworth;
// at 16 kHz and below it passes the signal untouched.
class AntiAliasLowPass {
 public:
  explicit AntiAliasLowPass(std::uint32_t input_rate);
  float process(float x) {
    if (!active_) return x;
    for (Section& s : sections_) {
      const float y = s.b0 * x + s.s1;
      s.s1 = s.b1 * x - s.a1 * y + s.s2;
      s.s2 = s.b0 * x - s.a2 * y;
      x = y;
    }
    return x;
  }

 private:
  struct Section {
    float b0 = 1.0F, b1 = 0.0F, a1 = 0.0F, a2 = 0.0F, s1 = 0.0F, s2 = 0.0F;
  };
  std::array<Section, 4> sections_{};
  bool active_ = false;
};

// 80 Hz high-pass at 16 kHz (transposed direct form II, b1 = -2 b0, b2 = b0).
class HighPassBiquad {
 public:
  float process(float x) {
    const float y = b0_ * x + s1_;
    s1_ = s2_ - 2.0F * b0_ * x - a1_ * y;
    s2_ = b0_ * x - a2_ * y;
    return y;
  }

 private:
  float b0_ = 0.97803056F;
  float a1_ = -1.9555784F;
  float a2_ = 0.95654374F;
  float s1_ = 0.0F;
  float s2_ = 0.0F;
};

// How much of what leaves the echo canceller is the speaker's echo.
enum class EchoShare {
  none,  // the speaker has been silent for longer than a room's tail
  some,  // it plays, and what is left holds more than its leftover
  most,  // it plays, and what is left is mostly its leftover
};

// Soft noise gate with automatic gain towards a level of 0.15 and a tanh
// limiter; the output always lies in [-1, 1].
//
// The level is the person's. While the speaker plays, the gain never learns
// above unity, and while what arrives is mostly the echo canceller's
// leftover the learnt gain holds but is applied only up to unity (a ceiling
// gliding as the gain does), so the leftover is never raised and the
// person's level waits for them. Levelling everything alike raised the
// leftover by 5.5 dB.
class NoiseGateAgc {
 public:
  static constexpr float kHighestGain = 3.0F;

  float process(float x, EchoShare echo = EchoShare::none);

  float envelope() const { return envelope_; }
  float gain() const { return gain_; }

 private:
  float envelope_ = 0.0F;
  float gain_ = 0.0F;
  float ceiling_ = kHighestGain;
};

// Voice activity of 320-sample frames with hysteresis and a 200 ms hangover.
class VoiceActivity {
 public:
  static constexpr std::uint64_t kFrameSamples = 320;
  static constexpr std::uint64_t kHangoverSamples = 3200;

  // Takes the frame's RMS (full scale 1.0); answers whether voice is active.
  bool step(float frame_rms);
  std::uint64_t hangover() const { return hangover_; }

 private:
  std::uint64_t hangover_ = 0;
};

struct SyntheticEchoResult {
  float input_rms = 0.0F;
  float attenuation_db = 0.0F;
};

// Runs the canceller offline against a fixed two-path synthetic echo of
// pseudo-random noise (at most 10 s) and measures the second half.
SyntheticEchoResult synthetic_echo(std::uint64_t milliseconds);

}  // namespace zun::audio
