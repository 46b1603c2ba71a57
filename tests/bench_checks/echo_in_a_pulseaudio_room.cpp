// The real program's echo canceller in calls through a private PulseAudio
// server and a room of the tests' own (tests/support/call_in_a_pulse_room.hpp),
// in three rooms, with the agent speaking and with white noise, beside
// libspeexdsp alone on the same recordings, where the microphone and what was
// played are perfectly aligned. Prints each figure beside its floor; asserts
// nothing about them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/call_in_a_pulse_room.hpp"
#include "support/speex_alone_canceller.hpp"

namespace zun::test {
namespace {

struct Scene {
  const char* room;
  RoomShape shape;
  AgentSound sound;
};

class EchoInAPulseAudioRoom : public CallInAPulseAudioRoom, public ::testing::WithParamInterface<Scene> {};

void print(const char* who, const Scene& scene, const EchoFigures& f) {
  std::printf("  %-18s %-11s %-6s %7.1f dB %+8.1f dB %8.3f %8.1f dB\n", who, scene.room,
              scene.sound == AgentSound::speech ? "speech" : "noise", f.removed_db, f.talk_level_db, f.talk_correlation,
              f.talk_echo_down_db);
}

TEST_P(EchoInAPulseAudioRoom, Figures) {
  const Scene scene = GetParam();
  const std::optional<CallInTheRoom> call = call_in(scene.shape, scene.sound);
  ASSERT_TRUE(call);
  std::vector<float> mic(call->room.echo.size());
  for (std::size_t i = 0; i < mic.size(); ++i) mic[i] = call->room.echo[i] + call->room.voice[i];
  const EchoFigures ours = call->figures();
  const EchoFigures speex = echo_figures(call->room, SpeexAloneCanceller::run(mic, call->room.played), call->voice_samples);
  print("the program", scene, ours);
  print("libspeexdsp alone", scene, speex);
  std::fflush(stdout);
}

const Scene kScenes[] = {
    {"0.2 s, 1 m", {0.2, 1.0, 1.0}, AgentSound::speech}, {"0.2 s, 1 m", {0.2, 1.0, 1.0}, AgentSound::noise},
    {"0.5 s, 2 m", {0.5, 2.0, 2.5}, AgentSound::speech}, {"0.5 s, 2 m", {0.5, 2.0, 2.5}, AgentSound::noise},
    {"0.9 s, 3 m", {0.9, 3.0, 4.0}, AgentSound::speech}, {"0.9 s, 3 m", {0.9, 3.0, 4.0}, AgentSound::noise},
};

INSTANTIATE_TEST_SUITE_P(Rooms, EchoInAPulseAudioRoom, ::testing::ValuesIn(kScenes));

}  // namespace
}  // namespace zun::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::printf("the echo through a PulseAudio room: removed from 1 s after the agent begins until the person speaks over it,\n"
              "floor 30 dB; in double talk the person against alone, floor within 3 dB; their correlation with the clean\n"
              "voice, floor 0.9; what is not the person under the echo, floor 20 dB\n");
  std::printf("  %-18s %-11s %-6s %10s %11s %8s %11s\n", "canceller", "room", "sound", "removed", "talk level", "corr", "echo down");
  return RUN_ALL_TESTS();
}
