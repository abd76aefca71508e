// Keys: the translation of key messages into key codes and characters, and the chain of
// consumers a key-down and a key-up are offered to.
#include <GL/gl.h>

#include "platform/gl_context.h"
#include "platform/msg_queue.h"
#include "platform/window_api.h"
#include "platform/x11_keys.h"
#include "toolkit/input.h"
#include "toolkit/layout.h"
#include "toolkit/widget.h"
#include "toolkit/element_bits.h"

namespace orva {

namespace {

constexpr uint32_t kStylePressedByKey = 0x10000000;

void ClearKeyRouting() {
    gKeyTarget() = nullptr;
    gKeyPressWidget = nullptr;
    gKeyDownEvent = gKeyEvent{};
    gKeyUpEvent = gKeyUpRecord{};
}

void ClearPendingStatus(gWindow* window) {
    if (window != nullptr && window->statusPending != 0) {
        window->statusPending = 0;
        if (window->statusClear != nullptr) window->statusClear();
    }
}

// A window's key-down handler, with the window marked busy while it runs. True when it
// took the key.
bool CallWindowKeyHandler(gWindow* handlerWindow, gWindow* gate, gWindow* arrived) {
    if (handlerWindow == nullptr || handlerWindow->keyDownHandler == nullptr) return false;
    if ((gate->state & kNoKeysMask) != 0) return false;
    handlerWindow->state |= kStateInHandler;
    bool taken = handlerWindow->keyDownHandler(handlerWindow, arrived, &gKeyDownEvent);
    bool alive = gWinAfterHandler(handlerWindow);
    if (taken && alive) {
        gWinMakeCurrent(handlerWindow);
        gKeyTarget() = handlerWindow;
        // What the handler changed of its own window was queued while it ran (a report on
        // the status line): painted now, as after a click, not left for a paint that may
        // not come.
        if (handlerWindow->dirty != 0 && gWinCanDraw(handlerWindow)) gWinRedraw(handlerWindow);
    }
    return taken;
}

bool InWindowOrChild(const gElement* widget, const gWindow* window) {
    return widget != nullptr && widget->window != nullptr &&
           (widget->window == window || widget->window->parent == window);
}

bool Usable(const gElement* widget) { return widget->enabled && widget->shown && !widget->dead; }

// A key that types or edits text stays the field's even where the field declined it (a
// Backspace with nothing before the caret, a character beyond the field's length), and a
// modifier alone commands nothing: neither enters a value typed.
bool IsCommandKey(const gKeyEvent& key) {
    if ((key.code & ~(kKeyModifiers | kKeyExtended)) == 0) return false;
    const uint32_t c = key.character & 0xFFu;
    switch (c) {
        case 0: return true;
        case 1: case 3: case 8: case 22: case 24: case 127: return false;  // select all, copy, erase, paste, cut
        default: return c < 32;
    }
}

// A key with Ctrl held that no field edits with is the program's before the focused field's:
// its shortcut runs whichever field has the keyboard focus (the value typed there entered
// first), and the field has the key only when nothing else took it (Ctrl+W then selects
// the word). The field keeps Ctrl with select all, copy, paste, cut, the caret keys, the
// erasing keys, Insert, Enter, Tab and Esc, and Ctrl alone.
bool ProgramKeyFirst(const gKeyEvent& key) {
    if ((key.code & kKeyCtrl) == 0) return false;
    const gKeyCode special = key.code & kKeySpecialMask, letter = key.code & kKeyPrintableMask;
    switch (special) {
        case 0: return letter != 0 && letter != 'A' && letter != 'C' && letter != 'V' && letter != 'X';
        case kKeyLeft: case kKeyRight: case kKeyHome: case kKeyEnd: case kKeyInsert: case kKeyDelete:
        case kKeyBackspace: case kKeyEnter: case kKeyTab: case kKeyEscape: return false;
        default: return true;
    }
}

// Offers the key-down to the focused field; true when the field took it.
bool OfferToFocus(gElement* focus) {
    if (focus == nullptr || focus->window == nullptr || gWinValidate(focus->window) == nullptr || !Usable(focus))
        return false;
    bool taken = false;
    if (gKeyDownEvent.character != 0) {
        taken = gInput().onChar != nullptr && gInput().onChar(focus, &gKeyDownEvent);
        if (taken && gKeyDownEvent.character != 27 && gWgtIsLive(focus)) gKeyPressWidget = focus;
    } else {
        taken = gInput().onKey != nullptr && gInput().onKey(focus, &gKeyDownEvent);
        if (taken && gWgtIsLive(focus)) gKeyPressWidget = focus;
    }
    return taken;
}

gWindow* ToolkitWindowUnderPointer() {
    pf::Point p;
    if (!pf::GetCursorPos(&p)) return nullptr;
    pf::Hwnd under = pf::WindowFromPoint(p);
    return under == nullptr ? nullptr : gWinFromHwndAny(under);
}

}  // namespace

gKeyCode gKeySpecialCode(uint32_t vk) {
    if (vk >= pf::kVkF1 && vk < pf::kVkF1 + 12) return (vk - pf::kVkF1 + 1) * 0x100u;
    if (vk >= pf::kVkNumpad0 && vk <= pf::kVkNumpad0 + 9) return kKeyPad0 + (vk - pf::kVkNumpad0) * 0x100u;
    switch (vk) {
        case pf::kVkBack: return kKeyBackspace;
        case pf::kVkTab: return kKeyTab;
        case pf::kVkPrior: return kKeyPageUp;
        case pf::kVkNext: return kKeyPageDown;
        case pf::kVkHome: return kKeyHome;
        case pf::kVkEnd: return kKeyEnd;
        case pf::kVkLeft: return kKeyLeft;
        case pf::kVkUp: return kKeyUp;
        case pf::kVkRight: return kKeyRight;
        case pf::kVkDown: return kKeyDown;
        case pf::kVkInsert: return kKeyInsert;
        case pf::kVkDelete: return kKeyDelete;
        case pf::kVkEscape: return kKeyEscape;
        case pf::kVkPause: return kKeyPause;
        case pf::kVkReturn: return kKeyEnter;
        case pf::kVkMultiply: return kKeyPadMultiply;
        case pf::kVkAdd: return kKeyPadAdd;
        case pf::kVkSeparator: return kKeyPadSeparator;
        case pf::kVkSubtract: return kKeyPadSubtract;
        case pf::kVkDivide: return kKeyPadDivide;
        case pf::kVkDecimal: return kKeyPadDecimal;
        default: return 0;
    }
}

bool gKeyIsPrintable(uint32_t vk) {
    return vk == pf::kVkSpace || (vk >= 48 && vk <= 90) || (vk >= 186 && vk <= 192) || (vk >= 219 && vk <= 222) ||
           vk == pf::kVkPacket;
}

uint32_t gKeyModifiersLR(pf::LParam keyData) { return pf::KeyDataModifiers(keyData) << 16; }

uint32_t gKeyModifiersNow() { return pf::KeyModifierState() << 16; }

namespace {
// The character of a key message: the layer's character, else 127 for Delete. Enter with
// Ctrl (and no Alt) is the line feed, 10, which an edit field takes as "apply and stay";
// X gives it as a carriage return like Enter alone.
uint32_t CharacterOf(uint32_t vk, pf::LParam keyData, bool* produced) {
    int character = pf::KeyDataChar(keyData);
    *produced = character > 0;
    if (character == 13 && vk == pf::kVkReturn) {
        const uint32_t held = gKeyModifiersLR(keyData);
        if ((held & kKeyCtrl) != 0 && (held & kKeyAlt) == 0) return 10u;
    }
    if (character > 0) return static_cast<uint32_t>(character);
    return vk == pf::kVkDelete ? 127u : 0u;
}
}  // namespace

int gKeyToChar(gKeyEvent* event, uint32_t vk, pf::LParam keyData) {
    gKeyCode code = gKeySpecialCode(vk) | gKeyModifiersLR(keyData);
    if (gKeyIsPrintable(vk)) code |= vk;
    if (code == 0) {
        event->code = 0;
        event->character = 0;
        return 0;
    }
    if ((keyData & pf::kKeyDataExtended) != 0) code |= kKeyExtended;
    event->code = code;
    event->repeat = (keyData & pf::kKeyDataWasDown) != 0 ? static_cast<uint32_t>(keyData & 0xFFFF) : 0;
    bool produced = false;
    event->character = CharacterOf(vk, keyData, &produced);
    return 1;
}

int gKeyUpToChar(gKeyUpRecord* event, uint32_t vk, pf::LParam keyData) {
    gKeyCode code = gKeySpecialCode(vk);
    if (gKeyIsPrintable(vk)) code |= vk;
    uint32_t held = gKeyModifiersLR(keyData);
    if (vk == pf::kVkShift) code |= kKeyShift & ~held;
    if (vk == pf::kVkControl) code |= kKeyCtrl & ~held;
    if (vk == pf::kVkMenu) code |= kKeyAlt & ~held;
    if ((keyData & pf::kKeyDataExtended) != 0) code |= kKeyExtended;
    event->code = code;
    bool produced = false;
    event->character = CharacterOf(vk, keyData, &produced);
    return code != 0 ? 1 : 0;
}

int gWidgetKeyCall(gWindow* window, gElement* widget, gWidgetKeyFn handler) {
    if (window == nullptr || widget == nullptr || handler == nullptr) return 0;
    window->state |= kStateInHandler;
    ClearPendingStatus(window);
    int result = handler(widget, &gKeyDownEvent);
    if (!gWinAfterHandler(window, widget)) return -1;
    if (result <= 0) return 0;
    if (result == 2 && gWgtIsLive(widget)) gWgtRedrawAlone(window, widget, true);
    return 1;
}

namespace {

// The key-down past the focused field: the pressed widget, the window, a dialog beside it,
// the shortcuts, the window under the pointer and the parent. True when one of them took
// it, or the window went while one ran.
bool OfferBeyondFocus(gWindow* window, bool newKey) {
    // A command key acts on what the fields show: a value typed and not yet entered is
    // entered first, as before a click on a control.
    if (IsCommandKey(gKeyDownEvent) && gInput().applyTyped != nullptr && gInput().applyTyped(nullptr) &&
        gWinValidate(window) == nullptr)
        return true;
    // The pressed widget's key handler.
    gElement* pressed = gPressedWidget;
    if (pressed != nullptr) {
        if (!InWindowOrChild(pressed, window) || !Usable(pressed)) {
            gPressedWidget = nullptr;
        } else if (gWidgetKeyFn handler = gWgtKeyHandler(pressed)) {
            gWindow* owner = pressed->window;
            if ((owner->state & kBusyMask) == 0) {
                if (!gWinMakeCurrent(owner)) return true;
                int result = gWidgetKeyCall(owner, pressed, handler);
                if (result == 1 && gWgtIsLive(pressed)) gKeyPressWidget = pressed;
                if (result != 0) return true;
            }
        }
    }
    if (gWinValidate(window) == nullptr) return true;
    // The window's own handler.
    if (window->keyDownHandler != nullptr) {
        if (newKey) ClearPendingStatus(window);
        if (CallWindowKeyHandler(window, window, window)) return true;
        if (gWinValidate(window) == nullptr) return true;
    }
    // A window that works beside a modal dialog (the page beside a save dialog) hands the
    // keys that none of its fields took to the dialog, as if typed there: the shortcuts of
    // the windows under the dialog do not run while it stands.
    if (gWindow* modal = gModalWindowBeside(window)) {
        // The dialog is not the active window then: only a busy, hidden or closed one is
        // passed over.
        return (modal->state & (kNoKeysMask & ~kStateInactive)) == 0 && gWinMakeCurrent(modal) &&
               CallWindowKeyHandler(modal, window, window);
    }
    // Shortcut keys: the window's, then the global ones.
    if (gInput().accelDispatch != nullptr && gInput().accelDispatch(window, &gKeyDownEvent)) return true;
    if (gWinValidate(window) == nullptr) return true;
    // The toolkit window under the pointer, then the parent (or owner).
    gWindow* under = ToolkitWindowUnderPointer();
    if (under != nullptr && under != window && under->keyDownHandler != nullptr) {
        if (CallWindowKeyHandler(under, window, window)) return true;
        if (gWinValidate(window) == nullptr) return true;
    }
    gWindow* up = window->parent != nullptr ? window->parent : window->owner;
    return up != nullptr && gWinValidate(up) != nullptr && up->keyDownHandler != nullptr &&
           CallWindowKeyHandler(up, window, window);
}

}  // namespace

void gWinOnKeyDown(pf::Hwnd hwnd, pf::WParam wParam, pf::LParam lParam) {
    uint32_t vk = static_cast<uint32_t>(wParam & 0xFF);
    bool newKey = vk != gLastKey;
    gLastKey = vk;
    if ((gKeyToChar(&gKeyDownEvent, vk, lParam) & 0xFF) == 0) return;
    gKeyPressWidget = nullptr;
    gWindow* window = gWinFromHwnd(hwnd);
    if (window == nullptr) return;
    // The close key closes the window and goes nowhere else.
    if (window->closeKey != 0 && window->closeKey == gKeyDownEvent.code) {
        pf::SendMessage(hwnd, pf::kWmClose, 0, 0);
        ClearKeyRouting();
        return;
    }
    // The focused edit field, but for the program's own keys, which it has last.
    gElement* focus = gFocusWidget;
    if (ProgramKeyFirst(gKeyDownEvent)) {
        if (!OfferBeyondFocus(window, newKey)) OfferToFocus(gFocusWidget == focus && gWgtIsLive(focus) ? focus : nullptr);
        return;
    }
    if (OfferToFocus(focus)) return;
    OfferBeyondFocus(window, newKey);
}

void gWinOnKeyUp(pf::Hwnd hwnd, pf::WParam wParam, pf::LParam lParam) {
    uint32_t vk = static_cast<uint32_t>(wParam & 0xFF);
    gWindow* self = gWinFromHwnd(hwnd);
    gWindow* target = gWinValidate(gKeyTarget());
    if (target == nullptr || target->keyUpHandler == nullptr) {
        target = ToolkitWindowUnderPointer();
        if (target == nullptr) target = self;
    }
    if (target == nullptr) return;
    gKeyUpToChar(&gKeyUpEvent, vk, lParam);
    gKeyEvent& down = gKeyDownEvent;
    down.code = (down.code & 0xFFFF) | gKeyModifiersLR(lParam);
    if ((lParam & pf::kKeyDataExtended) != 0) down.code |= kKeyExtended;
    if (down.character == gKeyUpEvent.character) {
        down.character = 0;
        down.code &= ~kKeyPrintableMask;
    }
    if ((down.code & kKeySpecialMask) == (gKeyUpEvent.code & kKeySpecialMask)) down.code &= ~kKeySpecialMask;
    gKeyTarget() = down.code != 0 ? target : nullptr;
    if (gKeyUpEvent.code == 0) return;
    // The widget the key pressed.
    gElement* widget = gKeyPressWidget;
    if (widget != nullptr && gWgtIsLive(widget)) {
        gWidgetKeyFn handler = gWgtKeyHandler(widget);
        gWindow* owner = widget->window;
        if (handler != nullptr && owner != nullptr && (owner == target || owner == target->parent)) {
            if ((owner->state & kBusyMask) != 0 || !gWinMakeCurrent(owner)) {
                gKeyPressWidget = nullptr;
                return;
            }
            if (gWidgetKeyCall(owner, widget, handler) != 0) {
                gKeyPressWidget = nullptr;
                return;
            }
            if (gWinValidate(target) == nullptr) return;
        }
    }
    // The target's key-up handler.
    if (target->keyUpHandler != nullptr && (target->state & kNoKeysMask) == 0) {
        target->state |= kStateInHandler;
        bool taken = target->keyUpHandler(target, &gKeyUpEvent);
        if (!gWinAfterHandler(target) || taken) return;
    }
    widget = gKeyPressWidget;
    gKeyPressWidget = nullptr;
    if (widget == nullptr || !gWgtIsLive(widget) || gMouseButtonState() != 0 || gFocusWidget != nullptr) return;
    if (self != nullptr && target->hwnd != hwnd) target = self;
    // A widget pressed by a key is released by its key-up.
    if (widget->value == 0 || !widget->enabled || (widget->style & kStylePressedByKey) == 0) return;
    gWindow* owner = widget->window;
    if (owner == nullptr || gWinValidate(owner) == nullptr) return;
    widget->value = 0;
    bool pressRan = false;
    if ((widget->style & kStyleInert) == 0) {
        bool agree = true;
        if (widget->onPress != nullptr) {
            pressRan = true;
            owner->state |= kStateInHandler;
            agree = widget->onPress(widget, widget->handlerData);
            if (!gWinAfterHandler(owner, widget)) return;
        }
        if (agree && widget->onClick != nullptr && gWgtIsLive(widget)) {
            owner->state |= kStateInHandler;
            widget->onClick(widget, widget->handlerData);
            if (!gWinAfterHandler(owner, widget)) return;
        }
        if (!gWgtIsLive(widget)) return;
    }
    gWinSetCursor(owner, owner->cursor != nullptr ? owner->cursor : owner->defaultCursor);
    if (!pressRan && (!gWinCanDraw(owner) || !gWinMakeCurrent(owner))) return;
    if (!gWinCanDraw(owner) || !gWinMakeCurrent(owner)) return;
    gWgtRedrawAlone(owner, widget, true);
    if (pressRan && gInput().flushDirty != nullptr) gInput().flushDirty(owner);
    if (target != owner && gWinCanDraw(target)) gWinMakeCurrent(target);
}

}  // namespace orva
