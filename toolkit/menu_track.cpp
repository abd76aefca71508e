// The menu host and the tracking of an open popup menu: the two popup windows
// (override-redirect X windows holding the pointer grab while tracking), placement on the
// screen's work area, pointer and key tracking, the 200 ms submenu timer, choosing and
// ending, and the default painters. The tracking runs inside whatever loop the UI thread
// is in (main loop or modal loop), so cross-thread sends keep being served meanwhile.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "platform/gl_context.h"
#include "platform/msg_queue.h"
#include "platform/window_api.h"
#include "platform/x11_backend.h"
#include "toolkit/font.h"
#include "toolkit/input.h"
#include "toolkit/menu.h"
#include "toolkit/widget.h"

namespace orva {

namespace {

// Keeps one shared pair of popup windows, a main list and one submenu, in a single host record,
// and drives the open menu through them. Opening places the main popup on the work area, flipping
// left or up when it would not fit, and gives it the pointer capture and keyboard grab. Pointer
// moves, keys and a 200 ms timer then move the hover, open the submenu or hand the keyboard back
// to an owner widget. The host's state field holds the tracking mode: -1 ended, 0 owner keeps the
// keys, 1 main list, 2 submenu. Ending releases the grabs and hides both popups; when choosing, it
// runs the menu's event callback and then the item's handler, rechecking the host after each.
constexpr uint32_t kPopupStyle = 0x3E200030u;
// Timer id set on the main popup for the delayed submenu opening; MenuTimer recognises its ticks
// by this id together with that window.
constexpr uintptr_t kSubmenuTimerId = 2;
constexpr uint32_t kSubmenuDelayMs = 200;
constexpr char kPopupClass[] = "TK_GW";  // the toolkit's frame class (style bit 0x8000000)

// The single host, created lazily by gMenuHostGet and cleared by gMenuHostFree; the functions
// below test it for null before use.
gMenuHost* gHost = nullptr;

// Hooks the menus chain in front of.
void (*gPrevKeyDown)(pf::Hwnd, pf::WParam, pf::LParam) = nullptr;
// Hooks that were in place before gMenuInstall, kept so that keys and timers the menus do not
// consume are passed on.
void (*gPrevTimer)(pf::Hwnd, uintptr_t) = nullptr;

// True only for the native windows of the two host popups; used to decide whether a capture or
// keyboard grab is the menus' to release.
bool IsPopupHwnd(pf::Hwnd hwnd) {
    if (gHost == nullptr || hwnd == nullptr) return false;
    return (gHost->mainWindow != nullptr && gHost->mainWindow->hwnd == hwnd) ||
           (gHost->subWindow != nullptr && gHost->subWindow->hwnd == hwnd);
}

bool Visible(const gWindow* w) { return w != nullptr && w->hwnd != nullptr && pf::IsWindowVisible(w->hwnd); }

// Hides only windows the toolkit still validates, so a popup record already released by the
// toolkit is not touched.
void Hide(gWindow* w) {
    if (w != nullptr && w->hwnd != nullptr && gWinValidate(w) != nullptr) gWinShow(w, false);
}

// The window of ours that holds the keyboard grab (null: none).
pf::Hwnd gKeyboardGrab = nullptr;

// While a menu tracks, the window with the capture also holds the keyboard, so that the
// keys reach the menu whichever window had the focus.
void GrabKeyboard(gWindow* w) {
    if (w == nullptr || w->hwnd == nullptr) return;
    // A failed grab leaves no record, so UngrabKeyboard will not later release a grab that was
    // never taken.
    gKeyboardGrab = pf::X11GrabKeyboard(w->hwnd) ? w->hwnd : nullptr;
}

void UngrabKeyboard() {
    // With no grab recorded this does nothing, and the record is cleared before the release, so a
    // second call in a row has no effect.
    if (gKeyboardGrab == nullptr) return;
    gKeyboardGrab = nullptr;
    pf::X11UngrabKeyboard();
}

// Gives one window both the pointer capture and the keyboard grab.
void Capture(gWindow* w) {
    if (w == nullptr || w->hwnd == nullptr) return;
    pf::SetCapture(w->hwnd);
    GrabKeyboard(w);
}

void StopTimer() {
    if (gHost == nullptr) return;
    // The timer lives on the main popup, so it can only be killed while that window exists; the
    // running flag is cleared either way.
    if (gHost->timerRunning && gHost->mainWindow != nullptr && gHost->mainWindow->hwnd != nullptr) {
        pf::KillTimer(gHost->mainWindow->hwnd, kSubmenuTimerId);
    }
    gHost->timerRunning = false;
}

void RepaintNow(gWindow* w) {
    // Paints synchronously: a hidden window, or one whose GL context cannot be made current, is
    // skipped; otherwise the viewport is reset to the client size before painting and swapping.
    if (!Visible(w) || !gWinMakeCurrent(w)) return;
    glViewport(0, 0, w->clientWidth, w->clientHeight);
    gWinPaint(w);
    gWinSwapPainted(w);
}

// Shows a popup with its rows: painted at once, and painted again once the server has
// mapped and exposed it (a swap before the map reaches no pixels of the screen).
void ShowPainted(gWindow* w) {
    // The popups are made once: a window raised since (the one a menu command brought
    // forward) would otherwise cover them at their next opening.
    if (w->hwnd != nullptr) pf::BringWindowToTop(w->hwnd);
    gWinShow(w, true);
    RepaintNow(w);
    // The invalidation asks for the second paint, the one that lands after the server has mapped
    // the window.
    if (w->hwnd != nullptr) pf::InvalidateRect(w->hwnd);
}

gMenu* Current() {
    // Yields null when there is no host or when the current record no longer passes gMenuIsMenu,
    // so callers never work on a stale menu.
    if (gHost == nullptr || !gMenuIsMenu(gHost->current)) return nullptr;
    return gHost->current;
}

// The live items of a list (first .. cursor).
template <typename Fn>
void ForLive(gMenuItem* first, gMenuItem* cursor, Fn fn) {
    // A null cursor means an empty list. The walk stops after the cursor even if more items
    // follow, or earlier as soon as fn returns false.
    if (cursor == nullptr) return;
    for (gMenuItem* i = first; i != nullptr; i = i->next) {
        if (!fn(i)) return;
        if (i == cursor) return;
    }
}

int32_t NumberOf(gMenuItem* first, gMenuItem* cursor, const gMenuItem* item) {
    // Returns the 1-based position of item among non-separator rows, 0 when item is a separator or
    // not in the live range. Example: rows A, separator, B give A number 1 and B number 2.
    int32_t number = 0, found = 0;
    ForLive(first, cursor, [&](gMenuItem* i) {
        if (i->state != 2) ++number;
        if (i == item) {
            found = i->state != 2 ? number : 0;
            return false;
        }
        return true;
    });
    return found;
}

// The row under a pointer offset within the rows (y from the first row's top).
gMenuItem* RowAt(gMenuItem* first, gMenuItem* cursor, int32_t y) {
    // rowBottom is each row's cumulative bottom offset, so the first row whose bottom lies below y
    // is hit, and y past the last bottom gives null. Example: bottoms 20, 25, 45 and y 22 hit the
    // second row.
    if (y < 0) return nullptr;
    gMenuItem* hit = nullptr;
    ForLive(first, cursor, [&](gMenuItem* i) {
        if (y < i->rowBottom) {
            hit = i;
            return false;
        }
        return true;
    });
    return hit;
}

bool HasChildren(const gMenuItem* item) {
    // A row has a submenu when its check is 2 and it has a first child; nothing else about the
    // child list is checked here.
    return item != nullptr && item->check == 2 && item->firstChild != nullptr;
}

// Creates one popup window: a toolkit record whose native window is made here so that
// it is a top-most tool window (override-redirect on X: no frame, never activated).
gWindow* MakePopup(gWindow* owner) {
    // The record starts at a placeholder 10x10 size and position; gWinSetSize places it when a
    // menu opens.
    gWindow* w = gWinCreateRec(10, 10, 10, 10, owner, nullptr, kPopupStyle);
    if (w == nullptr) return nullptr;
    uint32_t exStyle = 0;
    uint32_t ws = gWinFrameStyle(w, false, &exStyle);
    exStyle |= pf::kWsExToolWindow | pf::kWsExTopmost;
    pf::Hwnd hwnd = pf::CreateWindowEx(exStyle, kPopupClass, nullptr, ws, 10, 10, 10, 10,
                                       owner != nullptr ? owner->hwnd : nullptr, w);
    // Without a native window or a device context, the native window (if made) is destroyed and
    // the record released, so a failed creation leaves nothing behind.
    if (hwnd == nullptr || w->hdc == nullptr) {
        if (hwnd != nullptr) pf::DestroyWindow(hwnd);
        w->hwnd = nullptr;
        gWinRelease(w);
        return nullptr;
    }
    w->hwnd = hwnd;
    gWinRealizeFont(w, nullptr, 1);
    return w;
}

bool PopupClose(gWindow* w, void*) {
    gMenuWinOnClose(w);
    return false;  // the popup windows live as long as the host
}

// ---- Hooks -----------------------------------------------------------------------------------

// State 0: the popups are closed and the owner widget (a pressed menu bar) has the
// keyboard. It lasts while the owner stays pressed; an owner let go of by other means
// (a press elsewhere) ends it here.
bool OwnerHasKeyboard() {
    // Side effect: when the owner is gone, has been let go (value 0) or has no key handler, the
    // menu is ended here, so this query can close the menu.
    if (gHost == nullptr || gHost->state != 0) return false;
    gMenu* menu = Current();
    gElement* owner = menu != nullptr ? menu->ownerWidget : nullptr;
    if (owner != nullptr && gWgtIsLive(owner) && owner->value != 0 && gWgtKeyHandler(owner) != nullptr) return true;
    gMenuEnd(nullptr, false, false);
    return false;
}

// A menu counts as open while the popups track or while the owner keeps the keyboard; the second
// test may end the menu as it asks.
bool HookMenuOpen() { return gHost != nullptr && (gHost->open != 0 || OwnerHasKeyboard()); }
bool HookOwnsWindow(pf::Hwnd hwnd) { return IsPopupHwnd(hwnd); }
bool HookIsHostWindow(gWindow* w) {
    return gHost != nullptr && w != nullptr && (w == gHost->mainWindow || w == gHost->subWindow);
}

void MenuKeyDown(pf::Hwnd hwnd, pf::WParam wParam, pf::LParam lParam) {
    if (HookMenuOpen()) {
        gKeyEvent event;
        // Only the low byte of wParam is used as the key code.
        uint32_t vk = static_cast<uint32_t>(wParam & 0xFF);
        // Keys that translate to nothing skip the menu and go straight to the previous hook.
        if ((gKeyToChar(&event, vk, lParam) & 0xFF) != 0) {
            // The popups never hold the keyboard focus, so their close key (ESC) is
            // handled here, whichever of our windows the key reached. In state 0 it
            // goes to the owner like every other key.
            if ((event.code & ~kKeyExtended) == kKeyEscape && gHost->state != 0) {
                // ESC in the submenu closes only the submenu, through gMenuWinOnClose returning to
                // state 1; in the main list it ends the whole menu.
                if (gHost->state == 2 && gHost->subWindow != nullptr) {
                    gMenuWinOnClose(gHost->subWindow);
                } else if (gHost->mainWindow != nullptr) {
                    gMenuWinOnClose(gHost->mainWindow);
                }
                return;
            }
            // Keys the menu uses (result 1) are consumed; the others fall through to the previous
            // hook.
            if (gMenuOnKey(event.code) == 1) return;
        }
    }
    if (gPrevKeyDown != nullptr) gPrevKeyDown(hwnd, wParam, lParam);
}

void MenuTimer(pf::Hwnd hwnd, uintptr_t id) {
    // Only the submenu timer on the main popup is handled here; every other timer goes to the
    // previous hook.
    if (id == kSubmenuTimerId && gHost != nullptr && gHost->mainWindow != nullptr && hwnd == gHost->mainWindow->hwnd) {
        // The timer is stopped on its first tick, so it fires once per start; the submenu then
        // opens only if the pointer still hovers a row with children.
        StopTimer();
        gMenu* menu = Current();
        if (gHost->open && menu != nullptr && HasChildren(menu->hovered)) gMenuOpenSub();
        return;
    }
    if (gPrevTimer != nullptr) gPrevTimer(hwnd, id);
}

void MenuEndHook(pf::Hwnd hwnd, bool choose, bool fromPopup) { gMenuEnd(hwnd, choose, fromPopup); }

// ---- Painting ----------------------------------------------------------------------------------

void Shade(const gWindow* w, int k) {
    // Each channel is masked to 7 bits because glColor3b takes signed bytes, where 127 is full
    // intensity.
    const uint8_t* c = w->colours.backShades[k];
    glColor3b(static_cast<GLbyte>(c[0] & 0x7F), static_cast<GLbyte>(c[1] & 0x7F), static_cast<GLbyte>(c[2] & 0x7F));
}

// Packs the same 7-bit channels into one word with red in the low byte, the form the engraved text
// calls take.
uint32_t ShadeWord(const gWindow* w, int k) {
    const uint8_t* c = w->colours.backShades[k];
    return (c[0] & 0x7Fu) | (c[1] & 0x7Fu) << 8 | (c[2] & 0x7Fu) << 16;
}

void PaintList(gWindow* w, gMenu* menu, gMenuItem* first, gMenuItem* cursor, const gMenuItem* hovered,
               const gFont* font, int32_t listWidth, int32_t listHeight) {
    // A menu's own painter replaces everything; a paint hook replaces only the background clear,
    // and the frame and rows are still drawn over it.
    if (menu->painter != nullptr) {
        menu->painter(w);
        return;
    }
    if (menu->paintHook != nullptr) {
        menu->paintHook(w);
    } else {
        glClearColor(w->colours.background[0], w->colours.background[1], w->colours.background[2], 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    if (cursor == nullptr || font == nullptr) return;
    // The frame adds 42 pixels to the list width and 14 to its height for the bevels, margins and
    // mark column. Example: a list 100 wide and 60 high gives a 142 x 74 frame.
    const float wp = static_cast<float>(listWidth) + 42.0f;
    const float hp = static_cast<float>(listHeight) + 14.0f;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Top-left origin with y growing downwards in client pixels, so row offsets add to y directly.
    glOrtho(0.0, w->clientWidth, w->clientHeight, 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Shade indices pick entries of the window's backShades table, set from the colour; shade 0
    // outlines the right-open edge of the frame.
    Shade(w, 0);
    glBegin(GL_LINE_STRIP);
    glVertex2f(wp - 1, 1);
    glVertex2f(0, 1);
    glVertex2f(0, hp);
    glVertex2f(wp - 1, hp);
    glEnd();
    // Smooth shading blends the top band from shade 5 to 4 over 6 pixels and the bottom band from
    // 4 to 2.
    glShadeModel(GL_SMOOTH);
    glBegin(GL_QUADS);
    Shade(w, 5);
    glVertex2f(1, 1);
    Shade(w, 4);
    glVertex2f(1, 7);
    glVertex2f(wp, 7);
    Shade(w, 5);
    glVertex2f(wp, 1);
    Shade(w, 4);
    glVertex2f(1, hp - 7);
    Shade(w, 2);
    glVertex2f(1, hp - 1);
    glVertex2f(wp, hp - 1);
    Shade(w, 4);
    glVertex2f(wp, hp - 7);
    glEnd();
    glBegin(GL_LINES);
    Shade(w, 5);
    glVertex2f(wp - 1, 2);
    Shade(w, 3);
    glVertex2f(wp - 1, hp - 7);
    glEnd();
    glShadeModel(GL_FLAT);
    // Shade 10 is the text colour, restored after each groove, highlight or engraved row.
    Shade(w, 10);
    // Marks use the window's own font when it has one; labels always use the font passed in.
    const gFont* own = w->font != nullptr ? w->font : font;
    // Rows start 5 pixels down, below the top band.
    float y = 5.0f;
    ForLive(first, cursor, [&](gMenuItem* i) {
        // A separator (state 2) draws a two-line groove and advances only 5 pixels instead of the
        // rowHeight other rows take.
        if (i->state == 2) {
            glBegin(GL_LINES);
            Shade(w, 1);
            glVertex2f(0, y + 4.0f);
            glVertex2f(wp, y + 4.0f);
            Shade(w, 6);
            glVertex2f(0, y + 5.0f);
            glVertex2f(wp, y + 5.0f);
            glEnd();
            Shade(w, 10);
            y += 5.0f;
            return true;
        }
        // The highlight spans from x 6 to 4 pixels short of the frame width, two pixels below the
        // row's top.
        if (i == hovered) {
            Shade(w, 1);
            glRectf(6.0f, y + 2.0f, wp - 4.0f, y + menu->rowHeight + 1.0f);
            Shade(w, 10);
        }
        float base = y + menu->textOffset;
        // The shortcut ends 27 pixels before the right edge: 8 pixels after the widest label,
        // 12 before the check mark. A greyed row greys its shortcut with its label.
        const float keyX = wp - 27.0f - i->shortcutWidth;
        // A state 1 row draws label and shortcut engraved in shades 5 and 2, and its mark below is
        // drawn twice with the same two shades, offset by a pixel.
        if (i->state == 1) {
            gTextDrawEngravedAt(w, font, ShadeWord(w, 5), ShadeWord(w, 2), 19.0f, base, i->label.c_str());
            if (!i->shortcut.empty())
                gTextDrawEngravedAt(w, font, ShadeWord(w, 5), ShadeWord(w, 2), keyX, base, i->shortcut.c_str());
            Shade(w, 10);
        } else {
            gTextDrawAt(font, 19.0f, base, i->label.c_str());
            if (!i->shortcut.empty()) gTextDrawAt(font, keyX, base, i->shortcut.c_str());
        }
        // Check 1 draws glyph 0 of the font and check 2, a submenu row, glyph 4, in the column 14
        // pixels from the right edge.
        if (i->check == 1 || i->check == 2) {
            uint8_t mark = i->check == 1 ? 0 : 4;
            if (i->state == 1) {
                Shade(w, 2);
                gTextDrawCharAt(own, mark, wp - 15.0f, y + menu->textOffset - 4.0f);
                Shade(w, 5);
                gTextDrawCharAt(own, mark, wp - 14.0f, y + menu->textOffset - 2.0f);
                Shade(w, 10);
            } else {
                gTextDrawCharAt(own, mark, wp - 14.0f, y + menu->textOffset - 2.0f);
            }
        }
        y += menu->rowHeight;
        return true;
    });
}

}  // namespace

// ---- Host ----------------------------------------------------------------------------------------

gMenuHost* gMenuHostPeek() { return gHost; }

void gMenuInstall() {
    gToolkitHooks& hooks = gHooks();
    // Chains the key and timer hooks only once: the comparison keeps a second install from storing
    // the menu hook as its own predecessor, which would make it call itself.
    if (hooks.keyDown != MenuKeyDown) {
        gPrevKeyDown = hooks.keyDown;
        hooks.keyDown = MenuKeyDown;
    }
    if (hooks.timer != MenuTimer) {
        gPrevTimer = hooks.timer;
        hooks.timer = MenuTimer;
    }
    // The remaining hooks are plain assignments with no predecessor kept.
    hooks.menuHostFree = gMenuHostFree;
    hooks.isMenuHostWindow = HookIsHostWindow;
    hooks.menuOpen = HookMenuOpen;
    hooks.menuOwnsWindow = HookOwnsWindow;
    hooks.menuEnd = MenuEndHook;
}

gMenuHost* gMenuHostGet() {
    if (gHost != nullptr) return gHost;
    // The hooks are installed before the host is made, so they stay in place even if creation
    // fails; a failure publishes nothing in gHost and the next call tries again.
    gMenuInstall();
    auto* host = new (std::nothrow) gMenuHost;
    if (host == nullptr) return nullptr;
    host->mainWindow = MakePopup(nullptr);
    // The submenu popup is owned by the main popup, and is only made when the main one exists.
    host->subWindow = host->mainWindow != nullptr ? MakePopup(host->mainWindow) : nullptr;
    if (host->mainWindow == nullptr || host->subWindow == nullptr) {
        // Only the main popup can exist here, since the submenu popup is the one that failed.
        if (host->mainWindow != nullptr) gWinRelease(host->mainWindow);
        delete host;
        return nullptr;
    }
    for (gWindow* w : {host->mainWindow, host->subWindow}) {
        w->closeHandler = PopupClose;
        w->closeKey = 0;  // ESC is handled by the tracking
        gWinSetColors(w, kMenuDefaultColour);
    }
    host->mainWindow->backgroundPainter = gMenuPaintMain;
    host->subWindow->backgroundPainter = gMenuPaintSub;
    // The fonts are taken once, at creation; the painters use these, not whatever font the windows
    // hold later.
    host->mainFont = host->mainWindow->font;
    host->subFont = host->subWindow->font;
    gHost = host;
    return gHost;
}

void gMenuHostFree() {
    gMenuHost* host = gHost;
    if (host == nullptr) return;
    // gHost is cleared first, so hooks and callbacks reached during the teardown see no host.
    gHost = nullptr;
    UngrabKeyboard();
    if (gMenuIsMenu(host->current)) host->current->opener = nullptr;
    // The popup windows are toolkit windows: they go with the toolkit's windows (this runs
    // from the release of one of them, or at shut-down). Here they only stop being popups.
    for (gWindow* w : {host->subWindow, host->mainWindow}) {
        if (w != nullptr && gWinValidate(w) != nullptr) {
            w->closeHandler = nullptr;
            w->backgroundPainter = nullptr;
            // A popup holding the capture releases it before it is hidden, so pointer input is not
            // left grabbed by an invisible window.
            if (w->hwnd != nullptr && pf::GetCapture() == w->hwnd) pf::ReleaseCapture();
            if (w->hwnd != nullptr) pf::ShowWindow(w->hwnd, pf::kSwHide);
        }
    }
    delete host;
}

void gMenuSetPainter(gMenu* menu, gMenuPainterFn painter, uint32_t colour) {
    if (!gMenuIsMenu(menu)) return;
    menu->painter = painter;
    // A zero colour keeps a colour already set; only a menu with none falls back to
    // kMenuDefaultColour. Example: colour 0 on a menu that has a colour changes only its painter.
    if (colour == 0 && menu->colour != 0) return;
    if (colour == 0) colour = kMenuDefaultColour;
    menu->colour = colour;
    if (gHost == nullptr) return;
    // The shared popups take the colour at once; gMenuPopupScreen sets it again from the menu at
    // each opening.
    for (gWindow* w : {gHost->mainWindow, gHost->subWindow}) {
        if (w != nullptr) gWinSetColors(w, colour);
    }
}

// ---- Opening -----------------------------------------------------------------------------------

bool gMenuPopupAt(gMenu* menu, gElement* widget, uint32_t colour) {
    if (!gMenuIsMenu(menu) || widget == nullptr || !gWgtIsLive(widget)) return false;
    if (colour != 0) gMenuSetPainter(menu, nullptr, colour);
    // The anchor is 2 pixels in from the widget's right edge at half its height, with the widget
    // width less 4 as the anchor width used on a leftward flip. Example: x 10, width 80, y 40,
    // height 20 give (88, 50) and anchor width 76.
    int32_t x = static_cast<int32_t>(widget->x + widget->width - 2.0f);
    int32_t y = static_cast<int32_t>(widget->y + widget->height * 0.5f);
    return gMenuPopupScreen(menu, widget->window, x, y, static_cast<int32_t>(widget->width - 4.0f), false);
}

bool gMenuPopupAtPoint(gMenu* menu, gWindow* window, int32_t x, int32_t y, int32_t anchorWidth, bool openSub,
                       bool reattach, uint32_t userData, gMenuReleaseFn release) {
    if (!gMenuIsMenu(menu)) return false;
    // The menu owns the data from here; data it held before is dropped once, unless it is
    // the very same data and callback handed in again.
    if (menu->release != nullptr && (menu->userData != userData || menu->release != release)) {
        gMenuReleaseFn old = menu->release;
        uint32_t data = menu->userData;
        // The fields are cleared before the old callback runs, so anything the callback reaches on
        // this menu finds no data left to release.
        menu->release = nullptr;
        menu->userData = 0;
        old(data);
    }
    menu->userData = userData;
    menu->release = release;
    // Reattaching walks the top rows and the children of each submenu row: every item's own data
    // is released, then enabled items with a handler take the menu's data.
    if (reattach) {
        auto attach = [&](gMenuItem* i) {
            gMenuReleaseFn old = i->release;
            uint32_t data = i->userData;
            i->release = nullptr;
            i->userData = 0;
            if (old != nullptr) old(data);
            // The items share the menu's data without a callback of their own, so the
            // data is released once, by the menu.
            if (i->state == 0 && i->handler != nullptr) i->userData = userData;
            return true;
        };
        ForLive(menu->first, menu->cursor, [&](gMenuItem* i) {
            attach(i);
            if (i->check == 2) ForLive(i->firstChild, i->childCursor, attach);
            return true;
        });
    }
    return gMenuPopupScreen(menu, window, x, y, anchorWidth, openSub);
}

bool gMenuPopupScreen(gMenu* menu, gWindow* window, int32_t x, int32_t y, int32_t anchorWidth, bool openSub) {
    gMenuHost* host = gMenuHostGet();
    if (host == nullptr || !gMenuIsMenu(menu)) return false;
    // With null rows the event callback announces the opening; it may change or free the menu,
    // hence the recheck.
    if (menu->eventCallback != nullptr) {
        menu->eventCallback(menu, nullptr, menu->userData);
        if (!gMenuIsMenu(menu)) return false;
    }
    // A menu with no live items does not open.
    if (menu->first == nullptr || menu->cursor == nullptr) return false;
    // Each submenu row's handler runs before the opening with the row's own data; it may destroy
    // the menu, hence the recheck after the walk.
    ForLive(menu->first, menu->cursor, [](gMenuItem* i) {
        if (i->check == 2 && i->handler != nullptr) i->handler(i, i->userData);
        return true;
    });
    if (!gMenuIsMenu(menu)) return false;
    // An opener the toolkit no longer validates is dropped, and x and y are then used as screen
    // coordinates without conversion.
    if (window != nullptr && gWinValidate(window) == nullptr) window = nullptr;
    // Opening another menu ends the one open, unless both belong to the same owner: a
    // menu bar moving from title to title stays pressed, and the main popup stays mapped
    // (it is only moved and resized), so that it keeps the pointer grab throughout.
    if (host->current != menu && (host->open || host->state == 0)) {
        gMenu* open = Current();
        if (open == nullptr || open->ownerWidget == nullptr || open->ownerWidget != menu->ownerWidget) {
            gMenuEnd(nullptr, false, false);
        }
    }
    if (host->open) {
        // Reopening: the main popup stays mapped, only moved and resized (unmapping and
        // mapping it again would make its grab lost for a moment).
        host->open = 0;
        StopTimer();
        if (gMenuIsMenu(host->current)) gMenuClearHover(host->current);
        Hide(host->subWindow);
    }
    host->current = menu;
    menu->host = host;
    menu->opener = window;
    host->flipLeft = host->flipUp = 0;
    // Negative coordinates are clamped to 0 before the conversion to screen coordinates.
    x = std::max(x, 0);
    y = std::max(y, 0);
    if (window != nullptr && window->hwnd != nullptr) {
        pf::Point p{x, y};
        pf::ClientToScreen(window->hwnd, &p);
        x = p.x;
        y = p.y;
    }
    pf::Rect area;
    gWorkArea(&area, window);
    const int32_t popupW = menu->width + host->extraWidth;
    const int32_t popupH = menu->height + host->extraHeight;
    // Flips left when the popup plus room for a submenu would cross the work area's right; x then
    // moves back by the popup width plus the anchor width less 3. Example: right 1920, x 1850,
    // popup 150, submenu 150, anchor 76 give 1850 - 223 = 1627.
    if (x > area.right - menu->submenuWidth - popupW) {
        x = std::min(x - ((anchorWidth > 0 ? anchorWidth - 3 : 0) + popupW), area.right - 1);
        host->flipLeft = 1;
    }
    // Flipping up puts the popup's bottom at the anchor y, when the popup plus the submenu's
    // height would pass the work area's bottom.
    if (y > area.bottom - menu->submenuHeight - popupH) {
        y = std::min(y - popupH, area.bottom - 1);
        host->flipUp = 1;
    }
    // A menu larger than the space before its anchor stays on the screen.
    x = std::max(x, area.left);
    y = std::max(y, area.top);
    gWindow* main = host->mainWindow;
    // The popup windows are shared by all menus: each opening shows its own colour.
    if (menu->colour != 0) {
        for (gWindow* w : {host->mainWindow, host->subWindow}) gWinSetColors(w, menu->colour);
    }
    // A popup that has been disabled is enabled again before it is shown.
    if (!pf::IsWindowEnabled(main->hwnd)) pf::EnableWindow(main->hwnd, true);
    pf::Point position{x, y};
    // On a failed resize the popup is hidden and any grab a popup holds is released; open stays 0,
    // so the menu does not track.
    if (!gWinSetSize(main, popupW, popupH, &position)) {
        Hide(main);
        if (IsPopupHwnd(pf::GetCapture())) pf::ReleaseCapture();
        if (IsPopupHwnd(gKeyboardGrab)) UngrabKeyboard();
        return false;
    }
    host->open = 1;
    host->state = 1;
    // lastOffset -1 marks that no pointer offset has been recorded for the new opening.
    host->lastOffset = -1;
    ShowPainted(main);
    // With openSub and a hovered submenu row the submenu opens at once and takes the grab;
    // otherwise the main popup is raised and takes it.
    if (openSub && HasChildren(menu->hovered)) {
        gMenuOpenSub();
    } else {
        pf::SetForegroundWindow(main->hwnd);
        Capture(main);
    }
    return true;
}

bool gMenuOpenSub() {
    gMenu* menu = Current();
    if (gHost == nullptr || !gHost->open || menu == nullptr) return false;
    gWindow* main = gHost->mainWindow;
    gWindow* sub = gHost->subWindow;
    if (main == nullptr || sub == nullptr) return false;
    gMenuItem* item = menu->hovered;
    if (!HasChildren(item)) return false;
    // A submenu row with no size or no live children is set to state 1 (greyed) and nothing opens.
    if (item->submenuWidth < 1 || item->submenuHeight < 1 || item->childCursor == nullptr) {
        item->state = 1;
        return false;
    }
    const int32_t popupW = item->submenuWidth + gHost->extraWidth;
    const int32_t popupH = item->submenuHeight + gHost->extraHeight;
    pf::Rect mainRect;
    pf::GetWindowRect(main->hwnd, &mainRect);
    // rowBottom is the row's bottom offset within the list, so its top is the bottom less the
    // rounded row height.
    const int32_t rowHeight = static_cast<int32_t>(std::lround(menu->rowHeight));
    int32_t rowTop = item->rowBottom - rowHeight;
    // Unflipped, the submenu starts at the main popup's right edge less a quarter of subRight;
    // flipped, it ends subLeft pixels right of the main popup's left. Vertically it starts at the
    // row's top plus extraHeight less subDown, or flipped up it ends subUp below the row's bottom.
    int32_t x = gHost->flipLeft ? mainRect.left + gHost->subLeft - popupW
                                : mainRect.left + menu->width + gHost->extraWidth - gHost->subRight / 4;
    int32_t y = gHost->flipUp ? mainRect.top + item->rowBottom + gHost->subUp - popupH
                              : mainRect.top + rowTop + gHost->extraHeight - gHost->subDown;
    x = std::max(x, 0);
    y = std::max(y, 0);
    if (!pf::IsWindowEnabled(sub->hwnd)) pf::EnableWindow(sub->hwnd, true);
    pf::Rect subRect;
    pf::GetWindowRect(sub->hwnd, &subRect);
    // Resizing is skipped when the submenu already has this place and size, as when the same row
    // opens again.
    if (subRect.left != x || subRect.top != y || sub->clientWidth != popupW || sub->clientHeight != popupH) {
        pf::Point position{x, y};
        if (!gWinSetSize(sub, popupW, popupH, &position)) return false;
    }
    ShowPainted(sub);
    gHost->state = 2;
    Capture(sub);
    return true;
}

// Returns true only when menu is the current one with a visible popup, and in that case also
// closes it through gMenuCloseAll.
bool gMenuIsOpen(gMenu* menu) {
    if (gHost == nullptr || !gMenuIsMenu(menu) || gHost->current != menu || menu->cursor == nullptr) return false;
    if (!Visible(gHost->mainWindow) && !Visible(gHost->subWindow)) return false;
    gMenuCloseAll();
    return true;
}

// Closes without choosing and without the rest of gMenuEnd's work: the owner, the state and the
// opener's window are left as they are.
bool gMenuCloseAll() {
    if (gHost == nullptr || !gHost->open) return false;
    gHost->open = 0;
    StopTimer();
    if (gMenu* menu = Current()) gMenuClearHover(menu);
    if (IsPopupHwnd(pf::GetCapture())) pf::ReleaseCapture();
    // An owner holding the keyboard (state 0) keeps it.
    if (IsPopupHwnd(gKeyboardGrab)) UngrabKeyboard();
    Hide(gHost->subWindow);
    Hide(gHost->mainWindow);
    return true;
}

bool gMenuEndFromWindow(gWindow* window, bool choose) {
    if (gHost == nullptr || !gHost->open) return false;
    // A window the toolkit no longer validates is passed on as null.
    gMenuEnd(window != nullptr && gWinValidate(window) != nullptr ? window->hwnd : nullptr, choose, false);
    return true;
}

void gMenuEnd(pf::Hwnd hwnd, bool choose, bool fromPopup) {
    gMenu* menu = Current();
    // Ending also covers state 0, where the popups are closed and the owner has the keys.
    if (gHost == nullptr || menu == nullptr || (!gHost->open && (gHost->state != 0 || choose))) return;
    bool popup = IsPopupHwnd(hwnd);
    // A call made from a popup must name one of the popups or none; a call made from elsewhere
    // must not name a popup.
    if (!fromPopup && popup) return;
    if (fromPopup && hwnd != nullptr && !popup) return;
    gMenuItem* item = menu->hovered;
    gMenuItem* chosen = nullptr;
    if (choose) {
        // Choosing needs an enabled hovered row with a positive row number, and for a submenu row
        // an enabled hovered child; otherwise nothing ends and tracking goes on.
        if (item == nullptr || item->state != 0 || menu->hoveredRow <= 0) return;
        chosen = item;
        if (item->check == 2) {
            chosen = item->hoveredChild;
            if (chosen == nullptr || chosen->state != 0) return;
        }
    }
    gHost->open = 0;
    // State -1 marks the menu as ended, so gMenuOnKey ignores keys until the next opening.
    gHost->state = -1;
    gHost->lastOffset = -1;
    StopTimer();
    gElement* owner = menu->ownerWidget != nullptr && gWgtIsLive(menu->ownerWidget) ? menu->ownerWidget : nullptr;
    // The capture is released only when a popup or the owner's window holds it; a capture held by
    // any other window is left alone.
    pf::Hwnd capture = pf::GetCapture();
    if (capture != nullptr &&
        (IsPopupHwnd(capture) || (owner != nullptr && owner->window != nullptr && owner->window->hwnd == capture))) {
        pf::ReleaseCapture();
    }
    UngrabKeyboard();
    if (owner != nullptr) {
        // Value 0 lets the owner go; it is then redrawn alone, if its window is shown and can be
        // made current.
        owner->value = 0;
        // The owner's kept drag (a menu bar following the pointer) ends with it, so that
        // the next press on the owner presses it again instead of only ending the drag.
        if (gDragWidget == owner) gDragWidget = nullptr;
        gWindow* w = owner->window;
        if (w != nullptr && gWinValidate(w) != nullptr && (w->state & (kStateHidden | kStateMinimised)) == 0 &&
            gWinMakeCurrent(w)) {
            gWgtRedrawAlone(w, owner, false);
        }
    }
    Hide(gHost->subWindow);
    Hide(gHost->mainWindow);
    // The top-level window of the opener is brought back to the foreground.
    if (menu->opener != nullptr && gWinValidate(menu->opener) != nullptr) {
        gWindow* top = menu->opener;
        while (top->parent != nullptr) top = top->parent;
        if (top->hwnd != nullptr) pf::SetForegroundWindow(top->hwnd);
    }
    // Cancelling clears the hover, including a submenu row's remembered child number, and runs no
    // callback.
    if (!choose) {
        if (item != nullptr && gMenuIsItem(item)) {
            item->hoveredChild = nullptr;
            if (item->check == 2) item->rowNumber = 0;
        }
        menu->hovered = nullptr;
        menu->hoveredRow = menu->hoveredChildRow = 0;
        return;
    }
    // The 1-based numbers of the chosen row and child (0 when none), as counted by NumberOf,
    // handed to the event callback.
    int32_t rows[2] = {menu->hoveredRow, menu->hoveredChildRow};
    if (menu->eventCallback != nullptr) {
        menu->eventCallback(menu, rows, menu->userData);
        // After each callback the host, the menu and the chosen item are checked again, and the
        // work stops if the host went away, another menu became current or the item no longer
        // validates.
        if (gHost == nullptr || !gMenuIsMenu(menu) || gHost->current != menu || !gMenuIsItem(chosen)) return;
    }
    if (chosen->handler != nullptr) {
        gChoiceTaken(nullptr);
        if (gHost == nullptr || !gMenuIsMenu(menu) || gHost->current != menu ||
            !gMenuIsItem(chosen))
            return;
        chosen->handler(chosen, chosen->userData);
        if (gHost == nullptr || !gMenuIsMenu(menu) || gHost->current != menu) return;
    }
    // The hover is cleared only when the menu is still current after the handler.
    gMenuClearHover(menu);
}

// ---- Tracking ------------------------------------------------------------------------------------

bool gMenuOnMouseMove(gWindow* popup, int32_t x, int32_t y) {
    gMenu* menu = Current();
    if (gHost == nullptr || menu == nullptr || !gHost->open || popup == nullptr) return false;
    // x and y are the popup's client pixels; edgeInset is the margin on each side, and yy the
    // offset from the first row's top.
    const int32_t inset = gHost->edgeInset;
    const int32_t width = popup->clientWidth;
    const int32_t yy = y - inset;
    const bool inX = x >= inset && x < width - inset;
    // In the submenu, hovering a child records its number both in the row and in the menu; true is
    // returned only when the hover changed.
    if (popup == gHost->subWindow) {
        gMenuItem* parent = menu->hovered;
        if (!HasChildren(parent)) return false;
        gMenuItem* child = inX ? RowAt(parent->firstChild, parent->childCursor, yy) : nullptr;
        if (child != nullptr) {
            gHost->state = 2;
            if (child == parent->hoveredChild) return false;
            parent->hoveredChild = child;
            int32_t number = NumberOf(parent->firstChild, parent->childCursor, child);
            parent->rowNumber = number;
            menu->hoveredChildRow = number;
            return true;
        }
        // Leaving the submenu toward the main popup moves the grab back to it; any hovered child
        // is then cleared.
        bool towardsMain = gHost->flipLeft ? x >= width : x < 0;
        if (towardsMain) {
            gHost->state = HasChildren(menu->hovered) ? 2 : 1;
            Capture(gHost->mainWindow);
        }
        if (parent->hoveredChild != nullptr) {
            parent->hoveredChild = nullptr;
            parent->rowNumber = 0;
            menu->hoveredChildRow = 0;
            return true;
        }
        return false;
    }
    if (popup != gHost->mainWindow) return false;
    gMenuItem* row = inX ? RowAt(menu->first, menu->cursor, yy) : nullptr;
    if (row != nullptr) {
        // Any move over a row returns to state 1, also when it comes from the submenu.
        gHost->state = 1;
        if (row == menu->hovered) return false;
        menu->hovered = row;
        menu->hoveredRow = NumberOf(menu->first, menu->cursor, row);
        menu->hoveredChildRow = row->check == 2 ? row->rowNumber : 0;
        gHost->lastOffset = yy;
        Hide(gHost->subWindow);
        // An enabled submenu row starts the 200 ms timer, or opens at once if no timer could be
        // set; a running timer is not restarted, so the delay counts from the first such row.
        if (row->check == 2 && row->state == 0 && (row->firstChild != nullptr || row->handler != nullptr)) {
            if (!gHost->timerRunning) {
                if (pf::SetTimer(popup->hwnd, kSubmenuTimerId, kSubmenuDelayMs) != 0) {
                    gHost->timerRunning = true;
                } else {
                    gMenuOpenSub();
                }
            }
        } else {
            StopTimer();
        }
        return true;
    }
    // Outside the rows.
    bool towardsSub = gHost->flipLeft ? x < 0 : x >= width;
    bool towardsAnchor = gHost->flipLeft ? x >= width : x < 0;
    // Moving off toward a shown submenu gives it the grab and leaves the hover as it is.
    if (towardsSub && Visible(gHost->subWindow)) {
        gHost->state = 2;
        Capture(gHost->subWindow);
        return false;
    }
    // Off toward the anchor, the grab goes to the owner's window when the owner takes keys, so the
    // pointer moves reach the owner.
    if (towardsAnchor) {
        gElement* owner = menu->ownerWidget;
        if (owner != nullptr && gWgtIsLive(owner) && gWgtKeyHandler(owner) != nullptr && owner->window != nullptr) {
            Capture(owner->window);
        }
    }
    gMenuItem* hovered = menu->hovered;
    int32_t rowsHeight = menu->cursor != nullptr ? menu->cursor->rowBottom : 0;
    bool leftVertically = yy < 0 || yy >= rowsHeight;
    bool awayEdge = gHost->flipLeft ? x >= width - inset : x < inset;
    // The hover is kept only for a submenu row while the pointer stays within the rows' height and
    // has not crossed the inset on the anchor side; otherwise it is cleared and the submenu
    // hidden.
    if (hovered != nullptr && (!HasChildren(hovered) || leftVertically || awayEdge)) {
        menu->hovered = nullptr;
        menu->hoveredRow = menu->hoveredChildRow = 0;
        hovered->hoveredChild = nullptr;
        StopTimer();
        Hide(gHost->subWindow);
        return true;
    }
    return false;
}

int gMenuOnKey(uint32_t key) {
    gMenu* menu = Current();
    // Returns 1 when the key was used and 0 to pass it on; an ended menu (state -1) takes no keys.
    if (gHost == nullptr || menu == nullptr || menu->cursor == nullptr || gHost->state < 0) return 0;
    if (!gHost->open && !OwnerHasKeyboard()) return 0;
    // Any key with Alt ends the menu and is still passed on.
    if ((key & kKeyAlt) != 0) {
        gMenuEnd(nullptr, false, false);
        return 0;
    }
    if (gHost->state == 0) {
        // The owner has the keyboard: every key goes to its key handler (a menu bar
        // moves between titles, opens one, or lets go).
        gElement* owner = menu->ownerWidget;
        gWidgetKeyFn handler = owner != nullptr && gWgtIsLive(owner) ? gWgtKeyHandler(owner) : nullptr;
        if (handler == nullptr) return 0;
        // The key is stored in gKeyDownEvent, the event handed to the owner's handler.
        gKeyDownEvent = gKeyEvent{key, 0, 0};
        gWindow* w = owner->window;
        // Without a usable window the handler is called directly, and any positive result counts
        // as used.
        if (w == nullptr || gWinValidate(w) == nullptr || !gWinMakeCurrent(w)) {
            return handler(owner, &gKeyDownEvent) > 0 ? 1 : 0;
        }
        return gWidgetKeyCall(w, owner, handler) == 1 ? 1 : 0;
    }
    // Modifier bits are masked off, so only the special and printable parts of the key are
    // matched.
    const uint32_t bare = key & (kKeySpecialMask | kKeyPrintableMask);
    gMenuItem* hovered = menu->hovered;
    switch (bare) {
        case kKeyEnter:
            if (gHost->state == 1 && hovered != nullptr && hovered->state == 0 && menu->hoveredRow > 0) {
                // Enter on a submenu row acts as Right and opens the submenu instead of choosing.
                if (hovered->check == 2) {
                    gMenuOnKey(kKeyRight);
                } else {
                    gMenuEnd(nullptr, true, true);
                }
            } else if (gHost->state == 2 && HasChildren(hovered) && hovered->hoveredChild != nullptr &&
                       hovered->hoveredChild->state == 0) {
                gMenuEnd(nullptr, true, true);
            }
            return 1;
        case kKeyRight:
            // Right on a submenu row moves to state 2 and restores its remembered child number; if
            // the submenu cannot open the state drops back to 1. Right on any other row only sets
            // state 1.
            if (gHost->state > 0 && hovered != nullptr && hovered->check == 2) {
                gHost->state = 2;
                menu->hoveredChildRow = hovered->rowNumber;
                if (hovered->firstChild != nullptr || hovered->handler != nullptr) {
                    StopTimer();
                    if (!gMenuOpenSub()) gHost->state = 1;
                }
            } else {
                gHost->state = 1;
            }
            return 1;
        case kKeyLeft:
            if (gHost->state == 2) {
                gHost->state = 1;
                Capture(gHost->mainWindow);
                Hide(gHost->subWindow);
                return 1;
            }
            if (gHost->state == 1) {
                gElement* owner = menu->ownerWidget;
                if (owner == nullptr || !gWgtIsLive(owner) || gWgtKeyHandler(owner) == nullptr ||
                    owner->window == nullptr || owner->value == 0) {
                    // Nobody to hand the keyboard to: the menu ends.
                    gMenuEnd(nullptr, false, false);
                    return 1;
                }
                // The owner takes the keyboard back: the popups are hidden, the state becomes 0
                // and the owner's window gets capture and keys, so later keys reach its handler.
                gHost->state = 0;
                StopTimer();
                if (IsPopupHwnd(pf::GetCapture())) pf::ReleaseCapture();
                Hide(gHost->subWindow);
                Hide(gHost->mainWindow);
                Capture(owner->window);
                return 1;
            }
            return 0;
        case kKeyDown:
        case kKeyUp: {
            const bool down = bare == kKeyDown;
            const bool sub = gHost->state == 2 && HasChildren(hovered);
            gMenuItem* first = sub ? hovered->firstChild : menu->first;
            gMenuItem* cursor = sub ? hovered->childCursor : menu->cursor;
            gMenuItem* current = sub ? hovered->hoveredChild : hovered;
            // Up and Down cycle through the non-separator rows with wrap-around; with no current
            // row, Down starts at the first and Up at the last. Example: three rows with the
            // second current, Up gives index 0 and number 1.
            std::vector<gMenuItem*> rows;
            ForLive(first, cursor, [&](gMenuItem* i) {
                if (i->state != 2) rows.push_back(i);
                return true;
            });
            if (rows.empty()) return 1;
            auto at = std::find(rows.begin(), rows.end(), current);
            size_t index = 0;
            if (at == rows.end()) {
                index = down ? 0 : rows.size() - 1;
            } else {
                size_t n = static_cast<size_t>(at - rows.begin());
                index = down ? (n + 1) % rows.size() : (n + rows.size() - 1) % rows.size();
            }
            gMenuItem* next = rows[index];
            const int32_t number = static_cast<int32_t>(index) + 1;
            if (sub) {
                hovered->hoveredChild = next;
                hovered->rowNumber = number;
                menu->hoveredChildRow = number;
                RepaintNow(gHost->subWindow);
            } else {
                // Moving to another top row forgets the old row's hovered child; the timer is
                // stopped and the submenu hidden, so moving by keys leaves no delayed opening
                // pending.
                if (hovered != nullptr && hovered != next) hovered->hoveredChild = nullptr;
                menu->hovered = next;
                menu->hoveredRow = number;
                menu->hoveredChildRow = next->check == 2 ? next->rowNumber : 0;
                StopTimer();
                Hide(gHost->subWindow);
                RepaintNow(gHost->mainWindow);
            }
            return 1;
        }
        default:
            return 0;
    }
}

void gMenuWinOnClose(gWindow* popup) {
    if (gHost == nullptr || popup == nullptr) return;
    // A close on the main popup ends the menu when it is open, otherwise it only hides the window.
    if (popup == gHost->mainWindow) {
        if (gHost->open) {
            gMenuEnd(nullptr, false, false);
        } else {
            Hide(popup);
        }
        return;
    }
    // Closing the submenu clears its hovered child and, when tracking was in it, returns the state
    // and the grab to the main popup.
    if (popup == gHost->subWindow) {
        gMenu* menu = Current();
        if (menu != nullptr && menu->hovered != nullptr) {
            menu->hovered->hoveredChild = nullptr;
            menu->hoveredChildRow = 0;
        }
        if (gHost->state == 2) {
            gHost->state = 1;
            Capture(gHost->mainWindow);
        }
        Hide(popup);
    }
}

void gMenuTakeCapture(bool flip) {
    // Acts only when the open menu's flip matches the flag given; the grab then goes to the
    // submenu in state 2 if it is visible, else to the main popup.
    if (gHost == nullptr || !gHost->open || (gHost->flipLeft != 0) != flip) return;
    gWindow* active = gHost->state == 2 && Visible(gHost->subWindow) ? gHost->subWindow : gHost->mainWindow;
    if (Visible(active)) Capture(active);
}

void gMenuPaintMain(gWindow* popup) {
    gMenu* menu = Current();
    // Without a current menu or a font the popup is only cleared to its background colour.
    if (gHost == nullptr || menu == nullptr || gHost->mainFont == nullptr) {
        if (popup != nullptr) {
            glClearColor(popup->colours.background[0], popup->colours.background[1], popup->colours.background[2],
                         1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        return;
    }
    PaintList(popup, menu, menu->first, menu->cursor, menu->hovered, gHost->mainFont, menu->width, menu->height);
}

void gMenuPaintSub(gWindow* popup) {
    gMenu* menu = Current();
    gMenuItem* parent = menu != nullptr ? menu->hovered : nullptr;
    // The submenu draws the hovered row's children, with that row's submenu size as the list size;
    // without such a row it is only cleared.
    if (gHost == nullptr || gHost->subFont == nullptr || !HasChildren(parent)) {
        if (popup != nullptr) {
            glClearColor(popup->colours.background[0], popup->colours.background[1], popup->colours.background[2],
                         1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        return;
    }
    PaintList(popup, menu, parent->firstChild, parent->childCursor, parent->hoveredChild, gHost->subFont,
              parent->submenuWidth, parent->submenuHeight);
}

}  // namespace orva
