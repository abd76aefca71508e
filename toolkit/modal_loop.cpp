// The modal loop: a second message loop that gives input to one dialog only.
#include <bitset>

#include "platform/msg_queue.h"
#include "platform/window_api.h"
#include "platform/x11_keys.h"
#include "toolkit/input.h"
#include "toolkit/menu.h"
#include "toolkit/widget.h"
#include "toolkit/window.h"

namespace orva {

namespace {

bool IsPress(uint32_t message) {
    switch (message) {
        case pf::kWmLButtonDown: case pf::kWmLButtonDblClk:
        case pf::kWmRButtonDown: case pf::kWmRButtonDblClk:
        case pf::kWmMButtonDown: case pf::kWmMButtonDblClk:
            return true;
        default:
            return false;
    }
}

bool IsRelease(uint32_t message) {
    return message == pf::kWmLButtonUp || message == pf::kWmRButtonUp || message == pf::kWmMButtonUp;
}

// The modal window itself, its children and the windows it owns (its menus and lists).
bool OwnWindow(pf::Hwnd hwnd, pf::Hwnd modal) {
    for (int depth = 0; hwnd != nullptr && depth < 64; ++depth) {
        if (hwnd == modal) return true;
        hwnd = pf::GetParent(hwnd);
    }
    return false;
}

// The window that works beside the modal one (its children too), and a popup menu opened
// from it: their input is served as the modal window's own.
bool CompanionWindow(pf::Hwnd hwnd, gWindow* companion) {
    if (hwnd == nullptr || gWinValidate(companion) == nullptr || companion->hwnd == nullptr) return false;
    if (OwnWindow(hwnd, companion->hwnd)) return true;
    gMenuHost* host = gMenuHostPeek();
    gToolkitHooks& hooks = gHooks();
    if (host == nullptr || host->current == nullptr || hooks.menuOwnsWindow == nullptr || !hooks.menuOwnsWindow(hwnd) ||
        hooks.menuOpen == nullptr || !hooks.menuOpen())
        return false;
    const gElement* opener = host->current->ownerWidget;
    const gWindow* from = opener != nullptr && gWgtIsLive(opener) ? opener->window : nullptr;
    return from != nullptr && (from == companion || from->parent == companion);
}

pf::Point ScreenPoint(const pf::Msg& msg) {
    pf::Point p{pf::GetXLParam(msg.lParam), pf::GetYLParam(msg.lParam)};
    pf::ClientToScreen(msg.hwnd, &p);
    return p;
}

// Offers a left press at that screen point to `outsidePress` with the widget under it;
// true when it was taken.
bool OfferPress(gWindow* modal, pf::Hwnd under, pf::Point screen, gModalPressFn outsidePress) {
    gWindow* other = gWinFromHwndAny(under);
    if (other == nullptr || (other->state & kNotDrawnMask) != 0 || !gWinMakeCurrent(other)) return false;
    pf::ScreenToClient(under, &screen);
    gElement* picked = gPick(other, screen.x, screen.y);
    bool taken = picked != nullptr && picked->enabled && outsidePress(other, picked);
    if (gWinValidate(modal) != nullptr) gWinMakeCurrent(modal);
    return taken;
}

// The innermost modal loop's window and the window that works beside it.
struct Beside {
    gWindow* modal = nullptr;
    gWindow* companion = nullptr;
};
Beside gBeside;

}  // namespace

gWindow* gModalWindowBeside(const gWindow* window) {
    if (window == nullptr || gWinValidate(gBeside.modal) == nullptr || gWinValidate(gBeside.companion) == nullptr)
        return nullptr;
    const bool beside = window == gBeside.companion || window->parent == gBeside.companion;
    return beside ? gBeside.modal : nullptr;
}

void gModalEndMenu() {
    // A menu still open as the dialog comes up (a line handed over brought a question
    // meanwhile) ends as a press elsewhere would end it: it holds the keyboard the dialog
    // needs, and would stand over the dialog taking no input. A dialog given the focus
    // while the menu still holds the keyboard would lose the keys typed into it meanwhile.
    gToolkitHooks& hooks = gHooks();
    if (hooks.menuOpen != nullptr && hooks.menuOpen() && hooks.menuEnd != nullptr) hooks.menuEnd(nullptr, false, false);
}

void gModalLoop(gWindow* window, volatile uint8_t* done, gModalPressFn outsidePress, gWindow* companion) {
    if (gWinValidate(window) == nullptr || window->hwnd == nullptr) return;
    gModalEndMenu();
    if (gWinValidate(window) == nullptr || window->hwnd == nullptr) return;
    pf::Hwnd hwnd = window->hwnd;
    pf::SetWindowPos(hwnd, pf::kHwndTop, 0, 0, 0, 0, 0x503);
    pf::SetForegroundWindow(hwnd);
    pf::EnterModalWindow(hwnd);
    if (pf::GetCapture() != hwnd) pf::SetCapture(hwnd, false);
    gKeyTarget() = window;
    const Beside outer = gBeside;
    gBeside = Beside{window, companion};
    bool quit = false;
    int quitCode = 0;
    bool swallowRelease = false;  // the release of a press taken outside
    // The keys that went down while the loop runs. The repeats of a key held since before
    // it answer nothing here: a press made elsewhere, or a tool's press never let go that
    // answered the question before (the server holds the key down and repeats it until it
    // is let go). A dialog is answered by a press made while it stands, however it was sent.
    std::bitset<256> pressedHere;
    auto running = [&]() {
        if (gWinValidate(window) == nullptr) return false;
        if ((window->state & (kStateClosed | kStateHidden)) != 0) return false;
        return done == nullptr || *done == 0;
    };
    pf::Msg msg;
    while (running()) {
        if (!pf::IsWindow(hwnd)) break;
        if (!pf::GetMessage(&msg)) {
            quit = true;
            quitCode = static_cast<int>(msg.wParam);
            break;
        }
        if (msg.message == pf::kWmKeyDown || msg.message == pf::kWmSysKeyDown) {
            const size_t vk = msg.wParam & 0xFF;
            if ((msg.lParam & pf::kKeyDataWasDown) == 0) {
                pressedHere.set(vk);
            } else if (!pressedHere.test(vk)) {
                continue;
            }
        }
        if (msg.message == pf::kWmPaint) {
            pf::DispatchMessage(&msg);
            continue;
        }
        if (msg.message == pf::kWmLButtonUp && swallowRelease) {
            swallowRelease = false;
            continue;
        }
        if (CompanionWindow(msg.hwnd, companion)) {
            swallowRelease = false;
            const bool shown = companion->hwnd != nullptr && pf::IsWindowVisible(companion->hwnd);
            pf::DispatchMessage(&msg);
            // The window beside put away (Esc on it) hands the keys back to the dialog.
            if (shown && running() && (gWinValidate(companion) == nullptr || companion->hwnd == nullptr ||
                                       !pf::IsWindowVisible(companion->hwnd)))
                pf::SetForegroundWindow(hwnd);
            continue;
        }
        // Another window of the program made active (a click on a window under the dialog,
        // or the manager's choice when the page beside went): the dialog takes the keys
        // back, which that window would not take.
        if (msg.message == pf::kWmActivate && pf::LoWord(msg.wParam) != pf::kWaInactive &&
            !OwnWindow(msg.hwnd, hwnd)) {
            pf::SetForegroundWindow(hwnd);
            continue;
        }
        if (IsPress(msg.message) && pf::IsWindow(msg.hwnd)) {
            swallowRelease = false;
            // While the window holds the pointer its presses arrive here wherever they were
            // made. One over another window of the program is not the window's: handed to
            // the dialog it would press that window's widget.
            const pf::Point screen = ScreenPoint(msg);
            pf::Hwnd under = pf::WindowFromPoint(screen);
            if (under != nullptr && !OwnWindow(under, hwnd)) {
                const bool left = msg.message == pf::kWmLButtonDown || msg.message == pf::kWmLButtonDblClk;
                if (left && outsidePress != nullptr) swallowRelease = OfferPress(window, under, screen, outsidePress);
                continue;
            }
        }
        // The release of a press made in another window (the press that opened the dialog)
        // is dropped, but the button is up: the toolkit holds no button down any more.
        if (IsRelease(msg.message) && !OwnWindow(msg.hwnd, hwnd)) gMouseButtonState() = 0;
        // Its own messages and the window-less timers of the thread (the playback readouts
        // and delayed calls go on while the box is open).
        if (msg.hwnd == hwnd || (msg.hwnd == nullptr && msg.message == pf::kWmTimer)) pf::DispatchMessage(&msg);
    }
    pf::LeaveModalWindow(hwnd);
    gBeside = outer;
    if (gWinValidate(window) != nullptr && gKeyTarget() == window) gKeyTarget() = nullptr;
    // The quit belongs to the main loop: hand it back so the program still ends.
    if (quit) pf::PostQuitMessage(quitCode);
}

}  // namespace orva
