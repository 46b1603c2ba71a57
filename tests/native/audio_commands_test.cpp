/*
 * Runs the audio commands from the command table against a backend on fake devices and compares
 * the JSON or error text they answer. Arguments go in as a JSON record through run_command_body,
 * while microphone sound is fed and speaker sound pulled by hand through the fake host. What the
 * engine reports meanwhile arrives as events in the recording app. The backend lives for a whole
 * test, so calls depend on those before them.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "app/command_registry.hpp"
#include "audio_bridge/audio_backend.hpp"
#include "audio_bridge/audio_commands.hpp"
#include "commands/app_handle.hpp"
#include "commands/command_table.hpp"
#include "common/base64.hpp"
#include "support/fake_audio_host.hpp"

namespace zun {
namespace {

using audio::Direction;
using test::FakeAudioHost;

// Joins window, event name and payload into one string per event, so a comparison covers the
// target, the name and the exact JSON text at once.
class RecordingApp final : public AppHandle {
 public:
  std::filesystem::path config_dir() const override { return "/nonexistent"; }
  std::filesystem::path data_dir() const override { return "/nonexistent"; }
  void emit_to(std::string_view window, std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mutex);
    events.push_back(std::string(window) + " " + std::string(event) + " " + payload_json);
  }
  // Runs the work at once on the calling thread, so it has finished when post_to_main returns and
  // no main loop is needed.
  void post_to_main(std::function<void()> work) override { work(); }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    return std::exchange(events, {});
  }
  std::mutex mutex;
  std::vector<std::string> events;
};

class AudioCommandsTest : public ::testing::Test {
 protected:
  AudioCommandsTest() {
    // These formats keep the arithmetic simple: 960 mono samples at 48 kHz are 20 ms, and a 24 kHz
    // speaker plays one frame for each sample of a 24 kHz chunk.
    host->add(Direction::input, {"Mic", FakeAudioHost::config(48000, 1, "i16")}, true);
    host->add(Direction::input, {"USB Mic", FakeAudioHost::config(44100, 2), "Blue Yeti — USB Audio"});
    host->add(Direction::output, {"Speaker", FakeAudioHost::config(24000, 2)}, true);
  }

  // The command's JSON text, or "error: " and its text.
  std::string call(const std::string& name, const char* record = "{}") {
    const CommandSpec* spec = table.find(name);
    if (spec == nullptr) return "missing command " + name;
    const auto outcome = run_command_body(*spec, parse_json(record), {&app, &backend});
    return outcome.value ? *outcome.value : "error: " + *outcome.error;
  }

  CommandTable table = build_command_table();
  RecordingApp app;
  // Must stay above backend, which is initialised from it. The constructor body adds the devices
  // only after both exist, through the shared host.
  std::shared_ptr<FakeAudioHost> host = std::make_shared<FakeAudioHost>();
  AudioBackend backend{host};
};

TEST_F(AudioCommandsTest, DecodesArgumentsAndAnswers) {
  const std::string pcm480 = base64_encode(Bytes(960, 0));
  struct Case {
    const char* command;
    const char* record;
    std::string expected;
  };
  // The rows run in order and carry state. The first finds the engine stopped, which is reported
  // before its three odd bytes are looked at; the start with ["push-to-talk"] succeeds, so the
  // device choice after it is refused until audio_stop. A config may be an object, whose unknown
  // keys are ignored, or an array of at most three values. Starting or stopping twice in a row is
  // no error.
  const Case cases[] = {
      {"audio_play_pcm24k", R"({"chunkId":"a","pcm16Base64":"AAAA"})", "error: engine stopped"},
      {"audio_flush_playback", "{}", "0"},
      {"audio_set_ptt", "{}", "error: invalid args `active` for command `audio_set_ptt`: command audio_set_ptt missing required key active"},
      {"audio_set_muted", R"({"muted":"yes"})", "error: invalid args `muted` for command `audio_set_muted`: invalid type: string \"yes\", expected a boolean"},
      {"audio_start", R"({"config":{"mode":"walkie"}})", "error: invalid args `config` for command `audio_start`: unknown variant `walkie`, expected `hands-free` or `push-to-talk`"},
      {"audio_start", R"({"config":["hands-free",false,0,1]})", "error: invalid args `config` for command `audio_start`: invalid length 4, expected fewer elements in array"},
      {"audio_start", R"({"config":{"referenceDelayMs":-1}})", "error: invalid args `config` for command `audio_start`: invalid value: integer `-1`, expected u32"},
      {"audio_start", R"({"config":"hands-free"})", "error: invalid args `config` for command `audio_start`: invalid type: string \"hands-free\", expected struct EngineConfig"},
      {"audio_start", R"({"config":["push-to-talk"]})", "null"},
      {"audio_select_devices", R"({"inputId":"in:Mic:0"})", "error: stop before changing devices"},
      {"audio_play_pcm24k", R"({"chunkId":"a"})", "error: invalid args `pcm16Base64` for command `audio_play_pcm24k`: command audio_play_pcm24k missing required key pcm16Base64"},
      {"audio_play_pcm24k", R"({"chunkId":"a","pcm16Base64":""})", "error: expected nonempty PCM16LE"},
      {"audio_play_pcm24k", R"({"chunkId":"a","pcm16Base64":"AA=="})", "error: expected nonempty PCM16LE"},
      {"audio_set_ptt", R"({"active":true})", "null"},
      {"audio_set_muted", R"({"muted":false})", "null"},
      {"audio_stop", "{}", "null"},
      {"audio_stop", "{}", "null"},
      {"audio_start", R"({"config":{"mode":"hands-free","muted":false,"referenceDelayMs":40,"other":1}})", "null"},
      {"audio_start", "{}", "null"},
      {"audio_stop", "{}", "null"},
      {"audio_select_devices", R"({"inputId":"in:USB Mic:0"})", "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.record), c.expected) << c.command << " " << c.record;

  // The input is the one chosen by the last row above; that row named no output, so the default
  // speaker is shown as selected.
  EXPECT_EQ(call("audio_list_devices"),
            R"({"inputs":[{"id":"in:Mic:0","name":"Mic","isDefault":true,"sampleRate":48000,"channels":1,"description":null},)"
            R"({"id":"in:USB Mic:0","name":"USB Mic","isDefault":false,"sampleRate":44100,"channels":2,)"
            R"("description":"Blue Yeti — USB Audio"}],)"
            R"("outputs":[{"id":"out:Speaker:0","name":"Speaker","isDefault":true,"sampleRate":24000,"channels":2,"description":null}],)"
            R"("selectedInputId":"in:USB Mic:0","selectedOutputId":"out:Speaker:0"})");
  EXPECT_EQ(call("audio_select_devices", "{}"), "null");
  EXPECT_EQ(call("audio_list_devices").find(R"("selectedInputId":"in:Mic:0")") != std::string::npos, true);
}

TEST_F(AudioCommandsTest, EventsGoToTheMainWindow) {
  ASSERT_EQ(call("audio_start"), "null");
  // The answer counts the samples of this chunk, not of the queue: four bytes are two samples, and
  // the second chunk also answers 2 while the first still waits.
  EXPECT_EQ(call("audio_play_pcm24k", (R"({"chunkId":"one","pcm16Base64":")" + base64_encode(Bytes(4, 0)) + "\"}").c_str()), "2");
  EXPECT_EQ(call("audio_play_pcm24k", R"({"chunkId":"two","pcm16Base64":"AAAAAA=="})"), "2");
  ASSERT_TRUE(host->pull<float>(4));  // two frames at 24 kHz finish the first chunk
  EXPECT_EQ(call("audio_flush_playback"), "1");
  EXPECT_EQ(app.take(), (std::vector<std::string>{
                            R"(main zun://audio-rendered {"chunkId":"one","queuedMs":0,"flushed":false})",
                            R"(main zun://audio-rendered {"chunkId":"two","queuedMs":0,"flushed":true})"}));

  // Resampled to 16 kHz, 960 samples become 320, exactly one capture frame, whose PCM16 takes 640
  // bytes. A shorter feed would give no event.
  ASSERT_TRUE(host->feed(std::vector<std::int16_t>(960, 0)));  // 20 ms of silence at 48 kHz mono
  const auto events = app.take();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0], R"(main zun://audio-capture {"pcm16Base64":")" + base64_encode(Bytes(640, 0)) +
                           R"(","sampleRate":16000,"samples":320,"rms":0.0,"peak":0.0,"vadActive":false,"seq":0})");

  // One sample is left unplayed, so stopping must report its chunk as flushed, and that event is
  // already there when the command has answered.
  EXPECT_EQ(call("audio_play_pcm24k", R"({"chunkId":"left","pcm16Base64":"AAA="})"), "1");
  EXPECT_EQ(call("audio_stop"), "null");
  EXPECT_EQ(app.take(), std::vector<std::string>{
                            R"(main zun://audio-rendered {"chunkId":"left","queuedMs":0,"flushed":true})"});
}

TEST_F(AudioCommandsTest, LoopbackTestReportsTheSyntheticFigures) {
  const Json result = parse_json(call("audio_loopback_test"));
  EXPECT_EQ(result["devicesFound"], 3);
  EXPECT_EQ(result["ok"], true);
  EXPECT_EQ(result["synthetic"], true);
  EXPECT_NEAR(result["inputRms"].get<double>(), 0.133, 0.005);
  EXPECT_GT(result["aecAttenuationDb"].get<double>(), 15.0);

  host->remove_all(Direction::input);
  host->remove_all(Direction::output);
  // Compared as raw text because the order of the keys matters here, which a parsed object would
  // not show. Without devices ok turns false, though the synthetic figures are still given.
  const std::string text = call("audio_loopback_test");
  EXPECT_EQ(text.rfind(R"({"aecAttenuationDb":)", 0), 0U) << text;
  EXPECT_NE(text.find(R"("devicesFound":0,)"), std::string::npos);
  EXPECT_NE(text.find(R"("ok":false,"synthetic":true})"), std::string::npos);
}

// The empty context holds neither app nor backend, so the command must answer with an error
// instead of reaching through a null pointer.
TEST(AudioCommands, WithoutABackendTheyFailCleanly) {
  const CommandTable table = build_command_table();
  const auto outcome = run_command_body(*table.find("audio_stop"), Json::object(), {});
  EXPECT_EQ(outcome.error, "audio backend unavailable");
}

}  // namespace
}  // namespace zun
