// GL calls on a window, passed to the active backend.
#include "platform/gl_context.h"

#include <algorithm>
#include <vector>

#include "platform/window_api.h"
#include "platform/window_backend.h"

namespace orva::platform {

namespace {

WindowObject* WindowOf(Hdc hdc) {
    Hwnd hwnd = WindowFromDC(hdc);
    return hwnd == nullptr ? nullptr : FindWindowObject(hwnd);
}

// The swaps held back by an open group: each window once, with the context that drew it.
struct HeldSwap {
    Hdc hdc = nullptr;
    GlContext context = nullptr;
};
struct SwapGroup {
    int depth = 0;
    std::vector<HeldSwap> held;
};
SwapGroup& TheSwapGroup() {
    static thread_local SwapGroup group;
    return group;
}

}  // namespace

int ChoosePixelFormat(Hdc hdc, const PixelFormatRequest& request) {
    WindowBackend* backend = ActiveBackend();
    if (backend == nullptr || WindowOf(hdc) == nullptr) return 0;
    return backend->ChoosePixelFormat(request);
}

bool DescribePixelFormat(Hdc hdc, int format, PixelFormatInfo* info) {
    WindowBackend* backend = ActiveBackend();
    if (backend == nullptr || info == nullptr || WindowOf(hdc) == nullptr) return false;
    return backend->DescribePixelFormat(format, info);
}

bool SetPixelFormat(Hdc hdc, int format) {
    WindowBackend* backend = ActiveBackend();
    WindowObject* window = WindowOf(hdc);
    if (backend == nullptr || window == nullptr || format <= 0) return false;
    // A window's format is set once.
    if (window->pixelFormat != 0) return window->pixelFormat == format;
    if (!backend->SetPixelFormat(*window, format)) return false;
    window->pixelFormat = format;
    return true;
}

int GetPixelFormat(Hdc hdc) {
    WindowObject* window = WindowOf(hdc);
    return window == nullptr ? 0 : window->pixelFormat;
}

GlContext CreateGlContext(Hdc hdc) {
    WindowBackend* backend = ActiveBackend();
    WindowObject* window = WindowOf(hdc);
    if (backend == nullptr || window == nullptr || window->pixelFormat == 0) return nullptr;
    return backend->CreateContext(*window);
}

bool MakeGlCurrent(Hdc hdc, GlContext context) {
    WindowBackend* backend = ActiveBackend();
    if (backend == nullptr) return false;
    if (context == nullptr) return backend->MakeCurrent(nullptr, nullptr);
    WindowObject* window = WindowOf(hdc);
    if (window == nullptr) return false;
    return backend->MakeCurrent(window, context);
}

GlContext CurrentGlContext() {
    WindowBackend* backend = ActiveBackend();
    return backend == nullptr ? nullptr : backend->CurrentContext();
}

Hdc CurrentGlDrawable() {
    WindowBackend* backend = ActiveBackend();
    if (backend == nullptr) return nullptr;
    Hwnd hwnd = backend->CurrentWindow();
    return hwnd != nullptr ? GetDC(hwnd) : nullptr;
}

bool DeleteGlContext(GlContext context) {
    WindowBackend* backend = ActiveBackend();
    if (backend == nullptr || context == nullptr) return false;
    backend->DeleteContext(context);
    return true;
}

bool SwapBuffers(Hdc hdc) {
    WindowBackend* backend = ActiveBackend();
    WindowObject* window = WindowOf(hdc);
    if (backend == nullptr || window == nullptr) return false;
    SwapGroup& group = TheSwapGroup();
    if (group.depth == 0) return backend->SwapBuffers(*window);
    // The swap shows the back buffer of the window's drawable, made by the context that
    // drew it: kept to be current again when the group shows it.
    const bool drawn = backend->CurrentWindow() == WindowFromDC(hdc);
    const GlContext context = drawn ? backend->CurrentContext() : nullptr;
    auto it = std::find_if(group.held.begin(), group.held.end(), [hdc](const HeldSwap& h) { return h.hdc == hdc; });
    if (it == group.held.end()) {
        group.held.push_back(HeldSwap{hdc, context});
    } else if (context != nullptr) {
        it->context = context;
    }
    return true;
}

void BeginSwapGroup() { ++TheSwapGroup().depth; }

void ShowHeldSwaps() {
    SwapGroup& group = TheSwapGroup();
    if (group.held.empty()) return;
    std::vector<HeldSwap> held;
    held.swap(group.held);
    WindowBackend* backend = ActiveBackend();
    if (backend == nullptr) return;
    const GlContext context = backend->CurrentContext();
    const Hwnd drawable = backend->CurrentWindow();
    backend->HoldScreen(true);
    for (const HeldSwap& h : held) {
        WindowObject* window = WindowOf(h.hdc);
        if (window == nullptr) continue;  // gone meanwhile
        if (h.context != nullptr && !backend->MakeCurrent(window, h.context)) continue;
        backend->SwapBuffers(*window);
    }
    backend->HoldScreen(false);
    WindowObject* before = drawable != nullptr ? FindWindowObject(drawable) : nullptr;
    if (context != nullptr && before != nullptr) backend->MakeCurrent(before, context);
}

void EndSwapGroup() {
    SwapGroup& group = TheSwapGroup();
    if (group.depth == 0) return;
    if (--group.depth == 0) ShowHeldSwaps();
}

bool SwapGroupOpen() { return TheSwapGroup().depth > 0; }

void* GlGetProcAddress(const char* name) {
    WindowBackend* backend = ActiveBackend();
    if (backend == nullptr || name == nullptr) return nullptr;
    return backend->GetProcAddress(name);
}

}  // namespace orva::platform
