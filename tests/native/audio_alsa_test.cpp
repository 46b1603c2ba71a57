// The engine over real ALSA with a test configuration: a null device, a
// microphone that plays a tone file and a speaker that records to a file.
// There is no sound card; frames are counted, never time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "audio/alsa_host.hpp"
#include "audio/engine.hpp"
#include "common/base64.hpp"
#include "support/alsa_test_config.hpp"

namespace zun::audio {
namespace {


// Named in the environment before the first ALSA call of this program.
const zun::test::AlsaTestConfig& alsa_config() {
  static const zun::test::AlsaTestConfig config;
  static const bool named = ::setenv("ALSA_CONFIG_PATH", config.config_file().c_str(), 1) == 0;
  (void)named;
  return config;
}

TEST(AlsaHost, ListsTheConfiguredDevices) {
  alsa_config();
  auto host = make_alsa_host();
  const AudioDevicesList list = engine::list_audio_devices(*host);
  // Microphones only where capturing hears something: not the null device
  // (the default here), nor the recorder, whose capture side would only pass
  // on its null slave's silence and write it over its recording.
  std::vector<std::string> inputs;
  for (const auto& info : list.inputs) inputs.push_back(info.id);
  EXPECT_EQ(inputs, (std::vector<std::string>{"in:tone:0"}));
  EXPECT_EQ(list.selected_input_id, std::nullopt);
  std::vector<std::string> outputs;
  std::vector<std::optional<std::string>> descriptions;
  for (const auto& info : list.outputs) {
    outputs.push_back(info.id);
    descriptions.push_back(info.description);
  }
  EXPECT_EQ(outputs, (std::vector<std::string>{"out:default:0", "out:null:0", "out:tone:0", "out:recorder:0"}));
  EXPECT_EQ(descriptions, (std::vector<std::optional<std::string>>{"Null", "Discard", "Tone", "Recorder"}));
  EXPECT_TRUE(list.outputs[0].is_default);
  EXPECT_FALSE(list.outputs[1].is_default);
  EXPECT_EQ(list.outputs[0].sample_rate, 48000U);
  EXPECT_EQ(list.outputs[0].channels, 2U);
  EXPECT_EQ(engine::run_loopback_diagnostic(*host, 0).devices_found, 5U);
}

TEST(AlsaHost, WithoutAMicrophoneTheDefaultInputIsUnavailable) {
  alsa_config();
  ZunAudioEngine engine(make_alsa_host());
  try {
    engine.start({}, nullptr, nullptr);
    ADD_FAILURE() << "started on the null device as a microphone";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "input device unavailable");
  }
  EXPECT_FALSE(engine.running());
}

struct Collected {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<AudioCaptureFrameEvent> frames;
  std::vector<PlaybackRendered> rendered;

  template <class Ready>
  bool wait(Ready ready) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return ready(*this); });
  }
};

TEST(AlsaHost, CapturesTheToneAndRecordsWhatIsPlayed) {
  alsa_config();
  ZunAudioEngine engine(make_alsa_host());
  engine.select_audio_devices("in:tone:0", "out:recorder:0");
  Collected got;
  engine.start(
      {},
      [&](const AudioCaptureFrameEvent& e) {
        std::lock_guard lock(got.mutex);
        got.frames.push_back(e);
        got.changed.notify_all();
      },
      [&](const PlaybackRendered& r) {
        std::lock_guard lock(got.mutex);
        got.rendered.push_back(r);
        got.changed.notify_all();
      });
  Bytes chunk;
  for (int i = 0; i < 4800; ++i) {
    chunk.push_back(0x40);  // 0x1f40 = 8000
    chunk.push_back(0x1f);
  }
  EXPECT_EQ(engine.enqueue_pcm24k("voice", base64_encode(chunk)), 4800U);
  EXPECT_TRUE(got.wait([](Collected& c) { return c.frames.size() >= 50 && !c.rendered.empty(); }));
  engine.stop();

  ASSERT_GE(got.frames.size(), 50U);
  for (std::size_t i = 0; i < got.frames.size(); ++i) ASSERT_EQ(got.frames[i].seq, i);
  float loudest = 0.0F;
  for (std::size_t i = 10; i < 50; ++i) loudest = std::max(loudest, got.frames[i].rms);
  EXPECT_GT(loudest, 0.05F);  // the tone, levelled
  ASSERT_EQ(got.rendered.size(), 1U);
  EXPECT_EQ(got.rendered[0], (PlaybackRendered{"voice", 0, false}));

  std::ifstream played(alsa_config().recording(), std::ios::binary);
  std::vector<std::int16_t> samples;
  std::int16_t v = 0;
  while (played.read(reinterpret_cast<char*>(&v), 2)) samples.push_back(v);
  const auto voiced = std::count(samples.begin(), samples.end(), std::int16_t{8000});
  EXPECT_GE(voiced, 2 * 9000);  // 4,800 samples at 24 kHz are 9,600 stereo frames at 48 kHz
}

TEST(AlsaHost, AMissingChosenDeviceFailsTheStart) {
  alsa_config();
  ZunAudioEngine engine(make_alsa_host());
  engine.select_audio_devices("in:tone:0", "out:headphones:0");
  try {
    engine.start({}, nullptr, nullptr);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "output device unavailable");
  }
  engine.select_audio_devices("in:tone:0", std::nullopt);
  engine.start({}, nullptr, nullptr);  // the tone and the null speaker
  EXPECT_TRUE(engine.running());
  engine.stop();
}

}  // namespace
}  // namespace zun::audio
