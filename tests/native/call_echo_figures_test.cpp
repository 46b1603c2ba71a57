// The measure of a call's echo in a room reads what it should from a known
// output: the echo removed, and the person alone and over the agent, wherever
// the output lies against the room's timeline.
#include "support/call_echo_figures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace zun::test {
namespace {

constexpr std::size_t kRate = 16000;

struct Made {
  RoomAt16kHz room;
  std::vector<float> output;
  std::size_t voice_samples;
};

// The person says 3 s of a buzz at 0.5 s and again at 10 s; the agent plays
// noise from 6 to 15 s, its echo 2 dB down; the output holds the person and
// a hundredth of the echo, `lag` samples later than the room.
Made made(long lag, float voice_gain_over_agent = 1.0F) {
  std::mt19937 random(5);
  std::normal_distribution<float> normal(0.0F, 0.1F);
  const std::size_t length = 17 * kRate;
  Made m{{std::vector<float>(length), std::vector<float>(length), std::vector<float>(length)}, {}, 3 * kRate};
  std::vector<float> said(m.voice_samples);
  for (std::size_t i = 0; i < said.size(); ++i) {
    said[i] = 0.05F * std::sin(2.0F * 3.14159F * 180.0F * i / kRate) * std::sin(3.14159F * 2.0F * i / kRate);
  }
  for (std::size_t i = 6 * kRate; i < 15 * kRate; ++i) m.room.played[i] = normal(random);
  for (std::size_t i = 6 * kRate + 40; i < length; ++i) m.room.echo[i] = 0.8F * m.room.played[i - 40];
  for (std::size_t i = 0; i < said.size(); ++i) {
    m.room.voice[kRate / 2 + i] = said[i];
    m.room.voice[10 * kRate + i] = said[i];
  }
  m.output.assign(length + 20000, 0.0F);
  for (std::size_t i = 0; i < length; ++i) {
    const long j = static_cast<long>(i) + lag;
    if (j < 0 || j >= static_cast<long>(m.output.size())) continue;
    const float gain = i >= 10 * kRate ? voice_gain_over_agent : 1.0F;
    m.output[static_cast<std::size_t>(j)] = gain * m.room.voice[i] + 0.01F * m.room.echo[i];
  }
  return m;
}

TEST(CallEchoFigures, ReadTheEchoAndThePersonWhereverTheOutputLies) {
  for (const long lag : {0L, 37L, 8123L}) {
    const Made m = made(lag);
    const EchoFigures f = echo_figures(m.room, m.output, m.voice_samples);
    EXPECT_EQ(f.lag, lag);
    EXPECT_NEAR(f.removed_db, 40.0, 0.5) << lag;
    EXPECT_NEAR(f.talk_level_db, 0.0, 0.3) << lag;
    EXPECT_GT(f.talk_correlation, 0.99) << lag;
    EXPECT_NEAR(f.alone_correlation, 1.0, 1e-3) << lag;
  }
  const Made quieter = made(300, 0.5F);
  EXPECT_NEAR(echo_figures(quieter.room, quieter.output, quieter.voice_samples).talk_level_db, -6.0, 0.3);
}

}  // namespace
}  // namespace zun::test
