// Figures for the voice path's signal processing: how much echo the call's
// canceller removes in rooms, beside libspeexdsp's linear filter alone and the
// 128-tap NLMS of the loopback self-test, and the per-sample cost of the other
// blocks. Prints; asserts nothing.
//
// A room here: the played sound comes back after the devices' latency through
// a direct path and a diffuse tail that decays by 60 dB over the tail's length
// (velvet noise, as a room's late reverberation looks), over a microphone
// noise floor 70 dB below full scale. The far end is speech-like (voiced
// syllables with moving formants and pauses), not white noise, which every
// adaptive filter finds easier.
#include <speex/speex_echo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "audio/capture.hpp"
#include "audio/dsp.hpp"
#include "audio/playback.hpp"
#include "audio/room_echo_canceller.hpp"

namespace {

using zun::audio::NlmsAec;
using zun::audio::RoomEchoCanceller;
using Clock = std::chrono::steady_clock;
using Signal = std::vector<float>;

constexpr int kRate = 16000;
constexpr int kFrame = 320;           // 20 ms: the unit every CPU figure is given in
constexpr int kSpeexUsualTaps = 1600;  // libspeexdsp's usual 100 ms tail
constexpr std::size_t kSeconds = 12;
constexpr std::size_t kLength = kSeconds * kRate;

std::size_t at(double seconds) { return static_cast<std::size_t>(seconds * kRate); }

class Noise {
 public:
  explicit Noise(std::uint32_t seed) : state_(seed) {}
  float next() {
    state_ = state_ * 1664525U + 1013904223U;
    return static_cast<float>(static_cast<std::int32_t>(state_)) * 0x1p-31F;
  }
  float uniform() { return 0.5F * (next() + 1.0F); }

 private:
  std::uint32_t state_;
};

// Two-pole resonator, unity peak gain near its centre.
class Resonator {
 public:
  void tune(float hz, float bandwidth_hz) {
    const float r = std::exp(-static_cast<float>(M_PI) * bandwidth_hz / kRate);
    a1_ = -2.0F * r * std::cos(2.0F * static_cast<float>(M_PI) * hz / kRate);
    a2_ = r * r;
    g_ = 1.0F - r;
  }
  float process(float x) {
    const float y = g_ * x - a1_ * y1_ - a2_ * y2_;
    y2_ = y1_;
    y1_ = y;
    return y;
  }

 private:
  float a1_ = 0, a2_ = 0, g_ = 0, y1_ = 0, y2_ = 0;
};

void scale_to_rms(Signal& signal, float rms) {
  double power = 0;
  for (float v : signal) power += static_cast<double>(v) * v;
  const double now = std::sqrt(power / static_cast<double>(signal.size()));
  for (float& v : signal) v = static_cast<float>(v * rms / now);
}

// Voiced syllables of 120-320 ms with pauses of 40-220 ms between them,
// pitch and formants changing from one syllable to the next.
Signal speech_like(std::size_t length, std::uint32_t seed, float base_pitch_hz, float rms) {
  Noise noise(seed);
  Signal out(length, 0.0F);
  Resonator f1;
  Resonator f2;
  std::size_t i = 0;
  double phase = 0;
  while (i < length) {
    const std::size_t syllable = at(0.12 + 0.2 * noise.uniform());
    const float pitch = base_pitch_hz * (0.8F + 0.4F * noise.uniform());
    f1.tune(300.0F + 500.0F * noise.uniform(), 90.0F);
    f2.tune(900.0F + 1300.0F * noise.uniform(), 140.0F);
    for (std::size_t k = 0; k < syllable && i < length; ++k, ++i) {
      phase += pitch / kRate;
      float excitation = 0.1F * noise.next();
      if (phase >= 1.0) {
        phase -= 1.0;
        excitation += 1.0F;
      }
      const float envelope = std::sin(static_cast<float>(M_PI) * static_cast<float>(k) / static_cast<float>(syllable));
      out[i] = envelope * (f1.process(excitation) + 0.7F * f2.process(excitation));
    }
    i += at(0.04 + 0.18 * noise.uniform());
  }
  scale_to_rms(out, rms);
  return out;
}

// Sparse impulse response: (delay in samples, gain).
struct Tap {
  std::size_t delay;
  float gain;
};
using Room = std::vector<Tap>;

Room make_room(int latency_ms, int tail_ms, std::uint32_t seed) {
  Noise noise(seed);
  const std::size_t direct = static_cast<std::size_t>(latency_ms) * kRate / 1000;
  const std::size_t tail = static_cast<std::size_t>(tail_ms) * kRate / 1000;
  Room room{{direct, 0.4F}};
  // One impulse of random sign in every 8 samples (2,000 a second), decaying
  // by 60 dB over the tail: about as much energy as the direct path.
  constexpr std::size_t kGrid = 8;
  double energy = 0;
  Room diffuse;
  for (std::size_t k = kGrid; k < tail; k += kGrid) {
    const float decay = std::exp(-6.9F * static_cast<float>(k) / static_cast<float>(tail));
    const float gain = (noise.next() < 0 ? -1.0F : 1.0F) * decay;
    diffuse.push_back({direct + k + static_cast<std::size_t>(noise.uniform() * (kGrid - 1)), gain});
    energy += static_cast<double>(gain) * gain;
  }
  const auto norm = static_cast<float>(0.4 / std::sqrt(energy));
  for (Tap& t : diffuse) room.push_back({t.delay, t.gain * norm});
  return room;
}

// What the microphone hears of `played`, its clock running at mic_hz
// against the speaker's speaker_hz (linear interpolation between samples).
Signal echo_of(const Signal& played, const Room& room, double speaker_hz = 48000, double mic_hz = 48000) {
  Signal heard(played.size(), 0.0F);
  const double step = speaker_hz / mic_hz;
  for (std::size_t n = 0; n < played.size(); ++n) {
    const double position = static_cast<double>(n) * step;
    float sum = 0.0F;
    for (const Tap& t : room) {
      const double p = position - static_cast<double>(t.delay);
      if (p < 0) continue;
      const auto i = static_cast<std::size_t>(p);
      if (i + 1 >= played.size()) continue;
      const auto frac = static_cast<float>(p - static_cast<double>(i));
      sum += t.gain * (played[i] + frac * (played[i + 1] - played[i]));
    }
    heard[n] = sum;
  }
  return heard;
}

Signal plus(Signal a, const Signal& b) {
  for (std::size_t i = 0; i < a.size(); ++i) a[i] += b[i];
  return a;
}

Signal mic_floor() {
  Noise noise(7);
  Signal floor(kLength);
  for (float& v : floor) v = 0.0003F * noise.next();  // about -70 dBFS
  return floor;
}

double power(const Signal& s, std::size_t from, std::size_t to) {
  double sum = 1e-20;
  for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(s[i]) * s[i];
  return sum;
}

double db(double ratio) { return 10.0 * std::log10(ratio); }

// A canceller under test: mic and reference in, cleaned mic out, same length
// and time (block delays removed). `flush_at` is where the playback was
// flushed; a canceller that starts again there is told so.
struct Canceller {
  const char* name;
  std::function<Signal(const Signal& mic, const Signal& reference, std::size_t flush_at)> run;
};

std::int16_t to_pcm(float v) { return static_cast<std::int16_t>(std::clamp(std::lround(v * 32768.0F), -32768L, 32767L)); }

Signal run_ours(const Signal& mic, const Signal& reference, std::size_t) {
  RoomEchoCanceller canceller;
  Signal out(mic.size() + RoomEchoCanceller::kBlock, 0.0F);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const bool inside = i < mic.size();
    out[i] = canceller.process(inside ? mic[i] : 0.0F, inside ? reference[i] : 0.0F);
  }
  out.erase(out.begin(), out.begin() + RoomEchoCanceller::kBlock);
  return out;
}

Signal run_speex_linear(const Signal& mic, const Signal& reference, std::size_t) {
  std::unique_ptr<SpeexEchoState, decltype(&speex_echo_state_destroy)> state(
      speex_echo_state_init(kFrame, kSpeexUsualTaps), &speex_echo_state_destroy);
  int rate = kRate;
  speex_echo_ctl(state.get(), SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
  Signal out(mic.size(), 0.0F);
  std::vector<std::int16_t> m(kFrame), r(kFrame), o(kFrame);
  for (std::size_t f = 0; f + kFrame <= mic.size(); f += kFrame) {
    for (int k = 0; k < kFrame; ++k) {
      m[k] = to_pcm(mic[f + k]);
      r[k] = to_pcm(reference[f + k]);
    }
    speex_echo_cancellation(state.get(), m.data(), r.data(), o.data());
    for (int k = 0; k < kFrame; ++k) out[f + k] = static_cast<float>(o[k]) / 32768.0F;
  }
  return out;
}

// The call path before: 128 taps, started again at every flush.
Signal run_nlms(const Signal& mic, const Signal& reference, std::size_t flush_at) {
  NlmsAec canceller;
  Signal out(mic.size());
  for (std::size_t i = 0; i < mic.size(); ++i) {
    if (i == flush_at) canceller.reset();
    out[i] = canceller.process(mic[i], reference[i]);
  }
  return out;
}

const std::vector<Canceller>& cancellers() {
  static const std::vector<Canceller> all{{"ours", run_ours},
                                          {"libspeexdsp 100 ms linear", run_speex_linear},
                                          {"NlmsAec 128 taps", run_nlms}};
  return all;
}

struct SceneFigures {
  double far_only_db;     // echo removed from 2 s on
  double double_talk_db;  // the near voice's level after the canceller against before
  double after_flush_db;  // echo removed in the 2 s after a flush
};

constexpr std::size_t kNever = ~std::size_t{0};

SceneFigures measure(const Canceller& canceller, const Room& room, double speaker_hz, double mic_hz) {
  const Signal far = speech_like(kLength, 11, 130.0F, 0.1F);
  const Signal echo = echo_of(far, room, speaker_hz, mic_hz);
  const Signal floor = mic_floor();
  SceneFigures figures{};

  const Signal out = canceller.run(plus(echo, floor), far, kNever);
  figures.far_only_db = db(power(echo, at(2), kLength) / power(out, at(2), kLength));

  // The person speaks from 6 to 9 s, about as loud at the microphone as the echo.
  Signal near(kLength, 0.0F);
  const Signal voice = speech_like(at(3), 29, 210.0F, 0.06F);
  std::copy(voice.begin(), voice.end(), near.begin() + static_cast<std::ptrdiff_t>(at(6)));
  const Signal talk = canceller.run(plus(plus(echo, floor), near), far, kNever);
  figures.double_talk_db = db(power(talk, at(6), at(9)) / power(near, at(6), at(9)));

  // At 6 s the agent is interrupted: what was queued is dropped and a new
  // reply starts after a short pause; the room is the same.
  Signal cut = far;
  const Signal next = speech_like(kLength, 47, 150.0F, 0.1F);
  for (std::size_t i = at(6); i < kLength; ++i) cut[i] = i < at(6.15) ? 0.0F : next[i];
  const Signal cut_echo = echo_of(cut, room, speaker_hz, mic_hz);
  const Signal after = canceller.run(plus(cut_echo, floor), cut, at(6));
  figures.after_flush_db = db(power(cut_echo, at(6), at(8)) / power(after, at(6), at(8)));
  return figures;
}

void room_figures() {
  std::printf("echo removed in rooms (speech-like far end, 12 s at 16 kHz)\n");
  std::printf("  far only: from 2 s on, goal >= 30 dB; double talk: near voice after/before, goal within 3 dB;\n");
  std::printf("  after flush: the 2 s after an interruption\n");
  std::printf("  %-26s %-22s %10s %12s %12s\n", "canceller", "room", "far only", "double talk", "after flush");
  struct Scene {
    int latency_ms;
    int tail_ms;
    double mic_hz;
  };
  std::vector<Scene> scenes;
  for (int latency : {20, 60, 150}) {
    for (int tail : {60, 200, 300}) scenes.push_back({latency, tail, 48000});
  }
  scenes.push_back({60, 200, 48010});
  for (const Canceller& canceller : cancellers()) {
    double worst_far = 1e9, best_far = -1e9, worst_talk = 0, worst_flush = 1e9, best_flush = -1e9;
    for (const Scene& scene : scenes) {
      const Room room = make_room(scene.latency_ms, scene.tail_ms, 5);
      const SceneFigures f = measure(canceller, room, 48000, scene.mic_hz);
      char name[48];
      std::snprintf(name, sizeof name, "%d ms + %d ms tail%s", scene.latency_ms, scene.tail_ms,
                    scene.mic_hz != 48000 ? ", 48010 Hz" : "");
      std::printf("  %-26s %-22s %7.1f dB %9.1f dB %9.1f dB\n", canceller.name, name, f.far_only_db, f.double_talk_db,
                  f.after_flush_db);
      worst_far = std::min(worst_far, f.far_only_db);
      best_far = std::max(best_far, f.far_only_db);
      if (std::fabs(f.double_talk_db) > std::fabs(worst_talk)) worst_talk = f.double_talk_db;
      worst_flush = std::min(worst_flush, f.after_flush_db);
      best_flush = std::max(best_flush, f.after_flush_db);
    }
    std::printf("  %-26s far only %.1f..%.1f dB, double talk worst %+.1f dB, after flush %.1f..%.1f dB\n",
                canceller.name, worst_far, best_far, worst_talk, worst_flush, best_flush);
  }
}

// CPU per 20 ms of audio, best of a few runs.
void canceller_costs() {
  std::printf("canceller CPU (60 ms + 200 ms room, best of 3)\n");
  const Signal far = speech_like(at(4), 11, 130.0F, 0.1F);
  const Signal mic = echo_of(far, make_room(60, 200, 5));
  for (const Canceller& canceller : cancellers()) {
    double best = 1e30;
    for (int run = 0; run < 3; ++run) {
      const auto start = Clock::now();
      const Signal out = canceller.run(mic, far, kNever);
      const std::chrono::duration<double, std::micro> spent = Clock::now() - start;
      best = std::min(best, spent.count());
    }
    const double per_frame = best / (static_cast<double>(far.size()) / kFrame);
    std::printf("  %-26s %8.1f us per 20 ms (%.2f %% of a core)\n", canceller.name, per_frame, per_frame / 200.0);
  }
}

volatile float g_sink = 0.0F;  // keeps the measured loops from being optimised away

void per_sample(const char* name, std::size_t samples, double device_rate, const std::function<void(std::size_t)>& body) {
  double best = 1e30;
  for (int run = 0; run < 5; ++run) {
    const auto start = Clock::now();
    body(samples);
    const std::chrono::duration<double, std::nano> spent = Clock::now() - start;
    best = std::min(best, spent.count());
  }
  const double ns = best / static_cast<double>(samples);
  std::printf("  %-34s %7.2f ns per sample  (%.0fx real time)\n", name, ns, 1e9 / (ns * device_rate));
}

void hot_paths() {
  std::printf("hot paths (best of 5)\n");
  constexpr std::size_t kSamples = 48000 * 10;
  per_sample("LinearResampler 48 kHz -> 16 kHz", kSamples, 48000, [](std::size_t n) {
    zun::audio::LinearResampler resampler(48000, 16000);
    float acc = 0.0F;
    for (std::size_t i = 0; i < n; ++i) resampler.push(static_cast<float>(i & 255) * 0.001F, [&](float y) { acc += y; });
    g_sink = acc;
  });
  per_sample("NlmsAec (adapting)", kSamples / 3, 16000, [](std::size_t n) {
    NlmsAec canceller;
    Noise noise(1);
    float previous = 0.0F;
    float acc = 0.0F;
    for (std::size_t i = 0; i < n; ++i) {
      const float r = noise.next() * 0.3F;
      acc += canceller.process(0.5F * previous, r);
      previous = r;
    }
    g_sink = acc;
  });
  per_sample("HighPassBiquad", kSamples, 16000, [](std::size_t n) {
    zun::audio::HighPassBiquad filter;
    float acc = 0.0F;
    for (std::size_t i = 0; i < n; ++i) acc += filter.process(static_cast<float>(i & 127) * 0.002F);
    g_sink = acc;
  });
  per_sample("NoiseGateAgc", kSamples, 16000, [](std::size_t n) {
    zun::audio::NoiseGateAgc gate;
    float acc = 0.0F;
    for (std::size_t i = 0; i < n; ++i) acc += gate.process(static_cast<float>(i & 127) * 0.002F - 0.1F);
    g_sink = acc;
  });
  per_sample("Playback::next_sample at 48 kHz", kSamples, 48000, [](std::size_t n) {
    zun::audio::Playback playback(48000);
    for (int c = 0; c < 20; ++c) playback.enqueue({"c", std::vector<std::int16_t>(24000, 1000)});
    std::vector<zun::audio::PlaybackRendered> finished;
    finished.reserve(32);
    float acc = 0.0F;
    for (std::size_t i = 0; i < n; ++i) acc += playback.next_sample(finished);
    g_sink = acc;
  });
  // The whole microphone path of one stream: 48 kHz stereo in, frames out.
  per_sample("capture pipeline, 48 kHz stereo", kSamples, 48000, [](std::size_t n) {
    auto playback = std::make_shared<zun::audio::Locked<zun::audio::Playback>>(48000);
    auto gate = std::make_shared<zun::audio::Locked<zun::audio::GateState>>();
    std::size_t frames = 0;
    zun::audio::CapturePipeline pipeline(48000, 2, playback, gate, 40,
                                         [&](const zun::audio::AudioCaptureFrameEvent&) { ++frames; });
    std::vector<float> buffer(2 * 480);
    for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = 0.2F * std::sin(0.05F * static_cast<float>(i));
    for (std::size_t done = 0; done < n; done += 480) pipeline.process_buffer(std::span<const float>(buffer));
    g_sink = static_cast<float>(frames);
  });
}

}  // namespace

int main() {
  room_figures();
  canceller_costs();
  const auto self_test = zun::audio::synthetic_echo(1000);
  std::printf("loopback self-test figure: input RMS %.4f, attenuation %.2f dB\n",
              static_cast<double>(self_test.input_rms), static_cast<double>(self_test.attenuation_db));
  hot_paths();
  return 0;
}
