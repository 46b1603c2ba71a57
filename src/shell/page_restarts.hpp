#pragma once
// How often a window reloads its page after the web process died. A page that
// keeps dying would otherwise reload in a loop, spending the machine and
// never letting the person see what is wrong.
#include <chrono>
#include <cstddef>
#include <vector>

namespace zun {

class PageRestarts {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kMaxReloads = 3;
  static constexpr std::chrono::seconds kWindow{60};

  // True when the page may reload now (and counts this reload); false once
  // it already reloaded kMaxReloads times within the last kWindow.
  bool reload_allowed(Clock::time_point now);
  // The person asked for a reload: the count starts again.
  void reset() { reloads_.clear(); }

 private:
  std::vector<Clock::time_point> reloads_;
};

}  // namespace zun
