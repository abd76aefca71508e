#pragma once
// Reads a text file line by line through one buffer (no copy per line, no system call per
// line) that grows with the file up to a large block: a short file costs what it holds. A
// line longer than the limit is reported as such with its start, and the rest of it is
// consumed: it never comes back as a second line.
#include <cstddef>
#include <memory>

namespace orva {

class LineReader {
public:
    // `fd` stays the caller's.
    LineReader(int fd, size_t limit);
    bool Ready() const { return buffer_ != nullptr; }
    // 1: *line (NUL-terminated, without "\n" and a final "\r") and *length are set, and
    // *tooLong tells whether the line passed the limit (its text then holds at least the
    // first `limit` bytes); 0: end of the file; -1: read failure. A UTF-8 byte-order mark
    // that editors put before the first line is not part of it.
    int Next(char** line, size_t* length, bool* tooLong);
    // Reads no more than `bytes` of the file: what a file that grows while it is read (a
    // log, the table's own report) holds beyond them is not read.
    void LimitBytes(long long bytes) { remaining_ = bytes < 0 ? 0 : bytes; }

private:
    int NextLine(char** line, size_t* length, bool* tooLong);
    // Makes the buffer `size` bytes, keeping what it holds; false when memory is short.
    bool Grow(size_t size);
    int fd_;
    size_t limit_;
    std::unique_ptr<char[]> buffer_;  // size_ bytes and the NUL after a last line
    size_t size_ = 0;
    size_t capacity_ = 0;  // the largest the buffer grows to
    bool filled_ = false;  // the last read filled the buffer: the file is larger
    size_t begin_ = 0, scan_ = 0, end_ = 0;
    bool eof_ = false;
    bool skipping_ = false;  // inside the dropped rest of a too long line
    bool atStart_ = true;    // the next line is the file's first
    long long remaining_ = -1;  // bytes left to read; -1: the whole file
};

}  // namespace orva
