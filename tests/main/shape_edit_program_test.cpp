// The edit frame and the "Edit Shape..." panel in the program on the X server: a
// rectangle placed on a frame opened into cell 1 shows its frame (the bottom-right
// handle's red core read back where it belongs), a synthetic drag of that handle grows
// the shape and one undo takes it back, and the panel opened from the main menu shows the
// current shape's box and follows a change of the current shape.
//
// Like the open-file test, it needs the open road and the image window.
//
// Then the real program driven by XTest alone, judged by the screen: Edit > Delete All
// and its undo and redo, the "Chart Tools" preview and list emptied with the shapes, and
// each anchor tool of the Edit menu on a fresh polyline, and the panel's Move and Rotate with
// values typed into their fields (without Enter, with Ctrl+Enter, on the keypad, left by a
// click into another field or on a free spot); a failed Open that leaves the file and its
// shapes as they were, a gauge area moved and an anchor typed in the panel, and a file
// closed under the panel (Ctrl+W, a handed-over -close).
#include <gtest/gtest.h>

#include "chart_screen.h"
#include "shape_program.h"

#ifdef ORVA_OPEN_FILE_DISPLAY
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../app/shell_fixture.h"
#include "../toolkit/gl_test_support.h"
#include "program_shell.h"
#include "app/graphics_window.h"
#include "app/main_menu.h"
#include "app/shell_hooks.h"
#include "main/display_services.h"
#include "main/shape_edit_services.h"
#include "shapes/editing/edit_frame.h"
#include "shapes/editing/handle_drags.h"
#include "shapes/shape_container.h"
#include "shapes/shape_undo.h"
#include "shapes/ui/shape_panel.h"
#include "test_support.h"
#include "views/display_cell.h"
#include "views/open_data_files.h"
#include "views/workspace.h"
#endif

namespace orva {
namespace {

#ifndef ORVA_OPEN_FILE_DISPLAY

TEST(ShapeEditProgram, TheFrameAndThePanel) { GTEST_SKIP() << "this build has no open road or no image window"; }

#else

using namespace testing_util;

// A flat 16-bit frame written by astropy.
bool WriteFlat(const std::string& path, int width, int height) {
    const std::string script =
        "import numpy as np\n"
        "from astropy.io import fits\n"
        "fits.PrimaryHDU(np.full((" + std::to_string(height) + ", " + std::to_string(width) +
        "), 1000, dtype=np.int16)).writeto('" + path + "', overwrite=True)\n";
    return testing_program::RunPython(path + ".py", script);
}

class ShapeEditProgram : public ShellTest {
protected:
    void SetUp() override {
        ORVA_SKIP_WITHOUT_DISPLAY();
        services_.emplace();
        InstallShapeEditServices();
        InstallDisplayServices();
        Start(false);
    }
    void TearDown() override {
        if (IsSkipped()) return;
        ResetEditShapePanel();
        Stop();
        services_.reset();
        TheShapeEditFrameMaker() = nullptr;
    }
    DisplayComponent* Open(const std::string& path) { return testing_program::OpenIntoCellOne(&cui(), path); }
    // A rectangle placed on the cell's frame (frame coordinates), current.
    static Shape* Place(ShapeContainer* c, float x0, float y0, float x1, float y1) {
        const float rect[4] = {x0, y0, x1, y1};
        if (TheGraphicsShapeServices().placeShape(c, kKindRect, kRoleNone, rect) == 0) return nullptr;
        TheGraphicsShapeServices().releasePlacing(c);
        return c->current;
    }
    static int Centre(const gElement* e, bool vertical) {
        return static_cast<int>(std::floor(vertical ? e->y : e->x)) + 3;
    }

    testing_util::TempFolder folder;
    ScopedEnv config{"XDG_CONFIG_HOME", folder.File("config")};
    std::optional<testing_program::OpenAndShowServices> services_;
};

TEST_F(ShapeEditProgram, TheFrameAndThePanel) {
    const std::string path = folder.File("flat.fits");
    if (!WriteFlat(path, 200, 120)) GTEST_SKIP() << "no astropy";
    DisplayComponent* cell = Open(path);
    ASSERT_NE(cell, nullptr);
    auto* c = static_cast<ShapeContainer*>(cell->host.shapes);
    ASSERT_NE(c, nullptr);
    Shape* s = Place(c, 40, 30, 100, 70);
    ASSERT_NE(s, nullptr);
    const ShapeBoxBlock start = s->header.box;

    // The frame of edit mode 6.
    c->editMode = kEditResizeFrame;
    c->selectionFlag = 1;
    s->header.anchors.SelectAll(true);
    c->ShowEditFrame();
    auto* frame = dynamic_cast<ToolkitEditFrame*>(c->editFrame);
    ASSERT_NE(frame, nullptr);
    const gElement* corner = frame->Slot(kSlotBottomRight);
    ASSERT_NE(corner, nullptr);
    ASSERT_TRUE(RepaintWindowAtOnce(cell->window));
    ASSERT_TRUE(gWinMakeCurrent(cell->window));
    const int cx = Centre(corner, false), cy = Centre(corner, true);
    EXPECT_TRUE(RgbNear(PixelAt(cell->window, cx, cy), {255, 0, 0}, 8)) << "the handle's red core";

    // A drag of the handle by (+10, +5) pixels at zoom 1.
    const uint32_t steps = c->undo.count;
    FakeMotionIn(cell->window, cx, cy, 80);
    FakeButton(true);
    PumpFor(80);
    for (int i = 1; i <= 5; ++i) FakeMotionIn(cell->window, cx + 2 * i, cy + i, 60);
    FakeButton(false);
    PumpFor(150);
    EXPECT_DOUBLE_EQ(s->header.box.w, start.w + 10.0);
    EXPECT_DOUBLE_EQ(s->header.box.h, start.h + 5.0);
    EXPECT_DOUBLE_EQ(s->header.box.x, start.x);
    EXPECT_EQ(c->undo.count, steps + 1);
    ASSERT_TRUE(c->undo.Step(true));
    EXPECT_DOUBLE_EQ(s->header.box.w, start.w);
    EXPECT_DOUBLE_EQ(s->header.box.h, start.h);

    // The panel from the main menu shows the current shape and follows its change.
    ASSERT_NE(TheMainMenuHooks().openEditShapePanel, nullptr);
    TheMainMenuHooks().openEditShapePanel();
    PumpFor(100);
    ASSERT_TRUE(ShapePanelShown());
    c->SetCurrentShape(s, true, false);
    char text[kPanelNumberSize];
    FormatPanelNumber(s->header.box.w, text);
    ASSERT_NE(ShapePanelSlot(kPanelW), nullptr);
    EXPECT_EQ(ShapePanelSlot(kPanelW)->text, text);
    Shape* other = Place(c, 10, 10, 30, 25);
    ASSERT_NE(other, nullptr);
    c->SetCurrentShape(other, true, false);
    EXPECT_EQ(ShapePanelTarget(), other);
    EXPECT_EQ(ShapePanelSlot(kPanelW)->text, "20");
    EXPECT_EQ(ShapePanelSlot(kPanelH)->text, "15");
}

// Del on the image window and Edit > Delete each take the current shape away as one
// undo step: Ctrl+Z brings the same shape back, current, with its anchor points.
TEST_F(ShapeEditProgram, DeletedShapesComeBackWithUndo) {
    const std::string path = folder.File("flat.fits");
    if (!WriteFlat(path, 200, 120)) GTEST_SKIP() << "no astropy";
    DisplayComponent* cell = Open(path);
    ASSERT_NE(cell, nullptr);
    auto* c = static_cast<ShapeContainer*>(cell->host.shapes);
    ASSERT_NE(c, nullptr);
    auto points = [](const Shape* s) {
        const AnchorBuffer& a = s->header.anchors;
        return std::vector<float>(a.Points(), a.Points() + 2 * a.Count());
    };
    struct Road {
        const char* name;
        std::function<void()> remove;
    };
    const Road roads[] = {
        {"Del key", [&] { TheGraphicsShapeServices().removeShape(c, nullptr); }},
        {"Edit > Delete", [&] { ASSERT_TRUE(DisplayRemoveShapes(cell, false, nullptr)); }},
    };
    for (const Road& road : roads) {
        Shape* kept = Place(c, 10, 10, 30, 25);
        Shape* s = Place(c, 40, 30, 100, 70);
        ASSERT_NE(kept, nullptr);
        ASSERT_NE(s, nullptr);
        const std::vector<float> before = points(s);
        ASSERT_FALSE(before.empty());
        const size_t shapes = c->ShapeCount();
        const uint32_t steps = c->undo.count;
        road.remove();
        EXPECT_EQ(c->ShapeCount(), shapes - 1) << road.name;
        EXPECT_FALSE(c->IsInList(s)) << road.name;
        EXPECT_EQ(c->current, kept) << road.name;
        EXPECT_EQ(c->undo.count, steps + 1) << road.name;
        ASSERT_TRUE(c->undo.Step(true)) << road.name;
        EXPECT_EQ(c->ShapeCount(), shapes) << road.name;
        ASSERT_TRUE(c->IsInList(s)) << road.name;
        EXPECT_EQ(c->current, s) << road.name;
        EXPECT_EQ(points(s), before) << road.name;
        // Redo takes it away again.
        ASSERT_TRUE(c->undo.Step(false)) << road.name;
        EXPECT_FALSE(c->IsInList(s)) << road.name;
    }
}

#endif

// ---- By hand ---------------------------------------------------------------------------------

class ShapeEditByHand : public testing_program::ShapeProgram {
protected:
    void SetUp() override {
        StartOn({"ramp.fits"});
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NE(screen.WaitForWindow("Chart Tools", 20000), 0u);
    }
    static void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    // Over the picture, away from the shapes, where the view takes the keys.
    void Hover() {
        testing_program::MoveTo(D(), Root(), SX(385) + 1, SY(290));
        Pause(100);
        testing_program::MoveTo(D(), Root(), SX(385), SY(290));
        Pause(300);
    }
    void ClickFrame(int x, int y) {
        Walk(SX(385), SY(290), SX(x), SY(y));
        Pause(150);
        Click();
        Pause(300);
    }
    // Shapes' ink (the picture is a grey ramp) round the frame's pixel (x, y): `least`
    // coloured pixels within 3 pixels, or (0) none within 2.
    struct Spot {
        int x, y, least;
    };
    ::testing::AssertionResult Shows(const std::vector<Spot>& spots) {
        std::string why;
        for (int waited = 0; waited <= 6000; waited += 250) {
            Pause(250);
            if (!Grab(&shot)) continue;
            why.clear();
            for (const Spot& s : spots) {
                const int r = s.least == 0 ? 2 : 3;
                int n = 0;
                for (int v = s.y - r; v <= s.y + r; ++v)
                    for (int u = s.x - r; u <= s.x + r; ++u) {
                        const uint8_t* c = shot.At(SX(u), SY(v));
                        n += c[0] != c[1] || c[1] != c[2] ? 1 : 0;
                    }
                if (s.least == 0 ? n != 0 : n < s.least)
                    why += std::to_string(n) + " at " + std::to_string(s.x) + ", " + std::to_string(s.y) + "; ";
            }
            if (why.empty()) return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "ink " << why;
    }
    // The "Chart Tools" preview: the box above its "V:" label holds a light pixel (its
    // curve is drawn white on black) or none.
    ::testing::AssertionResult PreviewEmpty(bool empty) {
        std::string why = "no preview found";
        for (int waited = 0; waited <= 8000; waited += 250) {
            Pause(250);
            testing_program::Picture w;
            Screen::Rect at;
            int vx = 0, vy = 0;
            if (!testing_program::GrabTools(screen, &w, &at) ||
                !testing_program::FindText(w, 0, 0, w.width / 2, w.height, "V:", &vx, &vy))
                continue;
            int light = 0;
            for (int y = std::max(vy - 150, 0); y < vy - 10; ++y)
                for (int x = vx; x < std::min(vx + 240, w.width); ++x)
                    light += w.At(x, y)[0] > 100 && w.At(x, y)[1] > 100 && w.At(x, y)[2] > 100 ? 1 : 0;
            if ((light == 0) == empty) return ::testing::AssertionSuccess();
            why = std::to_string(light) + " light pixels";
        }
        return ::testing::AssertionFailure() << why;
    }
    ::testing::AssertionResult ListShows(const std::vector<std::pair<std::string, std::string>>& rows) {
        testing_program::Picture window;
        Screen::Rect at;
        std::string why;
        if (testing_program::ToolsListShows(screen, rows, &window, &at, &why)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the statistic list: " << why;
    }
    // Opens the Edit menu and clicks its greyed "Paste": the row after "copy", as far below
    // it as "copy" is below "Cut" (a greyed text is not read off the screen).
    bool ClickGreyedPaste() {
        const Screen::Rect m = screen.RectOf(main);
        testing_program::ClickAt(D(), Root(), m.left + 20, m.top + 84);
        int cx = 0, cy = 0, px = 0, py = 0;
        if (!testing_program::WaitForScreenText(screen, &shot, "Cut", m.left + 40, m.top + 40, 400, 600, &cx, &cy) ||
            !testing_program::FindText(shot, m.left + 40, m.top + 40, 400, 600, "copy", &px, &py))
            return false;
        testing_program::MoveTo(D(), Root(), px + 5, 2 * py - cy + 4);
        Pause(150);
        testing_program::ClickAt(D(), Root(), px + 10, 2 * py - cy + 4);
        return true;
    }
    // A fresh polyline (Shift+F5) through the frame's pixels (150, 150), (250, 100), (350,
    // 150), the shapes drawn before taken away; shown with its ends and segments.
    ::testing::AssertionResult Polyline() {
        Hover();
        Press({XK_Escape});
        Press({XK_Shift_L, XK_Delete});
        std::string why;
        if (!WaitForNoOutline(&why)) return ::testing::AssertionFailure() << "shapes left: " << why;
        Press({XK_Shift_L, XK_F5});
        Pause(200);
        for (const auto& [x, y] : {std::pair{150, 150}, {250, 100}, {350, 150}}) ClickFrame(x, y);
        Press({XK_Escape});
        Hover();
        return Shows({{150, 150, 1}, {350, 150, 1}, {200, 125, 1}, {300, 125, 1}});
    }
    // A line (F5) pulled from the frame's pixel (x0, y0) to (x1, y0 + 12), where Shift goes
    // down with the pointer still: the segment snaps level at once. The button goes up while
    // Shift is still held.
    ::testing::AssertionResult ShiftSnapsTheLine(int x0, int y0, int x1) {
        testing_program::MoveTo(D(), Root(), SX(x0), SY(y0));
        Pause(300);
        Press({XK_F5});
        Pause(200);
        Button(true);
        Walk(SX(x0), SY(y0), SX(x1), SY(y0 + 12));
        Pause(300);
        const KeyCode shift = XKeysymToKeycode(D(), XK_Shift_L);
        XTestFakeKeyEvent(D(), shift, True, 0);
        XSync(D(), False);
        const int mx = (x0 + x1) / 2;
        ::testing::AssertionResult level = Shows({{mx, y0, 1}, {mx, y0 + 6, 0}});
        Button(false);
        Pause(200);
        XTestFakeKeyEvent(D(), shift, False, 0);
        XSync(D(), False);
        return level;
    }
};

// A rectangle copied with Ctrl+C is pasted with Ctrl+V centred on the pointer, once at
// each of two places, and Edit > Paste puts a copy where the pointer last rested on the
// picture: after a jump to the menu, after a glide to it as a hand makes (the places it
// passes on its way off the picture, clamped to the view's edge or not, are none the user
// chose), and after a jump onto the picture from the menu and at once back to it (sooner
// than the picture's widget takes the pointer's moves): each copy widens the box of the
// outlines as it should.
TEST_F(ShapeEditByHand, PasteLandsAtThePointer) {
    std::string why;
    // Where the picture stands now: a window manager may still have moved the window. On a
    // busy machine it can move once more after it stood still: a rectangle drawn where the
    // picture no longer stood is taken away (Shift+Delete) and drawn again.
    bool drawn = false;
    for (int attempt = 0; attempt < 2 && !drawn; ++attempt) {
        ASSERT_TRUE(testing_program::WaitForFramedPicture(screen, main, &shot, &frame)) << "no framed picture";
        DragRectangle(50, 43, 150, 123);
        Hover();
        drawn = WaitForBox(50, 43, 150, 123, 1, &why);
        if (!drawn && attempt == 0) {
            Press({XK_Escape});
            Press({XK_Shift_L, XK_Delete});
            std::string left;
            ASSERT_TRUE(WaitForNoOutline(&left)) << "shapes left: " << left;
        }
    }
    ASSERT_TRUE(drawn) << "the rectangle: " << why;
    Press({XK_Control_L, XK_c});
    Pause(200);
    // 100 x 80 pixels centred on the pixel under the pointer.
    enum How { kKeys, kMenuAfterJump, kMenuAfterGlide, kMenuAfterJumpOn };
    const char* const names[] = {"Ctrl+V", "Edit > Paste after a jump", "Edit > Paste after a glide",
                                 "Edit > Paste after a jump on and off"};
    const struct {
        int x, y;
        How how;
        int left, top, right, bottom;
    } pastes[] = {{300, 200, kKeys, 50, 43, 350, 240},
                  {200, 250, kKeys, 50, 43, 350, 290},
                  {330, 60, kMenuAfterJump, 50, 20, 380, 290},
                  {60, 150, kMenuAfterGlide, 10, 20, 380, 290},
                  {340, 100, kMenuAfterJumpOn, 10, 20, 390, 290}};
    // The "Edit" title of the menu bar.
    const Screen::Rect m = screen.RectOf(main);
    const int editX = m.left + 20, editY = m.top + 84;
    // Where the pointer rests is the program's own reading of its moves over its own
    // windows, whatever manages them: the glide and the jump are made without a manager.
    const char* manager = std::getenv("ORVA_TEST_WM");
    const bool managed = manager != nullptr && *manager != '\0';
    int fromX = 385, fromY = 290;
    for (const auto& p : pastes) {
        if (managed && (p.how == kMenuAfterGlide || p.how == kMenuAfterJumpOn)) continue;
        if (p.how == kMenuAfterJumpOn) {
            // From the menu, where the last paste left the pointer, onto the picture and
            // off again 30 ms later.
            testing_program::MoveTo(D(), Root(), SX(p.x), SY(p.y));
            Pause(30);
        } else {
            Walk(SX(fromX), SY(fromY), SX(p.x), SY(p.y));
            Pause(300);
        }
        if (p.how == kMenuAfterGlide) Walk(SX(p.x), SY(p.y), editX, editY);
        if (p.how == kKeys) {
            Press({XK_Control_L, XK_v});
        } else {
            ASSERT_TRUE(EditEntry("Paste"));
        }
        EXPECT_TRUE(WaitForBox(p.left, p.top, p.right, p.bottom, 2, &why))
            << names[p.how] << " with the pointer at " << p.x << ", " << p.y << ": " << why;
        fromX = p.x;
        fromY = p.y;
    }
    // A point (F8) is not copied, which the status line says.
    Press({XK_F8});
    ClickFrame(380, 10);
    Hover();
    Press({XK_Control_L, XK_c});
    EXPECT_TRUE(WaitForText("Can`t copy a point: points are not copied...", m.left, m.bottom - 40, m.right - m.left, 40,
                            &fromX, &fromY));
    EXPECT_EQ(program->End(), 0);
}

// Two rectangles, Edit > Delete All: the picture, the statistic list and the preview
// empty; Ctrl+Z brings both back, measured, Ctrl+Y takes them again. Then a polyline just
// drawn (never put in anchor editing by a click) stays in place when clicked after a
// greyed menu entry, and each anchor tool chosen in the Edit menu works on it: the middle
// vertex goes, a vertex comes on a segment, the scissor cuts it in two that one Ctrl+Z
// makes one again.
TEST_F(ShapeEditByHand, DeleteAllComesBackAndTheAnchorToolsWorkFromTheMenu) {
    // The rectangle over [43, 123) x [50, 150) of the ramp 1000 + x + y: 8000 pixels.
    double sum = 0.0;
    for (int y = 43; y < 123; ++y)
        for (int x = 50; x < 150; ++x) sum += 1000 + x + y;
    const std::vector<std::pair<std::string, std::string>> measured = {
        {"Count:", "8000"},
        {"Flux:", testing_program::ListNumber(sum)},
        {"Min:", testing_program::ListNumber(1093)},
        {"Max:", testing_program::ListNumber(1271)}};
    const std::vector<std::pair<std::string, std::string>> empty = {{"Count:", ""}, {"Flux:", ""}};
    std::string why;

    DragRectangle(250, 180, 350, 260);
    DragRectangle(50, 43, 150, 123);
    Hover();
    ASSERT_TRUE(WaitForBox(50, 43, 350, 260, 1, &why)) << "the two rectangles: " << why;
    EXPECT_TRUE(ListShows(measured));
    EXPECT_TRUE(PreviewEmpty(false)) << "the preview before Delete All";
    ASSERT_TRUE(EditEntry("Delete All [Shapes]"));
    Hover();
    EXPECT_TRUE(WaitForNoOutline(&why)) << "after Delete All: " << why;
    EXPECT_TRUE(ListShows(empty));
    EXPECT_TRUE(PreviewEmpty(true)) << "the preview after Delete All";
    Press({XK_Control_L, XK_z});
    EXPECT_TRUE(WaitForBox(50, 43, 350, 260, 1, &why)) << "after the undo of Delete All: " << why;
    EXPECT_TRUE(ListShows(measured)) << "after the undo of Delete All";
    Press({XK_Control_L, XK_y});
    EXPECT_TRUE(WaitForNoOutline(&why)) << "after the redo of Delete All: " << why;
    EXPECT_TRUE(ListShows(empty));
    Press({XK_Control_L, XK_z});
    EXPECT_TRUE(WaitForBox(50, 43, 350, 260, 1, &why)) << "after the second undo: " << why;
    // Delete takes the measured rectangle, then the other one: the preview goes with them.
    ASSERT_TRUE(EditEntry("Delete"));
    ASSERT_TRUE(EditEntry("Delete"));
    Hover();
    EXPECT_TRUE(WaitForNoOutline(&why)) << "after two Deletes: " << why;
    EXPECT_TRUE(ListShows(empty));
    EXPECT_TRUE(PreviewEmpty(true)) << "the preview after Delete";

    ASSERT_TRUE(Polyline());
    ASSERT_TRUE(ClickGreyedPaste());
    ClickFrame(200, 125);
    Hover();
    EXPECT_TRUE(Shows({{150, 150, 1}, {350, 150, 1}, {200, 125, 1}, {300, 125, 1}})) << "after a click on it";
    ASSERT_TRUE(EditEntry("Delete Anchor Point"));
    ClickFrame(250, 100);
    Hover();
    EXPECT_TRUE(Shows({{150, 150, 1}, {350, 150, 1}, {250, 150, 1}, {200, 125, 0}, {300, 125, 0}}))
        << "after Delete Anchor Point on the middle vertex";

    // The segment alone inks fewer than 20 pixels round (200, 125), an anchor's square 30
    // and more.
    ASSERT_TRUE(Polyline());
    ASSERT_TRUE(EditEntry("Add Anchor Point"));
    ClickFrame(200, 125);
    Hover();
    EXPECT_TRUE(Shows({{150, 150, 1}, {350, 150, 1}, {300, 125, 1}, {200, 125, 30}})) << "after Add Anchor Point";

    // Del after the cut takes the piece cut off (made current) and leaves the stretch up to
    // the cut; the piece comes back with Ctrl+Z, one more makes the polyline whole, which
    // one Del takes whole.
    ASSERT_TRUE(Polyline());
    ASSERT_TRUE(EditEntry("Scissor Tools"));
    ClickFrame(200, 125);
    Press({XK_Escape});
    Hover();
    Press({XK_Delete});
    EXPECT_TRUE(Shows({{150, 150, 1}, {175, 137, 1}, {300, 125, 0}, {350, 150, 0}})) << "after the cut and Del";
    Press({XK_Control_L, XK_z});
    EXPECT_TRUE(Shows({{150, 150, 1}, {300, 125, 1}, {350, 150, 1}})) << "after undoing Del";
    Press({XK_Control_L, XK_z});
    Pause(500);
    Press({XK_Delete});
    EXPECT_TRUE(WaitForNoOutline(&why)) << "the undone cut left a piece: " << why;

    // Shift with the pointer still snaps the segment in each drawing, not only the first.
    EXPECT_TRUE(ShiftSnapsTheLine(50, 200, 150)) << "a first line";
    EXPECT_TRUE(ShiftSnapsTheLine(200, 250, 300)) << "a second line";
    EXPECT_EQ(program->End(), 0);
}

// The "Edit Shape..." panel's buttons use the values their fields show. A step typed
// without Enter, then "Move", moves the rectangle by it; an angle typed without Enter, then
// "Rotate", turns it by that. Ctrl+Enter enters a value and leaves the keys in the field:
// a digit typed after it goes on there, and Enter enters both. The pad's keys with Num Lock
// type "-25.0" into a field and its Enter enters it; ">" then moves by that.
TEST_F(ShapeEditByHand, MoveAndRotateUseTheValuesTheirFieldsShow) {
    std::string why;
    DragRectangle(150, 43, 250, 123);
    Hover();
    ASSERT_TRUE(WaitForBox(150, 43, 250, 123, 1, &why)) << why;
    ASSERT_TRUE(EditEntry("Edit Shape\x85"));
    CoverPanel();
    // The buttons and fields of the panel's last two rows, from the caption above them.
    int lx = 0, ly = 0;
    ASSERT_TRUE(WaitForText("AFFINE TRANSFORMATION:", covered.left, covered.top,
                            covered.right - covered.left, covered.bottom - covered.top, &lx, &ly))
        << "no AFFINE TRANSFORMATION: in the panel";
    const int row = ly + 74, rotateRow = ly + 92, buttonX = lx + 21;
    const int valueField = lx + 67, moveX = lx + 101, dyField = lx + 134, moveY = lx + 169;
    auto field = [&](int x, int y) {
        testing_program::ClickAt(D(), Root(), x, y);
        Pause(250);
        Press({XK_Control_L, XK_a});
    };
    auto button = [&](int x, int y) {
        testing_program::MoveTo(D(), Root(), x, y);
        Pause(150);
        testing_program::ClickAt(D(), Root(), x, y);
        Pause(300);
    };
    field(valueField, row);
    testing_program::TypeText(D(), "30");
    button(buttonX, row);
    EXPECT_TRUE(WaitForBox(180, 43, 280, 123, 1, &why)) << "Move with 30 typed: " << why;
    field(valueField, rotateRow);
    testing_program::TypeText(D(), "90");
    button(buttonX, rotateRow);
    EXPECT_TRUE(WaitForBox(190, 33, 270, 133, 1, &why)) << "Rotate with 90 typed: " << why;
    field(dyField, row);
    testing_program::TypeText(D(), "4");
    Press({XK_Control_L, XK_Return});
    Pause(300);
    testing_program::TypeText(D(), "0");
    Press({XK_Return});
    button(moveY, row);
    EXPECT_TRUE(WaitForBox(190, 73, 270, 173, 1, &why))
        << "v with 4, Ctrl+Enter, 0 and Enter: " << why;
    Press({XK_Num_Lock});
    field(valueField, row);
    for (KeySym k : {XK_KP_Subtract, XK_KP_2, XK_KP_5, XK_KP_Decimal, XK_KP_0, XK_KP_Enter})
        Press({k});
    Press({XK_Num_Lock});
    button(moveX, row);
    EXPECT_TRUE(WaitForBox(165, 73, 245, 173, 1, &why)) << "> with -25.0 typed on the pad: " << why;

    // A second rectangle, current; "All shape(s)": Move by (-25, 40) moves the first one
    // too, and Rotate by 90 turns each about its own centre (the square stays a square).
    DragRectangle(280, 150, 370, 240);
    Hover();
    ASSERT_TRUE(WaitForBox(165, 73, 370, 240, 1, &why)) << "the second rectangle: " << why;
    button(lx + 30, ly + 56);
    button(buttonX, row);
    EXPECT_TRUE(WaitForBox(140, 113, 345, 280, 1, &why)) << "Move with All shape(s): " << why;
    button(buttonX, rotateRow);
    EXPECT_TRUE(WaitForBox(130, 123, 345, 280, 1, &why)) << "Rotate with All shape(s): " << why;

    // F10 (the view's refresh) after an X typed into the box without Enter: the square
    // stands where its field says.
    int bx = 0, by = 0;
    ASSERT_TRUE(WaitForText("BOUND BOX:", covered.left, covered.top, covered.right - covered.left,
                            covered.bottom - covered.top, &bx, &by));
    field(bx + 47, by + 21);
    testing_program::TypeText(D(), "200.5");
    Press({XK_F10});
    EXPECT_TRUE(WaitForBox(130, 123, 290, 280, 1, &why)) << "F10 after X typed: " << why;

    // The shapes taken away and "Selected shape" chosen again: a statistic rectangle (F7)
    // and a gauge area (Alt+F9). File > Open of a file no format reads, answered No to
    // "Open as binary?", leaves the file open with its shapes and the statistic list. Move
    // moves the gauge area on the screen at once; an ANCHOR X typed with Return puts its
    // first corner there, and the number 2 then a Y its opposite corner. Ctrl+W takes the
    // shapes, the list, the preview and the chart's curve and numbers away with the file;
    // the panel lets the shape go and its Move changes nothing. The file handed over again,
    // a rectangle drawn on it and a handed-over "-close" of it: the rectangle goes too.
    const std::string notes = files.File("notes.fits");
    testing_util::WriteText(notes, "Notes of the night; the seeing was poor.\n");
    // The F7 rectangle over [30, 100) x [250, 350) of the ramp 1000 + x + y: 7000 pixels.
    double sum = 0.0;
    for (int y = 30; y < 100; ++y)
        for (int x = 250; x < 350; ++x) sum += 1000 + x + y;
    const std::vector<std::pair<std::string, std::string>> measured = {{"Count:", "7000"},
                                                                       {"Flux:", testing_program::ListNumber(sum)}};
    Hover();
    Press({XK_Escape});
    Press({XK_Shift_L, XK_Delete});
    ASSERT_TRUE(WaitForNoOutline(&why)) << "shapes left: " << why;
    button(lx + 30, ly + 20);
    DragRectangle(250, 30, 350, 100);
    DragShape({XK_Alt_L, XK_F9}, 200, 150, 280, 230);
    Hover();
    ASSERT_TRUE(WaitForBox(200, 30, 350, 230, 1, &why)) << "the rectangle and the gauge area: " << why;
    ASSERT_TRUE(ListShows(measured));
    // The chart's curve: its ink inside the plot of "Chart Tools" (where its cursor area
    // first showed it: an empty chart has none).
    testing_program::Plot plot;
    auto chartInk = [&] {
        testing_program::Picture w;
        Screen::Rect at;
        if (!testing_program::GrabTools(screen, &w, &at)) return -1;
        if (!plot.found) plot = testing_program::FindPlot(w);
        if (!plot.found || plot.right > w.width || plot.bottom > w.height) return -1;
        int n = 0;
        for (int y = plot.top + 2; y < plot.bottom - 2; ++y)
            for (int x = plot.left + 4; x < plot.right - 2; ++x) n += testing_program::Ink(w.At(x, y)) ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(testing_util::WaitUntil([&] { return chartInk() > 50; }, kScreenWait)) << "no curve in the chart";
    // The numbers of the chart's ruler above the plot, that the measured values gave it: the
    // columns of its label rows that hold ink beside ink (a tick is a line one pixel wide),
    // right of the plot's first 16 columns, where an empty chart writes its "0".
    auto rulerNumbers = [&] {
        testing_program::Picture w;
        Screen::Rect at;
        if (!plot.found || plot.top < 22 || !testing_program::GrabTools(screen, &w, &at) || plot.right > w.width)
            return -1;
        auto inked = [&](int x) {
            for (int y = plot.top - 19; y < plot.top - 9; ++y) {
                const uint8_t* c = w.At(x, y);
                if (c[0] + c[1] + c[2] < 300) return true;
            }
            return false;
        };
        int n = 0;
        for (int x = plot.left + 16; x < plot.right - 1; ++x) n += inked(x) && (inked(x - 1) || inked(x + 1)) ? 1 : 0;
        return n;
    };
    EXPECT_GT(rulerNumbers(), 40) << "the chart's ruler shows none of the values measured";

    const Screen::Rect m = screen.RectOf(main);
    testing_program::ClickAt(D(), Root(), m.left + 20, m.top + 16);
    const Window open = screen.WaitForWindow("Open data file(s)", kScreenWait);
    ASSERT_NE(open, 0u) << "no Open dialog";
    int fx = 0, fy = 0;
    const Screen::Rect o = screen.RectOf(open);
    ASSERT_TRUE(WaitForText("File name:", o.left, o.top, o.right - o.left, o.bottom - o.top, &fx, &fy));
    testing_program::TypeText(D(), notes);
    Press({XK_Return});
    const char* question = "Cannot detect the type of file... Open as binary?";
    const Window box = screen.WaitForWindow(question, kScreenWait);
    ASSERT_NE(box, 0u) << program->Log();
    screen.Raise(box);
    // A click on the question's first line (no button there) gives it the keys; Esc is No.
    testing_program::ClickAt(D(), box, 20, 14);
    Pause(300);
    Press({XK_Escape});
    ASSERT_TRUE(testing_util::WaitUntil([&] { return screen.FindWindow(question) == 0; }, kScreenWait));
    Hover();
    EXPECT_TRUE(WaitForBox(200, 30, 350, 230, 1, &why)) << "the shapes after the failed Open: " << why;
    EXPECT_TRUE(ListShows(measured)) << "after the failed Open";

    int ax = 0, ay = 0;
    ASSERT_TRUE(WaitForText("ANCHOR:", covered.left, covered.top, covered.right - covered.left,
                            covered.bottom - covered.top, &ax, &ay));
    // Move by (30, 0), each value typed and left by a click elsewhere (dy's field, then a
    // free spot of the panel): the gauge area is drawn moved at once by both.
    field(valueField, row);
    testing_program::TypeText(D(), "30");
    field(dyField, row);
    testing_program::TypeText(D(), "0");
    button(lx + 110, ly + 56);
    button(buttonX, row);
    EXPECT_TRUE(WaitForBox(230, 30, 350, 230, 1, &why)) << "the gauge area moved by Move: " << why;
    field(ax + 47, ay + 21);
    testing_program::TypeText(D(), "180");
    Press({XK_Return});
    EXPECT_TRUE(WaitForBox(180, 30, 350, 230, 1, &why)) << "ANCHOR X typed with Return: " << why;
    // The second anchor (its opposite corner) chosen by its number, then its Y typed.
    field(ax + 70, ay + 4);
    testing_program::TypeText(D(), "2");
    Press({XK_Return});
    field(ax + 89, ay + 21);
    testing_program::TypeText(D(), "10");
    Press({XK_Return});
    EXPECT_TRUE(WaitForBox(180, 10, 350, 150, 1, &why)) << "ANCHOR 2 and its Y typed with Return: " << why;

    Hover();
    Press({XK_Control_L, XK_w});
    EXPECT_TRUE(WaitForNoOutline(&why)) << "the closed file's shapes: " << why;
    EXPECT_TRUE(ListShows({{"Count:", ""}, {"Flux:", ""}})) << "after Ctrl+W";
    EXPECT_TRUE(PreviewEmpty(true)) << "the preview after Ctrl+W";
    EXPECT_TRUE(testing_util::WaitUntil([&] { return chartInk() == 0; }, kScreenWait))
        << "the chart keeps the closed file's curve: " << chartInk() << " pixels of ink";
    EXPECT_TRUE(testing_util::WaitUntil([&] { return rulerNumbers() == 0; }, 2000))
        << "the chart's ruler keeps the closed file's values: " << rulerNumbers() << " columns of its labels";
    std::string shown;
    EXPECT_TRUE(PanelLacks({"180"}, &shown)) << "the panel still shows the closed file's shape: " << shown;
    button(buttonX, row);
    EXPECT_TRUE(WaitForNoOutline(&why)) << "Move after Ctrl+W: " << why;

    ASSERT_EQ(program->HandOver({files.File("ramp.fits")}), 0);
    ASSERT_TRUE(testing_program::WaitForFramedPicture(screen, main, &shot, &frame)) << "no picture handed over";
    DragRectangle(250, 30, 350, 100);
    Hover();
    ASSERT_TRUE(WaitForBox(250, 30, 350, 100, 1, &why)) << "the rectangle on the file handed over: " << why;
    EXPECT_TRUE(PanelShows({"100", "70"}, &shown)) << "the panel does not show the new rectangle: " << shown;
    ASSERT_EQ(program->HandOver({"-close", files.File("ramp.fits")}), 0);
    EXPECT_TRUE(WaitForNoOutline(&why)) << "after a handed-over -close: " << why;
    EXPECT_TRUE(PanelLacks({"100", "70"}, &shown)) << "the panel after -close: " << shown;

    // A Line loaded on a 70000 x 4 frame at x 35180.5: that anchor typed as X 40000.5 goes there.
    ASSERT_TRUE(WriteFlat(files.File("wide.fits"), 70000, 4));
    testing_util::WriteText(files.File("wide.msk"), ";SHAPEROLE='Slice'\n;SHAPETYPE='Line'\n;COBJ='ANCHOR'\n;CDATA="
                                                    "'POINT'\n;NAXIS=2\n;#data\n35180.5 1.5\n65312.5 2.5\n;#end\n");
    const size_t from = program->Log().size();
    ASSERT_EQ(program->HandOver({files.File("wide.fits")}), 0);
    ASSERT_TRUE(program->WaitForLog("Input file: '" + files.File("wide.fits") + "'", 20000, from));
    ASSERT_TRUE(testing_program::ExtractionFileCommand(screen, main, &shot, "Load\x85", files.File("wide.msk")));
    for (const auto& [x, y, text] : {std::tuple(70, 4, "1"), std::tuple(47, 21, "40000.5")}) {
        field(ax + x, ay + y);
        testing_program::TypeText(D(), text);
        Press({XK_Return});
    }
    EXPECT_TRUE(PanelShows({"40000.5"}, &shown)) << "ANCHOR X typed beyond 16000: " << shown;
    EXPECT_EQ(program->End(), 0);
}

}  // namespace
}  // namespace orva
