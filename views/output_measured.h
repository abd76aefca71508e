#pragma once
// The Reduction's measured item as the Output writes it ("Extractor | Statistic"): on each
// frame the writer asks for, the Reduction measures its current item (the one its chart
// shows) and the writer gets its values: a slice's profile, one row of samples a channel,
// or a statistic's row of the statistic table (the box, Npo, Mean, RMS, the channel and the
// frame, as "Add to Table" writes them), one row a channel. Main thread only; the
// Reduction is pulled under the display lock, as its chart pulls it.
#include <cstdint>
#include <vector>

#include "framework/component.h"

namespace orva {

class ReductionComponent;

// The values of one measurement: `rows` rows of `width` values.
struct MeasuredValues {
    uint32_t width = 0;
    uint32_t rows = 0;
    std::vector<double> values;
};

// Measures the Reduction's current item on the frame (fresh data; `workMode` as a pull
// request names it); false when it gives no values.
bool MeasureCurrentItem(ReductionComponent* reduction, int32_t frame, uint8_t workMode,
                        MeasuredValues* out);

// The extent of what the current item gave when it was measured last (what the Output page
// shows without measuring anew): a slice's profile, a statistic's rows. False while no item
// is measured.
bool MeasuredExtent(ReductionComponent* reduction, uint32_t* width, uint32_t* rows);

// The stage the writer pulls in place of the Reduction: frames of `width` x `rows` 64-bit
// reals, each measured once when the writer first asks for it. A frame that gives no values
// or another extent is delivered as missing values (the marker -DBL_MAX) where it has none.
class MeasuredItemStage final : public ComponentBase {
public:
    // Over the Reduction (one reference held), with the measurement of `frame` made already.
    MeasuredItemStage(ReductionComponent* reduction, MeasuredValues first, int32_t frame);
    ~MeasuredItemStage() override;

    const ComponentId* GetClassId() const override;
    // The pull: the writer's window of the frame's values.
    static int32_t Process(ComponentBase* component, PullResult* result, PullRequest* request);
    // The frames that gave no values or another extent.
    uint32_t FramesWithout() const { return framesWithout_; }

private:
    // The values of the frame at the first measurement's extent.
    bool Frame(int32_t frame, uint8_t workMode);

    ReductionComponent* reduction_;
    uint32_t width_;
    uint32_t rows_;
    int32_t frame_;
    std::vector<double> values_;  // the frame's rows_ x width_ values
    uint32_t framesWithout_ = 0;
};

}  // namespace orva
