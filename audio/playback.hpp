#pragma once
// The agent's voice: a queue of 24 kHz chunks drawn at the device's rate, and
// the 16 kHz echo reference of everything played (silence included), placed
// on the timeline at the time it reaches the speaker.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/audio_host.hpp"
#include "audio/dsp.hpp"
#include "audio/echo_reference.hpp"
#include "audio/locked.hpp"
#include "audio/sample_format.hpp"

namespace zun::audio {

inline constexpr std::uint32_t kPlaybackChunkRate = 24000;

struct Pcm24kChunk {
  std::string chunk_id;
  std::vector<std::int16_t> samples;
};

// One report per chunk: played to its end, or dropped by a flush or a stop.
struct PlaybackRendered {
  std::string chunk_id;
  std::uint64_t queued_ms = 0;
  bool flushed = false;
  bool operator==(const PlaybackRendered&) const = default;
};

using RenderedCallback = std::function<void(const PlaybackRendered&)>;

class Playback {
 public:
  // Throws zun::Error for an output rate of 0.
  explicit Playback(std::uint32_t output_rate);

  // Empty chunks are discarded without a report.
  void enqueue(Pcm24kChunk chunk);

  // At the start of a device buffer.
  void begin_buffer();
  // Once it is filled: hands the speaker's reference for the whole buffer on
  // to the canceller, placed at the steady-clock time its first frame
  // reaches the speaker, when the device tells.
  void end_buffer(std::optional<std::int64_t> speaker_ns);

  // The next output sample; appends a report for each chunk it finished.
  float next_sample(std::vector<PlaybackRendered>& finished);

  // What the speaker played, for the capture side to read without the lock.
  const SharedEchoReference& reference() const { return reference_; }

  // Drops everything queued. The echo reference runs on: what was already
  // rendered is still being heard.
  std::vector<PlaybackRendered> flush();

  std::uint64_t flush_epoch() const { return flush_epoch_; }
  std::uint64_t queued_samples() const { return queued_; }
  std::size_t queued_chunks() const { return queue_.size(); }
  std::uint32_t output_rate() const { return output_rate_; }

 private:
  void write_reference(float reference);
  void place_pending_reference();
  // The buffer's reference, held until the buffer is placed; a buffer longer
  // than this (256 ms) has its start placed where the count says.
  std::array<float, 4096> pending_reference_{};
  std::size_t pending_count_ = 0;
  std::deque<Pcm24kChunk> queue_;
  SharedEchoReference reference_ = std::make_shared<EchoReferenceTimeline>();
  TimelineCursor reference_cursor_;
  AntiAliasLowPass reference_low_pass_;
  VoiceResampler reference_resampler_;
  std::size_t position_ = 0;
  std::uint64_t queued_ = 0;
  std::uint64_t phase_ = 0;
  std::uint64_t flush_epoch_ = 0;
  std::uint32_t output_rate_;
};

// The one Playback of a session, shared by the engine and both audio threads.
using SharedPlayback = std::shared_ptr<Locked<Playback>>;

// Fills one interleaved device buffer (a trailing partial frame also takes a
// value) under the playback lock, reports the finished chunks after
// releasing it, then places the buffer's echo reference where
// `reaches_speaker_at` says it will be played. `finished` is scratch space
// kept by the stream so that a buffer allocates only when more chunks finish
// than ever before.
template <class Sample>
void render_playback_buffer(Locked<Playback>& shared, std::span<Sample> interleaved, std::size_t channels,
                            std::vector<PlaybackRendered>& finished, const RenderedCallback& report,
                            const SpeakerTime& reaches_speaker_at = {}) {
  static_assert(is_device_sample_v<Sample>);
  finished.clear();
  shared.with_lock([&](Playback& playback) {
    playback.begin_buffer();
    for (std::size_t frame = 0; frame < interleaved.size(); frame += channels) {
      const Sample value = to_device<Sample>(playback.next_sample(finished));
      const std::size_t end = std::min(frame + channels, interleaved.size());
      for (std::size_t i = frame; i < end; ++i) interleaved[i] = value;
    }
  });
  if (report) {
    for (const PlaybackRendered& rendered : finished) report(rendered);
  }
  // Asked last, after everything that may hold this thread up, outside the
  // lock: the device is handed the buffer next.
  const BufferTime speaker_ns = reaches_speaker_at ? reaches_speaker_at() : std::nullopt;
  shared.with_lock([&](Playback& playback) { playback.end_buffer(speaker_ns); });
}

}  // namespace zun::audio
