#include "framework/handover.h"

#include <dirent.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "common/log.h"
#include "framework/app_object.h"
#include "framework/global_commands.h"
#include "platform/fd_watch.h"
#include "platform/instance_slots.h"
#include "platform/msg_queue.h"
#include "platform/paths.h"

namespace orva {

namespace {

struct Receiver {
    platform::HandoverServer server;
    AppObject* app = nullptr;
    int holds = 0;
    int running = 0;  // of the holds, those of a handed-over line that runs
    // The program began to end (a line held `-exit`, SIGTERM, the user's Exit) at `endNs`
    // on the boot-time clock: no line runs from then on, and the starts made before then
    // are told why (`why`).
    bool ending = false;
    uint64_t endNs = 0;
    std::string why;
    // Rung when the last hold goes while lines wait, so that the loop that polls runs
    // them (not the code that let the hold go, deep in a dialog's handler).
    int wake = -1;
};

Receiver& TheReceiver() {
    static Receiver r;
    return r;
}

// The name of a slot's socket up to its identity.
std::string SlotSocketPrefix(int slot) { return std::string(kInstanceCounterName) + "." + std::to_string(slot) + "."; }

// True when the instance of `slot` listens for another display or settings folder: its
// socket is there under another identity and ours is not. Such an instance is no
// receiver of ours, and not taking our line is no failure of it.
bool ListensForOthers(const AppObject& app, int slot, const std::string& ours) {
    struct stat st;
    if (ours.empty() || ::lstat(ours.c_str(), &st) == 0) return false;
    const std::string prefix = SlotSocketPrefix(slot);
    bool other = false;
    if (DIR* dir = ::opendir(app.RuntimeFolder().c_str())) {
        while (dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name.size() > prefix.size() + 5 && name.compare(0, prefix.size(), prefix) == 0 &&
                name.compare(name.size() - 5, 5, ".sock") == 0)
                other = true;
        }
        ::closedir(dir);
    }
    return other;
}

void* MainWindowOf(const AppObject& app) {
    return app.Services().mainWindow ? app.Services().mainWindow() : nullptr;
}

}  // namespace

std::string HandoverSocketPathFor(const AppObject& app, int slot) {
    return platform::HandoverSocketPath(app.RuntimeFolder(), SlotSocketPrefix(slot) +
                                                                 platform::HandoverIdentity(std::getenv("DISPLAY"),
                                                                                            app.UserFolder()));
}

namespace {

enum class Attempt {
    kHandedOver,  // the instance has the line: this start ends
    kNotTaken,    // the instance did not take it: the line is still ours
    kEnded,       // the instance ended while the line waited in its queue: still ours
};

// Hands the line to the instance of `slot`; says on this start's terminal why it waits,
// and, once the line ran, what it said there and whether it failed.
Attempt HandTo(AppObject& app, int slot, const platform::CommandBlock& line,
               const platform::HandoverTimeouts& timeouts) {
    const std::string path = HandoverSocketPathFor(app, slot);
    std::string failure;
    bool waited = false;
    // A running instance that is busy (a long operation, a question on the screen) takes
    // the line, and runs it, once it is free: this start waits for it, and says so on its
    // terminal, where nothing else would show that it waits.
    auto waiting = [&](platform::HandoverWait what) {
        waited = true;
        const std::string program = "The running program (" + std::to_string(slot) + ")";
        const std::string text =
            what == platform::HandoverWait::kTurn
                ? program + " has a dialog open: the command line waits for its answer and runs after it, in its turn"
            : what == platform::HandoverWait::kBehind
                ? program + " runs the command lines handed over before this one: it runs after them, in its turn"
            : what == platform::HandoverWait::kToTake
                ? program + " is busy: waiting for it to take the command line"
                : program + " runs the command line: waiting for it to end (a question it asks waits for an answer)";
        LogPrintf("%s", text.c_str());
        app.SayWithoutWindows(text, false);
    };
    // Once the instance has the line, or keeps its place in its queue, later starts need
    // not wait for this one: they queue behind it, in the order they came.
    bool queued = false;
    auto taken = [&] {
        queued = true;
        app.StartLineQueuedAt(slot);
    };
    platform::LineOutcome outcome;
    switch (platform::SendCommandBlock(path, line, timeouts, &failure, taken, waiting, &outcome)) {
        case platform::HandoverResult::kDone:
            if (waited) LogPrintf("The running program (%d) ran the command line", slot);
            // What the line said there, and whether it failed, are this start's too: its
            // terminal shows them and its status tells a script.
            for (const std::string& text : outcome.said) app.SayWithoutWindows(text, false);
            if (outcome.failed) app.CountFailure();
            return Attempt::kHandedOver;
        case platform::HandoverResult::kUnfinished:
            // The running instance has the line; running it here too would run it twice.
            LogPrintf("***the running program (%d) took the command line but did not report it run: %s", slot,
                      failure.c_str());
            app.SayWithoutWindows("the running program (" + std::to_string(slot) +
                                      ") took the command line but did not report it run: " + failure,
                                  true);
            return Attempt::kHandedOver;
        case platform::HandoverResult::kNoReceiver:
            break;
    }
    // This instance did not take it (one without windows, a hung one, or one that ended
    // with the line in its queue): another may, and the line is still ours to run.
    LogPrintf("***can`t send cmd: %s: %s", path.c_str(), failure.c_str());
    return queued ? Attempt::kEnded : Attempt::kNotTaken;
}

}  // namespace

bool LineAsksNewInstance(AppObject& app, const std::vector<std::string>& words) {
    uint8_t newInstance = 0;
    if (!words.empty()) {
        CommandRecord& record = NewInstanceRecord();
        record.userData = &newInstance;
        CommandLineDispatchInterface(app.Registry(), &record, {&app, &app.Settings()}, words);
        record.userData = nullptr;
    }
    return newInstance != 0;
}

bool HandOverCommandLine(AppObject& app, const std::vector<std::string>& words,
                         const platform::HandoverTimeouts& timeouts) {
    if (LineAsksNewInstance(app, words)) return true;
    const platform::CommandBlock line{platform::CurrentDirectory(), words};
    // The sockets of instances that ended while our line waited in their queue, passed
    // over from then on; a program that took the slot since (a start of that queue) listens
    // on a socket of its own, made later.
    std::map<int, std::string> ended;
    const auto socketOf = [&](int slot) {
        struct stat st {};
        const std::string path = HandoverSocketPathFor(app, slot);
        return ::lstat(path.c_str(), &st) != 0 ? path
                                               : path + ":" + std::to_string(st.st_ino) + ":" +
                                                     std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    };
    for (bool again = true; again;) {
        again = false;
        for (int slot : app.OtherInstances()) {
            const std::string path = HandoverSocketPathFor(app, slot), socket = socketOf(slot);
            const auto gone = ended.find(slot);
            if ((gone != ended.end() && (socket == gone->second || socket == path)) || ListensForOthers(app, slot, path))
                continue;
            const Attempt attempt = HandTo(app, slot, line, timeouts);
            if (attempt == Attempt::kHandedOver) return false;
            if (attempt == Attempt::kEnded) {
                // The instance ended with our line in its queue: this start comes back
                // into line, ahead of the starts made after it, and looks at the
                // instances anew, so that of the starts left so one becomes the running
                // program and the others hand their lines to it, in the order they were made.
                ended[slot] = socket;
                // It is going (killed, crashed): its slot is free once the system closed all
                // of its files, so that the start that becomes the program takes that number.
                for (int i = 0; i < 200; ++i) {
                    const std::vector<int> live = app.OtherInstances();
                    if (std::find(live.begin(), live.end(), slot) == live.end()) break;
                    ::usleep(5000);
                }
                app.LockStartDecision();
                again = true;
                break;
            }
        }
        // Nobody took the line. Starts made before this one may have come back into line
        // meanwhile (their instance ended with their lines queued): they go first, and
        // one of them may be the program to hand the line to.
        // (One passed over, as hung, is not waited for again.)
        bool waited = false;
        if (!again) again = app.LockStartDecision(&waited) && waited;
    }
    return true;
}

platform::LineOutcome ReceiveCommandLine(AppObject& app, const std::vector<std::string>& words,
                                         const std::string& folder) {
    MainSettings& settings = app.Settings();
    platform::LineOutcome outcome;
    if (words.empty()) {
        BringToFront(MainWindowOf(app), settings);
        return outcome;
    }
    std::string text;
    for (const std::string& w : words) {
        if (!text.empty()) text += ' ';
        text += w;
    }
    LogPrintf("Received command line: %s", text.c_str());
    bool cut = false;
    {
        // What the line says on the status line goes back to its start too, and so does a
        // failure, as a run without windows reports them.
        const int failures = CommandFailureCount();
        const bool cutBefore = platform::QuestionCut();
        AppObject::LineReportScope report(app, &outcome.said, &outcome.failed);
        AppObject::CommandFolderScope scope(app, folder);
        app.DispatchCommandLine(words);
        if (CommandFailureCount() != failures) outcome.failed = true;
        // A question of the line that the program's end closed (SIGTERM) was answered by
        // nobody: what it stopped was the end's doing, not the user's.
        cut = !cutBefore && platform::QuestionCut();
    }
    const std::string log = app.LogFilePath();
    if (cut) {
        const std::string why = std::string("the program was ended (") + platform::EndCause() +
                                ") at a question of the command line, which nobody answered";
        LogPrintf("%s", why.c_str());
        outcome.failed = true;
        outcome.said.push_back(log.empty() ? why : why + "; " + log + " says what was left undone");
    } else if (platform::EndRequestPending()) {
        outcome.failed = true;
        outcome.said.push_back(log.empty() ? std::string("the program ended before the end of the command line")
                                           : "the program ended before the end of the command line; " + log +
                                                 " says what was left undone");
    } else if (outcome.failed) {
        outcome.said.push_back(log.empty() ? std::string("a command of the line failed")
                                           : "a command of the line failed; " + log + " says why");
    }
    if (settings.quitRequest) {
        // The start is told, whatever else the line said (a word `-exit` does not take).
        outcome.said.push_back("the program ends (-exit)");
        // `exit` cleared the exit-dialog flag: the window closes without the question.
        if (app.Services().closeMainWindow) app.Services().closeMainWindow();
        return outcome;
    }
    if (settings.bringToFront) {
        settings.bringToFront = 0;
        void* window = MainWindowOf(app);
        if (window) BringToFront(window, settings);
    }
    return outcome;
}

void BringToFront(void* window, MainSettings& settings) {
    platform::RaiseWindow(window);
    settings.bringToFront = 0;
}

namespace {

// The file that keeps when the program of this display and settings folder began to end
// in order, and why: a start made before then that finds no program to take its line is
// told so, as the program tells those whose lines it took.
std::string EndFileFor(const AppObject& app) {
    const std::string folder = app.RuntimeFolder();
    return folder.empty() ? folder
                          : folder + "/" + kInstanceCounterName + "." +
                                platform::HandoverIdentity(std::getenv("DISPLAY"), app.UserFolder()) + ".end";
}

// True when the process made at `birth` (ticks of the boot-time clock) was surely made
// before `endNs`; one made within the same tick is taken for a later one.
bool MadeBefore(uint64_t birth, uint64_t endNs) { return (birth + 1) * platform::BirthTickNs() <= endNs; }

// What a line not run because the program ended comes to: its start says why and fails,
// so that it can be given again.
platform::LineOutcome RefuseLine(const platform::CommandBlock& line) {
    std::string text;
    for (const std::string& w : line.words) text += (text.empty() ? "" : " ") + w;
    LogPrintf("Command line not run, %s: %s", TheReceiver().why.c_str(), text.c_str());
    return {true, {"the command line was not run: " + TheReceiver().why}};
}

// Runs the lines that wait, in the order they came, while nothing holds the receiver.
// Once the program began to end, none runs: the start of each line, made before the end
// began, is told so; a start made after it is let go, to start a program of its own.
void RunWaitingLines() {
    Receiver& r = TheReceiver();
    while (r.app != nullptr && r.server.Waiting() > 0) {
        if (r.ending) {
            uint64_t birth = 0;
            if (!platform::ProcessBirth(r.server.NextSender(), &birth) || MadeBefore(birth, r.endNs))
                r.server.RunNext(&RefuseLine);
            else
                r.server.DropNext();
            continue;
        }
        if (r.holds != 0) break;
        r.server.RunNext([&r](const platform::CommandBlock& line) {
            struct Running : CommandLineHold {
                Running() { ++TheReceiver().running; }
                ~Running() { --TheReceiver().running; }
            } hold;
            platform::LineOutcome outcome = ReceiveCommandLine(*r.app, line.words, line.folder);
            if (r.app->Settings().quitRequest) EndCommandLines("a line handed over before it ended the program (-exit)");
            return outcome;
        });
    }
}

// The socket is polled with the main loop's input (and any other loop's, a dialog's too):
// a line that comes while a hold lives joins the queue and its start is told that it
// waits. A full queue leaves later connections in the socket's backlog, in order.
void WatchReceiver() {
    Receiver& r = TheReceiver();
    if (r.app == nullptr || !r.server.Listening()) return;
    if (r.server.Waiting() >= platform::kHandoverMaxWaiting) {
        platform::FdWatchRemove(r.server.Fd());
        return;
    }
    platform::FdWatchAdd(r.server.Fd(), [](int) {
        Receiver& rr = TheReceiver();
        if (rr.app == nullptr) return;
        // A start is told that it waits for a dialog only while one stands.
        rr.server.Take(rr.holds > 0, 2000, rr.holds > rr.running);
        RunWaitingLines();
        WatchReceiver();
    });
}

}  // namespace

CommandLineHold::CommandLineHold() { ++TheReceiver().holds; }

CommandLineHold::~CommandLineHold() {
    Receiver& r = TheReceiver();
    if (r.holds > 0 && --r.holds == 0 && r.server.Waiting() > 0 && r.wake >= 0) {
        const uint64_t one = 1;
        const ssize_t written = ::write(r.wake, &one, sizeof one);
        (void)written;
    }
}

bool StartCommandLineReceiver(AppObject& app) {
    Receiver& r = TheReceiver();
    StopCommandLineReceiver();
    std::string path = HandoverSocketPathFor(app, app.InstanceNumber());
    if (app.InstanceNumber() < 1 || path.empty() || !r.server.Listen(path)) {
        LogPrintf("***can`t listen for cmd: %s", path.c_str());
        return false;
    }
    r.app = &app;
    r.wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (r.wake >= 0) {
        platform::FdWatchAdd(r.wake, [](int fd) {
            uint64_t count = 0;
            const ssize_t got = ::read(fd, &count, sizeof count);
            (void)got;
            RunWaitingLines();
            WatchReceiver();
        });
    }
    WatchReceiver();
    return true;
}

void EndCommandLines(const std::string& why) {
    Receiver& r = TheReceiver();
    if (r.app == nullptr || r.ending) return;
    r.ending = true;
    r.endNs = platform::BootClockNs();
    r.why = why;
    LogPrintf("The program ends: command lines handed over from now on are not run (%s)", why.c_str());
    // Kept for the starts made before now that reach no program: written whole or not at all.
    const std::string path = EndFileFor(*r.app);
    if (!path.empty()) {
        const std::string temporary = path + "." + std::to_string(::getpid());
        const std::string text = platform::BootId() + "\n" + std::to_string(r.endNs) + "\n" + why + "\n";
        FILE* f = std::fopen(temporary.c_str(), "w");
        bool written = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
        if (f != nullptr) written = std::fclose(f) == 0 && written;
        if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) std::remove(temporary.c_str());
    }
    RunWaitingLines();
}

bool EndedBeforeThisStart(const AppObject& app, std::string* why) {
    const std::string path = EndFileFor(app);
    FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "r");
    if (f == nullptr) return false;
    char lines[3][512] = {};
    for (auto& line : lines)
        if (std::fgets(line, sizeof line, f) != nullptr) line[std::strcspn(line, "\n")] = '\0';
    std::fclose(f);
    uint64_t birth = 0;
    const std::string boot = platform::BootId();
    if (boot.empty() || boot != lines[0] || !platform::ProcessBirth(0, &birth) ||
        !MadeBefore(birth, std::strtoull(lines[1], nullptr, 10)) || lines[2][0] == '\0')
        return false;
    *why = lines[2];
    return true;
}

void StopCommandLineReceiver(const char* why) {
    Receiver& r = TheReceiver();
    // A start still on its way to the socket finds the moment kept (EndedBeforeThisStart).
    if (why != nullptr) EndCommandLines(why);
    if (r.server.Listening()) platform::FdWatchRemove(r.server.Fd());
    if (r.wake >= 0) {
        platform::FdWatchRemove(r.wake);
        ::close(r.wake);
        r.wake = -1;
    }
    r.server.Close();
    r.app = nullptr;
    r.ending = false;
    r.why.clear();
}

bool CommandLineReceiverRunning() { return TheReceiver().server.Listening(); }

}  // namespace orva
