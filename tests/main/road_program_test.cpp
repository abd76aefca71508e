// The road as a user sees it: the program itself started on a data file under the
// test's display, its main window read back with XGetImage, and the picture that
// tests/main/road_reference.py computes in numpy from the file alone looked for in it.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "program_window.h"
#include "road_files.h"
#include "support/test_shots.h"
#include "test_support.h"

namespace orva {
namespace {

using testing_program::FindPicture;
using testing_program::Picture;
using testing_program::Placement;
using testing_program::ProgramRun;
using testing_program::ReferencePicture;
using testing_program::Screen;

// Whether the bar of file tabs (rows mostly of its blue) holds a tab (its light green).
bool FileTabShown(const Picture& p) {
    const auto is = [&](int x, int y, int r, int g, int b) {
        const uint8_t* c = p.At(x, y);
        return c[0] == r && c[1] == g && c[2] == b;
    };
    int tab = 0;
    for (int y = 0; y < p.height; ++y) {
        int bar = 0;
        for (int x = 0; x < p.width; ++x) bar += is(x, y, 60, 88, 170) ? 1 : 0;
        if (bar < p.width / 4) continue;
        for (int x = 0; x < p.width; ++x) tab += is(x, y, 153, 255, 153) ? 1 : 0;
    }
    return tab >= 100;
}

class RoadProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!testing_program::HaveRoadTools()) return;
        files_ = new testing_util::TempFolder;
        const std::string failure = testing_program::MakeRoadFiles(files_->Path());
        if (!failure.empty()) {
            ADD_FAILURE() << failure;
            delete files_;
            files_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete files_;
        files_ = nullptr;
    }
    void SetUp() override {
        if (files_ == nullptr) GTEST_SKIP() << "astropy, Pillow or numpy not installed";
        ASSERT_NE(screen_.display(), nullptr) << "no X display";
    }
    // A folder of its own for one start of the program.
    std::string RunFolder(const std::string& name) {
        const std::string path = runs_.File(name);
        mkdir(path.c_str(), 0700);
        return path;
    }

    // Starts the program on each file in turn and looks for the file's picture in the
    // main window until it appears (20 s at most).
    void ExpectEachShown(std::initializer_list<const char*> names) {
        bool haveCentre = false;
        double centreX = 0, centreY = 0;
        for (const char* name : names) {
            SCOPED_TRACE(name);
            const std::string file = files_->File(name);
            Picture want;
            ASSERT_TRUE(ReferencePicture(file, &want));
            ProgramRun program(RunFolder(name), {file});
            const Window main = screen_.WaitForWindow(testing_program::kMainWindowTitle, 20000);
            ASSERT_NE(main, 0u) << program.Log();
            ASSERT_TRUE(program.WaitForLog("Input file: '" + file + "'", 20000)) << program.Log();
            // On a loaded machine the window can stand for a while before the file's tab
            // is placed above the view, and the view is centred again once it is: the
            // picture is looked for once the tab stands.
            Picture shown;
            EXPECT_TRUE(testing_util::WaitUntil([&] { return screen_.Grab(main, &shown) && FileTabShown(shown); },
                                                20000, 200))
                << "the file's tab never came";
            Placement found = testing_program::WaitForPicture(screen_, main, want, 20000, &shown);
            // On a loaded machine the layout can settle after the picture first stood still:
            // a picture away from where the earlier files stood gets up to 10 s more.
            const auto away = [&](const Placement& p) {
                return haveCentre && (std::abs(p.x + want.width / 2.0 - centreX) > 1.0 ||
                                      std::abs(p.y + want.height / 2.0 - centreY) > 1.0);
            };
            for (int more = 0; found.found && away(found) && more < 10; ++more)
                found = testing_program::WaitForPicture(screen_, main, want, 1000, &shown);
            if (!found.found) {
                // Kept with the test's pictures, which outlive its files.
                const std::string keep =
                    testing_util::ShotPath("road_shown_" + std::string(name) + ".ppm");
                testing_program::WritePpm(keep, shown);
                testing_program::WritePpm(
                    testing_util::ShotPath("road_wanted_" + std::string(name) + ".ppm"), want);
                ADD_FAILURE() << name
                              << " is not shown within one level (the window's pixels: " << keep
                              << ", the picture wanted beside it)\n"
                              << program.Log();
            } else {
                std::printf("%s shown at (%d, %d)%s, worst difference %d\n", name, found.x, found.y,
                            found.flipped ? " with its rows reversed" : "", found.worst);
                const double x = found.x + want.width / 2.0, y = found.y + want.height / 2.0;
                if (haveCentre) {
                    EXPECT_NEAR(x, centreX, 1.0);
                    EXPECT_NEAR(y, centreY, 1.0);
                }
                haveCentre = true;
                centreX = x;
                centreY = y;
            }
            EXPECT_TRUE(program.Running());
            EXPECT_EQ(program.End(), 0);
        }
    }

    static inline testing_util::TempFolder* files_ = nullptr;
    testing_util::TempFolder runs_;
    Screen screen_;
};

// The reading back and the search, on a window of our own: a picture put at a known
// place, upside down, is found there within one level; a picture not on the screen is not.
TEST_F(RoadProgramTest, APictureDrawnInAWindowIsReadBackAndFound) {
    Display* d = screen_.display();
    const int number = DefaultScreen(d);
    XVisualInfo wanted;
    ASSERT_TRUE(XMatchVisualInfo(d, number, 24, TrueColor, &wanted));
    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0;
    attributes.event_mask = ExposureMask | StructureNotifyMask;
    Window w = XCreateWindow(d, RootWindow(d, number), 10, 10, 320, 240, 0, 24, InputOutput,
                             wanted.visual, CWBackPixel | CWEventMask, &attributes);
    XStoreName(d, w, "road picture test");
    XMapRaised(d, w);
    for (XEvent e;;) {
        XNextEvent(d, &e);
        if (e.type == Expose) break;
    }
    ASSERT_EQ(screen_.WaitForWindow("road picture test", 5000), w);

    // A gradient with texture, drawn with its last row at the top at (37, 21).
    Picture picture;
    picture.width = 90;
    picture.height = 60;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            for (int c = 0; c < 3; ++c)
                picture.rgb.push_back(
                    static_cast<uint8_t>((x * 2 + y * 3 + c * 50 + (x * y) % 7) & 0xFF));
    XImage* image = XCreateImage(d, wanted.visual, 24, ZPixmap, 0, nullptr, 90, 60, 32, 0);
    ASSERT_NE(image, nullptr);
    image->data = static_cast<char*>(std::malloc(static_cast<size_t>(image->bytes_per_line) * 60));
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 90; ++x) {
            const uint8_t* p = picture.At(x, 59 - y);
            XPutPixel(image, x, y, (unsigned long)p[0] << 16 | (unsigned long)p[1] << 8 | p[2]);
        }
    GC gc = XCreateGC(d, w, 0, nullptr);
    XPutImage(d, w, gc, image, 0, 0, 37, 21, 90, 60);
    XSync(d, False);

    Picture shown;
    ASSERT_TRUE(screen_.Grab(w, &shown));
    EXPECT_EQ(std::pair(shown.width, shown.height), std::pair(320, 240));
    const Placement found = FindPicture(shown, picture, 1);
    EXPECT_TRUE(found.found);
    EXPECT_EQ(std::tuple(found.x, found.y, found.flipped, found.worst),
              std::tuple(37, 21, true, 0));
    // A region of the window reads the same pixels.
    Picture region;
    ASSERT_TRUE(screen_.Grab(w, &region, 30, 20, 100, 70));
    EXPECT_EQ(std::tuple(FindPicture(region, picture, 1).x, FindPicture(region, picture, 1).y),
              std::tuple(7, 1));
    // Off by two levels somewhere: not found at one.
    picture.rgb[picture.rgb.size() / 2] += 2;
    EXPECT_FALSE(FindPicture(shown, picture, 1).found);
    EXPECT_TRUE(FindPicture(shown, picture, 2).found);

    XFreeGC(d, gc);
    XDestroyImage(image);
    XDestroyWindow(d, w);
    XSync(d, False);
}

// A file named on the command line opens; the main window stands and can be read back;
// the program ends cleanly.
TEST_F(RoadProgramTest, TheProgramOpensAFileNamedOnItsCommandLine) {
    const std::string file = files_->File("int16.fits");
    ProgramRun program(RunFolder("int16"), {file});
    ASSERT_TRUE(program.WaitForLog("Source format: \"FITS\"", 20000)) << program.Log();
    const std::string log = program.Log();
    EXPECT_NE(log.find("Input file: '" + file + "'"), std::string::npos) << log;
    EXPECT_EQ(log.find("Can`t open"), std::string::npos) << log;
    const Window main = screen_.WaitForWindow(testing_program::kMainWindowTitle, 20000);
    ASSERT_NE(main, 0u);
    // The window says which process it belongs to, as window managers expect (and as the
    // end of a run waits on).
    EXPECT_EQ(ProgramRun::WindowProcess(screen_.display(), XInternAtom(screen_.display(), "_NET_WM_PID", False), main),
              program.Pid());
    screen_.Raise(main);
    Picture shown;
    ASSERT_TRUE(screen_.Grab(main, &shown));
    EXPECT_GT(shown.width, 200);
    EXPECT_GT(shown.height, 150);
    EXPECT_TRUE(program.Running());
    EXPECT_EQ(program.End(), 0);
}

// Each file shows in the image window of the main window's workspace as the rules say:
// the first frame at zoom 1 (the view is larger than the picture), every pixel within
// one level of the numpy rendering over the default range, NaN samples black, and the
// picture's centre at the same place for every file. Where the picture sits is
// searched, not assumed; it is accepted with its rows either way up (the data's first
// row at the top is what the window shows today).
TEST_F(RoadProgramTest, EachFileThatStatesItsRangeShowsAsTheRulesSay) {
    ExpectEachShown({"range.fits", "stated.fits", "rgb.bmp", "photo.jpg", "grey.jpg"});
}

// The same for FITS files without DATAMIN and DATAMAX: their range comes from the
// statistics of the first frame.
TEST_F(RoadProgramTest, AFitsFileWithoutARangeShowsItsStatistics) {
    ExpectEachShown({"int16.fits", "float.fits", "cube.fits", "noise.fits"});
}

}  // namespace
}  // namespace orva
