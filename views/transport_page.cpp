/*
 * Builds and drives a transport page: a row of playback buttons and toggles, a seek bar, a row of
 * step, draw and rate controls, and a row of editable fields, each kept in a slot array indexed by
 * the kTransport constants. Each handler resolves the widget's userData to its page, workspace and
 * active frame player through TransportContextOf, then changes the player's atomic fields or
 * flags, taking DisplayLock around frame moves, and redraws the widgets that changed. With no
 * player, handlers write the saved player settings instead or put their toggle back.
 * TransportPageUpdate rereads the event timer and the player and resets every widget. The event
 * timer holds four of the page's widgets during playback, and destroy hooks clear them when those
 * widgets go.
 */
#include "views/transport_page.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "app/field_readers.h"
#include "app/ui_elements.h"
#include "data/kernel_util.h"
#include "framework/display_lock.h"
#include "framework/frame_player.h"
#include "framework/port.h"
#include "io/frame_cursor.h"
#include "toolkit/font.h"
#include "toolkit/number_field.h"
#include "toolkit/small_controls.h"
#include "toolkit/text_layout.h"
#include "toolkit/widget.h"
#include "toolkit/window.h"
#include "views/display_cell.h"
#include "views/fast_selector.h"
#include "views/playback.h"
#include "views/workspace.h"
#include "views/workspace_pages.h"
#include "app/page_rows.h"

namespace orva {

namespace {

// Width given to each transport button and to the small step-row controls.
constexpr float kButton = 22.0f;

// Bundles the page element, its workspace and that workspace's active player, resolved once per
// handler so that every step of the handler works on the same three.
struct TransportContext {
    UIElement* page = nullptr;
    WorkspaceComponent* ws = nullptr;
    FramePlayer* player = nullptr;
    gElement* Slot(uint32_t s) const { return PageSlot(page, s); }
};

// data is the userData the page's widgets and seek bar carry; any of the three results may be
// null, and handlers check the player before using it.
TransportContext TransportContextOf(uintptr_t data) {
    TransportContext c;
    c.page = LivePageElement(data, kTransportSlotCount);
    c.ws = WorkspaceOfElement(c.page);
    c.player = ActivePlayer(c.ws);
    return c;
}

// One atomic load, so a test that combines several bits sees a single consistent word.
int32_t Flags(const FramePlayer& p) { return p.flags.load(); }

// fetch_or and fetch_and change only the given bit and leave bits set meanwhile by another thread:
// flags 0b0101 cleared of 0b0100 become 0b0001.
void SetFlag(FramePlayer& p, int32_t bit, bool on) {
    if (on) {
        p.flags.fetch_or(bit);
    } else {
        p.flags.fetch_and(~bit);
    }
}

// Same bit update on the saved flag word, which holds loop and return-at-end when no player
// exists; TransportPageUpdate shows these bits in that case.
void SetSavedFlag(int32_t bit, bool on) {
    std::atomic<int32_t>& word = TheFramePlayerSaved().flagWord;
    if (on) {
        word.fetch_or(bit);
    } else {
        word.fetch_and(~bit);
    }
}

// Tolerates null so that callers can pass c.Slot(...) directly, even for a slot that was never
// filled.
void Mark(gElement* e, bool on) {
    if (e == nullptr) return;
    if (on) {
        gWgtMark(e);
    } else {
        gWgtUnmark(e);
    }
}

void ShowNumber(gElement* field, int32_t n) {
    // 12 bytes hold the longest decimal int32, -2147483648 (11 characters), with its terminator.
    char text[12];
    SelectorNumberText(n, text);
    PageSetText(field, text);
}

void ShowGlyph(gElement* toggle, uint8_t glyph) {
    if (toggle == nullptr) return;
    // A glyph is a single byte, shown as a one-character string.
    const char text[2] = {static_cast<char>(glyph), '\0'};
    PageSetText(toggle, text);
}

// A toggle set to a value with its glyph and drawn.
void ResetToggle(gElement* toggle, uint32_t value) {
    if (toggle == nullptr) return;
    // The value is stored first because SetToggleGlyph is given only the toggle; the repaint then
    // draws it at once.
    toggle->value = value;
    SetToggleGlyph(toggle);
    RepaintFieldNow(toggle);
}

// Keeps the reverse toggle's value and glyph in agreement, then sets the seek bar's active state
// from the same flag; the bar is repainted only when SetActive returns true.
void ShowReverse(const TransportContext& c, bool on) {
    gElement* reverse = c.Slot(kTransportReverse);
    if (reverse != nullptr) {
        reverse->value = on ? 1 : 0;
        ShowGlyph(reverse, on ? kGlyphReverseOn : kGlyphReverseOff);
        RepaintFieldNow(reverse);
    }
    gElement* bar = c.Slot(kTransportSeekBar);
    if (bar != nullptr && ProgressBar::SetActive(bar, on)) RepaintFieldNow(bar);
}

void ShowRate(gElement* field, int32_t unit, int32_t period) {
    // The 32-byte buffer matches the size TransportRateText writes into.
    char text[32];
    TransportRateText(unit, period, text);
    PageSetText(field, text);
}

void ShowRange(const TransportContext& c) {
    // With no player the first and last fields keep whatever text they have.
    if (c.player == nullptr) return;
    FrameTimeText(*c.player, c.player->first.load(), c.Slot(kTransportFirst));
    FrameTimeText(*c.player, c.player->last.load(), c.Slot(kTransportLast));
}

// The frame that a handler moved to: the frame text, the seek bar, the fast selector
// and the cells.
void ShowFrame(const TransportContext& c) { ShowSteppedFrame(c.ws, c.page, 0); }

// The direction comes from the step's sign: step 3, current 50, last 50 is at the end; a negative
// step compares with first instead, and a step of 0 takes that backward branch too.
bool AtEnd(const FramePlayer& p) {
    const int32_t step = p.step.load(), current = p.current.load();
    return step > 0 ? current >= p.last.load() : current <= p.first.load();
}

// Null without a workspace; this is the cell that PlaybackStart is asked to play.
DisplayCellBase* ActiveCell(const TransportContext& c) { return c.ws != nullptr ? c.ws->activeCell : nullptr; }

// Playback holds the page's widgets for the whole play: a page that goes takes them
// out of the timer, so that the next tick of the page's updates finds none.
void ForgetPlaybackWidgets(gElement* gone) {
    EventTimer& timer = TheEventTimer();
    if (gone == nullptr) return;
    // If any one of the four widgets goes, all four are cleared together, so the timer never
    // updates a mix of live and freed widgets.
    if (timer.playButton == gone || timer.frameText == gone || timer.rateText == gone || timer.progressBar == gone) {
        timer.playButton = timer.frameText = timer.rateText = timer.progressBar = nullptr;
    }
}

void WatchDestroy(gElement* e) {
    // Arms only a widget with no destroy hook yet, so an existing hook is never replaced; such a
    // widget then goes unwatched.
    if (e != nullptr && e->onDestroy == nullptr) {
        e->onDestroy = &ForgetPlaybackWidgets;
        e->destroyArmed = 1;
    }
}

// Null when the component is not a workspace; otherwise the workspace's transport page element.
UIElement* OpenTransport(ComponentBase* workspace) {
    WorkspaceComponent* ws = AsWorkspace(workspace);
    return ws != nullptr ? WorkspaceOpenPage(ws, kWsPageTransport) : nullptr;
}

// Fills the four widgets the playback timer updates; returns false without a page or an output,
// leaving out untouched.
bool WidgetsOf(ComponentBase* workspace, PlaybackWidgets* out) {
    UIElement* e = OpenTransport(workspace);
    if (e == nullptr || out == nullptr) return false;
    out->playButton = PageSlot(e, kTransportPlay);
    out->frameText = PageSlot(e, kTransportFrameText);
    out->progressBar = PageSlot(e, kTransportSeekBar);
    out->rateText = PageSlot(e, kTransportRateText);
    return true;
}

gElement* PauseOf(ComponentBase* workspace) { return PageSlot(OpenTransport(workspace), kTransportPause); }

}  // namespace

// Playback reaches this page only through these pointers: the widgets it updates, the pause
// toggle, and the glyph setter for toggles.
void TransportFillPlaybackHooks(PlaybackHooks* h) {
    if (h == nullptr) return;
    h->transportWidgets = &WidgetsOf;
    h->pauseToggle = &PauseOf;
    h->setToggleGlyph = &SetToggleGlyph;
}

// A player whose last frame is below 1, such as last 0, counts as having no frames, and the move,
// play and seek handlers then do nothing.
bool TransportPlayerHasFrames(const FramePlayer* player) { return player != nullptr && player->last.load() >= 1; }

// Frames per second is 1000 divided by the period: period 40 gives "25.00", and a zero period
// gives "0.00" without dividing. Milliseconds per frame prints the period padded to three digits,
// 40 giving "040"; any other unit prints "0".
void TransportRateText(int32_t unit, int32_t period, char text[32]) {
    if (unit == kRateFramesPerSecond) {
        std::snprintf(text, 32, "%.2f", period != 0 ? 1000.0 / period : 0.0);
    } else if (unit == kRateMillisecondsPerFrame) {
        std::snprintf(text, 32, "%03d", period);
    } else {
        std::snprintf(text, 32, "0");
    }
}

// ---- Building ----------------------------------------------------------------------------------------

namespace {

// The text styles of the page's widgets: the buttons and toggles of the transport row, those
// of the step row, and the text and number fields.
constexpr uint32_t kTransportRowStyle = 0x483c0;
constexpr uint32_t kStepRowStyle = 0x481c3;
constexpr uint32_t kFieldStyle = 0x40440c1;

// The style goes into textAlign; layout reruns only when both the layout hook and the widget's
// font exist, so a widget without a font just keeps the value.
void SetTextStyle(gElement* e, uint32_t style) {
    if (e == nullptr) return;
    e->textAlign = style;
    if (gTextHooks().layout != nullptr && e->font != nullptr) gTextHooks().layout(e);
}

// A text of the toolkit's text kind takes its text's width when it is made; the frame
// number and the rate keep the width they are given, so that a frame number of any
// length stands apart from the rate beside it instead of running into it.
gElement* FixedWidthText(PageWidgets& b, float width, const char* text) {
    gElement* e = b.Add(4, width, kPageRow, text);
    if (e == nullptr) return nullptr;
    e->textAlign &= ~kTextGrow;
    // A width of 66 given to a text first made 12 wide grows by 54 in its cell, its widget and its
    // row; a text already wider than asked keeps its made width.
    const float grow = width - e->cellWidth;
    // The widgets after it in the row are placed after the row's content.
    if (grow > 0.0f && e->row != nullptr && e->row->last == e) {
        e->cellWidth += grow;
        e->width += grow;
        e->row->contentWidth += grow;
    }
    return e;
}

}  // namespace

// Widgets are made in row order and stored by slot, with b.Row() closing each of the four rows; a
// failed creation leaves its slot null, and later code checks slots before use.
void BuildTransportPage(UIElement* element, gElement** s) {
    if (element == nullptr || s == nullptr) return;
    element->name = "Transport";
    PageWidgets b(element);
    s[kTransportToFirst] = b.Glyph(37, kButton, kPageRow, kGlyphToFirst, &TransportToFirstPress);
    s[kTransportStepBack] = b.Glyph(40, kButton, kPageRow, kGlyphStepBack, &TransportStepBackPress);
    s[kTransportPlay] = b.Glyph(44, kButton, kPageRow, kGlyphPlay, &TransportPlayPress);
    s[kTransportPause] = b.Glyph(44, kButton, kPageRow, kGlyphPause, &TransportPausePress);
    s[kTransportStepForward] = b.Glyph(40, kButton, kPageRow, kGlyphStepForward, &TransportStepForwardPress);
    s[kTransportToLast] = b.Glyph(37, kButton, kPageRow, kGlyphToLast, &TransportToLastPress);
    // A narrow spacer separating the stepping buttons from the loop, reverse and return toggles.
    b.Add(10, 2.0f, kPageRow, "");
    s[kTransportLoop] = b.Glyph(44, kButton, kPageRow, kGlyphLoop, &TransportLoopPress);
    s[kTransportReverse] = b.Glyph(44, kButton, kPageRow, kGlyphReverseOff, &TransportReversePress);
    s[kTransportReturn] = b.Glyph(44, kButton, kPageRow, kGlyphReturn, &TransportReturnPress);
    // The indicator has no press handler; TransportPageUpdate clears and unmarks it.
    s[kTransportIndicator] = b.Glyph(44, 10.0f, kPageRow, kGlyphStop);
    b.Row();
    ProgressDesc desc;
    desc.mode = &TransportSeekMode;
    desc.position = &TransportSeekPosition;
    desc.seek = &TransportSeek;
    desc.seekDone = &TransportSeekDone;
    // The page element becomes the bar's userData, which TransportContextOf resolves in each bar
    // callback.
    desc.userData = reinterpret_cast<uintptr_t>(element);
    // The bar is made by its own control, which takes no row mark: a narrow spacer opens the
    // bar's row, or the bar would join the buttons' row.
    b.Add(10, 2.0f, 8.0f, "");
    // The bar spans the client width less 10, never under 100: a client width of 80 gives 70,
    // raised to 100. Without a window there is no bar and its slot stays null.
    const float width = b.window != nullptr ? static_cast<float>(b.window->clientWidth) - 10.0f : 100.0f;
    const float size[2] = {width > 100.0f ? width : 100.0f, 8.0f};
    s[kTransportSeekBar] = b.window != nullptr ? ProgressBar::Create(b.window, nullptr, &desc, size) : nullptr;
    b.Row();
    s[kTransportStepMode] = b.Add(47, 35.0f, kPageRow, "Step", &TransportStepModePress);
    // No handler: this widget is only marked, when step mode is on and the step's magnitude is
    // above 1.
    s[kTransportStepMark] = b.Add(37, kButton, kPageRow, "-+-");
    // "V" and "L" share one handler, which tells them apart by comparing with the DrawV slot.
    s[kTransportDrawV] = b.Add(47, kButton, kPageRow, "V", &TransportDrawPress);
    s[kTransportDrawL] = b.Add(47, kButton, kPageRow, "L", &TransportDrawPress);
    s[kTransportFrameText] = FixedWidthText(b, 66.0f, "0");
    s[kTransportRateText] = FixedWidthText(b, 35.0f, "00.00");
    s[kTransportRateUnit] = b.Add(37, 10.0f, 18.0f, "F", &TransportRateUnitPress);
    b.Row();
    s[kTransportStepSize] = b.Field(35.0f, kPageRow, "1", &TransportStepSizeChanged);
    s[kTransportFirst] = b.Field(67.0f, kPageRow, "0", &TransportFirstChanged);
    s[kTransportLast] = b.Field(67.0f, kPageRow, "0", &TransportLastChanged);
    s[kTransportRate] = b.Field(37.0f, kPageRow, "00.00", &TransportRateChanged);
    s[kTransportStar] = b.Add(37, 10.0f, kPageRow, "*");
    // Styles are applied once every widget exists; SetTextStyle skips any slot left null.
    for (uint32_t slot : {kTransportToFirst, kTransportStepBack, kTransportPlay, kTransportPause,
                          kTransportStepForward, kTransportToLast, kTransportLoop, kTransportReverse, kTransportReturn,
                          kTransportIndicator})
        SetTextStyle(s[slot], kTransportRowStyle);
    for (uint32_t slot : {kTransportStepMode, kTransportStepMark, kTransportDrawV, kTransportDrawL,
                          kTransportRateUnit, kTransportStar})
        SetTextStyle(s[slot], kStepRowStyle);
    for (uint32_t slot : {kTransportStepSize, kTransportFirst, kTransportLast, kTransportRate, kTransportFrameText,
                          kTransportRateText})
        SetTextStyle(s[slot], kFieldStyle);
    // Only these three get the destroy hook; if any of them goes, the seek bar held by the timer
    // is cleared along with them.
    for (uint32_t slot : {kTransportPlay, kTransportFrameText, kTransportRateText}) WatchDestroy(s[slot]);
}

// Refresh callback of the page: the page and the int argument are unused, and the workspace is
// found from the element.
void TransportPageRefresh(UIPage*, UIElement* element, int32_t) {
    TransportPageUpdate(WorkspaceOfElement(element), element);
}

void RefreshTransportPage(WorkspaceComponent* ws) {
    UIElement* e = WorkspaceOpenPage(ws, kWsPageTransport);
    // An update runs only for a page that exists and whose window is visible.
    if (e != nullptr && PageWindowVisible(e)) TransportPageUpdate(ws, e);
}

void TransportPageUpdate(WorkspaceComponent* ws, UIElement* element) {
    TransportContext c;
    c.page = element;
    c.ws = ws;
    c.player = ActivePlayer(ws);
    // A page whose first slot is empty is left untouched.
    if (c.Slot(0) == nullptr) return;
    MarkPageRepaint(element);
    EventTimer& timer = TheEventTimer();
    // Playback is over: the preview it left behind catches up.
    if (ws != nullptr && ws->auxiliaryPending != 0 && timer.port.load() == nullptr && timer.paused == 0) {
        ws->auxiliaryPending = 0;
        if (DisplayComponent* cell = AsDisplayCell(ws->activeCell)) cell->RenderPreview();
    }
    if (gElement* play = c.Slot(kTransportPlay)) {
        // Play shows on while a port plays, and also while paused with a saved port, so pausing
        // does not switch it off.
        play->value = timer.port.load() != nullptr || (timer.paused != 0 && timer.savedPort != nullptr) ? 1 : 0;
        SetToggleGlyph(play);
    }
    if (gElement* pause = c.Slot(kTransportPause)) pause->value = timer.paused != 0 ? 1 : 0;
    // Sets values only; the repaint marked above draws them.
    auto set = [&](uint32_t slot, bool on) {
        if (gElement* e = c.Slot(slot)) e->value = on ? 1 : 0;
    };
    if (gElement* indicator = c.Slot(kTransportIndicator)) {
        indicator->value = 0;
        Mark(indicator, false);
    }
    const FramePlayerSaved& saved = TheFramePlayerSaved();
    // With no player the page shows the saved rate, loop and return settings, a step of "1", blank
    // frame fields and reverse off.
    if (c.player == nullptr) {
        ShowRate(c.Slot(kTransportRate), saved.timeMode.load(), saved.interval.load());
        PageSetText(c.Slot(kTransportStepSize), "1");
        Mark(c.Slot(kTransportStepSize), false);
        set(kTransportDrawV, false);
        set(kTransportDrawL, false);
        set(kTransportStepMode, false);
        Mark(c.Slot(kTransportStepMark), false);
        for (uint32_t s : {kTransportFirst, kTransportLast, kTransportFrameText}) PageSetText(c.Slot(s), "");
        set(kTransportLoop, (saved.flagWord.load() & kFramePlayerLoop) != 0);
        set(kTransportReturn, (saved.flagWord.load() & kFramePlayerReturnAtEnd) != 0);
        ShowReverse(c, false);
        // The saved time mode 1 shows "T", any other mode "F".
        PageSetText(c.Slot(kTransportRateUnit), saved.timeMode.load() == 1 ? "T" : "F");
        // Nothing to seek: the bar empties, as the frame fields do.
        if (gElement* bar = c.Slot(kTransportSeekBar)) {
            ProgressBar::Update(bar);
            RepaintFieldNow(bar);
        }
        return;
    }
    const FramePlayer& p = *c.player;
    const int32_t flags = Flags(p);
    ShowRate(c.Slot(kTransportRate), p.timeMode.load(), p.interval.load());
    ShowNumber(c.Slot(kTransportStepSize), p.step.load());
    const bool stepMode = (flags & kFramePlayerStepMode) != 0;
    // The field takes a step in either mode: a step typed turns "Step" on.
    Mark(c.Slot(kTransportStepSize), true);
    set(kTransportDrawV, (flags & kFramePlayerDrawV) != 0);
    set(kTransportDrawL, (flags & kFramePlayerDrawL) != 0);
    set(kTransportStepMode, stepMode);
    // Marked for step -3 or 4; step 1 or -1 leaves it unmarked.
    Mark(c.Slot(kTransportStepMark), stepMode && std::abs(p.step.load()) > 1);
    ShowRange(c);
    FrameNumberText(p, c.Slot(kTransportFrameText));
    set(kTransportLoop, (flags & kFramePlayerLoop) != 0);
    ShowReverse(c, (flags & kFramePlayerReverse) != 0);
    set(kTransportReturn, (flags & kFramePlayerReturnAtEnd) != 0);
    ShowRateUnitLetter(c.Slot(kTransportRateUnit), p.timeMode.load());
    // The bar is updated here without an immediate repaint; the page repaint covers it.
    if (gElement* bar = c.Slot(kTransportSeekBar)) ProgressBar::Update(bar);
}

// ---- Moving ------------------------------------------------------------------------------------------

void TransportToFirstPress(gElement*, uintptr_t data) {
    TransportContext c = TransportContextOf(data);
    if (!TransportPlayerHasFrames(c.player)) return;
    bool moved;
    {
        // The move happens under DisplayLock; the redraw follows only after the lock is released,
        // and only if the frame actually moved.
        std::lock_guard<std::recursive_mutex> hold(DisplayLock());
        moved = FramePlayerToFirst(*c.player);
    }
    if (moved) ShowFrame(c);
}

void TransportToLastPress(gElement*, uintptr_t data) {
    TransportContext c = TransportContextOf(data);
    if (!TransportPlayerHasFrames(c.player)) return;
    bool moved;
    {
        std::lock_guard<std::recursive_mutex> hold(DisplayLock());
        moved = FramePlayerToLast(*c.player);
    }
    if (moved) ShowFrame(c);
}

void TransportStepBackPress(gElement* button, uintptr_t data) {
    TransportContext c = TransportContextOf(data);
    // The page is marked for repaint before the shared stepping routine runs, which receives the
    // button and the page.
    MarkPageRepaint(c.page);
    StepFrameBack(c.ws, button, c.page, 0);
}

void TransportStepForwardPress(gElement* button, uintptr_t data) {
    TransportContext c = TransportContextOf(data);
    MarkPageRepaint(c.page);
    StepFrameForward(c.ws, button, c.page, 0);
}

void TransportPlayPress(gElement* toggle, uintptr_t data) {
    TransportContext c = TransportContextOf(data);
    if (toggle == nullptr) return;
    EventTimer& timer = TheEventTimer();
    // The toggle already holds its new value, so 0 means the user switched play off: playback ends
    // and the glyph follows.
    if (toggle->value == 0) {
        PlaybackEnd(&timer, 0);
        SetToggleGlyph(toggle);
        RepaintFieldNow(toggle);
        return;
    }
    // With no player any timer activity stops and the toggle goes back to off.
    if (c.player == nullptr) {
        timer.Stop(false);
        ResetToggle(toggle, 0);
        return;
    }
    const FramePlayer& p = *c.player;
    if (!TransportPlayerHasFrames(c.player)) {
        ResetToggle(toggle, 0);
        return;
    }
    const bool loop = (Flags(p) & kFramePlayerLoop) != 0;
    const int32_t first = p.first.load(), last = p.last.load(), current = p.current.load(), step = p.step.load();
    // Without loop, a start is refused for a single-frame range or when already at the end in the
    // step's direction: first 0, last 100, step 2, current 100 refuses. A step of 0 passes both
    // tests.
    if (!loop && (first >= last || (step > 0 && current >= last) || (step < 0 && current <= first))) {
        ResetToggle(toggle, 0);
        return;
    }
    // If playback cannot start, the toggle is put back to off.
    if (!PlaybackStart(&timer, ActiveCell(c), 0)) ResetToggle(toggle, 0);
}

void TransportPausePress(gElement* toggle, uintptr_t data) {
    TransportContext c = TransportContextOf(data);
    if (toggle == nullptr) return;
    EventTimer& timer = TheEventTimer();
    // Pause switched on ends playback in pause mode; the toggle stays on only if the timer is then
    // paused, and otherwise it goes back to off, including when nothing was playing.
    if (toggle->value != 0) {
        if (timer.port.load() != nullptr) {
            PlaybackEnd(&timer, 1);
            if (timer.paused != 0) return;
        }
        ResetToggle(toggle, 0);
        return;
    }
    // Pause switched off does nothing unless the timer is paused; otherwise it resumes under the
    // same conditions as play, using AtEnd, and on failure the play toggle goes off.
    if (timer.paused == 0) return;
    gElement* play = c.Slot(kTransportPlay);
    if (c.player == nullptr) {
        timer.Stop(false);
        ResetToggle(play, 0);
        return;
    }
    const FramePlayer& p = *c.player;
    const bool loop = (Flags(p) & kFramePlayerLoop) != 0;
    if (TransportPlayerHasFrames(c.player) && (loop || (p.last.load() > p.first.load() && !AtEnd(p))) &&
        PlaybackStart(&timer, ActiveCell(c), 0))
        return;
    ResetToggle(play, 0);
}

// ---- Flags -------------------------------------------------------------------------------------------

void TransportLoopPress(gElement* toggle, uintptr_t data) {
    TransportContext c = TransportContextOf(data);
    if (toggle == nullptr) return;
    // The toggle holds its new value when the handler runs.
    const bool on = toggle->value != 0;
    // The player's loop is stored as the saved flags too.
    if (c.player != nullptr) {
        FramePlayerSetLoop(*c.player, on);
    } else {
        SetSavedFlag(kFramePlayerLoop, on);
    }
}

void TransportReversePress(gElement* toggle, uintptr_t data) {
    TransportContext c = TransportContextOf(data);
    if (toggle == nullptr) return;
    // Without a player reverse cannot be set, so the toggle and the seek bar go back to off.
    if (c.player == nullptr) {
        ShowReverse(c, false);
        return;
    }
    const bool on = toggle->value != 0;
    // FramePlayerSetReverse returns the step it leaves, which the step field shows at once.
    const int32_t step = FramePlayerSetReverse(*c.player, on);
    ShowNumber(c.Slot(kTransportStepSize), step);
    RepaintFieldNow(c.Slot(kTransportStepSize));
    ShowReverse(c, on);
}

void TransportReturnPress(gElement* toggle, uintptr_t data) {
    TransportContext c = TransportContextOf(data);
    if (toggle == nullptr) return;
    const bool on = toggle->value != 0;
    if (c.player != nullptr) SetFlag(*c.player, kFramePlayerReturnAtEnd, on);
    // The saved flag is written even when a player exists, so the setting outlives that player.
    SetSavedFlag(kFramePlayerReturnAtEnd, on);
    // The return to the start redraws the preview with the frame it comes back to.
    if (on && c.ws != nullptr) c.ws->auxiliaryPending = 0;
}

void TransportDrawPress(gElement* toggle, uintptr_t data) {
    TransportContext c = TransportContextOf(data);
    if (toggle == nullptr) return;
    if (c.player == nullptr) {
        ResetToggle(toggle, 0);
        return;
    }
    // Any toggle other than the V slot sets the L bit.
    const int32_t bit = toggle == c.Slot(kTransportDrawV) ? kFramePlayerDrawV : kFramePlayerDrawL;
    const bool on = toggle->value != 0;
    SetFlag(*c.player, bit, on);
    // With "L" the preview follows every played frame; without it while playing, it is
    // left behind and waits for the end of playback.
    if (bit == kFramePlayerDrawL && c.ws != nullptr) {
        if (on) {
            c.ws->auxiliaryPending = 0;
        } else if (TheEventTimer().port.load() != nullptr) {
            c.ws->auxiliaryPending = 1;
        }
    }
    EventTimer& timer = TheEventTimer();
    // The timer's playback is reinstalled with the new flags; when that returns true, the
    // workspace window, if still valid, is marked dirty.
    if (PlaybackInstall(&timer, 1, timer.ready, Flags(*c.player)) && c.ws != nullptr) {
        if (gWindow* w = gWinValidate(c.ws->window)) w->dirty = 7;
    }
}

void TransportStepModePress(gElement* toggle, uintptr_t data) {
    TransportContext c = TransportContextOf(data);
    if (toggle == nullptr) return;
    if (c.player == nullptr) {
        ResetToggle(toggle, 0);
        return;
    }
    FramePlayer& p = *c.player;
    const bool on = toggle->value != 0;
    int32_t magnitude = 1;
    SetFlag(p, kFramePlayerStepMode, on);
    if (on) {
        const int32_t size = p.stepSize.load();
        // The magnitude is the saved step size without its sign: -4 gives 4, 0 gives 1, and
        // INT32_MIN gives INT32_MAX because its negation would overflow. With step mode off the
        // magnitude stays 1.
        magnitude = size == 0 ? 1 : size < 0 ? (size == INT32_MIN ? INT32_MAX : -size) : size;
    }
    Mark(c.Slot(kTransportStepMark), on && magnitude > 1);
    // Reverse keeps the direction: magnitude 4 with reverse on gives step -4.
    const int32_t step = (Flags(p) & kFramePlayerReverse) != 0 ? -magnitude : magnitude;
    const int32_t before = p.step.load();
    if (step != before) {
        p.step.exchange(step);
        ShowNumber(c.Slot(kTransportStepSize), step);
        // In time mode the frame text is rewritten when the step's magnitude changes, such as from
        // 1 to 4; a sign change alone leaves it as it is.
        if (p.timeMode.load() == 1 && std::abs(before) != magnitude) FrameNumberText(p, c.Slot(kTransportFrameText));
    }
    MarkPageRepaint(c.page);
}

// ---- Fields ------------------------------------------------------------------------------------------

void TransportStepSizeChanged(gElement* field, uintptr_t data) {
    TransportContext c = TransportContextOf(data);
    if (field == nullptr) return;
    // Without a player the field resets to "1" and reverse shows off.
    if (c.player == nullptr) {
        PageSetText(field, "1");
        ShowReverse(c, false);
        return;
    }
    FramePlayer& p = *c.player;
    int32_t n = 0;
    // A signed entry: through the calculator, which reads the minus sign.
    if (ReadFieldInt(field, &n, true)) {
        // The sign of the entry sets the direction: -5 turns reverse on, 5 turns it off, and 0
        // keeps the current direction and becomes -1 or 1.
        if (n < 0) SetFlag(p, kFramePlayerReverse, true);
        if (n > 0) SetFlag(p, kFramePlayerReverse, false);
        const bool reverse = (Flags(p) & kFramePlayerReverse) != 0;
        if (n == 0) n = reverse ? -1 : 1;
        // The typed value is kept as the step size, so TransportStepModePress takes it back up
        // later.
        p.stepSize.store(n);
        // The step typed is the step taken: with "Step" off it turns it on, so that the
        // field never shows a step that the arrows and playback do not take.
        SetFlag(p, kFramePlayerStepMode, true);
        if (gElement* mode = c.Slot(kTransportStepMode)) mode->value = 1;
        const int32_t before = p.step.load();
        // Marked for any step other than 1 or -1, such as -5.
        Mark(c.Slot(kTransportStepMark), n != 1 && n != -1);
        if (before != n) {
            p.step.exchange(n);
            FrameNumberText(p, c.Slot(kTransportFrameText));
        }
        ShowReverse(c, reverse);
    }
    // The field is always rewritten from the player's step, so an unreadable entry shows the step
    // still in force.
    ShowNumber(field, p.step.load());
    MarkPageRepaint(c.page);
}

namespace {

// A frame field entry: a frame number, or a time h:m:s:ms in rate unit 1.
bool ReadPosition(gElement* field, const FramePlayer& p, int32_t* value, int* unit) {
    // Time mode 1 reads h:m:s:ms into milliseconds; any other mode reads an unsigned frame number.
    if (p.timeMode.load() == 1) {
        *unit = kFrameUnitMilliseconds;
        return gWgtReadTime(field, value);
    }
    *unit = kFrameUnitNumber;
    uint32_t n = 0;
    if (!ReadFieldUInt(field, &n, false)) return false;
    *value = n > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(n);
    return true;
}

// Shared by the first and last fields. Setter result 2 means the current frame moved, so
// everything showing the frame follows; result 1 redraws only the frame text; any other result
// redraws neither.
void RangeChanged(const TransportContext& c, gElement* field, bool last) {
    if (field == nullptr) return;
    if (c.player == nullptr) {
        PageSetText(field, "");
        return;
    }
    FramePlayer& p = *c.player;
    int32_t value = 0;
    int unit = kFrameUnitNumber;
    int result = 0;
    if (ReadPosition(field, p, &value, &unit)) {
        std::lock_guard<std::recursive_mutex> hold(DisplayLock());
        result = last ? FramePlayerSetLast(p, &value, unit) : FramePlayerSetFirst(p, &value, unit);
    }
    if (result == 2) {
        ShowFrame(c);
    } else if (result == 1) {
        // The frame stays, its place in the range moved: the frame text counts from the
        // first frame.
        ShowTransportFrame(c.page, p);
    }
    // The field is rewritten from the bound the player now holds, so an unreadable entry shows the
    // previous bound.
    FrameTimeText(p, last ? p.last.load() : p.first.load(), field);
    MarkPageRepaint(c.page);
}

}  // namespace

void TransportFirstChanged(gElement* field, uintptr_t data) { RangeChanged(TransportContextOf(data), field, false); }

void TransportLastChanged(gElement* field, uintptr_t data) { RangeChanged(TransportContextOf(data), field, true); }

void TransportRateChanged(gElement* field, uintptr_t data) {
    TransportContext c = TransportContextOf(data);
    if (field == nullptr) return;
    FramePlayerSaved& saved = TheFramePlayerSaved();
    // Unit and period come from the player when there is one, otherwise from the saved settings,
    // and the new rate is written into that same period.
    const int32_t unit = c.player != nullptr ? c.player->timeMode.load() : saved.timeMode.load();
    std::atomic<int32_t>& period = c.player != nullptr ? c.player->interval : saved.interval;
    double x = 0.0;
    // Only with a player are the range, the frame text and a running playback brought up to date.
    if (ReadFieldDouble(field, &x, false) && FramePlayerSetRate(unit, x, &period) && c.player != nullptr) {
        ShowRange(c);
        FrameNumberText(*c.player, c.Slot(kTransportFrameText));
        // A playback of this cell goes on at the new rate at once; a pace that could not
        // be set at all ended it, which the page then shows.
        EventTimer& timer = TheEventTimer();
        PortList* list = c.ws->activeCell->portList;
        // Records whether this cell's port list was the one playing before the rate is applied, so
        // that a playback ended by PlaybackFollowRate can be told apart from none.
        const bool played = timer.port.load() == list;
        PlaybackFollowRate(&timer, list);
        if (played && timer.port.load() == nullptr) TransportPageUpdate(c.ws, c.page);
    }
    // The field is rewritten in the current unit: period 40 in frames per second shows "25.00".
    ShowRate(field, unit, period.load());
    MarkPageRepaint(c.page);
}

void TransportRateUnitPress(gElement* button, uintptr_t data) {
    TransportContext c = TransportContextOf(data);
    if (button == nullptr) return;
    FramePlayerSaved& saved = TheFramePlayerSaved();
    EventTimer& timer = TheEventTimer();
    if (c.player == nullptr) {
        // Without a player the saved mode flips between 0 and 1, and the frame texts are blanked
        // because there is no frame to show in the new unit.
        const int32_t unit = saved.timeMode.load() == 1 ? 0 : 1;
        saved.timeMode.store(unit);
        for (uint32_t s : {kTransportRateText, kTransportFirst, kTransportLast, kTransportFrameText})
            PageSetText(c.Slot(s), "");
        ShowRate(c.Slot(kTransportRate), unit, saved.interval.load());
        ShowRateUnitLetter(button, unit);
        MarkPageRepaint(c.page);
        return;
    }
    FramePlayer& p = *c.player;
    // FramePlayerTogglePlay returns the player's new unit, which the saved settings then take too.
    const int32_t unit = FramePlayerTogglePlay(p);
    saved.timeMode.store(unit);
    timer.lastRateValue.store(-1);
    ShowRate(c.Slot(kTransportRate), unit, p.interval.load());
    if (gElement* rate = c.Slot(kTransportRateText)) {
        if (const char* text = PlaybackFpsText(&timer)) PageSetText(rate, text);
    }
    ShowRange(c);
    FrameNumberText(p, c.Slot(kTransportFrameText));
    ShowRateUnitLetter(button, unit);
    MarkPageRepaint(c.page);
}

// ---- The seek bar ------------------------------------------------------------------------------------

int TransportSeekMode(uintptr_t data) {
    const FramePlayer* p = TransportContextOf(data).player;
    // A range of a single frame, with last equal to first, fills the bar; a wider range makes it
    // draggable.
    if (!TransportPlayerHasFrames(p)) return 1;
    return p->last.load() - p->first.load() > 0 ? kProgressDraggable : kProgressFull;
}

void TransportSeekPosition(uintptr_t data, float* fraction) {
    if (fraction == nullptr) return;
    *fraction = 0.0f;
    const FramePlayer* p = TransportContextOf(data).player;
    if (p == nullptr) return;
    // 64-bit differences cannot overflow: first 10, last 110, current 35 give 25 out of 100, a
    // fraction of 0.25. The fraction stays 0 at or before first, or when the span is below 1.
    const int64_t done = int64_t{p->current.load()} - p->first.load();
    const int64_t span = int64_t{p->last.load()} - p->first.load();
    if (done >= 1 && span >= 1) *fraction = static_cast<float>(static_cast<double>(done) / static_cast<double>(span));
}

uint8_t TransportSeek(uintptr_t data, float* fraction) {
    TransportContext c = TransportContextOf(data);
    if (fraction == nullptr || c.player == nullptr) return 0;
    FramePlayer& p = *c.player;
    double f = *fraction;
    // The negated comparison also catches NaN, which fails every comparison.
    if (!(f >= 0.0)) f = 0.0;  // negative or undefined
    const int32_t first = p.first.load();
    const int64_t span = int64_t{p.last.load()} - first;
    // The fraction becomes a frame offset by rounding, clamped to 0 through the span: span 100 and
    // f 0.257 give 26, and f 1.4 gives 100.
    int64_t frame = kernel::SaturateRound<int64_t>(f * static_cast<double>(span));
    if (frame < 0) frame = 0;
    if (frame > span) frame = span < 0 ? 0 : span;
    *fraction = span >= 1 ? static_cast<float>(static_cast<double>(frame) / static_cast<double>(span)) : 0.0f;
    int32_t before;
    {
        std::lock_guard<std::recursive_mutex> hold(DisplayLock());
        // The exchange returns the previous frame, so the redraw below happens only when the seek
        // actually moved it.
        before = p.current.exchange(static_cast<int32_t>(first + frame));
    }
    // A frame sought is a frame reached as by a step: everything that shows the frame
    // follows, the Info page and a range taken from the frame too.
    if (before != first + frame) ShowFrame(c);
    // Returns 1 whenever there is a player, even when the frame stayed the same.
    return 1;
}

// The seek showed its frame already.
void TransportSeekDone(uintptr_t) {}

}  // namespace orva
