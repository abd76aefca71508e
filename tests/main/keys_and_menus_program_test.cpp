// Keys and menu items as a user meets them over the picture, in the real program on a
// ramp written by astropy, with XTest's pointer and keys only: F4 with the pointer over
// the picture toggles the "Chart Tools" window as it does elsewhere, and once the data are
// closed (Alt+W) the Draw menu's tools are greyed, so that none is armed on an empty view;
// a zoom typed far beyond the largest and then back to 100 % shows the picture again; a zoom
// typed with more after the number is said and changes nothing, and the next one taken
// clears the error; one typed without Enter is the zoom F10 draws at; the zoom bar shows
// the zoom drawn after the window's own maximise without a window manager; the About box
// closes with Enter and with Esc.
#include <gtest/gtest.h>

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "common/number_text.h"
#include "framed_picture.h"
#include "screen_text.h"
#include "shape_program.h"
#include "support/test_shots.h"
#include "widget_records.h"

namespace orva {
namespace {

using testing_program::Picture;
using testing_program::Screen;

class KeysAndMenusProgram : public testing_program::ShapeProgram {
protected:
    void SetUp() override { StartOn({"ramp.fits"}); }
    void Hover(int x, int y) {
        testing_program::MoveTo(D(), Root(), x + 1, y);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        testing_program::MoveTo(D(), Root(), x, y);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // The screen written beside the build, to look at after a failure: its path.
    std::string Keep(const std::string& name) {
        const std::string path = testing_util::ShotPath(name + ".ppm");
        Picture p;
        return Grab(&p) && testing_program::WritePpm(path, p) ? path : std::string();
    }
    // Waits until the "Chart Tools" window is shown (or hidden).
    bool ToolsShown(bool shown) {
        for (int waited = 0; waited <= 5000; waited += 200) {
            if ((screen.FindWindow("Chart Tools") != 0) == shown) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }
};

TEST_F(KeysAndMenusProgram, F4OverThePictureTogglesTheChartTools) {
    ASSERT_TRUE(ToolsShown(true));
    Hover(SX(200), SY(150));
    Press({XK_F4});
    EXPECT_TRUE(ToolsShown(false)) << "F4 over the picture left Chart Tools shown";
    Press({XK_F4});
    EXPECT_TRUE(ToolsShown(true)) << "a second F4 did not show Chart Tools again";
    EXPECT_EQ(program->End(), 0);
}

// A greyed entry is drawn engraved, in two colours: it is not found as the plain text of
// an entry that can be chosen.
TEST_F(KeysAndMenusProgram, WithTheDataClosedTheDrawToolsAreGreyed) {
    const Screen::Rect m = screen.RectOf(main);
    auto drawMenuOffers = [&](const std::string& entry, bool* opened) {
        Picture before, open;
        *opened = false;
        // The screen as it stands once what came before has been drawn (two grabs agree).
        if (!Grab(&before)) return false;
        for (int waited = 0; waited <= 10000; waited += 300) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (!Grab(&open)) return false;
            const bool same = open.rgb == before.rgb;
            before = open;
            if (same) break;
        }
        testing_program::ClickAt(D(), Root(), m.left + 20, m.top + 62);
        // The menu stands over the page column once it is open: many pixels there changed.
        // Its entries are drawn with it, so the first picture that shows it tells.
        auto changed = [&] {
            int n = 0;
            for (int v = m.top + 70; v < m.top + 300; ++v)
                for (int u = m.left + 60; u < m.left + 300; ++u)
                    n += std::memcmp(before.At(u, v), open.At(u, v), 3) != 0 ? 1 : 0;
            return n;
        };
        for (int waited = 0; waited <= 10000 && !*opened; waited += 200) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            *opened = Grab(&open) && changed() > 2000;
        }
        int x = 0, y = 0;
        const bool found = *opened && testing_program::FindText(open, m.left + 40, m.top + 40, 400, 600, entry, &x, &y);
        Press({XK_Escape});
        // Gone from the screen before the bar is clicked again: a click on the bar while
        // the menu still stood would close it.
        bool closed = false;
        for (int waited = 0; waited <= 10000 && *opened && !closed; waited += 200) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            closed = Grab(&open) && changed() < 200;
        }
        return found;
    };
    bool opened = false;
    EXPECT_TRUE(drawMenuOffers("Rectangle", &opened)) << "Draw > Rectangle with data";
    EXPECT_TRUE(opened);
    Hover(SX(200), SY(150));
    Press({XK_Alt_L, XK_w});
    // The picture goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    for (const char* entry : {"Rectangle", "Line", "Gauge | Area"}) {
        EXPECT_FALSE(drawMenuOffers(entry, &opened)) << "Draw > " << entry << " without data";
        EXPECT_TRUE(opened) << "the Draw menu did not open";
    }
    EXPECT_EQ(program->End(), 0);
}

// The zoom bar's x field (right of its "1:1" field): 99999999 (held at the largest zoom,
// which carries the frame beyond the view), then 100: the whole framed picture stands in
// the view at 100 % again.
TEST_F(KeysAndMenusProgram, AZoomFarBeyondTheLargestAndBackShowsThePicture) {
    const Screen::Rect ws = testing_program::WorkspaceOf(screen, main);
    int ox = 0, oy = 0;
    ASSERT_TRUE(Grab(&shot) && testing_program::FindText(shot, ws.left, ws.bottom, ws.right - ws.left, 30, "1:1", &ox, &oy))
        << "no zoom bar";
    auto typeZoom = [&](const std::string& percent) {
        testing_program::ClickAt(D(), Root(), ox + 140, oy + 4);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Press({XK_End});
        for (int i = 0; i < 12; ++i) Press({XK_BackSpace});
        ASSERT_TRUE(testing_program::TypeText(D(), percent));
        Press({XK_Return});
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    };
    // The zoom keeps the point under the pointer where it is: the pointer left of the
    // picture puts the frame far right of the view at the largest zoom.
    Hover(SX(-40), SY(150));
    typeZoom("99999999");
    typeZoom("100");
    testing_program::Shown again;
    ASSERT_TRUE(testing_program::WaitForFramedPicture(screen, main, &shot, &again, 8000))
        << "no framed picture after 99999999 % and 100 %";
    EXPECT_NEAR(again.zoom(400), 1.0, 1e-9);
    EXPECT_EQ(program->End(), 0);
}

// The zoom bar's x field typed "5abc", a number with more after it: the status line says
// so in the error colour, and the field and the picture stay at 100 %. "50" typed next is
// taken (the picture at 50 %), and the error goes from the status line. "25" typed without
// Enter, then F10 (the view's refresh): the picture is drawn at the zoom the field shows.
TEST_F(KeysAndMenusProgram, AMalformedZoomIsSaidAndTheNextZoomTakenClearsIt) {
    const Screen::Rect ws = testing_program::WorkspaceOf(screen, main);
    int ox = 0, oy = 0;
    ASSERT_TRUE(Grab(&shot) && testing_program::FindText(shot, ws.left, ws.bottom, ws.right - ws.left, 30, "1:1", &ox, &oy))
        << "no zoom bar";
    auto typeZoom = [&](const std::string& text, KeySym then = XK_Return) {
        testing_program::ClickAt(D(), Root(), ox + 140, oy + 4);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Press({XK_End});
        for (int i = 0; i < 12; ++i) Press({XK_BackSpace});
        ASSERT_TRUE(testing_program::TypeText(D(), text));
        Press({then});
    };
    const Screen::Rect m = screen.RectOf(main);
    auto statusShows = [&](const std::string& text) {
        int x = 0, y = 0;
        return testing_util::WaitUntil(
            [&] { return Grab(&shot) && testing_program::FindText(shot, m.left, m.bottom - 24, 600, 24, text, &x, &y); },
            testing_program::kScreenWait);
    };
    typeZoom("5abc");
    EXPECT_TRUE(statusShows("Bad value: 5abc...")) << Keep("malformed_zoom");
    EXPECT_GT(testing_program::ErrorPixelsOnTheStatusLine(screen, main, false), 20);
    int x = 0, y = 0;
    EXPECT_TRUE(testing_util::WaitUntil(
        [&] { return Grab(&shot) && testing_program::FindText(shot, ox + 100, oy - 4, 90, 22, "100%", &x, &y); },
        testing_program::kScreenWait))
        << "the x field lost its zoom: " << Keep("malformed_zoom_field");
    testing_program::Shown now;
    ASSERT_TRUE(testing_program::WaitForFramedPicture(screen, main, &shot, &now, 8000)) << Keep("malformed_zoom");
    EXPECT_NEAR(now.zoom(400), 1.0, 1e-9);

    typeZoom("50");
    EXPECT_TRUE(testing_util::WaitUntil(
        [&] { return testing_program::WaitForFramedPicture(screen, main, &shot, &now, 2000) && now.zoom(400) == 0.5; },
        testing_program::kScreenWait))
        << "50 % not taken: " << Keep("zoom_after_malformed");
    EXPECT_TRUE(statusShows("Ready")) << Keep("zoom_error_stays");
    EXPECT_EQ(testing_program::ErrorPixelsOnTheStatusLine(screen, main, false), 0);

    typeZoom("25", XK_F10);
    EXPECT_TRUE(testing_util::WaitUntil(
        [&] { return testing_program::WaitForFramedPicture(screen, main, &shot, &now, 2000) && now.zoom(400) == 0.25; },
        testing_program::kScreenWait))
        << "F10 after 25 typed: " << Keep("zoom_typed_f10");
    EXPECT_EQ(program->End(), 0);
}

// Without a window manager, on a 1920 x 1080 screen, the main window grown by its own
// maximise box (between its "_" and "x") shows a 1600 x 1200 frame fitted anew, larger,
// and its zoom bar shows the zoom the picture is drawn at. "Chart Tools" stands over the
// main window's lower part meanwhile: the picture's width is read along its top.
TEST(KeysAndMenusBare, TheZoomBarShowsTheZoomAfterTheWindowsOwnMaximise) {
    Screen test;
    if (const std::string why = testing_program::WhyNoProgramTest(test); !why.empty()) GTEST_SKIP() << why;
    testing_util::TempFolder files;
    int status = -1;
    // A ramp in a white border wide enough to show at a third of its size.
    testing_util::WriteText(files.File("big.py"),
                            "import sys\nimport numpy as np\nfrom astropy.io import fits\n"
                            "y, x = np.mgrid[0:1200, 0:1600]\nv = (1000 + (x + y) % 2000).astype(np.int16)\n"
                            "v[:8, :] = v[-8:, :] = v[:, :8] = v[:, -8:] = 4000\n"
                            "fits.PrimaryHDU(v).writeto(sys.argv[1] + '/big.fits')\n");
    const std::string made =
        testing_program::RunCommand(ORVA_PYTHON " '" + files.File("big.py") + "' '" + files.Path() + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << made;
    testing_program::SecondDisplay wide("1920x1080x24");
    ASSERT_FALSE(wide.Name().empty());
    Screen screen(wide.Name().c_str());
    testing_program::ProgramPlace place;
    place.display = wide.Name();
    const std::string dump = files.File("widgets.txt");
    testing_util::ScopedEnv dumpEnv{"ORVA_WIDGET_DUMP", dump};
    mkdir(files.File("run").c_str(), 0700);
    testing_program::ProgramRun run(files.File("run"), {files.File("big.fits")}, place);
    const Window main = screen.WaitForWindow(testing_program::kMainWindowTitle, 20000);
    const Window tools = screen.WaitForWindow("Chart Tools", 20000);
    ASSERT_TRUE(main != 0 && tools != 0 && run.WaitForLog("Source format", 20000)) << run.Log();
    Display* d = screen.display();
    Picture shot;
    // The framed picture's box above "Chart Tools", once it stands still.
    auto picture = [&](testing_program::Shown* out) {
        testing_program::Shown last{};
        return testing_util::WaitUntil(
            [&] {
                const Screen::Rect ws = testing_program::WorkspaceOf(screen, main);
                const int bottom = std::min(ws.bottom, screen.FramedRectOf(tools).top);
                testing_program::Shown now;
                const bool same = screen.Grab(DefaultRootWindow(d), &shot) &&
                                  testing_program::FindFrame(shot, ws.left, ws.top, ws.right, bottom, &now) &&
                                  now == last;
                last = now;
                *out = now;
                return same;
            },
            10000, 400);
    };
    testing_program::Shown before, after;
    ASSERT_TRUE(picture(&before)) << "no framed picture";
    const int width = screen.RectOf(main).right - screen.RectOf(main).left;

    testing_program::Records now;
    int minX = 0, minY = 0, closeX = 0, closeY = 0;
    ASSERT_TRUE(testing_program::ReadRecords(run.Pid(), dump, &now) &&
                now.Centre(testing_program::kMainWindowTitle, "_", &minX, &minY) &&
                now.Centre(testing_program::kMainWindowTitle, "x", &closeX, &closeY));
    testing_program::ClickAt(d, DefaultRootWindow(d), (minX + closeX) / 2, minY);
    ASSERT_TRUE(testing_util::WaitUntil([&] { return screen.RectOf(main).right - screen.RectOf(main).left > width + 200; },
                                        5000))
        << "not maximised";
    ASSERT_TRUE(testing_util::WaitUntil(
        [&] { return picture(&after) && after.right - after.left > before.right - before.left + 100; }, 10000))
        << "the picture did not grow with its cell";
    // The zoom bar gives the zoom with one decimal of its per cent: the one of the drawn
    // width (1600 x zoom, rounded either way).
    const double drawn = after.zoom(1600);
    std::vector<std::string> texts;
    for (int k = static_cast<int>(std::floor(drawn * 1000.0)) - 1; k <= static_cast<int>(std::ceil(drawn * 1000.0)) + 1; ++k) {
        char text[32] = "";
        FormatDoubleDigits(13, 3, k / 10.0, text);
        texts.push_back(std::string(text) + "%");
    }
    const Screen::Rect ws = testing_program::WorkspaceOf(screen, main);
    const bool found = testing_util::WaitUntil(
        [&] {
            if (!screen.Grab(DefaultRootWindow(d), &shot)) return false;
            int x = 0, y = 0;
            for (const std::string& t : texts)
                if (testing_program::FindText(shot, ws.left, ws.bottom, ws.right - ws.left, 30, t, &x, &y)) return true;
            return false;
        },
        5000);
    std::string wanted;
    for (const std::string& t : texts) wanted += " " + t;
    const std::string kept = testing_util::ShotPath("maximised_zoom.ppm");
    EXPECT_TRUE(found) << "the zoom bar does not show the zoom drawn (one of" << wanted << "): "
                       << (testing_program::WritePpm(kept, shot) ? kept : std::string());
    EXPECT_EQ(run.End(), 0);
}

TEST_F(KeysAndMenusProgram, TheAboutBoxClosesWithEnterAndEsc) {
    for (const KeySym key : {XK_Return, XK_Escape}) {
        SCOPED_TRACE(key == XK_Return ? "Enter" : "Esc");
        ASSERT_TRUE(testing_program::ChooseMainMenuEntry(screen, main, 131, "About")) << "no Help > About";
        const Window about = screen.WaitForWindow("About", 5000);
        ASSERT_NE(about, 0u) << "no About box";
        const Screen::Rect r = screen.RectOf(about);
        Hover((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        Press({key});
        bool gone = false;
        for (int waited = 0; waited <= 5000 && !gone; waited += 200) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            gone = screen.FindWindow("About") == 0;
        }
        EXPECT_TRUE(gone) << "the About box stayed";
    }
    EXPECT_EQ(program->End(), 0);
}

}  // namespace
}  // namespace orva
