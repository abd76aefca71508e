// The Xlib/GLX backend: native windows on the GLX visual, event translation, cursors,
// the pointer grab and GL contexts.
#include "platform/x11_backend.h"

#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>
#include <link.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/cursor_resources.h"
#include "platform/gl_context.h"
#include "platform/msg_types.h"
#include "platform/window_api.h"
#include "platform/window_events.h"
#include "platform/window_icons.h"
#include "platform/window_registry.h"
#include "platform/window_text.h"
#include "platform/x11_clipboard.h"
#include "platform/x11_keys.h"

#include <GL/glx.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XInput2.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>

namespace orva::platform {

namespace {

// How long a dropped connection to the display is tried again, and how often.
constexpr std::chrono::milliseconds kDisplayRetryTime{2000};
constexpr std::chrono::milliseconds kDisplayRetryPause{50};
// How long a window manager is given to say what frame it would put round a window.
constexpr std::chrono::milliseconds kFrameAnswerTime{1000};

// The GL driver that the first GLX call loads stays loaded for the life of the
// process: a display closed and opened again (every test, and a program that
// closes all its windows) would otherwise load and initialise it anew, and the
// blocks it keeps for the whole process stay attributable to it.
void PinGlDriver() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) -> int {
            const char* name = info->dlpi_name;
            if (name && *name && (std::strstr(name, "_dri.so") || std::strstr(name, "libgallium")))
                dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
            return 0;
        },
        nullptr);
}


X11KeyHandler gKeyHandler = PostX11KeyMessage;
class X11Backend;
X11Backend* gX11 = nullptr;

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

struct NativeWindow {
    ::Window xid = 0;
    Visual* visual = nullptr;
    int depth = 0;
    VisualID visualId = 0;
    bool mapped = false;
    // Unmaps we asked for whose UnmapNotify has not come back yet: a window hidden and
    // shown again quickly gets that late notice while it is meant to be shown.
    int pendingUnmaps = 0;
    // The size the server last said the window has. A picture drawn while a new size is
    // still on its way can come out for the old one (its rows off by the change); the
    // server's word on the new size brings a paint of the whole window.
    int confirmedWidth = -1, confirmedHeight = -1;
    // The software renderer reads the window's size from the server once after each swap,
    // at the first drawing. A size the server took after that reading, but before the paint
    // for it, is drawn into the picture of the earlier size (rows off by the change, the
    // rest of the window left as it was). The first swap after a new size therefore brings
    // one more paint, whose drawing reads the size anew.
    bool paintAfterSwap = false;
    bool framed = false;      // shown once: a manager has framed it
    bool frameShown = false;  // the manager told the frame it gave when it was first shown
    int stateAsks = 0;        // requests to set its state right since it was last mapped
    // The outer rectangle (x, y, width, height) and frame the program last asked the window
    // to have: a manager's notices of earlier requests may still come in after it, and
    // must not decide where the window goes once its frame is known.
    int32_t askedX = 0, askedY = 0, askedWidth = 0, askedHeight = 0;
    FrameExtents askedFrame{};
    // The frame the manager said it would give before the window was first shown.
    bool frameAnswered = false;
    FrameExtents answeredFrame{};
    bool reachWaited = false;    // the manager's framing was waited for to learn the frame's reach
    bool shown = false;          // mapped, by the server's word
    bool movedUnshown = false;   // placed anew while not shown
};

struct Config {
    GLXFBConfig config = nullptr;
    PixelFormatInfo info;
    VisualID visualId = 0;
    int visualDepth = 0;
};

// Motif hints that tell the window manager which decorations to draw.
struct MotifHints {
    unsigned long flags;
    unsigned long functions;
    unsigned long decorations;
    long inputMode;
    unsigned long status;
};

bool IsPopup(const WindowObject& window) {
    if (window.parent != nullptr) return false;
    if ((window.style & kWsPopup) == 0) return false;
    if ((window.style & (kWsCaption | kWsThickFrame | kWsSysMenu)) != 0) return false;
    return (window.exStyle & kWsExNoActivate) != 0 ||
           ((window.exStyle & kWsExToolWindow) != 0 && (window.exStyle & kWsExTopmost) != 0);
}

// A window that is neither a popup nor a child (a dialog's frame, the pages and panels)
// has a title bar with the caption style or without it, as an overlapped window always has
// one: the user moves and closes it there. So has a top-level popup with a sizing frame and
// a system menu (the main window, "Chart Tools"): it draws boxes of its own along its top,
// but only the manager's title bar lets it be moved under every manager (some draw one
// anyway, others would leave the user Alt and a drag).
bool HasTitleBar(const WindowObject& window) {
    if (window.parent == nullptr &&
        (window.style & (kWsThickFrame | kWsSysMenu)) == (kWsThickFrame | kWsSysMenu))
        return true;
    return (window.style & kWsCaption) == kWsCaption || (window.style & (kWsPopup | kWsChild)) == 0;
}

// Both windows lie in the same top-level window of ours.
bool SameTopLevel(Hwnd a, Hwnd b) {
    auto top = [](Hwnd h) {
        for (WindowObject* w = FindWindowObject(h); w != nullptr && w->parent != nullptr; w = FindWindowObject(h))
            h = w->parent;
        return FindWindowObject(h) != nullptr ? h : nullptr;
    };
    const Hwnd ta = top(a);
    return ta != nullptr && ta == top(b);
}

uint32_t MkFromState(unsigned int state) {
    uint32_t mk = 0;
    if (state & ShiftMask) mk |= kMkShift;
    if (state & ControlMask) mk |= kMkControl;
    if (state & Button1Mask) mk |= kMkLButton;
    if (state & Button2Mask) mk |= kMkMButton;
    if (state & Button3Mask) mk |= kMkRButton;
    return mk;
}

class X11Backend final : public WindowBackend {
public:
    explicit X11Backend(Display* display) : display_(display) {
        screen_ = DefaultScreen(display_);
        root_ = RootWindow(display_, screen_);
        XSetErrorHandler(IgnoreXError);
        const char* names[] = {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_WM_NAME", "UTF8_STRING",
                               "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
                               "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_UTILITY",
                               "_MOTIF_WM_HINTS", "_NET_WORKAREA", "_NET_FRAME_EXTENTS",
                               "_NET_ACTIVE_WINDOW", "_NET_WM_STATE", "_NET_WM_STATE_MAXIMIZED_VERT",
                               "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_ICON", "_NET_WM_PID",
                               "_NET_SUPPORTING_WM_CHECK", "_NET_REQUEST_FRAME_EXTENTS",
                               "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER",
                               "_NET_WM_USER_TIME", "WM_TAKE_FOCUS", "_ORVA_TIME_STAMP",
                               "_NET_CLIENT_LIST_STACKING", "_NET_WM_STATE_DEMANDS_ATTENTION", "_NET_SUPPORTED"};
        XInternAtoms(display_, const_cast<char**>(names), kAtomCount, False, atoms_);
        // The root window reports a change of the screen's size (RandR) as its own
        // ConfigureNotify; Xlib's DisplayWidth does not follow, so the size is kept here.
        screenWidth_ = DisplayWidth(display_, screen_);
        screenHeight_ = DisplayHeight(display_, screen_);
        // The root window's properties tell when the window manager restacks the windows.
        XSelectInput(display_, root_, StructureNotifyMask | PropertyChangeMask);
        SelectDevicePresses();
        LoadConfigs();
        PinGlDriver();
    }

    ~X11Backend() override {
        glXMakeCurrent(display_, 0, nullptr);
        for (auto& [context, held] : contexts_) glXDestroyContext(display_, context);
        for (auto& [id, cursor] : cursors_) XFreeCursor(display_, cursor);
        for (auto& [id, colormap] : colormaps_) XFreeColormap(display_, colormap);
        X11ClipboardForget();
        XCloseDisplay(display_);
        if (gX11 == this) gX11 = nullptr;
    }

    Display* display() const { return display_; }

    // The presses the keyboards make (a hand's, or a tool's through XTest), as the server takes
    // them in, wherever the keys go: a press of a key the server already holds (a tool pressing
    // again a key it never let go) makes no key event, as the server goes on repeating the
    // key, and is known by this alone. The server's own repeats make none.
    void SelectDevicePresses() {
        int event = 0, error = 0, major = 2, minor = 2;
        if (!XQueryExtension(display_, "XInputExtension", &xinput_, &event, &error) ||
            XIQueryVersion(display_, &major, &minor) != Success || major * 100 + minor < 201) {
            xinput_ = -1;
            return;
        }
        unsigned char bits[XIMaskLen(XI_RawKeyPress)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
        XISelectEvents(display_, root_, &mask, 1);
    }

    Hwnd FindHwnd(::Window xid) const {
        auto it = byXid_.find(xid);
        return it == byXid_.end() ? nullptr : it->second;
    }

    // ---- Screen ----
    void ScreenSize(int32_t* width, int32_t* height) override {
        *width = screenWidth_;
        *height = screenHeight_;
    }

    Rect WorkArea() override {
        int32_t width = 0, height = 0;
        ScreenSize(&width, &height);
        Rect area{0, 0, width, height};
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, root_, atoms_[kWorkArea], 0, 4, False, XA_CARDINAL, &type,
                               &format, &count, &after, &data) == Success &&
            data != nullptr) {
            if (format == 32 && count >= 4) {
                const long* values = reinterpret_cast<const long*>(data);
                if (values[2] > 0 && values[3] > 0) {
                    area = Rect{static_cast<int32_t>(values[0]), static_cast<int32_t>(values[1]),
                                static_cast<int32_t>(values[0] + values[2]),
                                static_cast<int32_t>(values[1] + values[3])};
                }
            }
            XFree(data);
        }
        return area;
    }

    bool OffersTrueColor() override {
        Visual* visual = DefaultVisual(display_, screen_);
        return visual != nullptr && visual->c_class == TrueColor;
    }

    FrameExtents Frame(const WindowObject& window) override {
        (void)window;
        return FrameExtents{};  // learnt from the window manager once mapped
    }

    // The frame's reach beyond the outer rectangle: the frame window's real geometry less
    // the outer rectangle (client and the frame the manager tells). A manager frames a
    // window a moment after it is mapped: that is waited for once, for as long as it is
    // given to say what frame it would give.
    FrameExtents Reach(WindowObject& window) override {
        auto* native = static_cast<NativeWindow*>(window.native);
        if (native == nullptr || window.parent != nullptr || IsPopup(window)) return FrameExtents{};
        const unsigned long kind = DecorationKind(window);
        if (native->mapped && native->framed) {
            ::Window top = TopOf(native->xid);
            if (top == native->xid && !native->reachWaited &&
                (WindowManagerRunning() || OlderManagerRunning())) {
                native->reachWaited = true;
                const auto giveUp = std::chrono::steady_clock::now() + kFrameAnswerTime;
                while ((top = TopOf(native->xid)) == native->xid &&
                       std::chrono::steady_clock::now() < giveUp)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            native->reachWaited = true;
            ::Window rootReturn = 0, child = 0;
            int fx = 0, fy = 0, cx = 0, cy = 0;
            unsigned fw = 0, fh = 0, border = 0, depth = 0;
            XWindowAttributes client{};
            if (top != 0 && top != native->xid &&
                XGetGeometry(display_, top, &rootReturn, &fx, &fy, &fw, &fh, &border, &depth) &&
                XGetWindowAttributes(display_, native->xid, &client) &&
                XTranslateCoordinates(display_, native->xid, root_, 0, 0, &cx, &cy, &child)) {
                FrameExtents frame = window.frame;
                ReadExtents(native->xid, &frame);
                auto side = [](long value) {
                    return static_cast<int32_t>(std::clamp(value, 0l, 100l));
                };
                const long right = long{fx} + fw + 2 * long{border},
                           bottom = long{fy} + fh + 2 * long{border};
                const FrameExtents reach{side(long{cx} - frame.left - fx),
                                         side(long{cy} - frame.top - fy),
                                         side(right - (long{cx} + client.width + frame.right)),
                                         side(bottom - (long{cy} + client.height + frame.bottom))};
                reachSeen_[kind] = reach;
                reachSeenLast_ = reach;
                return reach;
            }
            if (top == native->xid) return FrameExtents{};  // not framed: nothing reaches beyond it
        }
        auto seen = reachSeen_.find(kind);
        return seen != reachSeen_.end() ? seen->second : reachSeenLast_;
    }

    // ---- Windows ----
    bool CreateNative(WindowObject& window) override {
        const Config* config = ConfigOf(window.pixelFormat != 0 ? window.pixelFormat : defaultFormat_);
        if (config == nullptr) return false;
        auto* native = new NativeWindow;
        window.native = native;
        if (!MakeXWindow(window, *config)) {
            delete native;
            window.native = nullptr;
            return false;
        }
        return true;
    }

    void DestroyNative(WindowObject& window) override {
        auto* native = static_cast<NativeWindow*>(window.native);
        if (native == nullptr) return;
        if (glXGetCurrentDrawable() == native->xid) glXMakeCurrent(display_, 0, nullptr);
        if (pendingFocus_ == native->xid) pendingFocus_ = 0;
        WithFocusCheck(window, [&] {
            byXid_.erase(native->xid);
            XDestroyWindow(display_, native->xid);
            XFlush(display_);
        });
        delete native;
        window.native = nullptr;
    }

    void SetVisible(WindowObject& window, bool visible) override {
        auto* native = static_cast<NativeWindow*>(window.native);
        if (native == nullptr) return;
        if (!visible && native->mapped) ++native->pendingUnmaps;
        native->mapped = visible;
        if (!visible && pendingFocus_ == native->xid) pendingFocus_ = 0;
        if (visible) {
            // A window manager forgets a window's kind and state when it is withdrawn:
            // they are said again before each map, with the time of the user's last act,
            // which tells the manager that the user asked for this window.
            if (window.parent == nullptr) {
                SetWindowKind(window);
                if (lastUserTime_ != 0) {
                    const long time = static_cast<long>(lastUserTime_);
                    XChangeProperty(display_, native->xid, atoms_[kUserTime], XA_CARDINAL, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(&time), 1);
                }
            }
            native->stateAsks = 0;
            native->reachWaited = false;  // framed anew
            XMapWindow(display_, native->xid);
            if (window.parent == nullptr && !native->framed) {
                native->framed = true;
                LearnFrameFromParent(window);
                LearnFrameWhenShown(window);
            }
        } else if (window.parent == nullptr) {
            WithFocusCheck(window, [&] { XWithdrawWindow(display_, native->xid, screen_); });
        } else {
            XUnmapWindow(display_, native->xid);
        }
        XFlush(display_);
    }

    // A window mapped again before the manager took in its withdrawal may be left
    // withdrawn by it, or, mapped while still in the manager's frame, be handed back to the
    // root window shown but no longer managed (jwm: a page without frame, state or place
    // in the task bar's list): the manager's word (its WM_STATE going) and the window's
    // return to the root window are waited for first.
    void Remap(WindowObject& window) override {
        auto* native = static_cast<NativeWindow*>(window.native);
        if (native == nullptr || !native->mapped) return;
        SetVisible(window, false);
        LetScreenGo();
        const Atom wmState = XInternAtom(display_, "WM_STATE", False);
        const auto giveUp = std::chrono::steady_clock::now() + kFrameAnswerTime;
        while (WindowManagerRunning() && std::chrono::steady_clock::now() < giveUp) {
            const std::vector<long> state = Items(native->xid, wmState, wmState, 1);
            if ((state.empty() || state[0] == WithdrawnState) && TopOf(native->xid) == native->xid) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        SetVisible(window, true);
    }

    void SetGeometry(WindowObject& window) override {
        auto* native = static_cast<NativeWindow*>(window.native);
        if (native == nullptr) return;
        const Point at = PlaceAsked(window);
        XMoveResizeWindow(display_, native->xid, at.x, at.y, static_cast<unsigned>(std::max(1, window.ClientWidth())),
                          static_cast<unsigned>(std::max(1, window.ClientHeight())));
        NoteAsked(window);
        if (!native->shown) native->movedUnshown = true;
        if (window.parent == nullptr) SetSizeHints(window);
        RebindResized(*native);
        XFlush(display_);
    }

    // The software renderer reads a drawable's size when the context moves to it from
    // another drawable and after each swap, not when the window is sized: a window sized
    // while the current context is on it (a page sized for its rows and painted at once)
    // would be drawn into a picture of its old size, its rows off by the change, until a
    // later frame. The context goes to another window of the same visual and back after
    // the resize request, and reads the size the server has by then, the new one.
    void RebindResized(const NativeWindow& native) {
        if (glXGetCurrentDrawable() != native.xid) return;
        GLXContext context = glXGetCurrentContext();
        if (context == nullptr) return;
        for (const auto& [xid, hwnd] : byXid_) {
            const WindowObject* other = xid != native.xid ? FindWindowObject(hwnd) : nullptr;
            const auto* otherNative = other != nullptr ? static_cast<const NativeWindow*>(other->native) : nullptr;
            if (otherNative == nullptr || otherNative->visualId != native.visualId) continue;
            if (glXMakeCurrent(display_, xid, context) == True) break;
        }
        glXMakeCurrent(display_, native.xid, context);
    }

    void Restack(WindowObject& window, bool top) override {
        auto* native = static_cast<NativeWindow*>(window.native);
        if (native == nullptr) return;
        if (top) {
            XRaiseWindow(display_, native->xid);
        } else {
            XLowerWindow(display_, native->xid);
        }
        XFlush(display_);
    }

    void RestackBelow(WindowObject& window, WindowObject& above) override {
        auto* native = static_cast<NativeWindow*>(window.native);
        auto* sibling = static_cast<NativeWindow*>(above.native);
        if (native == nullptr || sibling == nullptr) return;
        XWindowChanges changes{};
        changes.sibling = sibling->xid;
        changes.stack_mode = Below;
        // Under a window manager the two are not siblings (each sits in its frame): the
        // request then goes to the manager.
        XReconfigureWMWindow(display_, native->xid, screen_, CWSibling | CWStackMode, &changes);
        XFlush(display_);
    }

    // Asks the window manager to activate the window, as a program does for a window the
    // user opened (source 1, the time of the user's last act), and moves the keyboard focus
    // to it. A window not viewable yet (its map still on its way through the manager) gets
    // both once it is: managers drop a request for a window they have not framed yet, and
    // one whose focus follows the pointer leaves the keys where the pointer is.
    void Activate(WindowObject& window) override {
        auto* native = static_cast<NativeWindow*>(window.native);
        if (native == nullptr || IsPopup(window)) return;
        AskActivation(native->xid);
        pendingFocus_ = 0;  // the last window asked for is the one that gets the keys
        if (Viewable(native->xid)) {
            FocusNow(native->xid);
        } else {
            pendingFocus_ = native->xid;
        }
        XFlush(display_);
    }

    void SetIcon(WindowObject& window, int resourceId) override {
        auto* native = static_cast<NativeWindow*>(window.native);
        std::vector<uint32_t> data;
        if (native == nullptr || !WindowIconData(resourceId, &data)) return;
        // Format-32 properties travel as longs on the client side.
        std::vector<unsigned long> cardinals(data.begin(), data.end());
        XChangeProperty(display_, native->xid, atoms_[kNetWmIcon], XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(cardinals.data()),
                        static_cast<int>(cardinals.size()));
        XFlush(display_);
    }

    void SetTitle(WindowObject& window, const std::string& utf8) override {
        auto* native = static_cast<NativeWindow*>(window.native);
        if (native == nullptr) return;
        XChangeProperty(display_, native->xid, atoms_[kNetWmName], atoms_[kUtf8String], 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
        std::string plain;
        for (char c : window.title) plain.push_back(static_cast<unsigned char>(c) < 0x80 ? c : '?');
        XStoreName(display_, native->xid, plain.c_str());
        XFlush(display_);
    }

    void StyleChanged(WindowObject& window) override {
        if (window.parent == nullptr) {
            SetTransientFor(window);
            SetDecorations(window);
            SetSizeHints(window);
            XFlush(display_);
        }
    }

    bool Iconify(WindowObject& window) override {
        auto* native = static_cast<NativeWindow*>(window.native);
        if (native == nullptr || window.parent != nullptr) return false;
        // Only a window manager turns a window into an icon: on a bare server the request
        // would go unheard and the window stay on the screen.
        if (!WindowManagerRunning() && !OlderManagerRunning()) return false;
        XIconifyWindow(display_, native->xid, screen_);
        XFlush(display_);
        return true;
    }

    void SetSizeLimits(WindowObject& window) override {
        if (window.parent != nullptr) return;
        SetSizeHints(window);
        XFlush(display_);
    }

    void DefinePixmapCursor(int cursorId, const CursorImage& image) override {
        (void)image;
        auto it = cursors_.find(cursorId);
        if (it == cursors_.end()) return;
        XFreeCursor(display_, it->second);
        cursors_.erase(it);
    }

    void ShowCursor(WindowObject* window, int cursorId) override {
        if (window == nullptr) return;
        auto* native = static_cast<NativeWindow*>(window->native);
        if (native == nullptr) return;
        if (cursorId == 0) {
            XUndefineCursor(display_, native->xid);
        } else {
            XDefineCursor(display_, native->xid, CursorFor(cursorId));
        }
        XFlush(display_);
    }

    bool GrabPointer(WindowObject& window) override {
        auto* native = static_cast<NativeWindow*>(window.native);
        if (native == nullptr) return false;
        grabSerial_ = NextRequest(display_);
        int result = XGrabPointer(display_, native->xid, False,
                                  ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                                  GrabModeAsync, 0, 0, CurrentTime);
        XFlush(display_);
        return result == GrabSuccess;
    }

    void UngrabPointer() override {
        XUngrabPointer(display_, CurrentTime);
        XFlush(display_);
    }

    Point PointerPosition() override {
        ::Window rootReturn = 0, child = 0;
        int rootX = 0, rootY = 0, winX = 0, winY = 0;
        unsigned int mask = 0;
        if (XQueryPointer(display_, root_, &rootReturn, &child, &rootX, &rootY, &winX, &winY, &mask)) {
            return Point{rootX, rootY};
        }
        return LastPointerPosition();
    }

    bool WarpPointer(WindowObject& window, Point client, Point* screen, const Point* from) override {
        auto* native = static_cast<NativeWindow*>(window.native);
        if (native == nullptr || !native->mapped) return false;
        ::Window rootReturn = 0, child = 0;
        int rootX = 0, rootY = 0, winX = 0, winY = 0;
        unsigned int mask = 0;
        // Only a pointer over the window itself is moved: not one on another screen,
        // over a child window or outside the window.
        if (!XQueryPointer(display_, native->xid, &rootReturn, &child, &rootX, &rootY, &winX, &winY, &mask))
            return false;
        if (child != 0 || winX < 0 || winY < 0 || winX >= window.ClientWidth() || winY >= window.ClientHeight()) return false;
        if (from != nullptr && (winX != from->x || winY != from->y)) return false;
        ::Window unused = 0;
        int toX = 0, toY = 0;
        if (!XTranslateCoordinates(display_, native->xid, root_, client.x, client.y, &toX, &toY, &unused))
            return false;
        if (from == nullptr) {
            XWarpPointer(display_, 0, root_, 0, 0, 0, 0, toX, toY);
            XFlush(display_);
        } else {
            // The server moves it only if it still lies at `from` when the request comes
            // (the server takes the place's far edges in: within a pixel of it).
            XWarpPointer(display_, native->xid, root_, from->x, from->y, 1, 1, toX, toY);
            if (!XQueryPointer(display_, root_, &rootReturn, &child, &rootX, &rootY, &winX, &winY, &mask) ||
                rootX != toX || rootY != toY)
                return false;
        }
        if (screen != nullptr) *screen = Point{toX, toY};
        return true;
    }

    int EventFd() override { return ConnectionNumber(display_); }

    void Pump() override {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            Translate(event);
        }
        XFlush(display_);
    }

    // ---- GL ----
    int ChoosePixelFormat(const PixelFormatRequest& request) override {
        int best = 0;
        long bestScore = 0;
        int defaultDepth = DefaultDepth(display_, screen_);
        for (size_t i = 0; i < configs_.size(); ++i) {
            const PixelFormatInfo& info = configs_[i].info;
            if (info.doubleBuffer != request.doubleBuffer) continue;
            if (info.alphaBits < request.alphaBits || info.colorBits < request.colorBits ||
                info.depthBits < request.depthBits || info.stencilBits < request.stencilBits) {
                continue;
            }
            long score = 4L * (info.colorBits - request.colorBits) + (info.alphaBits - request.alphaBits) +
                         (info.depthBits - request.depthBits) + (info.stencilBits - request.stencilBits);
            if (configs_[i].visualDepth != defaultDepth) score += 1000;
            if (best == 0 || score < bestScore) {
                best = static_cast<int>(i) + 1;
                bestScore = score;
            }
        }
        return best;
    }

    bool DescribePixelFormat(int format, PixelFormatInfo* info) override {
        const Config* config = ConfigOf(format);
        if (config == nullptr) return false;
        *info = config->info;
        return true;
    }

    bool SetPixelFormat(WindowObject& window, int format) override {
        const Config* config = ConfigOf(format);
        auto* native = static_cast<NativeWindow*>(window.native);
        if (config == nullptr || native == nullptr) return false;
        if (native->visualId == config->visualId) return true;
        if (native->mapped) return false;
        // The visual is fixed when an X window is made: make it again with this one.
        byXid_.erase(native->xid);
        XDestroyWindow(display_, native->xid);
        if (!MakeXWindow(window, *config)) return false;
        if (!window.title.empty()) SetTitle(window, ProgramTextToUtf8(window.title));
        return true;
    }

    // Every window of one pixel format draws through one context, which the toolkit makes
    // current on each window's surface in turn (keeping each window's viewport and
    // matrices): a context of the software renderer holds megabytes of its own (its
    // binning scenes, and the shader variants it compiles for the draws made in it), and
    // the program's windows, panels and menus made eighteen of them at start, about half
    // of its memory before any file was opened. Each call counts a reference, which
    // DeleteContext gives back.
    // A large window (the main window) has a context of its own, though: when a context
    // comes to a surface from another, the renderer reads the whole window back from the
    // server into a new shared-memory image before its next draw, tens of milliseconds for
    // a window of a million pixels, paid again on each repaint that follows one of another
    // window; the small windows that share a context pay in proportion to their size. One
    // more context costs the program about ten megabytes.
    static constexpr int64_t kOwnContextArea = 400000;
    GlContext CreateContext(WindowObject& window) override {
        const Config* config = ConfigOf(window.pixelFormat);
        if (config == nullptr) return nullptr;
        const bool own = int64_t{window.ClientWidth()} * window.ClientHeight() >= kOwnContextArea;
        for (auto& [context, held] : contexts_) {
            if (!own && !held.own && held.config == config->config) {
                ++held.references;
                return reinterpret_cast<GlContext>(context);
            }
        }
        GLXContext share = contexts_.empty() ? nullptr : contexts_.begin()->first;
        GLXContext context = glXCreateNewContext(display_, config->config, GLX_RGBA_TYPE, share, True);
        if (context == nullptr && share != nullptr) {
            context = glXCreateNewContext(display_, config->config, GLX_RGBA_TYPE, nullptr, True);
        }
        if (context == nullptr) return nullptr;
        contexts_[context] = HeldContext{config->config, 1, own};
        return reinterpret_cast<GlContext>(context);
    }

    bool MakeCurrent(WindowObject* window, GlContext context) override {
        if (context == nullptr) return glXMakeCurrent(display_, 0, nullptr) == True;
        auto glx = reinterpret_cast<GLXContext>(context);
        if (contexts_.count(glx) == 0 || window == nullptr) return false;
        auto* native = static_cast<NativeWindow*>(window->native);
        if (native == nullptr) return false;
        if (glXGetCurrentContext() == glx && glXGetCurrentDrawable() == native->xid) return true;
        return glXMakeCurrent(display_, native->xid, glx) == True;
    }

    GlContext CurrentContext() override { return reinterpret_cast<GlContext>(glXGetCurrentContext()); }

    Hwnd CurrentWindow() override {
        if (glXGetCurrentContext() == nullptr) return nullptr;
        auto it = byXid_.find(glXGetCurrentDrawable());
        return it != byXid_.end() ? it->second : nullptr;
    }

    void DeleteContext(GlContext context) override {
        auto glx = reinterpret_cast<GLXContext>(context);
        auto found = contexts_.find(glx);
        if (found == contexts_.end() || --found->second.references > 0) return;
        contexts_.erase(found);
        if (glXGetCurrentContext() == glx) glXMakeCurrent(display_, 0, nullptr);
        glXDestroyContext(display_, glx);
    }

    bool SwapBuffers(WindowObject& window) override {
        auto* native = static_cast<NativeWindow*>(window.native);
        if (native == nullptr) return false;
        glXSwapBuffers(display_, native->xid);
        if (native->paintAfterSwap) {
            native->paintAfterSwap = false;
            if (auto it = byXid_.find(native->xid); it != byXid_.end()) InvalidateRect(it->second);
        }
        // The software renderer puts the picture as an X request that waits in the buffer
        // until the next flush: sent now, it is on screen while the program goes on with
        // longer work (the preview of a large frame) before it reads its queue again.
        XFlush(display_);
        return true;
    }

    void* GetProcAddress(const char* name) override {
        return reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
    }

    void HoldScreen(bool hold) override {
        if (hold) {
            XGrabServer(display_);
        } else {
            XUngrabServer(display_);
            XFlush(display_);
        }
    }

private:
    enum {
        kWmProtocols, kWmDeleteWindow, kNetWmName, kUtf8String, kWindowType, kTypeNormal, kTypeDialog,
        kTypeUtility, kMotifHints, kWorkArea, kFrameExtents, kActiveWindow, kNetWmState, kMaxVert,
        kMaxHorz, kNetWmIcon, kNetWmPid, kWmCheck, kRequestFrameExtents, kSkipTaskbar, kSkipPager, kUserTime,
        kTakeFocus, kTimeStamp, kStacking, kDemandsAttention, kSupported, kAtomCount
    };

    const Config* ConfigOf(int format) const {
        if (format <= 0 || static_cast<size_t>(format) > configs_.size()) return nullptr;
        return &configs_[static_cast<size_t>(format) - 1];
    }

    bool SoftwareRenderer() {
        if (const char* software = std::getenv("LIBGL_ALWAYS_SOFTWARE")) {
            if (*software != '\0' && std::strcmp(software, "0") != 0) return true;
        }
        using QueryRenderer = Bool (*)(Display*, int, int, int, unsigned int*);
        auto query = reinterpret_cast<QueryRenderer>(
            glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXQueryRendererIntegerMESA")));
        if (query != nullptr) {
            unsigned int accelerated = 1;
            constexpr int kRendererAccelerated = 0x8186;
            if (query(display_, screen_, 0, kRendererAccelerated, &accelerated)) return accelerated == 0;
        }
        return false;
    }

    void LoadConfigs() {
        int count = 0;
        GLXFBConfig* list = glXGetFBConfigs(display_, screen_, &count);
        if (list == nullptr) return;
        bool software = SoftwareRenderer();
        for (int i = 0; i < count; ++i) {
            auto attribute = [&](int name) {
                int value = 0;
                glXGetFBConfigAttrib(display_, list[i], name, &value);
                return value;
            };
            if ((attribute(GLX_RENDER_TYPE) & GLX_RGBA_BIT) == 0) continue;
            if ((attribute(GLX_DRAWABLE_TYPE) & GLX_WINDOW_BIT) == 0) continue;
            if (!attribute(GLX_X_RENDERABLE)) continue;
            XVisualInfo* visual = glXGetVisualFromFBConfig(display_, list[i]);
            if (visual == nullptr) continue;
            bool trueColour = visual->c_class == TrueColor;
            Config config;
            config.config = list[i];
            config.visualId = visual->visualid;
            config.visualDepth = visual->depth;
            XFree(visual);
            if (!trueColour) continue;
            PixelFormatInfo& info = config.info;
            info.redBits = attribute(GLX_RED_SIZE);
            info.greenBits = attribute(GLX_GREEN_SIZE);
            info.blueBits = attribute(GLX_BLUE_SIZE);
            info.alphaBits = attribute(GLX_ALPHA_SIZE);
            info.colorBits = attribute(GLX_BUFFER_SIZE);
            info.depthBits = attribute(GLX_DEPTH_SIZE);
            info.stencilBits = attribute(GLX_STENCIL_SIZE);
            info.doubleBuffer = attribute(GLX_DOUBLEBUFFER) != 0;
            info.generic = software || attribute(GLX_CONFIG_CAVEAT) == GLX_SLOW_CONFIG;
            info.rgba = true;
            configs_.push_back(config);
        }
        XFree(list);
        // The visual every window starts with: the first hit of the usual search.
        for (int alpha : {8, 0}) {
            for (int colour : {32, 24, 16}) {
                for (int stencil : {8, 0}) {
                    for (int depth : {32, 24, 16, 8}) {
                        if (defaultFormat_ != 0) return;
                        defaultFormat_ = ChoosePixelFormat(PixelFormatRequest{alpha, colour, depth, stencil, true});
                    }
                }
            }
        }
        if (defaultFormat_ == 0 && !configs_.empty()) defaultFormat_ = 1;
    }

    Colormap ColormapFor(Visual* visual, VisualID id) {
        // On the screen's own visual the screen's colormap serves: a window with a colormap
        // of its own over another such window is shown black by screen readers that read
        // window by window (xwd), and nothing is gained by the copy.
        if (visual == DefaultVisual(display_, screen_)) return DefaultColormap(display_, screen_);
        auto it = colormaps_.find(id);
        if (it != colormaps_.end()) return it->second;
        Colormap colormap = XCreateColormap(display_, root_, visual, AllocNone);
        colormaps_[id] = colormap;
        return colormap;
    }

    ::Cursor CursorFor(int id) {
        auto it = cursors_.find(id);
        if (it != cursors_.end()) return it->second;
        ::Cursor cursor = 0;
        if (const CursorImage* picture = PixmapCursorImage(id)) cursor = MakePixmapCursor(*picture);
        if (cursor == 0) cursor = XCreateFontCursor(display_, CursorFontShape(id));
        cursors_[id] = cursor;
        return cursor;
    }

    // A cursor from a one-bit picture and its mask: black where the picture is set, white
    // elsewhere inside the mask. 0 when the server cannot make it.
    ::Cursor MakePixmapCursor(const CursorImage& picture) {
        if (!picture.Valid()) return 0;
        const auto w = static_cast<unsigned int>(picture.width), h = static_cast<unsigned int>(picture.height);
        Pixmap source = XCreateBitmapFromData(display_, root_, reinterpret_cast<const char*>(picture.bits.data()), w, h);
        Pixmap mask = XCreateBitmapFromData(display_, root_, reinterpret_cast<const char*>(picture.mask.data()), w, h);
        ::Cursor cursor = 0;
        if (source != 0 && mask != 0) {
            XColor black{}, white{};
            white.red = white.green = white.blue = 0xFFFF;
            black.flags = white.flags = DoRed | DoGreen | DoBlue;
            cursor = XCreatePixmapCursor(display_, source, mask, &black, &white,
                                         static_cast<unsigned int>(picture.hotX),
                                         static_cast<unsigned int>(picture.hotY));
        }
        if (source != 0) XFreePixmap(display_, source);
        if (mask != 0) XFreePixmap(display_, mask);
        return cursor;
    }

    bool MakeXWindow(WindowObject& window, const Config& config) {
        auto* native = static_cast<NativeWindow*>(window.native);
        XVisualInfo* visual = glXGetVisualFromFBConfig(display_, config.config);
        if (visual == nullptr) return false;
        ::Window parentX = root_;
        if (window.parent != nullptr) {
            WindowObject* parent = FindWindowObject(window.parent);
            auto* parentNative = parent == nullptr ? nullptr : static_cast<NativeWindow*>(parent->native);
            if (parentNative == nullptr) {
                XFree(visual);
                return false;
            }
            parentX = parentNative->xid;
        }
        XSetWindowAttributes attributes{};
        attributes.background_pixmap = 0;
        attributes.border_pixel = 0;
        attributes.colormap = ColormapFor(visual->visual, visual->visualid);
        attributes.event_mask = ExposureMask | StructureNotifyMask | FocusChangeMask | ButtonPressMask |
                                ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask |
                                KeyPressMask | KeyReleaseMask | KeymapStateMask | PropertyChangeMask;
        attributes.override_redirect = IsPopup(window) ? True : False;
        unsigned long mask = CWBackPixmap | CWBorderPixel | CWColormap | CWEventMask | CWOverrideRedirect;
        native->xid = XCreateWindow(display_, parentX, PlaceAsked(window).x, PlaceAsked(window).y,
                                    static_cast<unsigned>(std::max(1, window.ClientWidth())),
                                    static_cast<unsigned>(std::max(1, window.ClientHeight())), 0, visual->depth,
                                    InputOutput, visual->visual, mask, &attributes);
        native->visual = visual->visual;
        native->depth = visual->depth;
        native->visualId = visual->visualid;
        XFree(visual);
        if (native->xid == 0) return false;
        native->confirmedWidth = std::max(1, window.ClientWidth());
        native->confirmedHeight = std::max(1, window.ClientHeight());
        NoteAsked(window);
        byXid_[native->xid] = HwndFromId(window.id);
        if (window.parent == nullptr) {
            // The window takes the focus itself when the manager offers it (WM_TAKE_FOCUS), so
            // that a window waiting on a dialog hands it on to the dialog.
            Atom protocols[] = {atoms_[kWmDeleteWindow], atoms_[kTakeFocus]};
            XSetWMProtocols(display_, native->xid, protocols, 2);
            // The program's name and class, as task bars that group windows by their class
            // (jwm) label the group: not the toolkit's name for its kind of window.
            XClassHint classHint;
            classHint.res_name = const_cast<char*>("orva");
            classHint.res_class = const_cast<char*>("Orva");
            XSetClassHint(display_, native->xid, &classHint);
            XWMHints hints{};
            hints.flags = InputHint | StateHint;
            hints.input = (window.exStyle & kWsExNoActivate) != 0 ? False : True;
            hints.initial_state = NormalState;
            XSetWMHints(display_, native->xid, &hints);
            // Window managers (and anything that must tell one run of the program from the
            // next on the same display) find the process behind a window through its pid.
            const long pid = static_cast<long>(getpid());
            XChangeProperty(display_, native->xid, atoms_[kNetWmPid], XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&pid), 1);
            SetWindowKind(window);
            SetDecorations(window);
            SetSizeHints(window);
            if (!IsPopup(window)) LearnFrameBeforeMap(window);
        }
        XFlush(display_);
        return true;
    }

    // What kind of window it is, for the window manager: transient for its owner; a tool
    // window a utility, an owned or dialog-framed one a dialog; and a window of the
    // program's own pages (an owned window without a title bar) is a part of the window
    // that owns it: the desktop's task bar, pager and window switcher list the owner alone.
    void SetWindowKind(const WindowObject& window) {
        auto* native = static_cast<NativeWindow*>(window.native);
        if (native == nullptr || window.parent != nullptr) return;
        SetTransientFor(window);
        Atom type = atoms_[kTypeNormal];
        if ((window.exStyle & kWsExToolWindow) != 0) {
            type = atoms_[kTypeUtility];
        } else if (window.owner != nullptr || (window.style & kWsCaption) == kWsDlgFrame) {
            type = atoms_[kTypeDialog];
        }
        XChangeProperty(display_, native->xid, atoms_[kWindowType], XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&type), 1);
        if (!PartOfOwner(window)) return;
        const Atom states[] = {atoms_[kSkipTaskbar], atoms_[kSkipPager]};
        XChangeProperty(display_, native->xid, atoms_[kNetWmState], XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(states), 2);
    }

    static bool PartOfOwner(const WindowObject& window) {
        return window.owner != nullptr && (window.style & kWsCaption) != kWsCaption;
    }

    // A shown window that is a part of its owner keeps out of the task bar and the pager,
    // and never asks for the user's attention. A manager that gives no focus to a window
    // mapped over an inactive one marks it so (icewm, for a page transient for "Chart
    // Tools" while the main window is active), listing it in its task bar; one that drops
    // a window's state when it is withdrawn may do so after the window was mapped anew
    // (fluxbox), when the state said before the map is gone. The manager is asked to set
    // the state right again.
    // A few requests at most for each map: a manager that keeps no such state must not be
    // asked over and over.
    void KeepStateOfPart(const WindowObject& window, ::Window xid) {
        auto* native = static_cast<NativeWindow*>(window.native);
        if (window.parent != nullptr || !PartOfOwner(window) || !window.visible || native == nullptr ||
            !native->mapped || native->stateAsks >= 4)
            return;
        // The state is read as it stands now: notices of it queued behind this one say
        // nothing more, and each would ask again (a burst of them used up the requests).
        XEvent queued;
        struct Notice {
            ::Window xid;
            Atom atom;
        } notice{xid, atoms_[kNetWmState]};
        auto sameNotice = [](Display*, XEvent* e, XPointer arg) -> Bool {
            const auto* n = reinterpret_cast<const Notice*>(arg);
            return e->type == PropertyNotify && e->xproperty.window == n->xid && e->xproperty.atom == n->atom;
        };
        while (XCheckIfEvent(display_, &queued, sameNotice, reinterpret_cast<XPointer>(&notice))) {
        }
        bool marked = false, skipsTaskbar = false, skipsPager = false;
        for (const long item : Items(xid, atoms_[kNetWmState], XA_ATOM, 32)) {
            const auto state = static_cast<Atom>(item);
            marked |= state == atoms_[kDemandsAttention];
            skipsTaskbar |= state == atoms_[kSkipTaskbar];
            skipsPager |= state == atoms_[kSkipPager];
        }
        // One state a request: some managers read only the first.
        auto ask = [&](long action, Atom state) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = xid;
            event.xclient.message_type = atoms_[kNetWmState];
            event.xclient.format = 32;
            event.xclient.data.l[0] = action;  // 0 remove, 1 add
            event.xclient.data.l[1] = static_cast<long>(state);
            event.xclient.data.l[3] = 1;  // from an application
            XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        };
        // A state the manager does not keep (fluxbox has no pager state) is not asked for:
        // each notice would ask again, and use up the requests.
        skipsPager = skipsPager || !ManagerSupports(atoms_[kSkipPager]);
        if (!marked && skipsTaskbar && skipsPager) return;
        ++native->stateAsks;
        if (marked) ask(0, atoms_[kDemandsAttention]);
        if (!skipsTaskbar) ask(1, atoms_[kSkipTaskbar]);
        if (!skipsPager) ask(1, atoms_[kSkipPager]);
        XFlush(display_);
    }

    // The items (at most `most`) of a window's property of 32-bit items of that type; none
    // when it is not there.
    std::vector<long> Items(::Window w, Atom property, Atom type, long most) {
        std::vector<long> items;
        Atom got = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, w, property, 0, most, False, type, &got, &format, &count, &after, &data) ==
                Success &&
            data != nullptr && format == 32)
            items.assign(reinterpret_cast<const long*>(data), reinterpret_cast<const long*>(data) + count);
        if (data != nullptr) XFree(data);
        return items;
    }

    // Whether the running manager lists the hint among those it supports. The list is read
    // once, and again after the root's notice that it changed (another manager).
    bool ManagerSupports(Atom hint) {
        if (!supportedRead_) {
            supported_ = Items(root_, atoms_[kSupported], XA_ATOM, 4096);
            supportedRead_ = true;
        }
        return std::find(supported_.begin(), supported_.end(), static_cast<long>(hint)) != supported_.end();
    }

    // Managers keep a transient window above the one it is transient for: a window that
    // must stand above another of its owner's windows too is made transient for that one
    // while it is shown.
    void SetTransientFor(const WindowObject& window) {
        auto* native = static_cast<NativeWindow*>(window.native);
        if (native == nullptr || window.parent != nullptr) return;
        const WindowObject* over = FindWindowObject(window.stackAbove);
        if (over == nullptr || !over->visible || over->native == nullptr) over = FindWindowObject(window.owner);
        if (over != nullptr && over->native != nullptr)
            XSetTransientForHint(display_, native->xid, static_cast<NativeWindow*>(over->native)->xid);
    }

    bool Viewable(::Window xid) {
        XWindowAttributes attributes;
        return XGetWindowAttributes(display_, xid, &attributes) && attributes.map_state == IsViewable;
    }

    // Asks the manager to activate the window, unless the keyboard is in one of our windows
    // already: the focus then moves between our own windows by the program's own request
    // (FocusNow), and a manager that holds back what programs ask for (icewm by default)
    // would only mark the window as asking for attention, listing it in its task bar.
    void AskActivation(::Window xid) {
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        if (FindHwnd(focus) != nullptr) return;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = xid;
        event.xclient.message_type = atoms_[kActiveWindow];
        event.xclient.format = 32;
        event.xclient.data.l[0] = 1;  // from an application
        event.xclient.data.l[1] = static_cast<long>(lastUserTime_ != 0 ? lastUserTime_ : CurrentTime);
        event.xclient.data.l[2] = 0;  // none of ours is active
        XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    }

    // Gives the viewable window the keyboard focus, with the server's time now: a focus
    // change the manager made after the user's last act would make an older time void.
    void FocusNow(::Window xid) {
        if (pendingFocus_ == xid) pendingFocus_ = 0;
        XSetInputFocus(display_, xid, RevertToParent, ServerTime(xid));
        given_ = KeysGiven{xid, PointerPosition(), userActs_, std::chrono::steady_clock::now(), 0};
    }

    // The window the program last gave the keys, and the pointer's place and the count of
    // the user's presses then. A manager whose focus follows the pointer gives the keys to
    // the window the pointer is over whenever the stacking puts another window under it:
    // raising a window with the windows kept above it (a hand-over brings the main window
    // to the front, and "Chart Tools" standing over it comes back over it) or showing a
    // page takes the keys from the window just given them, to the window the pointer
    // happens to be over, though the user did nothing. Such a change, made a short while
    // after the program gave the keys, with the pointer where it was and no press since, is
    // undone.
    struct KeysGiven {
        ::Window xid = 0;
        Point pointer{};
        unsigned long acts = 0;
        std::chrono::steady_clock::time_point at{};
        int takenBack = 0;
    };
    static constexpr std::chrono::milliseconds kKeysKeptTime{3000};

    void KeepKeysGiven(::Window to) {
        KeysGiven& g = given_;
        // A window the program asked to activate since, not shown yet, gets them once shown.
        if (pendingFocus_ != 0) return;
        if (g.xid == 0 || to == g.xid || g.takenBack >= 4 || g.acts != userActs_ ||
            std::chrono::steady_clock::now() - g.at > kKeysKeptTime || FindHwnd(g.xid) == nullptr || !Viewable(g.xid))
            return;
        const Point now = PointerPosition();
        if (now.x != g.pointer.x || now.y != g.pointer.y) return;
        XSetInputFocus(display_, g.xid, RevertToParent, ServerTime(g.xid));
        ++g.takenBack;
    }

    // Waits a while (as long as a manager is given to answer) for the window's event of
    // that type (for a property's notice, of that property), taken off the queue; false
    // when none came.
    bool AwaitEvent(int type, ::Window xid, Atom atom, XEvent* out) {
        // The manager answers only while the display is not held for a group of swaps.
        LetScreenGo();
        struct Wanted {
            int type;
            ::Window xid;
            Atom atom;
        } wanted{type, xid, atom};
        auto matches = [](Display*, XEvent* event, XPointer arg) -> Bool {
            const auto* w = reinterpret_cast<const Wanted*>(arg);
            if (event->type != w->type) return False;
            if (w->type == PropertyNotify) return event->xproperty.window == w->xid && event->xproperty.atom == w->atom;
            return event->xany.window == w->xid;
        };
        const auto giveUp = std::chrono::steady_clock::now() + kFrameAnswerTime;
        while (!XCheckIfEvent(display_, out, matches, reinterpret_cast<XPointer>(&wanted))) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(std::min<int64_t>(left.count(), 50)));
        }
        return true;
    }

    // The server's time, read from the notice of an empty change of a property of ours on
    // the window; CurrentTime when the notice does not come.
    Time ServerTime(::Window xid) {
        XChangeProperty(display_, xid, atoms_[kTimeStamp], XA_STRING, 8, PropModeAppend, nullptr, 0);
        XFlush(display_);
        XEvent answer;
        if (!AwaitEvent(PropertyNotify, xid, atoms_[kTimeStamp], &answer)) return CurrentTime;
        return answer.xproperty.time;
    }

    // A window that was to be activated when shown, now viewable: asked for again and
    // given the focus, unless another of ours was activated since.
    void FocusIfPending(::Window xid) {
        if (pendingFocus_ != xid || !Viewable(xid)) return;
        AskActivation(xid);
        FocusNow(xid);
        XFlush(display_);
    }

    // The window that takes the focus the manager offers to `hwnd`: the window itself, or,
    // while it is disabled behind a dialog, the last shown enabled window it owns.
    ::Window TakeFocusTarget(Hwnd hwnd, ::Window xid) {
        WindowObject* window = FindWindowObject(hwnd);
        if (window == nullptr || window->enabled) return xid;
        for (const auto& [otherXid, other] : byXid_) {
            WindowObject* owned = FindWindowObject(other);
            if (owned != nullptr && owned->owner == hwnd && owned->parent == nullptr && owned->visible &&
                owned->enabled && Viewable(otherXid))
                xid = otherXid;
        }
        return xid;
    }

    // The window manager that runs on the screen now: its check window, which names itself;
    // 0 when none does.
    ::Window RunningManager() {
        auto checkOf = [this](::Window w) -> ::Window {
            const std::vector<long> check = Items(w, atoms_[kWmCheck], XA_WINDOW, 1);
            return check.size() == 1 ? static_cast<::Window>(check[0]) : 0;
        };
        const ::Window check = checkOf(root_);
        return check != 0 && checkOf(check) == check ? check : 0;
    }
    bool WindowManagerRunning() { return RunningManager() != 0; }

    // The program places a window by its outer rectangle, frame and all. Under a window
    // manager the frame it will add is asked for before the window is first shown, and the
    // client area is sized to fit inside that rectangle: windows placed one under another
    // then do not overlap by their frames. A manager that does not answer in time leaves
    // the frame last seen on a window decorated alike (none for the first), and the window
    // is fitted to the frame it gives once it is shown (PlaceInFrame).
    void LearnFrameBeforeMap(WindowObject& window) {
        auto* native = static_cast<NativeWindow*>(window.native);
        if (native == nullptr) return;
        const ::Window manager = RunningManager();
        if (manager == 0 && !OlderManagerRunning()) return;
        const unsigned long kind = DecorationKind(window);
        FrameExtents frame{};
        native->frameAnswered = false;
        if (manager != 0 && manager != silentManager_ && AskFrameExtents(native->xid, &frame)) {
            native->frameAnswered = true;
            native->answeredFrame = frame;
            // The answer that a window of this kind was shown with another frame after.
            if (auto fix = frameFixes_.find(kind);
                fix != frameFixes_.end() && std::memcmp(&fix->second.first, &frame, sizeof frame) == 0)
                frame = fix->second.second;
        } else {
            // A manager that never answered the question (fluxbox tells a window's frame
            // only once it is shown) is not asked again: each window would wait for it.
            if (manager != 0 && manager != answeringManager_) silentManager_ = manager;
            auto seen = framesSeen_.find(kind);
            if (seen == framesSeen_.end()) return;
            frame = seen->second;
        }
        if (manager != 0 && manager != silentManager_) answeringManager_ = manager;
        framesSeen_[kind] = frame;
        const int32_t width = window.width, height = window.height;
        window.frame = frame;
        // The frame never takes the whole window: a window too small for it keeps a client
        // area of one pixel.
        window.width = std::max(width, frame.left + frame.right + 1);
        window.height = std::max(height, frame.top + frame.bottom + 1);
        native->confirmedWidth = std::max(1, window.ClientWidth());
        native->confirmedHeight = std::max(1, window.ClientHeight());
        const Point at = PlaceAsked(window);
        XMoveResizeWindow(display_, native->xid, at.x, at.y, static_cast<unsigned>(native->confirmedWidth),
                          static_cast<unsigned>(native->confirmedHeight));
        NoteAsked(window);
        SetSizeHints(window);
    }

    // Where the window is asked to stand: the corner of its outer rectangle. A manager puts
    // its frame's corner there (the hints' gravity says so), whatever frame it gives; with
    // none, the window has no frame.
    static Point PlaceAsked(const WindowObject& window) { return Point{window.x, window.y}; }

    // A window manager that names itself nowhere (twm) still redirects the root
    // window's children: it frames the windows without telling the frame's size.
    bool OlderManagerRunning() {
        XWindowAttributes root{};
        return XGetWindowAttributes(display_, root_, &root) && (root.all_event_masks & SubstructureRedirectMask) != 0;
    }

    // Under such a manager the frame is learnt from the window it puts ours in, once the
    // window is first shown; the window then moves so that its frame, title bar and all,
    // stands where the window was placed.
    void LearnFrameFromParent(WindowObject& window) {
        auto* native = static_cast<NativeWindow*>(window.native);
        if (native == nullptr || window.parent != nullptr || IsPopup(window) || WindowManagerRunning() ||
            !OlderManagerRunning())
            return;
        const ::Window xid = native->xid;
        XEvent answer;
        if (!AwaitEvent(ReparentNotify, xid, 0, &answer)) return;
        ::Window frameWindow = answer.xreparent.parent, rootReturn = 0, child = 0;
        int fx = 0, fy = 0, cx = 0, cy = 0;
        unsigned fw = 0, fh = 0, border = 0, depth = 0;
        if (frameWindow == root_ ||
            !XGetGeometry(display_, frameWindow, &rootReturn, &fx, &fy, &fw, &fh, &border, &depth) ||
            !XTranslateCoordinates(display_, xid, frameWindow, 0, 0, &cx, &cy, &child))
            return;
        auto side = [](long value) { return static_cast<int32_t>(std::clamp(value, 0l, 200l)); };
        const FrameExtents frame{side(cx), side(cy), side(long{fw} - cx - window.ClientWidth()),
                                 side(long{fh} - cy - window.ClientHeight())};
        framesSeen_[DecorationKind(window)] = frame;
        if (std::memcmp(&frame, &window.frame, sizeof frame) != 0) PlaceInFrame(window, frame);
    }

    // A manager that tells a window's frame only once it has framed it (fluxbox) is waited
    // for as the window is first shown: the window fits its frame at once, before the
    // program places other windows by it ("Chart Tools" below the main window), not once
    // the program next reads its events, which a start opening a large file holds back
    // for seconds (the main window stood that while a title bar taller, over "Chart Tools").
    void LearnFrameWhenShown(WindowObject& window) {
        auto* native = static_cast<NativeWindow*>(window.native);
        if (native == nullptr || window.parent != nullptr || IsPopup(window) || native->frameAnswered) return;
        const ::Window manager = RunningManager();
        if (manager == 0 || manager != silentManager_) return;
        XEvent answer;
        if (AwaitEvent(PropertyNotify, native->xid, atoms_[kFrameExtents], &answer))
            ReadFrameExtents(HwndFromId(window.id), native->xid);
    }

    // Windows decorated alike get frames alike.
    static unsigned long DecorationKind(const WindowObject& window) {
        return (window.style & (kWsCaption | kWsThickFrame | kWsSysMenu | kWsBorder | kWsDlgFrame)) ^
               (window.owner != nullptr ? 1ul : 0ul);
    }

    // Asks the window manager for the frame it would give the (not yet shown) window and
    // waits a while for its answer; true with the frame when it came.
    bool AskFrameExtents(::Window xid, FrameExtents* frame) {
        XEvent request{};
        request.xclient.type = ClientMessage;
        request.xclient.window = xid;
        request.xclient.message_type = atoms_[kRequestFrameExtents];
        request.xclient.format = 32;
        XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
        XFlush(display_);
        XEvent answer;
        if (!AwaitEvent(PropertyNotify, xid, atoms_[kFrameExtents], &answer)) return false;
        return ReadExtents(xid, frame);
    }

    bool ReadExtents(::Window xid, FrameExtents* frame) {
        const std::vector<long> v = Items(xid, atoms_[kFrameExtents], XA_CARDINAL, 4);
        if (v.size() != 4) return false;
        // Left, right, top, bottom; a frame of a fifth of the screen is no frame.
        auto side = [](long value) { return static_cast<int32_t>(std::clamp(value, 0l, 200l)); };
        *frame = FrameExtents{side(v[0]), side(v[2]), side(v[1]), side(v[3])};
        return true;
    }

    void SetDecorations(WindowObject& window) {
        auto* native = static_cast<NativeWindow*>(window.native);
        if (native == nullptr || IsPopup(window)) return;
        MotifHints hints{};
        hints.flags = 3;  // functions and decorations
        constexpr unsigned long kFuncResize = 2, kFuncMove = 4, kFuncMinimize = 8, kFuncMaximize = 16,
                                kFuncClose = 32;
        constexpr unsigned long kDecorBorder = 2, kDecorResize = 4, kDecorTitle = 8, kDecorMenu = 16,
                                kDecorMinimize = 32, kDecorMaximize = 64;
        hints.functions = kFuncMove | kFuncClose;
        if (window.style & (kWsBorder | kWsDlgFrame | kWsThickFrame)) hints.decorations |= kDecorBorder;
        if (HasTitleBar(window)) hints.decorations |= kDecorTitle;
        if (window.style & kWsThickFrame) {
            hints.decorations |= kDecorResize;
            hints.functions |= kFuncResize;
        }
        if (window.style & kWsSysMenu) hints.decorations |= kDecorMenu;
        if (window.style & kWsMinimizeBox) {
            hints.decorations |= kDecorMinimize;
            hints.functions |= kFuncMinimize;
        }
        if (window.style & kWsMaximizeBox) {
            hints.decorations |= kDecorMaximize;
            hints.functions |= kFuncMaximize;
        }
        XChangeProperty(display_, native->xid, atoms_[kMotifHints], atoms_[kMotifHints], 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&hints), 5);
    }

    void SetSizeHints(WindowObject& window) {
        auto* native = static_cast<NativeWindow*>(window.native);
        if (native == nullptr) return;
        XSizeHints* hints = XAllocSizeHints();
        if (hints == nullptr) return;
        hints->flags = USPosition | USSize | PWinGravity;
        const Point at = PlaceAsked(window);
        hints->x = at.x;
        hints->y = at.y;
        hints->width = std::max(1, window.ClientWidth());
        hints->height = std::max(1, window.ClientHeight());
        // The frame's corner stands where the window is put, as the program places windows by
        // their outer rectangles: a frame other than the one the manager said (icewm counts
        // a title bar on a window that asks for none), or one it did not say (fluxbox), moves
        // no window, and a frame never lies partly off the screen where the window was put
        // at its edge (fluxbox takes such a window as placed nowhere, and places it itself).
        hints->win_gravity = NorthWestGravity;
        if ((window.style & kWsThickFrame) == 0) {
            hints->flags |= PMinSize | PMaxSize;
            hints->min_width = hints->max_width = hints->width;
            hints->min_height = hints->max_height = hints->height;
        } else {
            // The window procedure's tracking limits are outer sizes; the hints are the
            // client's.
            int32_t frameWidth = window.frame.left + window.frame.right;
            int32_t frameHeight = window.frame.top + window.frame.bottom;
            if (window.minTrack.x > 0 || window.minTrack.y > 0) {
                hints->flags |= PMinSize;
                hints->min_width = std::max(1, window.minTrack.x - frameWidth);
                hints->min_height = std::max(1, window.minTrack.y - frameHeight);
            }
            if (window.maxTrack.x > 0 && window.maxTrack.y > 0) {
                hints->flags |= PMaxSize;
                hints->max_width = std::max(1, window.maxTrack.x - frameWidth);
                hints->max_height = std::max(1, window.maxTrack.y - frameHeight);
            }
        }
        XSetWMNormalHints(display_, native->xid, hints);
        XFree(hints);
    }

    void ReadFrameExtents(Hwnd hwnd, ::Window xid) {
        FrameExtents frame;
        if (!ReadExtents(xid, &frame)) return;
        WindowObject* window = FindWindowObject(hwnd);
        if (window != nullptr) framesSeen_[DecorationKind(*window)] = frame;
        auto* native = window != nullptr ? static_cast<NativeWindow*>(window->native) : nullptr;
        if (native != nullptr && native->framed && !native->frameShown && window->parent == nullptr) {
            native->frameShown = true;
            // The frame the window got when first shown may differ from the one the manager
            // said it would give (icewm draws no title bar on a window that asks for none,
            // after it said it would): the frame, not the client area, keeps the place the
            // window was given, with no strip left above or beside it. The same answer for
            // a window decorated alike is taken to mean this frame from then on.
            if (native->frameAnswered && std::memcmp(&frame, &native->answeredFrame, sizeof frame) != 0)
                frameFixes_[DecorationKind(*window)] = {native->answeredFrame, frame};
            if (std::memcmp(&frame, &window->frame, sizeof frame) != 0) {
                PlaceInFrame(*window, frame);
                return;
            }
        }
        OnNativeFrame(hwnd, frame.left, frame.top, frame.right, frame.bottom);
    }

    static void NoteAsked(WindowObject& window) {
        auto* native = static_cast<NativeWindow*>(window.native);
        native->askedX = window.x;
        native->askedY = window.y;
        native->askedWidth = window.width;
        native->askedHeight = window.height;
        native->askedFrame = window.frame;
    }

    // The window's outer rectangle keeps the place last asked for; the client moves inside
    // the new frame. A window the user can size keeps its outer size too, as the program
    // laid the windows out by their outer rectangles (a window below it stays clear of it);
    // one of a fixed size keeps its client area, which its content was measured for.
    void PlaceInFrame(WindowObject& window, const FrameExtents& frame) {
        auto* native = static_cast<NativeWindow*>(window.native);
        const FrameExtents& was = native->askedFrame;
        int32_t width = native->askedWidth - was.left - was.right, height = native->askedHeight - was.top - was.bottom;
        if ((window.style & kWsThickFrame) != 0) {
            width = native->askedWidth - frame.left - frame.right;
            height = native->askedHeight - frame.top - frame.bottom;
        }
        width = std::max(1, width);
        height = std::max(1, height);
        // The record takes the new rectangle now, and the window hears of what changed: the
        // server's notice of it will find the record there already and say nothing (a
        // window told nothing lays out and draws for its old client area; under icewm the
        // main window was drawn a title bar's height below where its clicks land).
        OnNativeConfigure(HwndFromId(window.id), native->askedX + frame.left, native->askedY + frame.top, width,
                          height, &frame);
        // The limits for the new frame go first: a manager holds the new size to the limits
        // it knows when the request comes (metacity kept "Chart Tools" at the least height
        // counted without its title bar, its foot off the screen and pushed up over the main
        // window's status line).
        SetSizeHints(window);
        XMoveResizeWindow(display_, native->xid, native->askedX, native->askedY, static_cast<unsigned>(width),
                          static_cast<unsigned>(height));
        NoteAsked(window);
        SetSizeHints(window);
        XFlush(display_);
    }

    // Runs `change` (a withdrawal or a destruction of a top-level window). The window
    // may go before its FocusOut is read, so when it held the focus the activation is
    // settled from where the focus went.
    template <class Change>
    void WithFocusCheck(const WindowObject& window, Change change) {
        bool hadFocus = window.parent == nullptr && FocusHolder() == HwndFromId(window.id);
        change();
        if (hadFocus) OnNativeActiveGone(FocusHolder());
    }

    // The window of the root's children that holds `xid` (its frame under a manager that
    // frames windows); 0 when it is not on the screen.
    ::Window TopOf(::Window xid) {
        for (int depth = 0; depth < 8; ++depth) {
            ::Window rootReturn = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(display_, xid, &rootReturn, &parent, &children, &count)) return 0;
            if (children != nullptr) XFree(children);
            if (parent == root_) return xid;
            if (parent == 0) return 0;
            xid = parent;
        }
        return 0;
    }

    // A manager restacks windows on its own: a click raises a window with the windows
    // transient for it, though not always all of them (jwm passes over every other one,
    // and raises a window's transients but not theirs). Whenever its stacking changes, a
    // shown page of a window (a part of its owner) or a window kept above another
    // (SetWindowStackedAbove) that now lies under its owner or under that other one is put
    // just above the higher of the two, and so above no other program's window; the
    // highest such window first, so that they keep their order.
    void KeepStackedAbove() {
        struct Kept {
            ::Window xid;
            int place;
            ::Window over;
            int overPlace;
        };
        std::vector<Kept> wrong;
        std::unordered_map<::Window, int> places;
        auto placeOf = [&](::Window xid) {
            const ::Window top = TopOf(xid);
            auto it = places.find(top);
            return top == 0 || it == places.end() ? -1 : it->second;
        };
        for (const auto& [xid, hwnd] : byXid_) {
            const WindowObject* window = FindWindowObject(hwnd);
            const auto* native = window != nullptr ? static_cast<const NativeWindow*>(window->native) : nullptr;
            if (native == nullptr || window->parent != nullptr || !window->visible || !native->mapped ||
                IsPopup(*window) || (window->stackAbove == nullptr && !PartOfOwner(*window)))
                continue;
            if (places.empty()) {
                ::Window rootReturn = 0, parent = 0, *children = nullptr;
                unsigned count = 0;
                if (!XQueryTree(display_, root_, &rootReturn, &parent, &children, &count)) return;
                for (unsigned i = 0; i < count; ++i) places[children[i]] = static_cast<int>(i);
                if (children != nullptr) XFree(children);
            }
            Kept kept{xid, placeOf(xid), 0, -1};
            for (const Hwnd below : {window->owner, window->stackAbove}) {
                const WindowObject* other = FindWindowObject(below);
                const auto* otherNative = other != nullptr ? static_cast<const NativeWindow*>(other->native) : nullptr;
                if (otherNative == nullptr || !other->visible || !otherNative->mapped) continue;
                const int place = placeOf(otherNative->xid);
                if (place > kept.overPlace) {
                    kept.overPlace = place;
                    kept.over = otherNative->xid;
                }
            }
            if (kept.place >= 0 && kept.overPlace > kept.place) wrong.push_back(kept);
        }
        std::sort(wrong.begin(), wrong.end(), [](const Kept& a, const Kept& b) { return a.place > b.place; });
        for (const Kept& kept : wrong) {
            XWindowChanges changes{};
            changes.sibling = kept.over;
            changes.stack_mode = Above;
            XReconfigureWMWindow(display_, kept.xid, screen_, CWSibling | CWStackMode, &changes);
        }
        if (!wrong.empty()) XFlush(display_);
    }

    // The time of the user's last act. A press is told to the manager on the top-level
    // window it came to: a request to activate another window of ours, carrying that time,
    // is then no older than the user's last act in the window that has the focus, and the
    // manager grants it rather than only marking the window as asking for attention.
    void NoteUserTime(Hwnd hwnd, Time time, bool press) {
        lastUserTime_ = time;
        if (!press) return;
        ++userActs_;
        Hwnd top = hwnd;
        for (WindowObject* w = FindWindowObject(top); w != nullptr && w->parent != nullptr; w = FindWindowObject(top))
            top = w->parent;
        WindowObject* window = FindWindowObject(top);
        auto* native = window != nullptr ? static_cast<NativeWindow*>(window->native) : nullptr;
        if (native == nullptr || IsPopup(*window)) return;
        const long value = static_cast<long>(time);
        XChangeProperty(display_, native->xid, atoms_[kUserTime], XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
    }

    // The window of ours that holds the keyboard focus now (the server's state, ahead of
    // the events still queued), null when another program's window or none has it.
    Hwnd FocusHolder() {
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        return focus == None || focus == PointerRoot ? nullptr : FindHwnd(focus);
    }

    // With the focus at PointerRoot the keys go to the window under the pointer: a popup
    // of ours there (a menu, which no manager frames) has them. Null for any other place
    // or focus.
    Hwnd PopupTakingKeys() {
        ::Window focus = 0, root = 0, child = 0;
        int revert = 0, rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned mask = 0;
        XGetInputFocus(display_, &focus, &revert);
        if (focus != PointerRoot || !XQueryPointer(display_, root_, &root, &child, &rootX, &rootY, &x, &y, &mask))
            return nullptr;
        const Hwnd hwnd = FindHwnd(child);
        const WindowObject* window = hwnd != nullptr ? FindWindowObject(hwnd) : nullptr;
        return window != nullptr && IsPopup(*window) ? hwnd : nullptr;
    }

    void Translate(XEvent& event) {
        // An extension's event has no window (its cookie lies where the window would).
        if (event.type == GenericEvent) {
            if (event.xcookie.extension == xinput_ && XGetEventData(display_, &event.xcookie)) {
                if (event.xcookie.evtype == XI_RawKeyPress)
                    KeyTrackDevicePress(static_cast<unsigned>(static_cast<XIRawEvent*>(event.xcookie.data)->detail));
                XFreeEventData(display_, &event.xcookie);
            }
            return;
        }
        // Selection traffic goes to the clipboard's own window.
        if (event.type == SelectionRequest || event.type == SelectionNotify || event.type == SelectionClear) {
            X11ClipboardHandleEvent(&event);
            return;
        }
        if (event.xany.window == root_) {
            if (event.type == ConfigureNotify &&
                (event.xconfigure.width != screenWidth_ || event.xconfigure.height != screenHeight_)) {
                screenWidth_ = event.xconfigure.width;
                screenHeight_ = event.xconfigure.height;
                OnNativeDisplayChange(screenWidth_, screenHeight_);
            }
            if (event.type == PropertyNotify && event.xproperty.atom == atoms_[kStacking]) KeepStackedAbove();
            if (event.type == PropertyNotify && event.xproperty.atom == atoms_[kSupported]) supportedRead_ = false;
            return;
        }
        if (event.type == KeymapNotify) {
            KeyTrackKeymap(event.xkeymap.key_vector);
            return;
        }
        Hwnd hwnd = FindHwnd(event.xany.window);
        WindowObject* window = hwnd != nullptr ? FindWindowObject(hwnd) : nullptr;
        if (window == nullptr) {
            // A key that went up or down on a window of ours already gone (the release of the
            // Esc that closed a question) is still up or down on the server: the keyboard
            // layer learns it, with no window to post it to.
            if ((event.type == KeyPress || event.type == KeyRelease) && gKeyHandler != nullptr)
                gKeyHandler(nullptr, event.type == KeyPress, &event.xkey);
            return;
        }
        switch (event.type) {
            case Expose:
                OnNativeExpose(hwnd);
                FocusIfPending(event.xexpose.window);
                break;
            case ConfigureNotify: {
                int x = event.xconfigure.x, y = event.xconfigure.y;
                int width = event.xconfigure.width, height = event.xconfigure.height;
                if (window->parent == nullptr) {
                    // A manager's notice (a synthetic one) tells the place and size it last gave,
                    // which may be older than a size the server has given the window since
                    // (metacity's notice of the size asked before the frame was known came
                    // after the server's of the size asked for inside it: the main window was
                    // laid out a title bar taller than its client area). The server's word now
                    // is the truth for both.
                    ::Window child = 0;
                    XWindowAttributes now{};
                    if (XGetWindowAttributes(display_, event.xconfigure.window, &now)) {
                        width = now.width;
                        height = now.height;
                    }
                    XTranslateCoordinates(display_, event.xconfigure.window, root_, 0, 0, &x, &y, &child);
                }
                OnNativeConfigure(hwnd, x, y, width, height);
                if (auto* native = static_cast<NativeWindow*>(window->native);
                    native != nullptr &&
                    (width != native->confirmedWidth || height != native->confirmedHeight)) {
                    native->confirmedWidth = width;
                    native->confirmedHeight = height;
                    native->paintAfterSwap = true;
                    InvalidateRect(hwnd);
                }
                break;
            }
            case MapNotify:
                if (auto* native = static_cast<NativeWindow*>(window->native); native != nullptr) {
                    // A manager that framed the window where it stood when asked to show it
                    // may have passed over a place asked for while it did so (fluxbox left
                    // the Output page where it was first put, under the save dialog placed
                    // beside its new place): that place is asked for again.
                    if (native->movedUnshown && window->parent == nullptr && !IsPopup(*window))
                        XMoveWindow(display_, native->xid, native->askedX, native->askedY);
                    native->shown = true;
                    native->movedUnshown = false;
                }
                OnNativeMapped(hwnd, true);
                FocusIfPending(event.xmap.window);
                break;
            case UnmapNotify: {
                auto* native = static_cast<NativeWindow*>(window->native);
                if (native != nullptr) native->shown = false;
                const bool ours = native != nullptr && native->pendingUnmaps > 0;
                if (ours) --native->pendingUnmaps;
                // Our own hide, seen after the window was shown again: not a loss of the
                // window, so neither the capture nor the show state changes.
                if (ours && window->visible) break;
                if (GetCapture() == hwnd) OnNativeGrabLost();
                OnNativeMapped(hwnd, false);
                break;
            }
            case FocusIn:
                if (pendingFocus_ == event.xfocus.window) pendingFocus_ = 0;
                if (event.xfocus.detail == NotifyPointer || event.xfocus.detail == NotifyInferior) break;
                if (event.xfocus.mode == NotifyGrab || event.xfocus.mode == NotifyUngrab) break;
                if (window->parent == nullptr && event.xfocus.mode == NotifyNormal) KeepKeysGiven(event.xfocus.window);
                OnNativeFocus(hwnd, true);
                break;
            case FocusOut: {
                if (event.xfocus.detail == NotifyPointer || event.xfocus.detail == NotifyInferior) break;
                if (event.xfocus.mode == NotifyGrab || event.xfocus.mode == NotifyUngrab) break;
                // A window hidden and shown again with activation gets the notice of its
                // hide after the focus came back: not a loss, the new capture stays.
                Hwnd holder = FocusHolder();
                // A manager whose focus follows the pointer (twm) hands the keys to the
                // root when a menu comes up under the pointer, or the pointer reaches it,
                // before the menu's grab took the pointer: the menu has them still.
                if (holder == nullptr) holder = PopupTakingKeys();
                if (holder == hwnd) break;
                // The focus going to the window that holds the capture (a press there
                // activated it and started a drag) takes nothing from the drag. Nor does
                // a focus change the server made before the capture was taken: a press
                // activates its window and then opens a menu that grabs the pointer, and
                // the notice of that activation often comes only after the grab.
                const bool beforeGrab = event.xfocus.serial < grabSerial_;
                if (GetCapture() != nullptr && !beforeGrab && !SameTopLevel(GetCapture(), holder))
                    OnNativeGrabLost();
                OnNativeFocus(hwnd, false, holder);
                break;
            }
            case ClientMessage:
                if (event.xclient.message_type == atoms_[kWmProtocols] &&
                    static_cast<Atom>(event.xclient.data.l[0]) == atoms_[kWmDeleteWindow]) {
                    OnNativeCloseRequest(hwnd);
                } else if (event.xclient.message_type == atoms_[kWmProtocols] &&
                           static_cast<Atom>(event.xclient.data.l[0]) == atoms_[kTakeFocus]) {
                    const ::Window target = TakeFocusTarget(hwnd, event.xclient.window);
                    if (Viewable(target))
                        XSetInputFocus(display_, target, RevertToParent, static_cast<Time>(event.xclient.data.l[1]));
                }
                break;
            case ButtonPress:
            case ButtonRelease:
                NoteUserTime(hwnd, event.xbutton.time, event.type == ButtonPress);
                OnNativeButton(hwnd, static_cast<int>(event.xbutton.button), event.type == ButtonPress,
                               event.xbutton.x, event.xbutton.y, MkFromState(event.xbutton.state),
                               static_cast<uint32_t>(event.xbutton.time));
                break;
            case MotionNotify:
                OnNativeMotion(hwnd, event.xmotion.x, event.xmotion.y, MkFromState(event.xmotion.state),
                               static_cast<uint32_t>(event.xmotion.time));
                break;
            case EnterNotify:
                if (event.xcrossing.mode == NotifyNormal) {
                    OnNativeMotion(hwnd, event.xcrossing.x, event.xcrossing.y, MkFromState(event.xcrossing.state),
                                   static_cast<uint32_t>(event.xcrossing.time));
                }
                break;
            case PropertyNotify:
                if (event.xproperty.atom == atoms_[kFrameExtents]) ReadFrameExtents(hwnd, event.xproperty.window);
                if (event.xproperty.atom == atoms_[kNetWmState]) KeepStateOfPart(*window, event.xproperty.window);
                break;
            case KeyPress:
            case KeyRelease:
                NoteUserTime(hwnd, event.xkey.time, event.type == KeyPress);
                if (gKeyHandler != nullptr) gKeyHandler(hwnd, event.type == KeyPress, &event.xkey);
                break;
            default:
                break;
        }
    }

    Display* display_;
    int screen_ = 0;
    ::Window root_ = 0;
    int32_t screenWidth_ = 0, screenHeight_ = 0;
    Atom atoms_[kAtomCount] = {};
    int xinput_ = -1;  // the input extension's major opcode, -1 without it
    std::vector<Config> configs_;
    int defaultFormat_ = 0;
    // The contexts made, with the pixel format each serves and its count of windows.
    struct HeldContext {
        GLXFBConfig config = nullptr;
        int references = 0;
        bool own = false;  // one window's alone
    };
    std::map<GLXContext, HeldContext> contexts_;
    std::map<int, ::Cursor> cursors_;
    std::map<VisualID, Colormap> colormaps_;
    std::unordered_map<::Window, Hwnd> byXid_;
    unsigned long grabSerial_ = 0;  // the request number of the last pointer grab
    Time lastUserTime_ = 0;         // of the user's last key or button
    ::Window pendingFocus_ = 0;     // to be activated once viewable
    unsigned long userActs_ = 0;    // the user's presses of keys and buttons in our windows
    std::vector<long> supported_;   // the hints the running manager supports
    bool supportedRead_ = false;
    KeysGiven given_;
    // The frames the window manager gave, by the kind of decoration.
    std::map<unsigned long, FrameExtents> framesSeen_;
    // The managers (their check windows) seen to answer, and to leave unanswered, the
    // question of the frame a window not shown yet would get.
    ::Window answeringManager_ = 0, silentManager_ = 0;
    // By the kind of decoration: the frame the manager said it would give, and the one it
    // gave instead.
    std::map<unsigned long, std::pair<FrameExtents, FrameExtents>> frameFixes_;
    // How far frames reached unseen beyond the outer rectangles, by the kind of decoration,
    // and the last seen of any kind.
    std::map<unsigned long, FrameExtents> reachSeen_;
    FrameExtents reachSeenLast_{};
};

// ---- A display that goes ----------------------------------------------------------------

std::atomic<DisplayLostHandler> gDisplayLost{nullptr};

// Xlib's handler of a broken connection: Xlib ends the process when it returns, so it
// never does. It runs inside an Xlib call (with that display's lock held): no X call here.
[[noreturn]] int OnConnectionBroken(Display* display) {
    static std::atomic<bool> entered{false};
    // A second break while the first is served (another connection): end now.
    if (entered.exchange(true)) ::_exit(1);
    const char* name = display != nullptr ? DisplayString(display) : nullptr;
    if (name == nullptr || *name == '\0') name = std::getenv("DISPLAY");
    if (name == nullptr) name = "";
    std::fprintf(stderr, "orva: the display %s was lost; ending\n", name);
    std::fflush(stderr);
    if (DisplayLostHandler handler = gDisplayLost.load()) handler(name);
    std::fflush(stderr);
    ::_exit(1);
}

}  // namespace

void SetDisplayLostHandler(DisplayLostHandler handler) { gDisplayLost.store(handler); }

std::unique_ptr<WindowBackend> CreateX11Backend(std::string* failure) {
    if (failure != nullptr) failure->clear();
    // Every connection of the process (the windows', the clipboard's, a look for a viewer's
    // window) ends it the same way when it breaks.
    XSetIOErrorHandler(&OnConnectionBroken);
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        if (failure != nullptr) *failure = "no display is set (DISPLAY)";
        return nullptr;
    }
    // An X server resets when its last client leaves, and drops the connections it takes
    // meanwhile (a reset, or an end before the answer). A start racing a short-lived client
    // on the same display meets that, so a failed open is tried again for a while, unless
    // nothing listens there at all.
    Display* display = nullptr;
    int error = 0;
    const auto giveUp = std::chrono::steady_clock::now() + kDisplayRetryTime;
    for (;;) {
        errno = 0;
        display = XOpenDisplay(nullptr);
        error = errno;
        if (display != nullptr || error == ECONNREFUSED || error == ENOENT) break;
        if (std::chrono::steady_clock::now() + kDisplayRetryPause > giveUp) break;
        std::this_thread::sleep_for(kDisplayRetryPause);
    }
    if (display == nullptr) {
        if (failure != nullptr) {
            *failure = std::string("can`t open display \"") + name + "\"";
            if (error != 0) *failure += std::string(" (") + std::strerror(error) + ")";
        }
        return nullptr;
    }
    auto backend = std::make_unique<X11Backend>(display);
    gX11 = backend.get();
    // A held key repeats as presses alone, without a release before each.
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(display, True, &detectable);
    return backend;
}

void SetX11KeyHandler(X11KeyHandler handler) { gKeyHandler = handler; }

void* X11Display() {
    return gX11 != nullptr && ActiveBackend() == gX11 ? gX11->display() : nullptr;
}

unsigned long X11WindowOf(Hwnd hwnd) {
    if (X11Display() == nullptr) return 0;
    WindowObject* window = FindWindowObject(hwnd);
    if (window == nullptr || window->native == nullptr) return 0;
    return static_cast<NativeWindow*>(window->native)->xid;
}

Hwnd X11FindWindow(unsigned long xWindow) {
    if (X11Display() == nullptr) return nullptr;
    return gX11->FindHwnd(xWindow);
}

bool X11GrabKeyboard(Hwnd hwnd) {
    auto* display = static_cast<Display*>(X11Display());
    unsigned long xid = X11WindowOf(hwnd);
    if (display == nullptr || xid == 0) return false;
    bool grabbed = XGrabKeyboard(display, xid, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    XFlush(display);
    return grabbed;
}

void X11UngrabKeyboard() {
    auto* display = static_cast<Display*>(X11Display());
    if (display == nullptr) return;
    XUngrabKeyboard(display, CurrentTime);
    XFlush(display);
}

}  // namespace orva::platform
