#pragma once
// A global key grab on the X server, on a thread and connection of its own,
// with Xlib loaded at run time when present.
#include <functional>
#include <memory>

namespace zun {

class GlobalHotkey {
 public:
  // Grabs Alt+Space (with any NumLock and CapsLock state); `on_press` runs on
  // the listener's thread, once per press however long the key is held.
  // Throws zun::Error with the reason when there is no X server or the grab fails.
  static std::unique_ptr<GlobalHotkey> grab_alt_space(std::function<void()> on_press);
  ~GlobalHotkey();
  GlobalHotkey(const GlobalHotkey&) = delete;
  GlobalHotkey& operator=(const GlobalHotkey&) = delete;

  struct Listener;
  explicit GlobalHotkey(std::unique_ptr<Listener> listener);

 private:
  std::unique_ptr<Listener> listener_;
};

}  // namespace zun
