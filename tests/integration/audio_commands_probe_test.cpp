// The audio commands as the page calls them, through the real command table,
// access policy and audio backend of the IPC probe, over a test ALSA
// configuration (no sound card): answers, argument errors and the events.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/base64.hpp"
#include "support/alsa_test_config.hpp"
#include "support/desktop.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;

// Talks to the probe over its pipes, one command per line. Answers and event lines share one
// output stream, so both readers advance the same offset, and events met while waiting for an
// answer are kept for a later look.
class AudioProbe {
 public:
  AudioProbe(const TempHome& home, const AlsaTestConfig& alsa)
      : child_({.argv = {build_path("tests/zun-ipc-probe")}, .extra_env = with(home.env(), alsa.env())}) {}

  // Sends one call and returns its answer line; events on the way are kept.
  std::string call(const std::string& line) {
    child_.write_stdin(line + "\n");
    // An empty prefix takes the next line of any kind. The 20 s limit applies to each line, so a
    // steady run of events can make the whole wait longer.
    while (auto got = next_line(child_, "", offset_, 20s)) {
      if (!got->starts_with("EVENT ")) return *got;
      events_.push_back(*got);
    }
    // This text begins with neither OK nor ERR, so a timeout fails the caller's comparison and
    // shows the probe's stderr.
    return "no answer; stderr: " + child_.stderr_text();
  }

  // Waits for `count` events named `name` sent to the main window; their payloads.
  std::vector<Json> events(const std::string& name, std::size_t count) {
    // The closing space keeps a longer event name with the same beginning from matching, and
    // leaves the JSON payload right after the prefix.
    const std::string prefix = "EVENT main " + name + " ";
    auto matching = [&] {
      std::vector<Json> payloads;
      for (const auto& line : events_) {
        if (line.starts_with(prefix)) payloads.push_back(Json::parse(line.substr(prefix.size())));
      }
      return payloads;
    };
    // Kept events are counted before anything is read. The result can hold more than `count`, or
    // fewer after a timeout, so callers check its size.
    while (matching().size() < count) {
      auto got = next_line(child_, "EVENT ", offset_, 20s);
      if (!got) break;
      // next_line gives back the text after the prefix, which is put back so that entries look
      // like those kept by call().
      events_.push_back("EVENT " + *got);
    }
    return matching();
  }

  void drop_events() { events_.clear(); }

  ChildProcess& child() { return child_; }

 private:
  static std::vector<std::string> with(std::vector<std::string> env, std::string extra) {
    env.push_back(std::move(extra));
    return env;
  }

  ChildProcess child_;
  std::size_t offset_ = 0;
  std::vector<std::string> events_;
};

// Base64 of `samples` equal 16-bit samples, low byte first: 8000 is 0x1f40, so each sample becomes
// the bytes 40 1f, and 4800 samples make 9600 bytes.
std::string pcm_chunk(std::size_t samples, std::int16_t value) {
  Bytes chunk;
  for (std::size_t i = 0; i < samples; ++i) {
    chunk.push_back(static_cast<std::uint8_t>(value & 0xff));
    chunk.push_back(static_cast<std::uint8_t>((value >> 8) & 0xff));
  }
  return base64_encode(chunk);
}

// A refused call records a failure without ending the test and yields JSON null, the same value
// that "OK null" gives.
Json ok_value(const std::string& answer) {
  EXPECT_TRUE(answer.starts_with("OK ")) << answer;
  return answer.starts_with("OK ") ? Json::parse(answer.substr(3)) : Json();
}

TEST(AudioCommandsThroughTheProbe, NineCommandsAnswerAndCaptureReachesTheMainWindow) {
  const TempHome home;
  const AlsaTestConfig alsa;
  AudioProbe probe(home, alsa);

  const Json devices = ok_value(probe.call("audio_list_devices {}"));
  Json inputs = Json::array();
  for (const auto& device : devices["inputs"]) inputs.push_back(device["id"]);
  // The null default and the recorder hear nothing: only the tone is a microphone.
  EXPECT_EQ(inputs, Json::array({"in:tone:0"}));
  EXPECT_EQ(devices["selectedInputId"], nullptr) << devices;

  EXPECT_EQ(probe.call(R"(audio_select_devices {"inputId":"in:tone:0","outputId":"out:recorder:0"})"), "OK null");
  EXPECT_EQ(ok_value(probe.call("audio_list_devices {}"))["selectedInputId"], "in:tone:0");
  EXPECT_EQ(probe.call("audio_start {}"), "OK null");

  // Capture runs on during other calls, so more than 30 frames may be here. At 320 samples and
  // 16000 Hz each one is 20 ms, 0.6 s for thirty.
  const auto frames = probe.events("zun://audio-capture", 30);
  ASSERT_GE(frames.size(), 30u);
  double loudest = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // Numbering starts at 0 and must match the position, so a lost, repeated or reordered frame
    // stops the test here.
    ASSERT_EQ(frames[i]["seq"], i) << frames[i];
    loudest = std::max(loudest, frames[i]["rms"].get<double>());
  }
  EXPECT_EQ(frames[0]["sampleRate"], 16000);
  EXPECT_EQ(frames[0]["samples"], 320);
  EXPECT_GT(loudest, 0.05);  // the tone file, levelled

  EXPECT_EQ(probe.call(R"(audio_set_ptt {"active":true})"), "OK null");
  EXPECT_EQ(probe.call(R"(audio_set_muted {"muted":true})"), "OK null");
  EXPECT_EQ(probe.call(R"(audio_set_muted {"muted":false})"), "OK null");
  // The answer counts samples, not bytes: 4800 of them last 0.2 s at 24 kHz.
  EXPECT_EQ(probe.call(R"(audio_play_pcm24k {"chunkId":"voice","pcm16Base64":")" + pcm_chunk(4800, 8000) + "\"}"),
            "OK 4800");
  const auto rendered = probe.events("zun://audio-rendered", 1);
  ASSERT_EQ(rendered.size(), 1u);
  EXPECT_EQ(rendered[0]["chunkId"], "voice");
  EXPECT_EQ(rendered[0]["flushed"], false);

  // Five seconds of sound, long enough for the flush that follows at once to find playback
  // unfinished.
  EXPECT_EQ(probe.call(R"(audio_play_pcm24k {"chunkId":"long","pcm16Base64":")" + pcm_chunk(24000 * 5, 8000) + "\"}"),
            "OK 120000");
  const std::string flushed = probe.call("audio_flush_playback {}");
  EXPECT_TRUE(flushed.starts_with("OK ")) << flushed;
  EXPECT_EQ(probe.call("audio_stop {}"), "OK null");
  EXPECT_EQ(probe.call("audio_stop {}"), "OK null");  // stopping twice is harmless

  const Json loopback = ok_value(probe.call("audio_loopback_test {}"));
  EXPECT_TRUE(loopback.is_object()) << loopback;

  // No call can follow this: the end of its input is what tells the probe to finish, and it must
  // exit with 0.
  probe.child().close_stdin();
  EXPECT_EQ(probe.child().wait_for_exit(20s), 0) << probe.child().stderr_text();
}

TEST(AudioCommandsThroughTheProbe, ArgumentErrorsComeBackAsTheCoresText) {
  const TempHome home;
  const AlsaTestConfig alsa;
  AudioProbe probe(home, alsa);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"audio_set_muted {}",
       "ERR invalid args `muted` for command `audio_set_muted`: command audio_set_muted missing required key muted"},
      {R"(audio_set_ptt {"active":"yes"})",
       "ERR invalid args `active` for command `audio_set_ptt`: invalid type: string \"yes\", expected a boolean"},
      {R"(audio_select_devices {"inputId":5})",
       "ERR invalid args `inputId` for command `audio_select_devices`: invalid type: integer `5`, expected a string"},
      {R"(audio_play_pcm24k {"chunkId":"x"})",
       "ERR invalid args `pcm16Base64` for command `audio_play_pcm24k`: command audio_play_pcm24k missing required key "
       "pcm16Base64"},
  };
  // One probe takes all the cases in turn, so a refused call must also leave it able to answer the
  // next.
  for (const auto& [line, expected] : cases) EXPECT_EQ(probe.call(line), expected) << line;

  // A device that is not there fails the start plainly, and the engine stays usable.
  EXPECT_EQ(probe.call(R"(audio_select_devices {"inputId":"in:missing:0"})"), "OK null");
  // Selecting the absent device was answered with OK; the error appears only at the start, and its
  // wording is left open.
  const std::string failed = probe.call("audio_start {}");
  EXPECT_TRUE(failed.starts_with("ERR ")) << failed;
  EXPECT_EQ(probe.call(R"(audio_select_devices {"inputId":"in:tone:0"})"), "OK null");
  EXPECT_EQ(probe.call("audio_start {}"), "OK null");
  EXPECT_EQ(probe.call("audio_stop {}"), "OK null");
}

}  // namespace
}  // namespace zun::test
