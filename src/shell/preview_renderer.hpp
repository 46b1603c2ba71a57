#pragma once
// Draws an agent's preview document (HTML or SVG the inspector shows) in a
// web process of its own and hands back a picture of it. Whatever the
// document costs - memory, time, a crash - stays in that process: it runs
// under a memory limit of its own web context, is ended when it stops
// answering or is not drawn in time, and the window's own page only ever
// receives a picture of a bounded size, or the reason there is none. The
// document reaches nothing outside itself: a content rule of the view refuses
// every load that is not inline (a "data:" address), whatever the document
// asks for, and no document is drawn before that rule is in force.
#include <gtk/gtk.h>
#include <sys/types.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/command_outcome.hpp"
#include "shell/gobject_ptr.hpp"

namespace zun {

// Why a preview was not drawn; the reply's error text.
inline constexpr const char* kPreviewOverMemory = "preview_memory";
inline constexpr const char* kPreviewNoAnswer = "preview_unresponsive";
inline constexpr const char* kPreviewCrashed = "preview_crashed";
inline constexpr const char* kPreviewReplaced = "preview_replaced";
// The rule that keeps previews off the network could not be put in force.
inline constexpr const char* kPreviewUnguarded = "preview_unguarded";

struct PreviewLimits {
  // The preview process's memory limit: the web context's memory-pressure
  // settings end it there, and so does the renderer, which reads it from
  // outside while the process is too busy to.
  std::uint32_t memory_mib = 300;
  // A process busy inside one task (a layout that never ends) cannot watch
  // its own memory: one that leaves a question unanswered this long is
  // ended, which also bounds what it grows meanwhile.
  std::chrono::milliseconds answer{3000};
  // From the document handed over to its picture.
  std::chrono::milliseconds draw{10000};
  // The picture: at most this tall (CSS pixels) and this many pixels.
  int max_height = 6000;
  std::int64_t max_pixels = 4'000'000;
};

struct PreviewPicture {
  std::string png;  // the picture's PNG bytes
  int width = 0;
  int height = 0;
};

class PreviewRenderer {
 public:
  // `rule_folder`: where the engine keeps the compiled content rule (created when missing).
  explicit PreviewRenderer(std::filesystem::path rule_folder, PreviewLimits limits = {});
  ~PreviewRenderer();
  PreviewRenderer(const PreviewRenderer&) = delete;
  PreviewRenderer& operator=(const PreviewRenderer&) = delete;

  // Draws `html` at `width` CSS pixels (main thread only). `reply` runs once,
  // with {png (base64), width, height} or one of the reasons above; a newer
  // request replaces a running one.
  void render(const std::string& html, int width, CommandReply reply);

 private:
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static gboolean on_tick(gpointer self);
  static void on_size_allocate(GtkWidget*, GdkRectangle* allocation, gpointer self);

  void ensure_view();
  // Compiles the content rule and puts it in force in the view; then draws a waiting job.
  void guard_view();
  void load_job();
  void measure();
  // Runs `script` in the job's document; `answered` gets its value (or null)
  // while the job is still the current one.
  void ask(const char* script, void (*answered)(PreviewRenderer*, JSCValue*));
  void resize_for_picture(int css_height);
  void take_snapshot();
  void encode(cairo_surface_t* surface);
  void finish(CommandOutcome outcome);
  // What the web processes started since the job began hold together.
  std::uint64_t job_resident_bytes() const;
  // Ends the job's web process and answers `reason`.
  void end_process(const char* reason);

  enum class Guard { compiling, in_force, failed };

  std::filesystem::path rule_folder_;
  PreviewLimits limits_;
  Guard guard_ = Guard::compiling;
  GObjectPtr<GCancellable> guard_cancel_;  // the rule's compilation, cancelled with the renderer
  std::string waiting_html_;  // the job's document, until the rule is in force
  GObjectPtr<WebKitWebContext> context_;
  GtkWidget* window_ = nullptr;  // an offscreen toplevel holding view_; destroyed in the destructor
  WebKitWebView* view_ = nullptr;  // owned by window_
  GObjectPtr<GCancellable> cancel_;
  CommandReply reply_;  // the running job's, or empty
  std::uint64_t job_ = 0;
  int width_ = 0;
  int target_height_ = 0;  // the height asked of the view before its snapshot, or 0
  bool allowed_load_ = false;  // the one navigation a job makes
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point question_sent_;
  bool question_open_ = false;
  std::vector<pid_t> processes_before_;  // the web processes running when the job began, sorted
  guint tick_ = 0;
};

}  // namespace zun
