#pragma once
// The 1-D output device: one per source bound to a chart, so one per curve. It accepts
// 64-bit real data of one or more channels (one row per channel), pulls the current
// spectrum (every sample of its rows), keeps the value range of all rows and a copy
// of the samples normalised to [0, 1] for drawing, and hands the chart window what it
// needs to draw the curve (ChartDraw below).
//
// Threads: Deliver and the post-pull step may run on the playback thread under the
// display lock; they touch no X or GL. Drawing runs on the user-interface thread.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/chart_params.h"
#include "app/curve_style.h"
#include "app/device_format.h"
#include "app/output_device.h"
#include "data/affine_record.h"

namespace orva {

class ChartWindow;
struct GraphicsHost;

// The normalised copy's own marks: no data, and the far value that a sample beyond the
// range's reach (an infinity among them) is kept at, on its side; the two never meet.
constexpr double kChartNoData = -1.7976931348623157e308;
constexpr double kChartFar = 0x1p1000;

// The value range of samples as found: the minimum and maximum of the samples that are
// there, that is of the finite ones that are not missing (a NaN or an infinity anywhere
// among them changes nothing); no such sample gives [0, 0].
struct ChartRange {
    double minimum = 0.0;
    double maximum = 0.0;
};
ChartRange ChartRowRange(const double* samples, uint64_t count, bool lowestIsValue = false);
// The same scan with its outcome: no sample that is there, or a range found (stored in
// *out).
enum class RowScan { kEmpty, kFound };
RowScan ChartScanRow(const double* samples, uint64_t count, ChartRange* out, bool lowestIsValue = false);

// How samples are normalised: each value v becomes (v - offset) x scale, so that
// [offset, offset + span] maps to [0, 1]. A flat range [v, v] normalises with
// [v - 1, v]; a span within DBL_EPSILON of 1 (or below DBL_MIN) is taken as 1.0 with
// scale 1.0. The span is found from the halved bounds, so that it never overflows to a
// zero scale: `half` holds the half span and the scale is 0.5 / half; a span beyond
// DBL_MAX is kept as DBL_MAX beside its half.
struct ChartNormalising {
    double offset = 0.0;
    double span = 1.0;
    double scale = 1.0;
    double half = 0.5;
};
ChartNormalising ChartNormalisingFor(const ChartRange& range);
// Copies `count` samples into `out`, normalised: a missing sample becomes kChartNoData, a
// denormal result 0.0, a result beyond +-kChartFar (an infinity, an overflow) that far
// value of its sign. True when any such value was met (the floating-point status is then
// cleared).
bool ChartNormaliseSamples(const double* samples, uint64_t count, const ChartNormalising& n, double* out,
                           bool lowestIsValue = false);

// Where the samples of a delivered frame lie: rows (channels) of `sampleCount` samples,
// `rowStride` doubles apart, a sample `sampleStride` doubles after the one before;
// `rowSamples` is what a row of the frame holds (more than `sampleCount` only when the
// rows were cut to what a chart holds).
struct ChartFrameLayout {
    const double* samples = nullptr;
    uint32_t rows = 0;
    uint32_t sampleCount = 0;
    uint64_t rowStride = 0;
    uint32_t sampleStride = 1;
    uint64_t rowSamples = 0;
};
// The layout of a frame of 64-bit reals for `channels` channels (when its items are that
// many doubles wide: one run of samples after another when its type says one row per
// channel, else side by side; otherwise a row each, as many as came): every sample of
// its rows as the frame holds them (a slice's profile is as long as its path, whatever
// the width of the frame it was taken from), at most `width` (0: no limit), and no more
// than the kChartMaxValues a chart holds. False when the frame holds no samples.
bool ChartFrameLayoutOf(const TypedFrameBuffer& image, uint32_t channels, int32_t width, ChartFrameLayout* out);
// The most samples a row of `rows` rows that a chart holds (kChartMaxValues in all).
uint32_t ChartRowLimit(uint32_t rows);
// Tests: a chart holds at most `values` values (0: kChartMaxValues again).
void ChartLimitValuesForTest(uint64_t values);
// What the status line says of rows of `rowSamples` samples charted to `shown` of them.
std::string ChartCutText(uint32_t shown, uint64_t rowSamples, uint32_t rows);

class Chart1DDevice : public OutputDevice {
public:
    Chart1DDevice(ChartWindow* window, DisplayCellBase* host);
    ~Chart1DDevice() override;

    const ComponentId* GetClassId() const override;
    bool CreateInstance(OutputDevice** out) override;
    // Its own id, "OUTG","DRAW","DEVI","OUTG" and "BASE",0,0,0.
    bool QueryInterface(const ComponentId* id, void** out) override;
    // 64-bit reals (0x40) with a channel count and none of 0x2400bf; several channels
    // only with one row per channel (0x10000).
    bool AcceptFormat(FormatRequest* request) override;

    // The pull of the whole spectrum of the current frame.
    int32_t Refresh() override;
    bool Deliver() override;
    // Binds the owner's ChartParams and restores the chart defaults; false without them.
    bool ResetDeviceView(bool fit) override;
    void ResetScale() override;
    void ReleaseImage() override;
    // Something upstream changed: the next poll pulls the data again.
    void ResetStep2() override;
    void OnEvent(int32_t code, int32_t level) override;
    // Row n (1-based; 0 stays 0) becomes the current row, clamped to the rows.
    bool SelectIndex(int32_t index) override;
    int32_t InvalidateArea() override;
    bool SetZoom2(double zoomX, double zoomY) override;
    bool SetZoom(bool axisX, double zoom, bool linked) override;
    void RemoveShapes() override;

    // Flips (or sets) the curve style's nearest flag; the chart recomputes its curve
    // extent when the draw routine changed.
    void ToggleNearest();
    void SetNearest(bool on);
    // The hidden flag from the switched-off state and the style (a curve with neither
    // 0x80 nor 0x100 is hidden); true when it changed.
    bool UpdateHidden();
    // The statistics of the current row of the pulled samples.
    void RowStatisticsCurrent(RowStats* result) const;
    // The current row's samples that hold a value (NaN, infinities and missing samples
    // left out), in order; empty without samples.
    void CurrentRowValues(std::vector<double>* out) const;
    // The sample of a row at an index as pulled; false outside the rows or samples.
    bool RowSample(uint32_t row, int64_t index, double* value) const;
    // The post-pull step (range, normalising, chart recompute); false when nothing is
    // held afterwards.
    bool ChartRefresh();
    // The chart's re-layout after the device lost its data.
    void ChartRelayout();
    // Clears what the device holds (sample buffer, range, marked intervals).
    void ClearData();
    // A new frame arrived: the per-frame flags are cleared and the strip's frame goes.
    void ForgetFrame();

    ChartWindow* Chart() const;
    int64_t SourceFrameCount() const;
    // The value of the current row at sample position x (the curve's lookup), in data
    // units; false without samples.
    // A missing sample reads as kNoReadout, an infinity as itself.
    bool ValueAt(double x, double* value) const;
    // A sample as the readout shows it: a missing one as kNoReadout.
    double ReadoutOf(double sample) const;
    // The pulled samples, or null once the result no longer holds the frame they were
    // taken from (a port reset frees it when another file is shown).
    const double* Pulled() const;
    // The pulled samples of a row (not normalised), or null.
    const double* PulledRow(uint32_t row) const;
    bool HoldsSamples() const { return dataPresent != 0 && sampleCount != 0 && rows != 0; }

    // ---- State
    ChartParams* params = nullptr;
    uint8_t visibleFlag = 1;
    uint8_t secondFlag = 0;
    float lineWidth = 1.0f;
    float pointSize = 3.0f;
    CurveStyle style;
    double yShift = 0.0;             // set by the chart's mapping
    double yScale = 1.0;
    // The pulled data: rows (channels) of `sampleCount` samples, `rowStride` doubles
    // apart (interleaved data: 1 apart with a sample stride of `rows`).
    const double* pulled = nullptr;
    uint32_t rows = 0;
    uint32_t sampleCount = 0;
    uint64_t rowStride = 0;
    uint32_t sampleStride = 1;
    // The normalised samples (rows x sampleCount doubles), with its format.
    DeviceDataFormat samplesFormat;
    TypedBuffer samplesBuffer;
    DeviceDataFormat input;          // the accepted format
    // The marked sample intervals delivered with the data: [start, end) pairs.
    std::vector<std::pair<int32_t, int32_t>> marks;
    ChartRange found;                // the range as found
    ChartRange normalisingRange;     // the range the samples were normalised with
    ChartNormalising normalising;
    uint32_t currentRow = 0;
    uint32_t chartRow = 0;
    uint32_t chartRows = 0;
    uint32_t dataPresent = 0;
    uint32_t options = 0;            // bit 0x100: the input range is not asked of the source
    // -DBL_MAX among the pulled samples is a value (the source marks no missing sample with
    // it); asked of the source with each pull.
    bool lowestIsValue = false;
    AffineRecord affine;
    uint8_t frameFlags[2] = {0, 0};   // [0]: the strip's frame was asked for this frame
    // The frame the source put in for the strip's frame request (the device's image
    // buffer); empty until a request is answered and again after every new frame.
    PullResult stripFrame;
    uint8_t switchedOff = 0;
    uint32_t styledFor = 0xFFFFFFFF;  // the background the style's contrast colours were chosen for
    // Pull state.
    uint8_t changed = 0;
    uint16_t cachedArea = 0;
    int32_t cachedFrame = -1;
    int32_t cachedChannel = -1;
    int64_t selectedIndex = 0;
    int32_t channel = -1;
    uint8_t frameLock = 0;
    int32_t requestedWidth = 0;      // samples asked for by the last pull
    uint64_t cutSaid = 0;            // the row length whose cut to what a chart holds was said

private:
    int32_t PendingOrNothing();
    void CommonTail(int32_t level);
    void AfterDelivery();
    bool TakePulledData();
    static bool PostPull(DeviceViewBase* device);

};

// The chart's draw callback: cursor area, zero line and every device's marked
// intervals, curve and points (UI thread, host's context current, the model-view at the
// view widget's top-left corner moved by the cell's offsets, y down, one unit a pixel).
void ChartDraw(GraphicsWindow* chart);
// The current row of a device as points from the first visible sample.
void ChartDrawPoints(const Chart1DDevice* device, const double* samples, uint32_t first, uint32_t count);

}  // namespace orva
