// Window control, bounds and the tray's logic against a fake application.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sstream>

#include "commands/command_table.hpp"
#include "commands/task_pool.hpp"
#include "support/desktop.hpp"
#include "tray/tray.hpp"
#include "windows/windows.hpp"

namespace zun {
namespace {

// Each call that changes the window is both recorded in `calls` and carried out on the fields, so
// a test can check the order of calls as well as where they led. Queries leave no trace, and
// neither does a test that sets a field directly.
struct FakeWindow final : WindowControl {
  bool visible = true;
  bool minimized = false;
  bool focused = false;
  // Centred on FakeApp's screen: (1920-1280)/2 = 320 and (1080-820)/2 = 130. The exit test expects
  // these as [320,130,1280,820].
  WindowPosition position{320, 130};
  WindowSize size{1280, 820};
  std::vector<std::string> calls;
  void show() override { calls.push_back("show"), visible = true; }
  void hide() override { calls.push_back("hide"), visible = false; }
  void focus() override { calls.push_back("focus"), focused = true; }
  void minimize() override { calls.push_back("minimize"), minimized = true; }
  void unminimize() override { calls.push_back("unminimize"), minimized = false; }
  bool is_visible() override { return visible; }
  bool is_minimized() override { return minimized; }
  WindowPosition outer_position() override { return position; }
  WindowSize inner_size() override { return size; }
  void set_inner_size(WindowSize s) override { calls.push_back("resize"), size = s; }
  void set_outer_position(WindowPosition p) override { calls.push_back("move"), position = p; }
  void hide_tooltip() override { calls.push_back("hide tooltip"); }
};

// Stands in for the application with a home folder of its own, two windows and fields that keep
// what the code under test sent. Data and state lie in different folders, which lets a test tell
// where the bounds were read or written.
struct FakeApp final : AppHandle {
  test::TempHome home;
  FakeWindow main;
  FakeWindow launcher;
  std::vector<MonitorArea> screens{{0, 0, 1920, 1080}};
  std::vector<std::string> events;
  std::string tray_status;
  std::optional<int> quit_status;
  std::filesystem::path config_dir() const override { return home.root() / "config"; }
  std::filesystem::path data_dir() const override { return home.root() / "data" / "com.brivalo.desktop"; }
  std::filesystem::path state_dir() const override { return home.root() / "state" / "com.brivalo.desktop"; }
  void emit_to(std::string_view window, std::string_view event, std::string payload) override {
    events.push_back(std::string(window) + " " + std::string(event) + " " + payload);
  }
  // Runs the work at once on the calling thread, so its effects can be checked without a main
  // loop.
  void post_to_main(std::function<void()> work) override { work(); }
  WindowControl* find_window(std::string_view label) override {
    if (label == "main") return &main;
    if (label == "quick-launcher") return &launcher;
    return nullptr;
  }
  std::vector<MonitorArea> monitors() override { return screens; }
  void set_tray_status(const std::string& line) override { tray_status = line; }
  void quit(int status) override { quit_status = status; }

  // The folder is made first because ofstream does not create it. The stream is a temporary, so
  // the file is flushed and closed before the next statement reads it.
  void write_bounds(const std::string& text, const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "bounds.json") << text;
  }
  void write_bounds(const std::string& text) { write_bounds(text, state_dir()); }
  std::string read_bounds() {
    std::ifstream input(state_dir() / "bounds.json");
    std::stringstream text;
    text << input.rdbuf();
    return text.str();
  }
};

// The main window starts hidden and minimised, so all three steps are needed, and their order is
// checked too. The launcher is shown and focused by the first toggle and hidden by the second.
TEST(Windows, ShowRaisesTheMainWindowAndToggleFlipsTheLauncher) {
  FakeApp app;
  app.main.visible = false;
  app.main.minimized = true;
  show_main_window(app);
  EXPECT_EQ(app.main.calls, (std::vector<std::string>{"show", "unminimize", "focus"}));
  app.launcher.visible = false;
  toggle_quick_launcher(app);
  EXPECT_TRUE(app.launcher.visible && app.launcher.focused);
  toggle_quick_launcher(app);
  EXPECT_FALSE(app.launcher.visible);
}

// NoWindows leaves find_window() to AppHandle's own version, which is expected to find none. Each
// catch checks the text and throws again, because EXPECT_THROW must still see the exception leave
// the statement.
TEST(Windows, MissingWindowsFailWithTheirLabel) {
  struct NoWindows final : AppHandle {
    std::filesystem::path config_dir() const override { return "/nonexistent"; }
    std::filesystem::path data_dir() const override { return "/nonexistent"; }
    void emit_to(std::string_view, std::string_view, std::string) override {}
    void post_to_main(std::function<void()>) override {}
  } app;
  EXPECT_THROW(
      try { show_main_window(app); } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "missing window main");
        throw;
      },
      Error);
  EXPECT_THROW(
      try { toggle_quick_launcher(app); } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "missing window quick-launcher");
        throw;
      },
      Error);
}

// The file holds x, y, width and height without blanks. The second save comes with the window
// minimised and at 500,500, and the file has to stay as it was.
TEST(Windows, BoundsAreSavedCompactAndNotWhileMinimised) {
  FakeApp app;
  app.main.position = {-10, 20};
  app.main.size = {1000, 700};
  save_window_bounds(app);
  EXPECT_EQ(app.read_bounds(), "[-10,20,1000,700]");
  app.main.minimized = true;
  app.main.position = {500, 500};
  save_window_bounds(app);
  EXPECT_EQ(app.read_bounds(), "[-10,20,1000,700]");
}

// Widths are pulled into 300 to 16000 and heights into 200 to 16000, so 100x100 becomes 300x200. A
// position counts only when it lies on a monitor: on the 1920 wide screen x runs from 0 to 1919,
// so 1920 and -1 are both out, and then the window is neither resized nor moved.
TEST(Windows, RestoreClampsTheSizeAndIgnoresPositionsOffEveryMonitor) {
  struct Case {
    const char* file;
    bool applied;
    WindowSize size;
    WindowPosition position;
  } cases[] = {
      {"[10,10,100,100]", true, {300, 200}, {10, 10}},
      {"[0,0,20000,20000]", true, {16000, 16000}, {0, 0}},
      {"[100,50,1000,700]", true, {1000, 700}, {100, 50}},
      {"[1920,10,800,600]", false, {}, {}},   // exactly at the right edge: outside
      {"[5000,5000,800,600]", false, {}, {}},  // a monitor that is gone
      {"[-1,0,800,600]", false, {}, {}},
  };
  for (const auto& c : cases) {
    FakeApp app;
    app.write_bounds(c.file);
    restore_window_bounds(app);
    if (c.applied) {
      EXPECT_EQ(app.main.calls, (std::vector<std::string>{"resize", "move"})) << c.file;
      EXPECT_EQ(std::tuple(app.main.size.width, app.main.size.height), std::tuple(c.size.width, c.size.height));
      EXPECT_EQ(std::tuple(app.main.position.x, app.main.position.y), std::tuple(c.position.x, c.position.y));
    } else {
      EXPECT_TRUE(app.main.calls.empty()) << c.file;
    }
  }
  // A second monitor to the left, with negative coordinates.
  FakeApp left;
  // This monitor covers x from -1280 to -1, so -1000 is on it, though it is off the first one.
  left.screens.push_back({-1280, 0, 1280, 1024});
  left.write_bounds("[-1000,100,800,600]");
  restore_window_bounds(left);
  EXPECT_EQ(left.main.position.x, -1000);
}

// The bounds are the program's state, kept under the XDG state folder; those
// an older version kept among the data are read once and replaced by the
// next save, so a window placed before an update comes back where it was.
TEST(Windows, BoundsLiveInTheStateFolderAndThoseAmongTheDataAreReadOnce) {
  FakeApp app;
  app.write_bounds("[100,50,1000,700]", app.data_dir());
  restore_window_bounds(app);
  EXPECT_EQ(std::tuple(app.main.position.x, app.main.position.y, app.main.size.width), std::tuple(100, 50, 1000U));

  app.main.position = {200, 60};
  save_window_bounds(app);
  EXPECT_EQ(app.read_bounds(), "[200,60,1000,700]");
  EXPECT_FALSE(std::filesystem::exists(app.data_dir() / "bounds.json"));

  // The state folder wins over a file among the data.
  app.write_bounds("[5,5,900,600]", app.data_dir());
  restore_window_bounds(app);
  EXPECT_EQ(std::tuple(app.main.position.x, app.main.position.y), std::tuple(200, 60));
}

// A list of three, plain text, a negative height, a fraction and an object are all refused before
// the window is touched. A missing file, by contrast, must not throw.
TEST(Windows, AFileThatDoesNotReadFailsTheRestoreAndChangesNothing) {
  for (const char* file : {"[1,2,3]", "text", "[1,2,3,-4]", "[1.5,2,3,4]", "{}"}) {
    FakeApp app;
    app.write_bounds(file);
    EXPECT_THROW(restore_window_bounds(app), Error) << file;
    EXPECT_TRUE(app.main.calls.empty());
  }
  FakeApp none;
  EXPECT_NO_THROW(restore_window_bounds(none));
}

// The fake's minimize() sets `minimized`, and save_window_bounds() writes nothing for a minimised
// window, so a file that is not empty shows that the save came first.
TEST(Windows, ClosingTheLauncherHidesItAndClosingMainWithoutATrayMinimises) {
  FakeApp app;
  on_window_close_requested(app, "quick-launcher");
  EXPECT_EQ(app.launcher.calls, (std::vector<std::string>{"hide"}));
  on_window_close_requested(app, "main");
  EXPECT_EQ(app.main.calls, (std::vector<std::string>{"minimize"}));
  EXPECT_FALSE(app.read_bounds().empty());  // saved before minimising
}

// A summary comes as an object or as a list of online, total and unread. Keys the line does not
// use, such as pendingApprovals, do no harm. Counts are whole 32-bit numbers: 4294967295 is taken,
// while 4294967296, -1 and 1.5 are refused, as is a list of two or four.
TEST(Tray, SummaryFormsAndTheStatusLine) {
  EXPECT_EQ(tray_status_line(parse_tray_summary(Json::parse(
                R"({"onlineCount":2,"totalCount":3,"unreadCount":5,"pendingApprovals":1,"liveCallActive":true})"))),
            "Zun Desktop — 2/3 онлайн · 5 непрочитанных");
  const auto array = parse_tray_summary(Json::parse("[1,2,3]"));
  EXPECT_EQ(std::tuple(array.online_count, array.total_count, array.unread_count), std::tuple(1u, 2u, 3u));
  EXPECT_EQ(parse_tray_summary(Json::parse("[0,0,4294967295]")).unread_count, 4294967295u);
  for (const char* bad : {R"({"onlineCount":1,"totalCount":2})", R"({"onlineCount":-1,"totalCount":2,"unreadCount":3})",
                          "[1,2]", "[1,2,3,4]", "[1,2,4294967296]", "[1,2,1.5]", R"("1,2,3")", "null"}) {
    EXPECT_THROW(parse_tray_summary(Json::parse(bad)), Error) << bad;
  }
}

TEST(Tray, UpdateCommandSetsTheLineOrAnswersTheDecodingText) {
  FakeApp app;
  CommandTable table;
  register_tray_commands(table);
  TaskPool tasks(1);
  const CommandDispatcher dispatcher(table, tasks, {.app = &app});
  // `answer` is a local filled by reference and read right after dispatch(), so the command has to
  // answer before that call returns.
  const auto call = [&](const char* record) {
    std::optional<CommandOutcome> answer;
    dispatcher.dispatch("update_tray_status", Json::parse(record), [&](CommandOutcome o) { answer = std::move(o); });
    return *answer;
  };
  EXPECT_EQ(call(R"({"summary":[1,2,3]})").value, "null");
  EXPECT_EQ(app.tray_status, "Zun Desktop — 1/2 онлайн · 3 непрочитанных");
  const auto missing = call(R"({"summary":{"onlineCount":1,"totalCount":2}})");
  ASSERT_TRUE(missing.error);
  // Only the start is compared, since what follows is the decoder's own wording; rfind from
  // position 0 matches at the start alone.
  EXPECT_EQ(missing.error->rfind("invalid args `summary` for command `update_tray_status`: ", 0), 0u) << *missing.error;
  // A summary that fails to decode leaves the earlier line in place.
  EXPECT_EQ(app.tray_status, "Zun Desktop — 1/2 онлайн · 3 непрочитанных");
  EXPECT_EQ(call("{}").error, "invalid args `summary` for command `update_tray_status`: command update_tray_status "
                              "missing required key summary");
}

TEST(Tray, MenuItemsActAndTheProbeIsFalseWithoutAnIcon) {
  FakeApp app;
  app.main.visible = false;
  on_tray_item(app, "voice");
  EXPECT_TRUE(app.main.visible);
  EXPECT_EQ(app.events, (std::vector<std::string>{"main zun://live-voice null"}));
  app.launcher.visible = false;
  on_tray_item(app, "quick");
  EXPECT_TRUE(app.launcher.visible);
  on_tray_item(app, "status");
  EXPECT_FALSE(app.quit_status);
  on_tray_item(app, "exit");
  EXPECT_EQ(app.quit_status, 0);
  EXPECT_FALSE(tray_reachable(app));
  const auto menu = tray_menu();
  ASSERT_EQ(menu.size(), 6u);
  EXPECT_EQ(menu[0].text, "Zun Desktop — нет агентов");
  EXPECT_FALSE(menu[0].enabled);
  EXPECT_EQ(menu[2].text, "Быстрый запрос (Option/Alt+Space)");
  EXPECT_TRUE(menu[4].id.empty());
}

// Each way out runs against two applications. The shown one must save the fake's default bounds.
// The hidden one has those same values in its fields but another file on disk, so a save that
// ignored visibility would overwrite [1,2,900,600] and be caught.
TEST(Tray, EveryWayOutKeepsTheShownWindowsBoundsAndEndsWithZero) {
  CommandTable table;
  register_tray_commands(table);
  TaskPool tasks(1);
  const std::vector<std::pair<std::string, std::function<void(FakeApp&)>>> ways = {
      {"the tray's exit", [](FakeApp& app) { on_tray_item(app, "exit"); }},
      {"Ctrl+Q", [](FakeApp& app) { quit_application(app); }},
      {"the page's command",
       [&](FakeApp& app) {
         const CommandDispatcher dispatcher(table, tasks, {.app = &app});
         dispatcher.dispatch("quit_application", Json::object(), [](CommandOutcome outcome) { EXPECT_TRUE(outcome.value); });
       }},
  };
  for (const auto& [way, quit] : ways) {
    FakeApp shown;
    quit(shown);
    EXPECT_EQ(shown.quit_status, 0) << way;
    EXPECT_EQ(shown.read_bounds(), "[320,130,1280,820]") << way;
    // A window hidden to the tray keeps the bounds it had when it was shown.
    FakeApp hidden;
    hidden.main.visible = false;
    hidden.write_bounds("[1,2,900,600]");
    quit(hidden);
    EXPECT_EQ(hidden.quit_status, 0) << way;
    EXPECT_EQ(hidden.read_bounds(), "[1,2,900,600]") << way;
  }
}

}  // namespace
}  // namespace zun
