#include "platform/instance_slots.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <set>

#include "platform/shell.h"

namespace orva::platform {

InstanceSlots::InstanceSlots(std::string folder, std::string name)
    : given_(folder), folder_(std::move(folder)), name_(std::move(name)) {
    if (!folder_.empty() && folder_.back() != '/') folder_.push_back('/');
}

InstanceSlots::~InstanceSlots() {
    // Closing gives the place back, and the mark of a process that took one.
    if (decisionFd_ >= 0) ::close(decisionFd_);
    Release();
}

std::string InstanceSlots::SlotPath(int slot) const {
    return folder_ + name_ + "." + std::to_string(slot) + ".lock";
}

namespace {

// The slot's lock taken for good, or -1. A start that looks whether the slot is live holds
// it shared for a moment: a slot nobody holds for its own (shared taken) is free, and is
// taken once the look is over. `failed` tells a lock file that cannot be opened.
int TakeSlot(const std::string& path, bool* failed) {
    *failed = false;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        *failed = true;
        return -1;
    }
    for (int tries = 0; tries < 100; ++tries) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
        if (::flock(fd, LOCK_SH | LOCK_NB) != 0) break;
        ::flock(fd, LOCK_UN);
        ::usleep(1000);
    }
    ::close(fd);
    return -1;
}

}  // namespace

bool InstanceSlots::Acquire() {
    if (slot_ > 0) return true;
    return TakeLower();
}

bool InstanceSlots::TakeLower() {
    const int below = slot_ > 0 ? slot_ : kMaxSlots + 1;
    for (int slot = 1; slot < below; ++slot) {
        bool failed = false;
        const int fd = TakeSlot(SlotPath(slot), &failed);
        if (failed) break;
        if (fd < 0) continue;
        Release();
        slot_ = slot;
        fd_ = fd;
        return true;
    }
    return slot_ > 0;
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

// The decision file: bytes 0-7 hold the next ticket (little-endian), under a lock of
// bytes 0-63. Ticket t has a record at RecordAt(t): byte 0 write-locked
// while its start waits for its turn or decides, byte 1 while its line waits in an
// instance's queue; bytes 8-15 the birth of its process, 16-19 its number, 20-23 the slot
// of the instance holding its line. Byte kPidBase + pid, beyond the records (a lock
// needs no data), is read-locked by every process that took its place here, for its
// whole life. Open-file-description locks: the kernel drops them when their holder dies,
// and two opens in one process are two holders.
constexpr off_t kHeader = 64;
constexpr off_t kRecordBase = kHeader;
constexpr off_t kRecordSize = 32;
// Far beyond any burst of starts; a counter past it (a damaged file) starts anew.
constexpr uint64_t kMaxTicket = uint64_t(1) << 20;
constexpr off_t kRecords = static_cast<off_t>(kMaxTicket) * kRecordSize;
constexpr off_t kPidBase = kRecordBase + kRecords;
// How long a process of this program made before us may take to reach its place.
constexpr int kLoadingMs = 5000;

off_t RecordAt(uint64_t ticket) { return kRecordBase + static_cast<off_t>(ticket) * kRecordSize; }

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

// True when another holder has a lock in the range (length 0: to the end of all files).
bool RangeHeld(int fd, off_t start, off_t length) {
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = start;
    l.l_len = length;
    return ::fcntl(fd, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK;
}

uint64_t GetLe(const unsigned char* p, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
void PutLe(unsigned char* p, int n, uint64_t v) {
    for (int i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The rank of a start: made earlier, then the lower process number, then the earlier ticket.
struct Rank {
    uint64_t birth = 0, pid = 0, ticket = 0;
    auto operator<=>(const Rank&) const = default;
};

std::string LinkOf(const std::string& path) {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// The whole of a small file ("" when it cannot be read).
std::string ProcText(const std::string& path) {
    std::string text;
    if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
        ::close(fd);
    }
    return text;
}

// A process of this program file and user, made before us, not known to have taken a place
// (the watcher of a viewer the program started is none).
struct Earlier {
    int pid;
    uint64_t birth;
    std::chrono::steady_clock::time_point looked{};
};

std::vector<Earlier> EarlierStarts(const Rank& mine, const InstanceSlots::StartTest& starts) {
    std::vector<Earlier> found;
    const std::string exe = LinkOf("/proc/self/exe");
    DIR* dir = exe.empty() ? nullptr : ::opendir("/proc");
    if (dir == nullptr) return found;
    while (dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || static_cast<uint64_t>(pid) == mine.pid) continue;
        struct stat st;
        uint64_t birth = 0;
        const std::string base = std::string("/proc/") + e->d_name;
        if (::stat(base.c_str(), &st) != 0 || st.st_uid != ::geteuid() || !ProcessBirth(static_cast<int>(pid), &birth) ||
            Rank{birth, static_cast<uint64_t>(pid)} >= Rank{mine.birth, mine.pid} || LinkOf(base + "/exe") != exe ||
            ProcText(base + "/comm") == std::string(kWatcherName) + "\n")
            continue;
        // Its words: the arguments of its command line, NUL-separated.
        std::vector<std::string> words;
        const std::string text = ProcText(base + "/cmdline");
        for (size_t at = text.find('\0'); at != std::string::npos && at + 1 < text.size();) {
            const size_t end = text.find('\0', at + 1);
            words.push_back(text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1));
            at = end;
        }
        if (!starts(static_cast<int>(pid), words)) continue;
        found.push_back({static_cast<int>(pid), birth});
    }
    ::closedir(dir);
    return found;
}

// True when process `pid` has a decision file named `name` open other than `ours` (it
// took its place in another runtime folder).
bool DecidesElsewhere(int pid, const std::string& name, const struct stat& ours) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = ::opendir(fds.c_str());
    if (dir == nullptr) return false;
    bool elsewhere = false;
    while (dirent* e = ::readdir(dir)) {
        const std::string fd = fds + "/" + e->d_name;
        const std::string target = LinkOf(fd);
        struct stat st;
        if (target.size() > name.size() && target.compare(target.size() - name.size(), name.size(), name) == 0 &&
            target[target.size() - name.size() - 1] == '/' && ::stat(fd.c_str(), &st) == 0 &&
            (st.st_dev != ours.st_dev || st.st_ino != ours.st_ino))
            elsewhere = true;
    }
    ::closedir(dir);
    return elsewhere;
}

}  // namespace

bool InstanceSlots::TakePlace() {
    if (inLine_ || queued_) return true;
    if (decisionFd_ < 0) {
        decisionFd_ = ::open((folder_ + name_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (decisionFd_ < 0) return false;
    }
    const int fd = decisionFd_;
    // The ticket is drawn under a lock held only for the draw.
    if (!LockRange(fd, F_WRLCK, 0, kHeader, true)) return false;
    unsigned char bytes[24] = {};
    uint64_t next = 0;
    if (::pread(fd, bytes, 8, 0) == 8) next = GetLe(bytes, 8);
    // Nobody holds a ticket: the numbers start anew, so that they stay small.
    if (next >= kMaxTicket || !RangeHeld(fd, kRecordBase, kRecords)) next = 0;
    uint64_t birth = 0;
    ProcessBirth(0, &birth);
    PutLe(bytes + 8, 8, birth);
    PutLe(bytes + 16, 4, static_cast<uint64_t>(::getpid()));
    const off_t record = RecordAt(next);
    bool ok = ::pwrite(fd, bytes, sizeof bytes, record) == static_cast<ssize_t>(sizeof bytes) &&
              LockRange(fd, F_RDLCK, kPidBase + ::getpid(), 1, false) && LockRange(fd, F_WRLCK, record, 1, false);
    PutLe(bytes, 8, next + 1);
    ok = ok && ::pwrite(fd, bytes, 8, 0) == 8;
    LockRange(fd, F_UNLCK, 0, kHeader, false);
    if (!ok) {
        LockRange(fd, F_UNLCK, record, 1, false);
        return false;
    }
    ticket_ = next;
    inLine_ = true;
    return true;
}

bool InstanceSlots::LockDecision(int timeoutMs, bool* waited) {
    if (waited) *waited = false;
    if (queued_) {
        // Back into line before the queue's mark goes, so that nobody after us slips past.
        const off_t record = RecordAt(ticket_);
        if (!LockRange(decisionFd_, F_WRLCK, record, 1, false)) return false;
        LockRange(decisionFd_, F_UNLCK, record + 1, 1, false);
        // The line came back: its instance is gone for the lines queued behind it too, even
        // while the system has not yet given its slot back.
        gone_.insert(queuedAt_);
        queued_ = false;
        inLine_ = true;
    }
    if (!TakePlace()) return false;
    return WaitTurn(timeoutMs, waited);
}

bool InstanceSlots::WaitTurn(int timeoutMs, bool* waited) {
    const int fd = decisionFd_;
    unsigned char own[24] = {};
    if (::pread(fd, own, sizeof own, RecordAt(ticket_)) != static_cast<ssize_t>(sizeof own)) return false;
    const Rank mine{GetLe(own + 8, 8), GetLe(own + 16, 4), ticket_};
    struct stat ours {};
    ::fstat(fd, &ours);
    const std::string lockName = name_ + ".lock";
    const auto begun = std::chrono::steady_clock::now();
    std::vector<Earlier> earlier = starts_ ? EarlierStarts(mine, starts_) : std::vector<Earlier>();
    std::set<Rank> passed;
    bool timedOut = false;
    Rank first{};
    auto since = begun;
    for (bool any = false;;) {
        const auto now = std::chrono::steady_clock::now();
        // The earliest start before us that is still to decide; none: our turn.
        std::optional<Rank> ahead;
        auto consider = [&](const Rank& r) {
            if (r < mine && passed.count(r) == 0 && (!ahead || r < *ahead)) ahead = r;
        };
        LockRange(fd, F_RDLCK, 0, kHeader, true);
        unsigned char bytes[24];
        const uint64_t next = ::pread(fd, bytes, 8, 0) == 8 ? GetLe(bytes, 8) : 0;
        for (uint64_t t = 0; t < next && t < kMaxTicket; ++t) {
            if (t == ticket_) continue;
            const bool deciding = RangeHeld(fd, RecordAt(t), 1);
            if (!deciding && !RangeHeld(fd, RecordAt(t) + 1, 1)) continue;
            if (::pread(fd, bytes, sizeof bytes, RecordAt(t)) != static_cast<ssize_t>(sizeof bytes)) continue;
            // A queued line counts once the instance holding it has gone: its start comes back.
            const int slot = static_cast<int>(GetLe(bytes + 20, 4));
            const bool live = SlotLive(slot);
            // Once seen free, the slot is another instance's when it is held again.
            if (!live) gone_.erase(slot);
            if (deciding || !live || gone_.count(slot) != 0)
                consider({GetLe(bytes + 8, 8), GetLe(bytes + 16, 4), t});
        }
        for (auto it = earlier.begin(); it != earlier.end();) {
            uint64_t birth = 0;
            bool known = !ProcessBirth(it->pid, &birth) || birth != it->birth || RangeHeld(fd, kPidBase + it->pid, 1);
            if (!known && now - begun > std::chrono::milliseconds(kLoadingMs)) known = timedOut = true;
            if (!known && now - it->looked > std::chrono::milliseconds(20)) {
                it->looked = now;
                known = DecidesElsewhere(it->pid, lockName, ours);
            }
            if (known) {
                it = earlier.erase(it);
                continue;
            }
            consider({it->birth, static_cast<uint64_t>(it->pid), kMaxTicket});
            ++it;
        }
        LockRange(fd, F_UNLCK, 0, kHeader, false);
        if (!ahead) return passed.empty() && !timedOut;
        if (waited) *waited = true;
        if (!any || *ahead != first) {
            any = true;
            first = *ahead;
            since = now;
        } else if (now - since >= std::chrono::milliseconds(timeoutMs)) {
            // It keeps its turn too long (it waits on a hung instance): passed over, and
            // the wait goes on for the next one, so that the order of the others holds.
            passed.insert(first);
            any = false;
            continue;
        }
        ::usleep(3000);
    }
}

void InstanceSlots::QueuedAt(int slot) {
    if (!inLine_) return;
    const int fd = decisionFd_;
    const off_t record = RecordAt(ticket_);
    unsigned char bytes[4];
    PutLe(bytes, 4, static_cast<uint64_t>(slot));
    LockRange(fd, F_WRLCK, 0, kHeader, true);
    const bool marked = ::pwrite(fd, bytes, 4, record + 20) == 4 && LockRange(fd, F_WRLCK, record + 1, 1, false);
    LockRange(fd, F_UNLCK, 0, kHeader, false);
    LockRange(fd, F_UNLCK, record, 1, false);
    inLine_ = false;
    queued_ = marked;
    queuedAt_ = slot;
}

void InstanceSlots::UnlockDecision() {
    if (decisionFd_ < 0 || !(inLine_ || queued_)) return;
    LockRange(decisionFd_, F_UNLCK, RecordAt(ticket_), 2, false);
    inLine_ = queued_ = false;
}

bool ProcessBirth(int pid, uint64_t* ticks) {
    const std::string path = pid == 0 ? std::string("/proc/self/stat") : "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[1024];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return false;
    text[n] = '\0';
    // The name in parentheses may hold anything; the fields after it are its state (Z, X:
    // it ended, and only its exit status is left) and numbers, the start time the 20th of them.
    const char* p = std::strrchr(text, ')');
    if (p != nullptr && (p[1] == '\0' || p[2] == 'Z' || p[2] == 'X')) return false;
    for (int field = 0; p != nullptr && field < 20; ++field) p = std::strchr(p + 1, ' ');
    if (p == nullptr) return false;
    char* end = nullptr;
    *ticks = std::strtoull(p + 1, &end, 10);
    return end != p + 1;
}

uint64_t BirthTickNs() {
    const long hz = ::sysconf(_SC_CLK_TCK);
    return 1000000000ull / static_cast<uint64_t>(hz > 0 ? hz : 100);
}

uint64_t BootClockNs() {
    timespec t{};
    ::clock_gettime(CLOCK_BOOTTIME, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000000ull + static_cast<uint64_t>(t.tv_nsec);
}

std::string BootId() {
    char text[64] = {};
    const int fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string();
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    std::string id(text, n > 0 ? static_cast<size_t>(n) : 0);
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}

std::string RuntimeFolder(const std::string& fallback) {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    struct stat st;
    if (dir && *dir && ::stat(dir, &st) == 0 && S_ISDIR(st.st_mode)) return dir;
    return fallback;
}

}  // namespace orva::platform
