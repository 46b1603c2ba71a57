/*
 * Exercises how a page reads, writes, hashes, picks and saves files, partly through commands run
 * with a JSON record and partly by direct calls to the functions beneath them. Most tests fill a
 * temporary folder, run a command against a fake app handle whose preset answers take the place of
 * the open and save dialogs, and compare the answer or error text with what is on disk. Relative
 * paths are resolved under the data folder and must lie in the page's storage; absolute ones work
 * only once a dialog or hand_out_file has handed them out. So a test sets the dialog's answer,
 * runs the choosing command, and only then reads or writes. The tests of proposed names touch no
 * disk and run over tables.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>

#include "app/command_registry.hpp"
#include "commands/command_table.hpp"
#include "common/crypto.hpp"
#include "fs_stream/file_chunks.hpp"
#include "fs_stream/handed_out.hpp"
#include "fs_stream/page_path.hpp"
#include "fs_stream/page_writes.hpp"
#include "fs_stream/save_artifact.hpp"
#include "fs_stream/save_name.hpp"
#include "support/fake_app_handle.hpp"
#include "support/temp_folder.hpp"

namespace zun::fs_stream {
namespace {

namespace fs = std::filesystem;
using test::mode_of;
using test::read_text;
using test::TempFolder;
using test::write_text;

// A fresh instance is built for each test, so folders, dialog answers and recorded titles do not
// carry over. The data folder is not created here: a test gets it through data_file or through a
// command's write, and the dot-segment test relies on it being absent at the start.
class FileAccess : public ::testing::Test {
 protected:
  // The result of find is dereferenced at once, so the name must be one the table holds. Only the
  // app handle is set in the context; its other fields keep their defaults.
  CommandOutcome call(const std::string& name, const Json& record) {
    return run_command_body(*table_.find(name), record, {.app = &app_});
  }
  // A command that answers without a value gives a null Json, which is how the tests recognise a
  // cancelled dialog. The error is dereferenced only when the expectation fails, that is, when
  // there is one. A failure here does not stop the test.
  Json call_ok(const std::string& name, const Json& record) {
    const CommandOutcome outcome = call(name, record);
    EXPECT_FALSE(outcome.error) << *outcome.error;
    return outcome.value ? parse_json(*outcome.value) : Json();
  }
  // An unexpected success yields an empty string as well as a failed expectation, so a caller
  // comparing with a message fails on its own line too.
  std::string call_error(const std::string& name, const Json& record) {
    const CommandOutcome outcome = call(name, record);
    EXPECT_FALSE(outcome.value) << *outcome.value;
    return outcome.error.value_or("");
  }

  // A file under the data folder with its content; the page names it `relative`.
  fs::path data_file(const std::string& relative, const std::string& content) {
    const fs::path path = data_ / relative;
    // Parents get ordinary default permissions here; the test of private parents lets the command
    // create them instead.
    fs::create_directories(path.parent_path());
    write_text(path, content);
    return path;
  }

  // Members are initialised in declaration order and the next two read this one, so it must stay
  // first. It is also destroyed last, after the handle that points into it.
  TempFolder root_;
  fs::path data_ = root_.path() / "data" / "com.brivalo.desktop";
  test::FakeAppHandle app_{root_.path() / "config", data_};
  CommandTable table_ = build_command_table();
};

TEST_F(FileAccess, ReadChunkAnswersTheRecordInItsKeyOrder) {
  data_file("zun-archive/abc", "abcdef");
  const auto outcome = call("read_file_chunk", {{"path", "zun-archive/abc"}, {"offset", 1}, {"length", 2}});
  // Offset 1 and length 2 of "abcdef" give "bc", which is "YmM=" in base64. The read ends at 3 of
  // 6 bytes, so eof is false. The raw text is compared rather than parsed Json, because parsing
  // would lose the order of the keys.
  EXPECT_EQ(outcome.value, R"({"bytesRead":2,"dataBase64":"YmM=","eof":false,"totalSize":6})");
}

TEST_F(FileAccess, ReadChunkAtAndPastTheEnd) {
  const fs::path file = root_ / "six";
  write_text(file, "abcdef");
  write_text(root_ / "empty", "");
  // The rule behind the table: eof is true once the read ends at or past the file's end, even when
  // the whole length was filled. Reading 6 of 6 bytes sets it; length 0 at offset 2 stops short of
  // the end and does not, while length 0 at offset 6 does.
  const struct {
    const char* name;
    fs::path path;
    // The largest offset checks the arithmetic as well: in 64 bits, UINT64_MAX + 10 wraps round to
    // 9, so an end worked out by plain addition would come out before the start.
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
    // Calling read_chunk directly goes past the command's path rules, so these files can lie in
    // the temporary root instead of the page's storage.
    const Json result = read_chunk(trusted_file(c.path), c.offset, c.length);
    EXPECT_EQ(result["bytesRead"], c.bytes) << c.name;
    EXPECT_EQ(result["dataBase64"], c.data) << c.name;
    EXPECT_EQ(result["eof"], c.eof) << c.name;
    EXPECT_EQ(result["totalSize"], c.path == file ? 6u : 0u) << c.name;
  }
}

TEST_F(FileAccess, ReadChunkLengthLimitAndFileErrors) {
  const fs::path big = data_file("zun-archive/big", "");
  // Makes the file longer than the largest permitted length, so the full count below comes from
  // the length asked for and not from reaching the end of the file. Nothing has to be written for
  // it.
  fs::resize_file(big, kMaxChunkBytes + 10);
  EXPECT_EQ(call_ok("read_file_chunk", {{"path", "zun-archive/big"}, {"offset", 0}, {"length", kMaxChunkBytes}})["bytesRead"],
            kMaxChunkBytes);
  EXPECT_EQ(call_error("read_file_chunk", {{"path", "zun-archive/big"}, {"offset", 0}, {"length", kMaxChunkBytes + 1}}),
            "chunk exceeds 8 MiB");
  EXPECT_EQ(call_error("read_file_chunk", {{"path", "zun-archive/absent"}, {"offset", 0}, {"length", 1}}),
            "No such file or directory (os error 2)");
  fs::create_directories(data_ / "zun-archive" / "folder");
  // Length 0 asks for no bytes at all, yet a folder must still be reported as one and not answered
  // with an empty chunk.
  EXPECT_EQ(call_error("read_file_chunk", {{"path", "zun-archive/folder"}, {"offset", 0}, {"length", 0}}),
            "Is a directory (os error 21)");
  // The length is the first thing checked, whatever the path.
  for (const std::string& path : std::vector<std::string>{"zun-agents/../x", "", std::string("a\0b", 3), "missing"}) {
    // Each path has a fault of its own: a dot segment, no text, a NUL, a place outside the
    // storage. One byte over the limit must win over all of them. The NUL path needs its explicit
    // length of 3, or the string would end at "a".
    EXPECT_EQ(call_error("read_file_chunk", {{"path", path}, {"offset", 0}, {"length", kMaxChunkBytes + 1}}),
              "chunk exceeds 8 MiB")
        << path;
  }
}

TEST_F(FileAccess, ReadChunkReadsOnPastTheSizeMeasuredAtOpen) {
  // Kernel files report size 0 but have content, like a file that grew.
  const Json result = read_chunk(trusted_file("/proc/self/status"), 0, 100'000);
  EXPECT_GT(result["bytesRead"].get<std::uint64_t>(), 100u);
  // totalSize stays what was measured at open even when more bytes were read, so a caller cannot
  // take it for the end of the data.
  EXPECT_EQ(result["totalSize"], 0);
  // The length still bounds the read when the measured size is 0: the file begins with "Name:",
  // exactly five bytes.
  const Json limited = read_chunk(trusted_file("/proc/self/status"), 0, 5);
  EXPECT_EQ(limited["dataBase64"], base64_encode(as_bytes("Name:")));
}

TEST_F(FileAccess, WriteChunkAtOffsetsWithAndWithoutTruncation) {
  const fs::path file = data_file("zun-archive/w", "0123456789");
  // "YWI=" is "ab". It replaces bytes 2 and 3 and leaves the rest, and the answer is the number of
  // bytes written, 2, not the size of the file.
  EXPECT_EQ(call_ok("write_file_chunk", {{"path", "zun-archive/w"}, {"offset", 2}, {"dataBase64", "YWI="}, {"truncate", false}}),
            2);
  EXPECT_EQ(read_text(file), "01ab456789");

  // Truncation empties the file before the write at offset 5, so the skipped part reads as five
  // zero bytes and none of the old digits remain: seven bytes in all.
  EXPECT_EQ(call_ok("write_file_chunk", {{"path", "zun-archive/w"}, {"offset", 5}, {"dataBase64", "YWI="}, {"truncate", true}}),
            2);
  EXPECT_EQ(read_text(file), std::string(5, '\0') + "ab");

  // Empty data still creates or truncates, and writes nothing.
  EXPECT_EQ(write_chunk(trusted_file(file), 50, {}, true), 0u);
  // An offset of 50 does not stretch the file when there is no data: it stays at 0 bytes instead
  // of gaining a 50-byte gap.
  EXPECT_EQ(fs::file_size(file), 0u);
  EXPECT_EQ(write_chunk(trusted_file(file.parent_path() / "new"), 0, {}, false), 0u);
  EXPECT_TRUE(fs::exists(file.parent_path() / "new"));
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 2);  // no temporary left
}

TEST_F(FileAccess, ARewriteInSlicesReplacesTheFileOnlyAfterItsLastSlice) {
  const std::string path = "zun-agents/dev/photo.jpg";
  const fs::path file = data_file(path, "old content");
  // 0640 differs from the 0644 a new file gets under the common umask of 022, so the mode check
  // further down shows that the replacement took over the old file's permissions.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const auto slice = [&](std::uint64_t offset, const std::string& text, bool truncate, std::optional<bool> more) {
    Json record = {{"path", path}, {"offset", offset}, {"dataBase64", base64_encode(as_bytes(text))},
                   {"truncate", truncate}};
    // For nullopt the key is left out of the record altogether, as a caller that does not know of
    // it would do. That is a different record from one that says false.
    if (more) record["more"] = *more;
    return call_ok("write_file_chunk", record);
  };
  // Lists every name beside the target, so a file kept for an unfinished version would show up
  // here.
  const auto names_in_folder = [&] {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) names.insert(entry.path().filename());
    return names;
  };

  // A rewrite that stops half way (the program dies) leaves the old file whole.
  slice(0, "new ", true, true);
  // Each offset continues where the slice before it ended: "new " is four bytes long, so this one
  // starts at 4. Since it still announces more, nothing is put in place.
  slice(4, "half", false, true);
  EXPECT_EQ(read_text(file), "old content");

  // The next rewrite starts over; its last slice puts it in place.
  slice(0, "fresh ", true, true);
  slice(6, "and ", false, true);
  EXPECT_EQ(read_text(file), "old content");
  // The answer counts this slice alone, 5, and not the 15 bytes of the finished file. Offset 10
  // follows from "fresh " (6) and "and " (4).
  EXPECT_EQ(slice(10, "whole", false, false), 5);
  EXPECT_EQ(read_text(file), "fresh and whole");
  EXPECT_EQ(mode_of(file), 0640u);
  // Neither the finished rewrite nor the one abandoned before it may leave anything beside the
  // file.
  EXPECT_EQ(names_in_folder(), std::set<std::string>{"photo.jpg"});

  // One slice alone is a whole version; a caller that never says `more` gets
  // the first slice in place and the rest written into it.
  slice(0, "one", true, std::nullopt);
  EXPECT_EQ(read_text(file), "one");
  slice(3, " two", false, std::nullopt);
  EXPECT_EQ(read_text(file), "one two");
  EXPECT_EQ(names_in_folder(), std::set<std::string>{"photo.jpg"});
}

TEST_F(FileAccess, AFailedWriteRemovesWhatItCreated) {
  const auto failing = [&](const std::string& path, bool truncate, bool more) {
    // As a signed 64-bit file position this offset is -1, so the write ends in EINVAL although the
    // path and the data ("a") are good.
    return call_error("write_file_chunk", {{"path", path}, {"offset", UINT64_MAX}, {"dataBase64", "YQ=="},
                                           {"truncate", truncate}, {"more", more}});
  };
  const std::string invalid = "Invalid argument (os error 22)";
  // All four combinations run, because a write straight into the file and a version being gathered
  // both have something to clean up.
  for (const bool truncate : {true, false}) {
    for (const bool more : {true, false}) {
      EXPECT_EQ(failing("zun-archive/fresh", truncate, more), invalid);
      EXPECT_FALSE(fs::exists(data_ / "zun-archive" / "fresh")) << truncate << more;
    }
  }
  // An existing file is left as it was.
  const fs::path kept = data_file("zun-archive/kept", "kept");
  EXPECT_EQ(failing("zun-archive/kept", true, false), invalid);
  EXPECT_EQ(failing("zun-archive/kept", false, false), invalid);
  EXPECT_EQ(read_text(kept), "kept");
  // A slice of an unfinished version that fails drops the version.
  call_ok("write_file_chunk", {{"path", "zun-archive/kept"}, {"offset", 0}, {"dataBase64", "YQ=="}, {"truncate", true},
                               {"more", true}});
  // This slice continues the version begun just above. Its failure must drop that version as a
  // whole and leave the file in place untouched.
  EXPECT_EQ(failing("zun-archive/kept", false, false), invalid);
  EXPECT_EQ(read_text(kept), "kept");
  // Only "kept" may remain. The earlier attempts at "fresh" used the same folder, so their
  // leftovers would be counted here too.
  EXPECT_EQ(std::distance(fs::directory_iterator(kept.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(FileAccess, WriteChunkRefusesBadBase64BeforeOpeningTheFile) {
  const fs::path file = data_ / "zun-archive" / "never";
  // Decoding is strict, and symbols are named by byte value and offset: 82 is 'R', 36 is '$', 97
  // is 'a'. "YR==" fails because 'R' stands for 17, binary 010001: its top two bits complete the
  // letter "a", and the four bits left over, 0001, should be zero. "YQ==" has zeros there and is
  // accepted.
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
                         {{"path", "zun-archive/never"}, {"offset", 0}, {"dataBase64", c.text}, {"truncate", true}}),
              c.error)
        << c.text;
  }
  // The record asked for truncation, so opening before decoding would have created an empty file.
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(FileAccess, WriteChunkSizeLimitIsTheBase64OfEightMiB) {
  const Bytes eight_mib(kMaxChunkBytes, 0x5a);
  std::string text = base64_encode(eight_mib);
  // 8 MiB is 8388608 bytes, two more than a multiple of three, so the text is 11184812 characters
  // long and ends in a single '='.
  ASSERT_EQ(text.size(), kMaxChunkBase64);
  EXPECT_EQ(call_ok("write_file_chunk", {{"path", "zun-archive/eight"}, {"offset", 0}, {"dataBase64", text}, {"truncate", true}}),
            kMaxChunkBytes);
  // The same length of text also carries one byte more: refused, and nothing
  // is created.
  const std::string longer = base64_encode(Bytes(kMaxChunkBytes + 1, 0x5a));
  // 8388609 divides by three, so the extra byte takes the place of the padding and the text keeps
  // its 11184812 characters. The length of the text alone cannot tell the two apart; the size of
  // the data has to be checked as well.
  ASSERT_EQ(longer.size(), kMaxChunkBase64);
  EXPECT_EQ(call_error("write_file_chunk", {{"path", "zun-archive/nine"}, {"offset", 0}, {"dataBase64", longer},
                                            {"truncate", true}}),
            "chunk too large");
  EXPECT_FALSE(fs::exists(data_ / "zun-archive" / "nine"));
  // One character more is too long by the text alone. It is also no longer valid base64, so the
  // size error must come before any decoding error.
  text += "A";
  EXPECT_EQ(call_error("write_file_chunk", {{"path", "zun-archive/eight"}, {"offset", 0}, {"dataBase64", text}, {"truncate", true}}),
            "chunk too large");
}

// The write both the command and the page's scheme call: it holds the size
// limit before any folder is made, and counts what it wrote towards the
// agent's kept files, removing the oldest once the agent is past the limit.
TEST_F(FileAccess, PageWritesHoldTheSizeAndKeptFilesLimits) {
  const fs::path old = data_file("zun-archive/dev-a/old", std::string(30, 'o'));
  // Age is what decides which file goes first. An hour's difference makes this one the oldest
  // whatever the resolution of the file system's timestamps.
  fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(1));
  // The limit is 40 bytes here. The 30 bytes of "old" and the 5 of "small" stay within it; the 20
  // of "new" make 50 with "old" alone, so "old" goes and at most 25 are left.
  PageWrites writes(40);
  const Bytes too_large(kMaxChunkBytes + 1, 0x61);
  // Gives the refusal's text, or an empty string when the write went through, so a missing refusal
  // shows up as a mismatch.
  const auto refusal = [&](std::string_view path, const SliceWrite& slice) -> std::string {
    try {
      writes.write(&app_, path, slice);
    } catch (const Error& refused) {
      return refused.what();
    }
    return "";
  };
  EXPECT_EQ(refusal("zun-agents/dev-b/zun-files/huge", {.data = too_large, .truncate = true}), "chunk too large");
  // The agent had no folder before this, so its absence shows that the size was checked before any
  // parent was created.
  EXPECT_FALSE(fs::exists(data_ / "zun-agents" / "dev-b"));

  const Bytes five(5, 0x62);
  EXPECT_EQ(writes.write(&app_, "zun-agents/dev-a/zun-files/small", {.data = five, .truncate = true}), 5u);
  EXPECT_TRUE(fs::exists(old)) << "within the limit nothing goes";
  const Bytes ten(10, 0x63);
  EXPECT_EQ(writes.write(&app_, "zun-archive/dev-a/new", {.data = ten, .truncate = true, .more = true}), 10u);
  // Left out, truncate and more act as false: the slice goes in after the first ten bytes and
  // completes the version. Only after this write is the oldest file expected to be gone.
  EXPECT_EQ(writes.write(&app_, "zun-archive/dev-a/new", {.offset = 10, .data = ten}), 10u);
  EXPECT_FALSE(fs::exists(old)) << "past the limit the agent's oldest file goes";
  EXPECT_EQ(read_text(data_ / "zun-archive" / "dev-a" / "new"), std::string(10, 'c') + std::string(10, 'c'));
  EXPECT_EQ(read_text(data_ / "zun-agents" / "dev-a" / "zun-files" / "small"), "bbbbb");
}

TEST_F(FileAccess, AbsolutePathsOnlyWhenHandedOutThisRun) {
  // Files of the user outside the data folder: a key, a shell start-up file.
  const fs::path key = root_ / "home" / ".ssh" / "id_ed25519";
  fs::create_directories(key.parent_path());
  write_text(key, "secret key");
  const fs::path profile = root_ / "home" / ".profile";
  write_text(profile, "old profile");
  // The files exist and this process can read them, so the refusal comes from the path's form and
  // not from the file system. Reading, hashing and writing are each checked, since each is a
  // command of its own.
  EXPECT_EQ(call_error("read_file_chunk", {{"path", key.string()}, {"offset", 0}, {"length", 100}}), kAbsoluteRefused);
  EXPECT_EQ(call_error("hash_file_sha256", {{"path", key.string()}}), kAbsoluteRefused);
  EXPECT_EQ(call_error("write_file_chunk", {{"path", profile.string()}, {"offset", 0}, {"dataBase64", "YQ=="},
                                            {"truncate", true}}),
            kAbsoluteRefused);
  EXPECT_EQ(read_text(profile), "old profile");
  // The data folder's own files too, by their absolute path.
  data_file("zun-archive/mine", "abc");
  // Being inside the storage does not help an absolute path: the same file is reached as
  // "zun-archive/mine".
  EXPECT_EQ(call_error("read_file_chunk", {{"path", (data_ / "zun-archive" / "mine").string()}, {"offset", 0}, {"length", 1}}),
            kAbsoluteRefused);

  // A capture the core handed out is read by exactly the path it gave.
  const fs::path capture = root_ / ".tmpAbC123.png";
  write_text(capture, "png");
  hand_out_file(capture.string(), PageAccess::read);
  EXPECT_EQ(call_ok("read_file_chunk", {{"path", capture.string()}, {"offset", 0}, {"length", 9}})["dataBase64"],
            "cG5n");
  EXPECT_EQ(call_ok("hash_file_sha256", {{"path", capture.string()}})["name"], ".tmpAbC123.png");
  // On Linux a doubled leading slash names the same file, but what was handed out is matched by
  // its exact text, so another spelling is refused.
  EXPECT_EQ(call_error("read_file_chunk", {{"path", "/" + capture.string()}, {"offset", 0}, {"length", 1}}),
            kAbsoluteRefused);
}

TEST_F(FileAccess, FilesChosenInTheOpenDialogAreHandedOutAndNothingElse) {
  const fs::path report = root_ / "Документы" / "отчёт за май.pdf";
  fs::create_directories(report.parent_path());
  write_text(report, "%PDF");
  const fs::path neighbour = report.parent_path() / "neighbour.txt";
  write_text(neighbour, "not chosen");
  EXPECT_EQ(call_ok("choose_attachment_files", Json::object()), Json::array());  // cancelled

  // One ordinary file, one folder and one missing file. The answer keeps an entry for each in this
  // order, and the two that fail carry an error and a code where the path would be.
  app_.open_answer = {report, report.parent_path(), root_ / "gone.bin"};
  // What cannot be attached is named with why, in the dialog's order.
  EXPECT_EQ(call_ok("choose_attachment_files", Json::object()),
            (Json{{{"path", report.string()}, {"name", "отчёт за май.pdf"}, {"sizeBytes", 4}, {"mime", "application/pdf"}},
                  {{"name", "Документы"}, {"error", OsError(EISDIR).what()}, {"code", "EISDIR"}},
                  {{"name", "gone.bin"}, {"error", OsError(ENOENT).what()}, {"code", "ENOENT"}}}));
  // Both runs opened the dialog, the cancelled one included.
  EXPECT_EQ(app_.open_titles, (std::vector<std::string>{"Выбрать файлы", "Выбрать файлы"}));
  EXPECT_EQ(call_ok("read_file_chunk", {{"path", report.string()}, {"offset", 0}, {"length", 9}})["dataBase64"],
            base64_encode(as_bytes("%PDF")));
  // Choosing a file opens up neither its neighbours nor its folder, even though the folder itself
  // was among the choices.
  for (const fs::path& other : {neighbour, report.parent_path()}) {
    EXPECT_EQ(call_error("read_file_chunk", {{"path", other.string()}, {"offset", 0}, {"length", 1}}), kAbsoluteRefused);
  }
}

TEST_F(FileAccess, AFileChosenThroughASymbolicLinkIsHandedOutAsTheFileItNamesUnderTheChosenName) {
  const fs::path report = root_ / "real" / "отчёт.pdf";
  fs::create_directories(report.parent_path());
  write_text(report, "%PDF");
  fs::create_symlink(report, root_ / "link.pdf");
  fs::create_directory_symlink(report.parent_path(), root_ / "linked-folder");
  fs::create_symlink(root_ / "nowhere", root_ / "dangling");
  // The three cases are a link as the last component, a link as a folder on the way, and a link
  // that leads nowhere.
  app_.open_answer = {root_ / "link.pdf", root_ / "linked-folder" / "отчёт.pdf", root_ / "dangling"};

  // Each keeps the name the person chose.
  const auto entry = [&](const char* name) {
    // Both ways of choosing give the same path, that of the file the links lead to; only the name
    // differs. The page must use this path afterwards, not the one it might build from the name.
    return Json{{"path", report.string()}, {"name", name}, {"sizeBytes", 4}, {"mime", "application/pdf"}};
  };
  EXPECT_EQ(call_ok("choose_attachment_files", Json::object()),
            (Json{entry("link.pdf"), entry("отчёт.pdf"),
                  {{"name", "dangling"}, {"error", OsError(ENOENT).what()}, {"code", "ENOENT"}}}));
  EXPECT_EQ(call_ok("read_file_chunk", {{"path", report.string()}, {"offset", 0}, {"length", 9}})["dataBase64"],
            base64_encode(as_bytes("%PDF")));
  EXPECT_EQ(call_ok("hash_file_sha256", {{"path", report.string()}})["sizeBytes"], 4);
  // What was handed out is the file, not the links to it.
  for (const fs::path& link : {root_ / "link.pdf", root_ / "linked-folder" / "отчёт.pdf"}) {
    EXPECT_EQ(call_error("read_file_chunk", {{"path", link.string()}, {"offset", 0}, {"length", 1}}), kAbsoluteRefused);
  }
}

TEST_F(FileAccess, FilesHandedOutToBeSentAreReadOnlyToThePage) {
  const fs::path picked = root_ / "Документы" / "договор.pdf";
  fs::create_directories(picked.parent_path());
  write_text(picked, "signed original");
  app_.open_answer = {picked};
  ASSERT_EQ(call_ok("choose_attachment_files", Json::object()).size(), 1u);
  const fs::path capture = root_ / ".tmpCapture.png";
  write_text(capture, "png");
  hand_out_file(capture.string(), PageAccess::read);

  // The extra fields hold everything but the path, which the loop adds for each of the two files.
  const struct {
    const char* what;
    std::string command;
    Json extra;
  } writes[] = {
      {"truncating first slice", "write_file_chunk", {{"offset", 0}, {"dataBase64", ""}, {"truncate", true}}},
      {"slice in place", "write_file_chunk", {{"offset", 0}, {"dataBase64", "YQ=="}, {"truncate", false}}},
      {"slice of a longer rewrite", "write_file_chunk",
       {{"offset", 0}, {"dataBase64", "YQ=="}, {"truncate", true}, {"more", true}}},
      {"discarding a rewrite", "discard_file_write", Json::object()},
  };
  // One file was handed out by the dialog and the other by hand_out_file. Both ways give read
  // access alone.
  for (const fs::path& file : {picked, capture}) {
    const std::string before = read_text(file);
    for (const auto& write : writes) {
      Json record = write.extra;
      record["path"] = file.string();
      // The error differs from the one for unknown absolute paths: this path is known to the core,
      // and what it lacks is the right to write. An empty truncating slice is refused like the
      // rest, since it would wipe the file.
      EXPECT_EQ(call_error(write.command, record), kReadOnlyRefused) << file << ": " << write.what;
    }
    EXPECT_EQ(read_text(file), before) << file;
    // Still readable, and nothing was left beside it.
    EXPECT_EQ(call_ok("hash_file_sha256", {{"path", file.string()}})["sizeBytes"], before.size()) << file;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".zun-part-")) << entry.path();
    }
  }

  // A place the person then chooses in a save dialog is theirs to write, even one picked to send before.
  app_.save_answer = picked;
  // Choosing the path in a save dialog adds the right to write to the read access it already had.
  EXPECT_EQ(call_ok("choose_save_target", {{"defaultName", "договор.pdf"}}), picked.string());
  EXPECT_EQ(call_ok("write_file_chunk", {{"path", picked.string()}, {"offset", 0}, {"dataBase64", "bmV3"},
                                         {"truncate", true}}),
            3);
  EXPECT_EQ(read_text(picked), "new");
  // Picking it to send again takes nothing back.
  app_.open_answer = {picked};
  call_ok("choose_attachment_files", Json::object());
  // "IQ==" is "!", written at offset 3, just behind "new". That it succeeds shows that picking the
  // file for reading did not lower its access.
  EXPECT_EQ(call_ok("write_file_chunk", {{"path", picked.string()}, {"offset", 3}, {"dataBase64", "IQ=="},
                                         {"truncate", false}}),
            1);
  EXPECT_EQ(read_text(picked), "new!");
}

// The number of descriptors this process holds open.
std::size_t open_descriptors() {
  // Listing the folder opens a descriptor that is counted too, so the result is one above what is
  // open otherwise. This cancels out when two counts are compared; a caller that needs the bare
  // number takes one off.
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

TEST_F(FileAccess, AHandedOutFileIsReachedInItsOwnFolderWhateverLaterTakesThePlaceOfAFolderOnItsPath) {
  // The person's documents, and a folder laid out like them that they never chose.
  const fs::path elsewhere = root_ / "elsewhere" / "b";
  fs::create_directories(elsewhere);
  write_text(elsewhere / "doc.txt", "not chosen");
  write_text(elsewhere / "out.txt", "not chosen");

  const struct {
    const char* swap;
    // The first argument is the upper folder, the second the one directly holding the files. Each
    // swap renames the real folder to end in ".moved" and keeps it, so the test can look into it
    // afterwards.
    std::function<void(const fs::path& a, const fs::path& b)> apply;
  } swaps[] = {
      {"its folder for a link", [&](const fs::path&, const fs::path& b) {
         fs::rename(b, b.string() + ".moved");
         fs::create_directory_symlink(elsewhere, b);
       }},
      {"its folder for another folder", [&](const fs::path&, const fs::path& b) {
         fs::rename(b, b.string() + ".moved");
         fs::create_directories(b);
         fs::copy(elsewhere, b);
       }},
      {"a folder above it for a link", [&](const fs::path& a, const fs::path&) {
         fs::rename(a, a.string() + ".moved");
         // The link leads to the parent of the other "b", so a/b/doc.txt resolves again, now to
         // the file not chosen.
         fs::create_directory_symlink(elsewhere.parent_path(), a);
       }},
  };
  int round = 0;
  for (const auto& swap : swaps) {
    // A new pair of folders is needed for each round, because the swap leaves the earlier one
    // changed.
    const fs::path a = root_ / ("a" + std::to_string(++round));
    const fs::path b = a / "b";
    fs::create_directories(b);
    write_text(b / "doc.txt", "chosen");
    write_text(b / "out.txt", "old");
    // Chosen to send, and a save chosen through a link to the same folder: the
    // person chose where the link led at that moment.
    app_.open_answer = {b / "doc.txt"};
    ASSERT_EQ(call_ok("choose_attachment_files", Json::object()).size(), 1u) << swap.swap;
    fs::create_directory_symlink(b, root_ / ("shortcut" + std::to_string(round)));
    const fs::path save_target = root_ / ("shortcut" + std::to_string(round)) / "out.txt";
    app_.save_answer = save_target;
    // The answer is the path as chosen, through the shortcut. Attachments differ: they are
    // answered with the path their links lead to.
    ASSERT_EQ(call_ok("choose_save_target", {{"defaultName", "out.txt"}}), save_target.string()) << swap.swap;

    swap.apply(a, b);

    const std::string doc = (b / "doc.txt").string();
    // The text of the path is the same as before the swap, but looked up afresh it would now give
    // "not chosen".
    EXPECT_EQ(call_ok("read_file_chunk", {{"path", doc}, {"offset", 0}, {"length", 64}})["dataBase64"],
              base64_encode(as_bytes("chosen")))
        << swap.swap;
    EXPECT_EQ(call_ok("hash_file_sha256", {{"path", doc}})["sha256"], crypto::sha256_hex(as_bytes("chosen")))
        << swap.swap;
    // The save has to go to the folder the shortcut led to when it was chosen, although the
    // shortcut's target path now names something else.
    EXPECT_EQ(call_ok("write_file_chunk", {{"path", save_target.string()}, {"offset", 0},
                                           {"dataBase64", base64_encode(as_bytes("saved"))}, {"truncate", true}}),
              5)
        << swap.swap;
    EXPECT_EQ(read_text(elsewhere / "out.txt"), "not chosen") << swap.swap;
    // Finds the real folder again. The first two swaps renamed b itself; the third renamed a, so
    // the folder is then inside a's new name.
    const fs::path moved = fs::exists(b.string() + ".moved") ? fs::path(b.string() + ".moved")
                                                              : fs::path(a.string() + ".moved") / "b";
    EXPECT_EQ(read_text(moved / "out.txt"), "saved") << swap.swap;
  }

  // A link in place of the file itself leads nowhere either.
  const fs::path c = root_ / "c";
  fs::create_directories(c);
  write_text(c / "doc.txt", "chosen");
  app_.open_answer = {c / "doc.txt"};
  ASSERT_EQ(call_ok("choose_attachment_files", Json::object()).size(), 1u);
  fs::remove(c / "doc.txt");
  // Holding the folder open does not cover this case, since the link sits inside that very folder.
  // The last component must itself be refused when it is a link.
  fs::create_symlink(elsewhere / "doc.txt", c / "doc.txt");
  EXPECT_EQ(call_error("read_file_chunk", {{"path", (c / "doc.txt").string()}, {"offset", 0}, {"length", 9}}),
            kSymlinkRefused);

  // A thousand files picked from one folder hold that folder once.
  const fs::path many = root_ / "many";
  fs::create_directories(many);
  app_.open_answer.clear();
  for (int i = 0; i < 1000; ++i) {
    app_.open_answer.push_back(many / ("file-" + std::to_string(i)));
    write_text(app_.open_answer.back(), std::to_string(i));
  }
  // Counted after the files were written and closed, so the difference comes from the pick alone.
  const std::size_t before = open_descriptors();
  ASSERT_EQ(call_ok("choose_attachment_files", Json::object()).size(), 1000u);
  // One descriptor for the shared folder is the most that may be added; one for each file would
  // add a thousand.
  EXPECT_LE(open_descriptors(), before + 1);
  EXPECT_EQ(call_ok("read_file_chunk", {{"path", (many / "file-999").string()}, {"offset", 0}, {"length", 9}})["dataBase64"],
            base64_encode(as_bytes("999")));
}

TEST_F(FileAccess, AFolderIsHeldOnlyWhileAFileOfItIsInUse) {
  // Thirty files picked one by one, each from a folder of its own, and a
  // second file beside the first.
  std::vector<fs::path> picked;
  for (int i = 0; i < 30; ++i) {
    const fs::path folder = root_ / ("folder-" + std::to_string(i));
    fs::create_directories(folder);
    picked.push_back(folder / "doc.txt");
    write_text(picked.back(), "doc " + std::to_string(i));
  }
  const fs::path beside = root_ / "folder-0" / "beside.txt";
  write_text(beside, "beside");
  const std::size_t before = open_descriptors();
  for (const fs::path& file : picked) {
    app_.open_answer = {file};
    ASSERT_EQ(call_ok("choose_attachment_files", Json::object()).size(), 1u);
  }
  app_.open_answer = {beside};
  ASSERT_EQ(call_ok("choose_attachment_files", Json::object()).size(), 1u);
  // Thirty-one files but thirty folders: "beside" shares folder-0 with the first file and adds no
  // descriptor.
  EXPECT_EQ(open_descriptors(), before + 30);

  for (const fs::path& file : picked) call_ok("let_go_of_file", {{"path", file.string()}});
  // The folder of the file beside the first is still in use; the others are let go.
  EXPECT_EQ(open_descriptors(), before + 1);
  // Its folder is still held for the sake of "beside", yet the file itself was let go. Access
  // belongs to the file, not to the folder.
  EXPECT_EQ(call_error("read_file_chunk", {{"path", picked[0].string()}, {"offset", 0}, {"length", 9}}), kAbsoluteRefused);
  EXPECT_EQ(call_ok("read_file_chunk", {{"path", beside.string()}, {"offset", 0}, {"length", 9}})["dataBase64"],
            base64_encode(as_bytes("beside")));
  call_ok("let_go_of_file", {{"path", beside.string()}});
  EXPECT_EQ(open_descriptors(), before);
  // Picked again, a file is readable again; a path never handed out changes nothing.
  app_.open_answer = {picked[0]};
  ASSERT_EQ(call_ok("choose_attachment_files", Json::object()).size(), 1u);
  EXPECT_EQ(call_ok("read_file_chunk", {{"path", picked[0].string()}, {"offset", 0}, {"length", 9}})["dataBase64"],
            base64_encode(as_bytes("doc 0")));
  // The answer is null, the same as for a file that was handed out.
  EXPECT_EQ(call_ok("let_go_of_file", {{"path", (root_ / "never").string()}}), Json());
}

// Folders are held open only up to a share of the process's descriptors: a
// person picking files from more folders than that keeps every one, the
// folders past the share cost no descriptor, and each of those is reached
// only while it is still the folder chosen.
TEST_F(FileAccess, FoldersPastTheShareOfDescriptorsAreRememberedByIdentityAndStillRefuseASwap) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  const std::size_t before = open_descriptors();
  // Room for forty more: a quarter of the limit is the share of held folders.
  const rlimit lowered{before + 40, limit.rlim_max};
  // With 8 descriptors open, for example, the limit becomes 48 and the share 12, so at most 12 of
  // the sixty folders are held. Without a share, sixty held folders would need more than the forty
  // descriptors left, and later picks would fail.
  const std::size_t share = lowered.rlim_cur / 4;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  std::vector<fs::path> picked;
  for (int i = 0; i < 60; ++i) {
    const fs::path folder = root_ / ("folder-" + std::to_string(i));
    fs::create_directories(folder);
    picked.push_back(folder / "doc.txt");
    write_text(picked.back(), "doc " + std::to_string(i));
    app_.open_answer = {picked.back()};
    const Json answer = call_ok("choose_attachment_files", Json::object());
    ASSERT_TRUE(answer.size() == 1 && answer[0].contains("path")) << i << ": " << answer.dump();
  }
  // Checked while the lowered limit still applies. Afterwards the old one returns, so the reads
  // below are not short of descriptors.
  EXPECT_LE(open_descriptors(), before + share);
  ::setrlimit(RLIMIT_NOFILE, &limit);
  for (std::size_t i = 0; i < picked.size(); ++i) {
    // Folders within the share and those past it must answer alike; the page cannot tell which
    // kind it has.
    EXPECT_EQ(call_ok("read_file_chunk", {{"path", picked[i].string()}, {"offset", 0}, {"length", 9}})["dataBase64"],
              base64_encode(as_bytes("doc " + std::to_string(i))))
        << i;
  }
  // The last ones picked are past the share: a swap of their folder is refused, never followed.
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  write_text(elsewhere / "doc.txt", "not chosen");
  const fs::path swapped = picked.back().parent_path();
  fs::rename(swapped, swapped.string() + ".moved");
  fs::create_directory_symlink(elsewhere, swapped);
  // The link is caught because what stands at the path is no longer the folder remembered, hence a
  // different error from the one for links inside the storage.
  EXPECT_EQ(call_error("read_file_chunk", {{"path", picked.back().string()}, {"offset", 0}, {"length", 9}}), kFolderReplaced);
  fs::remove(swapped);
  // A real folder at the same path is refused just as the link was, so being a folder is not
  // enough. The chosen one still exists under its moved name, so the new folder cannot have been
  // given its inode number.
  fs::create_directories(swapped);
  write_text(swapped / "doc.txt", "not chosen");
  EXPECT_EQ(call_error("read_file_chunk", {{"path", picked.back().string()}, {"offset", 0}, {"length", 9}}), kFolderReplaced);
  // Moved back, it is the folder chosen again.
  fs::remove_all(swapped);
  fs::rename(swapped.string() + ".moved", swapped);
  EXPECT_EQ(call_ok("read_file_chunk", {{"path", picked.back().string()}, {"offset", 0}, {"length", 9}})["dataBase64"],
            base64_encode(as_bytes("doc 59")));
  for (const fs::path& file : picked) call_ok("let_go_of_file", {{"path", file.string()}});
  // Letting go of every file closes the last held folder, so the count is exactly what it was at
  // the start.
  EXPECT_EQ(open_descriptors(), before);
}

TEST_F(FileAccess, AChosenFileThatCannotBeOpenedIsNamedWithWhy) {
  // No descriptor is left for the pick: the file is named with the system's words, not left out.
  const fs::path file = root_ / "report.pdf";
  write_text(file, "report");
  app_.open_answer = {file};
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  // Counting opens one more for the while: what is open now is the limit.
  const rlimit lowered{open_descriptors() - 1, limit.rlim_max};
  // Lowering the limit closes nothing that is open; it only makes the next open fail with EMFILE.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  const Json answer = call_ok("choose_attachment_files", Json::object());
  ::setrlimit(RLIMIT_NOFILE, &limit);
  // The old limit is back before this line on purpose: a failed ASSERT leaves the test at once,
  // and the lowered limit would otherwise stay for the rest of the process.
  ASSERT_EQ(answer.size(), 1u) << answer.dump();
  EXPECT_EQ(answer[0]["name"], "report.pdf");
  EXPECT_EQ(answer[0]["error"], OsError(EMFILE).what()) << answer.dump();
  EXPECT_EQ(answer[0]["code"], "EMFILE") << answer.dump();
  // An entry with an error carries no path, so the page has nothing it could try to read.
  EXPECT_FALSE(answer[0].contains("path"));
}

TEST_F(FileAccess, RelativePathsReachOnlyThePagesOwnStorage) {
  // The web engine's storage holds the PIN's hash; the rest of the data folder is no attachment either.
  data_file("webview/localstorage/zun-app_app_0.localstorage", "pin hash");
  // The near misses matter most: the storage folder itself with nothing beneath it, a longer name
  // that begins the same, another letter case, and the storage name further down the path. Each
  // would slip through a looser comparison.
  for (const std::string path : {"webview/localstorage/zun-app_app_0.localstorage", "zun-agents", "zun-agentsX/a",
                                 "Zun-archive/a", "notes/zun-archive/a", "new.txt"}) {
    EXPECT_EQ(call_error("read_file_chunk", {{"path", path}, {"offset", 0}, {"length", 9}}), kOutsideStorageRefused)
        << path;
    EXPECT_EQ(call_error("hash_file_sha256", {{"path", path}}), kOutsideStorageRefused) << path;
    EXPECT_EQ(call_error("write_file_chunk", {{"path", path}, {"offset", 0}, {"dataBase64", "YQ=="}, {"truncate", true}}),
              kOutsideStorageRefused)
        << path;
  }
  EXPECT_EQ(read_text(data_ / "webview" / "localstorage" / "zun-app_app_0.localstorage"), "pin hash");
  // The only entry is "webview", made by the test itself. The refused writes added neither a file
  // nor a parent folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(data_), fs::directory_iterator()), 1);  // nothing created
}

TEST_F(FileAccess, SymbolicLinksBeneathTheDataFolderAreNeverFollowed) {
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside);
  write_text(outside / "secret", "secret");
  fs::create_directories(data_ / "zun-agents");
  // One link stands in the middle of a path and the other at its end, since opening a file treats
  // the two positions differently.
  fs::create_directory_symlink(outside, data_ / "zun-agents" / "linked");
  fs::create_symlink(outside / "secret", data_ / "zun-agents" / "file-link");
  for (const std::string path : {"zun-agents/linked/secret", "zun-agents/file-link"}) {
    EXPECT_EQ(call_error("read_file_chunk", {{"path", path}, {"offset", 0}, {"length", 9}}), kSymlinkRefused) << path;
    EXPECT_EQ(call_error("hash_file_sha256", {{"path", path}}), kSymlinkRefused) << path;
    for (const bool truncate : {true, false}) {
      EXPECT_EQ(call_error("write_file_chunk",
                           {{"path", path}, {"offset", 0}, {"dataBase64", "YQ=="}, {"truncate", truncate}}),
                kSymlinkRefused)
          << path;
    }
  }
  // The file does not exist yet, so only the link on the way can cause the refusal. Following it
  // would create "new" outside the data folder, and the count at the end would be 2.
  EXPECT_EQ(call_error("write_file_chunk", {{"path", "zun-agents/linked/new"}, {"offset", 0}, {"dataBase64", "YQ=="},
                                            {"truncate", true}}),
            kSymlinkRefused);
  EXPECT_EQ(read_text(outside / "secret"), "secret");
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
}

TEST_F(FileAccess, RelativePathsLiveUnderTheDataFolderWithPrivateParents) {
  const Json written = call_ok("write_file_chunk", {{"path", "zun-agents/dev%2E1/photo.jpg"}, {"offset", 0},
                                                    {"dataBase64", "YWJj"}, {"truncate", true}});
  EXPECT_EQ(written, 3);
  // The "%2E" is not decoded: the folder on disk bears those three characters, and the path never
  // turns into one with a dot.
  const fs::path stored = data_ / "zun-agents" / "dev%2E1" / "photo.jpg";
  EXPECT_EQ(read_text(stored), "abc");
  // The command made all three missing levels itself, and each one, the data folder included, is
  // closed to the group and to others.
  EXPECT_EQ(mode_of(data_), 0700u);
  EXPECT_EQ(mode_of(data_ / "zun-agents"), 0700u);
  EXPECT_EQ(mode_of(data_ / "zun-agents" / "dev%2E1"), 0700u);

  const Json chunk = call_ok("read_file_chunk", {{"path", "zun-agents/dev%2E1/photo.jpg"}, {"offset", 0}, {"length", 9}});
  EXPECT_EQ(chunk["dataBase64"], "YWJj");
  const Json hash = call_ok("hash_file_sha256", {{"path", "zun-agents/dev%2E1/photo.jpg"}});
  EXPECT_EQ(hash["name"], "photo.jpg");
  // This is the well-known SHA-256 of "abc", written out so that the check does not lean on the
  // program's own hashing.
  EXPECT_EQ(hash["sha256"], "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(FileAccess, DotSegmentsAndNulAreRefusedEverywhere) {
  const std::string refused = "path must not contain \".\" or \"..\" segments";
  // Some of these also break another rule: the absolute ones were never handed out, and "a/../b"
  // is outside the storage. All get the same message, so the dot check comes before those two.
  for (const std::string path : {"..", ".", "a/../b", "./a", "a/.", "zun-archive/..", "/tmp/../etc/passwd", "/a/./b"}) {
    EXPECT_EQ(call_error("read_file_chunk", {{"path", path}, {"offset", 0}, {"length", 1}}), refused) << path;
    EXPECT_EQ(call_error("write_file_chunk", {{"path", path}, {"offset", 0}, {"dataBase64", ""}, {"truncate", true}}),
              refused)
        << path;
    EXPECT_EQ(call_error("hash_file_sha256", {{"path", path}}), refused) << path;
  }
  EXPECT_EQ(call_error("hash_file_sha256", {{"path", std::string("a\0b", 3)}}), "path must not contain a NUL character");
  // Even writes that asked for truncation created nothing, not so much as the data folder.
  EXPECT_FALSE(fs::exists(data_));
  // Dots inside a name are ordinary.
  EXPECT_EQ(call_ok("write_file_chunk", {{"path", "zun-archive/..a/b..c/.d"}, {"offset", 0}, {"dataBase64", ""}, {"truncate", true}}),
            0);
}

TEST_F(FileAccess, HashStreamsTheWholeFile) {
  // 200 KiB and one byte: the odd size is no multiple of an even buffer length, so the last read
  // is a short one. Multiplying by 7 runs through all 256 byte values before repeating, which
  // would reveal blocks hashed out of order or left out.
  Bytes content(200 * 1024 + 1);
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7);
  data_file("zun-archive/blob.bin", std::string(content.begin(), content.end()));
  const auto outcome = call("hash_file_sha256", {{"path", "zun-archive/blob.bin"}});
  EXPECT_EQ(outcome.value, R"({"name":"blob.bin","sha256":")" + crypto::sha256_hex(content) + R"(","sizeBytes":)" +
                               std::to_string(content.size()) + "}");
  fs::create_directories(data_ / "zun-archive" / "folder");
  EXPECT_EQ(call_error("hash_file_sha256", {{"path", "zun-archive/folder"}}), "Is a directory (os error 21)");
}

TEST(LastComponent, IgnoresTrailingSlashesAndNamesNothingForDotDot) {
  // "a/." still names "a", because a single dot means the folder itself, but "a/.." gives no name,
  // since the text alone does not tell what the parent is called.
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"a/b.txt", "b.txt"}, {"a/b/", "b"}, {"a//b//", "b"}, {"/", ""},   {"", ""},
      {"a/..", ""},         {"..", ""},    {"a/.", "a"},    {"b.txt", "b.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(last_component(c.path), c.name) << c.path;
}

TEST(ProposedSaveName, IsTheLastComponentAndNeverAHiddenFile) {
  // The last component is taken first and its leading dots are dropped afterwards: "../../.bashrc"
  // becomes ".bashrc" and then "bashrc". A name made of dots alone ends up empty.
  const struct {
    const char* default_name;
    const char* proposed;
  } cases[] = {
      {"../../.bashrc", "bashrc"}, {".profile", "profile"}, {"...", ""}, {"a/..hidden.txt", "hidden.txt"},
      {"report.v2.md", "report.v2.md"}, {"dir/", "dir"}, {"a/..", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(proposed_save_name(c.default_name), c.proposed) << c.default_name;
}

TEST(ProposedSaveName, ShowsWhatWillBeWrittenAndFitsTheFileSystem) {
  const std::string long_stem(300, 'a');
  const std::string long_cyrillic = std::string(200, 'b') + "щ" + std::string(100, 'c');  // "щ" is two bytes
  // Lengths are counted in bytes. ".tar" takes 4 of the 255 and leaves 251 for the stem. A
  // 300-letter extension cannot be kept, so "x." and 253 letters remain. After 250 letters one "щ"
  // (2) and ".md" (3) make exactly 255; after 251 they would make 256, so the letter goes whole
  // and 254 are left.
  const struct {
    std::string default_name;
    std::string proposed;
  } cases[] = {
      // Whatever stands before the dot, the name is not hidden.
      {" .bash_login", "bash_login"},
      {"\t.xsessionrc", "xsessionrc"},
      {"  .profile", "profile"},
      {" . .profile", "profile"},
      {"\u00a0.profile", "profile"},            // no-break space
      {"\u200b.profile", "profile"},            // zero-width space
      {"\ufeff.profile\u2060", "profile"},     // byte order mark, word joiner
      {"\u202e.profile", "profile"},            // right-to-left override
      {"report.txt  ", "report.txt"},
      // Control characters and line breaks are taken out wherever they stand.
      {"two\nlines.txt", "twolines.txt"},
      {"a\rb\x7f\u0085c\u2028d\u2029.txt", "abcd.txt"},
      {std::string("nul\0inside.txt", 15), "nulinside.txt"},
      {"\n.profile", "profile"},
      // Blanks inside a name are the person's.
      {"мой отчёт.pdf", "мой отчёт.pdf"},
      // Bytes that are not UTF-8 are shown as the replacement character.
      {"bad\xff.txt", "bad\ufffd.txt"},
      // Too long: cut to 255 bytes, keeping the extension.
      {long_stem + ".tar", std::string(251, 'a') + ".tar"},
      {long_stem, std::string(255, 'a')},
      {"x." + long_stem, std::string("x.") + std::string(253, 'a')},
      {long_cyrillic + ".txt", std::string(200, 'b') + "щ" + std::string(49, 'c') + ".txt"},
      {std::string(250, 'b') + "щщщ.md", std::string(250, 'b') + "щ.md"},
      {std::string(251, 'b') + "щщ.md", std::string(251, 'b') + ".md"},  // never half a letter
      {"   ", ""},
      {"\n", ""},
  };
  for (const auto& c : cases) {
    const std::string proposed = proposed_save_name(c.default_name);
    EXPECT_EQ(proposed, c.proposed) << c.default_name;
    // size() counts bytes and not letters, which is what the limit is about.
    EXPECT_LE(proposed.size(), kMaxFileNameBytes);
  }
}

TEST(ProposedSaveName, CharactersThatSteerTextDirectionAreTakenOutWhereverTheyStand) {
  const struct {
    std::string default_name;
    std::string proposed;
  } cases[] = {
      // Shown as "отчётexe.txt" while it is an .exe; an isolate makes "invoiceexe.pdf" of it.
      {"отчёт\u202etxt.exe", "отчётtxt.exe"},
      {"invoice\u2067fdp.exe\u2069", "invoicefdp.exe"},
      {"a\u202ab\u202bc\u202cd\u202de.txt", "abcde.txt"},
      {"a\u2066b\u2068c.txt", "abc.txt"},
      {"a\u200eb\u200fc\u061cd.txt", "abcd.txt"},
      {"dir\u202e/\u202eplan.md", "plan.md"},
      // Joiners shape letters and emoji: they stay.
      {"\u0645\u06cc\u200c\u062e\u0648\u0627\u0647\u0645.txt", "\u0645\u06cc\u200c\u062e\u0648\u0627\u0647\u0645.txt"},
      {"\U0001f468\u200d\U0001f4bb.png", "\U0001f468\u200d\U0001f4bb.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(proposed_save_name(c.default_name), c.proposed) << c.default_name;
}

TEST_F(FileAccess, SaveArtifactProposesTheLastComponentAndCancelsWithoutDecoding) {
  app_.save_answer = std::nullopt;
  // Decoding this content would give an error, so a null answer shows that the dialog comes first
  // and that cancelling it ends the command.
  EXPECT_EQ(call_ok("save_artifact_file", {{"defaultName", "out/sub/report.md"}, {"contentBase64", "not base64!"}}),
            Json());
  EXPECT_EQ(app_.proposed_names, std::vector<std::string>{"report.md"});
}

TEST_F(FileAccess, SaveArtifactReplacesTheChosenFileOnlyWithGoodContent) {
  const fs::path target = root_ / "saved.txt";
  write_text(target, "old content");
  app_.save_answer = target;
  // The dialog has already been answered with the file here, yet bad content must not touch it:
  // decoding has to succeed before anything is replaced.
  EXPECT_EQ(call_error("save_artifact_file", {{"defaultName", "x"}, {"contentBase64", "YQ"}}), "Invalid padding.");
  EXPECT_EQ(read_text(target), "old content");

  EXPECT_EQ(call_ok("save_artifact_file", {{"defaultName", "x"}, {"contentBase64", "bmV3"}}), target.string());
  EXPECT_EQ(read_text(target), "new");
  // The folder holds the saved file and nothing else, so the replacement left no helper file
  // behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_.path()), fs::directory_iterator()), 1);

  // The parent folder does not exist, and saving does not create it. The system's wording is left
  // open; only some error is required.
  app_.save_answer = root_ / "absent" / "f";
  EXPECT_NE(call_error("save_artifact_file", {{"defaultName", "x"}, {"contentBase64", "bmV3"}}), "");
}

TEST_F(FileAccess, SavedFilesKeepOrdinaryPermissions) {
  // The umask can be read only by setting it, so a value is put in and the old one is restored on
  // the next line.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  const fs::path fresh = root_ / "fresh.txt";
  app_.save_answer = fresh;
  EXPECT_EQ(call_ok("save_artifact_file", {{"defaultName", "x"}, {"contentBase64", "bmV3"}}), fresh.string());
  // With a umask of 022 this is 0644. A file created private and then moved into place without a
  // change of mode would fail here.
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

TEST_F(FileAccess, ASaveTargetIsChosenFirstThenWrittenInSlicesOrLeftAsItWas) {
  const fs::path target = root_ / "saved.bin";
  write_text(target, "old content");
  const auto slice = [&](std::uint64_t offset, const std::string& text, bool truncate, bool more) {
    return call_ok("write_file_chunk", {{"path", target.string()}, {"offset", offset},
                                        {"dataBase64", base64_encode(as_bytes(text))}, {"truncate", truncate},
                                        {"more", more}});
  };
  // Any regular file other than the target counts as left over. Folders are passed over, so one
  // created beside the target would not disturb the check.
  const auto unfinished_left = [&] {
    for (const auto& entry : fs::directory_iterator(root_.path())) {
      if (entry.path().filename().string() != "saved.bin" && entry.is_regular_file()) return true;
    }
    return false;
  };

  // Cancelled: nothing becomes writable.
  app_.save_answer = std::nullopt;
  EXPECT_EQ(call_ok("choose_save_target", {{"defaultName", "out/.report.bin"}}), Json());
  // The path was not handed out, because the dialog was cancelled. The slice is empty but
  // truncating, so letting it through would have wiped the old content.
  EXPECT_NE(call_error("write_file_chunk", {{"path", target.string()}, {"offset", 0}, {"dataBase64", ""}, {"truncate", true}}), "");

  app_.save_answer = target;
  EXPECT_EQ(call_ok("choose_save_target", {{"defaultName", "out/.report.bin"}}), target.string());
  // The name was proposed twice, once for the cancelled dialog and once for the answered one, each
  // time without its folder and its leading dot.
  EXPECT_EQ(app_.proposed_names, (std::vector<std::string>{"report.bin", "report.bin"}));

  // A save given up half way leaves the chosen file as it was, and nothing beside it.
  slice(0, "new ", true, true);
  // Discarding drops the unfinished version but not the right to write: the next rewrite starts
  // without another dialog.
  EXPECT_EQ(call_ok("discard_file_write", {{"path", target.string()}}), Json());
  EXPECT_EQ(read_text(target), "old content");
  EXPECT_FALSE(unfinished_left());

  slice(0, "new ", true, true);
  slice(4, "bytes", false, false);
  EXPECT_EQ(read_text(target), "new bytes");
  // Nothing unfinished is left to discard.
  EXPECT_EQ(call_ok("discard_file_write", {{"path", target.string()}}), Json());
  EXPECT_EQ(read_text(target), "new bytes");
}

TEST_F(FileAccess, ProbePassesOnAFreshFile) {
  // The file does not exist beforehand; probe creates it itself and leaves "abc" in it.
  probe(root_ / "stream");
  EXPECT_EQ(read_text(root_ / "stream"), "abc");
}

}  // namespace
}  // namespace zun::fs_stream
