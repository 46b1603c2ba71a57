#include "shell/web_window.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <memory>
#include <vector>

#include "common/error.hpp"
#include "shell/bridge_message.hpp"
#include "shell/bridge_script.hpp"
#include "shell/event_batch.hpp"
#include "shell/gobject_ptr.hpp"
#include "shell/main_thread.hpp"
#include "shell/open_dialog.hpp"
#include "shell/page_scheme.hpp"
#include "shell/software_gl.hpp"

namespace zun {
namespace {

std::string lower_scheme(std::string_view uri) {
  const auto colon = uri.find(':');
  if (colon == std::string_view::npos) return {};
  std::string scheme(uri.substr(0, colon));
  std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme;
}

// Answers the page's pending call once, on the main thread, whichever thread
// finishes the work. Holds the script context so a late reply still lands.
CommandReply reply_to_page(JSCValue* value, WebKitScriptMessageReply* reply) {
  struct Pending {
    Pending(JSCContext* script_context, WebKitScriptMessageReply* page_reply)
        : context(ref_object(script_context)), reply(webkit_script_message_reply_ref(page_reply)) {}
    ~Pending() { webkit_script_message_reply_unref(reply); }
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    GObjectPtr<JSCContext> context;
    WebKitScriptMessageReply* reply;
  };
  // The worker that finished a task may hold the last handle; the reply and
  // the script context are WebKit's, which is not thread-safe, so they are
  // always let go on the main thread.
  const std::shared_ptr<Pending> pending(
      std::make_unique<Pending>(jsc_value_get_context(value), reply).release(), [](Pending* done) {
        std::unique_ptr<Pending> owned(done);
        if (g_main_context_is_owner(g_main_context_default())) return;
        post_to_main_thread([last = std::shared_ptr<Pending>(std::move(owned))] {});
      });
  return [pending](CommandOutcome outcome) {
    post_to_main_thread([pending, outcome = std::move(outcome)] {
      if (outcome.value) {
        GObjectPtr<JSCValue> text(jsc_value_new_string(pending->context.get(), outcome.value->c_str()));
        webkit_script_message_reply_return_value(pending->reply, text.get());
      } else {
        webkit_script_message_reply_return_error_message(pending->reply, outcome.error.value_or("").c_str());
      }
    });
  };
}

void disable_hidden_page_timer_throttling(WebKitSettings* settings) {
  // A window hidden to the tray must keep its keep-alive timers exact.
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (std::string_view(webkit_feature_get_identifier(feature)) == "HiddenPageDOMTimerThrottling") {
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
  webkit_feature_list_unref(features);
}

// The default theme's background (--zun-bg of "warm-dark" in the style
// sheet): what the window shows until the page has drawn, instead of white.
constexpr const char* kPageBackground = "#0B0B0F";

// The window under the web view takes the page's colour; the error shown in
// place of a page that keeps dying keeps the desktop theme's own look.
void style_windows_once() {
  static const bool styled = [] {
    GtkCssProvider* css = gtk_css_provider_new();
    const std::string rules = std::string("window.zun-page-window { background-color: ") + kPageBackground +
                              "; }\n.zun-page-error { background-color: @theme_bg_color; }\n";
    gtk_css_provider_load_from_data(css, rules.c_str(), -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    return true;
  }();
  (void)styled;
}

constexpr const char* kPageName = "page";
constexpr const char* kErrorName = "error";
constexpr const char* kCrashText = "Интерфейс Zun Desktop несколько раз подряд завершился с ошибкой.";
constexpr const char* kRestartLabel = "Перезапустить";

gboolean on_quit_accelerator(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer hooks) {
  const auto& quit = static_cast<WebWindowHooks*>(hooks)->on_quit_request;
  if (quit) quit();
  return TRUE;
}

}  // namespace

// Only the program's own menus: the page draws them (a message's menu) and
// keeps the engine's from opening. Where the page did not, the engine's menu
// would offer navigation ("Reload" brings the page back up at its lock
// screen), so what remains is editing in a text field, in the program's
// language, and nothing anywhere else.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
  struct Editing {
    WebKitContextMenuAction action;
    const char* label;
  };
  static constexpr std::array<Editing, 6> kEditing = {{
      {WEBKIT_CONTEXT_MENU_ACTION_CUT, "Вырезать"},
      {WEBKIT_CONTEXT_MENU_ACTION_COPY, "Копировать"},
      {WEBKIT_CONTEXT_MENU_ACTION_PASTE, "Вставить"},
      {WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT, "Вставить как текст"},
      {WEBKIT_CONTEXT_MENU_ACTION_DELETE, "Удалить"},
      {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, "Выделить всё"},
  }};
  if (!webkit_hit_test_result_context_is_editable(hit)) return TRUE;
  std::vector<WebKitContextMenuAction> offered;
  for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next) {
    offered.push_back(webkit_context_menu_item_get_stock_action(static_cast<WebKitContextMenuItem*>(item->data)));
  }
  webkit_context_menu_remove_all(menu);
  for (const Editing& editing : kEditing) {
    if (std::ranges::find(offered, editing.action) == offered.end()) continue;
    webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action_with_label(editing.action, editing.label));
  }
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

// A page's file input opens the program's own open dialog: the web engine's
// would speak the desktop's language, which need not be the program's.
gboolean on_run_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer) {
  const bool multiple = webkit_file_chooser_request_get_select_multiple(request);
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWidget* dialog = new_open_dialog(GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr,
                                      multiple ? kOpenFilesTitle : kOpenFileTitle, multiple);
  // The request is answered once, when the dialog closes; it is held until then.
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* closed, gint response, gpointer data) {
        const GObjectPtr<WebKitFileChooserRequest> held(static_cast<WebKitFileChooserRequest*>(data));
        std::vector<GCharPtr> names;
        if (response == GTK_RESPONSE_ACCEPT) {
          GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(closed));
          for (GSList* item = files; item != nullptr; item = item->next) names.emplace_back(static_cast<gchar*>(item->data));
          g_slist_free(files);
        }
        if (names.empty()) {
          webkit_file_chooser_request_cancel(held.get());
        } else {
          std::vector<const gchar*> chosen;
          for (const GCharPtr& name : names) chosen.push_back(name.get());
          chosen.push_back(nullptr);
          webkit_file_chooser_request_select_files(held.get(), chosen.data());
        }
        gtk_widget_destroy(GTK_WIDGET(closed));
      }),
      g_object_ref(request), nullptr, G_CONNECT_DEFAULT);
  gtk_widget_show(dialog);
  return TRUE;
}

bool is_own_top_document(std::string_view uri) {
  if (is_page_uri(uri)) return true;
#ifdef ZUN_DEV_SERVER
  if (uri.starts_with(kApplicationSettings.dev_url)) return true;
#endif
  return false;
}

bool is_allowed_navigation(std::string_view uri) {
  if (is_own_top_document(uri)) return true;
  // Documents our own page creates inside frames (previews) and blank frames.
  if (uri == "about:blank" || uri == "about:srcdoc") return true;
  const std::string scheme = lower_scheme(uri);
  return scheme == "data" || scheme == "blob";
}

bool is_external_link(std::string_view uri) {
  static constexpr std::array<std::string_view, 4> kSchemes = {"http", "https", "mailto", "tg"};
  const std::string scheme = lower_scheme(uri);
  return std::ranges::find(kSchemes, scheme) != kSchemes.end() && uri.size() > scheme.size() + 1;
}

WebWindow::WebWindow(WebKitWebContext* context, const WindowConfig& config, WebWindowOptions options,
                     WebWindowHooks hooks)
    : label_(config.label), start_url_(std::move(options.start_url)), hooks_(std::move(hooks)) {
  content_.reset(webkit_user_content_manager_new());
  const std::string handler(kBridgeHandlerName);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), handler.c_str(), nullptr);
  g_signal_connect(content_.get(), ("script-message-with-reply-received::" + handler).c_str(),
                   G_CALLBACK(on_script_message), this);
  install_bridge_script();

  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  g_object_set(settings.get(), "enable-media-stream", TRUE, "enable-mock-capture-devices",
               options.mock_capture_devices ? TRUE : FALSE, "enable-developer-extras", FALSE,
               "javascript-can-open-windows-automatically", TRUE, "enable-back-forward-navigation-gestures", FALSE,
               nullptr);
  disable_hidden_page_timer_throttling(settings.get());
  if (only_software_gl()) {
    webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  // A related view takes its web context from the view it shares a process with.
  const bool related = options.related_view != nullptr;
  view_ = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, related ? "related-view" : "web-context",
      related ? static_cast<gpointer>(options.related_view) : static_cast<gpointer>(context), "user-content-manager",
      content_.get(), "settings", settings.get(), nullptr));
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), this);
  g_signal_connect(view_, "run-file-chooser", G_CALLBACK(on_run_file_chooser), nullptr);
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  GdkRGBA background{};
  gdk_rgba_parse(&background, kPageBackground);
  webkit_web_view_set_background_color(view_, &background);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  style_windows_once();
  gtk_style_context_add_class(gtk_widget_get_style_context(GTK_WIDGET(window_)), "zun-page-window");
  const std::string title(config.title);
  gtk_window_set_title(window_, title.c_str());
  gtk_window_set_default_size(window_, config.width, config.height);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (!config.resizable) {
    gtk_widget_set_size_request(GTK_WIDGET(view_), config.width, config.height);
    gtk_window_set_resizable(window_, FALSE);
  }
  gtk_window_set_decorated(window_, config.decorations);
  if (config.always_on_top) gtk_window_set_keep_above(window_, TRUE);
  if (config.skip_taskbar) {
    gtk_window_set_skip_taskbar_hint(window_, TRUE);
    gtk_window_set_skip_pager_hint(window_, TRUE);
  }
  if (config.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  if (config.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen); visual && gdk_screen_is_composited(screen)) {
      gtk_widget_set_visual(GTK_WIDGET(window_), visual);
      gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
      const GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(view_, &clear);
    }
  }
  if (options.icon) gtk_window_set_icon(window_, options.icon);
  pages_ = GTK_STACK(gtk_stack_new());
  gtk_stack_add_named(pages_, GTK_WIDGET(view_), kPageName);
  gtk_widget_show(GTK_WIDGET(view_));
  build_error_view();
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(pages_));
  gtk_widget_show(GTK_WIDGET(pages_));
  // Ctrl+Q by the key's place, so it works in any keyboard layout.
  GtkAccelGroup* keys = gtk_accel_group_new();
  gtk_accel_group_connect(keys, GDK_KEY_q, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE,
                          g_cclosure_new(G_CALLBACK(on_quit_accelerator), &hooks_, nullptr));
  gtk_window_add_accel_group(window_, keys);
  g_object_unref(keys);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure_event), this);
  hang_notice_ = std::make_unique<HangNotice>(window_, view_, [this] { end_hung_page(); });
  tooltips_ = std::make_unique<TooltipWithdrawal>(GTK_WIDGET(view_));
}

WebWindow::~WebWindow() {
  alive_.reset();
  if (delivery_source_ != 0) g_source_remove(delivery_source_);
  hang_notice_.reset();
  tooltips_.reset();
  g_signal_handlers_disconnect_by_data(content_.get(), this);
  if (view_) g_signal_handlers_disconnect_by_data(view_, this);
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

void WebWindow::install_bridge_script() {
  token_ = new_bridge_token();
  if (bridge_script_) webkit_user_content_manager_remove_script(content_.get(), bridge_script_.get());
  bridge_script_.reset(webkit_user_script_new(bridge_script(token_).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content_.get(), bridge_script_.get());
}

void WebWindow::build_error_view() {
  GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(page), "zun-page-error");
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
  gtk_widget_set_vexpand(box, TRUE);
  gtk_widget_set_margin_start(box, 24);
  gtk_widget_set_margin_end(box, 24);
  GtkWidget* text = gtk_label_new(kCrashText);
  gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
  gtk_label_set_justify(GTK_LABEL(text), GTK_JUSTIFY_CENTER);
  GtkWidget* restart = gtk_button_new_with_label(kRestartLabel);
  gtk_widget_set_halign(restart, GTK_ALIGN_CENTER);
  g_signal_connect_swapped(restart, "clicked", G_CALLBACK(+[](gpointer self) {
                             auto* window = static_cast<WebWindow*>(self);
                             window->restarts_.reset();
                             window->restart_page();
                           }),
                           this);
  gtk_container_add(GTK_CONTAINER(box), text);
  gtk_container_add(GTK_CONTAINER(box), restart);
  gtk_container_add(GTK_CONTAINER(page), box);
  gtk_widget_show_all(page);
  gtk_stack_add_named(pages_, page, kErrorName);
  restart_button_ = restart;
  gtk_stack_set_visible_child_name(pages_, kPageName);
}

void WebWindow::restart_page() {
  gtk_stack_set_visible_child_name(pages_, kPageName);
  load_start_page();
}

void WebWindow::end_hung_page() {
  std::fprintf(stderr, "Zun Desktop: the page of the window \"%s\" stopped answering; restarting it\n", label_.c_str());
  webkit_web_view_terminate_web_process(view_);
}

void WebWindow::show() { gtk_widget_show(GTK_WIDGET(window_)); }

void WebWindow::hide() { gtk_widget_hide(GTK_WIDGET(window_)); }

void WebWindow::focus() {
  gtk_window_present_with_time(window_, GDK_CURRENT_TIME);
  if (GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_))) gdk_window_focus(surface, GDK_CURRENT_TIME);
}

void WebWindow::minimize() { gtk_window_iconify(window_); }

void WebWindow::unminimize() { gtk_window_deiconify(window_); }

bool WebWindow::is_visible() { return gtk_widget_get_visible(GTK_WIDGET(window_)); }

GdkWindowState WebWindow::state() const {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_));
  return surface ? gdk_window_get_state(surface) : static_cast<GdkWindowState>(0);
}

bool WebWindow::is_minimized() { return (state() & GDK_WINDOW_STATE_ICONIFIED) != 0; }

int WebWindow::scale_factor() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window_)); }

WindowPosition WebWindow::outer_position() {
  const int scale = scale_factor();
  if (GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_)); surface && gtk_widget_get_mapped(GTK_WIDGET(window_))) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(surface, &frame);
    return {frame.x * scale, frame.y * scale};
  }
  int x = 0;
  int y = 0;
  gtk_window_get_position(window_, &x, &y);
  return {x * scale, y * scale};
}

WindowSize WebWindow::inner_size() {
  const int scale = scale_factor();
  int width = 0;
  int height = 0;
  gtk_window_get_size(window_, &width, &height);
  return {static_cast<std::uint32_t>(std::max(width, 0) * scale), static_cast<std::uint32_t>(std::max(height, 0) * scale)};
}

void WebWindow::set_inner_size(WindowSize size) {
  const auto scale = static_cast<std::uint32_t>(scale_factor());
  gtk_window_resize(window_, static_cast<int>(std::max<std::uint32_t>(size.width / scale, 1)),
                    static_cast<int>(std::max<std::uint32_t>(size.height / scale, 1)));
}

void WebWindow::set_outer_position(WindowPosition position) {
  const int scale = scale_factor();
  // Gravity north-west: gtk_window_move places the frame's top-left corner.
  gtk_window_set_gravity(window_, GDK_GRAVITY_NORTH_WEST);
  gtk_window_move(window_, position.x / scale, position.y / scale);
}

void WebWindow::hide_tooltip() { tooltips_->withdraw(); }

void WebWindow::dispatch_event(const std::string& event, const std::string& payload_json) {
  const Delivery delivery = pending_events_.add(event, payload_json);
  if (delivery == Delivery::kAlreadyScheduled) return;
  if (delivery_source_ != 0) g_source_remove(delivery_source_);
  // At turn end: below the posted events' priority, so that what is already
  // posted this turn joins the same call.
  delivery_source_ = delivery == Delivery::kAfterPacedWait
                         ? g_timeout_add(kPacedEventWaitMs, &WebWindow::on_deliver_events, this)
                         : g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &WebWindow::on_deliver_events, this, nullptr);
}

gboolean WebWindow::on_deliver_events(gpointer self_pointer) {
  auto* self = static_cast<WebWindow*>(self_pointer);
  self->delivery_source_ = 0;
  while (!self->pending_events_.empty()) {
    const std::unique_ptr<GVariant, decltype(&g_variant_unref)> packed(
        g_variant_ref_sink(pack_event_batch(self->pending_events_.take())), &g_variant_unref);
    webkit_web_view_call_async_javascript_function(self->view_, kEventBatchDispatchBody.data(),
                                                   static_cast<gssize>(kEventBatchDispatchBody.size()), packed.get(),
                                                   nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  return G_SOURCE_REMOVE;
}

void WebWindow::load_start_page() {
  started_ = true;
  webkit_web_view_load_uri(view_, start_url_.c_str());
}

gboolean WebWindow::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                      gpointer self) {
  static_cast<WebWindow*>(self)->handle_message(value, reply);
  return TRUE;
}

void WebWindow::handle_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  CommandReply answer = reply_to_page(value, reply);
  // WebKit does not say which frame sent a message: only the top frame of our
  // page has the bridge script and so the token of the current load.
  const char* current_uri = webkit_web_view_get_uri(view_);
  if (!jsc_value_is_string(value) || current_uri == nullptr || !is_page_uri(current_uri)) {
    return answer(CommandOutcome::failure(kBridgeRefusal));
  }
  // Only the copy out of the script value stays here; parsing waits for the
  // decoder, which hands the call back to this thread in the page's order.
  GCharPtr text(jsc_value_to_string(value));
  decoder_.decode(std::move(text), token_,
                  [this, alive = std::weak_ptr<int>(alive_), answer](BridgeDecoder::Decoded decoded) {
                    if (auto* refusal = std::get_if<std::string>(&decoded)) {
                      return answer(CommandOutcome::failure(std::move(*refusal)));
                    }
                    if (alive.expired()) return answer(CommandOutcome::failure(kBridgeRefusal));
                    hooks_.on_call(std::get<IpcCall>(std::move(decoded)), answer);
                  });
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self_pointer) {
  auto* self = static_cast<WebWindow*>(self_pointer);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    if (is_external_link(uri) && self->hooks_.open_external) self->hooks_.open_external(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (is_allowed_navigation(uri)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

GtkWidget* WebWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self_pointer) {
  // window.open() arrives here without a policy decision first.
  auto* self = static_cast<WebWindow*>(self_pointer);
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (is_external_link(uri) && self->hooks_.open_external) self->hooks_.open_external(uri);
  return nullptr;
}

gboolean WebWindow::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  // Microphone only, and only for our own page.
  const char* uri = webkit_web_view_get_uri(view);
  bool allow = false;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) && uri && is_page_uri(uri)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    allow = webkit_user_media_permission_is_for_audio_device(media) &&
            !webkit_user_media_permission_is_for_video_device(media) &&
            !webkit_user_media_permission_is_for_display_device(media);
  }
  if (allow) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

void WebWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self_pointer) {
  auto* self = static_cast<WebWindow*>(self_pointer);
  if (event == WEBKIT_LOAD_COMMITTED) {
    // The navigation lock lets blank, data and blob documents into frames; it
    // cannot tell the top frame apart, so a top document that is not our page
    // is replaced by our page at once instead of leaving a window without
    // its bridge.
    const char* uri = webkit_web_view_get_uri(view);
    if (uri == nullptr || !is_own_top_document(uri)) self->load_start_page();
    return;
  }
  if (event != WEBKIT_LOAD_STARTED) return;
  // Each document gets its own token; a call carrying an older one is refused.
  self->install_bridge_script();
  if (self->hooks_.on_page_load) self->hooks_.on_page_load();
}

void WebWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                          gpointer self_pointer) {
  auto* self = static_cast<WebWindow*>(self_pointer);
  self->hang_notice_->reset();
  // A page that never started (the launcher waits for the main window's
  // first load) has nothing to bring back yet.
  if (!self->started_) return;
  if (self->hooks_.on_page_gone) self->hooks_.on_page_gone();
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
    // The person restarted a page that stopped answering (in this window or,
    // through the web process they share, in the other one): not a crash
    // to count towards giving up.
    self->restart_page();
    return;
  }
  if (self->restarts_.reload_allowed(PageRestarts::Clock::now())) {
    std::fprintf(stderr, "Zun Desktop: the page of the window \"%s\" ended; loading it again\n", self->label_.c_str());
    self->restart_page();
    return;
  }
  std::fprintf(stderr, "Zun Desktop: the page of the window \"%s\" keeps ending; showing an error\n",
               self->label_.c_str());
  gtk_stack_set_visible_child_name(self->pages_, kErrorName);
  gtk_widget_grab_focus(self->restart_button_);  // the one thing to do here: Enter presses it
}

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self_pointer) {
  auto* self = static_cast<WebWindow*>(self_pointer);
  if (self->hooks_.on_close_request) self->hooks_.on_close_request();
  return TRUE;  // closing never destroys a window
}

gboolean WebWindow::on_configure_event(GtkWidget*, GdkEvent*, gpointer self_pointer) {
  auto* self = static_cast<WebWindow*>(self_pointer);
  if (self->hooks_.on_configure) self->hooks_.on_configure();
  return FALSE;
}

}  // namespace zun
