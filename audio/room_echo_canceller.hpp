#pragma once
// The call's echo canceller. A sound server's buffers put the echo where its
// reported latency does not say, and move it when they re-buffer: the echo's
// delay is found from the microphone and the reference themselves
// (echo_delay_estimator.hpp), and the reference reaches the filters lined up
// with it, the room's direct path a little way into their first block. When
// the echo moves, the filters start again from there.
//
// Then libspeexdsp's frequency-domain adaptive filter,
// long enough for the devices' latency and a room's tail, followed by its
// preprocessor's residual-echo suppressor. Fed one 16 kHz sample pair at a
// time, it answers with the cleaned sample one block later. Everything is
// allocated when it is made; processing neither allocates nor locks.
//
// The filter adapts its blocks of taps one at a time, and an echo whose
// direct path falls just past the start of a block is learnt poorly: in a
// room with a 60 ms latency it removed 13 dB where a path a few samples
// earlier or later had 30 dB more. Two filters run side by side, the second
// on the reference half a block later, so the path lies well inside a block
// for one of them; the one that leaves less of the echo is heard, and the
// other takes over only when it leaves clearly less. What the heard one
// leaves goes through a second canceller (residual_echo_canceller.hpp). Both
// filters hear the speaker through echo_drift.hpp's delay, which follows a
// microphone whose clock runs faster.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/dsp.hpp"
#include "audio/echo_delay_estimator.hpp"
#include "audio/echo_drift.hpp"
#include "audio/residual_echo_canceller.hpp"

struct SpeexEchoState_;
struct SpeexPreprocessState_;

namespace zun::audio {

class RoomEchoCanceller {
 public:
  // One capture frame (20 ms). Measured in rooms (make bench), 20 ms blocks
  // and a 300 ms filter converge far faster than 10 ms blocks or a longer
  // filter: the filter's partitions adapt one by one.
  static constexpr std::size_t kBlock = 320;
  // The devices' latency and the loud part of a room's tail.
  static constexpr std::size_t kDefaultTaps = 16000 * 300 / 1000;
  // How much later the second filter is given the reference.
  static constexpr std::size_t kLateBy = kBlock / 2;
  // Where the echo's direct path is put in the filters: early enough that
  // an echo coming sooner than estimated stays inside them.
  static constexpr std::size_t kLead = 160;
  // A move of the estimated echo smaller than this is left to the filters
  // (and to the drift compensator), which follow it without starting again.
  static constexpr std::size_t kRealignBeyond = 16;
  // How long after the speaker falls silent its echo may still be heard:
  // the filter's length, in blocks.
  static constexpr std::size_t kEchoTailBlocks = kDefaultTaps / kBlock;

  explicit RoomEchoCanceller(std::size_t taps = kDefaultTaps);
  ~RoomEchoCanceller();
  RoomEchoCanceller(RoomEchoCanceller&&) noexcept;
  RoomEchoCanceller& operator=(RoomEchoCanceller&&) noexcept;
  RoomEchoCanceller(const RoomEchoCanceller&) = delete;
  RoomEchoCanceller& operator=(const RoomEchoCanceller&) = delete;

  // mic: what the microphone heard; reference: what was played at the same
  // time, before the room. Returns the cleaned microphone of kBlock samples ago.
  float process(float mic, float reference);

  std::size_t taps() const { return taps_; }
  // How much the reference is held back before the filters, in samples.
  std::size_t alignment() const { return alignment_; }
  // How much of what process() now returns is the speaker's echo: none when
  // it has not played within the room's tail; most when what the filters
  // left keeps less than a tenth of the microphone's power (the person
  // speaking leaves more than that). The level control acts on the person.
  EchoShare echo_share() const { return echo_share_; }

 private:
  struct EchoFree {
    void operator()(SpeexEchoState_* state) const;
  };
  struct PreprocessFree {
    void operator()(SpeexPreprocessState_* state) const;
  };
  // One filter and its suppressor, with the reference it is given.
  struct Path {
    explicit Path(std::size_t taps);
    void run(std::array<std::int16_t, kBlock>& mic);

    std::unique_ptr<SpeexEchoState_, EchoFree> echo;
    std::unique_ptr<SpeexPreprocessState_, PreprocessFree> suppressor;
    std::array<std::int16_t, kBlock> reference{};
    std::array<std::int16_t, kBlock> cleaned{};
    double left_power = 0.0;  // what its output holds of the microphone, smoothed over blocks
  };

  void run_block();
  void note_what_is_left();
  void look_at_response();
  float align(float mic, float reference);
  void start_again();

  std::size_t taps_;
  std::array<Path, 2> paths_;
  std::size_t heard_ = 0;  // the path whose output is heard
  ResidualEchoCanceller residual_;
  std::array<float, kBlock> played_{};
  std::array<float, kBlock> out_{};
  std::array<std::int16_t, kBlock> mic_{};
  std::array<std::int16_t, kLateBy> late_reference_{};
  std::size_t filled_ = 0;
  EchoDelayEstimator delay_;
  std::vector<float> held_back_;  // the reference, for the alignment
  std::size_t held_written_ = 0;
  std::size_t alignment_ = 0;
  EchoDriftCompensator drift_;
  std::vector<std::int32_t> response_;  // the heard filter's taps, when looked at
  std::size_t looked_at_ = 0;           // the path looked at last
  std::size_t blocks_since_look_ = 0;
  double played_power_ = 0.0;  // since the last look
  std::size_t blocks_since_played_ = kEchoTailBlocks;
  EchoShare echo_share_ = EchoShare::none;
};

}  // namespace zun::audio
