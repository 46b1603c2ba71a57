/*
 * Follows the web view's responsiveness signal and moves between three states: idle, timer
 * running, dialog open. At most one of timer_ and dialog_ is set at a time. An unresponsive page
 * starts the timer, its end opens the dialog, and the answer either restarts the page or starts
 * the timer again. A page that answers brings everything back to idle through reset.
 */
#include "shell/hang_notice.hpp"

#include <utility>

namespace zun {
namespace {

constexpr gint kWaitResponse = 1;
constexpr gint kRestartResponse = 2;
constexpr const char* kHangExplanation =
    "Интерфейс Zun Desktop занят и не отвечает. Можно подождать или перезапустить его.";

}  // namespace

HangNotice::HangNotice(GtkWindow* window, WebKitWebView* view, std::function<void()> restart)
    : window_(window), view_(view), restart_(std::move(restart)) {
  g_signal_connect(view_, "notify::is-web-process-responsive", G_CALLBACK(on_responsive_changed), this);
}

HangNotice::~HangNotice() {
  // The view outlives this object, so a handler left connected would be called with a dangling
  // pointer.
  g_signal_handlers_disconnect_by_data(view_, this);
  reset();
}

void HangNotice::reset() {
  // The id is zeroed as the source is removed, so a repeated reset does not remove it twice.
  if (timer_ != 0) g_source_remove(std::exchange(timer_, 0U));
  close();
}

bool HangNotice::page_answers() const { return webkit_web_view_get_is_web_process_responsive(view_) != FALSE; }

void HangNotice::on_responsive_changed(GObject*, GParamSpec*, gpointer self_pointer) {
  auto* self = static_cast<HangNotice*>(self_pointer);
  if (self->page_answers()) {
    // The second test keeps a repeated notification from starting another timer while one runs or
    // the question is already on screen.
    self->reset();
  } else if (self->timer_ == 0 && self->dialog_ == nullptr) {
    self->wait();
  }
}

void HangNotice::wait() {
  timer_ = g_timeout_add_seconds(static_cast<guint>(kPatience.count()), on_patience_over, this);
}

gboolean HangNotice::on_patience_over(gpointer self_pointer) {
  auto* self = static_cast<HangNotice*>(self_pointer);
  // Returning G_SOURCE_REMOVE ends this source, so its id must be forgotten here. Doing it after
  // wait() would erase the id of the new timer, and reset could no longer cancel it.
  self->timer_ = 0;
  if (self->page_answers()) return G_SOURCE_REMOVE;
  // A window out of sight (hidden to the tray) asks once it is back.
  if (gtk_widget_get_visible(GTK_WIDGET(self->window_))) {
    self->show();
  } else {
    self->wait();
  }
  return G_SOURCE_REMOVE;
}

void HangNotice::show() {
  dialog_ = gtk_message_dialog_new(window_, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                   GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", kHangNoticeTitle);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog_), "%s", kHangExplanation);
  gtk_window_set_title(GTK_WINDOW(dialog_), kHangNoticeTitle);
  GtkWidget* wait = gtk_dialog_add_button(GTK_DIALOG(dialog_), kHangWaitLabel, kWaitResponse);
  gtk_dialog_add_button(GTK_DIALOG(dialog_), kHangRestartLabel, kRestartResponse);
  // Waiting is both the default response and the focused button, so a stray Enter does not restart
  // the page.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog_), kWaitResponse);
  g_signal_connect(dialog_, "response", G_CALLBACK(on_response), this);
  gtk_widget_show_all(dialog_);
  gtk_widget_grab_focus(wait);
  gtk_window_present(GTK_WINDOW(dialog_));
}

void HangNotice::close() {
  if (dialog_ == nullptr) return;
  // Disconnected first, so that destroying the dialog cannot lead back into on_response.
  g_signal_handlers_disconnect_by_data(dialog_, this);
  gtk_widget_destroy(std::exchange(dialog_, nullptr));
}

void HangNotice::on_response(GtkDialog*, gint response, gpointer self_pointer) {
  auto* self = static_cast<HangNotice*>(self_pointer);
  // Closed before acting on the answer, so dialog_ is already null when the restart callback or a
  // new wait runs.
  self->close();
  if (response == kRestartResponse) {
    self->restart_();
    return;
  }
  // "Подождать", Escape or the window's close button: ask again later if it still hangs.
  if (!self->page_answers()) self->wait();
}

}  // namespace zun
