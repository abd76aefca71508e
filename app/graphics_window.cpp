/*
 * Implements the operations shared by every graphics window and output device: reaching the cell's
 * host record and lens through the host services table, pulling a window's current device and
 * acting on the pull code, the all-idle walk, repaint marking, showing file notes without losing
 * the GL context being drawn, and frame description lookup. Both service tables are function-local
 * statics that the layers above fill; an empty entry turns each lookup here into null or false.
 * PollComponentState expects the display lock held, which TakeAttachEvent takes around its call.
 */
#include "app/graphics_window.h"

#include <mutex>
#include <string>

#include "app/message_dialog.h"
#include "app/output_device.h"
#include "common/error_codes.h"
#include "framework/display_lock.h"
#include "io/data_set.h"
#include "toolkit/layout.h"
#include "toolkit/texture_image.h"
#include "toolkit/window.h"

namespace orva {

// Built on the first call, so the layers that fill the table at start-up and the windows that read
// it later share one instance.
GraphicsHostServices& TheGraphicsHostServices() {
    static GraphicsHostServices services;
    return services;
}

GraphicsShapeServices& TheGraphicsShapeServices() {
    static GraphicsShapeServices services;
    return services;
}

GraphicsHost* GraphicsWindow::Host() const {
    const GraphicsHostServices& s = TheGraphicsHostServices();
    return cell != nullptr && s.host != nullptr ? s.host(cell) : nullptr;
}

// RepaintHosts runs even when there is no host or its window no longer validates.
void GraphicsWindow::Redraw() {
    GraphicsHost* host = Host();
    if (host != nullptr && host->window != nullptr && gWinValidate(host->window) != nullptr) gWinRedraw(host->window);
    RepaintHosts();
}

void GraphicsWindow::SelectTabChanged(int32_t) {
    GraphicsHost* host = Host();
    if (host != nullptr && gWinValidate(host->window) != nullptr) host->window->dirty = kWindowDirtyRepaint;
}

// Walks from the latest device to older ones and returns at the first device other than `except`
// that is neither hidden nor pending, leaving allFrozen as it was. Example: A hidden, B pending, C
// neither gives no change; with C hidden too, allFrozen becomes 1. An empty list also sets it.
// This walk never clears the flag.
void GraphicsWindowAllIdleWalk(OutputWindow* window, DeviceViewBase* except) {
    if (window == nullptr) return;
    for (DeviceViewBase* d = window->latest; d != nullptr; d = d->older) {
        if (d == except) continue;
        if (d->stop[kDeviceHiddenByte] == 0 && d->stop[kDevicePendingByte] == 0) return;
    }
    window->allFrozen = 1;
}

void GraphicsLensRefreshMarked(DisplayCellBase* cell) {
    const GraphicsHostServices& s = TheGraphicsHostServices();
    GraphicsLens* lens = cell != nullptr && s.lens != nullptr ? s.lens(cell) : nullptr;
    // The refresh mark is consumed here, so a second call does nothing until the lens is marked
    // again.
    if (lens == nullptr || lens->refresh == 0) return;
    lens->refresh = 0;
    lens->ready = 0;
    gWindow* w = gWinValidate(lens->window);
    // The image is released only when the lens window's context can be made current on the UI
    // thread; the repaint mark below is set either way.
    if (w != nullptr && lens->image != nullptr && OnUiThread() && gWinMakeCurrent(w)) lens->image->Release();
    if (w != nullptr) w->dirty = kWindowDirtyRepaint;
}

bool PollComponentState(OutputWindow* window) {
    if (window == nullptr || window->current == nullptr) return false;
    DeviceViewBase* device = window->current;
    auto* graphics = dynamic_cast<GraphicsWindow*>(window);
    const int32_t code = device->Refresh();
    device->lastPullCode = code;
    // A delivery at code 3 or above whose hook accepts it runs both callbacks and returns at once,
    // skipping the pending and idle steps. Example: code 3 with a hook answering false runs only
    // dataChanged, leaves allFrozen alone and still returns true.
    if (code >= 3 && device->deliverHook != nullptr && device->deliverHook(device)) {
        if (graphics != nullptr && graphics->dataChanged != nullptr) graphics->dataChanged(graphics);
        if (graphics != nullptr && graphics->dataReady != nullptr) graphics->dataReady(graphics);
        return true;
    }
    if (code > 0 && graphics != nullptr && graphics->dataChanged != nullptr) graphics->dataChanged(graphics);
    if (code == 1) {
        // A pending pull: the host deals with it and the device starts again from nothing.
        const GraphicsHostServices& s = TheGraphicsHostServices();
        if (window->cell != nullptr && s.pending != nullptr) s.pending(window->cell, device);
        device->lastPullCode = 0;
    }
    // Codes 0, 1 and negatives run the idle walk; code 2 clears the all-idle flag instead.
    if (code < 2) GraphicsWindowAllIdleWalk(window, device);
    if (code == 2) window->allFrozen = 0;
    return code > 0;
}

// ---- Output devices -------------------------------------------------------------------------

GraphicsWindow* OutputDevice::Window() const { return dynamic_cast<GraphicsWindow*>(window); }

GraphicsHost* OutputDevice::HostRecord() const {
    DisplayCellBase* cell = Cell();
    const GraphicsHostServices& s = TheGraphicsHostServices();
    return cell != nullptr && s.host != nullptr ? s.host(cell) : nullptr;
}

bool OutputDevice::IsCurrent() const {
    DisplayCellBase* cell = Cell();
    return cell != nullptr && cell->currentDevice == this;
}

bool OutputDevice::HostIsActive() const {
    DisplayCellBase* cell = Cell();
    const GraphicsHostServices& s = TheGraphicsHostServices();
    return cell != nullptr && s.isActiveCell != nullptr && s.isActiveCell(cell);
}

void OutputDevice::MarkByLevel(int32_t level) {
    // Below the mark level, or off the UI thread, nothing is marked; at the repaint level or above
    // every window is refreshed as well.
    if (level < kDeviceLevelMark || !OnUiThread()) return;
    GraphicsHost* host = HostRecord();
    if (host != nullptr && gWinValidate(host->window) != nullptr) host->window->dirty = kWindowDirtyRepaint;
    if (level >= kDeviceLevelRepaint) gWinRefreshAll();
}

void OutputDevice::TakeAttachEvent(int32_t code, int32_t level) {
    if (pin.upstream == nullptr) return;
    // An attach to another consumer is ignored while this device is its cell's current one.
    if (code == kDeviceEventAttachOther && IsCurrent()) return;
    DisplayCellBase* cell = Cell();
    ViewAttachConsumer(window, nullptr);
    {
        // The lock is recursive, so a caller that already holds it can still attach. The poll
        // prefers the cell's current window over this device's own.
        std::lock_guard<std::recursive_mutex> hold(DisplayLock());
        PollComponentState(cell != nullptr && cell->currentWindow != nullptr ? cell->currentWindow : window);
    }
    const GraphicsHostServices& s = TheGraphicsHostServices();
    if (cell != nullptr && s.requestRedraw != nullptr) s.requestRedraw(cell, kDeviceLevelMark);
    if (code == kDeviceEventAttach || ComponentUiUp()) MarkByLevel(level);
}

const FrameDataRecord* OutputDevice::FrameDescription(int32_t frame, int32_t channel) {
    return QueryFrameDesc(this, frame, channel);
}

namespace {

// Said amid a frame's delivery or drawing: the window being drawn keeps its context.
void SayKeepingContext(const std::string& text, bool warning) {
    // Showing a message can switch the current GL context; the previous window is made current
    // again only if it still validates, lost the context and can draw.
    gWindow* current = gWinCurrentGl();
    warning ? ShowWarning(text.c_str()) : ShowError(text.c_str());
    if (current != nullptr && gWinValidate(current) != nullptr && gWinCurrentGl() != current && gWinCanDraw(current))
        gWinMakeCurrent(current);
}

}  // namespace

void SayFileChange() {
    if (!OnUiThread()) return;
    bool whole = false;
    const std::string text = TakeFileChangeNote(&whole);
    // A frame read whole as the file is now is news, not a failure: it stands as a warning,
    // which the click that brings the user back to the program does not take away.
    if (!text.empty()) SayKeepingContext(text, whole);
}

void SayFileNameNote(const std::string& text) {
    if (OnUiThread() && !text.empty()) SayKeepingContext(text, true);
}

const FrameDataRecord* QueryFrameDesc(const DeviceViewBase* device, int32_t frame, int32_t channel) {
    if (device == nullptr) return nullptr;
    ComponentBase* up = device->pin.upstream;
    if (up == nullptr || !ComponentIsLive(up)) return nullptr;
    const FrameDataRecord* cached = up->CachedFrameData();
    // A negative frame or channel matches any cached value. Example: frame -1, channel 2 with a
    // cached section of 2 returns the cache; otherwise the upstream component is asked.
    if (cached != nullptr && (frame < 0 || cached->frame == frame) && (channel < 0 || cached->section == channel))
        return cached;
    return up->QueryFrameData(frame, channel);
}

}  // namespace orva
