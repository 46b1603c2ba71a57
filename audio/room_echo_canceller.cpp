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
// How often the heard filter's response is looked at for the clocks' drift:
// about four times a second.
constexpr std::size_t kLookEvery = 12;
// What the speaker must play on average (mean square, about -40 dBFS) for a
// look to count.
constexpr double kSpeakingPower = 1e-4;
// How far the strongest tap's power must stand above the mean tap's.
constexpr double kClearPeak = 20.0;
// What the speaker must play in a block (mean square, -60 dBFS) for its
// echo to be expected.
constexpr double kPlayingPower = 1e-6;
// The share of the microphone's power above which what the filters leave is
// taken as the person's (-10 dB): the echo they remove leaves far less.
constexpr double kPersonShare = 0.1;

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

RoomEchoCanceller::RoomEchoCanceller(std::size_t taps)
    : taps_(taps), paths_{Path(taps), Path(taps)}, held_back_(EchoDelayEstimator::kLongestDelay + 1, 0.0F) {
  int size = 0;
  speex_echo_ctl(paths_[0].echo.get(), SPEEX_ECHO_GET_IMPULSE_RESPONSE_SIZE, &size);
  response_.assign(static_cast<std::size_t>(std::max(size, 1)), 0);
}

void RoomEchoCanceller::look_at_response() {
  if (heard_ != looked_at_) drift_.forget();
  looked_at_ = heard_;
  speex_echo_ctl(paths_[heard_].echo.get(), SPEEX_ECHO_GET_IMPULSE_RESPONSE, response_.data());
  std::size_t strongest = 0;
  double strongest_power = 0.0;
  double total_power = 0.0;
  for (std::size_t i = 0; i < response_.size(); ++i) {
    const double power = static_cast<double>(response_[i]) * response_[i];
    total_power += power;
    if (power > strongest_power) {
      strongest_power = power;
      strongest = i;
    }
  }
  // A response still learning, or one that the person's voice has pulled
  // about, has no tap that stands out; its peak says nothing.
  if (strongest_power <= kClearPeak * total_power / static_cast<double>(response_.size())) return;
  double peak = static_cast<double>(strongest);
  if (strongest > 0 && strongest + 1 < response_.size()) {
    // Between taps: the top of a parabola through the strongest and its neighbours.
    const double before = std::fabs(static_cast<double>(response_[strongest - 1]));
    const double at = std::fabs(static_cast<double>(response_[strongest]));
    const double after = std::fabs(static_cast<double>(response_[strongest + 1]));
    const double curve = before - 2.0 * at + after;
    if (curve < 0.0) peak += 0.5 * (before - after) / curve;
  }
  drift_.observe(peak);
}

RoomEchoCanceller::~RoomEchoCanceller() = default;
RoomEchoCanceller::RoomEchoCanceller(RoomEchoCanceller&&) noexcept = default;
RoomEchoCanceller& RoomEchoCanceller::operator=(RoomEchoCanceller&&) noexcept = default;

float RoomEchoCanceller::align(float mic, float reference) {
  held_back_[held_written_] = reference;
  if (delay_.push(mic, reference)) {
    const std::size_t found = *delay_.delay();
    const std::size_t alignment = found > kLead ? found - kLead : 0;
    const std::size_t moved = alignment > alignment_ ? alignment - alignment_ : alignment_ - alignment;
    if (moved > kRealignBeyond) {
      alignment_ = alignment;
      start_again();
    }
  }
  const std::size_t size = held_back_.size();
  const float aligned = held_back_[(held_written_ + size - alignment_) % size];
  held_written_ = (held_written_ + 1) % size;
  return aligned;
}

void RoomEchoCanceller::start_again() {
  // What the filters learnt belongs to where the echo was.
  for (Path& path : paths_) {
    speex_echo_state_reset(path.echo.get());
    path.left_power = 0.0;
  }
  late_reference_.fill(0);
  drift_.forget();
}

float RoomEchoCanceller::process(float mic, float raw_reference) {
  const float reference = align(mic, raw_reference);
  const float out = out_[filled_];
  mic_[filled_] = to_pcm16(mic);
  played_[filled_] = reference;
  const std::int16_t played = to_pcm16(drift_.push(reference));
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
  double played_now = 0.0;
  for (float v : played_) played_now += static_cast<double>(v) * v;
  played_power_ += played_now;
  blocks_since_played_ = played_now > kPlayingPower * kBlock ? 0 : std::min(blocks_since_played_ + 1, kEchoTailBlocks);
  if (++blocks_since_look_ == kLookEvery) {
    // Only while the agent speaks does the response show the echo.
    if (played_power_ > kSpeakingPower * kLookEvery * kBlock) look_at_response();
    blocks_since_look_ = 0;
    played_power_ = 0.0;
  }
  const std::size_t other = 1 - heard_;
  if (paths_[other].left_power < kSwitchRatio * paths_[heard_].left_power) heard_ = other;
  const auto& cleaned = paths_[heard_].cleaned;
  std::transform(cleaned.begin(), cleaned.end(), out_.begin(), [](std::int16_t v) { return static_cast<float>(v) / 32768.0F; });
  for (std::size_t at = 0; at < kBlock; at += ResidualEchoCanceller::kFrame) {
    residual_.process(std::span<float, ResidualEchoCanceller::kFrame>(out_.data() + at, ResidualEchoCanceller::kFrame),
                      std::span<const float, ResidualEchoCanceller::kFrame>(played_.data() + at, ResidualEchoCanceller::kFrame));
  }
  note_what_is_left();
}

void RoomEchoCanceller::note_what_is_left() {
  if (blocks_since_played_ >= kEchoTailBlocks) {
    echo_share_ = EchoShare::none;
    return;
  }
  double heard = 0.0;
  for (std::int16_t v : mic_) heard += static_cast<double>(v) * v;
  double left = 0.0;
  for (float v : out_) left += static_cast<double>(v) * v;
  echo_share_ = left * 32768.0 * 32768.0 < kPersonShare * heard ? EchoShare::most : EchoShare::some;
}

}  // namespace zun::audio
