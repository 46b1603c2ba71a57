#pragma once
// An ALSA configuration for tests on machines without a sound card: a null
// default device, a microphone that plays a one-second 440 Hz tone file and a
// speaker that records what is played to a file. Each instance has its own
// folder, removed at the end. A program driven as a person uses it never
// picks devices: for it the default device can be the tone and the recorder.
#include <filesystem>
#include <string>

namespace zun::test {

// kNoMicrophone: the null default and the recorder only, no tone: nothing to hear a person with.
enum class AlsaDefault { kNull, kToneAndRecorder, kNoMicrophone };

class AlsaTestConfig {
 public:
  explicit AlsaTestConfig(AlsaDefault default_device = AlsaDefault::kNull);
  ~AlsaTestConfig();
  AlsaTestConfig(const AlsaTestConfig&) = delete;
  AlsaTestConfig& operator=(const AlsaTestConfig&) = delete;

  std::filesystem::path config_file() const { return folder_ / "asound.conf"; }
  std::filesystem::path recording() const { return folder_ / "played.raw"; }
  // "ALSA_CONFIG_PATH=..." for a child process.
  std::string env() const { return "ALSA_CONFIG_PATH=" + config_file().string(); }

 private:
  std::filesystem::path folder_;
};

}  // namespace zun::test
