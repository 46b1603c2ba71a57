#pragma once
// The call's echo canceller: libspeexdsp's frequency-domain adaptive filter,
// long enough for the devices' latency and a room's tail, followed by its
// preprocessor's residual-echo suppressor. Fed one 16 kHz sample pair at a
// time, it answers with the cleaned sample one block later. Everything is
// allocated when it is made; processing neither allocates nor locks.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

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

 private:
  void run_block();

  struct EchoFree {
    void operator()(SpeexEchoState_* state) const;
  };
  struct PreprocessFree {
    void operator()(SpeexPreprocessState_* state) const;
  };

  std::size_t taps_;
  std::unique_ptr<SpeexEchoState_, EchoFree> echo_;
  std::unique_ptr<SpeexPreprocessState_, PreprocessFree> suppressor_;
  std::array<std::int16_t, kBlock> mic_{};
  std::array<std::int16_t, kBlock> reference_{};
  std::array<std::int16_t, kBlock> cleaned_{};
  std::size_t filled_ = 0;
};

}  // namespace zun::audio
