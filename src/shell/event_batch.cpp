/*
 * Queues events for a page and tells the caller when to deliver them. Each add answers with what
 * to schedule, take removes a bounded group from the front, and pack_event_batch turns such a
 * group into script arguments. The queue and the pace flag have no lock here, so calls on one
 * batch must not overlap.
 */
#include "shell/event_batch.hpp"

#include <iterator>
#include <string>
#include <utility>

namespace zun {

bool is_paced_event(std::string_view event) {
  return event == "zun://audio-capture" || event == "zun://audio-rendered";
}

Delivery EventBatch::add(std::string event, std::string payload_json) {
  const bool first = queued_.empty();
  const bool paced = is_paced_event(event);
  queued_.push_back({std::move(event), std::move(payload_json)});
  // A paced event into an empty queue gives kAfterPacedWait, and a second paced one changes
  // nothing. An ordinary event then gives kAtTurnEnd and clears the flag, so the delivery is moved
  // forward once and later events ride along.
  if (!first && (paced || !waiting_for_pace_)) return Delivery::kAlreadyScheduled;
  waiting_for_pace_ = paced;
  return paced ? Delivery::kAfterPacedWait : Delivery::kAtTurnEnd;
}

std::vector<QueuedEvent> EventBatch::take() {
  // Cleared even when events stay behind. With 40 queued, successive takes give 16, 16 and 8; an
  // add in between sees a queue that is not empty and answers kAlreadyScheduled, so it relies on
  // the caller to go on taking.
  waiting_for_pace_ = false;
  if (queued_.size() <= kMaxEventsPerCall) return std::exchange(queued_, {});
  const auto end = queued_.begin() + static_cast<std::ptrdiff_t>(kMaxEventsPerCall);
  std::vector<QueuedEvent> first(std::make_move_iterator(queued_.begin()), std::make_move_iterator(end));
  queued_.erase(queued_.begin(), end);
  return first;
}

GVariant* pack_event_batch(const std::vector<QueuedEvent>& events) {
  GVariantBuilder batch;
  g_variant_builder_init(&batch, G_VARIANT_TYPE_VARDICT);
  for (std::size_t index = 0; index < events.size(); ++index) {
    GVariantBuilder one;
    g_variant_builder_init(&one, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&one, "{sv}", "event", g_variant_new_string(events[index].event.c_str()));
    g_variant_builder_add(&one, "{sv}", "payload", g_variant_new_string(events[index].payload_json.c_str()));
    // The builder copies the key, so the temporary string need not outlive this statement.
    g_variant_builder_add(&batch, "{sv}", std::to_string(index).c_str(), g_variant_builder_end(&one));
  }
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "count", g_variant_new_int64(static_cast<gint64>(events.size())));
  g_variant_builder_add(&arguments, "{sv}", "batch", g_variant_builder_end(&batch));
  return g_variant_builder_end(&arguments);
}

}  // namespace zun
