/*
 * Pulls samples from the playback queue as an audio device would and checks the sound, the chunk
 * reports and the echo reference. Chunks go in at 24 kHz and come out at the output rate, while a
 * 16 kHz reference is written alongside. Most tests go through play(), which collects finished
 * chunks in a list; the last two render whole buffers from a locked queue and get reports through
 * a callback.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <thread>

#include "audio/playback.hpp"
#include "common/error.hpp"

namespace zun::audio {
namespace {

Pcm24kChunk chunk(std::string id, std::vector<std::int16_t> samples) { return {std::move(id), std::move(samples)}; }

// Plays one device buffer. Scaling by 32768 brings samples back to 16-bit units, so tests can
// compare whole numbers. Finished chunks are appended, so a list reused across calls keeps its
// earlier entries.
std::vector<float> play(Playback& playback, std::size_t frames, std::vector<PlaybackRendered>& finished) {
  std::vector<float> out;
  for (std::size_t i = 0; i < frames; ++i) out.push_back(playback.next_sample(finished) * 32768.0F);
  playback.end_buffer(std::nullopt);
  return out;
}

TEST(Playback, EmptyQueuePlaysSilenceAndStillFeedsTheReference) {
  Playback playback(48000);
  std::vector<PlaybackRendered> finished;
  for (float v : play(playback, 480, finished)) EXPECT_EQ(v, 0.0F);
  EXPECT_TRUE(finished.empty());
  // 480 frames at 48 kHz last 10 ms, which is 160 samples at the reference's 16 kHz.
  EXPECT_EQ(playback.reference()->written_until(), 160);
  EXPECT_EQ(playback.reference()->read(159), 0.0F);
}

// The echo reference is what the canceller holds the microphone against:
// the voice band must arrive whole, and nothing above 8 kHz may fold into it,
// for the microphone's side folds it differently.
TEST(Playback, TheReferenceKeepsTheVoiceBandAndNothingFoldsIntoIt) {
  struct Case {
    double tone_hz;
    double lowest_gain;
    double highest_gain;
  };
  // Without filtering, 10 kHz would fold to 6 kHz and 11 kHz to 5 kHz at the 16 kHz rate, inside
  // the voice band. A gain of 0.001 means 60 dB down.
  for (const Case& c : {Case{1000, 0.9, 1.1}, Case{5000, 0.7, 1.1}, Case{10000, 0.0, 0.001}, Case{11000, 0.0, 0.001}}) {
    SCOPED_TRACE(c.tone_hz);
    Playback playback(48000);
    std::vector<std::int16_t> tone(24000);
    for (std::size_t i = 0; i < tone.size(); ++i) {
      tone[i] = static_cast<std::int16_t>(std::lround(8000.0 * std::sin(2.0 * M_PI * c.tone_hz * static_cast<double>(i) / 24000.0)));
    }
    playback.enqueue(chunk("tone", tone));
    std::vector<PlaybackRendered> finished;
    play(playback, 48000, finished);
    double power = 0;
    // Samples 4000 to 11999 are the middle half of the second, away from the tone's start and end.
    // The divisor below is the RMS of a sine of amplitude 8000, about 0.173, so a gain of 1 means
    // unchanged.
    for (std::int64_t at = 4000; at < 12000; ++at) power += std::pow(playback.reference()->read(at), 2);
    const double gain = std::sqrt(power / 8000.0) / (8000.0 / 32768.0 / std::sqrt(2.0));
    EXPECT_GE(gain, c.lowest_gain);
    EXPECT_LE(gain, c.highest_gain);
  }
}

TEST(Playback, RefusesAnOutputRateOfZero) { EXPECT_THROW(Playback(0), Error); }

TEST(Playback, ReportsAChunkWhenItsLastSampleIsPlayed) {
  Playback playback(48000);
  playback.enqueue(chunk("a", std::vector<std::int16_t>(480, 1000)));
  playback.enqueue(chunk("b", std::vector<std::int16_t>(48, 1000)));
  playback.enqueue(chunk("empty", {}));
  // The empty chunk is not queued, and no report for it follows.
  EXPECT_EQ(playback.queued_chunks(), 2U);
  std::vector<PlaybackRendered> finished;
  // 480 samples at 24 kHz fill 960 frames at 48 kHz, so 959 frames do not finish the chunk. The
  // next frame brings the report, with 2 ms (48 / 24) still to play.
  play(playback, 959, finished);
  EXPECT_TRUE(finished.empty());
  play(playback, 1, finished);
  ASSERT_EQ(finished, (std::vector<PlaybackRendered>{{"a", 2, false}}));  // 48 samples still queued
  play(playback, 96, finished);
  ASSERT_EQ(finished.size(), 2U);
  EXPECT_EQ(finished[1], (PlaybackRendered{"b", 0, false}));
}

TEST(Playback, JoinsChunksWithoutAGap) {
  Playback playback(48000);
  playback.enqueue(chunk("a", {0, 1000}));
  playback.enqueue(chunk("b", {3000}));
  std::vector<PlaybackRendered> finished;
  // Each input sample covers two frames, the second midway to the next sample even across the
  // join: 1000 to 3000 gives 2000. The last sample has no successor, so it is held before silence
  // follows.
  EXPECT_EQ(play(playback, 7, finished), (std::vector<float>{0, 500, 1000, 2000, 3000, 3000, 0}));
  EXPECT_EQ(finished.size(), 2U);

  Playback native_rate(24000);
  native_rate.enqueue(chunk("c", {7, -7, 12}));
  EXPECT_EQ(play(native_rate, 4, finished), (std::vector<float>{7, -7, 12, 0}));
}

TEST(Playback, FlushDropsEveryQueuedChunkButNotTheReference) {
  Playback playback(48000);
  std::vector<PlaybackRendered> finished;
  playback.enqueue(chunk("a", std::vector<std::int16_t>(100, 5)));
  play(playback, 30, finished);
  playback.enqueue(chunk("b", std::vector<std::int16_t>(100, 5)));
  const std::int64_t rendered = playback.reference()->written_until();
  ASSERT_GT(rendered, 0);

  EXPECT_EQ(playback.flush(), (std::vector<PlaybackRendered>{{"a", 0, true}, {"b", 0, true}}));
  EXPECT_EQ(playback.flush_epoch(), 1U);
  // What was rendered before the flush is still heard from the speaker.
  EXPECT_EQ(playback.reference()->written_until(), rendered);
  EXPECT_NE(playback.reference()->read(rendered - 1), 0.0F);
  EXPECT_EQ(playback.queued_samples(), 0U);
  EXPECT_TRUE(playback.flush().empty());
  EXPECT_EQ(playback.flush_epoch(), 2U);

  // Playback resumes from a clean start.
  playback.enqueue(chunk("c", {100, 200}));
  // The first frame is exactly 100: nothing is blended in from the flushed samples of value 5.
  EXPECT_EQ(play(playback, 4, finished), (std::vector<float>{100, 150, 200, 200}));
}

TEST(Playback, RenderWritesEveryChannelAndReportsAfterUnlocking) {
  Locked<Playback> shared(24000);
  shared.with_lock([](Playback& p) { p.enqueue(chunk("a", {16384, -16384, 0x7fff})); });
  std::vector<std::int16_t> buffer(7, 99);  // three stereo frames and a partial one
  std::vector<PlaybackRendered> scratch;
  std::vector<std::string> reported;
  render_playback_buffer<std::int16_t>(shared, buffer, 2, scratch, [&](const PlaybackRendered& r) {
    // The lock must be free here: a report may queue or flush.
    shared.with_lock([](Playback& p) { (void)p.queued_samples(); });
    reported.push_back(r.chunk_id);
  });
  EXPECT_EQ(buffer, (std::vector<std::int16_t>{16384, 16384, -16384, -16384, 32767, 32767, 0}));
  EXPECT_EQ(reported, std::vector<std::string>{"a"});

  std::vector<std::uint16_t> unsigned_buffer(2);
  shared.with_lock([](Playback& p) { p.enqueue(chunk("b", {-32768, 0})); });
  render_playback_buffer<std::uint16_t>(shared, unsigned_buffer, 1, scratch, nullptr);
  // Unsigned output is shifted up by 32768, so silence sits at mid-scale. A null report callback
  // is accepted.
  EXPECT_EQ(unsigned_buffer, (std::vector<std::uint16_t>{0, 32768}));
}

TEST(Playback, EveryChunkIsReportedExactlyOnceWhilePlayingAndFlushing) {
  auto shared = std::make_shared<Locked<Playback>>(48000);
  std::mutex reports_mutex;
  std::map<std::string, int> reports;
  auto count = [&](const PlaybackRendered& r) {
    std::lock_guard lock(reports_mutex);
    ++reports[r.chunk_id];
  };
  std::atomic<bool> stop{false};
  std::thread device([&] {
    std::vector<float> buffer(256);
    std::vector<PlaybackRendered> scratch;
    while (!stop) render_playback_buffer<float>(*shared, buffer, 2, scratch, count);
  });
  constexpr int kChunks = 400;
  for (int i = 0; i < kChunks; ++i) {
    shared->with_lock([&](Playback& p) { p.enqueue(chunk(std::to_string(i), std::vector<std::int16_t>(40, 1))); });
    if (i % 7 == 6) {
      for (const auto& r : shared->with_lock([](Playback& p) { return p.flush(); })) count(r);
    }
    if (i % 50 == 0) std::this_thread::yield();
  }
  // Empties the queue before the device stops, since a chunk left there would be reported by
  // neither side. The join then lets the map be read without its mutex.
  for (const auto& r : shared->with_lock([](Playback& p) { return p.flush(); })) count(r);
  stop = true;
  device.join();
  ASSERT_EQ(reports.size(), static_cast<std::size_t>(kChunks));
  for (const auto& [id, times] : reports) EXPECT_EQ(times, 1) << id;
}

}  // namespace
}  // namespace zun::audio
