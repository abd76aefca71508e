#include "platform/instance_slots.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace orva::platform {

InstanceSlots::InstanceSlots(std::string folder, std::string name)
    : folder_(std::move(folder)), name_(std::move(name)) {
    if (!folder_.empty() && folder_.back() != '/') folder_.push_back('/');
}

InstanceSlots::~InstanceSlots() {
    UnlockDecision();
    Release();
}

std::string InstanceSlots::SlotPath(int slot) const {
    return folder_ + name_ + "." + std::to_string(slot) + ".lock";
}

bool InstanceSlots::Acquire() {
    if (slot_ > 0) return true;
    for (int slot = 1; slot <= kMaxSlots; ++slot) {
        int fd = ::open(SlotPath(slot).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            slot_ = slot;
            fd_ = fd;
            return true;
        }
        ::close(fd);
    }
    return false;
}

void InstanceSlots::Release() {
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
    fd_ = -1;
    slot_ = 0;
}

bool InstanceSlots::SlotLive(int slot) const {
    if (slot == slot_) return true;
    int fd = ::open(SlotPath(slot).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // A lock we can take is nobody's slot; a refused one belongs to a live process.
    bool live = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    if (!live) ::flock(fd, LOCK_UN);
    ::close(fd);
    return live;
}

int InstanceSlots::Count() const {
    int count = 0;
    for (int slot = 1; slot <= kMaxSlots; ++slot) count += SlotLive(slot) ? 1 : 0;
    return count;
}

std::vector<int> InstanceSlots::OthersLive() const {
    std::vector<int> slots;
    for (int slot = 1; slot <= kMaxSlots; ++slot) {
        if (slot != slot_ && SlotLive(slot)) slots.push_back(slot);
    }
    return slots;
}

namespace {

// The decision file: bytes 0-7 hold the next ticket (little-endian); ticket t is byte
// kFirstTicket + t, write-locked by its start while it waits for its turn and while it
// decides. Open-file-description locks: the kernel drops them when their holder dies,
// and two opens in one process are two holders.
constexpr off_t kFirstTicket = 8;
// Far beyond any burst of starts; a counter past it (a damaged file) starts anew.
constexpr uint64_t kMaxTicket = uint64_t(1) << 40;

bool LockRange(int fd, short type, off_t start, off_t length, bool wait) {
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = start;
    l.l_len = length;
    for (;;) {
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &l) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// True when another start holds a lock in the range (length 0: to the end of all files).
bool RangeHeld(int fd, off_t start, off_t length) {
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = start;
    l.l_len = length;
    return ::fcntl(fd, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK;
}

}  // namespace

bool InstanceSlots::LockDecision(int timeoutMs) {
    if (decisionFd_ >= 0) return true;
    int fd = ::open((folder_ + name_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // The ticket is drawn under a lock held only for the draw: starts draw in the order
    // they come, whoever is deciding meanwhile.
    if (!LockRange(fd, F_WRLCK, 0, kFirstTicket, true)) {
        ::close(fd);
        return false;
    }
    unsigned char bytes[8] = {};
    uint64_t next = 0;
    if (::pread(fd, bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes))
        for (int i = 7; i >= 0; --i) next = (next << 8) | bytes[i];
    // Nobody holds a ticket: the numbers start anew, so that they stay small.
    if (next >= kMaxTicket || !RangeHeld(fd, kFirstTicket, 0)) next = 0;
    const bool drawn = LockRange(fd, F_WRLCK, kFirstTicket + static_cast<off_t>(next), 1, false);
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>((next + 1) >> (8 * i));
    const bool written = ::pwrite(fd, bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes);
    LockRange(fd, F_UNLCK, 0, kFirstTicket, false);
    if (!drawn || !written) {
        ::close(fd);
        return false;
    }
    decisionFd_ = fd;
    ticket_ = next;
    // Our turn comes when every ticket before ours was given back (its start decided, or
    // died). A start that keeps its turn too long (it waits on a hung instance) is passed
    // over, and the wait goes on for the next one: the order of the others holds.
    bool passed = false;
    uint64_t before = 0;
    auto since = std::chrono::steady_clock::now();
    while (before < ticket_) {
        const auto now = std::chrono::steady_clock::now();
        const bool held = RangeHeld(fd, kFirstTicket + static_cast<off_t>(before), 1);
        if (held && now - since < std::chrono::milliseconds(timeoutMs)) {
            ::usleep(2000);
            continue;
        }
        passed = passed || held;
        ++before;
        since = now;
    }
    return !passed;
}

void InstanceSlots::UnlockDecision() {
    if (decisionFd_ < 0) return;
    // Closing gives the ticket back.
    ::close(decisionFd_);
    decisionFd_ = -1;
}

std::string RuntimeFolder(const std::string& fallback) {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    struct stat st;
    if (dir && *dir && ::stat(dir, &st) == 0 && S_ISDIR(st.st_mode)) return dir;
    return fallback;
}

}  // namespace orva::platform
