#pragma once
// What the page wrote on one link and the link has not yet sent, in the order
// the page wrote it. The page writes through two ways (a command for a text,
// its scheme for a sealed envelope's bytes) that may arrive out of order, so
// each frame carries its number and leaves in the numbers' order.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>

namespace zun::agent_link {

class OutgoingFrames {
 public:
  enum class Taken { kQueued, kOverBound, kRepeated };

  explicit OutgoingFrames(std::size_t most_bytes) : most_bytes_(most_bytes) {}

  // Frame `seq` (numbered from 1 on each link). Refused when a frame of that
  // number came already, or when holding it would pass the bound.
  Taken take(std::uint64_t seq, std::string text);

  // The next frame to send, once every frame before it has come.
  std::optional<std::string> next();

  // Every frame through this number has come (0: none yet).
  std::uint64_t taken() const { return next_seq_ - 1; }
  // Bytes of frames that came in order and wait here.
  std::size_t ready_bytes() const { return ready_bytes_; }
  // Bytes held here in all, those still out of order included.
  std::size_t held_bytes() const { return ready_bytes_ + early_bytes_; }
  bool empty() const { return ready_.empty(); }

 private:
  std::size_t most_bytes_;
  std::uint64_t next_seq_ = 1;
  std::deque<std::string> ready_;
  std::map<std::uint64_t, std::string> early_;
  std::size_t ready_bytes_ = 0;
  std::size_t early_bytes_ = 0;
};

}  // namespace zun::agent_link
