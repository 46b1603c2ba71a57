#pragma once
// The shell's own operations that the page reaches by "plugin:" names once
// the access policy allowed them.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/command_outcome.hpp"
#include "common/json.hpp"
#include "shell/event_listeners.hpp"

namespace zun {

// What the operations need from the windowing side; the real shell and the
// IPC probe each provide one.
class ShellServices {
 public:
  virtual ~ShellServices() = default;
  virtual void write_clipboard_text(const std::string& text) = 0;
  // A window query such as "title" or "is_visible", or "internal_toggle_maximize".
  // Throws zun::Error ("missing window <label>" or the operation's failure).
  virtual Json window_operation(std::string_view window, std::string_view operation) = 0;
  // Sends an event to one window, or to every window when `window` is empty.
  virtual void emit_event(std::string_view window, std::string_view event, std::string payload_json) = 0;
  // A file dialog; `reply` runs once with the chosen path(s) or null.
  virtual void file_dialog(bool save, const Json& options, CommandReply reply) = 0;
  // The update check; `reply` runs once.
  virtual void check_for_update(CommandReply reply) = 0;
  // A picture of an agent's preview document ({html, width}) drawn away from
  // the window's own page; `reply` runs once.
  virtual void render_preview(const Json& args, CommandReply reply) {
    (void)args;
    reply(CommandOutcome::failure("previews are not drawn in this shell"));
  }
};

class PluginOperations {
 public:
  PluginOperations(ShellServices& services, EventListeners& listeners);

  // `operation` is the whole name, e.g. "plugin:event|listen"; answers exactly once.
  void call(const std::string& operation, const std::string& window, const std::optional<Json>& record,
            CommandReply reply);

 private:
  using Handler = std::function<void(const std::string& window, const Json& args, CommandReply& reply)>;
  void add(std::string operation, Handler handler);
  void add_value(std::string operation, std::function<Json(const std::string& window, const Json& args)> body);

  ShellServices& services_;
  EventListeners& listeners_;
  std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace zun
