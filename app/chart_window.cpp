/*
 * Plots the samples of 1-D devices as curves and keeps the chart's x and y mappings, cursor
 * readout, statistics list and frame axis in step with them. The host reaches the window through
 * the callbacks installed by the constructor, which route to RefreshStatisticsList, UpdateReadout
 * and OnKeyDown. A layout change runs LayoutPlot, which calls RecomputeMapping, then
 * RecomputeCurveExtent, then RecomputeScales. A range change runs RecomputeRange, which calls
 * RecomputeMapping and then RecomputeInterval. Device data is read under DisplayLock, and the
 * slider records are changed only on the user-interface thread; elsewhere they are marked with
 * scalesStale. Devices are walked from latest through their older links.
 */
#include "app/chart_window.h"

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <mutex>
#include <new>

#include "app/chart_device.h"
#include "app/field_readers.h"
#include "toolkit/texture_view.h"
#include "app/message_dialog.h"
#include "data/kernel_util.h"
#include "framework/display_lock.h"
#include "toolkit/gl_colors.h"
#include "toolkit/histogram_chart.h"
#include "toolkit/input.h"
#include "toolkit/window.h"

namespace orva {

namespace {

using kernel::SaturateTrunc;

// A mode byte a new window takes when its creator has none.
uint8_t gDefaultModeFlag = 1;

// One function-local list shared by every chart window: the constructor fills it and GetDefaults
// hands it out.
GraphicsColourList& ColourList() {
    static GraphicsColourList list;
    return list;
}

// A span that is not above DBL_MIN (zero, negative, denormal or NaN) or lies within epsilon of 1
// comes back as exactly 1.
double KeptSpan(double span) { return ChartKeptSpan(span); }

// Half of maximum - minimum, without overflow.
double HalfSpan(double minimum, double maximum) { return maximum * 0.5 - minimum * 0.5; }

int32_t VisibleCount(double samplesPerPixel, int32_t width) { return ChartVisibleCount(samplesPerPixel, width); }

// NaN becomes 0 so that pixel positions stay finite; anything else is clamped to
// ±kChartPixelLimit, so infinity becomes the limit.
double ClampPixel(double p) {
    if (std::isnan(p)) return 0.0;
    return std::clamp(p, -kChartPixelLimit, kChartPixelLimit);
}

// The devices of the window, from its latest.
template <typename F>
void ForEachDevice(const ChartWindow* w, F f) {
    // Entries that are not Chart1DDevice fail the dynamic_cast and are skipped, so f only ever
    // sees chart devices.
    for (DeviceViewBase* d = w->latest; d != nullptr; d = d->older)
        if (auto* c = dynamic_cast<Chart1DDevice*>(d)) f(c);
}

// A device counts as shown while its hidden byte is zero; hidden devices play no part in the
// sample count, the extent, the mapping or the interval.
bool Shown(const Chart1DDevice* d) { return d->stop[kDeviceHiddenByte] == 0; }

// ---- The host's callbacks

void StatisticsCallback(GraphicsWindow* w) {
    // The host passes the base window type; dynamic_cast drops other window kinds, so for them
    // these callbacks do nothing or return 0 or false.
    if (auto* c = dynamic_cast<ChartWindow*>(w)) c->RefreshStatisticsList();
}
bool ReadoutCallback(GraphicsWindow* w) {
    auto* c = dynamic_cast<ChartWindow*>(w);
    return c != nullptr && c->UpdateReadout();
}
int32_t KeyDownCallback(GraphicsWindow* w, uint32_t key) {
    auto* c = dynamic_cast<ChartWindow*>(w);
    if (c == nullptr) return 0;
    // The toolkit's record of the key being handled holds its repeat count.
    const uint32_t repeat = (gKeyDownEvent.code & 0xFFFFu) == (key & 0xFFFFu) ? gKeyDownEvent.repeat : 0;
    // The repeat count is passed only when the low 16 bits of the recorded key event match this
    // key; for any other key it is 0.
    return c->OnKeyDown(key, repeat);
}

}  // namespace

// Each entry pairs a packed colour value with its display name; the constructor copies all eight
// into the shared list.
const GraphicsColour kChartWindowColours[8] = {
    {0x04000000, "Black"},  {0x047F7F7F, "White"},        {0x044F4F4F, "Grey"}, {0x04696969, "Light Grey"},
    {0x04604830, "Cobalt"}, {0x04114511, "Forest Green"}, {0x04006B7F, "Gold"}, {0x040F0B58, "Indian Red"},
};

// Examples: 0.0 and NaN give 1.0, 1.0 + 1e-17 gives 1.0, and 2.5 stays 2.5.
double ChartKeptSpan(double span) {
    if (!(span > DBL_MIN) || std::fabs(span - 1.0) < DBL_EPSILON) return 1.0;
    return span;
}

// A ceiling that tolerates rounding noise: a value within 1e-9 (relative, for values above 1) of
// an integer snaps to that integer. So 3.0000000001 gives 3, not 4, while 3.2 gives 4.
double ChartCeil(double x) {
    const double r = std::round(x);
    if (std::fabs(x - r) <= 1e-9 * std::max(1.0, std::fabs(x))) return r;
    return std::ceil(x);
}

// The number of samples that width pixels cover. For example, 0.5 samples per pixel × 101 pixels =
// 50.5, which gives 51. NaN and values from 2147483646 upward give INT32_MAX; negative values give
// 0.
int32_t ChartVisibleCount(double samplesPerPixel, int32_t width) {
    const double v = ChartCeil(samplesPerPixel * static_cast<double>(width));
    if (!(v < 2147483646.0)) return 0x7FFFFFFF;
    return v < 0.0 ? 0 : static_cast<int32_t>(v);
}

// One process-wide table of host services. Any entry may be null, and every caller here checks
// before calling.
ChartHostServices& TheChartHostServices() {
    static ChartHostServices services;
    return services;
}

ChartPanelHooks& TheChartPanelHooks() {
    static ChartPanelHooks hooks;
    return hooks;
}

// With nothrow new, a failed allocation returns null instead of throwing.
OutputWindow* CreateChartWindow(DisplayCellBase* cell) { return new (std::nothrow) ChartWindow(cell); }

// ---- Life ------------------------------------------------------------------------------------

ChartWindow::ChartWindow(DisplayCellBase* host) : GraphicsWindow(host) {
    // The shared list is filled only while it holds fewer than eight entries, so later windows
    // reuse it; assign replaces whatever it held before.
    GraphicsColourList& list = ColourList();
    if (list.entries.size() < 8) {
        list.entries.reserve(list.entries.size() + 8);
        list.entries.assign(std::begin(kChartWindowColours), std::end(kChartWindowColours));
    }
    draw = &ChartDraw;
    refreshStatistics = &StatisticsCallback;
    updateReadout = &ReadoutCallback;
    keyDown = &KeyDownCallback;
    // A new frame of a pull: the statistics list and the x axis follow.
    dataReady = &StatisticsCallback;
    // A new window takes the flag last set through SetModeFlag by any window.
    modeFlag = gDefaultModeFlag;
    ResetScales();
    LayoutPlot(kChartFirstWidth, kChartFirstHeight);
    // The first geometry is recorded so that SetVisible(true) can restore it after the window is
    // hidden.
    saved[0] = offsetX;
    saved[1] = offsetY;
    saved[2] = windowWidth;
    saved[3] = windowHeight;
    // With keep false, the zoom and the y range are reset as well as the data fields.
    ResetView(false);
}

// The strip is released only while the component UI is up. If this window owns the host's shared
// sliders, their label routines and data are cleared, so the host's scales no longer call into
// this window.
ChartWindow::~ChartWindow() {
    if (ComponentUiUp()) ReleaseStrip(nullptr);
    ReleaseViewHandlers();
    GraphicsHost* h = Host();
    if (h != nullptr && h->sliderOwner == this) {
        h->sliderOwner = nullptr;
        if (h->sliders != nullptr) {
            h->sliders->horizontal.labelRoutine = h->sliders->vertical.labelRoutine = nullptr;
            h->sliders->horizontal.labelData = h->sliders->vertical.labelData = nullptr;
        }
        const ChartHostServices& s = TheChartHostServices();
        if (ComponentUiUp() && s.showScales != nullptr && cell != nullptr) s.showScales(cell, this, false);
    }
}

// Returns false when out is null, or when the allocation fails and *out is null.
bool ChartWindow::CreateDevice(DeviceViewBase** out) {
    if (out == nullptr) return false;
    *out = new (std::nothrow) Chart1DDevice(this, cell);
    return *out != nullptr;
}

bool ChartWindow::CreateInstance(GraphicsWindow** out) {
    if (out == nullptr) return false;
    *out = new (std::nothrow) ChartWindow(nullptr);
    return *out != nullptr;
}

// Accepts three ids. When out is given, it adds a reference that the caller must release; with a
// null out it only reports that the id is supported and adds none.
bool ChartWindow::QueryInterface(const ComponentId* id, void** out) {
    if (!SameComponentId(id, &kChartWindowId) && !SameComponentId(id, &kWindowDrawId) && !SameComponentId(id, &kBaseId))
        return false;
    if (out != nullptr) {
        AddRef();
        *out = this;
    }
    return true;
}

// Null when there is no current device or it is not a Chart1DDevice.
Chart1DDevice* ChartWindow::Device() const { return dynamic_cast<Chart1DDevice*>(current); }

bool ChartWindow::IsHostsCurrent() const { return cell != nullptr && cell->currentWindow == this; }

// The host's shared sliders are used only when the host has them, this window owns them and it is
// the host's current window; otherwise the window's own slider is used. The const_cast lets a
// const method return a pointer that can be changed.
SliderCtrl* ChartWindow::ActiveSlider() const {
    GraphicsHost* h = Host();
    if (h != nullptr && h->sliders != nullptr && h->sliderOwner == this && IsHostsCurrent()) return h->sliders;
    return const_cast<SliderCtrl*>(&slider);
}

// InstallLabelRoutines may change the horizontal label mode; labelsX puts a mode of none back. The
// host's shared scales are reset, but each keeps its label mode and gets this window's label
// routines.
void ChartWindow::ResetScales() {
    const uint8_t labelsX = slider.horizontal.labelMode == kScaleLabelsNone ? 0 : 1;
    slider.InstallLabelRoutines(&ChartXScaleRoutine, &ChartYScaleRoutine, this);
    if (labelsX == 0) slider.horizontal.labelMode = kScaleLabelsNone;
    GraphicsHost* h = Host();
    if (h != nullptr && h->sliders != nullptr && h->sliderOwner == this) {
        SliderCtrl* s = h->sliders;
        for (ScaleRecord* r : {&s->horizontal, &s->vertical}) {
            const int32_t mode = r->labelMode;
            SliderCtrl::ResetScale(r);
            r->labelMode = mode;
        }
        s->horizontal.labelRoutine = &ChartXScaleRoutine;
        s->vertical.labelRoutine = &ChartYScaleRoutine;
        s->horizontal.labelData = s->vertical.labelData = this;
    }
}

// ---- Graphics window operations -----------------------------------------------------------------

bool ChartWindow::ResetView(bool keep) {
    // Clears every field that depends on the data. It always returns false.
    samples = viewSamples = 0;
    readout.noData = 1;
    scroll = 0;
    visible = 0;
    usedWidth = 0.0f;
    cursorIndex = 0;
    cursorPosition = 0.0;
    // A cursor pixel of 1 is where position 0 lands under the +1 pixel offset used by FitX and
    // ScrollX.
    cursorPixel = 1.0;
    mouseY = 1.0;
    if (!IsNoReadout(readX) || !IsNoReadout(readY)) {
        readX = readY = kChartNoReadout;
        readouts[0] = readouts[1] = kChartNoReadout;
    }
    // The scales' records are the painters' too: they change on the user-interface
    // thread only.
    if (OnUiThread()) ResetScales();
    else scalesStale = 1;
    // Without keep, the zoom returns to a ratio of 1 and the y range and interval to [0, 1].
    // RecomputeMapping follows so that pixelsPerUnit matches the reset span before PlaceSliders
    // runs.
    if (!keep) {
        zoomMode = 0;
        SetZoomRatio(1);
        pixelsPerSample = samplesPerPixel = 1.0;
        yMinimum = 0.0;
        ySpan = 1.0;
        yHalfSpan = 0.5;
        yInverseSpan = 1.0;
        intervalMinimum = 0.0;
        intervalMaximum = 1.0;
        intervalSpan = 1.0;
        intervalInverse = 1.0;
        cursorMarkShown = originMark = cursorMarkWanted = 0;
        RecomputeMapping();
        // The strip under the curves was the old data's.
        if (OnUiThread()) ReleaseStrip(nullptr);
    }
    PlaceSliders();
    return false;
}

// Returns false when no build hook is installed.
bool ChartWindow::BuildToolPanel(int32_t pageId) {
    const ChartPanelHooks& h = TheChartPanelHooks();
    return h.build != nullptr && h.build(this, pageId);
}

// Off the user-interface thread nothing happens, not even pagesPending. Flags of 0 count as all
// parts. pagesPending makes the next RedrawNow paint the panel pages and the zoom bar.
void ChartWindow::RefreshToolPanel(uint32_t flags) {
    const ChartPanelHooks& h = TheChartPanelHooks();
    if (!OnUiThread()) return;
    if (h.refresh != nullptr) h.refresh(this, flags);
    // The zoom bar under the chart shows the x zoom and follows its items.
    if (flags == 0 || flags == kChartPanelZoomRange || flags == kChartPanelZoom) {
        const GraphicsHostServices& s = TheGraphicsHostServices();
        if (cell != nullptr && s.updateZoomBarPage != nullptr) s.updateZoomBarPage(cell, false);
    }
    pagesPending = 1;
}

// The window takes the host's sliders only while it is the host's current window. After
// showScales, Host() is fetched again, and a null result ends the attach.
void ChartWindow::AttachHost() {
    GraphicsHost* h = Host();
    if (h == nullptr) return;
    if (IsHostsCurrent() && h->sliders != nullptr) {
        h->sliderOwner = this;
        ResetScales();
        const ChartHostServices& s = TheChartHostServices();
        if (ComponentUiUp() && s.showScales != nullptr) {
            s.showScales(cell, this, true);
            h = Host();
            if (h == nullptr) return;
        }
        // Charts are drawn on a light background: the scales' labels and the curves'
        // contrast colours are read against it.
        if (ComponentUiUp() && OnUiThread() && gWinValidate(h->window) != nullptr) {
            colours = kChartBackground;
            gWinSetColors(h->window, colours);
            RepaintHosts();
        }
    }
    InstallViewHandlers();
    // The plot is laid out at least kChartMinimumSide on each side, even in a smaller host;
    // hostWidth and hostHeight keep the real size.
    const int32_t width = std::max(h->width, kChartMinimumSide);
    const int32_t height = std::max(h->height, kChartMinimumSide);
    LayoutPlot(width, height);
    hostWidth = h->width;
    hostHeight = h->height;
    // For example, a 400-pixel plot in a 500-pixel host gives viewportX 1.6, and a 240-pixel plot
    // in a 300-pixel host gives viewportY 0.2. A host of zero size gives 1 and 0.
    viewportX = h->width > 0 ? 2.0 * plotWidth / h->width : 1.0;
    viewportY = h->height > 0 ? static_cast<double>(h->height - plotHeight) / h->height : 0.0;
}

bool ChartWindow::SelectChannel(int32_t number) {
    Chart1DDevice* d = Device();
    return d != nullptr && d->SelectIndex(number);
}

void ChartWindow::Layout() { LayoutPlot(windowWidth, windowHeight); }

// Only the host's current window re-reads the host size on activation.
void ChartWindow::OnActivate() {
    if (!IsHostsCurrent()) return;
    Resize();
}

void ChartWindow::Resize() {
    GraphicsHost* h = Host();
    if (h == nullptr) return;
    hostWidth = h->width;
    hostHeight = h->height;
    LayoutPlot(h->width, h->height);
}

// Does nothing when the state is unchanged. Hiding records the offsets and the size; showing
// restores them and lays the plot out again.
void ChartWindow::SetVisible(bool on) {
    if (on == (shown != 0)) return;
    shown = on ? 1 : 0;
    if (on) {
        offsetX = saved[0];
        offsetY = saved[1];
        LayoutPlot(saved[2], saved[3]);
    } else {
        saved[0] = offsetX;
        saved[1] = offsetY;
        saved[2] = windowWidth;
        saved[3] = windowHeight;
    }
}

// The flag also becomes the default for windows created later.
void ChartWindow::SetModeFlag(uint8_t flag) {
    modeFlag = flag;
    gDefaultModeFlag = flag;
}

GraphicsColourList* ChartWindow::GetDefaults() { return &ColourList(); }

// Recomputes each device's curve contrast against the current background, hidden devices included;
// it draws nothing itself.
void ChartWindow::RepaintHosts() {
    ForEachDevice(this, [this](Chart1DDevice* d) { CurveStyleContrast(&d->style, colours); });
}

// The model and the curve contrasts change in every case; the host window's colours change only
// with the UI up, a valid window and on the user-interface thread.
void ChartWindow::SetColours(uint32_t value) {
    if (value == colours) return;
    colours = value;
    RepaintHosts();
    GraphicsHost* h = Host();
    if (!ComponentUiUp() || h == nullptr || gWinValidate(h->window) == nullptr || !OnUiThread()) return;
    gWinSetColors(h->window, value);
    RepaintWindowNow(h->window, 7);
}

// Hidden when the pixel is not strictly inside ±kScaleNoCursor (NaN fails that test) or when there
// are no samples.
float ChartWindow::CursorThumbX() const {
    if (!(cursorPixel > -kScaleNoCursor && cursorPixel < kScaleNoCursor) || samples == 0) return kChartThumbHidden;
    return static_cast<float>(cursorPixel);
}

// In free-Y mode the mouse row is used as it is. Otherwise readY is mapped to a pixel: with
// plotHeight 200, yMinimum 0, pixelsPerUnit 100 and readY 0.5, the thumb sits at 150.
float ChartWindow::CursorThumbY() const {
    double y;
    if (slider.freeY != 0) {
        y = mouseY;
    } else {
        if (IsNoReadout(readY) || samples == 0) return kChartThumbHidden;
        y = static_cast<double>(plotHeight) - (readY - yMinimum) * pixelsPerUnit;
    }
    if (!(y > -kScaleNoCursor && y < kScaleNoCursor)) return kChartThumbHidden;
    return static_cast<float>(y);
}

// True only with samples, a chart that is not empty, and the cursor inside pixels 0 to plotWidth -
// 1.
bool ChartWindow::CursorOn() const {
    return samples > 0 && empty == 0 && cursorPixel >= 0.0 && cursorPixel <= plotWidth - 1.0;
}

// The thumbs are placed from the plot's offset plus the margins. The host view's position is added
// only when the host's shared sliders are in use.
void ChartWindow::PlaceSliders() {
    // The labels are rebuilt on the user-interface thread only: the scales' painters
    // read them.
    if (!OnUiThread()) {
        scalesStale = 1;
        return;
    }
    scalesStale = 0;
    SliderCtrl* s = ActiveSlider();
    GraphicsHost* h = Host();
    const bool host = s != &slider && h != nullptr;
    const float viewX = host && h->view != nullptr ? h->view->x : 0.0f;
    const float viewY = host && h->view != nullptr ? h->view->y : 0.0f;
    s->horizontal.base = 0.0;
    s->vertical.base = 0.0;
    s->ValueFromPosH(viewX + static_cast<float>(margins[0] + offsetX), CursorThumbX());
    s->ValueFromPosV(viewY + static_cast<float>(margins[1] + offsetY), CursorThumbY());
}

void ChartWindow::RecomputeScales() { PlaceSliders(); }

// The order matters: the extent sets pixelsPerSample and cursorPixel, the mapping sets
// pixelsPerUnit, and the sliders read both.
void ChartWindow::UpdateScales() {
    RecomputeCurveExtent();
    RecomputeMapping();
    RecomputeScales();
}

// Returns the x axis to index numbering with step 1, hides the horizontal labels on both sliders
// and clears the axes; scroll and zoom are left as they are.
void ChartWindow::ResetZoomScroll() {
    xMode = kChartXIndex;
    xStart = 0.0;
    xStepKnown = 0;
    xStep = 1.0;
    slider.horizontal.labelMode = kScaleLabelsNone;
    SliderCtrl* s = ActiveSlider();
    s->horizontal.labelMode = kScaleLabelsNone;
    axes = GraphicsAxes{};
}

// Each SetFlags call comes before `|| changed` so that the flag is set on all four scales. A
// repaint follows when turning the style on or when any flag changed.
void ChartWindow::SetSliderStyle(bool on) {
    bool changed = SliderCtrl::SetFlags(&slider.horizontal, 0x2, on);
    changed = SliderCtrl::SetFlags(&slider.vertical, 0x2, on) || changed;
    GraphicsHost* h = Host();
    SliderCtrl* s = ActiveSlider();
    if (s != &slider) {
        changed = SliderCtrl::SetFlags(&s->horizontal, 0x2, on) || changed;
        changed = SliderCtrl::SetFlags(&s->vertical, 0x2, on) || changed;
    }
    if ((on || changed) && h != nullptr && gWinValidate(h->window) != nullptr && OnUiThread())
        RepaintWindowNow(h->window, 7);
}

// ---- The model -------------------------------------------------------------------------------------

void ChartWindow::RecomputeSamples() {
    // samples is the longest sample count among shown devices that hold samples, capped at
    // INT32_MAX; for example, 100 and 250 give 250. Any shown device with secondFlag makes the
    // chart stacked, even without samples. The chart is empty when no shown device holds samples.
    int32_t longest = 0;
    uint32_t stack = 0;
    bool any = false;
    ForEachDevice(this, [&](Chart1DDevice* d) {
        if (!Shown(d)) return;
        if (d->secondFlag != 0) stack = 1;
        if (!d->HoldsSamples()) return;
        any = true;
        longest = std::max<int32_t>(longest, static_cast<int32_t>(std::min<uint32_t>(d->sampleCount, 0x7FFFFFFF)));
    });
    samples = viewSamples = longest;
    stacked = stack;
    empty = any ? 0 : 1;
}

// Spreads every sample across the plot: with plotWidth 500 and 250 samples, pixelsPerSample is 2,
// samplesPerPixel 0.5 and visible 250. With no samples, pixelsPerSample is plotWidth. The tool
// panel is refreshed only when the scroll or the scale changed.
void ChartWindow::FitX() {
    if (empty != 0) return;
    const double oldScroll = scroll, oldPixels = pixelsPerSample;
    pixelsPerSample = samples > 0 ? static_cast<double>(plotWidth) / samples : static_cast<double>(plotWidth);
    samplesPerPixel = 1.0 / pixelsPerSample;
    visible = VisibleCount(samplesPerPixel, plotWidth);
    scroll = 0;
    usedWidth = samples > 0 ? static_cast<float>(plotWidth) : 0.0f;
    ForEachDevice(this, [](Chart1DDevice* d) {
        if (Shown(d)) d->style.visibleCount = d->sampleCount;
    });
    // The +1 offset matches ScrollX; the value is capped at kChartPixelLimit.
    cursorPixel = std::min(pixelsPerSample * cursorPosition + 1.0, kChartPixelLimit);
    if (oldScroll != scroll || oldPixels != pixelsPerSample) RefreshToolPanel(2);
}

// Each shown device draws the smaller of its samples left after scroll and visible. Example: 1000
// samples, scroll 950, visible 100 and 4 pixels per sample give 50 samples and 200 pixels used,
// capped at plotWidth.
void ChartWindow::ScrollX() {
    if (zoomMode == 0 || samples == 0) {
        FitX();
        return;
    }
    if (empty != 0) return;
    const int32_t v = visible;
    const int32_t first = scroll;
    ForEachDevice(this, [v, first](Chart1DDevice* d) {
        if (!Shown(d)) return;
        const int64_t remaining = std::max<int64_t>(0, static_cast<int64_t>(d->sampleCount) - first);
        d->style.visibleCount = static_cast<uint32_t>(std::min<int64_t>(remaining, v));
    });
    const int64_t shownSamples = std::min<int64_t>(static_cast<int64_t>(samples) - scroll, visible);
    if (shownSamples <= 0) {
        usedWidth = 0.0f;
    } else {
        const double w = std::ceil(static_cast<double>(shownSamples) * pixelsPerSample);
        usedWidth = static_cast<float>(std::min(w, static_cast<double>(plotWidth)));
    }
    cursorPixel = ClampPixel((cursorPosition - scroll) * pixelsPerSample + 1.0);
}

void ChartWindow::RecomputeCurveExtent() {
    if (zoomMode == 0 || samples == 0) FitX();
    else ScrollX();
}

// A ratio of 2 or more magnifies to n pixels per sample; -2 or less reduces to n samples per
// pixel; -1 to 1 means 1. n × width is kept within 32 bits, and magnification is capped at the
// plot width. With plotWidth 400, ratio 3 shows 134 samples, ratio -4 shows 1600, and ratio 1000
// becomes 400.
void ChartWindow::SetZoomRatio(int32_t ratio) {
    uint32_t n = 1;
    bool reduce = false;
    if (ratio >= 2) {
        n = static_cast<uint32_t>(ratio);
    } else if (ratio <= -2) {
        // Negating in 64 bits keeps INT32_MIN representable.
        n = static_cast<uint32_t>(-static_cast<int64_t>(ratio));
        reduce = true;
    }
    const uint64_t width = static_cast<uint64_t>(std::max(plotWidth, 1));
    if (static_cast<uint64_t>(n) * width > 0xFFFFFFFFull) n = static_cast<uint32_t>(std::max<uint64_t>(1, 0xFFFFFFFFull / width));
    if (!reduce && n > width) n = static_cast<uint32_t>(width);
    if (n == 0) n = 1;
    zoomFactor = n;
    zoomFlags = reduce ? kChartZoomReduce : 0;
    ratioPixelsPerSample = reduce ? 1.0 / n : static_cast<double>(n);
    ratioSamplesPerPixel = reduce ? static_cast<double>(n) : 1.0 / n;
    ratioVisible = VisibleCount(ratioSamplesPerPixel, plotWidth);
    // The sign is kept so that LayoutPlot can apply the same ratio again after a resize.
    signedFactor = reduce ? -static_cast<int32_t>(std::min<uint32_t>(n, 0x7FFFFFFF)) : static_cast<int32_t>(std::min<uint32_t>(n, 0x7FFFFFFF));
}

// Zooms only when the ratio shows fewer samples than exist. The anchor is the cursor index when it
// is inside the view; the middle of the view when the cursor is left of it; the last sample when
// it is right of it or past the used width. Example: 1000 samples, n 134 and anchor 500 give first
// 434. Returns whether the scroll or the scale changed.
bool ChartWindow::ApplyZoomRatio() {
    const int32_t beforeScroll = scroll;
    const double beforePixels = pixelsPerSample;
    if (samples > 0 && ratioVisible < samples) {
        zoomMode = 1;
        const int64_t oldFirst = scroll, oldVisible = visible;
        int64_t anchor = cursorIndex;
        if (cursorIndex < oldFirst) anchor = oldFirst + oldVisible / 2;
        else if (cursorIndex >= oldFirst + oldVisible || cursorPixel > usedWidth) anchor = samples - 1;
        const int64_t n = ratioVisible;
        int64_t first = n < 3 ? anchor : anchor - (n / 2 - 1);
        first = std::clamp<int64_t>(first, 0, std::max<int64_t>(0, samples - n));
        scroll = static_cast<int32_t>(first);
        pixelsPerSample = ratioPixelsPerSample;
        samplesPerPixel = ratioSamplesPerPixel;
        visible = ratioVisible;
        ScrollX();
    } else {
        // The ratio shows every sample: the fit.
        zoomMode = 0;
        FitX();
    }
    return scroll != beforeScroll || pixelsPerSample != beforePixels;
}

bool ChartWindow::SetUserRange(double minimum, double maximum) {
    // A maximum that is not above the minimum (NaN included) becomes minimum + 1, so (5, 5)
    // becomes (5, 6). The result is true only when the chart had been following the data.
    if (!(maximum > minimum)) maximum = minimum + 1.0;
    userMinimum = minimum;
    userMaximum = maximum;
    userSet = 1;
    const uint32_t before = rangeMode;
    rangeMode &= ~kChartRangeData;
    RecomputeRange();
    return rangeMode != before;
}

bool ChartWindow::SetUserMinimum(double minimum) {
    // Kept below the current user maximum: a minimum at or above it becomes maximum - 1.
    if (!(minimum < userMaximum)) minimum = userMaximum - 1.0;
    return SetUserRange(minimum, userMaximum);
}

bool ChartWindow::SetUserMaximum(double maximum) {
    if (!(maximum > userMinimum)) maximum = userMinimum + 1.0;
    return SetUserRange(userMinimum, maximum);
}

// The range comes from the user range; from [0, 1] for a chart without samples; or, when following
// the data, from the upstream input range (when asked for and the device's option bit 0x100 is
// clear), falling back to the device's normalising. Equal input bounds widen downward: (3, 3)
// becomes (2, 3). Spans near 1 or too small give a half span of 0.5.
void ChartWindow::RecomputeRange() {
    double lo = yMinimum, half = ySpan * 0.5;
    if ((rangeMode & kChartRangeData) == 0) {
        lo = userMinimum;
        half = HalfSpan(userMinimum, userMaximum);
        if (!(half * 2.0 > DBL_MIN) || std::fabs(half * 2.0 - 1.0) < DBL_EPSILON) half = 0.5;
    } else if (Chart1DDevice* d = Device(); d == nullptr || !d->HoldsSamples()) {
        // Nothing to follow: the empty chart's range.
        lo = 0.0;
        half = 0.5;
    } else {
        double mn = 0.0, mx = 0.0;
        const ChartHostServices& s = TheChartHostServices();
        if ((rangeMode & kChartRangeInput) != 0 && (d->options & 0x100) == 0 && s.inputRange != nullptr &&
            d->pin.upstream != nullptr && s.inputRange(d->pin.upstream, &mn, &mx) && std::isfinite(mn) &&
            std::isfinite(mx)) {
            if (mx == mn) mn = mx - 1.0;
            lo = mn;
            half = HalfSpan(mn, mx);
            if (!(half * 2.0 > DBL_MIN) || std::fabs(half * 2.0 - 1.0) < DBL_EPSILON) half = 0.5;
        } else {
            lo = d->normalising.offset;
            half = d->normalising.half;
        }
    }
    yMinimum = lo;
    yHalfSpan = half > 0.0 ? half : 0.5;
    // The span saturates at DBL_MAX when doubling would overflow, so the inverse is taken from the
    // finite half span instead.
    ySpan = yHalfSpan > DBL_MAX * 0.5 ? DBL_MAX : yHalfSpan * 2.0;
    yInverseSpan = 0.5 / yHalfSpan;
    RecomputeMapping();
    RecomputeInterval();
}

// pixelsPerUnit is plotHeight divided by the span; with plotHeight 200 and half 1 it is 100, and
// stacked with 4 rows it is 25. Each shown device gets its offset from the chart minimum and its
// full height in pixels: offset 1 and half 0.5 against a chart minimum of 0 give a shift of 100
// and a scale of 100.
void ChartWindow::RecomputeMapping() {
    const double h = static_cast<double>(plotHeight);
    double ppu = h * 0.5 / yHalfSpan;
    Chart1DDevice* current = Device();
    const bool divide = stacked != 0 && current != nullptr && current->rows >= 2;
    if (divide) ppu /= current->rows;
    pixelsPerUnit = ppu;
    zeroPixel = static_cast<float>(ClampPixel(yOrigin - yMinimum * ppu));
    double largest = 0.0;
    const double chartMin = yMinimum, chartHalf = yHalfSpan;
    ForEachDevice(this, [&](Chart1DDevice* d) {
        if (!Shown(d)) return;
        const double devMin = d->normalising.offset, devHalf = d->normalising.half;
        d->yShift = devMin == chartMin ? 0.0 : ClampPixel(devMin * ppu - chartMin * ppu);
        // When the device's span matches the chart's and the rows are not divided, the scale is
        // exactly the plot height, with no rounding.
        if (devHalf == chartHalf && !divide) d->yScale = h;
        else d->yScale = std::min(devHalf * ppu * 2.0, DBL_MAX);
        if (!std::isfinite(d->yScale)) d->yScale = 0.0;
        largest = std::max(largest, std::fabs(d->yScale));
    });
    // Kept nonzero so that it can be divided by.
    largestCurveHeight = largest == 0.0 ? 1.0 : largest;
}

// Takes the lowest offset and the highest found maximum over shown devices that hold samples. One
// device keeps its own half span; several use HalfSpan(lo, hi). Offsets 0 and 2 with maxima 5 and
// 10 give [0, 10], span 10 and inverse 0.1. No devices give [0, 1].
void ChartWindow::RecomputeInterval() {
    int count = 0;
    double lo = DBL_MAX, hi = -DBL_MAX, half = 0.5;
    ForEachDevice(this, [&](Chart1DDevice* d) {
        if (!Shown(d) || !d->HoldsSamples()) return;
        ++count;
        const double dmin = d->normalising.offset;
        const double dmax = d->found.maximum;
        lo = std::min(lo, dmin);
        hi = std::max(hi, std::min(dmax, DBL_MAX));
        half = d->normalising.half;
    });
    if (count == 0) {
        intervalMinimum = 0.0;
        intervalMaximum = 1.0;
        intervalSpan = 1.0;
    } else {
        if (count > 1) half = HalfSpan(lo, hi);
        intervalMinimum = lo;
        intervalMaximum = hi;
        intervalSpan = half > DBL_MAX * 0.5 ? DBL_MAX : half * 2.0;
        if (!(intervalSpan > DBL_MIN) || std::fabs(intervalSpan - 1.0) < DBL_EPSILON) intervalSpan = 1.0;
    }
    intervalInverse = std::isfinite(intervalSpan) ? 1.0 / intervalSpan : 0.0;
}

void ChartWindow::RecomputeCurrentCurve() {
    Chart1DDevice* d = Device();
    currentRow = d != nullptr ? d->currentRow : 0;
    rowCount = d != nullptr ? d->rows : 0;
}

// The plot rectangle changes only when both inner sides are at least kChartMinimumSide and fit in
// 32 bits; otherwise the old plot stays while the window size updates. When zoomed, the ratio is
// applied again because its caps depend on the width.
void ChartWindow::LayoutPlot(int32_t width, int32_t height) {
    windowWidth = width;
    windowHeight = height;
    const int64_t w = static_cast<int64_t>(width) - margins[0] - margins[2];
    const int64_t h = static_cast<int64_t>(height) - margins[1] - margins[3];
    if (w >= kChartMinimumSide && h >= kChartMinimumSide && w <= 0x7FFFFFFF && h <= 0x7FFFFFFF) {
        plotWidth = static_cast<int32_t>(w);
        plotHeight = static_cast<int32_t>(h);
        plotLeft = margins[0];
        plotTop = margins[1];
        plotRight = plotLeft + plotWidth;
        plotBottom = plotTop + plotHeight;
    }
    if (zoomMode != 0) {
        SetZoomRatio(signedFactor);
        visible = ratioVisible;
    }
    RecomputeMapping();
    RecomputeCurveExtent();
    RecomputeScales();
}

// Sets a span of 2 × half so that the cursor value keeps its fraction of the height. With a range
// of 0 to 10, readY 2.5 and half 1, the fraction is 0.25 and the new range is 2 to 4. A cursor
// outside the range splits the span evenly; a non-finite y centres it. Bounds beyond ±DBL_MAX are
// rejected.
bool ChartWindow::ZoomYAboutCursor(double half) {
    if (!(half > 0.0) || !std::isfinite(half)) return false;
    const double y = readY;
    double below = half, above = half;
    const double top = yMinimum + yHalfSpan + yHalfSpan;  // infinite beyond DBL_MAX: still above y
    if (std::isfinite(y) && y >= yMinimum && y <= top && ySpan > 0.0) {
        // In halves: a range wider than DBL_MAX has a finite half span.
        const double fraction = (y * 0.5 - yMinimum * 0.5) / yHalfSpan;
        below = fraction * 2.0 * half;
        above = (1.0 - fraction) * 2.0 * half;
    }
    const double centre = std::isfinite(y) ? y : yMinimum + ySpan * 0.5;
    const double span = below + above;
    if (!std::isfinite(span) || !(std::fabs(span) >= 1e-307)) return false;
    if (centre - below < -DBL_MAX || centre + above > DBL_MAX || !std::isfinite(centre - below) ||
        !std::isfinite(centre + above))
        return false;
    userMinimum = centre - below;
    // The span goes through KeptSpan, so a span of almost exactly 1 is stored as exactly 1.
    userMaximum = userMinimum + KeptSpan(span);
    userSet = 1;
    rangeMode &= ~kChartRangeData;
    yMinimum = userMinimum;
    ySpan = KeptSpan(span);
    yHalfSpan = ySpan * 0.5;
    yInverseSpan = 1.0 / ySpan;
    RecomputeMapping();
    // The panel's range fields are painted with the chart, so they change first.
    RefreshToolPanel(kChartPanelRangeLabel);
    RefreshToolPanel(kChartPanelZoomRange);
    RedrawNow();
    return true;
}

// ---- Readout ----------------------------------------------------------------------------------

bool ChartWindow::UpdateReadout() {
    // Returns whether the readout changed; RedrawNow repaints the readout only then.
    Chart1DDevice* d = Device();
    // The channels are the curves' rows: the channel buttons choose the current one.
    const uint32_t rows = d != nullptr ? d->rows : 0, row = d != nullptr ? d->currentRow : 0;
    readout.channelsUnchanged =
        readout.channelTotal == rows && readout.firstChannel == 0 && readout.currentChannel == row ? 1 : 0;
    readout.channelTotal = rows;
    readout.firstChannel = 0;
    readout.currentChannel = row;
    readout.noData = d == nullptr || !d->HoldsSamples() ? 1 : 0;
    // Without data it returns false while the chart has no samples; otherwise it clears the values
    // and returns true on every call.
    if (readout.noData != 0) {
        if (samples == 0) return false;
        readX = readY = kChartNoReadout;
        return true;
    }
    const double position = cursorPosition;
    if (position >= 0.0 && position < static_cast<double>(d->sampleCount)) {
        // The sample coordinate under the cursor (the half-sample offset taken off).
        double x = position - static_cast<double>(d->style.xStart);
        if (x < 0.0) x = 0.0;
        // With index numbering and no step, position 4 reads as 5. With value mode, start 10 and
        // step 0.5, it reads 10 + 4 × 0.5 = 12. Index mode truncates the start to an integer.
        if (xStepKnown != 0) x *= xStep;
        x += xMode == kChartXValue ? xStart : static_cast<double>(static_cast<int32_t>(SaturateTrunc<int64_t>(xStart)));
        // Samples counted by their index are numbered from 1, as the image readouts number
        // pixels.
        if (xMode != kChartXValue && xStepKnown == 0) x += 1.0;
        if (frame.valid != 0 && std::isfinite(frame.readoutShift)) x += frame.readoutShift;
        double y = readY;
        // The inverse of CursorThumbY: the mouse row is turned back into a value.
        if (slider.freeY != 0 && pixelsPerUnit != 0.0) y = (plotHeight - mouseY) / pixelsPerUnit + yMinimum;
        else if (!d->ValueAt(position, &y)) y = kChartNoReadout;
        // By their bits: the no-readout mark is a NaN, which equals nothing.
        const bool changed = outside != 0 || x != readX || std::bit_cast<uint64_t>(y) != std::bit_cast<uint64_t>(readY);
        outside = 0;
        previousY = readY;
        readX = x;
        readY = y;
        readout.dataX = x;
        readout.dataY = y;
        // The current curve's value, then those of the next two rows at the cursor (as the
        // image readout gives the channels from the selected one; a missing row repeats the
        // last value).
        readout.values[0] = y;
        for (uint32_t k = 1; k < 3; ++k) {
            double v = 0.0;
            readout.values[k] = d->RowSample(row + k, cursorIndex, &v) ? d->ReadoutOf(v) : readout.values[k - 1];
        }
        // With the cursor mark shown, or in a linked group, the readout gives the point of
        // the linked 2-D view under the cursor, and that view shows it.
        const ChartHostServices& s = TheChartHostServices();
        double px = 0.0, py = 0.0;
        // A linked point replaces dataX and dataY; readX and readY keep the curve's values.
        if ((cursorMarkShown != 0 || linked != 0) && cell != nullptr && s.linkedPoint != nullptr &&
            s.linkedPoint(cell, position, &px, &py)) {
            readout.dataX = px;
            readout.dataY = py;
            if (s.showLinkedPoint != nullptr && OnUiThread()) s.showLinkedPoint(cell, px, py);
        }
        readout.outside = 0;
        readout.valuesUnchanged = changed ? 0 : 1;
        if (changed) ++readoutChanges;
        return changed;
    }
    // Leaving the samples is reported once; later calls outside return false until the cursor
    // comes back.
    if (outside != 0) return false;
    outside = 1;
    previousY = readY;
    readX = readY = kChartNoReadout;
    readouts[0] = readouts[1] = kChartNoReadout;
    readout.values[0] = readout.values[1] = readout.values[2] = kChartNoReadout;
    readout.outside = 1;
    ++readoutChanges;
    return true;
}

// ---- Statistics list ----------------------------------------------------------------------------

void ChartWindow::RefreshStatisticsList() {
    // When any of the four flags is raised, every flag is cleared, the inexact flag included.
    RefreshStatisticsListSteps();
    // Ranges near DBL_MAX are kept in halves; what their spans raise is not reported.
    if (std::fetestexcept(FE_INVALID | FE_OVERFLOW | FE_UNDERFLOW | FE_DIVBYZERO) != 0) std::feclearexcept(FE_ALL_EXCEPT);
}

// The frame index is cachedFrame clamped to [0, count - 1]: a negative index gives 0, and 7 with 3
// frames gives 2.
void ChartWindow::RefreshStatisticsListSteps() {
    Chart1DDevice* d = Device();
    const ChartHostServices& s = TheChartHostServices();
    const GraphicsHostServices& hs = TheGraphicsHostServices();
    const void* statistic = d != nullptr ? d->result.statistic : nullptr;
    // A new frame is drawn at once where the host asks for it, with a frame list or without
    // (the host may open windows for it: the user-interface thread only).
    auto redraw = [this, &s] {
        if (cell != nullptr && OnUiThread() && s.redrawOnFrame != nullptr && s.redrawOnFrame(cell)) RedrawNow();
    };
    const uint32_t count = statistic != nullptr && s.frameCount != nullptr ? s.frameCount(statistic) : 0;
    ChartFrame f;
    bool have = false;
    if (count > 0 && s.frame != nullptr) {
        const int32_t wanted = d->cachedFrame < 0 ? 0 : d->cachedFrame;
        have = s.frame(statistic, std::min<uint32_t>(static_cast<uint32_t>(wanted), count - 1), &f) && f.valid != 0;
    }
    SliderCtrl* active = ActiveSlider();
    // Without a frame, the axis numbers by index. Labels show only when the device holds samples,
    // and the frame is cleared so that its readout shift stops applying.
    if (!have) {
        xMode = kChartXIndex;
        xStepKnown = 0;
        xStep = 1.0;
        xStart = 0.0;
        // Samples without a frame list (a 1-D file's spectrum) are numbered by their index.
        const int32_t labels = d != nullptr && d->HoldsSamples() ? kScaleLabelsShown : kScaleLabelsNone;
        slider.horizontal.labelMode = labels;
        active->horizontal.labelMode = labels;
        frame = ChartFrame{};
        RecomputeScales();
        if (cell != nullptr && hs.showRegionStatistics != nullptr && OnUiThread()) hs.showRegionStatistics(cell);
        ShowRowStatistics(statistic);
        redraw();
        return;
    }
    frame = f;
    slider.horizontal.labelMode = kScaleLabelsShown;
    active->horizontal.labelMode = kScaleLabelsShown;
    // Any start but 0 is shown: an axis that starts below 0 (a histogram of negative
    // values) is labelled from its start as well as one that starts above.
    if (std::isfinite(f.xStart) && f.xStart != 0.0) {
        xMode = kChartXValue;
        xStart = f.xStart;
    } else {
        xMode = kChartXIndex;
        xStart = 0.0;
    }
    // A step of 0, 1 or a non-finite value leaves index stepping.
    if (!std::isfinite(f.xStep) || f.xStep == 0.0 || f.xStep == 1.0) {
        xStepKnown = 0;
        xStep = 1.0;
    } else {
        xStepKnown = 1;
        xStep = f.xStep;
    }
    RecomputeCurveExtent();
    RecomputeScales();
    // The extents and the scales are already updated here; the host's lists and the histogram
    // change only on the user-interface thread.
    if (!OnUiThread()) return;
    if (cell != nullptr && hs.showStatisticsList != nullptr)
        hs.showStatisticsList(cell, statistic, static_cast<uint32_t>(std::max(d->cachedFrame, 0)));
    ShowRowStatistics(statistic);
    HistogramChart* chart = cell != nullptr && s.histogram != nullptr ? s.histogram(cell) : nullptr;
    if (chart != nullptr) {
        // An unavailable or 0 kind counts as 700. Kinds 701 and 702 take the frame's interval
        // bounds; others span from the start over samples × step, so start 10, step 0.5 and 40
        // samples give 10 to 30.
        int32_t kind = s.intervalKind != nullptr ? s.intervalKind(cell) : 700;
        if (kind == 0) kind = 700;
        if (kind == 701 || kind == 702) {
            chart->xFrom = f.intervalFrom;
            chart->xTo = f.intervalTo;
        } else {
            chart->xFrom = xMode == kChartXValue ? xStart : 0.0;
            chart->xTo = chart->xFrom + static_cast<double>(f.samples) * xStep;
        }
        chart->yFrom = intervalMinimum;
        chart->yTo = intervalMaximum;
        chart->Compile();
    }
    redraw();
}

void ChartWindow::ShowRowStatistics(const void* statistic) {
    Chart1DDevice* d = Device();
    const ChartHostServices& s = TheChartHostServices();
    if (d == nullptr || !d->HoldsSamples() || cell == nullptr || s.showRowStatistics == nullptr || !OnUiThread())
        return;
    RowStats stats;
    d->RowStatisticsCurrent(&stats);
    s.showRowStatistics(cell, statistic, stats);
}

// Refreshes the device under the lock and records its code. With a code of 3 or more, a delivery
// hook that accepts refreshes the statistics and returns true. A code below 2 walks the idle
// windows, and 2 clears allFrozen. Returns whether the code is positive.
bool ChartWindow::PollSource() {
    Chart1DDevice* d = Device();
    if (d == nullptr) return false;
    std::lock_guard<std::recursive_mutex> hold(DisplayLock());
    const int32_t code = d->Refresh();
    d->lastPullCode = code;
    if (code >= 3 && d->deliverHook != nullptr && d->deliverHook(d)) {
        RefreshStatisticsList();
        return true;
    }
    if (code < 2) GraphicsWindowAllIdleWalk(this, d);
    if (code == 2) allFrozen = 0;
    return code > 0;
}

// ---- Redraw --------------------------------------------------------------------------------------

void ChartWindow::RedrawNow() {
    // Off the user-interface thread it does nothing. The readout and the scales update under the
    // lock, and the readout is painted only when it changed. The strip follows, then the preview's
    // own window, then the host window, and the pending pages are painted once.
    if (!OnUiThread()) return;
    bool changed = false;
    {
        std::lock_guard<std::recursive_mutex> hold(DisplayLock());
        changed = UpdateReadout();
        RecomputeScales();
    }
    const ChartHostServices& s = TheChartHostServices();
    if (changed && cell != nullptr && s.redrawReadout != nullptr) s.redrawReadout(cell);
    GraphicsHost* h = Host();
    // The image strip under the curves follows the view, and so does the host's preview
    // of it; the preview's window shows it now, not at the next repaint of everything.
    if (h != nullptr) {
        TextureView* view = h->readoutPage != nullptr ? h->readoutPage->view : nullptr;
        {
            std::lock_guard<std::recursive_mutex> hold(DisplayLock());
            UpdateStrip(view);
        }
        // Only a shown preview in a window other than the host's is repainted here; the host
        // window is repainted next.
        if (view != nullptr && view->widget != nullptr && view->widget->shown != 0 && view->widget->window != h->window)
            RepaintWindowNow(view->widget->window, 7);
    }
    if (h == nullptr || gWinValidate(h->window) == nullptr) return;
    RepaintWindowNow(h->window, 7);
    if (pagesPending != 0) {
        pagesPending = 0;
        const ChartPanelHooks& p = TheChartPanelHooks();
        if (p.paint != nullptr) p.paint(this);
        const GraphicsHostServices& g = TheGraphicsHostServices();
        if (cell != nullptr && g.updateZoomBarPage != nullptr) g.updateZoomBarPage(cell, true);
    }
}

// ---- Cursor and y scroll -----------------------------------------------------------------------------

void ChartWindow::ScrollBy(int32_t steps, bool coarse, bool second) {
    // The step is a third of visible when coarse (8 when fewer than 25 are visible); 10 with
    // second (half of visible when fewer than 10); otherwise 1; then it is multiplied by steps.
    // With visible 90, coarse and steps -1, a cursor at 40 moves to 10. The result is kept between
    // the offset and the farther of the last visible sample and the end.
    Chart1DDevice* d = Device();
    if (d == nullptr || samples == 0) return;
    double step = 1.0;
    if (coarse) step = visible < 25 ? 8.0 : std::floor(visible / 3.0);
    else if (second) step = visible < 10 ? std::floor(visible / 2.0) : 10.0;
    step *= steps;
    const double offset = d->style.xStart;
    double position = std::ceil(cursorPosition + step) - offset;
    const double upper = std::max(static_cast<double>(scroll) + (plotWidth - 1.0) * samplesPerPixel,
                                  static_cast<double>(samples) - offset);
    position = std::clamp(position, offset, std::max(offset, upper));
    SetCursor(position, false);
}

// Forwards with the middle argument false.
void ChartWindow::ScrollStepY(int32_t steps, bool tenfold) { ScrollY(steps, false, tenfold); }

}  // namespace orva
