/*
 * Keeps keyboard shortcuts in doubly linked lists: one global list, and one list per window stored
 * in that window's shortcuts field, which a child window shares with its parent. An entry is
 * either a command that calls a handler, or a binding that presses a widget or sends it a key.
 * Keys are folded when they are stored and when they are looked up, so a right-hand modifier
 * matches like its left-hand partner. gAccelTake finds or allocates the entry for a key, and a
 * higher-ranked kind may take over an existing entry; gAccelAdd and gAccelAddWidget then fill that
 * entry and link it. gShortcutsInstall must run before dispatch works, because it registers the
 * destroy observer that purges a widget's entries and the key hook that tries the window's list
 * before the global one.
 */
#include "toolkit/shortcuts.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

#include "toolkit/edit_field.h"
#include "toolkit/input.h"
#include "toolkit/widget.h"
#include "toolkit/window.h"

namespace orva {

namespace {

// The list used when no valid window is given, or when a widget binding asks to be global.
gAccelList gGlobal;
// Maps a widget to the folded key of its most recent binding. The map is heap-allocated and never
// deleted, so it stays usable from destroy observers however late they run.
std::unordered_map<const gElement*, uint32_t>& gWidgetKeys = *new std::unordered_map<const gElement*, uint32_t>;

// Window state bits that stop the previously active window from being made current again after a
// shortcut fires.
constexpr uint32_t kHiddenMask = 0x81C;
// Contains every bit of kHiddenMask and more. It is applied to the window that owns a widget
// binding; if any of these bits is set, the key is consumed without acting.
constexpr uint32_t kWidgetWindowHiddenMask = 0x1D1C;

// Priority used by gAccelTake. A command ranks 3, a widget key 2 and a press 1. Any other kind
// ranks 0, so it can never replace an entry.
int Rank(uint32_t kind) {
    if (kind == kAccelCommand) return 3;
    if (kind == kAccelWidgetKey) return 2;
    if (kind == kAccelPress) return 1;
    return 0;
}

// Returns null for a null or invalid window. Only one level of parent is followed, and the owner's
// shortcuts field is reinterpreted as a list.
gAccelList* ListOf(gWindow* window) {
    if (window == nullptr || gWinValidate(window) == nullptr) return nullptr;
    gWindow* owner = window->parent != nullptr ? window->parent : window;
    return reinterpret_cast<gAccelList*>(&owner->shortcuts);
}

// Links the entry at the tail and overwrites both of its links, so the entry must not already sit
// in any list.
void Append(gAccelList* list, gAccel* entry) {
    entry->next = nullptr;
    entry->prev = list->tail;
    if (list->tail != nullptr) list->tail->next = entry;
    else list->head = entry;
    list->tail = entry;
}

// A linear scan. Callers use it to tell a reused entry, which is already linked, from a fresh one
// returned by gAccelTake.
bool Linked(const gAccelList* list, const gAccel* entry) {
    for (gAccel* a = list->head; a != nullptr; a = a->next) {
        if (a == entry) return true;
    }
    return false;
}

// Deletes every entry and empties the list. gWidgetKeys is left untouched.
void FreeList(gAccelList* list) {
    for (gAccel* a = list->head; a != nullptr;) {
        gAccel* next = a->next;
        delete a;
        a = next;
    }
    list->head = list->tail = nullptr;
}

// A widget that goes away takes its entries with it.
void WidgetGone(gElement* widget) {
    gWidgetKeys.erase(widget);
    // The next pointer is saved before any deletion. Command entries are never purged, even when
    // they carry this widget.
    auto purge = [widget](gAccelList* list) {
        for (gAccel* a = list->head; a != nullptr;) {
            gAccel* next = a->next;
            if (a->widget == widget && a->tag != kAccelCommand) {
                (a->prev != nullptr ? a->prev->next : list->head) = a->next;
                (a->next != nullptr ? a->next->prev : list->tail) = a->prev;
                delete a;
            }
            a = next;
        }
    };
    purge(&gGlobal);
    // ListOf validates the window as well; the null check here avoids touching a missing window.
    if (widget->window != nullptr && gWinValidate(widget->window) != nullptr) {
        if (gAccelList* list = ListOf(widget->window)) purge(list);
    }
}

// Makes the previously active window current again after a widget binding fires. This is skipped
// when that window is the widget's own window, is invalid, or is hidden.
void RestoreActive(gWindow* active, gWindow* widgetWindow) {
    if (active != nullptr && active != widgetWindow && gWinValidate(active) != nullptr &&
        (active->state & kHiddenMask) == 0) {
        gWinMakeCurrent(active);
    }
}

// Installed as the input key hook. The window's list is tried first; if the window no longer
// validates after that attempt, the key counts as handled and the global list is not consulted.
// Otherwise the global list is tried, with the window passed along as the active one.
bool DispatchHook(gWindow* window, const gKeyEvent* key) {
    if (key == nullptr) return false;
    if (window != nullptr && gAccelDispatchKey(window, window, key->code) != 0) return true;
    if (window != nullptr && gWinValidate(window) == nullptr) return true;
    return gAccelDispatchKey(nullptr, window, key->code) != 0;
}

}  // namespace

// Runs once per process. Hooks that are already set are kept. Both add functions call it first, so
// the destroy observer exists before any widget binding is made.
void gShortcutsInstall() {
    static bool done = false;
    if (done) return;
    done = true;
    gWgtAddDestroyObserver(WidgetGone);
    if (gInput().accelDispatch == nullptr) gInput().accelDispatch = DispatchHook;
    if (gHooks().freeWindowShortcuts == nullptr) gHooks().freeWindowShortcuts = gAccelFreeWindow;
    if (gHooks().freeGlobalShortcuts == nullptr) gHooks().freeGlobalShortcuts = gAccelFreeGlobal;
}

uint32_t gAccelFold(uint32_t key) {
    // With no right-hand bit set, only the mask is cleared. Both paths clear the same mask, so the
    // ORs below are the only difference between them.
    if ((key & (kKeyShiftR | kKeyCtrlR | kKeyAltR)) == 0) return key & ~0x6A0000u;
    // Each right-hand bit becomes its left-hand partner (also right Ctrl).
    if (key & kKeyShiftR) key |= kKeyShiftL;
    if (key & kKeyCtrlR) key |= kKeyCtrlL;
    if (key & kKeyAltR) key |= kKeyAltL;
    return key & ~0x6A0000u;
}

// Returns an entry for the caller to fill, or null. Null comes back when the list is null, the key
// folds to 0, allocation fails, or an entry already holding the key ranks equal or higher. A
// lower-ranked entry is reused in place, with its handler, widget and data cleared. For example, a
// press binding on a key is taken over by a command, but a second command on the same key returns
// null. A new entry is not linked.
gAccel* gAccelTake(gAccelList* list, uint32_t key, uint32_t kind, uint8_t disabled) {
    if (list == nullptr) return nullptr;
    key = gAccelFold(key);
    if (key == 0) return nullptr;
    for (gAccel* a = list->head; a != nullptr; a = a->next) {
        if (a->key != key) continue;
        if (Rank(kind) <= Rank(a->tag)) return nullptr;   // the held entry outranks or equals
        a->tag = kind;
        a->widget = nullptr;
        a->userData = 0;
        a->handler = nullptr;
        a->disabled = disabled;
        return a;
    }
    gAccel* entry = new (std::nothrow) gAccel;
    if (entry == nullptr) return nullptr;
    entry->tag = kind;
    entry->key = key;
    entry->disabled = disabled;
    return entry;
}

// Commands go to the window's list (its parent's, for a child window), or to the global list when
// the window is null or invalid. The call fails when the handler is null or another command
// already holds the key.
gAccel* gAccelAdd(gWindow* window, uint32_t key, gAccelHandler handler, uint32_t userData, uint8_t disabled) {
    gShortcutsInstall();
    if (handler == nullptr) return nullptr;
    gAccelList* list = ListOf(window);
    if (list == nullptr) list = &gGlobal;
    gAccel* entry = gAccelTake(list, key, kAccelCommand, disabled);
    if (entry == nullptr) return nullptr;
    entry->handler = handler;
    entry->userData = userData;
    if (!Linked(list, entry)) Append(list, entry);
    return entry;
}

// Accepts only press and widget-key kinds. A non-global binding needs a valid window. A widget
// bound again keeps its older entries, but the map then reports only the newest folded key.
gAccel* gAccelAddWidget(gElement* widget, uint32_t key, uint32_t kind, bool global, uint8_t disabled) {
    gShortcutsInstall();
    if (widget == nullptr || (kind != kAccelPress && kind != kAccelWidgetKey)) return nullptr;
    gAccelList* list = global ? &gGlobal : ListOf(widget->window);
    if (list == nullptr) return nullptr;
    gAccel* entry = gAccelTake(list, key, kind, disabled);
    if (entry == nullptr) return nullptr;
    entry->widget = widget;
    gWidgetKeys[widget] = entry->key;
    if (!Linked(list, entry)) Append(list, entry);
    return entry;
}

uint32_t gWgtShortcutKey(const gElement* widget) {
    auto it = gWidgetKeys.find(widget);
    // Returns 0 for a widget that has no binding.
    return it == gWidgetKeys.end() ? 0 : it->second;
}

bool gAccelRemove(gAccel* entry) {
    // Only entries of the global list can be removed. An entry in a window list gives false and
    // stays linked.
    if (entry == nullptr || !Linked(&gGlobal, entry)) return false;
    (entry->prev != nullptr ? entry->prev->next : gGlobal.head) = entry->next;
    (entry->next != nullptr ? entry->next->prev : gGlobal.tail) = entry->prev;
    delete entry;
    return true;
}

gAccelList* gAccelGlobal() { return &gGlobal; }

void gAccelFreeWindow(gWindow* window) {
    if (window != nullptr) FreeList(reinterpret_cast<gAccelList*>(&window->shortcuts));
}

void gAccelFreeGlobal() { FreeList(&gGlobal); }

// Returns 1 when the key is consumed and 0 to let it pass on. Only the first entry with the folded
// key is considered, and a disabled entry swallows the key.
uint8_t gAccelDispatchKey(gWindow* window, gWindow* active, uint32_t key) {
    gAccelList* list = window == nullptr ? &gGlobal : ListOf(window);
    if (list == nullptr) return 0;
    // Folded as the stored keys are: a right-hand modifier matches like the left one.
    const uint32_t search = gAccelFold(key);
    gAccel* entry = list->head;
    while (entry != nullptr && entry->key != search) entry = entry->next;
    if (entry == nullptr) return 0;
    if (entry->disabled) return 1;
    if (entry->tag == kAccelCommand) {
        // Only a handler result of exactly 1 counts as handled. After that, the active window is
        // made current again if it is valid and not hidden.
        gChoiceTaken(nullptr);
        if (entry->handler(nullptr, entry->userData) != 1) return 0;
        if (active != nullptr && gWinValidate(active) != nullptr && (active->state & kHiddenMask) == 0) {
            gWinMakeCurrent(active);
        }
        return 1;
    }
    // Entries of any other kind let the key pass.
    if (entry->tag != kAccelPress && entry->tag != kAccelWidgetKey) return 0;
    gElement* widget = entry->widget;
    if (widget == nullptr || !gWgtIsLive(widget)) return 0;
    // A disabled, hidden or dead widget consumes the key without acting, as does an invalid or
    // hidden owner window below.
    if (!widget->enabled || !widget->shown || widget->dead) return 1;
    gWindow* owner = widget->window;
    if (owner == nullptr || gWinValidate(owner) == nullptr) return 1;
    if (owner->state & kWidgetWindowHiddenMask) return 1;
    gWidgetKeyFn handler = nullptr;
    if (entry->tag == kAccelWidgetKey) {
        handler = gWgtKeyHandler(widget);
        // A widget-key binding whose widget has no key handler lets the key pass.
        if (handler == nullptr) return 0;
    }
    // If the owner's context cannot be made current, the key is still consumed.
    if (!gWinMakeCurrent(owner)) return 1;
    int result = entry->tag == kAccelPress ? gWgtPress(owner, widget, false) : gWidgetKeyCall(owner, widget, handler);
    if (result == 0) return 0;
    // Only a result of 1 on a widget that is still alive records it as the key-press widget.
    if (result == 1 && gWgtIsLive(widget)) gKeyPressWidget = widget;
    RestoreActive(active, owner);
    return 1;
}

// Dispatches the code of the current key-down event.
uint8_t gAccelDispatch(gWindow* window, gWindow* active) { return gAccelDispatchKey(window, active, gKeyDownEvent.code); }

bool gAccelDispatchBoth(gWindow* window, uint32_t key) {
    // Only the code is set, which is the only field DispatchHook reads.
    gKeyEvent event;
    event.code = key;
    return DispatchHook(window, &event);
}

// Stores the folded key as the window's close key. A zero key is refused for a sizable top-level
// window. Setting the same key again returns true and leaves the style alone. The close-key style
// bit tracks whether the key equals kCloseKeyDefault.
bool gWinSetHotKey(gWindow* window, uint32_t key) {
    if (window == nullptr || gWinValidate(window) == nullptr) return false;
    uint32_t folded = gAccelFold(key);
    if (folded == 0 && window->parent == nullptr && (window->state & kStateSizable) != 0) return false;
    if (folded == window->closeKey) return true;
    window->closeKey = folded;
    if (folded == kCloseKeyDefault) window->style |= kStyleCloseKey;
    else window->style &= ~kStyleCloseKey;
    return true;
}

// Builds names such as Ctrl+A. Ctrl hides Alt, then Shift follows, then the special key from bits
// 8 to 15, then a printable low byte. Space, plus and minus are spelled out so they cannot be
// confused with the separator. Returns false when the name is empty.
bool gKeyName(char* buffer, uint32_t key) {
    static const char* const kNames[] = {
        nullptr, "F1",    "F2",    "F3",   "F4",    "F5",    "F6",    "F7",    "F8",    "F9",    "F10",
        "F11",   "F12",   "Tab",   "BackSpace", "PageUp", "PageDown", "Home", "End", "Left", "Up",
        "Right", "Down",  "Insert", "Del", "ESC",   "Pause", "Enter", "NUM0",  "NUM1",  "NUM2",
        "NUM3",  "NUM4",  "NUM5",  "NUM6", "NUM7",  "NUM8",  "NUM9",  "Gray*", "Gray+", "Gray|",
        "Gray-", "Gray/", "Gray.",
    };
    if (buffer == nullptr) return false;
    std::string name;
    auto part = [&name](const char* text) {
        if (!name.empty()) name += '+';
        name += text;
    };
    if (key & kKeyCtrl) part("Ctrl");
    else if (key & kKeyAlt) part("Alt");
    if (key & kKeyShift) part("Shift");
    uint32_t special = (key >> 8) & 0xFFu;
    // Special codes past the table, and index 0, add nothing.
    if (special < sizeof kNames / sizeof kNames[0] && kNames[special] != nullptr) part(kNames[special]);
    uint32_t c = key & 0xFFu;
    if (c >= 32 && c < 127) {
        if (c == 32) part("Space");
        else if (c == 43) part("Plus");
        else if (c == 45) part("Minus");
        else {
            char one[2] = {static_cast<char>(c), '\0'};
            part(one);
        }
    }
    // Copies the terminator as well, so the caller's buffer must hold the whole name plus one
    // byte.
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return !name.empty();
}

}  // namespace orva
