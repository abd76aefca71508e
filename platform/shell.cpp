#include "platform/shell.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/fd_watch.h"

namespace orva::platform {

namespace {

bool Set(const char* value) { return value != nullptr && value[0] != '\0'; }

// Reads the whole of a pipe end; returns the number of bytes read (stops on EOF).
size_t ReadAll(int fd, void* buffer, size_t size) {
    size_t got = 0;
    while (got < size) {
        ssize_t n = ::read(fd, static_cast<char*>(buffer) + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

}  // namespace

std::vector<std::string> ViewerCommand(const std::string& file, const char* visual,
                                       const char* editor, const char* display) {
    const char* chosen = Set(visual) ? visual : (Set(editor) ? editor : nullptr);
    if (chosen != nullptr && Set(display)) {
        // The shell splits the editor's own words; the file arrives as "$1" untouched. The
        // terminal's title names the file, so that its window is found by it.
        return {"x-terminal-emulator", "-T", file, "-e", "/bin/sh", "-c",
                std::string("exec ") + chosen + " \"$1\"", "sh", file};
    }
    return {"xdg-open", file};
}

std::string ViewerEndText(int status) {
    if (WIFSIGNALED(status)) return "was ended by signal " + std::to_string(WTERMSIG(status));
    return "ended with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : status);
}

bool OpenViewer(const std::string& file, ViewerFailed failed) {
    if (file.empty()) return false;
    std::vector<std::string> command =
        ViewerCommand(file, std::getenv("VISUAL"), std::getenv("EDITOR"), std::getenv("DISPLAY"));
    int ended = -1;
    int* watch = failed ? &ended : nullptr;
    if (!SpawnDetached(command, watch)) {
        // No terminal to run the user's editor in: the desktop's viewer shows the file.
        if (command.front() == "xdg-open") return false;
        command = {"xdg-open", file};
        if (!SpawnDetached(command, watch)) return false;
    }
    if (ended >= 0) {
        const std::string program = command.front();
        FdWatchAdd(ended, [program, failed](int fd) {
            int status = 0;
            const size_t got = ReadAll(fd, &status, sizeof status);
            FdWatchRemove(fd);
            ::close(fd);
            if (got == sizeof status && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) failed(program, status);
        });
    }
    return true;
}

bool SpawnDetached(const std::vector<std::string>& argv, int* ended) {
    if (ended != nullptr) *ended = -1;
    if (argv.empty() || argv[0].empty()) return false;
    // Everything the children need is prepared before forking.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);

    // The program reports a failed exec through this pipe; a successful exec closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return false;
    // The watcher writes the program's wait status through this one.
    int status[2] = {-1, -1};
    if (ended != nullptr && ::pipe2(status, O_CLOEXEC) != 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    auto closeStatus = [&] {
        if (status[0] >= 0) ::close(status[0]);
        if (status[1] >= 0) ::close(status[1]);
    };

    pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        closeStatus();
        return false;
    }
    if (child == 0) {
        // Only calls that are safe after a fork of a threaded process from here on.
        ::close(report[0]);
        if (status[0] >= 0) ::close(status[0]);
        ::setsid();
        pid_t grandchild = ::fork();
        if (grandchild < 0) {
            int err = errno;
            (void)!::write(report[1], &err, sizeof err);
            ::_exit(1);
        }
        if (grandchild == 0) {
            pid_t program = 0;
            if (status[1] >= 0) {
                // The watcher: the program is its child. It keeps nothing of ours open
                // while it waits (the display's connection, the instance's lock), only
                // the standard streams and the status pipe, then says how it ended.
                program = ::fork();
                if (program < 0) {
                    int err = errno;
                    (void)!::write(report[1], &err, sizeof err);
                    ::_exit(1);
                }
                if (program > 0) {
                    ::prctl(PR_SET_NAME, kWatcherName);
                    if (::dup2(status[1], 3) < 0) ::_exit(1);
                    ::close_range(4, ~0U, 0);
                    int how = 0;
                    while (::waitpid(program, &how, 0) < 0 && errno == EINTR) {
                    }
                    (void)!::write(3, &how, sizeof how);
                    ::_exit(0);
                }
            }
            int null = ::open("/dev/null", O_RDONLY);
            if (null >= 0) {
                ::dup2(null, STDIN_FILENO);
                if (null != STDIN_FILENO) ::close(null);
            }
            ::execvp(args[0], args.data());
            int err = errno;
            (void)!::write(report[1], &err, sizeof err);
            ::_exit(127);
        }
        // The intermediate child ends at once; the grandchild is adopted by init.
        ::_exit(0);
    }
    ::close(report[1]);
    if (status[1] >= 0) ::close(status[1]);
    int how = 0;
    while (::waitpid(child, &how, 0) < 0 && errno == EINTR) {
    }
    int err = 0;
    size_t got = ReadAll(report[0], &err, sizeof err);
    ::close(report[0]);
    if (got != 0) {
        if (status[0] >= 0) ::close(status[0]);
        return false;
    }
    if (ended != nullptr) *ended = status[0];
    return true;
}

}  // namespace orva::platform
