#pragma once
// Statistics of 8- and 16-bit integer samples taken on the stored samples themselves:
// extremes and exact integer sums, finished into the same record the 64-bit real
// accumulator (InfoKernelReal64) fills. The section statistics of camera data take
// this road: it reads each sample once, with no conversion to doubles in between, so
// that a pass over a frame costs far less than delivering the frame.
#include <cstddef>
#include <cstdint>

#include "common/sample_type.h"
#include "data/element_type.h"

namespace orva {

// Extremes and sums of the folded samples, all exact.
struct IntegerInfo {
    int64_t minimum = INT64_MAX;
    int64_t maximum = INT64_MIN;
    int64_t sum = 0;                 // of the values
    unsigned __int128 squares = 0;   // of the values squared
    uint64_t count = 0;
    int64_t first = 0;               // the first value folded (valid once count > 0)
};

// Whether the samples of `type` (8- or 16-bit integer, signed or unsigned, either byte
// order) can be folded by IntegerInfoFold.
bool IntegerInfoTakes(ElementType type);

// Folds `count` samples of `type`, `stride` bytes apart (the element size for packed
// samples), read at `source`.
void IntegerInfoFold(const void* source, size_t count, size_t stride, ElementType type, IntegerInfo* info);

// Fills `out` (started by DataInfoStart for the same number of values) as
// InfoKernelReal64 would have filled it from the same values converted to doubles: the
// extremes, the count, the shift (the first value, 0 for a first value of 0), the sum
// of (value - shift) x factor and the sum of its squares; the sample type stays 0
// (every value is whole). The sums are exact here and rounded once, so they may differ
// from the real accumulator's in their last bits.
void IntegerInfoFinish(const IntegerInfo& info, DataInfo* out);

// Whether a scale and zero move integers to integers exactly: a scale of 1 and a whole zero
// within 2^64, given in `whole`.
bool WholeZero(double scale, double zero, __int128* whole);

// 64-bit integer samples, whose values reals hold beyond 2^53 only as their nearest: the
// extremes and the sum exact, the squares of the distances from the first sample in
// extended precision (they pass 2^128).
struct WideIntegerInfo {
    __int128 minimum = 0;
    __int128 maximum = 0;
    __int128 sum = 0;
    long double squares = 0.0L;  // of (value - first)
    __int128 first = 0;
    uint64_t count = 0;
};

// Whether the samples of `type` are 64-bit integers (signed or unsigned, either byte order).
bool WideIntegerInfoTakes(ElementType type);
// Folds `count` samples of `type`, `stride` bytes apart, read at `source`.
void WideIntegerInfoFold(const void* source, size_t count, size_t stride, ElementType type, WideIntegerInfo* info);
// Finishes `out` as ChooseSampleType finishes the record of the same values (extremes as
// the reals nearest to them, count, mean, sample standard deviation, plain sum and depth),
// taken on the integers: the mean and deviation to within a rounding of their own (values
// of both signs near 2^63 whose mean is 2 give 2; values that reals cannot tell apart keep
// their spread), the depth the smallest type that holds the range (MinTypeForValue's for a
// range up to 2^32 - 1, else 64-bit integers). False (nothing changed) when nothing was folded.
bool WideIntegerInfoChoose(const WideIntegerInfo& info, DataInfo* out);

}  // namespace orva
