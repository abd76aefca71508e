// Slice extraction through the Reduction's runner: a frame served by an
// upstream stage whose value at (x, y) is 10 y + x, slice Lines over it, and
// the profile, edge flag, filling and scaling that one pull leaves.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "reduction/kernels/slice_sampling.h"
#include "statistic_fixture.h"

namespace orva {
namespace {

using namespace reduction_testing;

using V = std::vector<double>;

class ExtractionTest : public ReductionTest {
protected:
    ExtractionTest() : chain(&ui, 20, 10), line(kKindLine, kRoleSlice) {
        for (int64_t y = 0; y < 10; ++y)
            for (int64_t x = 0; x < 20; ++x) chain.source->At(x, y) = 10.0 * y + x;
        EXPECT_TRUE(chain.reduction->AddItem(line.shape));
    }
    ReductionSliceValues& Slice() { return chain.reduction->Options().values.slice; }
    // The Line from (x0, y) to (x1, y) with an aperture of `width`, extracted.
    int32_t Extract(float x0, float x1, float y, uint32_t width, uint8_t fresh = 1) {
        line.Figure(x0, y, x1, y, width);
        chain.reduction->SelectKernels();
        return chain.Pull(fresh);
    }
    V Ramp(double first, double step, int n) {
        V v;
        for (int i = 0; i < n; ++i) v.push_back(first + step * i);
        return v;
    }
    uint8_t Edge() { return chain.reduction->slice.edge; }
    StatisticChain chain;
    Measured line;
};

TEST_F(ExtractionTest, ALineIsSampledOnItsPath) {
    ASSERT_EQ(Extract(2, 12, 3.5f, 1), 5);
    EXPECT_EQ(chain.Output(), Ramp(32, 1, 11));
    EXPECT_EQ(std::tuple(chain.result.status, Edge(), chain.result.image.scale),
              std::tuple(700, uint8_t{0}, 1.0));
    EXPECT_NE(chain.result.image.flags & kReductionResultFilled, 0u);
    // The path positions in the frame.
    const auto* xy = static_cast<const float*>(chain.reduction->slice.path.data);
    EXPECT_EQ(std::tuple(xy[0], xy[1], xy[20], xy[21]), std::tuple(2.0f, 3.5f, 12.0f, 3.5f));
}

TEST_F(ExtractionTest, AStripIsCollapsedByMeanOrFlux) {
    // Width 5: two rows above the path (the positive side) and two below.
    Slice().flux = 0;
    ASSERT_EQ(Extract(2, 12, 3.5f, 5), 5);
    EXPECT_EQ(chain.Output(), Ramp(32, 1, 11));
    Slice().flux = 1;
    ASSERT_EQ(Extract(2, 12, 3.5f, 5), 5);
    EXPECT_EQ(chain.Output(), Ramp(160, 5, 11));
    // Weighted with zero noise and gain: weights 1/v, the mean is the harmonic one times W.
    Slice().extractMethod = 1;
    Slice().gain = 1.0;
    Slice().noiseSquared = 0.0;
    ASSERT_EQ(Extract(2, 12, 3.5f, 5), 5);
    EXPECT_EQ(chain.reduction->extraction, &ExtractWeighted);
    const double h = 5.0 / (1 / 12.0 + 1 / 22.0 + 1 / 32.0 + 1 / 42.0 + 1 / 52.0);
    EXPECT_DOUBLE_EQ(chain.Output()[0], 5 * h);
    // Extended precision gives the same plain sums.
    Slice().extractMethod = 0;
    line.Figure(2, 3.5f, 12, 3.5f, 5);
    chain.reduction->SelectKernels();
    ASSERT_EQ(chain.Pull(1, 1), 5);
    EXPECT_EQ(chain.Output(), Ramp(160, 5, 11));
}

TEST_F(ExtractionTest, EdgesOfTheFrame) {
    // Wholly outside: nothing.
    EXPECT_EQ(Extract(30, 40, 3.5f, 1), 1);
    EXPECT_TRUE(chain.Output().empty());
    // Reaching the right edge: the point outside is dropped, the edge flag set.
    ASSERT_EQ(Extract(2, 20, 3.5f, 1), 5);
    EXPECT_EQ(chain.Output(), Ramp(32, 1, 18));
    EXPECT_EQ(Edge(), kSliceAtEdge);
    ASSERT_EQ(Extract(2, 19, 3.5f, 1), 5);
    EXPECT_EQ(Edge(), 0);
    // A profile of one point.
    ASSERT_EQ(Extract(6.5f, 6.5f, 3.5f, 1), 5);
    EXPECT_EQ(chain.Output(), V{36});
    EXPECT_EQ(Edge(), kSliceAtEdge);
    // Down x 2.5 to y 12.5, across to x 5.5 and up: the points off the frame stay missing
    // through the filling and the scale; a blank pixel on it takes its neighbours' mean.
    const float xy[8] = {2.5f, 3.5f, 2.5f, 12.5f, 5.5f, 12.5f, 5.5f, 3.5f};
    line.shape->header.kind = kKindPolyLine;
    ASSERT_TRUE(line.shape->header.anchors.SetPoints(xy, 4));
    line.shape->SetupKindProcs(nullptr, nullptr);
    line.shape->ResetPivot(kUpdateFull);
    chain.source->At(2, 5) = std::nan("");
    Slice().flagBadPixInterpolate = 1;
    Slice().scale = 0.5;
    ASSERT_EQ(chain.Pull(1), 5);
    const double m = kMissingSample;  // sampled by hand: (10 row + column) / 2
    EXPECT_EQ(chain.Output(), (V{16, 21, 26, 31, 36, 41, 46, m, m, m, m, m, m, m, m, 47.5, 42.5, 37.5, 32.5, 27.5, 22.5, 17.5}));
}

TEST_F(ExtractionTest, GapsAreFilledByTheChosenMode) {
    for (int64_t x = 4; x <= 6; ++x) chain.source->At(x, 3) = std::nan("");
    struct Case {
        uint32_t mode, maxGap;
        V gap;
    } cases[] = {
        {2, 4, {34, 35, 36}}, {2, 2, {-1, -1, -1}}, {1, 4, {35, 35, 35}}, {0, 4, {-1, -1, -1}}};
    Slice().fillValue = -1;
    for (const Case& c : cases) {
        Slice().flagBadPixInterpolate = c.mode;
        Slice().maxBadPixInterpolate = c.maxGap;
        ASSERT_EQ(Extract(2, 9, 3.5f, 1), 5);
        V want = {32, 33};
        want.insert(want.end(), c.gap.begin(), c.gap.end());
        want.insert(want.end(), {37, 38, 39});
        EXPECT_EQ(chain.Output(), want) << c.mode;
    }
    // Runs at the ends take the first and last good values.
    chain.source->At(2, 3) = chain.source->At(9, 3) = std::nan("");
    Slice().flagBadPixInterpolate = 1;
    ASSERT_EQ(Extract(2, 9, 3.5f, 1), 5);
    EXPECT_EQ(chain.Output(), (V{33, 33, 35, 35, 35, 37, 38, 38}));
}

TEST_F(ExtractionTest, ScaleAndZero) {
    struct Case {
        double zero, scale;
        int32_t exponent;
        double value, want, dataScale;
    } cases[] = {
        {0, 1, 0, 1, 1, 1.0},
        {10, 2, 0, 1, 12, 1.0},
        {0, 2, 1, 3, 3, 0.5},
        {0, 1e10, 0, 1e300, DBL_MAX, 1.0},
        {0, 1e10, 0, -1e300, -DBL_MAX, 1.0},
        {0, 1e-10, 0, 1e-300, 0.0, 1.0},
        {0, -2, 0, HUGE_VAL, -HUGE_VAL, 1.0}, {3, 1, 0, -HUGE_VAL, -HUGE_VAL, 1.0}, {0, 1, 0, -HUGE_VAL, -HUGE_VAL, 1.0},
        {0, 1, 0, HUGE_VAL, HUGE_VAL, 1.0}, {5, 0, 0, HUGE_VAL, kMissingSample, 1.0},
    };
    for (const Case& c : cases) {
        chain.source->At(5, 3) = c.value;
        Slice().zero = c.zero;
        Slice().scale = c.scale;
        line.shape->header.scaleExponent = c.exponent;
        ASSERT_EQ(Extract(5, 5, 3.5f, 1), 5);
        EXPECT_EQ(chain.Output(), V{c.want}) << c.value;
        EXPECT_EQ(chain.result.image.scale, c.dataScale);
    }
}

TEST_F(ExtractionTest, AnOverflowingSumIsStoredAsTheLargestDouble) {
    for (int64_t y = 2; y <= 4; ++y) {
        chain.source->At(5, y) = 1e308;
        chain.source->At(6, y) = -1e308;
    }
    // But a strip over an infinity gives it, over both signs no value (the fill value).
    std::tie(chain.source->At(7, 2), chain.source->At(7, 4), chain.source->At(8, 2), Slice().flux, Slice().flagBadPixInterpolate, Slice().fillValue) =
        std::tuple(HUGE_VAL, -HUGE_VAL, HUGE_VAL, 0, 0, -7);
    ASSERT_EQ(Extract(5, 9, 3.5f, 3), 5);
    EXPECT_EQ(chain.Output(), (V{DBL_MAX, -DBL_MAX, -7, HUGE_VAL, 39}));
}

// An aperture of 3 along a PolyLine that leaves a 200 x 50 frame (x + 1000 y) in its middle and
// crosses blocks of NaN, +inf and -inf on it (and both in one strip): every sample is slice_reference.py's (numpy's), the points off
// the frame missing, the run of ten NaN on it filled; under every method each sample is
// written anew, though the profile before held other values there.
TEST_F(ExtractionTest, AnApertureSliceOffTheFrameWritesEverySample) {
    if (!HaveReference()) GTEST_SKIP() << "no numpy";
    StatisticChain gap(&ui, 200, 50);
    for (int64_t y = 0; y < 50; ++y)
        for (int64_t x = 0; x < 200; ++x) gap.source->At(x, y) = x + 1000.0 * y;
    for (int64_t y = 33; y < 38; ++y)
        for (int64_t x = 70; x < 73; ++x) std::tie(gap.source->At(x, y), gap.source->At(x + 10, y)) = std::pair(HUGE_VAL, -HUGE_VAL);
    std::tie(gap.source->At(75, 34), gap.source->At(75, 36)) = std::pair(HUGE_VAL, -HUGE_VAL);
    Measured poly(kKindPolyLine, kRoleSlice);
    ASSERT_TRUE(gap.reduction->AddItem(poly.shape));
    const float xy[10] = {60.5f, 35.5f, 140.5f, 35.5f, 160.5f, 80.5f, 180.5f, 35.5f, 195.5f, 35.5f};
    ASSERT_TRUE(poly.shape->header.anchors.SetPoints(xy, 5));
    Shape::SetOffsetAperture(&poly.shape->header.offset, 3, -1);
    poly.shape->SetupKindProcs(nullptr, nullptr);
    poly.shape->ResetPivot(kUpdateFull);
    gap.reduction->SelectKernels();
    ASSERT_EQ(gap.Pull(1), 5);
    for (int64_t y = 30; y < 40; ++y)
        for (int64_t x = 120; x < 130; ++x) gap.source->At(x, y) = std::nan("");
    ASSERT_EQ(gap.Pull(1), 5);
    const SliceWork& w = gap.reduction->slice;
    const float* step = poly.shape->header.offset.vector;
    std::ostringstream arguments;
    arguments << "gap " << w.originX << " " << w.originY << std::setprecision(9) << " " << step[0] << " " << step[1];
    int status = -1;
    std::istringstream in(RunPython(arguments.str(), &status, "slice_reference.py"));
    ASSERT_EQ(status, 0) << in.str();
    V want;
    for (std::string v; in >> v;) want.push_back(v == "nan" ? kMissingSample : std::stod(v));
    EXPECT_EQ(gap.Output(), want);
    ASSERT_EQ(want.size(), 194u);
    for (const int32_t method : {1, 2, 0}) {
        ReductionSliceValues& o = gap.reduction->Options().values.slice;
        o.extractMethod = method;
        o.fillValue = -7.0 - method;
        gap.reduction->SelectKernels();
        ASSERT_EQ(gap.Pull(0), 5) << method;
        const V out = gap.Output();
        EXPECT_EQ(V(out.begin() + 60, out.begin() + 70), V(10, o.fillValue)) << method;
        EXPECT_EQ(V(out.begin() + 96, out.begin() + 163), V(67, kMissingSample)) << method;
        for (size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(!std::isinf(want[i]) || out[i] == want[i]) << method << " " << i;
    }
}

TEST_F(ExtractionTest, OptimalExtractionWithoutScratchGivesNothing) {
    Slice().extractMethod = 2;
    Slice().flux = 0;
    ASSERT_EQ(Extract(2, 12, 3.5f, 5), 5);
    EXPECT_EQ(chain.reduction->extraction, &ExtractOptimal);
    EXPECT_EQ(chain.Output().size(), 11u);
    // The frame held serves the next pull; the scratch is the first block asked for.
    chain.reduction->slice.scratch.Free();
    GlobalBufferRefuseBlocksForTest(1);
    EXPECT_EQ(chain.Pull(0), 1);
    GlobalBufferRefuseBlocksForTest(0);
    EXPECT_TRUE(chain.Output().empty());
}

}  // namespace
}  // namespace orva

namespace orva {
namespace {

using namespace reduction_testing;

class ChannelExtractionTest : public ReductionTest {};

// Three interleaved channels: one row of the profile per channel, or the selected one.
TEST_F(ChannelExtractionTest, EveryChannelOrTheSelectedOne) {
    StatisticChain chain(&ui, 20, 10, 3);
    for (int64_t y = 0; y < 10; ++y)
        for (int64_t x = 0; x < 20; ++x)
            for (uint32_t c = 0; c < 3; ++c) chain.source->At(x, y, c) = 1000.0 * c + 10.0 * y + x;
    Measured line(kKindLine, kRoleSlice);
    ASSERT_TRUE(chain.reduction->AddItem(line.shape));
    ReductionValues& o = chain.reduction->Options().values;
    o.slice.flux = 0;
    auto want = [](std::initializer_list<uint32_t> channels) {
        std::vector<double> v;
        for (uint32_t c : channels)
            for (int x = 2; x <= 6; ++x) v.push_back(1000.0 * c + 30 + x);
        return v;
    };
    for (const uint32_t width : {1u, 3u}) {
        line.Figure(2, 3.5f, 6, 3.5f, width);
        o.allChannels = 1;
        chain.reduction->SelectKernels();
        ASSERT_EQ(chain.Pull(), 5) << width;
        EXPECT_EQ(chain.Output(), want({0, 1, 2})) << width;
        o.allChannels = 0;
        o.nChannel = 2;
        chain.reduction->SelectKernels();
        ASSERT_EQ(chain.Pull(), 5) << width;
        EXPECT_EQ(chain.Output(), want({1})) << width;
    }
}

}  // namespace
}  // namespace orva
