// The Source's Info page as a user sees it for an integer FITS file with blank samples:
// the real program started on a file written by astropy (BITPIX 16, BSCALE 0.25, BZERO
// 500, BLANK -32768) shows the frame's MinMax and Mean of the samples that are not blank,
// read from the screen and compared with numpy's on the values astropy reads (the blanks
// as NaN). Counted as data, the blanks would make the minimum -7692. A file of unsigned
// 64-bit integers shows its extremes and their range exactly, as Python's integers give
// them, not as reals rounded to six digits.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "common/number_text.h"
#include "program_input.h"
#include "program_window.h"
#include "road_files.h"
#include "screen_text.h"
#include "support/test_shots.h"
#include "test_support.h"

namespace orva {
namespace {

using testing_program::Picture;
using testing_program::ProgramRun;
using testing_program::Screen;

// Six significant digits, as the Info page gives its figures.
std::string Six(double v) {
    char text[32] = "";
    FormatDoubleFit(6, text, v, nullptr);
    return text;
}

// Starts the program on `file` and looks at the Info page's statistic table until `rows`
// finds what it wants there, given the picture, the place of the "Mean" label and the step
// from one row to the next ("RMS" is a step below "Mean"); says why not otherwise.
void ExpectInfoPageShows(Screen& screen, testing_util::TempFolder& files, const std::string& file, const char* shot,
                         const std::function<bool(const Picture&, int, int, int, std::string*)>& rows) {
    const std::string folder = files.File("run");
    mkdir(folder.c_str(), 0700);
    ProgramRun program(folder, {file});
    const Window main = screen.WaitForWindow(testing_program::kMainWindowTitle, 20000);
    ASSERT_NE(main, 0u) << program.Log();
    ASSERT_TRUE(program.WaitForLog("Source format", 20000)) << program.Log();
    Picture shown;
    std::string why = "no Info page";
    bool seen = false;
    for (int waited = 0; waited < 20000 && !seen; waited += 250) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        screen.Raise(main);
        if (!screen.Grab(main, &shown)) continue;
        int mx = 0, my = 0, rx = 0, ry = 0;
        if (!testing_program::FindInk(shown, 0, 0, shown.width / 2, shown.height, testing_program::UiTextInk("Mean"), &mx, &my) ||
            !testing_program::FindInk(shown, 0, my, shown.width / 2, shown.height - my, testing_program::UiTextInk("RMS"), &rx, &ry))
            continue;
        seen = ry > my && rows(shown, mx, my, ry - my, &why);
    }
    testing_program::WritePpm(testing_util::ShotPath(shot), shown);
    EXPECT_TRUE(seen) << why << "\n" << program.Log();
    EXPECT_TRUE(program.Running());
    EXPECT_EQ(program.End(), 0);
}

TEST(BlankInfoProgram, TheSourceInfoPageShowsTheFiguresOfTheSamplesThatAreNotBlank) {
    Screen screen;
    if (const std::string why = testing_program::WhyNoProgramTest(screen); !why.empty()) GTEST_SKIP() << why;
    testing_util::TempFolder files;
    const std::string file = files.File("blank.fits");
    int status = -1;
    std::string out =
        testing_program::RunCommand(testing_program::RoadReferenceScript() + " blank '" + file + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    out = testing_program::RunCommand(
        ORVA_PYTHON " -c \"import sys, numpy as np; from astropy.io import fits; "
        "v = np.asarray(fits.getdata(sys.argv[1]), np.float64); v = v[~np.isnan(v)]; "
        "print(repr(v.min()), repr(v.max()), repr(v.mean()))\" '" + file + "' 2>&1",
        &status);
    ASSERT_EQ(status, 0) << out;
    double minimum = 0, maximum = 0, mean = 0;
    std::istringstream(out) >> minimum >> maximum >> mean;
    ASSERT_GT(minimum, 0.0) << out;  // the blanks would give -7692
    const std::string minMax = Six(minimum) + " / " + Six(maximum), meanText = Six(mean);
    // "MinMax" is two rows above "Mean".
    ExpectInfoPageShows(screen, files, file, "blank_info.ppm",
                        [&](const Picture& shown, int mx, int my, int step, std::string* why) {
                            return testing_program::ListCellShows(shown, mx, my, meanText, why) &&
                                   testing_program::ListCellShows(shown, mx, my - 2 * step, minMax, why);
                        });
}

// Unsigned 64-bit samples (astropy writes them signed, with BZERO 2^63) that reals cannot
// hold apart: "MinMaxRaw", "MinMax" and "Range" (three, two and one rows above "Mean") show
// the integers themselves.
TEST(BlankInfoProgram, TheInfoPageShowsSixtyFourBitIntegersExactly) {
    Screen screen;
    if (const std::string why = testing_program::WhyNoProgramTest(screen); !why.empty()) GTEST_SKIP() << why;
    testing_util::TempFolder files;
    const std::string file = files.File("u64.fits");
    int status = -1;
    const std::string out = testing_program::RunCommand(
        ORVA_PYTHON " -c \"import sys, numpy as np; from astropy.io import fits; "
        "v = np.array([[12345678901234567891, 2**63 + 1], [18446744073709551613, 9007199254740993]], np.uint64); "
        "fits.PrimaryHDU(v).writeto(sys.argv[1]); d = fits.getdata(sys.argv[1]); "
        "print(d.dtype, int(d.min()), int(d.max()), int(d.max()) - int(d.min()))\" '" + file + "' 2>&1",
        &status);
    ASSERT_EQ(status, 0) << out;
    std::string type, minimum, maximum, range;
    std::istringstream(out) >> type >> minimum >> maximum >> range;
    ASSERT_EQ(type, "uint64") << out;
    const std::string minMax = minimum + " / " + maximum;
    // The value column as far as the table's right edge: the extremes take most of it.
    ExpectInfoPageShows(screen, files, file, "u64_info.ppm",
                        [&](const Picture& shown, int mx, int my, int step, std::string* why) {
                            auto cell = [&](int row, const std::string& text) {
                                return testing_program::ShowsInk(shown, mx + 60, my - row * step - 4, 268, 18,
                                                                 testing_program::UiTextInk(text), text, why);
                            };
                            return cell(3, minMax) && cell(2, minMax) && cell(1, range);
                        });
}

// A 64 x 32 Real 64 image holding the ends of the reals, 1e35 and the infinities among
// ordinary values: "Mean" and "RMS" are those of the finite values (exact fractions), the
// "Range" above them beyond the doubles reads "inf". And large values that cancel below
// the ends of the reals (+-1e20, +-FLT_MAX, +-1e100 among values about 100, or among
// values all 5 but two, one first): the mean of the others stays.
TEST(BlankInfoProgram, TheInfoPageFiguresHoldValuesAtTheEndsOfTheReals) {
    Screen screen;
    if (const std::string why = testing_program::WhyNoProgramTest(screen); !why.empty()) GTEST_SKIP() << why;
    testing_util::TempFolder files;
    const char* const kFill[] = {
        "v = np.linspace(-1000, 1000, 2048).reshape(32, 64); "
        "v[0, :8] = [-m, np.inf, -np.inf, np.nan, 1e35, -1e300, 1e300, m]; ",
        "v = np.linspace(90, 110, 2048); v[:7] = [1e20, -1e20, 3.4028234663852886e38, -3.4028234663852886e38, 1e100, "
        "-1e100, np.nan]; np.random.default_rng(5).shuffle(v[1:]); v = v.reshape(32, 64); ",
        "v = np.full(2048, 5.0); v[[0, 900, 1200, 1201, 1700, 1999]] = [1e20, -1e20, 1e100, -1e100, 1.0, 3.0]; "
        "v = v.reshape(32, 64); "};
    for (int k = 0; k < 3; ++k) {
        const std::string file = files.File("r64_" + std::to_string(k) + ".fits");
        int status = -1;
        const std::string out = testing_program::RunCommand(
            ORVA_PYTHON " -c \"import sys, math, numpy as np; from fractions import Fraction as F; from astropy.io import fits; "
            "m = np.finfo(np.float64).max; " + std::string(kFill[k]) + "fits.PrimaryHDU(v).writeto(sys.argv[1]); "
            "x = [F(a) for a in v.ravel() if np.isfinite(a)]; mean = sum(x) / len(x); "
            "q = sum((a - mean) ** 2 for a in x) / (len(x) - 1); "
            "print(repr(float(mean)), repr(math.sqrt(float(q / 2 ** 1200)) * 2.0 ** 600))\" '" + file + "' 2>&1",
            &status);
        ASSERT_EQ(status, 0) << out;
        double mean = 0, rms = 0;
        std::istringstream(out) >> mean >> rms;
        ASSERT_GT(mean, k == 0 ? 1e31 : k == 1 ? 90.0 : 4.9) << out;
        ExpectInfoPageShows(screen, files, file, "r64_info.ppm", [&](const Picture& shown, int mx, int my, int step, std::string* why) {
            return testing_program::ListCellShows(shown, mx, my, Six(mean), why) &&
                   testing_program::ListCellShows(shown, mx, my + step, Six(rms), why) &&
                   (k > 0 || testing_program::ListCellShows(shown, mx, my - step, "inf", why));
        });
    }
}

}  // namespace
}  // namespace orva
