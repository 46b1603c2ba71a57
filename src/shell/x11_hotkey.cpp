/*
 * Grabs one key chord on the X server and calls handlers when it goes down and up. grab() binds
 * Xlib at run time, starts a Listener thread and waits on a promise until that thread reports
 * whether the grab worked. The thread opens its own X connection, grabs the chord, then polls that
 * connection and a wake pipe. Destroying the GlobalHotkey destroys its Listener, which writes to
 * the pipe and joins the thread, so no handler runs afterwards.
 */
#include "shell/x11_hotkey.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "common/error.hpp"

namespace zun {
namespace {

// decltype only names the functions, so the headers give the pointers their types while the
// addresses come from dlsym.
struct Xlib {
  void* handle = nullptr;
  decltype(&::XOpenDisplay) open_display = nullptr;
  decltype(&::XCloseDisplay) close_display = nullptr;
  decltype(&::XDefaultRootWindow) default_root = nullptr;
  decltype(&::XKeysymToKeycode) keysym_to_keycode = nullptr;
  decltype(&::XGrabKey) grab_key = nullptr;
  decltype(&::XUngrabKey) ungrab_key = nullptr;
  decltype(&::XSync) sync = nullptr;
  decltype(&::XSetErrorHandler) set_error_handler = nullptr;
  decltype(&::XPending) pending = nullptr;
  decltype(&::XNextEvent) next_event = nullptr;
  decltype(&::XConnectionNumber) connection_number = nullptr;
  decltype(&::XkbSetDetectableAutoRepeat) detectable_auto_repeat = nullptr;

  static const Xlib& load() {
    // Initialised once even when threads race here. The handle is not closed, so the pointers stay
    // valid; a missing library leaves it null, which grab() turns into an error.
    static const Xlib lib = [] {
      Xlib loaded;
      loaded.handle = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
      if (!loaded.handle) return loaded;
      const auto bind = [&](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(loaded.handle, name));
      };
      bind(loaded.open_display, "XOpenDisplay");
      bind(loaded.close_display, "XCloseDisplay");
      bind(loaded.default_root, "XDefaultRootWindow");
      bind(loaded.keysym_to_keycode, "XKeysymToKeycode");
      bind(loaded.grab_key, "XGrabKey");
      bind(loaded.ungrab_key, "XUngrabKey");
      bind(loaded.sync, "XSync");
      bind(loaded.set_error_handler, "XSetErrorHandler");
      bind(loaded.pending, "XPending");
      bind(loaded.next_event, "XNextEvent");
      bind(loaded.connection_number, "XConnectionNumber");
      bind(loaded.detectable_auto_repeat, "XkbSetDetectableAutoRepeat");
      return loaded;
    }();
    return lib;
  }

  // detectable_auto_repeat is left out because run() tests it before calling it.
  bool complete() const {
    return open_display && close_display && default_root && keysym_to_keycode && grab_key && ungrab_key && sync &&
           set_error_handler && pending && next_event && connection_number;
  }
};

// The error handler is process-wide: while we grab, errors on our connection
// are counted and every other connection's errors go to the handler before us.
std::mutex grab_mutex;
// Set under grab_mutex for the length of one grab; null otherwise, so trap_error then matches no
// connection.
Display* grabbing_display = nullptr;
int grab_errors = 0;
XErrorHandler previous_handler = nullptr;

// Xlib's default handler ends the process, so without this trap a chord held by another client
// would take the program down.
int trap_error(Display* display, XErrorEvent* event) {
  if (display == grabbing_display) {
    ++grab_errors;
    return 0;
  }
  return previous_handler ? previous_handler(display, event) : 0;
}

// The chord also while NumLock (Mod2) or CapsLock (Lock) is on.
constexpr std::array<unsigned, 4> kLockVariants = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

}  // namespace

struct GlobalHotkey::Listener {
  KeyChord chord;
  Handlers handlers;
  // Read end, then write end; -1 means not open, which the destructor skips when pipe2 failed.
  std::array<int, 2> wake{-1, -1};
  std::thread thread;

  // The order matters: wake the thread, join it, and only then close the descriptors it polls. A
  // handler must not destroy its own GlobalHotkey, since the thread would then join itself.
  ~Listener() {
    if (wake[1] >= 0) {
      const char stop = 1;
      [[maybe_unused]] const auto written = ::write(wake[1], &stop, 1);
    }
    if (thread.joinable()) thread.join();
    for (int fd : wake)
      if (fd >= 0) ::close(fd);
  }

  // Runs on the listener's thread. Each early return settles the promise with an error first,
  // because grab() blocks on it.
  void run(std::promise<void> grabbed) {
    const Xlib& x = Xlib::load();
    Display* display = x.open_display(nullptr);
    if (!display) {
      grabbed.set_exception(std::make_exception_ptr(Error("no X server")));
      return;
    }
    const Window root = x.default_root(display);
    const KeyCode key = x.keysym_to_keycode(display, chord.keysym);
    if (key == 0) {
      x.close_display(display);
      grabbed.set_exception(std::make_exception_ptr(Error("no key on this keyboard gives " + chord.text)));
      return;
    }
    {
      std::lock_guard lock(grab_mutex);
      grabbing_display = display;
      grab_errors = 0;
      previous_handler = x.set_error_handler(trap_error);
      // With Control (4) as the modifier this grabs 4, 6, 20 and 22, since the server matches the
      // modifier state exactly.
      for (unsigned variant : kLockVariants) {
        x.grab_key(display, key, chord.modifiers | variant, root, False, GrabModeAsync, GrabModeAsync);
      }
      // Grab requests are buffered and their errors arrive later; the round trip brings them in
      // while trap_error is still installed.
      x.sync(display, False);
      x.set_error_handler(previous_handler);
      grabbing_display = nullptr;
      if (grab_errors > 0) {
        // Whatever part of the grab went through goes with the connection.
        x.close_display(display);
        grabbed.set_exception(
            std::make_exception_ptr(KeyTakenError(chord.text + " is already grabbed by another program")));
        return;
      }
    }
    // Held keys repeat as presses only, so a held key is one press and one
    // release; the flag below drops the repeats where the server cannot.
    if (x.detectable_auto_repeat) x.detectable_auto_repeat(display, True, nullptr);
    grabbed.set_value();

    bool held = false;
    while (true) {
      pollfd fds[2] = {{x.connection_number(display), POLLIN, 0}, {wake[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) break;
      // Drained until empty, because poll cannot see events Xlib has already read from the socket.
      while (x.pending(display) > 0) {
        XEvent event;
        x.next_event(display, &event);
        if (event.type == KeyPress && event.xkey.keycode == key) {
          // Three presses and one release of a held key give one on_press and one on_release.
          if (!held && handlers.on_press) handlers.on_press();
          held = true;
        } else if (event.type == KeyRelease && event.xkey.keycode == key) {
          if (held && handlers.on_release) handlers.on_release();
          held = false;
        }
      }
    }
    for (unsigned variant : kLockVariants) x.ungrab_key(display, key, chord.modifiers | variant, root);
    x.close_display(display);
  }
};

GlobalHotkey::GlobalHotkey(std::unique_ptr<Listener> listener) : listener_(std::move(listener)) {}

GlobalHotkey::~GlobalHotkey() = default;

const KeyChord& GlobalHotkey::chord() const { return listener_->chord; }

std::unique_ptr<GlobalHotkey> GlobalHotkey::grab(const KeyChord& chord, Handlers handlers) {
  const Xlib& x = Xlib::load();
  if (!x.handle) throw Error("no X11 library (libX11.so.6)");
  if (!x.complete()) throw Error("the X11 library lacks an entry point");
  auto listener = std::make_unique<Listener>();
  listener->chord = chord;
  listener->handlers = std::move(handlers);
  if (::pipe2(listener->wake.data(), O_CLOEXEC) != 0) throw Error("cannot create the shortcut's wake pipe");
  std::promise<void> grabbed;
  auto ready = grabbed.get_future();
  // The thread borrows the Listener; its destructor joins the thread before the memory goes, also
  // when ready.get() throws.
  Listener* raw = listener.get();
  listener->thread = std::thread([raw, grabbed = std::move(grabbed)]() mutable { raw->run(std::move(grabbed)); });
  ready.get();  // throws the grab's failure; the thread has ended then
  return std::make_unique<GlobalHotkey>(std::move(listener));
}

}  // namespace zun
