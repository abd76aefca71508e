#include "io/output_pack_kernel.h"

#include <immintrin.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>
#include <type_traits>

#include "data/kernel_pragmas.h"
#include "data/kernel_avx2.h"
#include "data/kernel_util.h"
#include "data/scale_inplace.h"

namespace orva {
namespace {

using namespace kernel;

// The range of a run: NaN never passes the comparisons; an infinity or a missing
// value does, and the caller then scans the run again without them.
ORVA_INLINE void ScanLoop(const double* __restrict in, int32_t n, double* lo, double* hi) {
    double a = *lo, b = *hi;
    for (int32_t i = 0; i < n; ++i) {
        const double x = in[i];
        a = x < a ? x : a;
        b = x > b ? x : b;
    }
    *lo = a;
    *hi = b;
}

template <class T, bool Round, bool Swap>
ORVA_INLINE void PackLoop(const double* __restrict in, unsigned char* __restrict out, int32_t n,
                          double s, double z, PackCheck* check) {
    for (int32_t i = 0; i < n; ++i) {
        const double x = in[i];
        const double y = x == -DBL_MAX ? x : ClampToDoubleRange(x * s + z);
        T v = Round ? SaturateRound<T>(y) : SaturateTrunc<T>(y);
        if (check != nullptr) CheckWritten(x, v, *check, check->changes);
        if constexpr (Swap) v = ByteReverse(v);
        StoreAt<T>(out + static_cast<size_t>(i) * sizeof(T), v);
    }
}

// The counts of CheckWritten for values already packed at out (into counts of the loop's
// own, so that what it reads of the check stays in registers).
template <class T, bool Swap>
void CheckPacked(const double* in, const unsigned char* out, int32_t n, PackCheck& check) {
    const PackCheck k = check;
    WrittenChanges counts;
    for (int32_t i = 0; i < n; ++i)
        CheckWritten(in[i], LoadAt<T, Swap>(out + static_cast<size_t>(i) * sizeof(T)), k, counts);
    check.changes += counts;
}

// The four 64-bit lanes of a count vector added up.
[[gnu::target("avx2")]] inline uint64_t LaneSum(__m256i v) {
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

// The vector part of a run for the types whose values fit 32-bit lanes: sixteen values
// a step, scaled, missing values kept (and then bounded like any other), NaN to 0,
// bounded and rounded (or truncated) as the scalar loop does. Returns the count done (a
// multiple of 16); the caller finishes the rest.
//
// With a Count, what a reader reads of each code is compared with the value it was made
// of, from the codes still in the registers: a value that reads otherwise is rounded, unless
// its code is one of the type's two ends, where it may be saturated, an infinity or a
// sample without data: the samples at an end are counted value by value (CheckWritten).
// kCountInside is for a run known to have no code at an end. The caller makes sure that
// every code reads as a finite value. With Given (8- and 16-bit samples) the values are a
// source's own samples (PackCheck::givenScale), each compared as a reader reads its sample.
enum Count { kCountNone, kCountEnds, kCountInside };

template <class T, bool Round, bool Swap, bool Clean, Count Counted, bool Given = false>
[[gnu::target("avx2")]] int32_t PackVector(const double* in, unsigned char* out, int32_t n,
                                           double s, double z, PackCheck* check) {
    constexpr bool Check = Counted != kCountNone;
    if constexpr (!kNarrowsThroughInt32<T>) {
        (void)in, (void)out, (void)n, (void)s, (void)z, (void)check;
        return 0;
    } else {
        const __m256d vs = _mm256_set1_pd(s), vz = _mm256_set1_pd(z);
        const __m256d missing = _mm256_set1_pd(-DBL_MAX);
        const __m128i swap = sizeof(T) == 2
                                 ? _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14)
                                 : _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
        const __m128i low = _mm_set1_epi32(static_cast<int32_t>(std::numeric_limits<T>::lowest()));
        const __m128i high = _mm_set1_epi32(static_cast<int32_t>(std::numeric_limits<T>::max()));
        const __m256d bs = _mm256_set1_pd(Check ? check->scale : 1.0);
        const __m256d bz = _mm256_set1_pd(Check ? check->zero : 0.0);
        const __m256d shift =
            _mm256_set1_pd(Check ? static_cast<double>(static_cast<int64_t>(check->shift)) : 0.0);
        // 8- and 16-bit codes read in 32-bit reals (ReadSingle; the caller makes sure that the
        // pairs are within them), and so do the samples of a source's own values given.
        const __m256 fs = _mm256_set1_ps(Check ? static_cast<float>(check->scale) : 1.0f);
        const __m256 fz = _mm256_set1_ps(Check ? static_cast<float>(check->zero) : 0.0f);
        const __m256i fshift = _mm256_set1_epi32(Check ? static_cast<int32_t>(check->shift) : 0);
        const __m256d gz = _mm256_set1_pd(Given ? check->givenZero : 0.0);
        const __m256d gstep = _mm256_set1_pd(Given ? 1.0 / check->givenScale : 1.0);
        const __m256 gs32 = _mm256_set1_ps(Given ? static_cast<float>(check->givenScale) : 1.0f);
        const __m256 gz32 = _mm256_set1_ps(Given ? static_cast<float>(check->givenZero) : 0.0f);
        __m256i changed = _mm256_setzero_si256();
        uint64_t kept = 0;  // the count of the comparisons in 32-bit reals
        int32_t i = 0;
        for (; i + 16 <= n; i += 16) {
            // A plain loop, not a lambda: a lambda would not inherit this function's AVX2
            // target under every compiler. Unrolled, so that the values stay in registers.
            __m128i c[4];
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k) {
                const __m256d x = _mm256_loadu_pd(in + i + 4 * k);
                const __m256d t = _mm256_add_pd(_mm256_mul_pd(x, vs), vz);
                // A run known to hold no missing value skips this step.
                const __m256d y =
                    Clean ? t : _mm256_blendv_pd(t, x, _mm256_cmp_pd(x, missing, _CMP_EQ_OQ));
                // A run known to hold no NaN skips the NaN test too (a product that
                // overflows is bounded like any other value).
                c[k] = Truncate4<T, Round, !Clean>(y);
            }
            Packed16<T> v = Pack16<T>(c[0], c[1], c[2], c[3]);
            if constexpr (Swap && sizeof(T) > 1) {
                for (__m128i& part : v.part) part = _mm_shuffle_epi8(part, swap);
            }
            unsigned char* o = out + static_cast<size_t>(i) * sizeof(T);
            Store16<T>(o, v);
            if constexpr (Check) {
                __m128i at[4] = {};  // the lanes whose codes lie at one of the type's ends
                // The codes stored: the truncations bounded below as the packs bound them
                // (within the ends, the truncations themselves).
                __m128i code[4];
                __m256d back[4], differs[4];
#pragma GCC unroll 4
                for (int k = 0; k < 4; ++k) {
                    code[k] = c[k];
                    if constexpr (Counted == kCountEnds) {
                        code[k] = _mm_max_epi32(code[k], low);
                        at[k] = _mm_or_si128(_mm_cmpeq_epi32(code[k], low), _mm_cmpeq_epi32(code[k], high));
                    }
                    if constexpr (sizeof(T) > 2)
                        back[k] = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(_mm256_cvtepi32_pd(code[k]), shift), bs), bz);
                }
                if constexpr (sizeof(T) <= 2) {
                    // Eight codes at a time in 32-bit reals.
#pragma GCC unroll 2
                    for (int k = 0; k < 4; k += 2) {
                        const __m256i codes = _mm256_sub_epi32(_mm256_set_m128i(code[k + 1], code[k]), fshift);
                        const __m256 r = _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(codes), fs), fz);
                        if constexpr (Given) {
                            // GivenAsRead: the source's samples nearest the values, read; NaN
                            // reads as no value (the ordered comparison leaves it out), the
                            // samples at the ends are counted below.
                            __m128 sample[2];
                            for (int h = 0; h < 2; ++h) {
                                const __m256d x = _mm256_loadu_pd(in + i + 4 * (k + h));
                                sample[h] = _mm256_cvtpd_ps(_mm256_round_pd(_mm256_mul_pd(_mm256_sub_pd(x, gz), gstep),
                                                                            _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
                            }
                            const __m256 want = _mm256_add_ps(_mm256_mul_ps(_mm256_set_m128(sample[1], sample[0]), gs32), gz32);
                            const __m256 differs = _mm256_andnot_ps(_mm256_castsi256_ps(_mm256_set_m128i(at[k + 1], at[k])),
                                                                    _mm256_cmp_ps(r, want, _CMP_NEQ_OQ));
                            kept += static_cast<uint32_t>(std::popcount(static_cast<uint32_t>(_mm256_movemask_ps(differs))));
                        } else {
                            back[k] = _mm256_cvtps_pd(_mm256_castps256_ps128(r));
                            back[k + 1] = _mm256_cvtps_pd(_mm256_extractf128_ps(r, 1));
                        }
                    }
                }
                constexpr bool kDouble = !Given || sizeof(T) > 2;  // compared as 64-bit reals
#pragma GCC unroll 4
                for (int k = 0; k < 4 && kDouble; ++k) {
                    // NaN reads as no value: the ordered comparison leaves it out.
                    differs[k] = _mm256_cmp_pd(back[k], _mm256_loadu_pd(in + i + 4 * k), _CMP_NEQ_OQ);
                }
                uint32_t ends = 0;
                if constexpr (Counted == kCountEnds) {
                    const __m128i any = _mm_or_si128(_mm_or_si128(at[0], at[1]), _mm_or_si128(at[2], at[3]));
                    if (!_mm_testz_si128(any, any))
                        for (int k = 0; k < 4; ++k)
                            ends |= static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(at[k]))) << (4 * k);
                }
                for (int k = 0; k < 4 && kDouble; ++k) {
                    if (ends != 0)
                        differs[k] = _mm256_andnot_pd(_mm256_castsi256_pd(_mm256_cvtepi32_epi64(at[k])), differs[k]);
                    changed = _mm256_sub_epi64(changed, _mm256_castpd_si256(differs[k]));
                }
                // The samples at the ends, value by value.
                for (; ends != 0; ends &= ends - 1) {
                    const int j = std::countr_zero(ends);
                    CheckWritten(in[i + j], LoadAt<T, Swap>(o + static_cast<size_t>(j) * sizeof(T)), *check,
                                 check->changes);
                }
            }
        }
        if constexpr (Check) check->changes.rounded += LaneSum(changed) + kept;
        return i;
    }
}

// The integer types wider than a 32-bit truncation holds: unsigned 32-bit, signed and
// unsigned 64-bit.
template <class T>
constexpr bool kWide = std::is_same_v<T, uint32_t> || std::is_same_v<T, int64_t> || std::is_same_v<T, uint64_t>;

// Four doubles, integral or infinite (not NaN), truncated to 64-bit integers from their bits:
// the mantissa shifted into place, the sign applied. Magnitudes from 2^64 on give 0 (the
// caller bounds them first).
[[gnu::target("avx2")]] inline __m256i TruncateBits64(__m256d r) {
    const __m256i bits = _mm256_castpd_si256(r);
    const __m256i exponent = _mm256_and_si256(_mm256_srli_epi64(bits, 52), _mm256_set1_epi64x(0x7FF));
    const __m256i mantissa = _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi64x(0xFFFFFFFFFFFFFLL)),
                                             _mm256_set1_epi64x(0x10000000000000LL));
    // A count beyond 63 (a negative one too, taken unsigned) shifts everything out.
    const __m256i left = _mm256_sllv_epi64(mantissa, _mm256_sub_epi64(exponent, _mm256_set1_epi64x(1075)));
    const __m256i right = _mm256_srlv_epi64(mantissa, _mm256_sub_epi64(_mm256_set1_epi64x(1075), exponent));
    const __m256i magnitude = _mm256_or_si256(left, right);
    const __m256i sign = _mm256_cmpgt_epi64(_mm256_setzero_si256(), bits);
    return _mm256_sub_epi64(_mm256_xor_si256(magnitude, sign), sign);
}

// The wide types four values a step, with the results of SaturateRound<T> (Round) and
// SaturateTrunc<T> lane for lane, for a run that holds neither NaN nor -DBL_MAX (ScanAvx2's
// `clean`) under a finite scale and zero. With a check, each code is read back as a reader
// reads it (the file's pair; the shift of a file of the other sign as SettleFilePair gives it
// for these types: 2^31 for unsigned 32-bit, 2^63 for unsigned 64-bit, or none) and compared
// with its value; a step with a code at one of the type's ends is counted by the scalar rules.
// Returns the count done (a multiple of 4).
template <class T, bool Round, bool Swap>
[[gnu::target("avx2")]] int32_t PackWide(const double* in, unsigned char* out, int32_t n, double s, double z,
                                         PackCheck* check) {
    if (!std::isfinite(s) || !std::isfinite(z)) return 0;
    constexpr bool kUnsigned32 = std::is_same_v<T, uint32_t>;
    // The shifts the vector count reads codes with (others: counted by the scalar rules after).
    bool count = check != nullptr;
    double shift = 0.0;
    if (count) {
        if (kUnsigned32 && check->shift <= 0x80000000u) {
            shift = static_cast<double>(check->shift);
        } else if (std::is_same_v<T, int64_t> && check->shift == 0) {
            shift = 0.0;
        } else if (std::is_same_v<T, uint64_t> && check->shift == 0x8000000000000000u) {
            shift = 0x1p63;
        } else {
            return 0;
        }
    }
    const __m256d vs = _mm256_set1_pd(s), vz = _mm256_set1_pd(z);
    const __m256d dmax = _mm256_set1_pd(DBL_MAX), dmin = _mm256_set1_pd(-DBL_MAX);
    const __m256d half = _mm256_set1_pd(0.49999999999999994), sign = _mm256_set1_pd(-0.0);
    const __m256d bs = _mm256_set1_pd(count ? check->scale : 1.0), bz = _mm256_set1_pd(count ? check->zero : 0.0);
    const __m256d vshift = _mm256_set1_pd(shift);
    // Unsigned 64-bit samples under a scale of 1 and the zero of their form (2^63): a reader
    // takes each as the integer it stands for, the code itself, which the reals of the
    // shift and the zero would round.
    const bool codeItself = std::is_same_v<T, uint64_t> && count && check->scale == 1.0 && check->zero == shift;
    // The values whose codes lie at the type's ends (or beyond them) from here on.
    const __m256d top = _mm256_set1_pd(kUnsigned32 ? 4294967295.0 : std::is_same_v<T, int64_t> ? 0x1p63 : 0x1p64);
    const __m256d bottom = _mm256_set1_pd(std::is_same_v<T, int64_t> ? -0x1p63 : 0.0);
    __m256i changed = _mm256_setzero_si256();
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d x = _mm256_loadu_pd(in + i);
        // ClampToDoubleRange (no NaN here).
        __m256d y = _mm256_min_pd(_mm256_max_pd(_mm256_add_pd(_mm256_mul_pd(x, vs), vz), dmin), dmax);
        __m256d value;  // the code as a real (within the type's range)
        __m256d ends;
        unsigned char* o = out + static_cast<size_t>(i) * sizeof(T);
        if constexpr (kUnsigned32) {
            y = _mm256_min_pd(_mm256_max_pd(y, _mm256_setzero_pd()), top);
            const __m256d high = _mm256_and_pd(_mm256_cmp_pd(y, _mm256_set1_pd(2147483648.0), _CMP_GE_OQ),
                                               _mm256_set1_pd(2147483648.0));
            const __m256d rest = _mm256_sub_pd(y, high);  // exact
            const __m128i low = _mm256_cvttpd_epi32(Round ? _mm256_add_pd(rest, half) : rest);
            // 2^31 converts to the indefinite integer, 0x80000000: the top bit of the code.
            __m128i code = _mm_xor_si128(low, _mm256_cvttpd_epi32(high));
            value = _mm256_add_pd(_mm256_cvtepi32_pd(low), high);
            ends = _mm256_or_pd(_mm256_cmp_pd(value, _mm256_setzero_pd(), _CMP_EQ_OQ),
                                _mm256_cmp_pd(value, top, _CMP_EQ_OQ));
            if constexpr (Swap) code = _mm_shuffle_epi8(code, _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), code);
        } else {
            // Rounded as std::round rounds (the step below one half, of the value's sign), then
            // truncated.
            const __m256d r = Round ? _mm256_add_pd(y, _mm256_or_pd(half, _mm256_and_pd(y, sign))) : y;
            __m256i code = TruncateBits64(r);
            const __m256d above = _mm256_cmp_pd(r, top, _CMP_GE_OQ);
            const __m256d below = std::is_same_v<T, int64_t> ? _mm256_cmp_pd(r, bottom, _CMP_LT_OQ)
                                                             : _mm256_cmp_pd(r, _mm256_set1_pd(1.0), _CMP_LT_OQ);
            const __m256i highest = _mm256_set1_epi64x(static_cast<int64_t>(std::numeric_limits<T>::max()));
            const __m256i lowest = _mm256_set1_epi64x(static_cast<int64_t>(std::numeric_limits<T>::lowest()));
            code = _mm256_blendv_epi8(code, highest, _mm256_castpd_si256(above));
            code = _mm256_blendv_epi8(code, lowest, _mm256_castpd_si256(below));
            value = _mm256_round_pd(r, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
            ends = _mm256_or_pd(_mm256_or_pd(above, below), _mm256_cmp_pd(value, bottom, _CMP_LE_OQ));
            if constexpr (Swap)
                code = _mm256_shuffle_epi8(code, _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,
                                                                  7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), code);
        }
        if (count) {
            if (_mm256_testz_pd(ends, ends)) {
                const __m256d back =
                    codeItself ? value : _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(value, vshift), bs), bz);
                // NaN reads as no value: the ordered comparison leaves it out.
                changed = _mm256_sub_epi64(changed, _mm256_castpd_si256(_mm256_cmp_pd(back, x, _CMP_NEQ_OQ)));
            } else {
                CheckPacked<T, Swap>(in + i, o, 4, *check);
            }
        }
    }
    if (count) check->changes.rounded += LaneSum(changed);
    return i;
}

// The two pairs of minimum and maximum accumulators of the vector scans folded into one
// minimum and one maximum, lane by lane in order (so both scans give the same range).
[[gnu::target("avx2")]] inline void FoldRange(__m256d a0, __m256d a1, __m256d b0, __m256d b1, double* a, double* b) {
    alignas(32) double la[4], lb[4];
    _mm256_store_pd(la, _mm256_min_pd(a0, a1));
    _mm256_store_pd(lb, _mm256_max_pd(b0, b1));
    *a = DBL_MAX;
    *b = -DBL_MAX;
    for (int k = 0; k < 4; ++k) {
        *a = la[k] < *a ? la[k] : *a;
        *b = lb[k] > *b ? lb[k] : *b;
    }
}

// The range of a run folded into *lo and *hi; true when the run holds no NaN and no
// missing value (-DBL_MAX), so that the pack may skip the steps for them.
[[gnu::target("avx2")]] bool ScanAvx2(const double* in, int32_t n, double* lo, double* hi) {
    // min(x, acc) keeps acc when x is NaN, as the scalar comparison does.
    __m256d a0 = _mm256_set1_pd(DBL_MAX), a1 = a0, b0 = _mm256_set1_pd(-DBL_MAX), b1 = b0;
    __m256d nan = _mm256_setzero_pd();
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        PrefetchAhead(in + i, 64);  // read once: as in Real32Avx2 below
        const __m256d x0 = _mm256_loadu_pd(in + i), x1 = _mm256_loadu_pd(in + i + 4);
        a0 = _mm256_min_pd(x0, a0);
        a1 = _mm256_min_pd(x1, a1);
        b0 = _mm256_max_pd(x0, b0);
        b1 = _mm256_max_pd(x1, b1);
        // Unordered when x0 or x1 is NaN: one comparison covers both vectors.
        nan = _mm256_or_pd(nan, _mm256_cmp_pd(x0, x1, _CMP_UNORD_Q));
    }
    double a, b;
    FoldRange(a0, a1, b0, b1, &a, &b);
    bool clean = _mm256_movemask_pd(nan) == 0;
    for (; i < n; ++i) {
        a = in[i] < a ? in[i] : a;
        b = in[i] > b ? in[i] : b;
        clean = clean && in[i] == in[i];
    }
    clean = clean && a > -DBL_MAX;
    *lo = a < *lo ? a : *lo;
    *hi = b > *hi ? b : *hi;
    return clean;
}

// Whether the codes of every value from lo to hi (neither NaN) lie strictly within T's
// lowest and highest value: those of lo and hi do (the codes keep the values' order, or
// reverse it for a negative scale).
template <class T, bool Round>
bool CodesWithinEnds(double lo, double hi, double s, double z) {
    if constexpr (!kNarrowsThroughInt32<T>) {
        (void)lo, (void)hi, (void)s, (void)z;
        return false;
    } else {
        for (const double x : {lo, hi}) {
            const double y = ClampToDoubleRange(x * s + z);
            const T v = Round ? SaturateRound<T>(y) : SaturateTrunc<T>(y);
            if (v == std::numeric_limits<T>::lowest() || v == std::numeric_limits<T>::max()) return false;
        }
        return true;
    }
}

// The vector part of a counted run (`clean`: it holds neither NaN nor -DBL_MAX; lo and hi:
// its range).
template <class T, bool Round, bool Swap, bool Given>
[[gnu::target("avx2")]] int32_t PackCounted(const double* in, unsigned char* out, int32_t n, double s, double z,
                                            bool clean, double lo, double hi, PackCheck* check) {
    if (clean && CodesWithinEnds<T, Round>(lo, hi, s, z))
        return PackVector<T, Round, Swap, true, kCountInside, Given>(in, out, n, s, z, check);
    if (clean) return PackVector<T, Round, Swap, true, kCountEnds, Given>(in, out, n, s, z, check);
    return PackVector<T, Round, Swap, false, kCountEnds, Given>(in, out, n, s, z, check);
}

// True when the run holds neither NaN nor -DBL_MAX (ScanAvx2's `clean`).
template <class T, bool Round, bool Swap>
[[gnu::target("avx2")]] bool PackAvx2(const double* in, unsigned char* out, int32_t n, double s,
                                      double z, double* lo, double* hi, PackCheck* check) {
    const bool clean = ScanAvx2(in, n, lo, hi);
    int32_t done;
    if constexpr (kWide<T>) {
        // (What the vector loop leaves, a run with NaN or -DBL_MAX too, the scalar loop does.)
        done = clean ? PackWide<T, Round, Swap>(in, out, n, s, z, check) : 0;
    } else if (check != nullptr) {
        if (sizeof(T) <= 2 && check->givenScale != 0.0)
            done = PackCounted<T, Round, Swap, sizeof(T) <= 2>(in, out, n, s, z, clean, *lo, *hi, check);
        else
            done = PackCounted<T, Round, Swap, false>(in, out, n, s, z, clean, *lo, *hi, check);
    } else {
        done = clean ? PackVector<T, Round, Swap, true, kCountNone>(in, out, n, s, z, nullptr)
                     : PackVector<T, Round, Swap, false, kCountNone>(in, out, n, s, z, nullptr);
    }
    PackLoop<T, Round, Swap>(in + done, out + static_cast<size_t>(done) * sizeof(T), n - done, s,
                             z, check);
    return clean;
}
template <class T, bool Round, bool Swap>
void PackBase(const double* in, unsigned char* out, int32_t n, double s, double z, double* lo,
              double* hi, PackCheck* check) {
    ScanLoop(in, n, lo, hi);
    PackLoop<T, Round, Swap>(in, out, n, s, z, check);
}

// 64-bit reals to 32-bit reals: finite values bounded at +-FLT_MAX (infinities and NaN
// pass), rounded to nearest.
template <bool Swap>
ORVA_INLINE void Real32Loop(const double* __restrict in, unsigned char* __restrict out, int32_t n,
                            PackCheck* check = nullptr) {
    for (int32_t i = 0; i < n; ++i) {
        float v = BoundRealResultToFloat(in[i], in[i]);
        if (check != nullptr) CheckWritten(in[i], v, *check, check->changes);
        if constexpr (Swap) v = ByteReverse(v);
        StoreAt<float>(out + static_cast<size_t>(i) * 4, v);
    }
}

// 64-bit reals narrowed to 32-bit reals eight at a time; with `Scan` the range of the
// values is taken from the same loads as ScanAvx2 takes it (its accumulators and their
// reduction, so the same range bit for bit), so that the values cross the memory bus once,
// and the result tells whether the run holds neither NaN nor -DBL_MAX (ScanAvx2's `clean`).
// Where asking ahead pays (kernel::gAsksAhead) the input is asked for ahead, non-temporally:
// it is read once. With `Check` (for a file whose pair is 1 and 0, and with Scan) each 32-bit
// real is compared with the value it was made of: one that differs is rounded, or
// underflowed where it is 0 (a bound finite value stays finite). A run with samples without
// data (-DBL_MAX, where it marks them) is counted again value by value.
template <bool Swap, bool Scan, bool Check = false>
[[gnu::target("avx2")]] bool Real32Avx2(const double* in, unsigned char* out, int32_t n,
                                        double* lo = nullptr, double* hi = nullptr,
                                        PackCheck* check = nullptr) {
    static_assert(Scan || !Check);
    // max(lo, y) and min(hi, y) give back y when it is NaN, as the scalar bounds do.
    const __m256d flo = _mm256_set1_pd(-static_cast<double>(FLT_MAX));
    const __m256d fhi = _mm256_set1_pd(static_cast<double>(FLT_MAX));
    const __m256d sign = _mm256_set1_pd(-0.0), dmax = _mm256_set1_pd(DBL_MAX);
    const __m256i swap32 = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3,
                                            2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    const __m256d zero = _mm256_setzero_pd();
    __m256i changed = _mm256_setzero_si256(), under = _mm256_setzero_si256();
    __m256d a0 = _mm256_set1_pd(DBL_MAX), a1 = a0, b0 = _mm256_set1_pd(-DBL_MAX), b1 = b0;
    __m256d nan = _mm256_setzero_pd();
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        PrefetchAhead(in + i, 64);
        const __m256d x0 = _mm256_loadu_pd(in + i), x1 = _mm256_loadu_pd(in + i + 4);
        if constexpr (Scan) {
            a0 = _mm256_min_pd(x0, a0);
            a1 = _mm256_min_pd(x1, a1);
            b0 = _mm256_max_pd(x0, b0);
            b1 = _mm256_max_pd(x1, b1);
            nan = _mm256_or_pd(nan, _mm256_cmp_pd(x0, x1, _CMP_UNORD_Q));
        }
        // Infinities are kept: the bounds are for finite values.
        const __m256d c0 = _mm256_blendv_pd(_mm256_min_pd(fhi, _mm256_max_pd(flo, x0)), x0,
                                            _mm256_cmp_pd(_mm256_andnot_pd(sign, x0), dmax, _CMP_GT_OQ));
        const __m256d c1 = _mm256_blendv_pd(_mm256_min_pd(fhi, _mm256_max_pd(flo, x1)), x1,
                                            _mm256_cmp_pd(_mm256_andnot_pd(sign, x1), dmax, _CMP_GT_OQ));
        const __m128 f0 = _mm256_cvtpd_ps(c0), f1 = _mm256_cvtpd_ps(c1);
        if constexpr (Check) {
            // NaN reads as no value: the ordered comparison leaves it out.
            const __m256d back0 = _mm256_cvtps_pd(f0), back1 = _mm256_cvtps_pd(f1);
            const __m256d d0 = _mm256_cmp_pd(back0, x0, _CMP_NEQ_OQ);
            const __m256d d1 = _mm256_cmp_pd(back1, x1, _CMP_NEQ_OQ);
            changed = _mm256_sub_epi64(changed, _mm256_castpd_si256(d0));
            changed = _mm256_sub_epi64(changed, _mm256_castpd_si256(d1));
            under = _mm256_sub_epi64(under, _mm256_castpd_si256(_mm256_and_pd(d0, _mm256_cmp_pd(back0, zero, _CMP_EQ_OQ))));
            under = _mm256_sub_epi64(under, _mm256_castpd_si256(_mm256_and_pd(d1, _mm256_cmp_pd(back1, zero, _CMP_EQ_OQ))));
        }
        __m256i v = _mm256_castps_si256(_mm256_set_m128(f1, f0));
        if constexpr (Swap) v = _mm256_shuffle_epi8(v, swap32);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + static_cast<size_t>(i) * 4), v);
    }
    bool clean = false;
    if constexpr (Scan) {
        double a, b;
        FoldRange(a0, a1, b0, b1, &a, &b);
        if constexpr (Check) {
            // (-inf hides whether -DBL_MAX is there too.)
            if (check->marker && a <= -DBL_MAX) {
                CheckPacked<float, Swap>(in, out, i, *check);
            } else {
                const uint64_t u = LaneSum(under);
                check->changes.rounded += LaneSum(changed) - u;
                check->changes.underflowed += u;
            }
        }
        clean = _mm256_movemask_pd(nan) == 0;
        for (int32_t k = i; k < n; ++k) clean = clean && in[k] == in[k];
        ScanLoop(in + i, n - i, &a, &b);
        clean = clean && a > -DBL_MAX;
        *lo = a < *lo ? a : *lo;
        *hi = b > *hi ? b : *hi;
    }
    Real32Loop<Swap>(in + i, out + static_cast<size_t>(i) * 4, n - i, check);
    return clean;
}

}  // namespace

void PackReal32(const double* in, unsigned char* out, int32_t count, bool swap) {
    if (count <= 0) return;
    if (CpuHasAvx2()) {
        swap ? Real32Avx2<true, false>(in, out, count) : Real32Avx2<false, false>(in, out, count);
    } else {
        swap ? Real32Loop<true>(in, out, count) : Real32Loop<false>(in, out, count);
    }
}

void ScanSkippingMissing(const double* in, int32_t count, MinMaxPair* pair, PackTally* tally) {
    double a = pair->minimum, b = pair->maximum;
    const bool marker = tally == nullptr || tally->marker;
    bool negative = false, positive = false, lowest = false;
    for (int32_t i = 0; i < count; ++i) {
        const double x = in[i];
        if (!std::isfinite(x)) {
            negative |= x < 0;
            positive |= x > 0;
            continue;
        }
        if (x == -DBL_MAX) {
            lowest = true;
            if (marker) continue;
        }
        a = x < a ? x : a;
        b = x > b ? x : b;
    }
    pair->minimum = a;
    pair->maximum = b;
    if (tally != nullptr) {
        tally->negativeInfinity |= negative;
        tally->positiveInfinity |= positive;
        tally->lowest |= lowest;
    }
}

namespace {

// Runs that fit the first-level cache: `run` (first value, count, range) scans and
// packs each, so that the pack pass reads what the scan just read, and tells whether it
// knows the run to hold neither NaN nor -DBL_MAX; the range of a run with an infinity or
// a missing value is taken again without them.
template <class RunFn>
ORVA_INLINE void PackRuns(const double* in, int32_t count, MinMaxPair* pair, PackTally* tally, RunFn run) {
    constexpr int32_t kRun = 2048;
    bool none = true;
    for (int32_t done = 0; done < count; done += kRun) {
        const int32_t n = count - done < kRun ? count - done : kRun;
        double lo = pair->minimum, hi = pair->maximum;
        none = run(done, n, &lo, &hi) && none;
        if (std::isinf(lo) || std::isinf(hi) || lo == -DBL_MAX) {
            // An infinity or a missing value: the run is scanned again without them.
            ScanSkippingMissing(in + done, n, pair, tally);
        } else {
            pair->minimum = lo;
            pair->maximum = hi;
        }
    }
    if (tally != nullptr) tally->noneMissing = none;
}

// Whether every code of T reads as a finite value under the check's pair (the reading is
// monotone in the code: its two ends tell), and, for 8- and 16-bit codes, whether the pairs
// are read in 32-bit reals throughout, as the vector count reads them.
template <class T>
bool EveryCodeReadsFinite(const PackCheck& k) {
    if (sizeof(T) <= 2 && (!SingleReals(k.scale, k.zero) || !SingleReals(k.givenScale, k.givenZero))) return false;
    for (const T v : {std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max()}) {
        const double code = static_cast<double>(static_cast<int64_t>(static_cast<uint64_t>(v) - k.shift));
        const double back = sizeof(T) <= 2 ? ReadSingle(code, k.scale, k.zero) : code * k.scale + k.zero;
        if (!std::isfinite(back)) return false;
    }
    return true;
}

template <class T, bool Round, bool Swap>
void PackSamples(const double* in, unsigned char* out, int32_t count, double scale, double zero,
                MinMaxPair* pair, PackTally* tally, PackCheck* check) {
    if (count <= 0) return;
    const bool avx2 = CpuHasAvx2();
    // The vector count needs codes that read as numbers; otherwise the values are counted
    // one by one once packed.
    PackCheck* during = check != nullptr && EveryCodeReadsFinite<T>(*check) ? check : nullptr;
    PackRuns(in, count, pair, tally, [&](int32_t done, int32_t n, double* lo, double* hi) {
        unsigned char* o = out + static_cast<size_t>(done) * sizeof(T);
        bool clean = false;  // the scalar scan does not look
        if (avx2)
            clean = PackAvx2<T, Round, Swap>(in + done, o, n, scale, zero, lo, hi, during);
        else
            PackBase<T, Round, Swap>(in + done, o, n, scale, zero, lo, hi, during);
        if (check != nullptr && during == nullptr) CheckPacked<T, Swap>(in + done, o, n, *check);
        return clean;
    });
}

template <bool Swap>
void Real32Kernel(const double* in, unsigned char* out, int32_t count, MinMaxPair* pair, PackTally* tally,
                  PackCheck* check) {
    if (count <= 0) return;
    const bool avx2 = CpuHasAvx2();
    // The vector count reads the 32-bit reals as they are: for a pair of 1 and 0.
    PackCheck* during = check != nullptr && check->scale == 1.0 && check->zero == 0.0 ? check : nullptr;
    PackRuns(in, count, pair, tally, [&](int32_t done, int32_t n, double* lo, double* hi) {
        unsigned char* o = out + static_cast<size_t>(done) * 4;
        bool clean = false;  // the scalar scan does not look
        if (avx2) {
            if (during != nullptr)
                clean = Real32Avx2<Swap, true, true>(in + done, o, n, lo, hi, during);
            else
                clean = Real32Avx2<Swap, true>(in + done, o, n, lo, hi);
        } else {
            ScanLoop(in + done, n, lo, hi);
            Real32Loop<Swap>(in + done, o, n, during);
        }
        if (check != nullptr && during == nullptr) CheckPacked<float, Swap>(in + done, o, n, *check);
        return clean;
    });
}

// Four real samples at p widened to doubles (their bytes reversed first with Swap).
template <class T, bool Swap>
[[gnu::target("avx2")]] inline __m256d LoadReals(const unsigned char* p) {
    if constexpr (sizeof(T) == 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if constexpr (Swap) v = _mm_shuffle_epi8(v, _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
        return _mm256_cvtps_pd(_mm_castsi128_ps(v));
    } else {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        if constexpr (Swap)
            v = _mm256_shuffle_epi8(v, _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6,
                                                         5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8));
        return _mm256_castsi256_pd(v);
    }
}

// The scalar rules for the samples i0..i1 (CheckWritten), and the extremes of the finite
// samples of values.
template <class T, bool Swap>
void CheckRealsScalar(const double* given, const unsigned char* written, int32_t i0, int32_t i1,
                      PackCheck& check, double* low, double* high) {
    for (int32_t i = i0; i < i1; ++i) {
        const T v = LoadAt<T, Swap>(written + static_cast<size_t>(i) * sizeof(T));
        if (!CheckWritten(given[i], v, check, check.changes)) continue;
        *low = v < *low ? v : *low;
        *high = v > *high ? v : *high;
    }
}

// Sixteen values a step. Where every value is finite (and no sample without data) and every
// sample finite, a value that reads otherwise than it was given is rounded, unless it reads
// as 0 or beyond the reals; a step with anything else is counted by the scalar rules.
template <class T, bool Swap>
[[gnu::target("avx2")]] void CheckRealsAvx2(const double* given, const unsigned char* written, int32_t n,
                                            PackCheck& check, double* low, double* high) {
    // 32-bit reals read in 32-bit arithmetic (ReadReal): here only where the whole pair is
    // applied so; otherwise by the scalar rules.
    if (std::is_same_v<T, float> && !SingleReals(check.scale, check.zero)) {
        CheckRealsScalar<T, Swap>(given, written, 0, n, check, low, high);
        return;
    }
    const __m256d sign = _mm256_set1_pd(-0.0), dmax = _mm256_set1_pd(DBL_MAX);
    const __m256d bs = _mm256_set1_pd(check.scale), bz = _mm256_set1_pd(check.zero);
    const __m128 fs = _mm_set1_ps(static_cast<float>(check.scale)), fz = _mm_set1_ps(static_cast<float>(check.zero));
    const __m256d zero = _mm256_setzero_pd();
    // No value equals NaN: without the marker no value is one (NaN is not finite anyway).
    const __m256d missing =
        _mm256_set1_pd(check.marker ? -DBL_MAX : std::numeric_limits<double>::quiet_NaN());
    __m256d lo = _mm256_set1_pd(std::numeric_limits<double>::infinity()), hi = _mm256_sub_pd(zero, lo);
    __m256i changed = _mm256_setzero_si256();
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m256d odd = zero, lo16 = lo, hi16 = hi;
        __m256i step = _mm256_setzero_si256();
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            const __m256d p = _mm256_loadu_pd(given + i + 4 * k);
            const __m256d w = LoadReals<T, Swap>(written + static_cast<size_t>(i + 4 * k) * sizeof(T));
            const __m256d back =
                std::is_same_v<T, float>
                    ? _mm256_cvtps_pd(_mm_add_ps(_mm_mul_ps(_mm256_cvtpd_ps(w), fs), fz))
                    : _mm256_add_pd(_mm256_mul_pd(w, bs), bz);
            const __m256d differs = _mm256_cmp_pd(back, p, _CMP_NEQ_OQ);
            // Not finite (NaN too), a sample without data, or a difference read as 0 or beyond
            // the reals: for the scalar rules.
            odd = _mm256_or_pd(odd, _mm256_cmp_pd(_mm256_andnot_pd(sign, p), dmax, _CMP_NLE_UQ));
            odd = _mm256_or_pd(odd, _mm256_cmp_pd(_mm256_andnot_pd(sign, w), dmax, _CMP_NLE_UQ));
            odd = _mm256_or_pd(odd, _mm256_cmp_pd(p, missing, _CMP_EQ_OQ));
            odd = _mm256_or_pd(odd, _mm256_and_pd(differs, _mm256_cmp_pd(back, zero, _CMP_EQ_OQ)));
            odd = _mm256_or_pd(odd, _mm256_cmp_pd(_mm256_andnot_pd(sign, back), dmax, _CMP_NLE_UQ));
            lo16 = _mm256_min_pd(w, lo16);
            hi16 = _mm256_max_pd(w, hi16);
            step = _mm256_sub_epi64(step, _mm256_castpd_si256(differs));
        }
        if (_mm256_testz_pd(odd, odd)) {
            changed = _mm256_add_epi64(changed, step);
            lo = lo16;
            hi = hi16;
        } else {
            CheckRealsScalar<T, Swap>(given, written, i, i + 16, check, low, high);
        }
    }
    check.changes.rounded += LaneSum(changed);
    alignas(32) double l[4], h[4];
    _mm256_store_pd(l, lo);
    _mm256_store_pd(h, hi);
    for (int k = 0; k < 4; ++k) {
        *low = l[k] < *low ? l[k] : *low;
        *high = h[k] > *high ? h[k] : *high;
    }
    CheckRealsScalar<T, Swap>(given, written, i, n, check, low, high);
}

template <class T, bool Swap>
void CheckRealsOf(const double* given, const unsigned char* written, int32_t n, PackCheck& check,
                  double* low, double* high) {
    if (CpuHasAvx2())
        CheckRealsAvx2<T, Swap>(given, written, n, check, low, high);
    else
        CheckRealsScalar<T, Swap>(given, written, 0, n, check, low, high);
}

}  // namespace

void CheckReals(const double* given, const unsigned char* written, int32_t count, bool single, bool swap,
                PackCheck* check, double* low, double* high) {
    if (count <= 0) return;
    if (single)
        swap ? CheckRealsOf<float, true>(given, written, count, *check, low, high)
             : CheckRealsOf<float, false>(given, written, count, *check, low, high);
    else
        swap ? CheckRealsOf<double, true>(given, written, count, *check, low, high)
             : CheckRealsOf<double, false>(given, written, count, *check, low, high);
}

namespace {

// Scaled real output (stored = x * s + z, as the in-place scaling of 64-bit reals makes it:
// -DBL_MAX, the missing value, kept; a finite value bounded at +-DBL_MAX, an infinity or NaN
// as the product gives it), then, for 32-bit reals, narrowed as the plain conversion narrows
// (finite values bounded at +-FLT_MAX, rounded to nearest; infinities and NaN kept).
template <class T, bool Swap>
ORVA_INLINE void ScaledRealLoop(const double* __restrict in, unsigned char* __restrict out, int32_t n, double s,
                                double z) {
    for (int32_t i = 0; i < n; ++i) {
        const double x = in[i];
        const double y = x == -DBL_MAX ? x : BoundRealResult(x, x * s + z);
        T v;
        if constexpr (std::is_same_v<T, float>) v = BoundRealResultToFloat(y, y);
        else v = y;
        if constexpr (Swap) v = ByteReverse(v);
        StoreAt<T>(out + static_cast<size_t>(i) * sizeof(T), v);
    }
}

// Four values as ScaledRealLoop stores them, before the narrowing (which the conversion to
// float does for 32-bit reals): max(lo, t) and min(hi, t) give back t when it is NaN.
template <class T>
[[gnu::target("avx2")]] inline __m256d ScaledReal4(__m256d x, __m256d vs, __m256d vz) {
    const __m256d sign = _mm256_set1_pd(-0.0), dmax = _mm256_set1_pd(DBL_MAX), dmin = _mm256_set1_pd(-DBL_MAX);
    const __m256d low = _mm256_set1_pd(std::is_same_v<T, float> ? -static_cast<double>(FLT_MAX) : -DBL_MAX);
    const __m256d high = _mm256_set1_pd(std::is_same_v<T, float> ? static_cast<double>(FLT_MAX) : DBL_MAX);
    const __m256d t = _mm256_add_pd(_mm256_mul_pd(x, vs), vz);
    // An infinite (or NaN) value keeps what the product gives; the missing value is kept.
    const __m256d y = _mm256_blendv_pd(_mm256_min_pd(high, _mm256_max_pd(low, t)), t,
                                       _mm256_cmp_pd(_mm256_andnot_pd(sign, x), dmax, _CMP_GT_OQ));
    return _mm256_blendv_pd(y, low, _mm256_cmp_pd(x, dmin, _CMP_EQ_OQ));
}

// The same eight values a step, with the range of the values (unscaled) taken from the same
// loads as ScanAvx2 takes it; true when the run holds neither NaN nor -DBL_MAX.
template <class T, bool Swap>
[[gnu::target("avx2")]] bool ScaledRealAvx2(const double* in, unsigned char* out, int32_t n, double s, double z,
                                            double* lo, double* hi) {
    const __m256d vs = _mm256_set1_pd(s), vz = _mm256_set1_pd(z);
    __m256d a0 = _mm256_set1_pd(DBL_MAX), a1 = a0, b0 = _mm256_set1_pd(-DBL_MAX), b1 = b0;
    __m256d nan = _mm256_setzero_pd();
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        PrefetchAhead(in + i, 64);
        const __m256d x0 = _mm256_loadu_pd(in + i), x1 = _mm256_loadu_pd(in + i + 4);
        a0 = _mm256_min_pd(x0, a0);
        a1 = _mm256_min_pd(x1, a1);
        b0 = _mm256_max_pd(x0, b0);
        b1 = _mm256_max_pd(x1, b1);
        nan = _mm256_or_pd(nan, _mm256_cmp_pd(x0, x1, _CMP_UNORD_Q));
        const __m256d y0 = ScaledReal4<T>(x0, vs, vz), y1 = ScaledReal4<T>(x1, vs, vz);
        unsigned char* o = out + static_cast<size_t>(i) * sizeof(T);
        if constexpr (std::is_same_v<T, float>) {
            __m256i v = _mm256_castps_si256(_mm256_set_m128(_mm256_cvtpd_ps(y1), _mm256_cvtpd_ps(y0)));
            if constexpr (Swap)
                v = _mm256_shuffle_epi8(v, _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2,
                                                            1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), v);
        } else {
            __m256i v0 = _mm256_castpd_si256(y0), v1 = _mm256_castpd_si256(y1);
            if constexpr (Swap) {
                const __m256i order = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5,
                                                       4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
                v0 = _mm256_shuffle_epi8(v0, order);
                v1 = _mm256_shuffle_epi8(v1, order);
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), v0);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32), v1);
        }
    }
    double a, b;
    FoldRange(a0, a1, b0, b1, &a, &b);
    bool clean = _mm256_movemask_pd(nan) == 0;
    for (int32_t k = i; k < n; ++k) clean = clean && in[k] == in[k];
    ScanLoop(in + i, n - i, &a, &b);
    clean = clean && a > -DBL_MAX;
    *lo = a < *lo ? a : *lo;
    *hi = b > *hi ? b : *hi;
    ScaledRealLoop<T, Swap>(in + i, out + static_cast<size_t>(i) * sizeof(T), n - i, s, z);
    return clean;
}

template <class T, bool Swap>
void ScaledRealKernel(const double* in, unsigned char* out, int32_t count, double s, double z, MinMaxPair* pair,
                      PackTally* tally) {
    if (count <= 0) return;
    const bool avx2 = CpuHasAvx2();
    PackRuns(in, count, pair, tally, [&](int32_t done, int32_t n, double* lo, double* hi) {
        unsigned char* o = out + static_cast<size_t>(done) * sizeof(T);
        if (avx2) return ScaledRealAvx2<T, Swap>(in + done, o, n, s, z, lo, hi);
        ScanLoop(in + done, n, lo, hi);
        ScaledRealLoop<T, Swap>(in + done, o, n, s, z);
        return false;  // the scalar scan does not look
    });
}

}  // namespace

void PackRealScaledScan(const double* in, unsigned char* out, int32_t count, bool single, bool swap, double scale,
                        double zero, MinMaxPair* pair, PackTally* tally) {
    if (single)
        swap ? ScaledRealKernel<float, true>(in, out, count, scale, zero, pair, tally)
             : ScaledRealKernel<float, false>(in, out, count, scale, zero, pair, tally);
    else
        swap ? ScaledRealKernel<double, true>(in, out, count, scale, zero, pair, tally)
             : ScaledRealKernel<double, false>(in, out, count, scale, zero, pair, tally);
}

void PackReal32Scan(const double* in, unsigned char* out, int32_t count, bool swap, MinMaxPair* pair,
                    PackTally* tally, PackCheck* check) {
    swap ? Real32Kernel<true>(in, out, count, pair, tally, check)
         : Real32Kernel<false>(in, out, count, pair, tally, check);
}

namespace {

template <class T>
OutputPackFn Choose(bool round, bool swap) {
    if (round) return swap ? &PackSamples<T, true, true> : &PackSamples<T, true, false>;
    return swap ? &PackSamples<T, false, true> : &PackSamples<T, false, false>;
}

}  // namespace

OutputPackFn SelectOutputPack(ElementType type, int mode) {
    const bool round = mode != kRoundTruncate;
    const bool swap = ElementIsSwapped(type);
    switch (ElementNormalize(type) & ~kElemSwapped) {
        case kTypeI8:
            return Choose<int8_t>(round, false);
        case kTypeU8:
            return Choose<uint8_t>(round, false);
        case kTypeI16:
            return Choose<int16_t>(round, swap);
        case kTypeU16:
            return Choose<uint16_t>(round, swap);
        case kTypeI32:
            return Choose<int32_t>(round, swap);
        case kTypeU32:
            return Choose<uint32_t>(round, swap);
        case kTypeI64:
            return Choose<int64_t>(round, swap);
        case kTypeU64:
            return Choose<uint64_t>(round, swap);
        default:
            return nullptr;
    }
}

}  // namespace orva
