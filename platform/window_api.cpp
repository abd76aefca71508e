// The generic window layer: the registry of live windows, classes, creation and
// destruction, show state, geometry, texts, capture, cursors, activation and painting.
// The active backend only makes the native side follow.
#include "platform/window_api.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "platform/cursor_resources.h"
#include "platform/msg_queue.h"
#include "platform/window_backend.h"
#include "platform/window_events.h"
#include "platform/window_icons.h"
#include "platform/window_registry.h"
#include "platform/window_text.h"
#include "platform/x11_backend.h"

namespace orva::platform {

namespace {

// Each window created from a class copies both fields, so a class unregistered or registered again
// later leaves its existing windows unchanged.
struct WindowClass {
    WndProc proc = nullptr;
    uint32_t style = 0;
};

// Guards gWindows, gZOrder, gNextId and gClasses. Find hands back a raw pointer after the lock is
// released, and a window is erased while its messages run, so the code finds the window again
// after every SendMessage instead of keeping the pointer.
std::mutex gRegistryMutex;
// Owns every live window; erasing an entry frees its WindowObject, which ends every pointer Find
// gave out for it.
std::map<uintptr_t, std::unique_ptr<WindowObject>> gWindows;
// Holds only windows without a parent; CreateWindowEx puts each new one at the front, and
// RaiseKeepingOrder and RaiseInZOrder reorder it.
std::vector<uintptr_t> gZOrder;  // top-level windows, topmost first
// Only ever incremented, so a destroyed window's id is not handed out again and its stale handle
// finds nothing in gWindows.
uintptr_t gNextId = 0x10;
std::map<std::string, WindowClass> gClasses;

// A backend given through SetWindowBackend; when set, ActiveBackend returns it and the default X11
// backend is not consulted.
WindowBackend* gBackend = nullptr;
std::unique_ptr<WindowBackend> gDefaultBackend;
// Set before the first attempt, so a display that failed to open is tried only once and later
// calls get null at once.
bool gDefaultTried = false;
// Why the display could not be opened, for the log.
std::string gDisplayFailure;
// The thread that opened the default backend or last called SetWindowBackend; ActiveBackend counts
// calls from any other thread in gOffThreadBackendCalls.
std::thread::id gBackendThread;
bool gBackendThreadSet = false;
std::atomic<uint64_t> gOffThreadBackendCalls{0};

// gActive and gFocus follow the native side through NoteNativeActivation; SetActiveWindow only
// asks the backend and does not write gActive itself.
Hwnd gActive = nullptr;
Hwnd gFocus = nullptr;
Hwnd gCapture = nullptr;
bool gCaptureGrabbed = false;  // the capture holds a grab of the server's pointer
Cursor gCursor = nullptr;
// Raised and lowered by ShowCursor; while it is below zero SetCursor shows cursor id 0.
int gCursorCount = 0;
// The last known pointer position in screen coordinates; GetCursorPos refreshes it from the
// backend, SetCursor uses it as it stands.
Point gPointer;

// A handle that is not in the registry, including one whose window was destroyed, gives null.
WindowObject* Find(Hwnd hwnd) {
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    auto it = gWindows.find(IdFromHwnd(hwnd));
    return it == gWindows.end() ? nullptr : it->second.get();
}

Hwnd HandleOf(const WindowObject* window) { return HwndFromId(window->id); }

// Scans every live window, so the cost grows with their number; children come out in ascending id
// order, which is creation order.
std::vector<uintptr_t> ChildrenOf(uintptr_t id) {
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    std::vector<uintptr_t> out;
    for (auto& [key, window] : gWindows) {
        if (window->parent == HwndFromId(id)) out.push_back(key);
    }
    return out;
}

// Only windows with no parent count as owned, matching CreateWindowEx, which sets an owner only on
// windows that are not children.
std::vector<uintptr_t> OwnedBy(uintptr_t id) {
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    std::vector<uintptr_t> out;
    for (auto& [key, window] : gWindows) {
        if (window->owner == HwndFromId(id) && window->parent == nullptr) out.push_back(key);
    }
    return out;
}

// Follows parent links upward; if any link names a window no longer registered, the answer is null
// rather than the last window reached.
Hwnd TopLevelOf(Hwnd hwnd) {
    WindowObject* window = Find(hwnd);
    while (window != nullptr && window->parent != nullptr) {
        hwnd = window->parent;
        window = Find(hwnd);
    }
    return window == nullptr ? nullptr : hwnd;
}

// A window counts as its own descendant: the first step compares hwnd itself with the ancestor.
bool IsDescendantOf(Hwnd hwnd, Hwnd ancestor) {
    for (WindowObject* window = Find(hwnd); window != nullptr; window = Find(window->parent)) {
        if (HandleOf(window) == ancestor) return true;
        if (window->parent == nullptr) break;
    }
    return false;
}

// The client area's top-left corner in screen coordinates.
Point ClientOrigin(const WindowObject& window) {
    // Recurses through the parents' client origins. Example: a top-level window at (100,50) with
    // frame left 4 and top 24 has its client origin at (104,74); a child at (10,10) without frame
    // inside it has (114,84).
    Point origin{window.x + window.frame.left, window.y + window.frame.top};
    if (window.parent != nullptr) {
        if (WindowObject* parent = Find(window.parent)) {
            Point base = ClientOrigin(*parent);
            origin.x += base.x;
            origin.y += base.y;
        }
    }
    return origin;
}

LParam ClientSizeParam(const WindowObject& window) {
    // Width in the low word and height in the high word, each cut to 16 bits by MakeLParam.
    return MakeLParam(window.ClientWidth(), window.ClientHeight());
}

// WM_SIZE kind for the current show state.
WParam SizeKind(const WindowObject& window) {
    // Any other show state, including a freshly created window's, reports as restored.
    if (window.showState == kSwShowMinimized) return kSizeMinimized;
    if (window.showState == kSwMaximize) return kSizeMaximized;
    return kSizeRestored;
}

void SendSizeAndMove(Hwnd hwnd, bool size, bool move) {
    WindowObject* window = Find(hwnd);
    if (window == nullptr) return;
    if (size) {
        // The paint flag is raised before WM_SIZE so the handler may clear it by painting at once.
        window->needsPaint = true;
        SendMessage(hwnd, kWmSize, SizeKind(*window), ClientSizeParam(*window));
    }
    // The WM_SIZE handler may have destroyed the window, so it is looked up again before WM_MOVE.
    window = Find(hwnd);
    if (window != nullptr && move) {
        // WM_MOVE carries the client origin relative to the parent's client area (or the screen
        // for a top-level window), not the outer corner.
        int32_t cx = window->x + window->frame.left;
        int32_t cy = window->y + window->frame.top;
        SendMessage(hwnd, kWmMove, 0, MakeLParam(cx, cy));
    }
}

Rect OuterRect(const WindowObject& window) {
    // For a child the coordinates are relative to the parent's client area, for a top-level window
    // they are screen coordinates, since x and y are stored that way.
    return Rect{window.x, window.y, window.x + window.width, window.y + window.height};
}

// Asks the window procedure for the window's tracking limits (WM_GETMINMAXINFO) and
// keeps them; true when they changed. Only top-level windows have limits that the native
// side enforces (the window manager, while the user sizes the window).
bool QueryTrackSize(Hwnd hwnd) {
    WindowObject* window = Find(hwnd);
    WindowBackend* backend = ActiveBackend();
    if (window == nullptr || window->parent != nullptr || backend == nullptr) return false;
    int32_t screenWidth = 0, screenHeight = 0;
    backend->ScreenSize(&screenWidth, &screenHeight);
    const FrameExtents& frame = window->frame;
    MinMaxInfo info;
    // The default maximum is the screen plus the frame, so a maximised window's client area covers
    // the screen. Example: a 1920x1080 screen and frame 4,24,4,4 give maxSize (1928,1108) and
    // maxPosition (-4,-24).
    info.maxSize = Point{screenWidth + frame.left + frame.right, screenHeight + frame.top + frame.bottom};
    info.maxPosition = Point{-frame.left, -frame.top};
    info.maxTrackSize = info.maxSize;
    // Remembered so that a handler that leaves maxTrackSize alone can be told apart from one that
    // set it.
    const Point unlimited = info.maxTrackSize;
    SendMessage(hwnd, kWmGetMinMaxInfo, 0, reinterpret_cast<LParam>(&info));
    window = Find(hwnd);
    if (window == nullptr) return false;
    // Negative minimums become 0; an untouched maximum stays {0,0}, which the stored limits read
    // as no maximum.
    Point minTrack{std::max(0, info.minTrackSize.x), std::max(0, info.minTrackSize.y)};
    Point maxTrack;
    if (info.maxTrackSize.x != unlimited.x || info.maxTrackSize.y != unlimited.y) {
        // A set maximum is held to at least 1 in each direction so that it never reads as the
        // {0,0} of no maximum.
        maxTrack = Point{std::max(1, info.maxTrackSize.x), std::max(1, info.maxTrackSize.y)};
    }
    bool changed = minTrack.x != window->minTrack.x || minTrack.y != window->minTrack.y ||
                   maxTrack.x != window->maxTrack.x || maxTrack.y != window->maxTrack.y;
    window->minTrack = minTrack;
    window->maxTrack = maxTrack;
    return changed;
}

// Asks again and hands changed limits to the native side.
void RefreshSizeLimits(Hwnd hwnd) {
    // Only a change reaches the backend, so asking again with the same answer costs the native
    // side nothing.
    if (!QueryTrackSize(hwnd)) return;
    WindowObject* window = Find(hwnd);
    WindowBackend* backend = ActiveBackend();
    if (window != nullptr && backend != nullptr) backend->SetSizeLimits(*window);
}

// A child window shown, moved or sized with activation hears WM_CHILDACTIVATE (once:
// what its handler does to the window does not send another).
void SendChildActivate(Hwnd hwnd) {
    WindowObject* window = Find(hwnd);
    // The flag stops the nested WM_CHILDACTIVATE that the handler's own moves or shows would
    // otherwise send.
    if (window == nullptr || window->parent == nullptr || window->inChildActivate) return;
    window->inChildActivate = true;
    SendMessage(hwnd, kWmChildActivate, 0, 0);
    // Cleared only if the handler left the window alive; a destroyed window has no flag to clear.
    if ((window = Find(hwnd)) != nullptr) window->inChildActivate = false;
}

// Moves and sizes the outer rectangle; sends WM_SIZE and WM_MOVE when they changed.
void Place(Hwnd hwnd, int32_t x, int32_t y, int32_t width, int32_t height) {
    WindowObject* window = Find(hwnd);
    if (window == nullptr) return;
    // Negative sizes become 0, so a window never has a negative outer size.
    width = std::max(0, width);
    height = std::max(0, height);
    bool sized = width != window->width || height != window->height;
    bool moved = x != window->x || y != window->y;
    // Nothing changed: no limits query, no backend call and no messages.
    if (!sized && !moved) return;
    // The limits go with the new geometry: a size change asks for them as it does there.
    if (sized) {
        QueryTrackSize(hwnd);
        if ((window = Find(hwnd)) == nullptr) return;
    }
    // The geometry is stored before the backend call and the messages, so handlers of WM_SIZE and
    // WM_MOVE read the new values.
    window->x = x;
    window->y = y;
    window->width = width;
    window->height = height;
    if (WindowBackend* backend = ActiveBackend()) backend->SetGeometry(*window);
    SendSizeAndMove(hwnd, sized, moved);
}

Rect ParentArea(const WindowObject& window) {
    // A child is maximised to fill its parent's client area; a top-level window, or a child whose
    // parent has gone, to the work area.
    if (window.parent != nullptr) {
        if (WindowObject* parent = Find(window.parent)) {
            return Rect{0, 0, parent->ClientWidth(), parent->ClientHeight()};
        }
    }
    return GetWorkArea();
}

void RaiseInZOrder(uintptr_t id, bool top) {
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    auto it = std::find(gZOrder.begin(), gZOrder.end(), id);
    // Children are not in the list, so raising one is a no-op.
    if (it == gZOrder.end()) return;
    gZOrder.erase(it);
    if (top) {
        gZOrder.insert(gZOrder.begin(), id);
    } else {
        gZOrder.push_back(id);
    }
}

// Raises a top-level window as the native side would without a window manager, and
// keeps the two rules of the stacking order that the system must keep itself there:
// the windows a window owns (its tool windows and dialogs) lie above it, and the
// windows kept on top (kWsExTopmost: the menus) lie above every other window. The
// window goes just below the lowest of those, which keep the order they had among
// themselves; hidden ones count too, so that they come up in their place when shown.
// The native side gets each window's place below its neighbour, so that windows
// already in place neither move nor need painting again. Nothing is activated.
void RaiseKeepingOrder(uintptr_t id, WindowBackend* backend) {
    std::vector<uintptr_t> chain;  // topmost first, the raised window last
    {
        std::lock_guard<std::mutex> lock(gRegistryMutex);
        auto it = gWindows.find(id);
        if (it == gWindows.end()) return;
        std::set<uintptr_t> owned;
        // Walks the owner and stackAbove links transitively, so the windows owned by an owned
        // window also stay above the raised one; the set keeps each window from being visited
        // twice.
        std::vector<uintptr_t> pending{id};
        while (!pending.empty()) {
            const Hwnd owner = HwndFromId(pending.back());
            pending.pop_back();
            for (auto& [key, window] : gWindows) {
                if ((window->owner == owner || window->stackAbove == owner) && window->parent == nullptr &&
                    key != id && owned.insert(key).second)
                    pending.push_back(key);
            }
        }
        const bool keptOnTop = (it->second->exStyle & kWsExTopmost) != 0;
        // A window that is itself kept on top is not placed under the other topmost windows; it
        // goes to the very front.
        if (!keptOnTop) {
            for (uintptr_t other : gZOrder) {
                auto found = gWindows.find(other);
                if (other != id && owned.count(other) == 0 && found != gWindows.end() &&
                    (found->second->exStyle & kWsExTopmost) != 0)
                    chain.push_back(other);
            }
        }
        for (uintptr_t other : gZOrder)
            if (owned.count(other) != 0) chain.push_back(other);
        chain.push_back(id);
        // The new order is the chain followed by every other window in the order it had before.
        std::vector<uintptr_t> order = chain;
        for (uintptr_t other : gZOrder)
            if (std::find(chain.begin(), chain.end(), other) == chain.end()) order.push_back(other);
        gZOrder = std::move(order);
    }
    // The backend calls come after the lock is released, since Find takes the same lock.
    if (backend == nullptr) return;
    // A hidden window is no place to stack another under: a window manager refuses such a
    // request, leaving the window under the others.
    WindowObject* above = nullptr;
    // The first window of the chain is raised to the top and each next one is put under the last
    // visible one before it. Example: chain [menu, tool, main] with the tool hidden: the menu goes
    // on top, the tool under the menu, the main window also under the menu.
    for (uintptr_t which : chain) {
        WindowObject* window = Find(HwndFromId(which));
        if (window == nullptr) continue;
        if (above == nullptr) {
            backend->Restack(*window, true);
        } else {
            backend->RestackBelow(*window, *above);
        }
        if (!window->visible) continue;
        above = window;
    }
}

void ReleaseCaptureOf(Hwnd hwnd) {
    // The capture is dropped when it is held by the window or any window inside it; the server's
    // pointer is ungrabbed only if the capture had grabbed it.
    if (gCapture != nullptr && (gCapture == hwnd || IsDescendantOf(gCapture, hwnd))) {
        gCapture = nullptr;
        if (WindowBackend* backend = ActiveBackend(); backend != nullptr && gCaptureGrabbed) backend->UngrabPointer();
        gCaptureGrabbed = false;
    }
}

Hwnd WindowAt(uintptr_t id, Point point) {
    WindowObject* window = Find(HwndFromId(id));
    // A hidden window hides its whole subtree from hit testing.
    if (window == nullptr || !window->visible) return nullptr;
    Rect rect;
    GetWindowRect(HandleOf(window), &rect);
    if (point.x < rect.left || point.x >= rect.right || point.y < rect.top || point.y >= rect.bottom) {
        return nullptr;
    }
    std::vector<uintptr_t> children = ChildrenOf(id);
    // Children are tried last-created first, and the deepest visible child under the point wins
    // over its parent.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (Hwnd inner = WindowAt(*it, point)) return inner;
    }
    return HandleOf(window);
}

}  // namespace

// A frame larger than the outer size gives 0, never a negative width or height.
int32_t WindowObject::ClientWidth() const { return std::max(0, width - frame.left - frame.right); }
int32_t WindowObject::ClientHeight() const { return std::max(0, height - frame.top - frame.bottom); }

// ---- Registry -----------------------------------------------------------------------------

std::mutex& RegistryMutex() { return gRegistryMutex; }

// The pointer is as short-lived as Find's: it stays valid only until the window is destroyed.
WindowObject* FindWindowObject(Hwnd hwnd) { return Find(hwnd); }

std::shared_ptr<ThreadQueue> QueueOfWindow(Hwnd hwnd) {
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    auto it = gWindows.find(IdFromHwnd(hwnd));
    // The queue is shared, so a caller's copy stays usable after the window is erased.
    if (it == gWindows.end()) return nullptr;
    return it->second->queue;
}

std::vector<uintptr_t> WindowsOfQueue(const ThreadQueue* queue) {
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    std::vector<uintptr_t> out;
    for (auto& [id, window] : gWindows) {
        if (window->queue.get() == queue) out.push_back(id);
    }
    return out;
}

// Returns the stored position without asking the backend, unlike GetCursorPos.
Point LastPointerPosition() { return gPointer; }
void SetLastPointerPosition(Point point) { gPointer = point; }

WindowBackend* ActiveBackend() {
    // The X connection and the GL contexts belong to the thread that opened them.
    if (gBackendThreadSet && std::this_thread::get_id() != gBackendThread)
        gOffThreadBackendCalls.fetch_add(1, std::memory_order_relaxed);
    // An injected backend is returned as it is; the X11 backend is created only when none is
    // injected, on the first call.
    if (gBackend != nullptr) return gBackend;
    if (!gDefaultTried) {
        gDefaultTried = true;
        gDefaultBackend = CreateX11Backend(&gDisplayFailure);
        if (gDefaultBackend) {
            // The thread on which the display opened becomes the backend thread; a failed attempt
            // records no thread.
            gBackendThread = std::this_thread::get_id();
            gBackendThreadSet = true;
        }
    }
    return gDefaultBackend.get();
}

std::string DisplayOpenFailure() {
    // Calling this triggers the first attempt to open the display if none was made; the text is
    // empty whenever a backend is available.
    if (gBackend != nullptr) return std::string();
    ActiveBackend();
    return gDefaultBackend != nullptr ? std::string() : gDisplayFailure;
}

void SetWindowBackend(WindowBackend* backend) {
    // Passing null falls back to the default backend, which is opened on the next ActiveBackend if
    // it was never tried.
    gBackend = backend;
    gBackendThread = std::this_thread::get_id();
    // The recorded thread counts only while some backend exists.
    gBackendThreadSet = backend != nullptr || gDefaultBackend != nullptr;
    // Activation, focus, capture and cursor are forgotten without telling the old backend, which
    // gets no ungrab call.
    gActive = gFocus = gCapture = nullptr;
    gCaptureGrabbed = false;
    gCursor = nullptr;
    ResetNativeActivation();
}

uint64_t BackendCallsOffItsThread() { return gOffThreadBackendCalls.load(); }

bool IsBackendThread() {
    // True only on the recorded thread and while a backend exists.
    return gBackendThreadSet && std::this_thread::get_id() == gBackendThread &&
           (gBackend != nullptr || gDefaultBackend != nullptr);
}

size_t LiveWindowCount() {
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    return gWindows.size();
}

// ---- Classes ------------------------------------------------------------------------------

int RegisterWindowClass(const char* name, WndProc proc, uint32_t classStyle) {
    // 0 for a missing name or procedure, 2 when the name is taken (the first registration stays),
    // 1 when added.
    if (name == nullptr || *name == '\0' || proc == nullptr) return 0;
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    if (gClasses.count(name) != 0) return 2;
    gClasses[name] = WindowClass{proc, classStyle};
    return 1;
}

bool WindowClassExists(const char* name) {
    if (name == nullptr) return false;
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    return gClasses.count(name) != 0;
}

bool UnregisterWindowClass(const char* name) {
    if (name == nullptr) return false;
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    // Windows already made from the class keep the procedure and style they copied.
    return gClasses.erase(name) != 0;
}

// ---- Creation and destruction ---------------------------------------------------------

Hwnd CreateWindowEx(uint32_t exStyle, const char* className, const char* title, uint32_t style,
                    int32_t x, int32_t y, int32_t width, int32_t height, Hwnd parent,
                    void* createParam) {
    WindowClass windowClass;
    {
        std::lock_guard<std::mutex> lock(gRegistryMutex);
        // A null class name is looked up as the empty name, which RegisterWindowClass never adds,
        // so it fails.
        auto it = gClasses.find(className == nullptr ? "" : className);
        if (it == gClasses.end()) return nullptr;
        windowClass = it->second;
    }
    WindowBackend* backend = ActiveBackend();
    if (backend == nullptr) return nullptr;
    // A child needs a live parent; a window that is not a child simply loses a parent that no
    // longer exists.
    if ((style & kWsChild) != 0 && Find(parent) == nullptr) return nullptr;
    if (parent != nullptr && Find(parent) == nullptr) parent = nullptr;

    auto object = std::make_unique<WindowObject>();
    WindowObject* window = object.get();
    window->className = className;
    window->proc = windowClass.proc;
    window->classStyle = windowClass.style;
    // The visible bit is stripped so that ShowWindow, called after WM_CREATE, does the showing and
    // sends WM_SHOWWINDOW.
    window->style = style & ~kWsVisible;
    window->exStyle = exStyle;
    if ((style & kWsChild) != 0) {
        window->parent = parent;
    } else if (parent != nullptr) {
        // A window that is not a child is owned by the top-level window of the parent given, never
        // by a child.
        window->owner = TopLevelOf(parent);
    }
    window->title = title == nullptr ? "" : title;
    window->x = x;
    window->y = y;
    window->width = std::max(0, width);
    window->height = std::max(0, height);
    window->enabled = (style & kWsDisabled) == 0;
    // The window's messages go to the queue of the creating thread.
    window->queue = CurrentThreadQueue();
    // The frame is asked before the native window exists, so the client size is known for
    // WM_CREATE and the first WM_SIZE.
    window->frame = backend->Frame(*window);
    window->normalRect = OuterRect(*window);
    {
        std::lock_guard<std::mutex> lock(gRegistryMutex);
        window->id = gNextId++;
        // The id and the front place in the stacking order are given under the lock, before the
        // native window is made.
        if (window->parent == nullptr) gZOrder.insert(gZOrder.begin(), window->id);
        gWindows[window->id] = std::move(object);
    }
    Hwnd hwnd = HandleOf(window);
    // A native failure removes the window again before any message was sent to it.
    if (!backend->CreateNative(*window)) {
        std::lock_guard<std::mutex> lock(gRegistryMutex);
        std::erase(gZOrder, IdFromHwnd(hwnd));
        gWindows.erase(IdFromHwnd(hwnd));
        return nullptr;
    }
    if (!window->title.empty()) backend->SetTitle(*window, ProgramTextToUtf8(window->title));

    CreateStruct create;
    create.createParams = createParam;
    create.parent = parent;
    create.x = x;
    create.y = y;
    create.cx = width;
    create.cy = height;
    create.style = style;
    create.exStyle = exStyle;
    create.name = title;
    create.className = className;
    LResult created = SendMessage(hwnd, kWmCreate, 0, reinterpret_cast<LParam>(&create));
    // A WM_CREATE handler that returns -1 cancels creation; the window is destroyed and WM_DESTROY
    // still reaches it.
    if (created == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    // The WM_CREATE handler may have destroyed the window itself.
    if (Find(hwnd) == nullptr) return nullptr;
    // Limits are asked for before the first WM_SIZE and WM_MOVE, which every window gets once
    // after WM_CREATE.
    RefreshSizeLimits(hwnd);
    SendSizeAndMove(hwnd, true, true);
    if ((style & kWsVisible) != 0 && Find(hwnd) != nullptr) {
        int command = kSwShow;
        if ((style & kWsMaximize) != 0) command = kSwMaximize;
        // Minimised wins over maximised when both bits are given, since it is checked last.
        if ((style & kWsMinimize) != 0) command = kSwShowMinimized;
        ShowWindow(hwnd, command);
    }
    return Find(hwnd) != nullptr ? hwnd : nullptr;
}

namespace {

void CollectTree(uintptr_t id, std::vector<uintptr_t>* out) {
    // Pre-order: a parent comes before its children, so walking the list backwards visits children
    // first.
    out->push_back(id);
    for (uintptr_t child : ChildrenOf(id)) CollectTree(child, out);
}

// The active window was hidden (a dialog closed): its owner takes the keys, as the user
// expects of a dialog's window once the dialog is gone. A manager whose focus follows the
// pointer (twm) would leave them nowhere until the pointer moves.
void HandKeysToOwner(Hwnd owner) {
    WindowObject* window = Find(owner);
    // A window being destroyed, hidden or minimised does not take the keys; a null owner finds no
    // window and nothing happens.
    if (window == nullptr || window->destroying || !window->visible || window->showState == kSwShowMinimized) return;
    SetActiveWindow(owner);
}

}  // namespace

bool DestroyWindow(Hwnd hwnd) {
    WindowObject* window = Find(hwnd);
    if (window == nullptr) return false;
    // A second call during destruction, from a WM_DESTROY handler or an owner's destruction,
    // returns true without doing the work again.
    if (window->destroying) return true;
    window->destroying = true;
    // Owned windows are destroyed whole before the tree is collected, each through its own call.
    for (uintptr_t owned : OwnedBy(IdFromHwnd(hwnd))) DestroyWindow(HwndFromId(owned));

    std::vector<uintptr_t> tree;
    CollectTree(IdFromHwnd(hwnd), &tree);
    WindowBackend* backend = ActiveBackend();
    window = Find(hwnd);
    // Only the root is hidden natively; its children go with it.
    if (window != nullptr && window->visible) {
        window->visible = false;
        if (backend != nullptr) backend->SetVisible(*window, false);
    }
    ReleaseCaptureOf(hwnd);
    // A window the user had active was hidden before it goes (the toolkit's close hides it
    // first, which handed the keys to its owner): one destroyed while active is one whose
    // owner goes too, as the program ends.
    for (uintptr_t id : tree) {
        if (gActive == HwndFromId(id)) gActive = nullptr;
        if (gFocus == HwndFromId(id)) gFocus = nullptr;
    }
    for (uintptr_t id : tree) {
        // WM_DESTROY goes parent first, while every window of the tree is still registered, so
        // handlers may still find their children.
        if (WindowObject* member = Find(HwndFromId(id))) {
            member->destroying = true;
            SendMessage(HwndFromId(id), kWmDestroy, 0, 0);
        }
    }
    // Children first, so a native child goes before its parent.
    for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
        Hwnd member = HwndFromId(*it);
        WindowObject* object = Find(member);
        if (object == nullptr) continue;
        // The queue is held before the entry is erased, since erasing frees the WindowObject that
        // owns the reference.
        std::shared_ptr<ThreadQueue> queue = object->queue;
        if (backend != nullptr) backend->DestroyNative(*object);
        {
            std::lock_guard<std::mutex> lock(gRegistryMutex);
            std::erase(gZOrder, *it);
            gWindows.erase(*it);
        }
        if (queue) {
            // Posted messages for the window are dropped and pending sent messages are failed, so
            // no sender waits on a window that is gone.
            ForgetWindowMessages(*queue, member);
            FailSentMessages(*queue, member);
        }
    }
    return true;
}

bool IsWindow(Hwnd hwnd) {
    if (hwnd == nullptr) return false;
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    auto it = gWindows.find(IdFromHwnd(hwnd));
    return it != gWindows.end();
}

LResult CallWindowProc(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam) {
    // There is no procedure parameter: the message goes through SendMessage to the window's own
    // registered procedure.
    return SendMessage(hwnd, message, wParam, lParam);
}

LResult DefWindowProc(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam) {
    (void)lParam;
    switch (message) {
        case kWmClose:
            // Closing destroys the window unless a handler answers WM_CLOSE itself.
            DestroyWindow(hwnd);
            return 0;
        case kWmPaint:
            // Validating stops the window from being asked to paint again.
            ValidateRect(hwnd);
            return 0;
        case kWmQueryEndSession:
            // Agrees to the session ending.
            return 1;
        case kWmSysCommand:
            // The low four bits of the command are ignored, as with the kSc codes.
            switch (wParam & 0xFFF0) {
                case kScMinimize: ShowWindow(hwnd, kSwMinimize); break;
                case kScMaximize: ShowWindow(hwnd, kSwMaximize); break;
                case kScRestore: ShowWindow(hwnd, kSwRestore); break;
                case kScClose: SendMessage(hwnd, kWmClose, 0, 0); break;
                default: break;
            }
            return 0;
        default:
            return 0;
    }
}

// ---- Showing ------------------------------------------------------------------------------

bool ShowWindow(Hwnd hwnd, int command) {
    WindowObject* window = Find(hwnd);
    if (window == nullptr) return false;
    WindowBackend* backend = ActiveBackend();
    bool wasVisible = window->visible;
    if (command == kSwHide) {
        // Hiding a hidden window sends nothing and returns false.
        if (!wasVisible) return false;
        SendMessage(hwnd, kWmShowWindow, 0, 0);
        window = Find(hwnd);
        if (window == nullptr) return true;
        window->visible = false;
        ReleaseCaptureOf(hwnd);
        if (backend != nullptr) backend->SetVisible(*window, false);
        // When the active window is hidden, the keys go to its owner.
        if (gActive == hwnd) {
            gActive = nullptr;
            HandKeysToOwner(window->owner);
        }
        return true;
    }
    // Sends WM_SHOWWINDOW and refreshes the size limits before the native window is shown, and
    // marks the window for painting.
    auto becomeVisible = [&]() {
        window = Find(hwnd);
        if (window == nullptr || window->visible) return;
        SendMessage(hwnd, kWmShowWindow, 1, 0);
        RefreshSizeLimits(hwnd);  // the window manager reads them when the window maps
        window = Find(hwnd);
        if (window == nullptr) return;
        window->visible = true;
        window->needsPaint = true;
        if (backend != nullptr) backend->SetVisible(*window, true);
    };
    // SW_MINIMIZE and the no-activate commands leave activation alone; every other command
    // activates.
    bool activate = command != kSwShowNa && command != kSwShowNoActivate &&
                    command != kSwShowMinNoActive && command != kSwMinimize;
    switch (command) {
        case kSwMinimize:
        case kSwShowMinimized:
        case kSwShowMinNoActive:
            becomeVisible();
            window = Find(hwnd);
            if (window == nullptr || window->showState == kSwShowMinimized) break;
            {
                const Rect normal = OuterRect(*window);
                // Where nothing can minimise it, the window stays as it stands.
                if (backend != nullptr && !backend->Iconify(*window)) break;
                // The normal rectangle is saved only from the normal state, so minimising a
                // maximised window keeps the earlier normal rectangle.
                if (window->showState == kSwShowNormal) window->normalRect = normal;
            }
            window->showState = kSwShowMinimized;
            SendMessage(hwnd, kWmSize, kSizeMinimized, 0);
            break;
        case kSwMaximize: {
            becomeVisible();
            window = Find(hwnd);
            if (window == nullptr) break;
            if (window->showState == kSwShowNormal) window->normalRect = OuterRect(*window);
            bool changed = window->showState != kSwMaximize;
            window->showState = kSwMaximize;
            Rect area = ParentArea(*window);
            // Packs width and height into one number to compare both at once; 800x600 gives
            // 52429400.
            int32_t before = window->width * 65536 + window->height;
            Place(hwnd, area.left, area.top, area.right - area.left, area.bottom - area.top);
            window = Find(hwnd);
            // Place sends no WM_SIZE when the size did not change, so a window that already had
            // the area's size and only changed state gets WM_SIZE with the maximised kind here.
            if (window != nullptr && changed && before == window->width * 65536 + window->height) {
                SendMessage(hwnd, kWmSize, kSizeMaximized, ClientSizeParam(*window));
            }
            break;
        }
        case kSwShowNormal:
        case kSwRestore: {
            bool wasMinimised = window->showState == kSwShowMinimized;
            bool restore = window->showState != kSwShowNormal;
            // The state is set before becomeVisible so the first WM_SIZE handlers see the window
            // as normal.
            window->showState = kSwShowNormal;
            becomeVisible();
            window = Find(hwnd);
            if (window == nullptr || !restore) break;
            Rect r = window->normalRect;
            // An iconified window is shown natively again before it is placed back on its normal
            // rectangle.
            if (backend != nullptr && wasMinimised) backend->SetVisible(*window, true);
            int32_t before = window->width * 65536 + window->height;
            Place(hwnd, r.left, r.top, r.right - r.left, r.bottom - r.top);
            window = Find(hwnd);
            // As with maximising: an unchanged size sends no WM_SIZE from Place, so the restored
            // kind is sent here.
            if (window != nullptr && before == window->width * 65536 + window->height) {
                window->needsPaint = true;
                SendMessage(hwnd, kWmSize, kSizeRestored, ClientSizeParam(*window));
            }
            break;
        }
        default:
            becomeVisible();
            break;
    }
    window = Find(hwnd);
    // A top-level window is activated only once it is visible; a child hears WM_CHILDACTIVATE
    // instead.
    if (window != nullptr && activate && window->parent == nullptr && backend != nullptr &&
        window->visible) {
        backend->Activate(*window);
    } else if (window != nullptr && activate && window->parent != nullptr) {
        SendChildActivate(hwnd);
    }
    // Returns the visibility before the call, not whether anything changed.
    return wasVisible;
}

bool IsWindowVisible(Hwnd hwnd) {
    WindowObject* window = Find(hwnd);
    if (window == nullptr) return false;
    // Every window up the parent chain must be visible; a missing parent counts as not visible.
    while (window != nullptr) {
        if (!window->visible) return false;
        if (window->parent == nullptr) return true;
        window = Find(window->parent);
    }
    return false;
}

bool IsIconic(Hwnd hwnd) {
    WindowObject* window = Find(hwnd);
    return window != nullptr && window->showState == kSwShowMinimized;
}

bool IsZoomed(Hwnd hwnd) {
    WindowObject* window = Find(hwnd);
    return window != nullptr && window->showState == kSwMaximize;
}

bool EnableWindow(Hwnd hwnd, bool enable) {
    WindowObject* window = Find(hwnd);
    if (window == nullptr) return false;
    // Returns the previous disabled state.
    bool wasDisabled = !window->enabled;
    window->enabled = enable;
    if (enable) {
        window->style &= ~kWsDisabled;
    } else {
        window->style |= kWsDisabled;
    }
    // WM_ENABLE only when the state changes: disabled before and now enabled, or enabled before
    // and now disabled.
    if (wasDisabled == enable) SendMessage(hwnd, kWmEnable, enable ? 1 : 0, 0);
    return wasDisabled;
}

bool IsWindowEnabled(Hwnd hwnd) {
    WindowObject* window = Find(hwnd);
    return window != nullptr && window->enabled;
}

bool AcceptsInput(Hwnd hwnd) {
    // The walk stops after 64 ancestors and then reports true.
    for (int depth = 0; hwnd != nullptr && depth < 64; ++depth) {
        WindowObject* window = Find(hwnd);
        if (window == nullptr || !window->enabled) return false;
        hwnd = window->parent;
    }
    return true;
}

// ---- Geometry -----------------------------------------------------------------------------

bool SetWindowPos(Hwnd hwnd, Hwnd insertAfter, int32_t x, int32_t y, int32_t width,
                  int32_t height, uint32_t flags) {
    WindowObject* window = Find(hwnd);
    if (window == nullptr) return false;
    WindowBackend* backend = ActiveBackend();
    // A frame change re-reads the extents first; when they differ, the client size changed while
    // the outer size stayed, so only WM_SIZE is sent.
    if ((flags & kSwpFrameChanged) != 0 && backend != nullptr) {
        FrameExtents before = window->frame;
        window->frame = backend->Frame(*window);
        backend->StyleChanged(*window);
        if (std::memcmp(&before, &window->frame, sizeof before) != 0) {
            SendSizeAndMove(hwnd, true, false);
        }
        window = Find(hwnd);
        if (window == nullptr) return false;
    }
    int32_t nx = (flags & kSwpNoMove) != 0 ? window->x : x;
    int32_t ny = (flags & kSwpNoMove) != 0 ? window->y : y;
    int32_t nw = (flags & kSwpNoSize) != 0 ? window->width : width;
    int32_t nh = (flags & kSwpNoSize) != 0 ? window->height : height;
    Place(hwnd, nx, ny, nw, nh);
    window = Find(hwnd);
    if (window == nullptr) return false;
    // Only a normal window's new rectangle becomes its normal rectangle; minimised and maximised
    // ones keep the one to restore.
    if (window->showState == kSwShowNormal) window->normalRect = OuterRect(*window);
    // Stacking applies to top-level windows only; every insertAfter other than kHwndBottom,
    // including kHwndTop and any handle, raises the window.
    if ((flags & kSwpNoZOrder) == 0 && window->parent == nullptr) {
        if (insertAfter != kHwndBottom) {
            RaiseKeepingOrder(window->id, backend);
        } else {
            // Sent to the bottom without the owner and topmost rules RaiseKeepingOrder keeps.
            RaiseInZOrder(window->id, false);
            if (backend != nullptr) backend->Restack(*window, false);
        }
        window = Find(hwnd);
        if (window == nullptr) return false;
    }
    if ((flags & kSwpShowWindow) != 0) {
        ShowWindow(hwnd, (flags & kSwpNoActivate) != 0 ? kSwShowNa : kSwShow);
    } else if ((flags & kSwpHideWindow) != 0) {
        ShowWindow(hwnd, kSwHide);
    } else if ((flags & kSwpNoActivate) == 0) {
        // Without show, hide or no-activate flags a child hears WM_CHILDACTIVATE; for a top-level
        // window SendChildActivate does nothing.
        SendChildActivate(hwnd);
    }
    return true;
}

bool MoveWindow(Hwnd hwnd, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint) {
    (void)repaint;
    // The repaint argument has no effect; the window is never restacked or activated.
    return SetWindowPos(hwnd, nullptr, x, y, width, height, kSwpNoZOrder | kSwpNoActivate);
}

bool GetWindowRect(Hwnd hwnd, Rect* rect) {
    WindowObject* window = Find(hwnd);
    if (window == nullptr || rect == nullptr) return false;
    // The result is in screen coordinates: a child's parent-relative position gets the parent's
    // client origin added.
    Point origin{window->x, window->y};
    if (window->parent != nullptr) {
        if (WindowObject* parent = Find(window->parent)) {
            Point base = ClientOrigin(*parent);
            origin.x += base.x;
            origin.y += base.y;
        }
    }
    *rect = Rect{origin.x, origin.y, origin.x + window->width, origin.y + window->height};
    return true;
}

bool GetWindowReachRect(Hwnd hwnd, Rect* rect) {
    if (!GetWindowRect(hwnd, rect)) return false;
    WindowObject* window = Find(hwnd);
    WindowBackend* backend = ActiveBackend();
    // Only top-level windows have a reach outside their rectangle; for others the plain rectangle
    // is returned.
    if (window == nullptr || window->parent != nullptr || backend == nullptr) return true;
    const FrameExtents reach = backend->Reach(*window);
    *rect = Rect{rect->left - reach.left, rect->top - reach.top, rect->right + reach.right,
                 rect->bottom + reach.bottom};
    return true;
}

bool GetClientRect(Hwnd hwnd, Rect* rect) {
    WindowObject* window = Find(hwnd);
    if (window == nullptr || rect == nullptr) return false;
    *rect = Rect{0, 0, window->ClientWidth(), window->ClientHeight()};
    return true;
}

bool ClientToScreen(Hwnd hwnd, Point* point) {
    WindowObject* window = Find(hwnd);
    if (window == nullptr || point == nullptr) return false;
    // ClientToScreen and ScreenToClient add and subtract the same origin, so one undoes the other.
    Point origin = ClientOrigin(*window);
    point->x += origin.x;
    point->y += origin.y;
    return true;
}

bool ScreenToClient(Hwnd hwnd, Point* point) {
    WindowObject* window = Find(hwnd);
    if (window == nullptr || point == nullptr) return false;
    Point origin = ClientOrigin(*window);
    point->x -= origin.x;
    point->y -= origin.y;
    return true;
}

bool BringWindowToTop(Hwnd hwnd) {
    Hwnd top = TopLevelOf(hwnd);
    if (top == nullptr) return false;
    // Raises the top-level window containing hwnd without moving, sizing or activating it.
    return SetWindowPos(top, kHwndTop, 0, 0, 0, 0, kSwpNoMove | kSwpNoSize | kSwpNoActivate);
}

Hwnd WindowFromPoint(Point point) {
    std::vector<uintptr_t> order;
    {
        std::lock_guard<std::mutex> lock(gRegistryMutex);
        // A copy is taken because WindowAt takes the lock itself through Find.
        order = gZOrder;
    }
    // The first visible top-level window under the point, topmost first, then its deepest visible
    // child.
    for (uintptr_t id : order) {
        if (Hwnd hit = WindowAt(id, point)) return hit;
    }
    return nullptr;
}

bool GetWindowPlacement(Hwnd hwnd, WindowPlacement* placement) {
    WindowObject* window = Find(hwnd);
    if (window == nullptr || placement == nullptr) return false;
    placement->showCommand = window->showState;
    // A normal window reports its live rectangle; otherwise the rectangle saved for restoring.
    placement->normalPosition =
        window->showState == kSwShowNormal ? OuterRect(*window) : window->normalRect;
    return true;
}

bool SetWindowPlacement(Hwnd hwnd, const WindowPlacement* placement) {
    WindowObject* window = Find(hwnd);
    if (window == nullptr || placement == nullptr) return false;
    // The normal rectangle is stored even when the show state does not change.
    window->normalRect = placement->normalPosition;
    if (placement->showCommand == kSwShowNormal || placement->showCommand == kSwRestore) {
        if (window->showState != kSwShowNormal) {
            ShowWindow(hwnd, kSwRestore);
        } else {
            Rect r = placement->normalPosition;
            Place(hwnd, r.left, r.top, r.right - r.left, r.bottom - r.top);
        }
        return true;
    }
    // Other commands go straight to ShowWindow, which maximises or minimises from the new normal
    // rectangle.
    ShowWindow(hwnd, placement->showCommand);
    return true;
}

// ---- Texts and words ------------------------------------------------------------------

bool SetWindowText(Hwnd hwnd, const char* text) {
    WindowObject* window = Find(hwnd);
    if (window == nullptr) return false;
    window->title = text == nullptr ? "" : text;
    // The title is stored in the program's own text encoding; the backend gets it as UTF-8.
    if (WindowBackend* backend = ActiveBackend()) backend->SetTitle(*window, ProgramTextToUtf8(window->title));
    return true;
}

int GetWindowText(Hwnd hwnd, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    buffer[0] = '\0';
    WindowObject* window = Find(hwnd);
    if (window == nullptr) return 0;
    // Copies at most size-1 bytes and always ends with a null; a title "Hello" with size 4 gives
    // "Hel" and returns 3.
    size_t length = std::min(window->title.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, window->title.data(), length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

int GetWindowTextLength(Hwnd hwnd) {
    WindowObject* window = Find(hwnd);
    return window == nullptr ? 0 : static_cast<int>(window->title.size());
}

LParam GetWindowLongPtr(Hwnd hwnd, int index) {
    WindowObject* window = Find(hwnd);
    if (window == nullptr) return 0;
    switch (index) {
        // The stored style never holds the visible bit, so it is added from the visible flag.
        case kGwlStyle: return static_cast<LParam>(window->style | (window->visible ? kWsVisible : 0));
        case kGwlExStyle: return static_cast<LParam>(window->exStyle);
        case kGwlpUserData: return window->userData;
        default: return 0;
    }
}

LParam SetWindowLongPtr(Hwnd hwnd, int index, LParam value) {
    WindowObject* window = Find(hwnd);
    if (window == nullptr) return 0;
    LParam previous = GetWindowLongPtr(hwnd, index);
    switch (index) {
        case kGwlStyle:
            // Setting styles changes no visibility, frame or native state; the visible bit given
            // is dropped.
            window->style = static_cast<uint32_t>(value) & ~kWsVisible;
            break;
        case kGwlExStyle:
            window->exStyle = static_cast<uint32_t>(value);
            break;
        case kGwlpUserData:
            window->userData = value;
            break;
        // An unknown index changes nothing and returns 0.
        default:
            return 0;
    }
    return previous;
}

Hwnd GetParent(Hwnd hwnd) {
    WindowObject* window = Find(hwnd);
    if (window == nullptr) return nullptr;
    // A top-level window reports its owner as its parent.
    return window->parent != nullptr ? window->parent : window->owner;
}

Hwnd GetOwner(Hwnd hwnd) {
    WindowObject* window = Find(hwnd);
    return window == nullptr ? nullptr : window->owner;
}

// ---- Activation, focus and capture ---------------------------------------------------------

Hwnd SetActiveWindow(Hwnd hwnd) {
    // gActive is not written here; it changes when the native activation comes back through
    // NoteNativeActivation, so the return value is the earlier active window.
    Hwnd previous = gActive;
    Hwnd top = TopLevelOf(hwnd);
    WindowObject* window = Find(top);
    if (window == nullptr) return previous;
    if (WindowBackend* backend = ActiveBackend()) {
        // A hidden window is not activated.
        if (window->visible) backend->Activate(*window);
    }
    return previous;
}

bool SetForegroundWindow(Hwnd hwnd) {
    if (Find(hwnd) == nullptr) return false;
    // Raising comes before activation, so the window is in front when the keys arrive.
    BringWindowToTop(hwnd);
    SetActiveWindow(hwnd);
    return true;
}

Hwnd GetActiveWindow() { return gActive; }

void SetWindowStackedAbove(Hwnd hwnd, Hwnd below) {
    WindowObject* window = Find(hwnd);
    // Only top-level windows take the link; setting the same one again does nothing.
    if (window == nullptr || window->parent != nullptr || window->stackAbove == below) return;
    window->stackAbove = below;
    WindowBackend* backend = ActiveBackend();
    if (backend == nullptr) return;
    backend->StyleChanged(*window);
    // Managers read whom a window stands over when it is mapped: a shown one is mapped
    // anew (its place and size stay).
    if (window->visible) backend->Remap(*window);
    // RaiseKeepingOrder follows stackAbove as it follows owners, so the window is brought up with
    // the one it stands over.
    RaiseKeepingOrder(window->id, backend);
}

namespace {
std::vector<Hwnd>& ModalWindows() {
    // A stack of windows waiting for an answer, the most recent last; one window may appear more
    // than once.
    static std::vector<Hwnd> windows;
    return windows;
}
}  // namespace

void EnterModalWindow(Hwnd hwnd) {
    if (hwnd != nullptr) ModalWindows().push_back(hwnd);
}

void LeaveModalWindow(Hwnd hwnd) {
    std::vector<Hwnd>& windows = ModalWindows();
    // Walks from the end, so only the most recent entry of the window is removed.
    for (auto it = windows.end(); it != windows.begin();) {
        --it;
        if (*it == hwnd) {
            windows.erase(it);
            return;
        }
    }
}

void RestoreAndActivate(Hwnd hwnd) {
    Hwnd top = TopLevelOf(hwnd);
    WindowObject* window = Find(top);
    if (window == nullptr) return;
    // A minimised window is restored and a hidden one shown before it is raised and activated.
    if (window->showState == kSwShowMinimized) {
        ShowWindow(top, kSwRestore);
    } else if (!window->visible) {
        ShowWindow(top, kSwShow);
    }
    SetForegroundWindow(top);
    // A dialog waiting for its answer stays in front of the window and keeps the keys.
    std::vector<Hwnd>& modal = ModalWindows();
    // The most recent visible modal window other than the top-level itself is raised and activated
    // last, so it ends in front.
    for (auto it = modal.rbegin(); it != modal.rend(); ++it) {
        WindowObject* dialog = Find(*it);
        if (dialog == nullptr || !dialog->visible || *it == top) continue;
        SetForegroundWindow(*it);
        break;
    }
}

Hwnd SetFocus(Hwnd hwnd) {
    Hwnd previous = gFocus;
    // An unknown handle changes nothing and returns null; null clears the focus.
    if (hwnd != nullptr && Find(hwnd) == nullptr) return nullptr;
    if (hwnd == previous) return previous;
    // WM_KILLFOCUS names the new window and WM_SETFOCUS the previous one; gFocus changes between
    // the two sends.
    if (previous != nullptr && IsWindow(previous)) SendMessage(previous, kWmKillFocus, reinterpret_cast<WParam>(hwnd), 0);
    gFocus = hwnd;
    if (hwnd != nullptr) {
        SendMessage(hwnd, kWmSetFocus, reinterpret_cast<WParam>(previous), 0);
        Hwnd top = TopLevelOf(hwnd);
        // Focusing a window in another top-level window asks for that window's activation.
        if (top != gActive) SetActiveWindow(top);
    }
    return previous;
}

Hwnd GetFocus() { return gFocus; }

// Used by the event translator to keep activation in step.
void NoteNativeActivation(Hwnd active, Hwnd focus) {
    // Overwrites both with what the native side reports, without sending focus messages.
    gActive = active;
    gFocus = focus;
}

Hwnd SetCapture(Hwnd hwnd, bool grab) {
    Hwnd previous = gCapture;
    WindowObject* window = Find(hwnd);
    // An unknown window leaves the capture as it is.
    if (window == nullptr) return previous;
    WindowBackend* backend = ActiveBackend();
    // A capture without grab releases a grab that an earlier capture held.
    if (backend != nullptr && grab) {
        backend->GrabPointer(*window);
    } else if (backend != nullptr && gCaptureGrabbed) {
        backend->UngrabPointer();
    }
    gCaptureGrabbed = grab;
    gCapture = hwnd;
    return previous;
}

bool ReleaseCapture() {
    // Releasing with no capture succeeds without touching the backend.
    if (gCapture == nullptr) return true;
    gCapture = nullptr;
    if (WindowBackend* backend = ActiveBackend(); backend != nullptr && gCaptureGrabbed) backend->UngrabPointer();
    gCaptureGrabbed = false;
    return true;
}

Hwnd GetCapture() {
    // A destroyed capturing window is forgotten on the next read.
    if (gCapture != nullptr && !IsWindow(gCapture)) gCapture = nullptr;
    return gCapture;
}

void ForgetCapture() {
    // Clears the capture state without asking the backend to ungrab.
    gCapture = nullptr;
    gCaptureGrabbed = false;
}

// ---- Cursors ------------------------------------------------------------------------------

namespace {

// The pictures of the pixmap cursors, by number (UI thread).
std::map<int, CursorImage>& PixmapCursors() {
    // A function-local map, so it exists on first use whatever the order of static initialisation.
    static std::map<int, CursorImage> pictures;
    return pictures;
}

// A cursor handle is its number itself; SetCursor turns it back into the number.
Cursor CursorOf(int id) { return reinterpret_cast<Cursor>(static_cast<uintptr_t>(id)); }

}  // namespace

Cursor LoadCursor(int id) {
    // Standard cursors need no picture: their number is the handle.
    switch (id) {
        case kIdcArrow: case kIdcIBeam: case kIdcWait: case kIdcCross: case kIdcUpArrow:
        case kIdcSizeNwse: case kIdcSizeNesw: case kIdcSizeWe: case kIdcSizeNs:
        case kIdcSizeAll: case kIdcNo: case kIdcHand:
            return CursorOf(id);
        default:
            break;
    }
    if (PixmapCursors().count(id) != 0) return CursorOf(id);
    CursorImage picture;
    // A program picture for the number becomes a pixmap cursor; failing that, a known resource
    // still gets a handle of its number.
    if (ProgramCursorImage(id, &picture)) {
        if (Cursor made = CreatePixmapCursor(id, picture)) return made;
    }
    return IsCursorResource(id) ? CursorOf(id) : nullptr;
}

Cursor CreatePixmapCursor(int id, const CursorImage& image) {
    // Numbers of the standard cursors and 0 (no cursor) stay what they are.
    if (id <= 0 || id >= kIdcArrow || !image.Valid()) return nullptr;
    try {
        // A picture given again for the same number replaces the earlier one; an allocation
        // failure returns null.
        PixmapCursors()[id] = image;
    } catch (...) {
        return nullptr;
    }
    if (WindowBackend* backend = ActiveBackend()) backend->DefinePixmapCursor(id, image);
    return CursorOf(id);
}

const CursorImage* PixmapCursorImage(int id) {
    auto it = PixmapCursors().find(id);
    // The map's nodes stay in place, so the pointer stays valid while the number is defined and
    // sees a replaced picture.
    return it != PixmapCursors().end() ? &it->second : nullptr;
}

bool SetNativeIcon(Hwnd hwnd, int resourceId) {
    WindowObject* window = Find(hwnd);
    std::vector<uint32_t> data;
    // The icon data is read only to check that the resource exists; the backend is handed the
    // resource number.
    if (window == nullptr || !WindowIconData(resourceId, &data)) return false;
    if (WindowBackend* backend = ActiveBackend()) backend->SetIcon(*window, resourceId);
    return true;
}

Cursor SetCursor(Cursor cursor) {
    Cursor previous = gCursor;
    gCursor = cursor;
    WindowBackend* backend = ActiveBackend();
    if (backend == nullptr) return previous;
    // The cursor goes to the capturing window, or else to the window under the last known pointer
    // position, which is not refreshed here.
    Hwnd target = gCapture != nullptr ? gCapture : WindowFromPoint(gPointer);
    WindowObject* window = Find(target);
    if (window != nullptr) window->cursor = cursor;
    int id = static_cast<int>(reinterpret_cast<uintptr_t>(cursor));
    // While ShowCursor's count is below zero the backend is told to show cursor 0.
    backend->ShowCursor(window, gCursorCount < 0 ? 0 : id);
    return previous;
}

Cursor GetCursor() { return gCursor; }

int ShowCursor(bool show) {
    // Only the count changes here; it takes effect at the next SetCursor.
    gCursorCount += show ? 1 : -1;
    return gCursorCount;
}

bool GetCursorPos(Point* point) {
    if (point == nullptr) return false;
    // Without a backend the last stored position is returned.
    if (WindowBackend* backend = ActiveBackend()) gPointer = backend->PointerPosition();
    *point = gPointer;
    return true;
}

bool pointerWarp(Hwnd hwnd, Point client, const Point* from) {
    WindowObject* window = Find(hwnd);
    WindowBackend* backend = ActiveBackend();
    if (window == nullptr || backend == nullptr || !window->visible) return false;
    Point now;
    GetCursorPos(&now);
    // The pointer is moved only while it is over that very window.
    if (WindowFromPoint(now) != hwnd) return false;
    Point screen;
    if (!backend->WarpPointer(*window, client, &screen, from)) return false;
    // The stored position becomes where the backend put the pointer.
    SetLastPointerPosition(screen);
    return true;
}

// ---- Painting -----------------------------------------------------------------------------

bool InvalidateRect(Hwnd hwnd) {
    WindowObject* window = Find(hwnd);
    if (window == nullptr) return false;
    // The whole window is marked; there is no region.
    window->needsPaint = true;
    return true;
}

bool ValidateRect(Hwnd hwnd) {
    WindowObject* window = Find(hwnd);
    if (window == nullptr) return false;
    window->needsPaint = false;
    return true;
}

bool NeedsPaint(Hwnd hwnd) {
    WindowObject* window = Find(hwnd);
    return window != nullptr && window->needsPaint;
}

bool UpdateWindow(Hwnd hwnd) {
    WindowObject* window = Find(hwnd);
    if (window == nullptr) return false;
    if (window->needsPaint && IsWindowVisible(hwnd)) {
        // The flag is cleared before WM_PAINT so the handler may invalidate again.
        window->needsPaint = false;
        SendMessage(hwnd, kWmPaint, 0, 0);
    }
    return true;
}

Hdc BeginPaint(Hwnd hwnd, PaintStruct* paint) {
    WindowObject* window = Find(hwnd);
    if (window == nullptr) return nullptr;
    window->needsPaint = false;
    Hdc hdc = GetDC(hwnd);
    if (paint != nullptr) {
        paint->hdc = hdc;
        paint->erase = false;
        // The paint rectangle is always the whole client area and erase is always false.
        paint->paint = Rect{0, 0, window->ClientWidth(), window->ClientHeight()};
    }
    return hdc;
}

bool EndPaint(Hwnd hwnd, const PaintStruct* paint) {
    (void)paint;
    // Only reports whether the window still exists.
    return IsWindow(hwnd);
}

Hdc GetDC(Hwnd hwnd) {
    if (!IsWindow(hwnd)) return nullptr;
    // A window's drawing surface is its own handle, so there is one per window and WindowFromDC
    // reverses it.
    return reinterpret_cast<Hdc>(hwnd);
}

int ReleaseDC(Hwnd hwnd, Hdc hdc) {
    // 1 only for the surface of that same live window.
    return IsWindow(hwnd) && hdc == reinterpret_cast<Hdc>(hwnd) ? 1 : 0;
}

Hwnd WindowFromDC(Hdc hdc) {
    Hwnd hwnd = reinterpret_cast<Hwnd>(hdc);
    return IsWindow(hwnd) ? hwnd : nullptr;
}

// ---- The screen ---------------------------------------------------------------------------

bool UpdateSizeLimits(Hwnd hwnd) {
    // Unknown windows give false; otherwise true, whether or not the limits changed.
    if (Find(hwnd) == nullptr) return false;
    RefreshSizeLimits(hwnd);
    return true;
}

int32_t GetSystemMetrics(int index) {
    WindowBackend* backend = ActiveBackend();
    if (backend == nullptr) return 0;
    int32_t width = 0, height = 0;
    backend->ScreenSize(&width, &height);
    // Only screen width and height are known; every other index gives 0, as does a missing
    // backend.
    if (index == kSmCxScreen) return width;
    if (index == kSmCyScreen) return height;
    return 0;
}

Rect GetWorkArea() {
    WindowBackend* backend = ActiveBackend();
    // An empty rectangle when no backend exists.
    if (backend == nullptr) return Rect{};
    return backend->WorkArea();
}

bool GetMonitorWorkArea(Hwnd hwnd, Rect* rect) {
    if (rect == nullptr || ActiveBackend() == nullptr) return false;
    (void)hwnd;
    *rect = GetWorkArea();
    // False when the work area is empty.
    return rect->right > rect->left && rect->bottom > rect->top;
}

bool DisplayIsTrueColor() {
    WindowBackend* backend = ActiveBackend();
    // False when no backend exists.
    return backend != nullptr && backend->OffersTrueColor();
}

}  // namespace orva::platform
