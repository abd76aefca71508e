#pragma once
// Starting a viewer on a file (the log, help pages, links) in a process of its own.
#include <functional>
#include <string>
#include <vector>

namespace orva::platform {

// How a viewer that was started ended, when it did not end well: the program's name and
// its wait status (an exit code other than 0, or a signal).
using ViewerFailed = std::function<void(const std::string& program, int status)>;

// Starts a viewer on the file without waiting for it: the user's $VISUAL (else $EDITOR)
// in a terminal titled by the file (x-terminal-emulator -T file -e) when one is set and a
// display is there, else xdg-open. True when the viewer process started. With `failed`,
// the main loop learns when the viewer ends, and `failed` runs there when it ended badly
// (xdg-open that finds no program for the file ends with 3).
bool OpenViewer(const std::string& file, ViewerFailed failed = {});

// The reason a viewer's wait status gives: "ended with status 3", "was ended by signal 9".
std::string ViewerEndText(int status);

// The words OpenViewer runs for the given environment values (null or empty = unset).
// The editor value may hold arguments of its own; it is split by the shell, while the
// file is handed over as one word and never interpreted.
std::vector<std::string> ViewerCommand(const std::string& file, const char* visual,
                                       const char* editor, const char* display);

// Runs argv[0] (searched in PATH) with the given words in a detached process: it is
// started through a double fork in a session of its own, so nothing waits for it and it
// never stays a zombie. True when the program was started (its exec succeeded). With
// `ended`, a small watcher (holding none of this process's descriptors) waits for the
// program and writes its wait status (an int) to the pipe whose reading end *ended gets
// (-1 when the program did not start).
bool SpawnDetached(const std::vector<std::string>& argv, int* ended = nullptr);
// The name the watcher goes by (/proc/PID/comm): a copy of this program that is no start of it.
constexpr char kWatcherName[] = "viewer watcher";

}  // namespace orva::platform
