#pragma once
// What a command body may ask of the running application. The program layer
// provides the real one; tests and the IPC probe provide their own.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/window_control.hpp"

namespace zun {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Per-user folders named after the application identifier.
  virtual std::filesystem::path config_dir() const = 0;
  virtual std::filesystem::path data_dir() const = 0;
  // What the program keeps of its own running (the main window's bounds).
  // Handles without a state folder of their own keep it in the data folder.
  virtual std::filesystem::path state_dir() const { return data_dir(); }

  // Sends an event with a JSON payload (already serialised) to one window.
  // Safe from any thread; delivery happens on the main thread in call order.
  virtual void emit_to(std::string_view window, std::string_view event, std::string payload_json) = 0;

  // Like emit_to, but held until that window's page listens to the event
  // (then delivered once, in order). Without windows it is emit_to.
  virtual void emit_when_listening(std::string_view window, std::string_view event, std::string payload_json) {
    emit_to(window, event, std::move(payload_json));
  }

  // Runs work on the main (event-loop) thread without waiting for it.
  virtual void post_to_main(std::function<void()> work) = 0;

  // The window with this label, or nullptr. Main thread only. (Fakes that
  // need no windows keep the default.)
  virtual WindowControl* find_window(std::string_view) { return nullptr; }

  // The monitors' areas in physical pixels. Main thread only.
  virtual std::vector<MonitorArea> monitors() { return {}; }

  // Whether the tray icon was installed. Main thread only.
  virtual bool has_tray_icon() { return false; }

  // Shows `line` in the tray's status item and as the icon's tooltip; does
  // nothing without a tray icon. Main thread only.
  virtual void set_tray_status(const std::string&) {}

  // Ends the program with `status` once the event loop has returned, stopping
  // the audio engine first; returns at once.
  virtual void quit(int) {}

  // Shows the desktop's save-file dialog proposing `default_name` (an existing
  // file must be confirmed) and blocks the calling worker until it closes;
  // nullopt when the user cancels. Never call it on the main thread. The
  // default runs the dialog through post_to_main without a parent window; the
  // shell may override it to make the dialog transient for its main window.
  virtual std::optional<std::filesystem::path> choose_save_path(std::string_view default_name);

  // Shows the desktop's open dialog titled `title`, in which the user may
  // choose several files, and blocks the calling worker until it closes; empty
  // when the user cancels. Never call it on the main thread.
  virtual std::vector<std::filesystem::path> choose_open_paths(std::string_view title);
};

}  // namespace zun
