#include "audio/echo_reference.hpp"

#include <cstdlib>

#include "audio/dsp.hpp"

namespace zun::audio {

std::int64_t timeline_position(std::int64_t steady_ns) {
  // Split to keep the product inside 64 bits for any clock value.
  constexpr std::int64_t kNs = 1'000'000'000;
  const std::int64_t seconds = steady_ns / kNs;
  const std::int64_t rest = steady_ns % kNs;
  return seconds * kVoiceRate + rest * kVoiceRate / kNs;
}

void EchoReferenceTimeline::store(std::int64_t position, float sample) {
  samples_[static_cast<std::size_t>(position) & (kCapacity - 1)].store(sample, std::memory_order_relaxed);
}

void EchoReferenceTimeline::write(std::int64_t position, float sample) {
  std::int64_t until = until_.load(std::memory_order_relaxed);
  if (!started_ || position - until >= static_cast<std::int64_t>(kCapacity)) {
    // The first sample, or after a gap longer than the ring: nothing older matters.
    started_ = true;
    for (std::size_t i = 0; i < kCapacity; ++i) samples_[i].store(0.0F, std::memory_order_relaxed);
    until = position;
  }
  if (position < until) {
    if (until - position < static_cast<std::int64_t>(kCapacity) - kLapMargin) store(position, sample);
    return;
  }
  // Each slot is published as soon as it is stored, so a reader's margin
  // covers the writer's lead.
  for (; until < position; ++until) {
    store(until, 0.0F);
    until_.store(until + 1, std::memory_order_release);
  }
  store(position, sample);
  until_.store(position + 1, std::memory_order_release);
}

float EchoReferenceTimeline::read(std::int64_t position) const {
  const std::int64_t until = until_.load(std::memory_order_acquire);
  const auto usable = static_cast<std::int64_t>(kCapacity) - kLapMargin;
  if (position >= until || until - position > usable) return 0.0F;
  const float sample = samples_[static_cast<std::size_t>(position) & (kCapacity - 1)].load(std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_acquire);
  if (until_.load(std::memory_order_relaxed) - position > usable) return 0.0F;  // lapped while read
  return sample;
}

void TimelineCursor::observe(std::optional<std::int64_t> measured) {
  if (!measured) return;
  if (!anchored_) {
    anchored_ = true;
    position_ = *measured;
    last_off_ = 0;
    return;
  }
  const std::int64_t off = *measured - position_;
  const std::int64_t jump = off - last_off_;
  last_off_ = off;
  if (std::llabs(off) <= kOnTimeWithin) {
    agreeing_ = 0;
    ++on_time_;
    return;
  }
  if (agreeing_ > 0 && std::llabs(off - pending_) <= kAgreement) {
    ++agreeing_;
    if (std::llabs(off) < std::llabs(pending_)) pending_ = off;
  } else if (std::llabs(jump) > kOnTimeWithin || std::llabs(off) > kLongestCreep) {
    agreeing_ = 1;
    pending_ = off;
    break_trusted_ = on_time_ >= kOnTimeToTrust;
  } else {
    agreeing_ = 0;  // creeping away, or back from a break that did not hold
  }
  on_time_ = 0;
  if (agreeing_ < (break_trusted_ ? kTrustedReadingsToMove : kReadingsToMove)) return;
  position_ += pending_;
  last_off_ = off - pending_;
  agreeing_ = 0;
}

}  // namespace zun::audio
