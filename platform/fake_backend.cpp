// The recording backend used by tests.
#include "platform/fake_backend.h"

#include <algorithm>
#include <cstdio>

#include "platform/msg_queue.h"
#include "platform/window_api.h"
#include "platform/window_registry.h"

namespace orva::platform {

// The one format offered here is number 1 for ChoosePixelFormat: double-buffered, 32 colour bits,
// 8 alpha, 24 depth and 8 stencil. A request for 32 depth bits or for single buffering therefore
// gets 0 unless a test adds formats.
FakeBackend::FakeBackend() {
    PixelFormatInfo format;
    format.alphaBits = 8;
    format.colorBits = 32;
    format.redBits = format.greenBits = format.blueBits = 8;
    format.depthBits = 24;
    format.stencilBits = 8;
    format.doubleBuffer = true;
    formats.push_back(format);
}

FakeBackend::~FakeBackend() = default;

// Each call lands in two lists. The public calls list holds the text alone, and tagged_ pairs it
// with the window's id, using 0 when there is no window. ClearCalls empties only the first list.
void FakeBackend::Record(const WindowObject* window, const std::string& text) {
    calls.push_back(text);
    tagged_.emplace_back(window == nullptr ? 0 : window->id, text);
}

// Filters tagged_ by the id behind hwnd. Lines recorded without a window carry id 0.
std::vector<std::string> FakeBackend::CallsFor(Hwnd hwnd) const {
    std::vector<std::string> out;
    for (const auto& [id, text] : tagged_) {
        if (id == IdFromHwnd(hwnd)) out.push_back(text);
    }
    return out;
}

// Counts whole-line matches only. Count("geometry") does not match "geometry 10,20 300x200".
size_t FakeBackend::Count(const std::string& call) const {
    return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
}

void FakeBackend::ScreenSize(int32_t* width, int32_t* height) {
    *width = screenWidth;
    *height = screenHeight;
}

Rect FakeBackend::WorkArea() { return workArea; }
bool FakeBackend::OffersTrueColor() { return trueColor; }

FrameExtents FakeBackend::Frame(const WindowObject& window) {
    // The caption test runs first, so a style that also has border bits gets captionFrame. A thick
    // frame without a caption counts as captioned too.
    if ((window.style & kWsCaption) == kWsCaption || (window.style & kWsThickFrame) != 0) return captionFrame;
    if ((window.style & (kWsBorder | kWsDlgFrame)) != 0) return borderFrame;
    return FrameExtents{};
}

bool FakeBackend::CreateNative(WindowObject& window) {
    // The call is recorded before failCreate is consulted, so a failed creation still shows up in
    // calls.
    Record(&window, "create " + window.className);
    return !failCreate;
}

void FakeBackend::DestroyNative(WindowObject& window) {
    // Only currentWindow is cleared here. CurrentWindow then answers null while the context stays
    // current.
    if (currentWindow == HwndFromId(window.id)) currentWindow = nullptr;
    Record(&window, "destroy");
}

void FakeBackend::SetVisible(WindowObject& window, bool visible) {
    Record(&window, visible ? "show 1" : "show 0");
}

void FakeBackend::SetGeometry(WindowObject& window) {
    char text[96];
    std::snprintf(text, sizeof text, "geometry %d,%d %dx%d", window.x, window.y, window.width, window.height);
    Record(&window, text);
}

void FakeBackend::Restack(WindowObject& window, bool top) { Record(&window, top ? "raise" : "lower"); }
// The window above is identified by its title, not its id.
void FakeBackend::RestackBelow(WindowObject& window, WindowObject& above) { Record(&window, "below " + above.title); }
void FakeBackend::Activate(WindowObject& window) { Record(&window, "activate"); }
void FakeBackend::SetTitle(WindowObject& window, const std::string& utf8) { Record(&window, "title " + utf8); }
void FakeBackend::StyleChanged(WindowObject& window) { Record(&window, "style"); }
bool FakeBackend::Iconify(WindowObject& window) {
    Record(&window, "iconify");
    return true;
}
void FakeBackend::SetIcon(WindowObject& window, int resourceId) {
    Record(&window, "icon " + std::to_string(resourceId));
}

void FakeBackend::SetSizeLimits(WindowObject& window) {
    char text[96];
    std::snprintf(text, sizeof text, "limits %dx%d %dx%d", window.minTrack.x, window.minTrack.y, window.maxTrack.x,
                  window.maxTrack.y);
    Record(&window, text);
}

void FakeBackend::ShowCursor(WindowObject* window, int cursorId) {
    Record(window, "cursor " + std::to_string(cursorId));
}

void FakeBackend::DefinePixmapCursor(int cursorId, const CursorImage& image) {
    Record(nullptr, "pixmap-cursor " + std::to_string(cursorId) + " " + std::to_string(image.width) + "x" +
                        std::to_string(image.height));
}

bool FakeBackend::GrabPointer(WindowObject& window) {
    Record(&window, "grab");
    return true;
}

void FakeBackend::UngrabPointer() { Record(nullptr, "ungrab"); }
Point FakeBackend::PointerPosition() { return pointer; }

bool FakeBackend::WarpPointer(WindowObject& window, Point client, Point* screen, const Point* from) {
    // With from set, from is a client point turned into screen coordinates. The warp is refused
    // unless that point equals the current pointer, meaning the pointer has not moved since. On
    // success, pointer and *screen take the screen form of client.
    if (!pointerOverWindow) return false;
    if (from != nullptr) {
        Point still = *from;
        ClientToScreen(HwndFromId(window.id), &still);
        if (still.x != pointer.x || still.y != pointer.y) return false;
    }
    Record(&window, "warp " + std::to_string(client.x) + "," + std::to_string(client.y));
    Point at = client;
    ClientToScreen(HwndFromId(window.id), &at);
    pointer = at;
    if (screen != nullptr) *screen = at;
    return true;
}
int FakeBackend::EventFd() { return -1; }
void FakeBackend::Pump() {}

// Returns the first match in list order as index + 1. doubleBuffer must match exactly, while the
// bit counts are minimums. With the default list, a request for 16 depth bits gets 1 and one for
// 32 gets 0.
int FakeBackend::ChoosePixelFormat(const PixelFormatRequest& request) {
    for (size_t i = 0; i < formats.size(); ++i) {
        const PixelFormatInfo& info = formats[i];
        if (info.doubleBuffer == request.doubleBuffer && info.alphaBits >= request.alphaBits &&
            info.colorBits >= request.colorBits && info.depthBits >= request.depthBits &&
            info.stencilBits >= request.stencilBits) {
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

bool FakeBackend::DescribePixelFormat(int format, PixelFormatInfo* info) {
    // Valid numbers run from 1 to formats.size(); 0 and negative numbers are rejected.
    if (format <= 0 || static_cast<size_t>(format) > formats.size()) return false;
    *info = formats[static_cast<size_t>(format) - 1];
    return true;
}

bool FakeBackend::SetPixelFormat(WindowObject& window, int format) {
    // The call is recorded before the number is checked, so rejected numbers appear in calls too.
    Record(&window, "pixel-format " + std::to_string(format));
    return format > 0 && static_cast<size_t>(format) <= formats.size();
}

// Handles are consecutive integers from 1 cast to pointers, so a handle is never null. contexts_
// lets MakeCurrent tell live handles from deleted or unknown ones.
GlContext FakeBackend::CreateContext(WindowObject& window) {
    Record(&window, "context");
    contexts_.push_back(nextContext_);
    return reinterpret_cast<GlContext>(nextContext_++);
}

bool FakeBackend::MakeCurrent(WindowObject* window, GlContext context) {
    // Releasing always succeeds, even with no current context.
    if (context == nullptr) {
        currentWindow = nullptr;
        currentContext = nullptr;
        Record(nullptr, "release-current");
        return true;
    }
    auto id = reinterpret_cast<uintptr_t>(context);
    if (window == nullptr || std::find(contexts_.begin(), contexts_.end(), id) == contexts_.end()) return false;
    // "current" is recorded only when the context or the window changes, so repeating the same
    // pair adds no line.
    if (currentContext != context || currentWindow != HwndFromId(window->id)) Record(window, "current");
    currentWindow = HwndFromId(window->id);
    currentContext = context;
    return true;
}

GlContext FakeBackend::CurrentContext() { return currentContext; }

// Without a current context there is no current drawable, whatever currentWindow holds.
Hwnd FakeBackend::CurrentWindow() { return currentContext != nullptr ? currentWindow : nullptr; }

void FakeBackend::DeleteContext(GlContext context) {
    auto id = reinterpret_cast<uintptr_t>(context);
    // Removes every entry for the handle; deleting an unknown handle is still recorded.
    std::erase(contexts_, id);
    if (currentContext == context) {
        currentContext = nullptr;
        currentWindow = nullptr;
    }
    Record(nullptr, "delete-context");
}

bool FakeBackend::SwapBuffers(WindowObject& window) {
    // Counted separately from the recorded lines, so ClearCalls leaves swaps as they were.
    ++swaps;
    Record(&window, "swap");
    return true;
}

void FakeBackend::HoldScreen(bool hold) { Record(nullptr, hold ? "hold" : "let go"); }

void* FakeBackend::GetProcAddress(const char* name) {
    (void)name;
    // No procedure is ever found.
    return nullptr;
}

ScopedFakeBackend::ScopedFakeBackend() {
    // The backend is installed before the thread queue is reset. Windows created afterwards
    // therefore reach this backend.
    SetWindowBackend(&backend_);
    ResetThreadQueueForTest();
}

ScopedFakeBackend::~ScopedFakeBackend() {
    // Windows left by a test go with their backend.
    std::vector<uintptr_t> ids = WindowsOfQueue(CurrentThreadQueue().get());
    // Windows are destroyed while this backend is still installed, so their DestroyNative calls
    // reach it. The backend is uninstalled only at the end, before the backend_ member itself is
    // destroyed.
    for (uintptr_t id : ids) DestroyWindow(HwndFromId(id));
    ResetThreadQueueForTest();
    SetWindowBackend(nullptr);
}

}  // namespace orva::platform
