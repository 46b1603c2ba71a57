/*
 * Keeps the events of all windows in one vector in arrival order, so the first match for a window
 * and event is also the oldest.
 */
#include "shell/held_events.hpp"

#include <algorithm>

namespace zun {

bool HeldEvents::hold(HeldEvent held) {
  const auto same = [&](const HeldEvent& other) { return other.window == held.window && other.event == held.event; };
  bool dropped = false;
  // A fifth event for the same window and event finds four held; the oldest goes and the count
  // stays at four. Other pairs are left alone.
  if (static_cast<std::size_t>(std::ranges::count_if(held_, same)) >= kMaxPerEvent) {
    held_.erase(std::ranges::find_if(held_, same));
    dropped = true;
  }
  held_.push_back(std::move(held));
  return dropped;
}

std::vector<HeldEvent> HeldEvents::release(std::string_view window, std::string_view event) {
  std::vector<HeldEvent> ready;
  std::erase_if(held_, [&](HeldEvent& held) {
    if (held.window != window || held.event != event) return false;
    ready.push_back(std::move(held));
    return true;
  });
  return ready;
}

}  // namespace zun
