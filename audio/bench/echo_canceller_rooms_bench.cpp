// The call's echo canceller beside libspeexdsp alone and
// webrtc-audio-processing alone, on the same signals: three rooms (0.2 s of
// reverberation at 1 m, 0.5 s at 2 m, 0.9 s at 3 m, the echo 1 to 4 dB below
// what is played), a device delay nobody reports (drawn between 40 and 200 ms
// for each scene) that a re-buffering moves, speech from espeak-ng (a
// speech-like buzz when it is missing) and white noise, the person speaking
// over the agent, the person moving (a changed room). Prints each figure
// beside its floor; asserts nothing.
#include <speex/speex_resampler.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "audio/room_echo_canceller.hpp"
#include "common/child_process.hpp"
#include "support/room_impulse.hpp"
#include "support/speex_alone_canceller.hpp"

namespace {

using Signal = std::vector<float>;
constexpr int kRate = 16000;
constexpr int kFrame = 160;  // every canceller is fed 10 ms at a time
// Any fraction of a sample is cut off, not rounded. at(0.25) is 4000.
std::size_t at(double seconds) { return static_cast<std::size_t>(seconds * kRate); }
// Takes a ratio of powers. Amplitude gains are turned into decibels with 20 * log10 where they are
// printed.
double db(double ratio) { return 10.0 * std::log10(ratio); }

void scale_to_rms(Signal& s, float rms) {
  // The tiny start value keeps the division below finite when the signal is all zeros.
  double power = 1e-20;
  for (float v : s) power += static_cast<double>(v) * v;
  const double now = std::sqrt(power / static_cast<double>(s.size()));
  for (float& v : s) v = static_cast<float>(v * rms / now);
}

// A voice from espeak-ng at 16 kHz; empty when it cannot be had.
Signal spoken(const std::string& voice, const std::string& pitch, const std::string& text) {
  zun::ChildOutput out;
  try {
    // A failed run ends in an empty signal rather than an error, which makes main fall back to the
    // buzz.
    out = zun::run_child({.argv = {"espeak-ng", "-v", voice, "-p", pitch, "--stdout", text},
                          .limit = std::chrono::seconds(60),
                          .output_cap = 16 << 20});
  } catch (const zun::Error&) {
    return {};
  }
  // The first 44 bytes are taken as the WAV header, so output no longer than that holds no
  // samples. What follows is read as 16-bit mono.
  if (out.output.size() <= 44) return {};
  Signal wide((out.output.size() - 44) / 2);
  for (std::size_t i = 0; i < wide.size(); ++i) {
    std::int16_t v = 0;
    std::memcpy(&v, out.output.data() + 44 + 2 * i, 2);
    wide[i] = static_cast<float>(v) / 32768.0F;
  }
  int error = 0;
  // The source rate is given as 22050 Hz here and not read from the header, so it must match what
  // espeak-ng writes. The deleter frees the resampler state on return.
  std::unique_ptr<SpeexResamplerState, decltype(&speex_resampler_destroy)> resampler(
      speex_resampler_init(1, 22050, kRate, 8, &error), &speex_resampler_destroy);
  // One second in, 22050 samples, gives room for 16000 plus 16 spare ones, because the resampler
  // may round the count up.
  Signal out16(wide.size() * kRate / 22050 + 16);
  spx_uint32_t in_length = static_cast<spx_uint32_t>(wide.size());
  spx_uint32_t out_length = static_cast<spx_uint32_t>(out16.size());
  // Both lengths go in as capacities and come back as the samples read and written, which is why
  // the output is cut to out_length afterwards.
  speex_resampler_process_float(resampler.get(), 0, wide.data(), &in_length, out16.data(), &out_length);
  out16.resize(out_length);
  return out16;
}

// Voiced syllables with pauses, for a machine without espeak-ng.
Signal buzz(std::size_t length, float pitch_hz, std::uint32_t seed) {
  // The seed is fixed by the caller, so a voice is the same on each run with the same standard
  // library.
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> uniform(0.0F, 1.0F);
  Signal out(length, 0.0F);
  float y1 = 0, y2 = 0;
  std::size_t i = 0;
  while (i < length) {
    // Each syllable lasts 0.12 to 0.32 s and draws its own pitch, within 20 % of pitch_hz, and its
    // own resonance between 300 and 1200 Hz.
    const std::size_t syllable = at(0.12 + 0.2 * uniform(random));
    const float pitch = pitch_hz * (0.8F + 0.4F * uniform(random));
    const float formant = 300.0F + 900.0F * uniform(random);
    const float r = 0.97F;
    // Coefficient of a two-pole resonator that rings at the formant frequency. The ringing dies
    // away only while r stays below 1.
    const float c = 2.0F * r * std::cos(2.0F * static_cast<float>(M_PI) * formant / kRate);
    double phase = 0;
    for (std::size_t k = 0; k < syllable && i < length; ++k, ++i) {
      phase += pitch / kRate;
      float excitation = 0.0F;
      if (phase >= 1.0) {
        // Subtracting 1 instead of resetting to 0 keeps the leftover fraction, so the average
        // pitch is exact. At 120 Hz the phase grows by 0.0075 a sample and a pulse comes every 133
        // or 134 samples.
        phase -= 1.0;
        excitation = 1.0F;
      }
      const float y = excitation + c * y1 - r * r * y2;
      y2 = y1;
      y1 = y;
      // A half sine over the syllable fades it in from zero and out again, so its edges do not
      // click. The resonator state itself stays unfaded.
      out[i] = y * std::sin(static_cast<float>(M_PI) * static_cast<float>(k) / static_cast<float>(syllable));
    }
    // The pause of 0.04 to 0.22 s needs no writing because the signal began as zeros. The index
    // may pass the end here, and the outer loop then stops.
    i += at(0.04 + 0.18 * uniform(random));
  }
  return out;
}

// Repeats the signal to fill the length, or cuts it when it is longer. The signal must not be
// empty, since its size is the divisor.
Signal looped(const Signal& s, std::size_t length) {
  Signal out(length);
  for (std::size_t i = 0; i < length; ++i) out[i] = s[i % s.size()];
  return out;
}

// The echo: `played` through room `first` until `change_at`, `second` after,
// reaching the microphone `delay_before` samples late until `moves_at` and
// `delay_after` from then on.
struct Path {
  // Both rooms are borrowed and must outlive the call. The same pointer in both means the room
  // never changes, and a time equal to the signal length means the event never comes.
  const Signal* first;
  const Signal* second;
  std::size_t change_at;
  std::size_t delay_before;
  std::size_t delay_after;
  std::size_t moves_at;
};

// Each room is convolved over the whole signal first, then the output picks room and delay sample
// by sample. At a change the old room's tail therefore stops at once instead of dying away under
// the new one.
Signal echo_of(const Signal& played, const Path& path) {
  const auto convolve = [&](const Signal& h) {
    Signal y(played.size(), 0.0F);
    for (std::size_t n = 0; n < played.size(); ++n) {
      // Silent input adds nothing, so the agent's silence after 8 s costs no inner loop.
      if (played[n] == 0.0F) continue;
      const std::size_t end = std::min(h.size(), played.size() - n);
      for (std::size_t k = 0; k < end; ++k) y[n + k] += played[n] * h[k];
    }
    return y;
  };
  const Signal a = convolve(*path.first);
  const Signal b = path.second == path.first ? a : convolve(*path.second);
  Signal echo(played.size(), 0.0F);
  for (std::size_t n = 0; n < played.size(); ++n) {
    // When the delay grows from 1000 to 1500 samples, the read position jumps back by 500 and that
    // stretch of echo is heard twice, with no gap.
    const std::size_t delay = n < path.moves_at ? path.delay_before : path.delay_after;
    if (n < delay) continue;
    echo[n] = (n < path.change_at ? a : b)[n - delay];
  }
  return echo;
}

// One canceller: 10 ms of microphone and of what was played in, 10 ms out.
class Canceller {
 public:
  virtual ~Canceller() = default;
  // All three pointers cover exactly kFrame samples. Frames must come in order, as a canceller
  // carries what it has learnt from one to the next.
  virtual void frame(const float* mic, const float* played, float* out) = 0;
};

class Ours : public Canceller {
 public:
  void frame(const float* mic, const float* played, float* out) override {
    for (int i = 0; i < kFrame; ++i) out[i] = canceller_.process(mic[i], played[i]);
  }

 private:
  zun::audio::RoomEchoCanceller canceller_;
};

class SpeexAlone : public Canceller {
 public:
  void frame(const float* mic, const float* played, float* out) override { canceller_.frame(mic, played, out); }

 private:
  zun::test::SpeexAloneCanceller canceller_;
};

// webrtc-audio-processing's canceller with its extended filter and its own
// delay estimation, at its default suppression.
class WebrtcAlone : public Canceller {
 public:
  WebrtcAlone() {
    webrtc::Config config;
    // The configuration takes ownership of the raw pointer, hence the release.
    config.Set<webrtc::ExtendedFilter>(std::make_unique<webrtc::ExtendedFilter>(true).release());
    config.Set<webrtc::DelayAgnostic>(std::make_unique<webrtc::DelayAgnostic>(true).release());
    processing_.reset(webrtc::AudioProcessing::Create(config));
    processing_->high_pass_filter()->Enable(false);
    processing_->echo_cancellation()->Enable(true);
  }
  void frame(const float* mic, const float* played, float* out) override {
    const webrtc::StreamConfig stream(kRate, 1);
    // The reverse stream is processed in place, so it gets a copy and the caller's reference stays
    // untouched.
    float reference[kFrame];
    std::copy(played, played + kFrame, reference);
    float* r = reference;
    processing_->ProcessReverseStream(&r, stream, stream, &r);
    // The library wants a delay set before each ProcessStream call while echo cancellation is on.
    // Zero carries no knowledge of the scene's delay, which is left to the library's own estimate.
    processing_->set_stream_delay_ms(0);
    std::copy(mic, mic + kFrame, out);
    processing_->ProcessStream(&out, stream, stream, &out);
  }

 private:
  std::unique_ptr<webrtc::AudioProcessing> processing_;
};

struct Contender {
  const char* name;
  // A factory and not an instance: cancellers adapt, so every measurement needs one that has heard
  // nothing yet.
  std::function<std::unique_ptr<Canceller>()> make;
  std::size_t latency = 0;  // samples its output lags its input by
  double alone_gain = 1.0;  // what it does to the person speaking alone
};

Signal run(Canceller& canceller, const Signal& mic, const Signal& played, std::size_t latency) {
  // The extra zeros push the delayed tail out, and the spare frame covers the partial one the loop
  // skips. With 160000 samples and a latency of 100, the buffer holds 160260, the loop fills
  // 160160 and 160100 are needed.
  Signal out(mic.size() + latency + kFrame, 0.0F);
  Signal m(out.size(), 0.0F), p(out.size(), 0.0F);
  std::copy(mic.begin(), mic.end(), m.begin());
  std::copy(played.begin(), played.end(), p.begin());
  for (std::size_t f = 0; f + kFrame <= out.size(); f += kFrame) canceller.frame(&m[f], &p[f], &out[f]);
  // Dropping the latency lines output sample i up with microphone sample i, which the figures
  // below rely on.
  out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(latency));
  out.resize(mic.size());
  return out;
}

// A sum, not a mean, so two results compare only over windows of equal length. The start value
// keeps ratios and logarithms finite on silence.
double power(const Signal& s, std::size_t from, std::size_t to) {
  double sum = 1e-20;
  for (std::size_t i = from; i < std::min(to, s.size()); ++i) sum += static_cast<double>(s[i]) * s[i];
  return sum;
}

// The person's part of `out` over [from, to): its gain against the clean
// voice, how well it correlates, and the echo left beside it.
struct PersonFigures {
  double gain;
  double correlation;
  double rest;
};

PersonFigures person_in(const Signal& out, const Signal& voice, std::size_t from, std::size_t to) {
  double vv = 1e-20, yv = 0, yy = 1e-20;
  for (std::size_t i = from; i < to; ++i) {
    vv += static_cast<double>(voice[i]) * voice[i];
    yv += static_cast<double>(out[i]) * voice[i];
    yy += static_cast<double>(out[i]) * out[i];
  }
  // The least-squares gain: the multiple of the clean voice closest to the output. What remains
  // after subtracting it counts as echo, so noise and distortion of the voice land there too.
  const double gain = yv / vv;
  double rest = 1e-20;
  for (std::size_t i = from; i < to; ++i) {
    const double r = out[i] - gain * voice[i];
    rest += r * r;
  }
  return {gain, yv / std::sqrt(vv * yy), rest};
}

// Measures each contender's own latency and what it does to the person alone.
void calibrate(Contender& contender, const Signal& voice) {
  const Signal silence(voice.size(), 0.0F);
  auto canceller = contender.make();
  const Signal out = run(*canceller, voice, silence, 0);
  double best = -1;
  // Picks the lag, up to 999 samples or about 62 ms, at which the output best matches the voice.
  // On a tie the smaller lag stays.
  for (std::size_t lag = 0; lag < 1000; ++lag) {
    double c = 0;
    for (std::size_t i = at(0.5); i + lag < out.size() && i < at(2.5); ++i) c += static_cast<double>(out[i + lag]) * voice[i];
    if (c > best) {
      best = c;
      contender.latency = lag;
    }
  }
  // A second, fresh canceller repeats the run with the latency removed, because the gain is only
  // meaningful on aligned signals.
  auto again = contender.make();
  const Signal aligned = run(*again, voice, silence, contender.latency);
  contender.alone_gain = person_in(aligned, voice, at(0.5), at(2.5)).gain;
}

std::string seconds_to(const Signal& echo, const Signal& out, std::size_t from, double goal_db) {
  // The first quarter second from which every half second up to 3 s keeps the goal.
  for (double t = 0; t + 0.5 <= 3.0; t += 0.25) {
    bool holds = true;
    // For t = 0.25 the windows start at 0.25, 0.75 and so on to 2.25 s, and one below the goal
    // rejects t. The last start tried, 2.5 s, rests on a single window.
    for (double u = t; u + 0.5 <= 3.0; u += 0.5) {
      if (db(power(echo, from + at(u), from + at(u + 0.5)) / power(out, from + at(u), from + at(u + 0.5))) < goal_db) holds = false;
    }
    if (holds) return std::to_string(t).substr(0, 4) + " s";
  }
  return "> 3 s";
}

}  // namespace

int main() {
  constexpr std::size_t kLength = 16000 * 10;
  Signal far = spoken("ru", "50",
                      "Здравствуйте. Я ваш помощник. Сегодня хорошая погода, и мы можем поговорить о планах на неделю. "
                      "Скажите, пожалуйста, что вы хотите сделать в первую очередь? Я могу прочитать письма, напомнить "
                      "о встречах или найти нужный файл.");
  Signal near = spoken("en-us", "70",
                       "Hello there, I would like to know what the weather is going to be tomorrow, and whether my "
                       "train leaves on time. Please also tell me about the meeting at four.");
  // If either voice is missing both are replaced, so the two speakers are always of the same kind.
  const bool espeak = !far.empty() && !near.empty();
  if (!espeak) {
    far = buzz(at(8), 120.0F, 11);
    near = buzz(at(8), 210.0F, 29);
  }
  scale_to_rms(far, 0.1F);
  scale_to_rms(near, 0.05F);
  std::printf("echo cancellers in rooms (%s, white noise; 10 s scenes at 16 kHz)\n",
              espeak ? "speech from espeak-ng" : "speech-like buzz: espeak-ng is missing");
  std::printf("  removed: from 1 s after the agent begins to 4 s, floor 30 dB; double talk 4-7 s: the person against alone,\n"
              "  floor within 3 dB, correlation with the clean voice, floor 0.9, echo down, floor 20 dB; after the agent\n"
              "  stops at 8 s: the person over 500 ms, floor within 3 dB; path change and re-buffering at 4 s: time to\n"
              "  30 dB again, floor 2 s\n");

  std::vector<Contender> contenders{{"ours", [] { return std::make_unique<Ours>(); }},
                                    {"libspeexdsp alone", [] { return std::make_unique<SpeexAlone>(); }},
                                    {"webrtc-audio-processing alone", [] { return std::make_unique<WebrtcAlone>(); }}};
  // Must come before the scenes, which use the latency and the gain measured here.
  for (Contender& c : contenders) calibrate(c, looped(near, at(3)));

  struct RoomScene {
    const char* name;
    double reverberation;
    double distance;
    double below;
  };
  const RoomScene rooms[] = {{"0.2 s, 1 m", 0.2, 1.0, 1.0}, {"0.5 s, 2 m", 0.5, 2.0, 2.5}, {"0.9 s, 3 m", 0.9, 3.0, 4.0}};
  // One generator feeds the noise and then the delays, so an added or moved draw changes every
  // scene after it.
  std::mt19937 random(2026);
  std::uniform_int_distribution<std::size_t> device_delay(at(0.04), at(0.2));
  std::normal_distribution<float> normal;
  Signal floor(kLength);
  for (float& v : floor) v = 0.0003F * normal(random);  // about -70 dBFS
  Signal white(kLength);
  for (float& v : white) v = 0.1F * normal(random);

  std::printf("  %-30s %-11s %-6s %8s %9s %6s %7s %10s %12s %12s\n", "canceller", "room", "sound", "removed", "talk lvl",
              "corr", "echo", "after stop", "path change", "re-buffer");
  for (const RoomScene& r : rooms) {
    const Signal h = zun::test::room_impulse(kRate, r.reverberation, r.distance, r.below, 7);
    const Signal moved = zun::test::room_impulse(kRate, r.reverberation, r.distance * 0.7, r.below, 99);
    for (const bool speech : {true, false}) {
      Signal played = speech ? looped(far, kLength) : white;
      // Only speech stops at 8 s. White noise plays to the end, so its rows show no figure after
      // the stop.
      if (speech) std::fill(played.begin() + static_cast<std::ptrdiff_t>(at(8)), played.end(), 0.0F);
      const std::size_t delay = device_delay(random);
      const Signal echo = echo_of(played, {&h, &h, kLength, delay, delay, kLength});
      Signal voice(kLength, 0.0F);
      std::copy(near.begin(), near.begin() + static_cast<std::ptrdiff_t>(at(3)), voice.begin() + static_cast<std::ptrdiff_t>(at(4)));
      if (speech) {
        std::copy(near.begin() + static_cast<std::ptrdiff_t>(at(3)), near.begin() + static_cast<std::ptrdiff_t>(at(5)),
                  voice.begin() + static_cast<std::ptrdiff_t>(at(8)));
      }
      Signal mic(kLength);
      for (std::size_t i = 0; i < kLength; ++i) mic[i] = echo[i] + voice[i] + floor[i];
      // The person moves at 4 s; in another take the server re-buffers then,
      // the echo coming 30 to 80 ms later.
      const Signal changed = echo_of(played, {&h, &moved, at(4), delay, delay, kLength});
      // The remainder brings the draw under 50 ms. A draw of 2000 samples leaves 400, and with the
      // fixed 480 the echo comes 880 samples, or 55 ms, later.
      const std::size_t later = delay + at(0.03) + device_delay(random) % at(0.05);
      const Signal rebuffered = echo_of(played, {&h, &h, kLength, delay, later, at(4)});
      for (const Contender& c : contenders) {
        auto canceller = c.make();
        const Signal out = run(*canceller, mic, played, c.latency);
        // Nobody speaks in this window, so the output holds only leftover echo and noise.
        const double removed = db(power(echo, at(1), at(4)) / power(out, at(1), at(4)));
        const PersonFigures talk = person_in(out, voice, at(4), at(7));
        // Measured against the gain without echo, so a canceller's fixed level change is not held
        // against it: 0.4 here and 0.8 alone give -6.0 dB. The lower bound keeps the logarithm
        // defined for a zero or negative gain.
        const double talk_db = 20.0 * std::log10(std::max(talk.gain, 1e-9) / c.alone_gain);
        const double talk_echo = db(power(echo, at(4), at(7)) / talk.rest);
        char after[16] = "-";
        if (speech) {
          const PersonFigures stop = person_in(out, voice, at(8), at(8.5));
          std::snprintf(after, sizeof after, "%+.1f dB", 20.0 * std::log10(std::max(stop.gain, 1e-9) / c.alone_gain));
        }
        Signal changed_mic(kLength), rebuffered_mic(kLength);
        for (std::size_t i = 0; i < kLength; ++i) {
          // The person is left out of these two takes, otherwise their voice would count as echo
          // that was not removed.
          changed_mic[i] = changed[i] + floor[i];
          rebuffered_mic[i] = rebuffered[i] + floor[i];
        }
        auto for_change = c.make();
        const Signal changed_out = run(*for_change, changed_mic, played, c.latency);
        auto for_rebuffer = c.make();
        const Signal rebuffered_out = run(*for_rebuffer, rebuffered_mic, played, c.latency);
        std::printf("  %-30s %-11s %-6s %5.1f dB %+6.1f dB %6.3f %4.1f dB %10s %12s %12s\n", c.name, r.name,
                    speech ? "speech" : "noise", removed, talk_db, talk.correlation, talk_echo, after,
                    seconds_to(changed, changed_out, at(4), 30.0).c_str(),
                    seconds_to(rebuffered, rebuffered_out, at(4), 30.0).c_str());
        std::fflush(stdout);
      }
    }
  }

  std::printf("canceller CPU (0.5 s room, speech; best of 3)\n");
  const Signal h = zun::test::room_impulse(kRate, 0.5, 2.0, 2.5, 7);
  const Signal played = looped(far, at(6));
  const Signal mic = echo_of(played, {&h, &h, played.size(), at(0.12), at(0.12), played.size()});
  for (const Contender& c : contenders) {
    double best = 1e30;
    for (int take = 0; take < 3; ++take) {
      auto canceller = c.make();
      // The clock starts after the canceller is built, so its set-up is not counted, while the
      // buffers inside run are.
      const auto start = std::chrono::steady_clock::now();
      const Signal out = run(*canceller, mic, played, 0);
      const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
      // The shortest take is the one least disturbed by other work on the machine.
      best = std::min(best, spent.count());
    }
    // 320 samples are 20 ms, so the 6 s signal counts as 300 frames. A frame lasts 20000 us, which
    // makes the percentage per_frame / 200: 100 us is 0.5 %.
    const double per_frame = best / (static_cast<double>(played.size()) / 320.0);
    std::printf("  %-30s %7.1f us per 20 ms (%.2f %% of a core)\n", c.name, per_frame, per_frame / 200.0);
  }
  return 0;
}
