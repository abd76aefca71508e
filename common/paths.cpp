/*
 * Works on '/'-separated paths held in caller buffers of kPathMax bytes, or in std::string, and
 * makes the temporary and backup files that live beside them. Two helpers find the start of the
 * file name (after the last '/') and the dot of its extension, and most functions here are built
 * on them. Normalise resolves ".", ".." and repeated '/' by hand without touching the disk. Other
 * functions ask the file system through stat, lstat, getcwd, mkstemps and rename. Buffer functions
 * report a result that does not fit as failure and usually leave an empty string rather than a cut
 * path.
 */
#include "common/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace orva {

namespace {

// Offset of the file name (just past the last "/").
size_t NameOffset(const char* path, size_t length) {
    // Walks back to the last '/'; with no '/' the offset is 0. For "a/b.txt" it is 2.
    size_t i = length;
    while (i > 0 && path[i - 1] != '/') --i;
    return i;
}

// Offset of the extension's dot within the file name, or `length` when none.
size_t ExtensionOffset(const char* path, size_t length) {
    // Only dots inside the file name count, so "v1.2/readme" has no extension. A name that starts
    // with its only dot counts wholly as extension (".cfg" gives offset 0).
    size_t name = NameOffset(path, length);
    for (size_t i = length; i > name; --i)
        if (path[i - 1] == '.') return i - 1;
    return length;
}

}  // namespace

char* PathSetExtension(char* path, const char* extension, size_t size) {
    if (path == nullptr || size == 0) return nullptr;
    size_t length = std::strlen(path);
    // The extension replaces everything from the old dot on, and is expected to bring its own dot.
    // With no old extension it is appended.
    size_t keep = ExtensionOffset(path, length);
    size_t extLength = extension ? std::strlen(extension) : 0;
    // Check first, so a path at the limit never loses its old extension silently.
    if (keep + extLength >= size) return nullptr;
    if (extLength) std::memcpy(path + keep, extension, extLength);
    path[keep + extLength] = '\0';
    return path;
}

bool MakeFilePath(char* out, const char* folder, const char* name, const char* extension,
                  bool dotFlag) {
    if (out == nullptr) return false;
    out[0] = '\0';
    if (name == nullptr || name[0] == '\0') return false;
    size_t folderLength = folder ? std::strlen(folder) : 0;
    size_t nameLength = std::strlen(name);
    // A '/' is added only when the folder is non-empty and does not already end in one.
    size_t separator = (folderLength > 0 && folder[folderLength - 1] != '/') ? 1 : 0;
    size_t total = folderLength + separator + nameLength;
    // `out` is taken to hold kPathMax bytes. The name test also guards the sum against wraparound.
    if (nameLength >= kPathMax || total >= kPathMax) return false;
    if (folderLength) std::memcpy(out, folder, folderLength);
    if (separator) out[folderLength] = '/';
    char* namePart = out + folderLength + separator;
    std::memcpy(namePart, name, nameLength);
    out[total] = '\0';
    if (extension != nullptr && extension[0] != '\0') {
        // Only the name's first dot becomes '_'. For "song.v2" this gives "song_v2" + ".txt". For
        // "a.b.c" it gives "a_b.c", whose last dot is then replaced by the extension.
        if (dotFlag) {
            char* dot = std::strchr(namePart, '.');
            if (dot) *dot = '_';
        }
        // On overflow `out` is cleared, so a failed call never leaves a partial path.
        if (PathSetExtension(out, extension, kPathMax) == nullptr) {
            out[0] = '\0';
            return false;
        }
    }
    return true;
}

size_t PathExtensionLength(const char* path) {
    if (path == nullptr) return 0;
    size_t length = std::strlen(path);
    // The length includes the dot: 4 for "a/b.txt", 0 without an extension.
    return length - ExtensionOffset(path, length);
}

size_t PathRemoveExtension(char* path) {
    if (path == nullptr) return 0;
    size_t length = std::strlen(path);
    size_t offset = ExtensionOffset(path, length);
    path[offset] = '\0';
    // Returns the number of characters removed, 0 when there was no extension.
    return length - offset;
}

size_t PathNameLength(const char* path) {
    if (path == nullptr) return 0;
    size_t length = std::strlen(path);
    return length - NameOffset(path, length);
}

int PathNameOffset(const char* path, size_t* length) {
    if (length) *length = 0;
    if (path == nullptr) return -1;
    size_t total = std::strlen(path);
    size_t offset = NameOffset(path, total);
    // Gives -1 for an empty path or one ending in '/'. Both have no name.
    if (offset == total) return -1;
    if (length) *length = total - offset;
    return static_cast<int>(offset);
}

size_t PathNameSplit(const char* path, size_t* extensionLength) {
    if (extensionLength) *extensionLength = 0;
    if (path == nullptr) return 0;
    size_t length = std::strlen(path);
    size_t name = NameOffset(path, length);
    size_t ext = ExtensionOffset(path, length);
    if (extensionLength) *extensionLength = length - ext;
    // Returns the name length without its extension. For "x/song.mid" that is 4, and
    // *extensionLength is 4.
    return ext - name;
}

size_t PathIsAbsoluteFile(const char* path) {
    if (path == nullptr || path[0] != '/') return 0;
    size_t length = std::strlen(path);
    // Returns the length only for a path that starts with '/' and does not end with one. "/"
    // itself gives 0.
    return path[length - 1] == '/' ? 0 : length;
}

bool PathReplaceExtension(char* out, const char* source, const char* extension) {
    if (out == nullptr) return false;
    // A source starting with any of '<', '>', ':' or '|' is refused.
    if (source == nullptr || std::strchr("<>:|", source[0]) != nullptr) {
        // strchr also finds the terminator: an empty source fails too.
        out[0] = '\0';
        return false;
    }
    size_t length = std::strlen(source);
    size_t keep = ExtensionOffset(source, length);
    size_t extLength = extension ? std::strlen(extension) : 0;
    if (keep + extLength >= kPathMax) {
        out[0] = '\0';
        return false;
    }
    // `out` may be `source` itself, in which case the kept part is already in place. memmove also
    // copes with overlapping buffers.
    if (out != source) std::memmove(out, source, keep);
    if (extLength) std::memmove(out + keep, extension, extLength);
    out[keep + extLength] = '\0';
    return true;
}

bool MakeRelatedPath(char* out, const char* base, const char* tail, const char* extension) {
    if (out == nullptr) return false;
    std::string related = tail != nullptr ? tail : "";
    // With no base the result is just tail + extension.
    if (base == nullptr || base[0] == '\0') {
        if (extension != nullptr) related += extension;
        if (related.size() >= kPathMax) {
            out[0] = '\0';
            return false;
        }
        std::memcpy(out, related.c_str(), related.size() + 1);
        return true;
    }
    // With no extension of its own, the related path keeps the base's extension. Base "song.mid"
    // with tail "_notes" gives "song_notes.mid". With ".txt" it gives "song_notes.txt".
    if (extension != nullptr && extension[0] != '\0') {
        related += extension;
    } else {
        const size_t length = std::strlen(base);
        related.append(base + ExtensionOffset(base, length), base + length);
    }
    return PathReplaceExtension(out, base, related.c_str());
}

int PathMarkExtension(char* path, char character, size_t size) {
    if (path == nullptr) return 0;
    size_t length = std::strlen(path);
    size_t dot = ExtensionOffset(path, length);
    if (dot == length) return 0;
    // Refuse rather than cut the extension when one more byte does not fit.
    if (length + 2 > size) return -1;
    // Shifts the extension, terminator included, one place right and puts the character after the
    // dot. "a.txt" with '~' gives "a.~txt" and returns 5, the new extension length.
    std::memmove(path + dot + 1, path + dot, length - dot + 1);
    path[dot + 1] = character;
    return static_cast<int>(length + 1 - dot);
}

size_t PathFolder(char* out, const char* path) {
    if (out == nullptr) return 0;
    // With a null path the folder is cut from `out` in place.
    const char* source = path ? path : out;
    size_t length = std::strlen(source);
    size_t folder = NameOffset(source, length);
    if (folder >= kPathMax) folder = 0;  // cannot happen for a path that fits
    // The folder keeps its trailing '/': "a/b" gives "a/" and returns 2. A path without '/' gives
    // "".
    if (out != source) std::memcpy(out, source, folder);
    out[folder] = '\0';
    return folder;
}

bool PathFolderDup(std::string* holder, const char* path) {
    if (holder == nullptr || path == nullptr) return false;
    size_t folder = NameOffset(path, std::strlen(path));
    // False when the path has no folder part.
    if (folder == 0) return false;
    holder->assign(path, folder);
    return true;
}

namespace {

// Joins `path` to `base` (absolute) and resolves ".", ".." and repeated "/".
// A trailing "/" of the path is kept.
std::string Normalise(const std::string& base, const char* path) {
    // For base "/home/u" and path "../x/./y/", the pieces leave "/home/x/y/". A ".." at the root
    // is dropped, and an empty result becomes "/".
    std::string joined = path[0] == '/' ? std::string(path) : base + "/" + path;
    bool trailing = joined.size() > 1 && joined.back() == '/';
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < joined.size()) {
        size_t j = joined.find('/', i);
        if (j == std::string::npos) j = joined.size();
        std::string piece = joined.substr(i, j - i);
        if (piece == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!piece.empty() && piece != ".") {
            parts.push_back(piece);
        }
        i = j + 1;
    }
    std::string result;
    for (const std::string& piece : parts) result += "/" + piece;
    if (result.empty()) return "/";
    if (trailing) result += '/';
    return result;
}

}  // namespace

std::string PlainPath(const std::string& base, const std::string& path) {
    // An empty base counts as "/". A trailing '/' is removed unless the result is "/" alone.
    std::string plain = Normalise(base.empty() ? std::string("/") : base, path.c_str());
    if (plain.size() > 1 && plain.back() == '/') plain.pop_back();
    return plain;
}

size_t FullPathName(char* out, const char* path, size_t size) {
    if (path == nullptr || path[0] == '\0') return 0;
    std::string full;
    // An absolute file path is taken as it is, without normalising.
    if (PathIsAbsoluteFile(path)) {
        full = path;
    } else {
        std::string base = "/";
        // A path starting with '/' but ending with one is normalised against "/". Only relative
        // paths need the working folder.
        if (path[0] != '/') {
            std::vector<char> cwd(kPathMax);
            if (::getcwd(cwd.data(), cwd.size()) == nullptr) return 0;
            base = cwd.data();
        }
        full = Normalise(base, path);
    }
    // When the result does not fit, or `out` is null, returns the size needed including the
    // terminator. Otherwise returns the length without it. Callers tell the two apart by comparing
    // with `size`.
    if (out == nullptr || full.size() + 1 > size) return full.size() + 1;
    std::memcpy(out, full.c_str(), full.size() + 1);
    return full.size();
}

bool ResolveFolder(char* path, size_t size) {
    if (path == nullptr || path[0] == '\0' || size < kPathMax) return false;
    // A relative path is replaced in place by its full form, even when it then turns out not to be
    // a folder.
    if (path[0] != '/') {
        char full[kPathMax];
        size_t n = FullPathName(full, path, sizeof full);
        if (n == 0 || n >= sizeof full) return false;
        std::memcpy(path, full, n + 1);
    }
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const char* path) {
    if (path == nullptr || path[0] == '\0') return false;
    struct stat st;
    // stat follows links, so a link to a regular file counts.
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Returns an empty string for a regular file. Otherwise returns a reason meant to be shown to the
// user.
std::string WhyNoFile(const char* path) {
    if (path == nullptr || path[0] == '\0') return "no file named";
    if (std::strlen(path) >= kPathMax) return "the path is longer than " + std::to_string(kPathMax - 1) + " characters";
    struct stat st;
    if (::stat(path, &st) == 0) {
        if (S_ISREG(st.st_mode)) return std::string();
        if (S_ISDIR(st.st_mode)) return "a folder, not a file";
        if (S_ISFIFO(st.st_mode)) return "a FIFO, not a file";
        if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device, not a file";
        if (S_ISSOCK(st.st_mode)) return "a socket, not a file";
        return "not a file";
    }
    const int error = errno;
    struct stat link;
    // stat fails with ENOENT on a link whose target is gone, while lstat still finds the link
    // itself.
    if (error == ENOENT && ::lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) return "the link points to nothing";
    switch (error) {
        case ENOENT: return "no such file";
        case ENOTDIR: return "a part of its path is not a folder";
        case ENAMETOOLONG: return "the path or a name in it is too long";
        case EACCES: return "a folder of its path cannot be searched (permission denied)";
        case ELOOP: return "its links lead round in a loop";
        default: return std::strerror(error);
    }
}

std::string QuotedPath(const std::string& path, size_t keep) {
    // Paths of at most `keep` bytes, and keeps below 8, are quoted whole.
    if (path.size() <= keep || keep < 8) return "'" + path + "'";
    // The end names the file: a third of the room goes to it. Cuts fall between the
    // characters of UTF-8, never inside one.
    size_t tail = path.size() - keep / 3, head = keep - keep / 3;
    while (head > 0 && (static_cast<unsigned char>(path[head]) & 0xC0) == 0x80) --head;
    while (tail < path.size() && (static_cast<unsigned char>(path[tail]) & 0xC0) == 0x80) ++tail;
    // For 100 bytes with keep 30, this shows the first 20 bytes, "...", the last 10, and "(100
    // characters)". The count is in bytes.
    return "'" + path.substr(0, head) + "..." + path.substr(tail) + "' (" + std::to_string(path.size()) + " characters)";
}

std::string TempFolder() {
    const char* dir = std::getenv("TMPDIR");
    if (dir != nullptr && dir[0] != '\0') return dir;
    return "/tmp";
}

namespace {

// Creates "<folder>/<prefix>XXXXXX.tmp"; the name goes to out. False when it
// does not fit or cannot be created.
bool CreateTempIn(char* out, std::string folder, const std::string& prefix) {
    if (folder.empty()) folder.push_back('.');  // (assigning "." trips a false -Wrestrict in GCC 12 -O3)
    if (folder.back() != '/') folder += '/';
    // mkstemps replaces the six X's and leaves the 4-character ".tmp" suffix. The file is created
    // and closed, so it stays on disk, empty.
    std::string name = folder + prefix + "XXXXXX.tmp";
    if (name.size() >= kPathMax) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    int fd = ::mkstemps(buffer.data(), 4);
    if (fd < 0) return false;
    ::close(fd);
    // `out` is taken to hold kPathMax bytes. The length test above ensures the name fits.
    std::memcpy(out, buffer.data(), buffer.size());
    return true;
}

}  // namespace

unsigned ReplacementFileMode(const char* target) {
    struct stat st;
    // An existing target gives its own permission bits, setuid, setgid and sticky included.
    if (target != nullptr && target[0] != '\0' && ::stat(target, &st) == 0) return st.st_mode & 07777;
    // The umask can only be read by setting it; /proc tells it without a window in
    // which another thread would create files under a different one.
    mode_t mask = 0;
    bool known = false;
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (!known && std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "Umask:", 6) == 0) {
                // The "Umask:" value is read as octal, for example 0022.
                mask = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8));
                known = true;
            }
        std::fclose(f);
    }
    if (!known) {
        mask = ::umask(022);
        ::umask(mask);
    }
    // With umask 022 the result is 0644.
    return 0666u & ~static_cast<unsigned>(mask);
}

bool MakeTempFile(char* out, const char* path, const char* prefix) {
    if (out == nullptr) return false;
    // The prefix is cut to three characters so that it stays short in the template.
    std::string pre = prefix ? std::string(prefix).substr(0, 3) : std::string("tmp");
    bool haveTarget = path != nullptr && path[0] != '\0';
    if (haveTarget) {
        size_t outLength = std::strlen(out);
        size_t name = NameOffset(out, outLength);
        if (name < outLength) pre.assign(out + name, std::min<size_t>(3, outLength - name));
    }
    // Keep the template free of "/" (cannot happen from a file name) and non-empty.
    if (pre.empty()) pre = "tmp";
    // First tries the target's folder, then TMPDIR or "/tmp".
    if (haveTarget) {
        size_t folder = NameOffset(path, std::strlen(path));
        if (CreateTempIn(out, std::string(path, folder), pre)) return true;
    }
    if (CreateTempIn(out, TempFolder(), pre)) return true;
    out[0] = '\0';
    return false;
}

bool MakeTempFileBeside(char* out, const char* path, const char* prefix) {
    if (out == nullptr) return false;
    const std::string pre = prefix != nullptr && prefix[0] != '\0' ? std::string(prefix).substr(0, 3) : "tmp";
    const size_t folder = path != nullptr ? NameOffset(path, std::strlen(path)) : 0;
    // There is no fallback folder here. With no folder part in the path, CreateTempIn uses "./".
    if (CreateTempIn(out, std::string(path != nullptr ? path : "", folder), pre)) return true;
    const int error = errno;
    out[0] = '\0';
    // errno keeps the cause of the failure, or EIO when none was set.
    errno = error != 0 ? error : EIO;
    return false;
}

namespace {

bool Exists(const std::string& path) {
    struct stat st;
    // lstat makes a dangling link count as existing, so it is never taken as a free backup name.
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

bool MakeBackupFile(const char* path, size_t size) {
    // Nothing to back up counts as success, as does a file that does not exist.
    if (path == nullptr || path[0] == '\0') return true;
    if (size > kPathMax) size = kPathMax;
    size_t length = std::strlen(path);
    if (length + 3 > size) return false;
    size_t room = size - 1 - length;  // bytes left for the suffix
    // The suffix is cut to the room left. With room 2 it is ".b", with room 3 ".ba".
    std::string backup = std::string(path) + std::string(".bak").substr(0, std::min<size_t>(4, room));
    if (!Exists(path)) return true;
    // rename replaces an older backup atomically.
    return ::rename(path, backup.c_str()) == 0;
}

bool MakeNumberedBackup(const char* path, char* out, bool replace) {
    if (out) out[0] = '\0';
    if (path == nullptr || path[0] == '\0') return false;
    std::string base = path;
    size_t nameOffset = NameOffset(path, base.size());
    const size_t limit = kPathMax - 1;
    // Room for ".bak": shorten the file name when needed (keep at least one character).
    auto shortened = [&](size_t suffix) -> std::string {
        // Cuts the end of the path so that the suffix fits within kPathMax - 1. It refuses when
        // that would remove the whole file name.
        if (base.size() + suffix <= limit) return base;
        size_t cut = base.size() + suffix - limit;
        if (base.size() - nameOffset <= cut) return std::string();
        return base.substr(0, base.size() - cut);
    };
    std::string stem = shortened(4);
    if (stem.empty()) return false;
    std::string target = stem + ".bak";
    // When ".bak" is taken and may not be replaced, numbered names are tried. Up to four digits
    // fit the free room, so a short "song.mid" tries "song.mid.bak0" through "song.mid.bak9999"
    // and uses the first free one.
    if (Exists(target) && !replace) {
        size_t freeChars = limit - std::min(limit, stem.size() + 4);
        size_t digits = std::min<size_t>(4, std::max<size_t>(1, freeChars));
        stem = shortened(4 + digits);
        if (stem.empty()) return false;
        unsigned count = 1;
        for (size_t i = 0; i < digits; ++i) count *= 10;
        target.clear();
        for (unsigned n = 0; n < count; ++n) {
            std::string candidate = stem + ".bak" + std::to_string(n);
            if (!Exists(candidate)) {
                target = candidate;
                break;
            }
        }
        if (target.empty()) return false;
    }
    if (::rename(path, target.c_str()) != 0) return false;
    // `out` receives the backup's name and is taken to hold kPathMax bytes.
    if (out) std::memcpy(out, target.c_str(), target.size() + 1);
    return true;
}

}  // namespace orva
