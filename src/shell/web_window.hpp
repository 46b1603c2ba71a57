#pragma once
// One top-level window showing our page: the GTK window, its web view, the
// bridge script with its per-load token, and the page's safety rules
// (navigation lock, new windows, permissions).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "common/command_outcome.hpp"
#include "common/window_control.hpp"
#include "shell/app_config.hpp"
#include "shell/bridge_decoder.hpp"
#include "shell/event_batch.hpp"
#include "shell/gobject_ptr.hpp"
#include "shell/hang_notice.hpp"
#include "shell/main_thread.hpp"
#include "shell/ipc_router.hpp"
#include "shell/page_restarts.hpp"
#include "shell/tooltip_withdrawal.hpp"

namespace zun {

struct WebWindowHooks {
  // A call from our page; answer exactly once, from any thread.
  std::function<void(IpcCall, CommandReply)> on_call;
  // A new-window request for an address the system opener may take.
  std::function<void(const std::string& uri)> open_external;
  // The user asked to close the window; the window never closes by itself.
  std::function<void()> on_close_request;
  // The window was moved or resized.
  std::function<void()> on_configure;
  // A new document starts loading in the top frame.
  std::function<void()> on_page_load;
  // The page's web process ended (crash or memory limit); the window reloads
  // the page itself, or shows an error once it died too often.
  std::function<void()> on_page_gone;
  // The person pressed Ctrl+Q in this window.
  std::function<void()> on_quit_request;
};

struct WebWindowOptions {
  std::string start_url;
  GdkPixbuf* icon = nullptr;  // borrowed
  bool mock_capture_devices = false;
  // Borrowed; when set, this window's page runs in that view's web process.
  WebKitWebView* related_view = nullptr;
};

class WebWindow final : public WindowControl {
 public:
  WebWindow(WebKitWebContext* context, const WindowConfig& config, WebWindowOptions options, WebWindowHooks hooks);
  ~WebWindow();
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  const std::string& label() const { return label_; }
  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }

  void show() override;
  void hide() override;
  void focus() override;
  void minimize() override;
  void unminimize() override;
  bool is_visible() override;
  bool is_minimized() override;
  WindowPosition outer_position() override;
  WindowSize inner_size() override;
  void set_inner_size(WindowSize size) override;
  void set_outer_position(WindowPosition position) override;
  void hide_tooltip() override;
  int scale_factor() const;
  GdkWindowState state() const;

  // Hands one event (its payload as JSON text) to the page's listeners, with
  // the others queued in this main-loop turn, in order (main thread only).
  void dispatch_event(const std::string& event, const std::string& payload_json);
  // Loads the start page (main thread only).
  void load_start_page();

 private:
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_configure_event(GtkWidget*, GdkEvent*, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  static gboolean on_deliver_events(gpointer self);

  void install_bridge_script();
  void build_error_view();
  void restart_page();
  // Ends the web process of a page that stopped answering; the page comes
  // back through on_web_process_terminated as after a crash.
  void end_hung_page();
  void handle_message(JSCValue* value, WebKitScriptMessageReply* reply);

  std::string label_;
  std::string start_url_;
  WebWindowHooks hooks_;
  std::string token_;
  EventBatch pending_events_;
  guint delivery_source_ = 0;
  GObjectPtr<WebKitUserContentManager> content_;
  struct UserScriptUnref {
    void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
  };
  // The bridge of the current load: the only script of the content manager
  // this window replaces, so others added to it (the start-up probe) stay.
  std::unique_ptr<WebKitUserScript, UserScriptUnref> bridge_script_;
  GtkWindow* window_ = nullptr;  // owned by GTK's toplevel list; destroyed in the destructor
  GtkStack* pages_ = nullptr;  // owned by the window: the web view, or the error shown instead of it
  WebKitWebView* view_ = nullptr;  // owned by the stack
  GtkWidget* restart_button_ = nullptr;  // owned by the stack's error page
  bool started_ = false;  // the start page was asked for at least once
  PageRestarts restarts_;
  std::unique_ptr<HangNotice> hang_notice_;  // watches view_: ends before it
  std::unique_ptr<TooltipWithdrawal> tooltips_;  // watches view_: ends before it
  // Let go first in the destructor: a message decoded after that is refused
  // instead of reaching a window that is gone.
  std::shared_ptr<int> alive_ = std::make_shared<int>();
  BridgeDecoder decoder_{label_, post_page_call_to_main_thread};  // last: its worker ends before the rest
};

// Whether a top frame may show this document: only our own page.
bool is_own_top_document(std::string_view uri);
// Whether a navigation may proceed in a window showing our page (frames
// included; the top frame is held to is_own_top_document once committed).
bool is_allowed_navigation(std::string_view uri);
// Whether a new-window request may go to the system's URL opener.
bool is_external_link(std::string_view uri);

}  // namespace zun
