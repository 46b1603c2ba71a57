#pragma once
// The echo reference placed in time. Both audio threads count their 16 kHz
// samples on one timeline (16,000 positions a second of the steady clock):
// the playback thread writes each reference sample at the position it
// reaches the speaker, the capture thread reads the position each
// microphone sample was heard at. A burst of rendering, a late capture, an
// underrun or an overrun then never shifts which sample pairs with which.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace zun::audio {

// The timeline position of a steady-clock time, in nanoseconds.
std::int64_t timeline_position(std::int64_t steady_ns);

// What the speaker played, by timeline position: written by one thread,
// read by another, without locks or allocation. Positions the speaker played
// nothing at, and those older than the capacity, read as silence.
class EchoReferenceTimeline {
 public:
  static constexpr std::size_t kCapacity = std::size_t{1} << 15;  // about 2 s

  // Writer only. A position past the newest written fills the gap with
  // silence; one already written is replaced.
  void write(std::int64_t position, float sample);
  // Reader only.
  float read(std::int64_t position) const;
  // One past the newest position written (0 before any).
  std::int64_t written_until() const { return until_.load(std::memory_order_acquire); }

 private:
  // A reader keeps this far from the writer's lap, so a slot is never read
  // while it is being reused.
  static constexpr std::int64_t kLapMargin = 1024;

  void store(std::int64_t position, float sample);

  std::array<std::atomic<float>, kCapacity> samples_{};
  std::atomic<std::int64_t> until_{0};
  bool started_ = false;  // writer's own
};

using SharedEchoReference = std::shared_ptr<EchoReferenceTimeline>;

// One stream's place on the timeline. It counts the stream's samples, and a
// device's reading of where a buffer lies moves it only at a break: a
// reading that jumps away from the one before, by more than a sound server's
// jitter, and readings after it that agree: an underrun, an overrun or a
// held-up thread. A device whose readings have kept to the count is believed
// after one more reading; others must repeat twice.
//
// Readings that wander around the count never move it, nor do readings that
// creep away from it: each move shifts the echo path the canceller learnt,
// and a sound server's readings wander by a millisecond in steps that hold
// for a second or two, creep by tens of samples a second while it smooths its
// latency, and now and then jump for one reading alone. Followed, they moved
// the echo every second or so and the canceller never converged; what the
// count misses, a slow drift of the clocks or a shift within the jitter, the
// canceller finds in the signals themselves.
class TimelineCursor {
 public:
  // A reading this close to the count is on time: a server's jitter (4 ms).
  static constexpr std::int64_t kOnTimeWithin = 64;
  // Readings after a jump this close to each other agree on a break.
  static constexpr std::int64_t kAgreement = kOnTimeWithin;
  // Readings of a break, its jump included, that move the count.
  static constexpr int kReadingsToMove = 3;
  static constexpr int kTrustedReadingsToMove = 2;
  // Readings on time in a row after which a device is trusted.
  static constexpr int kOnTimeToTrust = 8;
  // Readings that crept this far (100 ms) from the count are a break too:
  // past what the canceller looks for the echo in.
  static constexpr std::int64_t kLongestCreep = 1600;

  // At the start of a buffer: where its first sample lies, when known.
  void observe(std::optional<std::int64_t> measured);
  // The position of the next sample, then one on.
  std::int64_t next() { return position_++; }
  std::int64_t position() const { return position_; }

 private:
  std::int64_t position_ = 0;
  bool anchored_ = false;
  std::int64_t last_off_ = 0;  // the last reading against the count
  std::int64_t pending_ = 0;   // the smallest of a break's readings
  int agreeing_ = 0;           // readings of the break so far
  bool break_trusted_ = false;
  int on_time_ = 0;
};

}  // namespace zun::audio
