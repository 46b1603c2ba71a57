// The ALSA layer's word on when a buffer reaches the speaker, checked against
// a sound device that behaves like a room: its microphone hears what was
// played 60 ms later, so the time a click was really played can be read off
// the capture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "audio/alsa_host.hpp"
#include "support/alsa_test_config.hpp"

namespace zun::audio {
namespace {

constexpr std::int64_t kRate = 48000;
constexpr std::int64_t kRoomLatencyNs = 60'000'000;

const zun::test::AlsaTestConfig& room_config() {
  static const zun::test::AlsaTestConfig config(zun::test::AlsaDefault::kRoom);
  static const bool named = ::setenv("ALSA_CONFIG_PATH", config.config_file().c_str(), 1) == 0;
  (void)named;
  return config;
}

std::int64_t frames_to_ns(std::int64_t frames) { return frames * 1'000'000'000 / kRate; }

struct Heard {
  std::mutex mutex;
  std::vector<std::int16_t> samples;
  std::vector<std::pair<std::size_t, std::int64_t>> buffer_times;  // first sample's index, when heard
};

// Filling one buffer takes 80 ms (the playback thread is held up on a busy
// machine), longer than the speaker's queue lasts, so it runs dry meanwhile;
// the buffer begins with a click. The time the layer gives for it, asked once
// it is filled, must be when the room played the click.
TEST(AlsaRoom, ABufferFilledWhileTheSpeakerRanDryIsPlacedWhereItIsPlayed) {
  room_config();
  const std::shared_ptr<AudioHost> host = make_alsa_host();
  const DeviceHandle speaker = host->default_device(Direction::output);
  const DeviceHandle microphone = host->default_device(Direction::input);
  ASSERT_TRUE(speaker && microphone);
  const StreamConfig config{1, static_cast<std::uint32_t>(kRate), "i16"};

  Heard heard;
  heard.samples.reserve(kRate * 3);
  auto capture = host->build_input_stream(
      *microphone, config,
      [&](const InputBuffer& buffer, BufferTime at) {
        const auto& samples = std::get<std::span<const std::int16_t>>(buffer);
        std::lock_guard lock(heard.mutex);
        if (at) heard.buffer_times.emplace_back(heard.samples.size(), *at);
        heard.samples.insert(heard.samples.end(), samples.begin(), samples.end());
      },
      [](const std::string&) {});

  constexpr int kSlowBuffer = 40;  // buffers of about 10 ms
  std::atomic<int> buffers{0};
  std::atomic<std::int64_t> click_placed_at{0};
  auto playback = host->build_output_stream(
      *speaker, config,
      [&](const OutputBuffer& buffer, const SpeakerTime& reaches_speaker_at) {
        auto samples = std::get<std::span<std::int16_t>>(buffer);
        std::fill(samples.begin(), samples.end(), std::int16_t{0});
        if (buffers++ != kSlowBuffer) return;
        samples[0] = 30000;
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        // A reading that took long to ask is no reading; the room device
        // catching up on the stall under its lock can take that long.
        for (int ask = 0; ask < 50 && click_placed_at == 0; ++ask) {
          if (const BufferTime at = reaches_speaker_at()) click_placed_at = *at;
        }
      },
      [](const std::string&) {});
  capture->play();
  playback->play();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  playback.reset();
  capture.reset();
  ASSERT_NE(click_placed_at.load(), 0) << "the device never told when the buffer would be played";

  // The click's direct path is the loudest sample the microphone heard.
  std::size_t loudest = 0;
  for (std::size_t i = 0; i < heard.samples.size(); ++i) {
    if (std::abs(heard.samples[i]) > std::abs(heard.samples[loudest])) loudest = i;
  }
  ASSERT_GT(std::abs(heard.samples[loudest]), 10000) << "the click was never heard";
  std::optional<std::int64_t> heard_at;
  for (const auto& [first, at] : heard.buffer_times) {
    if (first <= loudest) heard_at = at + frames_to_ns(static_cast<std::int64_t>(loudest - first));
  }
  ASSERT_TRUE(heard_at);
  const std::int64_t played_at = *heard_at - kRoomLatencyNs;
  // Two 16 kHz samples: what moves the echo canceller's reference.
  EXPECT_NEAR(static_cast<double>(click_placed_at - played_at) / 1e3, 0.0, 125.0)
      << "microseconds between where the click was placed and where it was played";
}

}  // namespace
}  // namespace zun::audio
