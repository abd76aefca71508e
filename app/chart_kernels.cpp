#include "data/kernel_pragmas.h"
// The two loops of the 1-D device's post-pull step over every sample: the range scan
// and the normalised copy. Written so that the compiler vectorises them; in the copy the
// rare values (NaN, infinities, denormals, overflows) are found by a count and mended after.
#include <cfenv>
#include <cfloat>
#include <cmath>

#include <emmintrin.h>

#include "app/chart_device.h"

namespace orva {

RowScan ChartScanRow(const double* x, uint64_t n, ChartRange* out, bool lowestIsValue) {
    if (x == nullptr || n == 0) return RowScan::kEmpty;
    // The range is that of the samples that are there: the no-data value (where the
    // samples' producer marks missing ones with -DBL_MAX), NaN (a blank, a bad pixel) and
    // the infinities take no part, wherever they stand. A sample counts when
    // low < v <= DBL_MAX, which both ordered comparisons answer false for NaN; the others
    // stand in as the bound that leaves each extreme as it was. Where -DBL_MAX is a value
    // the low bound is -infinity. Two pairs of lanes keep the comparisons of neighbouring
    // samples independent.
    const __m128d noData = _mm_set1_pd(-DBL_MAX), top = _mm_set1_pd(DBL_MAX);
    const __m128d low = lowestIsValue ? _mm_set1_pd(-HUGE_VAL) : noData;
    __m128d mn0 = top, mn1 = top, mx0 = noData, mx1 = noData;
    auto fold = [&](__m128d v, __m128d& mn, __m128d& mx) {
        const __m128d there = _mm_and_pd(_mm_cmpgt_pd(v, low), _mm_cmple_pd(v, top));
        mn = _mm_min_pd(_mm_or_pd(_mm_and_pd(there, v), _mm_andnot_pd(there, top)), mn);
        mx = _mm_max_pd(_mm_or_pd(_mm_and_pd(there, v), _mm_andnot_pd(there, noData)), mx);
    };
    uint64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        fold(_mm_loadu_pd(x + i), mn0, mx0);
        fold(_mm_loadu_pd(x + i + 2), mn1, mx1);
    }
    for (; i < n; ++i) fold(_mm_set1_pd(x[i]), mn0, mx0);
    double lanes[2];
    _mm_storeu_pd(lanes, _mm_min_pd(mn0, mn1));
    const double mn = lanes[0] < lanes[1] ? lanes[0] : lanes[1];
    _mm_storeu_pd(lanes, _mm_max_pd(mx0, mx1));
    const double mx = lanes[0] > lanes[1] ? lanes[0] : lanes[1];
    ClearRaisedFlags();
    // No sample counted leaves the minimum above the maximum (one sample, even -DBL_MAX
    // where it is a value, leaves them equal).
    if (mn > mx) return RowScan::kEmpty;
    if (out != nullptr) {
        out->minimum = mn;
        out->maximum = mx;
    }
    return RowScan::kFound;
}

bool ChartNormaliseSamples(const double* x, uint64_t count, const ChartNormalising& n, double* out,
                           bool lowestIsValue) {
    if (x == nullptr || out == nullptr) return false;
    const double half = n.half;
    // Without a scale (within DBL_EPSILON of 1) the product by 1.0 changes nothing, and
    // without an offset the difference changes nothing: one loop serves all three.
    const double scale = std::fabs(n.scale - 1.0) >= DBL_EPSILON ? n.scale : 1.0;
    const double offset = -n.offset * scale != 0.0 ? n.offset : 0.0;
    // The input's no-data value: -DBL_MAX, unless that is a value (a NaN matches nothing).
    const double noInput = lowestIsValue ? std::nan("") : -DBL_MAX;
    bool special = false;
    uint64_t i = 0;
    if (half > DBL_MAX * 0.5) {
        // A span beyond DBL_MAX: the halves of the values over the half span.
        const double halfOffset = n.offset * 0.5;
        for (; i < count; ++i) {
            const double v = x[i];
            out[i] = v == noInput ? kChartNoData : (v * 0.5 - halfOffset) / half;
        }
        special = true;
    } else {
        // No data stays no data; a result that is not 0 and not a normal number below the
        // far value is counted (a NaN fails both tests) and mended below.
        const __m128d off = _mm_set1_pd(offset), sc = _mm_set1_pd(scale), noData = _mm_set1_pd(noInput);
        const __m128d mark = _mm_set1_pd(kChartNoData), high = _mm_set1_pd(kChartFar);
        const __m128d smallest = _mm_set1_pd(DBL_MIN), zero = _mm_setzero_pd();
        const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
        __m128d allOk = _mm_castsi128_pd(_mm_set1_epi64x(-1));
        for (; i + 2 <= count; i += 2) {
            const __m128d v = _mm_loadu_pd(x + i);
            const __m128d m = _mm_cmpeq_pd(v, noData);
            const __m128d r = _mm_mul_pd(_mm_sub_pd(v, off), sc);
            const __m128d a = _mm_and_pd(r, magnitude);
            const __m128d ok = _mm_or_pd(_mm_or_pd(m, _mm_cmpeq_pd(a, zero)),
                                         _mm_and_pd(_mm_cmpge_pd(a, smallest), _mm_cmplt_pd(a, high)));
            allOk = _mm_and_pd(allOk, ok);
            _mm_storeu_pd(out + i, _mm_or_pd(_mm_and_pd(m, mark), _mm_andnot_pd(m, r)));
        }
        special = _mm_movemask_pd(allOk) != 3;
        for (; i < count; ++i) {
            const double v = x[i];
            out[i] = v == noInput ? kChartNoData : (v - offset) * scale;
        }
    }
    // A denormal result becomes 0.0, a NaN no data, a result beyond the far value of its
    // sign (an infinity, an overflow) that far value: the drawing keeps it at the plot's
    // edge, -inf at the bottom as +inf at the top, and no result is ever taken for the
    // no-data mark, which lies beyond the far values. The samples without data are told by
    // the input, not by the result.
    bool changed = false;
    const uint64_t from = special ? 0 : count - (count % 2);
    for (uint64_t k = from; k < count; ++k) {
        const double r = out[k], a = std::fabs(r);
        if (x[k] == noInput || (a >= DBL_MIN && a < kChartFar) || a == 0.0) continue;
        changed = true;
        out[k] = std::isnan(r) ? kChartNoData : a < DBL_MIN ? 0.0 : std::copysign(kChartFar, r);
    }
    ClearRaisedFlags();
    return changed;
}

}  // namespace orva
