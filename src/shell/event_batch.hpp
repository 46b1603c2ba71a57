#pragma once
// Events for one page gathered within one main-loop turn, handed to the page
// in a single script call: one call per microphone frame or rendered chunk
// costs the web process a round of IPC and script entry each, where one call
// for everything queued costs it once.
#include <glib.h>

#include <cstddef>

#include <string>
#include <string_view>
#include <vector>

namespace zun {

// The sound threads post these every 20 ms (a microphone frame, a rendered
// chunk). One of them may wait two of those periods for the next two to
// travel with it: the page gets sound 40 ms later at most, for a third as
// many script calls. Each call wakes the web process and the threads that
// carry it there, and through a call those wakes, not the script, were most
// of its cost: at 20 ms a call took 22 % of a core, at 40 ms 17 % (make
// bench). Any other event goes at the end of the current turn and takes the
// waiting ones with it.
inline constexpr unsigned kPacedEventWaitMs = 40;
bool is_paced_event(std::string_view event);

// The page sends each microphone frame from a queue that holds 32 and refuses
// the 33rd; it drains between script calls, not within one. A main loop held
// back for a second has more than that waiting, so it goes in several calls.
inline constexpr std::size_t kMaxEventsPerCall = 16;

struct QueuedEvent {
  std::string event;
  std::string payload_json;
};

// What the caller does after adding an event: nothing (the delivery already
// scheduled takes it), or (re)schedule the one delivery of the batch.
enum class Delivery { kAlreadyScheduled, kAfterPacedWait, kAtTurnEnd };

class EventBatch {
 public:
  Delivery add(std::string event, std::string payload_json);
  // The oldest kMaxEventsPerCall queued events, for one script call; the
  // caller takes again while the batch is not empty.
  std::vector<QueuedEvent> take();
  bool empty() const { return queued_.empty(); }

 private:
  std::vector<QueuedEvent> queued_;
  bool waiting_for_pace_ = false;
};

// The arguments of kEventBatchDispatchBody: `count`, and `batch` holding
// {event, payload} under the keys "0".."count-1" (the script call takes
// numbers, strings and dictionaries only, no arrays). Floating reference.
GVariant* pack_event_batch(const std::vector<QueuedEvent>& events);

}  // namespace zun
