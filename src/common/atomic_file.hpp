#pragma once
// Replacing a file atomically: an owner-only temporary file in the target's
// folder, optionally synced, then renamed over the target.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace zun {

struct AtomicWriteOptions {
  bool sync = false;         // fsync the data (and the folder) before it becomes visible
  bool never_replace = false; // create only: an existing target is left alone
};

// Throws zun::Error on failure. Returns false only with `never_replace` when
// the target already existed (then nothing was written).
bool write_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                           AtomicWriteOptions options = {});

inline bool write_file_atomically(const std::filesystem::path& target, std::string_view text,
                                  AtomicWriteOptions options = {}) {
  return write_file_atomically(
      target, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
      options);
}

// Creates the folder and its missing parents with mode 0700.
void create_private_directories(const std::filesystem::path& folder);

}  // namespace zun
