#pragma once
// One top-level window as the modules see it; the shell's windows implement it.
#include <cstdint>

namespace zun {

struct WindowPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

struct WindowSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct MonitorArea {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// One top-level window. Positions and sizes are physical pixels. Main thread
// only; failures throw zun::Error with the operation's text.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void focus() = 0;
  virtual void minimize() = 0;
  virtual void unminimize() = 0;
  virtual bool is_visible() = 0;
  virtual bool is_minimized() = 0;
  virtual WindowPosition outer_position() = 0;  // top-left corner including decorations
  virtual WindowSize inner_size() = 0;          // without decorations
  virtual void set_inner_size(WindowSize size) = 0;
  virtual void set_outer_position(WindowPosition position) = 0;
  // Takes down the tooltip the page's web view shows, until the pointer moves.
  virtual void hide_tooltip() = 0;
};

}  // namespace zun
