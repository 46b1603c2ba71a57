#pragma once
// One hands-free call of the real program in a room on a private PulseAudio
// server (pulse_audio_room.hpp): the person says a sentence alone, the agent
// then speaks for 9 s as a live agent sends its voice, and the person says
// the sentence again 4 s after the agent began. What the agent heard and
// what the room put into the microphone are handed back to be measured.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/base64.hpp"
#include "support/call_echo_figures.hpp"
#include "support/call_over_a_link.hpp"
#include "support/pulse_audio_room.hpp"

namespace zun::test {

enum class AgentSound { speech, noise };

struct CallInTheRoom {
  RoomAt16kHz room;
  std::vector<float> heard;  // by the agent, 16 kHz
  std::size_t voice_samples = 0;  // one saying of the person's sentence, 16 kHz

  EchoFigures figures() const { return echo_figures(room, heard, voice_samples); }
};

class CallInAPulseAudioRoom : public CallOverALink {
 protected:
  static constexpr double kAgentSpeaksS = 9.0;
  static constexpr double kPersonSpeaksOverAfterS = 4.0;

  // Runs the call; empty when a step failed (the failure is recorded).
  std::optional<CallInTheRoom> call_in(const RoomShape& shape, AgentSound sound) {
    std::optional<CallInTheRoom> call;
    run_call(shape, sound, call);
    return call;
  }

  PulseAudioRoom server_;

 private:
  void run_call(const RoomShape& shape, AgentSound sound, std::optional<CallInTheRoom>& call) {
    const std::vector<float> voice =
        spoken_voice("Hello there. Will it rain tomorrow, and does my train leave on time?", "en-us", 0.05);
    ASSERT_GT(voice.size(), 48000U * 2) << "espeak-ng gave no voice";
    const double voice_s = static_cast<double>(voice.size()) / 48000.0;
    ASSERT_LT(voice_s, kAgentSpeaksS - kPersonSpeaksOverAfterS);
    Json reply = {{"action", "reply"}, {"samples", static_cast<int>(kAgentSpeaksS * 24000)}, {"chunkSamples", 2400}, {"paced", true}};
    if (sound == AgentSound::speech) {
      const std::vector<float> agent = spoken_voice(
          "Здравствуйте. Я ваш помощник. Сегодня хорошая погода, и мы можем поговорить о планах на неделю. "
          "Скажите, что вы хотите сделать в первую очередь?",
          "ru", 0.1, 24000);
      ASSERT_GT(agent.size(), 24000U * 5) << "espeak-ng gave no voice";
      reply["sound"] = "pcm";
      reply["pcm_b64"] = base64_encode(as_pcm16(agent));
    } else {
      reply["sound"] = "noise";
      reply["rms"] = 3300;  // 0.1 of full scale
    }
    ASSERT_NO_FATAL_FAILURE(start_call_on_relay(server_.env()));
    server_.open_room(shape, {.voice = voice, .alone_at_s = 0.5, .talk_after_s = kPersonSpeaksOverAfterS});
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>((voice_s + 1.5) * 1000)));
    const int before_reply = audio_frames();
    driver_->control_call("POST", "/live", reply);
    // A call the link dropped shows here as a new connection's empty call.
    ASSERT_TRUE(eventually([&] { return audio_frames() >= before_reply + static_cast<int>((kAgentSpeaksS + 2) * 50); }, 60s))
        << driver_->control_call("GET", "/live").dump();
    const RoomRecordings recordings = server_.close_room();
    const Json audio = driver_->control_call("GET", "/live/audio");
    ASSERT_TRUE(audio.contains("data_b64")) << audio.dump();
    const std::optional<Bytes> bytes = base64_decode(audio["data_b64"].get<std::string>());
    ASSERT_TRUE(bytes);
    call = CallInTheRoom{at_16khz(recordings), pcm16_samples(*bytes), voice.size() / 3};
  }
};

}  // namespace zun::test
