#pragma once
// What a user does to measure something and see it on the "Chart Tools" chart: start the
// program on a file until both windows stand, and choose Extraction/Statistic > Create >
// a mask kind > a shape on the main window's page column, with XTest moves and clicks,
// each step waiting for the screen to show what comes next.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "program_input.h"
#include "program_window.h"
#include "screen_text.h"
#include "support/test_shots.h"

namespace orva::testing_program {

// Waits up to `ms` for the text in a box of the root window (grabbed into `shot`); where
// it stands.
inline bool WaitForScreenText(Screen& screen, Picture* shot, const std::string& text, int x, int y, int w, int h,
                              int* at, int* aty, int ms = 5000) {
    const Window root = DefaultRootWindow(screen.display());
    for (int waited = 0; waited <= ms; waited += 200) {
        if (screen.Grab(root, shot) && FindText(*shot, x, y, w, h, text, at, aty)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

// Opens a menu of the main window's menu bar (its row's y below the window's top; the
// bar stands in a column at the window's left) and clicks the popup's entry; with `inner`
// the entry opens a submenu beside it, whose entry `inner` is clicked.
inline bool ChooseMainMenuEntry(Screen& screen, Window main, int rowY, const std::string& entry,
                                const std::string& inner = "") {
    Display* d = screen.display();
    const Window root = DefaultRootWindow(d);
    const Screen::Rect m = screen.RectOf(main);
    for (int attempt = 0; attempt < 3; ++attempt) {
        ClickAt(d, root, m.left + 20, m.top + rowY);
        Picture p;
        int x = 0, y = 0;
        // A second click on the bar would close a menu that is only slow to come (a busy
        // machine): the click goes again only after a long wait.
        if (WaitForScreenText(screen, &p, entry, m.left + 40, m.top + 40, 400, 600, &x, &y, 8000)) {
            // The entry is hovered before the click, as a hand does.
            MoveTo(d, root, x + 5, y + 4);
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            if (!inner.empty()) {
                int ix = 0, iy = 0;
                if (!WaitForScreenText(screen, &p, inner, x + 40, y - 30, 320, 280, &ix, &iy, 8000)) continue;
                // Along the entry's row into the submenu, then onto its entry.
                MoveTo(d, root, ix - 2, y + 4);
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                x = ix;
                y = iy;
                MoveTo(d, root, x + 5, y + 4);
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
            }
            ClickAt(d, root, x + 10, y + 4);
            return true;
        }
    }
    return false;
}

// The centre of tab n of the main window's page column.
inline bool PageColumnTab(Screen& screen, Window main, int n, int* x, int* y) {
    const Screen::Rect m = screen.RectOf(main);
    Picture shot;
    return screen.Grab(DefaultRootWindow(screen.display()), &shot) && PageTab(shot, m.left, m.top, n, x, y);
}

// Starts the program on `file` in its own folder under `folder`, with the pointer out of
// the way, once the main window shows, the file is read and the "Chart Tools" window
// stands; the main window, or 0.
inline Window StartForChart(Screen& screen, std::optional<ProgramRun>& program, const std::string& folder,
                            const std::string& file) {
    Display* d = screen.display();
    MoveTo(d, DefaultRootWindow(d), 2, DisplayHeight(d, DefaultScreen(d)) - 2);
    std::string why;
    const Window main = StartOnFiles(screen, program, folder, {file}, &why);
    EXPECT_NE(main, 0u) << why;
    return main != 0 && screen.WaitForWindow("Chart Tools", 20000) != 0 ? main : 0;
}

// Extraction/Statistic > Create > `menu` > `entry`; the row of "Create" in `editY`. The
// pointer ends in the screen's bottom-left corner.
inline ::testing::AssertionResult CreateFromExtractionPage(Screen& screen, Window main, const std::string& menu,
                                                           const std::string& entry, int* editY = nullptr) {
    Display* d = screen.display();
    const Window root = DefaultRootWindow(d);
    const Screen::Rect m = screen.RectOf(main);
    Picture shot;
    int x = 0, y = 0;
    bool tab = false;
    for (int waited = 0; waited < 10000 && !tab; waited += 250) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        tab = PageColumnTab(screen, main, 2, &x, &y);
    }
    if (!tab) return ::testing::AssertionFailure() << "no page tabs";
    ClickAt(d, root, x, y);
    if (!WaitForScreenText(screen, &shot, "Create", m.left, m.top, 330, 500, &x, &y))
        return ::testing::AssertionFailure() << "no Create on the Extraction/Statistic page";
    if (editY != nullptr) *editY = y;
    ClickAt(d, root, x + 10, y + 4);
    if (!WaitForScreenText(screen, &shot, menu, x, y, 300, 100, &x, &y))
        return ::testing::AssertionFailure() << "no " << menu;
    MoveTo(d, root, x + 10, y + 4);
    if (!WaitForScreenText(screen, &shot, entry, x + 60, y - 10, 250, 60, &x, &y))
        return ::testing::AssertionFailure() << "no " << entry;
    MoveTo(d, root, x - 10, y + 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ClickAt(d, root, x + 10, y + 4);
    MoveTo(d, root, 2, DisplayHeight(d, DefaultScreen(d)) - 2);
    return ::testing::AssertionSuccess();
}

// Extraction/Statistic > File > `entry` (or > `button` > `entry`: "Statistic" stands
// above "File"), then the name typed into the file dialog (with its "Merge" box ticked
// when asked) and Enter; true once the dialog has gone.
inline ::testing::AssertionResult ExtractionFileCommand(Screen& screen, Window main, Picture* shot,
                                                        const std::string& entry, const std::string& path,
                                                        bool merge = false, const std::string& button = "File",
                                                        const std::vector<std::string>& dialogTexts = {}) {
    Display* d = screen.display();
    const Window root = DefaultRootWindow(d);
    auto pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    auto waitForText = [&](const std::string& text, int x, int y, int w, int h, int* at, int* aty, int ms = 5000) {
        return WaitForScreenText(screen, shot, text, x, y, w, h, at, aty, ms);
    };
    const Screen::Rect m = screen.RectOf(main);
    int x = 0, y = 0, tx = 0, ty = 0;
    bool tab = false;
    for (int waited = 0; waited < 10000 && !tab; waited += 250) {
        pause(250);
        tab = PageColumnTab(screen, main, 2, &tx, &ty);
    }
    if (!tab) return ::testing::AssertionFailure() << "no page tabs";
    ClickAt(d, root, tx, ty);
    if (!waitForText("Create", m.left, m.top, 330, 500, &x, &y))
        return ::testing::AssertionFailure() << "no Create on the Extraction/Statistic page";
    if (!waitForText("File", x + 40, y - 6, 200, 24, &x, &y))
        return ::testing::AssertionFailure() << "no File beside Create";
    if (button != "File" && !waitForText(button, x - 60, y - 30, 200, 24, &x, &y))
        return ::testing::AssertionFailure() << "no " << button << " above File";
    bool shown = false;
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
        ClickAt(d, root, x + 10, y + 4);
        shown = waitForText(entry, x - 60, y + 8, 320, 260, &tx, &ty, 2500);
    }
    if (!shown) {
        WritePpm(testing_util::ShotPath("shape_file_menu.ppm"), *shot);
        return ::testing::AssertionFailure() << "no " << entry << " in the File menu (the screen: "
                                             << testing_util::ShotPath("shape_file_menu.ppm") << ")";
    }
    MoveTo(d, root, tx + 4, ty + 4);
    pause(200);
    ClickAt(d, root, tx + 10, ty + 4);
    int fx = 0, fy = 0;
    const int width = DisplayWidth(d, DefaultScreen(d)), height = DisplayHeight(d, DefaultScreen(d));
    if (!waitForText("File name:", 0, 0, width, height, &fx, &fy, 8000))
        return ::testing::AssertionFailure() << "no file dialog after " << entry;
    // The texts `dialogTexts` must stand in the dialog's list or type field, every character
    // apart from the next.
    for (const std::string& text : dialogTexts) {
        std::string why;
        bool apart = false;
        Picture p;
        for (int waited = 0; waited <= 3000 && !apart; waited += 250) {
            apart = screen.Grab(root, &p) && ShowsCharactersApart(p, fx - 20, fy - 300, 520, 340, text, &why);
            if (!apart) pause(250);
        }
        if (!apart) {
            WritePpm(testing_util::ShotPath("shape_file_dialog.ppm"), p);
            return ::testing::AssertionFailure() << why << " (the screen: "
                                                 << testing_util::ShotPath("shape_file_dialog.ppm") << ")";
        }
    }
    if (merge) {
        // The "Merge" box below the name's label (its text is set in the system face):
        // a dark left edge with the box's light inside right of it.
        Picture p;
        int mx = -1, my = -1;
        auto dark = [&](int x, int y) { return p.At(x, y)[0] < 100 && p.At(x, y)[0] == p.At(x, y)[1]; };
        auto light = [&](int x, int y) {
            const uint8_t* c = p.At(x, y);
            return c[0] >= 230 && c[1] >= 230 && c[2] >= 200;
        };
        if (screen.Grab(root, &p))
            for (int y = fy + 20; y < fy + 160 && mx < 0; ++y)
                for (int x = fx - 30; x < fx + 40 && mx < 0; ++x)
                    if (dark(x, y) && dark(x, y + 4) && light(x + 3, y) && light(x + 3, y + 4)) {
                        mx = x + 4;
                        my = y + 3;
                    }
        if (mx < 0) return ::testing::AssertionFailure() << "no Merge box in the dialog";
        ClickAt(d, root, mx, my);
        pause(300);
    }
    ClickAt(d, root, fx + 200, fy + 4);
    pause(300);
    // A save dialog proposes a name: it goes first.
    PressKeys(d, {XK_End});
    for (int i = 0; i < 160; ++i) PressKeys(d, {XK_BackSpace});
    if (!TypeText(d, path)) return ::testing::AssertionFailure() << "cannot type " << path;
    pause(200);
    PressKeys(d, {XK_Return});
    for (int waited = 0; waited <= 8000; waited += 250) {
        pause(250);
        Picture p;
        if (screen.Grab(root, &p) && !FindText(p, fx - 20, fy - 10, 120, 30, "File name:", &tx, &ty))
            return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the file dialog stayed after Enter";
}

}  // namespace orva::testing_program
