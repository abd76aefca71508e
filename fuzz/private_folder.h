#pragma once
// The private folder a fuzz target keeps its files in, under $TMPDIR (else /tmp), named
// after the target's kind and the process: "orva_<kind>_fuzz_<pid>_XXXXXX".
//
// A run that ends normally removes its folder at exit. One that the fuzzer ends at once
// (a time-out, a crash, an interrupt, a memory bound: it leaves by _Exit, past every exit
// handler) cannot, and its folder would stay with whatever the input in progress had
// written. So each new folder first removes those of earlier runs whose process is gone.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace orva::fuzz {

inline std::string TempBase() {
    const char* base = std::getenv("TMPDIR");
    return base != nullptr && base[0] != '\0' ? base : "/tmp";
}

// Removes the folders "<prefix><pid>_..." in `base` whose process no longer runs.
inline void RemoveFoldersOfEndedRuns(const std::string& base, const std::string& prefix) {
    DIR* dir = opendir(base.c_str());
    if (dir == nullptr) return;
    while (dirent* e = readdir(dir)) {
        const char* name = e->d_name;
        if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) continue;
        char* end = nullptr;
        const long pid = std::strtol(name + prefix.size(), &end, 10);
        if (pid <= 0 || end == name + prefix.size() || *end != '_') continue;
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        std::error_code ignored;
        std::filesystem::remove_all(base + "/" + name, ignored);
    }
    closedir(dir);
}

// Makes the folder of this process for `kind`; empty when it cannot be made.
inline std::string MakePrivateFolder(const char* kind) {
    const std::string base = TempBase();
    const std::string prefix = std::string("orva_") + kind + "_fuzz_";
    RemoveFoldersOfEndedRuns(base, prefix);
    std::string folder = base + "/" + prefix + std::to_string(getpid()) + "_XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) return std::string();
    return folder;
}

}  // namespace orva::fuzz
