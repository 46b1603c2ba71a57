#include <gtest/gtest.h>

#include "common/utf8.hpp"

namespace zun {
namespace {

TEST(ValidUtf8, KeepsGoodTextAndReplacesEachMaximalBadSubpart) {
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain /path", "plain /path"},
      {"ключ 🔑", "ключ 🔑"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xC0\xAF", r + r},                  // overlong lead bytes are never valid
      {"\xE2\x82", r},                      // truncated sequence: one replacement
      {"\xE2\x82" "x", r + "x"},
      {"\xED\xA0\x80", r + r + r},          // a surrogate half
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xF0\x9F\x94", r},
      {"\x80\x80", r + r},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_utf8(c.in), c.out);
}

}  // namespace
}  // namespace zun
