#include "support/alsa_test_config.hpp"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>

namespace zun::test {

AlsaTestConfig::AlsaTestConfig(AlsaDefault default_device) {
  std::random_device random;
  folder_ = std::filesystem::temp_directory_path() /
            ("zun-alsa-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
  std::filesystem::create_directories(folder_);
  std::ofstream tone(folder_ / "tone.raw", std::ios::binary);
  for (int i = 0; i < 48000; ++i) {
    const auto v = static_cast<std::int16_t>(8000.0 * std::sin(2.0 * M_PI * 440.0 * i / 48000.0));
    for (int channel = 0; channel < 2; ++channel) tone.write(reinterpret_cast<const char*>(&v), 2);
  }
  tone.close();
  std::ofstream conf(config_file());
  if (default_device == AlsaDefault::kToneAndRecorder) {
    // Listed with a hint, like the others: the engine opens only listed devices.
    conf << "pcm.!default { type asym playback.pcm \"recorder\" capture.pcm \"tone\""
         << " hint { show on description \"Tone and recorder\" } }\n";
  } else {
    conf << "pcm.!default { type null hint { show on description \"Null\" } }\n";
  }
  conf << "pcm.null { type null hint { show on description \"Discard\" } }\n";
  if (default_device != AlsaDefault::kNoMicrophone) {
    conf << "pcm.tone { type file slave.pcm \"null\" file \"/dev/null\" infile \"" << (folder_ / "tone.raw").string()
         << "\" format \"raw\" hint { show on description \"Tone\" } }\n";
  }
  conf << "pcm.recorder { type file slave.pcm \"null\" file \"" << recording().string()
       << "\" format \"raw\" hint { show on description \"Recorder\" } }\n";
}

AlsaTestConfig::~AlsaTestConfig() {
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

}  // namespace zun::test
