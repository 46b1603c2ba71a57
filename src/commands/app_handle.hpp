#pragma once
// What a command body may ask of the running application. The shell provides
// the real one; tests and the IPC probe provide their own.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zun {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Per-user folders named after the application identifier.
  virtual std::filesystem::path config_dir() const = 0;
  virtual std::filesystem::path data_dir() const = 0;

  // Sends an event with a JSON payload (already serialised) to one window.
  // Safe from any thread; delivery happens on the main thread in call order.
  virtual void emit_to(std::string_view window, std::string_view event, std::string payload_json) = 0;

  // Runs work on the main (event-loop) thread without waiting for it.
  virtual void post_to_main(std::function<void()> work) = 0;

  // Shows the desktop's save-file dialog proposing `default_name` (an existing
  // file must be confirmed) and blocks the calling worker until it closes;
  // nullopt when the user cancels. Never call it on the main thread. The
  // default runs the dialog through post_to_main without a parent window; the
  // shell may override it to make the dialog transient for its main window.
  virtual std::optional<std::filesystem::path> choose_save_path(std::string_view default_name);
};

}  // namespace zun
