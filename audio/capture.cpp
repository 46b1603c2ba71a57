#include "audio/capture.hpp"

#include <algorithm>
#include <cmath>

#include "common/base64.hpp"

namespace zun::audio {

float ReferenceDelay::push(float sample) {
  if (line_.empty()) return sample;
  const float delayed = line_[next_];
  line_[next_] = sample;
  next_ = (next_ + 1) % line_.size();
  return delayed;
}

CapturePipeline::CapturePipeline(std::uint32_t device_rate, std::uint16_t channels, SharedPlayback playback,
                                 SharedGate gate, std::uint32_t reference_delay_ms, FrameCallback on_frame)
    : device_rate_(device_rate),
      channels_(std::max<std::size_t>(channels, 1)),
      mic_low_pass_(device_rate),
      mic_resampler_(device_rate),
      delay_(static_cast<std::size_t>(std::min(reference_delay_ms, kMaxReferenceDelayMs)) * 16),
      reference_(playback->with_lock([](Playback& p) { return p.reference(); })),
      gate_(std::move(gate)),
      on_frame_(std::move(on_frame)) {}

void CapturePipeline::begin_buffer(std::optional<std::int64_t> captured_ns) {
  if (captured_ns) heard_at_.observe(timeline_position(*captured_ns));
  const auto [open, epoch] = gate_->with_lock([](GateState& g) { return std::pair{g.gate().open(), g.epoch()}; });
  snapshot_open_ = open;
  snapshot_epoch_ = epoch;
  if (epoch != seen_gate_epoch_) {
    // The gate moved: what was half-captured belongs to the old state, and
    // the level stages restart; the echo path learnt so far still holds.
    seen_gate_epoch_ = epoch;
    frame_length_ = 0;
    high_pass_ = HighPassBiquad{};
    gate_and_gain_ = NoiseGateAgc{};
    voice_activity_ = VoiceActivity{};
    mic_resampler_.restart();
  }
}

void CapturePipeline::capture_sample(float s) {
  // A flush drops what was queued, not what the speaker already played: the
  // reference runs on unbroken and the echo path learnt so far still holds.
  const float reference = reference_->read(heard_at_.next());
  const float delayed_reference = delay_.push(reference);
  if (!snapshot_open_) return;  // the timeline moves on all the same

  const float left = high_pass_.process(canceller_.process(s, delayed_reference));
  const float cleaned = gate_and_gain_.process(left, canceller_.echo_share());
  frame_[frame_length_++] = voice_sample_to_pcm16(cleaned);
  if (frame_length_ == kCaptureFrameSamples) finish_frame();
}

void CapturePipeline::finish_frame() {
  frame_length_ = 0;
  float power = 0.0F;
  float peak = 0.0F;
  for (std::int16_t v : frame_) {
    const float x = static_cast<float>(v) / 32768.0F;
    power += x * x;
    peak = std::max(peak, std::fabs(x));
  }
  const float rms = std::sqrt(power / static_cast<float>(kCaptureFrameSamples));
  const bool vad_active = voice_activity_.step(rms);

  const std::uint64_t epoch_now = gate_->with_lock([](GateState& g) { return g.epoch(); });
  if (epoch_now != snapshot_epoch_) return;  // the gate changed while this frame was captured

  std::array<std::uint8_t, kCaptureFrameSamples * 2> bytes{};
  for (std::size_t i = 0; i < kCaptureFrameSamples; ++i) {
    const auto v = static_cast<std::uint16_t>(frame_[i]);
    bytes[2 * i] = static_cast<std::uint8_t>(v & 0xff);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  AudioCaptureFrameEvent event;
  event.pcm16_base64 = base64_encode(bytes);
  event.rms = rms;
  event.peak = peak;
  event.vad_active = vad_active;
  event.seq = seq_;
  if (on_frame_) {
    try {
      on_frame_(event);
    } catch (...) {
      // A frame the page cannot take is lost; the capture goes on.
    }
  }
  ++seq_;
}

}  // namespace zun::audio
