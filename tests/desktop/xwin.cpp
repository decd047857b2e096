// xwin destroy WINDOW | xwin unfullscreen WINDOW: what another client may do
// to the game window, for the tests. destroy destroys the window (not the
// kill of its owner's connection that xkill makes); unfullscreen asks the
// window manager to end its full screen, as the window manager's own key
// does. Exit 0 once the server has taken the request.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "destroy") != 0 && std::strcmp(argv[1], "unfullscreen") != 0)) {
    std::fprintf(stderr, "usage: xwin destroy|unfullscreen WINDOW\n");
    return 2;
  }
  char* end = nullptr;
  const unsigned long id = std::strtoul(argv[2], &end, 0);
  if (!end || *end || id == 0) {
    std::fprintf(stderr, "xwin: not a window id: %s\n", argv[2]);
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "xwin: no display\n");
    return 1;
  }
  const Window w = static_cast<Window>(id);
  if (std::strcmp(argv[1], "destroy") == 0) {
    XDestroyWindow(d, w);
  } else {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 0;  // remove
    e.xclient.data.l[1] = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False));
    e.xclient.data.l[3] = 2;  // from a pager or the like, as a window manager's key
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  }
  XSync(d, False);
  XCloseDisplay(d);
  return 0;
}
