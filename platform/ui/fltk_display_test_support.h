#pragma once

// Test support for the FLTK windows of this process: the helpers of
// x11_display_test_support.h applied to FLTK's own display connection. Header only,
// so that none of it ends up in the updater.

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <chrono>
#include <string>

#include "platform/ui/x11_display_test_support.h"

namespace Platform::Ui::Testing {

// Lets the event loop, the X server and the window manager catch up.
inline void Settle(double seconds = 0.3) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    Fl::wait(0.02);
    if (fl_display) XSync(fl_display, False);
  }
  Fl::flush();
  if (fl_display) XSync(fl_display, False);
}

inline Rect FrameOf(const Fl_Window& window) { return FrameOf(fl_display, fl_xid(&window)); }

inline Rect ClientOf(const Fl_Window& window) { return ClientOf(fl_display, fl_xid(&window)); }

// Waits (at most twenty seconds: openbox may take long to start on a busy
// machine) until the window is
// on screen and, with a window manager, inside its frame; then lets it draw.
inline bool WaitUntilShown(Fl_Window& window, bool framed) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool shown = false;
  while (!shown && std::chrono::steady_clock::now() < end) {
    Fl::wait(0.05);
    XSync(fl_display, False);
    XWindowAttributes a;
    shown = window.shown() && XGetWindowAttributes(fl_display, fl_xid(&window), &a) &&
            a.map_state == IsViewable && (!framed || FrameOf(window).h > window.h());
  }
  Settle(0.3);
  return shown;
}

inline Picture Capture(Rect area, int margin = 12) { return Capture(fl_display, area, margin); }

}  // namespace Platform::Ui::Testing
