// The image preview as a user sees it: the program itself started on a FITS file with a
// bright block in one quadrant, and the small picture of the whole frame beside the
// main window's workspace read back with XGetImage; then, at a zoom that differs across
// and down, its outline of the view's area and a drag of that outline with XTest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "framed_picture.h"
#include "program_input.h"
#include "program_window.h"
#include "support/test_shots.h"
#include "test_support.h"

namespace orva {
namespace {

using testing_program::Picture;
using testing_program::ProgramRun;
using testing_program::Screen;

// A pixel box, inclusive; empty while x0 > x1.
struct PreviewBox {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    void Add(int x, int y) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    bool Empty() const { return x0 > x1; }
    int Width() const { return x1 - x0 + 1; }
    int Height() const { return y1 - y0 + 1; }
};

bool White(const uint8_t* p) { return p[0] >= 230 && p[1] >= 230 && p[2] >= 230; }
// The frame's background: 10000 of 0 … 30000, a third of full scale, grey.
bool Background(const uint8_t* p) {
    const int lo = std::min({p[0], p[1], p[2]}), hi = std::max({p[0], p[1], p[2]});
    return lo >= 60 && hi <= 110 && hi - lo <= 6;
}

using testing_program::kChosenTab;
using testing_program::kOtherTab;

// How many runs of at least 20 pixels of the colour the row holds left of `right`.
int RunsOf(const Picture& p, int y, const uint8_t* colour, int right) {
    int runs = 0, run = 0;
    for (int x = 0; x < std::min(p.width, right); ++x) {
        const uint8_t* q = p.At(x, y);
        run = q[0] == colour[0] && q[1] == colour[1] && q[2] == colour[2] ? run + 1 : 0;
        if (run == 20) ++runs;
    }
    return runs;
}

// The picture inside the page's preview area (18 pixels below the top, 42 above the
// foot, from x 2 to 21 short of the right edge): the box of the frame's pixels and the
// box of its bright ones.
bool FindPreview(const Picture& page, PreviewBox* frame, PreviewBox* bright) {
    *frame = PreviewBox{};
    *bright = PreviewBox{};
    for (int y = 18; y < page.height - 42; ++y)
        for (int x = 2; x < page.width - 21; ++x) {
            const uint8_t* p = page.At(x, y);
            if (White(p)) {
                bright->Add(x, y);
                frame->Add(x, y);
            } else if (Background(p)) {
                frame->Add(x, y);
            }
        }
    return !frame->Empty() && !bright->Empty() && frame->Width() >= 16 && frame->Height() >= 16;
}

TEST(PreviewProgramTest, TheValuePageShowsTheWholeFrameWithItsBrightQuadrant) {
    testing_util::TempFolder folder;
    const std::string file = folder.File("block.fits");
    // 256 x 256: 10000 everywhere, 30000 in the quadrant of the first 128 rows and
    // columns; the stated range 0 … 30000 makes the block white and the rest grey.
    const std::string script = "import numpy as np\n"
                               "from astropy.io import fits\n"
                               "a = np.full((256, 256), 10000, dtype=np.int16)\n"
                               "a[0:128, 0:128] = 30000\n"
                               "h = fits.PrimaryHDU(a)\n"
                               "h.header['DATAMIN'] = 0\n"
                               "h.header['DATAMAX'] = 30000\n"
                               "h.writeto('" + file + "', overwrite=True)\n";
    testing_util::WriteText(file + ".py", script);
    if (std::system((ORVA_PYTHON " '" + file + ".py' >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "astropy or numpy not installed";
    Screen screen;
    ASSERT_NE(screen.display(), nullptr) << "no X display";
    const std::string run = folder.File("run");
    mkdir(run.c_str(), 0700);
    ProgramRun program(run, {file});
    const Window main = screen.WaitForWindow(testing_program::kMainWindowTitle, 20000);
    ASSERT_NE(main, 0u) << program.Log();
    ASSERT_TRUE(program.WaitForLog("Source format: \"FITS\"", 20000)) << program.Log();

    // The page opens with the file's cell and its preview fills in: wait for both.
    PreviewBox frame, bright;
    Picture shown;
    bool found = false;
    Window pageWindow = 0;
    for (int waited = 0; waited <= 20000 && !found; waited += 200) {
        screen.Raise(main);
        for (Window page : testing_program::ValuePageWindows(screen.display(), main))
            if (screen.Grab(page, &shown) && FindPreview(shown, &frame, &bright)) {
                found = true;
                pageWindow = page;
            }
        if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(found) << "no preview with the frame's picture beside the workspace\n" << program.Log();
    std::printf("preview picture %dx%d at (%d, %d), bright %dx%d at (%d, %d)\n", frame.Width(), frame.Height(),
                frame.x0, frame.y0, bright.Width(), bright.Height(), bright.x0, bright.y0);
    // The whole square frame, a few pixels each way at least...
    EXPECT_NEAR(frame.Width(), frame.Height(), 2);
    EXPECT_GE(frame.Width(), 30);
    // ...with the block as its top left quarter, as the main view shows the first rows
    // at the top: half as wide and half as high, at its left edge and at its top.
    EXPECT_NEAR(bright.Width() * 2, frame.Width(), 3);
    EXPECT_NEAR(bright.Height() * 2, frame.Height(), 3);
    EXPECT_NEAR(bright.x0, frame.x0, 1);
    EXPECT_NEAR(bright.y0, frame.y0, 1) << bright.y0 << ".." << bright.y1 << " in " << frame.y0 << ".." << frame.y1;
    // Every pixel of the block's box is bright, and the other three quadrants hold none.
    int dark = 0, stray = 0;
    for (int y = frame.y0; y <= frame.y1; ++y)
        for (int x = frame.x0; x <= frame.x1; ++x) {
            const bool inBlock = x >= bright.x0 && x <= bright.x1 && y >= bright.y0 && y <= bright.y1;
            const bool white = White(shown.At(x, y));
            if (inBlock && !white) ++dark;
            if (!inBlock && white) ++stray;
        }
    EXPECT_EQ(dark, 0);
    EXPECT_EQ(stray, 0);
    // The page stands above the main window's page tabs and leaves every tab in sight:
    // the chosen one ("Source") and the three others beside it.
    Picture whole;
    ASSERT_TRUE(screen.Grab(main, &whole));
    XWindowAttributes placed;
    ASSERT_TRUE(XGetWindowAttributes(screen.display(), pageWindow, &placed));
    // Only the column left of the page's right edge: the file tabs over the workspace have
    // the same colours.
    const int right = placed.x + placed.width;
    int tabs = -1;
    for (int y = 0; y < whole.height && tabs < 0; ++y)
        if (RunsOf(whole, y, kChosenTab, right) > 0) tabs = y;
    ASSERT_GE(tabs, 0) << "no chosen page tab in the main window";
    EXPECT_LT(placed.y + placed.height, tabs) << "the value page reaches over the page tabs";
    EXPECT_EQ(RunsOf(whole, tabs + 3, kChosenTab, right), 1);
    EXPECT_EQ(RunsOf(whole, tabs + 3, kOtherTab, right), 3);
    EXPECT_TRUE(program.Running());
    EXPECT_EQ(program.End(), 0);
}

// The preview's outline of the main view's area: the colour (1.0, 0.7, 0.7).
bool Outline(const uint8_t* p) {
    return p[0] >= 230 && p[1] >= 150 && p[1] <= 200 && std::abs(p[1] - p[2]) <= 6;
}

// What the navigator and the main view show at one moment, in screen pixels: the view's
// area, the frame's left edge and rows on it (found by its stripes and border), and in
// the preview the picture's box and the outline's.
struct Navigator {
    int viewLeft = 0, viewRight = 0, viewTop = 0, viewBottom = 0;  // right, bottom exclusive
    int frameLeft = 0, frameTop = 0, frameBottom = 0;
    PreviewBox picture, outline;
    bool operator==(const Navigator& o) const {
        return viewLeft == o.viewLeft && viewRight == o.viewRight && frameLeft == o.frameLeft &&
               frameTop == o.frameTop && outline.x0 == o.outline.x0 && outline.x1 == o.outline.x1;
    }
};

// The navigator test's frame: 800 x 300, grey with a white border of 2 pixels and a white
// stripe k + 2 columns wide from column 100 k, k = 1 .. 7.
constexpr int kNavWidth = 800, kNavHeight = 300;

bool Dark(const uint8_t* p) {
    return p[0] < 20 && p[1] < 20 && p[2] < 20;
}

// Reads the screen once, the frame zoomed by zx across; false with the reason in *why.
bool ReadNavigator(Screen& screen, Window main, Window page, double zx, Navigator* n,
                   std::string* why) {
    Picture shot, shown;
    const Screen::Rect ws = testing_program::WorkspaceOf(screen, main);
    const Screen::Rect pg = screen.RectOf(page);
    testing_program::Shown white;
    if (!screen.Grab(DefaultRootWindow(screen.display()), &shot) || !screen.Grab(page, &shown))
        return false;
    if (!testing_program::FindFrame(shot, ws.left, ws.top, ws.right, ws.bottom, &white)) {
        *why = "no frame in the view";
        return false;
    }
    n->frameTop = white.top;
    n->frameBottom = white.bottom;
    // The view's columns: the frame covers them all along its middle row. Its rows: black
    // above and below the frame up to what borders the view.
    const int middle = (white.top + white.bottom) / 2;
    n->viewLeft = white.left;
    while (n->viewLeft > ws.left && !Dark(shot.At(n->viewLeft - 1, middle))) --n->viewLeft;
    n->viewRight = white.right;
    while (n->viewRight < ws.right && !Dark(shot.At(n->viewRight, middle))) ++n->viewRight;
    const int column = (n->viewLeft + n->viewRight) / 2;
    n->viewTop = white.top;
    while (n->viewTop > ws.top && Dark(shot.At(column, n->viewTop - 1))) --n->viewTop;
    n->viewBottom = white.bottom;
    while (n->viewBottom < ws.bottom && Dark(shot.At(column, n->viewBottom))) ++n->viewBottom;
    // The frame's left edge from a stripe wholly in sight, told by its width.
    n->frameLeft = INT32_MIN;
    for (int x = n->viewLeft + 1; x < n->viewRight - 1 && n->frameLeft == INT32_MIN; ++x) {
        if (!White(shot.At(x, middle)) || White(shot.At(x - 1, middle))) continue;
        int end = x;
        while (end < n->viewRight && White(shot.At(end, middle))) ++end;
        const long k = std::lround((end - x) / zx) - 2;
        if (end < n->viewRight - 1 && k >= 1 && k <= 7)
            n->frameLeft = x - static_cast<int>(std::lround(100 * k * zx));
        x = end;
    }
    if (n->frameLeft == INT32_MIN) {
        *why = "no stripe in the view";
        return false;
    }
    PreviewBox bright;
    if (!FindPreview(shown, &n->picture, &bright)) {
        *why = "no picture in the preview";
        return false;
    }
    n->outline = PreviewBox{};
    for (int y = 0; y < shown.height; ++y)
        for (int x = 0; x < shown.width; ++x)
            if (Outline(shown.At(x, y))) n->outline.Add(x + pg.left, y + pg.top);
    for (int* v : {&n->picture.x0, &n->picture.x1}) *v += pg.left;
    for (int* v : {&n->picture.y0, &n->picture.y1}) *v += pg.top;
    if (n->outline.Empty()) {
        *why = "no outline in the preview";
        return false;
    }
    return true;
}

// Whether the outline frames the view's area: its data columns and rows (from the frame's
// place and the zoom) put on the preview's picture, where the frame's 800 x 300 pixels
// fill the picture's box; the outline is drawn a pixel outside the area.
::testing::AssertionResult OutlineFramesTheView(const Navigator& n, double zx, double zy) {
    const double px = n.picture.Width() / static_cast<double>(kNavWidth);
    const double py = n.picture.Height() / static_cast<double>(kNavHeight);
    const double left = n.picture.x0 + (n.viewLeft - n.frameLeft) / zx * px - 1;
    const double right = n.picture.x0 + (n.viewRight - n.frameLeft) / zx * px;
    const double top = n.picture.y0 + (n.viewTop - n.frameTop) / zy * py - 1;
    const double bottom = n.picture.y0 + (n.viewBottom - n.frameTop) / zy * py;
    char text[300];
    std::snprintf(text, sizeof text,
                  "outline %d..%d x %d..%d, the view's area %.1f..%.1f x %.1f..%.1f (picture "
                  "%d..%d x %d..%d)",
                  n.outline.x0, n.outline.x1, n.outline.y0, n.outline.y1, left, right, top, bottom,
                  n.picture.x0, n.picture.x1, n.picture.y0, n.picture.y1);
    const double slack = 3.0;
    if (std::abs(n.outline.x0 - left) > slack || std::abs(n.outline.x1 - right) > slack ||
        std::abs(n.outline.y0 - top) > slack || std::abs(n.outline.y1 - bottom) > slack)
        return ::testing::AssertionFailure() << text;
    return ::testing::AssertionSuccess() << text;
}

// The navigator at 200 % across and 50 % down, as the zoom bar's two fields set them: its
// outline frames the part of the frame the main view shows (the view wider than the
// frame is high, narrower than it is wide); a drag of the outline moves the view by the
// frame pixels the outline travelled over, and a drag past the picture's edge stops the
// view at the frame's edge, with no black beyond it.
TEST(PreviewProgramTest, AtUnequalZoomTheOutlineFramesTheViewAndADragMovesItByWhatItShows) {
    testing_util::TempFolder folder;
    const std::string file = folder.File("stripes.fits");
    const std::string script =
        "import numpy as np\n"
        "from astropy.io import fits\n"
        "a = np.full((300, 800), 10000, dtype=np.int16)\n"
        "a[:2, :] = a[-2:, :] = 30000\n"
        "a[:, :2] = a[:, -2:] = 30000\n"
        "for k in range(1, 8): a[:, 100 * k:100 * k + k + 2] = 30000\n"
        "h = fits.PrimaryHDU(a)\n"
        "h.header['DATAMIN'] = 0\n"
        "h.header['DATAMAX'] = 30000\n"
        "h.writeto('" +
        file + "', overwrite=True)\n";
    testing_util::WriteText(file + ".py", script);
    if (std::system((ORVA_PYTHON " '" + file + ".py' >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "astropy or numpy not installed";
    Screen screen;
    ASSERT_NE(screen.display(), nullptr) << "no X display";
    const std::string run = folder.File("run");
    mkdir(run.c_str(), 0700);
    ProgramRun program(run, {file});
    const Window main = screen.WaitForWindow(testing_program::kMainWindowTitle, 20000);
    ASSERT_NE(main, 0u) << program.Log();
    ASSERT_TRUE(program.WaitForLog("Source format: \"FITS\"", 20000)) << program.Log();
    Display* d = screen.display();
    const Window root = DefaultRootWindow(d);
    Picture shot;
    testing_program::Shown frame;
    ASSERT_TRUE(testing_program::WaitForFramedPicture(screen, main, &shot, &frame))
        << "no framed picture";
    const double zx = 2.0, zy = 0.5;
    // The zoom typed into the zoom bar's two fields, again while the frame does not stand
    // 150 rows high (a busy program may still be laying the bar out, or miss a click).
    bool zoomed = false;
    for (int attempt = 0; attempt < 4 && !zoomed; ++attempt) {
        const bool typed = testing_program::TypeZoom(screen, main, "200", "50", &shot);
        for (int waited = 0; waited <= (typed ? 8000 : 1000) && !zoomed; waited += 250) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            const Screen::Rect ws = testing_program::WorkspaceOf(screen, main);
            zoomed = screen.Grab(root, &shot) &&
                     testing_program::FindFrame(shot, ws.left, ws.top, ws.right, ws.bottom, &frame) &&
                     frame.bottom - frame.top == kNavHeight * zy;
        }
    }
    ASSERT_TRUE(zoomed) << "the zoom 200 % x 50 % not taken";

    // The page with the preview, and the navigator once it stands still.
    Window page = 0;
    Navigator n, last;
    std::string why = "nothing read";
    auto settle = [&](const char* what) {
        int steady = 0;
        for (int waited = 0; waited <= 20000 && steady < 3; waited += 250) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            if (page == 0)
                for (Window w : testing_program::ValuePageWindows(d, main)) page = w;
            const bool read = page != 0 && ReadNavigator(screen, main, page, zx, &n, &why) &&
                              std::abs(n.frameBottom - n.frameTop - kNavHeight * zy) <= 1;
            steady = read && n == last ? steady + 1 : 0;
            if (read) last = n;
        }
        if (steady >= 3) return true;
        Picture p;
        if (screen.Grab(root, &p))
            testing_program::WritePpm(testing_util::ShotPath(std::string(what) + ".ppm"), p);
        ADD_FAILURE() << what << ": " << why << " ("
                      << testing_util::ShotPath(std::string(what) + ".ppm") << ")";
        return false;
    };
    ASSERT_TRUE(settle("zoomed"));
    // Off the view, so that its cursor mark stays away.
    testing_program::MoveTo(d, root, n.picture.x0, n.picture.y1 + 30);
    ASSERT_TRUE(settle("zoomed"));
    auto frames = [&] {
        const ::testing::AssertionResult r = OutlineFramesTheView(n, zx, zy);
        std::printf("%s\n", r.message());
        return r;
    };
    EXPECT_TRUE(frames());
    // Pressed inside the outline, away from the picture's middle (a press there centres
    // the view), and dragged 30 pixels right: the view moves by the frame pixels those 30
    // preview pixels show, at the zoom: 30 x 800 / picture width x 2 screen pixels.
    const Navigator before = n;
    const int y = (n.picture.y0 + n.picture.y1) / 2;
    testing_program::Drag(d, root, (n.outline.x0 + n.outline.x1) / 2 + 25, y, 30, 0, 6);
    ASSERT_TRUE(settle("dragged"));
    const int moved = n.outline.x0 - before.outline.x0;
    EXPECT_NEAR(moved, 30, 3) << "the outline did not follow the drag";
    const double shown = moved * kNavWidth / static_cast<double>(n.picture.Width()) * zx;
    EXPECT_NEAR(before.frameLeft - n.frameLeft, shown, 4 + 0.04 * shown)
        << "the view moved by other than it shows";
    EXPECT_TRUE(frames()) << "after the drag";
    // Far past the picture's right edge: the view stops with the frame's right edge at its
    // own, which the outline shows at the picture's.
    testing_program::Drag(d, root, (n.outline.x0 + n.outline.x1) / 2 + 25, y, 150, 0, 6);
    ASSERT_TRUE(settle("dragged_far"));
    EXPECT_NEAR(n.frameLeft + kNavWidth * zx, n.viewRight, 1) << "the view left the frame";
    EXPECT_TRUE(frames()) << "after the drag to the edge";
    EXPECT_TRUE(program.Running());
    EXPECT_EQ(program.End(), 0);
}

}  // namespace
}  // namespace orva
