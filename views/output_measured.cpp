/*
 * Measures a Reduction's current item on a frame and serves the values as a stage that a writer
 * pulls in place of the Reduction. MeasureCurrentItem looks up the frame's record under the
 * display lock, pulls the Reduction through a one-row window, and hands the result to TakeValues.
 * TakeValues reads either a statistic block (one table row per filled entry) or an image profile.
 * MeasuredItemStage fixes the extent of its first measurement and measures each new frame once
 * into values_, padding it with the missing marker. Process copies the requested window out as
 * 64-bit reals.
 */
#include "views/output_measured.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <mutex>
#include <utility>

#include "app/chart_device.h"
#include "data/element_type.h"
#include "framework/component_id.h"
#include "framework/display_lock.h"
#include "reduction/reduction_component.h"
#include "reduction/statistic_block.h"
#include "reduction/statistic_tables.h"
#include "shapes/shape.h"

namespace orva {

namespace {

using Hold = std::lock_guard<std::recursive_mutex>;

constexpr ComponentId kMeasuredItemId{{FourCC("CELB"), 0, FourCC("PROC"), FourCC("ITEM")},
                                      "Measured item"};

// Where a value is missing.
constexpr double kMissing = -DBL_MAX;

// The channels of the Reduction's output: all of the input's, or the one chosen.
uint32_t OutputChannels(ReductionComponent* r) {
    // With allChannels set but an input channel count of 0, the output has 1 channel, the same as
    // when one channel is chosen.
    return r->Options().values.allChannels != 0 && r->InputChannelCount() != 0
               ? r->InputChannelCount()
               : 1;
}

// The values a pull of the Reduction delivered, by what it handed along with them.
bool TakeValues(ReductionComponent* r, const PullResult& pulled, MeasuredValues* out) {
    // The statistic pointer is read as a uint32_t tag first. It is treated as a StatisticBlock
    // only when the tag matches; otherwise the pulled image is read as a profile.
    const auto* tag = static_cast<const uint32_t*>(pulled.statistic);
    if (tag != nullptr && *tag == kStatisticBlockTag) {
        const auto* block = static_cast<const StatisticBlock*>(pulled.statistic);
        if (block->filled == 0) return false;
        out->width = kStatisticRowColumns;
        out->rows = block->filled;
        // Cells that a table row leaves unwritten stay at kMissing. Rows are 1-based here: row k
        // lands at offset (k-1)*width, so filled = 3 gives 3 rows of kStatisticRowColumns values.
        out->values.assign(uint64_t{out->width} * out->rows, kMissing);
        for (uint32_t k = 1; k <= block->filled; ++k)
            if (!StatisticTableRow(*block, k, out->values.data() + uint64_t{k - 1} * out->width))
                return false;
        return true;
    }
    ChartFrameLayout layout;
    if (!ChartFrameLayoutOf(pulled.image, OutputChannels(r), 0, &layout)) return false;
    // Every sample of the profile: the chart's limit on what it draws is no limit here.
    layout.sampleCount = pulled.image.width;
    out->width = layout.sampleCount;
    out->rows = layout.rows;
    // Value (row, i) is taken from samples[row*rowStride + i*sampleStride], which turns the
    // strided chart layout into dense rows.
    out->values.resize(uint64_t{out->width} * out->rows);
    for (uint32_t row = 0; row < layout.rows; ++row)
        for (uint32_t i = 0; i < layout.sampleCount; ++i)
            out->values[uint64_t{row} * out->width + i] =
                layout.samples[row * layout.rowStride + uint64_t{i} * layout.sampleStride];
    // A layout that succeeds on an empty image still counts as no values.
    return out->width != 0 && out->rows != 0;
}

}  // namespace

bool MeasureCurrentItem(ReductionComponent* r, int32_t frame, uint8_t workMode,
                        MeasuredValues* out) {
    // These checks return false before the lock is taken.
    if (r == nullptr || out == nullptr || frame < 0 || r->process == nullptr) return false;
    // The mutex is recursive, so a caller that already holds the display lock may call this.
    Hold hold(DisplayLock());
    // As a chart asks: the frame's record, whose section (-1) names the current item.
    const FrameDataRecord* record = r->QueryFrameData(frame, -1);
    if (record == nullptr || r->CurrentItemShape() == nullptr) return false;
    PullResult pulled;
    pulled.window.frame = frame;
    pulled.window.section = record->section;
    // The record's width is clamped into [0, INT32_MAX] because the window's width is 32-bit
    // signed.
    pulled.window.width = static_cast<int32_t>(std::clamp<int64_t>(record->width, 0, INT32_MAX));
    pulled.window.height = 1;
    PullRequest request;
    request.readAgain = 1;
    request.workMode = workMode;
    const int32_t code = r->process(r, &pulled, &request);
    // Only a process code of 2 or above counts as a delivery worth reading.
    return code >= 2 && TakeValues(r, pulled, out);
}

bool MeasuredExtent(ReductionComponent* r, uint32_t* width, uint32_t* rows) {
    if (r == nullptr) return false;
    Hold hold(DisplayLock());
    const Shape* shape = r->CurrentItemShape();
    if (shape == nullptr) return false;
    if (shape->header.role == kRoleSlice) {
        // A slice that has produced no output length has no extent. Its rows are reported as at
        // least 1.
        if (r->outputLength == 0) return false;
        *width = r->outputLength;
        *rows = std::max<uint32_t>(r->outputRows, 1);
        return true;
    }
    const StatisticBlock* block = r->Statistic();
    *width = kStatisticRowColumns;
    *rows = block != nullptr && block->filled != 0 ? block->filled : OutputChannels(r);
    return true;
}

MeasuredItemStage::MeasuredItemStage(ReductionComponent* reduction, MeasuredValues first,
                                     int32_t frame)
    : ComponentBase(nullptr),
      reduction_(reduction),
      width_(first.width),
      rows_(first.rows),
      frame_(frame),
      values_(std::move(first.values)) {
    name = "Measured item";
    // The reference is released in the destructor, which keeps the Reduction alive as long as this
    // stage is.
    if (reduction_ != nullptr) ComponentAddRef(reduction_);
    // Pulls of this stage reach the static Process through the component's process pointer.
    process = &MeasuredItemStage::Process;
}

MeasuredItemStage::~MeasuredItemStage() {
    if (reduction_ != nullptr) ComponentRelease(reduction_);
}

const ComponentId* MeasuredItemStage::GetClassId() const {
    return &kMeasuredItemId;
}

bool MeasuredItemStage::Frame(int32_t frame, uint8_t workMode) {
    // frame_ starts at the frame measured before construction, so that measurement is reused. A
    // repeated frame is never measured again.
    if (frame == frame_) return true;
    frame_ = frame;
    MeasuredValues m;
    // The values are reset before measuring, so a frame that fails is delivered entirely as
    // missing.
    values_.assign(uint64_t{width_} * rows_, kMissing);
    if (!ComponentIsLive(reduction_) || !MeasureCurrentItem(reduction_, frame, workMode, &m)) {
        ++framesWithout_;
        return true;
    }
    // The extent the file was begun with: what reaches beyond it is cut, what falls short
    // of it missing.
    if (m.width != width_ || m.rows != rows_) ++framesWithout_;
    for (uint32_t row = 0; row < std::min(rows_, m.rows); ++row)
        std::copy_n(m.values.begin() + static_cast<std::ptrdiff_t>(uint64_t{row} * m.width),
                    std::min(width_, m.width),
                    values_.begin() + static_cast<std::ptrdiff_t>(uint64_t{row} * width_));
    return true;
}

int32_t MeasuredItemStage::Process(ComponentBase* component, PullResult* result,
                                   PullRequest* request) {
    auto* self = static_cast<MeasuredItemStage*>(component);
    if (self == nullptr || result == nullptr) return 0;
    const ReadWindow& w = result->window;
    // The window must lie within the width, and its first row within rows_. Its height may run
    // past the last row; the rows are cut below.
    if (w.frame < 0 || w.x < 0 || w.y < 0 || w.width <= 0 || w.height <= 0 ||
        w.x + w.width > static_cast<int64_t>(self->width_) ||
        w.y >= static_cast<int64_t>(self->rows_))
        return 0;
    self->Frame(w.frame, request != nullptr ? request->workMode : 0);
    // For example, rows_ = 3, y = 2 and height = 5 deliver 1 row.
    const auto rows = static_cast<uint32_t>(std::min<int64_t>(w.height, self->rows_ - w.y));
    TypedFrameBuffer& image = result->image;
    image.SetTypeAndCount(static_cast<int32_t>(kTypeF64), 1);
    // A failed allocation returns -4 before any values are copied.
    if (!image.AllocImageBuffer(static_cast<uint32_t>(w.width), rows)) return -4;
    auto* out = static_cast<double*>(image.data);
    for (uint32_t row = 0; row < rows; ++row)
        std::copy_n(
            self->values_.begin() + static_cast<std::ptrdiff_t>((w.y + row) * self->width_ + w.x),
            w.width, out + uint64_t{row} * static_cast<uint32_t>(w.width));
    result->deliveredFrame = static_cast<uint32_t>(w.frame);
    result->deliveredSection = 0;
    result->pending = 1;
    // 2 is the code that MeasureCurrentItem also takes as delivered.
    return 2;
}

}  // namespace orva
