// Display rendering: the statistics kernels against numpy, the automatic range
// and its byte mapping, channel reduction, the size rules, bilinear enlargement
// against Pillow and reduction against a numpy evaluation of the coefficient
// rule, strips and previews drawn as curves, and a refused coefficient block.
#include "transform/display_render.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "data/curve_plot.h"
#include "test_support.h"
#include "transform_test_support.h"

namespace orva {
namespace {

using testing_transform::ReadBytes;
using testing_transform::RenderReference;
using testing_util::CapturedLog;
using testing_util::TempFolder;

// Writes the vector's bytes in host order, with no header, so the reference script reads the same
// values; an ASSERT failure here ends only this helper, not the calling test.
template <class T>
void WriteRaw(const std::string& path, const std::vector<T>& values) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(values.data(), sizeof(T), values.size(), f);
    std::fclose(f);
}

// The samples put into a bitmap as its window does (its block reused when it
// holds them), dirty.
template <class T>
void Fill(DisplayBitmap* b, uint32_t format, int32_t width, int32_t height, uint32_t channels,
          const std::vector<T>& samples) {
    // The byte count is narrowed to 32 bits, so each sample vector must stay under 4 GiB.
    const auto bytes = static_cast<uint32_t>(samples.size() * sizeof(T));
    // If the block cannot hold the bytes, Fill returns before any field changes, leaving the
    // bitmap as it was.
    ASSERT_TRUE(GlobalBufferFit(&b->buffer, bytes));
    std::memcpy(b->buffer.data, samples.data(), bytes);
    // The pixels point at the bitmap's own copy, so the caller's vector may be a temporary that is
    // gone before rendering.
    b->pixels = b->buffer.data;
    b->format = format;
    b->width = width;
    b->height = height;
    b->channels = channels;
    // Only a dirty bitmap is rendered: a clean one makes RenderFrameToBitmap return false, as the
    // end of the constant-data test shows.
    b->dirty = 1;
}

// After rendering, the pixels are one byte per channel, which is what every byte comparison below
// reads.
const uint8_t* Bytes(const DisplayBitmap& b) { return static_cast<const uint8_t*>(b.pixels); }

// ---- Statistics -------------------------------------------------------------------------------

template <class T>
void CheckStatistics(uint32_t type, const char* numpyType, std::vector<T> values) {
    // The same values go to the kernel in memory and to the reference script through a file read
    // as numpyType, so both see identical input.
    TempFolder folder;
    const std::string file = folder.File("v.raw");
    WriteRaw(file, values);
    double mean = 0, sigma = 0;
    ASSERT_TRUE(SampleStatistics(type, values.data(), values.size(), &mean, &sigma)) << numpyType;
    double refMean = 0, refSigma = 0;
    // The reference must print exactly two numbers; anything else it prints, such as an error,
    // fails this assertion rather than the comparison.
    ASSERT_EQ(std::sscanf(RenderReference(std::string("stats ") + numpyType + " '" + file + "'").c_str(), "%lf %lf",
                          &refMean, &refSigma),
              2)
        << numpyType;
    // The tolerance is relative, one part in a million, so a reference value of exactly 0 demands
    // an exact match.
    EXPECT_NEAR(mean, refMean, 1e-6 * std::fabs(refMean)) << numpyType;
    EXPECT_NEAR(sigma, refSigma, 1e-6 * std::fabs(refSigma)) << numpyType;
}

// Each value is drawn in the distribution's own type, which may be wider (int for bytes), then
// cast to T; the fixed seed makes every run draw the same sequence.
template <class T, class Dist>
std::vector<T> Random(size_t n, Dist dist, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<T> v(n);
    for (T& x : v) x = static_cast<T>(dist(rng));
    return v;
}

TEST(DisplayRenderStatistics, EveryElementTypeAgreesWithNumpy) {
    const size_t n = 100003;
    CheckStatistics(0x102, "u2", Random<uint16_t>(n, std::uniform_int_distribution<int>(0, 65535), 1));
    CheckStatistics(0x02, "i2", Random<int16_t>(n, std::uniform_int_distribution<int>(-32768, 32767), 2));
    CheckStatistics(0x10, "f4", Random<float>(n, std::normal_distribution<double>(1e4, 3.0), 3));
    CheckStatistics(0x101, "u1", Random<uint8_t>(n, std::uniform_int_distribution<int>(0, 255), 4));
    CheckStatistics(0x01, "i1", Random<int8_t>(n, std::uniform_int_distribution<int>(-128, 127), 5));
    // Values between 4 000 000 000 and 4 000 100 000 give a large mean with a small spread, the
    // integer counterpart of the first f8 case.
    CheckStatistics(0x108, "u4", Random<uint32_t>(n, std::uniform_int_distribution<uint32_t>(4000000000u, 4000100000u), 6));
    CheckStatistics(0x08, "i4", Random<int32_t>(n, std::uniform_int_distribution<int32_t>(INT32_MIN, INT32_MAX), 7));
    // The full 64-bit range: summing 100003 such values overflows a plain 64-bit integer total,
    // yet the result must still match numpy.
    CheckStatistics(0x120, "u8", Random<uint64_t>(n, std::uniform_int_distribution<uint64_t>(0, UINT64_MAX), 8));
    CheckStatistics(0x20, "i8", Random<int64_t>(n, std::uniform_int_distribution<int64_t>(-1000000, 1000000), 9));
    // A large mean with a small spread keeps its σ; values whose squares overflow too.
    CheckStatistics(0x40, "f8", Random<double>(n, std::normal_distribution<double>(1e9, 0.25), 10));
    // 3e155 squared is 9e310, above DBL_MAX of about 1.8e308, so a plain sum of squares would
    // overflow here.
    CheckStatistics(0x40, "f8", Random<double>(n, std::uniform_real_distribution<double>(-1e155, 3e155), 11));
}

TEST(DisplayRenderStatistics, SingleValuesAndNoValues) {
    double mean = -1, sigma = -1;
    const double one = 12.5;
    // One sample has n − 1 = 0, and the kernel reports σ as 0 rather than failing.
    ASSERT_TRUE(SampleStatistics(0x40, &one, 1, &mean, &sigma));
    EXPECT_EQ(mean, 12.5);
    EXPECT_EQ(sigma, 0.0);
    const double denormal = 1e-310;
    // A single subnormal sample gives a mean of exactly 0, and the call still succeeds.
    ASSERT_TRUE(SampleStatistics(0x40, &denormal, 1, &mean, &sigma));
    EXPECT_EQ(mean, 0.0);
    const uint16_t same[4] = {7, 7, 7, 7};
    ASSERT_TRUE(SampleStatistics(0x102, same, 4, &mean, &sigma));
    EXPECT_EQ(mean, 7.0);
    EXPECT_EQ(sigma, 0.0);
    // A count of zero is refused, as is the type code 0x04, which is none of those checked above.
    EXPECT_FALSE(SampleStatistics(0x40, &one, 0, &mean, &sigma));
    EXPECT_FALSE(SampleStatistics(0x04, same, 4, &mean, &sigma));
}

// ---- Range, bytes and channels ----------------------------------------------------------------------

TEST(DisplayRender, ConstantDataGetTheWidthOneAndScale255) {
    DisplayBitmap b;
    Fill(&b, 0x102 | kBitmapImage, 4, 3, 1, std::vector<uint16_t>(12, 1000));
    int resets = 0;
    // A set resetView makes the render call resetViewTransform once with viewContext, then clear
    // the flag; the counter proves the single call.
    b.resetView = 1;
    b.viewContext = &resets;
    b.resetViewTransform = [](void* c) { ++*static_cast<int*>(c); };
    ASSERT_TRUE(RenderFrameToBitmap(&b, nullptr, false));
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(b.resetView, 0);
    // low = high = 1000: high becomes 1001, the scale 255 and the offset puts 1001 at 255.
    EXPECT_EQ(b.displayScale, 255.0);
    EXPECT_DOUBLE_EQ(b.inverseScale, 1.0 / 255.0);
    // The offset is 255 − 255 × 1001 = −255000, so a sample of 1000 maps to 255000 − 255000 = 0.
    EXPECT_EQ(b.displayOffset, 255.0 - 255.0 * 1001.0);
    EXPECT_TRUE(b.ready);
    EXPECT_FALSE(b.dirty);
    EXPECT_EQ(b.format, 0x400101u);
    // Every sample is 1000, so every byte is 0 by the offset above.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(Bytes(b)[i], 0);
    // Not dirty: nothing to render.
    EXPECT_FALSE(RenderFrameToBitmap(&b, nullptr, false));
}

TEST(DisplayRender, TheRangeIsMeanMinusTwoAndAHalfSigmaToMeanPlusTwoSigma) {
    // Samples of mean 100 and σ 10 (sample standard deviation).
    std::vector<double> v;
    // Fifty pairs of 100 ± 10·√0.99 give a mean of 100; the squared deviations sum to 100 × 99 =
    // 9900, and 9900 / 99 = 100, so the sample σ is exactly 10.
    for (int i = 0; i < 50; ++i) {
        v.push_back(100.0 - 10.0 * std::sqrt(99.0 / 100.0));
        v.push_back(100.0 + 10.0 * std::sqrt(99.0 / 100.0));
    }
    DisplayBitmap b;
    Fill(&b, 0x40, 100, 1, 1, v);
    ASSERT_TRUE(RenderFrameToBitmap(&b, nullptr, false));
    // low = 100 − 2.5 × 10 = 75 and high = 100 + 2 × 10 = 120, so the gain is 255 / 45 ≈ 5.667 and
    // the offset puts 120 at 255.
    const double low = 75.0, high = 120.0, g = 255.0 / (high - low);
    EXPECT_NEAR(b.displayScale, g, 1e-12);
    EXPECT_NEAR(b.displayOffset, 255.0 - g * high, 1e-9);
    // The bytes are checked against ScaleSampleToByte itself, so its rounding and clamping are the
    // rule the render must follow.
    EXPECT_EQ(Bytes(b)[0], ScaleSampleToByte(v[0], b.displayScale, b.displayOffset));
    EXPECT_EQ(Bytes(b)[1], ScaleSampleToByte(v[1], b.displayScale, b.displayOffset));

    // Statistics the window knows take the place of the kernel's.
    DisplayBitmap known;
    Fill(&known, 0x40, 100, 1, 1, v);
    // A nonzero statisticsCount makes the given mean and σ decide the range: 200 − 50 = 150 to 200
    // + 40 = 240, gain 255 / 90.
    known.statisticsCount = 100;
    known.minimum = 0;
    known.maximum = 1;
    known.mean = 200;
    known.sigma = 20;
    ASSERT_TRUE(RenderFrameToBitmap(&known, nullptr, false));
    // The minimum and maximum of 0 and 1 play no part in the expected offset.
    EXPECT_NEAR(known.displayOffset, 255.0 - 255.0 / 90.0 * 240.0, 1e-9);

    // Byte-swapped 16-bit samples are turned round first.
    DisplayBitmap swapped;
    Fill(&swapped, 0x182, 2, 1, 1, std::vector<uint16_t>{0x0100, 0x0300});  // 1 and 3
    ASSERT_TRUE(RenderFrameToBitmap(&swapped, nullptr, false));
    // After the swap the format no longer carries the swapped marking.
    EXPECT_EQ(swapped.format, 0x101u);
    // Samples 1 and 3 have mean 2 and sample σ √((1 + 1) / 1) = √2 ≈ 1.414, so the range is −1.54
    // to 4.83 and the gain is about 40.1.
    double mean = 2, sigma = std::sqrt(2.0);
    const double high2 = mean + 2 * sigma, low2 = mean - 2.5 * sigma, g2 = 255.0 / (high2 - low2);
    EXPECT_NEAR(swapped.displayScale, g2, 1e-12);
}

TEST(DisplayRender, ChannelsBecomeOneOrThree) {
    std::vector<uint8_t> four, two;
    for (int i = 0; i < 24; ++i) four.push_back(static_cast<uint8_t>(i * 10));
    for (int i = 0; i < 12; ++i) two.push_back(static_cast<uint8_t>(i * 20 + (i % 2)));

    // Three by two pixels of four channels: the fourth channel is dropped, leaving 3 bytes per
    // pixel and 9 per row.
    DisplayBitmap b4;
    Fill(&b4, 0x101, 3, 2, 4, four);
    ASSERT_TRUE(RenderFrameToBitmap(&b4, nullptr, false));
    EXPECT_EQ(b4.channels, 3u);
    EXPECT_EQ(b4.pixelBytes, 3u);
    EXPECT_EQ(b4.rowBytes, 9u);
    for (int p = 0; p < 6; ++p)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(Bytes(b4)[p * 3 + c], ScaleSampleToByte(four[p * 4 + c], b4.displayScale, b4.displayOffset));

    // With two channels, each is scaled to a byte first and the pixel takes their average, rounded
    // down by the shift.
    DisplayBitmap b2;
    Fill(&b2, 0x101, 3, 2, 2, two);
    ASSERT_TRUE(RenderFrameToBitmap(&b2, nullptr, false));
    EXPECT_EQ(b2.channels, 1u);
    for (int p = 0; p < 6; ++p) {
        const int a = ScaleSampleToByte(two[2 * p], b2.displayScale, b2.displayOffset);
        const int c = ScaleSampleToByte(two[2 * p + 1], b2.displayScale, b2.displayOffset);
        EXPECT_EQ(Bytes(b2)[p], (a + c) >> 1);
    }
}

TEST(DisplayRender, SizeRules) {
    // Each image is uniform bytes of 9 in one channel, so only the size rules decide the outcome.
    auto render = [](int32_t w, int32_t h, RenderTarget t, bool fit, DisplayBitmap* b) {
        Fill(b, 0x101, w, h, 1, std::vector<uint8_t>(static_cast<size_t>(w) * h, 9));
        return RenderFrameToBitmap(b, &t, fit);
    };
    {
        // Fitting a 4050 × 200 image into 2025 × 100 gives a width of 2025: too wide.
        DisplayBitmap b;
        EXPECT_FALSE(render(4050, 200, {2025, 100}, true, &b));
        // A refused size leaves neither pixels nor a block in the bitmap.
        EXPECT_EQ(b.pixels, nullptr);
        EXPECT_EQ(b.buffer.block, nullptr);
    }
    {
        // Width 2024 is accepted while 2025 was refused above, so the width limit lies between
        // them.
        DisplayBitmap b;
        ASSERT_TRUE(render(4048, 2, {2024, 1}, true, &b));
        EXPECT_EQ(std::make_pair(b.width, b.height), std::make_pair(2024, 1));
        EXPECT_DOUBLE_EQ(b.xScale, 2.0);  // the matched side is the height
    }
    {
        // Covering without enlarging: a taller image narrower than the target keeps its size.
        DisplayBitmap b;
        // Without fit, the image covers the target, and one side already inside the target stops
        // any resizing.
        ASSERT_TRUE(render(10, 40, {20, 20}, false, &b));
        EXPECT_EQ(std::make_pair(b.width, b.height), std::make_pair(10, 40));
        // A wider one lower than the target as well.
        DisplayBitmap c;
        ASSERT_TRUE(render(40, 10, {20, 20}, false, &c));
        EXPECT_EQ(std::make_pair(c.width, c.height), std::make_pair(40, 10));
        // A larger taller one takes the target's width, the height in proportion.
        DisplayBitmap d;
        // The width ratio 100 / 50 = 2 is the smaller one, so the width becomes 50 and the height
        // 301 / 2.
        ASSERT_TRUE(render(100, 301, {50, 50}, false, &d));
        EXPECT_EQ(std::make_pair(d.width, d.height), std::make_pair(50, 150));  // 150.5 to even
        EXPECT_DOUBLE_EQ(d.xScale, 2.0);
        // Fitting: the taller one takes the target's height.
        DisplayBitmap e;
        // Fitting takes the larger ratio, 301 / 50 = 6.02, so the width is 100 / 6.02 ≈ 16.6,
        // rounded to 17.
        ASSERT_TRUE(render(100, 301, {50, 50}, true, &e));
        EXPECT_EQ(std::make_pair(e.width, e.height), std::make_pair(17, 50));
    }
}

// ---- Bilinear resizes ------------------------------------------------------------------------------------

std::vector<uint8_t> Image(size_t bytes, uint64_t seed) {
    // The seed selects the image, so each case gets a fixed, distinct picture.
    return Random<uint8_t>(bytes, std::uniform_int_distribution<int>(0, 255), seed);
}

std::vector<uint8_t> Resized(const std::vector<uint8_t>& source, uint32_t channels, int32_t w, int32_t h,
                             int32_t tw, int32_t th) {
    GlobalBuffer block;
    const ResampleEntry* entries = ResampleCoefficients(&block, w, h, tw, th);
    // The output is pre-filled with 77 so that bytes the resize never writes stand out; more than
    // three source channels are written as three.
    std::vector<uint8_t> out(static_cast<size_t>(tw) * th * (channels > 3 ? 3 : channels), 77);
    BilinearResize(source.data(), channels, w, h, out.data(), channels > 3 ? 3 : channels, tw, th, entries);
    return out;
}

TEST(DisplayRenderResize, EnlargementAgreesWithPillowEdgesIncluded) {
    TempFolder folder;
    struct Case {
        const char* mode;
        uint32_t channels;
        int32_t w, h, tw, th;
    };
    // An exact doubling, a non-integer enlargement (10 × 7 to 33 × 29), and colour with unequal
    // factors (3 across, about 2.08 down).
    for (const Case& c : {Case{"L", 1, 37, 23, 74, 46}, Case{"L", 1, 10, 7, 33, 29}, Case{"RGB", 3, 17, 12, 51, 25}}) {
        const std::vector<uint8_t> source = Image(static_cast<size_t>(c.w) * c.h * c.channels, c.w);
        const std::string in = folder.File("in.raw"), out = folder.File("out.raw");
        WriteRaw(in, source);
        // The reference prints nothing on success, so any output, an error included, fails here.
        ASSERT_EQ(RenderReference("pil " + std::string(c.mode) + " " + std::to_string(c.w) + " " + std::to_string(c.h) + " " +
                            std::to_string(c.tw) + " " + std::to_string(c.th) + " '" + in + "' '" + out + "'"),
                  "");
        const std::vector<uint8_t> expected = ReadBytes(out);
        const std::vector<uint8_t> ours = Resized(source, c.channels, c.w, c.h, c.tw, c.th);
        ASSERT_EQ(ours.size(), expected.size());
        int worst = 0;
        // The bytes are promoted to int before subtracting, so a negative difference does not
        // wrap.
        for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(ours[i] - expected[i]));
        EXPECT_LE(worst, 1) << c.mode << " " << c.w << "x" << c.h;
    }
}

TEST(DisplayRenderResize, ReductionFollowsTheCoefficientRule) {
    TempFolder folder;
    struct Case {
        uint32_t channels;
        int32_t w, h, tw, th;
    };
    // The last case keeps the width at 41 and reduces only the height, from 9 to 4.
    for (const Case& c : {Case{1, 103, 61, 25, 17}, Case{3, 64, 48, 17, 13}, Case{1, 41, 9, 41, 4}}) {
        const std::vector<uint8_t> source = Image(static_cast<size_t>(c.w) * c.h * c.channels, c.h);
        const std::string in = folder.File("in.raw"), out = folder.File("out.raw");
        WriteRaw(in, source);
        ASSERT_EQ(RenderReference("bilinear " + std::to_string(c.channels) + " " + std::to_string(c.w) + " " +
                            std::to_string(c.h) + " " + std::to_string(c.tw) + " " + std::to_string(c.th) + " '" + in +
                            "' '" + out + "'"),
                  "");
        // Reduction is held to exact equality, unlike the one-step tolerance allowed against
        // Pillow.
        EXPECT_EQ(Resized(source, c.channels, c.w, c.h, c.tw, c.th), ReadBytes(out)) << c.w << "x" << c.h;
    }
}

TEST(DisplayRenderResize, AxesAndMirrors) {
    ResampleEntry e[4];
    // 2 into 4: -0.25 (the first sample), 0.25, 0.75, 1.25 (the last, fraction 0).
    ResampleAxis(e, 2, 4);
    EXPECT_EQ(std::make_tuple(e[0].index, e[0].fraction), std::make_tuple(0, 0.0f));
    EXPECT_EQ(std::make_tuple(e[1].index, e[1].fraction), std::make_tuple(0, 0.25f));
    EXPECT_EQ(std::make_tuple(e[2].index, e[2].fraction), std::make_tuple(0, 0.75f));
    EXPECT_EQ(std::make_tuple(e[3].index, e[3].fraction), std::make_tuple(1, 0.0f));
    // Mirrored: the same positions from the far end.
    ResampleAxis(e, 4, -4);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(std::make_tuple(e[k].index, e[k].fraction), std::make_tuple(3 - k, 0.0f));
    // A mirrored row of 4 pixels reads backwards.
    const std::vector<uint8_t> row = {10, 20, 30, 40};
    GlobalBuffer block;
    // The negative width exists only in the coefficients; BilinearResize is given the plain width
    // 4 and follows the mirrored entries.
    const ResampleEntry* entries = ResampleCoefficients(&block, 4, 1, -4, 1);
    uint8_t out[4];
    BilinearResize(row.data(), 1, 4, 1, out, 1, 4, 1, entries);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{40, 30, 20, 10}));
}

TEST(DisplayRenderResize, ARefusedCoefficientBlockIsLogged) {
    const std::vector<uint8_t> gray = Image(30 * 20, 1), rgb = Image(30 * 20 * 3, 2);
    const std::vector<uint8_t> expected = Resized(gray, 1, 30, 20, 45, 13);
    // The colour output is pre-filled with 5, so the all-zero check below shows it was cleared,
    // not left untouched.
    std::vector<uint8_t> direct(45 * 13), colour(45 * 13 * 3, 5);
    const std::string log = CapturedLog([&] {
        GlobalBuffer block;
        // Refusal is switched on only around the coefficient request and off again before the
        // resizes, so nothing else is refused.
        GlobalBufferRefuseBlocksForTest(1);
        EXPECT_EQ(ResampleCoefficients(&block, 30, 20, 45, 13), nullptr);
        GlobalBufferRefuseBlocksForTest(0);
        // The gray resize finds the same positions itself; the others give nothing.
        BilinearResize(gray.data(), 1, 30, 20, direct.data(), 1, 45, 13, nullptr);
        BilinearResize(rgb.data(), 3, 30, 20, colour.data(), 3, 45, 13, nullptr);
    });
    // The message is matched exactly as logged, its backtick included.
    EXPECT_NE(log.find("Can`t alloc memory for coeff"), std::string::npos) << log;
    // The gray resize without coefficients must give the same bytes as one with them.
    EXPECT_EQ(direct, expected);
    EXPECT_EQ(colour, std::vector<uint8_t>(colour.size(), 0));
}

TEST(DisplayRenderResize, RenderedImagesAreResizedAndSteadyFramesReuseTheirBlocks) {
    const std::vector<uint8_t> rgb = Image(64 * 32 * 4, 3);
    DisplayBitmap b;
    const RenderTarget target{16, 16};
    Fill(&b, 0x101, 64, 32, 4, rgb);
    ASSERT_TRUE(RenderFrameToBitmap(&b, &target, true));
    // Fitting 64 × 32 into 16 × 16 takes the larger ratio, 4, giving 16 × 8; the fourth channel is
    // dropped.
    EXPECT_EQ(std::make_tuple(b.width, b.height, b.channels), std::make_tuple(16, 8, 3u));
    // The same as the bytes of the first three channels resized.
    std::vector<uint8_t> bytes(64 * 32 * 4);
    // All four channels are scaled to bytes first and then resized with a three-channel output, so
    // the render maps to bytes before resizing.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = ScaleSampleToByte(rgb[i], b.displayScale, b.displayOffset);
    EXPECT_EQ(std::vector<uint8_t>(Bytes(b), Bytes(b) + 16 * 8 * 3), Resized(bytes, 4, 64, 32, 16, 8));

    // Once the window's block and the spare one both hold a frame, a frame of the
    // same size takes no block but the coefficients'.
    Fill(&b, 0x101, 64, 32, 4, rgb);
    ASSERT_TRUE(RenderFrameToBitmap(&b, &target, true));
    // Counting starts after two renders, so both blocks already hold a frame; the third render
    // must take exactly one block, the coefficients'.
    const uint64_t before = GlobalBufferBlocksTaken();
    Fill(&b, 0x101, 64, 32, 4, rgb);
    ASSERT_TRUE(RenderFrameToBitmap(&b, &target, true));
    EXPECT_EQ(GlobalBufferBlocksTaken() - before, 1u);
}

// ---- Strips and previews ------------------------------------------------------------------------------------

TEST(DisplayRenderStrip, AStripIsDrawnAsACurveOverItsExtremes) {
    // 8 samples 0 … 70 into 16 × 8: levels 8, the extremes 0 and 70.
    std::vector<double> v;
    // Eight samples 0, 10, … 70, one per column of a single-row strip.
    for (int i = 0; i < 8; ++i) v.push_back(i * 10.0);
    DisplayBitmap b;
    Fill(&b, 0x40 | kBitmapStrip, 8, 1, 1, v);
    const RenderTarget target{16, 8};
    ASSERT_TRUE(RenderFrameToBitmap(&b, &target, false));
    // Eight levels over a span of 70 give a gain of 8 / 70.
    EXPECT_NEAR(b.displayScale, 8.0 / 70.0, 1e-15);
    EXPECT_EQ(std::make_tuple(b.width, b.height, b.channels), std::make_tuple(16, 8, 1u));
    // Eight samples across 16 columns are half a sample per column.
    EXPECT_DOUBLE_EQ(b.xScale, 0.5);
    // The curve of the bytes PlotCurve8 draws.
    std::vector<uint8_t> bytes(8), expected(16 * 8, 0);
    for (int i = 0; i < 8; ++i) bytes[i] = ScaleSampleToByte(v[i], b.displayScale, b.displayOffset);
    const BitmapSize size{16, 8};
    // The expected image is drawn by PlotCurve8 itself from the same bytes, so the strip must use
    // exactly that drawing.
    PlotCurve8(bytes.data(), expected.data(), &size, 8);
    EXPECT_EQ(std::vector<uint8_t>(Bytes(b), Bytes(b) + 128), expected);

    // A strip needs a target of at most 65535 × 2024.
    DisplayBitmap c;
    Fill(&c, 0x40 | kBitmapStrip, 8, 1, 1, v);
    EXPECT_FALSE(RenderFrameToBitmap(&c, nullptr, false));
    // Setting dirty again keeps the second refusal from being explained by a clean bitmap alone.
    c.dirty = 1;
    const RenderTarget tall{16, 2025};
    EXPECT_FALSE(RenderFrameToBitmap(&c, &tall, false));
}

TEST(DisplayRenderStrip, PreviewsOfSeveralChannelsUseTheColours) {
    // Planar order: channel 0 is 0, 1, 2, 3 and channel 1 is 3, 2, 1, 0.
    const std::vector<double> planar = {0, 1, 2, 3, 3, 2, 1, 0};  // two channels of four, one after the other
    PreviewRow row;
    row.pixels = planar.data();
    row.channels = 2;
    row.width = 4;
    row.format = 0x40 | kBitmapPlanar;
    const uint32_t colours[2] = {0x0000FF, 0x00FF00};
    DisplayBitmap p;
    ASSERT_TRUE(RenderPreview(&p, row, PreviewColours{colours, 2}, PreviewRange{0, 3}, RenderTarget{8, 6}));
    EXPECT_EQ(std::make_tuple(p.width, p.height, p.channels, p.format), std::make_tuple(8, 6, 3u, 0x10101u));
    // Six rows over the range 0 … 3 give 2 levels per unit, with offset 0.
    EXPECT_DOUBLE_EQ(p.displayScale, 2.0);  // 6 levels over 0 … 3
    EXPECT_DOUBLE_EQ(p.xScale, 0.5);
    std::vector<uint8_t> bytes(8), expected(8 * 6 * 3, 0);
    for (int i = 0; i < 8; ++i) bytes[i] = ScaleSampleToByte(planar[i], 2.0, 0.0);
    const BitmapSize size{8, 6};
    // Both previews are checked against the plot functions themselves, one per layout.
    PlotChannelsPlanarColours(bytes.data(), expected.data(), 2, &size, 4, colours, 2);
    EXPECT_EQ(std::vector<uint8_t>(Bytes(p), Bytes(p) + expected.size()), expected);

    // Interleaved channels, and an empty range: the levels per unit from the low end.
    row.format = 0x40;
    DisplayBitmap q;
    ASSERT_TRUE(RenderPreview(&q, row, PreviewColours{colours, 2}, PreviewRange{1, 1}, RenderTarget{8, 6}));
    // With low equal to high, the gain is the 6 levels per unit and the offset −6 puts the low
    // end, 1, at byte 0.
    EXPECT_EQ(std::make_tuple(q.displayScale, q.displayOffset), std::make_tuple(6.0, -6.0));
    std::fill(expected.begin(), expected.end(), 0);
    for (int i = 0; i < 8; ++i) bytes[i] = ScaleSampleToByte(planar[i], 6.0, -6.0);
    PlotChannelsInterleavedColours(bytes.data(), expected.data(), 2, &size, 4, colours, 2);
    EXPECT_EQ(std::vector<uint8_t>(Bytes(q), Bytes(q) + expected.size()), expected);
    // A width of 65536 is refused, one past the 65535 a strip allows.
    EXPECT_FALSE(RenderPreview(&q, row, PreviewColours{colours, 2}, PreviewRange{0, 1}, RenderTarget{65536, 6}));
}

// A chart's missing samples (its mark, or no number) are drawn as nothing: no line falls to
// the foot or rises from it; a sample between two gaps or before one is a dot. Rows 7 - byte of 0, 10, 40,
// 60, 70 over 8 levels of 0 … 70: 7, 6, 2, 0, 0.
TEST(DisplayRenderStrip, MissingSamplesAreDrawnAsNothing) {
    // −DBL_MAX is the mark of an unset sample, and NaN is no number; skipUnset = 1 makes both
    // gaps.
    const double m = -DBL_MAX, nan = std::nan("");
    const std::vector<double> v = {0, m, 10, nan, 40, m, 60, 70};
    PreviewRow row;
    row.pixels = v.data();
    row.width = 8;
    row.format = 0x40;
    row.skipUnset = 1;
    DisplayBitmap p;
    ASSERT_TRUE(RenderPreview(&p, row, PreviewColours{}, PreviewRange{0, 70}, RenderTarget{8, 8}));
    std::vector<uint8_t> want(64, 0);
    // Eight samples across eight columns put each sample in its own column; the only line is
    // between 60 and 70, both on row 0.
    for (const auto& [x, y] : {std::pair(0, 7), std::pair(2, 6), std::pair(4, 2), std::pair(6, 0), std::pair(7, 0)})
        want[y * 8 + x] = 255;
    EXPECT_EQ(std::vector<uint8_t>(Bytes(p), Bytes(p) + 64), want);
    // As a strip of its own, and as the second of two interleaved channels (green).
    DisplayBitmap b;
    Fill(&b, 0x40 | kBitmapStrip, 8, 1, 1, v);
    const RenderTarget target{8, 8};
    ASSERT_TRUE(RenderFrameToBitmap(&b, &target, false));
    // The strip path must give the same picture as the preview.
    EXPECT_EQ(std::vector<uint8_t>(Bytes(b), Bytes(b) + 64), want);
    std::vector<double> two;
    // Channel 0 is the constant 35, and only byte 1 of each three-byte pixel, the second
    // channel's, is checked.
    for (const double s : v) two.insert(two.end(), {35.0, s});
    row.pixels = two.data();
    row.channels = 2;
    const uint32_t colours[2] = {0x0000FF, 0x00FF00};
    ASSERT_TRUE(RenderPreview(&p, row, PreviewColours{colours, 2}, PreviewRange{0, 70}, RenderTarget{8, 8}));
    for (int i = 0; i < 64; ++i) EXPECT_EQ(Bytes(p)[i * 3 + 1], want[i]) << i;
    // -inf is drawn (to the foot), and so is the lowest real where it is a value; a NaN never.
    for (const uint8_t skip : {kPreviewSkipUnset, kPreviewSkipNaN}) {
        std::vector<double> w = v;
        // Sample 1 becomes −inf, which is a value and not a gap.
        w[1] = -HUGE_VAL;
        // The comma operator sets the three fields in turn, back to one channel with the mode
        // under test.
        row.pixels = w.data(), row.channels = 1, row.skipUnset = skip;
        ASSERT_TRUE(RenderPreview(&p, row, PreviewColours{}, PreviewRange{0, 70}, RenderTarget{8, 8}));
        for (const int x : {1, 3, 5}) {
            int ink = 0;
            // A column has ink if any of its eight pixels is nonzero.
            for (int y = 0; y < 8; ++y) ink += Bytes(p)[y * 8 + x] != 0 ? 1 : 0;
            // Column 1 (−inf) always has ink and column 3 (NaN) never; column 5, holding −DBL_MAX,
            // has ink only when just NaN is skipped.
            EXPECT_EQ(ink > 0, x == 1 || (x == 5 && skip == kPreviewSkipNaN)) << x << " " << int{skip};
        }
    }
}

}  // namespace
}  // namespace orva
