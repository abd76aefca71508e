// A cube measured on the frame the user sees, in the real program on an int16 cube written
// by astropy, with XTest's pointer and keys only, judged by the screen and the files the
// program writes. Frame k (from 0) holds (k + 1) 1000 + (k + 1) 10 x + y, a star moving 10
// pixels a frame, inside a white border. A statistic rectangle (F7), a circle (Shift+F7)
// and a slice (F5) are drawn on frame 1; the "Chart Tools" statistic list shows numpy's
// numbers for each of them (Tab makes the next one measured) on frame 1, on frame 3 reached
// with the fast selector's arrow, on frame 4 reached with the transport's step button and
// on frame 2 reached by a last frame typed into the transport. Statistic > Save As Text,
// Add to Table / Add to Coord Table and Save Table As (answered Yes to add to the table
// there) write the shown frame's numbers, each naming its frame. Then the cube plays,
// forward and backward at several rates, with the pointer resting on a pixel and the
// statistic overlay open: every look at the screen finds "V:" showing the value of the
// frame that "FRAME(S):" and the transport show, and the overlay and the "Chart Tools"
// list the rectangle's mean on that frame; so does every look while a play without loop
// ends and returns to the frame it began on.
#include <gtest/gtest.h>

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "chart_screen.h"
#include "extraction_input.h"
#include "frame_selector.h"
#include "shape_program.h"
#include "support/test_shots.h"

namespace orva {
namespace {

using testing_program::Picture;
using testing_program::Screen;

// The cube, and numpy's numbers of the three shapes on every frame: the rectangle's
// pixels x 20..69, y 90..129, the slice's samples x 30..170 on row 60, and the circle
// round pixel (120, 110), whose mask is symmetric about it (its mean is the ramp's value
// there on any such mask); one line a shape and frame.
constexpr const char* kMake = R"(
import sys
import numpy as np
from astropy.io import fits
folder = sys.argv[1]
H, W = 160, 200
y, x = np.mgrid[0:H, 0:W]
c = np.zeros((5, H, W), dtype=np.int32)
for k in range(5):
    c[k] = (k + 1) * 1000 + (k + 1) * 10 * x + y
    c[k, 39:42, 59 + 10 * k:62 + 10 * k] += 5000
c[:, :2, :] = c[:, -2:, :] = 32000
c[:, :, :2] = c[:, :, -2:] = 32000
fits.PrimaryHDU(c.astype(np.int16)).writeto(folder + '/icube.fits', overwrite=True)
d = fits.getdata(folder + '/icube.fits').astype(np.float64)
disc = (x - 120) ** 2 + (y - 110) ** 2 <= 20 ** 2
with open(folder + '/numbers.txt', 'w') as out:
    for k in range(5):
        for name, v in (('rect', d[k, 90:130, 20:70]), ('slice', d[k, 60, 30:171]), ('circle', d[k][disc])):
            out.write('%s %d %d %.17g %.17g %.17g %.17g %.17g\n' % (name, k + 1, v.size, v.sum(), v.max(), v.min(),
                                                                     v.mean(), v.std(ddof=1)))
    out.write('pixel %s\n' % ' '.join('%d' % d[k, 20, 150] for k in range(5)))
)";

struct Numbers {
    int count = 0;
    double flux = 0, max = 0, min = 0, mean = 0, rms = 0;
};

class MeasuredFrameProgram : public testing_program::ShapeProgram {
protected:
    void SetUp() override {
        StartOnMade(kMake, {"icube.fits"}, 200);
        if (IsSkipped() || HasFatalFailure()) return;
        std::istringstream in(testing_util::ReadText(files.File("numbers.txt")));
        std::string name;
        while (in >> name) {
            if (name == "pixel") {
                for (double& v : pixel) in >> v;
                continue;
            }
            int frame = 0;
            Numbers n;
            in >> frame >> n.count >> n.flux >> n.max >> n.min >> n.mean >> n.rms;
            numbers[{name, frame}] = n;
        }
        ASSERT_EQ(numbers.size(), 15u);
        // The fast selector and the transport page (its rate field, "20.00").
        bool selector = false, transport = false;
        for (int waited = 0; waited < 10000 && !(selector && transport); waited += 200) {
            if (Grab()) {
                selector = frames.Find(shot);
                transport = testing_program::FindText(shot, 0, 0, shot.width, 200, "20.00", &rateX, &rateY);
            }
            if (!(selector && transport)) Pause(200);
        }
        ASSERT_TRUE(selector && transport) << "fast selector " << selector << ", transport " << transport;
    }
    void TearDown() override {
        if (program) {
            EXPECT_EQ(program->End(), 0);
        }
    }

    static void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    void Away() { testing_program::MoveTo(D(), Root(), 2, DisplayHeight(D(), DefaultScreen(D())) - 2); }
    void Click(int x, int y) {
        testing_program::ClickAt(D(), Root(), x, y);
        Pause(150);
    }
    // Tab with the pointer over the picture, away from the shapes (where the view takes the
    // keys): the next shape is measured.
    void NextShape() {
        Walk(SX(185) + 1, SY(150), SX(185), SY(150));
        Pause(300);
        Press({XK_Tab});
        Pause(200);
        Away();
    }

    // Waits until "FRAME(S):" and the transport show the frame.
    ::testing::AssertionResult ShowsFrame(int n) {
        const std::string text = std::to_string(n);
        std::string why;
        for (int waited = 0; waited <= 8000; waited += 200) {
            if (Grab() && frames.Shows(shot, n, &why) &&
                testing_program::ShowsText(shot, rateX - 70, rateY + 16, 60, 17, text, &why))
                return ::testing::AssertionSuccess();
            Pause(200);
        }
        return ::testing::AssertionFailure() << "frame " << n << " not shown: " << why;
    }

    // Waits until the "Chart Tools" statistic list shows numpy's numbers of the shape on
    // the frame (the circle: its mean, all its mask's size leaves alone).
    ::testing::AssertionResult ListShows(const std::string& shape, int n) {
        const Numbers& want = numbers.at({shape, n});
        std::vector<std::pair<std::string, std::string>> rows = {{"Mean:", testing_program::ListNumber(want.mean)}};
        if (shape != "circle") {
            rows.push_back({"Count:", std::to_string(want.count)});
            rows.push_back({"Flux:", testing_program::ListNumber(want.flux)});
            rows.push_back({"Max:", testing_program::ListNumber(want.max)});
            rows.push_back({"Min:", testing_program::ListNumber(want.min)});
        }
        std::string why = "no Chart Tools window";
        Picture p;
        Screen::Rect at;
        for (int waited = 0; waited <= 10000; waited += 250) {
            bool all = testing_program::GrabTools(screen, &p, &at);
            for (size_t i = 0; all && i < rows.size(); ++i)
                all = testing_program::RowShows(p, rows[i].first, rows[i].second, &why);
            if (all) return ::testing::AssertionSuccess();
            Pause(250);
        }
        const std::string path = testing_util::ShotPath("list.ppm");
        testing_program::WritePpm(path, p);
        return ::testing::AssertionFailure() << shape << " on frame " << n << ": " << why << " (the window: " << path
                                             << ")";
    }
    // The three shapes on the frame, from the slice (measured when the walk starts) through
    // the rectangle and the circle (Tab each) back to the slice; `atRect` and `atCircle`
    // run while that shape is measured.
    void CheckShapes(int n, const std::function<void()>& atRect = {}, const std::function<void()>& atCircle = {}) {
        SCOPED_TRACE("frame " + std::to_string(n));
        EXPECT_TRUE(ListShows("slice", n));
        NextShape();
        EXPECT_TRUE(ListShows("rect", n));
        if (atRect) atRect();
        NextShape();
        EXPECT_TRUE(ListShows("circle", n));
        if (atCircle) atCircle();
        NextShape();
    }

    // Extraction/Statistic > Statistic > `entry`.
    ::testing::AssertionResult StatisticCommand(const std::string& entry) {
        const Screen::Rect m = screen.RectOf(main);
        int x = 0, y = 0, tx = 0, ty = 0;
        bool tab = false;
        for (int waited = 0; waited < 10000 && !tab; waited += 250) {
            tab = testing_program::PageColumnTab(screen, main, 2, &tx, &ty);
            if (!tab) Pause(250);
        }
        if (!tab) return ::testing::AssertionFailure() << "no page tabs";
        Click(tx, ty);
        if (!WaitForText("Create", m.left, m.top, 330, 500, &x, &y))
            return ::testing::AssertionFailure() << "no Create on the Extraction/Statistic page";
        if (!WaitForText("Statistic", m.left, y - 30, 330, 24, &x, &y))
            return ::testing::AssertionFailure() << "no Statistic above Create";
        bool shown = false;
        for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
            Click(x + 10, y + 4);
            shown = WaitForText(entry, x - 60, y + 8, 320, 300, &tx, &ty, 2500);
        }
        if (!shown) return ::testing::AssertionFailure() << "no " << entry << " in the Statistic menu";
        testing_program::MoveTo(D(), Root(), tx + 4, ty + 4);
        Pause(200);
        Click(tx + 10, ty + 4);
        Away();
        return ::testing::AssertionSuccess();
    }
    // Statistic > "Save As Text...", the name the dialog proposes taken with Enter; the
    // report once written.
    std::string SaveAsText() {
        const std::string path = files.File("icube_stat_t.txt");
        std::remove(path.c_str());
        EXPECT_TRUE(StatisticCommand("Save As Text\x85"));
        if (screen.WaitForWindow("Save Statistic", 10000) == 0) return "no Save Statistic dialog";
        Pause(300);
        testing_program::PressKeys(D(), {XK_Return});
        std::string text;
        for (int waited = 0; waited <= 8000 && text.find("Yskew") == std::string::npos; waited += 250) {
            Pause(250);
            text = testing_util::ReadText(path);
        }
        return text;
    }
    // Statistic > "Save Table As...", the name it proposes (`path`, a table that exists)
    // taken with Enter: the question asks to add to it, and is answered Yes.
    void SaveTableAsAddsTo(const std::string& path) {
        ASSERT_TRUE(StatisticCommand("Save Table As\x85"));
        ASSERT_NE(screen.WaitForWindow("Add to Statistic Table", 10000), 0u) << "no Add to Statistic Table dialog";
        Pause(300);
        testing_program::PressKeys(D(), {XK_Return});
        int x = 0, y = 0;
        const int w = DisplayWidth(D(), DefaultScreen(D())), h = DisplayHeight(D(), DefaultScreen(D()));
        // The path goes on over as many lines as it needs; "exists." ends the line above
        // the question.
        ASSERT_TRUE(WaitForText("Do you want to add to it?", 0, 0, w, h, &x, &y, 10000)) << "no question";
        int ex = 0, ey = 0;
        EXPECT_TRUE(WaitForText("exists.", x, y - 24, 520, 22, &ex, &ey, 1000)) << "the question names no file: " << path;
        // The buttons stand in a column at the right, from the top of the dialog.
        const int top = std::max(0, y - 160);
        ASSERT_TRUE(WaitForText("Yes", x, top, w - x, y + 20 - top, &x, &y, 1000)) << "no Yes";
        Click(x + 6, y + 4);
        Away();
    }
    // Waits until the table beside the data file holds `rows` rows; its rows.
    std::vector<std::string> TableRows(const std::string& name, size_t rows) {
        std::vector<std::string> found;
        for (int waited = 0; waited <= 8000 && found.size() < rows; waited += 250) {
            Pause(250);
            found.clear();
            std::istringstream in(testing_util::ReadText(files.File(name)));
            for (std::string line; std::getline(in, line);)
                if (!line.empty() && line[0] != ';') found.push_back(line);
        }
        return found;
    }

    // Types into a transport field (its box's centre), Enter.
    void TypeInto(int x, int y, const std::string& text) {
        Click(x, y);
        testing_program::PressKeys(D(), {XK_End});
        for (int i = 0; i < 8; ++i) testing_program::PressKeys(D(), {XK_BackSpace});
        ASSERT_TRUE(testing_program::TypeText(D(), text));
        testing_program::PressKeys(D(), {XK_Return});
        Pause(300);
    }
    void TypeLastFrame(const std::string& n) { TypeInto(rateX - 36, rateY + 4, n); }

    // The "V:" field of the value page: where it stands on the screen.
    bool ValueField(int* x, int* y) {
        int cx = 0, cy = 0;
        const Screen::Rect m = screen.RectOf(main);
        if (!Grab() || !testing_program::FindText(shot, m.left, m.top, m.right - m.left, 340, "V:", &cx, &cy))
            return false;
        *x = cx + testing_program::TextInk("V:").width + 3;
        *y = cy - 4;
        return true;
    }
    static std::string ValueText(double v) {
        char text[64];
        const int n = FormatDoubleDigits(10, 3, v, text);
        return std::string(text, static_cast<size_t>(n > 0 ? n : 0));
    }

    testing_program::FrameSelector frames;
    int rateX = 0, rateY = 0;
    std::map<std::pair<std::string, int>, Numbers> numbers;
    double pixel[5] = {};
};

TEST_F(MeasuredFrameProgram, EveryMeasureFollowsTheShownFrame) {
    // The three shapes on frame 1, the slice last: it is measured first.
    DragRectangle(20, 90, 70, 130);
    DragShape({XK_Shift_L, XK_F7}, 100, 90, 140, 130);
    DragLine(30, 60, 170, 60);
    Away();
    ASSERT_TRUE(ShowsFrame(1));
    CheckShapes(1, {}, [&] { EXPECT_TRUE(StatisticCommand("Add to Coord Table")); });

    // Frame 3 with the fast selector's arrow (twice, not as a double click): the report and
    // the statistic table of the rectangle give frame 3's numbers and name frame 3.
    frames.Next(D());
    Pause(700);
    frames.Next(D());
    Away();
    ASSERT_TRUE(ShowsFrame(3));
    std::string report;
    CheckShapes(3, [&] {
        report = SaveAsText();
        EXPECT_TRUE(StatisticCommand("Add to Table"));
    });
    const Numbers& r3 = numbers.at({"rect", 3});
    EXPECT_NE(report.find("\nFRAME = 3 "), std::string::npos) << report;
    EXPECT_NE(report.find("\nNpro = 2000\n"), std::string::npos) << report;
    EXPECT_NE(report.find("BOX = (20, 90), (70, 130), 50 x 40"), std::string::npos) << report;
    char lines[160];
    std::snprintf(lines, sizeof lines, "\nMin = %.17g\nMax = %.17g\nRange = %.17g\nFlux = %.17g\n", r3.min, r3.max,
                  r3.max - r3.min, r3.flux);
    EXPECT_NE(report.find(lines), std::string::npos) << lines << report;
    std::snprintf(lines, sizeof lines, "Mean = %.17g ", r3.mean);
    EXPECT_NE(report.find(lines), std::string::npos) << lines << report;

    // Frame 4 with the transport's step button.
    Click(rateX - 66, rateY + 56);
    Away();
    ASSERT_TRUE(ShowsFrame(4));
    CheckShapes(4, [&] { EXPECT_TRUE(StatisticCommand("Add to Table")); },
                [&] { EXPECT_TRUE(StatisticCommand("Add to Coord Table")); });

    // Frame 2 by a last frame typed into the transport: the shown frame follows the range.
    TypeLastFrame("2");
    Away();
    ASSERT_TRUE(ShowsFrame(2));
    // "Save Table As..." there, on the table already written: the dialog's question says
    // that Yes adds to it, and Yes adds the rectangle's row.
    CheckShapes(2, [&] { SaveTableAsAddsTo(files.File("icube_stat.tab")); },
                [&] { EXPECT_TRUE(StatisticCommand("Add to Coord Table")); });

    // The rectangle's rows of frames 3, 4 and 2: box, count, mean and spread as numpy has
    // them, channel 1, the frame last.
    const std::vector<std::string> stat = TableRows("icube_stat.tab", 3);
    ASSERT_EQ(stat.size(), 3u);
    const int rectFrames[3] = {3, 4, 2};
    for (int k = 0; k < 3; ++k) {
        const Numbers& n = numbers.at({"rect", rectFrames[k]});
        char row[160];
        std::snprintf(row, sizeof row, "20 90 70 130 2000 %g %g 1 %d ", n.mean, n.rms, rectFrames[k]);
        EXPECT_EQ(stat[k], row);
    }
    // The circle's rows of frames 1, 4 and 2: its flux is its count times numpy's mean.
    const std::vector<std::string> coord = TableRows("icube_crd.tab", 3);
    ASSERT_EQ(coord.size(), 3u);
    const int circleFrames[3] = {1, 4, 2};
    for (int k = 0; k < 3; ++k) {
        std::istringstream in(coord[k]);
        std::vector<double> v;
        for (double d; in >> d;) v.push_back(d);
        ASSERT_EQ(v.size(), 20u) << coord[k];
        const double mean = numbers.at({"circle", circleFrames[k]}).mean;
        EXPECT_EQ(v[19], circleFrames[k]) << coord[k];
        EXPECT_NEAR(v[6], v[17] * mean, 1e-9 * v[6]) << coord[k];
        EXPECT_EQ(v[18], 1) << coord[k];
    }

    // The statistic overlay (View > Layout > "Statistic Overlay") with the rectangle measured
    // again (Tab from the slice): frame 2's numbers.
    ASSERT_TRUE(testing_program::ChooseMainMenuEntry(screen, main, 107, "Layout", "Statistic Overlay"));
    NextShape();
    const int toolsTop = screen.RectOf(screen.FindWindow("Chart Tools")).top;
    ASSERT_GT(toolsTop, 0);
    // The rows "Mean:" of the overlay (above "Chart Tools") and of the "Chart Tools" list.
    int mx = 0, my = 0, tx = 0, ty = 0;
    auto meanShows = [&](const Picture& p, int x, int y, int frame) {
        return testing_program::ValueCellShows(p, x, y, testing_program::ListNumber(numbers.at({"rect", frame}).mean),
                                               nullptr);
    };
    auto overlayShows = [&](const Picture& p, int frame) { return meanShows(p, mx, my, frame); };
    auto toolsShow = [&](const Picture& p, int frame) { return meanShows(p, tx, ty, frame); };
    const testing_program::InkMask mean = testing_program::ListInk("Mean:");
    bool overlay = false;
    for (int waited = 0; waited <= 10000 && !overlay; waited += 250) {
        overlay = Grab() && testing_program::FindInk(shot, 0, 0, shot.width, toolsTop, mean, &mx, &my) &&
                  testing_program::FindInk(shot, 0, toolsTop, shot.width, shot.height - toolsTop, mean, &tx, &ty) &&
                  overlayShows(shot, 2) && toolsShow(shot, 2);
        if (!overlay) Pause(250);
    }
    ASSERT_TRUE(overlay) << "no statistic overlay and Chart Tools list with frame 2's rectangle";

    // Playback in a loop over all five frames, forward at 2 and at 20 frames a second and
    // backward at 5, the pointer resting on pixel (150, 20): every look at the screen finds
    // "FRAME(S):" and the transport showing one frame, and "V:", the overlay and the "Chart
    // Tools" list showing that frame's numbers, though the four stand in windows of their
    // own. Every frame is seen so in each round.
    TypeLastFrame("5");
    Click(rateX - 13, rateY + 56);  // loop
    testing_program::MoveTo(D(), Root(), SX(150) + 1, SY(20));
    Pause(60);
    testing_program::MoveTo(D(), Root(), SX(150), SY(20));
    int vx = 0, vy = 0;
    ASSERT_TRUE(ValueField(&vx, &vy)) << "no V: on the screen";
    auto valueShows = [&](const Picture& p, int k) {
        return testing_program::ShowsText(p, vx, vy, 184, 17, ValueText(pixel[k - 1]));
    };
    auto transportShown = [&](const Picture& p) {
        for (int k = 1; k <= 5; ++k)
            if (testing_program::ShowsText(p, rateX - 70, rateY + 16, 60, 17, std::to_string(k))) return k;
        return 0;
    };
    // What a look shows beside frame n's number, "" when all agree.
    auto disagreement = [&](const Picture& p, int n) -> std::string {
        const int t = transportShown(p);
        if (n == 0 || t != n) return "FRAME(S) " + std::to_string(n) + ", the transport " + std::to_string(t);
        std::string wrong;
        if (!valueShows(p, n)) wrong += " V:";
        if (!overlayShows(p, n)) wrong += " the overlay";
        if (!toolsShow(p, n)) wrong += " Chart Tools";
        if (wrong.empty()) return wrong;
        for (int k = 1; k <= 5; ++k)
            if (k != n && (overlayShows(p, k) || toolsShow(p, k))) wrong += " (frame " + std::to_string(k) + "'s mean)";
        return "frame " + std::to_string(n) + ":" + wrong;
    };
    struct Round {
        const char* rate;
        bool reverse;
    };
    for (const Round& round : {Round{"2", false}, Round{"5", true}, Round{"20", false}}) {
        SCOPED_TRACE(std::string("at ") + round.rate + (round.reverse ? " backward" : " forward"));
        TypeInto(rateX + 14, rateY + 4, round.rate);
        ASSERT_TRUE(testing_util::WaitUntil(
            [&] { return Grab() && testing_program::ShowsText(shot, rateX - 4, rateY - 5, 37, 17, round.rate + std::string(".00")); },
            5000))
            << "the rate field does not show " << round.rate;
        if (round.reverse) Click(rateX + 9, rateY + 56);
        Click(rateX - 115, rateY + 56);  // play
        Away();
        testing_program::MoveTo(D(), Root(), SX(150), SY(20));
        std::set<int> seen;
        std::vector<int> order;
        std::string wrong;
        int looks = 0;
        // From the first look that agrees on: "V:" reads the pixel once the pointer rests.
        for (int waited = 0; waited < 15000 && seen.size() < 5; waited += 30) {
            Pause(30);
            if (!Grab()) continue;
            const int n = frames.Shown(shot, 5);
            const std::string what = disagreement(shot, n);
            if (what.empty()) {
                if (order.empty() || order.back() != n) order.push_back(n);
                seen.insert(n);
            } else if (!order.empty() && wrong.find(what) == std::string::npos) {
                const std::string path = testing_util::ShotPath("playing_" + std::to_string(looks) + ".ppm");
                testing_program::WritePpm(path, shot);
                wrong += what + " (" + path + "); ";
            }
            looks += order.empty() ? 0 : 1;
        }
        Click(rateX - 115, rateY + 56);  // stop
        if (round.reverse) Click(rateX + 9, rateY + 56);
        EXPECT_EQ(wrong, "") << "in " << looks << " looks";
        EXPECT_EQ(seen.size(), 5u) << "frames seen with their numbers: " << seen.size();
        // The frames came in the direction played.
        int along = 0;
        for (size_t i = 1; i < order.size(); ++i)
            along += ((order[i] - order[i - 1] + 5) % 5 <= 2) != round.reverse;
        EXPECT_GE(along * 2, static_cast<int>(order.size()) - 1) << "not played " << (round.reverse ? "backward" : "forward");
    }

    // The end of a play without loop, the return on (as a new start has it), at 4 frames
    // a second: from frame 2 (where the stops of the rounds returned to) to frame 5, and
    // back to frame 2 at once. Every look, the ones during the return too, finds one
    // frame's numbers. The looks come as fast as the screen can be read; the pointer
    // rested on the pixel before it went to the play button, and "V:" reads the pixel.
    TypeInto(rateX + 14, rateY + 4, "4");
    Click(rateX - 13, rateY + 56);  // loop off
    for (int play = 1; play <= 2; ++play) {
        SCOPED_TRACE("play " + std::to_string(play) + " to the end");
        testing_program::MoveTo(D(), Root(), SX(150), SY(20));
        ASSERT_TRUE(ShowsFrame(2));
        testing_program::ClickAt(D(), Root(), rateX - 115, rateY + 56);  // play
        std::vector<int> order;
        std::string wrong;
        int looks = 0;
        // Until frame 2 has shown again for half a second after frame 5.
        auto back = std::chrono::steady_clock::time_point::max();
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(15) &&
               std::chrono::steady_clock::now() - back < std::chrono::milliseconds(500)) {
            if (!Grab()) continue;
            const int n = frames.Shown(shot, 5);
            const std::string what = disagreement(shot, n);
            if (what.empty()) {
                if (order.empty() || order.back() != n) order.push_back(n);
                if (n == 2 && order.size() > 1 && back == std::chrono::steady_clock::time_point::max())
                    back = std::chrono::steady_clock::now();
            } else if (!order.empty() && wrong.find(what) == std::string::npos) {
                const std::string path = testing_util::ShotPath("ending_" + std::to_string(looks) + ".ppm");
                testing_program::WritePpm(path, shot);
                wrong += what + " (" + path + "); ";
            }
            looks += order.empty() ? 0 : 1;
        }
        std::string list;
        for (int n : order) list += std::to_string(n) + " ";
        EXPECT_EQ(wrong, "") << "in " << looks << " looks";
        EXPECT_TRUE(order.size() >= 2 && order[order.size() - 2] == 5 && order.back() == 2)
            << "the frames shown with their numbers: " << list;
    }
}

}  // namespace
}  // namespace orva
