#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>
#include <vector>

#include "audio/capture.hpp"
#include "audio/echo_reference.hpp"
#include "audio/playback.hpp"

namespace zun::audio {
namespace {

TEST(EchoReferenceTimeline, ReadsWhatWasPlayedAtAPositionAndSilenceElsewhere) {
  EchoReferenceTimeline timeline;
  EXPECT_EQ(timeline.read(0), 0.0F);  // nothing written yet
  timeline.write(1000, 0.1F);
  timeline.write(1001, 0.2F);
  timeline.write(1005, 0.5F);   // a gap: nothing played between
  timeline.write(1001, 0.25F);  // placed again later: replaced
  const std::int64_t newest = 1000 + static_cast<std::int64_t>(EchoReferenceTimeline::kCapacity);
  struct Case {
    std::int64_t position;
    float expected;
  };
  for (const Case c : {Case{1000, 0.1F}, Case{1001, 0.25F}, Case{1003, 0.0F}, Case{1005, 0.5F}, Case{1006, 0.0F},
                       Case{999, 0.0F}}) {
    EXPECT_EQ(timeline.read(c.position), c.expected) << c.position;
  }
  timeline.write(newest, 0.7F);
  EXPECT_EQ(timeline.read(newest), 0.7F);
  EXPECT_EQ(timeline.read(1005), 0.0F) << "older than the timeline holds";
}

TEST(TimelineCursor, CountsAndMovesOnlyWhenReadingsAgreeItIsOff) {
  TimelineCursor cursor;
  cursor.observe(std::nullopt);
  EXPECT_EQ(cursor.next(), 0);
  cursor.observe(5000);  // the first reading places it
  EXPECT_EQ(cursor.position(), 5000);
  auto buffer = [&](std::int64_t off) {
    for (int i = 0; i < 160; ++i) cursor.next();
    cursor.observe(cursor.position() + off);
    return cursor.position();
  };
  // Readings that wander (a coarse device pointer) never move it.
  std::int64_t at = cursor.position();
  for (const std::int64_t off : {40, -30, 90, 10, 60, -70}) {
    at += 160;
    EXPECT_EQ(buffer(off), at) << off;
  }
  // Three that agree do: an underrun, placed by the smallest of them.
  buffer(802);
  buffer(800);
  EXPECT_EQ(buffer(801), at + 3 * 160 + 800);
  // After readings on time for a while, a break is believed at its second
  // reading; one reading alone is not.
  for (int i = 0; i < TimelineCursor::kOnTimeToTrust; ++i) buffer(i % 2);
  at = cursor.position();
  EXPECT_EQ(buffer(-960), at + 160);
  EXPECT_EQ(buffer(0), at + 320);
  for (int i = 0; i < TimelineCursor::kOnTimeToTrust; ++i) buffer(i % 2);
  at = cursor.position();
  buffer(-960);
  EXPECT_EQ(buffer(-960), at + 320 - 960);
}

// A sound server's readings, as PulseAudio's were seen through ALSA's pulse
// plugin: they wander around the count in steps that hold, creep away from it
// while the server smooths its latency, and jump for one reading alone. None
// of that is the echo moving, and following it moved the echo path the
// canceller learnt every second or so. A break that holds is still followed.
TEST(TimelineCursor, ASoundServersWanderingReadingsNeverMoveItAndABreakThatHoldsDoes) {
  struct Case {
    const char* what;
    std::vector<std::int64_t> offs;  // each buffer's reading against the stream's count
    std::int64_t moved;
  };
  std::vector<std::int64_t> steps, creep, outliers, jittered_break;
  for (int i = 0; i < 60; ++i) steps.push_back(i < 20 ? 12 : i < 40 ? -5 : 17);
  for (int i = 0; i < 300; ++i) creep.push_back(-i / 2);
  for (int i = 0; i < 60; ++i) outliers.push_back(i % 20 == 19 ? -96 : i % 3);
  for (int i = 0; i < 20; ++i) jittered_break.push_back(i < 10 ? i % 3 : 320 + (i % 2 ? 17 : -11));
  for (const Case& c : {Case{"steps of jitter that hold", steps, 0}, Case{"creeping 150 samples away", creep, 0},
                        Case{"one reading far off now and then", outliers, 0},
                        Case{"a break of 20 ms with jitter", jittered_break, 309}}) {
    TimelineCursor cursor;
    cursor.observe(1000);
    std::int64_t counted = 1000;
    for (const std::int64_t off : c.offs) {
      for (int i = 0; i < 160; ++i) cursor.next();
      counted += 160;
      cursor.observe(counted + off);
    }
    EXPECT_EQ(cursor.position(), counted + c.moved) << c.what;
  }
}

// A room where the speaker's sound comes back 25 ms later, by the sample
// clock of one device pair at 16 kHz. The playback thread renders in bursts
// and stalls twice long enough for the speaker to run dry; the capture
// thread reads late and irregularly. The echo path stays where it is, so
// once learnt the echo stays removed through all of it.
TEST(CapturePipeline, TheEchoStaysRemovedThroughBurstsAndUnderruns) {
  constexpr std::int64_t kTickNs = 62'500;  // one 16 kHz sample
  constexpr std::int64_t kOrigin = 7'000'000'000;
  constexpr std::size_t kLate = 400;
  constexpr std::size_t kBuffer = 160;
  auto gate = std::make_shared<Locked<GateState>>();
  auto playback = std::make_shared<Locked<Playback>>(16000);
  std::vector<float> frame_rms;
  CapturePipeline pipeline(16000, 1, playback, gate, 0,
                           [&](const AudioCaptureFrameEvent& e) { frame_rms.push_back(e.rms); });
  std::uint32_t state = 9;
  std::vector<std::int16_t> voice(24000 * 12);
  for (auto& s : voice) {
    state = state * 1664525U + 1013904223U;
    s = static_cast<std::int16_t>(static_cast<std::int32_t>(state) >> 19);
  }
  playback->with_lock([&](Playback& p) { p.enqueue({"agent", voice}); });

  std::deque<float> speaker;  // rendered, not yet played
  std::vector<float> played;
  std::vector<float> heard;
  std::vector<PlaybackRendered> finished;
  std::vector<float> rendered(kBuffer);
  std::size_t capture_from = 0;
  std::size_t next_capture = 320;
  const std::size_t ticks = 16000 * 10;
  std::vector<std::size_t> underruns_at;
  bool ran_dry = false;
  for (std::size_t tick = 0; tick < ticks; ++tick) {
    const std::int64_t now = kOrigin + static_cast<std::int64_t>(tick) * kTickNs;
    const bool stalled = (tick >= 16000 * 4 && tick < 16000 * 4 + 2400) || (tick >= 16000 * 6 && tick < 16000 * 6 + 4000);
    if (!stalled && speaker.size() < 2 * kBuffer) {
      for (int burst = 0; burst < 4; ++burst) {
        const std::int64_t reaches_speaker = now + static_cast<std::int64_t>(speaker.size()) * kTickNs;
        render_playback_buffer<float>(*playback, rendered, 1, finished, nullptr, [&] { return std::optional{reaches_speaker}; });
        speaker.insert(speaker.end(), rendered.begin(), rendered.end());
      }
    }
    if (speaker.empty() && !ran_dry) underruns_at.push_back(tick);
    ran_dry = speaker.empty();
    float out = 0.0F;
    if (!speaker.empty()) {
      out = speaker.front();
      speaker.pop_front();
    }
    played.push_back(out);
    float mic = 0.0F;
    if (tick >= kLate) mic = 0.5F * played[tick - kLate] - 0.2F * (tick >= kLate + 37 ? played[tick - kLate - 37] : 0.0F);
    heard.push_back(mic);
    if (tick + 1 == next_capture) {
      pipeline.process_buffer(std::span<const float>(heard.data() + capture_from, tick + 1 - capture_from),
                              kOrigin + static_cast<std::int64_t>(capture_from) * kTickNs);
      capture_from = tick + 1;
      next_capture += (capture_from / 320) % 3 == 0 ? 960 : 160;  // late, then catching up
    }
  }
  ASSERT_EQ(underruns_at.size(), 2U) << "the speaker ran dry twice";

  auto mean_rms = [&](std::size_t from, std::size_t to) {  // in 20 ms frames
    to = std::min(to, frame_rms.size());
    float sum = 0.0F;
    for (std::size_t i = from; i < to; ++i) sum += frame_rms[i];
    return sum / static_cast<float>(to - from);
  };
  // The echo as it arrived before the canceller had learnt anything; the
  // level control does not raise what is mostly the speaker's echo.
  const float echo_heard = *std::max_element(frame_rms.begin(), frame_rms.begin() + 10);
  const float before = mean_rms(150, 200);
  const float after = mean_rms(400, 500);
  EXPECT_GT(echo_heard, 0.01F);
  EXPECT_LT(before, echo_heard / 30) << "learnt before the underruns";
  EXPECT_LT(after, echo_heard / 30) << "after them; before: " << before;
}

}  // namespace
}  // namespace zun::audio
