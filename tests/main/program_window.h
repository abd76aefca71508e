#pragma once
// The real program under the test's X display, seen from outside as a user sees it:
// started on its own configuration, runtime and home folders (so that it is the
// first instance and reads no settings of the machine), its log read, its windows
// found by title and their pixels read back with XGetImage (a program that has ended by
// itself ends the test there); and the search for an expected picture among those pixels.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/screen_pixels.h"
#include "test_support.h"

namespace orva::testing_program {

// The main window's title.
constexpr const char* kMainWindowTitle = "ORVA (Test only, v.2.1.0) ";

// The colours of a tab bar's chosen tab and of its other tabs.
constexpr uint8_t kChosenTab[3] = {153, 255, 153};
constexpr uint8_t kOtherTab[3] = {41, 145, 41};

// What a start may take from elsewhere than its own folder: another X display, the
// runtime folder of another start, the name of its log (an instance after the first
// keeps "orvaN.log").
struct ProgramPlace {
    std::string display;   // empty: the test's
    std::string runtime;   // empty: its own
    std::string logName = "orva.log";
};

// What ends a test whose program has ended by itself (a crash, a lost display, an exit)
// while the test still waits on it: its description names the end and the program's last
// terminal lines. GoogleTest fails the test with it, and the objects of the test go.
class ProgramEnded : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The test's display as the process found it (a test may name another for a while).
inline const std::string kTestDisplay = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";

// An X server resets when its last client leaves (unless it was started with -noreset) and
// refuses or drops the clients that come meanwhile. Program tests run one after another in
// one process (a developer's run of the whole binary) would each leave the server empty
// for the next to start on: the process keeps a connection of its own to the test's
// display from its first program test to its end, as a desktop's clients stay on a user's
// server, and the server never resets under a test.
inline void HoldTheTestDisplay() {
    static Display* const held = kTestDisplay.empty() ? nullptr : XOpenDisplay(kTestDisplay.c_str());
    (void)held;
}

// Lets go of every pointer button and key held down on the display: a test that ended
// between a press and its release (a failed check) leaves the next one a free hand.
inline void LetGoOfTheInput(Display* d) {
    int a, b, c, e;
    if (!XTestQueryExtension(d, &a, &b, &c, &e)) return;
    Window root = 0, child = 0;
    int rx, ry, wx, wy;
    unsigned mask = 0;
    if (XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask))
        for (unsigned button = 1; button <= 5; ++button)
            if (mask & (Button1Mask << (button - 1))) XTestFakeButtonEvent(d, button, False, CurrentTime);
    char keys[32];
    XQueryKeymap(d, keys);
    for (int code = 8; code < 256; ++code)
        if (keys[code / 8] & (1 << (code % 8))) XTestFakeKeyEvent(d, static_cast<unsigned>(code), False, CurrentTime);
    XSync(d, False);
}

// One start of the program; it is ended (SIGTERM, then SIGKILL) when the object goes.
// What it writes to its standard error is kept, and copied to the test's when it ends.
class ProgramRun {
public:
    // Starts ORVA_BINARY_DIR/orva with the arguments in `folder` (its own folders live
    // under it).
    ProgramRun(const std::string& folder, const std::vector<std::string>& arguments,
               const ProgramPlace& place = ProgramPlace())
        : folder_(folder), place_(place), thread_(std::this_thread::get_id()) {
        HoldTheTestDisplay();
        for (const char* sub : {"/config", "/run", "/home"}) mkdir((folder + sub).c_str(), 0700);
        const std::string runtime = place.runtime.empty() ? testing_util::RuntimeFolderOf(folder) : place.runtime;
        const char* tmp = std::getenv("TMPDIR");
        std::string name = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/orva_terminal_XXXXXX";
        terminal_ = mkostemp(name.data(), O_CLOEXEC);
        if (terminal_ >= 0) unlink(name.c_str());
        Live().push_back(this);
        pid_ = fork();
        if (pid_ == 0) {
            if (terminal_ >= 0) dup2(terminal_, 2);
            if (chdir(folder.c_str()) != 0) _exit(126);
            if (!place.display.empty()) setenv("DISPLAY", place.display.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            setenv("HOME", (folder + "/home").c_str(), 1);
            setenv("ORVA_MESSAGEBOX_ANSWER", "1", 1);
            std::vector<char*> argv{const_cast<char*>("orva")};
            for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(ORVA_BINARY_DIR "/orva", argv.data());
            _exit(127);
        }
    }
    ~ProgramRun() {
        End();
        Live().erase(std::find(Live().begin(), Live().end(), this));
        if (terminal_ >= 0) close(terminal_);
    }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // Ends the program; its exit status (-1 when it had to be killed or was not running).
    // It returns once the X server has taken the program's windows away too: the server
    // notices the closed connection in its own time, and a start that followed at once
    // could otherwise find the old main window by its title, about to vanish.
    int End() {
        if (pid_ <= 0) return -1;
        const pid_t pid = pid_;
        int status = 0, result = -1;
        bool ended = false;
        if (reaped_) {
            ended = true;
            result = WIFEXITED(reapedStatus_) ? WEXITSTATUS(reapedStatus_) : -1;
        } else {
            kill(pid_, SIGTERM);
        }
        // A busy machine (the sanitizers' leak check at exit among many tests) can take
        // several seconds to end in order: 30 s tell that from a hang.
        for (int i = 0; i < 1200 && !ended; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                ended = true;
                result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            }
        }
        if (!ended) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = 0;
        WaitUntilWindowsGone(pid, place_.display);
        const std::string said = Terminal();
        if (!said.empty()) std::fprintf(stderr, "%s%s", said.c_str(), said.back() == '\n' ? "" : "\n");
        return result;
    }
    bool Running() {
        if (pid_ > 0 && !reaped_ && waitpid(pid_, &reapedStatus_, WNOHANG) == pid_) reaped_ = true;
        return pid_ > 0 && !reaped_;
    }
    // The program's process id; 0 once it has ended and its status was taken (the number may
    // then be another process's).
    pid_t Pid() const { return reaped_ ? 0 : pid_; }

    // What the program wrote to its standard error so far.
    std::string Terminal() const {
        std::string text;
        char buffer[4096];
        ssize_t n;
        for (off_t at = 0; terminal_ >= 0 && (n = pread(terminal_, buffer, sizeof buffer, at)) > 0; at += n)
            text.append(buffer, static_cast<size_t>(n));
        return text;
    }

    // Called while a test waits on a program (a window, a picture, a log line): a program
    // of this test that ended by itself, neither ended nor seen ended by the test, fails the
    // test at once. The end must have been seen for two seconds: a test that made the
    // program end (its Exit) has time to see it go and take its status.
    static void FailIfOneEnded() {
        if (std::uncaught_exceptions() > 0) return;
        for (ProgramRun* run : Live())
            if (const std::string why = run->EndedUnseen(); !why.empty()) throw ProgramEnded(why);
    }

    // The process id a window carries (_NET_WM_PID); -1 without one.
    static long WindowProcess(Display* d, Atom pidAtom, Window w) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        long pid = -1;
        if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, AnyPropertyType, &type, &format, &items, &after,
                               &data) == Success &&
            data != nullptr) {
            if (format == 32 && items == 1) pid = *reinterpret_cast<long*>(data);
            XFree(data);
        }
        return pid;
    }

    std::string LogPath() const { return folder_ + "/config/ZEL Lab/" + place_.logName; }
    std::string Log() const {
        return testing_util::Exists(LogPath()) ? testing_util::ReadText(LogPath()) : "";
    }
    // Waits until the log holds `text` (at `from` or after); false after `ms` milliseconds or
    // when the program ended.
    bool WaitForLog(const std::string& text, int ms, size_t from = 0) {
        for (int waited = 0;; waited += 25) {
            if (const std::string log = Log(); log.size() > from && log.find(text, from) != std::string::npos) return true;
            FailIfOneEnded();
            if (waited >= ms || !Running()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }

    // A second start of the program with this run's folders and display hands its arguments
    // to the running one; its exit status (0 once handed over).
    int HandOver(const std::vector<std::string>& arguments) const {
        std::vector<std::string> environment{
            "-C", folder_, "XDG_CONFIG_HOME=" + folder_ + "/config",
            "XDG_RUNTIME_DIR=" + (place_.runtime.empty() ? testing_util::RuntimeFolderOf(folder_) : place_.runtime),
            "HOME=" + folder_ + "/home", "ORVA_MESSAGEBOX_ANSWER=1"};
        if (!place_.display.empty()) environment.push_back("DISPLAY=" + place_.display);
        return testing_util::RunProgram(ORVA_BINARY_DIR "/orva", environment, arguments);
    }

private:
    static std::vector<ProgramRun*>& Live() {
        static std::vector<ProgramRun*> runs;
        return runs;
    }
    // Why the test must end now (see FailIfOneEnded); empty while it need not.
    std::string EndedUnseen() {
        if (pid_ <= 0 || reaped_ || failed_ || std::this_thread::get_id() != thread_) return "";
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != pid_)
            return "";
        const auto now = std::chrono::steady_clock::now();
        if (endSeen_ == std::chrono::steady_clock::time_point{}) endSeen_ = now;
        if (now - endSeen_ < std::chrono::seconds(2)) return "";
        failed_ = true;
        const std::string how = info.si_code == CLD_EXITED ? "with status " + std::to_string(info.si_status)
                                                           : "by signal " + std::to_string(info.si_status);
        std::string said = Terminal();
        // Its last lines: twenty at most.
        size_t from = said.size();
        for (int lines = 0; from > 0 && lines < 20;)
            if (said[--from] == '\n' && from + 1 < said.size()) ++lines;
        if (from > 0) said = "...\n" + said.substr(from + 1);
        return "the program (" + std::to_string(pid_) + ") ended by itself " + how +
               " while the test waited on it; its last terminal lines:\n" + said;
    }

    // True when a window below `parent` carries the process id `pid`.
    static bool HasWindowOf(Display* d, Atom pidAtom, Window parent, pid_t pid) {
        Window root = 0, up = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, parent, &root, &up, &children, &count)) return false;
        bool found = false;
        for (unsigned i = 0; i < count && !found; ++i)
            found = WindowProcess(d, pidAtom, children[i]) == pid || HasWindowOf(d, pidAtom, children[i], pid);
        if (children != nullptr) XFree(children);
        return found;
    }
    static void WaitUntilWindowsGone(pid_t pid, const std::string& display) {
        Display* d = XOpenDisplay(display.empty() ? nullptr : display.c_str());
        if (d == nullptr) return;
        // A window destroyed between the listing and the read of its property is an error
        // that says nothing here.
        XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
        for (int i = 0; i < 400 && HasWindowOf(d, pidAtom, DefaultRootWindow(d), pid); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        LetGoOfTheInput(d);
        XSetErrorHandler(previous);
        XCloseDisplay(d);
    }

    std::string folder_;
    ProgramPlace place_;
    pid_t pid_ = -1;
    std::thread::id thread_;  // the test's: only its waits end the test
    int terminal_ = -1;       // a file that is gone: the program's standard error
    bool reaped_ = false;     // Running() took the end's status
    int reapedStatus_ = 0;
    bool failed_ = false;     // its end failed the test already
    std::chrono::steady_clock::time_point endSeen_{};
};

// WaitUntil of a program test ends the test when the program has ended.
inline const bool kWaitsWatchPrograms = (testing_util::gWhileWaiting = &ProgramRun::FailIfOneEnded, true);

// A second X server of the test's own (Xvfb on the first free display number), ended
// with the object. Name() is empty when it could not be started.
class SecondDisplay {
public:
    // `screen`: Xvfb's screen size and depth.
    explicit SecondDisplay(const char* screen = "1024x768x24") {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(pipeFds[0]);
            const std::string fd = std::to_string(pipeFds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pipeFds[1]);
        // The server writes its number once it takes connections.
        std::string number;
        char c = 0;
        while (pid_ > 0 && read(pipeFds[0], &c, 1) == 1 && c != '\n') number += c;
        close(pipeFds[0]);
        if (!number.empty()) name_ = ":" + number;
    }
    ~SecondDisplay() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    // Ends the server at once, as a dropped remote session or a crash does: its clients
    // find their connections broken.
    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    SecondDisplay(const SecondDisplay&) = delete;
    SecondDisplay& operator=(const SecondDisplay&) = delete;
    const std::string& Name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// A connection to the test's display (or another).
class Screen {
    // The X server resets when its last client (the previous test's program and screen)
    // has gone, and refuses connections meanwhile: a display that is named is tried again
    // for a few seconds.
    static Display* OpenDisplay(const char* named) {
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (Display* d = XOpenDisplay(named)) return d;
            const char* name = named != nullptr ? named : std::getenv("DISPLAY");
            if (name == nullptr || *name == '\0') break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return nullptr;
    }

public:
    // The windows read belong to another process and can go at any moment: an error about
    // one of them is answered by the failed call, never by Xlib ending the test.
    // `name`: another display than the test's.
    explicit Screen(const char* name = nullptr) : display_(OpenDisplay(name)) {
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        HoldTheTestDisplay();
    }
    ~Screen() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;
    Display* display() const { return display_; }

    // The first mapped window titled `title` below the root, searched depth first; 0 when none.
    // Looking for a window, and reading pixels, is waiting on the program: a test whose
    // program ended by itself ends here (ProgramRun::FailIfOneEnded).
    Window FindWindow(const std::string& title) {
        ProgramRun::FailIfOneEnded();
        return Find(DefaultRootWindow(display_), title);
    }
    // Waits up to `ms` milliseconds for the window.
    Window WaitForWindow(const std::string& title, int ms) {
        for (int waited = 0;; waited += 50) {
            if (Window w = FindWindow(title)) return w;
            if (waited >= ms) return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // The window's rectangle on the screen (right and bottom exclusive); empty when it
    // cannot be read.
    struct Rect {
        int left = 0, top = 0, right = 0, bottom = 0;
        bool Overlaps(const Rect& o) const { return left < o.right && o.left < right && top < o.bottom && o.top < bottom; }
    };
    Rect RectOf(Window w) {
        XWindowAttributes a;
        int x = 0, y = 0;
        Window child = 0;
        if (!XGetWindowAttributes(display_, w, &a) ||
            !XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &x, &y, &child))
            return Rect{};
        return Rect{x, y, x + a.width, y + a.height};
    }
    // The rectangle with the frame a window manager put around the window (read from its
    // _NET_FRAME_EXTENTS: left, right, top, bottom); without a manager, RectOf.
    Rect FramedRectOf(Window w) {
        Rect r = RectOf(w);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom extents = XInternAtom(display_, "_NET_FRAME_EXTENTS", False);
        if (XGetWindowProperty(display_, w, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after,
                               &data) == Success &&
            data != nullptr) {
            if (format == 32 && count == 4) {
                const long* v = reinterpret_cast<const long*>(data);
                r = Rect{int(r.left - v[0]), int(r.top - v[2]), int(r.right + v[1]), int(r.bottom + v[3])};
            }
            XFree(data);
        }
        return r;
    }
    // Puts the window above its siblings, so that nothing covers what is read back.
    void Raise(Window w) {
        XRaiseWindow(display_, w);
        XSync(display_, False);
    }
    // The window's pixels (its whole area, or a region of it) as RGB.
    bool Grab(Window w, Picture* out, int x = 0, int y = 0, int width = 0, int height = 0) {
        ProgramRun::FailIfOneEnded();
        return GrabWindow(display_, w, out, x, y, width, height);
    }

private:
    Window Find(Window parent, const std::string& title) {
        Window root = 0, up = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, parent, &root, &up, &children, &count)) return 0;
        Window found = 0;
        for (unsigned i = 0; i < count && found == 0; ++i) {
            char* name = nullptr;
            XWindowAttributes a;
            if (XFetchName(display_, children[i], &name) && name != nullptr) {
                if (title == name && XGetWindowAttributes(display_, children[i], &a) &&
                    a.map_state == IsViewable)
                    found = children[i];
                XFree(name);
            }
            if (found == 0) found = Find(children[i], title);
        }
        if (children != nullptr) XFree(children);
        return found;
    }

    Display* display_;
};

// Writes a picture as a binary PPM (P6), to look at after a failure.
inline bool WritePpm(const std::string& path, const Picture& p) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", p.width, p.height);
    const bool ok = std::fwrite(p.rgb.data(), 1, p.rgb.size(), f) == p.rgb.size();
    return std::fclose(f) == 0 && ok;
}

// Starts the program in `folder` (made when missing) on the files; its main window once it
// shows and the log says a file was read, else 0 with the reason in *why.
inline Window StartOnFiles(Screen& screen, std::optional<ProgramRun>& program, const std::string& folder,
                           const std::vector<std::string>& files, std::string* why) {
    mkdir(folder.c_str(), 0700);
    program.emplace(folder, files);
    const Window main = screen.WaitForWindow(kMainWindowTitle, 20000);
    if (main == 0) {
        *why = "no main window\n" + program->Log();
        return 0;
    }
    if (!program->WaitForLog("Source format", 20000)) {
        *why = "the file did not open\n" + program->Log();
        return 0;
    }
    return main;
}

// The pixels of the status line along the bottom of the main window drawn in the error
// colour (a strong red); -1 when it cannot be read. The main window is raised first unless
// `raise` is false (raised, it covers the program's page windows over it).
inline int ErrorPixelsOnTheStatusLine(Screen& screen, Window main, bool raise = true) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(screen.display(), main, &a) || a.height < 24) return -1;
    if (raise) screen.Raise(main);
    Picture line;
    if (!screen.Grab(main, &line, 0, a.height - 22, a.width, 22)) return -1;
    int red = 0;
    for (int y = 0; y < line.height; ++y)
        for (int x = 0; x < line.width; ++x) {
            const uint8_t* p = line.At(x, y);
            red += p[0] >= 200 && p[1] <= 60 && p[2] <= 60;
        }
    return red;
}

}  // namespace orva::testing_program
