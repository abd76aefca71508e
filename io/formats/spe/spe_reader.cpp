/*
 * Opens SPE and LMA camera files as raw sample data sets. For SPE, the fixed header is read whole
 * and SpeParseHeader turns it into a FileLayout. LMA instead gets a fixed 512 x 512 layout that is
 * checked only against the file's length. In both, MakeDataSet creates the data set and loads any
 * service description, and LayoutToDataSet applies the layout. If that succeeds, AttachDataSet
 * hands the data set to the source. When the data hold less than the header (or the fixed LMA
 * picture) claims, the part that is there still opens and the shortfall is reported afterwards.
 */
#include "io/formats/spe/spe_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "common/error_codes.h"
#include "common/log.h"
#include "io/data_set.h"
#include "io/data_set_info.h"
#include "io/formats/binary/raw_reader.h"
#include "io/input_source.h"
#include "io/service_description.h"
#include "io/stream.h"

namespace orva {

namespace {

constexpr int kErrBadHeader = -24;
constexpr uint64_t kFlagsPositions = 0x18;
constexpr uint64_t kFlagsSizes = 0x1000F00;
constexpr uint64_t kFlagsSample = 0x8039007;
constexpr uint64_t kLmaFlags = 0x8008008;
constexpr uint32_t kTypeKindImage = 0x400000;
constexpr int32_t kMaxNewerSize = 100000;

// Little-endian: the bytes 0x34 0x12 give 0x1234.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Built as unsigned so that no byte is shifted into the sign bit, and only then cast to signed.
int32_t I32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

// The element type of a data type code; 0 when the header generation refuses it.
uint32_t TypeOfCode(int code, bool newer, const char* name) {
    static const uint32_t kTypes[8] = {0x10, 0x08, 0x02, 0x102, 0, 0x40, 0x01, 0x101};
    // Code 4 in the newer generation gets its own message; in the older one it falls outside 0..3
    // and is refused below.
    if (code == 4 && newer) {
        LogPrintf("%s : String/char data type not suported...", name);
        return 0;
    }
    // The older generation accepts 0..3 and the newer 0..7, without 4; this keeps the index into
    // kTypes inside its eight entries.
    if (code < 0 || code > (newer ? 7 : 3) || code == 4) {
        LogPrintf("%s : Unknown data type", name);
        return 0;
    }
    return kTypes[code];
}

// Whole frames of `frameBytes` in the data after the header, at most 2147483647.
uint32_t FramesFromLength(int64_t available, int64_t frameBytes) {
    // Any remainder is dropped: 10000 bytes of 4096-byte frames give 2.
    if (frameBytes <= 0 || available <= 0) return 0;
    const int64_t n = available / frameBytes;
    return static_cast<uint32_t>(std::min<int64_t>(n, std::numeric_limits<int32_t>::max()));
}

// Current file checks shared by both readers, then the file's stream.
int OpenCurrentFile(InputSource* source) {
    if (source == nullptr || source->request == nullptr) return kErrWrong;
    if (source->name == nullptr || source->name->Length() <= source->name->NameOffset()) return kErrNoFile;
    return StreamOpen(&source->stream, kStreamBinary, source->name->Text());
}

// Reads the header bytes; -24 when the file is shorter, -14 without memory.
int ReadHeader(StreamRecord* stream, int64_t size, std::vector<uint8_t>* header) {
    // resize throws std::bad_alloc when memory is short, which becomes the out-of-memory code
    // instead of an exception.
    try {
        header->resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return kErrOutOfMemory;
    }
    // Read from offset 0, so a short read means the file is shorter than the header.
    if (StreamRead(stream, 0, header->data(), header->size()) != size) return kErrBadHeader;
    return kResultReady;
}

// Whether the service description gives sizes or a frame count of its own, in place of
// the header's.
bool DescribesShape(const ServiceDescription* d) {
    return d != nullptr && (d->flags & (kFlagSizeX | kFlagSizeY | kFlagSizeZ | kFlagFrames)) != 0;
}

DataSet* MakeDataSet(InputSource* source, const char* tag) {
    DataSet* dataSet = DataSet::Create(MakeFormatTag(tag));
    if (dataSet == nullptr) return nullptr;
    // Sequence file 0 is opened before the current name is asked for; the description is loaded
    // only when the hook is set and a name exists.
    source->OpenSequenceFile(0);
    const ServiceDescriptionHooks& hooks = TheServiceDescriptionHooks();
    const char* current = source->CurrentFileName();
    if (hooks.load && current) dataSet->service = hooks.load(current);
    return dataSet;
}

}  // namespace

// Each listed field is read and folded into the print in table order; a field that cannot be read
// returns false and leaves *print unchanged.
bool SpeInfo::HeaderPrint(StreamRecord* stream, uint64_t* print) const {
    // {offset, bytes} of every field SpeParseHeader reads.
    static constexpr int64_t kFields[][2] = {{34, 2}, {42, 2}, {108, 2}, {656, 2}, {664, 4}, {688, 3}, {1446, 4}};
    uint64_t p = kEmptyPrint, field = 0;
    for (const auto& f : kFields) {
        if (!PrintStreamBytes(stream, f[0], f[0] + f[1], &field)) return false;
        p = PrintBytes(p, &field, sizeof field);
    }
    *print = p;
    return true;
}

bool SpeParseHeader(FileLayout* l, const uint8_t* h, int64_t fileLength, const char* name,
                    uint32_t* headerFrames, int64_t* headerRows) {
    // Zeroed first so that every refusal leaves both outputs at 0.
    if (headerFrames != nullptr) *headerFrames = 0;
    if (headerRows != nullptr) *headerRows = 0;
    if (l == nullptr || h == nullptr) return false;
    if (name == nullptr) name = "";
    l->tag = MakeFormatTag("SPE WINV");
    l->dataOffset = kSpeHeaderSize;
    l->headerStart = 0;
    l->dataEnd = fileLength;
    l->flags = kFlagsPositions;
    const int64_t available = fileLength - kSpeHeaderSize;
    // The newer generation is recognised by the text "1.4" at offset 688.
    const bool newer = h[688] >= '0' && h[688] <= '9' && std::memcmp(h + 688, "1.4", 3) == 0;
    // Read as signed, so 0xFFFF becomes -1 and is refused by TypeOfCode.
    const int code = static_cast<int16_t>(U16(h + 108));
    int64_t width = 0, rows = 0;
    // Captures by reference, so the message shows whichever width and rows were read when it is
    // called.
    auto badSize = [&]() {
        NoteOpenRefusal(name, "- its SPE header gives frames of %I64d x %I64d samples", static_cast<long long>(width),
                        static_cast<long long>(rows));
        return false;
    };
    if (newer) {
        width = static_cast<int16_t>(U16(h + 42));
        if (width < 1 || width > kMaxNewerSize) return badSize();
        const uint16_t r16 = U16(h + 34);
        // 0xFFFF in the 16-bit rows field sends the reader to the 32-bit field at 664, which is
        // limited like the width.
        if (r16 == 0xFFFF) {
            rows = I32(h + 664);
            if (rows < 1 || rows > kMaxNewerSize) return badSize();
        } else {
            // Read as signed, so values from 0x8000 up are negative and refused.
            rows = static_cast<int16_t>(r16);
            if (rows < 1) return badSize();  // no layout without rows per frame
        }
    } else {
        // The older generation reads both sizes unsigned, with rows at 656; only zero is refused.
        width = U16(h + 42);
        rows = U16(h + 656);
        if (width == 0 || rows == 0) return badSize();
    }
    l->sizeX = width;
    l->sizeY = rows;
    l->sizeZ = 1;
    l->flags |= kFlagsSizes;
    const uint32_t base = TypeOfCode(code, newer, name);
    if (base == 0) {
        NoteOpenRefusal(name, "- its SPE header gives data type %d, which is not read", code);
        return false;
    }
    // The kind bit is joined to the element type before normalising, and the sample bits are
    // derived from the result.
    l->type = NormalizeFormatWord(base | kTypeKindImage);
    l->bits = BitsFromType(l->type);
    l->channels = 1;
    l->flags |= kFlagsSample;
    const int64_t sampleBytes = l->bits / 8;
    int64_t frameBytes = 0;
    // Both sizes are bounded by the checks above; an overflowing frame size refuses the file
    // without a logged reason.
    if (__builtin_mul_overflow(width * rows, sampleBytes, &frameBytes)) return false;
    int64_t product = 0;
    uint32_t frames = 0;
    int64_t stated = 0;  // the frames the header gives
    if (newer) {
        // In the newer header the field at 656 counts rows over all frames: a total of 1024 with
        // 256 rows per frame gives 4 frames, accepted only when those bytes fit in the data.
        const int64_t total = static_cast<int16_t>(U16(h + 656));
        // The stated count is kept even when the data fall short, so the caller can be told it.
        if (total > 0) stated = total / rows;
        if (total > 0 && !__builtin_mul_overflow(sampleBytes * width, total, &product) &&
            product <= available) {
            frames = static_cast<uint32_t>(total / rows);
            // A total below one frame's rows gives 0 here, and the count from the length below
            // takes over.
            if (frames > 0) l->flags |= kFlagFrames;
        }
    } else {
        // The older header gives the frame count directly at 1446, accepted only when count times
        // frame bytes fits in the data.
        const int64_t count = I32(h + 1446);
        if (count > 0) stated = count;
        if (count > 0 && !__builtin_mul_overflow(count, frameBytes, &product) && product <= available) {
            frames = static_cast<uint32_t>(count);
            l->flags |= kFlagFrames;
        }
    }
    // No usable count: the frame flag is cleared and frames come from the length. Example: stated
    // 10, 4096-byte frames, 20000 bytes of data give 4 frames and headerFrames 10.
    if (frames == 0) {
        l->flags &= ~kFlagFrames;
        frames = FramesFromLength(available, frameBytes);
        // A count the data fall short of: the whole frames there are open, and the caller
        // is told the header's count.
        if (headerFrames != nullptr && frames > 0 && stated > frames)
            *headerFrames = static_cast<uint32_t>(std::min<int64_t>(stated, std::numeric_limits<int32_t>::max()));
    }
    // Less than one frame of data, e.g. width 512, 2-byte samples, 3000 bytes: 1536-byte rows, so
    // 1 row opens and headerRows is the header's rows.
    if (frames == 0) {
        // Data cut inside the first frame: its whole rows open, as the raw reader opens
        // them, and the caller is told the header's rows. Not one row: refused.
        const int64_t rowBytes = width * sampleBytes;
        const int64_t rowsThere = available > 0 ? available / rowBytes : 0;
        if (rowsThere < 1) {
            NoteOpenRefusal(name,
                            "holds %I64d bytes of data: one row of %I64d samples of %I64d bytes, "
                            "as its SPE header "
                            "gives, needs %I64d",
                            static_cast<long long>(std::max<int64_t>(0, available)),
                            static_cast<long long>(width), static_cast<long long>(sampleBytes),
                            static_cast<long long>(rowBytes));
            return false;
        }
        l->sizeY = rowsThere;
        frames = 1;
        if (headerRows != nullptr) *headerRows = rows;
    }
    l->frames = frames;
    return true;
}

// Opens the stream, reads and parses the header, then builds the data set; the layout component
// must outlive the attach, which uses it through objects.
int SpeOpen(InputSource* source) {
    int r = OpenCurrentFile(source);
    if (r < kResultReady) return r;
    const char* name = source->name->Text();
    FormatInfoRef<SpeInfo> layout(SpeInfo::Create());
    if (!layout) return kErrOutOfMemory;
    std::vector<uint8_t> header;
    r = ReadHeader(source->stream, kSpeHeaderSize, &header);
    if (r == kErrBadHeader)
        NoteOpenRefusal(name, "holds %I64d bytes: an SPE header needs %I64d",
                        static_cast<long long>(source->stream->length), static_cast<long long>(kSpeHeaderSize));
    if (r < kResultReady) return r;
    uint32_t headerFrames = 0;
    int64_t headerRows = 0;
    const bool ok = SpeParseHeader(layout.get(), header.data(), source->stream->length, name,
                                   &headerFrames, &headerRows);
    header.clear();
    if (!ok) return kErrBadHeader;
    DataSet* dataSet = MakeDataSet(source, "SPE WINV");
    if (dataSet == nullptr) return kErrOutOfMemory;
    if (!LayoutToDataSet(layout.get(), dataSet)) {
        // A layout the service description cannot be applied to is refused with the code
        // LayoutRefuseDescription gives.
        const int refused = LayoutRefuseDescription(name, layout->dataEnd - layout->dataOffset, dataSet->service);
        dataSet->Release();
        return refused;
    }
    DataSetLayout objects = DataSetLayoutFrom(*layout);
    objects.formatInfo = layout.get();
    // Taken before the attach: the shortfall messages are given only when the description sets no
    // sizes or frames, because otherwise the header's numbers are not what opened.
    const bool headerShape = !DescribesShape(dataSet->service);
    r = source->AttachDataSet(dataSet, source->stream, &objects);
    if (r >= kResultReady && headerFrames > 0 && headerShape)
        SayDataShorterThanHeader(name, layout->frames, headerFrames, "frames");
    if (r >= kResultReady && headerRows > 0 && headerShape)
        SayDataShorterThanHeader(name, layout->sizeY, headerRows, "rows");
    dataSet->Release();
    return r;
}

// The LMA header's bytes are never parsed: only the file being long enough for the header is
// checked, and the layout is fixed.
int LmaOpen(InputSource* source) {
    int r = OpenCurrentFile(source);
    if (r < kResultReady) return r;
    std::vector<uint8_t> header;
    r = ReadHeader(source->stream, kLmaHeaderSize, &header);
    if (r == kErrBadHeader)
        NoteOpenRefusal(source->name->Text(), "holds %I64d bytes: an LMA header needs %I64d",
                        static_cast<long long>(source->stream->length), static_cast<long long>(kLmaHeaderSize));
    if (r < kResultReady) return r;
    // The component carries the tag "BINARY" while the data set is created with "LMA QEV".
    FormatInfoRef<BinaryInfo> info(BinaryInfo::Create());  // tag "BINARY"
    if (!info) return kErrOutOfMemory;
    const char* name = source->name->Text();
    FileLayout& layout = *info;
    layout.sizeX = 512;
    layout.sizeY = 512;
    layout.sizeZ = 1;
    // Two-dimensional unsigned 16-bit samples: the kind bit goes with the kind flag.
    layout.type = 0x102 | kTypeKindImage;
    layout.bits = 16;
    layout.channels = 1;
    layout.dataOffset = kLmaHeaderSize;
    layout.dataEnd = source->stream->length;
    layout.flags = kLmaFlags;
    DataSet* dataSet = MakeDataSet(source, "LMA QEV");
    if (dataSet == nullptr) return kErrOutOfMemory;
    // What the service description states wins over the fixed values.
    const uint64_t described = dataSet->service ? dataSet->service->flags : 0;
    // The fixed shape holds only when the description states neither sizes, frames nor sample
    // size.
    const bool fixedShape = !DescribesShape(dataSet->service) && !(described & kFlagSampleSize);
    // 512 samples of 2 bytes: 1024 bytes per row.
    const int64_t rowBytes = layout.sizeX * 2;
    if (fixedShape && layout.dataEnd - layout.dataOffset < rowBytes) {
        // Not one row of the fixed picture: nothing of it can be shown.
        NoteOpenRefusal(name, "holds %I64d bytes of data: one row of 512 samples of 2 bytes, as an LMA picture has, needs %I64d",
                        static_cast<long long>(layout.dataEnd - layout.dataOffset), static_cast<long long>(rowBytes));
        dataSet->Release();
        return kErrBadHeader;
    }
    // Each property the description does not state is flagged as given by the layout; the stated
    // ones are left to the description.
    for (uint64_t f : {kFlagSizeX, kFlagSizeY, kFlagSizeZ, kFlagScale, kFlagZero, kFlagByteOrder,
                       kFlagSign, kFlagSampleSize, kFlagChannelOut, kFlagAxes, kFlagFrames})
        if (!(described & f)) layout.flags |= f;
    // Sizes the description states replace the fixed ones in the layout too, so that the
    // crop box the layout starts from is the described image and not 512 x 512.
    if (const ServiceDescription* sd = dataSet->service) {
        if ((described & kFlagSizeX) && sd->sizeX > 0) layout.sizeX = sd->sizeX;
        if ((described & kFlagSizeY) && sd->sizeY > 0) layout.sizeY = sd->sizeY;
        if ((described & kFlagSizeZ) && sd->sizeZ > 0) layout.sizeZ = sd->sizeZ;
    }
    if (!LayoutToDataSet(&layout, dataSet)) {
        const int refused = LayoutRefuseDescription(name, layout.dataEnd - layout.dataOffset, dataSet->service);
        dataSet->Release();
        return refused;
    }
    // Only the component goes along: without a sample format from it the data set keeps
    // showing its own tag.
    DataSetLayout objects;
    objects.formatInfo = info.get();
    // Read after LayoutToDataSet, before the attach: e.g. 10240 bytes of data give 10 rows, fewer
    // than 512, which is reported.
    const int64_t rows = dataSet->sizeY;
    r = source->AttachDataSet(dataSet, source->stream, &objects);
    if (r >= kResultReady && fixedShape && rows < 512) SayDataShorterThanHeader(name, rows, 512, "rows");
    dataSet->Release();
    return r;
}

}  // namespace orva
