/*
 * Draws curves of byte values as Bresenham polylines into 8-bit masks and 3-byte-per-pixel images,
 * and converts samples of any element type into bytes. Every plot routine passes through the
 * PlotCurve template. It turns values into fixed-point columns and clamped rows and hands each
 * segment to a line callback built on DrawLine8 or DrawLineRgb, which walk the pixels with
 * WalkLine. The multi-channel routines run the RGB path once per channel and take colours
 * cyclically from a table. Scaling goes through ScaleDispatch, which picks a loader by the
 * element-type flags and maps each sample through ScaleSampleToByte.
 */
#include "data/curve_plot.h"

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "data/sample_load.h"

namespace orva {

namespace {

// Five tables of kCurveColourCount entries each, handed out by GetCurveColourTables; the default
// channel plots use the first.
const uint32_t kColourTables[5][kCurveColourCount] = {
    {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF00FF, 0xFFFF00, 0xAAAAAA, 0x00AAFF, 0x00FFAA,
     0xFF00AA, 0xFFAAFF, 0xFFFFAA, 0xAAAAFF, 0xB4FFAA, 0xFFAAAA, 0xAAFFFF, 0xAA50FF, 0xAAFF50,
     0xFF50AA},
    {0xB4B4FF, 0xB4FFB4, 0xFFB4B4, 0xB4FFFF, 0xFFB4FF, 0xFFFFB4, 0xC8C8C8, 0xB4C8FF, 0xB4FFC8,
     0xFFB4C8, 0xFFB4FF, 0xFFFFC8, 0xC8C8FF, 0xC8FFC8, 0xFFC8C8, 0xC8FFFF, 0xC896FF, 0xC8FF96,
     0xFF96C8},
    {0xC8C8FF, 0xC8FFC8, 0xFFC8C8, 0xC8FFFF, 0xFFC8FF, 0xFFFFC8, 0xC8C8C8, 0xC8C8F5, 0xB4F5C8,
     0xF5C8C8, 0xF5C8F5, 0xF5F5C8, 0xC8C8F5, 0xC8F5C8, 0xFFC8C8, 0xC8F5F5, 0xC8B4F5, 0xC8F5B4,
     0xF5B4C8},
    {0x0000B4, 0x00B400, 0xB40000, 0x00B4B4, 0xB400B4, 0xB4B400, 0x787878, 0x0064B4, 0x00B464,
     0xB40064, 0xB464B4, 0xB4B464, 0x6464B4, 0x6EB464, 0xB46464, 0x64B4B4, 0x6432B4, 0x64B432,
     0xB43264},
    {0x000078, 0x007800, 0x780000, 0x007878, 0x780078, 0x787800, 0x505050, 0x005078, 0x007850,
     0x780050, 0x785078, 0x787850, 0x505078, 0x5A7850, 0x785050, 0x507878, 0x501478, 0x507814,
     0x781450},
};

// Walks a Bresenham line from (x0, y0) to (x1, y1), both ends included, calling
// put(x, y) for every pixel. The longer axis counts the steps; the error term starts
// at twice the shorter distance minus the longer one.
template <class Put>
void WalkLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Put put) {
    // Distances and the error term are 64-bit, so end points as far apart as INT32_MIN and
    // INT32_MAX cannot overflow the subtraction.
    const int64_t dx = std::llabs(int64_t{x1} - x0);
    const int64_t dy = std::llabs(int64_t{y1} - y0);
    const int32_t sx = x1 >= x0 ? 1 : -1;
    const int32_t sy = y1 >= y0 ? 1 : -1;
    int32_t x = x0, y = y0;
    if (dx >= dy) {
        int64_t d = 2 * dy - dx;
        for (int64_t i = 0; i <= dx; ++i) {
            put(x, y);
            // When the error turns positive the minor coordinate steps once and the error drops by
            // twice the major distance. Example (0,0) to (4,2): d starts at 0 and the pixels are
            // (0,0), (1,0), (2,1), (3,1), (4,2).
            if (d > 0) {
                y += sy;
                d -= 2 * dx;
            }
            d += 2 * dy;
            x += sx;
        }
    } else {
        // The steep branch is the one above with the roles of x and y exchanged.
        int64_t d = 2 * dx - dy;
        for (int64_t i = 0; i <= dy; ++i) {
            put(x, y);
            if (d > 0) {
                x += sx;
                d -= 2 * dy;
            }
            d += 2 * dx;
            y += sy;
        }
    }
}

// Writes the three low bytes of the colour lowest first: 0x123456 gives 0x56, 0x34, 0x12.
inline void PutRgb(uint8_t* px, uint32_t colour) {
    px[0] = static_cast<uint8_t>(colour);
    px[1] = static_cast<uint8_t>(colour >> 8);
    px[2] = static_cast<uint8_t>(colour >> 16);
}

// Draws one curve through `line(x0, y0, x1, y1)`; values[i × stride] are the bytes. A
// sample that `missing` marks (same layout) takes no part: the curve breaks around it, and
// a sample between two missing ones is drawn as a dot.
template <class Line>
PlotPoint PlotCurve(const uint8_t* values, size_t stride, const BitmapSize* size,
                    uint32_t count, Line line, const uint8_t* missing = nullptr) {
    // A null pointer, a zero count or a bitmap without area draws nothing and returns {0, 0}.
    if (values == nullptr || size == nullptr || count == 0 || size->width <= 0 ||
        size->height <= 0) {
        return PlotPoint{};
    }
    // The column step is in 16.16 fixed point, so the columns spread evenly even when count
    // exceeds the width. Example: width 100 and count 3 give step 2184533 and columns 0, 33 and
    // 66; count 200 gives step 32768, two values per column.
    const int64_t step = (int64_t{size->width} << 16) / count;
    const int32_t top = size->height - 1;
    // Rows count up from the bottom, and a value above the top row is clamped to row 0. Example:
    // with height 100, value 200 gives 99 - 200 < 0, so row 0; value 0 gives row 99.
    auto row = [top](uint8_t v) { return top - v < 0 ? 0 : top - v; };
    // A sample is present when there is no mask or its mask byte is 0; the mask is read with the
    // same stride as the values.
    auto there = [=](uint32_t i) { return missing == nullptr || missing[size_t{i} * stride] == 0; };
    // This applies only with a mask. It is true when sample i is the last or its successor is
    // missing, so a present sample with missing neighbours becomes a dot. Without a mask nothing
    // is a dot, so a count of 1 draws nothing.
    auto alone = [&](uint32_t i) { return missing != nullptr && (i + 1 == count || !there(i + 1)); };
    int64_t x = 0;
    PlotPoint last{0, row(values[0])};
    bool lastThere = there(0);
    // The first sample has no predecessor, so it can only show as a dot.
    if (lastThere && alone(0)) line(last.x, last.y, last.x, last.y);
    for (uint32_t i = 1; i < count; ++i) {
        x += step;
        // Because step is floored, (count - 1) × step >> 16 stays below the width, so the last
        // column is inside the bitmap.
        const PlotPoint next{static_cast<int32_t>(x >> 16), row(values[size_t{i} * stride])};
        const bool now = there(i);
        // A segment needs both ends present. A present point after a missing one starts a new run:
        // it is drawn by the next segment, or as a one-pixel line when its follower is missing
        // too.
        if (now && lastThere)
            line(last.x, last.y, next.x, next.y);
        else if (now && alone(i))
            line(next.x, next.y, next.x, next.y);
        // The last point advances even over missing samples, so the return value is the final
        // sample's position whether or not it was drawn.
        last = next;
        lastThere = now;
    }
    return last;
}

PlotPoint PlotRgb(const uint8_t* values, uint8_t* bitmap, size_t stride, const BitmapSize* size,
                  uint32_t count, uint32_t colour, const uint8_t* missing = nullptr) {
    // The bitmap is checked here because PlotCurve never looks at it. The row length is the bitmap
    // width; a null size leaves it at 0, since PlotCurve then draws nothing anyway.
    if (bitmap == nullptr) return PlotPoint{};
    const int32_t w = size != nullptr ? size->width : 0;
    return PlotCurve(
        values, stride, size, count,
        [=](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
            DrawLineRgb(bitmap, x0, y0, x1, y1, colour, w);
        },
        missing);
}

}  // namespace

void DrawLine8(uint8_t* bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
               int32_t rowLength) {
    if (bitmap == nullptr) return;
    WalkLine(x0, y0, x1, y1, [=](int32_t x, int32_t y) {
        // The offset is computed in 64 bits so that a large row times the row length cannot
        // overflow 32 bits.
        bitmap[int64_t{y} * rowLength + x] = 255;
    });
}

void DrawLineRgb(uint8_t* bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 uint32_t colour, int32_t rowLength) {
    if (bitmap == nullptr) return;
    WalkLine(x0, y0, x1, y1, [=](int32_t x, int32_t y) {
        // Each pixel takes three bytes, so the 64-bit pixel index is scaled by 3.
        PutRgb(bitmap + (int64_t{y} * rowLength + x) * 3, colour);
    });
}

PlotPoint PlotCurve8(const uint8_t* values, uint8_t* bitmap, const BitmapSize* size,
                     uint32_t count, const uint8_t* missing) {
    if (bitmap == nullptr) return PlotPoint{};
    const int32_t w = size != nullptr ? size->width : 0;
    return PlotCurve(
        values, 1, size, count,
        [=](int32_t x0, int32_t y0, int32_t x1, int32_t y1) { DrawLine8(bitmap, x0, y0, x1, y1, w); },
        missing);
}

PlotPoint PlotCurveRgb(const uint8_t* values, uint8_t* bitmap, const BitmapSize* size,
                       uint32_t count, uint32_t colour) {
    return PlotRgb(values, bitmap, 1, size, count, colour);
}

PlotPoint PlotCurveRgbStrided(const uint8_t* values, uint8_t* bitmap, uint32_t stride,
                              const BitmapSize* size, uint32_t count, uint32_t colour) {
    // Values are taken every stride bytes, and no mask is used.
    return PlotRgb(values, bitmap, stride, size, count, colour);
}

PlotPoint PlotChannelsInterleavedColours(const uint8_t* values, uint8_t* bitmap,
                                         uint32_t channels, const BitmapSize* size,
                                         uint32_t count, const uint32_t* colours,
                                         uint32_t colourCount, const uint8_t* missing) {
    PlotPoint last{};
    // Null values or an empty colour table draw nothing. With zero channels the loop never runs
    // and {0, 0} comes back.
    if (values == nullptr || colours == nullptr || colourCount == 0) return last;
    for (uint32_t c = 0; c < channels; ++c) {
        // Channel c starts c bytes in and advances by channels bytes per sample, and so does its
        // mask. Colours repeat after colourCount, so with 19 colours channel 20 takes colour 1.
        last = PlotRgb(values + c, bitmap, channels, size, count, colours[c % colourCount],
                       missing != nullptr ? missing + c : nullptr);
    }
    return last;
}

PlotPoint PlotChannelsInterleaved(const uint8_t* values, uint8_t* bitmap, uint32_t channels,
                                  const BitmapSize* size, uint32_t count) {
    return PlotChannelsInterleavedColours(values, bitmap, channels, size, count,
                                          kColourTables[0], kCurveColourCount);
}

PlotPoint PlotChannelsPlanarColours(const uint8_t* values, uint8_t* bitmap, uint32_t channels,
                                    const BitmapSize* size, uint32_t count,
                                    const uint32_t* colours, uint32_t colourCount,
                                    const uint8_t* missing) {
    PlotPoint last{};
    if (values == nullptr || colours == nullptr || colourCount == 0) return last;
    for (uint32_t c = 0; c < channels; ++c) {
        // Channel c starts c × count bytes in, computed in size_t so that large counts do not wrap
        // at 32 bits; each channel is contiguous, so the stride is 1.
        last = PlotRgb(values + size_t{c} * count, bitmap, 1, size, count,
                       colours[c % colourCount], missing != nullptr ? missing + size_t{c} * count : nullptr);
    }
    return last;
}

PlotPoint PlotChannelsPlanar(const uint8_t* values, uint8_t* bitmap, uint32_t channels,
                             const BitmapSize* size, uint32_t count) {
    return PlotChannelsPlanarColours(values, bitmap, channels, size, count, kColourTables[0],
                                     kCurveColourCount);
}

void GetCurveColourTables(const uint32_t* tables[5], uint32_t* count) {
    if (tables != nullptr) {
        // Hands out pointers into the static tables rather than copies; either argument may be
        // null.
        for (int t = 0; t < 5; ++t) tables[t] = kColourTables[t];
    }
    if (count != nullptr) *count = kCurveColourCount;
}

// ---- Scaling to bytes -------------------------------------------------------------------------

uint8_t ScaleSampleToByte(double s, double scale, double offset) {
    // Example: s = 10, scale 2.5 and offset 0.3 give y = 25.3, and 25.3 + 0.5 truncates to 25; y =
    // 25.5 gives 26.
    const double y = s * scale + offset;
    // The negated comparison holds only for infinities and NaN, since every NaN fails it; the sign
    // bit then picks the end.
    if (!(std::fabs(y) <= DBL_MAX)) return std::signbit(y) ? 0 : 255;
    // Checking the top before the cast keeps y + 0.5 inside the int32 range.
    if (y >= 254.5) return 255;
    // The negated form sends -0.0 and every value below 0.5 to 0.
    if (!(y >= 0.5)) return 0;
    return static_cast<uint8_t>(static_cast<int32_t>(y + 0.5));
}

namespace {

// Reads sample i before byte i is written: the byte lies at or before the sample's
// first byte, so a forward walk never overwrites a sample it has yet to read.
template <class T>
void ScaleRun(uint8_t* target, const unsigned char* source, uint32_t count, double scale,
              double offset, bool skipUnset) {
    for (uint32_t i = 0; i < count; ++i) {
        const double s = sample_load::ToDouble(sample_load::Load<T, false>(source, i));
        uint8_t b;
        if constexpr (std::is_same_v<T, double>) {
            // Only 64-bit reals can be unset. With skipUnset, -DBL_MAX and -infinity give 0 before
            // the scale is applied, whatever the offset.
            b = skipUnset && s <= -DBL_MAX ? 0 : ScaleSampleToByte(s, scale, offset);
        } else {
            b = ScaleSampleToByte(s, scale, offset);
        }
        target[i] = b;
    }
}

void ScaleDispatch(uint8_t* target, ElementType type, const void* source, uint32_t count,
                   double scale, double offset, bool skipUnset) {
    // A null pointer or a zero count returns before the floating-point flags are inspected.
    if (target == nullptr || source == nullptr || count == 0) return;
    const unsigned char* p = static_cast<const unsigned char*>(source);
    const bool u = (type & kElemUnsigned) != 0;
    // Flags are tested from 64-bit real down to 8-bit integer, so a type carrying several size
    // bits takes the first match; skipUnset reaches only the 64-bit real loader.
    if (type & kElemReal64) {
        ScaleRun<double>(target, p, count, scale, offset, skipUnset);
    } else if (type & kElemReal32) {
        ScaleRun<float>(target, p, count, scale, offset, false);
    } else if (type & kElemInt64) {
        u ? ScaleRun<uint64_t>(target, p, count, scale, offset, false)
          : ScaleRun<int64_t>(target, p, count, scale, offset, false);
    } else if (type & kElemInt32) {
        u ? ScaleRun<uint32_t>(target, p, count, scale, offset, false)
          : ScaleRun<int32_t>(target, p, count, scale, offset, false);
    } else if (type & kElemInt16) {
        u ? ScaleRun<uint16_t>(target, p, count, scale, offset, false)
          : ScaleRun<int16_t>(target, p, count, scale, offset, false);
    } else if (type & kElemInt8) {
        u ? ScaleRun<uint8_t>(target, p, count, scale, offset, false)
          : ScaleRun<int8_t>(target, p, count, scale, offset, false);
    } else {
        // An unknown type converts nothing and leaves the floating-point status untouched.
        return;
    }
    // Overflow, underflow and invalid operations of the scaling leave no trace in the
    // floating-point status; the inexact flag alone is left as it is.
    if (std::fetestexcept(FE_ALL_EXCEPT & ~FE_INEXACT) != 0) std::feclearexcept(FE_ALL_EXCEPT);
}

}  // namespace

void ScaleToBytesInPlace(const ByteScale* scale, ElementType type, void* buffer,
                         uint32_t count) {
    if (scale == nullptr) return;
    // Target and source are the same buffer, which the forward walk of ScaleRun permits. Unset
    // 64-bit reals always give 0 here, and a null scale does nothing.
    ScaleDispatch(static_cast<uint8_t*>(buffer), type, buffer, count, scale->scale, scale->offset,
                  true);
}

void ScaleToBytes(uint8_t* target, ElementType type, const void* source, uint32_t count,
                  double scale, double offset, bool skipUnset) {
    ScaleDispatch(target, type, source, count, scale, offset, skipUnset);
}

}  // namespace orva
