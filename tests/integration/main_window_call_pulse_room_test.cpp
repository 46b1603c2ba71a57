// A hands-free call on a sound server as a person's desktop runs one: the
// program's sound goes through a private PulseAudio server by ALSA's pulse
// plugin, and a room of the test's own between the server's speaker and its
// microphone sends the agent's voice back through a room with 0.5 s of
// reverberation, with the person speaking first alone and then over the
// agent. The server reports delays that are not the echo's; what the agent
// hears is read sample for sample against what the room put into the
// microphone.
#include <gtest/gtest.h>

#include "support/call_in_a_pulse_room.hpp"

namespace zun::test {
namespace {

using CallOnASoundServer = CallInAPulseAudioRoom;

TEST_F(CallOnASoundServer, TheAgentHearsItsOwnVoiceFarQuieterAndThePersonOverIt) {
  const std::optional<CallInTheRoom> call = call_in({.reverberation_s = 0.5, .distance_m = 2.0, .echo_below_db = 2.5}, AgentSound::speech);
  ASSERT_TRUE(call);
  const EchoFigures figures = call->figures();
  std::printf("%s\n", figures.describe().c_str());
  EXPECT_GE(figures.removed_db, 6.0) << figures.describe();
  EXPECT_GE(figures.talk_correlation, 0.5) << figures.describe();
  EXPECT_GE(figures.talk_echo_down_db, 5.0) << figures.describe();
}

}  // namespace
}  // namespace zun::test
