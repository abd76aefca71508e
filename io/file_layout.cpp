/*
 * Turns what a format reader found in a file header and an optional ServiceDescription into the
 * DataSetInfo the reading kernels use. The header data arrives as a FileLayout: type word, bits,
 * channels, frames, sizes or an axis list, and data and header offsets. LayoutToDataSet drives the
 * work. LayoutApplyDefaults merges the description and the settings defaults into the layout, and
 * LayoutResolve turns axes into x, y and z, folding a stated depth into rows, channels or frames.
 * LayoutStoreType then fixes the sample type, and LayoutFitToData shrinks, guesses or detects
 * sizes and type until they fit the data length, then sets frame count and rate. Sizing and
 * detection go through the replaceable service table gServices, and gSettings holds the sign, byte
 * order and detection defaults; both are shared process-wide.
 */
#include "io/file_layout.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/error_codes.h"
#include "common/log.h"
#include "common/numeric.h"
#include "io/bit_packed.h"
#include "io/input_source.h"
#include "io/service_description.h"
#include "io/stream.h"

namespace orva {

namespace {

// Saturation value of LayoutMulSat: a product equal to it means "too large", so callers test "<
// kI64Max" to know a product fits.
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
// Cap on the row count when mode 0 of LayoutResolve folds the depth into rows; a larger product
// keeps this many rows and moves the quotient back into z.
constexpr int64_t kHalfMax = 0x3FFFFFFFFFFFFFFF;
// Largest finite double, used as the inverse of a scale that is zero or too small to invert.
constexpr double kDblMax = 1.7976931348623157e308;


// Zero channels means one; more than kMaxChannels is cut to kMaxChannels.
uint32_t ClampChannels(uint32_t ch) { return ch == 0 ? 1 : std::min(ch, kMaxChannels); }




// Bytes of one stored sample as the read kernels see it: a packed sample is read as
// the element it unpacks into.
uint32_t Bytes(uint32_t bits) {
    // Unpacked codes count the bytes of the element they unpack into; any other bit count rounds
    // up to whole bytes, so a partial last byte still counts.
    return IsUnpackedOnRead(bits) ? DataSetInfo::ElementBytes(PackedElementType(bits)) : (bits + 7) / 8;
}

// ---- Default services ----------------------------------------------------------------------

void DefaultFitSizes(int64_t* x, int64_t* y, int64_t* z, uint64_t, int64_t count) {
    // Clamps first so the saturating products below only see x >= 0 and y, z >= 1; the target is
    // the first of these that fits the count: the sizes as given, then x*y with a smaller z, then
    // x with a smaller y, then one row.
    if (count < 0) count = 0;
    if (*x < 0) *x = 0;
    if (*y < 1) *y = 1;
    if (*z < 1) *z = 1;
    // No width: the rows of the height and depth take what the count holds.
    if (*x == 0) *x = count / LayoutMulSat(*y, *z);
    // Width times height times depth fits: keep everything. An x still 0 here means y*z exceeds
    // the count and falls through.
    if (*x > 0 && LayoutMulSat(LayoutMulSat(*x, *y), *z) <= count) return;
    int64_t plane = LayoutMulSat(*x, *y);
    // Example: x=100, y=100, z=10, count=25000 gives a plane of 10000 that fits, so z becomes
    // 25000/10000 = 2.
    if (plane > 0 && plane <= count) {
        *z = std::max<int64_t>(1, count / plane);
        return;
    }
    *z = 1;
    if (*x > 0 && *x <= count) {
        *y = std::max<int64_t>(1, count / *x);
        return;
    }
    *x = count;
    *y = 1;
}

bool DefaultCheckDataSizes(const SampleFormat& type, uint32_t sections, int64_t* product,
                           int64_t* x, int64_t* y, int64_t* z, uint64_t* flags) {
    int64_t local = 0;
    // A null product pointer still lets the code below compute and use a product locally.
    if (product == nullptr) product = &local;
    // Only a product the caller did not supply is computed, as x*y*sections with 0 sections
    // counted as 1; it leaves z out.
    if (*product == 0 && *x != 0 && *y != 0)
        *product = LayoutMulSat(LayoutMulSat(*x, *y), std::max<int64_t>(sections, 1));
    uint32_t bytes = DataSetInfo::ElementBytes(type.type);
    // The width is capped at 0x20000000 samples for types under 16 bits, or that many bytes' worth
    // above: with 4-byte elements the cap is 0x8000000.
    int64_t limit = (type.bits < 16 || bytes == 0) ? 0x20000000 : 0x20000000 / bytes;
    if (*x > limit) *x = limit;
    // Sizes that are not positive are no longer stated; y is only dropped when exactly 0.
    if (flags) {
        if (*x <= 0) *flags &= ~kFlagSizeX;
        if (*y == 0) *flags &= ~kFlagSizeY;
        if (*z <= 0) *flags &= ~kFlagSizeZ;
    }
    // A depth below 2 cannot make the product overflow.
    if (*z < 2) return true;
    // A product of 0 means unknown, and a saturated result equals kI64Max, so anything below it
    // still fits.
    if (*product == 0 || LayoutMulSat(*product, *z) < kI64Max) return true;
    *z = kI64Max / *product;
    TheLayoutServices().fitSizesToCount(x, y, z, flags ? *flags : 0, kI64Max);
    return false;
}

// A size is known when the description states it: the sizes that reach here may
// hold the placeholders of earlier steps (a y of 1 for "not stated").
void DefaultGuessSizes(int64_t* x, int64_t* y, int64_t* z, uint64_t flags, int64_t count) {
    if (count < 0) count = 0;
    if (*z <= 0) *z = 1;
    // Neither width nor height stated: guess a square per plane of side floor(sqrt(count/z));
    // count 1000 with z=1 gives 31×31 = 961.
    if (!(flags & (kFlagSizeX | kFlagSizeY))) {
        int64_t s = static_cast<int64_t>(IntegerSquareRoot(static_cast<uint64_t>(count / *z)));
        // A depth larger than the count would leave a side of 0, so the depth is dropped and the
        // square taken over the whole count.
        if (s == 0 && *z >= 2) {
            *z = 1;
            s = static_cast<int64_t>(IntegerSquareRoot(static_cast<uint64_t>(count)));
        }
        *x = *y = s;
        if (*y <= 0) *y = 1;
        if (LayoutMulSat(LayoutMulSat(*x, *y), *z) <= count) return;
    }
    // Stated sizes, or a guess that does not fit, go to the fitting service.
    TheLayoutServices().fitSizesToCount(x, y, z, flags, count);
}

bool DefaultDetectSampleType(SampleFormat* out, uint32_t sections, uint64_t, uint32_t candidate,
                             int64_t* x, int64_t* y, int64_t* z, int64_t dataOffset,
                             int64_t dataEnd) {
    int64_t length = 0;
    // The byte length is the span between the offsets; an overflowing or negative span counts as
    // 0.
    if (__builtin_sub_overflow(dataEnd, dataOffset, &length) || length < 0) length = 0;
    uint32_t size = candidate & 0x7F;
    uint32_t found = 0;
    // Each try shifts the size code right by one bit, from the candidate's low seven bits down to
    // 0x01; code 0x04 is skipped, and 20 tries bound the loop.
    for (int tries = 0; size && tries < 20; ++tries, size >>= 1) {
        if (size == 0x04) continue;
        uint32_t bytes = DataSetInfo::ElementBytes(size);
        // Bytes the stated sizes need with this element size; unknown sizes give 0, which never
        // counts as a fit.
        int64_t need = LayoutMulSat(LayoutMulSat(LayoutMulSat(LayoutMulSat(*x, *y), std::max<int64_t>(*z, 1)),
                                     std::max<int64_t>(sections, 1)),
                              bytes);
        if (need != 0 && need <= length) {
            found = size;  // the first size that fits is kept
            break;
        }
        if (size == 0x01) break;
    }
    // With no fit the candidate's own size code stays; the bits above 0x7F always come from the
    // candidate, and bits follow the chosen element width.
    uint32_t t = found ? found : (candidate & 0x7F);
    out->type = (candidate & ~0x7Fu) | t;
    out->bits = BitsFromType(t);
    return found != 0;
}

// Packed samples read as unsigned or signed integers of the next wider type, in the
// order their bits come (the byte order bit means nothing for them).
bool DefaultPrepareBitPacked(DataSetInfo* info) {
    const uint32_t bits = info->input.bits;
    // A false return leaves the type alone; LayoutFitToData then gives the data set no samples.
    if (!IsUnpackedOnRead(bits)) return false;
    // 24-bit integers keep the byte order of their three bytes; packed ones have none.
    const uint32_t order = bits == 24 ? (info->input.type & 0x80u) : 0u;
    // Bits above 0xFF are kept, and the low byte becomes the byte order (24-bit only) plus the
    // element type the packed samples unpack into.
    const uint32_t t = (info->input.type & ~0xFFu) | order | PackedElementType(bits);
    // The type is renormalised and the derived fields updated only when the word actually changes.
    if (t != info->input.type) {
        info->input.type = NormalizeFormatWord(t);
        DataSetInfoUpdateType(*info);
    }
    return true;
}

// Used by ApplyCropBox after it has copied a box: sizes get their minimums and the crop is trimmed
// to them.
void DefaultNormaliseReadRange(DataSetInfo* info) {
    LayoutNormaliseSizes(info);
    ApplyCropRule(info);
}

// Positional initialisation: the entries must stay in the field order of LayoutServices.
const LayoutServices kDefaultServices = {
    &DefaultCheckDataSizes, &DefaultFitSizes,       &DefaultGuessSizes, &DefaultDetectSampleType,
    &DefaultPrepareBitPacked, &DefaultNormaliseReadRange, &FillLayoutDescription,
};

// Mutable copy that TheLayoutServices hands out for replacing entries; ResetLayoutServices copies
// the defaults back.
LayoutServices gServices = kDefaultServices;
// Read by LayoutApplyDefaults (defaultUnsigned, defaultSwapped) and LayoutFitToData
// (ieee754Detect).
LayoutSettings gSettings;

}  // namespace

// ---- Shared by the format readers --------------------------------------------------------

int64_t LayoutMulSat(int64_t a, int64_t b) {
    // Any factor of 0 or less gives 0, so LayoutMulSat(-1, 5) is 0 and an unknown size keeps a
    // product unknown; overflow saturates to kI64Max.
    if (a <= 0 || b <= 0) return 0;
    int64_t r;
    if (__builtin_mul_overflow(a, b, &r)) return kI64Max;
    return r;
}

void LayoutNormaliseSizes(DataSetInfo* info) {
    // A width of 0 means unknown and is kept; height and depth are at least 1.
    if (info->sizeX < 0) info->sizeX = 0;
    if (info->sizeY < 1) info->sizeY = 1;
    if (info->sizeZ < 1) info->sizeZ = 1;
}

uint32_t DerivedKind(int64_t sizeY, uint32_t channels) {
    // More than one row or more than one channel makes an image: 640×1 with 3 channels is an
    // image, 640×1 with one channel a vector.
    return sizeY > 1 || channels > 1 ? kTypeImage : kTypeVector;
}

void LayoutStoreType(DataSetInfo* info, uint32_t t, uint32_t bits, uint32_t ch) {
    // An unchanged triple returns early and skips normalising the word and updating the derived
    // fields.
    if (t == info->input.type && bits == info->input.bits && ch == info->input.channels) return;
    ch = ClampChannels(ch);
    t = NormalizeFormatWord(t);
    uint32_t typeBits = BitsFromType(t);
    // Bits of 0 or above the element width become the width: a 2-byte type with 20 bits stores 16,
    // with 12 bits keeps 12; types without an element size keep the given bits.
    if (typeBits != 0 && (bits == 0 || bits > typeBits)) bits = typeBits;
    info->input = {t, bits, ch};
    DataSetInfoUpdateType(*info);
}

void LayoutSetScale(DataSetInfo* info, double s) {
    // NaN or a magnitude at or below the smallest normal double gives scale 0 and an inverse of
    // ±kDblMax by sign (NaN takes the negative one).
    if (std::isnan(s) || std::fabs(s) <= 2.2250738585072014e-308) {
        info->scale = 0.0;
        info->inverseScale = s > 0 ? kDblMax : -kDblMax;
    } else if (std::fabs(s - 1.0) < 2.220446049250313e-16) {
        info->scale = info->inverseScale = 1.0;
    } else {
        info->scale = s;
        info->inverseScale = 1.0 / s;
    }
    info->flags |= kFlagScale;
}

void LayoutSetZero(DataSetInfo* info, double z) {
    // Zeros within ±1e-307 become exactly 0; the flag is set either way.
    info->zero = (z > -1e-307 && z < 1e-307) ? 0.0 : z;
    info->flags |= kFlagZero;
}

bool LayoutTakeSignOffset(DataSetInfo* info) {
    // storedSignFlipped makes this run at most once per data set.
    if (info == nullptr || info->storedSignFlipped) return false;
    const uint32_t t = info->input.type;
    // Only 64-bit integers of unit scale whose zero is exactly the offset of the other signedness
    // (+2^63 for signed, -2^63 for unsigned) qualify.
    if ((t & 0x7F & ~kElemSwapped) != kElemInt64 || info->scale != 1.0) return false;
    const bool isUnsigned = (t & kElemUnsigned) != 0;
    if (info->zero != (isUnsigned ? -0x1p63 : 0x1p63)) return false;
    info->zero = 0.0;
    info->storedSignFlipped = true;
    // The blank gets the same top-bit flip as the sign change, so it stays in the representation
    // the flag records.
    if (info->hasBlank) info->blank = static_cast<int64_t>(static_cast<uint64_t>(info->blank) ^ (uint64_t{1} << 63));
    LayoutStoreType(info, t ^ kElemUnsigned, info->input.bits, info->input.channels);
    // The zero states the sign: the values are of the other one, whatever they look like.
    info->flags |= kFlagSign;
    return true;
}

void LayoutStatedSignOffset(const DataSetInfo& info, uint32_t* type, double* zero, int64_t* blank) {
    // Undoes LayoutTakeSignOffset for output: each non-null pointer gets back the stated type,
    // zero or blank. For a type now unsigned, the zero gets +2^63 back.
    if (!info.storedSignFlipped || (info.input.type & 0x7F & ~kElemSwapped) != kElemInt64) return;
    const bool isUnsigned = (info.input.type & kElemUnsigned) != 0;
    if (type) *type ^= kElemUnsigned;
    if (zero) *zero += isUnsigned ? 0x1p63 : -0x1p63;
    if (blank) *blank = static_cast<int64_t>(static_cast<uint64_t>(*blank) ^ (uint64_t{1} << 63));
}

void LayoutSetSizes(DataSetInfo* info, const ServiceDescription* sd, int64_t x, int64_t y, int64_t z) {
    // A crop that held the whole data so far holds the whole of the new sizes.
    if (info->cropX == 0 && info->cropY == 0 && info->cropZ == 0 && info->cropSizeX == info->sizeX &&
        info->cropSizeY == info->sizeY && info->cropSizeZ == info->sizeZ)
        info->cropSizeX = info->cropSizeY = info->cropSizeZ = 0;
    info->sizeX = x;
    info->sizeY = y;
    info->sizeZ = z;
    // A crop box in the description is re-clamped against the new sizes; otherwise the current
    // crop is trimmed to them.
    if (sd && (sd->flags & kFlagCropBox)) {
        ApplyCropBox(info, sd);
    } else {
        LayoutNormaliseSizes(info);
        ApplyCropRule(info);
    }
}

LayoutServices& TheLayoutServices() { return gServices; }
void ResetLayoutServices() { gServices = kDefaultServices; }
LayoutSettings& TheLayoutSettings() { return gSettings; }

// Zero for a type with no element size, which the callers read as "size unknown".
uint32_t BitsFromType(uint32_t t) { return DataSetInfo::ElementBytes(t) * 8; }

// ---- The layout record -----------------------------------------------------------------------

FileLayout::FileLayout() { FileLayoutInit(this); }

// Folds each byte in by xor then multiply; the running value is passed in and returned so blocks
// can be chained, and 0 bytes return it unchanged.
uint64_t PrintBytes(uint64_t print, const void* bytes, size_t count) {
    const auto* b = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < count; ++i) print = (print ^ b[i]) * 0x100000001b3ull;
    return print;
}

bool PrintStreamBytes(StreamRecord* stream, int64_t from, int64_t to, uint64_t* print, uint64_t start) {
    // Rejects a null stream or output, a negative start and an end before the start; an empty
    // range stores start.
    if (stream == nullptr || print == nullptr || from < 0 || to < from) return false;
    uint64_t p = start;
    uint8_t block[8192];
    for (int64_t at = from; at < to;) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(to - at, sizeof block));
        // Any short read returns false and leaves *print untouched; the blockwise result equals
        // one PrintBytes over the whole range.
        if (StreamRead(stream, at, block, want) != static_cast<int64_t>(want)) return false;
        p = PrintBytes(p, block, want);
        at += static_cast<int64_t>(want);
    }
    *print = p;
    return true;
}

int32_t FormatInfo::Release() {
    // Returns the count after the decrement; at 0 the object is deleted and must not be touched
    // again.
    const int32_t n = --refCount;
    if (n == 0) delete this;
    return n;
}

bool FormatInfo::QueryInterface(const ComponentId* id, void** out) {
    if (id == nullptr) return false;
    if (!SameComponentId(id, GetClassId()) && !SameComponentId(id, &kFormatInfoId) &&
        !SameComponentId(id, &kBaseId))
        return false;
    // A match takes a reference only when an out pointer is given, so a null out asks about
    // support without changing the count.
    if (out != nullptr) {
        AddRef();
        *out = this;
    }
    return true;
}

bool FileLayout::SetAxis(uint32_t index, int32_t length) {
    // Grows the list with -1 for lengths never set; SetAxis(3, 10) on an empty list gives {-1, -1,
    // -1, 10} and axisCount 4. axisCount never shrinks here.
    if (index >= kMaxAxisEntries) return false;
    if (index >= axes.size()) axes.resize(index + 1, -1);
    axes[index] = length;
    if (index + 1 > axisCount) axisCount = index + 1;
    return true;
}

void FileLayoutInit(FileLayout* layout) {
    // Sets the tag to unset and clears the type triple and records; sizes, offsets and axes are
    // left as they are.
    layout->tag = UnsetFormatTag();
    layout->type = layout->bits = layout->channels = 0;
    layout->records.clear();
}

void FileLayoutClear(FileLayout* layout) {
    // Resets everything FileLayoutInit leaves alone except the tag, and shrink_to_fit gives back
    // the axis storage.
    layout->ClearRecords();
    layout->type = layout->bits = layout->channels = layout->frames = 0;
    layout->sizeX = layout->sizeY = layout->sizeZ = 0;
    layout->flags = 0;
    layout->axes.clear();
    layout->axes.shrink_to_fit();
    layout->dataOffset = layout->dataEnd = layout->readerValue = layout->headerStart = 0;
    layout->axisCount = layout->declaredAxes = 0;
}

uint32_t LayoutNormalize(FileLayout* l, bool strict) {
    // The low seven bits hold the size code; 0x80 is swapped byte order and 0x100 unsigned. Real
    // codes (0x50) drop sign and integer bits, and code 0x01 drops byte order. Strict calls mark
    // what the layout itself holds as stated.
    uint32_t t = l->type;
    // Bits in kTypeRealOnlyBits only stay with code 0x40.
    if (!(t & 0x40)) t &= ~kTypeRealOnlyBits;
    if (t & 0x7F) {
        if (strict) l->flags |= kFlagSampleSize;
        if (t & 0x01) {
            t &= ~0x80u;
            if (strict) l->flags |= kFlagByteOrder;
        }
        if (t & 0x50) {
            t &= ~(0x100u | 0x2Fu);
            if (strict) l->flags |= kFlagSign;
        } else if (t & 0x100) {
            if (strict) l->flags |= kFlagSign;
        }
        uint32_t typeBits = BitsFromType(t);
        if (l->bits == 0)
            l->bits = typeBits;
        else if (l->bits != typeBits)
            // Size unknown: unsigned, unless a sign was stated (packed signed samples).
            t = (l->flags & kFlagSign) ? (t & 0x100u) : 0x100u;
    } else if (l->bits) {
        t |= 0x100;
        if (strict) l->flags |= kFlagSampleSize;
    } else {
        // No code and no bits: 16-bit samples with code 0x02, and the sample size counts as not
        // stated.
        t = (t & ~0x7Du) | 0x02;
        l->bits = 16;
        l->flags &= ~kFlagSampleSize;
    }
    if (t & (kTypeImage | kTypeVector)) l->flags |= kFlagTypeKind;
    // Zero channels or frames become 1 and lose their stated flags; nonzero ones count as stated
    // only when strict.
    if (l->channels == 0) {
        l->channels = 1;
        l->flags &= ~(kFlagChannels | kFlagChannelOut);
    } else if (strict) {
        l->flags |= kFlagChannels;
    }
    if (l->frames == 0) {
        l->frames = 1;
        l->flags &= ~kFlagFrames;
    } else if (strict) {
        l->flags |= kFlagFrames;
    }
    if (l->channels > kMaxChannels) l->channels = kMaxChannels;
    // Repeats the cleanup of the earlier steps on the final word before storing it.
    if (!(t & 0x40)) t &= ~kTypeRealOnlyBits;
    if (t & 0x50)
        t &= ~(0x100u | 0x2Fu);
    else if (t & 0x01)
        t &= ~0x80u;
    l->type = t;
    const uint32_t before = l->bits;
    // A type of unknown size keeps its stated bits.
    uint32_t typeBits = BitsFromType(t);
    if (typeBits != 0 && (l->bits == 0 || l->bits > typeBits)) l->bits = typeBits;
    // Returns the bits before the final cut to the type width.
    return before;
}

void LayoutApplyDescription(FileLayout* l, const ServiceDescription* d, bool strict) {
    // A flag word of 0 means the description states nothing, whatever its fields hold.
    if (d == nullptr || d->flags == 0) return;
    const uint32_t dt = d->type;
    if (d->flags & kFlagSign) {
        // Unsigned only for integer codes; a real or sizeless description type makes the layout
        // signed.
        bool unsignedInt = (dt & 0x100) && (dt & 0x2F) && !(dt & 0x50);
        l->type = unsignedInt ? (l->type | 0x100) : (l->type & ~0x100u);
        l->flags |= kFlagSign;
    }
    if (d->flags & kFlagByteOrder) {
        if ((dt & 0x80) && !(dt & 0x01))
            l->type |= 0x80;
        else
            l->type &= ~0x80u;
        l->flags |= kFlagByteOrder;
    }
    if (d->flags & kFlagChannels) {
        l->channels = d->channels;
        l->flags |= kFlagChannels;
    }
    if (d->flags & kFlagSampleSize) {
        l->type = (l->type & ~0x7Fu) | (dt & 0x7F);
        l->bits = d->bits;
        l->flags |= kFlagSampleSize;
    }
    if ((d->flags & kFlagTypeKind) && (dt & (kTypeImage | kTypeVector))) {
        l->type = (l->type & ~(kTypeImage | kTypeVector)) | (dt & (kTypeImage | kTypeVector));
        l->flags |= kFlagTypeKind;
    }
    if (d->flags & kFlagFrames) {
        // A nonzero framesMax takes precedence over frames.
        l->frames = d->framesMax ? d->framesMax : d->frames;
        l->flags |= kFlagFrames;
    }
    LayoutNormalize(l, strict);
    // Sizes come from the description only when the layout has no width; height and depth are then
    // taken if stated, else set to 0 and unstated, and left alone if the layout has them.
    if (l->sizeX <= 0 && (d->flags & kFlagSizeX)) {
        l->sizeX = d->sizeX;
        l->flags |= kFlagSizeX;
        if (l->sizeY <= 0) {
            if (d->flags & kFlagSizeY) {
                l->sizeY = d->sizeY;
                l->flags |= kFlagSizeY;
            } else {
                l->sizeY = 0;
                l->flags &= ~kFlagSizeY;
            }
        }
        if (l->sizeZ <= 0) {
            if (d->flags & kFlagSizeZ) {
                l->sizeZ = d->sizeZ;
                l->flags |= kFlagSizeZ;
            } else {
                l->sizeZ = 0;
                l->flags &= ~kFlagSizeZ;
            }
        }
    }
}

bool LayoutFromDescription(FileLayout* l, ServiceDescription* d, int64_t length) {
    // The first pass is strict, so what the layout holds counts as stated before the fill service
    // sees it.
    if (d && d->flags)
        LayoutApplyDescription(l, d, true);
    else
        LayoutNormalize(l, true);
    bool fitted = true;
    if (d) {
        // The fill service may rewrite the layout from the description and the data length. The
        // second, non-strict pass lets the description's stated parts win again without marking
        // the rest; with no description the result is true.
        fitted = gServices.fillLayout(d, l, length);
        LayoutApplyDescription(l, d, false);
    }
    return fitted;
}

bool LayoutApplyDefaults(FileLayout* l, ServiceDescription* d, int64_t length) {
    const bool fitted = LayoutFromDescription(l, d, length);
    // Sign and byte order stated by nobody come from the settings: unsigned only for integer
    // codes, swapped only for codes other than 0x01.
    if (!(l->flags & kFlagSign)) {
        if (gSettings.defaultUnsigned && (l->type & 0x2F) && !(l->type & 0x50))
            l->type |= 0x100;
        else
            l->type &= ~0x100u;
    }
    if (!(l->flags & kFlagByteOrder)) {
        if (gSettings.defaultSwapped && !(l->type & 0x01))
            l->type |= 0x80;
        else
            l->type &= ~0x80u;
    }
    return fitted;
}

int LayoutRefuseDescription(const char* fileName, int64_t length, const ServiceDescription* description) {
    LogPrintf("'%s' - the service description does not fit the %I64d bytes of data",
              fileName ? fileName : "", length);
    // The second note, with the byte counts, only appears when the description's shortfall was
    // measured in row bytes; the return is always kErrUnsupported2.
    if (description != nullptr && description->shortUnit == kFsShortRowBytes)
        NoteOpenRefusal(fileName, "holds %I64u bytes of data: one row of its description needs %I64u",
                        static_cast<unsigned long long>(description->shortHave),
                        static_cast<unsigned long long>(description->shortWant));
    return kErrUnsupported2;
}

// ---- Crop ------------------------------------------------------------------------------------

void ApplyCropRule(DataSetInfo* info) {
    // Negative offsets become 0. An offset at or past its size on any axis resets all three axes
    // to the whole data, and so does a crop that already covers everything.
    int64_t* off[3] = {&info->cropX, &info->cropY, &info->cropZ};
    int64_t* len[3] = {&info->cropSizeX, &info->cropSizeY, &info->cropSizeZ};
    const int64_t size[3] = {info->sizeX, info->sizeY, info->sizeZ};
    for (int i = 0; i < 3; ++i)
        if (*off[i] < 0) *off[i] = 0;
    bool whole = false;
    for (int i = 0; i < 3; ++i)
        if (*off[i] >= size[i]) whole = true;
    if (!whole) {
        whole = true;
        for (int i = 0; i < 3; ++i)
            if (*off[i] != 0 || (*len[i] != 0 && *len[i] < size[i])) whole = false;
    }
    for (int i = 0; i < 3; ++i) {
        // Otherwise a length of 0 or less, or one running past the end, becomes the rest of the
        // axis: size 100, offset 20, length 0 or 90 gives 80.
        if (whole) {
            *off[i] = 0;
            *len[i] = size[i];
        } else if (*len[i] <= 0 || *len[i] > size[i] - *off[i]) {
            *len[i] = size[i] - *off[i];
        }
    }
}

void ApplyCropBox(DataSetInfo* info, const ServiceDescription* d) {
    const int64_t size[3] = {info->sizeX, info->sizeY, info->sizeZ};
    const int64_t boxOff[3] = {d->cropX, d->cropY, d->cropZ};
    const int64_t boxLen[3] = {d->cropSizeX, d->cropSizeY, d->cropSizeZ};
    int64_t* off[3] = {&info->cropX, &info->cropY, &info->cropZ};
    int64_t* len[3] = {&info->cropSizeX, &info->cropSizeY, &info->cropSizeZ};
    for (int i = 0; i < 3; ++i) {
        // Box offsets of 0 or less become 0 and those past the end the last index. A negative box
        // length keeps the current one, and 0 or at least the size means the whole axis.
        if (boxOff[i] <= 0)
            *off[i] = 0;
        else if (boxOff[i] >= size[i])
            *off[i] = size[i] > 0 ? size[i] - 1 : 0;
        else
            *off[i] = boxOff[i];
        if (boxLen[i] < 0) {
        } else if (boxLen[i] == 0 || boxLen[i] >= size[i]) {
            *len[i] = size[i];
        } else {
            *len[i] = boxLen[i];
        }
    }
    // The service then trims the result: size 100, box offset 120 and length 10 give offset 99,
    // then length 1.
    gServices.normaliseReadRange(info);
}

// ---- Resolve ---------------------------------------------------------------------------------

void LayoutResolve(FileLayout* l, DataSetInfo* info, int32_t* modeInOut) {
    int64_t w[3] = {0, 0, 0};
    const uint64_t sizeFlag[3] = {kFlagSizeX, kFlagSizeY, kFlagSizeZ};
    // From an axis list, missing or non-positive lengths of the first three axes mean unknown (0);
    // y is 1 with one axis and z is 1 with fewer than three. Positive ones count as stated.
    if (l->HasAxisList()) {
        auto axis = [&](uint32_t i) -> int64_t { return i < l->axes.size() ? l->axes[i] : -1; };
        const uint32_t n = l->declaredAxes;
        l->sizeX = axis(0) > 0 ? axis(0) : 0;
        l->sizeY = n == 1 ? 1 : (axis(1) > 0 ? axis(1) : 0);
        l->sizeZ = n < 3 ? 1 : (axis(2) > 0 ? axis(2) : 0);
        for (uint32_t i = 0; i < std::min<uint32_t>(n, 3); ++i) {
            if (axis(i) > 0) {
                info->flags |= sizeFlag[i];
                w[i] = axis(i);
            }
        }
    } else {
        // Without an axis list nonzero layout sizes count as stated. A height of 0 becomes 1 and a
        // depth of 0 unknown, both unstated; w[0] may stay 0.
        if (l->sizeX != 0) {
            w[0] = l->sizeX;
            info->flags |= kFlagSizeX;
        }
        if (l->sizeY != 0) {
            w[1] = l->sizeY;
            info->flags |= kFlagSizeY;
        } else {
            info->flags &= ~kFlagSizeY;
            w[1] = 1;
        }
        if (l->sizeZ != 0) {
            w[2] = l->sizeZ;
            info->flags |= kFlagSizeZ;
        } else {
            info->flags &= ~kFlagSizeZ;
        }
    }
    if (w[1] == 0) w[1] = 1;
    if (w[2] == 0) w[2] = 1;

    int32_t mode = modeInOut ? *modeInOut : -1;
    // Mode -2 means nothing is folded: no stated width, mode 0 from the caller, or no depth above
    // 1.
    if (!(info->flags & kFlagSizeX) || mode == 0 || w[2] <= 1) {
        mode = -2;
    } else {
        // Automatic (-1) folds the depth into frames when both width and height are at least 3,
        // else into rows: 100×1×50 becomes 100×50×1.
        if (mode == -1) mode = (w[0] >= 3 && w[1] >= 3) ? 2 : 0;
        // Lengths of the axes from the fifth on fold in as well.
        int64_t extra = 1;
        // Positive axis lengths from index 4 on multiply the fold; the loop stops once the product
        // saturates.
        for (uint32_t i = 4; i < l->declaredAxes && i < l->axes.size() && extra < kI64Max; ++i)
            if (l->axes[i] > 0) extra = LayoutMulSat(extra, l->axes[i]);
        int64_t z = w[2];
        // Folding into channels needs one channel, or a type already taking planes as channels;
        // otherwise the depth goes into frames.
        if (mode == 1 && !(info->input.channels <= 1 || (info->input.type & kTypePlanesAsChannels)))
            mode = 2;
        if (mode == 0) {
            // Rows: height×depth×extra, kept below kHalfMax with the overflow carried back into z;
            // the height no longer counts as stated.
            int64_t p = LayoutMulSat(w[1] ? LayoutMulSat(w[1], w[2]) : w[2], extra);
            if (p > kHalfMax) {
                w[1] = kHalfMax;
                z = p / kHalfMax;
            } else {
                w[1] = p;
                z = 1;
            }
            info->flags &= ~kFlagSizeY;
        } else if (mode == 1) {
            uint32_t ch = info->input.channels;
            // Channels: both type words get kTypePlanesAsChannels and the channels lose their
            // stated flags; z becomes 1 when channels×depth×extra fits kMaxChannels.
            int64_t p = LayoutMulSat(ch ? LayoutMulSat(ch, w[2]) : w[2], extra);
            info->input.type |= kTypePlanesAsChannels;
            l->type |= kTypePlanesAsChannels;
            info->flags &= ~(kFlagChannels | kFlagChannelOut);
            z = p <= static_cast<int64_t>(kMaxChannels) ? 1 : (p >> 14);
        } else if (mode == 2) {
            uint32_t fr = info->framesToUse;
            // Frames: frames×depth×extra, with 0 frames counted as 1, capped at 0x7FFFFFFF with
            // the quotient carried back into z; the frames lose their stated flag.
            int64_t p = LayoutMulSat(fr ? LayoutMulSat(fr, w[2]) : w[2], extra);
            if (p > 0x7FFFFFFF) {
                info->framesToUse = 0x7FFFFFFF;
                z = p / 0x7FFFFFFF;
            } else {
                info->framesToUse = static_cast<uint32_t>(p);
                z = 1;
            }
            info->flags &= ~kFlagFrames;
        } else {
            mode = -2;
        }
        // A depth changed by folding no longer counts as stated.
        if (z != w[2]) {
            w[2] = z;
            info->flags &= ~kFlagSizeZ;
        }
    }
    // The mode actually used goes back to the caller; -2 means no fold.
    if (modeInOut) *modeInOut = mode;
    info->sizeX = w[0];
    info->sizeY = w[1];
    info->sizeZ = w[2];
    LayoutNormaliseSizes(info);
    ApplyCropRule(info);
}

bool LayoutResolveFits(FileLayout* l, DataSetInfo* info, int32_t* mode) {
    LayoutResolve(l, info, mode);
    int64_t product = 0;
    bool ok = gServices.checkDataSizes(info->input, info->sections, &product, &info->sizeX,
                                       &info->sizeY, &info->sizeZ, &info->flags);
    // A failed check has shrunk the height or depth, so neither still counts as stated.
    if (!ok) info->flags &= ~(kFlagSizeY | kFlagSizeZ);
    LayoutNormaliseSizes(info);
    ApplyCropRule(info);
    return ok;
}

// ---- Merge -----------------------------------------------------------------------------------

bool LayoutToDataSet(FileLayout* l, DataSetInfo* info) {
    ServiceDescription* sd = info->service;
    l->faulty = 0;
    // The readers keep the positions inside the file; whatever a layout holds, they are
    // put in order before anything is computed from them: no negative offset, no end
    // before the start, no header starting after the data.
    info->dataBegin = std::max<int64_t>(0, l->dataOffset);
    info->dataEnd = std::max(info->dataBegin, l->dataEnd);
    // Example: data offset 512 and header start 100 give a header of 412 bytes; a header start
    // past the data gives 0.
    info->headerSize = info->dataBegin - std::clamp<int64_t>(l->headerStart, 0, info->dataBegin);
    info->scale = 1.0;
    info->inverseScale = 1.0;
    info->zero = 0.0;
    info->hasBlank = false;
    info->planarChannels = false;
    info->storedSignFlipped = false;
    info->blank = 0;
    // An unset format tag becomes "BINARY".
    if (info->formatTag.IsZero()) info->formatTag = MakeFormatTag("BINARY");

    // dataEnd is never below dataBegin here, so the length passed on is never negative.
    const bool fitted = LayoutApplyDefaults(l, sd, info->dataEnd - info->dataBegin);
    info->flags |= l->flags;

    // Stated or interleaved several channels let LayoutResolve choose the fold; otherwise a depth
    // is folded into channels (mode 1).
    int32_t mode = ((info->flags & kFlagChannels) ||
                    (info->input.channels >= 2 && !(info->input.type & kTypePlanesAsChannels)))
                       ? -1
                       : 1;
    LayoutResolve(l, info, &mode);

    uint32_t t, bits, ch = info->input.channels;
    // When only the description states a sample size, its type and bits are used, and the layout's
    // channels and frames are not copied.
    if (!(l->flags & kFlagSampleSize) && sd && (sd->flags & kFlagSampleSize)) {
        t = sd->type;
        bits = sd->bits;
    } else {
        t = l->type;
        bits = l->bits;
        if (l->flags & kFlagChannels) ch = l->channels;
        info->framesToUse = l->frames;
    }

    // A description fills missing frame and section counts, sets channels when it states them or
    // none are known, and overrides stated sizes. All of its flags join the data set's flags.
    if (sd && sd->flags) {
        if (info->framesToUse == 0) info->framesToUse = sd->frames ? sd->frames : 1;
        if (info->sections == 0) info->sections = sd->sections ? sd->sections : 1;
        if (ch == 0 || (sd->flags & kFlagChannels)) ch = ClampChannels(sd->channels);
        if (sd->flags & kFlagScale) LayoutSetScale(info, sd->scale);
        if (sd->flags & kFlagZero) LayoutSetZero(info, sd->zero);
        info->flags |= sd->flags;
        if (sd->flags & kFlagSizeX) info->sizeX = sd->sizeX;
        if (sd->flags & kFlagSizeY) info->sizeY = sd->sizeY;
        if (sd->flags & kFlagSizeZ) info->sizeZ = sd->sizeZ;
        LayoutNormaliseSizes(info);
        ApplyCropRule(info);
    } else {
        if (info->framesToUse == 0) info->framesToUse = l->frames;
        if (ch == 0) ch = l->channels;
    }
    if (ch == 0) ch = 1;

    // A negative range, known or stated, makes samples of unstated sign signed.
    if (!(info->flags & kFlagSign) &&
        (info->rangeMin < 0 || (sd && (sd->flags & kFlagValueRange) && sd->min < 0))) {
        t &= ~0x100u;
        info->flags &= ~kFlagSign;
    }
    // A kind nobody stated is derived from height and channels now and again after the fit has
    // changed the sizes.
    const bool kindDerived = !(t & (kTypeImage | kTypeVector));
    if (kindDerived) t |= DerivedKind(info->sizeY, ch);
    LayoutStoreType(info, t, bits, ch);

    LayoutFitToData(l, info);
    // Sizes the fit found (guessed from the length, or fitted to it) decide the kind
    // that nobody stated: a guessed square is an image.
    if (kindDerived) {
        const uint32_t kind = DerivedKind(info->sizeY, info->input.channels);
        if ((info->input.type & (kTypeImage | kTypeVector)) != kind)
            LayoutStoreType(info, (info->input.type & ~(kTypeImage | kTypeVector)) | kind, info->input.bits,
                            info->input.channels);
    }
    // A range the description holds already starts at 0, as it always did. The type's
    // whole range is no range of the data: a file that states none (raw samples, a text
    // table) states none here either, and its view takes the data's own statistics
    // instead of a 0 .. 32767 that leaves a 16-bit picture of small values black.
    if (info->rangeMin < info->rangeMax) {
        DefaultRange(*info, &info->rangeMin, &info->rangeMax);
    } else {
        info->rangeMin = 1.0;
        info->rangeMax = 0.0;
    }
    // A raw file's missing samples, as the service file marks them.
    if (sd && (sd->flags & kFlagBlank) && !(info->input.type & 0x50)) {
        info->hasBlank = true;
        info->blank = sd->blank;
    }

    // A new conversion spec drops the kernels so they are rebuilt. The selected channel is clamped
    // to 1..workChannels, and changing it drops the kernels only in selected-channel mode with
    // several working channels.
    if (sd && (sd->flags & kFlagChannelOut)) {
        if (sd->convSpec != info->channelMode) {
            info->channelMode = sd->convSpec;
            info->kernelRow = nullptr;
            info->kernel = nullptr;
        }
        uint32_t sel = sd->nchannelOut;
        if (sel > info->workChannels) sel = info->workChannels;
        if (sel < 1) sel = 1;
        if (sel != info->selectedChannel) {
            info->selectedChannel = sel;
            if (info->workChannels > 1 && info->channelMode == kChannelSelected)
                info->kernelRow = info->kernelSet = info->kernel = nullptr;
        }
    }
    return fitted;
}

void LayoutFitToData(FileLayout* l, DataSetInfo* info) {
    ServiceDescription* sd = info->service;
    int64_t length = 0;
    // Byte length of the data, 0 on overflow or a negative span.
    if (__builtin_sub_overflow(info->dataEnd, info->dataBegin, &length) || length < 0) length = 0;
    if (info->input.channels == 0) {
        info->input.channels = 1;
        info->flags &= ~kFlagChannels;
    }
    if (IsUnpackedOnRead(info->input.bits)) {
        // A service that refuses packed samples leaves a data set with no width and one frame.
        if (!gServices.prepareBitPackedRead(info)) {
            // Nothing of such samples can be read.
            LayoutSetSizes(info, sd, 0, 1, 1);
            info->framesToUse = 1;
            return;
        }
        // Packed samples are fitted as the elements they are read as.
        length = UnpackedLength(length, info->input.bits, DataSetInfo::ElementBytes(info->input.type));
    }
    if (sd) {
        // A description's section count is only taken without a frame table, and a frame step only
        // when nonzero.
        if (info->NoFrameTable() && (sd->flags & kFlagSections)) {
            info->sections = sd->sections;
            info->flags |= kFlagSections;
        }
        if ((sd->flags & kFlagFrameStep) && sd->frameStep != 0) {
            info->frameStep = sd->frameStep;
            info->flags |= kFlagFrameStep;
        }
    }
    if (info->sections == 0) {
        info->sections = 1;
        info->flags &= ~kFlagSections;
    }
    const uint32_t channels = info->input.channels;
    // The width is capped at 68719476736 / (8 × channels) before any product is formed.
    int64_t wx = std::min<int64_t>(info->sizeX, 68719476736LL / (8LL * channels));
    int64_t wy = info->sizeY, wz = info->sizeZ ? info->sizeZ : 1;

    const int64_t b = std::max<uint32_t>(1, Bytes(info->input.bits));
    // Not even one element: no width, one frame.
    if (length < b) {
        if (wx != 0) {
            info->sizeX = 0;
            LayoutNormaliseSizes(info);
            ApplyCropRule(info);
        }
        info->framesToUse = 1;
        return;
    }
    uint32_t overrideChannels = 0;  // 0: none
    int64_t stride = b;
    // A whole pixel of all channels sets the stride. Otherwise the data is treated as one channel:
    // 3 channels of 2 bytes in 5 bytes give stride 2 and 2 samples.
    if (channels > 1) {
        if (length >= b * channels)
            stride = b * channels;
        else
            overrideChannels = 1;
    }
    int64_t n = length / stride;
    // Without a frame table every section must fit, so the product counts sections too.
    const int64_t s = (info->NoFrameTable() && info->sections > 1) ? info->sections : 1;
    // Known sizes multiplied out, with a depth of 1 or less not counted; 0 when width or height is
    // unknown.
    auto product = [&]() {
        int64_t q = (wx && wy) ? LayoutMulSat(wx, wy) : 0;
        if (wz > 1) q = LayoutMulSat(q, wz);
        return LayoutMulSat(q, s);
    };
    int64_t q = product();
    bool haveOverride = false;
    SampleFormat over{};

    // Example: 100×100 with 2-byte samples in 20000 bytes gives 10000 samples and a product of
    // 10000, so the sizes stand.
    bool stand = q != 0 && q <= n;
    // Sizes that do not fit are retried with the description's sizes where it states them, and
    // checked for overflow.
    if (!stand && sd) {
        if (sd->sizeX) {
            wx = sd->sizeX;
            info->flags |= kFlagSizeX;
        } else {
            wx = info->sizeX;
        }
        if (sd->sizeY) {
            wy = sd->sizeY;
            info->flags |= kFlagSizeY;
        } else {
            wy = info->sizeY;
        }
        if (sd->sizeZ) {
            wz = sd->sizeZ;
            info->flags |= kFlagSizeZ;
        } else {
            wz = info->sizeZ ? info->sizeZ : 1;
        }
        q = 0;
        if (wx && wy)
            gServices.checkDataSizes(info->input, static_cast<uint32_t>(s), &q, &wx, &wy, &wz,
                                     &info->flags);
        bool detect = true;
        // A description type with a size code is never detected. A different element width
        // overrides the sample type and recounts the samples with its stride.
        if (sd->type & 0x7F) {
            detect = false;
            const uint32_t sdBytes = DataSetInfo::ElementBytes(sd->type);
            if (sdBytes != DataSetInfo::ElementBytes(info->input.type)) {
                uint32_t ch = (sd->flags & kFlagChannels) ? ClampChannels(sd->channels)
                              : overrideChannels                ? overrideChannels
                                                                : channels;
                over = {sd->type, sd->bits, ch};
                haveOverride = true;
                int64_t st = static_cast<int64_t>(sdBytes) * ch;
                if (ch <= 1 || length < st) st = sdBytes;
                n = length / st;
            }
            // The checked product holds no depth, so it is added here.
            if (wz > 1) q = LayoutMulSat(q, wz);
            if (q != 0 && q <= n) {
                stand = true;
            } else if (wx || wy) {
                gServices.fitSizesToCount(&wx, &wy, &wz, info->flags, s > 1 ? n / s : n);
                stand = true;
            } else {
                detect = true;
            }
        }
        // Detection starts from code 0x40 or 0x20 by setting and runs only without a frame table;
        // a type found with a new element width recounts the samples.
        if (detect) {
            const uint32_t candidate =
                (info->input.type & ~0x7Fu) | (gSettings.ieee754Detect ? 0x40u : 0x20u);
            uint32_t ch = overrideChannels ? overrideChannels : channels;
            over = {candidate, 64, ch};
            haveOverride = true;
            if (info->NoFrameTable()) {
                SampleFormat found{candidate, 64, ch};
                gServices.detectSampleType(&found, static_cast<uint32_t>(s), info->flags,
                                           candidate, &wx, &wy, &wz, info->dataBegin,
                                           info->dataEnd);
                over.type = found.type;
                over.bits = found.bits;
                uint32_t fb = DataSetInfo::ElementBytes(found.type);
                if (fb && fb != DataSetInfo::ElementBytes(info->input.type)) {
                    int64_t st = static_cast<int64_t>(fb) * ch;
                    if (ch <= 1 || length < st) st = fb;
                    n = length / st;
                }
            }
            q = product();
            stand = q != 0 && q <= n;
        }
    }
    // Still no fit: the guessing service makes sizes from the sample count per section.
    if (!stand) {
        if (wz == 0) {
            if (info->flags & kFlagSizeZ) {
                wz = info->sizeZ;
                if (wx && wy)
                    gServices.checkDataSizes(info->input, static_cast<uint32_t>(s), nullptr, &wx,
                                             &wy, &wz, &info->flags);
            } else {
                wz = 1;
            }
        }
        gServices.guessSizesFromCount(&wx, &wy, &wz, info->flags, s > 1 ? n / s : n);
    }
    if (wz == 0) wz = 1;

    LayoutSetSizes(info, sd, wx, wy, wz);

    // An overridden type replaces the data set's and is mirrored into the layout; otherwise only a
    // fallback to one channel is applied.
    if (haveOverride) {
        if (over.type != info->input.type || over.bits != info->input.bits ||
            over.channels != info->input.channels) {
            LayoutStoreType(info, over.type, over.bits, over.channels);
            l->type = info->input.type;
            l->bits = info->input.bits;
            l->channels = info->input.channels;
        }
    } else if (overrideChannels) {
        uint32_t ch = std::min(overrideChannels, kMaxChannels);
        if (ch != info->input.channels) {
            info->input.channels = ch;
            DataSetInfoUpdateType(*info);
        }
        l->channels = ch;
    }

    if (info->NoFrameTable()) {
        if (info->sections == 0) {
            info->sections = 1;
            info->flags &= ~kFlagSections;
        }
        // Without a frame table the frame count is the number of whole sections in the data,
        // unless a stated count of at least 1 still fits.
        uint32_t frames = SectionCount(*info, info->sections, length);
        if (frames == 0) {
            info->sections = 1;
            frames = SectionCount(*info, 1, length);
        }
        const bool notStated = !(info->flags & kFlagFrames);
        const uint32_t have = DataSetInfoFrameCount(*info);
        if (notStated || have == 0 || have > frames)
            DataSetInfoSetFrameCount(*info, frames, notStated);
    }
    // The frames to use and the playback rate that a description states (and that the
    // program writes into every description it saves) come back with it.
    if (sd && (sd->flags & kFlagFrames) && sd->frames >= 1 && sd->frames < info->TotalFrames())
        info->SetFramesToUse(sd->frames);
    LayoutTakeFrameRate(info, sd);
}

void LayoutTakeFrameRate(DataSetInfo* info, const ServiceDescription* sd) {
    static std::atomic<uint64_t> stated{0};
    // A rate below kFpsMin, or NaN, is ignored.
    if (sd == nullptr || !(sd->fps >= kFpsMin)) return;
    info->frameRate = sd->fps;
    // Each stated rate gets a larger process-wide stamp, so the newest statement can be told from
    // older ones.
    info->frameRateStated = ++stated;
}

// ---- Description services --------------------------------------------------------------------

namespace {

bool SameRequest(const DataSetInfo& a, const DataSetInfo& b) {
    // Compares what was asked of the data: frames, step, sections, channel choice, scale and zero,
    // sizes, crop and weights, but not positions or type. Doubles are compared exactly.
    return a.framesToUse == b.framesToUse && a.frameStep == b.frameStep &&
           a.sections == b.sections && a.channelMode == b.channelMode &&
           a.selectedChannel == b.selectedChannel && a.scale == b.scale && a.zero == b.zero &&
           a.sizeX == b.sizeX && a.sizeY == b.sizeY && a.sizeZ == b.sizeZ &&
           a.cropX == b.cropX && a.cropY == b.cropY && a.cropZ == b.cropZ &&
           a.cropSizeX == b.cropSizeX && a.cropSizeY == b.cropSizeY &&
           a.cropSizeZ == b.cropSizeZ && a.weights == b.weights;
}

}  // namespace

bool DataSetInfoEqual(const DataSetInfo& a, const DataSetInfo& b) {
    return a.input.type == b.input.type && a.input.bits == b.input.bits &&
           a.input.channels == b.input.channels && SameRequest(a, b);
}

bool DataSetInfoEqualLayout(const DataSetInfo& a, const DataSetInfo& b) { return SameRequest(a, b); }

bool DataSetInfoCopy(DataSetInfo* d, const DataSetInfo* s) {
    // A source with no frames to use is refused; copying onto itself succeeds without work.
    if (d == nullptr || s == nullptr || s->framesToUse == 0) return false;
    if (d == s) return true;
    d->nativeOrder = s->nativeOrder;
    d->input = s->input;
    d->flagBytes[0] = s->flagBytes[0];
    d->flagBytes[1] = s->flagBytes[1];
    // Weights are cleared first so a failed allocation leaves an empty list rather than the old
    // one; kernel, kernelRow, range, tag and service are not copied.
    d->weights.clear();
    d->selectedChannel = s->selectedChannel;
    d->scale = s->scale;
    d->zero = s->zero;
    d->inverseScale = s->inverseScale;
    d->hasBlank = s->hasBlank;
    d->planarChannels = s->planarChannels;
    d->storedSignFlipped = s->storedSignFlipped;
    d->blank = s->blank;
    d->channelMode = s->channelMode;
    d->workType = s->workType;
    d->workBytes = s->workBytes;
    d->workChannels = s->workChannels;
    d->channelFactor = s->channelFactor;
    d->channelFactorInverse = s->channelFactorInverse;
    try {
        d->weights = s->weights;
    } catch (const std::bad_alloc&) {
        d->weights.clear();
    }
    d->kernelSet = s->kernelSet;
    d->dataBegin = s->dataBegin;
    d->dataEnd = s->dataEnd;
    d->headerSize = s->headerSize;
    d->cropX = s->cropX;
    d->cropY = s->cropY;
    d->cropZ = s->cropZ;
    d->cropSizeX = s->cropSizeX;
    d->cropSizeY = s->cropSizeY;
    d->cropSizeZ = s->cropSizeZ;
    d->sizeX = s->sizeX;
    d->sizeY = s->sizeY;
    d->sizeZ = s->sizeZ;
    d->sections = s->sections;
    DataSetInfoSetFrameCount(*d, DataSetInfoFrameCount(*s), false);
    // A frame step of 0 becomes 1.
    d->frameStep = s->frameStep ? s->frameStep : 1;
    d->SetFramesToUse(s->framesToUse);
    d->frameRate = s->frameRate;
    d->frameRateStated = s->frameRateStated;
    d->flags = s->flags;
    // Type-derived fields are recomputed from the copied input.
    DataSetInfoUpdateType(*d);
    return true;
}

void DefaultRange(const DataSetInfo& info, double* min, double* max) {
    // Min always becomes 0. A non-empty range keeps its max unless negative, so -3 .. 10 gives 0
    // .. 10.
    const bool equal = *max == *min;
    *min = 0.0;
    if (equal) {
        const uint32_t t = info.input.type;
        const bool real = (t & 0x50) != 0;
        const bool isUnsigned = (t & 0x100) != 0 && !real;
        // An empty range gets the type's positive range by bits: signed 16-bit gives 0 .. 32767.
        // Real types and other bit counts get 1, and 64-bit gets the listed values, far below the
        // type's limits.
        switch (real ? 0 : info.input.bits) {
            case 8: *max = isUnsigned ? 255.0 : 127.0; break;
            case 16: *max = isUnsigned ? 65535.0 : 32767.0; break;
            case 32: *max = isUnsigned ? 4294967295.0 : 2147483647.0; break;
            case 64: *max = isUnsigned ? 281474976710655.0 : 140737488355327.0; break;
            default: *max = 1.0; break;
        }
    }
    if (*max < 0) *max = 0.0;
}

uint32_t SectionCount(const DataSetInfo& info, uint32_t groupSize, int64_t length) {
    // Bytes of one section: element bytes × width × height, × depth from 2, × channels above 1.
    int64_t bytes = LayoutMulSat(LayoutMulSat(std::max<uint32_t>(1, Bytes(info.input.bits)), info.sizeY),
                           info.sizeX);
    if (info.sizeZ >= 2) bytes = LayoutMulSat(bytes, info.sizeZ);
    if (info.input.channels > 1) bytes = LayoutMulSat(bytes, info.input.channels);
    // An unknown section size counts as one section.
    if (bytes == 0 || info.sizeX == 0) return 1;
    // Whole sections in the data; the header before the data is not part of the length.
    int64_t count = std::max<int64_t>(0, length) / bytes;
    if (count == 0) return 1;
    const int64_t group = groupSize ? groupSize : 1;
    // Whole sections, grouped by groupSize rounding up, with at least 1 and at most 0x7FFFFFFF:
    // 100×100 16-bit in 50000 bytes is 2 sections, and a group of 3 gives 1.
    count = count / group + (count % group ? 1 : 0);
    return static_cast<uint32_t>(std::min<int64_t>(count, 0x7FFFFFFF));
}

const char* ChannelModeLabel(uint32_t channels, int32_t mode) {
    // A single channel has no label; any mode not listed gives "[func]".
    if (channels < 2) return "";
    switch (mode) {
        case -4: return "[Mean]";
        case -3: return "[Profile]";
        case -2: return "[Weigh sum.]";
        case -1: return "[Summing]";
        case 0: return "[Asis]";
        case 1: return "[Selected]";
        default: return "[func]";
    }
}

}  // namespace orva
