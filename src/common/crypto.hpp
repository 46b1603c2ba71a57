#pragma once
// The one native crypto layer, over OpenSSL 3. Every hash, MAC, key
// derivation, cipher and random byte in the core comes from here. Failures
// of the library itself throw zun::Error; an authentication failure is an
// ordinary outcome (nullopt), not an exception.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/base64.hpp"

namespace zun::crypto {

using ByteView = std::span<const std::uint8_t>;

inline constexpr std::size_t kSha256Size = 32;
inline constexpr std::size_t kAesGcmKeySize = 32;
inline constexpr std::size_t kAesGcmNonceSize = 12;
inline constexpr std::size_t kAesGcmTagSize = 16;

using Sha256Digest = std::array<std::uint8_t, kSha256Size>;

// Bytes from the operating system's random source.
void fill_random(std::span<std::uint8_t> out);
Bytes random_bytes(std::size_t count);
// Letters and digits only, e.g. for temporary file names.
std::string random_alphanumeric(std::size_t count);
std::uint64_t random_u64();

std::string to_hex(ByteView bytes);

Sha256Digest sha256(ByteView data);
inline Sha256Digest sha256(std::string_view text) { return sha256(as_bytes(text)); }
std::string sha256_hex(ByteView data);

// SHA-256 over data that arrives in pieces (files are never held whole).
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void update(ByteView data);
  // Ends the stream; further updates are not allowed.
  Sha256Digest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

Sha256Digest hmac_sha256(ByteView key, ByteView data);

// HKDF (extract and expand) with SHA-256; `length` at most 255 * 32.
Bytes hkdf_sha256(ByteView input_key, ByteView salt, ByteView info, std::size_t length);

// AES-256-GCM with a 96-bit nonce and a 128-bit tag appended to the ciphertext.
class Aes256Gcm {
 public:
  explicit Aes256Gcm(ByteView key);  // exactly 32 bytes
  ~Aes256Gcm();
  Aes256Gcm(const Aes256Gcm&) = delete;
  Aes256Gcm& operator=(const Aes256Gcm&) = delete;
  Aes256Gcm(Aes256Gcm&&) noexcept = default;
  Aes256Gcm& operator=(Aes256Gcm&&) noexcept = default;

  // Ciphertext followed by the tag.
  Bytes seal(ByteView nonce, ByteView plaintext, ByteView associated = {}) const;
  // nullopt when the tag does not authenticate (wrong key, damaged data).
  std::optional<Bytes> open(ByteView nonce, ByteView sealed, ByteView associated = {}) const;

 private:
  std::array<std::uint8_t, kAesGcmKeySize> key_{};
};

}  // namespace zun::crypto
