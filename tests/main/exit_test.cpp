// Leaving the program as a user does, on the test's X display: a click on "Exit" (the
// pointer moved and pressed through the X server) ends the program at once or asks
// "E X I T   ORVA ?" first, and a ticked "Don't show this again" reaches orva.cfg. And
// the end that comes unasked: the X server killed under the program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/message_dialog.h"
#include "app/shell_fixture.h"
#include "framework/main_settings.h"
#include "program_input.h"
#include "program_start.h"
#include "screen_text.h"
#include "test_support.h"
#include "toolkit/widget.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace orva {
namespace {

// The centre of a widget in its window's client area (corner slots mirror their axes).
struct Spot {
    int x = -1, y = -1;
};
Spot CentreOf(const gElement* e) {
    const gWindow* w = e->window;
    float cx = e->x + e->cellWidth / 2, cy = e->y + e->cellHeight / 2;
    if (e->style & kWsRight) cx = static_cast<float>(w->clientWidth) - cx;
    if (e->style & kWsBottom) cy = static_cast<float>(w->clientHeight) - cy;
    return {static_cast<int>(cx), static_cast<int>(cy)};
}

// Where the controls are: the same code lays them out in this process on this display.
struct Layout {
    Spot exit, close, ok, cancel, tick;
};

class LayoutProbe : public testing_util::ShellTest {
public:
    void TestBody() override {}
    Layout Measure() {
        Layout layout;
        Start(false);
        if (gElement* e = FindDialogWidget(Main(), "Exit")) layout.exit = CentreOf(e);
        if (gElement* e = FindDialogWidget(Main(), "x")) layout.close = CentreOf(e);
        QueueModalResponder([&](gWindow* d) {
            if (gElement* e = FindDialogWidget(d, "Ok")) layout.ok = CentreOf(e);
            if (gElement* e = FindDialogWidget(d, "Cancel")) layout.cancel = CentreOf(e);
            if (gElement* e = FindDialogWidget(d, kDontShowAgain)) layout.tick = CentreOf(e);
            PressDialogButton(d, "Cancel");
        });
        MainSettings saved = TheApp().Settings();
        ConfirmExit();
        TheApp().Settings() = saved;
        Stop();
        return layout;
    }
};

class ExitProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
        int a, b, c, d;
        if (!XTestQueryExtension(display_, &a, &b, &c, &d)) GTEST_SKIP() << "no XTest";
        mkdir(config_.c_str(), 0700);
        mkdir(runtime_.c_str(), 0700);
        mkdir(user_.c_str(), 0700);
        layout_ = LayoutProbe().Measure();
        ASSERT_GE(layout_.exit.x, 0);
        ASSERT_GE(layout_.close.x, 0);
        ASSERT_GE(layout_.tick.x, 0);
    }
    void TearDown() override {
        for (pid_t pid : {pid_, other_}) {
            if (pid <= 0) continue;
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    void Spawn() { pid_ = SpawnWith({}); }
    pid_t SpawnWith(const std::vector<std::string>& args, const std::string& terminal = "") {
        const pid_t pid = fork();
        if (pid == 0) {
            if (!terminal.empty() && !std::freopen(terminal.c_str(), "w", stderr)) _exit(126);
            setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
            setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
            setenv("ORVA_MESSAGEBOX_ANSWER", "1", 1);
            std::vector<char*> argv{const_cast<char*>("orva")};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(ORVA_BINARY_DIR "/orva", argv.data());
            _exit(127);
        }
        return pid;
    }
    // The top-level window with that title, once it is on screen; 0 after `ms`.
    Window Find(const std::string& title, int ms = 10000) {
        for (int waited = 0; waited <= ms; waited += 25) {
            Window root, parent, *children = nullptr;
            unsigned count = 0;
            Window found = 0;
            if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
                for (unsigned i = 0; i < count && found == 0; ++i) {
                    char* name = nullptr;
                    XWindowAttributes a;
                    if (XFetchName(display_, children[i], &name) && name != nullptr && title == name &&
                        XGetWindowAttributes(display_, children[i], &a) && a.map_state == IsViewable) {
                        found = children[i];
                    }
                    if (name != nullptr) XFree(name);
                }
                if (children != nullptr) XFree(children);
            }
            if (found != 0) return found;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return 0;
    }
    // Whether the window with that title has left the screen within `ms`: a busy program
    // takes a while to handle the click that closes it.
    bool Gone(const std::string& title, int ms = 10000) {
        return testing_util::WaitUntil([&] { return Find(title, 0) == 0; }, ms, 25);
    }
    void Click(Window window, Spot at) {
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(display_, window, DefaultRootWindow(display_), at.x, at.y, &x, &y, &child);
        XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
        XSync(display_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XSync(display_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // The exit status, waiting up to `ms`; -1 while it runs.
    int ExitStatus(int ms) { return ExitStatusOf(&pid_, ms); }
    int ExitStatusOf(pid_t* pid, int ms) {
        for (int waited = 0; waited <= ms; waited += 25) {
            int status = 0;
            if (waitpid(*pid, &status, WNOHANG) == *pid) {
                *pid = 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return -1;
    }
    std::string Config() const { return testing_util::ReadText(user_ + "/orva.cfg"); }

    testing_util::TempFolder folder_;
    std::string config_ = folder_.File("config"), runtime_ = testing_util::RuntimeFolderOf(folder_.Path());
    std::string user_ = config_ + "/ZEL Lab";
    Display* display_ = nullptr;
    pid_t pid_ = 0;
    pid_t other_ = 0;  // a second program
    Layout layout_;
    static constexpr const char* kMain = "ORVA (Test only, v.2.1.0) ";
    static constexpr const char* kQuestion = "Close all windows?..";
};

TEST_F(ExitProgramTest, WithoutTheQuestionExitEndsTheProgram) {
    MainSettings settings;
    settings.warningOnExit = settings.exitDialog = 0;
    ASSERT_TRUE(WriteMainSettings((user_ + "/orva.cfg").c_str(), settings));
    Spawn();
    Window main = Find(kMain);
    ASSERT_NE(main, 0u);
    Click(main, layout_.exit);
    EXPECT_EQ(ExitStatus(10000), 0);
    EXPECT_TRUE(Gone(kQuestion));
    EXPECT_NE(Config().find("WarningOnExit=0\n"), std::string::npos);
}

TEST_F(ExitProgramTest, TheQuestionAndDontShowThisAgain) {
    // Ticked + "Cancel": the program goes on, without the question from then on.
    Spawn();
    Window main = Find(kMain);
    ASSERT_NE(main, 0u);
    Click(main, layout_.exit);
    Window question = Find(kQuestion);
    ASSERT_NE(question, 0u);
    Click(question, layout_.tick);
    Click(question, layout_.cancel);
    EXPECT_TRUE(Gone(kQuestion));
    EXPECT_EQ(ExitStatus(500), -1);
    Click(main, layout_.exit);
    EXPECT_EQ(ExitStatus(10000), 0);
    EXPECT_NE(Config().find("WarningOnExit=0\n"), std::string::npos) << Config();

    // Asked again on a fresh start with the question on: ticked + "Ok" ends the program and
    // orva.cfg keeps the question off.
    MainSettings settings;
    ASSERT_TRUE(WriteMainSettings((user_ + "/orva.cfg").c_str(), settings));
    ASSERT_NE(Config().find("WarningOnExit=1\n"), std::string::npos);
    Spawn();
    main = Find(kMain);
    ASSERT_NE(main, 0u);
    Click(main, layout_.exit);
    question = Find(kQuestion);
    ASSERT_NE(question, 0u);
    Click(question, layout_.tick);
    Click(question, layout_.ok);
    EXPECT_EQ(ExitStatus(10000), 0);
    EXPECT_NE(Config().find("WarningOnExit=0\n"), std::string::npos) << Config();
}

TEST_F(ExitProgramTest, ASecondPressOfExitOrTheCloseBoxClosesTheQuestion) {
    Spawn();
    Window main = Find(kMain);
    ASSERT_NE(main, 0u);
    // "Exit" asks; "Exit" again, pressed on the main window while the question holds the
    // pointer, takes the question away and the program goes on; a third press asks again.
    Click(main, layout_.exit);
    ASSERT_NE(Find(kQuestion), 0u);
    Click(main, layout_.exit);
    EXPECT_TRUE(Gone(kQuestion));
    EXPECT_EQ(ExitStatus(300), -1);
    Click(main, layout_.exit);
    ASSERT_NE(Find(kQuestion), 0u);
    // The close box ("x") of the main window does the same, from either question.
    Click(main, layout_.close);
    EXPECT_TRUE(Gone(kQuestion));
    EXPECT_EQ(ExitStatus(300), -1);
    Click(main, layout_.close);
    Window question = Find(kQuestion);
    ASSERT_NE(question, 0u);
    Click(main, layout_.close);
    EXPECT_TRUE(Gone(kQuestion));
    EXPECT_EQ(ExitStatus(300), -1);
    // The question's own buttons still answer it; a line handed over meanwhile waits, and is not run.
    Click(main, layout_.exit);
    question = Find(kQuestion);
    ASSERT_NE(question, 0u);
    const std::string terminal = folder_.File("terminal");
    other_ = SpawnWith({"a.fits"}, terminal);
    EXPECT_TRUE(testing_util::WaitUntil([&] { return testing_util::ReadText(terminal).find("dialog open") != std::string::npos; }, 20000));
    Click(question, layout_.ok);
    EXPECT_EQ(ExitStatus(10000), 0);
    EXPECT_EQ(ExitStatusOf(&other_, 10000), 1);
    const std::string said = testing_util::ReadText(terminal);
    EXPECT_EQ(said.substr(said.rfind("orva: ")), "orva: the command line was not run: the program ended before its turn came\n");
}

// A 16 x 16 picture of 8-bit values, as FITS: the program opens it and so makes its colour
// settings, which it writes back at the end.
std::string TinyFits() {
    std::string header;
    for (const char* card : {"SIMPLE  =                    T", "BITPIX  =                    8",
                             "NAXIS   =                    2", "NAXIS1  =                   16",
                             "NAXIS2  =                   16", "END"}) {
        std::string line = card;
        line.resize(80, ' ');
        header += line;
    }
    header.resize(2880, ' ');
    std::string data(2880, '\0');
    for (int i = 0; i < 256; ++i) data[i] = static_cast<char>(i);
    return header + data;
}

// Two programs on one settings file, and a hand edit while they run: the second program
// (started with --newinstance) turns the exit question off through the question's tick,
// the user changes MaxWorkSpaceWindows by hand, and the first program, ending last, keeps
// both. orva.cfg has CR line ends and orvaext.cfg CR LF: every value is read, the files
// keep their line ends, the foreign sections stay byte for byte, and the palette named in
// orvaext.cfg is still named there.
TEST_F(ExitProgramTest, TwoProgramsAndAHandEditLoseNothing) {
    const std::string foreignHead =
        "// kept by hand\r[{11111111-00000000-2222222222222222-00000000}]\r  Mine = \"a b\" ; Other=2\r";
    const std::string foreignTail = "[{33333333-00000000-4444444444444444-00000000}]\r\tX=1 // note\r";
    testing_util::WriteText(user_ + "/orva.cfg", foreignHead + "\r[{424F4C47-00000000-4C505041424F4C47-00000000}]\r" +
                                                     "WarningOnExit=1\rMaxWorkSpaceWindows=7\r\r" + foreignTail);
    const std::string palette = folder_.File("plain.pal");
    testing_util::WriteText(palette, "0\n0\n0\n128\n128\n128\n255\n255\n255\n");
    const std::string paletteLine = "Palette=\"" + palette + "\"\r\n";
    const std::string foreignExt = "[{99999999-00000000-0000000000000000-00000000}]\r\nKeep=1 ; More = 2\r\n";
    testing_util::WriteText(user_ + "/orvaext.cfg", "[{504F5250-00000000-524C4F43564E4F43-00000000}]\r\nQbits=8\r\n" +
                                                        paletteLine + "\r\n" + foreignExt);
    const std::string fits = folder_.File("tiny.fits");
    testing_util::WriteText(fits, TinyFits());

    pid_ = SpawnWith({fits});
    Window first = Find(kMain);
    ASSERT_NE(first, 0u);
    const std::string log = user_ + "/orva.log";
    ASSERT_TRUE(testing_util::WaitUntil(
        [&] { return testing_util::ReadText(log).find("Source format") != std::string::npos; }, 20000))
        << testing_util::ReadText(log);
    other_ = SpawnWith({"--newinstance"});
    Window second = Find(std::string(kMain) + " [2]");
    ASSERT_NE(second, 0u);

    // The user edits the file meanwhile.
    std::string edited = Config();
    const size_t at = edited.find("MaxWorkSpaceWindows=7");
    ASSERT_NE(at, std::string::npos) << edited;
    edited.replace(at, 21, "MaxWorkSpaceWindows=5");
    testing_util::WriteText(user_ + "/orva.cfg", edited);

    // The second program: its exit question, ticked, then "Ok".
    Click(second, layout_.exit);
    Window question = Find(kQuestion);
    ASSERT_NE(question, 0u);
    Click(question, layout_.tick);
    Click(question, layout_.ok);
    EXPECT_EQ(ExitStatusOf(&other_, 10000), 0);
    EXPECT_NE(Config().find("WarningOnExit=0\r"), std::string::npos) << Config();
    EXPECT_NE(Config().find("MaxWorkSpaceWindows=5\r"), std::string::npos) << Config();

    // The first program still asks (it read the question on), and changed nothing.
    Click(first, layout_.exit);
    question = Find(kQuestion);
    ASSERT_NE(question, 0u);
    Click(question, layout_.ok);
    EXPECT_EQ(ExitStatus(10000), 0);

    const std::string config = Config();
    EXPECT_EQ(config.find('\n'), std::string::npos) << "a line end that is not CR";
    EXPECT_EQ(config.rfind(foreignHead, 0), 0u) << config;
    // The preferences section follows the last foreign one.
    EXPECT_NE(config.find("\r\r" + foreignTail + "\r[{"), std::string::npos) << config;
    EXPECT_NE(config.find("\rWarningOnExit=0\r"), std::string::npos) << config;
    EXPECT_NE(config.find("\rMaxWorkSpaceWindows=5\r"), std::string::npos) << config;

    const std::string ext = testing_util::ReadText(user_ + "/orvaext.cfg");
    EXPECT_NE(ext.find("\r\n" + paletteLine), std::string::npos) << ext;
    EXPECT_NE(ext.find(foreignExt), std::string::npos) << ext;
    for (size_t i = ext.find('\n'); i != std::string::npos; i = ext.find('\n', i + 1))
        ASSERT_TRUE(i > 0 && ext[i - 1] == '\r') << "a line end that is not CR LF at " << i << ":\n" << ext;
}

// The display goes while a file is saved (a remote session dropped, a desktop logged
// out): the program ends by itself, with status 1 and no signal, says so on the terminal,
// and has written what its orderly end writes without windows: the file's description
// (raw.fs, rewritten: the user's lines as written, nothing they left out) and orva.cfg,
// each whole, with the folder of the save; its hand-over socket is gone.
TEST(DisplayLostTest, TheProgramEndsByItselfAndWritesWhatItsEndWrites) {
    testing_program::SecondDisplay other;
    ASSERT_FALSE(other.Name().empty()) << "Xvfb did not start";
    testing_util::TempFolder root;
    const std::string app = root.File("config"), user = app + "/ZEL Lab", work = root.File("work");
    const std::string run = testing_util::RuntimeFolderOf(root.Path()), saved = root.File("saved");
    for (const std::string& f : {app, run, work, saved}) mkdir(f.c_str(), 0700);
    // Large enough that its save takes a while.
    std::string raw(100, 'h');
    for (int i = 0; i < 2048 * 2048; ++i) raw += {static_cast<char>(i), static_cast<char>(i >> 8)};
    testing_util::WriteText(work + "/raw.bin", raw);
    testing_util::WriteText(work + "/raw.fs", "SEL(URL=\"raw.bin\")\n{\n [{424C4543-00000000-54504E4954534F49-00000000}]\n"
                                              " SIZEX=2048\n SIZEY=2048\n BEGINPOS=100\n BITPIX=16\n CObj=BINARY\n}\n");
    struct stat described {}, now {};
    stat((work + "/raw.fs").c_str(), &described);
    auto socketThere = [&] {
        for (const std::string& name : testing_program::FolderNames(run))
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".sock") == 0) return true;
        return false;
    };
    bool listened = false, saving = false;

    testing_program::Start start;
    start.args = {"raw.bin"};
    start.folder = work;
    start.env = {{"XDG_CONFIG_HOME", app}, {"XDG_RUNTIME_DIR", run}, {"HOME", root.File("home")},
                 {"DISPLAY", other.Name()}};
    start.windows = true;
    start.display = other.Name();
    // Once the file is read, Save on the menu bar and a name typed into the dialog's field;
    // the server goes as soon as the written file shows in its folder.
    start.whenShown = [&](pid_t) {
        testing_util::WaitUntil(
            [&] { return testing_util::ReadText(user + "/orva.log").find("Source format:") != std::string::npos; },
            20000);
        listened = socketThere();
        {
            // Closed before the server goes.
            testing_program::Screen screen(other.Name().c_str());
            Display* d = screen.display();
            const Window main = d != nullptr ? screen.FindWindow(testing_program::kMainWindowTitle) : 0;
            if (main == 0) return other.Kill();
            const Window root = DefaultRootWindow(d);
            testing_program::ClickAt(d, root, screen.RectOf(main).left + 20, screen.RectOf(main).top + 38);
            const Window dialog = screen.WaitForWindow("Save As - [Input - format convertor] [All]", 10000);
            testing_program::Picture shot;
            int x = 0, y = 0;
            saving = dialog != 0 && testing_util::WaitUntil([&] {
                const testing_program::Screen::Rect r = screen.RectOf(dialog);
                return screen.Grab(root, &shot) && testing_program::FindText(shot, r.left, r.top, r.right - r.left,
                                                                             r.bottom - r.top, "File name:", &x, &y);
            }, 8000, 100);
            if (saving) {
                testing_program::ClickAt(d, root, x + 150, y + 5);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                testing_program::PressKeys(d, {XK_Control_L, XK_a});
                testing_program::TypeText(d, saved + "/typed");
                testing_program::PressKeys(d, {XK_Return});
            }
        }
        if (saving)
            saving = testing_util::WaitUntil([&] { return !testing_program::FolderNames(saved).empty(); }, 20000, 1);
        other.Kill();
    };
    const testing_program::Outcome out = testing_program::RunStart(start);
    EXPECT_EQ(out.status, 1) << "(-1: a signal or a hang)\n" << out.err;
    EXPECT_NE(out.err.find("orva: the display " + other.Name() + " was lost; ending\n"), std::string::npos) << out.err;
    EXPECT_EQ(out.err.find("X connection"), std::string::npos) << out.err;
    EXPECT_TRUE(saving) << "no save was begun";
    EXPECT_TRUE(listened) << "no hand-over socket while the program ran";
    EXPECT_FALSE(socketThere()) << "the hand-over socket stayed";

    const std::string fs = testing_util::ReadText(work + "/raw.fs");
    EXPECT_TRUE(stat((work + "/raw.fs").c_str(), &now) == 0 && now.st_ino != described.st_ino);  // a copy renamed
    EXPECT_NE(fs.find("\n BEGINPOS=100\n BITPIX=16\n CObj=BINARY\n}\n"), std::string::npos) << fs;
    // orva.cfg, which did not exist: both of its sections to their last keys, every line a
    // section head or a key and its value; no copy of a write is left over.
    const std::string config = testing_util::ReadText(user + "/orva.cfg");
    const size_t prefs = config.find("[{48505247-00000000-544C4A5045444F4E-00000000}]\n");
    EXPECT_EQ(config.rfind("[{424F4C47-00000000-4C505041424F4C47-00000000}]\n", 0), 0u) << config;
    EXPECT_NE(prefs, std::string::npos) << config;
    EXPECT_NE(config.find("\nBitmapFitDefault="), std::string::npos) << config;
    EXPECT_NE(config.find("\nDataBackup=", prefs), std::string::npos) << config;
    EXPECT_NE(config.find("\nSaveFolder=\"" + saved + "\"\n", prefs), std::string::npos) << config;
    std::istringstream lines(config);
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(line.empty() || line[0] == '[' || line.find('=') != std::string::npos) << line;
    EXPECT_EQ(testing_program::FolderNames(user), (std::vector<std::string>{"orva.cfg", "orva.log", "orvaext.cfg"}));
}

// A program test whose program has ended by itself (here: its display killed) ends at the
// next look at the screen, with the program's status and its last terminal lines, not when
// every wait of the test has run out.
TEST(DisplayLostTest, AProgramTestEndsAtOnceWhenItsProgramHasEnded) {
    testing_program::SecondDisplay other;
    ASSERT_FALSE(other.Name().empty()) << "Xvfb did not start";
    testing_util::TempFolder root;
    testing_program::ProgramPlace place;
    place.display = other.Name();
    testing_program::ProgramRun program(root.Path(), {}, place);
    {
        testing_program::Screen there(other.Name().c_str());
        ASSERT_NE(there.WaitForWindow(testing_program::kMainWindowTitle, 30000), 0u) << program.Terminal();
    }
    other.Kill();
    testing_program::Screen screen;
    const auto start = std::chrono::steady_clock::now();
    std::string why = "no failure";
    try {
        screen.WaitForWindow("a window that never shows", 60000);
    } catch (const testing_program::ProgramEnded& e) {
        why = e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_NE(why.find(" ended by itself with status 1 "), std::string::npos) << why;
    EXPECT_NE(why.find("orva: the display " + other.Name() + " was lost; ending\n"), std::string::npos) << why;
    EXPECT_EQ(program.End(), 1);
}

}  // namespace
}  // namespace orva
