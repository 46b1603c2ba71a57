/*
 * Keeps a map of handler ids per window under one mutex, and reports when a window starts to
 * listen to an event. Windows are added on their first listen and removed by clear_window;
 * unlisten takes out a single id.
 */
#include "shell/event_listeners.hpp"

#include <algorithm>

namespace zun {

void EventListeners::on_first_listener(FirstListener callback) {
  std::lock_guard lock(mutex_);
  first_listener_ = std::move(callback);
}

void EventListeners::listen(const std::string& window, const std::string& event, std::uint64_t handler_id) {
  // The callback is copied under the lock and called after it is released. It may therefore call
  // back into this object, which would deadlock on the non-recursive mutex otherwise.
  FirstListener notify;
  {
    std::lock_guard lock(mutex_);
    auto& handlers = handlers_[window];
    // Checked before the insertion, or the new entry would count as an earlier listener. Once the
    // last handler of an event is gone, the next one counts as first again.
    const bool first = std::ranges::none_of(handlers, [&](const auto& entry) { return entry.second == event; });
    handlers.insert_or_assign(handler_id, event);
    if (first) notify = first_listener_;
  }
  if (notify) notify(window, event);
}

void EventListeners::unlisten(const std::string& window, std::uint64_t handler_id) {
  std::lock_guard lock(mutex_);
  const auto found = handlers_.find(window);
  if (found != handlers_.end()) found->second.erase(handler_id);
}

void EventListeners::clear_window(const std::string& window) {
  std::lock_guard lock(mutex_);
  handlers_.erase(window);
}

bool EventListeners::is_listening(std::string_view window, std::string_view event) const {
  std::lock_guard lock(mutex_);
  const auto found = handlers_.find(window);
  if (found == handlers_.end()) return false;
  return std::ranges::any_of(found->second, [&](const auto& entry) { return entry.second == event; });
}

}  // namespace zun
