// A hands-free call in a room: the sound device's microphone hears what the
// program plays, 60 ms late and through a room with a 200 ms tail, and the
// person speaks before the agent does. On the agent's side, its own voice
// must come back far quieter than it reached the microphone, and the
// person's voice must still arrive.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <vector>

#include "support/call_over_a_link.hpp"

namespace zun::test {
namespace {

constexpr std::size_t kDeviceSamplesPerFrame = 960;  // 20 ms at 48 kHz

// Mean square (full scale 1.0) of each 20 ms of a 48 kHz 16-bit recording.
std::vector<double> frame_levels(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<double> levels;
  std::vector<std::int16_t> frame(kDeviceSamplesPerFrame);
  while (in.read(reinterpret_cast<char*>(frame.data()), static_cast<std::streamsize>(frame.size() * 2))) {
    double sum = 0;
    for (std::int16_t v : frame) sum += (v / 32768.0) * (v / 32768.0);
    levels.push_back(sum / static_cast<double>(frame.size()));
  }
  return levels;
}

double sum(const std::vector<double>& levels, std::size_t from, std::size_t to) {
  double total = 1e-15;
  for (std::size_t i = from; i < std::min(to, levels.size()); ++i) total += levels[i];
  return total;
}

double db(double ratio) { return 10.0 * std::log10(ratio); }

class CallInARoom : public CallOverALink {
 protected:
  CallInARoom() : CallOverALink(AlsaDefault::kRoom) {}
};

TEST_F(CallInARoom, TheAgentDoesNotHearItselfAndStillHearsThePerson) {
  ASSERT_NO_FATAL_FAILURE(start_call_on_relay());
  // The person speaks from 1 to 4 s; then the agent says 6 s of white noise.
  ASSERT_TRUE(eventually([&] { return audio_frames() >= 250; }, 30s));
  const int before_reply = audio_frames();
  driver_->control_call("POST", "/live",
                        {{"action", "reply"}, {"samples", 6 * 24000}, {"chunkSamples", 2400}, {"sound", "noise"}, {"rms", 4000}});
  // A call the link dropped shows here as a new connection's empty call.
  ASSERT_TRUE(eventually([&] { return audio_frames() >= before_reply + 425; }, 60s))
      << driver_->control_call("GET", "/live").dump();

  const Json received_levels = driver_->control_call("GET", "/live/levels");
  ASSERT_TRUE(received_levels.contains("meanSquares")) << received_levels.dump();
  const auto received = received_levels["meanSquares"].get<std::vector<double>>();
  const std::vector<double> echo = frame_levels(alsa_.room_echo());
  const std::vector<double> voice = frame_levels(alsa_.room_voice());

  // Where the agent's voice reached the microphone: from 2 s after it began
  // (the canceller has had time to learn the room) to shortly before it ended.
  std::size_t echo_from = 0;
  while (echo_from < echo.size() && echo[echo_from] < 1e-4) ++echo_from;
  // A speaker starved on a busy machine leaves gaps in it; they stay inside.
  std::size_t echo_to = echo.size();
  while (echo_to > echo_from && echo[echo_to - 1] < 1e-4) --echo_to;
  ASSERT_GE(echo_to - echo_from, 250U) << "the agent's voice never reached the microphone for 5 s";
  const std::size_t measured_from = echo_from + 100;
  const std::size_t measured_to = echo_to - 10;
  ASSERT_GE(received.size(), measured_to);
  const double removed = db(sum(echo, measured_from, measured_to) / sum(received, measured_from, measured_to));
  EXPECT_GE(removed, 30.0) << "the agent's own voice came back only " << removed << " dB quieter than it reached the microphone";

  std::size_t voice_from = 0;
  while (voice_from < voice.size() && voice[voice_from] < 1e-6) ++voice_from;
  const std::size_t voice_to = voice_from + 150;
  ASSERT_LT(voice_to, echo_from) << "the person spoke while the agent did";
  const double kept = db(sum(received, voice_from, voice_to + 3) / sum(voice, voice_from, voice_to));
  EXPECT_GT(kept, -10.0) << "the person's voice arrived " << -kept << " dB quieter than it was spoken";
  std::printf("echo removed %.1f dB, person's voice %+.1f dB\n", removed, kept);
}

}  // namespace
}  // namespace zun::test
