#pragma once
// Where a frame's picture stands in the main window, found by a white border that the
// test's own file draws round it: the workspace is the main window's largest child
// window, and the picture the largest box of white pixels in it.
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include <X11/keysym.h>

#include <string>

#include "program_input.h"
#include "program_window.h"
#include "screen_text.h"

namespace orva::testing_program {

struct Shown {
    int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
    double zoom(int frameWidth) const { return static_cast<double>(right - left) / frameWidth; }
    bool operator==(const Shown&) const = default;
};

inline bool White(const uint8_t* p) { return p[0] == 255 && p[1] == 255 && p[2] == 255; }

// The box round the white pixels inside [x0, x1) x [y0, y1) of the picture.
inline bool FindFrame(const Picture& p, int x0, int y0, int x1, int y1, Shown* out) {
    int left = x1, right = -1, top = y1, bottom = -1;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (White(p.At(x, y))) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right - left < 20 || bottom - top < 20) return false;
    *out = Shown{left, top, right + 1, bottom + 1};
    return true;
}

// The main window's workspace on the screen.
inline Screen::Rect WorkspaceOf(Screen& screen, Window main) {
    const Screen::Rect m = screen.RectOf(main);
    const ChildWindow c = LargestChildWindow(screen.display(), main);
    if (c.width == 0) return Screen::Rect{};
    return Screen::Rect{m.left + c.x, m.top + c.y, m.left + c.x + c.width, m.top + c.y + c.height};
}

// Waits until the workspace has stood at one place and size for 600 ms (on the clock), and
// returns it (empty when it never stood still within `ms`). The pages' column beside it
// takes a scroll bar once an opened file's statistics fill its page, a moment after the
// file shows on a screen too short for it, and the picture then moves sideways.
inline Screen::Rect WaitForSteadyWorkspace(Screen& screen, Window main, int ms = 10000) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    Screen::Rect last = WorkspaceOf(screen, main);
    auto since = Clock::now();
    while (Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const Screen::Rect now = WorkspaceOf(screen, main);
        const bool same = now.left == last.left && now.top == last.top && now.right == last.right &&
                          now.bottom == last.bottom;
        if (!same) since = Clock::now();
        last = now;
        if (same && now.right > now.left && Clock::now() - since >= std::chrono::milliseconds(600)) return now;
    }
    return Screen::Rect{};
}

// Waits until the framed picture stands at one place for 600 ms; the last screen in
// `shot`.
// Both times are kept on the clock, not counted in pauses.
inline bool WaitForFramedPicture(Screen& screen, Window main, Picture* shot, Shown* frame, int ms = 15000) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    Shown last{};
    std::optional<Clock::time_point> since;  // when `last` was first seen
    while (Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // No raise: the tool pages the main window owns stand above it.
        const Screen::Rect ws = WorkspaceOf(screen, main);
        Shown now;
        const auto at = Clock::now();
        if (!screen.Grab(DefaultRootWindow(screen.display()), shot) ||
            !FindFrame(*shot, ws.left, ws.top, ws.right, ws.bottom, &now)) {
            since.reset();
            continue;
        }
        if (!since || !(now == last)) since = at;
        last = now;
        if (at - *since >= std::chrono::milliseconds(600)) {
            *frame = now;
            return true;
        }
    }
    return false;
}

// Where the zoom bar's "1:1" field shows its text, in the bar under the workspace.
inline bool ZoomBarRatio(Screen& screen, Window main, Picture* shot, int* x, int* y) {
    const Screen::Rect ws = WorkspaceOf(screen, main);
    return screen.Grab(DefaultRootWindow(screen.display()), shot) &&
           FindText(*shot, ws.left, ws.bottom, ws.right - ws.left, 30, "1:1", x, y);
}

// A script that writes a width x height ramp (1000 + x + y) of the numpy type in a
// two-pixel border of 4000, which the picture shows white, as `name` in the folder its
// first argument names.
inline std::string FramedRampScript(int width, int height, const std::string& type, const std::string& name) {
    const std::string w = std::to_string(width), h = std::to_string(height);
    return "import sys\nimport numpy as np\nfrom astropy.io import fits\n"
           "y, x = np.mgrid[0:" + h + ", 0:" + w + "]\n"
           "v = (1000 + x + y).astype(np." + type + ")\n"
           "v[:2, :] = v[-2:, :] = 4000\n"
           "v[:, :2] = v[:, -2:] = 4000\n"
           "fits.PrimaryHDU(v).writeto(sys.argv[1] + '/" + name + "', overwrite=True)\n";
}

// Picks a zoom in both of the zoom bar's preset menus (the first sets x, the second y).
// Their buttons stand in the bar under the workspace, after its "1:1" field; `shot` holds
// the last screen.
inline bool ChooseZoom(Screen& screen, Window main, const std::string& preset, Picture* shot) {
    Display* d = screen.display();
    const Window root = DefaultRootWindow(d);
    int ox = 0, oy = 0;
    if (!ZoomBarRatio(screen, main, shot, &ox, &oy)) return false;
    for (int offset : {184, 264}) {
        ClickAt(d, root, ox + offset, oy + 4);
        // The menu opens in its own time on a busy machine.
        int mx = 0, my = 0;
        bool open = false;
        for (int waited = 0; waited < 5000 && !open; waited += 200) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            open = screen.Grab(root, shot) && FindText(*shot, ox, oy + 8, 400, 300, preset, &mx, &my);
        }
        if (!open) return false;
        ClickAt(d, root, mx + 4, my + 4);
        // The menu gone before the next one's button is clicked: a click while it still
        // stood would only close it.
        bool closed = false;
        for (int waited = 0; waited < 10000 && !closed; waited += 200) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            closed = screen.Grab(root, shot) && !FindText(*shot, ox, oy + 8, 400, 300, preset, &mx, &my);
        }
        if (!closed) return false;
    }
    return true;
}

// Types a zoom in per cent (digits only) into the zoom bar's x and y fields, each ended
// with Enter; the fields stand in the bar under the workspace, after its "1:1" field.
inline bool TypeZoom(Screen& screen, Window main, const std::string& percentX,
                     const std::string& percentY, Picture* shot) {
    Display* d = screen.display();
    const Window root = DefaultRootWindow(d);
    int ox = 0, oy = 0;
    if (!ZoomBarRatio(screen, main, shot, &ox, &oy)) return false;
    for (int offset : {140, 222}) {
        const std::string& percent = offset == 140 ? percentX : percentY;
        ClickAt(d, root, ox + offset, oy + 4);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        PressKeys(d, {XK_End});
        for (int i = 0; i < 8; ++i) PressKeys(d, {XK_BackSpace});
        if (!TypeText(d, percent)) return false;
        PressKeys(d, {XK_Return});
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return true;
}
// The same zoom on both axes.
inline bool TypeZoom(Screen& screen, Window main, const std::string& percent, Picture* shot) {
    return TypeZoom(screen, main, percent, percent, shot);
}

// Ctrl+1 over the picture: the frame's top-left corner goes to the view's top-left
// corner; `frame` then starts where the white border begins and ends with the workspace.
inline bool CornerToCorner(Screen& screen, Window main, Picture* shot, Shown* frame) {
    Display* d = screen.display();
    const Window root = DefaultRootWindow(d);
    const Screen::Rect ws = WorkspaceOf(screen, main);
    MoveTo(d, root, (ws.left + ws.right) / 2, (ws.top + ws.bottom) / 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    PressKeys(d, {XK_Control_L, XK_1});
    // Until the key has been taken: the frame's first white pixel in the view's corner.
    for (int waited = 0; waited < 10000; waited += 200) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (!screen.Grab(root, shot)) continue;
        bool found = false;
        for (int y = ws.top; y < ws.bottom && !found; ++y)
            for (int x = ws.left; x < ws.right && !found; ++x)
                if (White(shot->At(x, y))) {
                    *frame = Shown{x, y, ws.right, ws.bottom};
                    found = true;
                }
        if (found && frame->left <= ws.left + 2 && frame->top <= ws.top + 2) return true;
    }
    return false;
}

}  // namespace orva::testing_program
