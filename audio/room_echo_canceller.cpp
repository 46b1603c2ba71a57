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

}  // namespace

void RoomEchoCanceller::EchoFree::operator()(SpeexEchoState_* state) const { speex_echo_state_destroy(state); }
void RoomEchoCanceller::PreprocessFree::operator()(SpeexPreprocessState_* state) const {
  speex_preprocess_state_destroy(state);
}

RoomEchoCanceller::RoomEchoCanceller(std::size_t taps)
    : taps_(taps),
      echo_(speex_echo_state_init(static_cast<int>(kBlock), static_cast<int>(taps))),
      suppressor_(speex_preprocess_state_init(static_cast<int>(kBlock), static_cast<int>(kVoiceRate))) {
  if (!echo_ || !suppressor_) throw Error("echo canceller unavailable");
  int rate = static_cast<int>(kVoiceRate);
  speex_echo_ctl(echo_.get(), SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
  speex_preprocess_ctl(suppressor_.get(), SPEEX_PREPROCESS_SET_ECHO_STATE, echo_.get());
  // The capture path has its own gate and level; the preprocessor is here
  // only for the echo the linear filter leaves.
  int off = 0;
  speex_preprocess_ctl(suppressor_.get(), SPEEX_PREPROCESS_SET_AGC, &off);
  speex_preprocess_ctl(suppressor_.get(), SPEEX_PREPROCESS_SET_DEREVERB, &off);
}

RoomEchoCanceller::~RoomEchoCanceller() = default;
RoomEchoCanceller::RoomEchoCanceller(RoomEchoCanceller&&) noexcept = default;
RoomEchoCanceller& RoomEchoCanceller::operator=(RoomEchoCanceller&&) noexcept = default;

float RoomEchoCanceller::process(float mic, float reference) {
  const float out = static_cast<float>(cleaned_[filled_]) / 32768.0F;
  mic_[filled_] = to_pcm16(mic);
  reference_[filled_] = to_pcm16(reference);
  if (++filled_ == kBlock) {
    run_block();
    filled_ = 0;
  }
  return out;
}

void RoomEchoCanceller::run_block() {
  speex_echo_cancellation(echo_.get(), mic_.data(), reference_.data(), cleaned_.data());
  speex_preprocess_run(suppressor_.get(), cleaned_.data());
}

}  // namespace zun::audio
