// Range scans, the statistics accumulator and the channel-combining read kernels over
// 4096 × 4096 samples. Each `_ref` moves the same memory as its `_ours`: a read-only
// sum over the same bytes for the scans, a memcpy of half the input + output bytes for
// the channel kernels.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "data/channel_kernels.h"
#include "data/minmax.h"

namespace {

using namespace orva;

// 4096 × 4096 = 16,777,216 samples, so one vector takes 128 MiB as doubles and 32 MiB as 16-bit
// integers. Each is far larger than any cache, so every pass is paced by memory.
constexpr size_t kSamples = size_t{4096} * 4096;

// The vector is built once, on the first call, and every later call returns the same one. The
// fixed seed gives the same values on every run. rng() % 200001 lies in 0..200000, so after
// subtracting 100000 the values run from -100000 to 100000.
const std::vector<double>& RealData() {
    static const std::vector<double> data = [] {
        std::vector<double> v(kSamples);
        std::mt19937_64 rng(1);
        // Whole values, as read from integer files: the accumulator's type test runs
        // over every value.
        for (auto& x : v) x = static_cast<double>(static_cast<int32_t>(rng() % 200001) - 100000);
        return v;
    }();
    return data;
}

// Each T gets its own static vector, built on first use from seed 2. The cast keeps each 64-bit
// draw only to T's width.
template <class T>
const std::vector<T>& IntData() {
    static const std::vector<T> data = [] {
        std::vector<T> v(kSamples);
        std::mt19937_64 rng(2);
        for (auto& x : v) x = static_cast<T>(rng());
        return v;
    }();
    return data;
}

// The fastest read-only pass over a run of bytes: a sum of its 64-bit words.
uint64_t SumWords(const void* data, size_t bytes) {
    // memcpy reads each 8-byte word without any alignment demand. A tail shorter than 8 bytes is
    // skipped: 20 bytes sums the words at 0 and 8 and ignores the last 4. Every vector here is a
    // multiple of 8 bytes long, so no byte is skipped.
    const unsigned char* p = static_cast<const unsigned char*>(data);
    uint64_t s = 0;
    // Testing i + 8 <= bytes, rather than i <= bytes - 8, cannot wrap below zero when bytes < 8.
    for (size_t i = 0; i + 8 <= bytes; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        s += w;
    }
    return s;
}

// ---- Scans ----------------------------------------------------------------------------------

template <class T>
void ScanOurs(benchmark::State& state, const std::vector<T>& v, ElementType type) {
    // The kernel is chosen once, outside the timed loop, so the choice is not part of the measured
    // cost.
    const MinMaxKernel scan = SelectMinMaxKernel(type);
    for (auto _ : state) {
        // The pair is reset to the largest finite double and its negative in every round, so
        // nothing from the previous pass carries over.
        MinMaxPair pair{1.7976931348623157e308, -1.7976931348623157e308};
        scan(v.data(), static_cast<uint32_t>(v.size()), 0, 1, &pair);
        benchmark::DoNotOptimize(pair);
    }
    // Per round this is 16,777,216 × 8 = 134,217,728 bytes for F64, and 33,554,432 bytes for I16.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(v.size() * sizeof(T)));
}

template <class T>
void ScanRef(benchmark::State& state, const std::vector<T>& v) {
    for (auto _ : state) {
        uint64_t s = SumWords(v.data(), v.size() * sizeof(T));
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(v.size() * sizeof(T)));
}

void BM_ScanF64_ours(benchmark::State& state) { ScanOurs(state, RealData(), kTypeF64); }
void BM_ScanF64_ref(benchmark::State& state) { ScanRef(state, RealData()); }
void BM_ScanI16_ours(benchmark::State& state) { ScanOurs(state, IntData<int16_t>(), kTypeI16); }
void BM_ScanI16_ref(benchmark::State& state) { ScanRef(state, IntData<int16_t>()); }

// The whole vector goes in a single kernel call. Its count, 16,777,216, fits in int32_t.
void BM_InfoReal64_ours(benchmark::State& state) {
    const std::vector<double>& v = RealData();
    for (auto _ : state) {
        DataInfo info;
        // The accumulator is started fresh each round, with the total count, before the kernel
        // adds to it.
        DataInfoStart(&info, v.size());
        InfoKernelReal64(v.data(), static_cast<int32_t>(v.size()), &info);
        benchmark::DoNotOptimize(info);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(v.size() * sizeof(double)));
}
void BM_InfoReal64_ref(benchmark::State& state) { ScanRef(state, RealData()); }

// As the Info page's pass calls it, 8192 values at a time: on the whole values above, on a
// frame of zeros (whose bulk stays unchosen) and on the values with a few +-1e20 among them.
void BM_InfoReal64Folds_ours(benchmark::State& state) {
    // Both variants are statics, built once on the first run of this benchmark and then reused.
    static const std::vector<double> zeros(kSamples, 0.0);
    static const std::vector<double> outlying = [] {
        std::vector<double> v = RealData();
        // The step of 100003 marks indices 0, 100003, 200006, … up to 16,700,501, which is 168
        // values. Even indices get +1e20 and odd ones -1e20, so the signs alternate.
        for (size_t i = 0; i < v.size(); i += 100003) v[i] = i % 2 == 0 ? 1e20 : -1e20;
        return v;
    }();
    // The argument from its registration picks the data: 0 is the whole values, 1 is the zeros, 2
    // is the values with outliers.
    const std::vector<double>& v = state.range(0) == 0 ? RealData() : state.range(0) == 1 ? zeros : outlying;
    for (auto _ : state) {
        DataInfo info;
        DataInfoStart(&info, v.size());
        // 16,777,216 / 8192 gives 2048 full calls. The min only matters for a shorter tail.
        for (size_t i = 0; i < v.size(); i += 8192)
            InfoKernelReal64(v.data() + i, static_cast<int32_t>(std::min<size_t>(8192, v.size() - i)), &info);
        benchmark::DoNotOptimize(info);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(v.size() * sizeof(double)));
}

BENCHMARK(BM_ScanF64_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanF64_ref)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanI16_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanI16_ref)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InfoReal64_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InfoReal64Folds_ours)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InfoReal64_ref)->Unit(benchmark::kMillisecond);

// ---- Channel kernels ----------------------------------------------------------------------------

// 16-bit unsigned samples, `channels` to a pixel, in summing or weighted mode.
void ChannelOurs(benchmark::State& state, uint32_t channels, int32_t mode) {
    const std::vector<uint16_t>& v = IntData<uint16_t>();
    // Leftover samples are not read: with 3 channels there are 5,592,405 pixels and 1 sample is
    // left over, while 16 channels gives 1,048,576 pixels exactly.
    const size_t pixels = v.size() / channels;
    std::vector<double> weights(channels);
    // The weights are 0.5, 0.75, 1.0, … and reach 4.25 for channel 15 of 16.
    for (uint32_t c = 0; c < channels; ++c) weights[c] = 0.5 + 0.25 * c;
    ChannelParams p;
    p.elementType = kTypeU16;
    p.elementSize = 2;
    p.channelCount = channels;
    p.mode = mode;
    p.weights = weights.data();
    p.weightCount = channels;
    ChannelKernelChoice k;
    // With no kernel for these parameters, the benchmark reports an error instead of a time.
    if (!ChannelKernelChoose(&p, &k)) {
        state.SkipWithError("no kernel");
        return;
    }
    // The output is allocated outside the loop, so only the kernel's reads and writes are timed.
    std::vector<double> out(pixels);
    for (auto _ : state) {
        k.read(v.data(), out.data(), static_cast<uint32_t>(pixels), &p);
        // Together these two calls make the written output count as observed, so the kernel call
        // cannot be dropped.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // For 3 channels this is 5,592,405 × 3 × 2 + 5,592,405 × 8 = 78,293,670 bytes per round.
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(pixels * channels * sizeof(uint16_t) + pixels * sizeof(double)));
}

// The byte count matches ChannelOurs. For 1 channel: total = 33,554,432 + 134,217,728 =
// 167,772,160. memcpy copies half of that and so reads one half and writes the other.
void ChannelRef(benchmark::State& state, uint32_t channels) {
    const size_t pixels = kSamples / channels;
    const size_t total = pixels * channels * sizeof(uint16_t) + pixels * sizeof(double);
    // Both vectors are written when they are built (src with ones, dst with zeros), so their pages
    // are touched before the timing starts.
    std::vector<unsigned char> src(total / 2, 1), dst(total / 2);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), total / 2);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    // The full total is reported, since one copy of total / 2 bytes reads and writes that many
    // bytes each.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(total));
}

void BM_ChannelSum1_ours(benchmark::State& s) { ChannelOurs(s, 1, kChannelSum); }
void BM_ChannelSum1_ref(benchmark::State& s) { ChannelRef(s, 1); }
void BM_ChannelSum3_ours(benchmark::State& s) { ChannelOurs(s, 3, kChannelSum); }
void BM_ChannelSum3_ref(benchmark::State& s) { ChannelRef(s, 3); }
void BM_ChannelSum16_ours(benchmark::State& s) { ChannelOurs(s, 16, kChannelSum); }
void BM_ChannelSum16_ref(benchmark::State& s) { ChannelRef(s, 16); }
void BM_ChannelWeighted1_ours(benchmark::State& s) { ChannelOurs(s, 1, kChannelWeighted); }
void BM_ChannelWeighted1_ref(benchmark::State& s) { ChannelRef(s, 1); }
void BM_ChannelWeighted3_ours(benchmark::State& s) { ChannelOurs(s, 3, kChannelWeighted); }
void BM_ChannelWeighted3_ref(benchmark::State& s) { ChannelRef(s, 3); }
void BM_ChannelWeighted16_ours(benchmark::State& s) { ChannelOurs(s, 16, kChannelWeighted); }
void BM_ChannelWeighted16_ref(benchmark::State& s) { ChannelRef(s, 16); }

BENCHMARK(BM_ChannelSum1_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChannelSum1_ref)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChannelSum3_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChannelSum3_ref)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChannelSum16_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChannelSum16_ref)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChannelWeighted1_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChannelWeighted1_ref)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChannelWeighted3_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChannelWeighted3_ref)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChannelWeighted16_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChannelWeighted16_ref)->Unit(benchmark::kMillisecond);

}  // namespace
