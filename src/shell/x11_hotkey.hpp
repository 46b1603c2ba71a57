#pragma once
// A global key grab on the X server, on a thread and connection of its own,
// with Xlib loaded at run time when present.
#include <functional>
#include <memory>

#include "common/error.hpp"
#include "shell/key_chord.hpp"

namespace zun {

// Another X client already holds the combination.
class KeyTakenError : public Error {
 public:
  using Error::Error;
};

class GlobalHotkey {
 public:
  struct Handlers {
    std::function<void()> on_press;    // once per press however long the key is held
    std::function<void()> on_release;  // may be empty
  };

  // Grabs the chord (with any NumLock and CapsLock state); the handlers run on
  // the listener's thread. Throws KeyTakenError when another client holds it,
  // zun::Error for any other reason (no X server, no such key on the keyboard).
  static std::unique_ptr<GlobalHotkey> grab(const KeyChord& chord, Handlers handlers);
  ~GlobalHotkey();
  GlobalHotkey(const GlobalHotkey&) = delete;
  GlobalHotkey& operator=(const GlobalHotkey&) = delete;

  const KeyChord& chord() const;

  struct Listener;
  explicit GlobalHotkey(std::unique_ptr<Listener> listener);

 private:
  std::unique_ptr<Listener> listener_;
};

}  // namespace zun
