// The system tray of older X11 desktops, for tests: takes the tray selection,
// embeds every icon that asks to dock (the XEmbed protocol) and prints
// "DOCKED <window>" for each. Runs until killed.
#include <X11/Xlib.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

// Both values are 0 but belong to different messages: this one is compared with data.l[1] of an
// incoming opcode message, the other is sent in data.l[1] of the _XEMBED reply.
constexpr long kRequestDock = 0;
constexpr long kEmbeddedNotify = 0;

// An icon may be gone by the time its request is read: skip it.
bool g_failed = false;
// Replaces Xlib's default handler, which would end the process on the first protocol error; the
// return value is ignored.
int note_failure(Display*, XErrorEvent*) {
  g_failed = true;
  return 0;
}

void send_client_message(Display* display, Window target, long event_mask, const char* type,
                         std::array<long, 5> data) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = target;
  event.xclient.message_type = XInternAtom(display, type, False);
  event.xclient.format = 32;
  // Format 32 data is passed to Xlib as longs, even where a long has 64 bits.
  for (std::size_t i = 0; i < data.size(); ++i) event.xclient.data.l[i] = data[i];
  XSendEvent(display, target, False, event_mask, &event);
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fputs("xembed-tray: no display\n", stderr);
    return 1;
  }
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  XSetErrorHandler(note_failure);
  const Window tray = XCreateSimpleWindow(display, root, 0, 0, 240, 32, 0, 0, 0);
  XSelectInput(display, tray, SubstructureNotifyMask);
  XMapWindow(display, tray);

  const Atom selection = XInternAtom(display, ("_NET_SYSTEM_TRAY_S" + std::to_string(screen)).c_str(), False);
  const Atom opcode = XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False);
  XSetSelectionOwner(display, selection, tray, CurrentTime);
  // XSetSelectionOwner does not report whether it took effect, so ownership is read back before
  // anything is announced.
  if (XGetSelectionOwner(display, selection) != tray) {
    std::fputs("xembed-tray: another tray owns the selection\n", stderr);
    return 1;
  }
  send_client_message(display, root, StructureNotifyMask, "MANAGER",
                      {CurrentTime, static_cast<long>(selection), static_cast<long>(tray), 0, 0});
  XFlush(display);
  // The flushes on both sides make sure the announcement has left before READY appears, and that a
  // reader on a pipe sees it at once.
  std::puts("READY");
  std::fflush(stdout);

  int next_x = 0;
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    // SubstructureNotifyMask also brings events about the tray's children here; they are dropped.
    if (event.type != ClientMessage || event.xclient.message_type != opcode ||
        event.xclient.data.l[1] != kRequestDock) {
      continue;
    }
    const auto icon = static_cast<Window>(event.xclient.data.l[2]);
    g_failed = false;
    XReparentWindow(display, icon, tray, next_x, 0);
    send_client_message(display, icon, NoEventMask, "_XEMBED",
                        {CurrentTime, kEmbeddedNotify, 0, static_cast<long>(tray), 0});
    XMapWindow(display, icon);
    // Errors arrive asynchronously. This waits until the server has handled the requests above, so
    // g_failed, cleared before them, covers this icon.
    XSync(display, False);
    if (g_failed) continue;
    // Only a docked icon uses up a slot: after one at x=0, a failed second leaves x=32 for the
    // third.
    next_x += 32;
    std::printf("DOCKED %lu\n", static_cast<unsigned long>(icon));
    std::fflush(stdout);
  }
}
