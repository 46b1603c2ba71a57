/*
 * Raises the main window, hides or toggles the quick launcher, and registers these actions as
 * synchronous commands. Each looks its window up by label at the time of the call, so an absent
 * window becomes an Error instead of a null access.
 */
#include "windows.hpp"

#include <string>

#include "commands/command_table.hpp"
#include "common/error.hpp"

namespace zun {
namespace {

WindowControl& require_window(AppHandle& app, const char* label) {
  WindowControl* window = app.find_window(label);
  if (!window) throw Error(std::string("missing window ") + label);
  return *window;
}

// Lets a command that came without an application handle fail with an Error before any window is
// touched.
AppHandle& require_app(const Injected& injected) {
  if (!injected.app) throw Error("no application handle");
  return *injected.app;
}

}  // namespace

void show_main_window(AppHandle& app) {
  WindowControl& window = require_window(app, kMainWindow);
  window.show();
  window.unminimize();
  window.focus();
}

void hide_quick_launcher(AppHandle& app) { require_window(app, kQuickLauncherWindow).hide(); }

// Visibility is asked of the window each time, so no separate flag can fall out of step when
// something else hides it.
void toggle_quick_launcher(AppHandle& app) {
  WindowControl& window = require_window(app, kQuickLauncherWindow);
  if (window.is_visible()) {
    window.hide();
  } else {
    window.show();
    window.focus();
  }
}

void register_windows_commands(CommandTable& table) {
  table.add({"show_main_window", CommandRun::sync, [](const CommandArgs&, const Injected& injected) -> JsonText {
               show_main_window(require_app(injected));
               return {};
             }});
  table.add({"hide_quick_launcher", CommandRun::sync, [](const CommandArgs&, const Injected& injected) -> JsonText {
               hide_quick_launcher(require_app(injected));
               return {};
             }});
  table.add({"toggle_quick_launcher", CommandRun::sync, [](const CommandArgs&, const Injected& injected) -> JsonText {
               toggle_quick_launcher(require_app(injected));
               return {};
             }});
}

}  // namespace zun
