// The workspace's tool pages without a server: the page table behind the panel builder,
// the readouts that follow the pointer, the readout pages and the fast selector, on
// widgets of a window record of the recording backend.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/cui.h"
#include "views/workspace.h"
#include "app/ui_elements.h"
#include "common/number_text.h"
#include "framework/display_lock.h"
#include "framework/frame_player.h"
#include "framework/port.h"
#include "platform/fake_backend.h"
#include "toolkit/font.h"
#include "toolkit/number_field.h"
#include "toolkit/widget.h"
#include "toolkit/window.h"
#include "views/fast_selector.h"
#include "io/frame_cursor.h"
#include "views/playback.h"
#include "views/readout_pages.h"
#include "views/transport_page.h"
#include "views/workspace_pages.h"
#include "views/workspace_readouts.h"
#include "source_test_support.h"
#include "views_test_support.h"

namespace orva {
namespace {

using views_testing::HookScope;
using views_testing::WiredCell;

// Formats v through FormatDoubleDigits into a local buffer and keeps exactly the n characters it
// reports, so every expected readout is built with the same formatter the readouts use instead of
// hand-written digits.
std::string Digits(int digits, int decimals, double v) {
    char text[64];
    const int n = FormatDoubleDigits(digits, decimals, v, text);
    return std::string(text, static_cast<size_t>(n));
}

// One call of the page machinery as the builder made it.
struct ShowCall {
    // One recorded showPage call; the defaulted equality lets a whole vector of calls be compared
    // in a single EXPECT_EQ.
    uint32_t style, slots, index, kind;
    int32_t pageId;
    bool operator==(const ShowCall&) const = default;
};
// Prints the style in hex, as the table writes it (0x84000), and switches back to decimal for the
// rest, so a gtest failure message reads like a table row.
std::ostream& operator<<(std::ostream& out, const ShowCall& c) {
    return out << "{" << std::hex << c.style << std::dec << ", " << c.slots << ", " << c.index << ", " << c.kind
               << ", " << c.pageId << "}";
}

// The hooks are plain function pointers with no context argument, so every hook writes into this
// one shared record: each showPage call, each text written with its widget, counts of builds and
// refreshes, and the entry's own build and refresh to forward to.
struct Spy {
    std::vector<ShowCall> shows;
    std::vector<std::pair<gElement*, std::string>> texts;
    int builds = 0, refreshes = 0;
    PageBuildFn build = nullptr;
    PageRefreshFn refresh = nullptr;
};
// A function-local static; the fixtures assign Spy{} in SetUp and TearDown so no test sees another
// test's records.
Spy& TheSpy() {
    static Spy spy;
    return spy;
}

// Stands in for showPage: it keeps only style, slots, index, kind and page id and answers true
// without building anything or writing the out element, so the page table can be read with no
// widgets made.
bool RecordShow(UIPage*, gWindow*, uint32_t style, PanelBuilder, uint32_t slots, uint32_t index, uint32_t kind,
                int32_t pageId, PageBuildFn, PageRefreshFn, UIElement**) {
    TheSpy().shows.push_back({style, slots, index, kind, pageId});
    return true;
}

// The real machinery with the entry's build and refresh counted.
void CountingBuild(UIElement* e, gElement** slots) {
    // Counted first, then handed on to the build that CountingShow stored, if there is one.
    ++TheSpy().builds;
    if (TheSpy().build != nullptr) TheSpy().build(e, slots);
}
// The same for the refresh: counted, then forwarded to the entry's own refresh.
void CountingRefresh(UIPage* page, UIElement* e, int32_t id) {
    ++TheSpy().refreshes;
    if (TheSpy().refresh != nullptr) TheSpy().refresh(page, e, id);
}
// Runs the real ShowComponentPage with counting wrappers around the entry's callbacks. The
// originals go into the spy before the call because the wrappers read them from there; a null
// refresh stays null, so a page without a refresh is not given one.
bool CountingShow(UIPage* page, gWindow* window, uint32_t style, PanelBuilder key, uint32_t slots, uint32_t index,
                  uint32_t kind, int32_t pageId, PageBuildFn build, PageRefreshFn refresh, UIElement** out) {
    TheSpy().build = build;
    TheSpy().refresh = refresh;
    return ShowComponentPage(page, window, style, key, slots, index, kind, pageId, &CountingBuild,
                             refresh != nullptr ? &CountingRefresh : nullptr, out);
}

// Records the widget and the length-bounded text, then still sets the text through gWgtSetTextN,
// so Text() reads what was written while Written() gives the order of the writes.
void SpyText(gElement* widget, const char* text, int32_t length) {
    TheSpy().texts.emplace_back(widget, std::string(text, static_cast<size_t>(length)));
    gWgtSetTextN(widget, text, length);
}

// A workspace whose page table is a page of its own, with a window of the recording
// backend for the pages' widgets.
class PagesTest : public ::testing::Test {
protected:
    // The backend must be up before the recording window is made, and the global hook tables are
    // saved before any test overwrites them. The page's current component is the workspace and its
    // flags carry kWsMainGroupPages, so by default the builder offers the main-group pages too.
    void SetUp() override {
        ASSERT_NE(gInit(), nullptr);
        gWidgetsInstallHooks();
        window = gWinCreateRec(10, 10, 400, 300, nullptr, nullptr, kStyleFrameClass | kStyleSysMenu);
        ASSERT_NE(window, nullptr);
        savedHooks = TheWorkspacePageHooks();
        savedSelector = TheFastSelectorHooks();
        TheSpy() = Spy{};
        ws = new WorkspaceComponent;
        page = new UIPage;
        page->current = ws;
        page->flags = kWsMainGroupPages;
    }
    // Undoes SetUp: the page goes first, the workspace is released by reference, both hook tables
    // and the page font are put back, and gShutdown comes last, after everything that used the
    // backend.
    void TearDown() override {
        delete page;
        ws->Release();
        TheWorkspacePageHooks() = savedHooks;
        TheFastSelectorHooks() = savedSelector;
        TheSpy() = Spy{};
        WorkspacePageFontReset();
        gShutdown();
    }
    // Every id goes through the builder entry point with this fixture's page, the way the panel
    // builder is called.
    int32_t Build(int32_t id, gWindow* w) { return WorkspacePanelBuilder(page, w, id); }
    // Every page of the readouts built for real.
    void BuildReadoutPages() {
        // Builds the coordinates, view mode, 11, 12 and 5 pages through the real machinery; each
        // must answer at least 1, and the failing id is streamed with the assertion.
        for (int32_t id : {kWsIdCoordinates, kWsIdViewMode, 11, 12, 5}) ASSERT_GE(Build(id, window), 1) << id;
    }
    UIElement* Element(uint32_t index) { return WorkspaceOpenPage(ws, index, false); }
    gElement* Slot(uint32_t index, uint32_t slot) { return PageSlot(Element(index), slot); }
    std::string Text(uint32_t index, uint32_t slot) {
        gElement* e = Slot(index, slot);
        return e != nullptr ? e->text : std::string("<none>");
    }

    // Members are constructed before SetUp and destroyed after TearDown, so the hook scope and the
    // fake backend span everything from gInit to gShutdown.
    HookScope hooks;
    platform::ScopedFakeBackend fake;
    gWindow* window = nullptr;
    WorkspacePageHooks savedHooks;
    FastSelectorHooks savedSelector;
    WorkspaceComponent* ws = nullptr;
    UIPage* page = nullptr;
};

// ---- The page table ---------------------------------------------------------------------------

TEST_F(PagesTest, EveryIdReachesItsTableEntryWithItsSlotsAndGroupFlags) {
    // RecordShow records the builder's choices and builds nothing.
    TheWorkspacePageHooks().showPage = &RecordShow;
    // Each id with the showPage calls it must make, in order, and the builder's answer. Paired ids
    // share slots and index but differ in style: -514 and 5 both ask for 16 slots at index 4, one
    // with 0x84000, the other with 0. Only -2 makes two calls, at indices 10 and 11 as ids 11 and
    // 12 do, and answers 3; 7 and 1234 make none and answer 0.
    const struct Row {
        int32_t id;
        std::vector<ShowCall> calls;
        int32_t result;
    } rows[] = {
        {-514, {{0x84000, 16, 4, 13, -514}}, 1},
        {5, {{0, 16, 4, 13, 5}}, 1},
        {-515, {{0x24000, 1, 5, 13, -515}}, 1},
        {6, {{0x24000, 1, 5, 13, 6}}, 1},
        {-513, {{0x24000, 15, 3, 13, -513}}, 1},
        {4, {{0, 15, 3, 13, 4}}, 1},
        {-512, {{0x84000, 23, 12, 13, -512}}, 1},
        {13, {{0, 23, 12, 13, 13}}, 1},
        {0, {{0x24000, 1, 7, 13, 0}}, 1},
        {8, {{0, 1, 7, 13, 8}}, 1},
        {9, {{0, 14, 8, 13, 9}}, 1},
        {10, {{0, 7, 9, 13, 10}}, 1},
        {11, {{0, 4, 10, 13, 11}}, 1},
        {12, {{0, 4, 11, 13, 12}}, 1},
        {-2, {{0x84000, 4, 10, 13, -2}, {0x30000, 4, 11, 13, -2}}, 3},
        {-4, {{0x30000, 11, 1, 13, -4}}, 1},
        {-5, {{0x30000, 5, 0, 13, -5}}, 1},
        {-516, {{0x24000, 5, 0, 13, -516}}, 1},
        {7, {}, 0},
        {1234, {}, 0},
    };
    // The recorded calls are cleared per row, so each comparison holds only that id's calls.
    for (const Row& row : rows) {
        TheSpy().shows.clear();
        EXPECT_EQ(Build(row.id, window), row.result) << row.id;
        EXPECT_EQ(TheSpy().shows, row.calls) << row.id;
    }
    // Without a window the composite ids answer 1 (-2 after asking for its two pages).
    for (int32_t id : {-3, -4, -5, -516}) EXPECT_EQ(Build(id, nullptr), 1) << id;
    // With no window -2 still asks for both pages, two recorded calls, but answers 1 where the
    // window case gave 3.
    TheSpy().shows.clear();
    EXPECT_EQ(Build(-2, nullptr), 1);
    EXPECT_EQ(TheSpy().shows.size(), 2u);
}

TEST_F(PagesTest, MainGroupPagesNeedTheStyleBitAndAPageNeedsItsComponent) {
    TheWorkspacePageHooks().showPage = &RecordShow;
    // Clearing the flags withdraws the main-group ids: each answers 0 and none of them reaches
    // showPage.
    page->flags = 0;
    for (int32_t id : {-514, 5, -512, 13, 0, 8}) EXPECT_EQ(Build(id, window), 0) << id;
    EXPECT_TRUE(TheSpy().shows.empty());
    EXPECT_EQ(Build(9, window), 1);  // the others stay offered
    // With no current component nothing is offered, neither a single page (9) nor the composite
    // -2.
    page->current = nullptr;
    EXPECT_EQ(Build(9, window), 0);
    EXPECT_EQ(Build(-2, window), 0);
}

TEST_F(PagesTest, AnOpenPageIsRefreshedNotBuiltAgainAndThePreviewIsMadeOnce) {
    // CountingShow drives the real ShowComponentPage, so the pages are actually built while builds
    // and refreshes are counted.
    TheWorkspacePageHooks().showPage = &CountingShow;
    EXPECT_EQ(Build(kWsIdCoordinates, window), 1);
    // A first build runs the entry's build once, followed by one refresh.
    EXPECT_EQ(std::tuple(TheSpy().builds, TheSpy().refreshes), std::tuple(1, 1));
    const size_t elements = page->elements.size();
    // Asking again for an open page only refreshes: builds stays 1, refreshes becomes 2, and the
    // page gains no element.
    EXPECT_EQ(Build(kWsIdCoordinates, window), 1);
    EXPECT_EQ(std::tuple(TheSpy().builds, TheSpy().refreshes), std::tuple(1, 2));
    EXPECT_EQ(page->elements.size(), elements);
    ASSERT_NE(Element(kWsPageCoordinates), nullptr);
    EXPECT_EQ(Text(kWsPageCoordinates, kCoordRound), "R/I");

    // -2: both pages, then the preview once at (2, 18) of (w - 23) x (h - 60).
    TheSpy() = Spy{};
    // The spy was reset just above, so builds counts only the value id's two pages.
    EXPECT_EQ(Build(kWsIdValue, window), 3);
    EXPECT_EQ(TheSpy().builds, 2);
    ASSERT_NE(ws->preview.widget, nullptr);
    gElement* preview = ws->preview.widget;
    EXPECT_FLOAT_EQ(preview->width, 400.0f - 23.0f);
    EXPECT_FLOAT_EQ(preview->height, 300.0f - 60.0f);
    EXPECT_FLOAT_EQ(preview->x, 2.0f);
    // A second request builds neither page again and keeps the same preview widget rather than
    // making a new one.
    EXPECT_EQ(Build(kWsIdValue, window), 3);
    EXPECT_EQ(TheSpy().builds, 2);
    EXPECT_EQ(ws->preview.widget, preview);
    EXPECT_EQ(Text(kWsPageValue, kValueCCaption), "C:");
    EXPECT_EQ(Text(kWsPageValue, kValueVCaption), "V:");
    // The channel page's first three slots carry the captions 1, 2 and 3.
    EXPECT_EQ(std::tuple(Text(kWsPageChannels, 0), Text(kWsPageChannels, 1), Text(kWsPageChannels, 2)),
              std::tuple("1", "2", "3"));
}

// Fonts are held for two windows at once and a third window is refused.
TEST_F(PagesTest, ThePageFontHasTwoPlaces) {
    gWindow* second = gWinCreateRec(20, 20, 100, 100, nullptr, nullptr, kStyleFrameClass | kStyleSysMenu);
    gWindow* third = gWinCreateRec(30, 30, 100, 100, nullptr, nullptr, kStyleFrameClass | kStyleSysMenu);
    gFont* a = nullptr;
    gFont* b = nullptr;
    gFont* again = nullptr;
    // Non-null at the start, so the later EXPECT_EQ(c, nullptr) proves the refused call wrote its
    // out parameter.
    gFont* c = reinterpret_cast<gFont*>(1);
    ASSERT_TRUE(WorkspacePageFont(window, &a));
    ASSERT_TRUE(WorkspacePageFont(second, &b));
    // Each of the two windows gets a font of its own, tied to that window.
    EXPECT_NE(a, b);
    EXPECT_EQ(a->window, window);
    EXPECT_EQ(b->window, second);
    EXPECT_FALSE(WorkspacePageFont(third, &c));
    EXPECT_EQ(c, nullptr);
    // The owner gets its own font again, one reference more.
    const int32_t refs = a->refCount;
    ASSERT_TRUE(WorkspacePageFont(window, &again));
    EXPECT_EQ(again, a);
    EXPECT_EQ(a->refCount, refs + 1);
    // One release per successful call: again and a are the same font holding two references, b
    // holds one.
    gFontRelease(again);
    gFontRelease(a);
    gFontRelease(b);
    // A null window is refused as well.
    EXPECT_FALSE(WorkspacePageFont(nullptr, &c));
}

TEST_F(PagesTest, TheResizeLayoutKeepsItsSizesPositiveAndNeedsTheLens) {
    ws->window = window;
    ws->margins[0] = 30.0f;
    ws->margins[1] = 20.0f;
    // With no lens widget the layout fails and leaves both sizes at 0.
    EXPECT_FALSE(WorkspaceResizeLayout(ws));
    EXPECT_EQ(std::tuple(ws->layoutWidth, ws->layoutHeight), std::tuple(0.0f, 0.0f));
    // The lens is a 50 x 50 widget of kind 37 added to the window.
    gWgtTemplate t{.desc = {.kind = 37, .width = 50.0f, .height = 50.0f}};
    ws->lens.widget = gWgtAdd(window, nullptr, &t, 0);
    ASSERT_NE(ws->lens.widget, nullptr);
    // Each client size with the layout it must give: width less margins[0] (30) and height less
    // margins[1] (20), held at no less than 1 and 6. So 400 x 300 gives 370 x 280, 32 x 27 gives 2
    // x 7, and 31 x 26 and 20 x 10 both stop at 1 x 6.
    const struct Row {
        int32_t width, height;
        float layoutWidth, layoutHeight;
    } rows[] = {{400, 300, 370.0f, 280.0f}, {20, 10, 1.0f, 6.0f}, {31, 26, 1.0f, 6.0f}, {32, 27, 2.0f, 7.0f}};
    for (const Row& row : rows) {
        window->clientWidth = row.width;
        window->clientHeight = row.height;
        EXPECT_TRUE(WorkspaceResizeLayout(ws));
        EXPECT_EQ(std::tuple(ws->layoutWidth, ws->layoutHeight), std::tuple(row.layoutWidth, row.layoutHeight))
            << row.width;
    }
    // Both are detached again so the workspace holds no widget or window of this test when
    // TearDown releases it.
    ws->lens.widget = nullptr;
    ws->window = nullptr;
}

// The value page lies in the first panel area of its group: from the first tab-area
// point down to the second, as wide as the left inset leaves, never below 100 x 100.
TEST(ValuePagePlacement, FirstPanelAreaOfTheGroup) {
    // Three tab-area points, the left inset, and the expected x, y, width and height.
    struct Case {
        const char* what;
        float points[3][2];
        int32_t left;
        int32_t want[4];
    };
    // The rows make y the first point's y plus 1, height the second point's y less that y, and
    // width the left inset less the first point's x, both at least 100. The main window thus gives
    // x 70 from 70.5, y 153, width 320 - 70.5 = 249.5 cut to 249, and height 185 - 153 = 32 raised
    // to 100.
    const Case cases[] = {
        {"tool window", {{0, 0}, {0, 190}, {0, 400}}, 263, {0, 1, 263, 189}},
        {"main window", {{70.5f, 152}, {0, 185}, {70.5f, 238}}, 320, {70, 153, 249, 100}},
        {"narrow inset", {{70, 152}, {0, 185}, {70, 238}}, 120, {70, 153, 100, 100}},
        {"no inset", {{0, 0}, {0, 190}, {0, 400}}, 0, {0, 1, 100, 189}},
    };
    for (const Case& c : cases) {
        WindowGroup group;
        for (int i = 0; i < 3; ++i) {
            group.tabArea[i][0] = c.points[i][0];
            group.tabArea[i][1] = c.points[i][1];
        }
        // Filled with -1 so any entry the placement left unwritten would show.
        int32_t out[4] = {-1, -1, -1, -1};
        ValuePagePlacement(&group, c.left, out);
        EXPECT_EQ(std::make_tuple(out[0], out[1], out[2], out[3]),
                  std::make_tuple(c.want[0], c.want[1], c.want[2], c.want[3]))
            << c.what;
    }
    int32_t none[4] = {-1, -1, -1, -1};
    // Without a group the placement is fixed at 0, 0 and 100 x 100.
    ValuePagePlacement(nullptr, 300, none);
    EXPECT_EQ(std::make_tuple(none[0], none[1], none[2], none[3]), std::make_tuple(0, 0, 100, 100));
    // Nothing opens without a workspace that has a group window.
    EXPECT_FALSE(WorkspaceOpenValuePage(nullptr));
}

TEST_F(PagesTest, ToolBarsArePassedOverOnceTheirWindowsClosed) {
    WindowGroup group;
    gWindow* bar = gWinCreateRec(0, 0, 100, 21, window, nullptr, 0);
    ASSERT_NE(bar, nullptr);
    group.windows[0] = window;
    group.windows[2] = bar;
    // The bar is closed while its pointer stays in windows[2], so the layout must pass over it.
    gWinClose(bar);
    // The closed bar is not read (ASan sees a read of its record).
    WorkspaceLayout(window, &group, 400, 300, false);
    // A page that built nothing does not join the group.
    TheWorkspacePageHooks().showPage = [](UIPage*, gWindow*, uint32_t, PanelBuilder, uint32_t, uint32_t, uint32_t,
                                          int32_t, PageBuildFn, PageRefreshFn, UIElement**) { return false; };
    // A fresh child window for the zoom bar; the hook above answers false, as for a page that
    // built nothing.
    gWindow* child = gWinCreateRec(0, 0, 100, 21, window, nullptr, 0);
    // windows[2] is emptied first so the check after the build shows whether the builder put the
    // child there.
    ws->group = &group;
    group.windows[2] = nullptr;
    // The zoom bar id answers 0 when showPage builds nothing.
    EXPECT_EQ(Build(kWsIdZoomBar, child), 0);
    EXPECT_EQ(group.windows[2], nullptr);
    // The group lives on the stack, so the workspace lets go of it before the test returns.
    ws->group = nullptr;
}

// ---- Readouts ---------------------------------------------------------------------------------

class ReadoutsTest : public PagesTest {
protected:
    // Builds every readout page, wires a cell with a producer upstream so it counts as showing
    // data, and makes it the active cell. The first update fills the readout cache; the text spy
    // is installed only after it and then cleared, so each test sees only its own writes.
    void SetUp() override {
        PagesTest::SetUp();
        BuildReadoutPages();
        wired = std::make_unique<WiredCell>(window);
        // The cell shows data: its device has a producer.
        producer = new testing_views::Consumer;
        wired->device->pin.upstream = producer;
        ws->activeCell = wired->cell;
        wired->cell->workspace = ws;
        // Starting point 10.4, -3.6 with three channel values 1.5, 2.25 and -7.0.
        record().dataX = 10.4;
        record().dataY = -3.6;
        record().values[0] = 1.5;
        record().values[1] = 2.25;
        record().values[2] = -7.0;
        record().channelTotal = 3;
        ASSERT_TRUE(WorkspaceUpdateCoordText(ws));  // fills the cache
        TheWorkspacePageHooks().setTextN = &SpyText;
        TheSpy().texts.clear();
    }
    // Reverse of SetUp: the links into the cell go before the cell itself, and the producer is
    // released only after the cell that pointed at it is gone.
    void TearDown() override {
        ws->activeCell = nullptr;
        wired->cell->workspace = nullptr;
        wired->device->pin.upstream = nullptr;
        wired.reset();
        producer->Release();
        PagesTest::TearDown();
    }
    // The readout record of the wired cell's graphics window; tests move the pointer's data by
    // writing here.
    GraphicsReadout& record() { return wired->graphics->readout; }
    testing_views::Consumer* producer = nullptr;
    // The widgets written, in write order, without their texts.
    std::vector<gElement*> Written() const {
        std::vector<gElement*> out;
        for (const auto& t : TheSpy().texts) out.push_back(t.first);
        return out;
    }
    std::unique_ptr<WiredCell> wired;
};

// Data closed: the window's record still holds what the pointer read from it, but the
// pointer moving over the empty cell brings none of it back.
TEST_F(ReadoutsTest, ACellWithoutDataWritesNoReadout) {
    // Removing the producer leaves the cell without data; the readouts are cleared and the spy
    // emptied so only later writes count.
    wired->device->pin.upstream = nullptr;
    WorkspaceClearReadouts(ws);
    TheSpy().texts.clear();
    // The record is changed after the clear, so any write would have to carry these new values.
    record().dataX = 12.0;
    record().values[0] = 99.0;
    EXPECT_FALSE(WorkspaceUpdateCoordText(ws));
    WorkspaceUpdateReadouts(ws);
    EXPECT_TRUE(TheSpy().texts.empty());
    // Data again: the readouts follow the pointer.
    wired->device->pin.upstream = producer;
    // With the producer back, the same record gives true and is written.
    EXPECT_TRUE(WorkspaceUpdateCoordText(ws));
    EXPECT_FALSE(TheSpy().texts.empty());
}

TEST_F(ReadoutsTest, TheSamePointRewritesNothingAndACoordinateChangeOnlyTheCoordinates) {
    // Both unchanged flags set and the point as cached: there is nothing to write and the update
    // answers false.
    record().valuesUnchanged = record().channelsUnchanged = 1;
    EXPECT_FALSE(WorkspaceUpdateCoordText(ws));
    EXPECT_TRUE(TheSpy().texts.empty());

    // dirty is cleared so the later check sees only what this update marks.
    record().dataX = 11.0;
    window->dirty = 0;
    // A new x writes exactly three fields in this order: coordinates X and Y, then the value
    // page's position; the values and channels are left alone.
    EXPECT_TRUE(WorkspaceUpdateCoordText(ws));
    EXPECT_EQ(Written(), (std::vector<gElement*>{Slot(kWsPageCoordinates, kCoordX), Slot(kWsPageCoordinates, kCoordY),
                                                 Slot(kWsPageValue, kValuePosition)}));
    // Rounding mode 0 (up) on both axes by default.
    EXPECT_EQ(Text(kWsPageCoordinates, kCoordX), Digits(6, 2, 11.0));
    // Rounding up, -3.6 reads -3.0 and 11.0 stays 11.0.
    EXPECT_EQ(Text(kWsPageCoordinates, kCoordY), Digits(6, 2, -3.0));
    // The position field joins two 14-digit numbers with two spaces.
    EXPECT_EQ(Text(kWsPageValue, kValuePosition), Digits(14, 2, 11.0) + "  " + Digits(14, 2, -3.0));
    // The touched window is only marked.
    EXPECT_EQ(window->dirty, 7);
}

TEST_F(ReadoutsTest, TheValuesFieldJoinsUpToThreeValues) {
    // kNoReadout marks a channel value as unset.
    const double unset = kNoReadout;
    const std::string v1 = Digits(10, 3, 1.5), v3 = Digits(10, 3, -7.0), v2 = Digits(10, 3, 2.25);
    // Rows: channel total, first channel, second value, outside flag and expected text. Values
    // join with two spaces; an unset value between two others prints "*", an unset last of two
    // leaves the text after the separator empty, and the outside flag empties the field. Four
    // channels from first 2 show two; a first of 5, above a total of 2, shows both.
    const struct Row {
        uint32_t total, first;
        double second;
        uint8_t missing;
        std::string want;
    } rows[] = {
        {1, 0, 2.25, 0, v1},
        {2, 0, 2.25, 0, v1 + "  " + v2},
        {3, 0, 2.25, 0, v1 + "  " + v2 + "  " + v3},
        {2, 0, unset, 0, v1 + "  "},
        {3, 0, unset, 0, v1 + "  *  " + v3},
        {3, 0, 2.25, 1, ""},
        {4, 2, 2.25, 0, v1 + "  " + v2},                   // two shown after the first
        {2, 5, 2.25, 0, v1 + "  " + v2},                   // a first above the total skips none
    };
    for (const Row& row : rows) {
        record().channelTotal = row.total;
        record().firstChannel = row.first;
        record().values[1] = row.second;
        record().outside = row.missing;
        // The unchanged flags are cleared per row so every row's update writes again.
        record().valuesUnchanged = record().channelsUnchanged = 0;
        ASSERT_TRUE(WorkspaceUpdateCoordText(ws));
        EXPECT_EQ(Text(kWsPageValue, kValueValues), row.want) << row.total << " " << row.first;
        // The view mode page shows each value alone, empty when unset.
        EXPECT_EQ(Text(kWsPageViewMode, kViewModeValue2), IsNoReadout(row.second) ? "" : v2);
    }
}

TEST_F(ReadoutsTest, NothingIsDrawnWhileTheWindowMayNotBePainted) {
    window->state |= 0x0004;  // one of the bits that forbid drawing
    // Set to 3 so an unchanged 3 afterwards shows the update did not mark the window.
    window->dirty = 3;
    record().dataX = 12.0;
    WorkspaceUpdateReadouts(ws);
    EXPECT_EQ(Text(kWsPageCoordinates, kCoordX), Digits(6, 2, 12.0));  // the text follows
    EXPECT_EQ(window->dirty, 3);                                        // the window is not touched
    // No paint reached the hook counts either.
    EXPECT_TRUE(HookScope::Counts().paints.empty());
    window->state &= ~0x0004u;
}

TEST_F(ReadoutsTest, ChannelButtonsFollowTheShownChannels) {
    // Channel total with the buttons it must show: buttons 1 and 2 appear together from two
    // channels, the third from three, and the marker only at five.
    const struct Row {
        uint32_t total;
        bool one, three, marker;
    } rows[] = {{1, false, false, false}, {2, true, false, false}, {3, true, true, false}, {5, true, true, true}};
    for (const Row& row : rows) {
        record().channelTotal = row.total;
        // channelsUnchanged is cleared on each row so the buttons are laid out again.
        record().channelsUnchanged = 0;
        WorkspaceUpdateReadouts(ws);
        EXPECT_EQ(Slot(kWsPageChannels, 0)->shown != 0, row.one) << row.total;
        EXPECT_EQ(Slot(kWsPageChannels, 1)->shown != 0, row.one) << row.total;
        EXPECT_EQ(Slot(kWsPageChannels, 2)->shown != 0, row.three) << row.total;
        EXPECT_EQ(Slot(kWsPageChannels, kChannelMarker)->shown != 0, row.marker) << row.total;
    }
    // The current channel's button is pressed, the others released.
    record().currentChannel = 1;
    record().channelsUnchanged = 0;
    // Only the middle button, for channel 1, reads pressed.
    WorkspaceUpdateReadouts(ws);
    EXPECT_EQ(std::tuple(Slot(kWsPageChannels, 0)->value, Slot(kWsPageChannels, 1)->value,
                         Slot(kWsPageChannels, 2)->value),
              std::tuple(0u, 1u, 0u));
    // Pressing "3" selects channel first + 3 in the view; the group stays exclusive.
    record().firstChannel = 0;
    gElement* three = Slot(kWsPageChannels, 2);
    // The pressed value is set before the handler is called with the channel page as its data.
    three->value = 1;
    ChannelButtonPress(three, reinterpret_cast<uintptr_t>(Element(kWsPageChannels)));
    // The view gets 3 while the workspace keeps the button index 2, and the other two buttons are
    // released.
    EXPECT_EQ(wired->graphics->selected, 3);
    EXPECT_EQ(ws->readouts.selectedChannel, 2);
    EXPECT_EQ(std::tuple(Slot(kWsPageChannels, 0)->value, Slot(kWsPageChannels, 1)->value, three->value),
              std::tuple(0u, 0u, 1u));
}

// ---- Readout pages ----------------------------------------------------------------------------

TEST(ReadoutRounding, ModesOfAnAxis) {
    // Mode 1 truncates toward zero, mode 0 rounds up, and modes 2 and 7 leave the value as it is:
    // -2.5 gives -2 under both 0 and 1, while 2.5 gives 2 and 3.
    const struct Row {
        int32_t mode;
        double in, want;
    } rows[] = {{1, -2.5, -2.0}, {1, 2.5, 2.0}, {1, 0.0, 0.0}, {0, -2.5, -2.0}, {0, 2.5, 3.0},
                {0, 3.0, 3.0},   {2, -2.5, -2.5}, {2, 2.5, 2.5}, {7, 2.5, 2.5}};
    // After these rows, the pixel flag makes mode 0 give floor plus 1 (3.0 to 4, 2.5 to 3, -1.0
    // and -0.5 to 0) while modes 1 and 2 keep 3.0; and since rounding -0.5 up or toward zero
    // yields -0.0 in IEEE arithmetic, the last check demands a positive zero from both modes.
    for (const Row& r : rows) EXPECT_EQ(RoundCoordinate(r.mode, r.in), r.want) << r.mode << " " << r.in;
    // Over pixel cells an edge belongs to the pixel after it; mode 1 already names it.
    for (const Row& r : std::initializer_list<Row>{{0, 3.0, 4.0}, {0, 2.5, 3.0}, {0, -1.0, 0.0}, {0, -0.5, 0.0},
                                                   {1, 3.0, 3.0}, {2, 3.0, 3.0}})
        EXPECT_EQ(RoundCoordinate(r.mode, r.in, true), r.want) << r.mode << " " << r.in;
    // Just beyond the first pixel: nought, never "-0".
    for (const int32_t mode : {0, 1}) EXPECT_FALSE(std::signbit(RoundCoordinate(mode, -0.5))) << mode;
    // With 3 as total, a first of 1 leaves 2 shown; a first of 3 or 9, not below the total, shows
    // all 3.
    EXPECT_EQ(ShownChannelCount(3, 1), 2u);
    EXPECT_EQ(ShownChannelCount(3, 3), 3u);
    EXPECT_EQ(ShownChannelCount(3, 9), 3u);
}

TEST(ReadoutValuesText, ThePageRefreshPrintsAStarForAMissingSecondValue) {
    // The second value is unset; the flag argument decides how it reads.
    const double values[3] = {1.5, kNoReadout, 4.0};
    const std::string v1 = Digits(10, 3, 1.5);
    // Without the flag an unset second of two prints "*"; with it the text ends after the
    // separator.
    EXPECT_EQ(ChannelValuesText(values, 2, false), v1 + "  *");
    EXPECT_EQ(ChannelValuesText(values, 2, true), v1 + "  ");
    // Among three, an unset middle value prints "*" even with the flag set, and so does a single
    // unset value.
    EXPECT_EQ(ChannelValuesText(values, 3, true), v1 + "  *  " + Digits(10, 3, 4.0));
    const double none[3] = {kNoReadout, 0, 0};
    EXPECT_EQ(ChannelValuesText(none, 1, true), "*");
    // On its own, an unset value reads as an empty string.
    EXPECT_EQ(ChannelValueText(kNoReadout), "");
    // Every value the data hold reads as itself: the ends of the reals and the infinities.
    const double ends[3] = {-DBL_MAX, HUGE_VAL, -HUGE_VAL};
    // -DBL_MAX goes through the digit formatter while the infinities print as inf and -inf.
    EXPECT_EQ(ChannelValuesText(ends, 3, true), Digits(10, 3, -DBL_MAX) + "  inf  -inf");
    // The integers a 64-bit sample stands for beyond 2^53 stand in for their reals.
    const double big[3] = {0x1p64, 7.0, kNoReadout};
    const char exact[3][24] = {"18446744073709551615", "", "5"};
    EXPECT_EQ(ChannelValuesText(big, 3, true, exact), "18446744073709551615  " + Digits(10, 3, 7.0) + "  *");
    // The single-value form takes the same exact text.
    EXPECT_EQ(ChannelValueText(0x1p64, exact[0]), "18446744073709551615");
}

TEST_F(ReadoutsTest, RoundOrRealFollowsTheToggleAndNoAxisRecordCountsAsReal) {
    // Chosen so that the rounded and the real readings differ on both axes.
    record().dataX = -2.5;
    record().dataY = 2.5;
    WorkspaceUpdateReadouts(ws);
    gElement* toggle = Slot(kWsPageCoordinates, kCoordRound);
    toggle->value = 0;  // released: unrounded
    CoordinatesRoundPress(toggle, reinterpret_cast<uintptr_t>(Element(kWsPageCoordinates)));
    // Released sets mode 2 on both axes, so the texts carry the raw -2.5 and 2.5.
    EXPECT_EQ(std::tuple(wired->cell->axisRounding[0], wired->cell->axisRounding[1]), std::tuple(2, 2));
    EXPECT_EQ(Text(kWsPageCoordinates, kCoordX), Digits(6, 2, -2.5));
    EXPECT_EQ(Text(kWsPageValue, kValuePosition), Digits(14, 2, -2.5) + "  " + Digits(14, 2, 2.5));
    toggle->value = 1;  // pressed: rounded up
    CoordinatesRoundPress(toggle, reinterpret_cast<uintptr_t>(Element(kWsPageCoordinates)));
    // Pressed sets mode 0, and 2.5 rounds up to 3.0.
    EXPECT_EQ(std::tuple(wired->cell->axisRounding[0], wired->cell->axisRounding[1]), std::tuple(0, 0));
    EXPECT_EQ(Text(kWsPageCoordinates, kCoordY), Digits(6, 2, 3.0));
    // The refresh presses "R/I" unless both axes are real.
    wired->cell->axisRounding[0] = 1;
    wired->cell->axisRounding[1] = 2;
    // With modes 1 and 2 the refresh leaves the toggle released; with modes 0 and 2 it presses it.
    CoordinatesPageRefresh(page, Element(kWsPageCoordinates), 9);
    EXPECT_EQ(toggle->value, 0u);
    wired->cell->axisRounding[0] = 0;
    CoordinatesPageRefresh(page, Element(kWsPageCoordinates), 9);
    EXPECT_EQ(toggle->value, 1u);
    // Without a graphics window both count as real.
    ws->activeCell = nullptr;
    // With no active cell the position still reads -2.5 and 2.5, unrounded.
    FormatCursorPosition(ws, Slot(kWsPageValue, kValuePosition));
    EXPECT_EQ(Text(kWsPageValue, kValuePosition), Digits(14, 2, -2.5) + "  " + Digits(14, 2, 2.5));
    // The values refresh with no active cell leaves the values field empty.
    ValuePageRefresh(page, Element(kWsPageValue), -2);
    EXPECT_EQ(Text(kWsPageValue, kValueValues), "");
    // Restored so TearDown finds the cell as SetUp left it.
    ws->activeCell = wired->cell;
}

TEST_F(ReadoutsTest, ViewModeShowsTheFlagThePipelineKept) {
    gElement* toggle = Slot(kWsPageViewMode, kViewModeToggle);
    ASSERT_NE(toggle, nullptr);
    // Sets the toggle's value and calls the handler with the view mode page as its data.
    auto press = [&](uint32_t value) {
        toggle->value = value;
        ViewModePress(toggle, reinterpret_cast<uintptr_t>(Element(kWsPageViewMode)));
    };
    // Pressed: the caption becomes "Fast mode" and the request's work mode becomes 1.
    press(1);
    EXPECT_EQ(std::tuple(toggle->text, toggle->value), std::tuple("Fast mode", 1u));
    EXPECT_EQ(wired->device->request.workMode, 1);
    press(0);
    EXPECT_EQ(std::tuple(toggle->text, toggle->value), std::tuple("Work mode", 0u));
    // A pipeline whose devices do not take the change: the button shows the real flag.
    DeviceViewBase* last = wired->port->lastDevice;
    // With no last device the press to 1 leaves the caption and value at "Work mode" and 0.
    wired->port->lastDevice = nullptr;
    press(1);
    EXPECT_EQ(std::tuple(toggle->text, toggle->value), std::tuple("Work mode", 0u));
    // Restored before the refresh reads the pipeline.
    wired->port->lastDevice = last;
    // The refresh from outside reads the pipeline again.
    RefreshViewModePage(ws);
    EXPECT_EQ(std::tuple(toggle->text, toggle->value), std::tuple("Work mode", 0u));
}

// ---- The fast selector ------------------------------------------------------------------------

struct Selections {
    // Each call as a letter for its level (P project, F item, S stream) and its step.
    std::vector<std::pair<char, int32_t>> calls;
    int repaints = 0;
};
// A function-local static, reset by the fixture in SetUp and TearDown.
Selections& TheSelections() {
    static Selections s;
    return s;
}

class SelectorTest : public ReadoutsTest {
protected:
    // The selection hooks record instead of selecting and answer true; repaints are counted. The
    // cell uses the fixture's port list, the CUI's project fields are saved, and the window's
    // hidden and minimised bits are cleared so the selector is drawn. Stream 1 of 2, item 3 of 3
    // and project 2 of 2 put each level at one end.
    void SetUp() override {
        ReadoutsTest::SetUp();
        TheSelections() = Selections{};
        FastSelectorHooks& h = TheFastSelectorHooks();
        h.selectProject = [](CUI*, int32_t step) {
            TheSelections().calls.emplace_back('P', step);
            return true;
        };
        h.selectItem = [](Project*, int32_t step) {
            TheSelections().calls.emplace_back('F', step);
            return true;
        };
        h.selectStream = [](ProjectItem*, int32_t step) {
            TheSelections().calls.emplace_back('S', step);
            return true;
        };
        h.repaintView = [](WorkspaceComponent*) { ++TheSelections().repaints; };
        wired->cell->portList = &ports;
        CUI& cui = TheCUI();
        saved = {cui.currentProject, cui.currentProjectPosition, cui.projectCount};
        window->state &= ~(kStateHidden | kStateHiddenByShow | kStateMinimised);  // shown
        item.currentSource = ws;     // any component stands for the stream
        item.sourceCount = 2;
        item.currentSourcePosition = 1;
        project.currentItem = &item;
        project.count = 3;
        project.currentPosition = 3;
        cui.currentProject = &project;
        cui.projectCount = 2;
        cui.currentProjectPosition = 2;
    }
    // Unlinks the item and project before the saved CUI fields go back, drops the port list, then
    // runs the base TearDown.
    void TearDown() override {
        project.currentItem = nullptr;
        item.currentSource = nullptr;
        CUI& cui = TheCUI();
        std::tie(cui.currentProject, cui.currentProjectPosition, cui.projectCount) = saved;
        wired->cell->portList = nullptr;
        TheSelections() = Selections{};
        ReadoutsTest::TearDown();
    }
    // Calls the arrow handler with the slot's widget and the selector page as data.
    void Press(uint32_t slot) {
        FastSelectorArrow(Slot(kWsPageFastSelector, slot), reinterpret_cast<uintptr_t>(Element(kWsPageFastSelector)));
    }
    PortList ports;
    Project project;
    ProjectItem item;
    // The CUI's current project, its position and the project count, as they were before SetUp.
    std::tuple<Project*, int32_t, int32_t> saved;
};

TEST_F(SelectorTest, ArrowsMoveWithinTheirCountsAndTheRefreshWritesEveryRow) {
    // Ten frames with the current index at 4.
    ports.player.count = 10;
    ports.player.last = 9;
    ports.player.current = 4;
    // The refresh fills every row; the current frame reads 5 for index 4, one-based, while the
    // other positions print as stored.
    RefreshFastSelectorIfOpen(ws);
    EXPECT_EQ(std::tuple(Text(kWsPageFastSelector, kSelProjectTotal), Text(kWsPageFastSelector, kSelProjectCurrent),
                         Text(kWsPageFastSelector, kSelFileTotal), Text(kWsPageFastSelector, kSelFileCurrent)),
              std::tuple("2", "2", "3", "3"));
    EXPECT_EQ(std::tuple(Text(kWsPageFastSelector, kSelStreamTotal), Text(kWsPageFastSelector, kSelStreamCurrent),
                         Text(kWsPageFastSelector, kSelFrameTotal), Text(kWsPageFastSelector, kSelFrameCurrent)),
              std::tuple("2", "1", "10", "5"));
    // The last project has no right arrow to go, the first stream no left one.
    Press(kSelProjectNext);
    Press(kSelFileNext);
    Press(kSelStreamBack);
    // At an end no selection hook is called.
    EXPECT_TRUE(TheSelections().calls.empty());
    Press(kSelProjectBack);
    Press(kSelFileBack);
    Press(kSelStreamNext);
    // Each allowed arrow calls its level's hook once, with -1 or +1.
    EXPECT_EQ(TheSelections().calls, (std::vector<std::pair<char, int32_t>>{{'P', -1}, {'F', -1}, {'S', 1}}));
    TheSelections().calls.clear();
    // At project position 1 the back arrow is refused as well.
    TheCUI().currentProjectPosition = 1;
    Press(kSelProjectBack);
    EXPECT_TRUE(TheSelections().calls.empty());

    // Without a current item every field shows "0".
    project.currentItem = nullptr;
    RefreshFastSelectorIfOpen(ws);
    // Without a current item these fields all read "0".
    for (uint32_t s : {kSelProjectTotal, kSelFileCurrent, kSelStreamTotal, kSelFrameTotal, kSelFrameCurrent})
        EXPECT_EQ(Text(kWsPageFastSelector, s), "0") << s;
}

TEST_F(SelectorTest, TwoFramesStepAndOneDoesNot) {
    // Two frames, first 0 and last 1, with the current at 0.
    ports.player.count = 2;
    ports.player.first = 0;
    ports.player.last = 1;
    ports.player.current = 0;
    gElement* next = Slot(kWsPageFastSelector, kSelFrameNext);
    // The arrow is set pressed before the press.
    next->value = 1;
    Press(kSelFrameNext);
    // Stepping moves to index 1, shows "2" one-based and asks for exactly one repaint.
    EXPECT_EQ(ports.player.current.load(), 1);
    EXPECT_EQ(Text(kWsPageFastSelector, kSelFrameCurrent), "2");
    EXPECT_EQ(TheSelections().repaints, 1);
    Press(kSelFrameBack);
    EXPECT_EQ(ports.player.current.load(), 0);
    // One frame: the arrow releases itself and nothing moves.
    ports.player.count = 1;
    ports.player.last = 0;
    next->value = 1;
    Press(kSelFrameNext);
    EXPECT_EQ(ports.player.current.load(), 0);
    // The arrow's value is back at 0.
    EXPECT_EQ(next->value, 0u);
}

TEST_F(SelectorTest, AMinimisedPageIsNotDrawnAndFastPlaybackRepaintsTheViewItself) {
    // Ten frames with the current index at 6.
    ports.player.count = 10;
    ports.player.last = 9;
    ports.player.current = 6;
    window->state |= kStateMinimised;
    // While minimised the frame row stays at "0".
    RedrawFastSelectorFrame(ws);
    EXPECT_EQ(Text(kWsPageFastSelector, kSelFrameCurrent), "0");
    window->state &= ~kStateMinimised;
    // Shown again, the refresh writes 7 for index 6.
    RefreshFastSelectorIfOpen(ws);
    EXPECT_EQ(Text(kWsPageFastSelector, kSelFrameCurrent), "7");

    // The timer points at these ports; a lastRateValue of 40 brings no repaint from
    // ShowSteppedFrame, 501 brings one.
    EventTimer& timer = TheEventTimer();
    timer.port = &ports;
    timer.lastRateValue = 40;
    ShowSteppedFrame(ws, nullptr, 0);
    EXPECT_EQ(TheSelections().repaints, 0);
    timer.lastRateValue = 501;
    ShowSteppedFrame(ws, nullptr, 0);
    EXPECT_EQ(TheSelections().repaints, 1);
    // Reset so the timer is left unlinked for later tests.
    timer.port = nullptr;
    timer.lastRateValue = 0;
}

TEST_F(SelectorTest, TransportTextsFollowTheRateUnit) {
    // One text field serves both calls of every row.
    gElement* field = Slot(kWsPageFastSelector, kSelFrameTotal);
    // Rate unit, its letter, and its zero text; unit 7 reads like unit 0, and only unit 1 has a
    // time-shaped zero.
    const struct Row {
        int32_t unit;
        const char* letter;
        const char* zero;
    } rows[] = {{0, "F", "0"}, {1, "T", "00:00:00:000"}, {2, "S", "0"}, {7, "F", "0"}};
    // The global time mode is restored after the rows change it.
    const int32_t saved = TheFramePlayerSaved().timeMode;
    for (const Row& row : rows) {
        ShowRateUnitLetter(field, row.unit);
        EXPECT_EQ(field->text, row.letter) << row.unit;
        TheFramePlayerSaved().timeMode = row.unit;
        ShowTimeOrZero(field);
        EXPECT_EQ(field->text, row.zero) << row.unit;
    }
    TheFramePlayerSaved().timeMode = saved;
    ClearWidgetText(field);
    EXPECT_EQ(field->text, "");
}

// ---- The transport page ------------------------------------------------------------------------

class TransportTest : public SelectorTest {
protected:
    // Saves the three saved player settings and the frame text hooks, routes frame text to
    // gWgtSetText, builds the transport page, and sets a player of ten frames, 0 to 9, at 0.
    void SetUp() override {
        SelectorTest::SetUp();
        FramePlayerSaved& s = TheFramePlayerSaved();
        savedFlags = s.flagWord;
        savedUnit = s.timeMode;
        savedPeriod = s.interval;
        savedText = TheFrameTextHooks();
        TheFrameTextHooks().setText = [](void* w, const char* text) { gWgtSetText(static_cast<gElement*>(w), text); };
        ASSERT_EQ(Build(kWsIdTransport, window), 1);
        page_ = Element(kWsPageTransport);
        ASSERT_NE(page_, nullptr);
        ports.player.count = 10;
        ports.player.first = 0;
        ports.player.last = 9;
        ports.player.current = 0;
    }
    // Restores the saved settings and hooks, and clears the timer's rate and widget pointers so
    // nothing in it points into this test's page when the base TearDown runs.
    void TearDown() override {
        FramePlayerSaved& s = TheFramePlayerSaved();
        s.flagWord = savedFlags;
        s.timeMode = savedUnit;
        s.interval = savedPeriod;
        TheFrameTextHooks() = savedText;
        EventTimer& timer = TheEventTimer();
        timer.lastRateValue = 0;
        timer.playButton = timer.frameText = timer.rateText = timer.progressBar = nullptr;
        SelectorTest::TearDown();
    }
    gElement* W(uint32_t slot) { return Slot(kWsPageTransport, slot); }
    // The transport page element is the data each handler receives.
    uintptr_t Data() { return reinterpret_cast<uintptr_t>(page_); }
    // Writes the text first, then calls the handler on that widget.
    void Enter(uint32_t slot, const char* text, void (*handler)(gElement*, uintptr_t)) {
        gWgtSetText(W(slot), text);
        handler(W(slot), Data());
    }
    // Sets the value first, then calls the handler on that widget.
    void Toggle(uint32_t slot, uint32_t value, void (*handler)(gElement*, uintptr_t)) {
        W(slot)->value = value;
        handler(W(slot), Data());
    }
    // No active cell: the page edits the saved settings.
    void WithoutPlayer() { wired->cell->portList = nullptr; }
    UIElement* page_ = nullptr;
    int32_t savedFlags = 0, savedUnit = 0, savedPeriod = 0;
    FrameTextHooks savedText;
};

TEST_F(TransportTest, StepSizeAndStepMode) {
    FramePlayer& p = ports.player;
    Toggle(kTransportStepMode, 1, &TransportStepModePress);  // a new player's step size is 4
    EXPECT_EQ(p.step.load(), 4);
    EXPECT_NE(p.flags.load() & kFramePlayerStepMode, 0);
    EXPECT_NE(W(kTransportStepMark)->enabled, 0) << "marked above 1";
    EXPECT_EQ(W(kTransportStepSize)->text, "4");
    // Entry text, reverse flag before, and step and reverse after. An entry of 0 becomes a step of
    // 1 in the current direction, 1 forward and -1 reversed; a signed entry sets the direction
    // itself, -3 setting reverse and 5 clearing it. The field then shows the signed step.
    const struct Row {
        const char* entry;
        bool reverseBefore;
        int32_t step;
        bool reverse;
    } rows[] = {{"0", false, 1, false}, {"0", true, -1, true}, {"-3", false, -3, true}, {"5", true, 5, false}};
    for (const Row& row : rows) {
        if (row.reverseBefore) {
            p.flags.fetch_or(kFramePlayerReverse);
        } else {
            p.flags.fetch_and(~kFramePlayerReverse);
        }
        Enter(kTransportStepSize, row.entry, &TransportStepSizeChanged);
        EXPECT_EQ(p.step.load(), row.step) << row.entry;
        EXPECT_EQ((p.flags.load() & kFramePlayerReverse) != 0, row.reverse) << row.entry;
        EXPECT_EQ(W(kTransportStepSize)->text, std::to_string(row.step)) << row.entry;
    }
    // The reverse button reads released after the last row cleared the flag.
    EXPECT_EQ(W(kTransportReverse)->value, 0u);
    // Step mode off: a step of one in the direction of the reverse flag.
    p.flags.fetch_or(kFramePlayerReverse);
    Toggle(kTransportStepMode, 0, &TransportStepModePress);
    // With reverse set, step mode off gives -1 and disables the mark.
    EXPECT_EQ(p.step.load(), -1);
    EXPECT_EQ(W(kTransportStepMark)->enabled, 0);
    // On again with a step size of 0: magnitude 1, the indicator stays unmarked.
    p.stepSize = 0;
    Toggle(kTransportStepMode, 1, &TransportStepModePress);
    EXPECT_EQ(p.step.load(), -1);
    EXPECT_EQ(W(kTransportStepMark)->enabled, 0);
    // Without a player the entry of 7 is not kept and the field shows "1".
    WithoutPlayer();
    Enter(kTransportStepSize, "7", &TransportStepSizeChanged);
    EXPECT_EQ(W(kTransportStepSize)->text, "1");
}

TEST_F(TransportTest, SeekingRoundsHalvesAwayFromZero) {
    FramePlayer& p = ports.player;
    // Fraction in, frame out, fraction shown. The frame is fraction times 9 (last less first),
    // halves away from zero: 0.5 gives 4.5 and frame 5, shown back as 5/9. Below 0, NaN, and above
    // 1 land on 0 or 9.
    const struct Row {
        float fraction;
        int32_t frame;
        float shown;
    } rows[] = {{0.5f, 5, 5.0f / 9.0f}, {0.0f, 0, 0.0f}, {1.0f, 9, 1.0f}, {-0.5f, 0, 0.0f},
                {std::nanf(""), 0, 0.0f}, {2.0f, 9, 1.0f}};
    for (const Row& row : rows) {
        float f = row.fraction;
        // Each seek answers 1 and writes the shown fraction back into f.
        EXPECT_EQ(TransportSeek(Data(), &f), 1);
        EXPECT_EQ(p.current.load(), row.frame) << row.fraction;
        EXPECT_FLOAT_EQ(f, row.shown) << row.fraction;
    }
    // The last row left frame 9, which reads "10" one-based.
    EXPECT_EQ(W(kTransportFrameText)->text, "10");
    float at = -1.0f;
    p.current = 3;
    // Frame 3 of 0 to 9 reads 3/9.
    TransportSeekPosition(Data(), &at);
    EXPECT_FLOAT_EQ(at, 3.0f / 9.0f);
    // A seekable range gives mode 0; with first moved up to last (9) the mode is 2.
    EXPECT_EQ(TransportSeekMode(Data()), 0);
    p.first = 9;
    EXPECT_EQ(TransportSeekMode(Data()), 2);
    // Two frames can be seeked; one frame, or no player, cannot.
    p.first = 0;
    p.last = 1;
    // Two frames give mode 0; one frame, or no player, gives 1.
    EXPECT_EQ(TransportSeekMode(Data()), 0);
    p.last = 0;
    EXPECT_EQ(TransportSeekMode(Data()), 1);
    WithoutPlayer();
    EXPECT_EQ(TransportSeekMode(Data()), 1);
}

TEST_F(TransportTest, PlayIsRefusedAtTheEndAndTwoFramesStep) {
    FramePlayer& p = ports.player;
    // At the last frame Play is refused: the button is released and the timer gets no port.
    p.current = 9;
    Toggle(kTransportPlay, 1, &TransportPlayPress);
    EXPECT_EQ(W(kTransportPlay)->value, 0u);
    EXPECT_EQ(TheEventTimer().port.load(), nullptr);
    // Two frames: the arrows act.
    p.count = 2;
    p.last = 1;
    p.current = 0;
    W(kTransportStepForward)->value = 1;
    TransportStepForwardPress(W(kTransportStepForward), Data());
    EXPECT_EQ(p.current.load(), 1);
    EXPECT_EQ(W(kTransportFrameText)->text, "2");
    // To first and to last land on 0 and 1.
    TransportToFirstPress(W(kTransportToFirst), Data());
    EXPECT_EQ(p.current.load(), 0);
    TransportToLastPress(W(kTransportToLast), Data());
    EXPECT_EQ(p.current.load(), 1);
    // Without a player Play stays off.
    WithoutPlayer();
    Toggle(kTransportPlay, 1, &TransportPlayPress);
    EXPECT_EQ(W(kTransportPlay)->value, 0u);
}

TEST_F(TransportTest, WithoutAPlayerTheSavedSettingsChange) {
    WithoutPlayer();
    FramePlayerSaved& s = TheFramePlayerSaved();
    // Both saved words cleared for a known start.
    s.flagWord = 0;
    s.timeMode = 0;
    // Loop and return each toggle their own bit in the saved flag word.
    Toggle(kTransportLoop, 1, &TransportLoopPress);
    EXPECT_EQ(s.flagWord.load(), kFramePlayerLoop);
    Toggle(kTransportReturn, 1, &TransportReturnPress);
    EXPECT_EQ(s.flagWord.load(), kFramePlayerLoop | kFramePlayerReturnAtEnd);
    Toggle(kTransportLoop, 0, &TransportLoopPress);
    EXPECT_EQ(s.flagWord.load(), kFramePlayerReturnAtEnd);
    // A rate of 25 gives an interval of 40 (1000 / 25), and the field shows two decimals.
    Enter(kTransportRate, "25", &TransportRateChanged);
    EXPECT_EQ(s.interval.load(), 40);
    EXPECT_EQ(W(kTransportRate)->text, "25.00");
    // The unit button moves the saved unit from 0 to 1 and shows "T".
    TransportRateUnitPress(W(kTransportRateUnit), Data());
    EXPECT_EQ(s.timeMode.load(), 1);
    EXPECT_EQ(W(kTransportRateUnit)->text, "T");
    // The next player starts with the saved flags and rate unit.
    FramePlayer next;
    // A player made now takes the saved time mode and the saved flags.
    EXPECT_EQ(next.timeMode.load(), 1);
    EXPECT_EQ(next.flags.load() & kFramePlayerSavedFlags, kFramePlayerReturnAtEnd);
    // The page update reads the saved state back: loop released, return pressed, step size "1".
    TransportPageUpdate(ws, page_);
    EXPECT_EQ(std::tuple(W(kTransportLoop)->value, W(kTransportReturn)->value), std::tuple(0u, 1u));
    EXPECT_EQ(W(kTransportStepSize)->text, "1");
}

TEST_F(TransportTest, RateFieldAndUnitButton) {
    FramePlayer& p = ports.player;
    // Unit 0 at the start, so the rate reads as a count per second.
    p.timeMode = 0;
    Enter(kTransportRate, "25", &TransportRateChanged);
    EXPECT_EQ(p.interval.load(), 40);
    EXPECT_EQ(W(kTransportRate)->text, "25.00");
    TransportRateUnitPress(W(kTransportRateUnit), Data());
    EXPECT_EQ(p.timeMode.load(), 1);
    EXPECT_EQ(W(kTransportRateUnit)->text, "T");
    // The achieved rate is shown again in the new unit (nothing played: 0 ms a frame).
    EXPECT_EQ(W(kTransportRateText)->text, "000");
    // In unit T the entry 40 is shown as "040".
    Enter(kTransportRate, "40", &TransportRateChanged);
    EXPECT_EQ(W(kTransportRate)->text, "040");
    // A second press returns the letter to "F".
    TransportRateUnitPress(W(kTransportRateUnit), Data());
    EXPECT_EQ(W(kTransportRateUnit)->text, "F");
    char text[32];
    // A value of 5 with 40 gives "0"; 0 with 0 gives "0.00".
    TransportRateText(5, 40, text);
    EXPECT_STREQ(text, "0");
    TransportRateText(0, 0, text);
    EXPECT_STREQ(text, "0.00");
}

TEST_F(TransportTest, APageThatGoesLeavesNoWidgetInTheTimer) {
    PlaybackWidgets widgets;
    const PlaybackHooks saved = ThePlaybackHooks();
    // Installs the transport page's accessors, which find the four playback widgets and the pause
    // toggle on the open page.
    TransportFillPlaybackHooks(&ThePlaybackHooks());
    ASSERT_TRUE(ThePlaybackHooks().transportWidgets(ws, &widgets));
    EXPECT_EQ(widgets.playButton, W(kTransportPlay));
    EXPECT_EQ(ThePlaybackHooks().pauseToggle(ws), W(kTransportPause));
    // The timer is made to hold all four widgets of the page.
    EventTimer& timer = TheEventTimer();
    timer.playButton = widgets.playButton;
    timer.frameText = widgets.frameText;
    timer.rateText = widgets.rateText;
    timer.progressBar = widgets.progressBar;
    // Destroying one of them, the frame text, clears all four pointers in the timer.
    gWgtDestroy(widgets.frameText);
    EXPECT_EQ(std::tuple(timer.playButton, timer.frameText, timer.rateText, timer.progressBar),
              std::tuple(nullptr, nullptr, nullptr, nullptr));
    // The playback hooks are restored for later tests.
    ThePlaybackHooks() = saved;
}

TEST(SelectorNumbers, PercentDInTwelveBytes) {
    // Twelve bytes: "-2147483648" is eleven characters plus the terminator.
    char text[12];
    SelectorNumberText(0, text);
    EXPECT_STREQ(text, "0");
    // Written as -2147483647 - 1 because 2147483648 is not an int literal, so negating it would
    // give a long.
    SelectorNumberText(-2147483647 - 1, text);
    EXPECT_STREQ(text, "-2147483648");
    SelectorNumberText(2147483647, text);
    EXPECT_STREQ(text, "2147483647");
}

}  // namespace
}  // namespace orva
