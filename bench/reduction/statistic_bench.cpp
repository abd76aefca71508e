// The region statistic of a statistic circle of diameter 2000 on a 4096 x 4096
// frame of 64-bit reals (normal noise and a few hundred stars), one channel,
// default options, the frame already pulled and every buffer warm: the whole
// kernel call (gather, both moment passes, median, histogram, mode, FWHM,
// threshold radius, centroid). The reference is the plain C++ equivalent of
// numpy's
//   v = data[mask]; v.mean(); v.std(ddof=1); np.median(v); np.histogram(v, 256)
// with a boolean mask image and std::nth_element on a copy. Also, without a
// reference: the circle with a 20-pixel background ring, a 3-channel
// interleaved frame, and 1000 circles of radius 10 (the cost of an item).
// Rates are values per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "framework/component.h"
#include "reduction/reduction_component.h"
#include "shapes/geometry/region.h"
#include "shapes/geometry/scan_convert.h"

namespace {

using namespace orva;

// A circle of 2000 centred on 4096 spans columns and rows 1048 up to 3048.
constexpr int kFrame = 4096;
constexpr int kDiameter = 2000;

// Normal noise around `level` (100, or 0 for a frame with its sky taken away) with sigma
// 10 and `stars` Gaussian stars.
std::vector<double> MakeFrame(int64_t width, int64_t height, uint32_t channels, int stars, double level = 100.0) {
    // The seed is fixed, so two frames of the same size, channel count and level hold the same
    // values.
    std::mt19937_64 random(12345);
    std::normal_distribution<double> noise(level, 10.0);
    // The channels are interleaved: the sample of channel c at (x, y) sits at (y × width + x) ×
    // channels + c.
    std::vector<double> v(static_cast<size_t>(width * height * channels));
    for (double& x : v) x = noise(random);
    std::uniform_real_distribution<double> place(0.0, 1.0);
    for (int s = 0; s < stars; ++s) {
        const double cx = place(random) * width, cy = place(random) * height;
        // Peaks run from 500 to 20500 and sigmas from 1.5 to 4.5.
        const double peak = 500.0 + 20000.0 * place(random), sigma = 1.5 + 3.0 * place(random);
        // The star is drawn over a box of reach pixels around its centre, clipped to the frame.
        // For sigma 2.0 the reach is 11.
        const int64_t reach = static_cast<int64_t>(5 * sigma) + 1;
        for (int64_t y = std::max<int64_t>(0, cy - reach); y < std::min<int64_t>(height, cy + reach); ++y)
            for (int64_t x = std::max<int64_t>(0, cx - reach); x < std::min<int64_t>(width, cx + reach); ++x) {
                const double r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                // Every channel gets the same star profile added on top of its own noise.
                for (uint32_t c = 0; c < channels; ++c)
                    v[static_cast<size_t>((y * width + x) * channels + c)] += peak * std::exp(-r2 / (2 * sigma * sigma));
            }
    }
    return v;
}

// An upstream stage that serves windows of one frame held in memory.
class MemorySource : public ComponentBase {
public:
    // The frame, with 300 stars, is made once at construction. Each later pull copies from it.
    MemorySource(int64_t width, int64_t height, uint32_t channels, double level)
        : ComponentBase(nullptr), width(width), height(height), channels(channels) {
        values = MakeFrame(width, height, channels, 300, level);
        record.frame = 0;
        record.section = 0;
        record.width = width;
        record.height = height;
        process = &Serve;
    }
    const ComponentId* GetClassId() const override { return &kProcessingId; }
    // The request is always filled in. With no link the negotiation succeeds; otherwise the link's
    // acceptance decides.
    bool NegotiateInput(ConsumerLink* link, FormatRequest* r) override {
        *r = FormatRequest{0x40, 8, channels, 2, 0, 0};
        return link == nullptr || link->AcceptFormat(r);
    }
    void* QueryFrameDescription() override { return &record; }
    // Any frame and section argument returns the same single record.
    FrameDataRecord* QueryFrameData(int32_t, int32_t) override { return &record; }
    // The requested window is clipped to the frame and written back, so the caller sees what was
    // served. For example, x = -10 with width 100 becomes x = 0 with width 90. An empty overlap
    // returns 1, a failed allocation returns -1, and a filled image returns 3.
    static int32_t Serve(ComponentBase* component, PullResult* r, PullRequest*) {
        auto* s = static_cast<MemorySource*>(component);
        ReadWindow& w = r->window;
        const int64_t x0 = std::max<int64_t>(w.x, 0), y0 = std::max<int64_t>(w.y, 0);
        const int64_t x1 = std::min<int64_t>(w.x + w.width, s->width), y1 = std::min<int64_t>(w.y + w.height, s->height);
        if (x0 >= x1 || y0 >= y1) return 1;
        w.x = x0, w.y = y0, w.width = static_cast<int32_t>(x1 - x0), w.height = static_cast<int32_t>(y1 - y0);
        if (w.frame < 0) w.frame = 0;
        r->image.SetTypeAndCount(0x40, s->channels);
        if (!r->image.AllocImageBuffer(static_cast<uint32_t>(w.width), static_cast<uint32_t>(w.height))) return -1;
        // One row of the window holds width × channels doubles, which are contiguous in both the
        // source and the image.
        const size_t row = static_cast<size_t>(w.width) * s->channels;
        for (int64_t y = y0; y < y1; ++y)
            std::memcpy(static_cast<double*>(r->image.data) + (y - y0) * row,
                        s->values.data() + (y * s->width + x0) * s->channels, row * sizeof(double));
        r->pending = 1;
        return 3;
    }
    int64_t width, height;
    uint32_t channels;
    std::vector<double> values;
    FrameDataRecord record;
};

// A Reduction behind a memory source, ready to run its statistic kernel.
struct Bench {
    // The source is made with new and both components are released in the destructor. The
    // reduction's input is attached to the source before any run.
    Bench(int64_t width, int64_t height, uint32_t channels, double level = 100.0)
        : source(new MemorySource(width, height, channels, level)) {
        reduction = ReductionComponent::Create();
        ConsumerAttach(&reduction->input, source);
        frame.requestFrame = 0;
        frame.width = width;
        frame.height = height;
        frame.channels = channels;
        frame.samplesPerPixel = channels;
    }
    ~Bench() {
        // The reduction's input is detached before either component is released.
        ConsumerDetach(&reduction->input);
        reduction->Release();
        source->Release();
    }
    // item and request are members, so every Run on the same Bench reuses them. ox and oy shift
    // the regions within the frame, and the benchmarks take a result of 5 as success.
    int32_t Run(const Region& object, const Region* ring, int32_t ox = 0, int32_t oy = 0) {
        StatisticMask mask{&object, ring, ox, oy, nullptr};
        return RegionStatistic(reduction, mask, &item, &frame, &request);
    }
    MemorySource* source;
    ReductionComponent* reduction;
    FrameDesc frame;
    PullResult item;
    PullRequest request;  // readAgain 0: the held frame serves once pulled
};

// The circle's bounding box is centred in a square of side frame. For 2000 in 2048, left is 24.
// For 20 in 20, the box is 0..20 and the placement comes from Run's offsets.
void Circle(Region* r, int diameter, int frame) {
    const int left = (frame - diameter) / 2;
    EllipseRegion(r, left, left, left + diameter, left + diameter, diameter, diameter);
}

// The 64-bit product keeps large rectangles from overflowing int.
uint64_t PixelsOf(const Region& r) {
    uint64_t n = 0;
    for (const RegionRect& rect : r) n += static_cast<uint64_t>(rect.x1 - rect.x0) * (rect.y1 - rect.y0);
    return n;
}

// One single-channel frame is shared by the plain, ring, reference and small-circle benchmarks. It
// is built on the first call, which comes before any timed loop.
Bench& Single() {
    static Bench bench(kFrame, kFrame, 1);
    return bench;
}

void BM_RegionStatistic_ours(benchmark::State& state) {
    Bench& b = Single();
    Region circle;
    Circle(&circle, kDiameter, kFrame);
    // One untimed call checks the result code. If the code is wrong, the library then skips the
    // timed loop.
    if (b.Run(circle, nullptr) != 5) state.SkipWithError("no statistic");
    for (auto _ : state) benchmark::DoNotOptimize(b.Run(circle, nullptr));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * PixelsOf(circle)));
}
BENCHMARK(BM_RegionStatistic_ours)->Unit(benchmark::kMillisecond);

// The same circle on a frame whose sky was taken away: values of both signs.
void BM_RegionStatisticNoSky_ours(benchmark::State& state) {
    // A Bench of its own at level 0, so the noise is centred on zero.
    static Bench b(kFrame, kFrame, 1, 0.0);
    Region circle;
    Circle(&circle, kDiameter, kFrame);
    if (b.Run(circle, nullptr) != 5) state.SkipWithError("no statistic");
    for (auto _ : state) benchmark::DoNotOptimize(b.Run(circle, nullptr));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * PixelsOf(circle)));
}
BENCHMARK(BM_RegionStatisticNoSky_ours)->Unit(benchmark::kMillisecond);

// numpy's v = data[mask]; v.mean(); v.std(ddof=1); np.median(v); np.histogram(v, 256).
void BM_RegionStatistic_ref(benchmark::State& state) {
    // The same frame values as Single, so both sides read identical data.
    const std::vector<double>& data = Single().source->values;
    Region circle;
    Circle(&circle, kDiameter, kFrame);
    // A byte per pixel, set to 1 over each rectangle's columns x0..x1 and rows y0..y1, with the
    // upper bounds excluded.
    std::vector<uint8_t> mask(static_cast<size_t>(kFrame) * kFrame, 0);
    for (const RegionRect& r : circle)
        for (int y = r.y0; y < r.y1; ++y) std::fill(&mask[size_t(y) * kFrame + r.x0], &mask[size_t(y) * kFrame + r.x1], 1);
    // v and copy are sized before the loop, so the timed part allocates nothing.
    std::vector<double> v(PixelsOf(circle)), copy(v.size());
    std::vector<int64_t> counts(256);
    std::vector<double> edges(257);
    for (auto _ : state) {
        size_t n = 0;
        // The gather walks all 16,777,216 mask bytes in row order, like a boolean index.
        for (size_t i = 0; i < mask.size(); ++i)
            if (mask[i]) v[n++] = data[i];
        double sum = 0.0;
        for (double x : v) sum += x;
        const double mean = sum / n;
        double squares = 0.0;
        for (double x : v) squares += (x - mean) * (x - mean);
        // Dividing by n - 1 matches ddof = 1. The second pass over deviations from the mean
        // follows numpy's two-pass method.
        const double sigma = std::sqrt(squares / (n - 1));
        std::copy(v.begin(), v.end(), copy.begin());
        // The partition works on a copy so that v keeps its order for the histogram. copy[n / 2]
        // is the upper middle value.
        std::nth_element(copy.begin(), copy.begin() + n / 2, copy.end());
        double median = copy[n / 2];
        // For even n, the lower middle value is the largest of the lower half. With sorted values
        // 1, 2, 3, 4: copy[2] = 3, the lower maximum is 2, and the median is 2.5.
        if (n % 2 == 0) median = (median + *std::max_element(copy.begin(), copy.begin() + n / 2)) / 2;
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        const double first = *lo, last = *hi, norm = 256 / (last - first);
        // Each edge is computed from first and the range directly, so edges[256] equals last
        // exactly.
        for (int i = 0; i <= 256; ++i) edges[i] = first + (last - first) * i / 256;
        std::fill(counts.begin(), counts.end(), 0);
        for (double x : v) {
            // Rounding in the scaled index can land one bin off, so x is checked against its bin's
            // edges and moved by one. x == last gives k = 256, which is clamped to 255; because k
            // < 255 blocks any move past it, the last bin includes its upper edge.
            int64_t k = static_cast<int64_t>((x - first) * norm);
            if (k == 256) k = 255;
            if (x < edges[k]) --k;
            else if (x >= edges[k + 1] && k < 255) ++k;
            ++counts[k];
        }
        benchmark::DoNotOptimize(mean + sigma + median);
        benchmark::DoNotOptimize(counts.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * PixelsOf(circle)));
}
BENCHMARK(BM_RegionStatistic_ref)->Unit(benchmark::kMillisecond);

void BM_RegionStatisticRing_ours(benchmark::State& state) {
    Bench& b = Single();
    Region circle;
    Circle(&circle, kDiameter, kFrame);
    Region ring;
    // A 2040 circle minus the 2000 circle leaves a ring 20 pixels wide. Its pixels are counted in
    // the items as well.
    Circle(&ring, kDiameter + 40, kFrame);
    RegionSubtract(&ring, ring, circle);
    if (b.Run(circle, &ring) != 5) state.SkipWithError("no statistic");
    for (auto _ : state) benchmark::DoNotOptimize(b.Run(circle, &ring));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * (PixelsOf(circle) + PixelsOf(ring))));
}
BENCHMARK(BM_RegionStatisticRing_ours)->Unit(benchmark::kMillisecond);

void BM_RegionStatisticThreeChannels_ours(benchmark::State& state) {
    // 2048 × 2048 × 3 doubles. This Bench is local, so its frame is made again on each run of this
    // function, but always outside the timed loop.
    constexpr int kSide = 2048;
    Bench b(kSide, kSide, 3);
    Region circle;
    Circle(&circle, kDiameter, kSide);
    if (b.Run(circle, nullptr) != 5) state.SkipWithError("no statistic");
    for (auto _ : state) benchmark::DoNotOptimize(b.Run(circle, nullptr));
    // Items count each channel's value, so three per pixel.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 3 * PixelsOf(circle)));
}
BENCHMARK(BM_RegionStatisticThreeChannels_ours)->Unit(benchmark::kMillisecond);

void BM_RegionStatisticSmallCircles_ours(benchmark::State& state) {
    Bench& b = Single();
    Region small;
    // A 20-pixel circle with its box at the origin; each call places it by offset.
    Circle(&small, 20, 20);
    std::vector<std::pair<int32_t, int32_t>> places;
    // The fixed seed gives the same 1000 places on every run.
    std::mt19937 random(7);
    // Offsets up to 4075 keep the 20-pixel box within column and row 4095.
    std::uniform_int_distribution<int32_t> at(0, kFrame - 21);
    for (int i = 0; i < 1000; ++i) places.emplace_back(at(random), at(random));
    for (auto _ : state)
        for (const auto& [x, y] : places) benchmark::DoNotOptimize(b.Run(small, nullptr, x, y));
    // Items are 1000 circles' pixels per round.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 1000 * PixelsOf(small)));
}
BENCHMARK(BM_RegionStatisticSmallCircles_ours)->Unit(benchmark::kMillisecond);

}  // namespace
