#include "io/formats/text/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace orva {

namespace {
constexpr size_t kReadBlock = 1 << 20;
constexpr size_t kFirstBlock = 1 << 14;
}

LineReader::LineReader(int fd, size_t limit) : fd_(fd), limit_(limit) {
    capacity_ = kReadBlock > 2 * limit ? kReadBlock : 2 * limit;
    // Never less than twice the limit: a line cut at the buffer's end holds the limit.
    Grow(kFirstBlock > 2 * limit ? kFirstBlock : 2 * limit);
}

bool LineReader::Grow(size_t size) {
    std::unique_ptr<char[]> bigger(new (std::nothrow) char[size + 1]);
    if (bigger == nullptr) return false;
    if (end_ > 0) std::memcpy(bigger.get(), buffer_.get(), end_);
    buffer_ = std::move(bigger);
    size_ = size;
    return true;
}

int LineReader::Next(char** line, size_t* length, bool* tooLong) {
    const int r = NextLine(line, length, tooLong);
    if (r == 1 && atStart_ && *length >= 3 && std::memcmp(*line, "\xEF\xBB\xBF", 3) == 0) {
        *line += 3;
        *length -= 3;
        // A line cut at the buffer's end stays too long whatever the mark took off it.
        if (*tooLong && !skipping_) *tooLong = *length > limit_;
    }
    if (r == 1) atStart_ = false;
    return r;
}

int LineReader::NextLine(char** line, size_t* length, bool* tooLong) {
    if (buffer_ == nullptr) return -1;
    for (;;) {
        char* b = buffer_.get();
        char* nl = scan_ < end_ ? static_cast<char*>(std::memchr(b + scan_, '\n', end_ - scan_)) : nullptr;
        if (skipping_) {
            // The rest of a line that was too long for the buffer is dropped.
            begin_ = scan_ = nl ? static_cast<size_t>(nl - b) + 1 : end_;
            if (nl) skipping_ = false;
            if (eof_ && begin_ == end_) return 0;
            if (nl) continue;
        } else if (nl != nullptr || (eof_ && begin_ < end_)) {
            const size_t stop = nl ? static_cast<size_t>(nl - b) : end_;
            size_t n = stop - begin_;
            b[stop] = '\0';
            if (n > 0 && b[stop - 1] == '\r') {  // Windows line ends
                --n;
                b[begin_ + n] = '\0';
            }
            *line = b + begin_;
            *length = n;
            *tooLong = n > limit_;
            begin_ = nl ? stop + 1 : end_;
            scan_ = begin_;
            return 1;
        } else if (eof_) {
            return 0;
        }
        if (begin_ > 0) {
            std::memmove(b, b + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        scan_ = end_;
        // A file that filled the buffer, or a line that fills it, is read in larger blocks,
        // up to the largest.
        if ((filled_ || end_ == size_) && size_ < capacity_ && Grow(2 * size_ < capacity_ ? 2 * size_ : capacity_))
            b = buffer_.get();
        if (end_ == size_) {
            // A line longer than the whole buffer (or than memory lets it grow to): its start
            // comes back now, the rest of it is skipped on the next call.
            b[limit_ + 1] = '\0';
            *line = b;
            *length = limit_ + 1;
            *tooLong = true;
            skipping_ = true;
            begin_ = scan_ = end_;
            return 1;
        }
        size_t room = size_ - end_;
        if (remaining_ >= 0 && static_cast<unsigned long long>(remaining_) < room) room = static_cast<size_t>(remaining_);
        ssize_t got = 0;
        if (room > 0) {
            do {
                got = ::read(fd_, b + end_, room);
            } while (got < 0 && errno == EINTR);
        }
        if (got < 0) return -1;
        filled_ = static_cast<size_t>(got) == size_ - end_;
        if (remaining_ >= 0) remaining_ -= got;
        if (got == 0)
            eof_ = true;
        else
            end_ += static_cast<size_t>(got);
    }
}

}  // namespace orva
