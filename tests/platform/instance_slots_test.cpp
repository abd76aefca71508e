#include "platform/instance_slots.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support.h"

namespace orva::platform {
namespace {

TEST(InstanceSlots, EachHolderTakesTheLowestFreeSlot) {
    testing_util::TempFolder folder;
    const std::string& dir = folder.Path();
    InstanceSlots a(dir, "test"), b(dir, "test"), c(dir, "test");
    EXPECT_EQ(a.Count(), 0);
    ASSERT_TRUE(a.Acquire());
    ASSERT_TRUE(b.Acquire());
    EXPECT_EQ(a.Count(), 2);
    a.Release();
    EXPECT_EQ(b.Count(), 1);
    // The freed first slot is taken again.
    ASSERT_TRUE(c.Acquire());
    EXPECT_EQ(c.Count(), 2);
}

TEST(InstanceSlots, ADeadProcessHoldsNoSlot) {
    testing_util::TempFolder folder;
    const std::string& dir = folder.Path();
    // One pipe for each direction, so that neither side reads back its own byte.
    int up[2], down[2];
    ASSERT_EQ(pipe(up), 0);
    ASSERT_EQ(pipe(down), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        InstanceSlots s(dir, "test");
        char ok = s.Acquire() ? 'y' : 'n';
        (void)!write(up[1], &ok, 1);
        char wait;
        (void)!read(down[0], &wait, 1);
        _exit(0);  // ends without giving the slot back, as a crash would
    }
    char ok = 0;
    ASSERT_EQ(read(up[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    InstanceSlots me(dir, "test");
    EXPECT_EQ(me.Count(), 1);
    kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
    EXPECT_EQ(me.Count(), 0);
    ASSERT_TRUE(me.Acquire());
    EXPECT_EQ(me.Count(), 1);
    for (int fd : {up[0], up[1], down[0], down[1]}) close(fd);
}

}  // namespace
}  // namespace orva::platform

namespace orva::platform {
namespace {

// Starts made one after the other that take their places in the reverse order (the later
// ones loaded sooner) get their turns in the order they were made; a start whose line
// waits in a live instance's queue lets later ones pass, and comes back ahead of them once
// that instance is gone.
TEST(InstanceSlots, TurnsComeInTheOrderTheStartsWereMade) {
    testing_util::TempFolder folder;
    const std::string& dir = folder.Path();
    int turns[2], go[6][2];
    ASSERT_EQ(pipe(turns), 0);
    std::vector<int> pids;
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(pipe(go[i]), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            char c;
            InstanceSlots s(dir, "test");
            s.WatchEarlierStarts([&](int other, const auto&) { return std::count(pids.begin(), pids.end(), other) != 0; });
            if (read(go[i][0], &c, 1) != 1 || !s.TakePlace() || write(turns[1], "p", 1) != 1 || !s.LockDecision(20000))
                _exit(1);
            c = static_cast<char>('0' + i);
            _exit(write(turns[1], &c, 1) == 1 ? 0 : 1);
        }
        pids.push_back(pid);
    }
    std::string order;
    for (int i = 5; i >= 0; --i)  // the last made takes its place first; a turn taken meanwhile is kept
        for (char c = write(go[i][1], "g", 1) == 1 ? 0 : 'p'; c != 'p';) {
            ASSERT_EQ(read(turns[0], &c, 1), 1);
            if (c != 'p') order += c;
        }
    close(turns[1]);
    for (char c; order.size() < 6 && read(turns[0], &c, 1) == 1;) order += c;
    for (int pid : pids) waitpid(pid, nullptr, 0);
    EXPECT_EQ(order, "012345");

    InstanceSlots instance(dir, "test"), queued(dir, "test"), later(dir, "test"), last(dir, "test");
    ASSERT_TRUE(instance.Acquire() && queued.LockDecision(100));
    queued.QueuedAt(instance.Slot());
    bool waited = true;
    EXPECT_TRUE(later.LockDecision(100, &waited) && !waited);
    later.UnlockDecision();
    instance.Release();
    EXPECT_TRUE(!last.LockDecision(100, &waited) && waited);  // passed over the queued start after 0.1 s
    last.UnlockDecision();
    EXPECT_TRUE(queued.LockDecision(100, &waited) && !waited);
}

}  // namespace
}  // namespace orva::platform
