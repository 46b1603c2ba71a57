/*
 * Drives the engine, and then the capture pipeline alone, with sound that the tests make
 * themselves. Microphone buffers are pushed in through the fake host and speaker buffers pulled
 * out, so sound advances only when a test moves a buffer. Capture turns device buffers into
 * numbered frames of 320 samples at 16 kHz while the gate is open; playback takes 24 kHz chunks
 * and reports each as played or flushed. Both kinds of report are collected in vectors and
 * compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "audio/capture.hpp"
#include "audio/engine.hpp"
#include "common/base64.hpp"
#include "support/fake_audio_host.hpp"

namespace zun::audio {
namespace {

using test::FakeAudioHost;

// Interleaved sine with the same value in every channel. At 48 kHz a step of 0.0654 radians is
// about 500 Hz, so 480 frames hold almost exactly five periods and buffers that each start at
// phase zero still join smoothly.
std::vector<float> tone(std::size_t frames, std::size_t channels, float amplitude = 0.3F) {
  std::vector<float> out;
  for (std::size_t i = 0; i < frames; ++i) {
    const float v = amplitude * std::sin(0.0654F * static_cast<float>(i));
    for (std::size_t c = 0; c < channels; ++c) out.push_back(v);
  }
  return out;
}

// Writes the low byte first, as PCM16LE wants: 1000 is 0x03e8 and becomes e8 03.
std::string pcm_base64(std::size_t samples, std::int16_t value = 1000) {
  Bytes bytes;
  for (std::size_t i = 0; i < samples; ++i) {
    bytes.push_back(static_cast<std::uint8_t>(value & 0xff));
    bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xff));
  }
  return base64_encode(bytes);
}

class AudioEngineTest : public ::testing::Test {
 protected:
  AudioEngineTest() {
    host->add(Direction::input, {"Mic", FakeAudioHost::config(48000, 2)}, true);
    host->add(Direction::output, {"Speaker", FakeAudioHost::config(48000, 2)}, true);
  }

  // The callbacks append without a lock, and the tests read the vectors right after feeding or
  // pulling, so the reports must have been delivered by the time the host call returns.
  void start(EngineConfig config = {}) {
    engine.start(
        config, [this](const AudioCaptureFrameEvent& e) { frames.push_back(e); },
        [this](const PlaybackRendered& r) { rendered.push_back(r); });
  }

  // Feeds `seconds` of microphone in buffers of 480 stereo frames.
  void feed(double seconds, std::size_t buffer_frames = 480) {
    // 0.1 s is 4,800 frames, or ten buffers; the last is cut short when the total does not divide
    // evenly. A failed assertion leaves only this helper, not the test that called it.
    const auto total = static_cast<std::size_t>(seconds * 48000);
    for (std::size_t done = 0; done < total; done += buffer_frames) {
      ASSERT_TRUE(host->feed(tone(std::min(buffer_frames, total - done), 2)));
    }
  }

  std::vector<std::uint64_t> seqs() const {
    std::vector<std::uint64_t> out;
    for (const auto& f : frames) out.push_back(f.seq);
    return out;
  }

  // Declared before engine, which is built from it.
  std::shared_ptr<FakeAudioHost> host = std::make_shared<FakeAudioHost>();
  ZunAudioEngine engine{host};
  std::vector<AudioCaptureFrameEvent> frames;
  std::vector<PlaybackRendered> rendered;
};

std::vector<std::uint64_t> iota(std::uint64_t from, std::uint64_t to) {
  std::vector<std::uint64_t> out;
  for (auto i = from; i < to; ++i) out.push_back(i);
  return out;
}

// 48,000 device frames become 16,000 samples, and 16,000 / 320 = 50.
TEST_F(AudioEngineTest, OneSecondOfStereo48kGivesFiftyFrames) {
  start();
  feed(1.0);
  ASSERT_EQ(seqs(), iota(0, 50));
  for (const auto& f : frames) {
    EXPECT_EQ(f.samples, 320U);
    EXPECT_EQ(f.sample_rate, 16000U);
    EXPECT_EQ(base64_decode(f.pcm16_base64)->size(), 640U);
    EXPECT_TRUE(std::isfinite(f.rms));
  }
  EXPECT_GT(frames.back().rms, 0.01F);  // the tone gets through once the gain has risen
}

TEST_F(AudioEngineTest, MutingMidFrameDiscardsThePartialFrameAndKeepsNumbering) {
  start();
  feed(0.1);  // 5 frames
  ASSERT_EQ(frames.size(), 5U);
  ASSERT_TRUE(host->feed(tone(480, 2)));  // half a frame begun (160 of 320 samples)
  // Half a second would be 25 frames. None may arrive while muted, and none may use up a number,
  // so the first frame after unmuting is 5.
  engine.set_muted(true);
  feed(0.5);
  EXPECT_EQ(frames.size(), 5U);
  engine.set_muted(false);
  feed(0.1);  // the half frame is gone: 5 whole frames from here
  EXPECT_EQ(seqs(), iota(0, 10));
}

TEST_F(AudioEngineTest, PushToTalkOpensOnlyWhilePressed) {
  start({VoiceInputMode::push_to_talk, false, 0});
  feed(0.2);
  EXPECT_TRUE(frames.empty());
  engine.set_ptt_active(true);
  feed(0.2);
  EXPECT_EQ(seqs(), iota(0, 10));
  engine.set_ptt_active(false);
  feed(0.2);
  EXPECT_EQ(frames.size(), 10U);

  // Reads the epoch under the gate's lock. The value to compare with is taken after the restart,
  // so nothing the restart does to the gate can count as a change.
  const auto epoch = [&] { return engine.gate()->with_lock([](GateState& g) { return g.epoch(); }); };
  engine.stop();
  start();
  const auto before = epoch();
  engine.set_ptt_active(true);  // hands-free: openness cannot change
  engine.set_ptt_active(false);
  EXPECT_EQ(epoch(), before);
}

TEST_F(AudioEngineTest, AFrameCompletedInTheBufferOfAGateChangeIsDropped) {
  engine.start(
      {},
      [this](const AudioCaptureFrameEvent& e) {
        frames.push_back(e);
        // The gate is changed from inside the capture callback, so the engine has to allow such
        // calls while it is still working through a buffer.
        if (e.seq == 1) {  // close and reopen while this buffer is being processed
          engine.set_muted(true);
          engine.set_muted(false);
        }
      },
      nullptr);
  ASSERT_TRUE(host->feed(tone(960 * 2, 2)));  // frames 0..3 in one buffer
  EXPECT_EQ(seqs(), iota(0, 2));
  feed(0.1);
  // The numbering runs on across the gate change: 0.1 s adds five frames, 2 to 6.
  EXPECT_EQ(seqs(), iota(0, 7));
}

// The config given to start decides the gate. Its default is unmuted and overrides the earlier
// set_muted(true); a config with muted set keeps the gate shut from the first buffer.
TEST_F(AudioEngineTest, StartOptionsReplaceTheGateAndAMuteBeforeStart) {
  engine.set_muted(true);
  start();
  feed(0.1);
  EXPECT_EQ(frames.size(), 5U);
  engine.stop();
  frames.clear();
  start({VoiceInputMode::hands_free, true, 0});
  feed(0.1);
  EXPECT_TRUE(frames.empty());
}

TEST_F(AudioEngineTest, PlaybackCommandsAndTheirReports) {
  // The inner catch checks the text and rethrows, so that EXPECT_THROW still sees the type; a call
  // that does not throw fails too.
  EXPECT_THROW(
      {
        try {
          engine.enqueue_pcm24k("a", pcm_base64(480));
        } catch (const Error& e) {
          EXPECT_STREQ(e.what(), "engine stopped");
          throw;
        }
      },
      Error);
  EXPECT_EQ(engine.flush_playback(), 0U);
  start();
  // These decode to zero, one and three bytes: nothing at all, or half a sample left over.
  for (const std::string text : {"", "AA==", "AAAA"}) {
    try {
      engine.enqueue_pcm24k("odd", text);
      ADD_FAILURE() << text;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "expected nonempty PCM16LE") << text;
    }
  }
  EXPECT_THROW(engine.enqueue_pcm24k("bad", "not base64!"), Error);
  EXPECT_EQ(engine.enqueue_pcm24k("a", pcm_base64(480)), 480U);
  EXPECT_EQ(engine.enqueue_pcm24k("b", pcm_base64(10)), 10U);
  EXPECT_EQ(engine.enqueue_pcm24k("c", pcm_base64(10)), 10U);
  // Counts chunks, not the 500 samples they hold, and reports them in the order they were queued.
  EXPECT_EQ(engine.flush_playback(), 3U);
  EXPECT_EQ(rendered, (std::vector<PlaybackRendered>{{"a", 0, true}, {"b", 0, true}, {"c", 0, true}}));

  rendered.clear();
  engine.enqueue_pcm24k("played", pcm_base64(480, 16384));
  // 480 samples at 24 kHz last 20 ms, which is 960 frames at 48 kHz, so this pull just finishes
  // the chunk. 16384 / 32768 gives 0.5, copied to both channels.
  const auto out = host->pull<float>(960 * 2);
  ASSERT_TRUE(out);
  EXPECT_FLOAT_EQ((*out)[0], 0.5F);
  EXPECT_FLOAT_EQ((*out)[1], 0.5F);
  EXPECT_EQ(rendered, (std::vector<PlaybackRendered>{{"played", 0, false}}));

  rendered.clear();
  engine.enqueue_pcm24k("left", pcm_base64(48));
  start();  // a restart stops first: what was queued is reported dropped
  EXPECT_EQ(rendered, (std::vector<PlaybackRendered>{{"left", 0, true}}));
  engine.enqueue_pcm24k("at stop", pcm_base64(48));
  engine.stop();
  // A second stop finds nothing to drop and must not report again: the two entries are "left" and
  // "at stop".
  engine.stop();
  EXPECT_EQ(rendered.size(), 2U);
  EXPECT_EQ(rendered[1], (PlaybackRendered{"at stop", 0, true}));
  EXPECT_EQ(host->live_streams(), 0);
}

TEST_F(AudioEngineTest, DeviceListingIdsAndChoice) {
  // Devices of the same name are told apart by the number at the end of the id. One without a
  // configuration is still listed, with no sample rate; one without a name is left out, hence
  // three of four inputs.
  host->add(Direction::input, {"USB Mic", FakeAudioHost::config(44100, 1, "i16")});
  host->add(Direction::input, {"USB Mic", std::nullopt});
  host->add(Direction::input, {std::nullopt, FakeAudioHost::config(48000, 1)});
  auto list = engine.list_audio_devices();
  ASSERT_EQ(list.inputs.size(), 3U);
  EXPECT_EQ(list.inputs[0].id, "in:Mic:0");
  EXPECT_TRUE(list.inputs[0].is_default);
  EXPECT_EQ(list.inputs[1].id, "in:USB Mic:0");
  EXPECT_EQ(list.inputs[1].sample_rate, 44100U);
  EXPECT_EQ(list.inputs[1].channels, 1U);
  EXPECT_EQ(list.inputs[2].id, "in:USB Mic:1");
  EXPECT_EQ(list.inputs[2].sample_rate, std::nullopt);
  EXPECT_EQ(list.selected_input_id, "in:Mic:0");
  EXPECT_EQ(list.selected_output_id, "out:Speaker:0");

  engine.select_audio_devices("in:USB Mic:0", "out:Speaker:0");
  start();
  try {
    engine.select_audio_devices(std::nullopt, std::nullopt);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "stop before changing devices");
  }
  // The speaker is opened before the microphone.
  EXPECT_EQ(host->opened(), (std::vector<std::string>{"out:Speaker", "in:USB Mic"}));
  engine.stop();

  // A chosen device that is absent stays selected in the listing, and start fails rather than
  // falling back to the default. Passing nullopt, as for the output here, does mean the default.
  engine.select_audio_devices("in:Gone:0", std::nullopt);
  list = engine.list_audio_devices();
  EXPECT_EQ(list.selected_input_id, "in:Gone:0");
  EXPECT_EQ(list.selected_output_id, "out:Speaker:0");
  try {
    start();
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "input device unavailable");
  }
  EXPECT_FALSE(engine.running());
}

// One bad pair of devices and the text start must fail with; nullopt stands for a device that has
// no default configuration.
struct StartFailure {
  const char* what;
  std::optional<StreamConfig> input;
  std::optional<StreamConfig> output;
  const char* error;
};

TEST(AudioEngineStart, FailsWithTheRightTextAndLeavesNoSession) {
  const StartFailure cases[] = {
      {"u8 microphone", FakeAudioHost::config(48000, 1, "u8"), FakeAudioHost::config(48000, 2), "unsupported PCM format u8"},
      {"i64 speaker", FakeAudioHost::config(48000, 1), FakeAudioHost::config(48000, 2, "i64"), "unsupported PCM format i64"},
      {"speaker at rate 0", FakeAudioHost::config(48000, 1), FakeAudioHost::config(0, 2), "audio thread stopped"},
      {"microphone at rate 0", FakeAudioHost::config(0, 1), FakeAudioHost::config(48000, 2), "audio thread stopped"},
      {"no configuration", std::nullopt, FakeAudioHost::config(48000, 2), "no default stream configuration"},
  };
  for (const auto& c : cases) {
    auto host = std::make_shared<FakeAudioHost>();
    host->add(Direction::input, {"Mic", c.input}, true);
    host->add(Direction::output, {"Speaker", c.output}, true);
    ZunAudioEngine engine(host);
    try {
      engine.start({}, nullptr, nullptr);
      ADD_FAILURE() << c.what;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), c.error) << c.what;
    }
    EXPECT_FALSE(engine.running()) << c.what;
    // Whichever side fails, the other side's stream must not stay open.
    EXPECT_EQ(host->live_streams(), 0) << c.what;
  }

  auto empty = std::make_shared<FakeAudioHost>();
  ZunAudioEngine engine(empty);
  try {
    engine.start({}, nullptr, nullptr);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "input device unavailable");
  }
  // The echo figures are computed without devices, so they come out as usual; only the count of
  // zero and ok show that nothing was found.
  const auto result = engine::run_loopback_diagnostic(*empty, 1000);
  EXPECT_EQ(result.devices_found, 0U);
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.synthetic);
  EXPECT_NEAR(result.input_rms, 0.133F, 0.005F);
  EXPECT_GT(result.aec_attenuation_db, 15.0F);
}

// The pipeline on its own, for what the engine does not show.
TEST(CapturePipeline, ReferenceDelayIsCapped) {
  auto gate = std::make_shared<Locked<GateState>>();
  auto make = [&](std::uint32_t delay_ms) {
    return CapturePipeline(16000, 1, std::make_shared<Locked<Playback>>(16000), gate, delay_ms, nullptr);
  };
  // 750 ms at 16 kHz would be 12,000 samples; the cap holds it to 8,000, or 500 ms.
  EXPECT_EQ(make(750).reference_delay_length(), 8000U);
  EXPECT_EQ(make(0).reference_delay_length(), 0U);
}

// The speaker's sound reaches the microphone 25 ms late; once learnt, the
// echo stays removed when the agent is interrupted and speaks again.
TEST(CapturePipeline, TheEchoLearntBeforeAFlushStaysRemovedAfterIt) {
  auto gate = std::make_shared<Locked<GateState>>();
  auto playback = std::make_shared<Locked<Playback>>(16000);
  std::vector<float> frame_rms;
  CapturePipeline pipeline(16000, 1, playback, gate, 0,
                           [&](const AudioCaptureFrameEvent& e) { frame_rms.push_back(e.rms); });
  std::uint32_t state = 5;
  auto noise = [&](std::size_t n) {
    std::vector<std::int16_t> samples(n);
    for (auto& s : samples) {
      state = state * 1664525U + 1013904223U;
      // The shift by 19 leaves values from -4096 to 4095, an eighth of full scale.
      s = static_cast<std::int16_t>(static_cast<std::int32_t>(state) >> 19);
    }
    return samples;
  };
  // A ring of 400 samples, 25 ms at 16 kHz, stands for the air. Each slot is read before it is
  // overwritten, so what is heard is what was played 400 samples earlier, at half the level.
  constexpr std::size_t kLate = 400;
  std::vector<float> in_the_air(kLate, 0.0F);
  std::size_t air = 0;
  std::vector<PlaybackRendered> finished;
  auto play_and_hear = [&](std::size_t frames) {
    for (std::size_t f = 0; f < frames; ++f) {
      std::vector<float> heard(320);
      // Each round plays 320 samples first and then hands the pipeline what the microphone heard,
      // so the reference is there before its echo. The playback lock is released in between, since
      // the pipeline shares that playback.
      playback->with_lock([&](Playback& p) {
        p.begin_buffer();
        for (auto& v : heard) {
          const float played = p.next_sample(finished);
          v = 0.5F * in_the_air[air];
          in_the_air[air] = played;
          air = (air + 1) % kLate;
        }
        p.end_buffer(std::nullopt);
      });
      pipeline.process_buffer(std::span<const float>(heard));
    }
  };
  // The end is excluded and must lie above `from`, or the division is by zero.
  auto mean_rms = [&](std::size_t from, std::size_t to) {
    float sum = 0.0F;
    for (std::size_t i = from; i < to; ++i) sum += frame_rms[i];
    return sum / static_cast<float>(to - from);
  };

  playback->with_lock([&](Playback& p) { p.enqueue({"first", noise(16000 * 5)}); });
  play_and_hear(200);
  // Heard, as the echo arrived before the canceller had learnt anything
  // (the level control lets it through but lifts none of it: 0.036 at the
  // microphone).
  const float echo_heard = *std::max_element(frame_rms.begin(), frame_rms.begin() + 10);

  playback->with_lock([&](Playback& p) {
    p.flush();
    p.enqueue({"second", noise(16000 * 2)});
  });
  // Taken before more is played, so the mean covers only the 15 frames (0.3 s) after the flush.
  // Too short a time to hide a fresh start: an echo that had to be learnt again would raise it.
  const std::size_t flushed_at = frame_rms.size();
  play_and_hear(15);
  EXPECT_GT(echo_heard, 0.01F);
  EXPECT_LT(mean_rms(flushed_at, frame_rms.size()), echo_heard / 10) << "echo heard at first: " << echo_heard;
}

// The left channel carries v and the right 0, so their average is v / 2, which is what the mono
// pipeline gets directly. Each makes ten frames from 3,200 samples; stereo runs first, so events 0
// to 9 are its own and 10 to 19 are mono's. Integer halving drops a fraction, hence the tolerance.
TEST(CapturePipeline, DownMixesChannelsAndIgnoresATrailingPartialFrame) {
  auto gate = std::make_shared<Locked<GateState>>();
  std::vector<AudioCaptureFrameEvent> events;
  auto playback = std::make_shared<Locked<Playback>>(16000);
  CapturePipeline stereo(16000, 2, playback, gate, 0, [&](const AudioCaptureFrameEvent& e) { events.push_back(e); });
  CapturePipeline mono(16000, 1, playback, gate, 0, [&](const AudioCaptureFrameEvent& e) { events.push_back(e); });
  std::vector<std::int16_t> left_only;
  std::vector<std::int16_t> half;
  for (int i = 0; i < 3200; ++i) {
    const auto v = static_cast<std::int16_t>(8000.0F * std::sin(0.2F * static_cast<float>(i)));
    left_only.push_back(v);
    left_only.push_back(0);
    half.push_back(static_cast<std::int16_t>(v / 2));
  }
  left_only.push_back(1234);  // half a frame: ignored
  stereo.process_buffer(std::span<const std::int16_t>(left_only));
  mono.process_buffer(std::span<const std::int16_t>(half));
  ASSERT_EQ(events.size(), 20U);
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_NEAR(events[i].rms, events[10 + i].rms, 1e-3F) << i;
  }
}

}  // namespace
}  // namespace zun::audio
