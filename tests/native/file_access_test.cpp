#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "commands/command_table.hpp"
#include "common/crypto.hpp"
#include "fs_stream/file_chunks.hpp"
#include "fs_stream/page_path.hpp"
#include "support/fake_app_handle.hpp"
#include "support/temp_folder.hpp"

namespace zun::fs_stream {
namespace {

namespace fs = std::filesystem;
using test::mode_of;
using test::read_text;
using test::TempFolder;
using test::write_text;

class FileAccess : public ::testing::Test {
 protected:
  CommandOutcome call(const std::string& name, const Json& record) {
    return run_command_body(*table_.find(name), record, {.app = &app_});
  }
  Json call_ok(const std::string& name, const Json& record) {
    const CommandOutcome outcome = call(name, record);
    EXPECT_FALSE(outcome.error) << *outcome.error;
    return outcome.value ? parse_json(*outcome.value) : Json();
  }
  std::string call_error(const std::string& name, const Json& record) {
    const CommandOutcome outcome = call(name, record);
    EXPECT_FALSE(outcome.value) << *outcome.value;
    return outcome.error.value_or("");
  }

  TempFolder root_;
  fs::path data_ = root_.path() / "data" / "com.brivalo.desktop";
  test::FakeAppHandle app_{root_.path() / "config", data_};
  CommandTable table_ = build_command_table();
};

TEST_F(FileAccess, ReadChunkAnswersTheRecordInItsKeyOrder) {
  const fs::path file = root_ / "abc";
  write_text(file, "abcdef");
  const auto outcome = call("read_file_chunk", {{"path", file.string()}, {"offset", 1}, {"length", 2}});
  EXPECT_EQ(outcome.value, R"({"bytesRead":2,"dataBase64":"YmM=","eof":false,"totalSize":6})");
}

TEST_F(FileAccess, ReadChunkAtAndPastTheEnd) {
  const fs::path file = root_ / "six";
  write_text(file, "abcdef");
  write_text(root_ / "empty", "");
  const struct {
    const char* name;
    fs::path path;
    std::uint64_t offset, length;
    std::uint64_t bytes;
    const char* data;
    bool eof;
  } cases[] = {
      {"whole", file, 0, 6, 6, "YWJjZGVm", true},
      {"cut at the end", file, 4, 100, 2, "ZWY=", true},
      {"at the end", file, 6, 10, 0, "", true},
      {"past the end", file, 60, 10, 0, "", true},
      {"largest offset", file, UINT64_MAX, 10, 0, "", true},
      {"length 0 before the end", file, 2, 0, 0, "", false},
      {"length 0 at the end", file, 6, 0, 0, "", true},
      {"empty file", root_ / "empty", 0, 10, 0, "", true},
  };
  for (const auto& c : cases) {
    const Json result = read_chunk(c.path, c.offset, c.length);
    EXPECT_EQ(result["bytesRead"], c.bytes) << c.name;
    EXPECT_EQ(result["dataBase64"], c.data) << c.name;
    EXPECT_EQ(result["eof"], c.eof) << c.name;
    EXPECT_EQ(result["totalSize"], c.path == file ? 6u : 0u) << c.name;
  }
}

TEST_F(FileAccess, ReadChunkLengthLimitAndFileErrors) {
  const fs::path big = root_ / "big";
  fs::resize_file((write_text(big, ""), big), kMaxChunkBytes + 10);
  EXPECT_EQ(read_chunk(big, 0, kMaxChunkBytes)["bytesRead"], kMaxChunkBytes);
  EXPECT_EQ(call_error("read_file_chunk", {{"path", big.string()}, {"offset", 0}, {"length", kMaxChunkBytes + 1}}),
            "chunk exceeds 8 MiB");
  EXPECT_EQ(call_error("read_file_chunk", {{"path", (root_ / "absent").string()}, {"offset", 0}, {"length", 1}}),
            "No such file or directory (os error 2)");
  EXPECT_EQ(call_error("read_file_chunk", {{"path", root_.path().string()}, {"offset", 0}, {"length", 0}}),
            "Is a directory (os error 21)");
  // The length is the first thing checked, whatever the path.
  for (const std::string& path : std::vector<std::string>{"zun-agents/../x", "", std::string("a\0b", 3), "missing"}) {
    EXPECT_EQ(call_error("read_file_chunk", {{"path", path}, {"offset", 0}, {"length", kMaxChunkBytes + 1}}),
              "chunk exceeds 8 MiB")
        << path;
  }
}

TEST_F(FileAccess, ReadChunkReadsOnPastTheSizeMeasuredAtOpen) {
  // Kernel files report size 0 but have content, like a file that grew.
  const Json result = read_chunk("/proc/self/status", 0, 100'000);
  EXPECT_GT(result["bytesRead"].get<std::uint64_t>(), 100u);
  EXPECT_EQ(result["totalSize"], 0);
  const Json limited = read_chunk("/proc/self/status", 0, 5);
  EXPECT_EQ(limited["dataBase64"], base64_encode(as_bytes("Name:")));
}

TEST_F(FileAccess, WriteChunkAtOffsetsWithAndWithoutTruncation) {
  const fs::path file = root_ / "w";
  write_text(file, "0123456789");
  EXPECT_EQ(write_chunk(file, 2, decode_chunk("YWI="), false), 2u);
  EXPECT_EQ(read_text(file), "01ab456789");

  EXPECT_EQ(call_ok("write_file_chunk", {{"path", file.string()}, {"offset", 5}, {"dataBase64", "YWI="},
                                         {"truncate", true}}),
            2);
  EXPECT_EQ(read_text(file), std::string(5, '\0') + "ab");

  // Empty data still creates or truncates, and writes nothing.
  EXPECT_EQ(write_chunk(file, 50, {}, true), 0u);
  EXPECT_EQ(fs::file_size(file), 0u);
  EXPECT_EQ(write_chunk(root_ / "new", 0, {}, false), 0u);
  EXPECT_TRUE(fs::exists(root_ / "new"));
}

TEST_F(FileAccess, WriteChunkRefusesBadBase64BeforeOpeningTheFile) {
  const fs::path file = root_ / "never";
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"YQ", "Invalid padding."},
      {"YR==", "Invalid last symbol 82, offset 1."},
      {"Y$==", "Invalid symbol 36, offset 1."},
      {"YQ=a", "Invalid symbol 97, offset 3."},
      {"YWJjZ", "Invalid input length."},
      {"YQ===", "Invalid padding."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call_error("write_file_chunk",
                         {{"path", file.string()}, {"offset", 0}, {"dataBase64", c.text}, {"truncate", true}}),
              c.error)
        << c.text;
  }
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(FileAccess, WriteChunkSizeLimitIsTheBase64OfEightMiB) {
  const Bytes eight_mib(kMaxChunkBytes, 0x5a);
  std::string text = base64_encode(eight_mib);
  ASSERT_EQ(text.size(), kMaxChunkBase64);
  const fs::path file = root_ / "eight";
  EXPECT_EQ(call_ok("write_file_chunk", {{"path", file.string()}, {"offset", 0}, {"dataBase64", text},
                                         {"truncate", true}}),
            kMaxChunkBytes);
  text += "A";
  EXPECT_EQ(call_error("write_file_chunk",
                       {{"path", file.string()}, {"offset", 0}, {"dataBase64", text}, {"truncate", true}}),
            "chunk too large");
}

TEST_F(FileAccess, AbsolutePathsAreUsedAsTheyAreAndFoldersNeverMadeForThem) {
  const fs::path inside_missing = root_ / "missing" / "f";
  EXPECT_EQ(call_error("write_file_chunk", {{"path", inside_missing.string()}, {"offset", 0}, {"dataBase64", "YQ=="},
                                            {"truncate", true}}),
            "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(root_ / "missing"));
}

TEST_F(FileAccess, RelativePathsLiveUnderTheDataFolderWithPrivateParents) {
  const Json written = call_ok("write_file_chunk", {{"path", "zun-agents/dev%2E1/photo.jpg"}, {"offset", 0},
                                                    {"dataBase64", "YWJj"}, {"truncate", true}});
  EXPECT_EQ(written, 3);
  const fs::path stored = data_ / "zun-agents" / "dev%2E1" / "photo.jpg";
  EXPECT_EQ(read_text(stored), "abc");
  EXPECT_EQ(mode_of(data_), 0700u);
  EXPECT_EQ(mode_of(data_ / "zun-agents"), 0700u);
  EXPECT_EQ(mode_of(data_ / "zun-agents" / "dev%2E1"), 0700u);

  const Json chunk = call_ok("read_file_chunk", {{"path", "zun-agents/dev%2E1/photo.jpg"}, {"offset", 0}, {"length", 9}});
  EXPECT_EQ(chunk["dataBase64"], "YWJj");
  const Json hash = call_ok("hash_file_sha256", {{"path", "zun-agents/dev%2E1/photo.jpg"}});
  EXPECT_EQ(hash["name"], "photo.jpg");
  EXPECT_EQ(hash["sha256"], "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(FileAccess, DotSegmentsAndNulAreRefusedEverywhere) {
  const std::string refused = "path must not contain \".\" or \"..\" segments";
  for (const std::string path : {"..", ".", "a/../b", "./a", "a/.", "zun-archive/..", "/tmp/../etc/passwd", "/a/./b"}) {
    EXPECT_EQ(call_error("read_file_chunk", {{"path", path}, {"offset", 0}, {"length", 1}}), refused) << path;
    EXPECT_EQ(call_error("write_file_chunk", {{"path", path}, {"offset", 0}, {"dataBase64", ""}, {"truncate", true}}),
              refused)
        << path;
    EXPECT_EQ(call_error("hash_file_sha256", {{"path", path}}), refused) << path;
  }
  EXPECT_EQ(call_error("hash_file_sha256", {{"path", std::string("a\0b", 3)}}), "path must not contain a NUL character");
  EXPECT_FALSE(fs::exists(data_));
  // Dots inside a name are ordinary.
  EXPECT_EQ(call_ok("write_file_chunk", {{"path", "..a/b..c/.d"}, {"offset", 0}, {"dataBase64", ""}, {"truncate", true}}),
            0);
}

TEST_F(FileAccess, HashStreamsTheWholeFile) {
  Bytes content(200 * 1024 + 1);
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7);
  const fs::path file = root_ / "blob.bin";
  write_text(file, std::string(content.begin(), content.end()));
  const auto outcome = call("hash_file_sha256", {{"path", file.string()}});
  EXPECT_EQ(outcome.value, R"({"name":"blob.bin","sha256":")" + crypto::sha256_hex(content) + R"(","sizeBytes":)" +
                               std::to_string(content.size()) + "}");
  EXPECT_EQ(call_error("hash_file_sha256", {{"path", root_.path().string()}}), "Is a directory (os error 21)");
}

TEST(LastComponent, IgnoresTrailingSlashesAndNamesNothingForDotDot) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"a/b.txt", "b.txt"}, {"a/b/", "b"}, {"a//b//", "b"}, {"/", ""},   {"", ""},
      {"a/..", ""},         {"..", ""},    {"a/.", "a"},    {"b.txt", "b.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(last_component(c.path), c.name) << c.path;
}

TEST_F(FileAccess, SaveArtifactProposesTheLastComponentAndCancelsWithoutDecoding) {
  app_.save_answer = std::nullopt;
  EXPECT_EQ(call_ok("save_artifact_file", {{"defaultName", "out/sub/report.md"}, {"contentBase64", "not base64!"}}),
            Json());
  EXPECT_EQ(app_.proposed_names, std::vector<std::string>{"report.md"});
}

TEST_F(FileAccess, SaveArtifactReplacesTheChosenFileOnlyWithGoodContent) {
  const fs::path target = root_ / "saved.txt";
  write_text(target, "old content");
  app_.save_answer = target;
  EXPECT_EQ(call_error("save_artifact_file", {{"defaultName", "x"}, {"contentBase64", "YQ"}}), "Invalid padding.");
  EXPECT_EQ(read_text(target), "old content");

  EXPECT_EQ(call_ok("save_artifact_file", {{"defaultName", "x"}, {"contentBase64", "bmV3"}}), target.string());
  EXPECT_EQ(read_text(target), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(root_.path()), fs::directory_iterator()), 1);

  app_.save_answer = root_ / "absent" / "f";
  EXPECT_NE(call_error("save_artifact_file", {{"defaultName", "x"}, {"contentBase64", "bmV3"}}), "");
}

TEST_F(FileAccess, SavedFilesKeepOrdinaryPermissions) {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  const fs::path fresh = root_ / "fresh.txt";
  app_.save_answer = fresh;
  EXPECT_EQ(call_ok("save_artifact_file", {{"defaultName", "x"}, {"contentBase64", "bmV3"}}), fresh.string());
  EXPECT_EQ(mode_of(fresh), 0666u & ~mask);

  // A replaced file keeps the permissions it had.
  const fs::path shared = root_ / "shared.txt";
  write_text(shared, "old");
  fs::permissions(shared, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  app_.save_answer = shared;
  EXPECT_EQ(call_ok("save_artifact_file", {{"defaultName", "x"}, {"contentBase64", "bmV3"}}), shared.string());
  EXPECT_EQ(read_text(shared), "new");
  EXPECT_EQ(mode_of(shared), 0640u);
}

TEST_F(FileAccess, ProbePassesOnAFreshFile) {
  probe(root_ / "stream");
  EXPECT_EQ(read_text(root_ / "stream"), "abc");
}

}  // namespace
}  // namespace zun::fs_stream
