#include "platform/instance_slots.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/shell.h"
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
    // The freed first slot is taken again, also while another start looks whether it is live.
    const int look = open((dir + "/test.1.lock").c_str(), O_RDONLY);
    ASSERT_EQ(flock(look, LOCK_SH), 0);
    std::thread looked([look] { usleep(20000), close(look); });
    ASSERT_TRUE(c.Acquire());
    looked.join();
    EXPECT_EQ(std::pair(c.Slot(), c.Count()), std::pair(1, 2));
    // Moving lower keeps the slot held where none lower can be taken (held, or its lock
    // file not to be opened), and gives it up for the lower one once that is free.
    EXPECT_TRUE(b.TakeLower() && b.Slot() == 2);
    c.Release();
    ASSERT_EQ(unlink((dir + "/test.1.lock").c_str()), 0);
    ASSERT_EQ(mkdir((dir + "/test.1.lock").c_str(), 0700), 0);
    EXPECT_TRUE(b.TakeLower() && b.Slot() == 2);
    ASSERT_EQ(rmdir((dir + "/test.1.lock").c_str()), 0);
    EXPECT_TRUE(b.TakeLower() && b.Slot() == 1);
    EXPECT_TRUE(c.Acquire() && c.Slot() == 2);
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

// Starts made one after the other that take their places in the reverse order (the later
// ones loaded sooner) get their turns in the order they were made; one that ends before it
// takes its place, and the watcher of a viewer (a copy of the program made before them), are
// not waited for.
TEST(InstanceSlots, TurnsComeInTheOrderTheStartsWereMade) {
    testing_util::TempFolder folder;
    const std::string& dir = folder.Path();
    int turns[2], go[6][2], watched = -1, program = 0, watcher = 0;
    ASSERT_TRUE(SpawnDetached({"/bin/sh", "-c", "echo $$ $PPID >'" + dir + "/pids'; exec sleep 60"}, &watched));
    ASSERT_TRUE(testing_util::WaitUntil(
        [&] { return std::sscanf(testing_util::ReadText(dir + "/pids").c_str(), "%d %d", &program, &watcher) == 2; }));
    ASSERT_EQ(pipe(turns), 0);
    std::vector<int> pids{watcher};
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(pipe(go[i]), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            char c;
            InstanceSlots s(dir, "test");
            s.WatchEarlierStarts([&](int other, const auto&) { return std::count(pids.begin(), pids.end(), other) != 0; });
            if (read(go[i][0], &c, 1) != 1 || c == 'x' || !s.TakePlace() || write(turns[1], "p", 1) != 1 || !s.LockDecision(20000))
                _exit(1);
            c = static_cast<char>('0' + i);
            _exit(write(turns[1], &c, 1) == 1 ? 0 : 1);
        }
        pids.push_back(pid);
    }
    std::string order;
    for (int i : {5, 4, 3, 1, 0, 2})  // the last made take their places first (a turn taken meanwhile is kept); 2 ends without one
        for (char c = write(go[i][1], i == 2 ? "x" : "g", 1) == 1 && i != 2 ? 0 : 'p'; c != 'p';) {
            ASSERT_EQ(read(turns[0], &c, 1), 1);
            if (c != 'p') order += c;
        }
    close(turns[1]);
    for (char c; order.size() < 6 && read(turns[0], &c, 1) == 1;) order += c;
    for (int pid : pids) waitpid(pid, nullptr, 0);
    EXPECT_TRUE(kill(program, SIGKILL) == 0 && close(watched) == 0);
    EXPECT_EQ(order, "01345");
}

}  // namespace
}  // namespace orva::platform
