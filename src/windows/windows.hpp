#pragma once
// What the program does with its two windows: raising the main window,
// showing, hiding or toggling the quick launcher, keeping the main window's
// bounds across runs, and what closing, moving or resizing a window means.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commands/app_handle.hpp"

namespace zun {

class CommandTable;

inline constexpr const char* kMainWindow = "main";
inline constexpr const char* kQuickLauncherWindow = "quick-launcher";
inline constexpr const char* kBoundsFile = "bounds.json";

// Each throws zun::Error ("missing window <label>" or the failing step's text).
void show_main_window(AppHandle& app);
void hide_quick_launcher(AppHandle& app);
void toggle_quick_launcher(AppHandle& app);
void save_window_bounds(AppHandle& app);
void restore_window_bounds(AppHandle& app);
// The page covered what lay under a resting pointer: no window keeps showing
// the tooltip of what is now beneath. Windows that are missing are skipped.
void hide_tooltips(AppHandle& app);

// [x, y, width, height]: the outer position and the inner size, physical pixels.
struct WindowBounds {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
std::string bounds_json(const WindowBounds& bounds);
WindowBounds parse_bounds_json(std::string_view text);  // throws zun::Error
// Whether some monitor holds the top-left corner.
bool position_on_a_monitor(std::int32_t x, std::int32_t y, const std::vector<MonitorArea>& monitors);

// Whether closing the main window may hide it: an icon exists and a
// status-notifier host is registered on the session bus.
bool tray_reachable(AppHandle& app);

// The window-event handler's two cases; every failure is ignored.
void on_window_close_requested(AppHandle& app, std::string_view label);
void on_window_moved_or_resized(AppHandle& app, std::string_view label);

void register_windows_commands(CommandTable& table);

}  // namespace zun
