#include "platform/handover_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/window_api.h"

namespace orva::platform {

namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    return left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
}

// A socket's address. A path too long for a socket address (a runtime or temporary folder
// deep below a long home) is reached through the folder's descriptor instead: the kernel
// resolves /proc/self/fd/N/name as the folder's own entry, and the socket file lies where
// its path says.
class SocketAddress {
public:
    SocketAddress() = default;
    SocketAddress(const SocketAddress&) = delete;
    SocketAddress& operator=(const SocketAddress&) = delete;
    ~SocketAddress() {
        if (folder_ >= 0) ::close(folder_);
    }

    bool Fill(const std::string& path) {
        std::memset(&addr_, 0, sizeof addr_);
        addr_.sun_family = AF_UNIX;
        if (path.empty() || path.size() >= PATH_MAX || path.find('\0') != std::string::npos) return false;
        if (path.size() < sizeof addr_.sun_path) {
            std::memcpy(addr_.sun_path, path.data(), path.size());
            return true;
        }
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos || slash + 1 == path.size()) return false;
        const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
        if (folder_ >= 0) ::close(folder_);
        folder_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder_ < 0) return false;
        const int n = std::snprintf(addr_.sun_path, sizeof addr_.sun_path, "/proc/self/fd/%d/%s", folder_,
                                    path.c_str() + slash + 1);
        return n > 0 && static_cast<size_t>(n) < sizeof addr_.sun_path;
    }

    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&addr_); }
    socklen_t Size() const { return sizeof addr_; }

private:
    sockaddr_un addr_{};
    int folder_ = -1;
};

// Reads exactly `size` bytes before the deadline; false on time-out, end of stream or error.
bool ReadFull(int fd, char* out, size_t size, Clock::time_point deadline) {
    size_t got = 0;
    while (got < size) {
        pollfd p{fd, POLLIN, 0};
        int n = ::poll(&p, 1, RemainingMs(deadline));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        ssize_t r = ::recv(fd, out + got, size - got, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

enum class ByteRead { kGot, kTimeout, kClosed };

// One byte within `ms` (-1: no limit); kClosed at the end of the stream or on an error.
ByteRead ReadByte(int fd, char* out, int ms) {
    const auto deadline = ms < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, ms < 0 ? -1 : RemainingMs(deadline));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ByteRead::kClosed;
        if (n == 0) return ByteRead::kTimeout;
        const ssize_t r = ::recv(fd, out, 1, 0);
        if (r < 0 && errno == EINTR) continue;
        return r == 1 ? ByteRead::kGot : ByteRead::kClosed;
    }
}

// One byte: first within `tellMs`, then (after `tell`) up to `limitMs` in all (-1: no limit).
ByteRead ReadByteTelling(int fd, char* out, int tellMs, int limitMs, const std::function<void()>& tell) {
    if (limitMs >= 0 && limitMs <= tellMs) return ReadByte(fd, out, limitMs);
    const ByteRead first = ReadByte(fd, out, tellMs);
    if (first != ByteRead::kTimeout) return first;
    if (tell) tell();
    return ReadByte(fd, out, limitMs < 0 ? -1 : limitMs - tellMs);
}

bool WriteFull(int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t w = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

uint32_t ReadLe32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

// True when something accepts connections at `path`.
bool SomeoneListens(const SocketAddress& addr) {
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0) return true;  // cannot tell: leave the file alone
    int rc = ::connect(probe, addr.Get(), addr.Size());
    int err = errno;
    ::close(probe);
    // A full backlog (EAGAIN) is a live owner too.
    return rc == 0 || (err != ECONNREFUSED && err != ENOENT);
}

}  // namespace

std::string HandoverSocketPath(const std::string& folder, const std::string& name) {
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    path += ".sock";
    // The name must fit a socket address below the folder's descriptor, whatever the folder.
    if (folder.empty() || name.empty() || name.find('/') != std::string::npos ||
        name.size() + 5 + std::strlen("/proc/self/fd/2147483647/") >= sizeof(sockaddr_un{}.sun_path) ||
        path.size() >= PATH_MAX)
        return std::string();
    return path;
}

std::string HandoverIdentity(const char* display, const std::string& settingsFolder) {
    std::string server = display != nullptr ? display : "";
    const size_t colon = server.rfind(':');
    if (colon != std::string::npos) {
        std::string host = server.substr(0, colon);
        std::string number = server.substr(colon + 1);
        const size_t dot = number.find('.');
        if (dot != std::string::npos) number.erase(dot);
        if (host == "unix" || host == "localhost") host.clear();
        server = host + ":" + number;
    }
    // FNV-1a over the server, a separator no name holds, and the folder.
    uint64_t hash = 0xcbf29ce484222325ull;
    auto mix = [&hash](const std::string& text) {
        for (unsigned char c : text) hash = (hash ^ c) * 0x100000001b3ull;
    };
    mix(server);
    mix(std::string(1, '\0'));
    mix(settingsFolder);
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>((hash >> 32) ^ hash));
    return text;
}

std::string EncodeCommandBlock(const CommandBlock& line) {
    std::string payload = line.folder;
    payload += '\0';
    for (const std::string& w : line.words) {
        payload += w;
        payload += '\0';
    }
    uint32_t n = static_cast<uint32_t>(payload.size());
    std::string block(kHandoverTag, 4);
    for (int i = 0; i < 4; ++i) block += static_cast<char>((n >> (8 * i)) & 0xFF);
    return block + payload;
}

bool DecodeCommandBlock(const char* data, size_t size, CommandBlock* line) {
    *line = CommandBlock();
    if (data == nullptr || size < kHandoverHeaderSize) return false;
    if (std::memcmp(data, kHandoverTag, 4) != 0) return false;
    uint32_t n = ReadLe32(data + 4);
    if (n > kHandoverMaxPayload || size - kHandoverHeaderSize != n) return false;
    const char* p = data + kHandoverHeaderSize;
    // At least the folder's terminator, and every text terminated.
    if (n == 0 || p[n - 1] != '\0') return false;
    size_t start = 0;
    bool folder = true;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != '\0') continue;
        if (folder)
            line->folder.assign(p + start, i - start);
        else
            line->words.emplace_back(p + start, i - start);
        folder = false;
        start = i + 1;
    }
    return true;
}

std::string EncodeLineOutcome(const LineOutcome& outcome) {
    std::string payload(1, outcome.failed ? '\1' : '\0');
    for (const std::string& text : outcome.said) {
        payload.append(text.c_str());
        payload += '\0';
    }
    const uint32_t n = static_cast<uint32_t>(payload.size());
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((n >> (8 * i)) & 0xFF);
    return bytes + payload;
}

bool DecodeLineOutcome(const char* data, size_t size, LineOutcome* outcome) {
    *outcome = LineOutcome();
    if (data == nullptr || size == 0 || (data[0] != '\0' && data[0] != '\1')) return false;
    if (size > 1 && data[size - 1] != '\0') return false;
    for (size_t start = 1, i = 1; i < size; ++i) {
        if (data[i] != '\0') continue;
        outcome->said.emplace_back(data + start, i - start);
        start = i + 1;
    }
    outcome->failed = data[0] == '\1';
    return true;
}

HandoverServer::~HandoverServer() { Close(); }

bool HandoverServer::Listen(const std::string& path) {
    Close();
    SocketAddress addr;
    if (!addr.Fill(path)) return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    if (::bind(fd, addr.Get(), addr.Size()) != 0) {
        struct stat st;
        // Only a socket file whose owner is gone is taken over; anything else stays.
        bool stale = errno == EADDRINUSE && ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) &&
                     !SomeoneListens(addr);
        if (!stale || ::unlink(path.c_str()) != 0 ||
            ::bind(fd, addr.Get(), addr.Size()) != 0) {
            ::close(fd);
            return false;
        }
    }
    ::chmod(path.c_str(), 0600);
    struct stat st;
    if (::listen(fd, 16) != 0 || ::stat(path.c_str(), &st) != 0) {
        ::close(fd);
        ::unlink(path.c_str());
        return false;
    }
    fd_ = fd;
    path_ = path;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    return true;
}

bool HandoverServer::Take(bool hold, int readTimeoutMs, bool dialog) {
    if (fd_ < 0) return false;
    int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return false;
    // Only the same user may hand us a command line.
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid()) {
        auto deadline = Clock::now() + std::chrono::milliseconds(readTimeoutMs);
        char header[kHandoverHeaderSize];
        CommandBlock line;
        if (ReadFull(c, header, sizeof header, deadline) && std::memcmp(header, kHandoverTag, 4) == 0) {
            uint32_t n = ReadLe32(header + 4);
            if (n <= kHandoverMaxPayload) {
                std::string block(header, sizeof header);
                block.resize(sizeof header + n);
                // A line that must wait says so at once: its sender tells its user why
                // nothing happens, and lets later starts queue behind it.
                const bool waits = hold || !waiting_.empty();
                if (ReadFull(c, block.data() + sizeof header, n, deadline) &&
                    DecodeCommandBlock(block.data(), block.size(), &line) &&
                    (!waits || WriteFull(c, hold && dialog ? &kHandoverWaits : &kHandoverBehind, 1))) {
                    waiting_.push_back({c, std::move(line), static_cast<int>(cred.pid)});
                    return true;
                }
            }
        }
    }
    ::close(c);
    return false;
}

bool HandoverServer::RunNext(const std::function<LineOutcome(const CommandBlock&)>& run, int readTimeoutMs) {
    if (waiting_.empty()) return false;
    WaitingLine next = std::move(waiting_.front());
    waiting_.pop_front();
    bool ran = false;
    char go = 0;
    // The line is run only once the sender confirmed that it will not run it itself; a
    // sender that gave up meanwhile closed the connection.
    if (WriteFull(next.fd, &kHandoverAccepted, 1) &&
        ReadFull(next.fd, &go, 1, Clock::now() + std::chrono::milliseconds(readTimeoutMs)) && go == kHandoverGo) {
        const LineOutcome outcome = run(next.line);
        ran = true;
        const std::string answer = kHandoverDone + EncodeLineOutcome(outcome);
        WriteFull(next.fd, answer.data(), answer.size());
    }
    ::close(next.fd);
    return ran;
}

void HandoverServer::DropNext() {
    if (waiting_.empty()) return;
    ::close(waiting_.front().fd);
    waiting_.pop_front();
}

bool HandoverServer::ServeOne(const std::function<void(const CommandBlock&)>& run, int readTimeoutMs) {
    if (!Take(false, readTimeoutMs)) return false;
    return RunNext(
        [&run](const CommandBlock& line) {
            run(line);
            return LineOutcome();
        },
        readTimeoutMs);
}

void HandoverServer::Close() {
    // Lines still waiting were never confirmed: their senders go on without us.
    for (const WaitingLine& w : waiting_) ::close(w.fd);
    waiting_.clear();
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    struct stat st;
    if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_)
        ::unlink(path_.c_str());
    path_.clear();
}

HandoverResult SendCommandBlock(const std::string& path, const CommandBlock& line,
                                const HandoverTimeouts& timeouts, std::string* failure,
                                const std::function<void()>& taken,
                                const std::function<void(HandoverWait)>& waiting, LineOutcome* outcome) {
    auto fail = [failure](const std::string& why, HandoverResult result) {
        if (failure) *failure = why;
        return result;
    };
    SocketAddress addr;
    if (!addr.Fill(path)) return fail("no socket path", HandoverResult::kNoReceiver);
    auto connectDeadline = Clock::now() + std::chrono::milliseconds(timeouts.connectMs);
    int fd = -1;
    for (;;) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return fail(std::strerror(errno), HandoverResult::kNoReceiver);
        timeval tv{1, 0};  // a full backlog must not block the connect for ever
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        if (::connect(fd, addr.Get(), addr.Size()) == 0) break;
        int err = errno;
        ::close(fd);
        fd = -1;
        // A missing or refusing socket has no owner: nothing to wait for.
        bool retry = err == EAGAIN || err == EINTR;
        if (!retry || RemainingMs(connectDeadline) == 0) return fail(std::strerror(err), HandoverResult::kNoReceiver);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (outcome) *outcome = LineOutcome();
    bool told = false;
    auto tellTaken = [&] {
        if (taken && !told) taken();
        told = true;
    };
    std::string block = EncodeCommandBlock(line);
    char answer = 0;
    HandoverResult result;
    ByteRead read = ByteRead::kClosed;
    if (WriteFull(fd, block.data(), block.size())) {
        read = ReadByteTelling(fd, &answer, timeouts.acceptMs, std::max(timeouts.busyMs, timeouts.acceptMs),
                               [&] { if (waiting) waiting(HandoverWait::kToTake); });
        if (read == ByteRead::kGot && (answer == kHandoverWaits || answer == kHandoverBehind)) {
            // The line has its place in the receiver's queue: it waits for its turn as
            // long as the receiver lives, and later starts may queue behind it.
            if (waiting) waiting(answer == kHandoverWaits ? HandoverWait::kTurn : HandoverWait::kBehind);
            tellTaken();
            read = ReadByte(fd, &answer, -1);
        }
    }
    if (read != ByteRead::kGot || answer != kHandoverAccepted) {
        // Closing now, before any 'G', tells a late receiver to drop the line.
        result = fail(read == ByteRead::kTimeout ? "no answer" : "the receiver left", HandoverResult::kNoReceiver);
    } else {
        // Receipt acknowledged: the line is the receiver's from here on, whatever follows.
        result = fail("the line was not reported run", HandoverResult::kUnfinished);
        bool went = WriteFull(fd, &kHandoverGo, 1);
        tellTaken();
        if (went) {
            read = ReadByteTelling(fd, &answer, timeouts.doneMs, timeouts.runMs,
                                   [&] { if (waiting) waiting(HandoverWait::kToRun); });
            if (read == ByteRead::kGot && answer == kHandoverDone) {
                result = HandoverResult::kDone;
                // What the line came to follows at once; a receiver that sends none ran it well.
                const auto deadline = Clock::now() + std::chrono::milliseconds(2000);
                char size[4];
                std::string bytes;
                if (outcome && ReadFull(fd, size, sizeof size, deadline) && ReadLe32(size) <= kHandoverMaxOutcome) {
                    bytes.resize(ReadLe32(size));
                    if (ReadFull(fd, bytes.data(), bytes.size(), deadline))
                        DecodeLineOutcome(bytes.data(), bytes.size(), outcome);
                }
            } else if (read != ByteRead::kTimeout) {
                result = fail("the receiver ended before it reported the line run", HandoverResult::kUnfinished);
            }
        }
    }
    ::close(fd);
    return result;
}

void RaiseWindow(void* window) {
    if (window != nullptr) RestoreAndActivate(static_cast<Hwnd>(window));
}

}  // namespace orva::platform
