// An X server of one test alone, and a user in front of it: the user finds the launcher's window,
// looks at what it shows (its pixels, read back from the server) and presses keys through the
// server (xdotool), as a person would, waiting on what the window shows rather than on time.
// Each test has its own server, so keys and focus never reach another test's window.
#pragma once

#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "own_x_server.h"
#include "patience.h"

// Xlib's macros (True, None, Status, ...) stay defined for the file that includes this one.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace x_session {

// A rectangle of window pixels, [x0, x1) × [y0, y1).
struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int cx() const { return (x0 + x1) / 2; }
    int cy() const { return (y0 + y1) / 2; }
};

// A picture of the window, RGB, top row first.
struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;

    uint32_t at(int x, int y) const {
        if (x < 0 || y < 0 || x >= w || y >= h) return 0xFFFFFFFFu;
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3];
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
    bool near(int x, int y, uint32_t colour, int tol) const {
        uint32_t c = at(x, y);
        if (c == 0xFFFFFFFFu) return false;
        for (int shift : {16, 8, 0})
            if (std::abs(static_cast<int>((c >> shift) & 0xFF) - static_cast<int>((colour >> shift) & 0xFF)) > tol)
                return false;
        return true;
    }
    int count_near(const Box& b, uint32_t colour, int tol = 8) const {
        int n = 0;
        for (int y = b.y0; y < b.y1; ++y)
            for (int x = b.x0; x < b.x1; ++x) n += near(x, y, colour, tol);
        return n;
    }
    // The keyboard focus frame (118, 196, 170): the box of its long horizontal edges, so that
    // icons of a similar colour do not count. False when no frame is shown.
    bool focus_frame(Box& out) const {
        bool found = false;
        for (int y = 0; y < h; ++y) {
            int run = 0;
            for (int x = 0; x <= w; ++x) {
                if (x < w && near(x, y, 0x76C4AA, 12)) {
                    ++run;
                    continue;
                }
                if (run >= 30) {
                    if (!found) out = Box{x - run, y, x, y + 1};
                    out.x0 = std::min(out.x0, x - run);
                    out.x1 = std::max(out.x1, x);
                    out.y0 = std::min(out.y0, y);
                    out.y1 = std::max(out.y1, y + 1);
                    found = true;
                }
                run = 0;
            }
        }
        return found;
    }
    // Writes the picture as a binary PPM file (for a person to look at); false when it cannot.
    bool save_ppm(const std::string& path) const {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        std::fprintf(f, "P6 %d %d 255\n", w, h);
        const bool ok = std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
        return std::fclose(f) == 0 && ok;
    }
    // Writes the picture as a 24-bit BMP file, as the launcher's screenshot mode does; false
    // when it cannot.
    bool save_bmp(const std::string& path) const {
        const uint32_t stride = (static_cast<uint32_t>(w) * 3 + 3) & ~3u;
        const uint32_t data = stride * static_cast<uint32_t>(h);
        std::vector<uint8_t> file(54 + data, 0);
        auto le32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
        };
        file[0] = 'B';
        file[1] = 'M';
        le32(2, static_cast<uint32_t>(file.size()));
        le32(10, 54);
        le32(14, 40);
        le32(18, static_cast<uint32_t>(w));
        le32(22, static_cast<uint32_t>(h));
        file[26] = 1;
        file[28] = 24;
        le32(34, data);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = &rgb[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3];
                uint8_t* d = &file[54 + static_cast<size_t>(h - 1 - y) * stride + static_cast<size_t>(x) * 3];
                d[0] = p[2];
                d[1] = p[1];
                d[2] = p[0];
            }
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
        return std::fclose(f) == 0 && ok;
    }
    bool operator==(const Picture& o) const { return w == o.w && h == o.h && rgb == o.rgb; }
    bool operator!=(const Picture& o) const { return !(*this == o); }
};

// The display through libX11, loaded at run time (the tests link no window library).
class XDisplay {
public:
    explicit XDisplay(const std::string& name) {
        lib_ = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!lib_) return;
        auto sym = [this](const char* n) { return dlsym(lib_, n); };
        open_ = reinterpret_cast<decltype(&XOpenDisplay)>(sym("XOpenDisplay"));
        close_ = reinterpret_cast<decltype(&XCloseDisplay)>(sym("XCloseDisplay"));
        tree_ = reinterpret_cast<decltype(&XQueryTree)>(sym("XQueryTree"));
        attrs_ = reinterpret_cast<decltype(&XGetWindowAttributes)>(sym("XGetWindowAttributes"));
        image_ = reinterpret_cast<decltype(&XGetImage)>(sym("XGetImage"));
        focus_ = reinterpret_cast<decltype(&XSetInputFocus)>(sym("XSetInputFocus"));
        sync_ = reinterpret_cast<decltype(&XSync)>(sym("XSync"));
        free_ = reinterpret_cast<decltype(&XFree)>(sym("XFree"));
        auto on_error = reinterpret_cast<decltype(&XSetErrorHandler)>(sym("XSetErrorHandler"));
        if (!open_ || !close_ || !tree_ || !attrs_ || !image_ || !focus_ || !sync_ || !free_ || !on_error) return;
        // A window may go between the listing and the question about it: that is no failure.
        on_error([](Display*, XErrorEvent*) { return 0; });
        name_ = name;
        connect();
    }
    ~XDisplay() { close(); }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    // Before the server is ended on purpose: a connection to a dead server ends this process.
    void close() {
        if (dpy_) close_(dpy_);
        dpy_ = nullptr;
        closed_ = true;
    }
    bool usable() const { return dpy_ != nullptr; }
    // Opens the connection when it is not open yet (a server busy starting may turn a client
    // away): every question below asks again.
    bool connect() {
        if (!dpy_ && !name_.empty() && !closed_) dpy_ = open_(name_.c_str());
        return dpy_ != nullptr;
    }

    // The shown top-level window that is at least min_width wide, or 0.
    unsigned long shown_window(int min_width = 800) {
        if (!connect()) return 0;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (!tree_(dpy_, DefaultRootWindow(dpy_), &root, &parent, &children, &n)) return 0;
        unsigned long found = 0;
        for (unsigned int i = 0; i < n && !found; ++i) {
            XWindowAttributes a;
            if (attrs_(dpy_, children[i], &a) && a.map_state == IsViewable && a.width >= min_width)
                found = children[i];
        }
        if (children) free_(children);
        return found;
    }
    void focus(unsigned long window) {
        if (!dpy_) return;
        focus_(dpy_, window, RevertToParent, CurrentTime);
        sync_(dpy_, False);
    }
    bool capture(unsigned long window, Picture& out) {
        if (!dpy_ || !window) return false;
        XWindowAttributes a;
        if (!attrs_(dpy_, window, &a) || a.map_state != IsViewable) return false;
        XImage* img = image_(dpy_, window, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                             AllPlanes, ZPixmap);
        if (!img) return false;
        out.w = a.width;
        out.h = a.height;
        out.rgb.resize(static_cast<size_t>(out.w) * static_cast<size_t>(out.h) * 3);
        for (int y = 0; y < out.h; ++y)
            for (int x = 0; x < out.w; ++x) {
                unsigned long p = img->f.get_pixel(img, x, y);
                uint8_t* d = &out.rgb[(static_cast<size_t>(y) * static_cast<size_t>(out.w) + static_cast<size_t>(x)) * 3];
                d[0] = static_cast<uint8_t>(p >> 16);
                d[1] = static_cast<uint8_t>(p >> 8);
                d[2] = static_cast<uint8_t>(p);
            }
        img->f.destroy_image(img);
        return true;
    }

private:
    void* lib_ = nullptr;
    std::string name_;
    bool closed_ = false;
    Display* dpy_ = nullptr;
    decltype(&XOpenDisplay) open_ = nullptr;
    decltype(&XCloseDisplay) close_ = nullptr;
    decltype(&XQueryTree) tree_ = nullptr;
    decltype(&XGetWindowAttributes) attrs_ = nullptr;
    decltype(&XGetImage) image_ = nullptr;
    decltype(&XSetInputFocus) focus_ = nullptr;
    decltype(&XSync) sync_ = nullptr;
    decltype(&XFree) free_ = nullptr;
};

// A person at the display. Every wait is on what the window shows; the patience bounds only a
// window that never shows it.
class User {
public:
    explicit User(const std::string& display) : display_(display), x_(display) {}

    // Waits for the launcher's window to be shown and gives it the keyboard focus.
    bool find_window(double limit_secs = patience::SECS) {
        bool ok = patience::until([&] { return (window_ = x_.shown_window()) != 0; }, limit_secs, STEP);
        if (ok) x_.focus(window_);
        return ok;
    }
    // Looks until the picture satisfies the test; picture() keeps the last one seen.
    bool wait_for(const std::function<bool(const Picture&)>& shows, double limit_secs = patience::SECS) {
        return patience::until([&] { return x_.capture(window_, last_) && shows(last_); }, limit_secs, STEP);
    }
    // Presses a key (an X key name: Down, Left, space) and waits until the window shows
    // something else than before; false when it never does. With a limit of 0 it only presses.
    bool press(const std::string& key, double limit_secs = patience::SECS) {
        Picture before;
        x_.capture(window_, before);
        send(key);
        if (limit_secs <= 0) return true;
        return patience::until([&] { return x_.capture(window_, last_) && last_ != before; }, limit_secs, STEP);
    }
    // Moves the keyboard focus by the arrow keys onto the widget in the box, choosing each key
    // from where the focus frame is shown now, and waiting after each key until the frame has
    // moved (however long the window takes); false when it does not get there.
    bool focus_onto(const Box& target, int max_keys = 30) {
        for (int i = 0; i <= max_keys; ++i) {
            if (!x_.capture(window_, last_)) return false;
            Box f;
            const bool shown = last_.focus_frame(f);
            if (shown && f.x0 <= target.cx() && target.cx() < f.x1 && f.y0 <= target.cy() && target.cy() < f.y1)
                return true;
            if (i == max_keys) return false;
            const char* key;
            if (!shown)
                key = target.cy() > last_.h / 2 ? "Down" : "Up";  // the first arrow key shows the frame
            else if (target.y1 <= f.y0)
                key = "Up";
            else if (target.y0 >= f.y1)
                key = "Down";
            else
                key = target.cx() < f.cx() ? "Left" : "Right";
            send(key);
            const bool moved = patience::until(
                [&] {
                    Box now;
                    if (!x_.capture(window_, last_) || !last_.focus_frame(now)) return false;
                    return !shown || now.x0 != f.x0 || now.y0 != f.y0 || now.x1 != f.x1 || now.y1 != f.y1;
                },
                patience::SECS, STEP);
            if (!moved) return false;
        }
        return false;
    }
    // Focuses the button in the box and presses Space on it.
    bool press_button(const Box& target) {
        if (!focus_onto(target)) return false;
        send("space");
        return true;
    }
    const Picture& picture() const { return last_; }
    // A copy of the last picture seen, when VRNHW_TEST_PICTURES names a folder: what the window
    // showed when a wait gave up.
    void keep_picture(const std::string& name) const {
        const char* dir = std::getenv("VRNHW_TEST_PICTURES");
        if (dir && *dir) last_.save_ppm(std::string(dir) + "/" + name + ".ppm");
    }
    XDisplay& display() { return x_; }

private:
    static constexpr std::chrono::milliseconds STEP{50};

    void send(const std::string& key) {
        std::system(("DISPLAY=" + display_ + " xdotool key " + key + " >/dev/null 2>&1").c_str());
    }

    std::string display_;
    XDisplay x_;
    unsigned long window_ = 0;
    Picture last_;
};

}  // namespace x_session
