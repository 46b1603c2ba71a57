#pragma once
// Events for one page gathered within one main-loop turn, handed to the page
// in a single script call: one call per microphone frame or rendered chunk
// costs the web process a round of IPC and script entry each, where one call
// for everything queued costs it once.
#include <glib.h>

#include <string>
#include <vector>

namespace zun {

struct QueuedEvent {
  std::string event;
  std::string payload_json;
};

class EventBatch {
 public:
  // Returns true when the batch was empty: the caller schedules one delivery.
  bool add(std::string event, std::string payload_json);
  // Everything queued, oldest first; the batch is empty afterwards.
  std::vector<QueuedEvent> take();
  bool empty() const { return queued_.empty(); }

 private:
  std::vector<QueuedEvent> queued_;
};

// The arguments of kEventBatchDispatchBody: `count`, and `batch` holding
// {event, payload} under the keys "0".."count-1" (the script call takes
// numbers, strings and dictionaries only, no arrays). Floating reference.
GVariant* pack_event_batch(const std::vector<QueuedEvent>& events);

}  // namespace zun
