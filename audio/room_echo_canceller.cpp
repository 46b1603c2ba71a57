#include "audio/room_echo_canceller.hpp"

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cmath>

#include "audio/dsp.hpp"
#include "common/error.hpp"

namespace zun::audio {
namespace {

std::int16_t to_pcm16(float x) {
  if (!std::isfinite(x)) return 0;
  return static_cast<std::int16_t>(std::clamp(std::lround(x * 32768.0F), -32768L, 32767L));
}

// How much less one path must leave than the other before it is heard
// instead: a switch for every small difference would flicker between them.
constexpr double kSwitchRatio = 0.5;
// The smoothing of what each path leaves: about ten blocks.
constexpr double kPowerSmoothing = 0.1;

}  // namespace

void RoomEchoCanceller::EchoFree::operator()(SpeexEchoState_* state) const { speex_echo_state_destroy(state); }
void RoomEchoCanceller::PreprocessFree::operator()(SpeexPreprocessState_* state) const {
  speex_preprocess_state_destroy(state);
}

RoomEchoCanceller::Path::Path(std::size_t taps)
    : echo(speex_echo_state_init(static_cast<int>(kBlock), static_cast<int>(taps))),
      suppressor(speex_preprocess_state_init(static_cast<int>(kBlock), static_cast<int>(kVoiceRate))) {
  if (!echo || !suppressor) throw Error("echo canceller unavailable");
  int rate = static_cast<int>(kVoiceRate);
  speex_echo_ctl(echo.get(), SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
  speex_preprocess_ctl(suppressor.get(), SPEEX_PREPROCESS_SET_ECHO_STATE, echo.get());
  // The capture path has its own gate and level; the preprocessor is here
  // only for the echo the linear filter leaves.
  int off = 0;
  speex_preprocess_ctl(suppressor.get(), SPEEX_PREPROCESS_SET_AGC, &off);
  speex_preprocess_ctl(suppressor.get(), SPEEX_PREPROCESS_SET_DEREVERB, &off);
}

void RoomEchoCanceller::Path::run(std::array<std::int16_t, kBlock>& mic) {
  speex_echo_cancellation(echo.get(), mic.data(), reference.data(), cleaned.data());
  speex_preprocess_run(suppressor.get(), cleaned.data());
  double power = 0.0;
  for (std::int16_t v : cleaned) power += static_cast<double>(v) * v;
  left_power += kPowerSmoothing * (power - left_power);
}

RoomEchoCanceller::RoomEchoCanceller(std::size_t taps) : taps_(taps), paths_{Path(taps), Path(taps)} {}

RoomEchoCanceller::~RoomEchoCanceller() = default;
RoomEchoCanceller::RoomEchoCanceller(RoomEchoCanceller&&) noexcept = default;
RoomEchoCanceller& RoomEchoCanceller::operator=(RoomEchoCanceller&&) noexcept = default;

float RoomEchoCanceller::process(float mic, float reference) {
  const float out = out_[filled_];
  const std::int16_t played = to_pcm16(reference);
  mic_[filled_] = to_pcm16(mic);
  paths_[0].reference[filled_] = played;
  // The second path's reference: the same, kLateBy samples later.
  std::int16_t& late = late_reference_[filled_ % kLateBy];
  paths_[1].reference[filled_] = late;
  late = played;
  if (++filled_ == kBlock) {
    run_block();
    filled_ = 0;
  }
  return out;
}

void RoomEchoCanceller::run_block() {
  for (Path& path : paths_) path.run(mic_);
  const std::size_t other = 1 - heard_;
  if (paths_[other].left_power < kSwitchRatio * paths_[heard_].left_power) heard_ = other;
  const auto& cleaned = paths_[heard_].cleaned;
  std::transform(cleaned.begin(), cleaned.end(), out_.begin(), [](std::int16_t v) { return static_cast<float>(v) / 32768.0F; });
  const auto& played = paths_[0].reference;
  std::transform(played.begin(), played.end(), played_.begin(), [](std::int16_t v) { return static_cast<float>(v) / 32768.0F; });
  for (std::size_t at = 0; at < kBlock; at += ResidualEchoCanceller::kFrame) {
    residual_.process(std::span<float, ResidualEchoCanceller::kFrame>(out_.data() + at, ResidualEchoCanceller::kFrame),
                      std::span<const float, ResidualEchoCanceller::kFrame>(played_.data() + at, ResidualEchoCanceller::kFrame));
  }
}

}  // namespace zun::audio
