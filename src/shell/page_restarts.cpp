/*
 * Counts reloads over a sliding window: expired times are dropped first, and refusals are not
 * recorded.
 */
#include "shell/page_restarts.hpp"

namespace zun {

bool PageRestarts::reload_allowed(Clock::time_point now) {
  std::erase_if(reloads_, [&](Clock::time_point at) { return now - at >= kWindow; });
  if (reloads_.size() >= kMaxReloads) return false;
  reloads_.push_back(now);
  return true;
}

}  // namespace zun
