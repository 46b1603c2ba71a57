#pragma once
// What a window does when its page stops answering: once the web view has
// said for a while that its web process is unresponsive, the person is asked
// whether to wait or to restart the page. The notice goes by itself as soon
// as the page answers again.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>

namespace zun {

inline constexpr const char* kHangNoticeTitle = "Окно не отвечает";
inline constexpr const char* kHangWaitLabel = "Подождать";
inline constexpr const char* kHangRestartLabel = "Перезапустить";

class HangNotice {
 public:
  // The web view reports a process that kept an input or a load unanswered
  // for a few seconds; the person is asked only after this much more, and
  // again this long after choosing to wait.
  static constexpr std::chrono::seconds kPatience{10};

  // Watches `view` shown in `window` (both borrowed; they outlive the
  // notice). `restart` ends the page's web process and loads the page again.
  HangNotice(GtkWindow* window, WebKitWebView* view, std::function<void()> restart);
  ~HangNotice();
  HangNotice(const HangNotice&) = delete;
  HangNotice& operator=(const HangNotice&) = delete;

  // The page ended or answers again: nothing to ask about.
  void reset();

 private:
  static void on_responsive_changed(GObject*, GParamSpec*, gpointer self);
  static gboolean on_patience_over(gpointer self);
  static void on_response(GtkDialog*, gint response, gpointer self);
  bool page_answers() const;
  void wait();
  void show();
  void close();

  GtkWindow* window_;
  WebKitWebView* view_;
  std::function<void()> restart_;
  guint timer_ = 0;
  GtkWidget* dialog_ = nullptr;  // owned by GTK's toplevel list; destroyed in close()
};

}  // namespace zun
