/*
 * Turns the frames a source delivers into a drawable curve for a chart window. Refresh asks for
 * the current frame's whole row, and the post-pull hook (PostPull, then ChartRefresh) reads the
 * layout of the delivered buffer, takes the value range of all rows and fills samplesBuffer with a
 * normalised copy for drawing. The pointers into the result buffer (pulled, rows, strides) stay
 * the source for readouts and statistics, which check that the result still holds that frame.
 * ClearData and ChartRelayout undo all of this when no data arrive. The event, zoom and selection
 * handlers mark state stale and ask the chart and the host to recompute and repaint.
 */
#include "app/chart_device.h"

#include <algorithm>
#include <cfenv>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <new>
#include <vector>

#include "app/chart_window.h"
#include "app/graphics_window.h"
#include "app/field_readers.h"
#include "app/message_dialog.h"
#include "common/error_codes.h"
#include "common/log.h"
#include "framework/display_lock.h"
#include "framework/format_request.h"
#include "toolkit/list_control.h"
#include "toolkit/window.h"

namespace orva {

namespace {

// Wraps ComponentUiUp so that ReleaseImage and SelectIndex skip user-interface work when no
// interface is up.
bool UiUp() { return ComponentUiUp(); }

}  // namespace

// ---- Range and normalising --------------------------------------------------------------------

ChartRange ChartRowRange(const double* x, uint64_t n, bool lowestIsValue) {
    // Any outcome other than kFound gives the default [0, 0] range, not whatever the scan left in
    // r.
    ChartRange r;
    if (ChartScanRow(x, n, &r, lowestIsValue) != RowScan::kFound) r = ChartRange{};
    return r;
}

// Worked case: [0, 10] gives offset 0, half 5, span 10 and scale 0.1. A flat [3, 3] becomes [2,
// 3], whose span of 1 lands in the fallback, with the same values.
ChartNormalising ChartNormalisingFor(const ChartRange& range) {
    ChartNormalising n;
    double lo = range.minimum, hi = range.maximum;
    // A flat range is widened downward by one, so its samples normalise to 1 and not to a division
    // by zero.
    if (lo == hi) lo = hi - 1.0;
    n.offset = lo;
    // Both bounds halved first: [-DBL_MAX, DBL_MAX] keeps a finite half span.
    const double half = hi * 0.5 - lo * 0.5;
    // A half span above DBL_MAX / 2 would double to infinity, so span is capped at DBL_MAX while
    // half keeps the exact value.
    const double span = half > DBL_MAX * 0.5 ? DBL_MAX : half * 2.0;
    // The fallback covers a half span too small to give a finite scale and a span already close
    // enough to 1 that the default mapping serves.
    if (half >= DBL_MIN * 0.5 && std::fabs(span - 1.0) >= DBL_EPSILON) {
        n.half = half;
        n.span = span;
        n.scale = 0.5 / half;
    } else {
        n.half = 0.5;
        n.span = 1.0;
        n.scale = 1.0;
    }
    // The scale of a span beyond DBL_MAX is denormal: that is meant, not an error to report.
    ClearRaisedFlags();
    // The returned values apply every v as (v - offset) * scale. ChartNormaliseSamples and ValueAt
    // rely on this.
    return n;
}

// ---- Life ----------------------------------------------------------------------------------------

Chart1DDevice::Chart1DDevice(ChartWindow* w, DisplayCellBase* host) : OutputDevice(host, host) {
    // The window may be null, as in CreateInstance. Chart() then yields null, and every chart step
    // below checks for that.
    window = w;
    display = host;
    frameOffset = 0;
    // The post-pull hook that the delivery path calls once a pull has answered; it runs
    // ChartRefresh on this device.
    deliverHook = &PostPull;
    AffineRecordInit(&affine);
    CurveStyleInit(&style);
}

// Drops the params reference and clears the style's pointer into samplesBuffer before the buffer
// is freed, so the style never keeps a dangling frame.
Chart1DDevice::~Chart1DDevice() {
    if (params != nullptr) params->Release();
    params = nullptr;
    style.data.cachedFrame = nullptr;
    samplesFormat.Reset();
    samplesBuffer.Free();
    CurveStyleReleaseImage(&style);
}

const ComponentId* Chart1DDevice::GetClassId() const { return &kDevice1DId; }

// Makes a new device bound to neither window nor host. The result is false when the allocation
// fails or out is null.
bool Chart1DDevice::CreateInstance(OutputDevice** out) {
    if (out == nullptr) return false;
    *out = new (std::nothrow) Chart1DDevice(nullptr, nullptr);
    return *out != nullptr;
}

// Answers for the device id, the draw id and the base id. When out is given it adds a reference,
// which the caller must release.
bool Chart1DDevice::QueryInterface(const ComponentId* id, void** out) {
    if (!SameComponentId(id, &kDevice1DId) && !SameComponentId(id, &kDeviceDrawId) && !SameComponentId(id, &kBaseId))
        return false;
    if (out != nullptr) {
        AddRef();
        *out = this;
    }
    return true;
}

// Null when the window is not a ChartWindow.
ChartWindow* Chart1DDevice::Chart() const { return dynamic_cast<ChartWindow*>(window); }

int64_t Chart1DDevice::SourceFrameCount() const { return LinkFrameCount(pin.upstream); }

// ---- The pin ---------------------------------------------------------------------------------------

bool Chart1DDevice::AcceptFormat(FormatRequest* request) {
    // A null request or a format the curve cannot draw is refused before anything held is touched.
    if (request == nullptr) return false;
    const uint32_t f = request->format;
    const uint32_t channels = request->channels;
    if (!CurveTakesFormat(f, channels)) return false;
    // Any accepted format drops the cached area, frame and channel, so the next Refresh fetches
    // afresh.
    cachedArea = 0;
    cachedFrame = cachedChannel = -1;
    DeviceDropFrame(this);
    ItemArrayFreeStrings(&input.items);
    ItemArrayTrimSpare(&input.items);
    // The request always asks for items 8 bytes wide (doubles) with the given channel count.
    DeviceFormatRequest r{f | kFormatCurveRequest, 8, channels, 1};
    DeviceFormatNormalize(&r);
    // When the set-up format already matches the request, DeviceFormatSetup is skipped. A failed
    // set-up leaves the area uncached and the format refused.
    const bool same = input.elementClass != 0 && input.rowBytes != 0 && input.count == r.count && input.format == r.format;
    if (!same && !DeviceFormatSetup(&input, r.count, r.format)) {
        cachedArea = 0;
        return false;
    }
    // The samples held so far belong to the old format.
    ClearData();
    CurveStyleSetFormat(&style, r);
    return true;
}

// ---- Pull ------------------------------------------------------------------------------------------

int32_t Chart1DDevice::PendingOrNothing() {
    // The first miss marks the device pending and reports 1. Later misses report 0 until a frame
    // is found again, which clears the pending byte.
    if (stop[kDevicePendingByte] != 0) return 0;
    cachedArea = 0;
    stop[kDevicePendingByte] = 1;
    return 1;
}

int32_t Chart1DDevice::Refresh() {
    // While the player runs with at least two frames, the frame followed is the player's plus
    // frameOffset. Otherwise it is the selected index.
    const bool played = inChain && portList != nullptr && portList->player.count.load() >= 2;
    const int64_t wanted = played ? static_cast<int64_t>(portList->player.current.load()) + frameOffset : selectedIndex;
    const int32_t index =
        CurrentFrameIndex(FrameIndexState{wanted, frameOffset, frameLimit, frameLock}, SourceFrameCount());
    // A negative index or a frame the source cannot describe counts as no data.
    const FrameDataRecord* desc = index >= 0 ? QueryFrameDesc(this, index, channel) : nullptr;
    if (desc == nullptr) return PendingOrNothing();
    // A change of section or of frame marks the device changed. A new frame also drops the
    // per-frame flags and the strip's frame.
    if (desc->section != cachedChannel) {
        changed = 1;
        cachedChannel = desc->section;
    }
    if (desc->frame != cachedFrame) {
        changed = 1;
        cachedFrame = desc->frame;
        ForgetFrame();
    }
    stop[kDevicePendingByte] = 0;
    // Code 2 means the data already held still serve: nothing changed and the area is cached.
    if (changed == 0 && cachedArea != 0) return 2;
    cachedArea = 0;
    // The whole row of the frame. What comes is taken as it comes: a Reduction answers with
    // its slice's profile, as long as the slice's path and not as the frame is wide.
    const int64_t width = std::clamp<int64_t>(desc->width, 0, static_cast<int64_t>(kChartMaxValues));
    requestedWidth = static_cast<int32_t>(width);
    frameRequest = ReadWindow{};
    frameRequest.frame = index;
    frameRequest.section = desc->section;
    frameRequest.x = 0;
    frameRequest.y = 0;
    frameRequest.width = requestedWidth;
    frameRequest.height = 1;
    // Codes of 2 and above mean data came. The area is then cached and changed is cleared, so the
    // next poll returns 2 at once.
    const int32_t code = DeviceFetch(this, &frameRequest);
    if (code >= 2) {
        cachedArea = 1;
        changed = 0;
    } else {
        // Nothing came: what the device showed goes.
        pulled = nullptr;
        if (dataPresent != 0) {
            // The code is stored before ChartRefresh, which takes a code below 2 as the signal to
            // clear and re-lay out.
            lastPullCode = code;
            ChartRefresh();
        }
    }
    return code;
}

// ---- The post-pull step --------------------------------------------------------------------------

bool ChartFrameLayoutOf(const TypedFrameBuffer& image, uint32_t channels, int32_t width, ChartFrameLayout* out) {
    // The layout is zeroed first, so on every false return the caller finds null samples and zero
    // counts.
    if (out == nullptr) return false;
    *out = ChartFrameLayout{};
    if (!image.HoldsFrame() || image.data == nullptr) return false;
    uint32_t want = channels != 0 ? channels : 1;
    uint64_t samples = image.width;
    if (width > 0) samples = std::min<uint64_t>(samples, static_cast<uint64_t>(width));
    const uint32_t item = image.itemBytes != 0 ? image.itemBytes : 8;
    const bool rowPerChannel = (static_cast<uint32_t>(image.elementType) & kFormatRowPerChannel) != 0;
    // Example with 2 channels, 16-byte items and a width of 100: sample i of channel 1 lies at 100
    // + i.
    if (want > 1 && item == 8u * want && rowPerChannel) {
        // An item of all channels in a frame of one row per channel: channel c's samples
        // follow those of channel c - 1, each run as long as the frame is wide.
        out->sampleStride = 1;
        out->rowStride = image.width;
    } else if (want > 1 && item == 8u * want) {
        // The channels of a sample side by side.
        out->sampleStride = want;
        out->rowStride = 1;
    } else {
        // One row per channel, as many as came.
        out->sampleStride = item >= 8 ? item / 8 : 1;
        want = std::min<uint32_t>(want, std::max<uint32_t>(image.height, 1));
        out->rowStride = image.rowBytes >= 8 ? image.rowBytes / 8 : image.width * out->sampleStride;
    }
    out->samples = static_cast<const double*>(image.data);
    out->rows = want;
    out->rowSamples = samples;
    // Example with a limit of 1000 values and 3 rows: each row is cut to 333 samples.
    out->sampleCount = static_cast<uint32_t>(std::min<uint64_t>(samples, ChartRowLimit(want)));
    return out->rows != 0 && out->sampleCount != 0;
}

namespace {
// The limit on values per chart. Tests may lower it through ChartLimitValuesForTest.
uint64_t gChartMaxValues = kChartMaxValues;
}  // namespace

void ChartLimitValuesForTest(uint64_t values) { gChartMaxValues = values != 0 ? values : kChartMaxValues; }

uint32_t ChartRowLimit(uint32_t rows) {
    // Zero rows count as one, and the quotient is capped at UINT32_MAX so the cast cannot wrap.
    return static_cast<uint32_t>(std::min<uint64_t>(gChartMaxValues / std::max<uint32_t>(rows, 1), UINT32_MAX));
}

std::string ChartCutText(uint32_t shown, uint64_t rowSamples, uint32_t rows) {
    // Samples counted from 1, as the chart's readout counts them.
    char text[200];
    // A message longer than the buffer is truncated by snprintf, and the row count is then not
    // added.
    const int n = std::snprintf(text, sizeof text, "The chart stops at sample %u of %llu: a chart holds %llu values",
                                shown, static_cast<unsigned long long>(rowSamples),
                                static_cast<unsigned long long>(gChartMaxValues));
    // The row suffix is appended only when the first part was written and fit, so text + n stays
    // inside the buffer.
    if (rows > 1 && n > 0 && static_cast<size_t>(n) < sizeof text)
        std::snprintf(text + n, sizeof text - static_cast<size_t>(n), ", %u rows of %u", rows, shown);
    return text;
}

bool Chart1DDevice::TakePulledData() {
    const TypedFrameBuffer& image = result.image;
    ChartFrameLayout layout;
    // The return value is not checked. A failed layout is zeroed, which leaves pulled null, and
    // the function then returns false.
    ChartFrameLayoutOf(image, input.count, 0, &layout);
    // Rows longer than a chart holds are drawn as far as it holds them, and that is said
    // once for rows of that length.
    if (layout.rowSamples > layout.sampleCount && layout.sampleCount != 0) {
        // cutSaid holds the row length last warned about, so each new cut length is reported once.
        // Any frame that fits resets it, and a later cut is reported again.
        if (cutSaid != layout.rowSamples) {
            cutSaid = layout.rowSamples;
            const std::string text = ChartCutText(layout.sampleCount, layout.rowSamples, layout.rows);
            // A warning dialog only on the user-interface thread. From the playback thread the
            // text goes to the log.
            if (OnUiThread()) ShowWarning(text.c_str());
            else LogPrintf("%s", text.c_str());
        }
    } else {
        cutSaid = 0;
    }
    pulled = layout.samples;
    rows = layout.rows;
    const ChartHostServices& s = TheChartHostServices();
    // Asked again with each pull, since the source decides whether -DBL_MAX is a value or marks a
    // missing sample.
    lowestIsValue = s.lowestIsValue != nullptr && pin.upstream != nullptr && s.lowestIsValue(pin.upstream);
    sampleCount = layout.sampleCount;
    if (pulled == nullptr) return false;
    rowStride = layout.rowStride;
    sampleStride = layout.sampleStride;
    // The marked intervals the producer handed along.
    marks.clear();
    // Each item handed with the frame becomes one (value, size) pair in marks.
    for (uint32_t i = 0; i < image.items.count && image.items.items != nullptr; ++i)
        marks.push_back({image.items.items[i].value, image.items.items[i].size});
    return rows != 0 && sampleCount != 0;
}

const double* Chart1DDevice::Pulled() const {
    const TypedFrameBuffer& image = result.image;
    // The pointer is valid only while the result still holds a frame whose data start at it. After
    // a port reset this returns null, not freed memory.
    if (pulled == nullptr || !image.HoldsFrame() || image.data != static_cast<const void*>(pulled)) return nullptr;
    return pulled;
}

const double* Chart1DDevice::PulledRow(uint32_t row) const {
    const double* samples = Pulled();
    if (samples == nullptr || row >= rows) return nullptr;
    // Rows are rowStride doubles apart. Within a row, samples are sampleStride apart, and callers
    // must step by it.
    return samples + static_cast<uint64_t>(row) * rowStride;
}

void Chart1DDevice::ClearData() {
    // The style's pointer into samplesBuffer is cleared here, but the buffer's memory is kept for
    // the next fill.
    style.data.cachedFrame = nullptr;
    style.data.sampleCount = 0;
    style.visibleCount = 0;
    samplesFormat.Reset();
    found = normalisingRange = ChartRange{};
    normalising = ChartNormalising{};
    marks.clear();
    pulled = nullptr;
    rows = sampleCount = 0;
    dataPresent = 0;
    stripFrame.image.DropFrame();
}

void Chart1DDevice::ForgetFrame() {
    frameFlags[0] = frameFlags[1] = 0;
    stripFrame.image.DropFrame();
}

// Static so it can sit in deliverHook. Base must be a Chart1DDevice, since the cast is not
// checked.
bool Chart1DDevice::PostPull(DeviceViewBase* base) {
    auto* d = static_cast<Chart1DDevice*>(base);
    SayFileChange();
    return d->ChartRefresh();
}

bool Chart1DDevice::ChartRefresh() {
    ChartWindow* chart = Chart();
    GraphicsHost* host = HostRecord();
    // Repaints only from the user-interface thread and only when the host's window is still valid.
    auto markDirty = [host] {
        if (host != nullptr && OnUiThread() && gWinValidate(host->window) != nullptr)
            host->window->dirty = kWindowDirtyRepaint;
    };
    // No data came. When something was held it is dropped and the chart is re-laid out, so no
    // stale curve stays drawn.
    if (lastPullCode < 2) {
        if (dataPresent == 0) return false;
        ClearData();
        markDirty();
        ChartRelayout();
        return false;
    }
    // New data unfreeze the window unless the chart is locked.
    if (window != nullptr && (chart == nullptr || chart->locked == 0)) window->allFrozen = 0;
    const bool had = dataPresent != 0;
    bool ok = TakePulledData();
    if (ok) {
        // The range of all rows, then the normalised copy.
        std::vector<double> row;
        // Gives a contiguous row. Strided rows are gathered into `row`, whose buffer is
        // overwritten on the next call, so each pointer must be used before asking for another
        // row.
        auto rowPointer = [&](uint32_t r) -> const double* {
            const double* p = PulledRow(r);
            if (sampleStride == 1 || p == nullptr) return p;
            row.resize(sampleCount);
            for (uint32_t i = 0; i < sampleCount; ++i) row[i] = p[static_cast<uint64_t>(i) * sampleStride];
            return row.data();
        };
        // Starts inverted so the first row found sets both bounds. When no row holds a value, the
        // range falls back to [0, 0].
        ChartRange all{DBL_MAX, -DBL_MAX};
        bool any = false;
        for (uint32_t r = 0; r < rows; ++r) {
            ChartRange rr;
            if (ChartScanRow(rowPointer(r), sampleCount, &rr, lowestIsValue) != RowScan::kFound) continue;
            any = true;
            all.minimum = std::min(all.minimum, rr.minimum);
            all.maximum = std::max(all.maximum, rr.maximum);
        }
        if (!any) all = ChartRange{};
        found = all;
        normalising = ChartNormalisingFor(all);
        // The lower bound is the normalising offset, so for a flat range [v, v] it is stored as [v
        // - 1, v].
        normalisingRange = ChartRange{normalising.offset, all.maximum};
        const uint64_t values = static_cast<uint64_t>(rows) * sampleCount;
        // The value count is checked against the buffer limit before it is multiplied by 8, so the
        // byte count cannot overflow.
        ok = values <= kGlobalBufferMaxBytes / sizeof(double) && GlobalBufferFit(&samplesBuffer, values * sizeof(double));
        if (ok) {
            auto* out = static_cast<double*>(samplesBuffer.block);
            samplesBuffer.data = out;
            for (uint32_t r = 0; r < rows; ++r)
                ChartNormaliseSamples(rowPointer(r), sampleCount, normalising, out + static_cast<uint64_t>(r) * sampleCount,
                                      lowestIsValue);
            samplesFormat.format = kCurveDataFormat;
            samplesFormat.elementClass = 8;
            samplesFormat.count = rows;
            samplesFormat.sampleCount = sampleCount;
            samplesFormat.cachedFrame = out;
            style.data.cachedFrame = out;
            style.data.count = rows;
            style.data.sampleCount = sampleCount;
            // The normalised copy is contiguous: row r starts at r * sampleCount, whatever the
            // stride of the pulled data.
            style.rowStride = sampleCount;
            // Example for the rows: with 10 rows, a firstRow of 9 becomes 7, keeping three rows
            // from the first one shown. With 3 rows or fewer it is 0. currentRow is clamped to the
            // last row.
            style.currentRow = std::min(currentRow, rows - 1);
            style.firstRow = rows <= 3 ? 0 : std::min(style.firstRow, rows - 3);
            dataPresent = 1;
        }
    }
    if (ok) {
        // Recomputes in order: samples, then extent, then range, then scales, each built on the
        // one before.
        if (chart != nullptr) {
            chart->RecomputeSamples();
            chart->RecomputeCurveExtent();
            chart->RecomputeRange();
            if (chart->current == this) chart->RecomputeCurrentCurve();
            chart->RecomputeScales();
        }
        markDirty();
        if (chart != nullptr) {
            chart->Layout();
            // The panel's range fields follow the range the new data gave the chart.
            chart->RefreshToolPanel(0);
        }
        // A range beyond DBL_MAX keeps its half: the spans computed from it overflow by
        // design, which is not left for the caller to find.
        ClearRaisedFlags();
        return true;
    }
    // On failure the state is torn down only when something was or is held, so repeated failures
    // on an empty device do no work.
    if (had || dataPresent != 0) {
        ClearData();
        samplesBuffer.Free();
        if (chart != nullptr) chart->RecomputeSamples();
        markDirty();
        ChartRelayout();
    }
    return false;
}

// Does nothing without a chart. With no samples left the view is reset before the range is
// recomputed.
void Chart1DDevice::ChartRelayout() {
    ChartWindow* chart = Chart();
    if (chart == nullptr) return;
    chart->RecomputeSamples();
    chart->RecomputeCurveExtent();
    if (chart->samples == 0) chart->ResetView(true);
    // Without samples a range that follows the data has none to follow.
    chart->RecomputeRange();
    GraphicsHost* host = HostRecord();
    // Host-side updates are made only for the current device with a valid host window, and
    // user-interface work only on its thread.
    if (IsCurrent() && host != nullptr && gWinValidate(host->window) != nullptr) {
        if (OnUiThread()) host->window->dirty = kWindowDirtyRepaint;
        if (HostIsActive() && host->statistics != nullptr && OnUiThread()) ListCtrl::ClearValuesIfSet(host->statistics);
        // The preview and the readouts showed the samples that went: they go with the list.
        const GraphicsHostServices& s = TheGraphicsHostServices();
        if (chart->samples == 0 && HostIsActive() && OnUiThread() && s.dataGone != nullptr) s.dataGone(Cell());
        // A frozen chart goes back to an unscrolled, unzoomed index axis at one pixel per sample.
        if (chart->allFrozen != 0) {
            chart->scroll = 0;
            chart->zoomMode = 0;
            chart->xMode = kChartXIndex;
            chart->pixelsPerSample = chart->samplesPerPixel = 1.0;
        }
        GraphicsLensRefreshMarked(Cell());
    }
    chart->RefreshToolPanel(0);
}

// ---- Deliver ---------------------------------------------------------------------------------------

void Chart1DDevice::AfterDelivery() {
    // Refreshes the coordinate text only for the current device of an active host.
    DisplayCellBase* cell = Cell();
    if (cell == nullptr || !IsCurrent() || !HostIsActive()) return;
    const GraphicsHostServices& s = TheGraphicsHostServices();
    if (s.updateCoordText != nullptr) s.updateCoordText(cell);
}

namespace {
// Runs on the user-interface thread after an off-thread delivery. It repaints, then updates the
// coordinate text as AfterDelivery does.
void AfterDeliveryOnUi(void* device) {
    auto* d = static_cast<Chart1DDevice*>(device);
    GraphicsHost* host = d->HostRecord();
    if (host != nullptr && gWinValidate(host->window) != nullptr) host->window->dirty = kWindowDirtyRepaint;
    const GraphicsHostServices& s = TheGraphicsHostServices();
    DisplayCellBase* cell = d->Cell();
    if (cell != nullptr && d->IsCurrent() && d->HostIsActive() && s.updateCoordText != nullptr) s.updateCoordText(cell);
}
}  // namespace

bool Chart1DDevice::Deliver() {
    // Off the user-interface thread a reference is held across the delivery. Window work is posted
    // to the user-interface thread instead of done here.
    if (!OnUiThread()) {
        AddRef();
        const bool delivered = DeviceDeliver(this);
        if (delivered) {
            GraphicsHost* host = HostRecord();
            // The display lock is free here: the user-interface thread may take it.
            CallOnUiThread(host != nullptr ? host->window : nullptr, &AfterDeliveryOnUi, this);
        }
        Release();
        return delivered;
    }
    // On the user-interface thread the repaint and readout updates happen at once.
    const bool delivered = DeviceDeliver(this);
    if (delivered) {
        GraphicsHost* host = HostRecord();
        if (host != nullptr && gWinValidate(host->window) != nullptr) host->window->dirty = kWindowDirtyRepaint;
    }
    AfterDelivery();
    return delivered;
}

// ---- Events ----------------------------------------------------------------------------------------

void Chart1DDevice::CommonTail(int32_t level) {
    // Tells the shapes about this device and refreshes their rotate frame before delivering. The
    // readouts update afterwards, so they see the delivered data.
    GraphicsHost* host = HostRecord();
    const GraphicsShapeServices& shapes = TheGraphicsShapeServices();
    if (host != nullptr && host->shapes != nullptr) {
        if (shapes.notifyShapesOf != nullptr) shapes.notifyShapesOf(host->shapes, this, 0);
        if (shapes.refreshRotateFrame != nullptr) shapes.refreshRotateFrame(host->shapes);
    }
    Deliver();
    DisplayCellBase* cell = Cell();
    const GraphicsHostServices& s = TheGraphicsHostServices();
    if (cell != nullptr && IsCurrent() && HostIsActive() && s.updateReadouts != nullptr && OnUiThread())
        s.updateReadouts(cell);
    MarkByLevel(level);
}

void Chart1DDevice::OnEvent(int32_t code, int32_t level) {
    DisplayCellBase* cell = Cell();
    GraphicsHost* host = HostRecord();
    const GraphicsHostServices& s = TheGraphicsHostServices();
    const GraphicsShapeServices& shapes = TheGraphicsShapeServices();
    switch (code) {
        // Each case below handles one event group. All of them return at once, with no shared
        // tail.
        case kDeviceEventAttach:
        case kDeviceEventAttachOther:
            TakeAttachEvent(code, level);
            return;
        case kDeviceEventRemoveShapes:
            RemoveShapes();
            return;
        case kDeviceEventRemoveShape:
            if (host != nullptr && host->shapes != nullptr && shapes.removeShape != nullptr)
                shapes.removeShape(host->shapes, this);
            return;
        // New data or a new frame forget the per-frame state and deliver now. Only a new frame
        // also refreshes the transport page and the fast selector.
        case kDeviceEventNewData:
        case kDeviceEventNewFrame:
            changed = 1;
            ForgetFrame();
            Deliver();
            if (code == kDeviceEventNewFrame && IsCurrent() && HostIsActive() && cell != nullptr && OnUiThread()) {
                if (s.refreshTransportPage != nullptr) s.refreshTransportPage(cell);
                if (s.redrawFastSelectorFrame != nullptr) s.redrawFastSelectorFrame(cell);
            }
            if (cell != nullptr && IsCurrent() && HostIsActive() && s.updateReadouts != nullptr && OnUiThread())
                s.updateReadouts(cell);
            MarkByLevel(level);
            return;
        // Uncaches the area and marks the device changed, so the delivery in CommonTail pulls
        // again.
        case kDeviceEventInvalidate:
            InvalidateArea();
            cachedArea = 0;
            changed = 1;
            CommonTail(level);
            return;
        case kDeviceEventGeometry:
            // Geometry changes matter only while a source is linked.
            if (pin.upstream == nullptr) return;
            CommonTail(level);
            return;
        // Each case falls through into the next: changed implies an uncached area, and both end in
        // the data-ready notice that a redraw alone sends.
        case kDeviceEventChanged:
            changed = 1;
            [[fallthrough]];
        case kDeviceEventArea:
            cachedArea = 0;
            [[fallthrough]];
        case kDeviceEventRedraw:
            if (cell != nullptr && s.onDataReady != nullptr) s.onDataReady(cell, level, this);
            return;
        case kDeviceEventPaint:
        case kDeviceEventDecal:
            // Paints at once only at repaint level or above, on the user-interface thread.
            if (level >= kDeviceLevelRepaint && host != nullptr && OnUiThread())
                RepaintWindowNow(gWinValidate(host->window), kDeviceLevelRepaint);
            return;
        case kDeviceEventSelectTab:
            if (level >= kDeviceLevelMark && IsCurrent() && HostIsActive() && s.refreshSelectTabPage != nullptr)
                s.refreshSelectTabPage(cell);
            return;
        default:
            // 6, 7, 8, 16, 17, 19, 21, 22 and unknown codes change nothing.
            return;
    }
}

// Removes every shape tied to this device, when the host has shapes and the service exists.
void Chart1DDevice::RemoveShapes() {
    GraphicsHost* host = HostRecord();
    const GraphicsShapeServices& shapes = TheGraphicsShapeServices();
    if (host != nullptr && host->shapes != nullptr && shapes.removeShapesOf != nullptr)
        shapes.removeShapesOf(host->shapes, this);
}

// ---- View ------------------------------------------------------------------------------------------

bool Chart1DDevice::ResetDeviceView(bool) {
    ChartParams* made = nullptr;
    // Without params from the port the call fails and the old params stay bound.
    if (!ChartParamsQuery(port, &kParams1DId, &made)) return false;
    if (params != nullptr) params->Release();
    params = made;
    visibleFlag = 1;
    secondFlag = 0;
    // The current and first row survive the style reset. The contrast colours are chosen again for
    // the chart's colours.
    const uint32_t row = style.currentRow, first = style.firstRow;
    CurveStyleInit(&style);
    style.currentRow = row;
    style.firstRow = first;
    if (ChartWindow* chart = Chart()) CurveStyleContrast(&style, chart->colours);
    lineWidth = 1.0f;
    pointSize = 3.0f;
    selectedIndex = 0;
    return true;
}

void Chart1DDevice::ResetScale() {
    // Nothing to do while cached data are held. Otherwise held data are dropped and the chart
    // re-laid out, but only when the chart still counts samples.
    if (cachedArea != 0 && dataPresent != 0) return;
    ChartWindow* chart = Chart();
    if (chart == nullptr || chart->samples == 0) return;
    if (dataPresent != 0) {
        ClearData();
        ItemArrayFreeStrings(&input.items);
        ItemArrayTrimSpare(&input.items);
    }
    ChartRelayout();
}

// The samples the device holds were made from what the producer gave before the change (a
// measure on a moved or new shape, another interval rule): kept as they are, the poll would
// find its area cached and never ask for the new ones, and the released curve would stay
// away.
void Chart1DDevice::ResetStep2() {
    {
        // The flags are set under the display lock, since the pull on the playback thread reads
        // them.
        std::lock_guard<std::recursive_mutex> hold(DisplayLock());
        changed = 1;
        request.readAgain = 1;
    }
    ReleaseImage();
}

// Skipped when no interface is up or no data are held.
void Chart1DDevice::ReleaseImage() {
    if (!UiUp() || dataPresent == 0) return;
    CurveStyleReleaseImage(&style);
}

// Example with 3 rows: index 0 or 1 gives row 0, and index 5 gives row 2. Selecting the current
// row returns false.
bool Chart1DDevice::SelectIndex(int32_t index) {
    if (!IsCurrent()) return false;
    // Before any data arrive, the accepted channel count bounds the row.
    const uint32_t count = style.data.count != 0 ? style.data.count : input.count;
    uint32_t n = index > 0 ? static_cast<uint32_t>(index) - 1 : 0;
    n = count == 0 ? 0 : std::min(n, count - 1);
    if (n == currentRow) return false;
    currentRow = chartRow = n;
    style.currentRow = n;
    ChartWindow* chart = Chart();
    if (chart != nullptr) chart->currentRow = n;
    if (!UiUp() || switchedOff != 0) return true;
    DisplayCellBase* cell = Cell();
    const GraphicsHostServices& s = TheGraphicsHostServices();
    {
        std::lock_guard<std::recursive_mutex> hold(DisplayLock());
        if (chart != nullptr) {
            chart->Layout();
            auto* now = chart->Device();
            // The chart's own current device decides: with data, a mark-level redraw is asked for.
            // With a pull code of 1, the host is told it is pending and the code is reset to 0.
            if (now != nullptr && now->lastPullCode >= 2) {
                if (cell != nullptr && s.requestRedraw != nullptr) s.requestRedraw(cell, kDeviceLevelMark);
            } else if (now != nullptr && now->lastPullCode == 1) {
                if (cell != nullptr && s.pending != nullptr) s.pending(cell, now);
                now->lastPullCode = 0;
            }
        }
    }
    if (cell != nullptr && HostIsActive() && s.updateReadouts != nullptr && OnUiThread()) s.updateReadouts(cell);
    MarkByLevel(kDeviceLevelRepaint);
    return true;
}

int32_t Chart1DDevice::InvalidateArea() {
    cachedArea = 0;
    return 0;
}

bool Chart1DDevice::SetZoom2(double zoomX, double zoomY) {
    // Refused when both factors are nonzero. Otherwise all scales are recomputed and repainted,
    // and false is returned either way.
    if (zoomX != 0.0 && zoomY != 0.0) return false;
    ChartWindow* chart = Chart();
    if (chart == nullptr) return false;
    chart->RecomputeSamples();
    chart->RecomputeCurveExtent();
    chart->RecomputeRange();
    chart->RecomputeScales();
    chart->Layout();
    chart->RefreshToolPanel(0);
    MarkByLevel(kDeviceLevelRepaint);
    return false;
}

bool Chart1DDevice::SetZoom(bool axisX, double zoom, bool) {
    ChartWindow* chart = Chart();
    if (chart == nullptr) return false;
    // A zero zoom refits one axis: x recomputes samples and extent, y recomputes the range.
    if (zoom == 0.0) {
        if (axisX) {
            chart->RecomputeSamples();
            chart->RecomputeCurveExtent();
        } else {
            chart->RecomputeRange();
        }
        chart->RecomputeScales();
        chart->Layout();
        chart->RefreshToolPanel(0);
        MarkByLevel(kDeviceLevelRepaint);
        return false;
    }
    // The zoom bar's "+" (-1.0) and "-" (-2.0): one x zoom step in or out, as Shift with
    // Gray+ and Gray- take it.
    if (zoom < 0.0 && axisX) return chart->StepZoomX(zoom == -1.0);
    // The y zoom about the cursor: -1.0 halves the span, any other negative value
    // doubles it, a positive factor divides it.
    const double span = chart->ySpan != 0.0 ? chart->ySpan : 1.0;
    if (zoom < 0.0) {
        if (zoom == -1.0) {
            // The in-step is refused once the largest curve height reaches 4194305, and the
            // out-step once it is at most 1.
            if (chart->largestCurveHeight >= 4194305.0) return false;
            chart->ZoomYAboutCursor(0.25 * span);
        } else {
            if (chart->largestCurveHeight <= 1.0) return false;
            chart->ZoomYAboutCursor(span);
        }
    } else {
        chart->ZoomYAboutCursor(span / zoom * 0.5);
    }
    return false;
}

// ---- Curve settings --------------------------------------------------------------------------------

void Chart1DDevice::ToggleNearest() { SetNearest((style.flags & kCurveNearest) == 0); }

void Chart1DDevice::SetNearest(bool on) {
    // Recomputes the curve extent only when the style reports that the flag changed.
    if (orva::SetNearest(&style, on)) {
        if (ChartWindow* chart = Chart()) chart->RecomputeCurveExtent();
    }
}

bool Chart1DDevice::UpdateHidden() {
    // Hidden when switched off or when the style draws neither contrast nor points. The byte is
    // written only on a change.
    const uint8_t hidden = (switchedOff != 0 || (style.flags & (kCurveContrast | kCurvePoints)) == 0) ? 1 : 0;
    if (stop[kDeviceHiddenByte] == hidden) return false;
    stop[kDeviceHiddenByte] = hidden;
    return true;
}

void Chart1DDevice::RowStatisticsCurrent(RowStats* result) const {
    if (result == nullptr) return;
    result->row = currentRow;
    // With no rows, PulledRow(0) returns null, and the statistics of an empty row are reported.
    const double* p = PulledRow(std::min(currentRow, rows == 0 ? 0 : rows - 1));
    const double range[2] = {found.minimum, found.maximum};
    // The found range is passed on only for a single row, since it spans all rows.
    const double* given = rows == 1 ? range : nullptr;
    if (p == nullptr) {
        RowStatistics(nullptr, 0, result, nullptr);
        return;
    }
    if (sampleStride == 1) {
        RowStatistics(p, sampleCount, result, given);
        return;
    }
    std::vector<double> row(sampleCount);
    for (uint32_t i = 0; i < sampleCount; ++i) row[i] = p[static_cast<uint64_t>(i) * sampleStride];
    RowStatistics(row.data(), sampleCount, result, given);
}

void Chart1DDevice::CurrentRowValues(std::vector<double>* out) const {
    if (out == nullptr) return;
    out->clear();
    // HoldsSamples guarantees rows is nonzero before rows - 1 is taken.
    const double* p = HoldsSamples() ? PulledRow(std::min(currentRow, rows - 1)) : nullptr;
    if (p == nullptr) return;
    out->reserve(sampleCount);
    for (uint32_t i = 0; i < sampleCount; ++i) {
        const double v = p[static_cast<uint64_t>(i) * sampleStride];
        if (std::isfinite(v) && !ChartSampleMissing(v, lowestIsValue)) out->push_back(v);
    }
}

// The index is checked against sampleCount and stepped by sampleStride, so it reaches the pulled
// value itself.
bool Chart1DDevice::RowSample(uint32_t row, int64_t index, double* value) const {
    const double* p = HoldsSamples() ? PulledRow(row) : nullptr;
    if (p == nullptr || value == nullptr || index < 0 || index >= static_cast<int64_t>(sampleCount)) return false;
    *value = p[static_cast<uint64_t>(index) * sampleStride];
    return true;
}

// Missing is judged as the last pull decided: -DBL_MAX counts as missing unless the source said it
// is a value.
double Chart1DDevice::ReadoutOf(double v) const { return ChartSampleMissing(v, lowestIsValue) ? kNoReadout : v; }

bool Chart1DDevice::ValueAt(double x, double* value) const {
    if (value == nullptr || dataPresent == 0 || style.lookup == nullptr || style.data.cachedFrame == nullptr) return false;
    // The value as the data hold it, from the pulled samples: the way back from the
    // normalised copy's [0, 1] would read an exact 0 as 1.16e-10, an infinity as the far value.
    const double* row = HoldsSamples() ? PulledRow(std::min(style.currentRow, rows - 1)) : nullptr;
    // The pulled row is used only while the normalised copy matches its length. Otherwise the
    // value comes from the style's lookup on the normalised copy.
    if (row != nullptr && style.data.sampleCount == sampleCount) {
        *value = ReadoutOf(CurveValueAt(row, CurveLookupPlace(&style, x), sampleStride, lowestIsValue));
        return true;
    }
    CurveLookup look;
    style.lookup(&style, x, &look);
    const double n = look.current;
    if (n == kChartNoData) {
        *value = kNoReadout;
        return true;
    }
    // Back from [0, 1] to data units; the halves keep a span beyond DBL_MAX finite.
    *value = normalising.offset + n * normalising.half + n * normalising.half;
    return true;
}

}  // namespace orva
