// Holds a global key combination on the X server the way another desktop
// program would, for the tests of a key the program cannot have. Prints
// "HOLDING" once the grab is in place, "TAKEN" when someone holds it already,
// then keeps it until its standard input closes.
//   zun-key-holder "Ctrl+Shift+K"
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "shell/key_chord.hpp"

namespace {

int errors = 0;

int count_error(Display*, XErrorEvent*) {
  ++errors;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zun-key-holder KEYS\n");
    return 2;
  }
  zun::KeyChord chord;
  try {
    chord = zun::parse_key_chord(argv[1]);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  XSetErrorHandler(count_error);
  XGrabKey(display, XKeysymToKeycode(display, chord.keysym), chord.modifiers, DefaultRootWindow(display), False,
           GrabModeAsync, GrabModeAsync);
  XSync(display, False);
  std::printf(errors == 0 ? "HOLDING\n" : "TAKEN\n");
  std::fflush(stdout);
  char byte = 0;
  while (::read(STDIN_FILENO, &byte, 1) > 0) {
  }
  XCloseDisplay(display);
  return 0;
}
