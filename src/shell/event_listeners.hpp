#pragma once
// Which events each window's page has subscribed to. A page load clears the
// window's subscriptions; a first subscription can release held events.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace zun {

class EventListeners {
 public:
  using FirstListener = std::function<void(const std::string& window, const std::string& event)>;

  // Called (outside the lock) when a window gains its first listener of an event.
  void on_first_listener(FirstListener callback);

  void listen(const std::string& window, const std::string& event, std::uint64_t handler_id);
  void unlisten(const std::string& window, std::uint64_t handler_id);
  void clear_window(const std::string& window);
  bool is_listening(std::string_view window, std::string_view event) const;

 private:
  mutable std::mutex mutex_;
  // window -> handler id -> event
  std::map<std::string, std::map<std::uint64_t, std::string>, std::less<>> handlers_;
  FirstListener first_listener_;
};

}  // namespace zun
