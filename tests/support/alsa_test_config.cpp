/*
 * Builds a throwaway ALSA setup in its own temp folder: raw sound files and an asound.conf that
 * names them. The requested default picks one of three definitions of pcm.!default, and the named
 * devices follow it. Raw files carry no header, so rate, width and channel count have to agree
 * with whatever reads them. The folder goes with the object, so a child process using the config
 * should end first.
 */
#include "support/alsa_test_config.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>

namespace zun::test {
namespace {

// Three seconds of voiced syllables (a 150 Hz buzz through two moving
// formants, with pauses), 48 kHz mono 16-bit, at an RMS of about 2,000.
void write_voice(const std::filesystem::path& file) {
  std::ofstream out(file, std::ios::binary);
  // A fixed seed and a local generator, so each run writes the same voice.
  std::uint32_t state = 29;
  auto uniform = [&] {
    state = state * 1664525U + 1013904223U;
    // The upper 24 bits over 2^24 give a value from 0 up to, but not including, 1.
    return static_cast<double>(state >> 8) / 16777216.0;
  };
  double phase = 0;
  double y1[2] = {0, 0};
  double y2[2] = {0, 0};
  int written = 0;
  while (written < 3 * 48000) {
    const int syllable = static_cast<int>(48000 * (0.15 + 0.2 * uniform()));
    const double pitch = 150 * (0.85 + 0.3 * uniform());
    const double formants[2] = {350 + 450 * uniform(), 1000 + 1200 * uniform()};
    for (int k = 0; k < syllable && written < 3 * 48000; ++k, ++written) {
      phase += pitch / 48000;
      double excitation = 0;
      // Phase counts cycles: at 150 Hz it gains 1/320 a sample, so an impulse falls every 320
      // samples. Taking off 1 instead of zeroing keeps the fraction, and with it the average
      // pitch.
      if (phase >= 1) {
        phase -= 1;
        excitation = 1;
      }
      double sum = 0;
      for (int f = 0; f < 2; ++f) {
        const double r = std::exp(-M_PI * 120 / 48000);
        // A two-pole resonator for each formant; r is about 0.992, and staying below 1 makes the
        // ringing die out.
        const double y = (1 - r) * excitation + 2 * r * std::cos(2 * M_PI * formants[f] / 48000) * y1[f] - r * r * y2[f];
        y2[f] = y1[f];
        y1[f] = y;
        sum += y;
      }
      // The half sine starts each syllable at zero and brings it back near zero, so it meets the
      // pauses without a click. Clamping comes before the cast, since converting an out-of-range
      // double is undefined.
      const auto v = static_cast<std::int16_t>(std::clamp(sum * 60000 * std::sin(M_PI * k / syllable), -32768.0, 32767.0));
      out.write(reinterpret_cast<const char*>(&v), 2);
    }
    const int pause = static_cast<int>(48000 * (0.05 + 0.15 * uniform()));
    for (int k = 0; k < pause && written < 3 * 48000; ++k, ++written) {
      const std::int16_t silence = 0;
      out.write(reinterpret_cast<const char*>(&silence), 2);
    }
  }
}

}  // namespace

AlsaTestConfig::AlsaTestConfig(AlsaDefault default_device) {
  std::random_device random;
  folder_ = std::filesystem::temp_directory_path() /
            ("zun-alsa-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
  std::filesystem::create_directories(folder_);
  // Longer than anything records from it: past its end the file device
  // hands back its count of samples without writing them, and a program
  // would hear its own last buffer again.
  std::ofstream tone(folder_ / "tone.raw", std::ios::binary);
  for (int i = 0; i < 10 * 48000; ++i) {
    const auto v = static_cast<std::int16_t>(8000.0 * std::sin(2.0 * M_PI * 440.0 * i / 48000.0));
    for (int channel = 0; channel < 2; ++channel) tone.write(reinterpret_cast<const char*>(&v), 2);
  }
  tone.close();
  std::ofstream conf(config_file());
  if (default_device == AlsaDefault::kRoom) {
    write_voice(folder_ / "voice.raw");
    // The record prefix ends in "room" because room_echo() and room_voice() expect room.echo.raw
    // and room.voice.raw.
    conf << "pcm_type.room { lib \"" << ZUN_ALSA_ROOM_PLUGIN << "\" }\n"
         << "pcm.!default { type room latency_ms 60 tail_ms 200 voice \"" << (folder_ / "voice.raw").string()
         << "\" voice_at_ms 1000 record \"" << (folder_ / "room").string()
         << "\" hint { show on description \"Room\" } }\n";
  } else if (default_device == AlsaDefault::kToneAndRecorder) {
    // Listed with a hint, like the others: the engine opens only listed devices.
    conf << "pcm.!default { type asym playback.pcm \"recorder\" capture.pcm \"tone\""
         << " hint { show on description \"Tone and recorder\" } }\n";
  } else {
    // kNull and kNoMicrophone both land here; they differ only in the tone device below.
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
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(folder_, ignored);
}

}  // namespace zun::test
