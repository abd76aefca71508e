#pragma once
// The output writer's conversion of one run of pulled values in a single pass:
// the range of the finite values is folded into a pair, each value is scaled into
// stored units (stored = value * scale + zero; -DBL_MAX, the missing value, is
// kept, overflow becomes +-DBL_MAX) and packed into an integer type with rounding
// (halves away from zero) or truncation, saturated at the type's bounds (NaN
// gives 0), in the machine's byte order or reversed. Element for element the same
// results as the in-place scaling and pack kernels applied one after the other.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "data/element_type.h"
#include "data/minmax.h"

namespace orva {

// The sign bits of the samples of `bytes` flipped, eight bytes at a time: `mask` holds the
// sign bit of every sample that eight bytes from a sample's start hold (OutputSink::TakeSignMask).
inline void FlipSigns(unsigned char* p, size_t bytes, uint64_t mask) {
    const size_t words = bytes / 8;
    for (size_t w = 0; w < words; ++w) {
        uint64_t v;
        std::memcpy(&v, p + w * 8, 8);
        v ^= mask;
        std::memcpy(p + w * 8, &v, 8);
    }
    for (size_t i = words * 8; i < bytes; ++i) p[i] ^= static_cast<unsigned char>(mask >> (8 * (i % 8)));
}

// What a scan met besides the range (only a run whose range reaches an infinity or
// -DBL_MAX is looked at again for it, so ordinary runs pay nothing). `marker` tells
// whether -DBL_MAX marks a sample without data (the range leaves it out) or is a value
// of the data like any other (the range takes it).
struct PackTally {
    bool marker = true;
    bool negativeInfinity = false;  // met -infinity
    bool positiveInfinity = false;  // met +infinity
    bool lowest = false;            // met -DBL_MAX
    // Known to have met neither NaN nor -DBL_MAX (false where the kernel did not look).
    bool noneMissing = false;
};

// Values of a file that a reader reads otherwise than they were given: rounded to the
// nearest the type holds, underflowed to 0 (real types), saturated at the type's bounds
// (its lowest or highest value; an infinity in a real type), and, in integer types, -inf
// and +inf, which read as the lowest and highest value. NaN and samples without data are
// not counted, nor infinities in a real type (they stay infinities). In a real type, finite
// samples that a reader reads beyond the reals (32-bit reals times a scale, in 32-bit
// arithmetic) are counted apart: no infinity was written for them.
struct WrittenChanges {
    uint64_t rounded = 0;
    uint64_t underflowed = 0;
    uint64_t saturated = 0;
    uint64_t infinite = 0;
    uint64_t readInfinite = 0;
    // Samples of any kind that a reader reads as -inf or +inf (written so, or taken there by
    // the scale): the file's values then have no range that DATAMIN and DATAMAX could state.
    uint64_t heldInfinite = 0;
    WrittenChanges& operator+=(const WrittenChanges& o) {
        rounded += o.rounded;
        underflowed += o.underflowed;
        saturated += o.saturated;
        infinite += o.infinite;
        readInfinite += o.readInfinite;
        heldInfinite += o.heldInfinite;
        return *this;
    }
};

// How a reader computes the values of the samples written, for the counts of what the type
// changed: a code c of an integer type reads as (c - shift) * scale + zero (the shift taken
// in 64-bit two's complement: the file holds the type of the other sign), a real v as
// v * scale + zero, in 64-bit reals; but 8- and 16-bit codes in 32-bit reals (ReadSingle).
struct PackCheck {
    double scale = 1.0, zero = 0.0;
    uint64_t shift = 0;
    bool marker = true;       // -DBL_MAX marks a sample without data: no value
    WrittenChanges changes;  // the kernels add what they count
    // A scale other than 0: the values given are a source's own 8- or 16-bit samples under
    // this pair, which readers take in 32-bit reals as well. Such a value counts as what a
    // reader reads of its sample, so that 8- and 16-bit samples that read as the source's
    // did are not counted (a save that keeps the samples and their pair changes nothing).
    double givenScale = 0.0, givenZero = 0.0;
};

// Whether a reader applies a card's value to 32-bit reals in 32-bit arithmetic. astropy
// applies BSCALE and BZERO to the 32-bit reals of 8- and 16-bit samples with numpy, whose
// casting goes by the value: a real card's value in 32-bit reals while they hold it, an
// integer card's (a whole number within the 64-bit integers, as this program writes it) only
// within 16-bit integers; any other in 64-bit reals, the result rounded to 32 bits.
inline bool AppliedInSingle(double v) {
    if (v == std::nearbyint(v) && v >= -0x1p63 && v < 0x1p63) return v >= -32768.0 && v <= 65535.0;
    return std::fabs(v) <= FLT_MAX;
}

// Whether readers apply the pair to 8- and 16-bit codes in 32-bit arithmetic throughout.
inline bool SingleReals(double scale, double zero) { return AppliedInSingle(scale) && AppliedInSingle(zero); }

// What a reader makes of the code of an 8- or 16-bit sample under a pair: readers take
// those samples as 32-bit reals, each step's result rounded to them (the product before the
// zero is added), so that a value that 64-bit reals hold exactly may read rounded (an
// integer beyond 2^24, a tenth).
inline double ReadSingle(double code, double scale, double zero) {
    const float c = static_cast<float>(code);
    const float product = AppliedInSingle(scale) ? c * static_cast<float>(scale)
                                                 : static_cast<float>(static_cast<double>(c) * scale);
    if (!AppliedInSingle(zero)) return static_cast<float>(static_cast<double>(product) + zero);
    return product + static_cast<float>(zero);
}

// What a reader makes of a real sample under a pair: 32-bit reals as it makes of 8- and
// 16-bit codes (astropy applies the pair to them in place, in their own type), 64-bit ones
// in 64-bit reals.
template <class T>
inline double ReadReal(T v, double scale, double zero) {
    if constexpr (sizeof(T) == 4) return ReadSingle(static_cast<double>(v), scale, zero);
    return static_cast<double>(v) * scale + zero;
}

// The value given as a reader takes it: of a source's own sample (PackCheck::givenScale), what
// a reader reads of that sample, else the value itself.
inline double GivenAsRead(double p, const PackCheck& k) {
    if (k.givenScale == 0.0 || !std::isfinite(p)) return p;
    return ReadSingle(std::nearbyint((p - k.givenZero) * (1.0 / k.givenScale)), k.givenScale, k.givenZero);
}

// The integer `given` as the real `back` a reader computed: equal only when that real is the
// integer itself.
inline bool SameInteger(double back, __int128 given) {
    return back == std::nearbyint(back) && std::fabs(back) < 0x1p126 && static_cast<__int128>(back) == given;
}

// Counts in `c` what the sample v (T, in the machine's byte order) a reader reads makes of
// the value p given (`given`, when not null: the integer p stands for, of 64-bit integer
// data, which the value read must be). False for a sample that holds no value for the
// file's range: NaN, a sample without data, an infinity of a real type.
template <class T>
inline bool CheckWritten(double p, T v, const PackCheck& k, WrittenChanges& c, const __int128* given = nullptr) {
    if (p != p || (k.marker && p == -DBL_MAX)) return false;
    double back;      // the sample's value in 64-bit reals
    double read;      // as a reader reads it
    double want = p;  // the value given, as a reader takes it
    if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(v)) {
            if (std::isinf(v)) ++c.heldInfinite;
            if (std::isfinite(p)) ++c.saturated;
            return false;
        }
        back = static_cast<double>(v) * k.scale + k.zero;
        read = ReadReal(v, k.scale, k.zero);
    } else {
        // The code the file holds: the sample itself, or that of the other sign's type.
        const int64_t stored = static_cast<int64_t>(static_cast<uint64_t>(v) - k.shift);
        if constexpr (sizeof(T) < 8) {
            back = read = static_cast<double>(stored) * k.scale + k.zero;
            if constexpr (sizeof(T) <= 2) {
                read = ReadSingle(static_cast<double>(stored), k.scale, k.zero);
                want = GivenAsRead(p, k);
            }
        } else {
            const __int128 code = std::is_unsigned_v<T> && k.shift == 0 ? static_cast<__int128>(v) : stored;
            // A reader takes a 64-bit sample under a scale of 1 as the integer it stands for
            // where it adds no zero, or the zero 2^63 of unsigned integers kept as signed
            // ones (astropy and cfitsio read those as unsigned integers); any other zero it
            // adds in 64-bit reals, which round beyond 2^53. Those integers are compared as
            // integers with the integer given.
            if (k.scale == 1.0 && (k.zero == 0.0 || k.zero == 0x1p63) &&
                (given != nullptr || (std::fabs(p) <= 0x1p100 && p == std::nearbyint(p)))) {
                const __int128 got = code + static_cast<__int128>(k.zero);
                const __int128 want = given != nullptr ? *given : static_cast<__int128>(p);
                if (got == want) return true;
                const bool atEnd = (v == std::numeric_limits<T>::max() && want > got) ||
                                   (v == std::numeric_limits<T>::lowest() && want < got);
                ++(atEnd ? c.saturated : c.rounded);
                return true;
            }
            back = read = static_cast<double>(code) * k.scale + k.zero;
        }
    }
    if (std::isinf(read)) ++c.heldInfinite;
    if (given != nullptr ? SameInteger(read, *given) : read == want) return true;
    if (!std::isfinite(p)) {
        if constexpr (!std::is_floating_point_v<T>) ++c.infinite;
        return true;
    }
    bool beyond = !std::isfinite(read);
    if constexpr (std::is_floating_point_v<T>) {
        if (!beyond && back == 0.0) {
            ++c.underflowed;
            return true;
        }
        if (beyond) {
            ++c.readInfinite;
            return true;
        }
    } else {
        // On the type's lowest or highest value, more than half a step beyond it.
        const bool atEnd = (v == std::numeric_limits<T>::max() && p > back) ||
                           (v == std::numeric_limits<T>::lowest() && p < back);
        beyond = beyond || (atEnd && std::fabs(p - back) > 0.5 * std::fabs(k.scale));
    }
    ++(beyond ? c.saturated : c.rounded);
    return true;
}

// The range folds only finite values other than -DBL_MAX (with a tally that keeps the
// marker, and -DBL_MAX too with one that does not): a missing value is packed as the
// type's lowest value and says nothing of the data's range. The tally, when given, is
// told of the infinities and the -DBL_MAX met. A check, when given, gets the counts of
// what the type changed (CheckWritten's, value for value) of the run as packed.
// `in` and `out` must not overlap; a count of zero or less does nothing.
using OutputPackFn = void (*)(const double* in, unsigned char* out, int32_t count, double scale,
                              double zero, MinMaxPair* pair, PackTally* tally, PackCheck* check);

// The kernel for an integer type (0x80 selects reversed byte order) and rounding
// mode (1 truncates, any other rounds); null for real types and unknown words.
OutputPackFn SelectOutputPack(ElementType type, int mode);

// The counts of CheckWritten, value by value, for real samples already written (32-bit
// reals with `single`, else 64-bit ones; in the machine's byte order or reversed), and the
// extremes of the finite samples among those of values given (widening *low and *high).
void CheckReals(const double* given, const unsigned char* written, int32_t count, bool single, bool swap,
                PackCheck* check, double* low, double* high);

// 64-bit reals narrowed to 32-bit reals exactly as the plain conversion of the data
// kernels does (finite values bounded at +-FLT_MAX, infinities and NaN kept, rounded to
// nearest), in the machine's byte order or reversed. `in` and `out` must not overlap.
void PackReal32(const double* in, unsigned char* out, int32_t count, bool swap);
// The same in one pass with the range of the values folded into the pair as the
// integer kernels fold it (finite values other than -DBL_MAX, unless the tally says it is
// no marker), and, with a check, the counts of what the narrowing changed.
void PackReal32Scan(const double* in, unsigned char* out, int32_t count, bool swap, MinMaxPair* pair,
                    PackTally* tally = nullptr, PackCheck* check = nullptr);

// 64-bit reals scaled (stored = value x scale + zero) into 32-bit reals (`single`) or 64-bit
// ones in one pass, element for element as the in-place scaling of 64-bit reals followed by
// the plain narrowing gives them (-DBL_MAX, the missing value, kept as the type's lowest),
// in the machine's byte order or reversed, with the range of the values folded into the
// pair as the integer kernels fold it. `in` and `out` must not overlap.
void PackRealScaledScan(const double* in, unsigned char* out, int32_t count, bool single, bool swap, double scale,
                        double zero, MinMaxPair* pair, PackTally* tally = nullptr);

// Folds the finite values other than -DBL_MAX into the pair (-DBL_MAX too when the tally
// says it is no marker), and tells the tally what else it met.
void ScanSkippingMissing(const double* in, int32_t count, MinMaxPair* pair, PackTally* tally = nullptr);

}  // namespace orva
