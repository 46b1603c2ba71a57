#pragma once
// The microphone gate: hands-free or push-to-talk, pressed, muted, and the
// epoch that counts every change of its openness. Shared by the engine's
// commands and every capture callback.
#include <cstdint>
#include <memory>

#include "audio/locked.hpp"

namespace zun::audio {

enum class VoiceInputMode { hands_free, push_to_talk };

struct PttGate {
  VoiceInputMode mode = VoiceInputMode::hands_free;
  bool pressed = false;
  bool muted = false;

  bool open() const { return !muted && (mode == VoiceInputMode::hands_free || pressed); }
};

// The gate with its epoch. The epoch only ever grows, by one per change of
// openness, so a capture buffer can tell that the gate moved under it.
class GateState {
 public:
  const PttGate& gate() const { return gate_; }
  std::uint64_t epoch() const { return epoch_; }

  void set_pressed(bool pressed);
  void set_muted(bool muted);
  // A session start: the mode and mute of its options, not pressed.
  void configure(VoiceInputMode mode, bool muted);

 private:
  template <class Change>
  void change(Change&& apply) {
    const bool was_open = gate_.open();
    apply(gate_);
    if (gate_.open() != was_open) ++epoch_;
  }

  PttGate gate_;
  std::uint64_t epoch_ = 0;
};

using SharedGate = std::shared_ptr<Locked<GateState>>;

}  // namespace zun::audio
