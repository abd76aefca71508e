/*
 * Runs the fast selector page and the single frame steps that it shares with the transport page. A
 * press on any arrow goes to FastSelectorArrow. It finds the button's slot and checks the current
 * number against its count. A project, file or stream arrow then calls the replaceable selection
 * hooks from TheFastSelectorHooks and refreshes the page when one reports a change. A frame arrow
 * goes to Step instead, which moves the active cell's FramePlayer under a display lock;
 * ShowSteppedFrame then updates the transport page, the selector's frame field and the view. Every
 * frame read goes through ActivePlayer, which gives null unless the active cell shows data.
 */
#include "views/fast_selector.h"

#include <cstdio>

#include "app/cui.h"
#include "app/ui_elements.h"
#include "framework/display_lock.h"
#include "framework/frame_player.h"
#include "framework/port.h"
#include "io/frame_cursor.h"
#include "toolkit/font.h"
#include "toolkit/small_controls.h"
#include "toolkit/widget.h"
#include "toolkit/window.h"
#include "views/display_cell.h"
#include "views/playback.h"
#include "views/transport_page.h"
#include "views/workspace.h"
#include "views/workspace_pages.h"
#include "app/page_rows.h"

namespace orva {

namespace {

// Playback at this many milliseconds a frame or faster redraws the view itself.
constexpr int32_t kPlaybackRedrawsBelow = 501;

// Falls back to TheCUI() when there is no workspace or its ui is not a CUI, so callers can
// dereference the result without a check.
CUI* CuiOf(WorkspaceComponent* ws) {
    auto* cui = ws != nullptr ? dynamic_cast<CUI*>(ws->ui) : nullptr;
    return cui != nullptr ? cui : &TheCUI();
}

// With `now` the field is repainted at once; without it, the text waits for the window's next
// paint.
void WriteNumber(gElement* field, int32_t n, bool now) {
    if (field == nullptr) return;
    char text[12];
    SelectorNumberText(n, text);
    PageSetText(field, text);
    if (now) RepaintFieldNow(field);
}

// Marks the widget's window for repainting; a window that gWinValidate rejects is left alone.
void MarkDirty(gElement* widget) {
    if (widget == nullptr) return;
    if (gWindow* w = gWinValidate(widget->window)) w->dirty = 7;
}

// Clears the button's pressed value and repaints it, so an arrow that moved nothing shows as
// released.
void Release(gElement* button) {
    if (button == nullptr) return;
    button->value = 0;
    RepaintFieldNow(button);
}

bool SelectProjectReal(CUI* cui, int32_t step) { return ProjectSelectNext(cui, step, true); }
bool SelectItemReal(Project* project, int32_t step) { return ProjectSelectNextItem(project, step, true); }
bool SelectStreamReal(ProjectItem* item, int32_t step) { return ItemSelectNextSource(item, step, true); }

void FollowFrameReal(WorkspaceComponent* ws) { DisplayFollowSteppedFrame(ws != nullptr ? ws->activeCell : nullptr); }

void RepaintViewReal(WorkspaceComponent* ws) {
    DisplayComponent* cell = ws != nullptr ? ws->activeCell : nullptr;
    if (cell == nullptr || cell->window == nullptr || cell->window->dirty == 0) return;
    PaintWindowNow(cell->window, true);
}

// The button's window is marked before the step, so it is repainted whichever way the step goes.
// On success the frame is shown; otherwise only the button is released.
bool Step(WorkspaceComponent* ws, gElement* button, UIElement* transport, int32_t flag, bool forward) {
    MarkDirty(button);
    FramePlayer* player = ActivePlayer(ws);
    // Two frames (last index 1) can be stepped as well as any more.
    bool moved = false;
    if (player != nullptr && player->last.load() >= 1) {
        // The lock covers only the player's step; ShowSteppedFrame runs after the guard is gone.
        DisplayLockGuard hold;
        moved = forward ? FramePlayerStepForward(*player) : FramePlayerStepBack(*player);
    }
    if (moved) {
        ShowSteppedFrame(ws, transport, flag);
    } else {
        Release(button);
    }
    return moved;
}

}  // namespace

FastSelectorHooks& TheFastSelectorHooks() {
    // Built once, on first use, from the defaults; tests change entries through the returned
    // reference.
    static FastSelectorHooks hooks = [] {
        FastSelectorHooks h;
        FastSelectorHooksDefaults(&h);
        return h;
    }();
    return hooks;
}

void FastSelectorHooksDefaults(FastSelectorHooks* h) {
    *h = FastSelectorHooks{};
    h->selectProject = &SelectProjectReal;
    h->selectItem = &SelectItemReal;
    h->selectStream = &SelectStreamReal;
    h->followFrame = &FollowFrameReal;
    h->repaintView = &RepaintViewReal;
}

// Twelve bytes hold any int32: -2147483648 is 11 characters plus the terminator, so `written` is
// 11. On an error or truncation the last byte is forced to a terminator.
void SelectorNumberText(int32_t n, char text[12]) {
    const int written = std::snprintf(text, 12, "%d", n);
    if (written < 0 || written >= 12) text[11] = '\0';
}

FramePlayer* ActivePlayer(WorkspaceComponent* ws) {
    DisplayComponent* cell = ws != nullptr ? ws->activeCell : nullptr;
    // A cell whose file was closed keeps its ports, and their player the closed file's
    // frames: the transport and the selector would go on naming and stepping them.
    PortList* list = cell != nullptr && cell->ShowsData() ? cell->portList : nullptr;
    // The player is a member of the port list, so the pointer stays good only while that list
    // does.
    return list != nullptr ? &list->player : nullptr;
}

// ---- Frame steps ----------------------------------------------------------------------------------

bool StepFrameForward(WorkspaceComponent* ws, gElement* button, UIElement* transport, int32_t flag) {
    return Step(ws, button, transport, flag, true);
}

bool StepFrameBack(WorkspaceComponent* ws, gElement* button, UIElement* transport, int32_t flag) {
    return Step(ws, button, transport, flag, false);
}

void ShowTransportFrame(UIElement* page, const FramePlayer& player) {
    if (gElement* text = PageSlot(page, kTransportFrameText)) {
        FrameNumberText(player, text);
        RepaintFieldNow(text);
    }
    if (gElement* bar = PageSlot(page, kTransportSeekBar)) {
        // The seek bar is repainted only when Update reports that it changed.
        if (ProgressBar::Update(bar)) RepaintFieldNow(bar);
    }
}

void ShowSteppedFrame(WorkspaceComponent* ws, UIElement* transport, int32_t) {
    FramePlayer* player = ActivePlayer(ws);
    if (ws == nullptr || player == nullptr) return;
    UIElement* page = transport;
    // With no transport page given, the workspace's open page is used, but only when its window is
    // visible; otherwise null goes on.
    if (page == nullptr) {
        page = WorkspaceOpenPage(ws, kWsPageTransport);
        if (page != nullptr && !PageWindowVisible(page)) page = nullptr;
    }
    ShowTransportFrame(page, *player);
    RedrawFastSelectorFrame(ws);
    DisplayComponent* cell = ws->activeCell;
    // Fast playback redraws the view by itself.
    EventTimer& timer = TheEventTimer();
    // Playback draws the view itself when a timer port is set and its last rate is under 501 ms a
    // frame. At 40 or 500 playback draws, and the function returns after the port redraw. At 501
    // the follow and repaint hooks below run.
    const bool playbackDraws = timer.port.load() != nullptr && timer.lastRateValue.load() < kPlaybackRedrawsBelow;
    const FastSelectorHooks& h = TheFastSelectorHooks();
    if (cell != nullptr && cell->portList != nullptr) {
        // The cell's frame is read before it is selected (below), which gives a view that
        // follows the frames the range of the new frame: read as it is shown once selected,
        // it is never drawn for a moment over the range of the frame before.
        DeviceViewBase* shown = !playbackDraws && h.followFrame != nullptr ? cell->currentDevice : nullptr;
        if (shown != nullptr) {
            // The reference keeps the device alive across PlaybackStepRedraw; asShown is set only
            // for that call and cleared right after.
            shown->AddRef();
            shown->request.asShown = 1;
        }
        PlaybackStepRedraw(cell->portList);
        if (shown != nullptr) {
            shown->request.asShown = 0;
            shown->Release();
        }
    }
    if (playbackDraws) return;
    if (h.followFrame != nullptr) h.followFrame(ws);
    if (h.repaintView != nullptr) h.repaintView(ws);
}

// ---- The page ------------------------------------------------------------------------------------------

void BuildFastSelectorPage(UIElement* element, gElement** s) {
    // Each row fills four consecutive slots from `first`: total, current, back arrow, next arrow.
    // This matches the header's grouping by four, so the arrow handler can tell the two arrows
    // apart by slot alone.
    if (element == nullptr || s == nullptr) return;
    element->name = "Fast selector";
    PageWidgets b(element);
    const struct {
        const char* caption;
        uint32_t first;
    } rows[4] = {{"FRAME(S):", kSelFrameTotal},
                 {"STREAM(S):", kSelStreamTotal},
                 {"FILE(S):", kSelFileTotal},
                 {"PROJECT(S):", kSelProjectTotal}};
    for (const auto& row : rows) {
        b.Row();
        b.Caption(row.caption, kPageRow);
        s[row.first] = b.Display(44.0f, kPageRow, "0");
        s[row.first + 1] = b.Display(44.0f, kPageRow, "0");
        // Both arrows of every row share one handler, which tells them apart by slot.
        s[row.first + 2] = b.Glyph(40, 10.0f, kPageRow, kGlyphArrowLeft, &FastSelectorArrow);
        s[row.first + 3] = b.Glyph(40, 10.0f, kPageRow, kGlyphArrowRight, &FastSelectorArrow);
    }
}

void FastSelectorPageRefresh(UIPage*, UIElement* element, int32_t) {
    RefreshFastSelectorPage(WorkspaceOfElement(element), element);
}

void RefreshFastSelectorPage(WorkspaceComponent* ws, UIElement* e) {
    // A page whose slots are not built yet is skipped.
    if (e == nullptr || PageSlot(e, 0) == nullptr) return;
    CUI* cui = CuiOf(ws);
    Project* project = cui->currentProject;
    ProjectItem* item = project != nullptr ? project->currentItem.load() : nullptr;
    // Without a current item, all eight numbers are set to 0 without immediate repaints, and the
    // page is marked for a single repaint instead.
    if (item == nullptr) {
        for (uint32_t s : {kSelProjectTotal, kSelProjectCurrent, kSelFileTotal, kSelFileCurrent, kSelStreamTotal,
                           kSelStreamCurrent, kSelFrameTotal, kSelFrameCurrent})
            WriteNumber(PageSlot(e, s), 0, false);
        MarkPageRepaint(e);
        return;
    }
    WriteNumber(PageSlot(e, kSelProjectTotal), cui->projectCount, true);
    WriteNumber(PageSlot(e, kSelProjectCurrent), cui->currentProjectPosition, true);
    WriteNumber(PageSlot(e, kSelStreamTotal), item->sourceCount, true);
    WriteNumber(PageSlot(e, kSelStreamCurrent), item->currentSourcePosition, true);
    WriteNumber(PageSlot(e, kSelFileTotal), project->count, true);
    WriteNumber(PageSlot(e, kSelFileCurrent), project->currentPosition, true);
    FramePlayer* player = ActivePlayer(ws);
    WriteNumber(PageSlot(e, kSelFrameTotal), player != nullptr ? player->count.load() : 0, true);
    // The frame number is shown from 1. Without a player the total reads 0 and the current frame
    // 1.
    WriteNumber(PageSlot(e, kSelFrameCurrent), player != nullptr ? player->current.load() + 1 : 1, true);
}

void RefreshFastSelectorIfOpen(WorkspaceComponent* ws) {
    if (UIElement* e = WorkspaceOpenPage(ws, kWsPageFastSelector, false)) RefreshFastSelectorPage(ws, e);
}

void RedrawFastSelectorFrameNumber(WorkspaceComponent* ws, int32_t number) {
    UIElement* e = WorkspaceOpenPage(ws, kWsPageFastSelector);
    // A page whose window is hidden is not written.
    if (e == nullptr || !PageWindowVisible(e)) return;
    WriteNumber(PageSlot(e, kSelFrameCurrent), number, true);
}

void MarkFastSelectorFrame(WorkspaceComponent* ws) {
    UIElement* e = WorkspaceOpenPage(ws, kWsPageFastSelector);
    if (e == nullptr || !PageWindowVisible(e)) return;
    FramePlayer* player = ActivePlayer(ws);
    gElement* field = PageSlot(e, kSelFrameCurrent);
    // Written without a repaint; marking the window lets the next paint show the number together
    // with the played frame's picture.
    WriteNumber(field, player != nullptr ? player->current.load() + 1 : 1, false);
    MarkDirty(field);
}

void RedrawFastSelectorFrame(WorkspaceComponent* ws) {
    FramePlayer* player = ActivePlayer(ws);
    RedrawFastSelectorFrameNumber(ws, player != nullptr ? player->current.load() + 1 : 1);
}

void FastSelectorArrow(gElement* button, uintptr_t data) {
    // The handler returns before its lookup when either the page element or the button is null.
    UIElement* e = LivePageElement(data, kSelSlotCount);
    WorkspaceComponent* ws = WorkspaceOfElement(e);
    if (e == nullptr || button == nullptr) return;
    uint32_t slot = 0;
    while (slot < kSelSlotCount && e->slots[slot] != button) ++slot;
    if (slot >= kSelSlotCount) return;
    // Slots 3, 7, 11 and 15 are the next arrows. For example, slot 7 gives step +1 and slot 6
    // gives -1.
    const bool next = slot % 4 == 3;
    const int32_t step = next ? 1 : -1;
    CUI* cui = CuiOf(ws);
    Project* project = cui->currentProject;
    ProjectItem* item = project != nullptr ? project->currentItem.load() : nullptr;
    const FastSelectorHooks& h = TheFastSelectorHooks();
    // The current number moves within 1 .. count.
    auto allowed = [next](int32_t current, int32_t count) { return next ? current != count : current >= 2; };
    bool changed = false;
    switch (slot) {
        case kSelProjectBack:
        case kSelProjectNext:
            if (project != nullptr && allowed(cui->currentProjectPosition, cui->projectCount) &&
                h.selectProject != nullptr)
                changed = h.selectProject(cui, step);
            break;
        case kSelFileBack:
        case kSelFileNext:
            // A non-null item implies a current project, so `project` is not null here.
            if (item != nullptr && allowed(project->currentPosition, project->count) && h.selectItem != nullptr)
                changed = h.selectItem(project, step);
            break;
        case kSelStreamBack:
        case kSelStreamNext:
            if (item != nullptr && item->currentSource.load() != nullptr &&
                allowed(item->currentSourcePosition, item->sourceCount) && h.selectStream != nullptr)
                changed = h.selectStream(item, step);
            break;
        // The frame arrows return at once: Step already releases the button and updates the
        // displays, and it passes no transport page, so the open one is used.
        case kSelFrameBack:
            StepFrameBack(ws, button, nullptr, 1);
            return;
        case kSelFrameNext:
            StepFrameForward(ws, button, nullptr, 1);
            return;
        // The total and current fields (slot % 4 of 0 or 1) are not arrows and do nothing.
        default:
            return;
    }
    // The page is refreshed only when a selection hook reports a change.
    if (changed && ws != nullptr) RefreshFastSelectorIfOpen(ws);
}

// ---- Transport texts -------------------------------------------------------------------------------------

void ShowTimeOrZero(gElement* widget) {
    if (widget == nullptr) return;
    // Rate unit 1 shows a zero time; any other unit shows a plain 0.
    PageSetText(widget, TheFramePlayerSaved().timeMode.load() == 1 ? "00:00:00:000" : "0");
}

void ClearWidgetText(gElement* widget) {
    if (widget != nullptr) PageSetText(widget, "");
}

void ShowRateUnitLetter(gElement* widget, int32_t unit) {
    if (widget == nullptr) return;
    PageSetText(widget, unit == 1 ? "T" : unit == 2 ? "S" : "F");
}

}  // namespace orva
