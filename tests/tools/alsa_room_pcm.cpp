// An ALSA device that behaves like a room, for tests: what is played on it
// comes back into its capture after a latency, through a direct path and a
// decaying diffuse tail, mixed with a recorded near-end voice. What reaches
// the microphone is also written to two files, the echo and the voice apart,
// so a test can compare them with what the program sent on.
//
// Playback and capture opened in one process share one room and one clock
// (48 kHz, 16-bit, one or two channels). Configuration:
//   pcm_type.room { lib "/path/libasound_module_pcm_room.so" }
//   pcm.NAME { type room latency_ms 60 tail_ms 200 voice "/path/voice.raw"
//              voice_at_ms 1000 record "/path/prefix" }
// voice: 48 kHz mono 16-bit samples, heard from voice_at_ms after the capture
// starts; record: PREFIX.echo.raw and PREFIX.voice.raw, 48 kHz mono 16-bit.
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "support/room_response.hpp"

namespace {

constexpr unsigned kRate = 48000;
constexpr std::size_t kPlayedFrames = 1 << 19;  // about 11 s of what was played
constexpr std::size_t kFifoFrames = 1 << 16;

struct RoomSettings {
  long latency_ms = 60;
  long tail_ms = 200;
  long voice_at_ms = 1000;
  std::string voice_path;
  std::string record_prefix;
};

// The room is shared by every PCM this process opens on it.
class Room {
 public:
  std::mutex mutex;

  void configure(const RoomSettings& settings) {
    if (configured_) return;
    configured_ = true;
    settings_ = settings;
    origin_ = std::chrono::steady_clock::now();
    taps_ = zun::test::room_response(static_cast<std::size_t>(settings.latency_ms) * kRate / 1000,
                                     static_cast<std::size_t>(settings.tail_ms) * kRate / 1000, 24);  // 2,000 reflections a second
    for (const zun::test::RoomTap& t : taps_) longest_delay_ = std::max<std::uint64_t>(longest_delay_, t.delay);
    if (!settings.voice_path.empty()) {
      std::ifstream in(settings.voice_path, std::ios::binary);
      std::int16_t v = 0;
      while (in.read(reinterpret_cast<char*>(&v), 2)) voice_.push_back(static_cast<float>(v) / 32768.0F);
    }
  }

  std::uint64_t now() const {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - origin_;
    return static_cast<std::uint64_t>(elapsed.count() * kRate);
  }

  // Plays what the speaker holds up to the clock; an empty speaker plays
  // silence and does not move its own position.
  void advance() {
    const std::uint64_t until = now();
    if (until - played_until_ > kPlayedFrames) played_until_ = until - kPlayedFrames;
    for (; played_until_ < until; ++played_until_) {
      float v = 0.0F;
      if (speaker_running && fifo_size > 0) {
        v = fifo[fifo_head];
        fifo_head = (fifo_head + 1) % kFifoFrames;
        --fifo_size;
        ++speaker_consumed;
      }
      played_[played_until_ % kPlayedFrames] = v;
    }
  }

  // What the speaker played that the microphone can hear from clock
  // positions [from, until): copied under the lock, so that the microphone's
  // work, long on a busy machine, does not hold up the speaker's side.
  struct Played {
    std::uint64_t first = 0;
    std::vector<float> samples;
    float at(std::uint64_t position) const {
      return position >= first && position - first < samples.size() ? samples[position - first] : 0.0F;
    }
  };
  Played heard_by(std::uint64_t from, std::uint64_t until) const {
    Played played;
    const std::uint64_t earliest = played_until_ > kPlayedFrames ? played_until_ - kPlayedFrames : 0;
    played.first = std::max(from > longest_delay_ ? from - longest_delay_ : 0, earliest);
    const std::uint64_t last = std::min(until, played_until_);
    if (last > played.first) played.samples.reserve(last - played.first);
    for (std::uint64_t p = played.first; p < last; ++p) played.samples.push_back(played_[p % kPlayedFrames]);
    return played;
  }

  // The microphone at clock position g, in two parts, from what was played.
  void hear(std::uint64_t g, const Played& played, std::uint64_t voice_origin, float& echo, float& voice) const {
    echo = 0.0F;
    for (const zun::test::RoomTap& t : taps_) {
      if (g >= t.delay) echo += t.gain * played.at(g - t.delay);
    }
    voice = 0.0F;
    const std::uint64_t voice_at = voice_origin + static_cast<std::uint64_t>(settings_.voice_at_ms) * kRate / 1000;
    if (g >= voice_at && g - voice_at < voice_.size()) voice = voice_[g - voice_at];
  }

  const RoomSettings& settings() const { return settings_; }

  std::array<float, kFifoFrames> fifo{};
  std::size_t fifo_head = 0;
  std::size_t fifo_size = 0;
  bool speaker_running = false;
  std::uint64_t speaker_consumed = 0;

 private:
  bool configured_ = false;
  RoomSettings settings_;
  std::chrono::steady_clock::time_point origin_;
  std::vector<zun::test::RoomTap> taps_;
  std::uint64_t longest_delay_ = 0;
  std::vector<float> voice_;
  std::array<float, kPlayedFrames> played_{};
  std::uint64_t played_until_ = 0;
};

Room& room() {
  static Room* shared = new Room;  // lives as long as the process: the library is never unloaded mid-call
  return *shared;
}

struct RoomPcm {
  snd_pcm_ioplug_t io{};
  int timer = -1;
  std::uint64_t capture_start = 0;
  std::uint64_t captured = 0;
  // The voice keeps to the first start: a restart after an overrun does not
  // make the person begin again.
  std::uint64_t voice_origin = 0;
  bool capture_started = false;
  std::uint64_t consumed_at_start = 0;
  std::FILE* echo_file = nullptr;
  std::FILE* voice_file = nullptr;
};

RoomPcm* of(snd_pcm_ioplug_t* io) { return static_cast<RoomPcm*>(io->private_data); }

int room_start(snd_pcm_ioplug_t* io) {
  RoomPcm* pcm = of(io);
  Room& r = room();
  std::lock_guard lock(r.mutex);
  r.advance();
  const long period_ns = static_cast<long>(1e9 * static_cast<double>(io->period_size) / kRate);
  itimerspec spec{{0, period_ns}, {0, period_ns}};
  timerfd_settime(pcm->timer, 0, &spec, nullptr);
  if (io->stream == SND_PCM_STREAM_PLAYBACK) {
    r.speaker_running = true;
    pcm->consumed_at_start = r.speaker_consumed;
  } else {
    pcm->capture_start = r.now();
    pcm->captured = 0;
    if (!pcm->capture_started) pcm->voice_origin = pcm->capture_start;
    pcm->capture_started = true;
    const std::string& prefix = r.settings().record_prefix;
    if (!prefix.empty() && pcm->echo_file == nullptr) {
      pcm->echo_file = std::fopen((prefix + ".echo.raw").c_str(), "wb");
      pcm->voice_file = std::fopen((prefix + ".voice.raw").c_str(), "wb");
    }
  }
  return 0;
}

int room_stop(snd_pcm_ioplug_t* io) {
  RoomPcm* pcm = of(io);
  itimerspec off{};
  timerfd_settime(pcm->timer, 0, &off, nullptr);
  if (io->stream == SND_PCM_STREAM_PLAYBACK) {
    Room& r = room();
    std::lock_guard lock(r.mutex);
    r.speaker_running = false;
    r.fifo_size = 0;
  }
  return 0;
}

snd_pcm_sframes_t room_pointer(snd_pcm_ioplug_t* io) {
  RoomPcm* pcm = of(io);
  Room& r = room();
  std::lock_guard lock(r.mutex);
  r.advance();
  std::uint64_t position = 0;
  if (io->stream == SND_PCM_STREAM_PLAYBACK) {
    position = r.speaker_consumed - pcm->consumed_at_start;
  } else {
    position = r.now() - pcm->capture_start;
    // The program read too late and the buffer overflowed: the stream stops
    // with an overrun, as a device's does, until the program starts it again.
    // (Moving on silently would lose whole buffers from the position the
    // program is told, which only counts within one buffer.)
    if (position > pcm->captured + io->buffer_size) return -EPIPE;
  }
  return static_cast<snd_pcm_sframes_t>(position % io->buffer_size);
}

snd_pcm_sframes_t room_transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas, snd_pcm_uframes_t offset,
                                snd_pcm_uframes_t size) {
  RoomPcm* pcm = of(io);
  Room& r = room();
  std::unique_lock lock(r.mutex);
  const unsigned channels = io->channels;
  auto sample = [&](unsigned channel, snd_pcm_uframes_t frame) {
    const snd_pcm_channel_area_t& a = areas[channel];
    return reinterpret_cast<std::int16_t*>(static_cast<char*>(a.addr) + (a.first + a.step * (offset + frame)) / 8);
  };
  if (io->stream == SND_PCM_STREAM_PLAYBACK) {
    for (snd_pcm_uframes_t f = 0; f < size && r.fifo_size < kFifoFrames; ++f) {
      float sum = 0.0F;
      for (unsigned c = 0; c < channels; ++c) sum += static_cast<float>(*sample(c, f)) / 32768.0F;
      r.fifo[(r.fifo_head + r.fifo_size) % kFifoFrames] = sum / static_cast<float>(channels);
      ++r.fifo_size;
    }
    return static_cast<snd_pcm_sframes_t>(size);
  }
  r.advance();
  const std::uint64_t from = pcm->capture_start + pcm->captured;
  const Room::Played played = r.heard_by(from, from + size);
  lock.unlock();
  std::vector<std::int16_t> echo_out(size);
  std::vector<std::int16_t> voice_out(size);
  for (snd_pcm_uframes_t f = 0; f < size; ++f) {
    float echo = 0.0F;
    float voice = 0.0F;
    r.hear(from + f, played, pcm->voice_origin, echo, voice);
    auto pcm16 = [](float v) { return static_cast<std::int16_t>(std::clamp(std::lround(v * 32768.0F), -32768L, 32767L)); };
    const std::int16_t mic = pcm16(echo + voice);
    for (unsigned c = 0; c < channels; ++c) *sample(c, f) = mic;
    echo_out[f] = pcm16(echo);
    voice_out[f] = pcm16(voice);
  }
  pcm->captured += size;
  if (pcm->echo_file != nullptr) {
    std::fwrite(echo_out.data(), 2, size, pcm->echo_file);
    std::fwrite(voice_out.data(), 2, size, pcm->voice_file);
    std::fflush(pcm->echo_file);
    std::fflush(pcm->voice_file);
  }
  return static_cast<snd_pcm_sframes_t>(size);
}

int room_poll_revents(snd_pcm_ioplug_t* io, struct pollfd*, unsigned int, unsigned short* revents) {
  std::uint64_t expirations = 0;
  [[maybe_unused]] const ssize_t got = read(of(io)->timer, &expirations, sizeof expirations);
  *revents = io->stream == SND_PCM_STREAM_PLAYBACK ? POLLOUT : POLLIN;
  return 0;
}

int room_close(snd_pcm_ioplug_t* io) {
  RoomPcm* pcm = of(io);
  if (pcm->echo_file != nullptr) std::fclose(pcm->echo_file);
  if (pcm->voice_file != nullptr) std::fclose(pcm->voice_file);
  close(pcm->timer);
  delete pcm;
  return 0;
}

const snd_pcm_ioplug_callback_t kCallbacks = [] {
  snd_pcm_ioplug_callback_t c{};
  c.start = room_start;
  c.stop = room_stop;
  c.pointer = room_pointer;
  c.transfer = room_transfer;
  c.close = room_close;
  c.poll_revents = room_poll_revents;
  return c;
}();

int set_constraints(snd_pcm_ioplug_t* io) {
  static const unsigned access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
  static const unsigned formats[] = {SND_PCM_FORMAT_S16_LE};
  int code = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 1, access);
  if (code >= 0) code = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats);
  if (code >= 0) code = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 2);
  if (code >= 0) code = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, kRate, kRate);
  if (code >= 0) code = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64 * 4, 8192 * 4);
  if (code >= 0) code = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64);
  return code;
}

}  // namespace

extern "C" SND_PCM_PLUGIN_DEFINE_FUNC(room) {
  RoomSettings settings;
  snd_config_iterator_t i;
  snd_config_iterator_t next;
  snd_config_for_each(i, next, conf) {
    snd_config_t* n = snd_config_iterator_entry(i);
    const char* id = nullptr;
    if (snd_config_get_id(n, &id) < 0) continue;
    const std::string key = id;
    const char* text = nullptr;
    if (key == "latency_ms") snd_config_get_integer(n, &settings.latency_ms);
    if (key == "tail_ms") snd_config_get_integer(n, &settings.tail_ms);
    if (key == "voice_at_ms") snd_config_get_integer(n, &settings.voice_at_ms);
    if (key == "voice" && snd_config_get_string(n, &text) >= 0) settings.voice_path = text;
    if (key == "record" && snd_config_get_string(n, &text) >= 0) settings.record_prefix = text;
  }
  {
    std::lock_guard lock(room().mutex);
    room().configure(settings);
  }
  auto* pcm = new RoomPcm;
  pcm->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  pcm->io.version = SND_PCM_IOPLUG_VERSION;
  pcm->io.name = "room";
  pcm->io.callback = &kCallbacks;
  pcm->io.private_data = pcm;
  pcm->io.poll_fd = pcm->timer;
  // The period timer becomes readable each period, in either direction; the
  // revents callback turns that into room to write for the speaker. (Polled
  // for POLLOUT, a timer never wakes its caller, and the speaker would be fed
  // only when the program's wait times out.)
  pcm->io.poll_events = POLLIN;
  pcm->io.mmap_rw = 0;
  int code = snd_pcm_ioplug_create(&pcm->io, name, stream, mode);
  if (code < 0) {
    close(pcm->timer);
    delete pcm;
    return code;
  }
  code = set_constraints(&pcm->io);
  if (code < 0) {
    snd_pcm_ioplug_delete(&pcm->io);
    return code;
  }
  *pcmp = pcm->io.pcm;
  return 0;
}

SND_PCM_PLUGIN_SYMBOL(room);
