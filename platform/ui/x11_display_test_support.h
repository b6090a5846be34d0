#pragma once

// Test support for windows on screen, with plain Xlib so that a test can also
// watch another process's windows: a private X server (Xvfb, with openbox
// drawing window frames when pictures are asked for), the top-level windows
// on it, screen capture and PNG files. Header only, so that none of it ends
// up in the updater.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/png_writer_test_support.h"

namespace Platform::Ui::Testing {

inline bool HasProgram(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Starts a helper program that ends with the test process, even when the
// test crashes. `output` (if not -1) becomes its standard output and error;
// `keep` stays open in it.
inline pid_t Spawn(const std::vector<std::string>& args, int output = -1, int keep = -1) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(127);
  if (output >= 0) {
    dup2(output, 1);
    dup2(output, 2);
  }
  for (int fd = 3; fd < 1024; ++fd) {
    if (fd != keep) close(fd);
  }
  execvp(argv[0], argv.data());
  _exit(127);
}

inline void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// Whether pictures for the documentation are asked for (HALCYON_SCREENSHOT_DIR).
inline bool PicturesWanted() {
  const char* pictures = std::getenv("HALCYON_SCREENSHOT_DIR");
  return pictures && *pictures;
}

// Where the tests write their pictures: HALCYON_SCREENSHOT_DIR, else
// build/bin/screenshots. Made when missing.
inline std::string ScreenshotDirectory() {
  const std::string dir =
      PicturesWanted() ? std::getenv("HALCYON_SCREENSHOT_DIR") : HALCYON_BIN_DIR "/screenshots";
  for (size_t slash = dir.find('/', 1); slash != std::string::npos;
       slash = dir.find('/', slash + 1)) {
    mkdir(dir.substr(0, slash).c_str(), 0755);
  }
  mkdir(dir.c_str(), 0755);
  return dir;
}

// An Xvfb of the test process's own on a free display number, which it
// reports itself (-displayfd), so parallel tests never collide. DISPLAY is
// pointed at it. openbox draws the window frames when pictures are asked for.
class XServer {
 public:
  XServer() {
    if (!HasProgram("Xvfb")) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    server_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x600x24",
                     "-nolisten", "tcp", "-dpi", "96"},
                    -1, fds[1]);
    close(fds[1]);
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    char c;
    while (server_ > 0 && poll(&ready, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') {
      number += c;
    }
    close(fds[0]);
    if (number.empty()) {
      Stop(server_);
      server_ = -1;
      return;
    }
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
    // openbox now and then never mapped a window that was shown while it
    // started, so only the pictures for the documentation get frames.
    if (PicturesWanted() && HasProgram("openbox")) {
      // Its complaints about missing menus are no concern of the tests.
      const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
      windowManager_ = Spawn({"openbox", "--sm-disable"}, quiet);
      close(quiet);
    }
  }

  ~XServer() {
    Stop(windowManager_);
    Stop(server_);
  }

  bool Running() const { return !display_.empty(); }
  const std::string& Display() const { return display_; }
  bool HasWindowManager() const { return windowManager_ > 0; }

  // Waits until the window manager has announced itself on the root window.
  bool WaitForWindowManager(::Display* display) const {
    if (!HasWindowManager() || !display) return false;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    for (int i = 0; i < 100; ++i) {
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char* data = nullptr;
      XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                         &format, &count, &after, &data);
      if (data) XFree(data);
      if (count == 1) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  pid_t server_ = -1;
  pid_t windowManager_ = -1;
  std::string display_;
};

// The one server of the test process, started on first use.
inline XServer& TestXServer() {
  static XServer server;
  return server;
}

// The desktop behind the windows, in one calm colour.
inline void PaintDesktop(::Display* display) {
  const Window root = DefaultRootWindow(display);
  XSetWindowBackground(display, root, 0x3a6ea5);
  XClearWindow(display, root);
  XSync(display, False);
}

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

inline Rect Union(const Rect& a, const Rect& b) {
  const int x = std::min(a.x, b.x), y = std::min(a.y, b.y);
  return {x, y, std::max(a.x + a.w, b.x + b.w) - x, std::max(a.y + a.h, b.y + b.h) - y};
}

inline Rect Intersection(const Rect& a, const Rect& b) {
  const int x = std::max(a.x, b.x), y = std::max(a.y, b.y);
  const int right = std::min(a.x + a.w, b.x + b.w), bottom = std::min(a.y + a.h, b.y + b.h);
  return {x, y, std::max(0, right - x), std::max(0, bottom - y)};
}

// A connection for watching other programs' windows, which may go away at any
// moment: an error about a window that has gone is ignored rather than ending
// the test process.
inline ::Display* OpenWatchingDisplay(const std::string& name) {
  XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
  return XOpenDisplay(name.c_str());
}

// The window on screen with its frame: the child of the root window holding it.
inline Rect FrameOf(::Display* display, Window w) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  while (w && XQueryTree(display, w, &root, &parent, &children, &count)) {
    if (children) XFree(children);
    if (parent == root) break;
    w = parent;
  }
  XWindowAttributes a{};
  XGetWindowAttributes(display, w, &a);
  return {a.x, a.y, a.width, a.height};
}

// The window's own area on the screen, without a frame.
inline Rect ClientOf(::Display* display, Window w) {
  XWindowAttributes a{};
  XGetWindowAttributes(display, w, &a);
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(display, w, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  return {x, y, a.width, a.height};
}

// A program's window as it stands on the screen.
struct TopLevel {
  Window client = 0;  // the program's own window
  Rect frame;         // with the window manager's frame, when there is one
  Rect clientArea;
};

inline bool HasProperty(::Display* display, Window w, Atom property) {
  int count = 0;
  Atom* properties = XListProperties(display, w, &count);
  const bool found =
      properties && std::find(properties, properties + count, property) != properties + count;
  if (properties) XFree(properties);
  return found;
}

// The client inside a frame: the window that carries WM_STATE, which only
// the window manager sets; 0 when there is none.
inline Window ClientWindowIn(::Display* display, Window top, Atom wmState) {
  if (HasProperty(display, top, wmState)) return top;
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(display, top, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !found; ++i) {
      found = ClientWindowIn(display, children[i], wmState);
    }
  }
  if (children) XFree(children);
  return found;
}

// Every window that programs have on screen, bottom to top.
inline std::vector<TopLevel> TopLevelWindows(::Display* display) {
  const Atom wmState = XInternAtom(display, "WM_STATE", False);
  std::vector<TopLevel> found;
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    return found;
  }
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable ||
        a.override_redirect) {
      continue;
    }
    Window client = ClientWindowIn(display, children[i], wmState);
    if (!client) client = children[i];  // no window manager
    found.push_back({client, {a.x, a.y, a.width, a.height}, ClientOf(display, client)});
  }
  if (children) XFree(children);
  return found;
}

// Sends a program's window a client message, as window managers do.
inline void SendClientMessage(::Display* display, Window window, const char* type, long first) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, type, False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = first;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

// Asks a program to close its window, as the window's close box does.
inline void CloseWindow(::Display* display, Window window) {
  SendClientMessage(display, window, "WM_PROTOCOLS",
                    static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False)));
}

// Wakes a program's event loop with a message that means nothing to it.
inline void Nudge(::Display* display, Window window) {
  SendClientMessage(display, window, "HALCYON_TEST_NUDGE", 0);
}

// An RGB picture of part of the screen.
struct Picture {
  Rect area;
  std::vector<uint8_t> rgb;

  const uint8_t* At(int screenX, int screenY) const {
    return &rgb[(static_cast<size_t>(screenY - area.y) * area.w + (screenX - area.x)) * 3];
  }
  bool operator==(const Picture&) const = default;
};

// The screen in `area` and `margin` pixels around it.
inline Picture Capture(::Display* display, Rect area, int margin = 12) {
  const int screen = DefaultScreen(display);
  const int screenW = DisplayWidth(display, screen);
  const int screenH = DisplayHeight(display, screen);
  area.x = std::max(0, area.x - margin);
  area.y = std::max(0, area.y - margin);
  area.w = std::min(screenW - area.x, area.w + 2 * margin);
  area.h = std::min(screenH - area.y, area.h + 2 * margin);
  Picture picture{area, {}};
  XImage* image = XGetImage(display, DefaultRootWindow(display), area.x, area.y, area.w, area.h,
                            AllPlanes, ZPixmap);
  if (!image) return picture;
  picture.rgb.reserve(static_cast<size_t>(area.w) * area.h * 3);
  for (int y = 0; y < area.h; ++y) {
    for (int x = 0; x < area.w; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      picture.rgb.push_back(static_cast<uint8_t>((p & image->red_mask) >> 16));
      picture.rgb.push_back(static_cast<uint8_t>((p & image->green_mask) >> 8));
      picture.rgb.push_back(static_cast<uint8_t>(p & image->blue_mask));
    }
  }
  XDestroyImage(image);
  return picture;
}

inline bool WritePng(const Picture& picture, const std::string& path) {
  return WritePng(picture.area.w, picture.area.h, picture.rgb, path);
}

// How the dialog's pixels read: its bars' green fill, and text.
inline bool IsBarGreen(const uint8_t* p) { return p[1] > p[0] + 40 && p[1] > p[2] + 40; }
inline bool IsInk(const uint8_t* p) { return p[0] < 110 && p[1] < 110 && p[2] < 110; }

}  // namespace Platform::Ui::Testing
