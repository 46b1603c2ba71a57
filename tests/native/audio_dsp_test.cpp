#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/dsp.hpp"
#include "audio/room_echo_canceller.hpp"
#include "audio/sample_format.hpp"
#include "common/error.hpp"
#include "support/room_response.hpp"

namespace zun::audio {
namespace {

float echo_at(const std::vector<test::RoomTap>& taps, const std::vector<float>& played, std::size_t i) {
  float echo = 0.0F;
  for (const auto& [delay, gain] : taps) {
    if (i >= delay && i - delay < played.size()) echo += gain * played[i - delay];
  }
  return echo;
}

// Voiced sounds: a pulse train through a resonance, pitch and resonance
// changing from one 200 ms syllable to the next, with pauses between. A
// filter learns such sound far more slowly than white noise.
float voiced(std::size_t i, float pitch_hz, float formant_hz) {
  const std::size_t syllable = i / 4800;
  if (i % 4800 >= 3200) return 0.0F;
  const float pitch = pitch_hz * (0.8F + 0.05F * static_cast<float>(syllable % 8));
  const float formant = formant_hz * (0.7F + 0.1F * static_cast<float>(syllable * 5 % 7));
  const auto period = static_cast<std::size_t>(16000.0F / pitch);
  const float t = static_cast<float>(i % period) / 16000.0F;
  const float envelope = std::sin(static_cast<float>(M_PI) * static_cast<float>(i % 4800) / 3200.0F);
  return envelope * std::sin(2.0F * static_cast<float>(M_PI) * formant * t) * std::exp(-t * 400.0F);
}

std::vector<float> resample(LinearResampler& resampler, const std::vector<float>& input) {
  std::vector<float> out;
  for (float x : input) resampler.push(x, [&](float y) { out.push_back(y); });
  return out;
}

TEST(LinearResampler, RefusesARateOfZero) {
  for (auto [in, out] : {std::pair{0U, 16000U}, {48000U, 0U}, {0U, 0U}}) {
    try {
      LinearResampler resampler(in, out);
      FAIL() << "made a resampler " << in << " -> " << out;
    } catch (const Error& failure) {
      EXPECT_STREQ(failure.what(), "assertion failed: input > 0 && output > 0");
    }
  }
}

TEST(LinearResampler, ConvertsOnTheLineBetweenNeighbours) {
  LinearResampler down(48000, 16000);
  EXPECT_EQ(resample(down, {0.1F, 0.2F, 0.3F}), std::vector<float>{0.3F});

  LinearResampler same(16000, 16000);
  const std::vector<float> input{0.5F, -0.25F, 1.0F, 0.0F};
  EXPECT_EQ(resample(same, input), input);

  LinearResampler up(8000, 16000);
  const auto out = resample(up, {0.2F, 0.6F});
  ASSERT_EQ(out.size(), 4U);
  EXPECT_FLOAT_EQ(out[0], 0.2F);  // the first input stands alone
  EXPECT_FLOAT_EQ(out[1], 0.2F);
  EXPECT_FLOAT_EQ(out[2], 0.4F);  // halfway towards the previous input
  EXPECT_FLOAT_EQ(out[3], 0.6F);
}

TEST(NlmsAec, SilentReferencePassesTheMicrophoneUnchanged) {
  NlmsAec canceller;
  for (int i = 0; i < 1000; ++i) {
    const float mic = 0.3F * std::sin(0.05F * static_cast<float>(i));
    EXPECT_EQ(canceller.process(mic, 0.0F), mic);
  }
  for (float w : canceller.weights()) EXPECT_EQ(w, 0.0F);
}

TEST(NlmsAec, NearEndSpeechFreezesTheWeights) {
  NlmsAec canceller;
  // Learn an echo first, so the weights are not trivially zero.
  std::uint32_t state = 1;
  auto noise = [&] {
    state = state * 1664525U + 1013904223U;
    return static_cast<float>(static_cast<std::int32_t>(state)) * 0x1p-31F * 0.1F;
  };
  float previous = 0.0F;
  for (int i = 0; i < 4000; ++i) {
    const float r = noise();
    canceller.process(0.5F * previous, r);
    previous = r;
  }
  const auto learnt = canceller.weights();
  ASSERT_NE(learnt[1], 0.0F);

  // A loud talker over a loud reference: once the smoothed mic power has
  // risen, no adaptation and no residual suppression.
  std::vector<float> history(NlmsAec::kTaps, 0.0F);  // newest first
  auto talk = [&](int i) {
    const float r = noise();
    history.insert(history.begin(), r);
    history.pop_back();
    return std::pair{0.9F * (i % 2 ? 1.0F : -1.0F), r};
  };
  for (int i = 0; i < 500; ++i) {
    const auto [mic, r] = talk(i);
    canceller.process(mic, r);
  }
  const auto frozen = canceller.weights();
  for (int i = 0; i < 2000; ++i) {
    const auto [mic, r] = talk(i);
    float y = 0.0F;
    for (std::size_t k = 0; k < NlmsAec::kTaps; ++k) y += frozen[k] * history[k];
    ASSERT_EQ(canceller.process(mic, r), mic - y) << i;
  }
  EXPECT_EQ(canceller.weights(), frozen);
}

TEST(NlmsAec, NonFiniteInputRestartsTheFilterInsteadOfPoisoningIt) {
  NlmsAec canceller;
  for (int i = 0; i < 100; ++i) canceller.process(0.1F, 0.1F);
  EXPECT_EQ(canceller.process(0.2F, std::nanf("")), 0.2F);
  for (float w : canceller.weights()) EXPECT_EQ(w, 0.0F);
  EXPECT_TRUE(std::isfinite(canceller.process(0.1F, 0.1F)));
}

TEST(HighPassBiquad, FirstOutputAndNoDcGain) {
  HighPassBiquad filter;
  EXPECT_FLOAT_EQ(filter.process(1.0F), 0.97803056F);
  float y = 1.0F;
  for (int i = 0; i < 16000; ++i) y = filter.process(1.0F);
  EXPECT_NEAR(y, 0.0F, 1e-4F);
}

TEST(NoiseGateAgc, StartsNearlySilentFromRest) {
  NoiseGateAgc loud;
  EXPECT_FLOAT_EQ(loud.process(1.0F), std::tanh(0.006F));
  EXPECT_FLOAT_EQ(loud.envelope(), 0.025F);
  EXPECT_FLOAT_EQ(loud.gain(), 0.006F);

  NoiseGateAgc quiet;
  EXPECT_EQ(quiet.process(0.0F), 0.0F);

  NoiseGateAgc limited;
  for (int i = 0; i < 48000; ++i) {
    const float out = limited.process(i % 2 ? 1.0F : -1.0F);
    EXPECT_LE(std::fabs(out), 1.0F);
  }
}

TEST(VoiceActivity, HysteresisAndHangover) {
  VoiceActivity vad;
  EXPECT_FALSE(vad.step(0.017F));  // below the threshold to become active
  EXPECT_TRUE(vad.step(0.02F));
  EXPECT_TRUE(vad.step(0.01F));  // easier to stay active
  for (int frame = 1; frame <= 9; ++frame) EXPECT_TRUE(vad.step(0.0F)) << frame;
  EXPECT_FALSE(vad.step(0.0F));
  EXPECT_EQ(vad.hangover(), 0U);
}

TEST(SyntheticEcho, MeasuresTheSecondHalfOfACappedRun) {
  const auto none = synthetic_echo(0);
  EXPECT_EQ(none.input_rms, 0.0F);
  EXPECT_EQ(none.attenuation_db, 0.0F);

  const auto second = synthetic_echo(1000);
  EXPECT_NEAR(second.input_rms, 0.133F, 0.005F);
  EXPECT_GT(second.attenuation_db, 15.0F);

  const auto capped = synthetic_echo(10000);
  const auto over = synthetic_echo(60000);
  EXPECT_EQ(over.input_rms, capped.input_rms);
  EXPECT_EQ(over.attenuation_db, capped.attenuation_db);
}

TEST(SampleConversion, ClampsAndNeverMisconvertsNonFiniteValues) {
  EXPECT_EQ(voice_sample_to_pcm16(1.0F), 32767);
  EXPECT_EQ(voice_sample_to_pcm16(-1.0F), -32768);
  EXPECT_EQ(voice_sample_to_pcm16(0.5F / 32768.0F), 1);  // halves away from zero
  EXPECT_EQ(voice_sample_to_pcm16(std::nanf("")), 0);

  EXPECT_EQ(to_device<std::int16_t>(1.0F), 32767);
  EXPECT_EQ(to_device<std::int16_t>(-2.0F), -32768);
  EXPECT_EQ(to_device<std::int16_t>(0.99999F), 32767);
  EXPECT_EQ(to_device<std::int16_t>(-0.5F / 32768.0F * 3.0F), -1);  // truncated towards zero
  EXPECT_EQ(to_device<std::int16_t>(INFINITY), 0);
  EXPECT_EQ(to_device<std::int32_t>(1.0F), 2147483647);
  EXPECT_EQ(to_device<std::int32_t>(-1.0F), -2147483647 - 1);
  EXPECT_EQ(to_device<std::int32_t>(std::nanf("")), 0);
  EXPECT_EQ(to_device<std::uint16_t>(0.0F), 32768);
  EXPECT_EQ(to_device<std::uint16_t>(-1.0F), 0);

  EXPECT_EQ(from_device(std::int16_t{-32768}), -1.0F);
  EXPECT_EQ(from_device(std::uint16_t{32768}), 0.0F);
  EXPECT_EQ(from_device(std::int32_t{1073741824}), 0.5F);
  EXPECT_EQ(from_device(0.25), 0.25F);
}

// White noise played into the room the room test device makes, with a 200 ms
// tail. The filter learns blocks of taps one at a time, and a direct path just
// past the start of one (20, 40, 60 and 82 ms here) was once learnt poorly:
// 23-30 dB removed where paths a few samples away had 42. Which of them fell
// short changed with the noise, so each is heard with three.
TEST(RoomEchoCanceller, RemovesARoomsEchoWhereverItsDirectPathFalls) {
  for (const std::uint32_t noise : {2U, 3U, 77U}) for (const std::size_t latency : {321U, 641U, 800U, 961U, 1313U}) {
    const std::vector<test::RoomTap> taps = test::room_response(latency, 3200, 8);
    std::uint32_t state = noise;
    const auto uniform = [&] {
      state = state * 1664525U + 1013904223U;
      return static_cast<float>(state >> 8) / 16777216.0F;
    };
    constexpr std::size_t kLength = 16000 * 6;
    std::vector<float> played(kLength);
    for (float& v : played) v = 0.2F * (uniform() - 0.5F);
    RoomEchoCanceller canceller;
    double heard = 0.0;
    double left = 0.0;
    for (std::size_t i = 0; i < kLength + RoomEchoCanceller::kBlock; ++i) {
      const float mic = echo_at(taps, played, i);
      const float cleaned = canceller.process(mic, i < kLength ? played[i] : 0.0F);
      // From 2 s on: the canceller has had time to learn the room.
      if (i >= 32000 && i < kLength) heard += static_cast<double>(mic) * mic;
      if (i >= 32000 + RoomEchoCanceller::kBlock) left += static_cast<double>(cleaned) * cleaned;
    }
    EXPECT_GE(10.0 * std::log10(heard / std::max(left, 1e-20)), 30.0) << "direct path after " << latency << " samples, noise " << noise;
  }
}

// Devices that add 150 ms before the room's 200 ms tail, and the person
// speaking over the agent from 4 to 6 s, about as loud as its echo. A 300 ms
// filter alone removed 8 dB of such an echo; the person's voice must pass
// about as loud as it was.
TEST(RoomEchoCanceller, HoldsALongLatencyAndLetsThePersonSpeakOverTheAgent) {
  const std::vector<test::RoomTap> taps = test::room_response(2400, 3200, 8);
  std::uint32_t state = 11;
  const auto noise = [&] {
    state = state * 1664525U + 1013904223U;
    return static_cast<float>(state >> 8) / 16777216.0F - 0.5F;
  };
  constexpr std::size_t kLength = 16000 * 7;
  constexpr std::size_t kTalkFrom = 16000 * 4;
  constexpr std::size_t kTalkTo = 16000 * 6;
  std::vector<float> played(kLength);
  for (std::size_t i = 0; i < kLength; ++i) played[i] = 0.3F * voiced(i, 130.0F, 700.0F) + 0.001F * noise();
  std::vector<float> person(kLength, 0.0F);
  for (std::size_t i = kTalkFrom; i < kTalkTo; ++i) person[i] = 0.15F * voiced(i + 1600, 210.0F, 1100.0F);
  RoomEchoCanceller canceller;
  double echo_heard = 0.0, echo_left = 0.0, voice_spoken = 0.0, voice_arrived = 0.0;
  for (std::size_t i = 0; i < kLength + RoomEchoCanceller::kBlock; ++i) {
    const float echo = echo_at(taps, played, i);
    const float near = i < kLength ? person[i] : 0.0F;
    const float cleaned = canceller.process(echo + near, i < kLength ? played[i] : 0.0F);
    if (i < RoomEchoCanceller::kBlock) continue;
    const std::size_t at = i - RoomEchoCanceller::kBlock;
    if (at >= 32000 && at < kTalkFrom) {
      const float heard = echo_at(taps, played, at);
      echo_heard += static_cast<double>(heard) * heard;
      echo_left += static_cast<double>(cleaned) * cleaned;
    } else if (at >= kTalkFrom && at < kTalkTo) {
      voice_spoken += static_cast<double>(person[at]) * person[at];
      voice_arrived += static_cast<double>(cleaned) * cleaned;
    }
  }
  EXPECT_GE(10.0 * std::log10(echo_heard / std::max(echo_left, 1e-20)), 30.0) << "echo removed";
  EXPECT_NEAR(10.0 * std::log10(voice_arrived / voice_spoken), 0.0, 3.0) << "the person's voice, against as spoken";
}

// The level control after the canceller, as the capture runs it. With the
// agent speaking and nobody in the room, what the canceller leaves must not
// come out louder than it went in (levelled like the person, it came out
// 7.9 dB louder here); the person alone is still levelled within the
// gain's bounds.
TEST(NoiseGateAgc, LevelsThePersonAndNeverRaisesWhatTheCancellerLeft) {
  // A reverberant room (0.9 s), whose tail reaches past the filters: some
  // echo is always left for the level control to see.
  const std::vector<test::RoomTap> taps = test::room_response(480, 14400, 8);
  struct Case {
    const char* name;
    bool agent_speaks;
    bool person_speaks;
    double lowest_db;
    double highest_db;
  };
  const Case cases[] = {
      {"the canceller's leftover alone", true, false, -200.0, 0.0},
      {"the person alone", false, true, 20.0 * std::log10(0.4), 20.0 * std::log10(3.0)},
  };
  constexpr std::size_t kLength = 16000 * 8;
  constexpr std::size_t kMeasureFrom = 16000 * 3;
  for (const Case& c : cases) {
    std::vector<float> played(kLength, 0.0F);
    if (c.agent_speaks) {
      for (std::size_t i = 0; i < kLength; ++i) played[i] = 0.8F * voiced(i, 130.0F, 700.0F);
    }
    // A small loudspeaker driven hard: part of its echo no linear filter
    // can follow.
    std::vector<float> speaker(kLength);
    std::transform(played.begin(), played.end(), speaker.begin(), [](float x) { return std::clamp(x, -0.3F, 0.3F); });
    RoomEchoCanceller canceller;
    HighPassBiquad high_pass;
    NoiseGateAgc gain;
    double went_in = 0.0, came_out = 0.0;
    for (std::size_t i = 0; i < kLength; ++i) {
      const float person = c.person_speaks ? 0.03F * voiced(i + 1600, 210.0F, 1100.0F) : 0.0F;
      const float left = high_pass.process(canceller.process(echo_at(taps, speaker, i) + person, played[i]));
      const float out = gain.process(left, canceller.echo_share());
      if (i < kMeasureFrom) continue;
      went_in += static_cast<double>(left) * left;
      came_out += static_cast<double>(out) * out;
    }
    ASSERT_GT(went_in, 0.0) << c.name;
    const double db = 10.0 * std::log10(std::max(came_out, 1e-30) / went_in);
    EXPECT_GE(db, c.lowest_db) << c.name;
    EXPECT_LE(db, c.highest_db) << c.name;
  }
}

// A sound server's buffers put the echo where nothing reports it: 400 ms
// late, past what the filters reach, and at 6 s a re-buffering moves it
// 60 ms later still. With the filters placed by the device's count alone,
// 1.5 dB of it was removed before the move and 0.9 dB after.
TEST(RoomEchoCanceller, FindsAnEchoTheServerDelaysAndFollowsItWhenItMoves) {
  const std::vector<test::RoomTap> taps = test::room_response(0, 3200, 8);
  std::uint32_t state = 5;
  const auto noise = [&] {
    state = state * 1664525U + 1013904223U;
    return static_cast<float>(state >> 8) / 16777216.0F - 0.5F;
  };
  constexpr std::size_t kLength = 16000 * 12;
  constexpr std::size_t kMovesAt = 16000 * 6;
  std::vector<float> played(kLength);
  for (std::size_t i = 0; i < kLength; ++i) played[i] = 0.3F * voiced(i, 130.0F, 700.0F) + 0.002F * noise();
  RoomEchoCanceller canceller;
  // Echo heard and left: before the move (from 3 s), and from 2.5 s after it.
  double heard[2] = {0.0, 0.0};
  double left[2] = {0.0, 0.0};
  std::vector<float> mic(kLength + RoomEchoCanceller::kBlock, 0.0F);
  for (std::size_t i = 0; i < kLength; ++i) {
    const std::size_t delay = i < kMovesAt ? 6400 : 7360;
    if (i >= delay) mic[i] = echo_at(taps, played, i - delay);
  }
  for (std::size_t i = 0; i < mic.size(); ++i) {
    const float cleaned = canceller.process(mic[i], i < kLength ? played[i] : 0.0F);
    if (i < RoomEchoCanceller::kBlock) continue;
    const std::size_t at = i - RoomEchoCanceller::kBlock;
    const int part = at >= 16000 * 3 && at < kMovesAt ? 0 : at >= kMovesAt + 40000 && at < kLength ? 1 : -1;
    if (part < 0) continue;
    heard[part] += static_cast<double>(mic[at]) * mic[at];
    left[part] += static_cast<double>(cleaned) * cleaned;
  }
  EXPECT_GE(10.0 * std::log10(heard[0] / std::max(left[0], 1e-20)), 30.0) << "400 ms late";
  EXPECT_GE(10.0 * std::log10(heard[1] / std::max(left[1], 1e-20)), 30.0) << "moved to 460 ms";
  EXPECT_EQ(canceller.alignment(), 7360U - RoomEchoCanceller::kLead);
}

// The microphone's clock runs 208 ppm faster than the speaker's (48,010
// against 48,000 Hz): the echo, 60 ms late through a 200 ms tail, comes a
// little later every second. Without the delay following it, 22.7 dB of it
// was removed.
TEST(RoomEchoCanceller, FollowsAnEchoThatDriftsLater) {
  const std::vector<test::RoomTap> taps = test::room_response(960, 3200, 8);
  constexpr std::size_t kLength = 16000 * 10;
  constexpr double kStep = 48000.0 / 48010.0;
  std::vector<float> played(kLength);
  for (std::size_t i = 0; i < kLength; ++i) played[i] = 0.3F * voiced(i, 130.0F, 700.0F);
  RoomEchoCanceller canceller;
  double heard = 0.0, left = 0.0;
  for (std::size_t i = 0; i < kLength + RoomEchoCanceller::kBlock; ++i) {
    float echo = 0.0F;
    // What the microphone's sample i holds: the speaker's time i * kStep, between two samples.
    const double position = static_cast<double>(i) * kStep;
    for (const auto& [delay, gain] : taps) {
      const double p = position - static_cast<double>(delay);
      if (p < 0.0 || p + 1.0 >= static_cast<double>(kLength)) continue;
      const auto k = static_cast<std::size_t>(p);
      const auto frac = static_cast<float>(p - static_cast<double>(k));
      echo += gain * (played[k] + frac * (played[k + 1] - played[k]));
    }
    const float cleaned = canceller.process(echo, i < kLength ? played[i] : 0.0F);
    if (i >= 16000 * 4 && i < kLength) heard += static_cast<double>(echo) * echo;
    if (i >= 16000 * 4 + RoomEchoCanceller::kBlock) left += static_cast<double>(cleaned) * cleaned;
  }
  EXPECT_GE(10.0 * std::log10(heard / std::max(left, 1e-20)), 30.0);
}

}  // namespace
}  // namespace zun::audio
