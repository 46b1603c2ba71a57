// Reads calls "NAME JSON" (or "NAME <bytes>" for a raw byte payload) one per
// line and answers each with "OK <json>" or "ERR <text>", through the real
// command table and access policy, without a window. Events the commands send
// are printed as "EVENT <window> <event> <payload>".
//   zun-ipc-probe [--window LABEL]   calls from that window (default main)
//   zun-ipc-probe --acl-list         the allowed plugin operations
#include <glib.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "app/command_registry.hpp"
#include "audio_bridge/audio_backend.hpp"
#include "commands/app_handle.hpp"
#include "commands/command_table.hpp"
#include "commands/task_pool.hpp"
#include "common/error.hpp"
#include "shell/access_policy.hpp"
#include "shell/app_config.hpp"
#include "shell/app_paths.hpp"
#include "shell/event_listeners.hpp"
#include "shell/ipc_router.hpp"
#include "shell/plugin_operations.hpp"
#include "shell/update_checker.hpp"

namespace zun {
namespace {

// Guards whole lines on standard output, so an EVENT line sent from another thread cannot land in
// the middle of an answer.
std::mutex output_mutex;

void print_line(const std::string& line) {
  // The flush happens under the lock as well, so a reader on a pipe sees a line as soon as it is
  // written and not when the buffer fills.
  std::lock_guard lock(output_mutex);
  std::cout << line << '\n' << std::flush;
}

// Keeps the window state in memory, so a command that hides or resizes the window reads back what
// it set. Focusing and hiding the tooltip leave no trace. It has no lock of its own.
class ProbeWindow final : public WindowControl {
 public:
  explicit ProbeWindow(bool visible) : visible_(visible) {}
  void show() override { visible_ = true; }
  void hide() override { visible_ = false; }
  void focus() override {}
  void minimize() override { minimized_ = true; }
  void unminimize() override { minimized_ = false; }
  bool is_visible() override { return visible_; }
  bool is_minimized() override { return minimized_; }
  WindowPosition outer_position() override { return position_; }
  WindowSize inner_size() override { return size_; }
  void set_inner_size(WindowSize size) override { size_ = size; }
  void set_outer_position(WindowPosition position) override { position_ = position; }
  void hide_tooltip() override {}

 private:
  bool visible_;
  bool minimized_ = false;
  WindowPosition position_{320, 130};
  WindowSize size_{1280, 820};
};

// Serves both sides of the router from one object: the dispatcher gets it as the injected app and
// the plugin operations as their shell services, so both act on the same windows.
class ProbeApp final : public AppHandle, public ShellServices {
 public:
  ProbeApp() : paths_(app_paths_for(kApplicationSettings.identifier)) {
    for (const auto& window : kApplicationSettings.windows) {
      windows_.emplace(std::string(window.label), std::make_unique<ProbeWindow>(window.visible));
    }
  }
  std::filesystem::path config_dir() const override { return paths_.config_dir; }
  std::filesystem::path data_dir() const override { return paths_.data_dir; }
  void emit_to(std::string_view window, std::string_view event, std::string payload_json) override {
    print_line("EVENT " + std::string(window) + " " + std::string(event) + " " + payload_json);
  }
  // Runs the work at once on the calling thread, and it is finished when this returns. The mutex
  // keeps work posted from different threads from overlapping. It is not recursive, so posted work
  // must not post again from within itself.
  void post_to_main(std::function<void()> work) override {
    std::lock_guard lock(main_mutex_);
    work();
  }
  // Gives null for an unknown label. The map is filled in the constructor and not changed
  // afterwards, so a returned pointer stays valid as long as the app.
  WindowControl* find_window(std::string_view label) override {
    const auto found = windows_.find(label);
    return found == windows_.end() ? nullptr : found->second.get();
  }
  std::vector<MonitorArea> monitors() override { return {{0, 0, 1920, 1080}}; }

  void write_clipboard_text(const std::string&) override {}
  // The window is looked up first, so an unknown label is reported ahead of an unknown operation.
  // Toggling the maximised state is accepted but changes nothing.
  Json window_operation(std::string_view window, std::string_view operation) override {
    WindowControl* found = find_window(window);
    if (!found) throw Error("missing window " + std::string(window));
    if (operation == "is_visible") return found->is_visible();
    if (operation == "internal_toggle_maximize") return nullptr;
    throw Error("operation plugin:window|" + std::string(operation) + " is not available in this shell");
  }
  // An empty window name is printed as "*", which keeps the line at the same number of fields.
  void emit_event(std::string_view window, std::string_view event, std::string payload_json) override {
    emit_to(window.empty() ? "*" : window, event, std::move(payload_json));
  }
  // Replies before returning, so no call waits for a person to choose a file.
  void file_dialog(bool, const Json&, CommandReply reply) override { reply(CommandOutcome::ok("null")); }
  void check_for_update(CommandReply reply) override {
    zun::check_for_update(std::string(kApplicationSettings.updater_endpoints[0]),
                          std::string(kApplicationSettings.version), std::move(reply));
  }

 private:
  AppPaths paths_;
  std::mutex main_mutex_;
  std::map<std::string, std::unique_ptr<ProbeWindow>, std::less<>> windows_;
};

// Handles one call at a time: the next line is read after the current answer is printed, so
// answers keep the order of the input. End of input gives status 0, a bad argument 2.
int probe_main(int argc, char** argv) {
  std::string window = "main";
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--acl-list") {
      for (const auto& operation : allowed_plugin_operations()) std::cout << operation << '\n';
      return 0;
    }
    // A trailing --window without a label fails this test and ends in the usage message.
    if (argument == "--window" && i + 1 < argc) {
      window = argv[++i];
    } else {
      std::cerr << "usage: zun-ipc-probe [--window LABEL] | --acl-list\n";
      return 2;
    }
  }

  // Declared in order of dependence. Destruction runs in reverse, so the app and the audio
  // backend, which the dispatcher is given by address, outlive the dispatcher and the router.
  ProbeApp app;
  TaskPool tasks(4);
  const CommandTable table = build_command_table();
  const auto audio = make_audio_backend();
  const CommandDispatcher dispatcher(table, tasks, Injected{.app = &app, .audio = audio.get()});
  EventListeners listeners;
  PluginOperations plugins(app, listeners);
  const IpcRouter router(dispatcher, plugins);

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    // For "echo {}" the space is at 4, giving the name "echo" and the rest "{}". Without a space
    // the whole line is the name and the rest is empty, which becomes an empty object below.
    const auto space = line.find(' ');
    IpcCall call{.origin = {.window = window, .embedded_page = true}, .name = line.substr(0, space)};
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    try {
      if (rest == "<bytes>") {
        // An empty record stands for a raw byte payload; the bytes themselves are not passed on.
        call.record = std::nullopt;
      } else {
        call.record = rest.empty() ? Json::object() : parse_json(rest);
      }
    } catch (const std::exception& failure) {
      // A payload that does not parse is answered here without reaching the router, and reading
      // goes on.
      print_line("ERR " + error_text(failure));
      continue;
    }
    // The promise is shared with the callback, so it lives until the reply arrives, on whichever
    // thread that is. A call must be answered once: a second set_value would throw.
    auto answer = std::make_shared<std::promise<CommandOutcome>>();
    auto done = answer->get_future();
    router.route(std::move(call), [answer](CommandOutcome outcome) { answer->set_value(std::move(outcome)); });
    // Some answers arrive through the main loop (the update check).
    while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      // Must not block: an answer set by a pool thread does not wake the GLib context, so the loop
      // has to return to the future. Waiting on the future alone would stall answers that need
      // this context.
      g_main_context_iteration(nullptr, FALSE);
    }
    const CommandOutcome outcome = done.get();
    print_line(outcome.value ? "OK " + *outcome.value : "ERR " + outcome.error.value_or(""));
  }
  return 0;
}

}  // namespace
}  // namespace zun

int main(int argc, char** argv) { return zun::probe_main(argc, argv); }
