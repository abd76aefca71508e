#pragma once
// The fast selector's "FRAME(S):" row as a user sees and uses it: found on a picture of
// the screen by its caption, its arrows clicked, the current frame read from its field;
// and the transport page's seek bar, pressed.
#include <X11/Xlib.h>

#include <cmath>
#include <string>

#include "program_input.h"
#include "screen_text.h"

namespace orva::testing_program {

struct FrameSelector {
    int x = 0, y = 0;  // the caption's ink on the screen

    // Looks for the caption in the top rows of a picture of the whole screen.
    bool Find(const Picture& screen) { return FindText(screen, 0, 0, screen.width, 200, "FRAME(S):", &x, &y); }

    // The field with the current frame (1-based), right of the frame total.
    int FieldX() const { return x + 96; }
    int FieldY() const { return y - 4; }
    static constexpr int kFieldWidth = 44, kFieldHeight = 17;

    // Clicks the row's right arrow (next frame) or left arrow (previous frame).
    void Next(Display* d) const { ClickAt(d, DefaultRootWindow(d), x + 159, y + 4); }
    void Back(Display* d) const { ClickAt(d, DefaultRootWindow(d), x + 148, y + 4); }

    // Whether the current field shows `frame`; `why` says what it shows instead.
    bool Shows(const Picture& screen, int frame, std::string* why = nullptr) const {
        return ShowsText(screen, FieldX(), FieldY(), kFieldWidth, kFieldHeight, std::to_string(frame), why);
    }
    // Whether the frame total, left of the current field, shows `frames`.
    bool TotalShows(const Picture& screen, int frames, std::string* why = nullptr) const {
        return ShowsText(screen, FieldX() - 46, FieldY(), kFieldWidth, kFieldHeight, std::to_string(frames), why);
    }
    // The frame the current field shows, 1 .. last; 0 when it shows none of them.
    int Shown(const Picture& screen, int last) const {
        for (int n = 1; n <= last; ++n)
            if (Shows(screen, n)) return n;
        return 0;
    }
};

// A press without a move on the transport page's seek bar (the long run of its frame's
// colour above the buttons), found on a picture of the whole screen by the page's rate
// field "20.00" at (rateX, rateY), at the share `at` of the bar's inside; false without a
// bar.
inline bool PressSeekBar(Display* d, const Picture& screen, int rateX, int rateY, double at) {
    static const uint8_t kFrame[3] = {64, 64, 76};
    for (int y = rateY + 20; y < rateY + 50; ++y)
        for (const ColourRun& bar : RunsInRow(screen, kFrame, y, 100))
            if (bar.from < rateX && bar.to > rateX - 150) {
                ClickAt(d, DefaultRootWindow(d), bar.from + 1 + static_cast<int>(std::lround(at * (bar.to - bar.from - 2))),
                        y + 5);
                return true;
            }
    return false;
}

}  // namespace orva::testing_program
