/*
 * Puts numbered frames back in order: take() parks a frame that came ahead of its turn, and next()
 * hands out only the unbroken run, so one missing number holds back all later ones.
 */
#include "agent_link/outgoing.hpp"

#include <utility>

namespace zun::agent_link {

OutgoingFrames::Taken OutgoingFrames::take(std::uint64_t seq, std::string text) {
  if (seq < next_seq_ || early_.contains(seq)) return Taken::kRepeated;
  // A frame that fills the bound exactly is still taken; a refusal changes nothing, so the same
  // number may be offered again.
  if (held_bytes() + text.size() > most_bytes_) return Taken::kOverBound;
  if (seq != next_seq_) {
    early_bytes_ += text.size();
    early_.emplace(seq, std::move(text));
    return Taken::kQueued;
  }
  ready_bytes_ += text.size();
  ready_.push_back(std::move(text));
  // With 1 taken and 3 parked, frame 2 moves this to 3; the loop then releases 3 and stops at 4.
  ++next_seq_;
  // Frames that came early now follow in order.
  for (auto found = early_.find(next_seq_); found != early_.end(); found = early_.find(next_seq_)) {
    early_bytes_ -= found->second.size();
    ready_bytes_ += found->second.size();
    ready_.push_back(std::move(found->second));
    early_.erase(found);
    ++next_seq_;
  }
  return Taken::kQueued;
}

std::optional<std::string> OutgoingFrames::next() {
  if (ready_.empty()) return std::nullopt;
  std::string text = std::move(ready_.front());
  ready_.pop_front();
  ready_bytes_ -= text.size();
  return text;
}

}  // namespace zun::agent_link
