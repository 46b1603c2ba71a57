/*
 * Shows, hides and toggles the program's two windows and keeps the main window's bounds across
 * runs. Moves, resizes and close requests save the position and size as a JSON array in the state
 * folder; restoring reads it back, checks it against the monitors and applies it. A close request
 * hides or minimises the main window, depending on whether a tray host answers on the session bus.
 * The same operations are registered as page commands, which report errors that the window event
 * handlers swallow.
 */
#include "windows/windows.hpp"

#include <glib.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <system_error>

#include "commands/command_table.hpp"
#include "common/atomic_file.hpp"
#include "common/child_process.hpp"
#include "common/error.hpp"
#include "common/json.hpp"

namespace zun {
namespace {

// Limits for a restored size only; saving writes whatever the window reports.
constexpr std::uint32_t kMinWidth = 300;
constexpr std::uint32_t kMinHeight = 200;
constexpr std::uint32_t kMaxSide = 16000;

WindowControl& require_window(AppHandle& app, const char* label) {
  WindowControl* window = app.find_window(label);
  if (!window) throw Error(std::string("missing window ") + label);
  return *window;
}

AppHandle& require_app(const Injected& injected) {
  if (!injected.app) throw Error("no application handle");
  return *injected.app;
}

// Adds in 64 bits and clamps, since signed 32-bit overflow is undefined: 2147483000 + 1920 gives
// 2147483647.
std::int32_t saturating_add(std::int32_t a, std::int32_t b) {
  const std::int64_t sum = static_cast<std::int64_t>(a) + b;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// Reads an integer only if it fits T, so nothing wraps in the cast: for i32, 2147483648 is
// refused, and for u32, -1 is.
template <class T>
T bounded_integer(const Json& value, const char* what) {
  const bool integer = value.is_number_integer() || value.is_number_unsigned();
  if (!integer) throw Error("invalid type: " + describe_json_value(value) + ", expected " + what);
  // Unsigned values are handled first because those above the signed 64-bit maximum would turn
  // negative in the read below.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
      throw Error("invalid value: " + describe_json_value(value) + ", expected " + what);
    }
    return static_cast<T>(number);
  }
  const auto number = value.get<std::int64_t>();
  if (number < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
      number > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
    throw Error("invalid value: " + describe_json_value(value) + ", expected " + what);
  }
  return static_cast<T>(number);
}

}  // namespace

void show_main_window(AppHandle& app) {
  WindowControl& window = require_window(app, kMainWindow);
  window.show();
  window.unminimize();
  window.focus();
}

void hide_quick_launcher(AppHandle& app) { require_window(app, kQuickLauncherWindow).hide(); }

void toggle_quick_launcher(AppHandle& app) {
  WindowControl& window = require_window(app, kQuickLauncherWindow);
  if (window.is_visible()) {
    window.hide();
  } else {
    window.show();
    window.focus();
  }
}

// The order x, y, width, height is the file format and must match parse_bounds_json.
std::string bounds_json(const WindowBounds& bounds) {
  return dump_json(Json::array({bounds.x, bounds.y, bounds.width, bounds.height}));
}

// Takes exactly four integers. The position may be negative, as on a monitor left of the origin;
// the size may not.
WindowBounds parse_bounds_json(std::string_view text) {
  const Json value = parse_json(text);
  if (!value.is_array()) throw Error("invalid type: " + describe_json_value(value) + ", expected a tuple of size 4");
  if (value.size() != 4) throw Error("invalid length " + std::to_string(value.size()) + ", expected a tuple of size 4");
  return {bounded_integer<std::int32_t>(value[0], "i32"), bounded_integer<std::int32_t>(value[1], "i32"),
          bounded_integer<std::uint32_t>(value[2], "u32"), bounded_integer<std::uint32_t>(value[3], "u32")};
}

// A window that does not exist is skipped, not reported as an error.
void hide_tooltips(AppHandle& app) {
  // One tooltip shows at a time, in whichever window holds the pointer.
  for (const char* label : {kMainWindow, kQuickLauncherWindow}) {
    if (WindowControl* window = app.find_window(label)) window->hide_tooltip();
  }
}

// Tests a single point, with the right and bottom edges excluded: a monitor at x 0 with width 1920
// holds 1919 but not 1920. With no monitors the answer is false.
bool position_on_a_monitor(std::int32_t x, std::int32_t y, const std::vector<MonitorArea>& monitors) {
  return std::ranges::any_of(monitors, [&](const MonitorArea& m) {
    return x >= m.x && y >= m.y && x < saturating_add(m.x, m.width) && y < saturating_add(m.y, m.height);
  });
}

void save_window_bounds(AppHandle& app) {
  WindowControl& window = require_window(app, kMainWindow);
  // A minimised window keeps the bounds it had while normal.
  if (window.is_minimized()) return;
  const WindowPosition position = window.outer_position();
  const WindowSize size = window.inner_size();
  const std::filesystem::path folder = app.state_dir();
  // The folder may not exist before the first save; an existing one is no error.
  std::filesystem::create_directories(folder);
  write_file_atomically(folder / kBoundsFile, bounds_json({position.x, position.y, size.width, size.height}));
  // What an older version left among the data is replaced now.
  if (app.data_dir() != folder) {
    // Done only when the folders differ, or it would delete the file just written. Failing to
    // remove the old copy does not fail the save.
    std::error_code ignored;
    std::filesystem::remove(app.data_dir() / kBoundsFile, ignored);
  }
}

void restore_window_bounds(AppHandle& app) {
  WindowControl& window = require_window(app, kMainWindow);
  // Older versions kept the bounds among the data; read there until the first
  // save puts them in the state folder, and then no more.
  std::filesystem::path file = app.state_dir() / kBoundsFile;
  // With an error code, exists() answers false instead of throwing, so an unreadable location
  // counts as no file.
  std::error_code missing;
  if (!std::filesystem::exists(file, missing)) {
    file = app.data_dir() / kBoundsFile;
    if (!std::filesystem::exists(file, missing)) return;
  }
  std::ifstream input(file, std::ios::binary);
  if (!input) throw Error("cannot read " + file.string());
  std::ostringstream text;
  text << input.rdbuf();
  // Parsed in full before the window is touched, so a damaged file throws and leaves the window as
  // it was.
  const WindowBounds bounds = parse_bounds_json(text.str());
  // A position off the monitors, such as on one since unplugged, discards the saved size as well.
  if (!position_on_a_monitor(bounds.x, bounds.y, app.monitors())) return;
  // A saved width of 120 becomes 300, and one of 20000 becomes 16000.
  window.set_inner_size({std::clamp(bounds.width, kMinWidth, kMaxSide), std::clamp(bounds.height, kMinHeight, kMaxSide)});
  window.set_outer_position({bounds.x, bounds.y});
}

void on_window_close_requested(AppHandle& app, std::string_view label) {
  WindowControl* window = app.find_window(label);
  if (!window) return;
  try {
    if (label == kMainWindow) {
      // Saved before the window is hidden or minimised, because save_window_bounds skips a
      // minimised window. A failed save must not stop the close request from being carried out.
      try {
        save_window_bounds(app);
      } catch (const std::exception&) {
      }
      // Without a tray host a hidden window could not be reached again.
      if (tray_reachable(app)) {
        window->hide();
      } else {
        window->minimize();
      }
    } else if (label == kQuickLauncherWindow) {
      window->hide();
    }
  } catch (const std::exception&) {
  }
}

// Only the main window's bounds are kept, so the launcher's moves are ignored.
void on_window_moved_or_resized(AppHandle& app, std::string_view label) {
  if (label != kMainWindow) return;
  try {
    save_window_bounds(app);
  } catch (const std::exception&) {
  }
}

// Asks the session bus through a gdbus child process and waits for the answer, with a one-second
// limit on the call. Without an icon of our own there is nothing to ask, and a child failure
// counts as no tray host.
bool tray_reachable(AppHandle& app) {
  if (!app.has_tray_icon()) return false;
  std::string output;
  try {
    output = run_child({.argv = {"gdbus", "call", "--session", "--timeout", "1", "--dest",
                                 "org.kde.StatusNotifierWatcher", "--object-path", "/StatusNotifierWatcher", "--method",
                                 "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher",
                                 "IsStatusNotifierHostRegistered"}})
                 .output;
  } catch (const ChildError&) {
    return false;
  }
  // The copy has invalid bytes replaced and belongs to us, so it is freed after the search. gdbus
  // prints a true property as "(<true>,)".
  gchar* valid = g_utf8_make_valid(output.data(), static_cast<gssize>(output.size()));
  const bool registered = std::string_view(valid).find("<true>") != std::string_view::npos;
  g_free(valid);
  return registered;
}

void register_windows_commands(CommandTable& table) {
  const auto add = [&table](const char* name, void (*operation)(AppHandle&)) {
    // The stored command captures only the function pointer, by value, because it outlives this
    // call and the name and table references.
    table.add({name, CommandRun::sync, [operation](const CommandArgs&, const Injected& injected) -> JsonText {
                 operation(require_app(injected));
                 return {};
               }});
  };
  add("show_main_window", show_main_window);
  add("hide_quick_launcher", hide_quick_launcher);
  add("toggle_quick_launcher", toggle_quick_launcher);
  add("save_window_bounds", save_window_bounds);
  add("restore_window_bounds", restore_window_bounds);
  add("hide_tooltip", hide_tooltips);
}

}  // namespace zun
