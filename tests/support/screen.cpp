#include "support/screen.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "support/desktop.hpp"

namespace zun::test {
namespace {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
struct ImageDestroyer {
  void operator()(XImage* image) const { XDestroyImage(image); }
};

// A fingerprint of every pixel on the screen, or nothing when it cannot be read.
std::optional<std::size_t> screen_fingerprint(Display* display) {
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, root, &attributes) == 0) return std::nullopt;
  const std::unique_ptr<XImage, ImageDestroyer> image(XGetImage(display, root, 0, 0,
                                                                static_cast<unsigned>(attributes.width),
                                                                static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap));
  if (!image) return std::nullopt;
  const auto bytes = static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(image->height);
  return std::hash<std::string_view>{}(std::string_view(image->data, bytes));
}

}  // namespace

bool screen_settles(std::chrono::milliseconds deadline) {
  // The screen unchanged for 200 ms: a window still taking the frame changes
  // within that, and a blinking caret (600 ms a phase) mostly does not.
  constexpr int kAlikeReads = 2;
  const std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) return false;
  const auto end = std::chrono::steady_clock::now() + deadline;
  std::optional<std::size_t> last = screen_fingerprint(display.get());
  int alike = 0;
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(100ms);
    const auto now = screen_fingerprint(display.get());
    alike = now && now == last ? alike + 1 : 0;
    if (alike == kAlikeReads) return true;
    last = now;
  }
  return false;
}

void save_screen_picture(const std::string& path, const std::string& window) {
  // A call's moving level never settles: such a screen is taken as it is
  // after the few seconds a frame takes to reach it on a busy machine.
  screen_settles(4s);
  tool_output({"/usr/bin/import", "-window", window, path}, 20s);
}

}  // namespace zun::test
