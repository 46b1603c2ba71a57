/*
 * Gives one test a private PulseAudio server and, on it, a simulated room that feeds the speaker's
 * sound and a voice back into the microphone. The constructor writes the configuration and returns
 * once the server's socket exists; env() then points programs at it. open_room() hands a voice
 * file and settings to a helper process, which close_room() must end before its recordings are
 * read. All files live in one folder, removed by the destructor. The free functions make speech at
 * a chosen level and change sample rates.
 */
#include "support/pulse_audio_room.hpp"

#include <speex/speex_resampler.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

#include "support/call_echo_figures.hpp"
#include "support/desktop.hpp"
#include "support/temp_folder.hpp"

namespace zun::test {
namespace {

using namespace std::chrono_literals;

std::vector<float> read_pcm(const std::filesystem::path& file) {
  // A recording that was never written reads as empty text here, not as an error.
  const std::string bytes = read_text(file);
  return pcm16_samples({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

std::vector<float> resampled(const std::vector<float>& in, int from, int to) {
  int error = 0;
  std::unique_ptr<SpeexResamplerState, decltype(&speex_resampler_destroy)> resampler(
      speex_resampler_init(1, static_cast<spx_uint32_t>(from), static_cast<spx_uint32_t>(to), 8, &error),
      &speex_resampler_destroy);
  // Room for the converted length plus 64 spare samples, as the resampler may round up: 480
  // samples from 48000 to 16000 get 160 + 64 = 224.
  std::vector<float> out(in.size() * static_cast<std::size_t>(to) / static_cast<std::size_t>(from) + 64);
  auto in_length = static_cast<spx_uint32_t>(in.size());
  // Both lengths go in as what is available and come back as what was used, so the resize below
  // cuts off the unused end.
  auto out_length = static_cast<spx_uint32_t>(out.size());
  speex_resampler_process_float(resampler.get(), 0, in.data(), &in_length, out.data(), &out_length);
  out.resize(out_length);
  return out;
}

}  // namespace

PulseAudioRoom::PulseAudioRoom() {
  std::random_device random;
  // Process id and random number together keep tests running at the same time out of each other's
  // folders.
  folder_ = std::filesystem::temp_directory_path() /
            ("zun-pulse-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
  std::filesystem::create_directories(folder_ / "run");
  std::filesystem::create_directories(folder_ / "config" / "pulse");
  ::chmod((folder_ / "run").c_str(), 0700);
  // The speaker as a desktop's usually is: stereo at 48 kHz; the microphone
  // mono, fed by the room through the sink "room".
  std::ofstream(folder_ / "server.pa")
      << "load-module module-native-protocol-unix socket=" << (folder_ / "run" / "native").string() << " auth-anonymous=1\n"
      << "load-module module-null-sink sink_name=speaker rate=48000 channels=2 sink_properties=device.description=Speaker\n"
      << "load-module module-null-sink sink_name=room rate=48000 channels=1 sink_properties=device.description=Room\n"
      << "load-module module-remap-source source_name=microphone master=room.monitor channels=1"
      << " source_properties=device.description=Microphone\n"
      << "set-default-sink speaker\nset-default-source microphone\n";
  std::ofstream(folder_ / "asound.conf") << "pcm.!default { type pulse hint { show on description \"Sound server\" } }\n"
                                          << "ctl.!default { type pulse }\n";
  // Its own home, runtime and state: no user's or system's server is touched
  // or started. As root it warns that it is not meant to run so, and runs.
  server_ = std::make_unique<ChildProcess>(ProcessOptions{
      .argv = {"/usr/bin/pulseaudio", "-n", "-F", (folder_ / "server.pa").string(), "--daemonize=no", "--exit-idle-time=-1",
               "--use-pid-file=no", "--disallow-module-loading=no", "--log-target=file:" + (folder_ / "server.log").string()},
      .extra_env = {"HOME=" + folder_.string(), "XDG_CONFIG_HOME=" + (folder_ / "config").string(),
                    "XDG_RUNTIME_DIR=" + (folder_ / "run").string(), "PULSE_RUNTIME_PATH=" + (folder_ / "run").string(),
                    "PULSE_STATE_PATH=" + (folder_ / "state").string(), "DBUS_SESSION_BUS_ADDRESS=disabled:"}});
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  // The socket file is the sign that the server is up. Checking that the process still runs ends
  // the wait early when it fails at startup, and its log goes into the error.
  while (!std::filesystem::exists(folder_ / "run" / "native")) {
    if (!server_->running() || std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("the sound server did not start: " + read_text(folder_ / "server.log"));
    }
    std::this_thread::sleep_for(20ms);
  }
}

PulseAudioRoom::~PulseAudioRoom() {
  // The room is a client of the server and both keep files in the folder, so they go in this
  // order.
  room_.reset();
  server_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::vector<std::string> PulseAudioRoom::env() const {
  // ALSA_CONFIG_PATH takes the place of ALSA's usual configuration, so the default device is the
  // pulse one written by the constructor.
  return {"ALSA_CONFIG_PATH=" + (folder_ / "asound.conf").string(), "PULSE_SERVER=unix:" + (folder_ / "run" / "native").string()};
}

void PulseAudioRoom::open_room(const RoomShape& shape, const PersonInTheRoom& person) {
  // The previous room must be gone first, since the new one reuses the same voice file and
  // recording names.
  room_.reset();
  // The count picks the seed: the first room gets 7, the second 8, so a test meets the same rooms
  // in the same order on each run.
  ++rooms_opened_;
  const std::filesystem::path voice = folder_ / "voice.raw";
  const std::vector<std::uint8_t> pcm = as_pcm16(person.voice);
  // The unnamed stream closes at the end of this statement, so the voice is written out before the
  // room's process starts.
  std::ofstream(voice, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size()));
  std::vector<std::string> argv = {build_path("tests/zun-pulse-room"),
                                   "--reverberation", std::to_string(shape.reverberation_s),
                                   "--distance", std::to_string(shape.distance_m),
                                   "--below", std::to_string(shape.echo_below_db),
                                   "--seed", std::to_string(6 + rooms_opened_),
                                   "--voice", voice.string(),
                                   "--alone-at", std::to_string(person.alone_at_s),
                                   "--talk-after", std::to_string(person.talk_after_s),
                                   "--record", (folder_ / "room").string()};
  auto env = this->env();
  env.push_back("HOME=" + folder_.string());
  room_ = std::make_unique<ChildProcess>(ProcessOptions{.argv = argv, .extra_env = env});
  if (room_->read_stdout(10s, "room ready\n").find("room ready") == std::string::npos) {
    throw std::runtime_error("the room did not start: " + room_->read_stderr(100ms));
  }
}

RoomRecordings PulseAudioRoom::close_room() {
  room_.reset();
  return {read_pcm(folder_ / "room.played.raw"), read_pcm(folder_ / "room.echo.raw"), read_pcm(folder_ / "room.voice.raw")};
}

std::vector<float> spoken_voice(const std::string& text, const std::string& voice, double rms, int rate) {
  const ProcessResult spoken = run_process({.argv = {"/usr/bin/espeak-ng", "-v", voice, "--stdout", text}}, 60s);
  // A WAV file of 22,050 Hz mono 16-bit: its samples follow a 44-byte header.
  if (spoken.status != 0 || spoken.out.size() <= 44) return {};
  const std::vector<float> wide = pcm16_samples({reinterpret_cast<const std::uint8_t*>(spoken.out.data()) + 44, spoken.out.size() - 44});
  std::vector<float> out = resampled(wide, 22050, rate);
  // The tiny start keeps the scale below from dividing by zero when the voice is pure silence.
  double power = 1e-20;
  for (float v : out) power += static_cast<double>(v) * v;
  // Measured after resampling, so the level holds at the output rate: a voice at 0.05 with an rms
  // of 0.1 is doubled.
  const double scale = rms / std::sqrt(power / static_cast<double>(out.size()));
  for (float& v : out) v = static_cast<float>(v * scale);
  return out;
}

std::vector<float> to_16khz(const std::vector<float>& at_48khz) { return resampled(at_48khz, 48000, 16000); }

}  // namespace zun::test
