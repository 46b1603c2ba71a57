#pragma once
// What the program does with its two windows: raising the main window and
// showing, hiding or toggling the quick launcher.
#include "commands/app_handle.hpp"

namespace zun {

class CommandTable;

inline constexpr const char* kMainWindow = "main";
inline constexpr const char* kQuickLauncherWindow = "quick-launcher";

// Each throws zun::Error ("missing window <label>" or the failing step's text).
void show_main_window(AppHandle& app);
void hide_quick_launcher(AppHandle& app);
void toggle_quick_launcher(AppHandle& app);

void register_windows_commands(CommandTable& table);

}  // namespace zun
