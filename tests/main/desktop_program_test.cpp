// The program on a desktop: the same X server with a window manager (openbox or jwm, whose
// focus follows the pointer, started by the test script before the program) that frames,
// stacks, places and iconifies the windows. Driven by X input and judged by the screen: the
// main window's title bar lies on the screen; its row of pages along the top (the fast
// selector, the pointer's readouts) shows at start, after a click on the picture and after
// the window was minimised and brought back; "Chart Tools" leaves the main window's status
// line in sight and keeps its chart at the least width it can be sized to; the grid page and
// the statistic overlay stay above both windows whichever is clicked and keep their titles
// when shown again, and the Output page stays above "Chart Tools"; the dialogs take the
// keys typed at once, whatever the manager's focus model; and windows shown again keep
// their kind; a maximised main window shows its picture over its whole cell. Without a
// window manager there is nothing to judge here.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "chart_screen.h"
#include "extraction_input.h"
#include "page_program.h"
#include "widget_records.h"

namespace orva {
namespace {

using testing_program::PageProgram;
using testing_program::Screen;

// A manager that names itself nowhere (twm) still takes the root window's requests.
bool OlderManagerRuns(Display* d) {
    XWindowAttributes root{};
    return XGetWindowAttributes(d, DefaultRootWindow(d), &root) != 0 &&
           (root.all_event_masks & SubstructureRedirectMask) != 0;
}

bool WindowManagerRuns(Display* d) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    const bool runs = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                                         &after, &data) == Success &&
                      data != nullptr && count == 1;
    if (data != nullptr) XFree(data);
    return runs;
}

// A property of the window that lists 32-bit items (windows, atoms).
std::vector<unsigned long> ListProperty(Display* d, Window w, const char* name, Atom type) {
    std::vector<unsigned long> items;
    Atom got = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1024, False, type, &got, &format, &count, &after,
                           &data) == Success &&
        data != nullptr && format == 32)
        items.assign(reinterpret_cast<const unsigned long*>(data), reinterpret_cast<const unsigned long*>(data) + count);
    if (data != nullptr) XFree(data);
    return items;
}

// The name the running window manager gives itself.
std::string WindowManagerName(Display* d) {
    std::string name;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const std::vector<unsigned long> check =
        ListProperty(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (!check.empty() &&
        XGetWindowProperty(d, check[0], XInternAtom(d, "_NET_WM_NAME", False), 0, 64, False,
                           XInternAtom(d, "UTF8_STRING", False), &type, &format, &count, &after, &data) == Success &&
        data != nullptr)
        name.assign(reinterpret_cast<const char*>(data), count);
    if (data != nullptr) XFree(data);
    return name;
}

// The program on the ramp, with or without a manager.
class DesktopBase : public ::testing::Test, public PageProgram {
protected:
    void SetUp() override {
        bool skip = false;
        const std::string why = Start(&skip);
        if (skip) GTEST_SKIP() << why;
        ASSERT_EQ(why, "") << program->Log();
    }

    // What the window takes of the screen with its manager's frame, the frame's unseen
    // sizing borders included (metacity's): the root's child that holds it.
    Screen::Rect ReachRect(Window w) {
        for (int depth = 0; depth < 8; ++depth) {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(X(), w, &root, &parent, &children, &count)) break;
            if (children != nullptr) XFree(children);
            if (parent == root || parent == 0) break;
            w = parent;
        }
        return screen.RectOf(w);
    }
    // The window's frame as its manager tells it, or, from a manager that tells none (twm),
    // the window that holds ours.
    Screen::Rect FrameOf(Window w) {
        const Screen::Rect c = screen.RectOf(w), told = screen.FramedRectOf(w);
        const bool framed = told.left != c.left || told.top != c.top || told.right != c.right || told.bottom != c.bottom;
        return framed ? told : ReachRect(w);
    }
    // The top-level window that holds the keyboard focus (None or PointerRoot as they are).
    Window FocusedTopWindow() {
        Window w = 0;
        int revert = 0;
        XGetInputFocus(X(), &w, &revert);
        if (w <= PointerRoot) return w;
        for (int depth = 0; depth < 8; ++depth) {
            if (w == main || w == screen.FindWindow("Chart Tools")) return w;
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(X(), w, &root, &parent, &children, &count)) break;
            if (children != nullptr) XFree(children);
            if (parent == root) return w;
            w = parent;
        }
        return 0;
    }
    // Waits until the window's frame stands still (the same in two looks).
    bool Settle(Window w) {
        Screen::Rect last{};
        return testing_util::WaitUntil(
            [&] {
                const Screen::Rect now = FrameOf(w);
                const bool same = now.left == last.left && now.top == last.top && now.right == last.right &&
                                  now.bottom == last.bottom;
                last = now;
                return same;
            },
            3000, 150);
    }
    // The root's children that are shown.
    std::vector<Window> ViewableTopWindows() {
        std::vector<Window> shown;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(X(), Root(), &root, &parent, &children, &count)) return shown;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(X(), children[i], &a) && a.map_state == IsViewable && a.c_class == InputOutput)
                shown.push_back(children[i]);
        }
        if (children != nullptr) XFree(children);
        return shown;
    }

    // Moves the window by hand: by its title bar, or where it has none, with Alt held; the
    // pointer taken from near the window's left edge (a manager may turn to another desktop
    // when it reaches the screen's edge). A manager that tells no frame (twm) has its title
    // bar in the window that holds ours.
    bool MoveByHand(Window w, int dx, int dy) {
        const Screen::Rect c = screen.RectOf(w), f = FrameOf(w);
        const bool titled = c.top - f.top >= 10;
        if (!titled) XTestFakeKeyEvent(X(), XKeysymToKeycode(X(), XK_Alt_L), True, CurrentTime);
        const int x = std::min(c.left + 80, (c.left + c.right) / 2), y = titled ? (f.top + c.top) / 2 : c.bottom - 6;
        // A nudge of a few pixels first: a manager may take hold of the window where the
        // pointer first moves, not where the button went down (fluxbox's title bar).
        const int nx = dx > 0 ? 3 : dx < 0 ? -3 : 0, ny = dy > 0 ? 3 : dy < 0 ? -3 : 0;
        testing_program::MoveTo(X(), Root(), x, y);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        XTestFakeButtonEvent(X(), 1, True, CurrentTime);
        XSync(X(), False);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        testing_program::MoveTo(X(), Root(), x + nx, y + ny);
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        testing_program::Drag(X(), Root(), x + nx, y + ny, dx - nx, dy - ny, 4, false);
        if (!titled) XTestFakeKeyEvent(X(), XKeysymToKeycode(X(), XK_Alt_L), False, CurrentTime);
        XSync(X(), False);
        // A manager may hold a window back at the screen's edges: half the way will do.
        return testing_util::WaitUntil(
            [&] {
                const Screen::Rect now = screen.RectOf(w);
                return std::abs(now.left - c.left - dx) <= std::abs(dx) / 2 + 10 &&
                       std::abs(now.top - c.top - dy) <= std::abs(dy) / 2 + 10;
            },
            5000);
    }

    // Maximised (true) or restored (to `width`) as a user does it: by a double click on
    // the manager's title bar where that maximises (openbox, metacity; fluxbox shades, twm
    // does nothing), else by the window's own box between its "_" and "x".
    bool Maximise(bool on, int width) {
        const Screen::Rect f = screen.FramedRectOf(main), c = MainRect();
        testing_program::Records now;
        int minX = 0, minY = 0, closeX = 0, closeY = 0;
        const std::string manager = WindowManagerName(X());
        if (c.top - f.top < 10 || (manager != "Openbox" && manager != "Metacity")) {
            EXPECT_TRUE(testing_program::ReadRecords(program->Pid(), dump, &now) &&
                        now.Centre(testing_program::kMainWindowTitle, "_", &minX, &minY) &&
                        now.Centre(testing_program::kMainWindowTitle, "x", &closeX, &closeY));
            testing_program::ClickAt(X(), Root(), (minX + closeX) / 2, minY);
        } else {
            testing_program::MoveTo(X(), Root(), (c.left + c.right) / 2, (f.top + c.top) / 2);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            for (int click = 0; click < 2; ++click) {
                XTestFakeButtonEvent(X(), 1, True, CurrentTime);
                XTestFakeButtonEvent(X(), 1, False, CurrentTime);
                XSync(X(), False);
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
            }
        }
        const bool done = testing_util::WaitUntil(
            [&] {
                const int now = MainRect().right - MainRect().left;
                return on ? now > width + 200 : now == width;
            },
            15000);
        EXPECT_TRUE(done) << (on ? "not maximised: " : "not restored: ")
                          << Keep("desktop_maximised");
        // A manager may size the frame in more than one step: what follows is judged on the
        // frame it stops at.
        Settle(main);
        return done;
    }

    const std::string dump = files.File("widgets.txt");
    testing_util::ScopedEnv dumpEnv{"ORVA_WIDGET_DUMP", dump};
};

// The same under a window manager alone: one that names itself to the desktop's tools, or
// one that names itself nowhere (twm), whose desktop has neither task bar nor pager.
class DesktopProgram : public DesktopBase {
protected:
    void SetUp() override {
        if (screen.display() == nullptr || !(WindowManagerRuns(X()) || OlderManagerRuns(X())))
            GTEST_SKIP() << "no window manager runs here";
        named = WindowManagerRuns(X());
        DesktopBase::SetUp();
    }
    bool named = false;

    // Whether the row of pages along the main window's top shows: the fast selector's
    // caption and the coordinates page's, on the screen inside the main window.
    // The window's place is read anew at each look: just after a restore the manager may
    // still be moving it.
    bool TopRowShows(int ms = 5000) {
        return testing_util::WaitUntil(
            [&] {
                const Screen::Rect m = MainRect();
                const int w = m.right - m.left;
                int x = 0, y = 0;
                return Grab() && FindText(shot, m.left, m.top, w, 120, "FRAME(S):", &x, &y) &&
                       FindText(shot, m.left, m.top, w, 120, "Data coord", &x, &y);
            },
            ms, 150);
    }
};

// The layout of the windows, with a window manager and on a bare server.
using WindowLayoutProgram = DesktopBase;

TEST_F(DesktopProgram, TheMainWindowsTitleBarPagesAndStatusLineStayInSight) {
    Display* d = X();
    // The frame's top, with the title bar and its boxes, lies on the screen.
    ASSERT_TRUE(testing_util::WaitUntil([&] { return FrameOf(main).top < screen.RectOf(main).top; }, 5000))
        << "no frame";
    EXPECT_GE(FrameOf(main).top, 0) << "the title bar is above the screen";

    ASSERT_TRUE(TopRowShows()) << "the pages along the top are not on the screen: " << Keep("desktop_start");
    // The labels of the source's page are drawn where the window's layout puts them, which
    // is where its clicks land: a window laid out for one client area that has another
    // draws its content off the places it takes presses at.
    {
        testing_program::Records start;
        ASSERT_TRUE(testing_program::ReadRecords(program->Pid(), dump, &start));
        const testing_program::RecordWindow* mw = start.Titled(testing_program::kMainWindowTitle);
        ASSERT_NE(mw, nullptr);
        int labels = 0;
        for (const testing_program::RecordWidget& e : start.widgets) {
            if (e.window != mw->id || e.shown == 0 || (e.text != "STATISTIC" && e.text != "Output frame:")) continue;
            const Screen::Rect b{mw->x + static_cast<int>(e.x) - 2, mw->y + static_cast<int>(e.y) - 2,
                                 mw->x + static_cast<int>(e.x + e.width) + 2, mw->y + static_cast<int>(e.y + e.height) + 2};
            int atX = 0, atY = 0;
            ++labels;
            EXPECT_TRUE(Grab() && FindCaption(e.text, b, &atX, &atY))
                << e.text << " is not drawn in its place (" << b.left << "," << b.top << ") of a window laid out "
                << mw->width << " x " << mw->height << ", " << MainRect().bottom - MainRect().top
                << " high on the screen: " << Keep("desktop_label_place");
        }
        // The lower one scrolls out of the column where the window gave rows to "Chart
        // Tools" below it (a manager's taller frames and task bar).
        EXPECT_GE(labels, 1) << "the source's page labels";
    }
    // A click on the picture raises the main window: its pages stay above it.
    const Screen::Rect ws = testing_program::WorkspaceOf(screen, main);
    testing_program::ClickAt(d, Root(), (ws.left + ws.right) / 2, (ws.top + ws.bottom) / 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(TopRowShows()) << "a click on the picture hid the pages: " << Keep("desktop_click");

    // "Chart Tools", frame and all, stands clear of the main window and its status line,
    // also once the Source's taller "Options" page has made the main window grow.
    const Window tools = screen.WaitForWindow("Chart Tools", 5000);
    ASSERT_NE(tools, 0u);
    const Screen::Rect shownAtStart = MainRect();
    for (const bool options : {false, true}) {
        SCOPED_TRACE(options ? "the Options page shown" : "at start");
        if (options) {
            ASSERT_TRUE(ClickPageTab(1));
            // The page makes the main window grow, and "Chart Tools" may move with it.
            testing_util::WaitUntil([&] { return MainRect().bottom != shownAtStart.bottom; }, 3000);
            Settle(main);
            Settle(tools);
        }
        const Screen::Rect m = FrameOf(main), t = FrameOf(tools);
        EXPECT_FALSE(m.Overlaps(t)) << "Chart Tools (" << t.left << "," << t.top << ") covers the main window (bottom "
                                    << m.bottom << ")";
        const Screen::Rect client = MainRect();
        EXPECT_TRUE(WaitForText("Ready", {client.left, client.bottom - 24, client.right, client.bottom}, nullptr,
                                nullptr))
            << "the status line is hidden: " << Keep("desktop_status");
    }

    // Sized as narrow as it goes (600 pixels asked for), the window keeps its top band
    // whole: every page along its top inside it and on the screen, and the title-bar boxes
    // and "LOG" too, under no page; the "_" box then answers the click below.
    const Screen::Rect wide = MainRect();
    XResizeWindow(d, main, 600, static_cast<unsigned>(wide.bottom - wide.top));
    XSync(d, False);
    ASSERT_TRUE(testing_util::WaitUntil([&] { return MainRect().right < wide.right; }, 5000)) << "not narrowed";
    Settle(main);
    testing_program::Records now;
    ASSERT_TRUE(testing_program::ReadRecords(program->Pid(), dump, &now));
    const testing_program::RecordWindow* mw = now.Titled(testing_program::kMainWindowTitle);
    ASSERT_NE(mw, nullptr);
    using testing_program::Rectangle;
    auto inside = [](const Rectangle& r, const Rectangle& in) {
        const Rectangle m = r.Meet(in);
        return m.left == r.left && m.top == r.top && m.right == r.right && m.bottom == r.bottom;
    };
    const Rectangle client = now.VisibleArea(*mw);
    std::vector<Rectangle> pages;
    for (const testing_program::RecordWindow& w : now.windows) {
        if (w.parent != mw->id || !w.visible || w.y > mw->y + 4) continue;
        pages.push_back(Rectangle{w.x, w.y, w.x + w.width, w.y + w.height});
        EXPECT_TRUE(inside(pages.back(), client)) << w.title << " " << pages.back().Text() << " outside the window "
                                                  << client.Text() << " at " << mw->width << " pixels";
    }
    EXPECT_GE(pages.size(), 4u) << "the pages along the top";
    for (const char* text : {"_", "x", "LOG"}) {
        bool found = false;
        for (const testing_program::RecordWidget& e : now.widgets) {
            if (e.window != mw->id || e.text != text) continue;
            found = true;
            const Rectangle b{mw->x + static_cast<int>(e.x), mw->y + static_cast<int>(e.y),
                              mw->x + static_cast<int>(e.x + e.width), mw->y + static_cast<int>(e.y + e.height)};
            EXPECT_TRUE(inside(b, client)) << text << " " << b.Text() << " outside the window";
            for (const Rectangle& p : pages) EXPECT_TRUE(b.Meet(p).Empty()) << text << " under the page " << p.Text();
        }
        EXPECT_TRUE(found) << text;
    }

    // Minimised with the window's own "_" box, and brought back as a task bar does: the
    // pages come back with it; under a manager without a task bar (twm), by a click on the
    // window's icon.
    int x = 0, y = 0;
    ASSERT_TRUE(now.Centre(testing_program::kMainWindowTitle, "_", &x, &y));
    const Screen::Rect before = MainRect();
    const std::vector<Window> shownBefore = ViewableTopWindows();
    testing_program::ClickAt(d, Root(), x, y);
    XWindowAttributes a{};
    ASSERT_TRUE(testing_util::WaitUntil(
        [&] { return XGetWindowAttributes(d, main, &a) && a.map_state != IsViewable; }, 5000))
        << "not minimised";
    // A compositing manager (metacity) may show the window a moment longer: the pages go
    // from the screen with it.
    EXPECT_FALSE(WaitForText("FRAME(S):", {0, 0, shot.width, shot.height}, nullptr, nullptr, 5000, false))
        << "a page stayed on the desktop: " << Keep("desktop_minimised");
    if (named) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = main;
        e.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2;  // from a pager or task bar
        XSendEvent(d, Root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XSync(d, False);
    } else {
        std::vector<Window> icons;
        ASSERT_TRUE(testing_util::WaitUntil(
            [&] {
                icons.clear();
                for (const Window w : ViewableTopWindows())
                    if (std::find(shownBefore.begin(), shownBefore.end(), w) == shownBefore.end()) icons.push_back(w);
                return icons.size() == 1;
            },
            5000))
            << icons.size() << " new windows for the icon: " << Keep("desktop_icon");
        const Screen::Rect icon = screen.RectOf(icons[0]);
        testing_program::ClickAt(d, Root(), (icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2);
    }
    Screen::Rect after;
    ASSERT_TRUE(testing_util::WaitUntil(
        [&] {
            after = MainRect();
            return XGetWindowAttributes(d, main, &a) && a.map_state == IsViewable && after.left == before.left &&
                   after.top == before.top;
        },
        5000))
        << "not restored where it stood: (" << after.left << "," << after.top << ") for (" << before.left << ","
        << before.top << ")";
    EXPECT_TRUE(TopRowShows(10000)) << "the pages did not come back: " << Keep("desktop_restored");

    // "Chart Tools" sized by its frame's corner grip as narrow as it goes still shows its
    // chart with the chart's zoom bar whole. One that its readouts widened to the screen's
    // width is as narrow as it goes already (metacity sizes by borders round the frame, there
    // beyond the screen's edges).
    const Screen::Rect t = FrameOf(tools), tc = screen.RectOf(tools);
    XSizeHints limits{};
    long given = 0;
    const bool least = XGetWMNormalHints(d, tools, &limits, &given) != 0 &&
                       (limits.flags & PMinSize) != 0 && limits.min_width >= tc.right - tc.left;
    Screen::Rect narrow = tc;
    // twm sizes by a box on its title bar: its frame has no grip.
    if (!least && named) {
        testing_program::Drag(d, Root(), t.right - 3, t.bottom - 2, t.left + 100 - t.right, 0);
        ASSERT_TRUE(testing_util::WaitUntil(
            [&] { return (narrow = screen.RectOf(tools)).right < t.right - 3; }, 5000))
            << "the grip did not size Chart Tools";
    }
    const Screen::Rect chart{(narrow.left + narrow.right) / 2, narrow.top, narrow.right, narrow.bottom};
    for (const char* text : {"BG", "1:1", "100%"})
        EXPECT_TRUE(WaitForText(text, chart, nullptr, nullptr)) << text << " not in the chart's zoom bar at "
                                                                << narrow.right - narrow.left << " pixels: "
                                                                << Keep("desktop_narrow");

    // The grid page and the statistic overlay (View > Layout) stand above "Chart Tools" and
    // the main window, whichever of the two was clicked last: their pixels stay on the screen.
    // Shown a second time, each keeps its title. The Output page (View > Output Options),
    // moved over "Chart Tools" as it stands on a short screen, stays above it too.
    std::vector<Screen::Rect> floating;
    auto read = [&] {
        floating.clear();
        if (!testing_program::ReadRecords(program->Pid(), dump, &now)) return false;
        for (const testing_program::RecordWindow& w : now.windows) {
            if (!w.visible || w.parent != "(nil)") continue;
            if (w.title == "Workspace Layout") floating.push_back(Screen::Rect{w.x, w.y, w.x + w.width, w.y + w.height});
            // The Output page down to its scale and zero: the free space below changes.
            if (w.title == "Output Options")
                floating.push_back(Screen::Rect{w.x, w.y, w.x + w.width, w.y + std::min(w.height, 280)});
        }
        return true;
    };
    ASSERT_TRUE(read());
    const size_t hidden = floating.size();
    for (const char* entry : {"Grid", "Statistic Overlay"}) {
        ASSERT_TRUE(testing_program::ChooseMainMenuEntry(screen, main, 107, "Layout", entry)) << entry;
        ASSERT_TRUE(testing_util::WaitUntil([&] { return read() && floating.size() > hidden; }, 10000)) << entry;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ASSERT_TRUE(testing_util::WaitUntil([&] { return read() && floating.size() == hidden + 2; }, 10000));
    for (const char* entry : {"Grid", "Statistic Overlay"}) {
        for (const size_t shown : {hidden + 1, hidden + 2}) {
            ASSERT_TRUE(testing_program::ChooseMainMenuEntry(screen, main, 107, "Layout", entry)) << entry;
            EXPECT_TRUE(testing_util::WaitUntil([&] { return read() && floating.size() == shown; }, 10000))
                << entry << (shown > hidden + 1 ? " shown again has another title" : " stayed");
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    }
    ASSERT_TRUE(testing_program::ChooseMainMenuEntry(screen, main, 107, "Output Options"));
    const Window output = screen.WaitForWindow("Output Options", 8000);
    ASSERT_NE(output, 0u) << "no Output page";
    const Screen::Rect over = FrameOf(tools);
    // The page is moved once it stands where the program put it (its place the same in two
    // looks), and the move is asked again until it holds a while.
    Screen::Rect placed{};
    ASSERT_TRUE(testing_util::WaitUntil(
        [&] {
            const Screen::Rect now = screen.RectOf(output);
            const bool same = now.left == placed.left && now.top == placed.top && now.right > now.left;
            placed = now;
            return same && read();
        },
        8000, 400))
        << "the Output page did not settle";
    bool movedOver = false;
    for (int attempt = 0; attempt < 4 && !movedOver; ++attempt) {
        XMoveWindow(d, output, over.left + 300, over.top - 60);
        XSync(d, False);
        movedOver = testing_util::WaitUntil([&] { return screen.RectOf(output).Overlaps(over) && read(); }, 4000);
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        movedOver = movedOver && screen.RectOf(output).Overlaps(over) && read();
    }
    ASSERT_TRUE(movedOver) << "the Output page was not moved over Chart Tools";
    EXPECT_GE(screen.RectOf(output).top - FrameOf(output).top, 10)
        << "the Output page has no title bar";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The floating' pixels, once two looks agree.
    auto pixels = [&] {
        std::vector<uint8_t> all;
        if (!Grab()) return all;
        for (const Screen::Rect& r : floating)
            for (int y = std::max(r.top, 0); y < std::min(r.bottom, shot.height); ++y)
                for (int x = std::max(r.left, 0); x < std::min(r.right, shot.width); ++x)
                    all.insert(all.end(), shot.At(x, y), shot.At(x, y) + 3);
        return all;
    };
    std::vector<uint8_t> shown;
    ASSERT_TRUE(testing_util::WaitUntil(
        [&] {
            std::vector<uint8_t> look = pixels();
            const bool steady = !look.empty() && look == shown;
            shown = std::move(look);
            return steady;
        },
        5000, 300));
    // Each window clicked on its status line, where a click does nothing else.
    for (const Window clicked : {tools, main, tools}) {
        const Screen::Rect r = screen.RectOf(clicked);
        testing_program::ClickAt(d, Root(), r.left + 40, r.bottom - 6);
        EXPECT_TRUE(testing_util::WaitUntil([&] { return pixels() == shown; }, 3000))
            << (clicked == main ? "the main window" : "Chart Tools") << " clicked covers a page: "
            << Keep("desktop_pages_covered");
    }
    // A manager may mark a page as asking for attention (icewm, for a page mapped over an
    // inactive window) or drop its place out of the task bar (fluxbox, when it took in the
    // page's withdrawal late): either lists the page in its task bar, and the program puts
    // the page's state right again. fluxbox keeps a mark until the window takes the focus,
    // whoever asks it to go, and lists no window kept out of its task bar, marked or not.
    const Atom attention = XInternAtom(d, "_NET_WM_STATE_DEMANDS_ATTENTION", False),
               skip = XInternAtom(d, "_NET_WM_STATE_SKIP_TASKBAR", False);
    const bool marksStay = WindowManagerName(d) == "Fluxbox";
    auto right = [&](Window w) {
        const std::vector<unsigned long> states = ListProperty(d, w, "_NET_WM_STATE", XA_ATOM);
        return (marksStay || std::find(states.begin(), states.end(), attention) == states.end()) &&
               std::find(states.begin(), states.end(), skip) != states.end();
    };
    if (!named) return;  // no task bar, no pager
    int asked = 0;
    for (const unsigned long w : ListProperty(d, Root(), "_NET_CLIENT_LIST", XA_WINDOW)) {
        char* name = nullptr;
        const bool page = XFetchName(d, w, &name) != 0 && name != nullptr && std::string(name) == "Workspace Layout";
        if (name != nullptr) XFree(name);
        if (!page) continue;
        // As a pager asks the manager: the first page marked, the second taken into the task bar.
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = asked == 0 ? 1 : 0;  // add, remove
        e.xclient.data.l[1] = static_cast<long>(asked == 0 ? attention : skip);
        e.xclient.data.l[3] = 2;
        XSendEvent(d, Root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XSync(d, False);
        EXPECT_TRUE(testing_util::WaitUntil([&] { return right(w); }, 3000))
            << (asked == 0 ? "a page asks for attention" : "a page is in the task bar");
        ++asked;
    }
    EXPECT_EQ(asked, 2) << "the two pages among the managed windows";
}

// Maximised and restored as a user does it, the main window's picture follows its cell:
// a 600 x 400 frame opened fitted shows whole at 100 % in the grown cell and is fitted
// again once restored; at 200 % it fills the cell, grown and restored; and with "Chart
// Tools" moved over the main window's bottom right, the grown window's zoom bar still
// shows its zoom.
TEST_F(DesktopProgram, TheMaximisedWindowShowsItsPictureOverTheWholeCell) {
    Display* d = X();
    ASSERT_NE(screen.WaitForWindow("Chart Tools", 10000), 0u);
    testing_util::WriteText(files.File("big.py"), testing_program::FramedRampScript(600, 400, "int16", "big.fits"));
    int status = -1;
    const std::string made =
        testing_program::RunCommand(ORVA_PYTHON " '" + files.File("big.py") + "' '" + files.Path() + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << made;
    const std::string big = files.File("big.fits");
    testing_program::ClickAt(d, Root(), MainRect().left + 20, MainRect().top + 16);
    ASSERT_TRUE(EnterFileName("Open data file(s)", big));
    ASSERT_TRUE(program->WaitForLog("Input file: '" + big + "'", 15000)) << program->Log();

    testing_program::Shown at;
    Screen::Rect ws;
    // Fitted: whole and centred in the cell, at 100 % where the cell holds it, else as large
    // as the cell (less its two-pixel margin) allows on one axis.
    auto fitted = [&](const std::string& when) {
        bool ok = false;
        for (int look = 0; look < 3 && !ok; ++look) {
            if (!testing_program::WaitForFramedPicture(screen, main, &shot, &at)) continue;
            ws = testing_program::WorkspaceOf(screen, main);
            const int w = at.right - at.left, h = at.bottom - at.top;
            const int roomX = (ws.right - ws.left) - w, roomY = (ws.bottom - ws.top) - h;
            ok = std::min({at.left - ws.left, at.top - ws.top, ws.right - at.right, ws.bottom - at.bottom}) >= 0 &&
                 ((w == 600 && h == 400) || (w < 600 && h < 400 && std::min(roomX, roomY) <= 6)) &&
                 std::abs(roomX - 2 * (at.left - ws.left)) <= 4 && std::abs(roomY - 2 * (at.top - ws.top)) <= 4;
        }
        EXPECT_TRUE(ok) << when << ": the picture " << at.right - at.left << " x " << at.bottom - at.top << " at "
                        << at.left - ws.left << ", " << at.top - ws.top << " in a cell " << ws.right - ws.left << " x "
                        << ws.bottom - ws.top << ": " << Keep("desktop_fitted");
        return ok;
    };
    // At 200 % (1200 x 800) the picture fills the cell: along the middle row and column of
    // the cell it covers the cell's whole width (height), or shows whole and centred where
    // the cell is the larger.
    auto fills = [&](const std::string& when) {
        std::string seen;
        auto along = [&](bool row, int size) {
            const int from = row ? ws.left : ws.top, to = row ? ws.right : ws.bottom;
            const int across = row ? (ws.top + ws.bottom) / 2 : (ws.left + ws.right) / 2;
            auto lit = [&](int i) {
                const uint8_t* c = row ? shot.At(i, across) : shot.At(across, i);
                return c[0] != 0 || c[1] != 0 || c[2] != 0;
            };
            int a = from, b = to;
            while (a < to && !lit(a)) ++a;
            while (b > a && !lit(b - 1)) --b;
            seen += " " + std::to_string(a - from) + " - " + std::to_string(b - from) + " of " +
                    std::to_string(to - from);
            return (a == from && b == to) || (std::abs(b - a - size) <= 1 && std::abs((a - from) - (to - b)) <= 3);
        };
        const bool ok = testing_util::WaitUntil(
            [&] {
                ws = testing_program::WorkspaceOf(screen, main);
                seen.clear();
                return Grab() && along(true, 1200) && along(false, 800);
            },
            10000, 300);
        EXPECT_TRUE(ok) << when << ": columns and rows" << seen << ": " << Keep("desktop_filled");
    };
    const int width = MainRect().right - MainRect().left;
    auto maximise = [&](bool on) { return Maximise(on, width); };
    auto toolsShown = [&](bool shown) {
        const Screen::Rect c = MainRect();
        testing_program::MoveTo(d, Root(), (c.left + c.right) / 2, (c.top + c.bottom) / 2);
        if (!testing_program::WaitForKeysTo(d, main, 5000)) return false;
        testing_program::PressKeys(d, {XK_F4});
        return testing_util::WaitUntil([&] { return (screen.FindWindow("Chart Tools") != 0) == shown; }, 5000);
    };

    ASSERT_TRUE(fitted("opened"));
    ASSERT_TRUE(toolsShown(false)) << "F4 did not hide Chart Tools";
    ASSERT_TRUE(maximise(true));
    fitted("maximised");
    ASSERT_TRUE(maximise(false));
    fitted("restored");
    ASSERT_TRUE(testing_program::TypeZoom(screen, main, "200", &shot));
    fills("at 200 %");
    ASSERT_TRUE(maximise(true));
    fills("maximised at 200 %");
    ASSERT_TRUE(maximise(false));
    fills("restored at 200 %");

    // "Chart Tools" back and moved by hand over the main window's bottom right.
    ASSERT_TRUE(toolsShown(true)) << "F4 did not show Chart Tools";
    const Window tools = screen.WaitForWindow("Chart Tools", 5000);
    ASSERT_NE(tools, 0u);
    const Screen::Rect tf = FrameOf(tools);
    ASSERT_TRUE(MoveByHand(tools, DisplayWidth(d, DefaultScreen(d)) - 480 - tf.left, -60))
        << "Chart Tools did not move";
    ASSERT_TRUE(maximise(true));
    // The zoom bar's row under the workspace, once the program has laid the workspace out
    // for the grown window (the same in two looks).
    Screen::Rect bar{};
    EXPECT_TRUE(testing_util::WaitUntil(
        [&] {
            ws = testing_program::WorkspaceOf(screen, main);
            const Screen::Rect row{ws.left, ws.bottom, ws.right, ws.bottom + 25};
            const bool same = row.left == bar.left && row.top == bar.top && row.right == bar.right;
            bar = row;
            return same && FrameOf(tools).Overlaps(bar);
        },
        5000, 150))
        << "Chart Tools does not stand over the zoom bar's row";
    EXPECT_TRUE(WaitForText("200%", bar, nullptr, nullptr))
        << "the zoom bar's zoom is hidden: " << Keep("desktop_zoom_bar");
}

// On a bare server and under every manager: the main window's status line ("Ready") and
// its zoom bar's "100%" show in the foot of the part of the main window that "Chart Tools"
// (its frame and the frame's unseen sizing borders included) leaves free, at start,
// maximised as a user does it and restored; at start that frame keeps clear of the main
// window altogether.
TEST_F(WindowLayoutProgram, TheStatusLineAndZoomBarStayInSightAtStartAndMaximised) {
    const Window tools = screen.WaitForWindow("Chart Tools", 10000);
    ASSERT_NE(tools, 0u);
    Settle(tools);
    Settle(main);
    EXPECT_FALSE(ReachRect(tools).Overlaps(MainRect()))
        << "the frame of Chart Tools reaches from " << ReachRect(tools).top
        << " over the main window, down to " << MainRect().bottom;
    auto inSight = [&](const char* when, const char* name) {
        auto seen = [&](const std::string& text, int rows) {
            return testing_util::WaitUntil(
                [&] {
                    // The foot of the main window above "Chart Tools", or left of it, where
                    // they stand at this look: a manager may still move a frame it placed.
                    const Screen::Rect c = MainRect(), t = ReachRect(tools);
                    const bool over = t.Overlaps(c);
                    const Screen::Rect above{c.left, c.top, c.right, over ? t.top : c.bottom},
                        left{c.left, c.top, over ? t.left : c.right, c.bottom};
                    int x = 0, y = 0;
                    return Grab() &&
                           (FindCaption(
                                text, {above.left, above.bottom - rows, above.right, above.bottom},
                                &x, &y) ||
                            FindCaption(text,
                                        {left.left, left.bottom - rows, left.right, left.bottom},
                                        &x, &y));
                },
                4000, 150);
        };
        EXPECT_TRUE(seen("Ready", 40))
            << when << ": the status line is out of sight: " << Keep(name);
        EXPECT_TRUE(seen("100%", 100)) << when << ": the zoom bar is out of sight: " << Keep(name);
    };
    inSight("at start", "layout_start");
    // "Chart Tools" shows its rows down to its last, whatever frame the manager gave it.
    for (const char* row : {"Auto", "Memory:"}) {
        int x = 0, y = 0;
        EXPECT_TRUE(testing_util::WaitUntil(
            [&] { return Grab() && FindCaption(row, screen.RectOf(tools), &x, &y); }, 4000, 150))
            << "the row of \"" << row
            << "\" in Chart Tools is out of sight: " << Keep("layout_tool_rows");
    }
    const int width = MainRect().right - MainRect().left;
    ASSERT_TRUE(Maximise(true, width));
    inSight("maximised", "layout_maximised");
    // The Source's taller "Options" page leaves "Chart Tools" where it stands, and its rows
    // scroll above it: none of the main window's controls stands under it.
    const Screen::Rect toolsBefore = ReachRect(tools);
    ASSERT_TRUE(ClickPageTab(1));
    testing_program::Records now;
    ASSERT_TRUE(testing_util::WaitUntil(
        [&] { return testing_program::ReadRecords(program->Pid(), dump, &now) && now.TabCurrent("Options"); }, 10000))
        << "the Options page is not shown: " << (Grab() ? Keep("layout_options") : "");
    Settle(tools);
    const Screen::Rect toolsAfter = ReachRect(tools);
    EXPECT_TRUE(toolsAfter.left == toolsBefore.left && toolsAfter.top == toolsBefore.top &&
                toolsAfter.right == toolsBefore.right && toolsAfter.bottom == toolsBefore.bottom)
        << "Chart Tools went from (" << toolsBefore.left << "," << toolsBefore.top << ")-("
        << toolsBefore.right << "," << toolsBefore.bottom << ") to (" << toolsAfter.left << ","
        << toolsAfter.top << ")-(" << toolsAfter.right << "," << toolsAfter.bottom
        << "): " << Keep("layout_options_tools");
    inSight("maximised, the Options page shown", "layout_maximised_options");
    ASSERT_TRUE(testing_program::ReadRecords(program->Pid(), dump, &now));
    const testing_program::RecordWindow* mw = now.Titled(testing_program::kMainWindowTitle);
    ASSERT_NE(mw, nullptr);
    for (const testing_program::RecordWidget& e : now.widgets) {
        if (e.window != mw->id || e.shown == 0 || e.width <= 0 || e.height <= 0) continue;
        const Screen::Rect r{mw->x + static_cast<int>(e.x), mw->y + static_cast<int>(e.y),
                             mw->x + static_cast<int>(e.x + e.width),
                             mw->y + static_cast<int>(e.y + e.height)};
        EXPECT_FALSE(r.Overlaps(toolsAfter))
            << "\"" << e.text << "\" at (" << r.left << "," << r.top
            << ") stands under Chart Tools: " << Keep("layout_under_tools");
    }
    // The page column's band, where its pages scroll, ends above "Chart Tools" too: a page
    // taller than the rows left above it scrolls there, none of it under "Chart Tools".
    bool column = false;
    for (const testing_program::RecordColumn& c : now.columns) {
        if (c.window != mw->id) continue;
        column = true;
        const Screen::Rect band{mw->x, mw->y + static_cast<int>(c.top), mw->x + c.side,
                                mw->y + static_cast<int>(c.bottom)};
        EXPECT_FALSE(band.Overlaps(toolsAfter))
            << "the page column reaches down to " << band.bottom << ", under Chart Tools from " << toolsAfter.top
            << ": " << Keep("layout_column_under_tools");
    }
    EXPECT_TRUE(column) << "no page column in the main window's record";
    ASSERT_TRUE(ClickPageTab(0));
    ASSERT_TRUE(testing_util::WaitUntil(
        [&] { return testing_program::ReadRecords(program->Pid(), dump, &now) && now.TabCurrent("Info"); }, 10000))
        << "the Info page is not shown: " << (Grab() ? Keep("layout_info") : "");
    ASSERT_TRUE(Maximise(false, width));
    inSight("restored", "layout_restored");
}

// On a bare server and under every manager, on any screen (1024 x 768 too, where "Chart
// Tools" starts over the main window's foot): what a save came to shows on the screen. A
// main window moved down by hand onto "Chart Tools" below it keeps that line above it.
TEST_F(WindowLayoutProgram, ASavesReportStaysInSight) {
    const Window tools = screen.WaitForWindow("Chart Tools", 10000);
    ASSERT_NE(tools, 0u);
    Settle(tools);
    Settle(main);
    const Screen::Rect m = MainRect();
    testing_program::ClickAt(X(), Root(), m.left + 20, m.top + 38);
    ASSERT_TRUE(EnterFileName("Save As - [Input - format convertor] [All]", files.File("shown")));
    const std::string written = files.File("shown001_snr0001.fits");
    ASSERT_TRUE(testing_util::WaitUntil([&] { return testing_util::Exists(written); }, 15000))
        << program->Log();
    const std::string report = testing_program::StatusLineReport(written + " saved", files.Path());
    int x = 0, y = 0;
    const Screen::Rect all{0, 0, DisplayWidth(X(), DefaultScreen(X())),
                           DisplayHeight(X(), DefaultScreen(X()))};
    EXPECT_TRUE(WaitForText(report, all, &x, &y, 10000))
        << "the save's report is out of sight: " << Keep("layout_save_report");
    const Screen::Rect below = ReachRect(tools);
    if (!OlderManagerRuns(X()) || below.top < MainRect().bottom) return;
    ASSERT_TRUE(MoveByHand(main, 0, 100))
        << "the main window did not move: " << Keep("layout_moved");
    const Screen::Rect moved = MainRect(), t = ReachRect(tools);
    ASSERT_TRUE(t.Overlaps(moved));
    EXPECT_TRUE(WaitForText(report, {moved.left, moved.top, moved.right, t.top}, &x, &y, 10000))
        << "the status line went under Chart Tools: " << Keep("layout_moved_report");
}

// With a rectangle drawn (F7 and a drag on the picture), Edit > "Edit Shape..." shows the
// panel with a title bar, by which the user moves it and, with the bar's last box, closes it
// (twm's bar has no box that closes). "Edit" is clicked at the right end of its row, where
// its menu comes up under the pointer: a manager whose focus follows the pointer (twm) then
// gives the keys to the root before the menu's grab, and the menu stays all the same.
TEST_F(DesktopProgram, TheEditShapePanelIsMovedAndClosedByItsTitleBar) {
    ASSERT_NE(screen.WaitForWindow("Chart Tools", 10000), 0u);
    const Screen::Rect ws = testing_program::WaitForSteadyWorkspace(screen, main);
    ASSERT_GT(ws.right, ws.left) << "the workspace never stood still";
    testing_program::ClickAt(X(), Root(), (ws.left + ws.right) / 2 - 40,
                             (ws.top + ws.bottom) / 2 - 30);
    ASSERT_TRUE(testing_program::WaitForKeysTo(X(), main, 5000)) << "the keys do not reach the main window";
    testing_program::PressKeys(X(), {XK_F7});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    testing_program::Drag(X(), Root(), (ws.left + ws.right) / 2 - 40, (ws.top + ws.bottom) / 2 - 30,
                          80, 60);
    // The rectangle drawn and measured: "Chart Tools" counts its 80 x 60 pixels.
    testing_program::Picture tools;
    Screen::Rect at;
    std::string why;
    ASSERT_TRUE(testing_program::ToolsListShows(screen, {{"Count:", "4800"}}, &tools, &at, &why, 10000))
        << "no rectangle measured: " << why << ": " << (Grab() ? Keep("panel_rectangle") : "");
    testing_program::Records now;
    ASSERT_TRUE(testing_program::ReadRecords(program->Pid(), dump, &now));
    const testing_program::RecordWindow* mw = now.Titled(testing_program::kMainWindowTitle);
    ASSERT_NE(mw, nullptr);
    int barRight = 0;
    for (const testing_program::RecordWidget& e : now.widgets)
        if (e.window == mw->id && e.kind == 90) barRight = mw->x + static_cast<int>(e.x + e.width);  // the menu bar
    ASSERT_GT(barRight, 0) << "no menu bar in the main window's record";
    const Screen::Rect m = MainRect();
    testing_program::ClickAt(X(), Root(), barRight - 4, m.top + 84);
    int x = 0, y = 0;
    ASSERT_TRUE(WaitForText("Edit Shape\x85", {m.left + 40, m.top + 40, m.left + 440, m.top + 640}, &x, &y, 8000))
        << "no Edit menu: " << Keep("panel_menu");
    testing_program::MoveTo(X(), Root(), x + 5, y + 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    testing_program::ClickAt(X(), Root(), x + 10, y + 4);
    const Window panel = screen.WaitForWindow("Edit Shape", 8000);
    ASSERT_NE(panel, 0u) << "no Edit Shape panel: " << (Grab() ? Keep("panel_none") : "") << "\n" << program->Log();
    ASSERT_TRUE(testing_util::WaitUntil(
        [&] { return screen.RectOf(panel).top - FrameOf(panel).top >= 10; }, 5000))
        << "the panel has no title bar: " << (Grab() ? Keep("panel_title") : "");
    ASSERT_TRUE(MoveByHand(panel, 60, 40))
        << "the panel did not move: " << (Grab() ? Keep("panel_move") : "");
    if (!named) return;
    Settle(panel);
    const Screen::Rect f = FrameOf(panel), c = screen.RectOf(panel);
    const int bar = c.top - f.top;
    testing_program::ClickAt(X(), Root(), f.right - bar / 2 - 2, (f.top + c.top) / 2);
    EXPECT_TRUE(testing_util::WaitUntil([&] { return screen.FindWindow("Edit Shape") == 0; }, 5000))
        << "the title bar's last box did not close the panel: "
        << (Grab() ? Keep("panel_close") : "");
}

// The windows a task bar and Alt+Tab list: the managed ones not marked to be skipped.
std::vector<Window> TaskbarWindows(Display* d) {
    std::vector<Window> listed;
    const Atom skip = XInternAtom(d, "_NET_WM_STATE_SKIP_TASKBAR", False);
    for (const unsigned long w : ListProperty(d, DefaultRootWindow(d), "_NET_CLIENT_LIST", XA_WINDOW)) {
        const std::vector<unsigned long> states = ListProperty(d, w, "_NET_WM_STATE", XA_ATOM);
        if (std::find(states.begin(), states.end(), skip) == states.end()) listed.push_back(w);
    }
    std::sort(listed.begin(), listed.end());
    return listed;
}

// Typed as soon as each dialog stands, with no click into it and the pointer left over the
// main window's menu bar (where a manager whose focus follows the pointer would keep the
// keys): a path into the run's first open dialog is the file opened, a name into the save
// dialog the name written, and a path into the open dialog again the file opened. The
// Output page stands beside the save dialog, neither covering the other: the screen shows
// the page's captions at both its sides; and after "Chart Tools" was hidden and shown
// again (F4 twice) and the Output page shown a second time, the task bar lists what it
// listed at start. Handed a file by a second start while the pointer rests over "Chart
// Tools", the main window takes the keys: "+" on the keypad zooms its picture.
TEST_F(DesktopProgram, ANameTypedAtOnceIntoTheSaveDialogIsWritten) {
    Display* d = X();
    const Window shownTools = screen.WaitForWindow("Chart Tools", 10000);
    ASSERT_NE(shownTools, 0u);
    Settle(shownTools);
    Settle(main);
    const Screen::Rect m = MainRect();
    // "Open" on the menu bar, the path typed at once.
    auto open = [&](const std::string& path, const char* shot) {
        testing_program::ClickAt(d, Root(), m.left + 20, m.top + 16);
        const Window dialog = screen.WaitForWindow("Open data file(s)", 10000);
        ASSERT_NE(dialog, 0u) << program->Log();
        ASSERT_TRUE(WaitForText("File name:", screen.RectOf(dialog), nullptr, nullptr));
        testing_program::TypeText(d, path);
        testing_program::PressKeys(d, {XK_Return});
        EXPECT_TRUE(program->WaitForLog("Input file: '" + path + "'", 15000))
            << "the typed path was not opened: " << Keep(shot) << "\n" << program->Log();
    };
    const std::string first = files.File("first.fits");
    std::filesystem::copy_file(files.File("ramp.fits"), first);
    open(first, "desktop_first_open");
    if (HasFatalFailure()) return;
    // The dialog gone, the main window has the keys again.
    EXPECT_TRUE(testing_util::WaitUntil([&] { return FocusedTopWindow() == main; }, 5000))
        << "the keys are in " << FocusedTopWindow() << ", not in the main window " << main;
    const std::vector<Window> listedAtStart = TaskbarWindows(d);
    for (const bool shown : {false, true}) {
        testing_program::PressKeys(d, {XK_F4});
        ASSERT_TRUE(testing_util::WaitUntil([&] { return (screen.FindWindow("Chart Tools") != 0) == shown; }, 10000))
            << "F4 did not " << (shown ? "show" : "hide") << " Chart Tools (the keys are in " << FocusedTopWindow()
            << ", the main window is " << main << "): " << Keep("desktop_f4");
    }
    Settle(screen.FindWindow("Chart Tools"));

    const char* kSaveTitle = "Save As - [Input - format convertor] [All]";
    for (const bool write : {true, false}) {
        SCOPED_TRACE(write ? "the first save" : "the second save");
        // "Save" on the menu bar, and the name typed as soon as the dialog stands, no click.
        testing_program::ClickAt(d, Root(), m.left + 20, m.top + 38);
        const Window dialog = screen.WaitForWindow(kSaveTitle, 10000);
        ASSERT_NE(dialog, 0u) << program->Log();
        ASSERT_TRUE(WaitForText("File name:", screen.RectOf(dialog), nullptr, nullptr)) << Keep("desktop_dialog");
        const Window page = screen.WaitForWindow("Output Options", 5000);
        ASSERT_NE(page, 0u);
        // Neither frame, with its unseen sizing borders, reaches over the other window.
        Screen::Rect p, s;
        EXPECT_TRUE(testing_util::WaitUntil(
            [&] {
                p = screen.FramedRectOf(page);
                s = screen.FramedRectOf(dialog);
                return !p.Overlaps(ReachRect(dialog)) && !s.Overlaps(ReachRect(page));
            },
            3000))
            << "the save dialog (" << s.left << "," << s.top << "," << s.right << "," << s.bottom
            << " reaching to " << ReachRect(dialog).right << ") and the Output page (" << p.left
            << "," << p.top << "," << p.right << "," << p.bottom << " reaching from "
            << ReachRect(page).left << ") cover each other";
        for (const char* caption : {"DESTINATION", "Real 32"}) {
            int x = 0, y = 0;
            EXPECT_TRUE(testing_util::WaitUntil([&] { return Grab() && FindCaption(caption, screen.RectOf(page), &x, &y); },
                                                2000, 150))
                << caption << " hidden on the Output page: " << Keep("desktop_page_covered");
        }
        if (!write) {
            testing_program::PressKeys(d, {XK_Escape});
            ASSERT_TRUE(testing_util::WaitUntil([&] { return screen.WaitForWindow(kSaveTitle, 50) == 0; }, 5000))
                << "Esc did not reach the dialog: " << Keep("desktop_cancel");
            break;
        }
        testing_program::TypeText(d, files.File("typed"));
        testing_program::PressKeys(d, {XK_Return});
        EXPECT_TRUE(testing_util::WaitUntil(
            [&] { return testing_util::Exists(files.File("typed001_snr0001.fits")); }, 15000))
            << "nothing written: " << Keep("desktop_save") << "\n" << program->Log();
        ASSERT_TRUE(testing_util::WaitUntil([&] { return screen.WaitForWindow(kSaveTitle, 50) == 0; }, 5000));
    }
    // The manager lists the windows once it took in that the dialog went.
    testing_util::WaitUntil([&] { return TaskbarWindows(d) == listedAtStart; }, 3000);
    EXPECT_EQ(TaskbarWindows(d), listedAtStart) << "the task bar lists other windows than at start";

    open(files.File("typed001_snr0001.fits"), "desktop_open");

    const Window tools = screen.WaitForWindow("Chart Tools", 100);
    ASSERT_NE(tools, 0u);
    const Screen::Rect t = screen.RectOf(tools);
    testing_program::MoveTo(d, Root(), t.left + 40, t.bottom - 6);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string run = files.File("run"), handed = files.File("handed.fits");
    std::filesystem::copy_file(first, handed);
    EXPECT_EQ(testing_util::RunProgram(ORVA_BINARY_DIR "/orva",
                                       {"-C", run, "XDG_CONFIG_HOME=" + run + "/config",
                                        "XDG_RUNTIME_DIR=" + testing_util::RuntimeFolderOf(run),
                                        "HOME=" + run + "/home"},
                                       {handed}),
              0);
    ASSERT_TRUE(program->WaitForLog("Input file: '" + handed + "'", 15000)) << program->Log();
    // The zoom bar along the main window's foot, unless "Chart Tools" stands over it (a
    // screen too short for the two windows one under the other).
    const Screen::Rect bar{m.left, m.bottom - 120, m.right, m.bottom};
    if (t.top < bar.bottom) return;
    ASSERT_TRUE(WaitForText("100%", bar, nullptr, nullptr, 10000)) << Keep("desktop_handed");
    // The line is run, and then the window brought to the front: the keys are typed once
    // the main window has them.
    EXPECT_TRUE(testing_util::WaitUntil([&] { return FocusedTopWindow() == main; }, 10000))
        << "the keys are in " << FocusedTopWindow() << ", not in the main window " << main;
    testing_program::PressKeys(d, {XK_KP_Add});
    EXPECT_TRUE(WaitForText("101%", bar, nullptr, nullptr, 10000))
        << "the keys stayed away from the main window (they are in " << FocusedTopWindow() << ", the main window is "
        << main << "): " << Keep("desktop_handed_keys");
}

}  // namespace
}  // namespace orva
