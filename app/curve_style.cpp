/*
 * Draws one curve's rows of doubles with GL and reads the values under the cursor, picking colours
 * from a chart background. CurveStyleInit sets the defaults and ends in CurveStyleSelect, which
 * points `draw` and `lookup` at the step or line routine and the nearest or interpolating lookup
 * according to the flags. CurveStyleDraw calls `draw` once per row, in one colour for a single row
 * or cycling a colour table over several. A lookup turns x into a sample index and fraction
 * through PlaceAt, then FillLookup reads that place in three rows from `firstRow` and in the
 * current row. Samples equal to -DBL_MAX break the drawn curve, BrokenStrip turns the breaks into
 * separate strips or lone points, and every drawn value passes through the clampLow/clampHigh
 * bounds.
 */
#include "app/curve_style.h"

#include <GL/gl.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "data/curve_plot.h"

namespace orva {

namespace {

// Rows lie `rowStride` doubles apart, or `sampleCount` apart when rowStride is 0, so by default
// they are packed back to back: sampleCount 100, rowStride 0, row 2 starts at sample 200. The row
// is widened to size_t before the multiply, so a large row times stride cannot wrap in 32 bits.
// The result is null when no frame is cached.
const double* Row(const CurveStyle* s, uint32_t row) {
    const auto* samples = static_cast<const double*>(s->data.cachedFrame);
    if (samples == nullptr) return nullptr;
    const uint32_t stride = s->rowStride != 0 ? s->rowStride : s->data.sampleCount;
    return samples + static_cast<size_t>(row) * stride;
}

// The row count comes from data.count, which CurveStyleSetFormat sets to at least 1.
uint32_t Rows(const CurveStyle* s) { return s->data.count; }

// Fills the four results with one value per row taken by `pick`.
template <typename Pick>
void FillLookup(const CurveStyle* s, CurveLookup* out, Pick pick) {
    *out = CurveLookup{};
    const uint32_t rows = Rows(s);
    // With no rows, no samples or no frame, `out` stays all zeros from the reset above.
    if (rows == 0 || s->data.sampleCount == 0 || s->data.cachedFrame == nullptr) return;
    for (uint32_t k = 0; k < 3; ++k) {
        // The sum is taken in 64 bits, so a firstRow near the 32-bit limit cannot wrap back to a
        // low row.
        const uint64_t r = static_cast<uint64_t>(s->firstRow) + k;
        // A row past the end copies the previous value. With rows 2 and firstRow 1, values[0]
        // reads row 1 and values[1] and values[2] repeat it. When firstRow itself is past the end,
        // values[0] reads the last row.
        if (r < rows) out->values[k] = pick(Row(s, static_cast<uint32_t>(r)));
        else out->values[k] = k > 0 ? out->values[k - 1] : pick(Row(s, rows - 1));
    }
    // The current row is clamped to the last row, so a stale currentRow still reads a real row.
    out->current = pick(Row(s, std::min(s->currentRow, rows - 1)));
}

// ⌈x⌉ − 1 for x > 1, else 0 (the sample whose step covers x).
uint32_t SampleAt(double x, uint32_t count) {
    // The negated test also sends NaN to 0. For example x 2.3 gives ceil 3 minus 1, which is 2,
    // and x 3.0 also gives 2.
    if (!(x > 1.0)) return 0;
    const double i = std::ceil(x) - 1.0;
    // Past the end the result is `count`, one beyond the last sample, and callers clamp it to
    // count - 1. The check comes before the cast, so a huge double is never converted to uint32_t.
    if (i >= static_cast<double>(count)) return count;
    return static_cast<uint32_t>(i);
}

// A value as the drawing routines hand it to GL.
double Drawn(const CurveStyle* s, double v) {
    // The negated comparison makes NaN fail and land on clampLow.
    if (!(v >= s->clampLow)) return s->clampLow;
    return v > s->clampHigh ? s->clampHigh : v;
}

// Takes red from the low byte of a colour word, green from the next byte and blue from the third.
// Any higher byte is ignored.
void SetColour(uint32_t c) {
    glColor3ub(static_cast<GLubyte>(c & 0xFF), static_cast<GLubyte>((c >> 8) & 0xFF),
               static_cast<GLubyte>((c >> 16) & 0xFF));
}

struct Ycc {
    double y, cb, cr;
};

// Only the low 7 bits of each byte are used, each scaled by k. The result is a luma and two chroma
// values computed with the familiar full-range YCbCr weights, with chroma offset by 128.
Ycc FromBackground(uint32_t background) {
    const double k = 2.007874;
    const double r = static_cast<double>(background & 0x7F) * k;
    const double g = static_cast<double>((background >> 8) & 0x7F) * k;
    const double b = static_cast<double>((background >> 16) & 0x7F) * k;
    return {0.299 * r + 0.587 * g + 0.114 * b, 0.5 * b - 0.33126 * g - 0.16874 * r + 128.0,
            0.5 * r - 0.41869 * g - 0.08131 * b + 128.0};
}

// Euclidean distance in Y/Cb/Cr in which the luma difference counts four times in the square,
// which is twice in length.
double Distance(const Ycc& a, double y, double cb, double cr) {
    return std::sqrt((a.cb - cb) * (a.cb - cb) + (a.cr - cr) * (a.cr - cr) + 4.0 * (a.y - y) * (a.y - y));
}

}  // namespace

// The table array is filled in the order bright, pale, paler, dark, darker, and that order maps
// onto the set's fields below. A null set is left alone.
void SetDefaultCurveColors(CurveColorSet* set) {
    if (set == nullptr) return;
    const uint32_t* tables[5] = {};
    uint32_t count = 0;
    GetCurveColourTables(tables, &count);
    set->bright = tables[0];
    set->count = count;
    set->pale = tables[1];
    set->paler = tables[2];
    set->dark = tables[3];
    set->darker = tables[4];
}

// The final CurveStyleSelect is required: without it `draw` stays null and CurveStyleDraw returns
// without drawing anything.
void CurveStyleInit(CurveStyle* s) {
    if (s == nullptr) return;
    s->xStart = 0.5f;
    s->flags = kCurveDefaultFlags;
    s->contrastColour = 0x000000;
    s->curveColour = 0xD2C8B4;
    s->bandColour = 0xDCDCFF;
    s->pointColour = 0x0000A0;
    SetDefaultCurveColors(&s->colours);
    CurveStyleSelect(s);
}

// A background luma of 110 or more takes black as the contrast colour, anything lower takes white.
// In each branch the curve and band colours switch to their alternative when the background lies
// within 80, inclusive, of a reference colour in the weighted distance. The point colour is the
// same in both branches.
void CurveStyleContrast(CurveStyle* s, uint32_t background) {
    if (s == nullptr) return;
    SetDefaultCurveColors(&s->colours);
    const Ycc c = FromBackground(background);
    if (c.y >= 110.0) {
        s->contrastColour = 0x000000;
        s->curveColour = Distance(c, 195.16, 136.3748, 117.186905) <= 80.0 ? 0xB4C8D2 : 0xD2C8B4;
        s->bandColour = Distance(c, 230.465, 122.0941, 145.5) > 80.0 ? 0xDCDCFF : 0xFFDCDC;
    } else {
        s->contrastColour = 0xFFFFFF;
        s->curveColour = Distance(c, 95.16, 136.3748, 117.1869) <= 80.0 ? 0x50646E : 0x6E6450;
        s->bandColour = Distance(c, 130.465, 122.0941, 145.5) > 80.0 ? 0x78789B : 0x9B7878;
    }
    s->pointColour = 0xA0;
}

void CurveStyleSetFormat(CurveStyle* s, const DeviceFormatRequest& request) {
    if (s == nullptr) return;
    // The data format is reset and visibleCount zeroed before the 64-bit real format and element
    // class are set.
    s->data.Reset();
    s->visibleCount = 0;
    s->data.format = kCurveDataFormat;
    s->data.elementClass = 8;
    // A request with count 0 still yields one row, and larger requests are capped at
    // kDeviceMaxCount. Because rows is never 0, rows - 1 below cannot underflow.
    const uint32_t rows = request.count == 0 ? 1 : std::min(request.count, kDeviceMaxCount);
    s->data.count = rows;
    s->currentRow = std::min(s->currentRow, rows - 1);
    // firstRow is kept low enough that three rows from it exist: with 10 rows a firstRow of 9
    // becomes 7, and with 3 or fewer rows it is 0.
    s->firstRow = rows <= 3 ? 0 : std::min(s->firstRow, rows - 3);
}

// The nearest flag forces step drawing as well as nearest lookup. The result is true only when the
// draw pointer changed, so a change of lookup alone returns false.
bool CurveStyleSelect(CurveStyle* s) {
    if (s == nullptr) return false;
    const CurveDrawFn before = s->draw;
    s->draw = (s->flags & (kCurveStep | kCurveNearest)) != 0 ? &CurveDrawSteps : &CurveDrawLines;
    s->lookup = (s->flags & kCurveNearest) != 0 ? &CurveLookupNearest : &CurveLookupInterpolate;
    return s->draw != before;
}

bool SetNearest(CurveStyle* s, bool on) {
    if (s == nullptr) return false;
    if (on) s->flags |= kCurveNearest;
    else s->flags &= ~kCurveNearest;
    return CurveStyleSelect(s);
}

void CurveStyleDraw(const CurveStyle* s, uint32_t firstSample) {
    // Without a routine or a cached frame nothing is drawn and the GL colour is left untouched.
    if (s == nullptr || s->draw == nullptr || s->data.cachedFrame == nullptr) return;
    const bool contrast = (s->flags & kCurveContrast) != 0;
    const uint32_t rows = Rows(s);
    // A single row takes contrastColour or curveColour. Several rows cycle the bright or pale
    // table: with 19 colours, row 20 takes entry 1.
    if (rows <= 1) {
        SetColour(contrast ? s->contrastColour : s->curveColour);
        s->draw(s, 0, firstSample);
        return;
    }
    const uint32_t* table = contrast ? s->colours.bright : s->colours.pale;
    const uint32_t n = s->colours.count;
    for (uint32_t r = 0; r < rows; ++r) {
        // With no table, or a count of 0, each row is drawn in whatever colour GL last had.
        if (table != nullptr && n != 0) SetColour(table[r % n]);
        s->draw(s, r, firstSample);
    }
}

void CurveStyleReleaseImage(CurveStyle* s) {
    if (s == nullptr) return;
    // Only the data and visibleCount are cleared; colours, flags and routines stay.
    s->data.Reset();
    s->visibleCount = 0;
}

namespace {

// Nearest mode returns only the clamped index with fraction 0. Interpolation measures from xStart,
// and an x at or before xStart, or NaN, yields index 0 and fraction 0.
CurvePlace PlaceAt(const CurveStyle* s, double x, bool nearest) {
    CurvePlace at;
    const uint32_t count = s != nullptr ? s->data.sampleCount : 0;
    if (count == 0) return at;
    if (nearest) {
        at.index = std::min(SampleAt(x, count), count - 1);
        return at;
    }
    const double p = x - static_cast<double>(s->xStart);
    if (!(p > 0.0)) return at;
    const uint32_t i = SampleAt(x, count);
    // At or past the last sample the result is the last sample alone, since there is no next
    // sample to blend toward. The 64-bit sum keeps i + 1 from wrapping.
    if (static_cast<uint64_t>(i) + 1 >= count) {
        at.index = count - 1;
        return at;
    }
    at.index = i;
    at.fraction = p - static_cast<double>(i);
    return at;
}

}  // namespace

// A null style takes the interpolating path, and PlaceAt then returns the default place.
CurvePlace CurveLookupPlace(const CurveStyle* s, double x) {
    return PlaceAt(s, x, s != nullptr && (s->flags & kCurveNearest) != 0);
}

// Sample k of the row sits at k times `stride` doubles. With fraction 0 only `index` is read, so
// the last sample never reaches past the row.
double CurveValueAt(const double* row, const CurvePlace& at, uint32_t stride, bool lowestIsValue) {
    const double v = row[static_cast<uint64_t>(at.index) * stride];
    if (at.fraction == 0.0) return v;
    const double next = row[(static_cast<uint64_t>(at.index) + 1) * stride];
    // Beside a missing sample the nearer one is read, which may be missing itself; so
    // beside an infinity, which no line between the two reaches.
    if (ChartSampleMissing(v, lowestIsValue) || ChartSampleMissing(next, lowestIsValue) || std::isinf(v) ||
        std::isinf(next))
        return at.fraction < 0.5 ? v : next;
    // Linear blend: v 2, next 6 and fraction 0.25 give 3.
    return v + (next - v) * at.fraction;
}

// One index, computed once, is read in every row; the rows are contiguous, so no stride is needed.
void CurveLookupNearest(const CurveStyle* s, double x, CurveLookup* out) {
    if (s == nullptr || out == nullptr) return;
    const uint32_t count = s->data.sampleCount;
    const uint32_t i = count == 0 ? 0 : std::min(SampleAt(x, count), count - 1);
    FillLookup(s, out, [i](const double* row) { return row[i]; });
}

void CurveLookupInterpolate(const CurveStyle* s, double x, CurveLookup* out) {
    if (s == nullptr || out == nullptr) return;
    // The place is computed once and applied to every row.
    const CurvePlace at = PlaceAt(s, x, false);
    // The normalised copy: its own no-data mark, never a value.
    FillLookup(s, out, [&at](const double* row) { return CurveValueAt(row, at, 1, false); });
}

namespace {

// A sample that is not there (a slice's points off the frame): the curve breaks around it.
inline bool Missing(double v) { return v == -DBL_MAX; }

// Line strips through the vertices handed to Add, broken where Break is called; a run of a
// single vertex is drawn as a point, so that a sample between two gaps stays in sight.
class BrokenStrip {
public:
    // The first vertex of a run is held back, so glBegin(GL_LINE_STRIP) is only issued once a
    // second vertex arrives and the held one is sent ahead of it.
    void Add(double x, double y) {
        if (count_ == 0) {
            firstX_ = x;
            firstY_ = y;
        } else {
            if (count_ == 1) {
                glBegin(GL_LINE_STRIP);
                glVertex2d(firstX_, firstY_);
            }
            glVertex2d(x, y);
        }
        ++count_;
    }
    // An open strip of two or more vertices is ended; a held lone vertex is drawn as a point. In
    // both cases the next Add starts a new run.
    void Break() {
        if (count_ >= 2) {
            glEnd();
        } else if (count_ == 1) {
            glBegin(GL_POINTS);
            glVertex2d(firstX_, firstY_);
            glEnd();
        }
        count_ = 0;
    }
    // Closes any open glBegin when the routine returns, so each glBegin issued here gets its
    // glEnd.
    ~BrokenStrip() { Break(); }

private:
    uint32_t count_ = 0;
    double firstX_ = 0.0, firstY_ = 0.0;
};

// Many samples a pixel: the curve through each group's first sample, its lowest and its
// highest (in the order they come) and its last one, which covers the rows the whole
// polyline covers in the group's pixel column with a few vertices instead of every one.
// Missing samples take no part; a group of them breaks the curve.
void DrawEnvelope(const CurveStyle* s, const double* y, uint32_t visible, double x0, uint32_t group) {
    // Sample k sits at x0 + k, one x unit per sample, and `group` samples are folded into one
    // pass; the last group may be shorter.
    BrokenStrip strip;
    for (uint32_t k = 0; k < visible; k += group) {
        const uint32_t end = std::min(visible, k + group);
        uint32_t from = k;
        while (from < end && Missing(y[from])) ++from;
        // A group whose samples are all missing breaks the curve.
        if (from == end) {
            strip.Break();
            continue;
        }
        uint32_t low = from, high = from, last = from;
        for (uint32_t i = from + 1; i < end; ++i) {
            if (Missing(y[i])) continue;
            if (y[i] < y[low]) low = i;
            if (y[i] > y[high]) high = i;
            last = i;
        }
        // Low and high are added in sample order, not value order. Values 5, 1, 9, 3 give vertices
        // at indices 0, 1, 2 and 3, and any index equal to one already added is skipped.
        const uint32_t a = std::min(low, high), b = std::max(low, high);
        strip.Add(x0 + from, Drawn(s, y[from]));
        if (a != from) strip.Add(x0 + a, Drawn(s, y[a]));
        if (b != a && b != from) strip.Add(x0 + b, Drawn(s, y[b]));
        if (last != b && last != from) strip.Add(x0 + last, Drawn(s, y[last]));
        // A group with missing samples after its last present one ends the curve there.
        if (last + 1 != end) strip.Break();
    }
}

}  // namespace

void CurveDrawLines(const CurveStyle* s, uint32_t row, uint32_t first) {
    const double* y = Row(s, row);
    const uint32_t count = s->data.sampleCount;
    if (y == nullptr || first >= count) return;
    // `visible` is visibleCount when nonzero, capped at the samples left: with count 100 and first
    // 90 it is 10, whether visibleCount is 0 or 30.
    const uint32_t visible = std::min(s->visibleCount != 0 ? s->visibleCount : count - first, count - first);
    const double x0 = s->xStart;
    if (s->groupSamples >= 2) {
        DrawEnvelope(s, y + first, visible, x0, s->groupSamples);
        return;
    }
    BrokenStrip strip;
    auto add = [&](double x, double v) {
        if (Missing(v)) strip.Break();
        else strip.Add(x, Drawn(s, v));
    };
    // When scrolled, the previous sample is added one unit left of x0 so the line enters from the
    // left. At the start, y[0] is also placed at x 0, which draws a flat lead-in up to x0.
    if (first != 0) {
        add(x0 - 1.0, y[first - 1]);
    } else if (!Missing(y[0])) {
        strip.Add(0.0, Drawn(s, y[0]));
    }
    for (uint32_t k = 0; k < visible; ++k) add(x0 + k, y[first + k]);
    // With the hold bit, the last present value is repeated one sample further right as a flat
    // end.
    if ((s->flags2 & kCurveHold) != 0 && visible > 0 && !Missing(y[first + visible - 1]))
        strip.Add(x0 + visible, Drawn(s, y[first + visible - 1]));
}

// Each present sample is a horizontal segment from k to k + 1, with a vertical riser at k + 1 to
// the next sample when that one is present. A missing sample leaves a gap. These steps start at x
// 0 rather than xStart, while the grouped path uses 0.5.
void CurveDrawSteps(const CurveStyle* s, uint32_t row, uint32_t first) {
    const double* y = Row(s, row);
    const uint32_t count = s->data.sampleCount;
    if (y == nullptr || first >= count) return;
    const uint32_t visible = std::min(s->visibleCount != 0 ? s->visibleCount : count - first, count - first);
    if (s->groupSamples >= 2) {
        DrawEnvelope(s, y + first, visible, 0.5, s->groupSamples);
        return;
    }
    // GL_LINES takes the vertices in pairs, so each step and each riser is its own segment.
    glBegin(GL_LINES);
    for (uint32_t k = 0; k < visible; ++k) {
        if (Missing(y[first + k])) continue;
        const double v = Drawn(s, y[first + k]);
        glVertex2d(k, v);
        glVertex2d(k + 1.0, v);
        if (k + 1 < visible && !Missing(y[first + k + 1])) {
            glVertex2d(k + 1.0, v);
            glVertex2d(k + 1.0, Drawn(s, y[first + k + 1]));
        }
    }
    glEnd();
}

}  // namespace orva
