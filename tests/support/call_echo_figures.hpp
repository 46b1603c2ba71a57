#pragma once
// What an agent heard of a call in a room, against what the room put into
// the microphone: how much of the agent's own echo was removed, and what
// became of the person speaking alone and over the agent. The room's
// recordings say exactly what was echo and what was voice; the agent's
// audio is lined up with them on the person speaking alone.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "support/pulse_audio_room.hpp"

namespace zun::test {

// Signals at 16 kHz on the room's timeline.
struct RoomAt16kHz {
  std::vector<float> played;
  std::vector<float> echo;
  std::vector<float> voice;
};

RoomAt16kHz at_16khz(const RoomRecordings& room);

struct EchoFigures {
  // From 1 s after the agent begins until the person speaks over it.
  double removed_db = 0;
  // The person over the agent against the person alone: the level (what
  // the agent hears while the person says the same), the correlation with
  // the clean voice, and what is not the person under the echo at the
  // microphone.
  double talk_level_db = 0;
  double talk_correlation = 0;
  double talk_echo_down_db = 0;
  double alone_correlation = 0;
  // How many samples the agent's audio lags the room's timeline by.
  long lag = 0;

  std::string describe() const;
};

// `voice_samples`: the length of one saying of the voice, at 16 kHz; the
// person must have said it once before the agent began and once over it.
// `output` is what was heard at the agent (or a canceller's output) at 16 kHz.
EchoFigures echo_figures(const RoomAt16kHz& room, const std::vector<float>& output, std::size_t voice_samples);

// 16-bit little-endian samples, full scale 1.0, and back.
std::vector<float> pcm16_samples(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> as_pcm16(const std::vector<float>& samples);

}  // namespace zun::test
