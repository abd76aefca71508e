/*
 * Collapses each channel's strip, L rows of W values laid across the path, into one value per path
 * position. A builder sizes the item's image to C rows of L values and resets the component's run
 * list, then handles each channel in turn: it takes a record, runs a kernel, and closes the
 * record. The kernel writes the row and notes missing positions through a RunRecorder. The optimal
 * builder first asks the component's smoothing callback for a cross profile and weights against
 * it, or falls back to the plain collapse. A result code thrown inside the loop empties the run
 * list and makes the builder answer 0.
 */
#include "reduction/kernels/slice_profile.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "reduction/kernels/sample_moments.h"
#include "reduction/reduction_component.h"
#include "shapes/result_code_error.h"

namespace orva {

namespace {

// Twice the smallest normal double. It is the floor for gain and squared noise, and the least
// weight sum the weighted kernels will divide by.
constexpr double kTwoDblMin = 4.450147717014403e-308;

// Collects the runs of missing positions while a kernel walks the positions.
class RunRecorder {
public:
    // Runs are written straight into record->runs, which must have room for every run. The
    // record's count is stored only by Finish.
    explicit RunRecorder(MissingRunRecord* record) : record_(record) {}
    // Only the start of a run is kept, so further missing positions simply extend the open run.
    void Missing(uint32_t i) {
        if (!open_) {
            start_ = i;
            open_ = true;
        }
    }
    // Closes an open run with i as its exclusive end. For example, missing at 2 and 3 and then
    // present at 4 gives the run {2, 4}.
    void Present(uint32_t i) {
        if (open_) Close(i);
    }
    // Closes a run still open at L; 1 when every position was missing, else 3.
    int32_t Finish(uint32_t L) {
        if (open_) Close(L);
        record_->count = count_;
        // Answers 1 only for a single run covering 0 to L. For example, L = 5 all missing gives
        // {0, 5}. An L of 0 records no run and answers 3.
        return count_ == 1 && record_->runs[0].start == 0 && record_->runs[0].end >= L ? 1 : 3;
    }

private:
    void Close(uint32_t end) {
        // Runs are half-open pairs [start, end), stored in the order positions were walked.
        record_->runs[count_++] = MissingRun{start_, end};
        open_ = false;
    }
    MissingRunRecord* record_;
    uint32_t count_ = 0;
    uint32_t start_ = 0;
    bool open_ = false;
};

// What a row gives whose result is not a finite number (or whose weights give none): the
// infinities it holds summed, so an aperture over an infinity gives that infinity and one
// over both gives NaN, no value; a row of finite values whose sum overflowed gives the
// largest double of its sign, and one without weights no value either.
inline double NonFiniteRow(const double* row, uint32_t W, double result) {
    // A row {+inf, 3, +inf} sums to +inf and gives +inf. A row {+inf, -inf} sums to NaN, which the
    // self-inequality below also returns, so Put marks the position missing.
    double infinity = 0.0;
    for (uint32_t j = 0; j < W; ++j)
        if (std::isinf(row[j])) infinity += row[j];
    if (infinity != 0.0 || infinity != infinity) return infinity;
    // With no infinity in the row, an overflowed result becomes DBL_MAX with its sign, while a NaN
    // result (no weights) stays NaN.
    return std::isinf(result) ? std::copysign(DBL_MAX, result) : std::nan("");
}

// Row i's value written, or the row recorded as missing when it has none (NaN).
inline void Put(RunRecorder* runs, uint32_t i, double value, double* out) {
    // NaN is found by self-inequality and stands for a position without value.
    if (value != value) {
        runs->Missing(i);
        out[i] = kMissingSample;
        return;
    }
    runs->Present(i);
    out[i] = value;
}

// Sum and count of the present values of one row.
template <class Acc>
inline void RowSum(const double* row, uint32_t W, Acc* sum, uint32_t* count) {
    // Missing samples add 0 and are not counted, so a row's mean uses only its present values.
    Acc s = 0;
    uint32_t m = 0;
    for (uint32_t j = 0; j < W; ++j) {
        const double v = row[j];
        const bool present = v != kMissingSample;
        s += present ? static_cast<Acc>(v) : Acc(0);
        m += present ? 1 : 0;
    }
    *sum = s;
    *count = m;
}

template <class Acc>
int32_t Collapse(const StripParams& p, const double* strip, double* out, MissingRunRecord* record) {
    RunRecorder runs(record);
    const uint32_t W = p.width;
    for (uint32_t i = 0; i < p.points; ++i) {
        Acc s;
        uint32_t m;
        RowSum<Acc>(strip + uint64_t{i} * W, W, &s, &m);
        // Every value of the row is missing: the position opens or extends a missing run.
        if (m == 0) {
            runs.Missing(i);
            out[i] = kMissingSample;
            continue;
        }
        double value;
        // Without flux this is the mean of the present values. With flux the sum is scaled up to
        // the full width: W = 5, m = 4, s = 8 gives 8 * (5 / 4) = 10.
        if (!p.flux)
            value = static_cast<double>(s / static_cast<Acc>(m));
        else
            value = m == W ? static_cast<double>(s)
                           : static_cast<double>(s * (static_cast<Acc>(W) / m));
        if (!std::isfinite(value)) value = NonFiniteRow(strip + uint64_t{i} * W, W, value);
        Put(&runs, i, value, out);
    }
    return runs.Finish(p.points);
}

template <class Acc>
int32_t CollapseWeighted(const StripParams& p, const double* strip, double* out,
                         MissingRunRecord* record) {
    RunRecorder runs(record);
    const uint32_t W = p.width;
    // A zero or NaN gain or squared noise is raised to kTwoDblMin, so the weight's denominator
    // stays above zero.
    const Acc gain = StripVarianceFloor(p.gain), noise = StripVarianceFloor(p.noiseSquared);
    for (uint32_t i = 0; i < p.points; ++i) {
        const double* row = strip + uint64_t{i} * W;
        Acc sw = 0, swv = 0;
        for (uint32_t j = 0; j < W; ++j) {
            const double v = row[j];
            if (v == kMissingSample) continue;
            // The inverse-variance weight 1 / (|v| gain + noise). With gain 1 and noise 1, v = 3
            // gives w = 0.25.
            const Acc w = Acc(1) / (std::fabs(static_cast<Acc>(v)) * gain + noise);
            sw += w;
            swv += w * v;
        }
        double value = std::nan("");
        // A weight sum at or below the floor leaves NaN, so the position becomes missing unless
        // the row holds infinities. With flux, the weighted mean is multiplied by W.
        if (sw > kTwoDblMin) value = static_cast<double>(p.flux ? swv / sw * W : swv / sw);
        if (!std::isfinite(value)) value = NonFiniteRow(row, W, value);
        Put(&runs, i, value, out);
    }
    return runs.Finish(p.points);
}

// Optimal weighting; `noise` false uses unit variances.
template <class Acc, bool Noise>
int32_t WeightProfile(const StripParams& p, const double* profile, const double* strip, double* out,
                      MissingRunRecord* record) {
    RunRecorder runs(record);
    const uint32_t W = p.width;
    const Acc gain = StripVarianceFloor(p.gain), noise = StripVarianceFloor(p.noiseSquared);
    for (uint32_t i = 0; i < p.points; ++i) {
        const double* d = strip + uint64_t{i} * W;
        const double* pr = profile + uint64_t{i} * W;
        Acc a = 0, b = 0;
        for (uint32_t j = 0; j < W; ++j) {
            const double v = d[j];
            if (v == kMissingSample) continue;
            const Acc P = pr[j];
            // With Noise the weight is P / (|v| gain + noise); without it the weight is P itself.
            // Then a = sum of w P and b = sum of w v.
            const Acc w = Noise ? P / (std::fabs(static_cast<Acc>(v)) * gain + noise) : P;
            a += w * P;
            b += w * v;
        }
        double value = std::nan("");
        // With flux, b / a is the profile-weighted total. Without flux it is divided by W to give
        // a per-cell value.
        if (a > kTwoDblMin) value = static_cast<double>(p.flux ? b / a : b / (static_cast<Acc>(W) * a));
        if (!std::isfinite(value)) value = NonFiniteRow(d, W, value);
        Put(&runs, i, value, out);
    }
    return runs.Finish(p.points);
}

// The options and geometry of the component's strip.
StripParams ParamsOf(ReductionComponent* c) {
    // Width and points come from the component's slice work; flux, gain and squared noise come
    // from the slice options.
    const ReductionSliceValues& s = c->Options().values.slice;
    StripParams p;
    p.width = c->slice.width;
    p.points = c->slice.points;
    p.flux = s.flux != 0;
    p.gain = s.gain;
    p.noiseSquared = s.noiseSquared;
    return p;
}

bool Extended(const ReductionComponent* c) {
    return c->slice.extended;
}

using CollapseKernel = int32_t (*)(const StripParams&, const double*, double*, MissingRunRecord*);

// Room for C rows of L values in the item's image.
double* PrepareProfileOutput(PullResult* item, uint32_t C, uint32_t L) {
    TypedFrameBuffer& out = item->image;
    out.SetTypeAndCount(static_cast<int32_t>(kReductionOutputFormat), C);
    // The image is L wide and 1 high with C elements per item, so channel ch's row starts at ch *
    // L.
    if (!out.AllocImageBuffer(L, 1)) return nullptr;
    return static_cast<double*>(out.data);
}

// The per-record reserve and the run list made ready for C records.
uint32_t ResetRuns(MissingRunList* runs, uint32_t C, uint32_t L) {
    // (L + 1) / 2 is the most runs a row of L can hold, since runs are separated by at least one
    // present position. For example, L = 5 gives {0,1}, {2,3}, {4,5}. The pair block starts with
    // one reserve for a single channel and two for several, and Grow extends it later.
    const uint32_t reserve = static_cast<uint32_t>((uint64_t{L} + 1) / 2);
    runs->Reset(C, reserve, C > 1 ? 2 * reserve : reserve);
    return reserve;
}

int32_t BuildWith(ReductionComponent* c, PullResult* item, CollapseKernel collapse) {
    SliceWork& slice = c->slice;
    const StripParams p = ParamsOf(c);
    const uint32_t C = slice.channels, L = p.points;
    if (C == 0 || L == 0 || p.width == 0 || item == nullptr) return 0;
    double* out = PrepareProfileOutput(item, C, L);
    if (out == nullptr) return 0;
    uint32_t produced = 0;
    // CatchResultCode turns a result code thrown by the run list into a nonzero return instead of
    // letting it escape.
    const uint32_t code = CatchResultCode([&] {
        const uint32_t reserve = ResetRuns(&slice.runs, C, L);
        for (uint32_t ch = 0; ch < C; ++ch) {
            MissingRunRecord* record = slice.runs.NextRecord(reserve);
            double* row = out + uint64_t{ch} * L;
            // A channel whose positions are all missing gets its row zeroed and is not counted,
            // though its record keeps the whole-row run.
            if (collapse(p, slice.Strip(ch), row, record) < 3)
                std::fill(row, row + L, 0.0);
            else
                ++produced;
            slice.runs.CloseRecord(record);
        }
        slice.runs.Finish();
    });
    if (code != 0) {
        slice.runs.Empty();
        return 0;
    }
    // Answers 3 when at least one channel produced values, and 0 when none did.
    return produced != 0 ? 3 : 0;
}

}  // namespace

double StripVarianceFloor(double v) {
    // NaN fails every comparison, so it is caught explicitly by v != v.
    return v < kTwoDblMin || v != v ? kTwoDblMin : v;
}

int32_t CollapseStrip(const StripParams& p, const double* strip, double* out,
                      MissingRunRecord* record) {
    return Collapse<double>(p, strip, out, record);
}
int32_t CollapseStripWeighted(const StripParams& p, const double* strip, double* out,
                              MissingRunRecord* record) {
    return CollapseWeighted<double>(p, strip, out, record);
}
int32_t WeightProfileNoise(const StripParams& p, const double* profile, const double* strip,
                           double* out, MissingRunRecord* record) {
    return WeightProfile<double, true>(p, profile, strip, out, record);
}
int32_t WeightProfilePlain(const StripParams& p, const double* profile, const double* strip,
                           double* out, MissingRunRecord* record) {
    return WeightProfile<double, false>(p, profile, strip, out, record);
}

namespace {

// The same kernels with extended accumulators.
int32_t CollapseStripLong(const StripParams& p, const double* s, double* o, MissingRunRecord* r) {
    return Collapse<long double>(p, s, o, r);
}
int32_t CollapseStripWeightedLong(const StripParams& p, const double* s, double* o,
                                  MissingRunRecord* r) {
    return CollapseWeighted<long double>(p, s, o, r);
}
int32_t WeightProfileNoiseLong(const StripParams& p, const double* pr, const double* s, double* o,
                               MissingRunRecord* r) {
    return WeightProfile<long double, true>(p, pr, s, o, r);
}
int32_t WeightProfilePlainLong(const StripParams& p, const double* pr, const double* s, double* o,
                               MissingRunRecord* r) {
    return WeightProfile<long double, false>(p, pr, s, o, r);
}

}  // namespace

int32_t BuildCrossProfile(ReductionComponent* c, PullResult* item) {
    return BuildWith(c, item, Extended(c) ? &CollapseStripLong : &CollapseStrip);
}

int32_t BuildCrossProfileWeighted(ReductionComponent* c, PullResult* item) {
    return BuildWith(c, item, Extended(c) ? &CollapseStripWeightedLong : &CollapseStripWeighted);
}

int32_t BuildCrossProfileOptimal(ReductionComponent* c, PullResult* item) {
    SliceWork& slice = c->slice;
    const StripParams p = ParamsOf(c);
    const uint32_t C = slice.channels, W = p.width, L = p.points;
    // A strip one cell wide has no cross profile to weight against, so the plain collapse is used.
    if (W == 1) return BuildCrossProfile(c, item);
    if (C == 0 || L == 0 || W == 0 || item == nullptr) return 0;
    // The scratch holds one profile of slice.cells doubles per channel, followed by 2L doubles
    // that the smoothing callback receives as scales.
    const uint64_t need = uint64_t{C} * slice.cells + 2ull * L;
    if (need > kGlobalBufferMaxBytes / sizeof(double) ||
        !GrowScratchBlock(&slice.scratch, need * sizeof(double)))
        return -4;
    double* out = PrepareProfileOutput(item, C, L);
    if (out == nullptr) return 0;
    const bool extended = Extended(c);
    CollapseKernel collapse = extended ? &CollapseStripLong : &CollapseStrip;
    WeightingKernel weighting = c->weighting;
    // The long double twins replace the weighting only when it is one of the two kernels defined
    // here. Any other weighting is used as it is.
    if (extended && weighting == &WeightProfileNoise) weighting = &WeightProfileNoiseLong;
    if (extended && weighting == &WeightProfilePlain) weighting = &WeightProfilePlainLong;
    SliceSmoothWork& smooth = c->sliceSmooth;
    smooth.width = W;
    smooth.rows = L;
    smooth.window = c->Options().values.slice.lSmoothAverWin;
    auto* scratch = static_cast<double*>(slice.scratch.block);
    double* scales = scratch + uint64_t{C} * slice.cells;
    uint32_t produced = 0;
    const uint32_t code = CatchResultCode([&] {
        const uint32_t reserve = ResetRuns(&slice.runs, C, L);
        for (uint32_t ch = 0; ch < C; ++ch) {
            MissingRunRecord* record = slice.runs.NextRecord(reserve);
            double* row = out + uint64_t{ch} * L;
            double* profile = scratch + uint64_t{ch} * slice.cells;
            const double* strip = slice.Strip(ch);
            int32_t r;
            // Only a smoothing answer of 3 lets the profile be weighted; otherwise the channel is
            // collapsed plainly.
            if (c->smoothing(c, strip, profile, scales) == 3)
                r = weighting(p, profile, strip, row, record);
            else
                r = collapse(p, strip, row, record);
            if (r < 3)
                std::fill(row, row + L, 0.0);
            else
                ++produced;
            slice.runs.CloseRecord(record);
        }
        slice.runs.Finish();
    });
    if (code != 0) {
        slice.runs.Empty();
        return 0;
    }
    return produced != 0 ? 3 : 0;
}

}  // namespace orva
