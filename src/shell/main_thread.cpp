#include "shell/main_thread.hpp"

#include <glib.h>

#include <deque>
#include <mutex>

namespace zun {
namespace {

// One queue drained by one idle source keeps the order of posts from every
// thread, which separate idle sources would not promise. The source may run
// again inside a piece of work that runs a loop of its own (a save dialog):
// what is posted meanwhile, an agent's frames among it, goes on instead of
// waiting for the dialog to close.
class MainThreadQueue {
 public:
  void post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
    if (!scheduled_) {
      scheduled_ = true;
      GSource* source = g_idle_source_new();
      g_source_set_priority(source, G_PRIORITY_DEFAULT);
      g_source_set_can_recurse(source, TRUE);
      g_source_set_callback(source, &MainThreadQueue::drain, this, nullptr);
      g_source_attach(source, nullptr);
      g_source_unref(source);
    }
  }

 private:
  static gboolean drain(gpointer self_pointer) {
    auto* self = static_cast<MainThreadQueue*>(self_pointer);
    while (true) {
      std::function<void()> work;
      {
        std::lock_guard lock(self->mutex_);
        if (self->queue_.empty()) {
          self->scheduled_ = false;
          return G_SOURCE_REMOVE;
        }
        work = std::move(self->queue_.front());
        self->queue_.pop_front();
      }
      work();
    }
  }

  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool scheduled_ = false;
};

}  // namespace

void post_to_main_thread(std::function<void()> work) {
  static MainThreadQueue queue;
  queue.post(std::move(work));
}

void post_page_call_to_main_thread(std::function<void()> work) {
  static MainThreadQueue queue;
  queue.post(std::move(work));
}

}  // namespace zun
