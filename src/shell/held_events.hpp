#pragma once
// Events kept for a page that does not listen yet (a start link waits for the
// main window's page). Only the newest few per window and event are kept, so
// a flood of second launches cannot grow memory without end.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zun {

struct HeldEvent {
  std::string window;
  std::string event;
  std::string payload_json;
};

class HeldEvents {
 public:
  static constexpr std::size_t kMaxPerEvent = 4;

  // Returns true when the oldest held event of this window and event had to go.
  bool hold(HeldEvent held);
  // The held events of this window and event, oldest first; they are no longer held.
  std::vector<HeldEvent> release(std::string_view window, std::string_view event);

 private:
  std::vector<HeldEvent> held_;
};

}  // namespace zun
