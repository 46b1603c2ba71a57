/*
 * Runs submitted work on worker threads that share one queue guarded by mutex_. finish asks the
 * workers to stop, calls meanwhile while running_ is above zero, then joins them. The destructor
 * goes the same way, which does nothing more after an earlier finish.
 */
#include "commands/task_pool.hpp"

#include <chrono>

namespace zun {

TaskPool::TaskPool(unsigned workers) {
  workers_.reserve(workers);
  running_ = workers;
  for (unsigned i = 0; i < workers; ++i) {
    workers_.emplace_back([this](std::stop_token stop) {
      worker_loop(stop);
      --running_;
    });
  }
}

TaskPool::~TaskPool() {
  finish([] {});
}

void TaskPool::finish(const std::function<void()>& meanwhile) {
  for (auto& worker : workers_) worker.request_stop();
  wake_.notify_all();
  while (running_ > 0) {
    meanwhile();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  workers_.clear();  // joins
}

void TaskPool::submit(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
  }
  wake_.notify_one();
}

void TaskPool::worker_loop(std::stop_token stop) {
  while (true) {
    std::function<void()> work;
    {
      std::unique_lock lock(mutex_);
      // After a stop request this returns false only once the queue is empty, so work already
      // queued still runs.
      if (!wake_.wait(lock, stop, [this] { return !queue_.empty(); })) return;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
  }
}

}  // namespace zun
