#include "support/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace vornic_desktop::testing_support {

namespace {

Display* dpy(void* d) { return static_cast<Display*>(d); }

std::vector<unsigned long> longs(Display* d, Window w, const char* name, Atom type) {
  Atom actual;
  int format;
  unsigned long n = 0, rest = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 4096, False, type, &actual, &format, &n, &rest, &data) ==
          Success &&
      data != nullptr) {
    auto* v = reinterpret_cast<unsigned long*>(data);
    out.assign(v, v + n);
    XFree(data);
  }
  return out;
}

}  // namespace

X11Windows::X11Windows() : display_(XOpenDisplay(nullptr)) {}

X11Windows::~X11Windows() {
  if (display_) XCloseDisplay(dpy(display_));
}

std::vector<unsigned long> X11Windows::windows_of(pid_t pid) {
  Display* d = dpy(display_);
  std::vector<unsigned long> out;
  for (unsigned long w : longs(d, DefaultRootWindow(d), "_NET_CLIENT_LIST", XA_WINDOW)) {
    auto pids = longs(d, w, "_NET_WM_PID", XA_CARDINAL);
    if (!pids.empty() && static_cast<pid_t>(pids[0]) == pid) out.push_back(w);
  }
  return out;
}

std::string X11Windows::title(unsigned long w) {
  Display* d = dpy(display_);
  Atom type;
  int format;
  unsigned long n = 0, rest = 0;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                         XInternAtom(d, "UTF8_STRING", False), &type, &format, &n, &rest, &data) == Success &&
      data != nullptr) {
    out.assign(reinterpret_cast<char*>(data), n);
    XFree(data);
  }
  return out;
}

void X11Windows::close(unsigned long w) {
  Display* d = dpy(display_);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "_NET_CLOSE_WINDOW", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = CurrentTime;
  e.xclient.data.l[1] = 2;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(d);
}

}  // namespace vornic_desktop::testing_support
