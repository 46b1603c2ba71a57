#pragma once
// The running application: one web context shared by the configured windows,
// the command table behind the page bridge, events to the page.
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <mutex>
#include <vector>
#include <memory>
#include <span>
#include <string>

#include "audio_bridge/audio_backend.hpp"
#include "commands/app_handle.hpp"
#include "commands/command_table.hpp"
#include "commands/task_pool.hpp"
#include "shell/app_paths.hpp"
#include "shell/event_listeners.hpp"
#include "shell/held_events.hpp"
#include "shell/ipc_router.hpp"
#include "shell/page_scheme.hpp"
#include "shell/plugin_operations.hpp"
#include "shell/tray_icon.hpp"
#include "shell/web_window.hpp"

namespace zun {

struct DesktopAppOptions {
  AppPaths paths;
  AssetSource assets;
  std::string csp;
  std::span<const WindowConfig> windows;
  std::function<std::string(const WindowConfig&)> start_url;
  CommandTable commands;
  std::function<void(const std::string& uri)> open_external;
  std::string update_endpoint;
  std::string version;
  std::unique_ptr<AudioBackend> audio;  // the one backend under the shell's management
  GdkPixbuf* icon = nullptr;  // borrowed, may be null
  bool mock_capture_devices = false;
};

// How a window reacts to the user closing it, moving or resizing it.
struct WindowEventHandlers {
  std::function<void(const std::string& label)> close_requested;
  std::function<void(const std::string& label)> moved_or_resized;
  std::function<void()> quit_requested;
};

// Sent to the main window's page once it loads again after its web process
// ended, so the person learns why the window went back to its start.
inline constexpr const char* kPageRestartedEvent = "zun://page-restarted";

class DesktopApp final : public AppHandle, public ShellServices {
 public:
  explicit DesktopApp(DesktopAppOptions options);
  ~DesktopApp() override;
  DesktopApp(const DesktopApp&) = delete;
  DesktopApp& operator=(const DesktopApp&) = delete;

  // Creates the windows, loads the page in each and shows the visible ones.
  void create_windows(WindowEventHandlers handlers);

  EventListeners& listeners() { return listeners_; }
  AudioBackend* audio() { return audio_.get(); }

  // The tray icon with the application's menu; throws zun::Error.
  void install_tray();

  // AppHandle
  std::filesystem::path config_dir() const override { return paths_.config_dir; }
  std::filesystem::path data_dir() const override { return paths_.data_dir; }
  void emit_to(std::string_view window, std::string_view event, std::string payload_json) override;
  void emit_when_listening(std::string_view window, std::string_view event, std::string payload_json) override;
  void post_to_main(std::function<void()> work) override;
  WindowControl* find_window(std::string_view label) override;
  std::vector<MonitorArea> monitors() override;
  bool has_tray_icon() override { return tray_ != nullptr; }
  void set_tray_status(const std::string& line) override;
  void quit(int status) override;

  // ShellServices
  void write_clipboard_text(const std::string& text) override;
  Json window_operation(std::string_view window, std::string_view operation) override;
  void emit_event(std::string_view window, std::string_view event, std::string payload_json) override;
  void file_dialog(bool save, const Json& options, CommandReply reply) override;
  void check_for_update(CommandReply reply) override;

 private:
  WebWindow& require_window(std::string_view label);
  void forget_page(const std::string& label);
  static void on_first_page_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);

  DesktopAppOptions options_;
  AppPaths paths_;
  std::unique_ptr<AudioBackend> audio_;
  GObjectPtr<WebKitWebContext> context_;
  TaskPool tasks_;
  CommandTable commands_;
  Injected injected_;
  CommandDispatcher dispatcher_;
  EventListeners listeners_;
  PluginOperations plugins_;
  IpcRouter router_;
  std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows_;
  std::vector<WebWindow*> later_pages_;  // loaded once the first window's page has loaded
  std::mutex held_mutex_;
  HeldEvents held_events_;
  std::unique_ptr<TrayIcon> tray_;
};

// The system's URL opener.
void open_with_system(const std::string& uri);

}  // namespace zun
