// Starts the real program (the test runs under a virtual display and a
// session bus) and checks that it stays up quietly until stopped, and that no
// start, with or without a window manager and a tray of either kind, makes the
// toolkit complain.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "support/fake_tray_host.hpp"
#include "support/process.hpp"
#include "support/program_fixture.hpp"

namespace zun::test {
namespace {

// The fallback is a relative path, so without ZUN_BINARY the test has to run from the folder that
// holds build.
std::string binary() {
  const char* path = std::getenv("ZUN_BINARY");
  return path ? path : "build/zun-desktop";
}

TEST(Startup, StaysUpUntilStoppedAndWritesNothingToStderr) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  ChildProcess app({.argv = {binary()}});
  // An empty result means the program is still running after three seconds. An exit with status 0
  // would fail here as well, since the optional would then hold a value.
  EXPECT_FALSE(app.wait_for_exit(std::chrono::seconds(3))) << app.stderr_text();
  EXPECT_TRUE(app.running());
  app.terminate();
  EXPECT_EQ(app.stderr_text(), "");
}

// A line counts when it has the CRITICAL level and comes from zun-desktop, whether the domain is
// GLib-GObject or Gtk. A warning, or a critical from WebKitWebProcess, yields nothing. Matching
// lines come back whole, with their newline.
TEST(ProgramLog, TheProgramsOwnCriticalsAreFoundWhateverTheirDomain) {
  const struct {
    const char* log;
    const char* found;
  } cases[] = {
      {"(zun-desktop:4242): GLib-GObject-CRITICAL **: 21:03:11.402: g_object_unref: assertion 'G_IS_OBJECT (object)' failed\n",
       "(zun-desktop:4242): GLib-GObject-CRITICAL **: 21:03:11.402: g_object_unref: assertion 'G_IS_OBJECT (object)' failed\n"},
      {"[Zun] started\n(zun-desktop:7): Gtk-CRITICAL **: gtk_widget_show: assertion 'GTK_IS_WIDGET (widget)' failed\n",
       "(zun-desktop:7): Gtk-CRITICAL **: gtk_widget_show: assertion 'GTK_IS_WIDGET (widget)' failed\n"},
      {"(zun-desktop:7): Gtk-WARNING **: theme parsing error\n", ""},
      {"(WebKitWebProcess:9): GLib-GObject-CRITICAL **: g_object_unref: assertion failed\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(glib_criticals(c.log), c.found) << c.log;
}

// What GLib writes for g_warning and g_critical, with a log domain or without.
bool has_toolkit_warning(const std::string& text) {
  // The domain is joined on in front, as in "Gtk-WARNING **", so searching from the level onward
  // finds both forms. Unlike glib_criticals, this does not look at which process wrote the line.
  return text.find("WARNING **") != std::string::npos || text.find("CRITICAL **") != std::string::npos;
}

enum class Tray { none, status_notifier, xembed };

struct StartCase {
  const char* name;
  Tray tray;
  std::vector<std::string> args;
  // Written to bounds.json as it stands; nullopt starts the program without that file.
  std::optional<std::string> saved_bounds;
};

TEST_F(Program, NoStartMakesTheToolkitWarn) {
  const StartCase cases[] = {
      {"no tray", Tray::none, {}, std::nullopt},
      {"status-notifier tray, saved bounds", Tray::status_notifier, {}, "[100,150,1000,700]"},
      {"XEmbed tray, launcher shown at start", Tray::xembed, {"--toggle"}, std::nullopt},
  };
  for (const StartCase& start_case : cases) {
    SCOPED_TRACE(start_case.name);
    std::filesystem::create_directories(home_.state_dir());
    // The cases share one home, so bounds left by an earlier case would carry over into the next.
    std::filesystem::remove(home_.state_dir() / "bounds.json");
    if (start_case.saved_bounds) std::ofstream(home_.state_dir() / "bounds.json") << *start_case.saved_bounds;

    // Both trays are declared before the program and so are destroyed after it: the tray outlives
    // the icon.
    std::optional<FakeTrayHost> status_notifier_host;
    std::unique_ptr<ChildProcess> xembed_tray;
    std::size_t tray_offset = 0;
    if (start_case.tray == Tray::status_notifier) status_notifier_host.emplace();
    if (start_case.tray == Tray::xembed) {
      xembed_tray = std::make_unique<ChildProcess>(ProcessOptions{.argv = {build_path("tests/zun-xembed-tray")}});
      // The tray has to be ready before the program starts, or the program could come up finding
      // none.
      ASSERT_TRUE(next_line(*xembed_tray, "READY", tray_offset)) << xembed_tray->stderr_text();
    }

    std::vector<std::string> argv = {program_path()};
    argv.insert(argv.end(), start_case.args.begin(), start_case.args.end());
    std::vector<std::string> env = home_.env();
    env.push_back("ZUN_STARTUP_PROBE=1");
    ProgramProcess app({.argv = argv, .extra_env = env});
    std::size_t offset = 0;
    ASSERT_TRUE(next_line(app, "startup-probe frame", offset, 60s)) << app.stderr_text();
    if (status_notifier_host) {
      // The icon registers over the session bus, so it may arrive after the first frame.
      EXPECT_TRUE(eventually([&] { return !status_notifier_host->items().empty(); }));
    }
    if (xembed_tray) {
      EXPECT_TRUE(next_line(*xembed_tray, "DOCKED ", tray_offset)) << "the tray icon never docked";
    }
    // The launcher's first showing and hiding belong to the start as a user sees it.
    for (int press = 0; press < 2; ++press) {
      // Comparing with the state before the press works from either start: after --toggle the
      // first press hides the launcher, otherwise it shows it. Waiting for the change keeps the
      // second press from reading a stale state.
      const bool was_shown = map_state(kLauncherTitle) == "IsViewable";
      tool_output({"/usr/bin/xdotool", "key", "alt+space"});
      EXPECT_TRUE(eventually([&] { return (map_state(kLauncherTitle) == "IsViewable") != was_shown; }));
    }
    app.terminate();
    EXPECT_FALSE(has_toolkit_warning(app.stderr_text())) << app.stderr_text();
  }
}

// The share of the picture's pixels that are near white.
double bright_share(const std::string& picture) {
  // The threshold turns each pixel into 0 or 1, so the mean is the share of bright ones: 30 bright
  // pixels in 1000 give 0.03, under the test's limit of 0.05.
  const std::string out = tool_output(
      {"/usr/bin/convert", picture, "-colorspace", "gray", "-threshold", "85%", "-format", "%[fx:mean]", "info:"}, 20s);
  // No output counts as fully bright, so a missing picture fails the test instead of passing as
  // dark.
  return out.empty() ? 1.0 : std::stod(out);
}

TEST_F(Program, TheWindowShowsTheThemesColourUntilThePageDraws) {
  auto app = start();
  std::this_thread::sleep_for(300ms);
  const std::string picture = build_path("main-window-right-after-map.png");
  tool_output({"/usr/bin/import", "-window", find_window_id(kMainTitle), picture}, 20s);
  EXPECT_LT(bright_share(picture), 0.05);
}

}  // namespace
}  // namespace zun::test
