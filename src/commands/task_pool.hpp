#pragma once
// A small fixed pool of worker threads for the commands that run as tasks.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zun {

class TaskPool {
 public:
  explicit TaskPool(unsigned workers = 4);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void submit(std::function<void()> work);

  // Lets the queued tasks finish and joins the workers, calling `meanwhile`
  // until the last has ended: a task may be waiting for the thread that stops
  // the pool (a dialog it asked the main thread for).
  void finish(const std::function<void()>& meanwhile);

 private:
  void worker_loop(std::stop_token stop);

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<std::function<void()>> queue_;
  std::atomic<unsigned> running_{0};
  std::vector<std::jthread> workers_;
};

}  // namespace zun
