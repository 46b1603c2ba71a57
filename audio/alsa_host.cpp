#include "audio/alsa_host.hpp"

#include <alsa/asoundlib.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/error.hpp"

namespace zun::audio {
namespace {

constexpr const char* kDefaultPcm = "default";
// The speaker's buffer is what the agent's voice waits in before it is
// heard. The microphone's costs no delay (each period is read as soon as it
// is captured); it only says how long the thread may be held up before the
// device overruns, and an overrun moves the echo path the canceller learnt.
constexpr unsigned kOutputBufferMicros = 60000;
constexpr unsigned kInputBufferMicros = 500000;
constexpr unsigned kOutputPeriodMicros = 10000;
// One capture frame: a shorter period only wakes the thread twice for it.
constexpr unsigned kInputPeriodMicros = 20000;
constexpr int kWaitMillis = 50;
// Above ordinary threads, below what a sound server's own threads ask for.
constexpr int kRealtimePriority = 9;

// libasound prints its own diagnostics to standard error; our failures carry
// their text instead.
void silent_alsa_errors(const char*, int, const char*, int, const char*, ...) {}

void quiet_alsa_once() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(&silent_alsa_errors); });
}

[[noreturn]] void fail(const std::string& what, int code) { throw Error(what + ": " + snd_strerror(code)); }

struct PcmCloser {
  void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;

struct HwParamsFree {
  void operator()(snd_pcm_hw_params_t* params) const { snd_pcm_hw_params_free(params); }
};
using HwParams = std::unique_ptr<snd_pcm_hw_params_t, HwParamsFree>;

snd_pcm_stream_t alsa_stream(Direction direction) {
  return direction == Direction::input ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
}

// Non-blocking, so a device held by another program fails at once instead of
// holding the caller until it is free.
PcmHandle open_pcm(const std::string& name, Direction direction) {
  quiet_alsa_once();
  snd_pcm_t* raw = nullptr;
  const int code = snd_pcm_open(&raw, name.c_str(), alsa_stream(direction), SND_PCM_NONBLOCK);
  if (code < 0) fail("cannot open " + std::string(direction_name(direction)) + " device " + name, code);
  return PcmHandle(raw);
}

HwParams any_hw_params(snd_pcm_t* pcm) {
  snd_pcm_hw_params_t* raw = nullptr;
  if (const int code = snd_pcm_hw_params_malloc(&raw); code < 0) fail("hw params", code);
  HwParams params(raw);
  if (const int code = snd_pcm_hw_params_any(pcm, raw); code < 0) fail("hw params", code);
  return params;
}

struct FormatName {
  snd_pcm_format_t alsa;
  SampleFormat ours;
};
// In order of preference for a device's default configuration.
constexpr FormatName kFormats[] = {
    {SND_PCM_FORMAT_S16_LE, SampleFormat::i16}, {SND_PCM_FORMAT_FLOAT_LE, SampleFormat::f32},
    {SND_PCM_FORMAT_S32_LE, SampleFormat::i32}, {SND_PCM_FORMAT_U16_LE, SampleFormat::u16},
    {SND_PCM_FORMAT_FLOAT64_LE, SampleFormat::f64},
};

std::string short_format_name(snd_pcm_format_t format) {
  for (const auto& known : kFormats) {
    if (known.alsa == format) return std::string(sample_format_name(known.ours));
  }
  switch (format) {
    case SND_PCM_FORMAT_U8: return "u8";
    case SND_PCM_FORMAT_S8: return "i8";
    case SND_PCM_FORMAT_U32_LE: return "u32";
    default: break;
  }
  std::string name = snd_pcm_format_name(format) ? snd_pcm_format_name(format) : "unknown";
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name;
}

snd_pcm_format_t alsa_format(const std::string& name) {
  for (const auto& known : kFormats) {
    if (sample_format_name(known.ours) == name) return known.alsa;
  }
  throw Error("unsupported PCM format " + name);
}

class AlsaDevice final : public AudioDevice {
 public:
  AlsaDevice(std::string name, std::optional<std::string> description)
      : name_(std::move(name)), description_(std::move(description)) {}
  std::optional<std::string> name() const override { return name_; }
  std::optional<std::string> description() const override { return description_; }
  const std::string& pcm_name() const { return name_; }

  StreamConfig default_config(Direction direction) const override {
    PcmHandle pcm = open_pcm(name_, direction);
    HwParams params = any_hw_params(pcm.get());
    StreamConfig config;

    snd_pcm_format_t chosen = SND_PCM_FORMAT_UNKNOWN;
    for (const auto& known : kFormats) {
      if (snd_pcm_hw_params_test_format(pcm.get(), params.get(), known.alsa) == 0) {
        chosen = known.alsa;
        break;
      }
    }
    if (chosen == SND_PCM_FORMAT_UNKNOWN) {
      if (const int code = snd_pcm_hw_params_get_format(params.get(), &chosen); code < 0) {
        snd_pcm_format_mask_t* mask = nullptr;
        snd_pcm_format_mask_alloca(&mask);
        snd_pcm_hw_params_get_format_mask(params.get(), mask);
        for (int f = 0; f <= SND_PCM_FORMAT_LAST; ++f) {
          if (snd_pcm_format_mask_test(mask, static_cast<snd_pcm_format_t>(f))) {
            chosen = static_cast<snd_pcm_format_t>(f);
            break;
          }
        }
      }
    }
    config.format = short_format_name(chosen);

    unsigned rate = 0;
    for (unsigned preferred : {48000U, 44100U}) {
      if (snd_pcm_hw_params_test_rate(pcm.get(), params.get(), preferred, 0) == 0) {
        rate = preferred;
        break;
      }
    }
    if (rate == 0) {
      int dir = 0;
      if (const int code = snd_pcm_hw_params_get_rate_max(params.get(), &rate, &dir); code < 0) fail("rate", code);
    }
    config.sample_rate = rate;

    unsigned channels = 2;
    if (snd_pcm_hw_params_test_channels(pcm.get(), params.get(), channels) != 0) {
      if (const int code = snd_pcm_hw_params_get_channels_min(params.get(), &channels); code < 0) {
        fail("channels", code);
      }
    }
    config.channels = static_cast<std::uint16_t>(std::min(channels, 64U));
    return config;
  }

 private:
  std::string name_;
  std::optional<std::string> description_;
};

// A stream served by one thread of its own. A device that does not pace
// itself (the null plugin answers at once) would make that thread spin and
// flood the page, so the thread never runs more than a little ahead of the
// clock; real devices stay well inside that margin.
class AlsaStream final : public AudioStream {
 public:
  AlsaStream(PcmHandle pcm, Direction direction, const StreamConfig& config, InputDataCallback on_input,
             OutputDataCallback on_output, StreamErrorCallback on_error)
      : pcm_(std::move(pcm)),
        direction_(direction),
        format_(*parse_sample_format(config.format)),
        channels_(std::max<std::uint16_t>(config.channels, 1)),
        rate_(config.sample_rate),
        on_input_(std::move(on_input)),
        on_output_(std::move(on_output)),
        on_error_(std::move(on_error)) {
    configure();
  }

  ~AlsaStream() override {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  void play() override {
    if (direction_ == Direction::input) {
      if (const int code = snd_pcm_start(pcm_.get()); code < 0) fail("cannot start input stream", code);
    }
    thread_ = std::thread([this] { run(); });
  }

 private:
  void configure() {
    HwParams params = any_hw_params(pcm_.get());
    snd_pcm_t* pcm = pcm_.get();
    if (int code = snd_pcm_hw_params_set_access(pcm, params.get(), SND_PCM_ACCESS_RW_INTERLEAVED); code < 0) {
      fail("interleaved access", code);
    }
    if (int code = snd_pcm_hw_params_set_format(pcm, params.get(), alsa_format(std::string(sample_format_name(format_))));
        code < 0) {
      fail("sample format", code);
    }
    if (int code = snd_pcm_hw_params_set_channels(pcm, params.get(), channels_); code < 0) fail("channels", code);
    unsigned rate = rate_;
    if (int code = snd_pcm_hw_params_set_rate(pcm, params.get(), rate, 0); code < 0) fail("sample rate", code);
    unsigned buffer_time = direction_ == Direction::input ? kInputBufferMicros : kOutputBufferMicros;
    unsigned period_time = direction_ == Direction::input ? kInputPeriodMicros : kOutputPeriodMicros;
    int dir = 0;
    snd_pcm_hw_params_set_buffer_time_near(pcm, params.get(), &buffer_time, &dir);
    snd_pcm_hw_params_set_period_time_near(pcm, params.get(), &period_time, &dir);
    if (int code = snd_pcm_hw_params(pcm, params.get()); code < 0) fail("cannot configure device", code);
    snd_pcm_uframes_t period = 0;
    snd_pcm_hw_params_get_period_size(params.get(), &period, &dir);
    snd_pcm_uframes_t buffer = 0;
    snd_pcm_hw_params_get_buffer_size(params.get(), &buffer);
    period_frames_ = std::max<snd_pcm_uframes_t>(period, 16);
    buffer_frames_ = std::max(buffer, period_frames_);
    if (int code = snd_pcm_prepare(pcm); code < 0) fail("cannot prepare device", code);
    // Every buffer is allocated here; the loop only reuses it.
    const std::size_t samples = period_frames_ * channels_;
    switch (format_) {
      case SampleFormat::i16: buffer_ = std::vector<std::int16_t>(samples); break;
      case SampleFormat::i32: buffer_ = std::vector<std::int32_t>(samples); break;
      case SampleFormat::u16: buffer_ = std::vector<std::uint16_t>(samples); break;
      case SampleFormat::f32: buffer_ = std::vector<float>(samples); break;
      case SampleFormat::f64: buffer_ = std::vector<double>(samples); break;
    }
  }

  void report(const std::string& text) {
    try {
      if (on_error_) on_error_(text);
    } catch (...) {
    }
  }

  bool recover(int code) {
    if (snd_pcm_recover(pcm_.get(), code, 1) < 0) {
      report(snd_strerror(code));
      return false;
    }
    if (direction_ == Direction::input) snd_pcm_start(pcm_.get());
    return true;
  }

  void pace(std::uint64_t frames_done, std::chrono::steady_clock::time_point started) {
    const double allowed_seconds = static_cast<double>(frames_done) / rate_ / 1.02 -
                                   static_cast<double>(buffer_frames_) / rate_ - 0.25;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    const double ahead = allowed_seconds - elapsed.count();
    if (ahead > 0) std::this_thread::sleep_for(std::chrono::duration<double>(std::min(ahead, 0.05)));
  }

  // A period late starves the speaker or overruns the microphone, and each
  // such gap costs the echo canceller seconds of learning again; so the
  // stream's thread asks to run before ordinary work, where the system lets
  // it. Where it does not, it runs as any other thread.
  static void ask_for_realtime() {
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO) + kRealtimePriority;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
  }

  void run() {
    ask_for_realtime();
    try {
      const auto started = std::chrono::steady_clock::now();
      std::uint64_t frames_done = 0;
      while (!stop_) {
        pace(frames_done, started);
        const int ready = snd_pcm_wait(pcm_.get(), kWaitMillis);
        if (ready < 0) {
          if (!recover(ready)) std::this_thread::sleep_for(std::chrono::milliseconds(kWaitMillis));
          continue;
        }
        const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_.get());
        if (avail < 0) {
          if (!recover(static_cast<int>(avail))) std::this_thread::sleep_for(std::chrono::milliseconds(kWaitMillis));
          continue;
        }
        if (avail == 0) {
          // Ready with nothing to move: never spin, least of all with priority.
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          continue;
        }
        const auto frames = std::min<snd_pcm_uframes_t>(static_cast<snd_pcm_uframes_t>(avail), period_frames_);
        std::visit([&](auto& samples) { frames_done += transfer(samples, frames); }, buffer_);
      }
    } catch (const std::exception& failure) {
      report(failure.what());
    } catch (...) {
      report("audio stream stopped");
    }
  }

  struct DelayReading {
    snd_pcm_sframes_t frames;  // queued for the speaker, or heard and not yet read
    std::int64_t at_ns;        // steady clock
  };

  static std::int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  std::int64_t frames_to_ns(snd_pcm_sframes_t frames) const {
    return static_cast<std::int64_t>(frames) * 1'000'000'000 / static_cast<std::int64_t>(rate_);
  }

  // The device's delay with the time it was true. Nothing when the device
  // cannot tell or this thread was held up while asking: the reading is
  // known only to within the time the asking took, and one off by more than
  // two 16 kHz samples (125 us) moves where the echo reference is placed.
  std::optional<DelayReading> read_delay() {
    constexpr std::int64_t kMaxAskingNs = 200'000;
    const std::int64_t before = steady_ns();
    snd_pcm_sframes_t frames = 0;
    if (snd_pcm_delay(pcm_.get(), &frames) < 0) return std::nullopt;
    const std::int64_t after = steady_ns();
    if (after - before > kMaxAskingNs) return std::nullopt;
    return DelayReading{std::max<snd_pcm_sframes_t>(frames, 0), before + (after - before) / 2};
  }

  template <class Sample>
  std::uint64_t transfer(std::vector<Sample>& samples, snd_pcm_uframes_t frames) {
    const std::size_t count = frames * channels_;
    if (direction_ == Direction::input) {
      const snd_pcm_sframes_t got = snd_pcm_readi(pcm_.get(), samples.data(), frames);
      if (got < 0) {
        if (got != -EAGAIN) recover(static_cast<int>(got));
        return 0;
      }
      // What the device still holds was heard after this buffer.
      BufferTime heard_at;
      if (const std::optional<DelayReading> reading = read_delay()) {
        heard_at = reading->at_ns - frames_to_ns(reading->frames + got);
      }
      on_input_(InputBuffer(std::span<const Sample>(samples.data(), static_cast<std::size_t>(got) * channels_)),
                heard_at);
      return static_cast<std::uint64_t>(got);
    }
    on_output_(OutputBuffer(std::span<Sample>(samples.data(), count)), [this]() -> BufferTime {
      // What the device already holds plays before this buffer.
      const std::optional<DelayReading> reading = read_delay();
      if (!reading) return std::nullopt;
      return reading->at_ns + frames_to_ns(reading->frames);
    });
    write_all(samples, frames);
    return frames;
  }

  template <class Sample>
  void write_all(const std::vector<Sample>& samples, snd_pcm_uframes_t frames) {
    std::size_t written = 0;
    while (written < frames && !stop_) {
      const snd_pcm_sframes_t put = snd_pcm_writei(pcm_.get(), samples.data() + written * channels_, frames - written);
      if (put == -EAGAIN) {
        snd_pcm_wait(pcm_.get(), kWaitMillis);
        continue;
      }
      if (put < 0) {
        if (!recover(static_cast<int>(put))) break;
        continue;
      }
      written += static_cast<std::size_t>(put);
    }
  }

  PcmHandle pcm_;
  Direction direction_;
  SampleFormat format_;
  unsigned channels_;
  unsigned rate_;
  InputDataCallback on_input_;
  OutputDataCallback on_output_;
  StreamErrorCallback on_error_;
  snd_pcm_uframes_t period_frames_ = 0;
  snd_pcm_uframes_t buffer_frames_ = 0;
  std::variant<std::vector<std::int16_t>, std::vector<std::int32_t>, std::vector<std::uint16_t>, std::vector<float>,
               std::vector<double>>
      buffer_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct HintsFree {
  void operator()(void** hints) const { snd_device_name_free_hint(hints); }
};

using HintText = std::unique_ptr<char, decltype(&std::free)>;

// The sound system's description of a device on one line: a card's lines
// name the card and then what the device of it is for.
std::optional<std::string> one_line(const HintText& description) {
  if (!description || *description == '\0') return std::nullopt;
  std::string text = description.get();
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at)) text.replace(at, 1, " — ");
  return text;
}

struct ConfigUnref {
  void operator()(snd_config_t* top) const { snd_config_unref(top); }
};
struct ConfigDelete {
  void operator()(snd_config_t* node) const { snd_config_delete(node); }
};
using ConfigNode = std::unique_ptr<snd_config_t, ConfigDelete>;

constexpr int kMaxPcmChain = 8;

std::optional<std::string> config_text(snd_config_t* node, const char* key) {
  snd_config_t* found = nullptr;
  const char* text = nullptr;
  if (snd_config_search(node, key, &found) < 0 || snd_config_get_string(found, &text) < 0 || text == nullptr) {
    return std::nullopt;
  }
  return std::string(text);
}

bool captures_sound(snd_config_t* top, snd_config_t* pcm, int depth);

// A PCM named in a definition: a name of its own, or a definition inline.
bool named_pcm_captures_sound(snd_config_t* top, snd_config_t* parent, const char* key, int depth) {
  snd_config_t* found = nullptr;
  if (snd_config_search(parent, key, &found) < 0) return false;
  if (snd_config_get_type(found) == SND_CONFIG_TYPE_COMPOUND) return captures_sound(top, found, depth + 1);
  const char* name = nullptr;
  if (snd_config_get_string(found, &name) < 0 || name == nullptr) return true;
  snd_config_t* raw = nullptr;
  if (snd_config_search_definition(top, "pcm", name, &raw) < 0) return true;
  const ConfigNode definition(raw);
  return captures_sound(top, definition.get(), depth + 1);
}

// Whether capturing from a PCM hears anything. The null device gives silence
// by design; a file device without an input file captures only what its
// slave does (a recorder of what is played, over the null device, hears
// nothing); a device in two halves captures through its capture half, and a
// plugin through its slave. Whatever else, or a chain too deep to follow, is
// taken at its word.
bool captures_sound(snd_config_t* top, snd_config_t* pcm, int depth) {
  if (depth > kMaxPcmChain) return true;
  const std::optional<std::string> type = config_text(pcm, "type");
  if (!type) return true;
  if (*type == "null") return false;
  if (*type == "asym") return named_pcm_captures_sound(top, pcm, "capture.pcm", depth);
  if (*type == "file" && config_text(pcm, "infile")) return true;
  snd_config_t* slave = nullptr;
  if (snd_config_search(pcm, "slave.pcm", &slave) < 0) return *type != "file";
  return named_pcm_captures_sound(top, pcm, "slave.pcm", depth);
}

// Offered as a microphone only when capturing from it can hear something.
bool offered_as_microphone(const std::string& name) {
  snd_config_t* raw_top = nullptr;
  if (snd_config_update_ref(&raw_top) < 0) return true;
  const std::unique_ptr<snd_config_t, ConfigUnref> top(raw_top);
  snd_config_t* raw = nullptr;
  if (snd_config_search_definition(top.get(), "pcm", name.c_str(), &raw) < 0) return true;
  const ConfigNode definition(raw);
  return captures_sound(top.get(), definition.get(), 0);
}

class AlsaHost final : public AudioHost {
 public:
  DeviceHandle default_device(Direction direction) override {
    for (const DeviceHandle& device : devices(direction)) {
      if (device->name() == kDefaultPcm) return device;
    }
    return nullptr;
  }

  std::vector<DeviceHandle> devices(Direction direction) override {
    quiet_alsa_once();
    std::vector<DeviceHandle> out;
    void** raw = nullptr;
    if (snd_device_name_hint(-1, "pcm", &raw) < 0 || raw == nullptr) return out;
    std::unique_ptr<void*, HintsFree> hints(raw);
    const char* wanted = direction == Direction::input ? "Input" : "Output";
    for (void** hint = raw; *hint != nullptr; ++hint) {
      const HintText name(snd_device_name_get_hint(*hint, "NAME"), &std::free);
      const HintText io(snd_device_name_get_hint(*hint, "IOID"), &std::free);
      if (!name) continue;
      if (io && std::string_view(io.get()) != wanted) continue;
      if (direction == Direction::input && !offered_as_microphone(name.get())) continue;
      const HintText description(snd_device_name_get_hint(*hint, "DESC"), &std::free);
      out.push_back(std::make_shared<AlsaDevice>(name.get(), one_line(description)));
    }
    return out;
  }

  std::unique_ptr<AudioStream> build_input_stream(const AudioDevice& device, const StreamConfig& config,
                                                  InputDataCallback on_data, StreamErrorCallback on_error) override {
    return build(device, Direction::input, config, std::move(on_data), {}, std::move(on_error));
  }

  std::unique_ptr<AudioStream> build_output_stream(const AudioDevice& device, const StreamConfig& config,
                                                   OutputDataCallback on_data, StreamErrorCallback on_error) override {
    return build(device, Direction::output, config, {}, std::move(on_data), std::move(on_error));
  }

 private:
  static std::unique_ptr<AudioStream> build(const AudioDevice& device, Direction direction, const StreamConfig& config,
                                            InputDataCallback on_input, OutputDataCallback on_output,
                                            StreamErrorCallback on_error) {
    if (!parse_sample_format(config.format)) throw Error("unsupported PCM format " + config.format);
    const std::optional<std::string> name = device.name();
    if (!name) throw Error(std::string(direction_name(direction)) + " device unavailable");
    return std::make_unique<AlsaStream>(open_pcm(*name, direction), direction, config, std::move(on_input),
                                        std::move(on_output), std::move(on_error));
  }
};

}  // namespace

std::shared_ptr<AudioHost> make_alsa_host() { return std::make_shared<AlsaHost>(); }

}  // namespace zun::audio
