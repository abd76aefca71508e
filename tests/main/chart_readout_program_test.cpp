// The chart's readouts as a user sees them: the real program on an image written by astropy,
// a slice line made with Extraction/Statistic > Create > Slice mask > Line, and the pointer
// moved over the "Chart Tools" chart with XTest. The coordinates page of that window shows
// the sample under the chart's cursor (X:, counted from 1 as the image readouts count
// pixels) and its value (Y:), its value page the same value
// (V:), and the statistic list the count, sum, extremes, mean, median and spread of the
// profile, each read from the screen and compared with numpy's on the pixels under the
// line.
// Frames of other shapes, handed to the running program one after another, chart every
// sample of their slices whatever their width: on a 32 x 512 frame a vertical and a long
// diagonal slice drawn with F5 (each saved through "Extractor | Statistic"), on a 1 x 1000
// frame a Line and on a 2 x 1024 wavelength/counts table a PolyLine loaded from shape
// files. The list shows numpy's count, flux and extremes of every sample (of the saved
// profile, or of the pixels under the loaded path), and the curve's peak stands at its
// sample's place along the whole plot.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <istream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "chart_screen.h"
#include "extraction_input.h"
#include "framed_picture.h"
#include "program_input.h"
#include "program_window.h"
#include "road_files.h"
#include "screen_text.h"
#include "support/test_shots.h"
#include "test_support.h"
// After the test headers: Xlib's macros would spoil them.
#include <X11/keysym.h>

namespace orva {
namespace {

using testing_program::FindText;
using testing_program::Picture;
using testing_program::Plot;
using testing_program::ProgramRun;
using testing_program::Screen;
using testing_program::ListNumber;
using testing_program::RowShows;
using testing_program::ShowsText;

// A 200 x 160 frame whose middle row holds pseudo-random whole numbers -29..71, 0 at x 99 to 103 (the line
// from Create runs along row 80 from x 50 to x 150, one sample a pixel); the other rows
// differ from it. The script prints the 101 samples under the line, then numpy's count,
// sum, minimum, maximum, mean, standard deviation (n - 1) and median of them.
constexpr const char* kReadoutScript = R"(
import sys
import numpy as np
from astropy.io import fits
folder = sys.argv[1]
y, x = np.mgrid[0:160, 0:200]
v = ((x * 37) % 101 + 2 * np.abs(y - 80) - 29).astype(np.int16)
v[80, 99:104] = 0
fits.PrimaryHDU(v).writeto(folder + '/row.fits', overwrite=True)
p = fits.getdata(folder + '/row.fits')[80, 50:151].astype(np.float64)
print(' '.join(str(int(c)) for c in p))
print(p.size, repr(p.sum()), repr(p.min()), repr(p.max()), repr(p.mean()), repr(p.std(ddof=1)), repr(np.median(p)))
)";

// The frames of other shapes, written into the folder of the first argument ("make"), with
// the shape files of a Line down the 1 x 1000 frame's rows 300 to 454 and a PolyLine down
// the counts of the table's rows 300 to 864; printed: numpy's count, sum, minimum, maximum,
// mean and the index of the maximum of each, a line each. "profile" prints the same of the
// profile saved in the file it names, and where in the 32 x 512 frame its samples stand as
// a column's run of rows (column and first row, -1 -1 when they do not), and its NaN count.
// The 32 x 512 frame holds whole numbers that rise down its rows and peak at row 300, in a
// border of 4000 that the picture shows white.
constexpr const char* kFramesScript = R"(
import sys
import numpy as np
from astropy.io import fits
folder = sys.argv[2]
def stats(p):
    p = np.asarray(p, dtype=np.float64)
    print(p.size, repr(p.sum()), repr(p.min()), repr(p.max()), repr(p.mean()), int(np.argmax(p)))
def shape(name, kind, points, aperture='0'):
    with open(folder + '/' + name, 'w') as f:
        f.write(";TIME=Tue Dec  8 06:15:44 2026\n\n;SHAPEROLE='Slice'\n;SHAPETYPE='%s'\n;OFFSETEDITFLAG=0\n"
                ";OFFSETAPERTURE=%s\n;SUBPIX=1\n;COBJ='ANCHOR'\n;CDATA='POINT'\n;NAXIS=2\n\n;#data\n" % (kind, aperture))
        for x, y in points:
            f.write('%g %g\n' % (x, y))
        f.write(';#end\n\n')
if sys.argv[1] == 'make':
    y, x = np.mgrid[0:512, 0:32]
    v = (1000 + 2 * y + x + np.round(600 * np.exp(-(y - 300.0) ** 2 / 128.0))).astype(np.int16)
    v[:2, :] = v[-2:, :] = 4000
    v[:, :2] = v[:, -2:] = 4000
    fits.PrimaryHDU(v).writeto(folder + '/tall.fits', overwrite=True)
    r = np.arange(1000)
    c = (10 + r // 10 + np.round(50 * np.exp(-(r - 400.0) ** 2 / 30.0))).astype(np.int16).reshape(1000, 1)
    fits.PrimaryHDU(c).writeto(folder + '/column.fits', overwrite=True)
    i = np.arange(1024)
    counts = 20 + 800 * np.exp(-(i - 600.0) ** 2 / 20.0) + np.random.default_rng(7).normal(0, 1, 1024)
    with open(folder + '/lines.txt', 'w') as f:
        for w, n in zip(4000 + 2.0 * i, counts):
            f.write('%.1f %.3f\n' % (w, n))
    shape('column.msk', 'Line', [(0.5, 300.5), (0.5, 454.5)])
    shape('lines.msk', 'PolyLine', [(1.5, 300.5), (1.5, 600.5), (1.5, 864.5)])
    shape('off.msk', 'PolyLine', [(4.5, 100.5), (40.5, 100.5), (40.5, 200.5), (10.5, 200.5)])
    y, x = np.mgrid[0:50, 0:200]
    g = x + 1000.0 * y
    g[30:40, 120:130] = np.nan
    g[33:38, 70:73], g[33:38, 80:83], g[34, 75], g[36, 75] = np.inf, -np.inf, np.inf, -np.inf
    fits.PrimaryHDU(g).writeto(folder + '/gap.fits', overwrite=True)
    shape('gap.msk', 'PolyLine', [(60.5, 35.5), (140.5, 35.5), (160.5, 40.5), (180.5, 35.5), (195.5, 35.5)],
          "3, 2, 1\\n;OFFSETDIRECTION='CNRM'")
    stats(fits.getdata(folder + '/column.fits')[300:455, 0])
    stats(np.loadtxt(folder + '/lines.txt')[300:865, 1])
    stats(np.concatenate([v[100, 4:32], v[200, 31:9:-1]]))
elif sys.argv[1] == 'gap':
    # The profile saved against slice_reference.py's (in the pulled frame from (57, 31), the
    # aperture along the mean normal of the anchors): its size, the samples that differ, its BITPIX.
    import math, subprocess
    step = [float(np.float32(v * (1.0 / math.sqrt(7650.0)))) for v in (9.0, -87.0)]
    want = np.array([float(v) for v in subprocess.run(
        [sys.executable, sys.argv[4], 'gap', '57', '31', repr(step[0]), repr(step[1])],
        capture_output=True, text=True, check=True).stdout.split()])
    h = fits.open(sys.argv[3])[0]
    p = h.data.astype(np.float64).ravel()
    differ = np.flatnonzero(~((p == want) | (np.isnan(p) & np.isnan(want)))) if p.size == want.size else [-1]
    print(p.size, len(differ), h.header['BITPIX'])
    print(' '.join('%d: %r, not %r' % (i, p[i], want[i]) for i in differ[:8]))
else:
    p = fits.getdata(sys.argv[3]).astype(np.float64).ravel()
    missing, p = int(np.isnan(p).sum()), p[~np.isnan(p)]
    stats(p)
    t = fits.getdata(folder + '/tall.fits').astype(np.float64)
    run = [(c, r) for c in range(32) for r in range(513 - p.size) if np.array_equal(t[r:r + p.size, c], p)]
    print(*(run[0] if run else (-1, -1)), missing)
)";

// numpy's figures of a profile, as kFramesScript prints them.
struct ProfileFigures {
    size_t count = 0;
    double sum = 0, minimum = 0, maximum = 0, mean = 0;
    size_t peak = 0;
    bool Read(std::istream& in) { return static_cast<bool>(in >> count >> sum >> minimum >> maximum >> mean >> peak); }
    // The rows of the statistic list that show them.
    std::vector<std::pair<std::string, std::string>> Rows() const {
        return {{"Count:", std::to_string(count)},
                {"Flux:", testing_program::ListNumber(sum)},
                {"Max:", testing_program::ListNumber(maximum)},
                {"Min:", testing_program::ListNumber(minimum)},
                {"Mean:", testing_program::ListNumber(mean)}};
    }
};

class ChartReadoutProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = testing_program::WhyNoProgramTest(screen); !why.empty()) GTEST_SKIP() << why;
        testing_util::WriteText(files.File("row.py"), kReadoutScript);
        int status = -1;
        const std::string out = testing_program::RunCommand(
            ORVA_PYTHON " '" + files.File("row.py") + "' '" + files.Path() + "' 2>&1", &status);
        ASSERT_EQ(status, 0) << out;
        std::istringstream in(out);
        std::string line;
        std::getline(in, line);
        std::istringstream samples(line);
        for (int v; samples >> v;) profile.push_back(v);
        in >> count >> sum >> minimum >> maximum >> mean >> sigma >> median;
        ASSERT_EQ(profile.size(), 101u) << out;
    }

    bool GrabTools(Picture* window, Screen::Rect* at) { return testing_program::GrabTools(screen, window, at); }

    // The X: or Y: field of the coordinates page shows `text` (or the field `right` of the caption).
    static bool FieldShows(const Picture& window, const std::string& caption, const std::string& text,
                           std::string* why, int right = 16) {
        int cx = 0, cy = 0;
        if (!FindText(window, 0, 0, window.width / 2, window.height, caption, &cx, &cy)) {
            *why = "no " + caption;
            return false;
        }
        std::string shown;
        if (ShowsText(window, cx + right, cy - 3, 88, 17, text, &shown)) return true;
        *why = caption + " " + shown;
        return false;
    }

    // With the pointer over the plot at the middle of sample `near` (from 0): the sample
    // that X: shows as its number from 1 (one of the samples beside it; the cursor snaps
    // to whole samples), whose value Y: must show. -1 when the readout does not come.
    int ReadoutNear(int near, std::string* why) {
        Picture window;
        Screen::Rect at;
        for (int waited = 0; waited <= 8000; waited += 250) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            if (!GrabTools(&window, &at)) continue;
            // The plot is found by the grey right of the cursor: while the cursor stands
            // at the first sample.
            if (!plot.found) plot = testing_program::FindPlot(window);
            if (!plot.found) {
                *why = "no plot";
                continue;
            }
            const double perSample = (plot.right - plot.left) / static_cast<double>(profile.size());
            Display* d = screen.display();
            testing_program::MoveTo(d, DefaultRootWindow(d), at.left + plot.left + static_cast<int>((near + 0.5) * perSample),
                                    at.top + (plot.top + plot.bottom) / 2);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (!GrabTools(&window, &at)) continue;
            for (int k = std::max(0, near - 2); k <= std::min<int>(profile.size() - 1, near + 2); ++k) {
                std::string unused;
                if (!FieldShows(window, "X:", std::to_string(k + 1), &unused)) continue;
                // The coordinates page's Y: and the value page's V: both show the sample's value.
                const std::string value = std::to_string(profile[static_cast<size_t>(k)]);
                if (FieldShows(window, "Y:", value, why) && FieldShows(window, "V:", value, why)) return k;
                *why = "X: " + std::to_string(k + 1) + ", " + *why;
                break;
            }
            if (why->empty()) FieldShows(window, "X:", std::to_string(near + 1), why);
        }
        return -1;
    }

    // kFramesScript with its arguments after the folder; its output.
    std::string Frames(const std::string& arguments) {
        int status = -1;
        const std::string out = testing_program::RunCommand(
            ORVA_PYTHON " '" + files.File("frames.py") + "' " + arguments + " 2>&1", &status);
        EXPECT_EQ(status, 0) << out;
        return out;
    }

    // The file handed to the running program, once read.
    ::testing::AssertionResult HandOver(const std::string& name) {
        const size_t from = program->Log().size();
        if (program->HandOver({files.File(name)}) != 0) return ::testing::AssertionFailure() << "no hand-over";
        if (!program->WaitForLog("Input file: '" + files.File(name) + "'", 20000, from))
            return ::testing::AssertionFailure() << name << " not read\n" << program->Log();
        return ::testing::AssertionSuccess();
    }

    // Save on the menu bar, the name typed into the dialog and Enter; first, with `connect`,
    // "Extractor | Statistic" chosen in the "Connect:" list of the Output page beside it. The
    // profile of the measured slice, in the file the save writes.
    ::testing::AssertionResult SaveProfile(const std::string& name, bool connect) {
        Display* d = screen.display();
        const Window root = DefaultRootWindow(d);
        const char* tools = "Save As - [Tools - Statistic] [All]";
        const Screen::Rect m = screen.RectOf(main);
        testing_program::MoveTo(d, root, m.left + 20, m.top + 38);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        testing_program::ClickAt(d, root, m.left + 20, m.top + 38);
        Picture shot;
        int x = 0, y = 0;
        const int width = DisplayWidth(d, DefaultScreen(d)), height = DisplayHeight(d, DefaultScreen(d));
        if (connect) {
            const Window page = screen.WaitForWindow("Output Options", 10000);
            if (page == 0) return ::testing::AssertionFailure() << "no Output page beside the save dialog";
            const Screen::Rect r = screen.RectOf(page);
            for (int attempt = 0; attempt < 3 && screen.FindWindow(tools) == 0; ++attempt) {
                if (!testing_program::WaitForScreenText(screen, &shot, "Connect:", r.left, r.top, r.right - r.left,
                                                        r.bottom - r.top, &x, &y))
                    return ::testing::AssertionFailure() << "no Connect: on the Output page";
                testing_program::ClickAt(d, root, x + 256, y + 4);
                int ex = 0, ey = 0;
                if (!testing_program::WaitForScreenText(screen, &shot, "Extractor | Statistic", 0, 0, width, height,
                                                        &ex, &ey))
                    continue;
                testing_program::MoveTo(d, root, ex + 4, ey + 5);
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                testing_program::ClickAt(d, root, ex + 4, ey + 5);
                screen.WaitForWindow(tools, 3000);
            }
        }
        const Window dialog = screen.WaitForWindow(tools, 10000);
        if (dialog == 0) return ::testing::AssertionFailure() << "no save dialog of the slice";
        const Screen::Rect r = screen.RectOf(dialog);
        if (!testing_program::WaitForScreenText(screen, &shot, "File name:", r.left, r.top, r.right - r.left,
                                                r.bottom - r.top, &x, &y))
            return ::testing::AssertionFailure() << "no File name: in the save dialog";
        testing_program::ClickAt(d, root, x + 150, y + 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        testing_program::PressKeys(d, {XK_Control_L, XK_a});
        testing_program::TypeText(d, files.File(name + ".fits"));
        testing_program::PressKeys(d, {XK_Return});
        const std::string saved = files.File(name + "001_snr0001.fits");
        if (!testing_util::WaitUntil([&] { return screen.FindWindow(tools) == 0 && testing_util::Exists(saved); },
                                     10000))
            return ::testing::AssertionFailure() << "no " << saved << "\n" << program->Log();
        return ::testing::AssertionSuccess();
    }

    // The curve of the "Chart Tools" chart peaks in the column of sample `peak` of `count`
    // samples spread over the plot, at the plot's top: its highest ink.
    ::testing::AssertionResult PeakStandsAt(size_t count, size_t peak, int ms = 8000) {
        std::string why = "no Chart Tools window";
        Picture window;
        Screen::Rect at;
        for (int waited = 0; waited <= ms; waited += 250) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            if (!GrabTools(&window, &at)) continue;
            const Plot found = testing_program::FindPlot(window);
            if (!found.found) {
                why = "no plot";
                continue;
            }
            int bestX = -1, bestY = found.bottom;
            for (int x = found.left + 3; x < found.right; ++x)
                for (int y = found.top; y < bestY; ++y)
                    if (testing_program::Ink(window.At(x, y))) {
                        bestX = x;
                        bestY = y;
                        break;
                    }
            const double perSample = (found.right - found.left) / static_cast<double>(count);
            const int want = found.left + static_cast<int>(1.5 + (peak + 0.5) * perSample);
            if (bestX >= 0 && std::abs(bestX - want) <= std::max(3.0, perSample) && bestY - found.top <= 3)
                return ::testing::AssertionSuccess();
            why = "the curve's highest ink at " + std::to_string(bestX) + ", " + std::to_string(bestY) +
                  ", sample " + std::to_string(peak) + " of " + std::to_string(count) + " at " + std::to_string(want) +
                  ", " + std::to_string(found.top);
        }
        testing_program::WritePpm(testing_util::ShotPath("slice_peak.ppm"), window);
        return ::testing::AssertionFailure() << why << " (the window: " << testing_util::ShotPath("slice_peak.ppm")
                                             << ")";
    }

    // The list shows the figures and the curve peaks where they say.
    void ExpectCharted(const ProfileFigures& want) {
        std::string why;
        Picture window;
        Screen::Rect at;
        EXPECT_TRUE(testing_program::ToolsListShows(screen, want.Rows(), &window, &at, &why)) << why;
        EXPECT_TRUE(PeakStandsAt(want.count, want.peak));
    }

    // A slice dragged with F5 from the framed picture's pixel (x0, y0) to (x1, y1), once the
    // chart shows it.
    ::testing::AssertionResult DrawSlice(const testing_program::Shown& frame, double zoom, int x0, int y0, int x1,
                                         int y1) {
        Display* d = screen.display();
        const Window root = DefaultRootWindow(d);
        auto sx = [&](int px) { return frame.left + static_cast<int>((px + 0.5) * zoom); };
        auto sy = [&](int py) { return frame.top + static_cast<int>((py + 0.5) * zoom); };
        testing_program::MoveTo(d, root, sx(x0), sy(y0));
        if (!testing_program::WaitForKeysTo(d, main)) return ::testing::AssertionFailure() << "no keys to the main window";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        testing_program::PressKeys(d, {XK_F5});
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        testing_program::Drag(d, root, sx(x0), sy(y0), sx(x1) - sx(x0), sy(y1) - sy(y0), 6);
        testing_program::MoveTo(d, root, 2, DisplayHeight(d, DefaultScreen(d)) - 2);
        Picture window;
        Screen::Rect at;
        if (testing_util::WaitUntil([&] { return GrabTools(&window, &at) && testing_program::FindPlot(window).found; },
                                    10000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no curve in the chart after the drag";
    }

    Screen screen;
    testing_util::TempFolder files;
    std::optional<ProgramRun> program;
    Window main = 0;
    std::vector<int> profile;
    Plot plot;
    size_t count = 0;
    double sum = 0, minimum = 0, maximum = 0, mean = 0, sigma = 0, median = 0;
};

TEST_F(ChartReadoutProgram, ThePointerOverTheChartShowsItsSampleValueAndTheRowStatistics) {
    main = testing_program::StartForChart(screen, program, files.File("run"), files.File("row.fits"));
    ASSERT_NE(main, 0u);
    int editY = 0;
    ASSERT_TRUE(testing_program::CreateFromExtractionPage(screen, main, "Slice mask", "Line", &editY));

    // The statistic list: numpy's numbers on the pixels under the line, the spread in the
    // rows the wheel over the list brings into its short window.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"Count:", std::to_string(count)}, {"Flux:", ListNumber(sum)}, {"Max:", ListNumber(maximum)},
        {"Min:", ListNumber(minimum)},     {"Mean:", ListNumber(mean)}, {"Median:", ListNumber(median)}};
    const std::vector<std::pair<std::string, std::string>> lower = {{"RMS", ListNumber(sigma)}};
    std::string why;
    Picture window;
    Screen::Rect at;
    EXPECT_TRUE(testing_program::ToolsListShows(screen, rows, &window, &at, &why)) << why;
    EXPECT_TRUE(testing_program::WheelListDown(screen.display(), window, at, 3));
    EXPECT_TRUE(testing_program::ToolsListShows(screen, lower, &window, &at, &why)) << why;

    // The readout follows the pointer: two places, two samples and their values.
    why.clear();
    const int first = ReadoutNear(28, &why);
    EXPECT_GE(first, 0) << why;
    why.clear();
    const int second = ReadoutNear(71, &why);
    EXPECT_GE(second, 0) << why;
    EXPECT_NE(first, second);
    EXPECT_GE(ReadoutNear(51, &why), 0) << "an exact 0: " << why;
    // The list back at its first row.
    EXPECT_TRUE(GrabTools(&window, &at) && testing_program::WheelList(screen.display(), window, at, "RMS", -3));

    // A 32 x 512 frame: a vertical slice of about 280 rows and a diagonal one of about 450
    // samples, more than the plot has pixels, drawn with F5. Each saved profile holds every
    // sample (the vertical one a run of its column's rows), and the list and the curve show
    // them all.
    testing_util::WriteText(files.File("frames.py"), kFramesScript);
    std::istringstream made(Frames("make '" + files.Path() + "'"));
    ProfileFigures column, lines, off;
    ASSERT_TRUE(column.Read(made) && lines.Read(made) && off.Read(made)) << made.str();
    ASSERT_TRUE(HandOver("tall.fits"));
    testing_program::Shown frame;
    Picture shot;
    ASSERT_TRUE(testing_program::WaitForFramedPicture(screen, main, &shot, &frame)) << "no framed picture";
    const double zoom = frame.zoom(32);
    ASSERT_TRUE(DrawSlice(frame, zoom, 16, 100, 16, 380));
    ASSERT_TRUE(SaveProfile("vertical", true));
    std::istringstream vertical(Frames("profile '" + files.Path() + "' '" + files.File("vertical001_snr0001.fits") + "'"));
    ProfileFigures figures;
    int runColumn = -1, runRow = -1;
    ASSERT_TRUE(figures.Read(vertical) && vertical >> runColumn >> runRow) << vertical.str();
    EXPECT_NEAR(static_cast<double>(figures.count), 281.0, 4.0);
    EXPECT_NEAR(runColumn, 16, 1) << "the saved profile is no run of a column's rows: " << vertical.str();
    EXPECT_NEAR(runRow, 100, 3);
    ExpectCharted(figures);

    ASSERT_TRUE(DrawSlice(frame, zoom, 4, 30, 28, 480));
    ASSERT_TRUE(SaveProfile("diagonal", false));
    std::istringstream diagonal(Frames("profile '" + files.Path() + "' '" + files.File("diagonal001_snr0001.fits") + "'"));
    ASSERT_TRUE(figures.Read(diagonal)) << diagonal.str();
    EXPECT_NEAR(static_cast<double>(figures.count), 451.0, 10.0);
    ExpectCharted(figures);

    // A PolyLine that leaves the frame midway: the list and the saved profile count the samples on
    // the frame, the file marks the rest NaN, the curve breaks there (the samples beside lie high).
    ASSERT_TRUE(testing_program::ExtractionFileCommand(screen, main, &shot, "Load\x85", files.File("off.msk")));
    ASSERT_TRUE(SaveProfile("off", false));
    std::istringstream saved(Frames("profile '" + files.Path() + "' '" + files.File("off001_snr0001.fits") + "'"));
    int gap = 0;
    ASSERT_TRUE(figures.Read(saved) && saved >> runColumn >> runRow >> gap && gap >= 100) << saved.str();
    EXPECT_EQ(std::tuple(figures.count, figures.sum, figures.peak), std::tuple(off.count, off.sum, off.peak));
    EXPECT_TRUE(testing_program::ToolsListShows(screen, off.Rows(), &window, &at, &why)) << why;
    const testing_program::Plot p = testing_program::FindPlot(window);
    ASSERT_TRUE(p.found) << "no plot";
    const double perSample = (p.right - p.left) / static_cast<double>(off.count + gap);
    for (int x = p.left + static_cast<int>(28 * perSample); x <= p.left + 3 + static_cast<int>((28 + gap) * perSample); ++x)
        for (int y = (p.top + p.bottom) / 2; y < p.bottom + 3; ++y)
            ASSERT_FALSE(testing_program::Ink(window.At(x, y))) << "ink in the gap at " << x << ", " << y;
    // Nor does its whole height hold the curve (drawn through it) or the strip's white under it,
    // the curve drawn in steps or (after Q) as lines.
    auto gapClear = [&](const char* drawn) {
        const int from = p.left + static_cast<int>(28 * perSample) + 2, to = p.left + static_cast<int>((28 + gap) * perSample);
        for (int waited = 0; waited <= 3000; waited += 250) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            why.clear();
            for (int x = from; GrabTools(&window, &at) && x < to && why.empty(); ++x)
                for (int y = p.top; y < p.bottom + 3 && why.empty(); ++y) {
                    const uint8_t* c = window.At(x, y);
                    if (testing_program::Ink(c) || (c[0] >= 250 && c[1] >= 250 && c[2] >= 250))
                        why = std::string(drawn) + ": ink or white in the gap at " + std::to_string(x) + ", " + std::to_string(y);
                }
            if (why.empty()) return true;
        }
        return false;
    };
    EXPECT_TRUE(gapClear("steps")) << why;
    // The pointer in the gap reads no value: Y:, V: and C:'s value are "*". Beside it (Q: read
    // between samples; Alt: the pointer not snapped to them), a fifth to a half of a sample
    // right of the last sample on the frame reads that sample (4000, the frame's border).
    Display* d = screen.display();
    auto reads = [&](double position, const std::string& value, bool c) {
        testing_program::MoveTo(d, DefaultRootWindow(d), at.left + p.left + static_cast<int>(std::ceil(1 + position * perSample)),
                                at.top + (p.top + p.bottom) / 2);
        for (int waited = 0; waited <= 8000; waited += 250) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            why.clear();
            if (GrabTools(&window, &at) && FieldShows(window, "Y:", value, &why) && FieldShows(window, "V:", value, &why) &&
                (!c || FieldShows(window, "C:", std::to_string(static_cast<int>(position) + 1) + "  " + value, &why, 12)))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(reads(28.5 + gap / 2, "*", true)) << why;
    testing_program::ClickAt(d, DefaultRootWindow(d), at.left + p.left + 1, at.top + (p.top + p.bottom) / 2);
    testing_program::PressKeys(d, {XK_q});
    EXPECT_TRUE(gapClear("lines")) << why;
    const KeyCode alt = XKeysymToKeycode(d, XK_Alt_L);
    XTestFakeKeyEvent(d, alt, True, CurrentTime);
    XSync(d, False);
    EXPECT_TRUE(reads(27.55, "4000", false)) << why;
    XTestFakeKeyEvent(d, alt, False, CurrentTime);
    XSync(d, False);

    // A 200 x 50 frame of x + 1000 y with NaN at rows 30-39, columns 120-129, and a PolyLine of
    // aperture 3 across it loaded, its third anchor then typed in "Edit Shape" as (160.5, 80.5), off
    // the frame: the profile saved holds every one of its 194 samples as numpy computes them, the
    // points off the frame NaN, the ten all-NaN strips on it the fill's 0, the six over blocks of
    // +inf and -inf those infinities (which the list's count leaves out), the strip over both filled.
    ASSERT_TRUE(HandOver("gap.fits"));
    ASSERT_TRUE(testing_program::ExtractionFileCommand(screen, main, &shot, "Load\x85", files.File("gap.msk")));
    ASSERT_TRUE(testing_program::ChooseMainMenuEntry(screen, main, 84, "Edit Shape\x85"));
    const Window panel = screen.WaitForWindow("Edit Shape", 10000);
    ASSERT_NE(panel, 0u) << "no Edit Shape window";
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    int ax = 0, ay = 0;
    Picture picture;
    ASSERT_TRUE(screen.Grab(panel, &picture) && FindText(picture, 0, 0, picture.width, picture.height, "ANCHOR:", &ax, &ay));
    const Screen::Rect r = screen.RectOf(panel);
    for (const auto& [fx, fy, text] : {std::tuple(70, 4, "3"), std::tuple(89, 21, "80.5")}) {
        testing_program::ClickAt(d, DefaultRootWindow(d), r.left + ax + fx, r.top + ay + fy);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        testing_program::PressKeys(d, {XK_Control_L, XK_a});
        testing_program::TypeText(d, text);
        testing_program::PressKeys(d, {XK_Return});
    }
    ASSERT_TRUE(testing_program::ToolsListShows(screen, {{"Count:", "121"}}, &window, &at, &why)) << why;
    ASSERT_TRUE(SaveProfile("gap", false));
    EXPECT_EQ(Frames("gap '" + files.Path() + "' '" + files.File("gap001_snr0001.fits") + "' '" ORVA_SOURCE_DIR
                     "/tests/reduction/slice_reference.py'"),
              "194 0 -64\n\n");

    // A 1 x 1000 frame and a 2 x 1024 table (wavelengths, counts with an emission line):
    // the slices loaded with Extraction/Statistic > File > Load... show numpy's figures of
    // the pixels under their paths, every one of them.
    ASSERT_TRUE(HandOver("column.fits"));
    ASSERT_TRUE(testing_program::ExtractionFileCommand(screen, main, &shot, "Load\x85", files.File("column.msk")));
    ExpectCharted(column);
    ASSERT_TRUE(HandOver("lines.txt"));
    ASSERT_TRUE(testing_program::ExtractionFileCommand(screen, main, &shot, "Load\x85", files.File("lines.msk")));
    ExpectCharted(lines);
    EXPECT_EQ(program->End(), 0);
}

}  // namespace
}  // namespace orva
