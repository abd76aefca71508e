// The program itself, started more than once on an account as a new user has it (no
// ~/.config, no session runtime folder), its windows on the test's display: later starts
// hand their lines to a running instance, whichever that is, and failed hand-overs are
// logged and never run a line twice.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/handover_socket.h"
#include "platform/instance_slots.h"
#include "program_window.h"
#include "road_files.h"
#include "screen_text.h"
#include "test_support.h"

// After the test framework: the X headers define None and Bool.
#include <X11/extensions/XTest.h>

namespace {

using orva::testing_util::Exists;
using orva::testing_util::ReadText;

std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class HandoverProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        mkdir(home_.c_str(), 0700);
        mkdir(elsewhere_.c_str(), 0700);
    }
    void TearDown() override {
        Calm();
        for (pid_t& pid : running_) {
            if (pid <= 0) continue;
            kill(pid, SIGCONT);
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // Starts an instance that keeps running (its windows open) in `folder`; answers its index.
    size_t Spawn(const std::vector<std::string>& args = {}, const std::string& folder = "",
                 const std::string& terminal = "") {
        pid_t pid = fork();
        if (pid == 0) {
            if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
            if (!terminal.empty() && !std::freopen(terminal.c_str(), "w", stderr)) _exit(126);
            unsetenv("XDG_CONFIG_HOME");
            unsetenv("XDG_RUNTIME_DIR");
            setenv("HOME", home_.c_str(), 1);
            setenv("ORVA_MESSAGEBOX_ANSWER", "1", 1);
            std::vector<char*> argv{const_cast<char*>("orva")};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(ORVA_BINARY_DIR "/orva", argv.data());
            _exit(127);
        }
        running_.push_back(pid);
        return running_.size() - 1;
    }
    // Makes the starts of `lines` in `folder`, one `gapMs` after the other, while busy loops
    // keep every core busy (until Calm), so that a start made later may be loaded sooner;
    // start i writes its terminal to `tag`i. Answers their indexes in the order they were made.
    std::vector<size_t> Burst(const std::vector<std::vector<std::string>>& lines, int gapMs, const std::string& tag) {
        for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
            if (pid_t p = fork(); p > 0)
                busy_.push_back(p);
            else if (p == 0)
                for (prctl(PR_SET_PDEATHSIG, SIGKILL);;) asm volatile("");
        std::vector<size_t> starts;
        for (size_t i = 0; i < lines.size(); ++i, std::this_thread::sleep_for(std::chrono::milliseconds(gapMs)))
            starts.push_back(Spawn(lines[i], elsewhere_, folder_.File(tag + std::to_string(i))));
        return starts;
    }
    void Calm() {
        for (pid_t p : busy_) kill(p, SIGKILL), waitpid(p, nullptr, 0);
        busy_.clear();
    }
    // q.qqq: bytes no reader takes, which the program asks whether to open as binary.
    void WriteJunk() {
        std::string junk(4000, '\0');
        uint32_t seed = 12345;
        for (char& c : junk) c = static_cast<char>(0x80 | ((seed = seed * 1103515245u + 12345u) >> 24));
        orva::testing_util::WriteText(elsewhere_ + "/q.qqq", junk);
    }
    // Waits until the instance of `slot` takes lines.
    bool Listening(int slot) {
        std::string socket = Socket(slot);
        for (int i = 0; i < 400 && !Exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        return Exists(socket);
    }
    // The exit status of a spawned instance, waiting up to 20 s; -1 when it does not end.
    int Wait(size_t index) {
        for (int i = 0; i < 800; ++i) {
            int status = 0;
            if (waitpid(running_[index], &status, WNOHANG) == running_[index]) {
                running_[index] = 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return -1;
    }
    // Runs the program to its end in `folder` and answers its exit status.
    int Run(const std::vector<std::string>& args, const std::string& folder = "") {
        std::vector<std::string> env = {"-u", "XDG_CONFIG_HOME", "-u", "XDG_RUNTIME_DIR", "HOME=" + home_,
                                        "ORVA_MESSAGEBOX_ANSWER=1"};
        if (!folder.empty()) env.insert(env.begin(), {"-C", folder});
        return orva::testing_util::RunProgram(ORVA_BINARY_DIR "/orva", env, args);
    }
    // The logs of numbers after the first: a start that hands its line over makes none.
    std::vector<std::string> LaterLogs() const {
        std::vector<std::string> logs;
        for (const std::string& name : FolderNames(user_))
            if (name.size() > 8 && name.compare(0, 4, "orva") == 0 && std::isdigit(name[4]) != 0) logs.push_back(name);
        return logs;
    }
    std::string Log(int number = 1) const {
        return ReadText(user_ + (number > 1 ? "/orva" + std::to_string(number) : std::string("/orva")) + ".log");
    }
    // The socket of a slot's instance on this display with these settings.
    std::string Socket(int slot) const {
        return user_ + "/orvaCommonSharedData." + std::to_string(slot) + "." +
               orva::platform::HandoverIdentity(std::getenv("DISPLAY"), user_ + "/") + ".sock";
    }
    // Waits until the instance of `number` has its main window on the screen (it probes
    // the textures while it builds it) and takes lines: a later start hands its line to
    // an instance that is no longer busy starting.
    bool Ready(int number) {
        if (WaitForLog(kWindowMade, number).find(kWindowMade) == std::string::npos || !Listening(number)) return false;
        std::string title = orva::testing_program::kMainWindowTitle;
        if (number > 1) title += " [" + std::to_string(number) + "]";
        return screen_.WaitForWindow(title, 20000) != 0;
    }
    static constexpr const char* kWindowMade = "# Max texture size";
    // The real handler's line for a name that names no file.
    std::string Missing(const std::string& path) const { return "* Can`t open file: " + path + "\n"; }
    // Waits until the log of `number` holds `text`.
    std::string WaitForLog(const std::string& text, int number = 1) {
        std::string log = Log(number);
        for (int i = 0; i < 800 && log.find(text) == std::string::npos; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            log = Log(number);
        }
        return log;
    }

    orva::testing_program::Screen screen_;
    orva::testing_util::TempFolder folder_;
    // Without a runtime folder the sockets live in the settings folder in the home.
    std::string home_ = folder_.File("home");
    std::string elsewhere_ = folder_.File("elsewhere");
    std::string user_ = home_ + "/.config/ZEL Lab";
    std::vector<pid_t> running_, busy_;
};

TEST_F(HandoverProgramTest, AFreshAccountStartsCleanlyAndHandsOver) {
    size_t a = Spawn();
    ASSERT_TRUE(Ready(1));
    // Folders made, private to the user; no error on the way.
    struct stat st;
    ASSERT_EQ(stat(user_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::string log = Log();
    for (const char* error : {"Error", "***"}) EXPECT_EQ(log.find(error), std::string::npos) << log;

    // A name with a terminal's escape sequence is logged escaped (no such files: the start fails).
    EXPECT_EQ(Run({"c d.fits", "e\x1b]0;x\x07.fits"}, elsewhere_), 1);
    log = WaitForLog("* Can`t open file:");
    for (std::string line : {std::string("Received command line: c d.fits e\\x1b]0;x\\x07.fits\n"),
                             Missing(elsewhere_ + "/c d.fits")})
        EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
    // Nothing loose in ~/.config, nothing beside the program.
    EXPECT_EQ(FolderNames(home_ + "/.config"), std::vector<std::string>{"ZEL Lab"});
    for (std::string name : {std::string("orva.log"), std::string("orva.cfg"), std::string("orvaCommonSharedData.1.lock"),
                             std::filesystem::path(Socket(1)).filename().string()})
        EXPECT_FALSE(Exists(std::string(ORVA_BINARY_DIR "/") + name)) << name;

    // An instance of its own: number 2, its own log and windows; the first sees nothing.
    size_t second = Spawn({"--NewInstance"});
    ASSERT_TRUE(Ready(2));
    EXPECT_EQ(Log(2).find("init CUI"), std::string::npos) << Log(2);
    EXPECT_EQ(Log().find("newinstance"), std::string::npos);
    kill(running_[second], SIGTERM);
    EXPECT_EQ(Wait(second), 0);

    // exit closes the first instance: its settings written, its socket gone.
    EXPECT_EQ(Run({"-exit"}), 0);
    EXPECT_EQ(Wait(a), 0);
    EXPECT_NE(Log().find("Received command line: -exit\n"), std::string::npos);
    EXPECT_TRUE(Exists(user_ + "/orva.cfg"));
    EXPECT_FALSE(Exists(Socket(1)));
}

TEST_F(HandoverProgramTest, TheLineGoesToWhicheverInstanceStillRuns) {
    size_t a = Spawn();
    ASSERT_TRUE(Ready(1));
    Spawn({"--newinstance"});
    ASSERT_TRUE(Ready(2));
    // A ends; the next start takes its free slot but hands its line to B.
    EXPECT_EQ(Run({"-exit"}), 0);
    EXPECT_EQ(Wait(a), 0);
    EXPECT_EQ(Run({"-open", "c.fits"}, elsewhere_), 1);
    std::string log = WaitForLog("* Can`t open file:", 2);
    EXPECT_NE(log.find(Missing(elsewhere_ + "/c.fits")), std::string::npos) << log;
    // No third full instance: the start that took slot 1 only handed over, so the log of
    // that slot is still A's.
    EXPECT_NE(Log().find("Received command line: -exit\n"), std::string::npos) << Log();
}

TEST_F(HandoverProgramTest, AKilledInstanceLeavesNothingBehind) {
    size_t a = Spawn();
    ASSERT_TRUE(Ready(1));
    kill(running_[a], SIGKILL);
    waitpid(running_[a], nullptr, 0);
    running_[a] = 0;
    ASSERT_TRUE(Exists(Socket(1)));  // left behind by the dead owner
    // The next start is the only instance again and takes over the socket (its log is
    // waited for, not the dead one's).
    unlink((user_ + "/orva.log").c_str());
    size_t b = Spawn();
    ASSERT_TRUE(Ready(1));
    EXPECT_FALSE(Exists(user_ + "/orva2.log"));
    EXPECT_EQ(Run({"f.fits"}, elsewhere_), 1);
    std::string log = WaitForLog("* Can`t open file:");
    EXPECT_NE(log.find(Missing(elsewhere_ + "/f.fits")), std::string::npos) << log << "\n--- orva2.log:\n" << Log(2);
    // SIGTERM (a desktop logout) ends the program in order, also while it runs a line
    // handed over: between two items of it, the others left. Settings written, socket
    // gone; the start that handed the line over fails, as a line cut short without windows does.
    orva::testing_util::WriteText(elsewhere_ + "/t.txt", "1 2\n3 4\n");
    std::vector<std::string> line;
    for (int i = 0; i < 1000; ++i) line.insert(line.end(), {"-open", "t.txt"});
    const size_t start = Spawn(line, elsewhere_);
    const std::string opened = "Input file: '" + elsewhere_ + "/t.txt'";
    ASSERT_NE(WaitForLog(opened).find(opened), std::string::npos) << Log();
    unlink((user_ + "/orva.cfg").c_str());
    kill(running_[b], SIGTERM);
    EXPECT_EQ(Wait(b), 0);
    EXPECT_EQ(Wait(start), 1);
    log = Log();
    EXPECT_NE(log.find("The program is ending: the items of the line from item "), std::string::npos) << log;
    EXPECT_LT(Count(log, opened), 1000u);
    EXPECT_FALSE(Exists(Socket(1)));
    EXPECT_TRUE(Exists(user_ + "/orva.cfg"));
}

TEST_F(HandoverProgramTest, FailedHandOversAreLoggedAndTheLineRunsOnce) {
    // A dead socket: slot 1 is held by a process that does not listen, and its socket
    // file is a dead owner's. The start logs the refusal and opens the file itself.
    {
        mkdir((home_ + "/.config").c_str(), 0700);
        mkdir(user_.c_str(), 0700);
        orva::platform::InstanceSlots holder(user_, "orvaCommonSharedData");
        ASSERT_TRUE(holder.Acquire());
        ASSERT_TRUE(orva::testing_util::LeaveDeadSocket(Socket(1)));
        size_t start = Spawn({"d.fits"}, elsewhere_);
        const std::string opened = Missing(elsewhere_ + "/d.fits");
        std::string log = WaitForLog(opened, 2);
        EXPECT_NE(log.find("***can`t send cmd: " + Socket(1) + ": Connection refused\n"), std::string::npos) << log;
        EXPECT_EQ(Count(log, opened), 1u) << log;
        // A hang-up (the session it was started from went) ends it in order, as SIGTERM does.
        kill(running_[start], SIGHUP);
        EXPECT_EQ(Wait(start), 0);
        unlink(Socket(1).c_str());
        unlink((user_ + "/orva2.log").c_str());
    }
    // A busy owner: it takes the connection but answers nothing for a while (its main
    // thread is held, as by a long operation). The start waits for it, says so, and no
    // second program comes; the owner, going on, runs the line once.
    size_t a = Spawn();
    ASSERT_TRUE(Ready(1));
    kill(running_[a], SIGSTOP);
    size_t b = Spawn({"h.fits"}, elsewhere_, folder_.File("b"));
    const std::string busy = "orva: The running program (1) is busy: waiting for it to take the command line\n";
    EXPECT_TRUE(orva::testing_util::WaitUntil([&] { return ReadText(folder_.File("b")).find(busy) == 0; }, 20000));
    // Ten starts 0.05 s apart beside busy cores: their lines run in the order the starts were made.
    std::vector<std::vector<std::string>> burst;
    for (int i = 0; i < 10; ++i) burst.push_back({"h" + std::to_string(i) + ".fits"});
    const std::vector<size_t> later = Burst(burst, 50, "h");
    EXPECT_EQ(screen_.WaitForWindow(std::string(orva::testing_program::kMainWindowTitle) + " [2]", 0), 0u);
    kill(running_[a], SIGCONT);
    Calm();
    EXPECT_EQ(Wait(b), 1);
    for (size_t start : later) EXPECT_EQ(Wait(start), 1);
    const std::string opened = Missing(elsewhere_ + "/h.fits");
    std::string first = WaitForLog(opened);
    for (size_t i = 0, at = first.find(opened); i < later.size(); ++i)
        EXPECT_NE(at = first.find("command line: h" + std::to_string(i) + ".fits\n", at), std::string::npos) << first;
    EXPECT_EQ(LaterLogs(), std::vector<std::string>{});
    EXPECT_EQ(Run({"-exit"}), 0);
    EXPECT_EQ(Wait(a), 0);
    EXPECT_EQ(Count(Log(), opened), 1u) << Log();
}

// A question on the running program's screen, asked for a file handed over: the start
// that handed it waits for the answer, says so, and ends once its line ran; starts while
// the question is open wait too, and their lines run after the answer, in the order they
// came. No second program comes.
TEST_F(HandoverProgramTest, AStartWhileTheProgramAsksWaitsForTheAnswer) {
    WriteJunk();
    size_t a = Spawn();
    ASSERT_TRUE(Ready(1));
    // The start that hands the file over waits while the question is open.
    size_t b = Spawn({"q.qqq"}, elsewhere_, folder_.File("b"));
    const Window box = screen_.WaitForWindow("Cannot detect the type of file... Open as binary?", 20000);
    ASSERT_NE(box, 0u) << Log();
    const std::string waiting = "orva: The running program (1) runs the command line: waiting for it to end (a question it asks waits for an answer)\n";
    EXPECT_TRUE(orva::testing_util::WaitUntil([&] { return ReadText(folder_.File("b")).find(waiting) != std::string::npos; }, 20000));

    // Ten starts 0.1 s apart, beside busy cores, while the question is open (and the program, stopped, takes none): their
    // lines wait for the answer (they might close what it is about), each start saying so, then run
    // in the order the starts were made; those that fail say why (the line after "-exit" is not run).
    for (const char* name : {"/l.txt", "/r.txt"}) orva::testing_util::WriteText(elsewhere_ + name, "1 2\n3 4\n");
    const std::string failed = "orva: a command of the line failed; " + user_ + "/orva.log says why\n";
    const std::vector<std::pair<std::vector<std::string>, std::string>> lines = {
        {{"l.txt"}, ""}, {{"-close", "l.txt"}, ""}, {{"r.txt"}, ""},
        {{"-close", "l.txt"}, "orva: Can`t close '" + elsewhere_ + "/l.txt': it is not open\n" + failed},
        {{"-close", "r.txt"}, ""}, {{"-open"}, "orva: '-open' needs a file name after it\n" + failed},
        {{"-close"}, "orva: '-close' needs a file name after it\n" + failed},
        {{"-exitdialog", "bogus"}, "orva: '-exitdialog' takes disable or enable, not 'bogus'\n" + failed},
        {{"-exit", "a.fits"}, "orva: the program ends (-exit)\n"},
        {{"r.txt"}, "orva: the command line was not run: a line handed over before it ended the program (-exit)\n"}};
    const std::string turn = "orva: The running program (1) has a dialog open: the command line waits for its "
                             "answer and runs after it, in its turn\n";
    std::vector<std::vector<std::string>> words;
    for (const auto& line : lines) words.push_back(line.first);
    kill(running_[a], SIGSTOP);
    const std::vector<size_t> starts = Burst(words, 100, "terminal");
    kill(running_[a], SIGCONT);
    Calm();
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string terminal = folder_.File("terminal" + std::to_string(i));
        const auto says = [&] { return ReadText(terminal).find(turn) != std::string::npos; };
        EXPECT_TRUE(orva::testing_util::WaitUntil(says, 20000)) << ReadText(terminal);
    }
    EXPECT_EQ(Log().find("Received command line: l.txt"), std::string::npos) << Log();
    for (const char* number : {" [2]", " [3]"})
        EXPECT_EQ(screen_.WaitForWindow(std::string(orva::testing_program::kMainWindowTitle) + number, 0), 0u);
    int status = 0;
    EXPECT_EQ(waitpid(running_[b], &status, WNOHANG), 0) << "the start ended before its line ran";

    // The user answers "No" (the second button of the column at the box's right).
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(screen_.display(), box, &attributes));
    screen_.Raise(box);
    Display* d = screen_.display();
    int rx = 0, ry = 0;
    Window child = 0;
    XTranslateCoordinates(d, box, DefaultRootWindow(d), attributes.width - 50, 36, &rx, &ry, &child);
    XTestFakeMotionEvent(d, DefaultScreen(d), rx, ry, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);

    EXPECT_EQ(Wait(b), 1);  // the answered line did not open its file: its start fails too
    for (size_t i = 0; i < starts.size(); ++i) {
        EXPECT_EQ(Wait(starts[i]), lines[i].second.empty() ? 0 : 1) << i;
        const std::string said = ReadText(folder_.File("terminal" + std::to_string(i)));
        EXPECT_EQ(said.substr(said.find(turn) + turn.size()), lines[i].second) << i;
    }
    EXPECT_EQ(LaterLogs(), std::vector<std::string>{});
    const std::string first = Log();
    size_t at = first.find("Received command line: q.qqq\n");
    for (size_t i = 0; i + 2 < lines.size(); ++i) {
        std::string text = "Received command line:";
        for (const std::string& word : lines[i].first) text += " " + word;
        const size_t next = first.find(text + "\n", at + 1);
        EXPECT_TRUE(at != std::string::npos && next != std::string::npos) << text << "\n" << first;
        at = next;
    }
    EXPECT_EQ(Wait(a), 0);
}

// Starts 0.05 and 0.1 s apart beside busy cores, their lines queued behind a question: the
// program killed, they run in the order they were made, in the program one of them becomes;
// the program ended in order (SIGTERM; a line holding -exit while it was stopped, with no
// question), each start made before the end says that its line was not run, and fails.
TEST_F(HandoverProgramTest, QueuedLinesKeepTheirOrderWhateverEndsTheProgram) {
    WriteJunk();
    for (const int end : {SIGKILL, SIGTERM, 0}) {
        unlink((user_ + "/orva.log").c_str());
        unlink(Socket(1).c_str());
        const size_t a = Spawn();
        ASSERT_TRUE(Ready(1));
        std::vector<std::vector<std::string>> lines;
        const std::string tag = "end" + std::to_string(end) + "_";
        size_t asking = 0;
        if (end == 0) {
            kill(running_[a], SIGSTOP);
            lines.push_back({"-exit"});
        } else {
            asking = Spawn({"q.qqq"}, elsewhere_, folder_.File(tag + "q"));
            ASSERT_NE(screen_.WaitForWindow("Cannot detect the type of file... Open as binary?", 20000), 0u);
        }
        for (int i = 0; i < 10; ++i) lines.push_back({"s" + std::to_string(i) + ".fits"});
        auto opened = [&](size_t i) { return Missing(elsewhere_ + "/s" + std::to_string(i) + ".fits"); };
        const std::vector<size_t> starts = Burst(lines, end == SIGTERM ? 100 : 50, tag);
        for (size_t i = 0; end != 0 && i < starts.size(); ++i)
            EXPECT_TRUE(orva::testing_util::WaitUntil(
                [&] { return ReadText(folder_.File(tag + std::to_string(i))).find("has a dialog open") != std::string::npos; },
                20000)) << i;
        Calm();
        kill(running_[a], end == 0 ? SIGCONT : end);
        EXPECT_EQ(Wait(a), end == SIGKILL ? -1 : 0);
        if (end == SIGKILL) {
            // The start made first is the program now, the first instance again (its log is
            // orva.log, that of no start), its own line first, then the others' lines.
            const std::string log = WaitForLog(opened(9));
            EXPECT_EQ(LaterLogs(), std::vector<std::string>{});
            for (size_t i = 0, at = 0; i < 10; ++i) EXPECT_NE(at = log.find(opened(i), at), std::string::npos) << log;
            EXPECT_EQ(Run({"-exit"}), 0);
        }
        if (end == SIGTERM) {  // the question the end closed was answered by nobody: its start and the log say so
            EXPECT_EQ(Wait(asking), 1);
            const std::string said = ReadText(folder_.File(tag + "q")), cut = "/q.qqq' - not answered: the program was ended (SIGTERM)\n";
            EXPECT_EQ(Count(said + Log(), cut), 2u) << said << Log();
            EXPECT_NE(said.find("orva: the program was ended (SIGTERM) at a question of the command line, which nobody"), std::string::npos);
        }
        const std::string refused = end == SIGTERM ? "the program ended (SIGTERM) before its turn came\n"
                                                   : "a line handed over before it ended the program (-exit)\n";
        for (size_t i = end == 0 ? 1 : 0; i < starts.size(); ++i) {
            EXPECT_EQ(Wait(starts[i]), end == SIGKILL && i == 0 ? 0 : 1) << i;
            const std::string said = ReadText(folder_.File(tag + std::to_string(i)));
            EXPECT_TRUE(end == SIGKILL || said.substr(std::min(said.size(), said.rfind("orva: "))) ==
                                              "orva: the command line was not run: " + refused) << i << said;
        }
    }
}

TEST_F(HandoverProgramTest, ExitOnAFirstInstanceRunsTheLineWithoutUserInterface) {
    std::string list = ORVA_BINARY_DIR "/cmdlist.txt";
    unlink(list.c_str());
    // The missing file is the line's failure, and the run's: status 1.
    EXPECT_EQ(Run({"g.fits", "--keylist", "--EXIT"}, elsewhere_), 1);
    EXPECT_EQ(ReadText(list), ReadText(ORVA_SOURCE_DIR "/tests/framework/cmdlist_golden.txt"));
    std::string log = Log();
    EXPECT_NE(log.find(Missing(elsewhere_ + "/g.fits")), std::string::npos) << log;
    for (const char* absent : {"init UI", "init CUI"}) EXPECT_EQ(log.find(absent), std::string::npos) << log;
    // No settings are written in this mode.
    EXPECT_FALSE(Exists(user_ + "/orva.cfg") || Exists(Socket(1)));
    // A folder where the list goes: the terminal says why it is not written (the program
    // linked into a folder of its own, in the build folder's file system).
    const std::string own = ORVA_BINARY_DIR "/keylist-" + std::to_string(getpid());
    ASSERT_TRUE(std::filesystem::create_directories(own + "/cmdlist.txt"));
    ASSERT_EQ(link(ORVA_BINARY_DIR "/orva", (own + "/orva").c_str()), 0);
    int status = 0;
    const std::string said = orva::testing_program::RunCommand(
        "cd '" + elsewhere_ + "' && env -u XDG_RUNTIME_DIR HOME='" + home_ + "' '" + own + "/orva' -keylist -exit 2>&1", &status);
    std::filesystem::remove_all(own);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(said.substr(0, said.find('\n')), "orva: '-keylist': Can`t write '" + own + "/cmdlist.txt': a folder, not a file");
}

// "-close" handed over for a file that is open beside the one shown: its tab leaves the
// strip and "FILE(S):" counts one file at once, with no input to the window; handed over
// again, the status line says the file is not open.
TEST_F(HandoverProgramTest, AFileClosedFromTheCommandLineLeavesItsTabAtOnce) {
    int status = -1;
    orva::testing_program::RunCommand(ORVA_PYTHON " -c \"import numpy as np; from astropy.io import fits; "
                                      "[fits.PrimaryHDU(np.full((40, 50), v, np.int16)).writeto('" +
                                          elsewhere_ + "/' + n, overwrite=True) for n, v in (('left.fits', 100), "
                                          "('right.fits', 900))]\" 2>&1",
                                      &status);
    ASSERT_EQ(status, 0);
    Spawn({"left.fits", "right.fits"}, elsewhere_);
    ASSERT_TRUE(Ready(1));
    const Window main = screen_.WaitForWindow(orva::testing_program::kMainWindowTitle, 20000);
    ASSERT_NE(main, 0u);
    const orva::testing_program::Screen::Rect m = screen_.RectOf(main);
    // The pixels of tabs other than the current one (their darker green) in the rows of
    // the tab strip's blue bar; the current tab is light green.
    auto otherTabPixels = [&]() {
        orva::testing_program::Picture p;
        if (!screen_.Grab(main, &p)) return -1;
        const auto is = [&](int x, int y, int r, int g, int b) {
            const uint8_t* c = p.At(x, y);
            return c[0] == r && c[1] == g && c[2] == b;
        };
        int n = 0;
        for (int y = 0; y < p.height; ++y) {
            int bar = 0;
            for (int x = 0; x < p.width; ++x) bar += is(x, y, 60, 88, 170) ? 1 : 0;
            if (bar < p.width / 4) continue;
            for (int x = 0; x < p.width; ++x) n += is(x, y, 41, 145, 41) ? 1 : 0;
        }
        return n;
    };
    // The row's current field reads `count`; the fields follow the caption, which is
    // narrower than that of the "FRAME(S):" row, whose current field stands 96 pixels on.
    const int shorter = orva::testing_program::TextInk("FRAME(S):").width - orva::testing_program::TextInk("FILE(S):").width;
    auto filesRead = [&](const std::string& count) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            orva::testing_program::Picture p;
            int fx = 0, fy = 0;
            if (screen_.Grab(DefaultRootWindow(screen_.display()), &p) &&
                orva::testing_program::FindText(p, m.left, m.top, 600, 120, "FILE(S):", &fx, &fy) &&
                orva::testing_program::ShowsText(p, fx + 96 - shorter, fy - 4, 44, 17, count))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return false;
    };
    ASSERT_TRUE(filesRead("2")) << "two files open";
    ASSERT_TRUE(orva::testing_util::WaitUntil([&] { return otherTabPixels() > 100; }, 10000))
        << "no tab beside the current one";
    EXPECT_EQ(Run({"-close", "left.fits"}, elsewhere_), 0);
    WaitForLog("Received command line: -close left.fits");
    EXPECT_TRUE(filesRead("1")) << "FILE(S): still counts two";
    EXPECT_TRUE(orva::testing_util::WaitUntil([&] { return otherTabPixels() == 0; }, 5000))
        << "the tab of left.fits stayed";
    // Closed already: the running instance says so in its log and on its status line, which
    // shows a text of up to 100 characters whole and the start of a longer one (the file's
    // folder is in the test's temporary folder, which may lie a long way down); the start fails.
    EXPECT_EQ(Run({"-close", "left.fits"}, elsewhere_), 1);
    const std::string notOpen = "Can`t close '" + elsewhere_ + "/left.fits': it is not open";
    EXPECT_NE(WaitForLog(notOpen).find(notOpen + "\n"), std::string::npos) << Log();
    const std::string shown = notOpen.size() <= 100 ? notOpen : "Can`t close '";
    auto onScreen = [&](int left, int top, int right, int bottom, const orva::testing_program::InkMask& ink) {
        return orva::testing_util::WaitUntil([&] {
            orva::testing_program::Picture p;
            int x = 0, y = 0;
            return screen_.Grab(DefaultRootWindow(screen_.display()), &p) &&
                   orva::testing_program::FindInk(p, left, top, right - left, bottom - top, ink, &x, &y);
        }, 10000);
    };
    using orva::testing_program::TextInk;
    EXPECT_TRUE(onScreen(m.left, m.bottom - 60, m.right, m.bottom, TextInk(shown))) << "no \"" << shown << "\" on the status line";
    EXPECT_EQ(Run({"-close"}, elsewhere_), 1);  // a command without the word it needs says why there too
    const std::string why = "'-close' needs a file name after it";
    EXPECT_TRUE(onScreen(m.left, m.bottom - 60, m.right, m.bottom, TextInk(why))) << why;

    // One row of 64 pixels of two channels handed over opens: its tab, one file counted.
    orva::testing_util::WriteText(elsewhere_ + "/row.raw", std::string(256, '\1'));
    orva::testing_util::WriteText(elsewhere_ + "/row.fs", "SEL(URL=\"row.raw\")\n{\n [{424C4543-00000000-54504E4954534F49-"
                                                          "00000000}]\n SIZEX=64; SIZEY=1; BITPIX=16; CHANNELS=2\n}\n");
    EXPECT_EQ(Run({"row.raw"}, elsewhere_), 0);
    EXPECT_TRUE(filesRead("1")) << "FILE(S): does not count the file handed over";
    const orva::testing_program::Screen::Rect ws = orva::testing_program::WorkspaceOf(screen_, main);
    EXPECT_TRUE(onScreen(ws.left, ws.top - 30, ws.right, ws.top, orva::testing_program::UiTextInk("row.raw"))) << "no tab of row.raw";
    EXPECT_EQ(Run({"-exit"}), 0);
}

}  // namespace
