#pragma once
// A value shared between the command thread and the audio threads, reachable
// only under its own mutex. Nothing done inside may throw across the audio
// callbacks, so this lock has no poisoned state.
#include <mutex>
#include <utility>

namespace zun::audio {

template <class T>
class Locked {
 public:
  template <class... Args>
  explicit Locked(Args&&... args) : value_(std::forward<Args>(args)...) {}

  template <class F>
  decltype(auto) with_lock(F&& action) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(action)(value_);
  }

 private:
  std::mutex mutex_;
  T value_;
};

}  // namespace zun::audio
