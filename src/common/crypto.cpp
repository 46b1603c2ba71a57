/*
 * Wraps OpenSSL for random data, SHA-256, HMAC, HKDF and AES-256-GCM. OpenSSL objects sit in
 * owning pointers, so they are freed on every path, including when an exception is thrown. Library
 * failures and bad sizes throw Error; the one expected failure, sealed data that does not
 * authenticate, comes back from Aes256Gcm::open as nullopt. Sha256Stream is single use: update as
 * often as needed, then finish once. Each seal or open builds a fresh cipher context from the
 * stored key.
 */
#include "common/crypto.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <climits>
#include <cstring>

#include "common/error.hpp"

namespace zun::crypto {
namespace {

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct KdfFree {
  void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
};
struct KdfContextFree {
  void operator()(EVP_KDF_CTX* context) const { EVP_KDF_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

[[noreturn]] void library_failure(const char* what) { throw Error(std::string("crypto failure: ") + what); }

// The OpenSSL calls concerned take int lengths. Without this check a larger size would turn into a
// negative or shortened one.
int checked_int(std::size_t size) {
  if (size > static_cast<std::size_t>(INT_MAX)) library_failure("input too large");
  return static_cast<int>(size);
}

// Checks the nonce length but not the key length. The cipher reads 32 key bytes whatever the
// view's size, so callers rely on the Aes256Gcm constructor having checked it.
CipherContext gcm_context(ByteView key, ByteView nonce, bool encrypt) {
  if (nonce.size() != kAesGcmNonceSize) throw Error("AES-GCM nonce must be 12 bytes");
  CipherContext context(EVP_CIPHER_CTX_new());
  if (!context) library_failure("cipher context");
  const int ok = encrypt ? EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data())
                         : EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data());
  if (ok != 1) library_failure("cipher init");
  return context;
}

}  // namespace

void fill_random(std::span<std::uint8_t> out) {
  if (out.empty()) return;
  // A failed random source throws, so the caller never goes on with an unfilled buffer.
  if (RAND_bytes(out.data(), checked_int(out.size())) != 1) library_failure("random source");
}

Bytes random_bytes(std::size_t count) {
  Bytes out(count);
  fill_random(out);
  return out;
}

std::string random_alphanumeric(std::size_t count) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  out.reserve(count);
  // Discarded bytes add no character, so the loop may draw more than count bytes. Byte 61 gives
  // '9', byte 62 wraps round to 'A', and byte 250 is thrown away.
  while (out.size() < count) {
    std::uint8_t byte = 0;
    fill_random({&byte, 1});
    // 248 = 4 * 62: rejecting the rest keeps every symbol equally likely.
    if (byte < 248) out += kAlphabet[byte % kAlphabet.size()];
  }
  return out;
}

std::uint64_t random_u64() {
  std::uint64_t value = 0;
  fill_random({reinterpret_cast<std::uint8_t*>(&value), sizeof value});
  return value;
}

std::string to_hex(ByteView bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    // The high half comes first: 0xaf becomes "af".
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Defined here so that the OpenSSL types stay out of the class definition.
struct Sha256Stream::State {
  DigestContext context{EVP_MD_CTX_new()};
  bool finished = false;
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {
  if (!state_->context || EVP_DigestInit_ex(state_->context.get(), EVP_sha256(), nullptr) != 1) {
    library_failure("digest init");
  }
}

// Must be defined where State is complete, since unique_ptr needs the full type to delete it.
Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::update(ByteView data) {
  if (state_->finished) throw Error("digest already finished");
  // Empty input is skipped, as an empty view may hold a null pointer.
  if (!data.empty() && EVP_DigestUpdate(state_->context.get(), data.data(), data.size()) != 1) {
    library_failure("digest update");
  }
}

Sha256Digest Sha256Stream::finish() {
  if (state_->finished) throw Error("digest already finished");
  // Set before finalising, so the stream is spent even if the next call fails.
  state_->finished = true;
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(state_->context.get(), digest.data(), &length) != 1 || length != digest.size()) {
    library_failure("digest final");
  }
  return digest;
}

Sha256Digest sha256(ByteView data) {
  Sha256Stream stream;
  stream.update(data);
  return stream.finish();
}

std::string sha256_hex(ByteView data) { return to_hex(sha256(data)); }

Sha256Digest hmac_sha256(ByteView key, ByteView data) {
  Sha256Digest mac{};
  unsigned int length = 0;
  // A zero-length key still needs a valid pointer.
  static const std::uint8_t kEmpty = 0;
  if (HMAC(EVP_sha256(), key.empty() ? &kEmpty : key.data(), checked_int(key.size()), data.data(), data.size(),
           mac.data(), &length) == nullptr ||
      length != mac.size()) {
    library_failure("hmac");
  }
  return mac;
}

Bytes hkdf_sha256(ByteView input_key, ByteView salt, ByteView info, std::size_t length) {
  // HKDF numbers its output blocks with a single byte starting at 1, which allows 255 blocks of 32
  // bytes, 8160 in all.
  if (length == 0 || length > 255 * kSha256Size) throw Error("HKDF output length out of range");
  std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
  if (!kdf) library_failure("hkdf fetch");
  std::unique_ptr<EVP_KDF_CTX, KdfContextFree> context(EVP_KDF_CTX_new(kdf.get()));
  if (!context) library_failure("hkdf context");
  // OSSL_PARAM wants non-const pointers; OpenSSL only reads these buffers.
  auto octets = [](const char* name, ByteView bytes) {
    // Stands in for the possibly null pointer of an empty view. The length passed is still 0, so
    // this byte is not read; being static, it outlives the lambda call.
    static std::uint8_t empty = 0;
    void* data = bytes.empty() ? &empty : const_cast<std::uint8_t*>(bytes.data());
    return OSSL_PARAM_construct_octet_string(name, data, bytes.size());
  };
  // The parameter list stores pointers, not copies, so this array and the input views must stay
  // alive until EVP_KDF_derive returns.
  char digest_name[] = "SHA256";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest_name, 0),
      octets(OSSL_KDF_PARAM_KEY, input_key),
      octets(OSSL_KDF_PARAM_SALT, salt),
      octets(OSSL_KDF_PARAM_INFO, info),
      OSSL_PARAM_construct_end(),
  };
  Bytes out(length);
  if (EVP_KDF_derive(context.get(), out.data(), out.size(), params) != 1) library_failure("hkdf derive");
  return out;
}

Aes256Gcm::Aes256Gcm(ByteView key) {
  if (key.size() != kAesGcmKeySize) throw Error("AES-256-GCM key must be 32 bytes");
  // The key is copied, so the caller's buffer may go away after construction.
  std::memcpy(key_.data(), key.data(), key_.size());
}

// OPENSSL_cleanse is used because a plain memset of memory about to die may be optimised out.
Aes256Gcm::~Aes256Gcm() { OPENSSL_cleanse(key_.data(), key_.size()); }

// Returns the ciphertext followed by the tag. The nonce is not included, so the caller must keep
// it for open, and it must not be used twice with the same key.
Bytes Aes256Gcm::seal(ByteView nonce, ByteView plaintext, ByteView associated) const {
  CipherContext context = gcm_context(key_, nonce, /*encrypt=*/true);
  int length = 0;
  // A null output pointer tells GCM that this input is associated data, which is authenticated but
  // not encrypted. It must be fed in before the plaintext.
  if (!associated.empty() &&
      EVP_EncryptUpdate(context.get(), nullptr, &length, associated.data(), checked_int(associated.size())) != 1) {
    library_failure("cipher associated data");
  }
  Bytes out(plaintext.size() + kAesGcmTagSize);
  int written = 0;
  if (!plaintext.empty() &&
      EVP_EncryptUpdate(context.get(), out.data(), &written, plaintext.data(), checked_int(plaintext.size())) != 1) {
    library_failure("cipher update");
  }
  int tail = 0;
  // GCM has no padding, so the ciphertext is as long as the plaintext. The tag can be read only
  // after this call.
  if (EVP_EncryptFinal_ex(context.get(), out.data() + written, &tail) != 1) library_failure("cipher final");
  const std::size_t body = static_cast<std::size_t>(written + tail);
  if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kAesGcmTagSize, out.data() + body) != 1) {
    library_failure("cipher tag");
  }
  out.resize(body + kAesGcmTagSize);
  return out;
}

// Reverses seal and needs the same key, nonce and associated data. A text too short to hold a tag
// is refused before the nonce is checked; a wrong nonce size throws.
std::optional<Bytes> Aes256Gcm::open(ByteView nonce, ByteView sealed, ByteView associated) const {
  if (sealed.size() < kAesGcmTagSize) return std::nullopt;
  CipherContext context = gcm_context(key_, nonce, /*encrypt=*/false);
  const std::size_t body = sealed.size() - kAesGcmTagSize;
  int length = 0;
  if (!associated.empty() &&
      EVP_DecryptUpdate(context.get(), nullptr, &length, associated.data(), checked_int(associated.size())) != 1) {
    library_failure("cipher associated data");
  }
  Bytes out(body);
  int written = 0;
  // The bytes written here are not yet authenticated and must not leave the method before the
  // final step succeeds.
  if (body > 0 && EVP_DecryptUpdate(context.get(), out.data(), &written, sealed.data(), checked_int(body)) != 1) {
    library_failure("cipher update");
  }
  // EVP takes a non-const tag buffer but only reads it.
  std::array<std::uint8_t, kAesGcmTagSize> tag{};
  std::memcpy(tag.data(), sealed.data() + body, tag.size());
  // The expected tag has to be set before the final call, which does the comparison.
  if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kAesGcmTagSize, tag.data()) != 1) {
    library_failure("cipher tag");
  }
  int tail = 0;
  if (EVP_DecryptFinal_ex(context.get(), out.data() + written, &tail) != 1) {
    // The tag did not match, so the decrypted bytes are wiped rather than left in freed memory.
    OPENSSL_cleanse(out.data(), out.size());
    return std::nullopt;
  }
  out.resize(static_cast<std::size_t>(written + tail));
  return out;
}

}  // namespace zun::crypto
