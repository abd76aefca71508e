#pragma once
// Per-user instance counting. Each running instance holds one slot: an
// exclusive flock on a small lock file in the user's runtime folder. The
// kernel drops the lock when the process dies, so a crash never leaves a
// phantom instance behind (a shared memory counter would keep counting it).
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace orva::platform {

class InstanceSlots {
public:
    // `folder` holds the lock files; `name` prefixes them.
    InstanceSlots(std::string folder, std::string name);
    ~InstanceSlots();
    InstanceSlots(const InstanceSlots&) = delete;
    InstanceSlots& operator=(const InstanceSlots&) = delete;

    // Takes the lowest free slot; false when none can be taken.
    bool Acquire();
    // Moves to the lowest free slot below the one held (which is kept where none can be
    // taken); takes the lowest free one when none is held. False when none is held after.
    bool TakeLower();
    // Gives the slot back (once); nothing when none is held.
    void Release();
    bool Held() const { return slot_ > 0; }
    // The folder of the lock files, as given.
    const std::string& Folder() const { return given_; }
    // The slot held, 1 for the first instance; 0 when none.
    int Slot() const { return slot_; }
    // The number of slots held by live processes, this one included.
    int Count() const;
    // The slots held by other live processes, lowest first.
    std::vector<int> OthersLive() const;

    // The line of starts. A start takes its place first of all (TakePlace), and its turn
    // to decide (count the other instances, hand its line over or become one) comes when
    // every start made before it has decided, whatever the order in which they took their
    // places: starts are ranked by the moment the system made their processes (and their
    // process numbers within one tick of that clock), so that the lines they hand over reach
    // the running instance in the order the starts were made. With `WatchEarlierStarts`,
    // a process of this same program file made earlier that has not taken a place yet (it
    // is still being loaded) is waited for as well, up to 5 s, unless `starts` refuses it
    // (given its number and the arguments of its command line): it is no start.
    bool TakePlace();
    using StartTest = std::function<bool(int pid, const std::vector<std::string>& words)>;
    void WatchEarlierStarts(StartTest starts) { starts_ = std::move(starts); }
    // Waits for this start's turn (taking a place first when it holds none, or coming back
    // into line when its line was queued). A start before us that keeps its turn longer
    // than `timeoutMs` (one still loading, 5 s) is passed over; false when one was (this
    // start goes on, and those after it still wait for it) or when no place could be taken
    // (it goes on without one). `waited`: set when a start before us had to be waited for.
    bool LockDecision(int timeoutMs, bool* waited = nullptr);
    // The line waits in the queue of the instance of `slot`: later starts may go on (their
    // lines queue behind ours), but should that instance end without answering, the
    // starts of its queue come back into line (LockDecision) ahead of every start made after them.
    void QueuedAt(int slot);
    // The decision is made: the place is given up (the process stays known as one that
    // took its place).
    void UnlockDecision();
    static constexpr int kMaxSlots = 128;

private:
    std::string SlotPath(int slot) const;
    bool SlotLive(int slot) const;
    std::string given_;
    std::string folder_;
    std::string name_;
    int slot_ = 0;
    int fd_ = -1;
    bool WaitTurn(int timeoutMs, bool* waited);
    int decisionFd_ = -1;
    uint64_t ticket_ = 0;
    bool inLine_ = false, queued_ = false;
    int queuedAt_ = 0;
    StartTest starts_;
    std::set<int> gone_;
};

// The folder for the lock files and sockets: $XDG_RUNTIME_DIR when it is set and
// names a folder, else the given fall-back (the program's user folder).
std::string RuntimeFolder(const std::string& fallback);

// When the system made process `pid` (0: this one), in ticks of its boot-time clock
// (/proc/PID/stat); false when it cannot be read or the process has ended.
bool ProcessBirth(int pid, uint64_t* ticks);
// Nanoseconds of one such tick, and the boot-time clock now, in nanoseconds.
uint64_t BirthTickNs();
uint64_t BootClockNs();
// The identity of this boot of the system (empty when unknown): boot-time clocks of two
// boots cannot be compared.
std::string BootId();

}  // namespace orva::platform
