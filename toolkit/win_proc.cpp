// The window procedure of both toolkit window classes.
#include <GL/gl.h>

#include <cstdio>
#include <algorithm>
#include <string>
#include <vector>

#include "common/log.h"
#include "platform/gl_context.h"
#include "platform/msg_queue.h"
#include "platform/window_api.h"
#include "toolkit/window.h"

namespace orva {

// ToolkitFlagsRef and ToolkitLastAdded, defined in window.cpp, hand out references to the
// toolkit's flag word and to the style bits most recently added through gWinAddStyle, so the
// procedure updates or reads them in place.
uint32_t& ToolkitFlagsRef();
uint32_t& ToolkitLastAdded();
// gReadScreenSize refreshes the cached screen size; the three run functions call whatever hook is
// set for the toolkit's own messages, and do nothing when none is set.
void gReadScreenSize();
void gRunFrameHook();
void gRunOnceHook(pf::WParam wParam);
void gRun503Hook(pf::WParam wParam, pf::LParam lParam);

namespace {

// A main window alone heads the top-level list and has no top-level window after it; `next` chains
// top-level windows only, so children do not count here.
bool IsMainAlone(const gWindow* window) { return window == gWinList() && window->next == nullptr; }

// Closing this window ends the program when it is the only top-level window, or when it carries
// either the end-program or the main style bit. For example, a second top-level dialog with
// neither bit gives false.
bool EndsProgram(const gWindow* window) {
    return IsMainAlone(window) || (window->style & (kStyleEndsProgram | kStyleMain)) != 0;
}

// The quit-posted flag makes this idempotent: OnDestroy may reach it for several windows, but only
// the first call posts the quit message. The same flag later stops painting, timers and context
// switches in the procedure.
void PostQuitOnce() {
    uint32_t& flags = ToolkitFlagsRef();
    if ((flags & kFlagQuitPosted) != 0) return;
    flags |= kFlagQuitPosted;
    pf::PostQuitMessage(0);
}

// The first top-level window with a native window that is not `except`.
pf::Hwnd OtherHwnd(pf::Hwnd except) {
    // Only top-level windows are searched, because children hang off `firstChild`. A window
    // already marked closed is skipped even while its native window still exists.
    for (gWindow* top = gWinList(); top != nullptr; top = top->next) {
        if (top->hwnd != nullptr && top->hwnd != except && (top->state & kStateClosed) == 0) return top->hwnd;
    }
    return nullptr;
}

// Every window is collected before any is closed, because closing releases records and rewrites
// the links a live walk would follow. Each top-level window's children come before it, since
// gWinRelease leaves a top-level record alone while its child chain is not empty.
void CloseOthers(gWindow* window) {
    std::vector<gWindow*> order;
    for (gWindow* top = gWinList(); top != nullptr; top = top->next) {
        for (gWindow* child = top->firstChild; child != nullptr; child = child->firstChild) order.push_back(child);
        order.push_back(top);
    }
    for (gWindow* other : order) {
        // Each entry is validated again, because closing an earlier entry may already have
        // released this one.
        if (other != window && gWinValidate(other) != nullptr && (other->state & kStateClosed) == 0) {
            gWinClose(other);
        }
    }
}

// Runs inside CreateWindowEx. On any failure it returns 1 and leaves `hdc` and `hglrc` null;
// gWinCreateRec and gWinOpen read a null `hdc` as a failed creation.
pf::LResult OnCreate(pf::Hwnd hwnd, pf::LParam lParam) {
    auto* create = reinterpret_cast<pf::CreateStruct*>(lParam);
    // The create parameters carry the record pointer that gWinCreate passes as the last argument
    // of CreateWindowEx.
    auto* window = create == nullptr ? nullptr : static_cast<gWindow*>(create->createParams);
    if (window == nullptr || gWinValidate(window) == nullptr) return 1;
    // gWinFromHwnd reads the record back from this user-data slot, and also checks that the
    // record's `hwnd` matches.
    pf::SetWindowLongPtr(hwnd, pf::kGwlpUserData, reinterpret_cast<pf::LParam>(window));
    // Creating the head of the list rereads the screen size, so the first window starts from
    // current metrics.
    if (window == gWinList()) gReadScreenSize();
    gWinUpdateRects(window, hwnd);
    // The saved position is what the activate-app handling later hands to MoveWindow.
    window->savedX = window->x;
    window->savedY = window->y;
    // A minimum tracking size larger than the window becomes half the window. For example, a width
    // of 300 with minTrackWidth 400 gives 150.
    if (window->minTrackWidth > window->width) window->minTrackWidth = window->width >> 1;
    if (window->minTrackHeight > window->height) window->minTrackHeight = window->height >> 1;
    window->hdc = pf::GetDC(hwnd);
    // gChoosePixelFormat signals success with 0. A context is only made once there is a DC and a
    // pixel format. Making it current goes through gWinMakeCurrent, which also records this window
    // as the context's owner.
    bool ok = window->hdc != nullptr && gChoosePixelFormat(window) == 0;
    if (ok) {
        window->hglrc = pf::CreateGlContext(window->hdc);
        ok = window->hglrc != nullptr && gWinMakeCurrent(window);
    }
    // On failure everything acquired so far is given back, so the record keeps no dangling DC or
    // context.
    if (!ok) {
        if (window->hglrc != nullptr) pf::DeleteGlContext(window->hglrc);
        window->hglrc = nullptr;
        pf::ReleaseDC(hwnd, window->hdc);
        window->hdc = nullptr;
        return 1;
    }
    // The record gets its native handle only once its GL setup has succeeded.
    window->hwnd = hwnd;
    // The new context starts from a known minimal state: the listed capabilities are off, shading
    // is flat, lines are one pixel wide and every listed hint asks for speed.
    for (GLenum cap : {GL_DEPTH_TEST, GL_FOG, GL_BLEND, GL_LIGHTING, GL_TEXTURE_1D, GL_TEXTURE_2D, GL_CULL_FACE,
                       GL_NORMALIZE, GL_ALPHA_TEST, GL_DITHER, GL_STENCIL_TEST}) {
        glDisable(cap);
    }
    glShadeModel(GL_FLAT);
    glLineWidth(1.0f);
    for (GLenum hint : {GL_FOG_HINT, GL_PERSPECTIVE_CORRECTION_HINT, GL_LINE_SMOOTH_HINT, GL_POINT_SMOOTH_HINT,
                        GL_POLYGON_SMOOTH_HINT}) {
        glHint(hint, GL_FASTEST);
    }
    // Extensions are loaded while this window's context is current.
    gInitExtensions();
    // A font hook that fails leaves the window with no font, rather than one half built.
    if (gHooks().buildFontLists != nullptr && !gHooks().buildFontLists(window)) window->font = nullptr;
    // The window is made current again in case building fonts made another context current.
    gWinMakeCurrent(window);
    glViewport(0, 0, window->clientWidth, window->clientHeight);
    // The default cursor is the toolkit's code-4 cursor (slot 0, loaded as the arrow in
    // gRegisterClasses). If that is not loaded, the cursor in use at creation is taken instead.
    if (window->defaultCursor == nullptr) {
        window->defaultCursor = gCursorGet(4) != nullptr ? gCursorGet(4) : pf::GetCursor();
    }
    window->cursor = window->defaultCursor;
    return 0;
}

// While the close handler runs, kStateInHandler makes gWinRelease only mark the record closed, and
// gWinAfterHandler finishes that release. If the record is gone after the handler, the message
// returns at once without touching it.
pf::LResult OnClose(pf::Hwnd hwnd, gWindow* window) {
    uint32_t& flags = ToolkitFlagsRef();
    bool allow = true;
    // Once the program is closing (kFlagClosing), close handlers are no longer asked, so an ending
    // program closes every window without prompts.
    if (window != nullptr && (flags & kFlagClosing) == 0 && window->closeHandler != nullptr) {
        window->state |= kStateInHandler;
        allow = window->closeHandler(window, window->userData);
        if (!gWinAfterHandler(window)) return 0;
    }
    // A refused close leaves the window as it was: shown, painted, with its timers.
    if (!allow || window == nullptr) {
        // A native window with no record behind it is destroyed directly.
        if (window == nullptr && allow) pf::DestroyWindow(hwnd);
        return 0;
    }
    pf::ShowWindow(hwnd, pf::kSwHide);
    if (window->showHandler != nullptr) window->showHandler(window, false);
    // Timers pass to another window only while the program is not closing, and while the style
    // bits last added through gWinAddStyle lack the end-program bit.
    bool passOn = (flags & kFlagClosing) == 0 && (ToolkitLastAdded() & kStyleEndsProgram) == 0;
    pf::Hwnd& caret = gCaretTimer();
    pf::Hwnd& track = gTrackTimer();
    // The caret timer (500 ms) moves to the focused widget's window when that is another open
    // window with a native handle. Otherwise no window holds it.
    if (caret == hwnd) {
        pf::KillTimer(hwnd, kCaretTimerId);
        caret = nullptr;
        gWindow* focus = gHooks().focusWidgetWindow != nullptr ? gHooks().focusWidgetWindow() : nullptr;
        if (passOn && focus != nullptr && focus != window && (focus->state & kStateClosed) == 0 &&
            focus->hwnd != nullptr) {
            caret = focus->hwnd;
            pf::SetTimer(caret, kCaretTimerId, 500);
        }
    }
    if (track == hwnd) {
        pf::KillTimer(hwnd, kTrackTimerId);
        track = nullptr;
        if (passOn) {
            // The track timer (100 ms) moves to the first other open top-level native window.
            pf::Hwnd other = OtherHwnd(hwnd);
            if (other == caret) other = nullptr;
            // Prefer a window other than the caret's holder; fall back to it.
            if (other == nullptr) other = caret;
            if (other != nullptr) {
                track = other;
                pf::SetTimer(track, kTrackTimerId, 100);
            }
        }
    }
    // The closed mark is set before the native window goes, so that OnDestroy finds it and
    // releases the record instead of only marking it.
    window->state |= kStateClosed;
    // When closing ends the program, kFlagClosing is set. A window with a parent then closes every
    // other window and keeps its native window here.
    if (EndsProgram(window)) {
        flags |= kFlagClosing;
        if (window->parent != nullptr) {
            CloseOthers(window);
            return 0;
        }
    }
    // Only windows without a parent are destroyed here. A window with a parent stays hidden and
    // marked closed.
    if (window->parent == nullptr) pf::DestroyWindow(hwnd);
    return 0;
}

// A record that came through closing (kStateClosed set) is released. A record destroyed without
// closing is marked closed, and if it has no children gWinReapClosed releases it together with its
// closed siblings.
pf::LResult OnDestroy(gWindow* window) {
    if (window != nullptr) {
        if (EndsProgram(window) && window->parent == nullptr) PostQuitOnce();
        if ((window->state & kStateClosed) != 0) {
            gWinRelease(window);
        } else {
            window->state |= kStateClosed;
            if (window->firstChild == nullptr) gWinReapClosed(window);
        }
    }
    // Quit is posted once no records remain, or once none has a native window; ReleaseRecord nulls
    // `hwnd`, so released windows count as gone.
    if (gWinList() == nullptr || !gWinAnyAlive()) PostQuitOnce();
    return 0;
}

pf::LResult OnActivate(pf::Hwnd hwnd, gWindow* window, pf::WParam wParam, pf::LParam lParam) {
    // lParam names the other window taking part in the activation change, or null.
    auto other = reinterpret_cast<pf::Hwnd>(lParam);
    // On deactivation the window marks itself inactive, stops the caret timer if it holds it, and
    // ends any hover.
    if (pf::LoWord(wParam) == pf::kWaInactive) {
        window->state |= kStateInactive;
        if (gCaretTimer() == hwnd) {
            pf::KillTimer(hwnd, kCaretTimerId);
            gCaretTimer() = nullptr;
        }
        if (gHooks().hasHotWidget != nullptr && gHooks().hasHotWidget() && gHooks().endHover != nullptr) {
            gHooks().endHover(window);
        }
        // With no other window named, the button state is cleared, an open menu is ended, the list
        // head cancels the press of the now active window, and no context is left current.
        if (other == nullptr) {
            gMouseButtonState() = 0;
            if (gHooks().menuEnd != nullptr && gHooks().menuOpen != nullptr && gHooks().menuOpen()) {
                gHooks().menuEnd(nullptr, false, false);
            }
            if (window == gWinList() && gHooks().cancelPress != nullptr) gHooks().cancelPress(pf::GetActiveWindow());
            pf::MakeGlCurrent(nullptr, nullptr);
        } else if (gWinFromHwndAny(other) == nullptr) {
            pf::PostMessage(hwnd, pf::kWmCancelMode, 0, 0);
        }
        return 0;
    }
    window->state &= ~kStateInactive;
    // On activation the window claims either timer that no window holds.
    if (gTrackTimer() == nullptr) {
        gTrackTimer() = hwnd;
        pf::SetTimer(hwnd, kTrackTimerId, 100);
    }
    if (gCaretTimer() == nullptr) {
        gCaretTimer() = hwnd;
        pf::SetTimer(hwnd, kCaretTimerId, 500);
    }
    // After quit is posted, contexts are no longer switched.
    if ((gToolkitFlags() & kFlagQuitPosted) == 0) gWinMakeCurrent(window);
    if (other != nullptr && other != hwnd && gWinFromHwndAny(other) == nullptr) {
        pf::PostMessage(hwnd, pf::kWmCancelMode, 0, 0);
    }
    return 0;
}

// Minimising only marks the state and passes on, so the recorded sizes keep their last restored
// values.
pf::LResult OnSize(pf::Hwnd hwnd, gWindow* window, pf::WParam wParam, pf::LParam lParam) {
    if (wParam == pf::kSizeMinimized) {
        window->state |= kStateMinimised;
        return pf::DefWindowProc(hwnd, pf::kWmSize, wParam, lParam);
    }
    window->state &= ~kStateMinimised;
    pf::Rect client;
    pf::GetClientRect(hwnd, &client);
    // The client size is kept at least 1 by 1, so an empty client area still gives a valid
    // viewport; for example, client.right of 0 gives w = 1.
    int32_t w = std::max(1, client.right), h = std::max(1, client.bottom);
    if (w != window->clientWidth || h != window->clientHeight) {
        window->clientWidth = w;
        window->clientHeight = h;
        // The resize handler may close and release the window, so the record is validated before
        // going on.
        if (gWinMakeCurrent(window)) glViewport(0, 0, w, h);
        if (window->resizeHandler != nullptr) window->resizeHandler(window);
        if (gWinValidate(window) == nullptr) return 0;
    }
    // On restore or maximise the outer rectangles are refreshed. If this top-level window's first
    // child is embedded and marked as filling it, that child is stretched to the new client size;
    // later children are not checked.
    if (wParam == pf::kSizeRestored || wParam == pf::kSizeMaximized || wParam == pf::kSizeMaxShow) {
        gWinUpdateRects(window, hwnd);
        gWindow* child = window->firstChild;
        if (window->parent == nullptr && child != nullptr && (child->style & kStyleEmbedded) != 0 &&
            (child->state & kStateChildMaximised) != 0 && child->hwnd != nullptr) {
            pf::SetWindowPos(child->hwnd, nullptr, 0, 0, window->clientWidth, window->clientHeight, 0x716);
        }
    }
    return 0;
}

// The frame bits an embedded child gives up while it fills its parent: caption, thick
// frame, system menu, minimise and maximise boxes.
constexpr uint32_t kChildFrameBits = 0xCF0000;
// Longest own title, in characters, shown in the parent's caption before it is cut and given
// "...".
constexpr size_t kChildTitleMax = 30;

// An embedded child follows its placement: maximised, it fills its parent's client area
// without its frame and names itself in the parent's title; restored, it gets both back.
void OnChildActivate(pf::Hwnd hwnd, gWindow* window) {
    gWindow* parent = window->parent;
    pf::WindowPlacement placement;
    // Only an embedded child with a parent is handled, and only when its placement can be read.
    if ((window->style & kStyleEmbedded) == 0 || parent == nullptr || !pf::GetWindowPlacement(hwnd, &placement)) {
        return;
    }
    auto ws = static_cast<uint32_t>(pf::GetWindowLongPtr(hwnd, pf::kGwlStyle));
    // Restored: the minimised and maximised marks go, and a sizable style gives back the sizable
    // state.
    if (placement.showCommand == pf::kSwShowNormal || placement.showCommand == pf::kSwRestore) {
        window->state &= ~kStateMinimised;
        if ((window->state & kStateMaximised) != 0) {
            window->state &= ~kStateMaximised;
            if ((window->style & kStyleSizable) != 0) window->state |= kStateSizable;
        }
        // A restored child no longer fills its parent, sizable or not: the parent's
        // resizing must stop stretching it.
        window->state &= ~kStateChildMaximised;
        // The frame bits saved at maximise are put back only if some are missing from the current
        // style. The frame-changed flag makes the system redraw the frame.
        if ((window->savedFrameStyle & ~ws) != 0) {
            pf::SetWindowLongPtr(hwnd, pf::kGwlStyle, static_cast<pf::LParam>(ws | window->savedFrameStyle));
            pf::SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                             pf::kSwpNoSize | pf::kSwpNoMove | pf::kSwpNoZOrder | pf::kSwpFrameChanged |
                                 pf::kSwpShowWindow);
            window->savedFrameStyle = 0;
        }
        // The parent's caption goes back to its own title, without the child's label.
        if (parent->hwnd != nullptr) pf::SetWindowText(parent->hwnd, parent->title.c_str());
        return;
    }
    // Maximising is handled once: a child already marked maximised skips everything below.
    if (placement.showCommand != pf::kSwMaximize || (window->state & kStateMaximised) != 0) return;
    // Only the frame bits actually present are saved, so 0 means there is nothing to strip now or
    // to put back later.
    window->savedFrameStyle = ws & kChildFrameBits;
    if (window->savedFrameStyle != 0) {
        pf::SetWindowLongPtr(hwnd, pf::kGwlStyle, static_cast<pf::LParam>(ws & ~kChildFrameBits));
    }
    pf::Rect area;
    if (parent->hwnd != nullptr && pf::GetClientRect(parent->hwnd, &area) &&
        pf::SetWindowPos(hwnd, nullptr, 0, 0, area.right, area.bottom, 0x774)) {
        window->state = (window->state | kStateChildMaximised) & ~kStateSizable;
        // The outer size takes the client size recorded so far, since a child filling its parent
        // has no frame of its own.
        window->width = window->clientWidth;
        window->height = window->clientHeight;
    }
    window->state |= kStateMaximised;
    if (parent->hwnd == nullptr) return;
    char text[256];
    // The label is the child's own text cut to 30 characters, with "..." added when longer; a
    // 42-character text shows its first 30 plus "...". With no text, the label is the child's
    // 1-based place in the parent's chain, so the third child shows "3".
    auto length = static_cast<size_t>(pf::GetWindowText(hwnd, text, sizeof text));
    std::string label;
    if (length > 0) {
        label.assign(text, std::min(length, kChildTitleMax));
        if (length > kChildTitleMax) label += "...";
    } else {
        int position = 1;
        for (gWindow* child = parent->firstChild; child != nullptr && child != window; child = child->firstChild) {
            ++position;
        }
        label = std::to_string(position);
    }
    // For a parent titled T and the label 3, the caption reads "T - [3]".
    pf::SetWindowText(parent->hwnd, (parent->title + " - [" + label + "]").c_str());
}

// The leave-focus hook is told only when the focused widget sits in another window that is neither
// this one nor one of its children. `withWindow` passes this window on focus gain, and null on
// mouse-button downs.
void FocusLeavesOtherWindow(gWindow* window, bool withWindow) {
    gWindow* focus = gHooks().focusWidgetWindow != nullptr ? gHooks().focusWidgetWindow() : nullptr;
    if (focus == nullptr || focus == window || focus->parent == window) return;
    if (gHooks().leaveFocus != nullptr) gHooks().leaveFocus(nullptr, withWindow ? window : nullptr);
}

}  // namespace

// WM_CREATE is handled before the lookup, because the record is reached only through the create
// parameters then. The first switch holds messages that work without a record; every later message
// needs one and falls to DefWindowProc without it.
pf::LResult gWinProc(pf::Hwnd hwnd, uint32_t message, pf::WParam wParam, pf::LParam lParam) {
    if (message == pf::kWmCreate) return OnCreate(hwnd, lParam);
    gWindow* window = gWinFromHwnd(hwnd);
    gToolkitHooks& hooks = gHooks();
    switch (message) {
        case pf::kWmDestroy:
            return OnDestroy(window);
        case pf::kWmPaint: {
            pf::PaintStruct paint;
            // BeginPaint and EndPaint are paired even when nothing is drawn, so the update region
            // is validated and paint messages do not repeat.
            pf::BeginPaint(hwnd, &paint);
            if (window != nullptr && (gToolkitFlags() & kFlagQuitPosted) == 0 && gWinMakeCurrent(window)) {
                // The whole client area: a window sized while another context was current
                // (a popup moved and sized before it is shown) has its viewport set here.
                glViewport(0, 0, window->clientWidth, window->clientHeight);
                gWinPaint(window);
                gWinSwapPainted(window);
            }
            pf::EndPaint(hwnd, &paint);
            return 0;
        }
        case pf::kWmSetCursor:
            // Only hits on the client area set the window's cursor; frame hits keep the default
            // handling.
            if (pf::LoWord(static_cast<uintptr_t>(lParam)) == pf::kHtClient) {
                if (window != nullptr) {
                    pf::Cursor cursor = window->cursor != nullptr ? window->cursor : window->defaultCursor;
                    if (cursor != nullptr && pf::GetCursor() != cursor) pf::SetCursor(cursor);
                }
                return 0;
            }
            return pf::DefWindowProc(hwnd, message, wParam, lParam);
        // The toolkit's own messages run the hooks set through gSetFrameHook, gSetOnceHook and
        // gSetMessage503Hook.
        case kMsgFrame:
            gRunFrameHook();
            return 0;
        case kMsgOnce:
            gRunOnceHook(wParam);
            return 0;
        case kMsg503:
            gRun503Hook(wParam, lParam);
            return 0;
        default:
            break;
    }
    if (window == nullptr) return pf::DefWindowProc(hwnd, message, wParam, lParam);
    switch (message) {
        case pf::kWmSize:
            return OnSize(hwnd, window, wParam, lParam);
        case pf::kWmActivate:
            return OnActivate(hwnd, window, wParam, lParam);
        case pf::kWmSetFocus:
            FocusLeavesOtherWindow(window, true);
            return pf::DefWindowProc(hwnd, message, wParam, lParam);
        case pf::kWmKillFocus:
            if (hooks.repeatKillFocus != nullptr) hooks.repeatKillFocus();
            return pf::DefWindowProc(hwnd, message, wParam, lParam);
        case pf::kWmClose:
            return OnClose(hwnd, window);
        case pf::kWmQueryEndSession:
            return 1;
        case pf::kWmEraseBkgnd:
        case pf::kWmEndSession:
            return 0;
        case pf::kWmShowWindow:
            // This mark follows the native show state, separately from kStateHidden; gWinShownNow
            // requires both to be clear.
            if (wParam == 0) {
                window->state |= kStateHiddenByShow;
            } else {
                window->state &= ~kStateHiddenByShow;
            }
            return pf::DefWindowProc(hwnd, message, wParam, lParam);
        case pf::kWmActivateApp:
            // With activateRestores at 1, the window comes back shown and current when the
            // application is activated, and is minimised with no context current when it is
            // deactivated.
            if (window->activateRestores == 1) {
                if (wParam != 0) {
                    pf::ShowWindow(hwnd, pf::kSwShowNormal);
                    pf::MoveWindow(hwnd, 0, 0, window->savedX, window->savedY, true);
                    gWinMakeCurrent(window);
                } else {
                    pf::ShowWindow(hwnd, pf::kSwMinimize);
                    pf::MakeGlCurrent(nullptr, nullptr);
                }
            }
            if (window->appActiveHandler != nullptr) window->appActiveHandler(window, wParam != 0);
            return pf::DefWindowProc(hwnd, message, wParam, lParam);
        case pf::kWmCancelMode:
            gMouseButtonState() = 0;
            // The press of this window: the active one may be another by the time the
            // message is read (a manager's focus passing over a page shown with a dialog
            // took a dialog's name field out of the keys' way).
            if (hooks.cancelPress != nullptr) hooks.cancelPress(hwnd);
            return pf::DefWindowProc(hwnd, message, wParam, lParam);
        case pf::kWmChildActivate:
            OnChildActivate(hwnd, window);
            return pf::DefWindowProc(hwnd, message, wParam, lParam);
        case pf::kWmGetMinMaxInfo:
            // A minimum tracking width of 0 means no limit was set; otherwise both stored minimums
            // go to the system.
            if (window->minTrackWidth != 0 && lParam != 0) {
                auto* info = reinterpret_cast<pf::MinMaxInfo*>(lParam);
                info->minTrackSize = pf::Point{window->minTrackWidth, window->minTrackHeight};
            }
            return 0;
        case pf::kWmCompacting:
            return 0;
        case pf::kWmCopyData:
            // Without a handler the message is passed on. With one, 1 is returned whether or not
            // data came with it.
            if (window->copyDataHandler == nullptr) return pf::DefWindowProc(hwnd, message, wParam, lParam);
            if (lParam != 0) window->copyDataHandler(window, reinterpret_cast<const pf::CopyDataStruct*>(lParam));
            return 1;
        case pf::kWmDisplayChange:
            gReadScreenSize();
            return pf::DefWindowProc(hwnd, message, wParam, lParam);
        case pf::kWmKeyDown:
        case pf::kWmSysKeyDown:
            if (hooks.keyDown != nullptr) hooks.keyDown(hwnd, wParam, lParam);
            return 0;
        case pf::kWmKeyUp:
        case pf::kWmSysKeyUp:
            if (hooks.keyUp != nullptr) hooks.keyUp(hwnd, wParam, lParam);
            return 0;
        case pf::kWmSysCommand: {
            // The low four bits of a system command are the system's own, so they are masked off
            // before comparing.
            pf::WParam command = wParam & 0xFFF0;
            bool embedded = (window->style & kStyleEmbedded) != 0;
            // State marks follow the command before default processing. Embedded windows get their
            // maximise and restore marks in OnChildActivate instead.
            if (command == pf::kScMinimize) {
                window->state |= kStateMinimised;
                if (window->style & kStyleSizable) window->state |= kStateSizable;
                if (embedded) window->state &= ~kStateChildMaximised;
            } else if (command == pf::kScMaximize && !embedded) {
                window->state = (window->state & ~kStateSizable) | kStateMaximised;
            } else if (command == pf::kScRestore && !embedded) {
                window->state &= ~(kStateMinimised | kStateMaximised);
                if (window->style & kStyleSizable) window->state |= kStateSizable;
            } else if (command == pf::kScScreenSave || command == pf::kScMonitorPower) {
                // For screen-saver and monitor-power commands the handler is asked, and a handler
                // value of -1 counts as none. A true answer suppresses only the screen saver;
                // monitor power is always passed on.
                bool suppress = window->sysCommandHandler != nullptr &&
                                reinterpret_cast<intptr_t>(window->sysCommandHandler) != -1 &&
                                window->sysCommandHandler(window, true);
                if (command == pf::kScScreenSave && suppress) return 0;
            }
            return pf::DefWindowProc(hwnd, message, wParam, lParam);
        }
        case pf::kWmTimer:
            // Timers stop reaching the hook once quit is posted.
            if ((gToolkitFlags() & kFlagQuitPosted) == 0 && hooks.timer != nullptr) hooks.timer(hwnd, wParam);
            return 0;
        case pf::kWmMouseMove:
            // The mouse-move hook may ask for default processing through `passOn`; otherwise its
            // own result is returned.
            if (hooks.mouseMove != nullptr) {
                bool passOn = false;
                pf::LResult result = hooks.mouseMove(hwnd, wParam, lParam, &passOn);
                if (passOn) return pf::DefWindowProc(hwnd, message, wParam, lParam);
                return result;
            }
            return 0;
        case pf::kWmLButtonDown:
        case pf::kWmRButtonDown: {
            bool left = message == pf::kWmLButtonDown;
            // 1 marks a left press and 5 a right one; gIsDoubleClick reads 2 and 6 as double
            // clicks.
            gMouseButtonState() = left ? 1 : 5;
            FocusLeavesOtherWindow(window, false);
            // A buttonDown hook that returns 0 swallows the press; with no hook the press goes on.
            // An open menu is then ended, and a left press also runs the main click hook.
            int goOn = hooks.buttonDown != nullptr ? hooks.buttonDown(hwnd, lParam) : 1;
            if (goOn == 0) return 0;
            if (hooks.menuOpen != nullptr && hooks.menuOpen() && hooks.menuEnd != nullptr) {
                hooks.menuEnd(hwnd, true, true);
            }
            if (left) {
                if (gClickHookFn hook = gMainHook()) hook(nullptr, nullptr);
            }
            return pf::DefWindowProc(hwnd, message, wParam, lParam);
        }
        case pf::kWmLButtonUp:
        case pf::kWmRButtonUp: {
            gMouseButtonState() = 0;
            bool menuOpen = hooks.menuOpen != nullptr && hooks.menuOpen();
            // A release over the open menu's own window ends the menu and passes on without
            // calling buttonUp.
            if (menuOpen && hooks.menuOwnsWindow != nullptr && hooks.menuOwnsWindow(hwnd)) {
                if (hooks.menuEnd != nullptr) hooks.menuEnd(hwnd, true, true);
                return pf::DefWindowProc(hwnd, message, wParam, lParam);
            }
            // A nonzero buttonUp result sends the release on to default processing. A menu still
            // open afterwards is ended first.
            int result = hooks.buttonUp != nullptr ? hooks.buttonUp(hwnd, lParam) : 0;
            if (hooks.menuOpen != nullptr && hooks.menuOpen() && hooks.menuEnd != nullptr) {
                hooks.menuEnd(hwnd, true, true);
            }
            return result != 0 ? pf::DefWindowProc(hwnd, message, wParam, lParam) : 0;
        }
        case pf::kWmLButtonDblClk:
        case pf::kWmRButtonDblClk:
            if (hooks.doubleClick != nullptr) hooks.doubleClick(hwnd, message, wParam, lParam);
            return 0;
        case pf::kWmMButtonDown:
            FocusLeavesOtherWindow(window, false);
            return pf::DefWindowProc(hwnd, message, wParam, lParam);
        case pf::kWmMButtonUp:
            if (hooks.menuOpen != nullptr && hooks.menuOpen() && hooks.menuEnd != nullptr) {
                hooks.menuEnd(hwnd, true, true);
            }
            return pf::DefWindowProc(hwnd, message, wParam, lParam);
        case pf::kWmMouseWheel:
            // The wheel turns what lies under the pointer (the X server sends it there), also
            // in a window that is not the active one: without a window manager nothing gives
            // the activation back once a page window shown from a menu took it.
            if (hooks.wheel != nullptr && (window->state & (kNoWheelMask & ~kStateInactive)) == 0 &&
                gWinMakeCurrent(window)) {
                hooks.wheel(window, static_cast<int16_t>(pf::HiWord(wParam)), pf::LoWord(wParam));
            }
            return 0;
        case pf::kWmMove:
            if (window->moveHandler != nullptr) window->moveHandler(window);
            return pf::DefWindowProc(hwnd, message, wParam, lParam);
        case pf::kWmEnterSizeMove:
            // The sizing mark stays set for the length of the move or size loop.
            window->state |= kStateSizing;
            return pf::DefWindowProc(hwnd, message, wParam, lParam);
        // After sizing ends, the window and each child with a native window get fresh rectangles
        // and a repaint unless marked not drawn. Painting a child last leaves that child's view on
        // a shared context, so the window is made current again afterwards.
        case pf::kWmExitSizeMove: {
            window->state &= ~kStateSizing;
            auto redraw = [](gWindow* w) {
                gWinUpdateRects(w, w->hwnd);
                if ((w->state & kNotDrawnMask) == 0 && gWinMakeCurrent(w)) {
                    glViewport(0, 0, w->clientWidth, w->clientHeight);
                    gWinPaint(w);
                    gWinSwapPainted(w);
                }
            };
            redraw(window);
            for (gWindow* child = window->firstChild; child != nullptr; child = child->firstChild) {
                if (child->hwnd != nullptr) redraw(child);
            }
            if (window->firstChild != nullptr) gWinMakeCurrent(window);
            return pf::DefWindowProc(hwnd, message, wParam, lParam);
        }
        case pf::kWmQueryNewPalette:
            return 0;
        default:
            return pf::DefWindowProc(hwnd, message, wParam, lParam);
    }
}

}  // namespace orva
