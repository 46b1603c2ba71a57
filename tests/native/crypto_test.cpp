/*
 * Checks the hashing, key derivation, encryption and random helpers against fixed answers, and
 * pins how each one refuses bad input. The tests share no state. Binary results are compared as
 * hex text, and misuse such as a wrong key length must throw, while data that fails authentication
 * must give an empty result.
 */
#include <gtest/gtest.h>

#include <set>

#include "common/crypto.hpp"
#include "common/error.hpp"

namespace zun::crypto {
namespace {

// Turns each pair of digits into one byte, so "0a" becomes 10. A lone digit at the end would be
// ignored.
Bytes hex(std::string_view text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  return out;
}

TEST(Crypto, Sha256KnownAnswersAndStreamingAgree) {
  EXPECT_EQ(sha256_hex(as_bytes("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex(as_bytes("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::string text(100'000, 'q');
  Sha256Stream stream;
  // 777 is not a multiple of SHA-256's 64-byte block, so updates keep ending inside a block. The
  // last piece is shorter: 128 full pieces cover 99,456 bytes and leave 544.
  for (std::size_t i = 0; i < text.size(); i += 777) stream.update(as_bytes(std::string_view(text).substr(i, 777)));
  EXPECT_EQ(to_hex(stream.finish()), sha256_hex(as_bytes(text)));
  // finish() ends the stream, and a later update must throw instead of being lost silently.
  EXPECT_THROW(stream.update(as_bytes("late")), Error);
}

TEST(Crypto, HmacAndHkdfKnownAnswers) {
  // RFC 4231 test case 2, RFC 5869 test case 1.
  EXPECT_EQ(to_hex(hmac_sha256(as_bytes("Jefe"), as_bytes("what do ya want for nothing?"))),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // 42 bytes need two 32-byte HMAC blocks with the second cut to 10, so block chaining and
  // truncation are both covered.
  const Bytes okm = hkdf_sha256(Bytes(22, 0x0b), hex("000102030405060708090a0b0c"), hex("f0f1f2f3f4f5f6f7f8f9"), 42);
  EXPECT_EQ(to_hex(okm), "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
  EXPECT_EQ(hkdf_sha256(Bytes(32, 1), {}, {}, 32).size(), 32u);
  // HKDF numbers its blocks with a single byte, which limits the output to 255 * 32 = 8160 bytes;
  // 8161 must throw.
  EXPECT_THROW(hkdf_sha256(Bytes(32, 1), {}, {}, 255 * 32 + 1), Error);
}

TEST(Crypto, AesGcmKnownAnswersAndTamperRefusal) {
  const Aes256Gcm zero_key(Bytes(32, 0));
  const Bytes zero_nonce(12, 0);
  // With no plaintext the output is the 16-byte tag alone.
  EXPECT_EQ(to_hex(zero_key.seal(zero_nonce, {})), "530f8afbc74536b9a963b4f1c4cb738b");
  EXPECT_EQ(to_hex(zero_key.seal(zero_nonce, Bytes(16, 0))),
            "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919");

  const Aes256Gcm key(Bytes(32, 1));
  const Bytes nonce(12, 2);
  // The tag follows the ciphertext: 5 bytes of text plus 16 of tag make the 21 bytes, or 42 hex
  // digits, expected below.
  const Bytes sealed = key.seal(nonce, as_bytes("hello"), as_bytes("ad"));
  EXPECT_EQ(to_hex(sealed), "6fb3a5252509da21e81a2898af1b9c4ae4b219c46d");
  EXPECT_EQ(key.open(nonce, sealed, as_bytes("ad")), Bytes(as_bytes("hello").begin(), as_bytes("hello").end()));
  EXPECT_EQ(key.open(nonce, sealed, as_bytes("AD")), std::nullopt);
  EXPECT_EQ(key.open(Bytes(12, 3), sealed, as_bytes("ad")), std::nullopt);
  // Covers every ciphertext and tag byte, one flipped bit at a time.
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    Bytes tampered = sealed;
    tampered[i] ^= 0x80;
    EXPECT_EQ(key.open(nonce, tampered, as_bytes("ad")), std::nullopt) << i;
  }
  // 15 bytes cannot even hold a tag. That counts as data that does not open, so the answer is
  // empty, unlike the wrong key and nonce lengths below, which throw.
  EXPECT_EQ(key.open(nonce, Bytes(15, 0)), std::nullopt);
  EXPECT_THROW(Aes256Gcm(Bytes(31, 0)), Error);
  EXPECT_THROW(key.seal(Bytes(11, 0), {}), Error);
}

TEST(Crypto, RandomTextsUseOnlyLettersAndDigits) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string name = random_alphanumeric(6);
    ASSERT_EQ(name.size(), 6u);
    for (const char c : name) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;
    seen.insert(name);
  }
  // Six characters out of 62 give about 57 billion names, so 200 draws should hardly ever repeat.
  // The margin of ten keeps chance from failing the test.
  EXPECT_GT(seen.size(), 190u);
  EXPECT_NE(random_bytes(16), random_bytes(16));
}

}  // namespace
}  // namespace zun::crypto
