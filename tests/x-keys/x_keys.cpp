// Types keys into a program's window through the X server's test extension, the way a keyboard or a
// scanner in keyboard mode reaches it: through the server and the toolkit, at the cadence asked,
// whatever the cost of a WebDriver key action on a loaded machine.
//
//   vorena-x-keys PID GAP_MS KEYSYM...     e.g. vorena-x-keys 4242 2 2 0 0 0 Return
//
// The window is the largest viewable top-level one whose _NET_WM_PID is PID; it is given the input
// focus first. Exits 0 once the server has the events, 1 with a line on stderr otherwise.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

int fail(const std::string& line) {
  std::fprintf(stderr, "vorena-x-keys: %s\n", line.c_str());
  return 1;
}

long windowPid(Display* display, Window window, Atom pidAtom) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr && type == XA_CARDINAL && format == 32 && count == 1)
    pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  if (data) XFree(data);
  return pid;
}

Window windowOf(Display* display, long pid) {
  Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
  if (pidAtom == None) return None;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return None;
  Window best = None;
  long bestArea = 0;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    long area = static_cast<long>(attributes.width) * attributes.height;
    if (windowPid(display, children[i], pidAtom) == pid && area > bestArea) {
      best = children[i];
      bestArea = area;
    }
  }
  if (children) XFree(children);
  return best;
}

bool focusIsOn(Display* display, Window window) {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  return focus == window;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return fail("usage: vorena-x-keys PID GAP_MS KEYSYM...");
  const long pid = std::strtol(argv[1], nullptr, 10);
  const long gapMs = std::strtol(argv[2], nullptr, 10);
  if (pid <= 0 || gapMs < 0) return fail("PID and GAP_MS must be numbers");

  Display* display = XOpenDisplay(nullptr);
  if (!display) return fail("no X display");
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event, &error, &major, &minor)) return fail("the X server has no XTEST");

  struct Key {
    KeyCode code;
    bool shifted;
  };
  std::vector<Key> keys;
  for (int i = 3; i < argc; ++i) {
    KeySym symbol = XStringToKeysym(argv[i]);
    KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
    if (code == 0) return fail(std::string("no key for ") + argv[i]);
    keys.push_back({code, XkbKeycodeToKeysym(display, code, 0, 0) != symbol});
  }

  Window window = windowOf(display, pid);
  if (window == None) return fail("no window of process " + std::to_string(pid));
  // Without a window manager nothing gives a window the focus; the toolkit follows the server's.
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  for (int i = 0; i < 100 && !focusIsOn(display, window); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!focusIsOn(display, window)) return fail("the window did not take the focus");

  const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
  for (const Key& key : keys) {
    if (key.shifted) XTestFakeKeyEvent(display, shift, True, CurrentTime);
    XTestFakeKeyEvent(display, key.code, True, CurrentTime);
    XTestFakeKeyEvent(display, key.code, False, CurrentTime);
    if (key.shifted) XTestFakeKeyEvent(display, shift, False, CurrentTime);
    XFlush(display);
    if (gapMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
  }
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}
