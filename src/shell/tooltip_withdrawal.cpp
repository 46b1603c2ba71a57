#include "shell/tooltip_withdrawal.hpp"

namespace zun {

TooltipWithdrawal::TooltipWithdrawal(GtkWidget* view) : view_(view) {
  // Ahead of the view's own handler, which would answer with the engine's last title.
  g_signal_connect(view_, "query-tooltip", G_CALLBACK(on_query_tooltip), this);
  g_signal_connect(view_, "motion-notify-event", G_CALLBACK(on_pointer_motion), this);
}

TooltipWithdrawal::~TooltipWithdrawal() { g_signal_handlers_disconnect_by_data(view_, this); }

void TooltipWithdrawal::withdraw() {
  withdrawn_ = true;
  // GTK asks the widget under the pointer again, as after a move: the view
  // now answers that it has nothing to show, and the tooltip goes.
  gtk_widget_trigger_tooltip_query(view_);
}

gboolean TooltipWithdrawal::on_query_tooltip(GtkWidget* view, gint, gint, gboolean, GtkTooltip*, gpointer self) {
  if (!static_cast<TooltipWithdrawal*>(self)->withdrawn_) return FALSE;
  g_signal_stop_emission_by_name(view, "query-tooltip");
  return FALSE;
}

gboolean TooltipWithdrawal::on_pointer_motion(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<TooltipWithdrawal*>(self)->withdrawn_ = false;
  return FALSE;  // the engine still gets the move
}

}  // namespace zun
