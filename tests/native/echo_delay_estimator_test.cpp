// The echo's delay found from the microphone and the reference alone, as a
// sound server's buffering sets it and moves it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "audio/echo_delay_estimator.hpp"
#include "support/room_response.hpp"

namespace zun::audio {
namespace {

class Noise {
 public:
  explicit Noise(std::uint32_t seed) : state_(seed) {}
  float next() {
    state_ = state_ * 1664525U + 1013904223U;
    return static_cast<float>(static_cast<std::int32_t>(state_)) * 0x1p-31F;
  }

 private:
  std::uint32_t state_;
};

// Syllables of a buzz through a resonance, with pauses: speech-like enough
// that a plain correlation smears over the pitch period.
std::vector<float> voiced(std::size_t length, float pitch_hz, std::uint32_t seed) {
  Noise noise(seed);
  std::vector<float> out(length, 0.0F);
  float y1 = 0.0F, y2 = 0.0F;
  for (std::size_t i = 0; i < length; ++i) {
    const std::size_t syllable = i / 4000;
    if (i % 4000 >= 2800) continue;
    const auto period = static_cast<std::size_t>(16000.0F / (pitch_hz * (0.85F + 0.04F * static_cast<float>(syllable % 7))));
    const float formant = 400.0F + 150.0F * static_cast<float>(syllable * 3 % 8);
    const float r = 0.97F;
    const float excitation = (i % period == 0 ? 1.0F : 0.0F) + 0.02F * noise.next();
    const float y = excitation + 2.0F * r * std::cos(2.0F * static_cast<float>(M_PI) * formant / 16000.0F) * y1 - r * r * y2;
    y2 = y1;
    y1 = y;
    out[i] = 0.05F * y * std::sin(static_cast<float>(M_PI) * static_cast<float>(i % 4000) / 2800.0F);
  }
  return out;
}

std::vector<float> white(std::size_t length, std::uint32_t seed) {
  Noise noise(seed);
  std::vector<float> out(length);
  for (float& v : out) v = 0.1F * noise.next();
  return out;
}

// What the microphone hears of `played` through a room whose direct path
// comes `delay_before` samples late until `moves_at`, `delay_after` from then.
std::vector<float> heard(const std::vector<float>& played, std::size_t delay_before, std::size_t delay_after,
                         std::size_t moves_at) {
  const std::vector<test::RoomTap> room = test::room_response(0, 3200, 8);
  std::vector<float> mic(played.size(), 0.0F);
  for (std::size_t i = 0; i < played.size(); ++i) {
    const std::size_t delay = i < moves_at ? delay_before : delay_after;
    for (const auto& [lag, gain] : room) {
      if (i >= delay + lag) mic[i] += gain * played[i - delay - lag];
    }
  }
  return mic;
}

TEST(EchoDelayEstimator, FindsTheEchoWhereverTheBuffersPutItAndWhateverIsPlayed) {
  constexpr std::size_t kLength = 16000 * 4;
  const std::vector<float> person = voiced(kLength, 210.0F, 9);
  for (const bool speech : {true, false}) {
    for (const std::size_t delay : {640U, 1920U, 3200U, 7200U}) {
      const std::vector<float> played = speech ? voiced(kLength, 120.0F, 5) : white(kLength, 5);
      std::vector<float> mic = heard(played, delay, delay, kLength);
      // The person speaks over the agent in the last two seconds.
      for (std::size_t i = kLength / 2; i < kLength; ++i) mic[i] += person[i];
      EchoDelayEstimator estimator;
      for (std::size_t i = 0; i < kLength; ++i) estimator.push(mic[i], played[i]);
      ASSERT_TRUE(estimator.delay().has_value()) << delay << (speech ? " speech" : " noise");
      EXPECT_NEAR(static_cast<double>(*estimator.delay()), static_cast<double>(delay), 4.0) << (speech ? "speech" : "noise");
    }
  }
}

// A re-buffering puts the echo 50 ms later; the estimate follows within a
// second and a half, and says once that it moved.
TEST(EchoDelayEstimator, FollowsTheEchoWhenTheServerReBuffers) {
  constexpr std::size_t kLength = 16000 * 6;
  constexpr std::size_t kMovesAt = 16000 * 3;
  const std::vector<float> played = voiced(kLength, 130.0F, 3);
  const std::vector<float> mic = heard(played, 1920, 2720, kMovesAt);
  EchoDelayEstimator estimator;
  std::optional<std::size_t> before;
  int moves_after = 0;
  for (std::size_t i = 0; i < kLength; ++i) {
    const bool moved = estimator.push(mic[i], played[i]);
    if (i == kMovesAt - 1) before = estimator.delay();
    if (moved && i >= kMovesAt) ++moves_after;
    if (i == kMovesAt + 24000) {
      ASSERT_TRUE(estimator.delay().has_value());
      EXPECT_NEAR(static_cast<double>(*estimator.delay()), 2720.0, 4.0) << "1.5 s after the move";
    }
  }
  ASSERT_TRUE(before.has_value());
  EXPECT_NEAR(static_cast<double>(*before), 1920.0, 4.0);
  EXPECT_EQ(moves_after, 1);
}

// What the microphone hears is not the agent: the person alone, or a sound
// of its own while the agent plays. No delay is made up.
TEST(EchoDelayEstimator, FindsNoEchoWhereThereIsNone) {
  constexpr std::size_t kLength = 16000 * 4;
  const std::vector<float> person = voiced(kLength, 210.0F, 9);
  const std::vector<float> silence(kLength, 0.0F);
  const std::vector<float> played = voiced(kLength, 120.0F, 5);
  const std::vector<float> unrelated = white(kLength, 77);
  struct Case {
    const char* name;
    const std::vector<float>& mic;
    const std::vector<float>& reference;
  };
  for (const Case& c : {Case{"the person alone", person, silence}, Case{"another sound", unrelated, played}}) {
    EchoDelayEstimator estimator;
    for (std::size_t i = 0; i < kLength; ++i) estimator.push(c.mic[i], c.reference[i]);
    EXPECT_FALSE(estimator.delay().has_value()) << c.name << ": " << *estimator.delay();
  }
}

}  // namespace
}  // namespace zun::audio
