#pragma once
// The web view shows a control's title as its own tooltip, and the engine
// looks again at what lies under the pointer only when the pointer moves. So
// when the page puts something over that control while the pointer rests (a
// dialog opens), the old tooltip would stay on top of it. Once the page says
// so, the view's tooltip is withdrawn until the pointer moves, by which time
// the engine has looked afresh. It can go when the engine hides its tooltip
// itself as what lies under a resting pointer changes.
#include <gtk/gtk.h>

namespace zun {

class TooltipWithdrawal {
 public:
  explicit TooltipWithdrawal(GtkWidget* view);  // borrowed; outlives this
  ~TooltipWithdrawal();
  TooltipWithdrawal(const TooltipWithdrawal&) = delete;
  TooltipWithdrawal& operator=(const TooltipWithdrawal&) = delete;

  // Takes down the tooltip shown now, or about to show, and shows none until the pointer moves.
  void withdraw();

 private:
  static gboolean on_query_tooltip(GtkWidget* view, gint, gint, gboolean, GtkTooltip*, gpointer self);
  static gboolean on_pointer_motion(GtkWidget*, GdkEvent*, gpointer self);

  GtkWidget* view_;
  bool withdrawn_ = false;
};

}  // namespace zun
