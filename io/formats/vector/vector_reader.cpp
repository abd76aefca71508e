/*
 * Reads a chunked binary vector file from an input source and attaches one data set per usable
 * header block. ReadSource opens the stream, checks the magic and calls VectorFileLoad until a
 * load fails to move the position. Each load reads one chunk header and runs Walk, which passes
 * over chunks until a typed "HCBN" header block, then ReadFrames collects frame entries and the
 * record chunks nested in them into r->frames and r->records. AttachRecords turns those into a
 * DataSet with a SectionFrameTable. Position, result and the offered/attached counters on the
 * reader carry over between loads. OldVectorOpen separately describes a file with a 2-byte header
 * as one row of 16-bit samples.
 */
#include "io/formats/vector/vector_reader.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

#include "common/error_codes.h"
#include "common/log.h"
#include "io/data_set.h"
#include "io/formats/binary/raw_reader.h"
#include "io/input_source.h"
#include "io/stream.h"

namespace orva {

namespace {

// Positive, so every caller, which only tests for a negative code, treats it as a normal stop.
constexpr int kWalkEnded = 2;  // the walk stopped without an error

// Compares exactly four bytes, so the tag needs no terminator, but `text` must hold at least four
// characters.
bool TagIs(const char tag[4], const char* text) { return std::memcmp(tag, text, 4) == 0; }

// Little-endian regardless of host byte order: bytes 01 02 00 00 give 0x0201 = 513.
uint32_t Le32(const uint8_t* b) {
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}
// The low word comes from bytes 0..3 and the high word from bytes 4..7.
uint64_t Le64(const uint8_t* b) { return Le32(b) | static_cast<uint64_t>(Le32(b + 4)) << 32; }
double LeDouble(const uint8_t* b) {
    const uint64_t u = Le64(b);
    double d;
    // Copies the 64 bits into the double instead of casting pointers.
    std::memcpy(&d, &u, sizeof d);
    return d;
}

// Reads n bytes at the reader's position and moves past them; false when they do
// not lie within the file or the read comes back short.
bool ReadHere(VectorReader* r, void* buffer, int64_t n) {
    // Written as a subtraction so position + n cannot overflow; a negative position is refused.
    if (r->position < 0 || n > r->length - r->position) return false;
    // On a short read the position stays where it was.
    if (StreamRead(r->stream, r->position, buffer, static_cast<size_t>(n)) != n) return false;
    r->position += n;
    return true;
}

// Moves the position by n bytes; false (a failed seek) when that leaves the file.
bool SkipHere(VectorReader* r, uint64_t n) {
    // A skip that ends exactly at the end of the file is allowed; it leaves no header available,
    // which ends the walk.
    if (n > static_cast<uint64_t>(r->length - r->position)) return false;
    r->position += static_cast<int64_t>(n);
    return true;
}

bool HeaderAvailable(const VectorReader* r) { return r->length - r->position >= kVectorChunkHeader; }

// One chunk header at the position: 2, -6 (not readable) or -23 (out of its limits).
int ReadChunkHeader(VectorReader* r, VectorChunkHeader* h) {
    uint8_t b[kVectorChunkHeader];
    // The start is recorded before reading so callers can find the chunk's end as start + size,
    // and Walk can rewind to it.
    h->start = r->position;
    // Layout: four tag bytes, size at offset 4, count at 8, and a signed fourth field at 12.
    if (!ReadHere(r, b, kVectorChunkHeader)) return kErrIo;
    std::memcpy(h->tag, b, 4);
    h->size = Le32(b + 4);
    h->count = Le32(b + 8);
    h->fourth = static_cast<int32_t>(Le32(b + 12));
    if (h->size < kVectorChunkMin || h->size > kVectorChunkMax || h->count > kVectorCountMax ||
        h->fourth < 0)
        return kErrCorrupt;
    return kResultReady;
}

// For example 13 becomes 16, 16 stays 16 and 0 stays 0.
uint64_t RoundUp8(uint64_t n) { return (n + 7) & ~uint64_t{7}; }

// Record kinds by the sub-header's tag.
enum class RecordKind { kCounts, kSizes, kOther };

// The record sub-header after a record chunk's header: its kind and payload size.
// "RVALUE2D" has a 64-bit payload size (the position ends 32 bytes into the chunk);
// every other tag a 32-bit one (24 bytes into the chunk).
int ReadRecordSubHeader(VectorReader* r, RecordKind* kind, uint64_t* payload) {
    uint8_t b[16];
    // The first eight bytes are either the whole "RVALUE2D" tag, or a 4-byte tag followed by a
    // 32-bit payload size.
    if (!ReadHere(r, b, 8)) return kErrIo;
    if (std::memcmp(b, "RVALUE2D", 8) == 0) {
        if (!ReadHere(r, b + 8, 8)) return kErrIo;
        *kind = RecordKind::kSizes;
        *payload = Le64(b + 8);
    } else {
        *kind = std::memcmp(b, "TAV2", 4) == 0 ? RecordKind::kCounts : RecordKind::kOther;
        *payload = Le32(b + 4);
    }
    return kResultReady;
}

// Chunks smaller than this cannot hold their own sub-header, and SkipRecord rejects them.
uint32_t SubHeaderEnd(RecordKind kind) { return kind == RecordKind::kSizes ? 32 : 24; }

// Moves past a record chunk whose sub-header was read: its header bytes, then its
// payload rounded up to 8 bytes.
int SkipRecord(VectorReader* r, const VectorChunkHeader& n, RecordKind kind, uint64_t payload) {
    // Example: a chunk starting at 100 with size 40, read to 124, has its end at 140; the skip is
    // 16 + RoundUp8(13) = 32, landing at 156.
    if (n.size < SubHeaderEnd(kind)) return kErrCorrupt;
    // Bounding the payload by the file length keeps the rounding and the addition below from
    // overflowing.
    if (payload > static_cast<uint64_t>(r->length)) return kErrIo;
    const int64_t end = n.start + n.size;
    // A sub-header read past the chunk's declared end means its size does not fit its contents.
    if (end < r->position) return kErrCorrupt;
    if (!SkipHere(r, static_cast<uint64_t>(end - r->position) + RoundUp8(payload))) return kErrIo;
    return kResultReady;
}

// Passes over `count` nested chunks. A nested chunk that is no record chunk ends the
// run and comes back in *pending (with *hasPending set).
int PassNested(VectorReader* r, uint32_t count, VectorChunkHeader* pending, bool* hasPending) {
    *hasPending = false;
    for (uint32_t i = 0; i < count; ++i) {
        // Running out of file before `count` chunks is a quiet stop, not an error.
        if (!HeaderAvailable(r)) return kWalkEnded;
        VectorChunkHeader n;
        int c = ReadChunkHeader(r, &n);
        if (c < 0) return c;
        // Record chunks are recognised only by a first tag byte of 'F'.
        if (n.tag[0] != 'F') {
            *pending = n;
            *hasPending = true;
            return kWalkEnded;
        }
        RecordKind kind;
        uint64_t payload = 0;
        c = ReadRecordSubHeader(r, &kind, &payload);
        // Both sub-header and skip errors end the run with their code.
        if (c >= 0) c = SkipRecord(r, n, kind, payload);
        if (c < 0) return c;
    }
    return kWalkEnded;
}

// The element bytes of the header's type.
uint32_t HeaderElementBytes(const VectorReader* r) {
    return FormatElementSize(VectorElementType(r->header.typeFlags));
}

// One accepted record chunk (its sub-header read): the section is added to the last
// frame entry.
int HandleRecord(VectorReader* r, const VectorChunkHeader& n, RecordKind kind, uint64_t payload) {
    // x is the column count and y the row count; the counts kind stores them as signed 32-bit
    // values, the sizes kind as 64-bit values.
    int64_t x = 0, y = 0;
    uint8_t b[16];
    if (kind == RecordKind::kCounts) {
        // 16 header bytes, 8 sub-header bytes and 8 count bytes make 32.
        if (n.size < 32) return kErrCorrupt;
        if (!ReadHere(r, b, 8)) return kErrIo;
        x = static_cast<int32_t>(Le32(b));
        y = static_cast<int32_t>(Le32(b + 4));
    } else {
        // The two 64-bit sizes end 48 bytes into the chunk.
        if (n.size < 48) return kErrCorrupt;
        if (!ReadHere(r, b, 16)) return kErrIo;
        x = static_cast<int64_t>(Le64(b));
        y = static_cast<int64_t>(Le64(b + 8));
    }
    // Rows of no samples are not rows: a record without columns has at most one.
    if (x < 0 || y < 0 || (x == 0 && y > 1)) return kErrCorrupt;
    // The payload starts at the chunk's declared end, not at the current position: a chunk at 200
    // with size 48 has its payload at 248.
    const int64_t begin = n.start + n.size;
    // Written as a subtraction so begin + payload cannot overflow.
    if (begin > r->length || payload > static_cast<uint64_t>(r->length - begin)) return kErrCorrupt;
    // The samples the sizes announce must lie inside the payload.
    const uint64_t rows = y > 0 ? static_cast<uint64_t>(y) : 1;
    uint64_t bytes = 0;
    // The compiler builtin returns true on overflow, and an overflowing size is refused as
    // corrupt.
    if (__builtin_mul_overflow(static_cast<uint64_t>(x), rows, &bytes) ||
        __builtin_mul_overflow(bytes, static_cast<uint64_t>(HeaderElementBytes(r)), &bytes) ||
        bytes > payload)
        return kErrCorrupt;
    // The record cap is reported in the same way as a failed allocation.
    if (r->records.size() >= kVectorRecordLimit) return kErrOutOfMemory;
    try {
        VectorRecord rec;
        rec.sizeX = x;
        rec.sizeY = y;
        rec.sizeZ = 1;
        rec.begin = begin;
        rec.end = begin + static_cast<int64_t>(payload);
        rec.headerBytes = n.size;
        r->records.push_back(rec);
    } catch (const std::bad_alloc&) {
        return kErrOutOfMemory;
    }
    // A frame entry always exists here, because ReadFrames, the only caller, pushes one before
    // reading its records.
    ++r->frames.back().sectionCount;
    const uint64_t past = RoundUp8(payload);
    // Clamped to the file end: payload 13 at 248 moves to 264, unless the file ends sooner.
    r->position = past > static_cast<uint64_t>(r->length - begin) ? r->length
                                                                  : begin + static_cast<int64_t>(past);
    return kResultReady;
}

// The frame chunks that follow a header block, starting with `h` (its header read).
// On return *current holds the chunk header that ended the frames (hasCurrent).
int ReadFrames(VectorReader* r, VectorChunkHeader h, VectorChunkHeader* current, bool* hasCurrent) {
    *hasCurrent = false;
    for (;;) {
        // The frame cap is reported in the same way as a failed allocation.
        if (r->frames.size() >= kVectorRecordLimit) return kErrOutOfMemory;
        try {
            // A new entry has no sections yet and remembers the index its records will start at.
            r->frames.push_back({0, static_cast<uint32_t>(r->records.size())});
        } catch (const std::bad_alloc&) {
            return kErrOutOfMemory;
        }
        // The frame chunk's own header is already read, so only the rest of its body is skipped.
        if (!SkipHere(r, h.size - kVectorChunkHeader)) return kErrIo;
        VectorChunkHeader pending;
        bool hasPending = false;
        // Only frames whose tag matches r->frameTag have their records read; other frame chunks
        // have their nested chunks passed over.
        if (TagIs(h.tag, r->frameTag) && h.count != 0) {
            for (uint32_t i = 0; i < h.count; ++i) {
                // Running out of file ends this frame quietly.
                if (!HeaderAvailable(r)) break;
                VectorChunkHeader n;
                int c = ReadChunkHeader(r, &n);
                if (c < 0) return c;
                if (n.tag[0] != 'F') {
                    pending = n;
                    hasPending = true;
                    break;
                }
                // A record inside a frame may not nest chunks or carry a nonzero fourth field; one
                // that does stops the whole load.
                if (n.count != 0 || n.fourth != 0) return kErrUnsupported2;
                RecordKind kind;
                uint64_t payload = 0;
                c = ReadRecordSubHeader(r, &kind, &payload);
                if (c < 0) return c;
                // Records of another kind, and empty ones, add no section.
                if (payload != 0 && kind != RecordKind::kOther)
                    c = HandleRecord(r, n, kind, payload);
                else
                    c = SkipRecord(r, n, kind, payload);
                if (c < 0) return c;
            }
        } else {
            const int c = PassNested(r, h.count, &pending, &hasPending);
            if (c < 0) return c;
        }
        // A frame without sections is dropped, so frames only lists frames with at least one
        // record; no records were added for it, so later start indexes still match.
        if (r->frames.back().sectionCount == 0) r->frames.pop_back();
        // When the nested loop stopped without leaving a chunk behind, the next top-level chunk
        // header is read here.
        if (!hasPending) {
            if (!HeaderAvailable(r)) return kWalkEnded;
            const int c = ReadChunkHeader(r, &pending);
            if (c < 0) return c;
        }
        // Any chunk not starting with 'O' ends the run of frames and goes back to Walk.
        if (pending.tag[0] != 'O') {
            *current = pending;
            *hasCurrent = true;
            return kWalkEnded;
        }
        // Another frame chunk: the loop continues with it as `h`.
        h = pending;
    }
}

// The chunk walk from r->chunk (its header read). Ends once frames were read, at the
// end of the file, or with an error code.
int Walk(VectorReader* r) {
    // r->chunk was read by VectorFileLoad before the walk.
    VectorChunkHeader h = r->chunk;
    for (;;) {
        VectorChunkHeader pending;
        bool hasPending = false;
        // An "HCBN" chunk smaller than the minimum falls through to the generic skip at the end.
        if (TagIs(h.tag, "HCBN") && h.size >= kVectorHeaderChunkMin) {
            uint8_t b[56];
            // 56 bytes follow the chunk header: six 32-bit words, then four doubles at offsets 24,
            // 32, 40 and 48.
            if (!ReadHere(r, b, sizeof b)) return kErrIo;
            // Whatever the chunk holds beyond its minimum size is skipped unread.
            if (!SkipHere(r, h.size - kVectorHeaderChunkMin)) return kErrIo;
            VectorHeaderBlock block;
            block.dimensions = static_cast<int32_t>(Le32(b));
            block.description = Le32(b + 4);
            block.typeFlags = Le32(b + 8);
            block.bits = Le32(b + 12);
            block.channels = Le32(b + 16);
            block.unused = Le32(b + 20);
            block.firstScale = LeDouble(b + 24);
            block.firstZero = LeDouble(b + 32);
            block.valueScale = LeDouble(b + 40);
            block.valueZero = LeDouble(b + 48);
            // A header with none of the type flags is not kept; its nested chunks are passed over.
            if ((block.typeFlags & kVectorTypeFlags) == 0) {
                const int c = PassNested(r, h.count, &pending, &hasPending);
                if (c < 0) return c;
            } else {
                // A typed header replaces any earlier one, and haveHeader lets the load succeed.
                r->header = block;
                r->haveHeader = true;
                if (!HeaderAvailable(r)) return kWalkEnded;
                VectorChunkHeader next;
                int c = ReadChunkHeader(r, &next);
                if (c < 0) return c;
                // Frames are read only when the header's fourth field is nonzero and the next
                // chunk starts with 'O'; otherwise that chunk becomes the next one walked.
                if (h.fourth != 0 && next.tag[0] == 'O') {
                    c = ReadFrames(r, next, &pending, &hasPending);
                    if (c < 0) return c;
                    // If every frame was empty and dropped, the walk goes on from the chunk that
                    // ended them.
                    if (!r->frames.empty()) {
                        // The chunk that ended the frames starts the next load.
                        if (hasPending) r->position = pending.start;
                        return kWalkEnded;
                    }
                } else {
                    pending = next;
                    hasPending = true;
                }
            }
        } else if (TagIs(h.tag, "HCED")) {
            // An "HCED" chunk must have exactly the minimum size and zero count and fourth fields;
            // otherwise it changes nothing and the walk goes on.
            if (h.size != kVectorChunkMin || h.count != 0 || h.fourth != 0) return kErrCorrupt;
        } else if (Le32(reinterpret_cast<const uint8_t*>(h.tag)) == 70) {
            // Taken as it is: nothing inside is read.
            if (!SkipHere(r, h.size - kVectorChunkHeader)) return kErrIo;
        } else {
            // Any other chunk: its body is skipped, then its nested chunks are passed over.
            if (!SkipHere(r, h.size - kVectorChunkHeader)) return kErrIo;
            const int c = PassNested(r, h.count, &pending, &hasPending);
            if (c < 0) return c;
        }
        // A new header is read only when no branch left a chunk pending.
        if (!hasPending) {
            if (!HeaderAvailable(r)) return kWalkEnded;
            const int c = ReadChunkHeader(r, &pending);
            if (c < 0) return c;
        }
        h = pending;
    }
}

const char* FileNameOf(const VectorReader* r, InputSource* source) {
    // Prefers the source's current file name, then the stream's name, then an empty string, so the
    // result is never null and can be passed to %s.
    const char* name = source ? source->CurrentFileName() : nullptr;
    if (name == nullptr && r->stream) name = r->stream->name.c_str();
    return name ? name : "";
}

// Builds the data set of the records read and hands it to the source.
int AttachRecords(VectorReader* r, InputSource* source) {
    // VectorFileLoad calls this only with a header and at least one record, so records.front()
    // below exists.
    const VectorHeaderBlock& hb = r->header;
    const uint32_t baseType = VectorElementType(hb.typeFlags);
    SampleFormat format{baseType | kTypeVector, 0, 1};
    // The width in bits of the base type: 4-byte elements give 32.
    const uint32_t width = 8 * FormatElementSize(baseType);
    // The header's bit count is used only when it is nonzero and narrower: with 16-bit elements,
    // 12 gives 12, while 0 or 40 gives 16.
    format.bits = (hb.bits != 0 && hb.bits < width) ? hb.bits : width;
    NormaliseReadRequest(&format);

    double scale = hb.valueScale, zero = hb.valueZero;
    double firstScale = hb.firstScale, firstZero = hb.firstZero;
    // Unusable values become 1 or 0 in place; only the value pair's results feed the flags, the
    // first-axis pair is just cleaned.
    const bool scaleUsable = VectorScaleUsable(&scale);
    const bool zeroUsable = VectorZeroUsable(&zero);
    VectorScaleUsable(&firstScale);
    VectorZeroUsable(&firstZero);

    // `info` is released on every exit path below.
    VectorFileInfo* info = VectorFileInfo::Create(r->dataSetTag);
    if (info == nullptr) return kErrOutOfMemory;
    info->type = format.type;
    info->bits = format.bits;
    info->channels = 1;
    info->frames = static_cast<uint32_t>(r->frames.size());
    // Clamped to 1..2: zero or negative gives 1, three or more gives 2.
    info->dimensions = hb.dimensions <= 0 ? 1 : hb.dimensions >= 3 ? 2 : hb.dimensions;
    info->description = hb.description;
    info->scale[0] = firstScale;
    info->zero[0] = firstZero;
    info->scale[1] = scale;
    info->zero[1] = zero;

    std::shared_ptr<SectionFrameTable> table;
    try {
        table = std::make_shared<SectionFrameTable>();
        table->frames = r->frames;
        table->sections.resize(r->records.size());
    } catch (const std::bad_alloc&) {
        info->Release();
        return kErrOutOfMemory;
    }
    table->totalFrames = table->frameCount = static_cast<uint32_t>(r->frames.size());
    uint32_t largest = 0;
    // The largest section count of any frame becomes the data set's section count.
    for (const FrameIndexEntry& e : r->frames) largest = e.sectionCount > largest ? e.sectionCount : largest;
    // Geometries follow the order the records were read, so a frame entry's start index and
    // section count pick out its sections.
    for (size_t i = 0; i < r->records.size(); ++i) {
        const VectorRecord& rec = r->records[i];
        SectionGeometry& g = table->sections[i].geometry;
        g.dataPosition = static_cast<uint64_t>(rec.begin);
        g.rowLength = g.cropSizeX = static_cast<uint64_t>(rec.sizeX);
        // A zero row count becomes one row, as in HandleRecord.
        g.rows = g.cropSizeY = rec.sizeY > 0 ? static_cast<uint64_t>(rec.sizeY) : 1;
        g.planes = g.cropSizeZ = 1;
    }

    DataSet* dataSet = DataSet::Create(r->dataSetTag);
    if (dataSet == nullptr) {
        info->Release();
        return kErrOutOfMemory;
    }
    // Sequence file 0 is opened before the name is asked for, so the description hook gets the
    // current file.
    source->OpenSequenceFile(0);
    const ServiceDescriptionHooks& hooks = TheServiceDescriptionHooks();
    const char* current = source->CurrentFileName();
    if (hooks.load && current) dataSet->service = hooks.load(current);

    // The header states everything: its sample format and value scale win over a
    // service description.
    const VectorRecord& first = r->records.front();
    dataSet->input = format;
    dataSet->flags = 0x1900FF1Fu | 0x700u | (scaleUsable ? kFlagScale : 0) | (zeroUsable ? kFlagZero : 0);
    // A scale within 2.22e-16 of 1 is stored as exactly 1, so its inverse is exactly 1 too.
    if (std::fabs(scale - 1.0) < 2.220446049250313e-16) {
        dataSet->scale = dataSet->inverseScale = 1.0;
    } else {
        dataSet->scale = scale;
        dataSet->inverseScale = 1.0 / scale;
    }
    dataSet->zero = zero;
    // Sizes come from the first record; the other records keep their own sizes in the frame table.
    dataSet->sizeX = dataSet->cropSizeX = first.sizeX;
    dataSet->sizeY = dataSet->cropSizeY = first.sizeY > 0 ? first.sizeY : 1;
    dataSet->sizeZ = dataSet->cropSizeZ = 1;
    dataSet->cropX = dataSet->cropY = dataSet->cropZ = 0;
    dataSet->sections = largest;
    dataSet->dataBegin = first.begin;
    // Data runs to the end of the file, not to the end of the first record.
    dataSet->dataEnd = r->length;
    // Everything before the first record's payload counts as header.
    dataSet->headerSize = first.begin;
    dataSet->frameStep = 1;
    dataSet->SetTotalFrames(static_cast<uint32_t>(r->frames.size()), true);

    DataSetLayout objects;
    objects.hasSampleFormat = true;
    objects.sampleFormat.type = info->type;
    objects.sampleFormat.bits = info->bits;
    objects.sampleFormat.tag = info->tag;
    objects.frameTable = table;
    objects.formatInfo = info;
    const int result = source->AttachDataSet(dataSet, source->stream, &objects);
    // A failed attach resets the data set's read state; this function's own references are
    // released either way.
    if (result < kResultReady) dataSet->ResetRead();
    dataSet->Release();
    info->Release();
    return result;
}

// Opens the current file of the source and reads every data set in it.
int ReadSource(VectorReader* r, InputSource* source) {
    // The request and a name with text beyond its offset are required.
    if (source == nullptr || source->request == nullptr) return kErrWrong;
    if (source->name == nullptr || source->name->Length() <= source->name->NameOffset())
        return kErrWrong;
    r->result = StreamOpen(&source->stream, kStreamBinary, source->name->Text());
    if (r->result < kResultReady) return r->result;
    r->stream = source->stream;
    // The reader keeps its own pointer to the stream; the StreamClose in the destructor balances
    // this count.
    ++r->stream->refCount;
    r->length = r->stream->length;
    // Files below the minimum size are refused as unsupported before any byte is read.
    if (r->length < kVectorMinFileSize) return r->result = kErrUnsupported2;
    uint8_t magic[kVectorMagicSize];
    r->position = 0;
    // Byte 0 must be 0, byte 1 must be 1 or 2, and six fixed bytes follow.
    if (!ReadHere(r, magic, kVectorMagicSize) || magic[0] != 0 || (magic[1] != 1 && magic[1] != 2) ||
        std::memcmp(magic + 2, "RECB\x01\x00", 6) != 0)
        return r->result = kErrIo;
    // Form 1 always uses the "OSLE" frame tag, whatever tag the opener passed; form 2 keeps it.
    if (magic[1] == 1) std::memcpy(r->frameTag, "OSLE", 4);
    // Each load reads one data set and moves on; a load that does not move stops.
    for (;;) {
        const int64_t before = r->position;
        // A load that returns false, or leaves the position where it was, ends the loop.
        if (!VectorFileLoad(r, source) || r->position <= before) break;
    }
    // A single attached data set makes the whole read succeed, even if later loads failed.
    if (r->attached > 0) return kResultReady;
    // Records were found but the source took no data set: its answer stands.
    if (r->offered > 0) return r->result >= kResultReady ? kErrWrong : r->result;
    // No records and no recorded error: reported as a wrong header and returned as corrupt.
    if (r->result >= 0) {
        LogPrintf("'%s' - wrong header...", FileNameOf(r, source));
        r->result = kErrCorrupt;
    }
    return r->result;
}

int OpenVector(InputSource* source, const char* tag, const ComponentId* id, const char* frameTag) {
    // The reader exists only for this read; deleting it closes its stream reference.
    VectorReader* r = new (std::nothrow) VectorReader(MakeFormatTag(tag), id, frameTag);
    if (r == nullptr) return kErrOutOfMemory;
    const int result = ReadSource(r, source);
    delete r;
    return result;
}

}  // namespace

// ---- Header rules ----------------------------------------------------------------------------

uint32_t VectorElementType(uint32_t f) {
    // Bits are tested in a fixed order, so 0x40 wins over all others; 0x02 adds 0x80, 0x04 adds
    // 0x100, e.g. 0x24 gives 0x108 and 0x42 gives 0x90. The 0x08 branch never carries 0x80, and no
    // known bit gives 0.
    const uint32_t swapped = (f & 0x02) ? 0x80u : 0u;
    const uint32_t unsignedBit = (f & 0x04) ? 0x100u : 0u;
    if (f & 0x40) return 0x10 | swapped;
    if (f & 0x100) return 0x40 | swapped;
    if (f & 0x08) return 0x01 | unsignedBit;
    if (f & 0x10) return 0x02 | unsignedBit | swapped;
    if (f & 0x20) return 0x08 | unsignedBit | swapped;
    if (f & 0x80) return 0x20 | unsignedBit | swapped;
    return 0;
}

bool VectorScaleUsable(double* scale) {
    // Zero, subnormal, infinite and NaN scales are replaced by 1, e.g. 0.0 becomes 1.0 and false
    // is returned.
    if (std::isnormal(*scale)) return true;
    *scale = 1.0;
    return false;
}

bool VectorZeroUsable(double* zero) {
    const double z = *zero;
    // Zero itself is accepted; NaN, infinities, subnormals such as 1e-310 and ±DBL_MAX become 0.
    if (std::isfinite(z) && std::fpclassify(z) != FP_SUBNORMAL && std::fabs(z) != DBL_MAX)
        return true;
    *zero = 0.0;
    return false;
}

// ---- VectorFileInfo --------------------------------------------------------------------------

VectorFileInfo* VectorFileInfo::Create(FormatTag tag) { return new (std::nothrow) VectorFileInfo(tag); }

VectorFileInfo::VectorFileInfo(FormatTag t) { tag = t; }

// ---- The reader ------------------------------------------------------------------------------

VectorReader::VectorReader(FormatTag tag, const ComponentId* readerId, const char tagText[4])
    : dataSetTag(tag), id(readerId) {
    // Exactly four bytes are copied with no terminator; TagIs compares them the same way.
    std::memcpy(frameTag, tagText, 4);
}

// Closes the stream reference taken in ReadSource.
VectorReader::~VectorReader() { StreamClose(&stream); }

bool VectorFileLoad(VectorReader* r, InputSource* source) {
    if (r == nullptr || source == nullptr || r->stream == nullptr) return false;
    // State is reset on each load, so a data set only sees the header, records and frames of its
    // own walk.
    r->haveHeader = false;
    r->records.clear();
    r->frames.clear();
    // Nothing left to read: no further data set, and no fault.
    if (r->position >= r->length) return false;
    // Fewer bytes left than one chunk header is an I/O error.
    if (!HeaderAvailable(r)) {
        r->result = kErrIo;
        return false;
    }
    int c = ReadChunkHeader(r, &r->chunk);
    if (c >= 0) c = Walk(r);
    if (c < 0) r->result = c;
    // A load needs both a typed header and at least one record.
    if (c < 0 || r->records.empty() || !r->haveHeader) {
        if (r->result == kErrOutOfMemory)
            LogPrintf("'%s' - not full read, can`t alloc memory...", FileNameOf(r, source));
        else if (r->result < 0)
            LogPrintf("'%s' - wrong header...", FileNameOf(r, source));
        return false;
    }
    // Counts every load that found records, whether or not the source takes the data set.
    ++r->offered;
    const int result = AttachRecords(r, source);
    // The frame table holds its own copies, so the lists can be emptied at once.
    r->records.clear();
    r->frames.clear();
    if (result >= kResultReady) {
        r->result = kResultReady;
        ++r->attached;
        return true;
    }
    r->result = result;
    if (result == kErrOutOfMemory) {
        LogPrintf("'%s' - not full read, can`t alloc memory...", FileNameOf(r, source));
        return false;
    }
    // A refused attach other than out-of-memory still returns true, so ReadSource goes on with the
    // next load.
    return true;
}

// Both openers differ only in data set tag, reader id and frame tag; a form-1 file overrides the
// frame tag.
int SliceOpen(InputSource* source) { return OpenVector(source, "SLISE", &kSliceReaderId, "OSLE"); }

int StatisticOpen(InputSource* source) {
    return OpenVector(source, "STATIST", &kStatisticReaderId, "OSTC");
}

// ---- The old vector form ---------------------------------------------------------------------

int OldVectorOpen(InputSource* source) {
    if (source == nullptr || source->request == nullptr) return kErrWrong;
    if (source->name == nullptr || source->name->Length() <= source->name->NameOffset())
        return kErrWrong;
    int r = StreamOpen(&source->stream, kStreamBinary, source->name->Text());
    if (r < kResultReady) return r;
    // The wrapper releases the info on every return.
    FormatInfoRef<BinaryInfo> info(BinaryInfo::Create());  // tag "BINARY"
    if (!info) return kErrOutOfMemory;
    FileLayout& layout = *info;
    layout.dataOffset = 2;  // a 2-byte header is skipped
    layout.headerStart = 0;
    layout.dataEnd = source->stream->length;
    // The width is not stated (a description may state it): every sample of the file
    // until one is.
    layout.sizeX = layout.dataEnd > 2 ? (layout.dataEnd - 2) / 2 : 0;
    layout.sizeY = 1;
    layout.sizeZ = 1;
    layout.channels = 1;
    layout.type = 0x800102;
    layout.bits = 16;
    layout.flags = 0x803960F;
    DataSet* dataSet = DataSet::Create(MakeFormatTag("ORVAOLD"));
    if (dataSet == nullptr) return kErrOutOfMemory;
    source->OpenSequenceFile(0);
    const ServiceDescriptionHooks& hooks = TheServiceDescriptionHooks();
    const char* current = source->CurrentFileName();
    if (hooks.load && current) dataSet->service = hooks.load(current);
    // A description is held to one row, and the flag marks that row count as changed.
    if (dataSet->service && dataSet->service->sizeY != 1) {
        dataSet->service->sizeY = 1;
        dataSet->service->flags |= kFlagSizeY;
    }
    if (!LayoutToDataSet(&layout, dataSet)) {
        // When the layout cannot fill the data set, the refusal code is returned, given the
        // payload size after the 2-byte header.
        const int refused = LayoutRefuseDescription(source->name ? source->name->Text() : nullptr,
                                                    layout.dataEnd - layout.dataOffset, dataSet->service);
        dataSet->Release();
        return refused;
    }
    DataSetLayout objects = DataSetLayoutFrom(layout);
    objects.formatInfo = info.get();
    r = source->AttachDataSet(dataSet, source->stream, &objects);
    dataSet->Release();
    return r;
}

}  // namespace orva
