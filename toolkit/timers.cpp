// The toolkit timers: timer 1 repeats a held press and tracks the hover, timer 3 blinks
// the caret of the focused edit field.
#include <GL/gl.h>

#include "platform/gl_context.h"
#include "platform/window_api.h"
#include "toolkit/input.h"
#include "toolkit/layout.h"
#include "toolkit/widget.h"
#include "toolkit/element_bits.h"

namespace orva {

namespace {

// TrackCall needs the kDragTrack bit in dragFlags; the post-hover onDrag call needs kDragFollows.
constexpr uint32_t kDragTrack = 0x20000, kDragFollows = 0x10000;
// gWinForgetHoverPlace resets the last position to this point, so the next hover tick runs again.
constexpr pf::Point kNoTrackPos{-100000, -100000};
// Where the last hover tick found the pointer: a tick that finds it there again does nothing.
pf::Point gLastTrackPos = kNoTrackPos;

// Calls onTrack only for a widget with value 0 that has both kDragTrack and kDragAtPress set. A
// redraw follows only if onTrack returns true, redraw was asked for and the widget is still live.
void TrackCall(gElement* widget, gWindow* window, bool redraw) {
    if (widget->onTrack == nullptr || widget->value != 0 || (widget->dragFlags & kDragTrack) == 0 ||
        (widget->dragFlags & kDragAtPress) == 0) {
        return;
    }
    if (widget->onTrack(widget, &gCursorPos) && redraw && gWgtIsLive(widget)) gWgtRedrawAlone(window, widget, true);
}

// onHover may destroy the widget, so liveness is checked before the cursor is chosen. The choice
// is the widget's cursor, then the window default, then the arrow.
void HoverCursor(gWindow* window, gElement* widget) {
    if (widget->onHover != nullptr) widget->onHover(widget, &gCursorPos);
    if (!gWgtIsLive(widget)) return;
    pf::Cursor cursor = widget->cursor != nullptr ? widget->cursor : window->defaultCursor;
    if (cursor == nullptr) cursor = pf::LoadCursor(pf::kIdcArrow);
    if (cursor != window->cursor) {
        window->cursor = cursor;
        if (cursor != nullptr && pf::GetCursor() != cursor) pf::SetCursor(cursor);
    }
}

void RepeatTick() {
    // The first five ticks only count, which delays auto-repeat. After that, each tick fires
    // onPress again and gRepeatStep grows by 5.
    if (gRepeatCount < 5) {
        ++gRepeatCount;
        return;
    }
    gElement* widget = gRepeatWidget;
    gWindow* window = widget->window;
    if (window == nullptr) return;
    gRepeatStep += 5;
    if (widget->onPress != nullptr) {
        window->state |= kStateInHandler;
        widget->onPress(widget, widget->handlerData);
        // gWinAfterHandler decides whether this tick may continue after the handler.
        if (!gWinAfterHandler(window, widget)) return;
    }
    if (!gWgtIsLive(widget)) return;
    // Once the widget's value falls to 0, repeating stops.
    if (widget->value == 0) gRepeatWidget = nullptr;
    if (gInput().flushDirty != nullptr) {
        gInput().flushDirty(window);
    } else if (window->dirty != 0 && gWinCanDraw(window) && gWinMakeCurrent(window)) {
        gWinRedraw(window);
    }
}

void HoverTick(pf::Hwnd hwnd) {
    pf::Point screen;
    if (!pf::GetCursorPos(&screen)) return;
    if (screen.x == gLastTrackPos.x && screen.y == gLastTrackPos.y) return;
    gLastTrackPos = screen;
    pf::Hwnd under = pf::WindowFromPoint(screen);
    gWindow* window = under != nullptr ? gWinFromHwndAny(under) : nullptr;
    // Over no toolkit window, hover ends. With a button held, the timer's own window is still
    // tracked.
    if (window == nullptr) {
        if (gHotWidget != nullptr) gWgtEndHover(gHotWidget->window);
        if (gMouseButtonState() == 0) return;
        window = gWinFromHwnd(hwnd);
        if (window == nullptr) return;
    }
    if ((window->style & kStyleNoHover) != 0) {
        if (gHotWidget != nullptr) gWgtEndHover(window);
        return;
    }
    // While a widget is pressed, the hover does not move.
    if (gMouseButtonState() != 0 && gPressedWidget != nullptr) return;
    gCursorScreenPos = screen;
    pf::Point client = screen;
    pf::ScreenToClient(window->hwnd, &client);
    gCursorPos = client;
    gElement* before = gHotWidget;
    gWinHover(window);
    // A widget that follows the pointer (an image view) and has just become hot gets the
    // position now: this tick took the step, so the move messages still queued find none
    // and would pass it by, and the view would show where the pointer was before.
    gElement* hot = gHotWidget;
    if (hot != nullptr && hot != before && gWgtIsLive(hot) && hot->window == window && hot->onDrag != nullptr &&
        (hot->dragFlags & kDragFollows) != 0 && (hot->dragFlags & kDragAtPress) != 0 && gWinMakeCurrent(window))
        hot->onDrag(hot, &gCursorPos);
}

}  // namespace

// Picks the widget under the pointer. A widget that is already hot only refreshes its cursor and
// tracking. A new one is highlighted and redrawn, and the previous hot widget is unhighlighted and
// redrawn in its own window.
void gWinHover(gWindow* window) {
    if (window == nullptr || (window->state & kStateHiddenByShow) != 0 || !gWinMakeCurrent(window)) return;
    gElement* picked = gPick(window, gCursorPos.x, gCursorPos.y);
    if (picked == nullptr || !picked->enabled || picked->state0 == 0) {
        if (gHotWidget != nullptr) gWgtEndHover(window);
        return;
    }
    if (picked == gHotWidget && picked != gFocusWidget && picked->highlight) {
        HoverCursor(window, picked);
        if (gWgtIsLive(picked)) TrackCall(picked, window, true);
        return;
    }
    TrackCall(picked, window, false);
    if (!gWgtIsLive(picked)) return;
    picked->highlight = 1;
    gElement* previous = gHotWidget;
    gWindow* previousWindow = nullptr;
    if (previous != nullptr && previous != picked && gWgtIsLive(previous)) {
        previous->highlight = 0;
        previousWindow = previous->window;
    }
    HoverCursor(window, picked);
    if (!gWgtIsLive(picked)) return;
    // The focused widget is redrawn only when the previous hot widget shares its window.
    if (picked != gFocusWidget || previousWindow == window) gWgtRedrawAlone(window, picked, true);
    if (previousWindow != nullptr && previousWindow != window && gWinCanDraw(previousWindow) &&
        gWinMakeCurrent(previousWindow)) {
        gWgtRedrawAlone(previousWindow, previous, true);
        // Drawing in the previous window switched the GL context, so this window's context is made
        // current again.
        gWinMakeCurrent(window);
    }
    gHotWidget = picked;
}

void gWinForgetHoverPlace() { gLastTrackPos = kNoTrackPos; }

void gWinOnTimer(pf::Hwnd hwnd, uintptr_t id) {
    if (id == kTrackTimerId) {
        // The track timer repeats the press while a live repeat widget is held, and tracks the
        // hover otherwise.
        if (gMouseButtonState() != 0 && gRepeatWidget != nullptr && gWgtIsLive(gRepeatWidget)) {
            RepeatTick();
        } else {
            HoverTick(hwnd);
        }
        return;
    }
    if (id == kCaretTimerId) {
        gElement* field = gFocusWidget;
        // The caret blinks only in a shown, live, enabled field that is in editing mode.
        if (field == nullptr || !field->shown || field->dead || !field->enabled) return;
        if (gInput().isEditing == nullptr || !gInput().isEditing(field)) return;
        gWindow* window = field->window;
        if (window == nullptr || !gWinCanDraw(window) || !gWinMakeCurrent(window)) return;
        if (gInput().toggleCaret != nullptr) gInput().toggleCaret(field);
        gWgtRedrawAlone(window, field, true);
    }
}

}  // namespace orva
