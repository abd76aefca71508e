#pragma once
// The output writer's conversion of one run of pulled values in a single pass:
// the range of the finite values is folded into a pair, each value is scaled into
// stored units (stored = value * scale + zero; -DBL_MAX, the missing value, is
// kept, overflow becomes +-DBL_MAX) and packed into an integer type with rounding
// (halves away from zero) or truncation, saturated at the type's bounds (NaN
// gives 0), in the machine's byte order or reversed. Element for element the same
// results as the in-place scaling and pack kernels applied one after the other.
#include <cstdint>

#include "data/element_type.h"
#include "data/minmax.h"

namespace orva {

// What a scan met besides the range (only a run whose range reaches an infinity or
// -DBL_MAX is looked at again for it, so ordinary runs pay nothing). `marker` tells
// whether -DBL_MAX marks a sample without data (the range leaves it out) or is a value
// of the data like any other (the range takes it).
struct PackTally {
    bool marker = true;
    bool negativeInfinity = false;  // met -infinity
    bool positiveInfinity = false;  // met +infinity
    bool lowest = false;            // met -DBL_MAX
};

// The range folds only finite values other than -DBL_MAX (with a tally that keeps the
// marker, and -DBL_MAX too with one that does not): a missing value is packed as the
// type's lowest value and says nothing of the data's range. The tally, when given, is
// told of the infinities and the -DBL_MAX met.
// `in` and `out` must not overlap; a count of zero or less does nothing.
using OutputPackFn = void (*)(const double* in, unsigned char* out, int32_t count, double scale,
                              double zero, MinMaxPair* pair, PackTally* tally);

// The kernel for an integer type (0x80 selects reversed byte order) and rounding
// mode (1 truncates, any other rounds); null for real types and unknown words.
OutputPackFn SelectOutputPack(ElementType type, int mode);

// 64-bit reals narrowed to 32-bit reals exactly as the plain conversion of the data
// kernels does (finite values bounded at +-FLT_MAX, infinities and NaN kept, rounded to
// nearest), in the machine's byte order or reversed. `in` and `out` must not overlap.
void PackReal32(const double* in, unsigned char* out, int32_t count, bool swap);
// The same in one pass with the range of the values folded into the pair as the
// integer kernels fold it (finite values other than -DBL_MAX, unless the tally says it is
// no marker).
void PackReal32Scan(const double* in, unsigned char* out, int32_t count, bool swap, MinMaxPair* pair,
                    PackTally* tally = nullptr);

// Folds the finite values other than -DBL_MAX into the pair (-DBL_MAX too when the tally
// says it is no marker), and tells the tally what else it met.
void ScanSkippingMissing(const double* in, int32_t count, MinMaxPair* pair, PackTally* tally = nullptr);

}  // namespace orva
