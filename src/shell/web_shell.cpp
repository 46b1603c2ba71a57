/*
 * Hosts the application's web pages in GTK windows and joins them to the native side. Calls from a
 * page go through the router, whose plugins come back to this class for window operations,
 * dialogs, previews and the update check. Events travel the other way: they are posted to the main
 * thread and dispatched to the window by label, or held until its page subscribes. The windows
 * share one web context, and the later ones also share the first one's web process, so they load
 * their pages only once the first load has ended.
 */
#include "shell/web_shell.hpp"

#include <cstdio>
#include <filesystem>
#include <utility>

#include "common/error.hpp"
#include "shell/bridge_script.hpp"
#include "shell/main_thread.hpp"
#include "shell/startup_probe.hpp"
#include "shell/update_checker.hpp"

namespace zun {
namespace {

// The window's own web process is ended past this, and the page loads again
// as after a crash: a cost nothing else bounds ends there, not in a machine
// out of memory. The page's own budgets (pictures, text) keep it well below.
constexpr guint kPageMemoryLimitMib = 2048;

GObjectPtr<WebKitWebContext> make_web_context(const WebShellOptions& options) {
  // One persistent data manager for both windows: local storage and
  // BroadcastChannel are shared between them and survive a restart.
  const std::string data = (options.paths.data_dir / "webview").string();
  const std::string cache = (options.paths.cache_dir / "webview").string();
  GObjectPtr<WebKitWebsiteDataManager> data_manager(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(memory, kPageMemoryLimitMib);
  // Caches are let go from half the limit on, before anything is ended.
  webkit_memory_pressure_settings_set_strict_threshold(memory, 0.75);
  webkit_memory_pressure_settings_set_conservative_threshold(memory, 0.5);
  // The default of 0 would mean the process is never ended for its memory use.
  webkit_memory_pressure_settings_set_kill_threshold(memory, 1.0);
  // Built with g_object_new because the memory settings can only be given at construction. The
  // context keeps its own copy, so ours is freed right after.
  GObjectPtr<WebKitWebContext> context(WEBKIT_WEB_CONTEXT(g_object_new(
      WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager.get(), "memory-pressure-settings", memory, nullptr)));
  webkit_memory_pressure_settings_free(memory);
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_page_scheme(context.get(), options.assets, options.csp, options.file_slices, options.file_writes,
                       options.endpoints);
  return context;
}

Json position_json(WindowPosition position) { return Json{{"x", position.x}, {"y", position.y}}; }
Json size_json(WindowSize size) { return Json{{"height", size.height}, {"width", size.width}}; }

}  // namespace

void open_with_system(const std::string& uri) {
  GErrorOut error;
  g_app_info_launch_default_for_uri(uri.c_str(), nullptr, error.out());  // nothing to do when none is set up
}

// The parameter is moved from first, so the later members must read options_ and not options; that
// relies on options_ being declared ahead of them.
WebShell::WebShell(WebShellOptions options)
    : options_(std::move(options)),
      context_(make_web_context(options_)),
      plugins_(*this, listeners_),
      router_(options_.commands, plugins_),
      previews_(options_.paths.cache_dir / "preview-rules") {
  // A held event goes out once its page subscribes, in the order it was held.
  listeners_.on_first_listener([this](const std::string& window, const std::string& event) {
    // Taken out under the lock but sent after it is released, so the mutex isn't held while the
    // events are posted.
    std::vector<HeldEvent> ready;
    {
      std::lock_guard lock(held_mutex_);
      ready = held_events_.release(window, event);
    }
    for (auto& held : ready) emit_to(held.window, held.event, std::move(held.payload_json));
  });
}

// Windows go first: their hooks capture this object and use the router and the listeners, which
// must still be alive while a window is torn down.
WebShell::~WebShell() { windows_.clear(); }

// The first configured window leads, whatever its label: its view is the one the others are
// related to, and its page loads at once. The handlers are copied into each window's hooks and may
// be empty.
void WebShell::create_windows(WindowEventHandlers handlers) {
  WebKitWebView* first_view = nullptr;
  for (const WindowConfig& config : options_.windows) {
    const std::string label(config.label);
    WebWindowHooks hooks{
        .on_call = [this](IpcCall call, CommandReply reply) { router_.route(std::move(call), std::move(reply)); },
        .open_external = options_.open_external,
        .on_close_request = [handler = handlers.close_requested, label] {
          if (handler) handler(label);
        },
        .on_configure = [handler = handlers.moved_or_resized, label] {
          if (handler) handler(label);
        },
        .on_page_load = [this, label] { forget_page(label); },
        .on_page_gone =
            [this, label] {
              // Events from now on wait for the new page instead of going to the dead one.
              forget_page(label);
              // Because the listeners were just cleared, this event is held until the reloaded
              // page subscribes. Sent before forget_page(), it could go to the page that has died.
              if (label == "main") emit_when_listening(label, kPageRestartedEvent, "null");
            },
        .on_quit_request = handlers.quit_requested,
    };
    // Every later window shares the first one's web process: a second process
    // would cost as much memory as the main window's own.
    WebWindowOptions window_options{.start_url = options_.start_url(config),
                                    .icon = options_.icon,
                                    .mock_capture_devices = options_.mock_capture_devices,
                                    .related_view = first_view};
    auto window = std::make_unique<WebWindow>(context_.get(), config, std::move(window_options), std::move(hooks));
    if (!first_view) first_view = window->view();
    // Attached after the window has connected its own handlers and before its page starts to load,
    // so the first load is marked too.
    if (label == "main" && startup_probe_requested()) attach_startup_probe(window->view());
    if (window->view() == first_view) {
      window->load_start_page();
    } else {
      // Borrowed pointers; the windows themselves are owned by windows_.
      later_pages_.push_back(window.get());
    }
    if (config.visible) {
      window->show();
    } else {
      gtk_widget_realize(GTK_WIDGET(window->window()));  // exists from the start, ready to show at once
    }
    windows_.emplace(label, std::move(window));
  }
  // In the web process they share, a second page loading beside the first
  // would hold back the first one's render.
  if (!later_pages_.empty()) {
    g_signal_connect(first_view, "load-changed", G_CALLBACK(on_first_page_load_changed), this);
  }
}

// Once the subscriptions are dropped, emit_when_listening() holds events for this window until a
// new page subscribes.
void WebShell::forget_page(const std::string& label) {
  listeners_.clear_window(label);
  if (options_.page_gone) options_.page_gone(label);
}

void WebShell::on_first_page_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self_pointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;  // also after a failed load
  auto* self = static_cast<WebShell*>(self_pointer);
  // Disconnected so that a later reload of the first page doesn't start the other pages again.
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_first_page_load_changed), self);
  for (WebWindow* window : std::exchange(self->later_pages_, {})) window->load_start_page();
}

// The views are copied into strings because the task may run after the caller's text is gone. The
// window is looked up on delivery, and an event for a label that doesn't exist then is dropped
// silently.
void WebShell::emit_to(std::string_view window, std::string_view event, std::string payload_json) {
  // Delivered in posting order, from whichever thread posts.
  post_to_main_thread([this, label = std::string(window), name = std::string(event), payload = std::move(payload_json)] {
    const auto found = windows_.find(label);
    if (found != windows_.end()) found->second->dispatch_event(name, payload);
  });
}

void WebShell::emit_when_listening(std::string_view window, std::string_view event, std::string payload_json) {
  {
    // The test and the hold share the lock that the release on subscribing takes. Otherwise a page
    // could subscribe between the two, find nothing to release, and leave this event waiting.
    std::lock_guard lock(held_mutex_);
    if (!listeners_.is_listening(window, event)) {
      // A true result means the store was full for this event and an older one made room, which is
      // worth a line in the log.
      if (held_events_.hold({std::string(window), std::string(event), std::move(payload_json)})) {
        std::fprintf(stderr, "Zun Desktop: dropped an older %s held for the page; the %zu newest are kept\n",
                     std::string(event).c_str(), HeldEvents::kMaxPerEvent);
      }
      return;
    }
  }
  emit_to(window, event, std::move(payload_json));
}

WebWindow* WebShell::find_window(std::string_view label) {
  const auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second.get();
}

// For callers that can't go on without the window; find_window() returns null instead.
WebWindow& WebShell::require_window(std::string_view label) {
  const auto found = windows_.find(label);
  if (found == windows_.end()) throw Error("missing window " + std::string(label));
  return *found->second;
}

std::vector<MonitorArea> WebShell::monitors() {
  std::vector<MonitorArea> areas;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) throw Error("no display");
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    // GDK gives geometry in application pixels, so it is multiplied to get device pixels:
    // 1920x1080 at scale 2 becomes 3840x2160.
    areas.push_back({area.x * scale, area.y * scale, area.width * scale, area.height * scale});
  }
  return areas;
}

void WebShell::write_clipboard_text(const std::string& text) {
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), static_cast<gint>(text.size()));
}

// Queries return their value and the maximise toggle returns null. An unknown label or operation
// throws.
Json WebShell::window_operation(std::string_view label, std::string_view operation) {
  WebWindow& window = require_window(label);
  GtkWindow* gtk = window.window();
  // GTK returns null for a window whose title was never set; the page gets an empty string
  // instead.
  if (operation == "title") return gtk_window_get_title(gtk) ? gtk_window_get_title(gtk) : "";
  if (operation == "is_visible") return window.is_visible();
  if (operation == "is_focused") return static_cast<bool>(gtk_window_is_active(gtk));
  if (operation == "is_minimized") return window.is_minimized();
  if (operation == "is_maximized") return static_cast<bool>(gtk_window_is_maximized(gtk));
  if (operation == "is_decorated") return static_cast<bool>(gtk_window_get_decorated(gtk));
  if (operation == "is_resizable") return static_cast<bool>(gtk_window_get_resizable(gtk));
  if (operation == "is_always_on_top") return (window.state() & GDK_WINDOW_STATE_ABOVE) != 0;
  if (operation == "scale_factor") return window.scale_factor();
  // Inner and outer names share one answer, for the size here and for the position below.
  if (operation == "inner_size" || operation == "outer_size") return size_json(window.inner_size());
  if (operation == "inner_position" || operation == "outer_position") return position_json(window.outer_position());
  if (operation == "internal_toggle_maximize") {
    // A window the user may not resize (the quick launcher) is not maximised either.
    if (!gtk_window_get_resizable(gtk)) return nullptr;
    if (gtk_window_is_maximized(gtk)) {
      gtk_window_unmaximize(gtk);
    } else {
      gtk_window_maximize(gtk);
    }
    return nullptr;
  }
  throw Error("operation plugin:window|" + std::string(operation) + " is not available in this shell");
}

void WebShell::emit_event(std::string_view window, std::string_view event, std::string payload_json) {
  // An empty label means every window. The payload is moved for a single target but copied in the
  // loop, where the next window still needs it.
  if (!window.empty()) return emit_to(window, event, std::move(payload_json));
  for (const auto& [label, unused] : windows_) emit_to(label, event, payload_json);
}

// Shows the dialog and returns at once; the reply comes from the response handler. A confirmed
// choice gives one path, or an array when several were allowed, and cancelling gives null. When
// saving, the directory and multiple options have no effect.
void WebShell::file_dialog(bool save, const Json& options, CommandReply reply) {
  const std::string title = options.value("title", std::string(save ? "Сохранить" : "Открыть"));
  const bool directory = options.value("directory", false);
  const bool multiple = !save && options.value("multiple", false);
  GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  WebWindow* main = find_window("main");
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title.c_str(), main ? main->window() : nullptr, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (const auto path = options.value("defaultPath", std::string()); !path.empty()) {
    const std::filesystem::path fs_path(path);
    // For saving, "/home/u/a.txt" is split into the folder /home/u and the suggested name a.txt,
    // and a bare "a.txt" sets only the name. When opening, or with a trailing slash, the whole
    // path is taken as the folder.
    if (save && fs_path.has_filename()) {
      if (fs_path.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, fs_path.parent_path().c_str());
      gtk_file_chooser_set_current_name(chooser, fs_path.filename().c_str());
    } else {
      gtk_file_chooser_set_current_folder(chooser, path.c_str());
    }
  }
  for (const auto& filter : options.value("filters", Json::array())) {
    if (!filter.is_object()) continue;
    GtkFileFilter* file_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(file_filter, filter.value("name", std::string()).c_str());
    for (const auto& extension : filter.value("extensions", Json::array())) {
      // Extensions come without a dot: "png" becomes the pattern "*.png". Items that aren't
      // strings are skipped.
      if (extension.is_string()) gtk_file_filter_add_pattern(file_filter, ("*." + extension.get<std::string>()).c_str());
    }
    gtk_file_chooser_add_filter(chooser, file_filter);
  }
  struct Pending {
    CommandReply reply;
    bool multiple;
  };
  // Released to the signal as a raw pointer; the response handler takes it back and frees it.
  auto* pending = std::make_unique<Pending>(Pending{std::move(reply), multiple}).release();
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
        std::unique_ptr<Pending> owned(static_cast<Pending*>(data));
        Json result;
        if (response == GTK_RESPONSE_ACCEPT) {
          GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
          Json paths = Json::array();
          for (GSList* item = files; item; item = item->next) {
            paths.push_back(static_cast<const char*>(item->data));
          }
          g_slist_free_full(files, g_free);
          // An accepted dialog without a usable filename also gives null in single mode.
          result = owned->multiple ? paths : (paths.empty() ? Json() : paths[0]);
        }
        owned->reply(CommandOutcome::ok(dump_json(result)));
        // A native dialog isn't owned by GTK, so the reference from its creation is ours to drop,
        // after the last use of the dialog.
        g_object_unref(native);
      }),
      pending, nullptr, G_CONNECT_DEFAULT);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// The html argument is read before the reply is moved into the task, so a missing or non-string
// value throws to the caller while the reply is still in the caller's hands.
void WebShell::render_preview(const Json& args, CommandReply reply) {
  const auto width = args.find("width");
  // A missing or non-numeric width becomes 600, and a fraction is cut off: 640.7 gives 640.
  const int css_width = width != args.end() && width->is_number() ? width->get<int>() : 600;
  // Posted: the reply may come back on this very turn, and GTK work belongs
  // to the main thread wherever the call came from.
  post_to_main_thread([this, html = args.at("html").get<std::string>(), css_width, reply = std::move(reply)]() mutable {
    previews_.render(html, css_width, std::move(reply));
  });
}

void WebShell::check_for_update(CommandReply reply) {
  // Qualified because inside the class the plain name finds this method, not the free function.
  zun::check_for_update(options_.update_endpoint, options_.version, std::move(reply));
}

}  // namespace zun
