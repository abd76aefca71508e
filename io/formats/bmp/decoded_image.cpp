/*
 * Gives decoders a private temporary raw file for their samples, checks a picture's size against
 * the decode budget and the temporary folder's free space, and builds the BINARY data set that
 * serves that file. BlockWriter lets decoding go on while earlier blocks are written: Acquire
 * hands out a block, Submit queues it, a worker thread writes the queue in order, and Finish waits
 * for the queue to drain. FlipRowsInFile reverses the row order of a file already written.
 */
#include "io/formats/bmp/decoded_image.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "common/error_codes.h"
#include "common/log.h"
#include "common/paths.h"
#include "common/system.h"
#include "io/data_set.h"
#include "io/file_layout.h"
#include "io/input_source.h"
#include "io/service_description.h"

namespace orva {

namespace {

// Every field the decoded file's layout states: sample type, byte order, sign, data
// positions, sizes, axes, channels, frames, sections, scale and zero, and the kind.
constexpr uint64_t kDecodedFlags = 0x1903FF1F;
// Returned when MakeTempFile can make no name; the stream is then never opened.
constexpr int kErrNoDecodedTempFile = -18;

}  // namespace

int OpenDecodedStream(StreamRecord** holder, const char* dataFile) {
    char name[kPathMax];
    name[0] = '\0';
    if (!MakeTempFile(name, nullptr, kDecodedFilePrefix)) return kErrNoDecodedTempFile;
    int r = StreamOpen(holder, kDecodedStreamMode, name, dataFile);
    // The stream unlinks the name once open; when it could not open, do it here.
    if (*holder == nullptr || (*holder)->fd < 0) ::unlink(name);
    return r;
}

DecodeBudget& TheDecodeBudget() {
    static DecodeBudget budget;
    return budget;
}

// The budget is checked before the folder. Example: with pictureBytes 1000000, a 1200 x 900
// picture of 3 bytes a pixel needs 3240000 bytes and gets -3 however much room the folder has. A
// pictureBytes of 0 skips this check.
int CheckDecodedSpace(const char* dataFile, uint64_t bytes) {
    const uint64_t most = TheDecodeBudget().pictureBytes;
    if (most != 0 && bytes > most) {
        LogPrintf("\"%s\": the decoded picture needs %I64u bytes, more than the %I64u a decode may take",
                  dataFile ? dataFile : "", bytes, most);
        return kErrNoSpace;
    }
    const std::string folder = TempFolder();
    uint64_t free = 0;
    // A picture of exactly the free bytes passes.
    if (!DiskFreeSpaceEx(folder.c_str(), &free, nullptr, nullptr) || bytes <= free) return kResultReady;
    LogPrintf("\"%s\": the decoded picture needs %I64u bytes, the temporary folder '%s' has %I64u free",
              dataFile ? dataFile : "", bytes, folder.c_str(), free);
    return kErrNoSpace;
}

int DecodedWriteFailed(const char* dataFile, int error) {
    LogPrintf("\"%s\": can`t write the decoded picture to the temporary folder '%s': %s", dataFile ? dataFile : "",
              TempFolder().c_str(), std::strerror(error));
    return ErrnoToErrorValue(error);
}

int AttachDecodedImage(InputSource* source, const DecodedImage& image, FormatInfo* formatInfo) {
    if (source == nullptr || source->stream == nullptr) return kErrWrong;
    // Only the image and vector bits of image.kind are kept, so no other bit of `kind` reaches the
    // layout's type.
    const uint32_t kind = image.kind & (kTypeImage | kTypeVector);
    const uint32_t type = image.type | kind;
    FileLayout layout;
    layout.tag = MakeFormatTag("BINARY");
    layout.type = type;
    layout.bits = BitsFromType(type);
    layout.channels = image.components;
    layout.sizeX = image.width;
    layout.sizeY = image.height;
    layout.sizeZ = 1;
    layout.frames = 1;
    layout.dataOffset = 0;
    // The data run from offset 0 to the end of the decoded stream, with no header before them.
    layout.dataEnd = source->stream->length;
    layout.flags = kDecodedFlags;

    DataSet* dataSet = DataSet::Create(MakeFormatTag("BINARY"));
    if (dataSet == nullptr) return kErrOutOfMemory;
    source->OpenSequenceFile(0);
    const ServiceDescriptionHooks& hooks = TheServiceDescriptionHooks();
    const char* current = source->CurrentFileName();
    // A description the image brings is copied and wins over the service file the hook would load;
    // a copy that finds no memory leaves the data set without one.
    if (image.service != nullptr)
        dataSet->service = new (std::nothrow) ServiceDescription(*image.service);
    else if (hooks.load && current)
        dataSet->service = hooks.load(current);
    // When the layout is refused, the refusal's own result is returned and the data set released.
    if (!LayoutToDataSet(&layout, dataSet)) {
        const int refused =
            LayoutRefuseDescription(source->name ? source->name->Text() : nullptr, layout.dataEnd, dataSet->service);
        dataSet->Release();
        return refused;
    }
    // The kind bits of the decoded type replace those of the merge.
    dataSet->input.type =
        NormalizeFormatWord(ClearFlagGroups(dataSet->input.type, kTypeImage) | kind);
    dataSet->InputFormatChanged();
    dataSet->flags |= kDecodedFlags;
    if (image.rangeMax > 0.0) {
        // The samples' range in the units the description gives them (a service file may
        // scale them).
        double low = dataSet->zero, high = image.rangeMax * dataSet->scale + dataSet->zero;
        if (high < low) std::swap(low, high);
        dataSet->rangeMin = low;
        dataSet->rangeMax = high;
    }
    DataSetLayout objects;
    // With an information component, the layout objects come from it after it takes the decoded
    // type and bits; otherwise they come from the plain layout.
    if (formatInfo) {
        formatInfo->type = type;
        formatInfo->bits = layout.bits;
        objects = DataSetLayoutFrom(*formatInfo);
        objects.formatInfo = formatInfo;
    } else {
        objects = DataSetLayoutFrom(layout);
    }
    for (const auto& [path, st] : image.readAlso) DataSetKeepReadAlso(dataSet, path, st);
    for (const ServiceDescription* d : image.said)
        if (d != nullptr)
            for (const std::string& text : FsUnreadNotes(*d, *dataSet)) ShowWarning(text.c_str());
    int r = source->AttachDataSet(dataSet, source->stream, &objects);
    // The local reference is dropped whatever the attach returned.
    dataSet->Release();
    return r;
}

// A thread that fails to start throws; the catch leaves ready_ false, which Ready() reports, and
// the destructor then finds nothing to join.
BlockWriter::BlockWriter(StreamRecord* stream, int count) : stream_(stream), count_(count) {
    try {
        thread_ = std::thread(&BlockWriter::Run, this);
        ready_ = true;
    } catch (const std::exception&) {
        ready_ = false;
    }
}

// Run returns only once the queue is empty, so blocks queued before destruction are still handled
// before the join.
BlockWriter::~BlockWriter() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

uint8_t* BlockWriter::Acquire(size_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    try {
        // Blocks are made on demand, at most count_; the deque keeps their addresses fixed while
        // free_ and queued jobs point at them.
        if (free_.empty() && static_cast<int>(blocks_.size()) < count_) {
            blocks_.emplace_back();
            free_.push_back(&blocks_.back());
        }
        // Blocks come back when Run finishes a job; a failure wakes every waiter, which then gets
        // null.
        changed_.wait(lock, [this] { return !free_.empty() || failed_; });
        if (failed_) return nullptr;
        Block* b = free_.back();
        // size is zeroed before the new allocation, so a failed new leaves the block in free_ with
        // no data; a later Acquire grows it again.
        if (b->size < bytes) {
            b->data.reset();
            b->size = 0;
            b->data.reset(new uint8_t[bytes]);
            b->size = bytes;
        }
        free_.pop_back();
        return b->data.get();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// The block is found by its data pointer; a pointer that no block owns is dropped without a job.
void BlockWriter::Submit(uint8_t* block, int64_t offset, size_t bytes) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Block* owner = nullptr;
        for (Block& b : blocks_)
            if (b.data.get() == block) owner = &b;
        if (owner == nullptr) return;
        queue_.push_back({owner, offset, bytes});
    }
    changed_.notify_all();
}

int64_t BlockWriter::Finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    // busy_ covers the job Run has taken off the queue but not yet finished, so an empty queue
    // alone is not enough.
    changed_.wait(lock, [this] { return (queue_.empty() && !busy_) || failed_; });
    return written_;
}

int BlockWriter::Error() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_ ? (error_ ? error_ : EIO) : 0;
}

void BlockWriter::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping with nothing left to write
        const Job job = queue_.front();
        queue_.pop_front();
        // After a failure, jobs are still taken off the queue but not written, so their blocks
        // return to free_.
        busy_ = !failed_;
        lock.unlock();
        bool ok = true;
        int error = 0;
        if (busy_) {
            errno = 0;
            ok = StreamWrite(stream_, job.offset, job.block->data.get(), job.bytes) ==
                 static_cast<int64_t>(job.bytes);
            // A short write that set no error ran out of room.
            if (!ok) error = errno ? errno : ENOSPC;
        }
        lock.lock();
        if (busy_) {
            // written_ grows only over bytes that follow one another from 0. Example: jobs at 0
            // and 4096 of 4096 bytes each give 8192; a first job at 12288 fails with EIO.
            if (ok && job.offset == written_) {
                written_ += static_cast<int64_t>(job.bytes);
            } else {
                failed_ = true;
                error_ = error ? error : EIO;
            }
        }
        busy_ = false;
        free_.push_back(job.block);
        changed_.notify_all();
    }
}

// Rows are swapped in pairs from both ends inward: with 5 rows, 0 and 4 swap, then 1 and 3, and
// row 2 stays. Zero or one row returns true without reading; the first failed read or write
// returns false with the rows swapped so far.
bool FlipRowsInFile(StreamRecord* stream, int64_t rowBytes, int64_t rows) {
    if (stream == nullptr || rowBytes <= 0 || rows < 0) return false;
    if (rows < 2) return true;
    std::vector<char> a, b;
    try {
        a.resize(static_cast<size_t>(rowBytes));
        b.resize(static_cast<size_t>(rowBytes));
    } catch (const std::bad_alloc&) {
        return false;
    }
    const size_t n = static_cast<size_t>(rowBytes);
    for (int64_t top = 0, bottom = rows - 1; top < bottom; ++top, --bottom) {
        if (StreamRead(stream, top * rowBytes, a.data(), n) != rowBytes ||
            StreamRead(stream, bottom * rowBytes, b.data(), n) != rowBytes ||
            StreamWrite(stream, top * rowBytes, b.data(), n) != rowBytes ||
            StreamWrite(stream, bottom * rowBytes, a.data(), n) != rowBytes)
            return false;
    }
    return true;
}

}  // namespace orva
