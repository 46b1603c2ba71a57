#pragma once
// The windows of our page: one web context shared by the configured windows,
// the page bridge's router, events to the page, the shell's own operations.
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <mutex>
#include <vector>
#include <memory>
#include <span>
#include <string>

#include "common/window_control.hpp"
#include "shell/app_paths.hpp"
#include "shell/event_listeners.hpp"
#include "shell/held_events.hpp"
#include "shell/ipc_router.hpp"
#include "shell/page_scheme.hpp"
#include "shell/plugin_operations.hpp"
#include "shell/preview_renderer.hpp"
#include "shell/web_window.hpp"

namespace zun {

struct WebShellOptions {
  AppPaths paths;
  AssetSource assets;
  std::string csp;
  std::span<const WindowConfig> windows;
  std::function<std::string(const WindowConfig&)> start_url;
  // Where the page's calls to the program's own commands go.
  CommandSink commands;
  // What the page's fetch() of a file slice reads (none: no slices).
  FileSliceSource file_slices;
  // Where the slices the page writes over its scheme go (none: no writes).
  FileWriteSink file_writes;
  // Further addresses of the program's own under the page's scheme.
  std::vector<PageEndpoint> endpoints;
  std::function<void(const std::string& uri)> open_external;
  std::string update_endpoint;
  std::string version;
  GdkPixbuf* icon = nullptr;  // borrowed, may be null
  bool mock_capture_devices = false;
  // A window's page is gone (a new one loads, or its web process ended): what
  // the page had running on our side should stop.
  std::function<void(const std::string& label)> page_gone;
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

class WebShell final : public ShellServices {
 public:
  explicit WebShell(WebShellOptions options);
  ~WebShell() override;
  WebShell(const WebShell&) = delete;
  WebShell& operator=(const WebShell&) = delete;

  // Creates the windows, loads the page in each and shows the visible ones.
  void create_windows(WindowEventHandlers handlers);

  EventListeners& listeners() { return listeners_; }

  // Safe from any thread; delivered on the main thread in call order.
  void emit_to(std::string_view window, std::string_view event, std::string payload_json);
  // Held until that window's page listens to the event.
  void emit_when_listening(std::string_view window, std::string_view event, std::string payload_json);
  // The window with this label, or nullptr. Main thread only.
  WebWindow* find_window(std::string_view label);
  // The monitors' areas in physical pixels; throws zun::Error without a display.
  std::vector<MonitorArea> monitors();

  // ShellServices
  void write_clipboard_text(const std::string& text) override;
  Json window_operation(std::string_view window, std::string_view operation) override;
  void emit_event(std::string_view window, std::string_view event, std::string payload_json) override;
  void file_dialog(bool save, const Json& options, CommandReply reply) override;
  void check_for_update(CommandReply reply) override;
  void render_preview(const Json& args, CommandReply reply) override;

 private:
  WebWindow& require_window(std::string_view label);
  void forget_page(const std::string& label);
  static void on_first_page_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);

  WebShellOptions options_;
  GObjectPtr<WebKitWebContext> context_;
  EventListeners listeners_;
  PluginOperations plugins_;
  IpcRouter router_;
  std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows_;
  std::vector<WebWindow*> later_pages_;  // loaded once the first window's page has loaded
  PreviewRenderer previews_;
  std::mutex held_mutex_;
  HeldEvents held_events_;
};

// The system's URL opener.
void open_with_system(const std::string& uri);

}  // namespace zun
