#pragma once
// Small media files that tests make rather than ship.
#include <cstdint>
#include <string>

namespace zun::test {

// A mono 8 kHz WAV of `samples` samples of a quiet saw tooth.
inline std::string wav_bytes(std::uint32_t samples) {
  std::string out;
  const auto put = [&](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  };
  out += "RIFF";
  put(36 + samples * 2, 4);
  out += "WAVEfmt ";
  put(16, 4);
  put(1, 2);
  put(1, 2);
  put(8000, 4);
  put(16000, 4);
  put(2, 2);
  put(16, 2);
  out += "data";
  put(samples * 2, 4);
  for (std::uint32_t i = 0; i < samples; ++i) put((i * 64) & 0x0fff, 2);
  return out;
}

}  // namespace zun::test
