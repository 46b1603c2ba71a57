/*
 * Draws queued chunks at the device's rate by linear interpolation and feeds each output sample,
 * silence too, into the echo reference. Each buffer runs begin_buffer, next_sample per frame, then
 * end_buffer, which places the collected reference on the timeline.
 */
#include "audio/playback.hpp"

namespace zun::audio {

Playback::Playback(std::uint32_t output_rate)
    : reference_low_pass_(output_rate), reference_resampler_(output_rate), output_rate_(output_rate) {}

void Playback::enqueue(Pcm24kChunk chunk) {
  if (chunk.samples.empty()) return;
  queued_ += chunk.samples.size();
  queue_.push_back(std::move(chunk));
}

void Playback::begin_buffer() { pending_count_ = 0; }

// phase_ counts in units of 1/output_rate_ of a source sample. At 48000 it goes 0, 24000, then
// wraps: one output on the sample, one halfway to the next.
float Playback::next_sample(std::vector<PlaybackRendered>& finished) {
  float out = 0.0F;
  if (!queue_.empty()) {
    const std::vector<std::int16_t>* front = &queue_.front().samples;
    const float s0 = (*front)[position_];
    float s1 = s0;
    if (position_ + 1 < front->size()) {
      s1 = (*front)[position_ + 1];
    } else if (queue_.size() > 1) {
      // Looks into the next chunk so that the join between chunks is interpolated too.
      s1 = queue_[1].samples.front();
    }
    const std::uint64_t h = phase_;
    phase_ += kPlaybackChunkRate;
    while (phase_ >= output_rate_ && queued_ > 0) {
      phase_ -= output_rate_;
      ++position_;
      --queued_;
      if (position_ >= queue_.front().samples.size()) {
        // queued_ no longer includes this chunk; 2400 samples left behind it report 100 ms.
        finished.push_back({std::move(queue_.front().chunk_id), queued_ / 24, false});
        queue_.pop_front();
        position_ = 0;
      }
    }
    if (queued_ == 0) phase_ = 0;
    out = (s0 + (s1 - s0) * static_cast<float>(h) / static_cast<float>(output_rate_)) / 32768.0F;
  }
  reference_resampler_.push(reference_low_pass_.process(out), [this](float reference) { write_reference(reference); });
  return out;
}

void Playback::end_buffer(std::optional<std::int64_t> speaker_ns) {
  reference_resampler_.drain([this](float reference) { write_reference(reference); });
  // Must come before placing, which takes its positions from the cursor.
  if (speaker_ns) reference_cursor_.observe(timeline_position(*speaker_ns));
  place_pending_reference();
}

void Playback::write_reference(float reference) {
  if (pending_count_ == pending_reference_.size()) place_pending_reference();
  pending_reference_[pending_count_++] = reference;
}

void Playback::place_pending_reference() {
  for (std::size_t i = 0; i < pending_count_; ++i) reference_->write(reference_cursor_.next(), pending_reference_[i]);
  pending_count_ = 0;
}

std::vector<PlaybackRendered> Playback::flush() {
  ++flush_epoch_;
  position_ = 0;
  queued_ = 0;
  phase_ = 0;
  std::vector<PlaybackRendered> dropped;
  dropped.reserve(queue_.size());
  for (Pcm24kChunk& chunk : queue_) dropped.push_back({std::move(chunk.chunk_id), 0, true});
  queue_.clear();
  return dropped;
}

}  // namespace zun::audio
