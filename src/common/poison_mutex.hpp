#pragma once
// A lock that remembers when its holder failed unexpectedly. An ordinary
// zun::Error thrown inside is a normal failure and leaves the lock usable; any
// other exception leaves the guarded state suspect, so later lockers fail.
#include <mutex>
#include <type_traits>
#include <utility>

#include "common/error.hpp"

namespace zun {

inline constexpr const char* kPoisonedLockText = "poisoned lock: another task failed inside";

template <class T>
class PoisonableMutex {
 public:
  template <class... Args>
  explicit PoisonableMutex(Args&&... args) : value_(std::forward<Args>(args)...) {}

  template <class F>
  decltype(auto) with_lock(F&& action) {
    std::lock_guard lock(mutex_);
    if (poisoned_) throw Error(kPoisonedLockText);
    try {
      return std::forward<F>(action)(value_);
    } catch (const Error&) {
      throw;
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

  bool poisoned() const {
    std::lock_guard lock(mutex_);
    return poisoned_;
  }

 private:
  mutable std::mutex mutex_;
  bool poisoned_ = false;
  T value_;
};

}  // namespace zun
