#pragma once
// The hand-over of a command line from a later start to a running instance, over a
// Unix-domain stream socket that every full instance owns.
//
// Block sent by the later start (all integers little-endian):
//   bytes 0-3  "CMDI"
//   bytes 4-7  u32 payload length
//   payload    the sender's working folder followed by one NUL byte (empty when
//              unknown), then every argv word followed by one NUL byte
// The exchange after the block, one byte at a time unless said otherwise:
//   receiver 'W' when the line must wait for its turn (a dialog of the receiver stands,
//            or lines that came before it wait): the line keeps its place in the
//            receiver's queue, and the sender is told why it waits;
//   receiver 'R' once the block was read and accepted and the line is next to run;
//   sender   'G' once it saw 'R': from here on the line is the receiver's alone and
//            the sender never runs it. A receiver that does not get 'G' (the sender
//            gave up waiting and runs the line itself) drops the line;
//   receiver 'D' once its main thread has run the line, then what the line came to:
//            u32 length, then that many bytes: one status byte (0 the line ran well,
//            1 it failed) and every text the line said, each followed by one NUL byte.
//            A sender that reads only the 'D' loses nothing but the outcome, and a 'D'
//            without an outcome is a line that ran well and said nothing.
// Lines run in the order their blocks were taken. A malformed block is dropped without
// an answer.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace orva::platform {

inline constexpr char kHandoverTag[4] = {'C', 'M', 'D', 'I'};
inline constexpr size_t kHandoverHeaderSize = 8;
// The largest payload accepted: far above any argv the kernel lets a process have.
inline constexpr uint32_t kHandoverMaxPayload = 8u << 20;
inline constexpr char kHandoverAccepted = 'R';
inline constexpr char kHandoverGo = 'G';
inline constexpr char kHandoverDone = 'D';
inline constexpr char kHandoverWaits = 'W';
inline constexpr char kHandoverBehind = 'B';  // waits behind lines handed over before it
// The largest outcome taken: the texts of a line are status-line reports.
inline constexpr uint32_t kHandoverMaxOutcome = 1u << 20;
// The most lines a receiver keeps waiting; later ones wait in the socket's backlog, in
// the order they came, until one of these has run.
inline constexpr size_t kHandoverMaxWaiting = 64;

// A handed-over line: the folder it was typed in and its words.
struct CommandBlock {
    std::string folder;
    std::vector<std::string> words;
    bool operator==(const CommandBlock&) const = default;
};

// What a handed-over line came to in the receiver: whether it failed, and what it said
// (the reports of the receiver's main status line, in order), for the sender's terminal
// and exit status.
struct LineOutcome {
    bool failed = false;
    std::vector<std::string> said;
    bool operator==(const LineOutcome&) const = default;
};

// The bytes that follow 'D': the u32 length and the outcome. Texts are cut at a NUL.
std::string EncodeLineOutcome(const LineOutcome& outcome);
// The outcome from the bytes after the length; false (all cleared) when they are empty,
// the status byte is neither 0 nor 1 or the last text lacks its NUL.
bool DecodeLineOutcome(const char* data, size_t size, LineOutcome* outcome);

// The socket's path: `folder`/`name`.sock, however deep the folder lies; empty when the
// name itself is too long for a socket address, or the path for a path.
std::string HandoverSocketPath(const std::string& folder, const std::string& name);

// What a receiver and its senders must share besides the runtime folder: the X display
// the windows go to and the settings folder. Eight hexadecimal digits of a hash of both;
// the display's name is taken without its screen number, "unix" and "localhost" hosts
// as the local one, so that every spelling of one server gives one identity. A null
// display is the empty one (no windows).
std::string HandoverIdentity(const char* display, const std::string& settingsFolder);

// The block for a line.
std::string EncodeCommandBlock(const CommandBlock& line);
// Splits a whole block into folder and words; false (all cleared) when the tag, the
// length or the terminating NUL is wrong, or the folder is missing.
bool DecodeCommandBlock(const char* data, size_t size, CommandBlock* line);

// The receiving end, owned by the first instance.
class HandoverServer {
public:
    HandoverServer() = default;
    ~HandoverServer();
    HandoverServer(const HandoverServer&) = delete;
    HandoverServer& operator=(const HandoverServer&) = delete;

    // Binds and listens at `path`. A socket file left by a dead owner (nothing accepts
    // connections on it) is replaced; a live one is left alone and false is returned.
    bool Listen(const std::string& path);
    int Fd() const { return fd_; }
    bool Listening() const { return fd_ >= 0; }
    // Accepts one waiting connection (none waiting: false at once) and reads its block
    // within `readTimeoutMs`; the line joins the end of the queue of lines to run. When
    // `hold` is set, or lines wait before it, the sender is told that it waits, and why: a
    // dialog stands (`hold` and `dialog`, 'W'), else lines before it run first ('B'). False
    // when no line joined: no connection, a malformed or late block, a sender gone.
    bool Take(bool hold, int readTimeoutMs = 2000, bool dialog = true);
    // The lines waiting to run.
    size_t Waiting() const { return waiting_.size(); }
    // Runs the first waiting line: answers 'R', waits as long for 'G', calls `run` with the
    // line and answers 'D' with what `run` returned. False when nothing ran: no line
    // waits, or its sender left or gave up before 'G' (the line is dropped).
    bool RunNext(const std::function<LineOutcome(const CommandBlock&)>& run, int readTimeoutMs = 2000);
    // The process that sent the first waiting line (0 when unknown or none waits).
    int NextSender() const { return waiting_.empty() ? 0 : waiting_.front().pid; }
    // Lets the first waiting line go unanswered: its sender takes it back, as from a
    // receiver that ended.
    void DropNext();
    // Take without a hold, then RunNext: the line of one connection, reported as run well.
    bool ServeOne(const std::function<void(const CommandBlock&)>& run, int readTimeoutMs = 2000);
    // Stops listening and removes the socket file (when it is still ours).
    void Close();

private:
    struct WaitingLine {
        int fd;
        CommandBlock line;
        int pid;
    };
    std::deque<WaitingLine> waiting_;
    int fd_ = -1;
    std::string path_;
    uint64_t device_ = 0, inode_ = 0;
};

enum class HandoverResult {
    kDone,        // the receiver ran the line
    kNoReceiver,  // nobody took the line: no socket, refused, or no acceptance in time
    kUnfinished,  // the receiver took the line but did not report it run in time
};

// A receiver that is connected is alive: it is busy (a long operation, a question on the
// screen) rather than gone, so the sender waits for it, well past the times after which
// it says that it waits.
struct HandoverTimeouts {
    int connectMs = 1000;   // retries while the receiver's backlog is full
    int acceptMs = 4000;    // wait for 'R' (or 'W') before the wait is told
    int doneMs = 3000;      // wait for 'D' before the wait is told
    int busyMs = 600000;    // the longest wait for a first answer (a receiver that never takes lines is hung)
    int runMs = -1;         // the longest wait for 'D'; -1: while the receiver's connection stands
};

// What a sender waits for, told once each when the wait grows long.
enum class HandoverWait {
    kToTake,  // the receiver has not taken the line yet
    kToRun,   // the receiver has the line and has not reported it run
    kTurn,    // the receiver keeps the line until a dialog of it is answered: told at once
    kBehind,  // the receiver keeps the line until the lines before it ran: told at once
};

// Sends the line to the socket at `path`. With kNoReceiver and kUnfinished, `failure`
// (when given) receives what went wrong, for the log. `taken` (when given) runs once,
// when the receiver has the line in its queue or is about to run it; `waiting` (when
// given) is told when a wait passes acceptMs or doneMs, and at once when the line waits
// for its turn (a line with its place in the queue waits while the receiver's connection
// stands). With kDone, `outcome` (when given) receives what the line came to.
HandoverResult SendCommandBlock(const std::string& path, const CommandBlock& line,
                                const HandoverTimeouts& timeouts = HandoverTimeouts(),
                                std::string* failure = nullptr, const std::function<void()>& taken = nullptr,
                                const std::function<void(HandoverWait)>& waiting = nullptr,
                                LineOutcome* outcome = nullptr);

// Brings a top-level window to the front, restoring it when minimised. Nothing is done
// until the program has windows (a null window).
void RaiseWindow(void* window);

}  // namespace orva::platform
