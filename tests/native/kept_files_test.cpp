#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fs_stream/handed_out.hpp"
#include "fs_stream/kept_files.hpp"
#include "support/temp_folder.hpp"

namespace zun::fs_stream {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;
using test::write_text;

struct Kept {
  std::string name;
  std::size_t size;
  int age_minutes;  // how long ago it was written
};

// The names left in `folder` after its files were written with those sizes and ages.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

void write_aged(const fs::path& folder, const Kept& file) {
  fs::create_directories(folder);
  write_text(folder / file.name, std::string(file.size, 'x'));
  fs::last_write_time(folder / file.name, fs::file_time_type::clock::now() - std::chrono::minutes(file.age_minutes));
}

TEST(KeptFiles, AFolderKeepsItsNewestFilesWithinTheLimitAndLosesWhatNoRunWillFinish) {
  const struct {
    const char* name;
    std::vector<Kept> files;
    std::uintmax_t limit;
    std::set<std::string> left;
  } cases[] = {
      {"everything fits", {{"a", 10, 3}, {"b", 10, 2}}, 20, {"a", "b"}},
      {"the oldest go first", {{"old", 10, 9}, {"mid", 10, 5}, {"new", 10, 1}}, 25, {"mid", "new"}},
      {"once one does not fit, older small ones go too", {{"small", 1, 9}, {"big", 30, 5}, {"new", 10, 1}}, 25, {"new"}},
      {"a file larger than the limit goes", {{"huge", 100, 1}}, 25, {}},
      {"an unfinished piece goes even within the limit", {{".zun-part-0123456789abcdef", 5, 1}, {"a", 5, 2}}, 100, {"a"}},
  };
  for (const auto& c : cases) {
    const TempFolder root;
    const fs::path folder = root / "agent";
    for (const Kept& file : c.files) write_aged(folder, file);
    clean_kept_folder(folder, c.limit);
    EXPECT_EQ(names_in(folder), c.left) << c.name;
  }
}

TEST(KeptFiles, ALinkInTheFolderIsNeitherFollowedNorCounted) {
  const TempFolder root;
  const fs::path outside = root / "outside";
  write_aged(outside, {"precious", 50, 9});
  const fs::path folder = root / "agent";
  write_aged(folder, {"a", 10, 1});
  fs::create_symlink(outside / "precious", folder / "link");
  fs::create_directory_symlink(outside, folder / "folder-link");
  clean_kept_folder(folder, 10);
  EXPECT_EQ(names_in(folder), (std::set<std::string>{"a", "folder-link", "link"}));
  EXPECT_EQ(fs::file_size(outside / "precious"), 50u);
}

// One agent's archive and media share one limit: what the archive keeps
// leaves that much less for the media, and the other way round.
TEST(KeptFiles, AnAgentsArchiveAndMediaTogetherAreHeldToOneLimit) {
  const TempFolder data;
  for (const char* agent : {"dev-a", "dev-b"}) {
    write_aged(data / "zun-archive" / agent, {"old", 10, 9});
    write_aged(data / "zun-archive" / agent, {"new", 10, 1});
    write_aged(data / "zun-agents" / agent / "zun-files", {"old-voice", 10, 8});
    write_aged(data / "zun-agents" / agent / "zun-files", {"new-voice", 10, 2});
  }
  // Beside the media folder: not a folder of kept files.
  write_aged(data / "zun-agents" / "dev-a", {"other", 50, 9});
  const KeptFilesCleaned cleaned = clean_kept_files(data.path(), 25);
  EXPECT_EQ(cleaned.files, 4u);
  EXPECT_EQ(cleaned.bytes, 40u);
  for (const char* agent : {"dev-a", "dev-b"}) {
    EXPECT_EQ(names_in(data / "zun-archive" / agent), std::set<std::string>{"new"}) << agent;
    EXPECT_EQ(names_in(data / "zun-agents" / agent / "zun-files"), std::set<std::string>{"new-voice"}) << agent;
  }
  EXPECT_TRUE(fs::exists(data / "zun-agents" / "dev-a" / "other"));
  // No folders at all: nothing to do, no failure.
  const TempFolder empty;
  EXPECT_EQ(clean_kept_files(empty.path()).files, 0u);
}

// Held as files are written, not only at start: each write is counted, and the
// one that passes the limit removes the agent's oldest files, in either
// folder, but never the file being written nor a write still under way.
TEST(KeptFiles, AWriteThatPassesTheLimitRemovesTheAgentsOldestFiles) {
  const TempFolder data;
  const fs::path archive = data / "zun-archive" / "dev-a";
  const fs::path media = data / "zun-agents" / "dev-a" / "zun-files";
  write_aged(archive, {"oldest", 10, 9});
  write_aged(media, {"older", 10, 8});
  write_aged(media, {".zun-part-0123456789abcdef", 5, 7});
  write_aged(data / "zun-archive" / "dev-b", {"other-agent", 10, 9});
  KeptFilesLimit limit(40);
  const struct {
    const char* name;
    Kept file;
    fs::path folder;
    std::string page_path;
    std::set<std::string> archive_left, media_left;
  } steps[] = {
      {"within the limit nothing goes", {"new-1", 10, 3}, archive, "zun-archive/dev-a/new-1", {"oldest", "new-1"},
       {"older", ".zun-part-0123456789abcdef"}},
      {"past it the oldest go, in the other folder too", {"new-2", 20, 2}, media, "zun-agents/dev-a/zun-files/new-2",
       {"new-1"}, {"new-2", ".zun-part-0123456789abcdef"}},
      {"a file larger than the limit stays while it is written", {"huge", 50, 1}, archive, "zun-archive/dev-a/huge",
       {"huge"}, {".zun-part-0123456789abcdef"}},
  };
  for (const auto& step : steps) {
    write_aged(step.folder, step.file);
    limit.written(data.path(), step.page_path, step.file.size);
    EXPECT_EQ(names_in(archive), step.archive_left) << step.name;
    EXPECT_EQ(names_in(media), step.media_left) << step.name;
  }
  // Another agent's files, and paths outside the kept folders, are no part of it.
  EXPECT_EQ(names_in(data / "zun-archive" / "dev-b"), std::set<std::string>{"other-agent"});
  EXPECT_EQ(limit.written(data.path(), "zun-agents/dev-a/settings", 1'000).files, 0u);
}

// What the person is using is the person's, not the agent's: a file the page
// holds (being saved elsewhere, read to be sent) or one handed out to it (a
// kept file picked to send) stays through any number of the agent's writes,
// however old. Let go, a file larger than the limit goes at once, without
// waiting for the next write.
TEST(KeptFiles, AFileInUseStaysWhateverTheAgentWritesAndGoesOnceLetGoWhenItIsPastTheLimit) {
  const TempFolder data;
  const fs::path archive = data / "zun-archive" / "dev-a";
  const fs::path media = data / "zun-agents" / "dev-a" / "zun-files";
  write_aged(archive, {"saved", 30, 60});
  write_aged(archive, {"picked", 10, 50});
  write_aged(archive, {"old", 10, 40});
  hand_out_file((archive / "picked").string(), PageAccess::read);
  KeptFilesLimit limit(40);
  limit.hold(data.path(), "zun-archive/dev-a/saved");
  limit.hold(data.path(), "zun-archive/dev-a/saved");  // a second use of the same file
  // Held twice: the save and a download still handing it over.
  for (int n = 1; n <= 5; ++n) {
    const std::string name = "picture-" + std::to_string(n);
    write_aged(media, {name, 10, 30 - n});
    limit.written(data.path(), "zun-agents/dev-a/zun-files/" + name, 10);
    EXPECT_TRUE(fs::exists(archive / "saved")) << name;
    EXPECT_TRUE(fs::exists(archive / "picked")) << name;
  }
  // The newest pictures took what the held files left; the oldest file not in use went.
  EXPECT_FALSE(fs::exists(archive / "old"));
  EXPECT_EQ(names_in(media), std::set<std::string>{"picture-5"});

  // Let go once: still held by its other use.
  EXPECT_EQ(limit.let_go(data.path(), "zun-archive/dev-a/saved").files, 0u);
  EXPECT_TRUE(fs::exists(archive / "saved"));
  // Let go by its last use: past the limit with the rest, it goes now.
  EXPECT_EQ(limit.let_go(data.path(), "zun-archive/dev-a/saved").files, 1u);
  EXPECT_FALSE(fs::exists(archive / "saved"));
  EXPECT_TRUE(fs::exists(archive / "picked"));
  let_go_of_file((archive / "picked").string());

  // A file larger than the limit on its own, written while held, goes when let go.
  limit.hold(data.path(), "zun-archive/dev-a/huge");
  write_aged(archive, {"huge", 60, 0});
  limit.written(data.path(), "zun-archive/dev-a/huge", 60);
  write_aged(media, {"picture-6", 1, 0});
  limit.written(data.path(), "zun-agents/dev-a/zun-files/picture-6", 1);
  EXPECT_TRUE(fs::exists(archive / "huge"));
  limit.let_go(data.path(), "zun-archive/dev-a/huge");
  EXPECT_FALSE(fs::exists(archive / "huge"));
  EXPECT_TRUE(fs::exists(media / "picture-6"));
  // Paths that name no kept file, and ones never held, change nothing.
  limit.hold(data.path(), "zun-agents/dev-a/settings");
  EXPECT_EQ(limit.let_go(data.path(), "zun-agents/dev-a/settings").files, 0u);
  EXPECT_EQ(limit.let_go(data.path(), "zun-archive/dev-a/never").files, 0u);
}

}  // namespace
}  // namespace zun::fs_stream
