#include "shell/preview_renderer.hpp"

#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string_view>
#include <utility>

#include "common/base64.hpp"
#include "common/json.hpp"
#include "common/process_memory.hpp"

namespace zun {
namespace {

constexpr int kStartHeight = 600;

// Every load is refused but an inline one: a preview draws what the document
// holds and nothing it names elsewhere (no picture, style sheet, font or frame
// from the network or from this computer, and no connection opened to ask).
// The main document is handed over as text and needs no load.
constexpr std::string_view kInlineOnlyRule =
    R"([{"trigger":{"url-filter":".*"},"action":{"type":"block"}},)"
    R"({"trigger":{"url-filter":"^data:"},"action":{"type":"ignore-previous-rules"}}])";
constexpr const char* kRuleName = "agent-previews-inline-only";
constexpr guint kTickMs = 100;
constexpr std::string_view kWebProcessName = "WebKitWebProces";

// One asynchronous question of a job: its answer is dropped once the job is
// over (cancelled) or another has started.
struct Question {
  PreviewRenderer* self;
  std::uint64_t job;
};

cairo_status_t append_png(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

PreviewRenderer::PreviewRenderer(std::filesystem::path rule_folder, PreviewLimits limits)
    : rule_folder_(std::move(rule_folder)), limits_(limits) {}

PreviewRenderer::~PreviewRenderer() {
  if (tick_ != 0) g_source_remove(tick_);
  if (guard_cancel_) g_cancellable_cancel(guard_cancel_.get());
  if (cancel_) g_cancellable_cancel(cancel_.get());
  reply_ = nullptr;  // the program is ending: nobody waits for the answer
  if (view_) g_signal_handlers_disconnect_by_data(view_, this);
  if (window_) gtk_widget_destroy(window_);
}

void PreviewRenderer::ensure_view() {
  if (view_) return;
  // A context of its own: its web processes are not the window's, and the
  // memory-pressure settings end them at the preview's limit.
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(memory, limits_.memory_mib);
  webkit_memory_pressure_settings_set_kill_threshold(memory, 1.0);
  webkit_memory_pressure_settings_set_poll_interval(memory, 0.5);
  GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new_ephemeral());
  context_.reset(WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(),
                                                 "memory-pressure-settings", memory, nullptr)));
  webkit_memory_pressure_settings_free(memory);
  webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  // The document's own scripts never run; the renderer's questions (its
  // height, whether it answers) still do.
  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  g_object_set(settings.get(), "enable-javascript-markup", FALSE, "enable-developer-extras", FALSE, "enable-webgl",
               FALSE, "enable-media", FALSE, "enable-page-cache", FALSE, "enable-html5-local-storage", FALSE,
               "enable-html5-database", FALSE, nullptr);
  webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "settings", settings.get(),
                                       "user-content-manager", content.get(), nullptr));
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_terminated), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "size-allocate", G_CALLBACK(on_size_allocate), this);
  g_signal_connect(view_, "permission-request",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer) -> gboolean {
                     webkit_permission_request_deny(request);
                     return TRUE;
                   }),
                   nullptr);
  window_ = gtk_offscreen_window_new();
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show_all(window_);
  guard_view();
}

void PreviewRenderer::guard_view() {
  guard_cancel_.reset(g_cancellable_new());
  const GObjectPtr<WebKitUserContentFilterStore> store(webkit_user_content_filter_store_new(rule_folder_.c_str()));
  GBytes* rule = g_bytes_new_static(kInlineOnlyRule.data(), kInlineOnlyRule.size());
  webkit_user_content_filter_store_save(
      store.get(), kRuleName, rule, guard_cancel_.get(),
      +[](GObject* source, GAsyncResult* result, gpointer self_pointer) {
        GError* raw = nullptr;
        // A boxed type with its own count, not an object.
        const std::unique_ptr<WebKitUserContentFilter, decltype(&webkit_user_content_filter_unref)> filter(
            webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &raw),
            &webkit_user_content_filter_unref);
        const GErrorPtr error(raw);
        // Cancelled: the renderer is gone.
        if (raw && g_error_matches(raw, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        auto* self = static_cast<PreviewRenderer*>(self_pointer);
        if (!filter) {
          std::fprintf(stderr, "[Zun] agents' previews stay off: their content rule was not compiled: %s\n",
                       raw ? raw->message : "no reason given");
          self->guard_ = Guard::failed;
          self->finish(CommandOutcome::failure(kPreviewUnguarded));
          return;
        }
        webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(self->view_), filter.get());
        self->guard_ = Guard::in_force;
        if (self->reply_) self->load_job();
      },
      this);
  g_bytes_unref(rule);
}

void PreviewRenderer::load_job() {
  allowed_load_ = true;
  webkit_web_view_load_html(view_, waiting_html_.c_str(), nullptr);
  waiting_html_.clear();
  waiting_html_.shrink_to_fit();
}

void PreviewRenderer::render(const std::string& html, int width, CommandReply reply) {
  finish(CommandOutcome::failure(kPreviewReplaced));
  // The engine names none of its processes; the job's are those started
  // from here on, the window's own page among what runs already.
  processes_before_ = descendant_processes(::getpid(), kWebProcessName);
  ensure_view();
  ++job_;
  cancel_.reset(g_cancellable_new());
  reply_ = std::move(reply);
  width_ = std::clamp(width, 100, 4000);
  target_height_ = 0;
  question_open_ = false;
  started_ = std::chrono::steady_clock::now();
  gtk_widget_set_size_request(GTK_WIDGET(view_), width_, kStartHeight);
  gtk_window_resize(GTK_WINDOW(window_), width_, kStartHeight);
  if (guard_ == Guard::failed) return finish(CommandOutcome::failure(kPreviewUnguarded));
  waiting_html_ = html;
  if (guard_ == Guard::in_force) load_job();
  if (tick_ == 0) tick_ = g_timeout_add(kTickMs, on_tick, this);
}

gboolean PreviewRenderer::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer self_pointer) {
  auto* self = static_cast<PreviewRenderer*>(self_pointer);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  // The document handed over is the only one the view ever shows: no frame,
  // link or refresh of it goes anywhere.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && self->allowed_load_) {
    self->allowed_load_ = false;
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

gboolean PreviewRenderer::on_tick(gpointer self_pointer) {
  auto* self = static_cast<PreviewRenderer*>(self_pointer);
  if (!self->reply_) {
    self->tick_ = 0;
    return G_SOURCE_REMOVE;
  }
  if (self->job_resident_bytes() > std::uint64_t{self->limits_.memory_mib} << 20) {
    self->end_process(kPreviewOverMemory);
    return G_SOURCE_CONTINUE;
  }
  const auto now = std::chrono::steady_clock::now();
  if (now - self->started_ > self->limits_.draw ||
      (self->question_open_ && now - self->question_sent_ > self->limits_.answer)) {
    self->end_process(kPreviewNoAnswer);
    return G_SOURCE_CONTINUE;
  }
  if (!self->question_open_) {
    self->question_open_ = true;
    self->question_sent_ = now;
    self->ask("0", [](PreviewRenderer* asker, JSCValue*) { asker->question_open_ = false; });
  }
  return G_SOURCE_CONTINUE;
}

// Read from outside: a process busy in one long layout cannot watch its own
// memory, and the engine's memory-pressure limit is checked there.
std::uint64_t PreviewRenderer::job_resident_bytes() const {
  std::uint64_t bytes = 0;
  for (const pid_t pid : descendant_processes(::getpid(), kWebProcessName)) {
    if (!std::ranges::binary_search(processes_before_, pid)) bytes += resident_bytes(pid);
  }
  return bytes;
}

void PreviewRenderer::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self_pointer) {
  auto* self = static_cast<PreviewRenderer*>(self_pointer);
  if (event == WEBKIT_LOAD_FINISHED && self->reply_ && self->target_height_ == 0) self->measure();
}

void PreviewRenderer::measure() {
  ask("Math.ceil(document.documentElement ? document.documentElement.scrollHeight : 0)",
      [](PreviewRenderer* asker, JSCValue* value) {
        if (!asker->reply_) return;
        asker->resize_for_picture(value && jsc_value_is_number(value) ? jsc_value_to_int32(value) : kStartHeight);
      });
}

void PreviewRenderer::ask(const char* script, void (*answered)(PreviewRenderer*, JSCValue*)) {
  struct Asked {
    Question question;
    void (*answered)(PreviewRenderer*, JSCValue*);
  };
  webkit_web_view_evaluate_javascript(
      view_, script, -1, nullptr, nullptr, cancel_.get(),
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<Asked> asked(static_cast<Asked*>(data));
        GError* raw = nullptr;
        const GObjectPtr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &raw));
        const GErrorPtr error(raw);
        // Cancelled: the job is over, and the renderer may be gone.
        if (raw && g_error_matches(raw, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        PreviewRenderer* self = asked->question.self;
        if (asked->question.job == self->job_) asked->answered(self, value.get());
      },
      new Asked{Question{this, job_}, answered});
}

void PreviewRenderer::resize_for_picture(int css_height) {
  const auto most_by_pixels = static_cast<int>(limits_.max_pixels / std::max(width_, 1));
  target_height_ = std::clamp(css_height, 1, std::min(limits_.max_height, most_by_pixels));
  GtkAllocation now{};
  gtk_widget_get_allocation(GTK_WIDGET(view_), &now);
  if (now.width == width_ && now.height == target_height_) return take_snapshot();
  gtk_widget_set_size_request(GTK_WIDGET(view_), width_, target_height_);
  gtk_window_resize(GTK_WINDOW(window_), width_, target_height_);
}

void PreviewRenderer::on_size_allocate(GtkWidget*, GdkRectangle* allocation, gpointer self_pointer) {
  auto* self = static_cast<PreviewRenderer*>(self_pointer);
  if (!self->reply_ || self->target_height_ == 0) return;
  if (allocation->width != self->width_ || allocation->height != self->target_height_) return;
  // The view hands its new size to the web process after this signal; the
  // snapshot asked for on the next turn follows it there.
  auto* question = new Question{self, self->job_};
  g_idle_add_full(
      G_PRIORITY_LOW,
      +[](gpointer data) -> gboolean {
        const std::unique_ptr<Question> asked(static_cast<Question*>(data));
        if (asked->job == asked->self->job_ && asked->self->reply_) asked->self->take_snapshot();
        return G_SOURCE_REMOVE;
      },
      question, nullptr);
}

void PreviewRenderer::take_snapshot() {
  auto* question = new Question{this, job_};
  webkit_web_view_get_snapshot(
      view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, cancel_.get(),
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<Question> asked(static_cast<Question*>(data));
        GError* raw = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &raw);
        const GErrorPtr error(raw);
        const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> owned(surface, &cairo_surface_destroy);
        if (raw && g_error_matches(raw, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        PreviewRenderer* self = asked->self;
        if (asked->job != self->job_ || !self->reply_) return;
        if (!surface) return self->end_process(kPreviewCrashed);
        self->encode(cairo_surface_reference(surface));
      },
      question);
}

// The picture is compressed and written out on a worker thread: a tall
// picture takes a while, and the person's typing goes through this thread.
void PreviewRenderer::encode(cairo_surface_t* surface) {
  struct Encoding {
    cairo_surface_t* surface;
    Question question;
    std::string answer;  // the reply's JSON, or empty when encoding failed
    ~Encoding() { cairo_surface_destroy(surface); }
  };
  auto* encoding = new Encoding{surface, Question{this, job_}, {}};
  GTask* task = g_task_new(
      nullptr, cancel_.get(),
      +[](GObject*, GAsyncResult* result, gpointer) {
        auto* done = static_cast<Encoding*>(g_task_get_task_data(G_TASK(result)));
        // Cancelled: the job is over, and the renderer may be gone.
        if (g_cancellable_is_cancelled(g_task_get_cancellable(G_TASK(result)))) return;
        PreviewRenderer* self = done->question.self;
        if (done->question.job != self->job_ || !self->reply_) return;
        if (done->answer.empty()) return self->end_process(kPreviewCrashed);
        self->finish(CommandOutcome::ok(std::move(done->answer)));
      },
      nullptr);
  g_task_set_task_data(task, encoding, [](gpointer data) { delete static_cast<Encoding*>(data); });
  g_task_run_in_thread(task, +[](GTask* running, gpointer, gpointer data, GCancellable*) {
    auto* work = static_cast<Encoding*>(data);
    std::string png;
    if (cairo_surface_write_to_png_stream(work->surface, append_png, &png) == CAIRO_STATUS_SUCCESS) {
      const Json picture{{"png", base64_encode(as_bytes(png))},
                         {"width", cairo_image_surface_get_width(work->surface)},
                         {"height", cairo_image_surface_get_height(work->surface)}};
      work->answer = dump_json(picture);
    }
    g_task_return_boolean(running, TRUE);
  });
  g_object_unref(task);
}

void PreviewRenderer::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self_pointer) {
  auto* self = static_cast<PreviewRenderer*>(self_pointer);
  // Ended by us: the job was already answered.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  self->finish(CommandOutcome::failure(reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? kPreviewOverMemory
                                                                                          : kPreviewCrashed));
}

void PreviewRenderer::end_process(const char* reason) { finish(CommandOutcome::failure(reason)); }

void PreviewRenderer::finish(CommandOutcome outcome) {
  if (!reply_) return;
  CommandReply reply = std::exchange(reply_, nullptr);
  ++job_;
  if (cancel_) g_cancellable_cancel(cancel_.get());
  target_height_ = 0;
  question_open_ = false;
  waiting_html_.clear();
  // A drawn document's process is let go too: whatever it grew to goes
  // back to the system, and the next preview starts in a fresh one.
  webkit_web_view_terminate_web_process(view_);
  reply(std::move(outcome));
}

}  // namespace zun
