/*
 * Checks how a screenshot is taken by putting small shell scripts in place of the real tools, so
 * no display is needed. The fixture creates a private search path, a temporary folder and sample
 * pictures; a test installs its stubs, then calls capture. Each stub appends its command line to
 * one shared log, which ran() reads back to show which tools were tried and in what order. The
 * last test goes through the command table instead and checks the JSON text that a caller
 * receives.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "app/command_registry.hpp"
#include "commands/command_table.hpp"
#include "common/crypto.hpp"
#include "screenshot/capture.hpp"
#include "screenshot/thumbnail.hpp"
#include "support/temp_folder.hpp"

namespace zun::screenshot {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::TempFolder;
using test::write_text;

// How one stub program behaves.
struct Stub {
  // Applied at the end of the script, after any writing or printing, so a stub may leave a file
  // behind and still fail.
  int status = 0;
  std::string writes;  // file whose bytes go to the last argument; "" writes nothing
  std::string prints;  // standard output
};

// Returns void because a fatal assertion can only be used in such a function.
void write_png(const fs::path& file, int width, int height) {
  GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  gdk_pixbuf_fill(picture, 0x336699ff);
  ASSERT_TRUE(gdk_pixbuf_save(picture, file.c_str(), "png", nullptr, nullptr));
  g_object_unref(picture);
}

std::pair<int, int> png_size(const Bytes& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr);
  gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* picture = gdk_pixbuf_loader_get_pixbuf(loader);
  std::pair<int, int> size{-1, -1};
  // The picture belongs to the loader, so its size is read before the loader is released. Data
  // that yields no picture leaves {-1, -1}.
  if (picture != nullptr) size = {gdk_pixbuf_get_width(picture), gdk_pixbuf_get_height(picture)};
  g_object_unref(loader);
  return size;
}

class Screenshot : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin_);
    fs::create_directories(tmp_);
    // The two pictures cover both directions of scaling: this one shrinks to a 480x270 preview,
    // the small one grows to 480x240.
    write_png(big_png_, 3840, 2160);
    write_png(small_png_, 200, 100);
    write_text(not_png_, "this is not a picture");
  }

  // A stub on the private search path that logs its name and arguments.
  void install(const std::string& name, const Stub& stub) {
    // The script logs its own name without the folder, then a space and the arguments if it has
    // any, so a bare slurp logs just "slurp". Arguments are joined by spaces, so the log cannot
    // show where one ends and the next begins. The empty loop leaves the final argument in "last",
    // which is where the tools are told to write.
    std::ostringstream script;
    script << "#!/bin/sh\n"
           << "printf '%s\\n' \"${0##*/}${*:+ $*}\" >> '" << log_.string() << "'\n"
           << "for last; do :; done\n";
    // cat is named by its full path, so the stub works even when the search path holds nothing but
    // stubs.
    if (!stub.writes.empty()) script << "/bin/cat '" << stub.writes << "' > \"$last\"\n";
    // Printed exactly as given, including a trailing newline. The text sits in single quotes, so
    // it must not contain one.
    if (!stub.prints.empty()) script << "printf '%s' '" << stub.prints << "'\n";
    script << "exit " << stub.status << "\n";
    write_text(bin_ / name, script.str());
    fs::permissions(bin_ / name, fs::perms::owner_all);
  }

  // The search path is the stub folder alone, so tools installed on the machine play no part. tmp_
  // is read at the time of the call, which lets a test point it elsewhere after SetUp.
  Json capture(const std::string& mode, bool wayland) {
    return run(mode, {.wayland = wayland, .search_path = bin_.string(), .temp_dir = tmp_});
  }

  // Returns the error's text. A capture that did not throw gives a marked text with its record
  // instead, which equals no expected message and shows what came back.
  std::string failure(const std::string& mode, bool wayland) {
    try {
      const Json record = capture(mode, wayland);
      return "<no failure: " + dump_json(record) + ">";
    } catch (const Error& error) {
      return error.what();
    }
  }

  // The programs that ran, with the capture file's path shown as "P".
  std::vector<std::string> ran() const {
    // The file name has six random characters, so the whole path is replaced to make the log
    // comparable. The pattern stops at a space, which leaves the arguments before the path alone.
    static const std::regex capture_file(R"([^ ]*/\.tmp[A-Za-z0-9]{6}\.png)");
    std::vector<std::string> lines;
    // Until a stub has run there is no log file, and the tests count on an empty list in that
    // case.
    std::istringstream in(read_text(log_));
    for (std::string line; std::getline(in, line);) lines.push_back(std::regex_replace(line, capture_file, "P"));
    return lines;
  }

  // True when no capture file was left behind.
  bool temp_folder_empty() const { return fs::is_empty(tmp_); }

  // Members are initialised in the order declared, so root_ must stay ahead of the paths built
  // from it.
  TempFolder root_;
  fs::path bin_ = root_ / "bin";
  fs::path tmp_ = root_ / "tmp";
  fs::path log_ = root_ / "log";
  fs::path big_png_ = root_ / "big.png";
  fs::path small_png_ = root_ / "small.png";
  fs::path not_png_ = root_ / "not.png";
};

using Lines = std::vector<std::string>;

TEST_F(Screenshot, FullScreenSuccessRecord) {
  install("scrot", {.writes = big_png_.string()});
  const Json record = capture("fullscreen", false);
  EXPECT_EQ(ran(), Lines{"scrot -o P"});
  // Fatal because a record of a failure may have no path, which the next line reads.
  ASSERT_EQ(record["ok"], true) << record.dump();
  const fs::path kept = record["path"].get<std::string>();
  EXPECT_EQ(kept.parent_path(), tmp_);
  EXPECT_TRUE(std::regex_match(kept.filename().string(), std::regex(R"(\.tmp[A-Za-z0-9]{6}\.png)")));
  // Only the owner may read or write the picture, since it shows the person's screen.
  EXPECT_EQ(test::mode_of(kept), 0600u);
  const std::string bytes = read_text(kept);
  EXPECT_EQ(bytes, read_text(big_png_));
  EXPECT_EQ(record["sha256"], crypto::sha256_hex(as_bytes(bytes)));
  EXPECT_EQ(record["sizeBytes"], bytes.size());
  EXPECT_EQ(record["width"], 3840);
  EXPECT_EQ(record["height"], 2160);
  EXPECT_EQ(record["mime"], "image/png");
  const auto preview = base64_decode(record["base64Preview"].get<std::string>());
  ASSERT_TRUE(preview);
  EXPECT_EQ(png_size(*preview), std::make_pair(480, 270));
  // The two checks on the text pin the order of the keys as well as their values.
  EXPECT_TRUE(dump_json(record).starts_with(R"({"base64Preview":")"));
  EXPECT_NE(dump_json(record).find(R"(","height":2160,"mime":"image/png","ok":true,"path":")"), std::string::npos);
}

// One factor scales both sides, the smaller of 480/width and 320/height. For 3840x2160 that is
// 0.125 against about 0.148, so 480x270; for 100x1000 it is 0.32, so 32x320. At 10000x1 the height
// would come to 0.048 and is raised to 1, so neither side becomes zero.
TEST_F(Screenshot, ThumbnailFitsFourEightyByThreeTwenty) {
  const struct {
    std::uint32_t width, height, thumb_width, thumb_height;
  } cases[] = {{3840, 2160, 480, 270}, {200, 100, 480, 240}, {1920, 1080, 480, 270}, {100, 1000, 32, 320},
               {10000, 1, 480, 1},     {1, 1, 320, 320}};
  for (const auto& c : cases) {
    const ThumbnailSize size = thumbnail_size(c.width, c.height);
    EXPECT_EQ(size.width, c.thumb_width) << c.width << "x" << c.height;
    EXPECT_EQ(size.height, c.thumb_height) << c.width << "x" << c.height;
  }
}

TEST_F(Screenshot, SmallCaptureIsEnlargedForThePreview) {
  install("import", {.writes = small_png_.string()});
  const Json record = capture("screen", false);
  EXPECT_EQ(ran(), Lines{"import -window root P"});
  const auto preview = base64_decode(record["base64Preview"].get<std::string>());
  ASSERT_TRUE(preview);
  EXPECT_EQ(png_size(*preview), std::make_pair(480, 240));
}

// One row of the decision table. Only the tools listed exist for that row, which keeps a tool that
// is not installed apart from one that runs and fails.
struct ToolCase {
  const char* name;
  bool wayland;
  const char* mode;
  std::map<std::string, Stub> tools;  // Stub::writes "big" is replaced by the fixture
  Lines expected_runs;
  const char* expected;  // "ok", "cancelled", or a failure text
};

// For the full screen, a tool that fails gives way to the next one. For an area, a failing first
// tool means the person cancelled, and no other tool is tried. Once slurp has returned an area, a
// failing grim is an error and scrot is not asked, although it is installed. Without slurp, grim
// is passed over for areas.
TEST_F(Screenshot, ToolDecisionTable) {
  const Stub ok{.writes = "big"};
  const Stub exits_1{.status = 1};
  // Exits with 0 but leaves no picture, to show that a good exit status alone does not count as a
  // capture.
  const Stub writes_nothing{};
  const ToolCase cases[] = {
      {"x11 full: scrot", false, "full", {{"scrot", ok}}, {"scrot -o P"}, "ok"},
      {"x11 full: scrot fails, import", false, "full", {{"scrot", exits_1}, {"import", ok}},
       {"scrot -o P", "import -window root P"}, "ok"},
      {"x11 full: grim is not for x11", false, "full", {{"grim", ok}, {"gnome-screenshot", ok}},
       {"gnome-screenshot -f P"}, "ok"},
      {"wayland full: grim", true, "full", {{"grim", ok}, {"scrot", ok}}, {"grim P"}, "ok"},
      {"wayland full: grim fails", true, "full", {{"grim", exits_1}, {"gnome-screenshot", ok}},
       {"grim P", "gnome-screenshot -f P"}, "ok"},
      {"x11 full: tool writes nothing", false, "full", {{"gnome-screenshot", writes_nothing}},
       {"gnome-screenshot -f P"}, "Screenshot failed"},
      {"x11 full: all fail", false, "full", {{"scrot", exits_1}, {"import", exits_1}},
       {"scrot -o P", "import -window root P"}, "No working screenshot utility"},
      {"wayland area: slurp then grim", true, "region",
       {{"slurp", {.prints = " 10,20 300x200\n"}}, {"grim", ok}, {"scrot", ok}},
       {"slurp", "grim -g 10,20 300x200 P"}, "ok"},
      {"wayland area: slurp cancelled", true, "area", {{"slurp", exits_1}, {"grim", ok}, {"scrot", ok}}, {"slurp"},
       "cancelled"},
      {"wayland area: no slurp", true, "area", {{"grim", ok}, {"gnome-screenshot", ok}},
       {"gnome-screenshot -a -f P"}, "ok"},
      {"wayland area: selected, grim fails", true, "area",
       {{"slurp", {.prints = "1,2 3x4"}}, {"grim", exits_1}, {"scrot", ok}}, {"slurp", "grim -g 1,2 3x4 P"},
       "Screenshot failed"},
      {"wayland area: selected, grim writes nothing", true, "area",
       {{"slurp", {.prints = "1,2 3x4"}}, {"grim", writes_nothing}}, {"slurp", "grim -g 1,2 3x4 P"},
       "Screenshot failed"},
      {"x11 area: first tool decides cancel", false, "interactive", {{"gnome-screenshot", exits_1}, {"scrot", ok}},
       {"gnome-screenshot -a -f P"}, "cancelled"},
      {"x11 area: writes nothing", false, "area", {{"gnome-screenshot", writes_nothing}},
       {"gnome-screenshot -a -f P"}, "cancelled"},
      {"x11 area: scrot", false, "area", {{"scrot", ok}}, {"scrot -o -s P"}, "ok"},
      {"x11 area: import picks", false, "area", {{"import", ok}}, {"import P"}, "ok"},
      {"area: nothing installed", false, "area", {}, {}, "No working screenshot utility"},
      {"full: nothing installed", true, "full", {}, {}, "No working screenshot utility"},
      {"not a picture", false, "full", {{"scrot", {.writes = "not"}}}, {"scrot -o P"}, "*"},
  };
  for (const ToolCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Stubs of the previous row would otherwise still be found, and its lines would still be in
    // the log, because stubs only append.
    fs::remove_all(bin_);
    fs::create_directories(bin_);
    fs::remove(log_);
    // Copies each entry, so the file name can be filled in without touching the constant table.
    for (auto [name, stub] : c.tools) {
      if (stub.writes == "big") stub.writes = big_png_.string();
      if (stub.writes == "not") stub.writes = not_png_.string();
      install(name, stub);
    }
    std::string outcome;
    try {
      const Json record = capture(c.mode, c.wayland);
      // Reduces a record to one word. A record that is neither a success nor a cancellation
      // becomes its full JSON, which then shows up in the failed comparison.
      outcome = record["ok"] == true ? "ok" : record.value("cancelled", false) ? "cancelled" : dump_json(record);
      // A successful capture keeps its file on purpose. Removing it here lets the check for an
      // empty folder catch files left by failed and cancelled captures.
      if (record["ok"] == true) fs::remove(record["path"].get<std::string>());
    } catch (const Error& error) {
      outcome = error.what();
    }
    // The text for an undecodable picture is not pinned; it only has to be a failure with some
    // message.
    if (std::string(c.expected) == "*") {
      EXPECT_NE(outcome, "ok");
      EXPECT_FALSE(outcome.empty());
    } else {
      EXPECT_EQ(outcome, c.expected);
    }
    EXPECT_EQ(ran(), c.expected_runs);
    EXPECT_TRUE(temp_folder_empty());
  }
}

// Modes are matched by exact case, so "Full" and "AREA" are refused. A working scrot is installed,
// so a tool started by mistake would show in the log.
TEST_F(Screenshot, UnknownModesFailBeforeAnyToolRuns) {
  install("scrot", {.writes = big_png_.string()});
  for (const std::string mode : {"selection", "Full", "", "AREA"}) {
    EXPECT_EQ(failure(mode, false), "Unknown screenshot mode") << mode;
  }
  EXPECT_TRUE(ran().empty());
  EXPECT_TRUE(temp_folder_empty());
}

TEST_F(Screenshot, MissingTemporaryFolderFailsWithTheSystemText) {
  install("scrot", {.writes = big_png_.string()});
  // Changed after SetUp, so the stub stays in place and only the temporary folder is absent. The
  // empty log shows that the failure comes before any tool is started.
  tmp_ = root_ / "absent";
  EXPECT_EQ(failure("full", false), "No such file or directory (os error 2)");
  EXPECT_TRUE(ran().empty());
}

TEST(ScreenshotCommand, AnswersRecordsNeverErrorsPastArgumentDecoding) {
  const CommandTable table = build_command_table();
  const CommandSpec* spec = table.find("capture_screenshot");
  ASSERT_NE(spec, nullptr);
  EXPECT_EQ(spec->run, CommandRun::task);
  // An unknown mode comes back as a value holding a record with "ok" false; only a missing
  // argument fills the error. The mode is refused before any tool is looked for, so this needs no
  // stubs.
  EXPECT_EQ(run_command_body(*spec, Json{{"mode", "selection"}}, {}).value,
            R"({"error":"Unknown screenshot mode","ok":false})");
  EXPECT_EQ(run_command_body(*spec, Json::object(), {}).error,
            "invalid args `mode` for command `capture_screenshot`: command capture_screenshot missing required key mode");
}

}  // namespace
}  // namespace zun::screenshot
