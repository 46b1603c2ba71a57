#pragma once
// The microphone path of one input stream: down-mix, resample to 16 kHz, pair
// each sample with the echo reference, cancel the echo, filter, gate, level,
// cut 320-sample frames and hand each finished frame to the frame callback.
// Each microphone sample pairs with the reference of what the speaker played
// at the time it was heard.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/dsp.hpp"
#include "audio/playback.hpp"
#include "audio/ptt.hpp"
#include "audio/room_echo_canceller.hpp"
#include "audio/sample_format.hpp"

namespace zun::audio {

inline constexpr std::size_t kCaptureFrameSamples = 320;
inline constexpr std::uint32_t kMaxReferenceDelayMs = 500;

struct AudioCaptureFrameEvent {
  std::string pcm16_base64;
  std::uint32_t sample_rate = kVoiceRate;
  std::uint32_t samples = kCaptureFrameSamples;
  float rms = 0.0F;
  float peak = 0.0F;
  bool vad_active = false;
  std::uint64_t seq = 0;
};

using FrameCallback = std::function<void(const AudioCaptureFrameEvent&)>;

// A fixed delay of the echo reference; zero length passes samples through.
class ReferenceDelay {
 public:
  explicit ReferenceDelay(std::size_t length) : line_(length, 0.0F) {}
  float push(float sample);
  void clear() { std::fill(line_.begin(), line_.end(), 0.0F); }
  std::size_t length() const { return line_.size(); }

 private:
  std::vector<float> line_;
  std::size_t next_ = 0;  // the oldest entry, replaced by the next sample
};

class CapturePipeline {
 public:
  // Throws zun::Error (InvalidRate) for a device rate of 0.
  CapturePipeline(std::uint32_t device_rate, std::uint16_t channels, SharedPlayback playback, SharedGate gate,
                  std::uint32_t reference_delay_ms, FrameCallback on_frame);

  // One device buffer of interleaved samples; a trailing partial frame is
  // ignored. captured_ns: the steady-clock time its first frame was heard,
  // when the device tells.
  template <class Sample>
  void process_buffer(std::span<const Sample> interleaved, std::optional<std::int64_t> captured_ns = std::nullopt) {
    static_assert(is_device_sample_v<Sample>);
    begin_buffer(captured_ns);
    const auto to_voice = [this](float s) { capture_sample(s); };
    const std::size_t channels = channels_;
    for (std::size_t frame = 0; frame + channels <= interleaved.size(); frame += channels) {
      float x = 0.0F;
      if (snapshot_open_) {
        float sum = 0.0F;
        for (std::size_t c = 0; c < channels; ++c) sum += from_device(interleaved[frame + c]);
        x = sum / static_cast<float>(channels);
      }
      mic_resampler_.push(mic_low_pass_.process(x), to_voice);
    }
    mic_resampler_.drain(to_voice);
  }

  std::size_t reference_delay_length() const { return delay_.length(); }
  const RoomEchoCanceller& canceller() const { return canceller_; }

 private:
  void begin_buffer(std::optional<std::int64_t> captured_ns);
  void capture_sample(float s);
  void finish_frame();

  std::uint32_t device_rate_;
  std::size_t channels_;
  AntiAliasLowPass mic_low_pass_;
  VoiceResampler mic_resampler_;
  ReferenceDelay delay_;
  RoomEchoCanceller canceller_;
  HighPassBiquad high_pass_;
  NoiseGateAgc gate_and_gain_;
  VoiceActivity voice_activity_;
  std::array<std::int16_t, kCaptureFrameSamples> frame_{};
  std::size_t frame_length_ = 0;
  std::uint64_t seq_ = 0;
  std::uint64_t seen_gate_epoch_ = 0;
  std::uint64_t snapshot_epoch_ = 0;
  bool snapshot_open_ = false;
  SharedEchoReference reference_;
  TimelineCursor heard_at_;
  SharedGate gate_;
  FrameCallback on_frame_;
};

}  // namespace zun::audio
