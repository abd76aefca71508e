/*
 * Accumulates minimum, maximum, sum and sum of squares of integer samples so that summary
 * statistics can be formed afterwards. For 8- and 16-bit samples, IntegerInfoFold folds any number
 * of runs into one IntegerInfo. It takes packed runs sixteen samples at a time with AVX2 when the
 * CPU has it and finishes the rest one by one. IntegerInfoFinish then re-centres the sums on the
 * first value and writes them into a DataInfo. 64-bit samples go through WideIntegerInfoFold into
 * 128-bit sums and a long double sum of squares, and WideIntegerInfoChoose turns these into mean,
 * deviation and a type wide enough for the range.
 */
#include "data/integer_info.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>

#include "data/kernel_pragmas.h"
#include "data/kernel_util.h"
#include "data/minmax.h"

namespace orva {

namespace {

enum class Kind { kI8, kU8, kI16, kU16 };

// The low seven bits must equal the 8- or 16-bit code, with the unsigned flag lying outside them;
// any other code returns false, including a combination of codes.
bool KindOf(ElementType type, Kind* kind) {
    const bool isUnsigned = (type & kElemUnsigned) != 0;
    switch (type & 0x7F) {
        case kElemInt8: *kind = isUnsigned ? Kind::kU8 : Kind::kI8; return true;
        case kElemInt16: *kind = isUnsigned ? Kind::kU16 : Kind::kI16; return true;
        default: return false;
    }
}

// Bytes are copied out so that 16-bit samples need no alignment; with swap set, 0x3412 becomes
// 0x1234 before it is read as signed or unsigned.
int64_t ValueAt(const uint8_t* p, Kind kind, bool swap) {
    switch (kind) {
        case Kind::kI8: return static_cast<int8_t>(p[0]);
        case Kind::kU8: return p[0];
        default: {
            uint16_t u;
            std::memcpy(&u, p, 2);
            if (swap) u = static_cast<uint16_t>((u >> 8) | (u << 8));
            return kind == Kind::kU16 ? int64_t{u} : int64_t{static_cast<int16_t>(u)};
        }
    }
}

// Walks count samples stride bytes apart. A square is at most 32768², which is 2^30, so it fits
// before it is widened into the 128-bit total.
void FoldScalar(const uint8_t* p, size_t count, size_t stride, Kind kind, bool swap, IntegerInfo* a) {
    for (size_t i = 0; i < count; ++i, p += stride) {
        const int64_t x = ValueAt(p, kind, swap);
        if (x < a->minimum) a->minimum = x;
        if (x > a->maximum) a->maximum = x;
        a->sum += x;
        a->squares += static_cast<unsigned __int128>(static_cast<uint64_t>(x * x));
    }
}

// Packed samples, sixteen at a time, as signed 16-bit lanes w = x - bias (bias 32768
// for unsigned 16-bit samples, else 0). Extremes in the lanes; sums of w in 32-bit
// lanes, emptied into 64 bits before they could overflow; squares in 64-bit lanes (a
// pair of squares fits 32 bits unsigned, also for two of -32768). Returns the samples
// folded; their sums are of w, which the caller moves by the bias.
ORVA_TARGET_AVX2_BEGIN
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// Adds the eight 32-bit lanes to `sum`.
inline int64_t LaneSum(__m256i lanes) {
    alignas(32) int32_t v[8];
    // The lanes are added in 64 bits, so the eight partial sums cannot overflow together.
    _mm256_store_si256(reinterpret_cast<__m256i*>(v), lanes);
    int64_t s = 0;
    for (int32_t x : v) s += x;
    return s;
}

size_t FoldPackedAvx2(const uint8_t* p, size_t count, Kind kind, bool swap, int64_t* lo,
                                              int64_t* hi, int64_t* sumW, unsigned __int128* squaresW) {
    // Only whole blocks of sixteen are folded; the remaining count mod 16, or a run shorter than
    // sixteen, is left to FoldScalar through the returned count.
    const size_t blocks = count / 16;
    if (blocks == 0) return 0;
    const bool wide = kind == Kind::kI16 || kind == Kind::kU16;
    const __m256i ones = _mm256_set1_epi16(1);
    // XOR with 0x8000 turns an unsigned sample u into the signed lane u - 32768: 0 becomes -32768
    // and 65535 becomes 32767.
    const __m256i flip = _mm256_set1_epi16(static_cast<int16_t>(0x8000));
    // Exchanges the two bytes of every 16-bit lane, for byte-swapped samples.
    const __m256i order = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4,
                                           7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    // The extremes start at the opposite ends of the 16-bit range so that the first block replaces
    // them.
    __m256i vlo = _mm256_set1_epi16(INT16_MAX), vhi = _mm256_set1_epi16(INT16_MIN);
    __m256i s32 = _mm256_setzero_si256(), q0 = _mm256_setzero_si256(), q1 = _mm256_setzero_si256();
    int64_t sum = 0;
    // 2 x 32768 at most per lane and step: 16384 steps stay below 2^31.
    constexpr size_t kFlush = 16384;
    for (size_t b = 0; b < blocks; ++b) {
        __m256i v;
        if (wide) {
            // A block of 16-bit samples takes 32 bytes. A block of 8-bit samples takes 16 bytes,
            // widened to 16-bit lanes by sign or zero extension.
            v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + b * 32));
            if (swap) v = _mm256_shuffle_epi8(v, order);
            if (kind == Kind::kU16) v = _mm256_xor_si256(v, flip);
        } else {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + b * 16));
            v = kind == Kind::kI8 ? _mm256_cvtepi8_epi16(bytes) : _mm256_cvtepu8_epi16(bytes);
        }
        vlo = _mm256_min_epi16(vlo, v);
        vhi = _mm256_max_epi16(vhi, v);
        // Multiplying by ones and adding neighbours leaves eight 32-bit sums of adjacent lane
        // pairs.
        s32 = _mm256_add_epi32(s32, _mm256_madd_epi16(v, ones));
        const __m256i sq = _mm256_madd_epi16(v, v);
        // The low and high halves of the eight pair sums of squares feed two sets of four 64-bit
        // totals.
        q0 = _mm256_add_epi64(q0, _mm256_cvtepu32_epi64(_mm256_castsi256_si128(sq)));
        q1 = _mm256_add_epi64(q1, _mm256_cvtepu32_epi64(_mm256_extracti128_si256(sq, 1)));
        if ((b + 1) % kFlush == 0) {
            sum += LaneSum(s32);
            s32 = _mm256_setzero_si256();
        }
    }
    sum += LaneSum(s32);
    alignas(32) int16_t l[16], h[16];
    alignas(32) uint64_t s0[4], s1[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(l), vlo);
    _mm256_store_si256(reinterpret_cast<__m256i*>(h), vhi);
    _mm256_store_si256(reinterpret_cast<__m256i*>(s0), q0);
    _mm256_store_si256(reinterpret_cast<__m256i*>(s1), q1);
    int64_t mn = INT16_MAX, mx = INT16_MIN;
    // Reduces the sixteen lane extremes to one minimum and one maximum.
    for (int j = 0; j < 16; ++j) {
        if (l[j] < mn) mn = l[j];
        if (h[j] > mx) mx = h[j];
    }
    unsigned __int128 squares = 0;
    for (int j = 0; j < 4; ++j) squares += static_cast<unsigned __int128>(s0[j]) + s1[j];
    *lo = mn;
    *hi = mx;
    *sumW = sum;
    *squaresW = squares;
    return blocks * 16;
}

#pragma GCC diagnostic pop
ORVA_TARGET_END

}  // namespace

bool IntegerInfoTakes(ElementType type) {
    Kind kind;
    return KindOf(type, &kind);
}

void IntegerInfoFold(const void* source, size_t count, size_t stride, ElementType type, IntegerInfo* info) {
    Kind kind;
    if (source == nullptr || info == nullptr || count == 0 || !KindOf(type, &kind)) return;
    const uint8_t* p = static_cast<const uint8_t*>(source);
    const bool swap = (type & kElemSwapped) != 0;
    const size_t size = (kind == Kind::kI16 || kind == Kind::kU16) ? 2 : 1;
    // The first sample is recorded only on the record's first fold, before either path runs.
    if (info->count == 0) info->first = ValueAt(p, kind, swap);
    size_t done = 0;
    // The vector path needs packed samples (stride equal to the sample size) and a CPU with AVX2;
    // otherwise every sample goes through FoldScalar.
    if (stride == size && kernel::CpuHasAvx2()) {
        int64_t lo = 0, hi = 0, sumW = 0;
        unsigned __int128 squaresW = 0;
        done = FoldPackedAvx2(p, count, kind, swap, &lo, &hi, &sumW, &squaresW);
        if (done > 0) {
            // Back from w to x = w + bias: sum + n bias, squares + 2 bias sum + n bias^2.
            const int64_t bias = kind == Kind::kU16 ? 32768 : 0;
            const int64_t n = static_cast<int64_t>(done);
            if (lo + bias < info->minimum) info->minimum = lo + bias;
            if (hi + bias > info->maximum) info->maximum = hi + bias;
            info->sum += sumW + n * bias;
            const __int128 moved = static_cast<__int128>(squaresW) + static_cast<__int128>(2 * bias) * sumW +
                                   static_cast<__int128>(n) * bias * bias;
            info->squares += static_cast<unsigned __int128>(moved);
        }
    }
    // The remainder, or everything when the vector path did not run, continues from the first
    // unfolded sample.
    FoldScalar(p + done * stride, count - done, stride, kind, swap, info);
    info->count += count;
}

void IntegerInfoFinish(const IntegerInfo& info, DataInfo* out) {
    if (out == nullptr || info.count == 0) return;
    // The real accumulator takes its sums about the first value (0 stays 0).
    const int64_t shift = info.first;
    const __int128 n = static_cast<__int128>(info.count);
    // Example: for values 5 and 7 with first 5, the sum 12 becomes 2 and the squares 74 become 74
    // - 120 + 50 = 4, the squares of 0 and 2.
    const __int128 sum = static_cast<__int128>(info.sum) - n * shift;
    const __int128 squares = static_cast<__int128>(info.squares) - 2 * static_cast<__int128>(shift) * info.sum +
                             n * shift * shift;
    // The factor comes from the output record and scales the sum once and the squares twice.
    const double factor = DataInfoFactor(*out);
    DataInfoShift(*out) = static_cast<double>(shift);
    out->minimum = static_cast<double>(info.minimum);
    out->maximum = static_cast<double>(info.maximum);
    out->count = static_cast<int64_t>(info.count);
    out->sum = static_cast<double>(sum) * factor;
    out->sumSquares = static_cast<double>(squares) * factor * factor;
}

// Accepts only a scale of exactly 1 and a whole zero within ±2^64; NaN and infinity fail the
// magnitude test. The whole value is written only when a pointer is given.
bool WholeZero(double scale, double zero, __int128* whole) {
    if (scale != 1.0 || !(std::fabs(zero) <= 0x1p64) || zero != std::floor(zero)) return false;
    if (whole != nullptr) *whole = static_cast<__int128>(zero);
    return true;
}

// Takes only the 64-bit integer code in the low seven bits, signed or unsigned.
bool WideIntegerInfoTakes(ElementType type) { return (type & 0x7F) == kElemInt64; }

void WideIntegerInfoFold(const void* source, size_t count, size_t stride, ElementType type, WideIntegerInfo* info) {
    if (source == nullptr || info == nullptr || count == 0 || !WideIntegerInfoTakes(type)) return;
    const uint8_t* p = static_cast<const uint8_t*>(source);
    const bool swap = (type & kElemSwapped) != 0, isUnsigned = (type & kElemUnsigned) != 0;
    for (size_t i = 0; i < count; ++i, p += stride) {
        uint64_t bits;
        std::memcpy(&bits, p, 8);
        if (swap) bits = __builtin_bswap64(bits);
        // Widening to 128 bits holds both the unsigned range and negative signed values, so
        // minimum, maximum and sum compare and add without overflow.
        const __int128 x = isUnsigned ? static_cast<__int128>(bits) : static_cast<__int128>(static_cast<int64_t>(bits));
        // The first sample of the first fold seeds first, minimum and maximum; later samples only
        // compare.
        if (info->count == 0 && i == 0) {
            info->first = info->minimum = info->maximum = x;
        } else {
            if (x < info->minimum) info->minimum = x;
            if (x > info->maximum) info->maximum = x;
        }
        info->sum += x;
        // Squares are taken about the first value, in long double, which keeps them small when
        // samples cluster far from zero.
        const long double d = static_cast<long double>(x - info->first);
        info->squares += d * d;
    }
    info->count += count;
}

bool WideIntegerInfoChoose(const WideIntegerInfo& info, DataInfo* out) {
    if (out == nullptr || info.count == 0) return false;
    using Wide = long double;
    const __int128 n = static_cast<__int128>(info.count);
    // About m, the mean cut toward zero, the sum of the distances is exact (below n in size)
    // and their squares come from those about the first value.
    const __int128 m = info.sum / n;
    const Wide d = static_cast<Wide>(m - info.first);
    const Wide fromFirst = static_cast<Wide>(info.sum - n * info.first);
    // Example: for samples 1, 2 and 4 with first 1, the sum is 7, n is 3 and m is 2; the squares
    // about the first are 10, d is 1 and fromFirst is 4. The squares about m are then 10 - 8 + 3 =
    // 5, and s = 1.
    const Wide squares = info.squares - 2.0L * d * fromFirst + static_cast<Wide>(n) * d * d;
    const Wide s = static_cast<Wide>(info.sum - n * m);
    const Wide count = static_cast<Wide>(n);
    Wide deviation = 0.0L;
    if (info.minimum == info.maximum || info.count == 1) {
        deviation = 0.0L;
    } else if (info.count == 2) {
        deviation = static_cast<Wide>(info.maximum - info.minimum) / 2.0L;  // as the reals' record has it
    } else {
        // Subtracting s²/n corrects for m not being the exact mean; in the example, (5 - 1/3) / 2
        // gives 7/3 and a deviation near 1.528.
        const Wide variance = (squares - s * s / count) / (count - 1.0L);
        deviation = variance > 0.0L ? std::sqrt(variance) : 0.0L;
    }
    out->minimum = static_cast<double>(info.minimum);
    out->maximum = static_cast<double>(info.maximum);
    out->count = static_cast<int64_t>(info.count);
    // The sum field receives the mean m + s/n and the sumSquares field receives the deviation;
    // total keeps the raw sum.
    out->sum = static_cast<double>(static_cast<Wide>(m) + s / count);
    out->sumSquares = static_cast<double>(deviation);
    out->total = static_cast<double>(info.sum);
    const unsigned __int128 range = static_cast<unsigned __int128>(info.maximum - info.minimum);
    // Ranges that fit in 32 bits go to MinTypeForValue. Wider ones become 64-bit integers with as
    // many bits as the range needs, so a range of 2^40 gives 64 - 23 = 41 bits.
    if (range <= 0xFFFFFFFFu) {
        MinTypeForValue(&out->sampleType, static_cast<double>(range));
    } else {
        out->sampleType.type = kElemInt64;
        out->sampleType.bits = static_cast<uint32_t>(64 - __builtin_clzll(static_cast<uint64_t>(range)));
    }
    return true;
}

}  // namespace orva
