#pragma once
// The full-duplex voice engine: one capture and one playback device per
// session, opened by a dedicated audio thread; device listing and choice; the
// loopback self-test. Not thread-safe by itself: its owner serialises calls.
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "audio/audio_host.hpp"
#include "audio/capture.hpp"
#include "audio/playback.hpp"
#include "audio/ptt.hpp"

namespace zun::audio {

struct EngineConfig {
  VoiceInputMode mode = VoiceInputMode::hands_free;
  bool muted = false;
  std::uint32_t reference_delay_ms = 0;
};

struct AudioDeviceInfo {
  std::string id;
  std::string name;
  bool is_default = false;
  std::optional<std::uint32_t> sample_rate;
  std::optional<std::uint16_t> channels;
  // A person's name for the device; the name above is the sound system's word for it.
  std::optional<std::string> description;
};

struct AudioDevicesList {
  std::vector<AudioDeviceInfo> inputs;
  std::vector<AudioDeviceInfo> outputs;
  std::optional<std::string> selected_input_id;
  std::optional<std::string> selected_output_id;
};

struct LoopbackTestResult {
  float aec_attenuation_db = 0.0F;
  std::uint64_t devices_found = 0;
  float input_rms = 0.0F;
  bool ok = false;
  bool synthetic = true;
};

struct DeviceEntry {
  AudioDeviceInfo info;
  DeviceHandle device;
};

namespace engine {

std::vector<DeviceEntry> devices(AudioHost& host, Direction direction);
// The device with this id, or the host default; throws "{} device unavailable".
DeviceHandle select(AudioHost& host, Direction direction, const std::optional<std::string>& id);
StreamConfig config(const AudioDevice& device, Direction direction);
AudioDevicesList list_audio_devices(AudioHost& host);
LoopbackTestResult run_loopback_diagnostic(AudioHost& host, std::uint64_t milliseconds);

std::unique_ptr<AudioStream> input(AudioHost& host, const AudioDevice& device, const StreamConfig& config,
                                   SharedPlayback playback, SharedGate gate, std::uint32_t reference_delay_ms,
                                   FrameCallback on_frame);
std::unique_ptr<AudioStream> output(AudioHost& host, const AudioDevice& device, const StreamConfig& config,
                                    SharedPlayback playback, RenderedCallback on_rendered);

}  // namespace engine

class ZunAudioEngine {
 public:
  explicit ZunAudioEngine(std::shared_ptr<AudioHost> host);
  ~ZunAudioEngine();
  ZunAudioEngine(const ZunAudioEngine&) = delete;
  ZunAudioEngine& operator=(const ZunAudioEngine&) = delete;

  // Replaces any running session; blocks until both devices play or the
  // audio thread gives up. Throws zun::Error with the failure's text.
  void start(const EngineConfig& config, FrameCallback on_frame, RenderedCallback on_rendered);
  void stop();
  bool running() const { return session_.has_value(); }

  std::uint64_t enqueue_pcm24k(std::string chunk_id, std::string_view pcm16_base64);
  std::uint64_t flush_playback();

  void set_ptt_active(bool pressed);
  void set_muted(bool muted);
  const SharedGate& gate() const { return gate_; }

  AudioDevicesList list_audio_devices();
  void select_audio_devices(std::optional<std::string> input_id, std::optional<std::string> output_id);

  AudioHost& host() { return *host_; }

 private:
  struct Session {
    std::promise<void> stop_signal;
    std::thread audio_thread;
    SharedPlayback playback;
    RenderedCallback on_rendered;
  };

  std::optional<Session> session_;
  std::optional<std::string> chosen_input_;
  std::optional<std::string> chosen_output_;
  SharedGate gate_;
  std::shared_ptr<AudioHost> host_;
};

}  // namespace zun::audio
