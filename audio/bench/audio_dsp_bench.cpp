// Figures for the voice path's signal processing: echo suppression and CPU
// time of our canceller beside libspeexdsp's, and the per-sample cost of the
// other blocks. Prints; asserts nothing.
//
// Every row names its filter length, the frame it is fed in and whether our
// extra output gain cut (up to 15 % off the output while the filter adapts) is
// in its output. libspeexdsp's canceller here is its linear filter alone, with
// no residual suppressor; its filter is a whole number of frames long (asked
// for 128 taps with 20 ms frames it filters with 320), so its rows give the
// length it reports. It is measured at our 128 taps, and at its usual 100 ms
// tail (1600 taps) with 20 ms frames, which shows where our filter length stands.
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

namespace {

using zun::audio::NlmsAec;
using Clock = std::chrono::steady_clock;

constexpr int kRate = 16000;
constexpr int kFrame = 320;  // 20 ms: the unit every CPU figure is given in
constexpr int kFilterLength = static_cast<int>(NlmsAec::kTaps);
// The largest frame that divides our filter length, so libspeexdsp's filter
// is exactly as long as ours.
constexpr int kEqualTapsFrame = kFilterLength;
constexpr int kUsualTail = kRate / 10;  // libspeexdsp's usual 100 ms tail

struct EchoScene {
  const char* name;
  std::vector<float> reference;
  std::vector<float> mic;
};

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

std::vector<float> convolve(const std::vector<float>& signal, const std::vector<float>& response) {
  std::vector<float> out(signal.size(), 0.0F);
  for (std::size_t i = 0; i < signal.size(); ++i) {
    float sum = 0.0F;
    for (std::size_t k = 0; k < response.size() && k <= i; ++k) sum += response[k] * signal[i - k];
    out[i] = sum;
  }
  return out;
}

// The loopback self-test's echo: two paths, 15 and 52 samples late.
EchoScene two_path_scene(int seconds) {
  const auto n = static_cast<std::size_t>(seconds * kRate);
  Noise noise(711);
  EchoScene scene{"two-path echo (15 and 52 samples)", {}, {}};
  for (std::size_t i = 0; i < n; ++i) scene.reference.push_back(noise.next() * 0.4F);
  std::vector<float> response(53, 0.0F);
  response[15] = 0.55F;
  response[52] = 0.18F;
  scene.mic = convolve(scene.reference, response);
  for (std::size_t i = 0; i < n; ++i) scene.mic[i] += 0.001F * std::sin(0.31F * static_cast<float>(i));
  return scene;
}

// A small room: direct path after 2.5 ms, then a decaying diffuse tail of
// 60 ms (960 taps), far longer than the 128-tap filters can model.
EchoScene room_scene(int seconds) {
  const auto n = static_cast<std::size_t>(seconds * kRate);
  Noise noise(4242);
  EchoScene scene{"room response (60 ms tail)", {}, {}};
  for (std::size_t i = 0; i < n; ++i) scene.reference.push_back(noise.next() * 0.3F);
  std::vector<float> response(1000, 0.0F);
  response[40] = 0.6F;
  Noise tail(99);
  for (std::size_t k = 41; k < response.size(); ++k) {
    response[k] = 0.25F * tail.next() * std::exp(-static_cast<float>(k - 40) / 240.0F);
  }
  scene.mic = convolve(scene.reference, response);
  Noise floor(7);
  for (std::size_t i = 0; i < n; ++i) scene.mic[i] += 0.001F * floor.next();
  return scene;
}

struct AecFigures {
  double erle_db = 0;
  double us_per_frame = 0;  // per 20 ms of audio
  int taps = 0;
};

double erle(const std::vector<float>& mic, const std::vector<float>& out) {
  double p_in = 1e-12;
  double p_out = 1e-12;
  for (std::size_t i = mic.size() / 2; i < mic.size(); ++i) {
    p_in += static_cast<double>(mic[i]) * mic[i];
    p_out += static_cast<double>(out[i]) * out[i];
  }
  return 10.0 * std::log10(p_in / p_out);
}

AecFigures run_ours(const EchoScene& scene) {
  std::vector<float> out(scene.mic.size());
  NlmsAec canceller;
  const auto start = Clock::now();
  for (std::size_t i = 0; i < scene.mic.size(); ++i) out[i] = canceller.process(scene.mic[i], scene.reference[i]);
  const std::chrono::duration<double, std::micro> spent = Clock::now() - start;
  return {erle(scene.mic, out), spent.count() / (static_cast<double>(scene.mic.size()) / kFrame), kFilterLength};
}

// Our filter's output before the gain cut: the microphone less the echo the
// weights predict, taken just before each sample updates them. Adaptation is
// the shipped one; only what leaves differs. ERLE only (the extra dot product
// would distort the CPU figure).
double erle_ours_without_gain_cut(const EchoScene& scene) {
  std::vector<float> out(scene.mic.size());
  NlmsAec canceller;
  for (std::size_t i = 0; i < scene.mic.size(); ++i) {
    float predicted = 0.0F;
    const auto& weights = canceller.weights();
    for (std::size_t k = 0; k < weights.size() && k <= i; ++k) predicted += weights[k] * scene.reference[i - k];
    out[i] = scene.mic[i] - predicted;
    canceller.process(scene.mic[i], scene.reference[i]);
  }
  return erle(scene.mic, out);
}

std::int16_t to_pcm(float v) { return static_cast<std::int16_t>(std::clamp(std::lround(v * 32767.0F), -32768L, 32767L)); }

AecFigures run_speex(const EchoScene& scene, int frame, int filter_length) {
  const auto frame_size = static_cast<std::size_t>(frame);
  const std::size_t frames = scene.mic.size() / frame_size;
  std::vector<std::int16_t> mic(frames * frame_size);
  std::vector<std::int16_t> ref(frames * frame_size);
  std::vector<std::int16_t> out(frames * frame_size);
  for (std::size_t i = 0; i < mic.size(); ++i) {
    mic[i] = to_pcm(scene.mic[i]);
    ref[i] = to_pcm(scene.reference[i]);
  }
  std::unique_ptr<SpeexEchoState, decltype(&speex_echo_state_destroy)> state(
      speex_echo_state_init(frame, filter_length), &speex_echo_state_destroy);
  int rate = kRate;
  speex_echo_ctl(state.get(), SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
  int taps = 0;
  speex_echo_ctl(state.get(), SPEEX_ECHO_GET_IMPULSE_RESPONSE_SIZE, &taps);
  const auto start = Clock::now();
  for (std::size_t f = 0; f < frames; ++f) {
    speex_echo_cancellation(state.get(), &mic[f * frame_size], &ref[f * frame_size], &out[f * frame_size]);
  }
  const std::chrono::duration<double, std::micro> spent = Clock::now() - start;
  std::vector<float> mic_f(mic.size());
  std::vector<float> out_f(out.size());
  for (std::size_t i = 0; i < mic.size(); ++i) {
    mic_f[i] = static_cast<float>(mic[i]) / 32767.0F;
    out_f[i] = static_cast<float>(out[i]) / 32767.0F;
  }
  return {erle(mic_f, out_f), spent.count() / (static_cast<double>(mic.size()) / kFrame), taps};
}

// Best CPU time of a few runs, so a busy machine disturbs the figure less.
AecFigures best_of(const std::function<AecFigures()>& run) {
  AecFigures best = run();
  for (int i = 0; i < 4; ++i) best.us_per_frame = std::min(best.us_per_frame, run().us_per_frame);
  return best;
}

void print_row(const char* name, int taps, int frame, bool gain_cut, double erle_db, const double* us_per_frame) {
  char filter[40];
  std::snprintf(filter, sizeof filter, "%d taps (%.1f ms)", taps, 1000.0 * taps / kRate);
  char fed[40];
  if (frame == 1) {
    std::snprintf(fed, sizeof fed, "per sample");
  } else {
    std::snprintf(fed, sizeof fed, "%d-sample frames (%.0f ms)", frame, 1000.0 * frame / kRate);
  }
  char cpu[40] = "-";
  if (us_per_frame != nullptr) std::snprintf(cpu, sizeof cpu, "%.2f", *us_per_frame);
  std::printf("  %-12s %-20s %-25s gain cut %-3s  ERLE %6.2f dB  CPU %7s us per 20 ms\n", name, filter, fed,
              gain_cut ? "yes" : "no", erle_db, cpu);
}

void compare(const EchoScene& scene) {
  const AecFigures ours = best_of([&] { return run_ours(scene); });
  const double ours_linear = erle_ours_without_gain_cut(scene);
  const AecFigures equal = best_of([&] { return run_speex(scene, kEqualTapsFrame, kFilterLength); });
  const AecFigures framed = best_of([&] { return run_speex(scene, kFrame, kFilterLength); });
  const AecFigures usual = best_of([&] { return run_speex(scene, kFrame, kUsualTail); });
  std::printf("%s, %.0f s at 16 kHz\n", scene.name, static_cast<double>(scene.mic.size()) / kRate);
  print_row("ours", ours.taps, 1, true, ours.erle_db, &ours.us_per_frame);
  print_row("ours", ours.taps, 1, false, ours_linear, nullptr);
  print_row("libspeexdsp", equal.taps, kEqualTapsFrame, false, equal.erle_db, &equal.us_per_frame);
  print_row("libspeexdsp", framed.taps, kFrame, false, framed.erle_db, &framed.us_per_frame);
  print_row("libspeexdsp", usual.taps, kFrame, false, usual.erle_db, &usual.us_per_frame);
  std::printf("  ours without the gain cut vs libspeexdsp at equal taps (%d): ERLE %+.2f dB\n", equal.taps,
              ours_linear - equal.erle_db);
  std::printf("  ours without the gain cut vs libspeexdsp at its usual %d taps: ERLE %+.2f dB, CPU x%.2f (shipped)\n",
              usual.taps, ours_linear - usual.erle_db, ours.us_per_frame / usual.us_per_frame);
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
    for (std::size_t i = 0; i < n; ++i) {
      acc += playback.next_sample(finished);
      if (auto r = playback.reference()) acc += *r;
    }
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
  compare(two_path_scene(10));
  compare(room_scene(10));
  const auto self_test = zun::audio::synthetic_echo(1000);
  std::printf("loopback self-test figure: input RMS %.4f, attenuation %.2f dB\n",
              static_cast<double>(self_test.input_rms), static_cast<double>(self_test.attenuation_db));
  hot_paths();
  return 0;
}
