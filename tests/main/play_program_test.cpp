// Stepping and playing a cube, and fitting a frame, as a user does it: the real program on
// files written by astropy, driven only through XTest and judged by the screen. The fast
// selector's "FRAME(S):" field and the transport page's frame number follow each other's
// steps and the played frames; a rate typed into the transport's rate field while the cube
// plays is shown and sets the pace (the page's own rate readout measures it); Play and
// Pause again and again at 20 frames a second each move the frame on; a click on the seek
// bar seeks, and the Source's Info page shows the sought frame's statistics; and F10 after
// Ctrl+1 brings the frame back into the view, fitted and centred.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frame_selector.h"
#include "framed_picture.h"
#include "program_input.h"
#include "program_window.h"
#include "road_files.h"
#include "screen_text.h"
#include "support/test_shots.h"
#include "test_support.h"
// After the test headers: Xlib's macros would spoil them.
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace orva {
namespace {

using testing_program::FindText;
using testing_program::Picture;
using testing_program::ProgramRun;
using testing_program::Screen;
using testing_program::ShowsText;
using testing_program::ColourRun;
using testing_program::Shown;

constexpr int kPlayFrames = 12;

// The cube: frame k is the constant 100 (k + 1), shown over the stated range 0 .. 1300,
// so that every frame has a grey of its own (and the raw cube's frame 2k too, played at the
// step of 2 and the 4 frames a second of its description). The statistics cube: five frames of 20 x 16
// whose frame k runs from 1000 k by steps of k, with numpy's "MinMax" and "Mean" of each
// as the Info page writes them. The wide frame: 1600 x 300, grey inside a
// white border 12 pixels wide, wider than the view at 100 % and fitted well below it.
constexpr const char* kPlayFiles = R"(
import sys
import numpy as np
from astropy.io import fits
folder = sys.argv[1]
c = np.zeros((12, 48, 64), np.int16)
for k in range(c.shape[0]): c[k] = 100 * (k + 1)
h = fits.PrimaryHDU(c)
h.header['DATAMIN'] = 0
h.header['DATAMAX'] = 1300
h.writeto(folder + '/cube.fits', overwrite=True)
fits.PrimaryHDU(np.arange(100, dtype=np.int16).repeat(256).reshape(100, 16, 16)).writeto(folder + '/long.fits', overwrite=True)
y, x = np.mgrid[0:16, 0:20]
s = np.stack([1000 * k + k * (y * 20 + x) for k in range(1, 6)]).astype(np.int16)
fits.PrimaryHDU(s).writeto(folder + '/stats.fits', overwrite=True)
with open(folder + '/stats.txt', 'w') as out:
    for v in s.astype(np.float64):
        out.write('%.6g / %.6g;%.6g\n' % (v.min(), v.max(), v.mean()))
w = np.full((300, 1600), 400, np.int16)
w[:12, :] = w[-12:, :] = w[:, :12] = w[:, -12:] = 1000
h = fits.PrimaryHDU(w)
h.header['DATAMIN'] = 0
h.header['DATAMAX'] = 1000
h.writeto(folder + '/wide.fits', overwrite=True)
(50 * (np.arange(24) + 2)).astype('<i2').repeat(48 * 64).tofile(folder + '/cube.raw')
open(folder + '/cube.fs', 'w').write('SEL(URL="cube.raw")\n{\n [{424C4543-00000000-54504E4954534F49-00000000}]\n'
                                    ' SIZEX=64\n SIZEY=48\n BITPIX=16\n FPS=4\n FRAMESTEP=2\n}\n')
)";

// A box of the screen: a field that shows one text.
struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};

class PlayProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = testing_program::WhyNoProgramTest(screen); !why.empty()) GTEST_SKIP() << why;
        testing_util::WriteText(files.File("make.py"), kPlayFiles);
        int status = -1;
        const std::string out = testing_program::RunCommand(
            ORVA_PYTHON " '" + files.File("make.py") + "' '" + files.Path() + "' 2>&1", &status);
        ASSERT_EQ(status, 0) << out;
    }

    Window Root() const { return DefaultRootWindow(screen.display()); }
    bool Grab() { return screen.Grab(Root(), &shot); }
    // The screen as it was, kept with the test's pictures to be looked at.
    std::string Save(const std::string& name) {
        const std::string path = testing_util::ShotPath("play_" + name + ".ppm");
        testing_program::WritePpm(path, shot);
        return path;
    }

    // Starts the program on the file and waits for its pages: the fast selector's
    // "FRAME(S):" row and the transport page's rate field (the rate a new start has,
    // "20.00", or the file's), whose places give the fields read below.
    void Start(const std::string& name, const char* rate = "20.00") {
        std::string why;
        main = testing_program::StartOnFiles(screen, program, files.File("run-" + name), {files.File(name)}, &why);
        ASSERT_NE(main, 0u) << why;
        bool selector = false, transport = false;
        for (int waited = 0; waited < 10000 && !(selector && transport); waited += 200) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (!Grab()) continue;
            selector = frames.Find(shot);
            transport = FindText(shot, 0, 0, shot.width, 200, rate, &rateX, &rateY);
        }
        ASSERT_TRUE(selector && transport) << "fast selector " << selector << ", transport page " << transport
                                           << "; the screen: " << Save("start");
    }

    // The fast selector's current frame (the field right of the frame total) and the
    // transport page's frame number (right of its "L" toggle).
    Box SelectorFrame() const { return {frames.FieldX(), frames.FieldY(), frames.kFieldWidth, frames.kFieldHeight}; }
    Box TransportFrame() const { return {rateX - 70, rateY + 16, 60, 17}; }
    // The transport's step and first frame fields, left of the rate field.
    Box StepField() const { return {rateX - 176, rateY - 5, 35, 17}; }
    Box FirstField() const { return {rateX - 139, rateY - 5, 67, 17}; }
    Box LastField() const { return {rateX - 70, rateY - 5, 64, 17}; }
    // The transport's rate field and, under it, the achieved rate.
    Box RateField() const { return {rateX - 4, rateY - 5, 37, 17}; }
    Box RateReadout() const { return {rateX - 4, rateY + 15, 37, 17}; }

    bool Shows(const Box& b, const std::string& text) { return ShowsText(shot, b.x, b.y, b.width, b.height, text); }
    // The frame number a field shows (1 .. last), 0 when it shows none of them.
    int FrameIn(const Box& b, int last = kPlayFrames) {
        for (int n = 1; n <= last; ++n)
            if (Shows(b, std::to_string(n))) return n;
        return 0;
    }
    // Waits until the field shows the text.
    bool WaitFor(const Box& b, const std::string& text, int ms = 5000) {
        for (int waited = 0;; waited += 100) {
            if (Grab() && Shows(b, text)) return true;
            if (waited >= ms) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    std::string Why(const Box& b, const std::string& text) {
        std::string why;
        ShowsText(shot, b.x, b.y, b.width, b.height, text, &why);
        return why + "the screen: " + Save("shown");
    }

    using Rgb = std::array<uint8_t, 3>;
    Rgb At(int x, int y) const {
        const uint8_t* p = shot.At(x, y);
        return {p[0], p[1], p[2]};
    }
    // The box round the pixels of the area that differ from the ground colour.
    Shown Unlike(const Screen::Rect& area, const Rgb& ground) const {
        Shown box{area.right, area.bottom, area.left, area.top};
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x)
                if (At(x, y) != ground) {
                    box.left = std::min(box.left, x);
                    box.top = std::min(box.top, y);
                    box.right = std::max(box.right, x + 1);
                    box.bottom = std::max(box.bottom, y + 1);
                }
        return box;
    }

    void Click(int x, int y) {
        testing_program::ClickAt(screen.display(), Root(), x, y);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    void ClickSelectorNext() {
        frames.Next(screen.display());
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    void ClickPlay() { Click(rateX - 115, rateY + 56); }
    void ClickPause() { Click(rateX - 91, rateY + 56); }
    void ClickLoop() { Click(rateX - 13, rateY + 56); }
    void ClickToFirst() { Click(rateX - 162, rateY + 56); }
    void ClickStepBack() { Click(rateX - 139, rateY + 56); }
    void ClickStepMode() { Click(rateX - 158, rateY + 24); }
    void ClickStepForward() { Click(rateX - 67, rateY + 56); }
    void ClickToLast() { Click(rateX - 42, rateY + 56); }

    // A press without a move on the transport's seek bar (the long run of its frame's
    // colour above the buttons) at the share `at` of its inside; false without a bar.
    bool PressSeekBar(double at) {
        if (!Grab() || !testing_program::PressSeekBar(screen.display(), shot, rateX, rateY, at)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        return true;
    }
    // The pixels of the seek bar's fill on the last screen grabbed: its inside that is not
    // the dark trough (-1 without a bar).
    int FilledSeekBar() const {
        static const uint8_t kFrame[3] = {64, 64, 76};
        for (int y = rateY + 20; y < rateY + 50; ++y)
            for (const ColourRun& bar : testing_program::RunsInRow(shot, kFrame, y, 100))
                if (bar.from < rateX && bar.to > rateX - 150) {
                    int filled = 0;
                    for (int x = bar.from + 1; x < bar.to - 1; ++x) filled += At(x, y + 3) != Rgb{26, 26, 31} ? 1 : 0;
                    return filled;
                }
        return -1;
    }
    // Both frame fields, the fast selector's and the transport's, show the frame.
    bool BothShow(int frame, int ms = 5000) {
        const std::string text = std::to_string(frame);
        for (int waited = 0; !(Grab() && Shows(SelectorFrame(), text) && Shows(TransportFrame(), text)); waited += 100) {
            if (waited >= ms) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    }
    std::string WhyNot(int frame) {
        return "the fast selector shows " + std::to_string(FrameIn(SelectorFrame())) + "; " +
               Why(TransportFrame(), std::to_string(frame));
    }

    // The Info page's "MinMax" and "Mean" show numpy's numbers of frame n of the statistics
    // cube (within `ms`).
    bool InfoShows(int n, std::string* why, int ms = 5000) {
        std::istringstream in(testing_util::ReadText(files.File("stats.txt")));
        std::string line;
        for (int k = 1; k <= n; ++k) std::getline(in, line);
        const std::string minMax = line.substr(0, line.find(';')), mean = line.substr(line.find(';') + 1);
        for (int waited = 0;; waited += 200) {
            int mx = 0, my = 0, rx = 0, ry = 0;
            *why = "no Info page";
            if (Grab() &&
                testing_program::FindInk(shot, 0, 0, shot.width / 2, shot.height, testing_program::UiTextInk("Mean"), &mx,
                                         &my) &&
                testing_program::FindInk(shot, 0, my, shot.width / 2, shot.height - my, testing_program::UiTextInk("RMS"),
                                         &rx, &ry) &&
                testing_program::ListCellShows(shot, mx, my, mean, why) &&
                testing_program::ListCellShows(shot, mx, my - 2 * (ry - my), minMax, why))
                return true;
            if (waited >= ms) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    // Types a rate into the transport's rate field: the caret to the end, the old text
    // taken away, the new one typed and Enter.
    void TypeRate(const std::string& rate) { TypeInto(RateField(), rate); }
    void TypeInto(const Box& f, const std::string& text) {
        Click(f.x + f.width - 3, f.y + 8);
        Display* d = screen.display();
        testing_program::PressKeys(d, {XK_End});
        for (int i = 0; i < 8; ++i) testing_program::PressKeys(d, {XK_BackSpace});
        ASSERT_TRUE(testing_program::TypeText(d, text));
        testing_program::PressKeys(d, {XK_Return});
    }

    Screen screen;
    testing_util::TempFolder files;
    std::optional<ProgramRun> program;
    Window main = 0;
    Picture shot;
    testing_program::FrameSelector frames;
    int rateX = 0, rateY = 0;
};

// Steps with the fast selector's arrow move the transport's frame number too; while the
// cube then plays (at 4 frames a second, typed into the rate field before the start), the
// fast selector's field follows the played frames as the transport's number does.
TEST_F(PlayProgram, TheFastSelectorFollowsThePlayedFrames) {
    ASSERT_NO_FATAL_FAILURE(Start("cube.fits"));
    ASSERT_TRUE(WaitFor(SelectorFrame(), "1")) << Why(SelectorFrame(), "1");
    ASSERT_TRUE(WaitFor(TransportFrame(), "1")) << Why(TransportFrame(), "1");
    // Two steps, the second well after the first (a second click at once would be a
    // double click).
    ClickSelectorNext();
    ASSERT_TRUE(WaitFor(SelectorFrame(), "2")) << Why(SelectorFrame(), "2");
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    ClickSelectorNext();
    EXPECT_TRUE(WaitFor(SelectorFrame(), "3")) << Why(SelectorFrame(), "3");
    EXPECT_TRUE(WaitFor(TransportFrame(), "3")) << Why(TransportFrame(), "3");

    ASSERT_NO_FATAL_FAILURE(TypeRate("4"));
    ASSERT_TRUE(WaitFor(RateField(), "4.00")) << Why(RateField(), "4.00");
    ClickPlay();
    // Nine frames at 250 ms: the field is read every 100 ms until the transport's number
    // reaches the last frame (or returns to the start after the end).
    std::vector<int> seen;
    bool playedOn = false;
    for (int waited = 0; waited < 10000; waited += 100) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!Grab()) continue;
        const int selector = FrameIn(SelectorFrame()), transport = FrameIn(TransportFrame());
        if (selector != 0 && (seen.empty() || seen.back() != selector)) seen.push_back(selector);
        if (transport > 3) playedOn = true;
        if (playedOn && (transport == kPlayFrames || transport == 3)) break;
    }
    EXPECT_TRUE(playedOn) << "the cube did not play";
    // The played frames came one after another, past the frame the play began at.
    std::set<int> played;
    for (int n : seen)
        if (n > 3) played.insert(n);
    std::string list;
    for (int n : seen) list += std::to_string(n) + " ";
    EXPECT_GE(played.size(), 3u) << "the fast selector showed: " << list;
    for (size_t i = 1; i < seen.size(); ++i) {
        if (seen[i] > 3) {
            EXPECT_GT(seen[i], seen[i - 1]) << list;
        }
    }
    EXPECT_TRUE(program->Running());
}

// The transport page by the mouse: a press without a move on the seek bar seeks to the
// pressed point (frame 1 + 6/11 of the way to 12 is 7, then 3/11 is 4), and the view shows
// that frame's grey; the fast selector's "FRAME(S):" field names every frame the page
// moves to, by the bar, "to first" and "to last". The bar lets go of the pointer with the
// button: the pointer passing on to "step forward" steps from the frame the press chose.
TEST_F(PlayProgram, APressOnTheSeekBarSeeksAndBothFrameFieldsFollow) {
    ASSERT_NO_FATAL_FAILURE(Start("cube.fits"));
    ASSERT_TRUE(BothShow(1, 10000)) << WhyNot(1);
    ClickToLast();
    ASSERT_TRUE(BothShow(kPlayFrames)) << WhyNot(kPlayFrames);
    ASSERT_TRUE(PressSeekBar(6.0 / 11)) << "no seek bar; the screen: " << Save("no_bar");
    EXPECT_TRUE(BothShow(7)) << WhyNot(7);
    // Frame 7 holds 700 of 0 .. 1300: grey 137 in the middle of the view.
    const Screen::Rect view = testing_program::WorkspaceOf(screen, main);
    const int cx = (view.left + view.right) / 2, cy = (view.top + view.bottom) / 2;
    int grey = -1;
    for (int waited = 0; waited < 5000 && std::abs(grey - 137) > 2; waited += 100) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (Grab()) grey = At(cx, cy)[0];
    }
    EXPECT_NEAR(grey, 137, 2) << "the view does not show frame 7; the screen: " << Save("seeked");
    ClickStepForward();
    EXPECT_TRUE(BothShow(8)) << WhyNot(8);
    ClickToFirst();
    EXPECT_TRUE(BothShow(1)) << WhyNot(1);
    ASSERT_TRUE(PressSeekBar(3.0 / 11));
    EXPECT_TRUE(BothShow(4)) << WhyNot(4);
    ClickToLast();
    EXPECT_TRUE(BothShow(kPlayFrames)) << WhyNot(kPlayFrames);
    EXPECT_TRUE(program->Running());
}

// A frame sought is a frame reached as by a step: a press on the seek bar at the middle
// of the statistics cube's five frames seeks to frame 3, and the Source's Info page shows
// frame 3's extremes and mean; a press at three quarters, frame 4's; a press back at a
// quarter, frame 2's.
TEST_F(PlayProgram, ASeekShowsTheSoughtFramesStatisticsOnTheInfoPage) {
    ASSERT_NO_FATAL_FAILURE(Start("stats.fits"));
    std::string why;
    ASSERT_TRUE(BothShow(1, 10000)) << WhyNot(1);
    ASSERT_TRUE(InfoShows(1, &why, 10000)) << why << "; the screen: " << Save("info1");
    for (int frame : {3, 4, 2}) {
        SCOPED_TRACE(frame);
        ASSERT_TRUE(PressSeekBar((frame - 1) / 4.0)) << "no seek bar; the screen: " << Save("no_bar");
        EXPECT_TRUE(BothShow(frame)) << WhyNot(frame);
        EXPECT_TRUE(InfoShows(frame, &why)) << why << "; the screen: " << Save("info" + std::to_string(frame));
    }
    EXPECT_TRUE(program->Running());
}

// Play, then Pause a moment later, at 20 frames a second (a cube of 100 frames, whose end
// no round reaches): the shown frame has moved on from the first; Play again ends the
// paused play and the frame returns to the first. Every round moves the frame, however
// many came before (a pause once left the next play's timer without its step, and that
// play showed the first frame still).
TEST_F(PlayProgram, PlayAndPauseAgainAndAgainEachMoveTheFrame) {
    ASSERT_NO_FATAL_FAILURE(Start("long.fits"));
    ASSERT_TRUE(WaitFor(TransportFrame(), "1")) << Why(TransportFrame(), "1");
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE(round);
        ClickPlay();
        // The play has moved the frame (a busy machine may take a while to start it), and
        // goes on a little longer each round.
        int moved = 0;
        for (int waited = 0; waited < 5000 && moved < 2; waited += 50) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (Grab()) moved = FrameIn(TransportFrame(), 100);
        }
        EXPECT_GE(moved, 2) << "the play shows frame " << moved << "; " << Why(TransportFrame(), "2");
        std::this_thread::sleep_for(std::chrono::milliseconds(40 * round));
        ClickPause();
        // Paused: the frame number stays where the pause found it, past the first.
        int paused = 0;
        for (int waited = 0; waited < 5000 && paused < 2; waited += 100) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (Grab()) paused = FrameIn(TransportFrame(), 100);
        }
        EXPECT_GE(paused, 2) << "the paused play shows frame " << paused << "; " << Why(TransportFrame(), "2");
        // Play ends the paused play: back to the first frame.
        ClickPlay();
        ASSERT_TRUE(WaitFor(TransportFrame(), "1")) << Why(TransportFrame(), "1");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // no double click
    }
    EXPECT_TRUE(program->Running());
}

// The raw cube plays in a loop at the 4 frames a second its description gives (the rate field
// and the achieved rate under it); 2 typed into the rate field while it plays is shown as
// "2.00", and the achieved rate under it comes to 2 frames a second (it measures the pace
// from the change on); 4 typed then brings it to 4.
// Paces any machine keeps: what 20 achieves depends on the machine and its load. A busy
// machine may fall behind right after a change, and the readout, measured from the
// change on, then comes to the pace only once enough frames at that pace outweigh the
// stretch: it is waited for up to 30 s. Stopped on the last frame, a first frame typed
// below it leaves the frame there and the transport's frame text counts it from the new
// first; a step typed while "Step" is off is taken by the step arrows. Ctrl+W then closes
// the cube, and the transport names none of its frames.
TEST_F(PlayProgram, ARateTypedWhilePlayingSetsThePace) {
    ASSERT_NO_FATAL_FAILURE(Start("cube.raw", "4.00"));
    ClickLoop();
    ClickPlay();
    std::set<int> shown;
    for (int waited = 0; waited < 8000 && shown.size() < 3; waited += 100) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (Grab() && FrameIn(TransportFrame()) > 0) shown.insert(FrameIn(TransportFrame()));
    }
    ASSERT_GE(shown.size(), 3u) << "the frames do not move on; the screen: " << Save("playing");

    auto paceComesTo = [&](int rate) {
        for (int waited = 0; waited < 30000; waited += 100) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!Grab()) continue;
            for (int hundredths = rate * 95; hundredths <= rate * 105; ++hundredths) {
                char text[16];
                std::snprintf(text, sizeof text, "%.2f", hundredths / 100.0);
                if (Shows(RateReadout(), text)) return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(paceComesTo(4)) << "the achieved rate; the screen: " << Save("pace_stated");
    for (int rate : {2, 4}) {
        SCOPED_TRACE(rate);
        const std::string field = std::to_string(rate) + ".00";
        ASSERT_NO_FATAL_FAILURE(TypeRate(std::to_string(rate)));
        EXPECT_TRUE(WaitFor(RateField(), field)) << Why(RateField(), field);
        EXPECT_TRUE(paceComesTo(rate)) << "the achieved rate did not come to " << rate
                                       << "; the screen: " << Save("pace" + std::to_string(rate));
        // Playback goes on at that pace, and the field keeps the rate.
        EXPECT_TRUE(WaitFor(RateField(), field, 0));
    }
    ClickPlay();

    // Stopped on the last frame: 5 typed as the first frame leaves the frame where it is,
    // and the transport's frame text counts it from the new first, 8 of 5 .. 12.
    ClickToLast();
    ASSERT_TRUE(BothShow(kPlayFrames)) << WhyNot(kPlayFrames);
    ASSERT_NO_FATAL_FAILURE(TypeInto(FirstField(), "5"));
    EXPECT_TRUE(WaitFor(TransportFrame(), "8")) << Why(TransportFrame(), "8");
    EXPECT_TRUE(WaitFor(SelectorFrame(), "12")) << Why(SelectorFrame(), "12");
    // A step typed while "Step" is off is the step taken: the field keeps it and the arrow
    // steps back 3 frames; "Step" off again steps by 1 and the field says so.
    ASSERT_NO_FATAL_FAILURE(TypeInto(StepField(), "3"));
    EXPECT_TRUE(WaitFor(StepField(), "3")) << Why(StepField(), "3");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ClickStepBack();
    EXPECT_TRUE(WaitFor(SelectorFrame(), "9")) << Why(SelectorFrame(), "9");
    EXPECT_TRUE(WaitFor(TransportFrame(), "5")) << Why(TransportFrame(), "5");
    ClickStepMode();
    EXPECT_TRUE(WaitFor(StepField(), "1")) << Why(StepField(), "1");

    // Ctrl+W closes the cube: no field of the transport names its frames any longer (the
    // first, the last and the frame shown are empty, as the fast selector's count is 0),
    // and its seek bar holds no fill; "to last" then changes none of them.
    ASSERT_TRUE(Grab() && FilledSeekBar() > 50) << "the seek bar on frame 9; the screen: " << Save("full_bar");
    const Screen::Rect view = testing_program::WorkspaceOf(screen, main);
    testing_program::MoveTo(screen.display(), Root(), (view.left + view.right) / 2, (view.top + view.bottom) / 2);
    // The keys follow once the pointer's readout gives frame 9's value under it (frame 17 of the file).
    std::string read;
    EXPECT_TRUE(testing_program::WaitForReadout(screen, main, &shot, "V:", 184, "900", &read))
        << read << "; the screen: " << Save("pointer");
    testing_program::PressKeys(screen.display(), {XK_Control_L, XK_w});
    const Box total{frames.FieldX() - 46, frames.FieldY(), frames.kFieldWidth, frames.kFieldHeight};
    EXPECT_TRUE(WaitFor(total, "0")) << Why(total, "0");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (const Box& field : {FirstField(), LastField(), TransportFrame()})
            EXPECT_TRUE(WaitFor(field, "")) << Why(field, "");
        EXPECT_EQ(FilledSeekBar(), 0) << "the seek bar; the screen: " << Save("closed_bar");
        ClickToLast();
    }
    EXPECT_TRUE(program->Running());
}

// The wide frame, fitted and centred at the start, is shown at 100 % and moved with
// Ctrl+1 so that its top-left corner stands at the view's; F10 then fits it again and
// centres it: the whole frame inside the view, as far from the left edge as from the
// right and from the top as from the bottom (to a pixel or two), as wide as the view.
TEST_F(PlayProgram, F10AfterCtrl1FitsAndCentresTheFrame) {
    ASSERT_NO_FATAL_FAILURE(Start("wide.fits"));
    Shown frame;
    ASSERT_TRUE(testing_program::WaitForFramedPicture(screen, main, &shot, &frame));
    const Screen::Rect view = testing_program::WorkspaceOf(screen, main);
    // The view's ground: its top-left pixel, above the frame at the start.
    const Rgb ground = At(view.left, view.top);
    ASSERT_NE(ground, At((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2));
    // Where the frame stands: every pixel of the view that is not its ground (the white
    // border's edges may be blended with the ground where the frame is drawn smaller).
    auto expectFittedAndCentred = [&](const char* what) {
        const Shown f = Unlike(view, ground);
        EXPECT_GE(f.left, view.left) << what;
        EXPECT_GE(f.top, view.top) << what;
        EXPECT_LE(f.right, view.right) << what;
        EXPECT_LE(f.bottom, view.bottom) << what;
        // Centred: the frame's centre within two pixels of the view's (the frame stands
        // centred in the view less a pixel on each side).
        EXPECT_NEAR(f.left + f.right, view.left + view.right, 4) << what;
        EXPECT_NEAR(f.top + f.bottom, view.top + view.bottom, 4) << what;
        // Fitted: as wide as the view.
        EXPECT_GE(f.right - f.left, view.right - view.left - 4) << what;
    };
    expectFittedAndCentred("at the start");

    ASSERT_TRUE(testing_program::ChooseZoom(screen, main, "100%", &shot));
    ASSERT_TRUE(testing_program::CornerToCorner(screen, main, &shot, &frame)) << "Ctrl+1 moved no corner";
    // At 100 % the frame runs past the view's right edge.
    ASSERT_TRUE(Grab());
    Shown moved;
    ASSERT_TRUE(testing_program::FindFrame(shot, view.left, view.top, view.right, view.bottom, &moved));
    ASSERT_GE(moved.right, view.right - 1);

    testing_program::PressKeys(screen.display(), {XK_F10});
    ASSERT_TRUE(testing_program::WaitForFramedPicture(screen, main, &shot, &frame));
    Save("f10");
    expectFittedAndCentred("after F10");
    EXPECT_TRUE(program->Running());
}

}  // namespace
}  // namespace orva
