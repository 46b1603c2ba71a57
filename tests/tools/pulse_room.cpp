// A room between a sound server's speaker and its microphone: what the
// server's sink "speaker" plays is read from its monitor, convolved with a
// room's impulse response, summed with a person's voice and a faint noise
// floor, and played into the sink "room", whose monitor the server's
// microphone hears. It runs at 48 kHz mono until it is ended.
//
//   zun-pulse-room --reverberation S --distance M --below DB [--seed N]
//                  [--voice FILE --alone-at S --talk-after S] [--record PREFIX]
//
// The voice (48 kHz mono 16-bit) is said once --alone-at seconds after the
// room starts and again --talk-after seconds after the speaker first sounds.
// With --record, PREFIX.played.raw, PREFIX.echo.raw and PREFIX.voice.raw
// hold what the speaker played and what of the echo and of the voice went
// into the microphone, sample for sample (48 kHz mono 16-bit): the echo of
// played[n] starts at echo[n].
#include <fftw3.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <climits>
#include <random>
#include <string>
#include <vector>

#include "support/room_impulse.hpp"

namespace {

constexpr int kRate = 48000;
constexpr std::size_t kBlock = 480;  // 10 ms
constexpr std::size_t kSize = 2 * kBlock;
constexpr std::size_t kBins = kSize / 2 + 1;

using Spectrum = std::vector<std::complex<float>>;

struct PlanFree {
  void operator()(fftwf_plan plan) const { fftwf_destroy_plan(plan); }
};
using Plan = std::unique_ptr<std::remove_pointer_t<fftwf_plan>, PlanFree>;

// Uniformly partitioned overlap-save convolution: a long response costs one
// transform each way a block and a product per partition.
class Convolver {
 public:
  explicit Convolver(const std::vector<float>& response)
      : time_(kSize), spectrum_(kBins), sum_(kBins), input_(kSize, 0.0F) {
    forward_.reset(fftwf_plan_dft_r2c_1d(kSize, time_.data(), reinterpret_cast<fftwf_complex*>(spectrum_.data()), FFTW_ESTIMATE));
    inverse_.reset(fftwf_plan_dft_c2r_1d(kSize, reinterpret_cast<fftwf_complex*>(sum_.data()), time_.data(), FFTW_ESTIMATE));
    for (std::size_t at = 0; at < response.size(); at += kBlock) {
      std::fill(time_.begin(), time_.end(), 0.0F);
      std::copy(response.begin() + static_cast<std::ptrdiff_t>(at),
                response.begin() + static_cast<std::ptrdiff_t>(std::min(response.size(), at + kBlock)), time_.begin());
      fftwf_execute(forward_.get());
      partitions_.push_back(spectrum_);
      history_.emplace_back(kBins);
    }
  }

  // kBlock samples in, their echo (and the tail of earlier ones) out.
  void run(const float* in, float* out) {
    std::copy(input_.begin() + kBlock, input_.end(), input_.begin());
    std::copy(in, in + kBlock, input_.begin() + kBlock);
    std::copy(input_.begin(), input_.end(), time_.begin());
    fftwf_execute(forward_.get());
    newest_ = (newest_ + history_.size() - 1) % history_.size();
    history_[newest_] = spectrum_;
    std::fill(sum_.begin(), sum_.end(), std::complex<float>{});
    for (std::size_t p = 0; p < partitions_.size(); ++p) {
      const Spectrum& x = history_[(newest_ + p) % history_.size()];
      const Spectrum& h = partitions_[p];
      for (std::size_t k = 0; k < kBins; ++k) sum_[k] += x[k] * h[k];
    }
    fftwf_execute(inverse_.get());
    for (std::size_t i = 0; i < kBlock; ++i) out[i] = time_[kBlock + i] / static_cast<float>(kSize);
  }

 private:
  std::vector<float> time_;
  Spectrum spectrum_;
  Spectrum sum_;
  std::vector<float> input_;
  std::vector<Spectrum> partitions_;
  std::vector<Spectrum> history_;
  std::size_t newest_ = 0;
  Plan forward_;
  Plan inverse_;
};

struct SimpleFree {
  void operator()(pa_simple* stream) const { pa_simple_free(stream); }
};
using Stream = std::unique_ptr<pa_simple, SimpleFree>;

Stream open_stream(pa_stream_direction_t direction, const char* device, const char* name) {
  const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  // Small buffers, as a room answers at once; the monitor hands each block
  // on as it is played.
  attr.fragsize = kBlock * 2;
  attr.tlength = 3 * kBlock * 2;
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = kBlock * 2;
  int error = 0;
  Stream stream(pa_simple_new(nullptr, "zun-pulse-room", direction, device, name, &spec, nullptr, &attr, &error));
  if (!stream) {
    std::fprintf(stderr, "zun-pulse-room: cannot open %s: %s\n", device, pa_strerror(error));
    std::exit(1);
  }
  return stream;
}

std::vector<float> read_voice(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<float> voice;
  std::int16_t v = 0;
  while (in.read(reinterpret_cast<char*>(&v), 2)) voice.push_back(static_cast<float>(v) / 32768.0F);
  return voice;
}

std::int16_t to_pcm(float v) { return static_cast<std::int16_t>(std::clamp(std::lround(v * 32768.0F), -32768L, 32767L)); }

struct Options {
  double reverberation = 0.5;
  double distance = 2.0;
  double below = 2.5;
  std::uint32_t seed = 7;
  std::string voice;
  double alone_at = -1;
  double talk_after = -1;
  std::string record;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string value = argv[i + 1];
    if (key == "--reverberation") o.reverberation = std::stod(value);
    else if (key == "--distance") o.distance = std::stod(value);
    else if (key == "--below") o.below = std::stod(value);
    else if (key == "--seed") o.seed = static_cast<std::uint32_t>(std::stoul(value));
    else if (key == "--voice") o.voice = value;
    else if (key == "--alone-at") o.alone_at = std::stod(value);
    else if (key == "--talk-after") o.talk_after = std::stod(value);
    else if (key == "--record") o.record = value;
    else {
      std::fprintf(stderr, "zun-pulse-room: unknown option %s\n", key.c_str());
      std::exit(2);
    }
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  Convolver room(zun::test::room_impulse(kRate, options.reverberation, options.distance, options.below, options.seed));
  const std::vector<float> voice = options.voice.empty() ? std::vector<float>{} : read_voice(options.voice);
  std::ofstream played_file, echo_file, voice_file;
  if (!options.record.empty()) {
    played_file.open(options.record + ".played.raw", std::ios::binary);
    echo_file.open(options.record + ".echo.raw", std::ios::binary);
    voice_file.open(options.record + ".voice.raw", std::ios::binary);
  }
  Stream speaker = open_stream(PA_STREAM_RECORD, "speaker.monitor", "what the speaker plays");
  Stream microphone = open_stream(PA_STREAM_PLAYBACK, "room", "what the microphone hears");
  std::printf("room ready\n");
  std::fflush(stdout);

  std::mt19937 random(options.seed + 1);
  std::normal_distribution<float> normal(0.0F, 0.0003F);  // about -70 dBFS
  // Stream positions the voice begins at; kNever for none.
  constexpr std::int64_t kNever = INT64_MAX;
  const std::int64_t alone_from = options.alone_at >= 0 ? static_cast<std::int64_t>(options.alone_at * kRate) : kNever;
  std::int64_t talk_from = kNever;
  const auto said = [&](std::int64_t from, std::int64_t at) {
    if (at < from || at - from >= static_cast<std::int64_t>(voice.size())) return 0.0F;
    return voice[static_cast<std::size_t>(at - from)];
  };
  std::int64_t n = 0;
  std::int16_t raw[kBlock];
  float played[kBlock], echo[kBlock];
  std::int16_t out[kBlock], echo_pcm[kBlock], person_pcm[kBlock];
  for (;; n += kBlock) {
    int error = 0;
    if (pa_simple_read(speaker.get(), raw, sizeof raw, &error) < 0) {
      std::fprintf(stderr, "zun-pulse-room: reading the speaker: %s\n", pa_strerror(error));
      return 1;
    }
    for (std::size_t i = 0; i < kBlock; ++i) {
      played[i] = static_cast<float>(raw[i]) / 32768.0F;
      if (talk_from == kNever && options.talk_after >= 0 && std::abs(raw[i]) > 64) {
        talk_from = n + static_cast<std::int64_t>(i) + static_cast<std::int64_t>(options.talk_after * kRate);
      }
    }
    room.run(played, echo);
    for (std::size_t i = 0; i < kBlock; ++i) {
      const std::int64_t at = n + static_cast<std::int64_t>(i);
      const float v = said(alone_from, at) + said(talk_from, at);
      echo_pcm[i] = to_pcm(echo[i]);
      person_pcm[i] = to_pcm(v);
      out[i] = to_pcm(echo[i] + v + normal(random));
    }
    if (pa_simple_write(microphone.get(), out, sizeof out, &error) < 0) {
      std::fprintf(stderr, "zun-pulse-room: feeding the microphone: %s\n", pa_strerror(error));
      return 1;
    }
    if (played_file.is_open()) {
      played_file.write(reinterpret_cast<const char*>(raw), sizeof raw).flush();
      echo_file.write(reinterpret_cast<const char*>(echo_pcm), sizeof echo_pcm).flush();
      voice_file.write(reinterpret_cast<const char*>(person_pcm), sizeof person_pcm).flush();
    }
  }
}
