/*
 * Each setter goes through change(), so only a change of openness moves the epoch: pressing while
 * muted does not.
 */
#include "audio/ptt.hpp"

namespace zun::audio {

void GateState::set_pressed(bool pressed) {
  change([&](PttGate& gate) { gate.pressed = pressed; });
}

void GateState::set_muted(bool muted) {
  change([&](PttGate& gate) { gate.muted = muted; });
}

void GateState::configure(VoiceInputMode mode, bool muted) {
  change([&](PttGate& gate) {
    gate.mode = mode;
    gate.pressed = false;
    gate.muted = muted;
  });
}

}  // namespace zun::audio
