/*
 * Checks small helpers one by one: atomic file writes and private directories on real files, JSON
 * dumping, and a mutex that refuses use after an unexpected failure. Each file test gets a new
 * temporary folder, removed afterwards, so counting its entries shows whether a write left
 * anything behind.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "common/atomic_file.hpp"
#include "common/json.hpp"
#include "common/poison_mutex.hpp"

namespace zun {
namespace {

namespace fs = std::filesystem;

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/zun-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  fs::path folder_;
};

using AtomicFile = TempFolder;

TEST_F(AtomicFile, ReplacesContentOwnerOnlyAndLeavesNoTemporary) {
  const fs::path target = folder_ / "bounds.json";
  ASSERT_TRUE(write_file_atomically(target, std::string_view("first")));
  ASSERT_TRUE(write_file_atomically(target, std::string_view("second"), {.sync = true}));
  EXPECT_EQ(read(target), "second");
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(AtomicFile, NeverReplaceKeepsTheFirstWriter) {
  const fs::path target = folder_ / "vault.key";
  EXPECT_TRUE(write_file_atomically(target, std::string_view("one"), {.never_replace = true}));
  // A target that already exists gives false, not an exception, and the losing text leaves no
  // second file behind.
  EXPECT_FALSE(write_file_atomically(target, std::string_view("two"), {.never_replace = true}));
  EXPECT_EQ(read(target), "one");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(AtomicFile, MissingFolderFailsWithText) {
  EXPECT_THROW(write_file_atomically(folder_ / "absent" / "x", std::string_view("x")), Error);
}

TEST_F(AtomicFile, PrivateDirectoriesAreCreatedOwnerOnly) {
  const fs::path nested = folder_ / "a" / "b";
  create_private_directories(nested);
  struct stat info {};
  ASSERT_EQ(::stat(nested.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(JsonDump, InvalidUtf8IsReplacedNotThrown) {
  // The lone byte ff is not valid UTF-8 and comes out as U+FFFD, the bytes EF BF BD. Json sorts
  // its keys, while OrderedJson keeps the order given.
  Json value = {{"b", std::string("ok\xff")}, {"a", 1}};
  EXPECT_EQ(dump_json(value), "{\"a\":1,\"b\":\"ok\xEF\xBF\xBD\"}");
  OrderedJson ordered = {{"b", 1}, {"a", 2}};
  EXPECT_EQ(dump_json(ordered), "{\"b\":1,\"a\":2}");
}

TEST(PoisonableMutex, OrdinaryFailureKeepsTheLockButAnUnexpectedOnePoisonsIt) {
  PoisonableMutex<int> guarded(0);
  EXPECT_THROW(guarded.with_lock([](int&) -> int { throw Error("expected"); }), Error);
  EXPECT_EQ(guarded.with_lock([](int& v) { return ++v; }), 1);
  // An Error left the lock usable and the value at 0, so the increment gave 1. A std::logic_error
  // also reaches the caller, but the next with_lock throws Error without giving access to the
  // value.
  EXPECT_THROW(guarded.with_lock([](int&) -> int { throw std::logic_error("bug"); }), std::logic_error);
  try {
    guarded.with_lock([](int& v) { return v; });
    FAIL() << "a poisoned lock must refuse";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "poisoned lock: another task failed inside");
  }
}

}  // namespace
}  // namespace zun
