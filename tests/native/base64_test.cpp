/*
 * Checks the two base64 forms against fixed texts: the standard one with padding and the URL one
 * without, both refusing spellings that the encoder would not give.
 */
#include "common/base64.hpp"

#include <gtest/gtest.h>

namespace zun {
namespace {

TEST(Base64, StandardRoundTripsEveryTailLength) {
  const std::string inputs[] = {"", "f", "fo", "foo", "foob", "fooba", "foobar"};
  const std::string expected[] = {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy"};
  for (std::size_t i = 0; i < std::size(inputs); ++i) {
    EXPECT_EQ(base64_encode(as_bytes(inputs[i])), expected[i]);
    const auto decoded = base64_decode(expected[i]);
    ASSERT_TRUE(decoded) << expected[i];
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), inputs[i]);
  }
}

TEST(Base64, StandardRefusesNonCanonicalText) {
  // In Zh== the last letter carries the bits 0001 beyond the one decoded byte, so a lenient
  // decoder would read the same f as from Zg==.
  for (const char* bad : {"Zg", "Zg=", "Zh==", "Zm9=", "Z===", "Zg==Zg==", "Zm9v\n", "Zm-v", "=Zg=", "Zm8=Zm8="}) {
    EXPECT_FALSE(base64_decode(bad)) << bad;
  }
}

TEST(Base64, UrlIsUnpaddedAndCanonical) {
  const std::uint8_t bytes[] = {0xfb, 0xff, 0xfe};
  EXPECT_EQ(base64url_encode(bytes), "-__-");
  EXPECT_EQ(base64url_encode(as_bytes("f")), "Zg");
  ASSERT_TRUE(base64url_decode("Zg"));
  for (const char* bad : {"Zg==", "Zh", "Z", "+/8", "Zm9v="}) EXPECT_FALSE(base64url_decode(bad)) << bad;
}

}  // namespace
}  // namespace zun
