// What the program reads and writes beside a data file, walked as a new user does in the
// real program, with the pointer and keys of XTest only, judged by the screen and by the
// files written:
// - raw.bin (a 100-byte header, then 64 x 32 little-endian int16 that numpy wrote) with a
//   hand-written raw.fs (data at byte 100, scale 0.5, zero 7, a crop box): its Info page
//   gives numpy's figures of the crop box when first opened, after Ctrl+W rewrote raw.fs and
//   it was opened again, and after the Options page's "Update" rewrote it once more;
// - a comma table with an empty cell: the bad row is left out, the others are read, and the
//   status line says so; a table whose separator is SEPARATOR=";" opens;
// - the table saved under the name typed in the save dialog: the file takes that name (the
//   formatting string applied to it) and holds the table's values, as astropy reads them;
// - a raw file whose description leaves the frame count to the data keeps its five frames
//   through Ctrl+W's rewrite, "Calculate" on a frame too large for a whole statistic says
//   why, and settings on a full disk are not lost in silence (a run of its own);
// - what a file holds is what is read (a run of its own): unsigned 64-bit FITS as astropy
//   writes it, a float FITS with BSCALE and BZERO and NaN samples, a table with a UTF-8
//   byte-order mark, a raw file described by its old service file only, a raw file shorter
//   than its .fs says: judged by the readouts, saves read back by astropy, the status line
//   and the .fs after Ctrl+W.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "common/number_text.h"
#include "frame_selector.h"
#include "framed_picture.h"
#include "program_window.h"
#include "page_program.h"
#include "program_start.h"
#include "program_input.h"
#include "road_files.h"
#include "screen_text.h"
#include "test_support.h"

namespace orva {
namespace {

using testing_program::FindText;
using testing_program::RunCommand;
using testing_program::Screen;

// The data file, its description (the block names the data file by its name) and what
// numpy makes of the crop box (x 8 … 27, y 4 … 13) of its physical values.
constexpr const char* kMakeFiles = R"(
import sys
import numpy as np
d = sys.argv[1]
a = np.random.default_rng(5).integers(-80, 380, size=(32, 64)).astype('<i2')
open(d + '/raw.bin', 'wb').write(bytes(range(100)) + a.tobytes())
v = a[4:14, 8:28].astype(np.float64) * 0.5 + 7
print(repr(v.min()), repr(v.max()), repr(v.mean()))
)";

// Six significant digits, as the Info page gives its figures.
std::string Six(double v) {
    char text[32] = "";
    FormatDoubleFit(6, text, v, nullptr);
    return text;
}

class BesideTheDataProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string why = testing_program::WhyNoProgramTest(p.screen); !why.empty()) GTEST_SKIP() << why;
        testing_util::WriteText(p.files.File("make.py"), kMakeFiles);
        int status = -1;
        const std::string out =
            RunCommand(ORVA_PYTHON " '" + p.files.File("make.py") + "' '" + p.files.Path() + "' 2>&1", &status);
        if (status != 0) GTEST_SKIP() << "numpy could not write the files: " << out;
        double minimum = 0, maximum = 0, mean = 0;
        std::istringstream(out) >> minimum >> maximum >> mean;
        rawMinMax = Six(minimum) + " / " + Six(maximum);
        rawMean = Six(mean);
        const std::string section = "424C4543-00000000-54504E4954534F49-00000000";
        testing_util::WriteText(p.files.File("raw.fs"),
                                "SEL(URL=\"raw.bin\")\n{\n [{" + section +
                                    "}]\n SIZEX=64\n SIZEY=32\n BEGINPOS=100\n BITPIX=16\n BYTESWAP=0\n"
                                    " BSCALE=0.5\n BZERO=7\n CropBoundBox=8, 20, 4, 10\n CObj=BINARY\n"
                                    " this file is from run 7, camera B\n}\n");
        testing_util::WriteText(p.files.File("comma4.txt"), "SEPARATOR=,\n1,2,3\n4,,6\n7,8,9\n10,11,12\n");
        testing_util::WriteText(p.files.File("semi.txt"), "SEPARATOR=\";\"\n1.5;2;3\n4;5;6.25\n");
        mkdir(p.files.File("out").c_str(), 0700);
    }

    Display* D() const { return p.X(); }
    Window Root() const { return p.Root(); }
    std::string Fs() const { return testing_util::ReadText(p.files.File("raw.fs")); }

    // The Info page (the Source's own tab 0) shows the MinMax and Mean texts.
    bool InfoShows(const std::string& minMax, const std::string& mean, std::string* why, int ms = 15000) {
        for (int waited = 0; waited <= ms; waited += 250) {
            p.ClickPageTab(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            int mx = 0, my = 0, rx = 0, ry = 0;
            *why = "no Info page";
            if (!p.Grab() ||
                !testing_program::FindInk(p.shot, 0, 0, p.shot.width / 2, p.shot.height,
                                          testing_program::UiTextInk("Mean"), &mx, &my) ||
                !testing_program::FindInk(p.shot, 0, my, p.shot.width / 2, p.shot.height - my,
                                          testing_program::UiTextInk("RMS"), &rx, &ry))
                continue;
            const int step = ry - my;
            if (step > 0 && testing_program::ListCellShows(p.shot, mx, my, mean, why) &&
                testing_program::ListCellShows(p.shot, mx, my - 2 * step, minMax, why))
                return true;
        }
        return false;
    }

    bool FindCaption(const std::string& text, const Screen::Rect& box, int* x, int* y) {
        return p.FindCaption(text, box, x, y);
    }

    // Waits for the file's tab above the workspace to show (or, with `shown` false, to be
    // gone); whether it shows at the end.
    bool TabShows(const std::string& name, bool shown = true, int ms = 15000) {
        return p.FileTab(name, nullptr, nullptr, shown, ms);
    }

    // Ctrl+W over the workspace (clicked first unless `click` is false, the keyboard focus
    // then where it was): true once the file's tab is gone and its .fs rewritten (renamed over).
    bool CloseShown(const std::string& name, bool click = true) {
        const std::string fs = p.files.File(name.substr(0, name.rfind('.')) + ".fs");
        auto inode = [&] { struct stat st {}; return ::stat(fs.c_str(), &st) == 0 ? st.st_ino : 0; };
        const ino_t before = inode();
        const Screen::Rect ws = testing_program::WorkspaceOf(p.screen, p.main);
        if (click) testing_program::ClickAt(D(), Root(), (ws.left + ws.right) / 2, ws.bottom - 20);
        else testing_program::MoveTo(D(), Root(), (ws.left + ws.right) / 2, ws.bottom - 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        testing_program::PressKeys(D(), {XK_Control_L, XK_w});
        return !TabShows(name, false, 8000) && testing_util::WaitUntil([&] { return inode() != before; }, 5000);
    }

    // A file of the test's folder through "Open": its tab shows above the workspace.
    ::testing::AssertionResult OpenFile(const std::string& name) {
        testing_program::ClickAt(D(), Root(), p.MainRect().left + 20, p.MainRect().top + 16);
        if (::testing::AssertionResult typed = p.EnterFileName("Open data file(s)", p.files.File(name)); !typed)
            return typed;
        if (!TabShows(name)) return ::testing::AssertionFailure() << name << ": " << p.Keep("beside_no_tab");
        return ::testing::AssertionSuccess();
    }

    testing_program::PageProgram p;
    std::string rawMinMax, rawMean;
};

TEST_F(BesideTheDataProgram, WhatIsWrittenBesideTheDataReadsBackTrue) {
    std::string why;
    p.main = testing_program::StartOnFiles(p.screen, p.program, p.files.File("run"), {p.files.File("raw.bin")}, &why);
    ASSERT_NE(p.main, 0u) << why;
    ASSERT_TRUE(InfoShows(rawMinMax, rawMean, &why)) << why << ": " << p.Keep("beside_raw_first") << "\n"
                                                     << p.program->Log();

    // Ctrl+W: the data set writes raw.fs back, the user's lines as written (the data's offset
    // with them); opened again the file reads from byte 100 as before.
    std::string users = " SIZEX=64\n SIZEY=32\n BEGINPOS=100\n BITPIX=16\n BYTESWAP=0\n BSCALE=0.5\n BZERO=7\n"
                        " CropBoundBox=8, 20, 4, 10\n CObj=BINARY\n this file is from run 7, camera B\n";
    EXPECT_NE(p.program->Log().find("camera B\" is no KEY=value statement: not read"), std::string::npos);
    ASSERT_TRUE(CloseShown("raw.bin")) << p.Keep("beside_raw_not_closed");
    EXPECT_NE(Fs().find(users + "}\n"), std::string::npos) << Fs();
    ASSERT_TRUE(OpenFile("raw.bin"));
    EXPECT_TRUE(InfoShows(rawMinMax, rawMean, &why)) << why << ": " << p.Keep("beside_raw_closed") << "\n" << Fs();

    // "Update" at the foot of the Options page saves the description as it stands.
    ASSERT_TRUE(p.ClickPageTab(1));
    const Screen::Rect column = p.Column();
    int x = 0, y = 0;
    bool found = false;
    for (int notch = 0; notch < 20 && !found; ++notch) {
        // (The button cuts the foot of the "p": the caption is found by the letters after it.)
        found = testing_util::WaitUntil([&] { return p.Grab() && FindCaption("date", column, &x, &y); },
                                        notch == 0 ? 1000 : 300, 100);
        if (!found) p.Wheel(column.left + 100, column.top + 400, 1);
    }
    ASSERT_TRUE(found) << p.Keep("beside_no_update");
    testing_program::ClickAt(D(), Root(), x + 10, y + 5);
    EXPECT_TRUE(p.WaitForText("Update...", column, nullptr, nullptr, 5000)) << p.Keep("beside_not_updated");
    EXPECT_TRUE(testing_util::WaitUntil([&] { return Fs().find("src=") != std::string::npos; }, 5000)) << Fs();
    // With nothing changed the user's lines stay, and nothing left to the data is pinned.
    EXPECT_NE(Fs().find(users + " src="), std::string::npos) << Fs();
    for (const char* pinned : {"Frames", "Channels", "MinMax"}) EXPECT_EQ(Fs().find(pinned), std::string::npos) << Fs();
    ASSERT_TRUE(CloseShown("raw.bin")) << p.Keep("beside_raw_not_closed");
    ASSERT_TRUE(OpenFile("raw.bin"));
    EXPECT_TRUE(InfoShows(rawMinMax, rawMean, &why)) << why << ": " << p.Keep("beside_raw_updated") << "\n" << Fs();

    // A scale of 2 typed on the Options page, Tab, and a zero of 5 typed in the field Tab
    // went to: Ctrl+W over the picture, the field still holding the keyboard, takes the 5
    // and writes both in place of the user's lines.
    ASSERT_TRUE(p.ClickPageTab(1));
    ASSERT_TRUE(p.WheelUntil("Scaling:", column.left + 100, column.top + 400, column, &x, &y)) << p.Keep("beside_no_scaling");
    testing_program::ClickAt(D(), Root(), x + 100, y + 5);
    testing_program::PressKeys(D(), {XK_Control_L, XK_a});
    testing_program::TypeText(D(), "2");
    testing_program::PressKeys(D(), {XK_Tab});
    testing_program::PressKeys(D(), {XK_Control_L, XK_a});
    testing_program::TypeText(D(), "5");
    ASSERT_TRUE(CloseShown("raw.bin", false)) << p.Keep("beside_scaled_not_closed");
    users.replace(users.find("BSCALE=0.5"), 10, "bscale=2");
    users.replace(users.find("BZERO=7"), 7, "bzero=5");
    EXPECT_NE(Fs().find(users + " src=PIXEL\n}\n"), std::string::npos) << Fs();
    // Byteswap pressed: the user's BYTESWAP line alone is written over, BITPIX=16 stays, no sign is added.
    ASSERT_TRUE(OpenFile("raw.bin") && p.ClickPageTab(1));
    p.Wheel(column.left + 100, column.top + 400, -20);  // (the button cuts the feet of "y" and "p")
    ASSERT_TRUE(testing_util::WaitUntil([&] { return p.Grab() && FindCaption("teswa", column, &x, &y); }, 5000, 100))
        << p.Keep("beside_no_swap");
    testing_program::ClickAt(D(), Root(), x + 10, y + 5);
    ASSERT_TRUE(CloseShown("raw.bin")) << p.Keep("beside_swapped_not_closed");
    EXPECT_NE(Fs().find(users.replace(users.find("BYTESWAP=0"), 10, "byteswap=1") + " src=PIXEL\n}\n"), std::string::npos) << Fs();

    // A row with an empty cell is left out; the other three are the table, and the status
    // line says what was left out.
    ASSERT_TRUE(OpenFile("comma4.txt"));
    EXPECT_TRUE(InfoShows("1 / 12", "7", &why)) << why << ": " << p.Keep("beside_comma");
    EXPECT_TRUE(p.WaitForText("'comma4.txt' - 1 bad row(s) skipped", p.MainRect(), nullptr, nullptr, 8000))
        << p.Keep("beside_comma_status");

    // SEPARATOR=";" names the semicolon.
    EXPECT_TRUE(OpenFile("semi.txt"));
    EXPECT_TRUE(InfoShows("1.5 / 6.25", "3.625", &why)) << why << ": " << p.Keep("beside_semi");

    // Saved under a typed name: the formatting string names the file after it.
    const Screen::Rect m = p.MainRect();
    testing_program::ClickAt(D(), Root(), m.left + 20, m.top + 38);
    p.screen.WaitForWindow("Output Options", 8000);  // Save opens the Output page beside its dialog
    ASSERT_TRUE(p.EnterFileName("Save As - [Input - format convertor] [All]", p.files.File("out/conv.fits")));
    const std::string written = p.files.File("out/conv001_snr0001.fits");
    EXPECT_TRUE(p.WaitForText(testing_program::StatusLineReport(written + " saved", p.files.Path()), m, nullptr, nullptr, 10000)) << p.Keep("beside_saved");
    EXPECT_TRUE(testing_util::Exists(p.files.File("out/conv.log")));
    int status = -1;
    const std::string got = RunCommand(ORVA_PYTHON " -c 'import sys; from astropy.io import fits; "
                                       "print(fits.getdata(sys.argv[1]).tolist())' '" + written + "' 2>&1",
                                       &status);
    EXPECT_EQ(got, "[[1.5, 2.0, 3.0], [4.0, 5.0, 6.25]]\n");
    EXPECT_EQ(p.program->End(), 0);
}

// raw5.bin: five frames of 64 x 32 int16 between a 100-byte header and 50 bytes more, with a
// description that names no frame count; a 4096 x 2048 int16 frame beside it; and the
// settings folder on a file system with no room left (a tmpfs the test mounts), holding
// settings with the exit question on. Open, Ctrl+W (which rewrites raw5.fs) and open again
// show five frames each time; "Calculate" on the large frame says why no statistics come;
// LOG says where the log is when nothing can show it; the exit question's "Don't show this
// again" cannot reach the full disk: the run ends with 1 and the settings stay as they were.
TEST_F(BesideTheDataProgram, FramesSurviveTheRewriteAndWhatCannotBeDoneIsSaid) {
    const std::string run = p.files.File("full"), user = run + "/config/ZEL Lab";
    mkdir(run.c_str(), 0700);
    mkdir((run + "/config").c_str(), 0700);
    testing_program::SmallFileSystem small(user);
    if (!small.why.empty()) GTEST_SKIP() << small.why;
    const std::string settings = "[{424F4C47-00000000-4C505041424F4C47-00000000}]\nWarningOnExit=1\n";
    testing_util::WriteText(user + "/orva.cfg", settings);
    ASSERT_TRUE(small.Fill());
    std::string raw(100, 'h');
    for (int i = 0; i < 5 * 64 * 32; ++i) raw += {static_cast<char>(i), static_cast<char>(i >> 8)};
    testing_util::WriteText(p.files.File("raw5.bin"), raw + std::string(50, 't'));
    const std::string section = "[{424C4543-00000000-54504E4954534F49-00000000}]";
    testing_util::WriteText(p.files.File("raw5.fs"), "SEL(URL=\"raw5.bin\")\n{\n " + section +
                                                         "\n SIZEX=64\n SIZEY=32\n BEGINPOS=100\n BITPIX=16\n"
                                                         " BSCALE=0.5\n BZERO=7\n CObj=BINARY\n}\n");
    testing_util::WriteText(p.files.File("big.bin"), std::string(4096 * 2048 * 2, '\x01'));
    testing_util::WriteText(p.files.File("big.fs"), "SEL(URL=\"big.bin\")\n{\n " + section +
                                                        "\n SIZEX=4096\n SIZEY=2048\n BITPIX=16\n CObj=BINARY\n}\n");

    // A description holding a control byte in a comment is refused by name.
    testing_util::WriteText(p.files.File("bel.bin"), std::string(100 + 64 * 32 * 2, '\x02'));
    testing_util::WriteText(p.files.File("bel.fs"), "SEL(URL=\"bel.bin\")\n{\n // a bell \a here\n " + section +
                                                        "\n SIZEX=64\n SIZEY=32\n BEGINPOS=100\n BITPIX=16\n}\n");
    const std::string belFs = testing_util::ReadText(p.files.File("bel.fs"));

    {
        // An editor is asked for, and neither a terminal for it nor the desktop's viewer
        // can be found: LOG says so.
        testing_util::ScopedEnv visual{"VISUAL", "vi"}, path{"PATH", p.files.Path()};
        p.program.emplace(run, std::vector<std::string>{p.files.File("raw5.bin")});
    }
    p.main = p.screen.WaitForWindow(testing_program::kMainWindowTitle, 20000);
    ASSERT_NE(p.main, 0u);
    // The log cannot say when the file is read: the workspace's tab does (looked for anew
    // while the windows are still being laid out).
    ASSERT_TRUE(testing_util::WaitUntil([&] { return p.FileTab("raw5.bin", nullptr, nullptr, true, 300); }, 20000, 100))
        << p.Keep("full_no_tab");
    testing_program::FrameSelector frames;
    auto fiveFrames = [&] {
        std::string shown;
        return testing_util::WaitUntil(
            [&] { return p.Grab() && frames.Find(p.shot) && frames.TotalShows(p.shot, 5, &shown); }, 15000, 200);
    };
    EXPECT_TRUE(fiveFrames()) << p.Keep("full_first_open");

    // Closed: raw5.fs is written again; the count the data gave is not pinned in it.
    const std::string fs = p.files.File("raw5.fs");
    ASSERT_TRUE(CloseShown("raw5.bin")) << p.Keep("full_not_closed");
    const std::string kept = " BEGINPOS=100\n BITPIX=16\n BSCALE=0.5\n BZERO=7\n CObj=BINARY\n}";
    EXPECT_NE(testing_util::ReadText(fs).find(kept), std::string::npos) << testing_util::ReadText(fs);
    EXPECT_EQ(testing_util::ReadText(fs).find("Frames"), std::string::npos) << testing_util::ReadText(fs);
    ASSERT_TRUE(OpenFile("raw5.bin"));
    EXPECT_TRUE(fiveFrames()) << p.Keep("full_reopened") << "\n" << testing_util::ReadText(fs);

    // The refused description is named, with the reason, and stays as it was.
    ASSERT_TRUE(OpenFile("bel.bin"));
    EXPECT_TRUE(p.WaitForText(
        testing_program::StatusLineShows("'" + p.files.File("bel.fs") + "' not read: a control character on line 3"),
        p.MainRect(), nullptr, nullptr, 10000))
        << p.Keep("full_bel");
    EXPECT_EQ(testing_util::ReadText(p.files.File("bel.fs")), belFs);

    // LOG with nothing to show the log.
    {
        const Screen::Rect m = p.MainRect();
        int lx = 0, ly = 0;
        ASSERT_TRUE(testing_util::WaitUntil(
            [&] { return p.Grab() && FindCaption("LOG", Screen::Rect{m.right - 120, m.top, m.right, m.top + 80}, &lx, &ly); },
            5000, 200))
            << p.Keep("full_no_log_button");
        testing_program::ClickAt(D(), Root(), lx + 6, ly + 5);
        EXPECT_TRUE(p.WaitForText("No viewer could show the log '", p.MainRect(), nullptr, nullptr, 10000))
            << p.Keep("full_log");
        // Now the desktop's viewer is there but knows no program for the log, as
        // xdg-open says with status 3: the status line says so with the log's path.
        const std::string viewer = p.files.File("xdg-open");
        testing_util::WriteText(viewer, "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
        ASSERT_EQ(chmod(viewer.c_str(), 0755), 0);
        testing_program::ClickAt(D(), Root(), lx + 6, ly + 5);
        EXPECT_TRUE(p.WaitForText(testing_program::StatusLineShows("The log '" + user +
                                                                   "/orva.log' was not shown: xdg-open ended with status 3"),
                                  p.MainRect(), nullptr, nullptr, 10000))
            << p.Keep("full_log_viewer");
    }

    // The large frame's "Calculate": the status line says why nothing comes.
    ASSERT_TRUE(OpenFile("big.bin"));
    ASSERT_TRUE(p.ClickPageTab(0));
    int x = 0, y = 0;
    ASSERT_TRUE(testing_util::WaitUntil([&] { return p.Grab() && FindCaption("Calculate", p.Column(), &x, &y); },
                                        10000, 200))
        << p.Keep("full_no_calculate");
    testing_program::ClickAt(D(), Root(), x + 10, y + 5);
    EXPECT_TRUE(p.WaitForText("No statistics: 4096 x 2048 takes 67108864 bytes as 64-bit reals, over the",
                              p.MainRect(), nullptr, nullptr, 10000))
        << p.Keep("full_calculate");

    // Exit, with "Don't show this again" ticked and "Ok".
    const Screen::Rect m = p.MainRect();
    ASSERT_TRUE(testing_util::WaitUntil(
        [&] { return p.Grab() && FindCaption("Exit", Screen::Rect{m.left, m.top, m.left + 80, m.top + 200}, &x, &y); },
        5000, 200))
        << p.Keep("full_no_exit");
    testing_program::ClickAt(D(), Root(), x + 8, y + 5);
    const Window question = p.screen.WaitForWindow("Close all windows?..", 10000);
    ASSERT_NE(question, 0u) << p.Keep("full_no_question");
    const Screen::Rect q = p.screen.RectOf(question);
    // The tick box stands in the question's bottom-left corner (its caption is drawn in a
    // face of its own): it shows a tick once clicked.
    const int tickX = q.left + 18, tickY = q.bottom - 14;
    auto tickBox = [&] {
        std::vector<uint8_t> box;
        if (p.Grab())
            for (int row = tickY - 4; row <= tickY + 4; ++row)
                for (int column = tickX - 4; column <= tickX + 4; ++column)
                    box.insert(box.end(), p.shot.At(column, row), p.shot.At(column, row) + 3);
        return box;
    };
    ASSERT_TRUE(testing_util::WaitUntil([&] { return p.Grab() && FindCaption("Ok", q, &x, &y); }, 5000, 200))
        << p.Keep("full_question");
    const std::vector<uint8_t> unticked = tickBox();
    testing_program::ClickAt(D(), Root(), tickX, tickY);
    EXPECT_TRUE(testing_util::WaitUntil([&] { return tickBox() != unticked; }, 5000, 200)) << p.Keep("full_tick");
    testing_program::ClickAt(D(), Root(), x + 6, y + 5);
    // Ended by itself (looked at without taking its status away).
    EXPECT_TRUE(testing_util::WaitUntil([&] {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(p.program->Pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == p.program->Pid();
    }, 15000));
    EXPECT_EQ(p.program->End(), 1);
    EXPECT_EQ(testing_util::ReadText(user + "/orva.cfg"), settings);
}

// The files of the run below, written by astropy and numpy: u64.fits (300 x 200 uint64:
// four blocks of 1, 100, 65535 and 1234567 inside a border of 2^64 - 1 that holds two
// strips of 2^63 + 12345 and 2^53 + 1, which reals cannot hold), scaled.fits
// (300 x 200 float32 with BSCALE 2 and BZERO 10: 3.5 stored, a block of NaN, a border of
// 1000 stored), bom.txt (three rows after a UTF-8 byte-order mark) and short.bin (100 rows
// of 64 int16, which its .fs describes as 320).
constexpr const char* kWhatIsHeld = R"(
import sys
import numpy as np
from astropy.io import fits
d = sys.argv[1]
u = np.full((200, 300), 2**64 - 1, dtype=np.uint64)
u[4:100, 4:150] = 1
u[4:100, 150:296] = 100
u[100:196, 4:150] = 65535
u[100:196, 150:296] = 1234567
u[0:2, 100:200] = 2**63 + 12345
u[198:200, 100:200] = 2**53 + 1
fits.PrimaryHDU(u).writeto(d + '/u64.fits')
s = np.full((200, 300), 1000.0, dtype=np.float32)
s[4:196, 4:296] = 3.5
s[4:100, 150:296] = np.nan
h = fits.Header()
for k, v in (('SIMPLE', True), ('BITPIX', -32), ('NAXIS', 2), ('NAXIS1', 300), ('NAXIS2', 200),
             ('BSCALE', 2.0), ('BZERO', 10.0)):
    h[k] = v
body = s.astype('>f4').tobytes()
open(d + '/scaled.fits', 'wb').write(h.tostring().encode('ascii') + body + b'\0' * ((2880 - len(body) % 2880) % 2880))
open(d + '/bom.txt', 'wb').write(b'\xef\xbb\xbf1 2\n3 4\n5 6\n')
np.arange(6400, dtype='<i2').tofile(d + '/short.bin')
)";

// Prints "exact" when the saved file holds the physical values of the original (integers as
// astropy reads them, of the same type: uint64 for BZERO 2^63; reals as float64 stored x
// BSCALE + BZERO), NaN where it has NaN; else what differs.
constexpr const char* kSameValues = R"(
import sys
import numpy as np
from astropy.io import fits
saved = fits.getdata(sys.argv[1])
with fits.open(sys.argv[2], do_not_scale_image_data=True) as f:
    h = f[0].header
    raw = f[0].data
    if h['BITPIX'] < 0:
        want = raw.astype(np.float64) * h.get('BSCALE', 1.0) + h.get('BZERO', 0.0)
        saved = saved.astype(np.float64)
    else:
        want = fits.getdata(sys.argv[2])
ok = saved.shape == want.shape and saved.dtype == want.dtype and np.array_equal(saved, want, equal_nan=True)
print('exact' if ok else 'differs: %s %s %s %s' % (saved.dtype, want.dtype, saved.ravel()[:6], want.ravel()[:6]))
)";

TEST_F(BesideTheDataProgram, WhatTheFileHoldsIsWhatIsRead) {
    testing_util::WriteText(p.files.File("held.py"), kWhatIsHeld);
    testing_util::WriteText(p.files.File("same.py"), kSameValues);
    int status = -1;
    std::string out = RunCommand(ORVA_PYTHON " '" + p.files.File("held.py") + "' '" + p.files.Path() + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    const std::string section = "424C4543-00000000-54504E4954534F49-00000000";
    testing_util::WriteText(p.files.File("short.fs"), "SEL(URL=\"short.bin\")\n{\n [{" + section +
                                                         "}]\n SIZEX=64\n SIZEY=320\n BITPIX=16\n CObj=BINARY\n}\n");
    // 35 int16 samples 0 ... 34 and their old service file, without a .fs.
    std::string samples;
    for (int v = 0; v < 35; ++v) samples += {static_cast<char>(v), '\0'};
    testing_util::WriteText(p.files.File("old.raw"), samples);
    testing_util::WriteText(p.files.File("old.%raw"), "  7  5 \nBITPIX=16\nBYTESWAP=0\nBSCALE=2\nBZERO=1\n");
    std::string why;
    p.main = testing_program::StartOnFiles(p.screen, p.program, p.files.File("held-run"), {p.files.File("u64.fits")}, &why);
    ASSERT_NE(p.main, 0u) << why;

    // The readout over a block of the frame (300 x 200) shows `text` in "V:".
    auto readout = [&](int fx, int fy, const std::string& text, const char* what) {
        testing_program::Shown frame;
        ASSERT_TRUE(testing_program::WaitForFramedPicture(p.screen, p.main, &p.shot, &frame))
            << what << ": no framed picture, " << p.Keep("held_no_frame");
        const double zoom = frame.zoom(300);
        const int x = frame.left + static_cast<int>((fx + 0.5) * zoom), y = frame.top + static_cast<int>((fy + 0.5) * zoom);
        testing_program::MoveTo(D(), Root(), x - 7, y - 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        testing_program::MoveTo(D(), Root(), x, y);
        std::string shown;
        EXPECT_TRUE(testing_program::WaitForReadout(p.screen, p.main, &p.shot, "V:", 184, text, &shown))
            << what << ": " << shown << "\nthe frame at " << frame.left << ", " << frame.top << " .. " << frame.right
            << ", " << frame.bottom << ", pointer at " << x << ", " << y << "\n" << p.Keep("held_readout");
    };
    // Saves the shown file under out/NAME.fits; the file written.
    auto save = [&](const std::string& name) {
        const Screen::Rect m = p.MainRect();
        testing_program::ClickAt(D(), Root(), m.left + 20, m.top + 38);
        p.screen.WaitForWindow("Output Options", 8000);
        EXPECT_TRUE(p.EnterFileName("Save As - [Input - format convertor] [All]", p.files.File("out/" + name + ".fits")));
        const std::string written = p.files.File("out/" + name + "001_snr0001.fits");
        EXPECT_TRUE(p.WaitForText(testing_program::StatusLineReport(written + " saved", p.files.Path()), m, nullptr, nullptr, 10000)) << p.Keep("held_not_saved");
        return written;
    };
    auto sameValues = [&](const std::string& saved, const std::string& original) {
        int s = -1;
        return RunCommand(ORVA_PYTHON " '" + p.files.File("same.py") + "' '" + saved + "' '" + p.files.File(original) +
                              "' 2>&1",
                          &s);
    };
    auto digits = [](double v) {
        char text[64];
        const int n = FormatDoubleDigits(10, 3, v, text);
        return std::string(text, static_cast<size_t>(std::max(n, 0)));
    };

    // Unsigned 64-bit samples (BZERO 2^63) read as they are, and are saved so: as unsigned
    // 64-bit integers (the Output page's "64 Bit" and "Unsigned"), every sample exact.
    readout(75, 50, digits(1), "1");
    readout(225, 50, digits(100), "100");
    readout(75, 150, digits(65535), "65535");
    readout(225, 150, digits(1234567), "1234567");
    // Clicks a caption in the box (as a hand does: hovered first).
    auto click = [&](const Screen::Rect& box, const char* text) {
        int x = 0, y = 0;
        if (!testing_util::WaitUntil([&] { return p.Grab() && FindCaption(text, box, &x, &y); }, 8000, 200))
            return false;
        testing_program::MoveTo(D(), Root(), x + 4, y + 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        testing_program::ClickAt(D(), Root(), x + 4, y + 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return true;
    };
    const Screen::Rect m = p.MainRect();
    testing_program::ClickAt(D(), Root(), m.left + 20, m.top + 107);  // "View"
    ASSERT_TRUE(click(Screen::Rect{m.left, m.top, m.right, m.bottom}, "Output Options")) << p.Keep("held_no_view");
    const Window page = p.screen.WaitForWindow("Output Options", 8000);
    ASSERT_NE(page, 0u) << p.Keep("held_no_page");
    // ("Unsigned" is found by the letters above the foot of its button, which cuts the "g";
    // greyed, as it is beside reals, it is not found.) A page that has just come up may
    // still be taking its place on a busy machine: "64 Bit" is clicked again until it took.
    bool wide = false;
    for (int attempt = 0; attempt < 3 && !wide; ++attempt) {
        int x = 0, y = 0;
        wide = click(p.screen.RectOf(page), "64 Bit") &&
               testing_util::WaitUntil([&] { return p.Grab() && FindCaption("Unsi", p.screen.RectOf(page), &x, &y); },
                                       4000, 200);
    }
    ASSERT_TRUE(wide && click(p.screen.RectOf(page), "Unsi")) << p.Keep("held_page");
    EXPECT_EQ(sameValues(save("u64"), "u64.fits"), "exact\n");
    // Back to 64-bit reals for the saves below; Esc puts the page away.
    ASSERT_TRUE(click(p.screen.RectOf(page), "Real 64") && click(p.screen.RectOf(page), "DESTINATION"))
        << p.Keep("held_page_real");
    testing_program::PressKeys(D(), {XK_Escape});
    EXPECT_TRUE(testing_util::WaitUntil([&] { return p.screen.FindWindow("Output Options") == 0; }, 8000))
        << p.Keep("held_page_stays");

    // NaN under a scale and zero stays missing: "nan", and NaN in the save.
    ASSERT_TRUE(OpenFile("scaled.fits"));
    readout(75, 150, digits(17), "3.5 x 2 + 10");
    readout(225, 50, "nan", "NaN");
    EXPECT_EQ(sameValues(save("scaled"), "scaled.fits"), "exact\n");

    // The byte-order mark costs no row: three rows, saved as three.
    ASSERT_TRUE(OpenFile("bom.txt"));
    EXPECT_TRUE(InfoShows("1 / 6", "3.5", &why)) << why << ": " << p.Keep("held_bom");
    const std::string table = save("bom");
    out = RunCommand(ORVA_PYTHON " -c 'import sys; from astropy.io import fits; print(fits.getdata(sys.argv[1]).tolist())' '" +
                         table + "' 2>&1",
                     &status);
    EXPECT_EQ(out, "[[1.0, 2.0], [3.0, 4.0], [5.0, 6.0]]\n");

    // BSCALE and BZERO above a table's rows scale its values, as a raw file's: shown and saved.
    testing_util::WriteText(p.files.File("scaled.txt"), "BSCALE=2\nBZERO=1\n1 2 3\n4 5 6\n");
    ASSERT_TRUE(OpenFile("scaled.txt"));
    EXPECT_TRUE(InfoShows("3 / 13", "8", &why)) << why << ": " << p.Keep("held_scaled_table");
    out = RunCommand(ORVA_PYTHON " -c 'import sys; from astropy.io import fits; print(fits.getdata(sys.argv[1]).tolist())' '" +
                     save("table") + "' 2>&1", &status);
    EXPECT_EQ(out, "[[3.0, 5.0, 7.0], [9.0, 11.0, 13.0]]\n");
    // So does its crop box; a key of raw samples is named with what it reads.
    testing_util::WriteText(p.files.File("keys.txt"), "CropBoundBox=1, 2\nBITPIX=16\n1 2 3\n4 5 6\n");
    ASSERT_TRUE(OpenFile("keys.txt"));
    EXPECT_TRUE(InfoShows("2 / 6", "4", &why)) << why << ": " << p.Keep("held_table_keys");
    EXPECT_TRUE(p.WaitForText("'keys.txt': BITPIX=16 is of raw samples, not of a table's numbers: the samples are read "
                              "as 64-bit reals", p.MainRect(), nullptr, nullptr, 8000)) << p.Keep("held_table_named");

    // A raw file that only its old service file describes is read as that says: 7 x 5, each
    // sample times 2 plus 1, and saved so.
    ASSERT_TRUE(OpenFile("old.raw"));
    out = RunCommand(ORVA_PYTHON " -c 'import sys, numpy as np; from astropy.io import fits; d = fits.getdata(sys.argv[1]); "
                     "print(d.shape, bool((d == np.arange(35).reshape(5, 7) * 2 + 1).all()))' '" + save("old") + "' 2>&1",
                     &status);
    EXPECT_EQ(out, "(5, 7) True\n");

    // A raw file shorter than its description opens as far as it goes and says so; closing
    // keeps the height the user wrote.
    ASSERT_TRUE(OpenFile("short.bin"));
    EXPECT_TRUE(p.WaitForText("'short.bin' holds 100 of the 320 rows its description gives", p.MainRect(), nullptr,
                              nullptr, 8000))
        << p.Keep("held_short");
    ASSERT_TRUE(CloseShown("short.bin")) << p.Keep("held_not_closed");
    const std::string fs = p.files.File("short.fs");
    const std::string rewritten = testing_util::ReadText(fs);
    EXPECT_NE(rewritten.find("SIZEY=320\n"), std::string::npos) << rewritten;
    EXPECT_EQ(rewritten.find("SIZEY=100"), std::string::npos) << rewritten;

    // Channels the data cannot fill stay as given: the rows they fill open, said; the lines the
    // user wrote (defaults, the file's end) stay as written when it closes.
    const std::string chan = " SIZEX=64\n SIZEY=32\n SIZEZ=1\n BITPIX=8\n CHANNELS=3\n BSCALE=1\n BZERO=0\n SECTIONS=1\n"
                             " FRAMES=1\n ENDPOS=4096 // the end\n CObj=BINARY\n";
    testing_util::WriteText(p.files.File("chan.bin"), std::string(4096, '\5'));
    testing_util::WriteText(p.files.File("chan.fs"), "SEL(URL=\"chan.bin\")\n{\n [{" + section + "}]\n" + chan + "}\n");
    ASSERT_TRUE(OpenFile("chan.bin"));
    const std::string held = "'chan.bin' holds 21 of the 32 rows its description gives";
    EXPECT_TRUE(p.WaitForText(held, p.MainRect(), nullptr, nullptr, 8000)) << p.Keep("held_channels");

    // A description with typos: each is named with what is read instead (the status line shows the
    // last, counting the others); the exit's rewrite keeps the user's lines, not the guess or default in their place.
    testing_util::WriteText(p.files.File("typo.bin"), std::string(64 * 32 * 2, '\1'));
    testing_util::WriteText(p.files.File("typo.fs"), "SEL(URL=\"typo.bin\")\n{\n [{" + section +
                                                         "}]\n SIZEX=-64\n SIZEY=16\n SIZEY=32\n BITPIX=40\n BYTESWAP=2\n SIZX=64\n}\n");
    ASSERT_TRUE(OpenFile("typo.bin"));
    const std::string typo = "'" + p.files.File("typo.fs") + "': SIZX=64 is no key of a description: not read";
    EXPECT_TRUE(p.WaitForText(testing_program::StatusLineShows("(4 more in the log) " + typo), p.MainRect(), nullptr, nullptr, 8000))
        << p.Keep("held_typo");
    EXPECT_NE(p.program->Log().find("': SIZEY=16 is given again below as SIZEY=32: read as 64 x 32"), std::string::npos);
    // typo.fs edited by hand while its file is open: the end (SIGTERM) keeps the edit, saying so.
    std::string edited = testing_util::ReadText(p.files.File("typo.fs"));
    testing_util::WriteText(p.files.File("typo.fs"), edited.replace(edited.find("SIZEY=32"), 8, "SIZEY=15 // by hand"));
    EXPECT_EQ(p.program->End(), 0);
    EXPECT_EQ(testing_util::ReadText(p.files.File("typo.fs")), edited);
    EXPECT_NE(p.program->Log().find("typo.fs' was changed on disk while 'typo.bin' was open: it is kept as it is"),
              std::string::npos);
    EXPECT_NE(p.program->Terminal().find("typo.fs' was changed on disk while 'typo.bin' was open: it is kept"), std::string::npos);
    EXPECT_NE(testing_util::ReadText(p.files.File("chan.fs")).find(chan), std::string::npos);
}

}  // namespace
}  // namespace orva
