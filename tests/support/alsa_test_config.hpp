#pragma once
// An ALSA configuration for tests on machines without a sound card: a null
// default device, a microphone that plays a ten-second 440 Hz tone file and a
// speaker that records what is played to a file. Each instance has its own
// folder, removed at the end. A program driven as a person uses it never
// picks devices: for it the default device can be the tone and the recorder.
#include <filesystem>
#include <string>

namespace zun::test {

// kNoMicrophone: the null default and the recorder only, no tone: nothing to hear a person with.
// kRoom: a default device whose microphone hears what it plays 60 ms later
// through a room with a 200 ms tail, and a person speaking (a voice-like
// sound) from 1 to 4 s after the capture starts.
enum class AlsaDefault { kNull, kToneAndRecorder, kNoMicrophone, kRoom };

class AlsaTestConfig {
 public:
  explicit AlsaTestConfig(AlsaDefault default_device = AlsaDefault::kNull);
  ~AlsaTestConfig();
  AlsaTestConfig(const AlsaTestConfig&) = delete;
  AlsaTestConfig& operator=(const AlsaTestConfig&) = delete;

  std::filesystem::path config_file() const { return folder_ / "asound.conf"; }
  std::filesystem::path recording() const { return folder_ / "played.raw"; }
  // kRoom: what reached the microphone, 48 kHz mono 16-bit from the capture's
  // start: the room's echo of what was played, and the person's voice.
  std::filesystem::path room_echo() const { return folder_ / "room.echo.raw"; }
  std::filesystem::path room_voice() const { return folder_ / "room.voice.raw"; }
  // "ALSA_CONFIG_PATH=..." for a child process.
  std::string env() const { return "ALSA_CONFIG_PATH=" + config_file().string(); }

 private:
  std::filesystem::path folder_;
};

}  // namespace zun::test
