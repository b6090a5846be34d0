#pragma once

// Test support for the FLTK window: a private X server (Xvfb, with openbox
// drawing window frames when it is installed), screen capture and a small
// PNG writer. Header only, so that none of it ends up in the updater.

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace Platform::Ui::UiTest {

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

// An Xvfb of the test process's own on a free display number, which it
// reports itself (-displayfd), so parallel tests never collide. DISPLAY is
// pointed at it, and FLTK opens it on first use.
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
        if (HasProgram("openbox")) {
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
    bool HasWindowManager() const { return windowManager_ > 0; }

    // Waits until the window manager has announced itself on the root window.
    bool WaitForWindowManager() const {
        if (!HasWindowManager() || !fl_display) return false;
        const Atom check = XInternAtom(fl_display, "_NET_SUPPORTING_WM_CHECK", False);
        for (int i = 0; i < 100; ++i) {
            Atom type;
            int format;
            unsigned long count, after;
            unsigned char* data = nullptr;
            XGetWindowProperty(fl_display, RootWindow(fl_display, fl_screen), check, 0, 1, False,
                               XA_WINDOW, &type, &format, &count, &after, &data);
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

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// The window on screen with its frame: the top-level X window holding it.
inline Rect FrameOf(const Fl_Window& window) {
    Window w = fl_xid(&window);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    while (w && XQueryTree(fl_display, w, &root, &parent, &children, &count)) {
        if (children) XFree(children);
        if (parent == root) break;
        w = parent;
    }
    XWindowAttributes a;
    XGetWindowAttributes(fl_display, w, &a);
    return {a.x, a.y, a.width, a.height};
}

// The client area's origin on the screen.
inline Rect ClientOf(const Fl_Window& window) {
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(fl_display, fl_xid(&window), RootWindow(fl_display, fl_screen), 0, 0, &x,
                          &y, &child);
    return {x, y, window.w(), window.h()};
}

inline Rect Union(const Rect& a, const Rect& b) {
    const int x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    return {x, y, std::max(a.x + a.w, b.x + b.w) - x, std::max(a.y + a.h, b.y + b.h) - y};
}

// An RGB picture of part of the screen.
struct Picture {
    Rect area;
    std::vector<uint8_t> rgb;

    const uint8_t* At(int screenX, int screenY) const {
        return &rgb[(static_cast<size_t>(screenY - area.y) * area.w + (screenX - area.x)) * 3];
    }
};

inline Picture Capture(Rect area, int margin = 12) {
    const int screenW = DisplayWidth(fl_display, fl_screen);
    const int screenH = DisplayHeight(fl_display, fl_screen);
    area.x = std::max(0, area.x - margin);
    area.y = std::max(0, area.y - margin);
    area.w = std::min(screenW - area.x, area.w + 2 * margin);
    area.h = std::min(screenH - area.y, area.h + 2 * margin);
    Picture picture{area, {}};
    XImage* image = XGetImage(fl_display, RootWindow(fl_display, fl_screen), area.x, area.y, area.w,
                              area.h, AllPlanes, ZPixmap);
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

inline void PutChunk(std::string& png, const char* type, const std::string& data) {
    auto put32 = [&png](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<char>(v >> shift));
    };
    put32(static_cast<uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    png += body;
    put32(static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// An 8-bit RGB PNG, every row unfiltered.
inline bool WritePng(const Picture& picture, const std::string& path) {
    std::string raw;
    for (int y = 0; y < picture.area.h; ++y) {
        raw.push_back(0);
        raw.append(reinterpret_cast<const char*>(&picture.rgb[static_cast<size_t>(y) * picture.area.w * 3]),
                   static_cast<size_t>(picture.area.w) * 3);
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                  reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                  Z_BEST_COMPRESSION) != Z_OK) {
        return false;
    }
    packed.resize(packedSize);
    std::string header;
    for (uint32_t v : {static_cast<uint32_t>(picture.area.w), static_cast<uint32_t>(picture.area.h)}) {
        for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<char>(v >> shift));
    }
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
    std::string png = "\x89PNG\r\n\x1a\n";
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", packed);
    PutChunk(png, "IEND", "");
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace Platform::Ui::UiTest
