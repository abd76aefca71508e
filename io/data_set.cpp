#include "io/data_set.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

#include "common/error_codes.h"
#include "common/log.h"
#include "common/paths.h"
#include "common/printf_format.h"
#include "common/sample_type.h"
#include "data/element_type.h"
#include "framework/display_lock.h"
#include "io/bit_packed.h"
#include "io/file_layout.h"
#include "io/frame_access.h"
#include "io/input_source.h"
#include "io/output_writer.h"
#include "io/read_kernel.h"
#include "io/redescribe.h"
#include "io/section_stats.h"
#include "io/service_description.h"
#include "io/sign_test.h"

namespace orva {

namespace {
std::string DescribedBy(const DataSet* d);
}  // namespace

bool ReadKernelDefault(DataSet*, TypedFrameBuffer*, ReadWindow*) { return false; }
bool StatisticsKernelDefault(DataSet*, uint32_t, uint32_t, SectionStatistics*, int, int) {
    return false;
}
bool PreviewKernelDefault(DataSet*, uint32_t, uint32_t, void*, SectionStatistics*) {
    return false;
}

SectionKernelTable& TheSectionKernels() {
    static SectionKernelTable table{&InputReadKernel2, &InputReadKernel2Swapped, &InputReadKernel3,
                                    &InputReadKernel3Swapped};
    return table;
}

DataSetServices& TheDataSetServices() {
    static DataSetServices services = [] {
        DataSetServices s;
        s.saveServiceDescription = &SaveServiceDescriptionFor;
        s.signednessTest = &SignednessTestHook;
        return s;
    }();
    return services;
}

// ---- Life ------------------------------------------------------------------------------------

DataSet* DataSet::Create(FormatTag tag) { return new DataSet(tag); }

DataSet::DataSet(FormatTag tag) : ComponentBase(nullptr), DataSetInfo(tag) { ResetKernels(); }

void DataSet::SaveDescriptionAtClose() {
    const DataSetServices& services = TheDataSetServices();
    if (service == nullptr || !service->state || stream == nullptr || !services.saveServiceFiles ||
        services.saveServiceDescription == nullptr)
        return;
    const std::string name = DataSetFileName(this);
    if (name.empty()) return;
    // What was changed in the program goes with the user's lines; a description changed on
    // disk meanwhile keeps that change, which is said.
    ServiceDescription write;
    std::string said;
    const bool writing = DescriptionToWrite(this, true, &write, &said);
    if (!said.empty()) ShowWarning(said.c_str());
    if (!writing) return;
    // A rewrite that fails leaves the old file, but what this open changed is lost: the
    // user is told as of a settings file that cannot be written.
    std::string fsPath, reason;
    const bool written = services.saveServiceDescription == &SaveServiceDescriptionFor
                             ? SaveServiceDescription(&write, name.c_str(), nullptr, false, &fsPath, &reason)
                             : services.saveServiceDescription(&write, name.c_str()) >= 0;
    if (!written) {
        if (fsPath.empty()) {
            char path[kPathMax];
            fsPath = PathReplaceExtension(path, SourceNamePath(name.c_str()), ".fs") ? path : name;
        }
        const std::string text = "the description could not be saved in '" + fsPath + "'" +
                                 (reason.empty() ? std::string() : " (" + reason + ")") +
                                 ": the file keeps what it held";
        ShowError(text.c_str());
    }
}

DataSet::~DataSet() {
    SaveDescriptionAtClose();
    SectionPreviewForget(this);
    DropFileChangeNote(this);
    format = nullptr;
    if (formatInfo != nullptr) formatInfo->Release();
    formatInfo = nullptr;
    StreamClose(&stream);
    ClearRecordWindow();
    staging.Free();
    conversion.Free();
}

bool DataSet::CreateInstance(ComponentObject** out) {
    if (out == nullptr) return false;
    DataSet* copy = Create(formatTag);
    *out = copy;
    return copy != nullptr;
}

bool DataSet::QueryInterface(const ComponentId* id, void** out) {
    if (id == nullptr) return false;
    if (SameComponentId(id, &kDataSetId) || SameComponentId(id, &kBaseId)) {
        if (out != nullptr) {
            AddRef();
            *out = static_cast<ComponentObject*>(this);
        }
        return true;
    }
    if (SameComponentId(id, &kFormatInfoId) && formatInfo != nullptr)
        return formatInfo->QueryInterface(id, out);
    if (SameComponentId(id, &kOutputHeaderRecordId)) {
        if (formatInfo == nullptr || formatInfo->records.empty()) return false;
        if (out != nullptr) *out = const_cast<std::vector<HeaderRecord>*>(&formatInfo->records);
        return true;
    }
    if (SameComponentId(id, &kFormatInfoId) && hasSampleFormat) {
        if (out != nullptr) *out = &sampleFormat;
        return true;
    }
    if (SameComponentId(id, &kFrameTableId) && frameTable) {
        if (out != nullptr) *out = frameTable.get();
        return true;
    }
    return false;
}

// ---- Attach ----------------------------------------------------------------------------------

void DataSet::ClearRecordWindow() {
    recordWindow.clear();
    recordWindow.shrink_to_fit();
    recordBase = 0;
}

void DataSet::ComputeElementSizes() {
    const uint32_t t = NormalizeFormatWord(input.type);
    elementBytes = FormatElementSize(t);
    uint32_t channels = input.channels == 0 ? 1 : input.channels;
    if (channels > kMaxChannels) channels = kMaxChannels;
    pixelBytes = elementBytes;
    if (channels > 1 && !(t & kTypePlanesAsChannels)) pixelBytes = elementBytes * channels;
    bufferWords[0] = bufferWords[1] = 0;
}

bool DataSet::AttachInput(InputSource* source, StreamRecord* newStream, const DataSetLayout* layout) {
    if (source == nullptr || newStream == nullptr || source->format == nullptr) return false;
    format = source->format;
    if (stream != newStream) {
        ++newStream->refCount;
        StreamClose(&stream);
        stream = newStream;
    }
    FormatInfo* info = layout != nullptr ? layout->formatInfo : nullptr;
    if (info != formatInfo) {
        if (info != nullptr) info->AddRef();
        if (formatInfo != nullptr) formatInfo->Release();
        formatInfo = info;
    }
    if (layout != nullptr) {
        hasSampleFormat = layout->hasSampleFormat;
        sampleFormat = layout->sampleFormat;
        frameTable = layout->frameTable;
    } else {
        hasSampleFormat = false;
        sampleFormat = LayoutSampleFormat{};
        frameTable.reset();
    }
    conversionFlag = 0;
    conversionWords[0] = conversionWords[1] = 0;
    conversionFactor = 1.0;
    cacheValid = cacheHasData = 0;
    ClearRecordWindow();
    DescriptionChanged();
    currentFrame = currentSection = 0;
    sectionsInFrame = -1;
    LayoutTakeSignOffset(this);
    KeepFileDescription();
    DeriveOutputFormat();
    openedShape = Shape();
    fileChanged = keptStale = false;
    lookedFrame = -1;
    cutFrames.clear();
    if (!DataSetFileStampNow(this, &fileStamp)) fileStamp = FileStamp{};
    streamMoves = stream != nullptr ? stream->moves : 0;
    relaid = FileRelaid::kNo;
    headerPrinted = formatInfo != nullptr && stream != nullptr && formatInfo->HeaderPrint(stream, &headerPrint);
    describedBy = DescribedBy(this);
    describedPrint = linesPrint = DescriptionFilePrint(describedBy);
    DataSetKeepName(this);
    if (service != nullptr && service->shortUnit != kFsShortNone && service->shortUnit != kFsShortRowBytes) {
        // The data end before the description does: the file opens as far as it goes and
        // the user is told by how much (the description itself stays as written).
        const std::string text = FormatString("'%s' holds %I64u of the %I64u %s its description gives",
                                              OwnFileName(DataSetFileName(this).c_str()).c_str(),
                                              static_cast<unsigned long long>(service->shortHave),
                                              static_cast<unsigned long long>(service->shortWant),
                                              FsShortUnitText(service->shortUnit));
        service->shortUnit = kFsShortNone;
        ShowWarning(text.c_str());
    }
    if (service != nullptr) {
        // What the user's description gives that is not read as written is said once, with
        // what is read instead; and what a rewrite would write now is kept, so that at the
        // close the lines of the user's that the program did not change stay as written.
        if (!service->notesSaid) {
            service->notesSaid = 1;
            // Each is logged; the status line keeps the last, saying how many more the log holds.
            const std::vector<std::string> notes = FsUnreadNotes(*service, *this);
            for (const std::string& text : notes) ShowWarning(text.c_str());
            if (notes.size() > 1)
                ShowOnStatusLineOnly(("(" + std::to_string(notes.size() - 1) + " more in the log) " + notes.back()).c_str());
        }
        ServiceDescription opened(*service);
        if (opened.positionsValid && stream != nullptr) opened.fileLength = stream->length;
        PrepareRewrite(&opened, *this);
        KeepStatedKeys(&opened, openedShape, openedShape);
        service->openedKeys = FsKeysText(&opened);
    }

    if ((input.bits == 0 && (input.type & 0x7F) == 0) || input.channels == 0) {
        ResetKernels();
        return true;
    }
    InputFormatChanged();
    ComputeElementSizes();
    if (elementBytes == 0) {
        pixelBytes = 0;
        ResetKernels();
        return true;
    }
    PrepareRead();

    const DataSetServices& services = TheDataSetServices();
    if ((input.type & 0x2F) && !(input.type & 0x50) && services.detectUnsignedInt &&
        signTestPending && !(flags & kFlagSign))
        RunSignednessTest();

    uint32_t fileFrame = 0;
    if (StepFrames() > 0) {
        SectionStatistics* record = DataSetSectionRecord(this, 0, 0, &fileFrame);
        if (record != nullptr) statisticsKernel(this, fileFrame, 0, record, 1, 0);
    }
    KeepDescribedKeys(this);
    return true;
}

void DataSet::RunSignednessTest() {
    const DataSetServices& services = TheDataSetServices();
    signTestPending = 0;
    if (services.signednessTest == nullptr) return;
    signGuessed = true;
    uint32_t favoured = input.type;
    const int probability = services.signednessTest(this, &favoured);
    if (probability <= 0) return;
    const uint32_t wantUnsigned = favoured & 0x100;
    const bool changed = (input.type & 0x100) != wantUnsigned;
    LogPrintf("Test:\n\t '%s' - probably %d%% : type %s%s...", stream ? stream->name.c_str() : "",
              probability, wantUnsigned ? "unsigned" : "signed", changed ? " (changed)" : "");
    if (!changed) return;
    input.type = (input.type & ~0x100u) | wantUnsigned;
    InputFormatChanged();
    ComputeElementSizes();
    PrepareRead();
    // What the test found counts as what the file gave.
    KeepFileDescription();
}

void DataSet::KeepFileDescription() {
    readState = MakeReadState(this);
    readState->TakeSnapshot(this, 1);
    statedScale = scale;
    statedZero = zero;
    statedType = input.type;
}

bool DataSet::MarksMissing() const {
    const FormatTag text = MakeFormatTag("TXT");
    const FormatTag tags[] = {formatTag, formatInfo != nullptr ? formatInfo->tag : FormatTag{},
                              hasSampleFormat ? sampleFormat.tag : FormatTag{}};
    for (const FormatTag& t : tags)
        if (t == text) return true;
    return input.channels > 1 && channelMode != kChannelAsIs && channelMode != kChannelSelected;
}

bool DataSet::ValueRange(double* minimum, double* maximum) const {
    double low = rangeMin, high = rangeMax;
    bool holds = !(high < low);
    const bool added =
        input.channels > 1 && (channelMode == kChannelSumming || channelMode == kChannelWeighted ||
                               channelMode == kChannelProfile);
    // What the description held at the attach is known once the input is attached.
    const bool attached = readState != nullptr;
    if (holds && (added || (attached && input.type != statedType))) holds = false;
    if (holds && attached && (scale != statedScale || zero != statedZero)) {
        // The stated range in stored units, shown in the units the description now gives.
        if (!std::isfinite(statedScale) || std::fabs(statedScale) < DBL_MIN) {
            holds = false;
        } else {
            low = (low - statedZero) / statedScale * scale + zero;
            high = (high - statedZero) / statedScale * scale + zero;
            if (high < low) std::swap(low, high);
            holds = std::isfinite(low) && std::isfinite(high);
        }
    }
    if (!holds) low = 1.0, high = 0.0;
    if (minimum) *minimum = low;
    if (maximum) *maximum = high;
    return holds;
}

// ---- Stored data -----------------------------------------------------------------------------

int64_t DataSet::ReadPlanar(uint64_t v, void* buffer, uint64_t bytes) {
    // v counts bytes of the data as if each pixel held its channels one after another.
    const uint64_t E = elementBytes, C = input.channels, pixelBytes = E * C;
    uint64_t P = 0;
    if (__builtin_mul_overflow(static_cast<uint64_t>(sizeX), static_cast<uint64_t>(sizeY), &P))
        return -1;
    const uint64_t first = v / pixelBytes, last = (v + bytes - 1) / pixelBytes,
                   count = last - first + 1;
    thread_local std::vector<uint8_t> pixels, run;
    try {
        pixels.resize(static_cast<size_t>(count * pixelBytes));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // Each channel of each plane the pixels span is read as one run and spread into them.
    uint64_t whole = count;  // pixels that arrived with every channel
    for (uint64_t n = first; n <= last && n - first < whole;) {
        const uint64_t plane = n / P, within = n % P;
        const uint64_t m = std::min(last + 1 - n, P - within);
        for (uint64_t c = 0; c < C; ++c) {
            uint64_t at = 0;
            if (__builtin_mul_overflow(plane, C, &at) || __builtin_add_overflow(at, c, &at) ||
                __builtin_mul_overflow(at, P, &at) || __builtin_add_overflow(at, within, &at) ||
                __builtin_mul_overflow(at, E, &at) ||
                __builtin_add_overflow(at, static_cast<uint64_t>(dataBegin), &at) ||
                at > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
                whole = std::min(whole, n - first);
                break;
            }
            try {
                run.resize(static_cast<size_t>(m * E));
            } catch (const std::bad_alloc&) {
                return -1;
            }
            const int64_t got =
                StreamRead(stream, static_cast<int64_t>(at), run.data(), run.size());
            if (got < 0) return -1;
            const uint64_t samples = static_cast<uint64_t>(got) / E;
            if (samples < m) whole = std::min(whole, n - first + samples);
            uint8_t* to = pixels.data() + (n - first) * pixelBytes + c * E;
            for (uint64_t i = 0; i < samples; ++i)
                std::memcpy(to + i * pixelBytes, run.data() + i * E, E);
        }
        n += m;
    }
    const uint64_t within = v - first * pixelBytes;
    const uint64_t available = whole * pixelBytes > within ? whole * pixelBytes - within : 0;
    const uint64_t delivered = std::min(bytes, available);
    std::memcpy(buffer, pixels.data() + within, static_cast<size_t>(delivered));
    return static_cast<int64_t>(delivered);
}

namespace {
std::mutex gChangeNoteLock;
std::string gChangeNote;
bool gChangeNoteWhole = false;
// The data set the note is of: a note of a data set gone is not said of the file opened next.
const DataSet* gChangeNoteOf = nullptr;
}  // namespace

void DropFileChangeNote(const DataSet* d) {
    std::lock_guard<std::mutex> hold(gChangeNoteLock);
    if (gChangeNoteOf != d) return;
    gChangeNote.clear();
    gChangeNoteOf = nullptr;
}

void FileStampFrom(const struct stat& st, DataSet::FileStamp* stamp) {
    stamp->device = st.st_dev;
    stamp->inode = st.st_ino;
    stamp->size = static_cast<int64_t>(st.st_size);
    stamp->seconds = static_cast<int64_t>(st.st_mtim.tv_sec);
    stamp->nanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
    stamp->changeSeconds = static_cast<int64_t>(st.st_ctim.tv_sec);
    stamp->changeNanoseconds = static_cast<int64_t>(st.st_ctim.tv_nsec);
    stamp->links = static_cast<uint64_t>(st.st_nlink);
    stamp->mode = static_cast<uint32_t>(st.st_mode);
}

bool DataSetFileStampNow(const DataSet* d, DataSet::FileStamp* stamp) {
    struct stat st {};
    if (d == nullptr || d->stream == nullptr || d->stream->fd < 0 || ::fstat(d->stream->fd, &st) != 0) return false;
    FileStampFrom(st, stamp);
    return true;
}

namespace {

// The name to look at for the data set's file: the stream's own (it follows the program's own
// moves of the file), or for a decoded copy the name of the file decoded.
std::string WatchedName(const DataSet* d) {
    const StreamRecord* s = d != nullptr ? d->stream : nullptr;
    if (s == nullptr || s->fd < 0) return std::string();
    if ((s->mode & kStreamTemporary) != 0) return s->hasSecondName ? s->secondName : std::string();
    return s->name;
}

// The stamp of the file a name holds; false with errno when there is none.
bool NameStampNow(const std::string& name, DataSet::FileStamp* stamp) {
    struct stat st {};
    if (name.empty() || ::stat(name.c_str(), &st) != 0) return false;
    FileStampFrom(st, stamp);
    return true;
}

// Whether a file found holds the data kept of it: a new link or new permissions (which
// move its status time on too) leave them.
bool SameData(const DataSet::FileStamp& kept, const DataSet::FileStamp& now) {
    DataSet::FileStamp linked = kept;
    linked.links = now.links;
    if (linked.mode != now.mode) {
        linked.mode = now.mode;
        linked.changeSeconds = now.changeSeconds;
        linked.changeNanoseconds = now.changeNanoseconds;
    }
    return linked == now;
}

// "'rows.txt' (rows of 't.txt') was rewritten while it was open" (or deleted).
std::string ReadAlsoText(const DataSet* d, const DataSet::ReadAlso& f) {
    return FormatString("'%s' (rows of '%s') was %s while it was open", OwnFileName(f.path.c_str()).c_str(),
                        OwnFileName(DataSetFileName(d).c_str()).c_str(), f.found.size < 0 ? "deleted" : "rewritten");
}

// The other files the data were read from, looked at again: what is to be said of those found
// otherwise than when last looked at ("" when nothing).
std::string LookAtReadAlso(DataSet* d) {
    std::string note;
    for (DataSet::ReadAlso& f : d->readAlso) {
        DataSet::FileStamp now;
        if (!NameStampNow(f.path, &now) && errno != ENOENT && errno != ENOTDIR) continue;  // nothing known
        if (now.size < 0 ? f.found.size < 0 : f.found.size >= 0 && SameData(f.found, now)) continue;
        f.found = now;
        if (now.size >= 0 && SameData(f.read, now)) continue;  // back as it was read
        note += (note.empty() ? "" : "; ") + ReadAlsoText(d, f) + ": the program reads the rows it read";
    }
    return note;
}

// What the data set's name holds now; false when that cannot be known (the name cannot be
// looked at). *there is the stamp of a file found there.
bool NameHolds(const DataSet* d, FileOnDisk* found, DataSet::FileStamp* there) {
    const std::string name = WatchedName(d);
    if (name.empty()) return false;
    const StreamRecord* s = d->stream;
    const bool decoded = (s->mode & kStreamTemporary) != 0;
    *found = FileOnDisk::kSame;
    if (NameStampNow(name, there)) {
        // A decoded copy holds the file as it was decoded: any change of its data (not of its
        // links) makes another file.
        if (decoded ? !SameData(d->nameStamp, *there) : there->device != s->device || there->inode != s->inode)
            *found = FileOnDisk::kReplaced;
        return true;
    }
    if (errno != ENOENT && errno != ENOTDIR) return false;  // a folder not readable: nothing known
    // The file read keeps a name of its own only when it was moved.
    struct stat st {};
    *found = !decoded && ::fstat(s->fd, &st) == 0 && st.st_nlink > 0 ? FileOnDisk::kMoved : FileOnDisk::kDeleted;
    return true;
}

const char* OnDiskVerb(FileOnDisk onDisk) {
    switch (onDisk) {
        case FileOnDisk::kReplaced: return "replaced";
        case FileOnDisk::kMoved: return "moved";
        case FileOnDisk::kDeleted: return "deleted";
        default: return "";
    }
}


// Whether the file as it is now differs from the stamp kept only in its status time, which
// changes, its data not, when the file gets another name, link or permissions.
bool OnlyRenamed(const DataSet::FileStamp& kept, const DataSet::FileStamp& now) {
    DataSet::FileStamp renamed = kept;
    renamed.changeSeconds = now.changeSeconds;
    renamed.changeNanoseconds = now.changeNanoseconds;
    renamed.links = now.links;
    renamed.mode = now.mode;
    return renamed == now;
}

// The description file that gave (or, when there was none, would have given) the layout.
std::string DescribedBy(const DataSet* d) {
    if (d->service != nullptr && !d->service->readFrom.empty()) return d->service->readFrom;
    const std::string name = DataSetFileName(d);
    const char* path = name.empty() ? nullptr : SourceNamePath(name.c_str());
    char fs[kPathMax];
    return path != nullptr && PathReplaceExtension(fs, path, ".fs") ? std::string(fs) : std::string();
}

// What the file now holds against the layout it was opened by (see DataSet::relaid).
FileRelaid RelaidNow(DataSet* d) {
    uint64_t print = 0;
    // A header no longer there whole is of a file cut short, which its reads say.
    if (d->headerPrinted && d->formatInfo != nullptr && d->formatInfo->HeaderPrint(d->stream, &print) &&
        print != d->headerPrint)
        return FileRelaid::kHeader;
    const uint64_t described = DescriptionFilePrint(d->describedBy);
    if (described == d->describedPrint) return FileRelaid::kNo;
    // The program's own rewrite of the description (another data set's close, an update on
    // request) describes the data as it read them.
    if (!DescriptionWrittenHere(d->describedBy, described)) return FileRelaid::kDescription;
    d->describedPrint = described;
    return FileRelaid::kNo;
}

// "'a.fits' was rewritten with another header while it was open", or the same of raw data
// whose description now describes them otherwise.
std::string RelaidText(const DataSet* d) {
    const std::string name = OwnFileName(DataSetFileName(d).c_str());
    if (d->relaid == FileRelaid::kHeader)
        return FormatString("'%s' was rewritten with another header while it was open", name.c_str());
    return FormatString("'%s' was rewritten while it was open, and '%s' describes it otherwise now", name.c_str(),
                        OwnFileName(d->describedBy.c_str()).c_str());
}

// Whether the file read was moved away from its name, or back to it.
bool MoveSeen(FileOnDisk was, FileOnDisk found) { return (was == FileOnDisk::kMoved) != (found == FileOnDisk::kMoved); }

}  // namespace

void DataSetKeepName(DataSet* d) {
    d->onDisk = FileOnDisk::kSame;
    d->nameStamp = d->foundStamp = DataSet::FileStamp{};
    const StreamRecord* s = d->stream;
    if (s != nullptr && (s->mode & kStreamTemporary) != 0 && !NameStampNow(WatchedName(d), &d->nameStamp))
        d->nameStamp = DataSet::FileStamp{};
}

namespace {

// DataSetLookAtFile; with `always` whatever was looked at before, the frame looked at kept.
bool LookAtFile(DataSet* d, int64_t frame, bool always) {
    if (d == nullptr) return false;
    std::lock_guard<std::recursive_mutex> hold(DisplayLock());
    DataSet::FileStamp now;
    if ((frame == d->lookedFrame && !always) || !DataSetFileStampNow(d, &now)) return d->fileChanged;
    if (!always) d->lookedFrame = frame;
    if (now == d->fileStamp) return d->fileChanged;
    // A new name or link: the program set the file aside itself (a save under its name),
    // another file was saved over it, it was deleted, moved away or back; or new permissions
    // (the program reads the file through the descriptor it holds).
    FileOnDisk found;
    DataSet::FileStamp there;
    if (OnlyRenamed(d->fileStamp, now) &&
        (d->stream->moves != d->streamMoves || now.links != d->fileStamp.links || now.mode != d->fileStamp.mode ||
         (NameHolds(d, &found, &there) && MoveSeen(d->onDisk, found)))) {
        d->streamMoves = d->stream->moves;
        d->fileStamp = now;
        return d->fileChanged;
    }
    d->fileStamp = now;
    d->fileChanged = d->keptStale = true;
    // A plane kept from a statistics pass holds the file as it was.
    d->keptPlane.Drop();
    // Rewritten with another header, its bytes are not read by the layout of the old one.
    d->relaid = RelaidNow(d);
    return true;
}

}  // namespace

bool DataSetLookAtFile(DataSet* d, int64_t frame) { return LookAtFile(d, frame, false); }

bool DataSetLookAtFileNow(DataSet* d) { return LookAtFile(d, -1, true); }

std::string DataSetChangeSaveNote(const DataSet* d) {
    if (d == nullptr || !d->fileChanged || d->stream == nullptr) return std::string();
    DataSet::FileStamp now;
    const int64_t length = DataSetFileStampNow(d, &now) ? now.size : d->stream->length;
    const std::string name = OwnFileName(DataSetFileName(d).c_str());
    if (length > d->stream->length) {
        // Read as far as it went when it was opened: what it grew by is not in the save.
        const uint32_t frames = d->TotalFrames();
        const std::string held = frames == 1 ? std::string("frame") : FormatString("%u frames", frames);
        return FormatString("'%s' grew while it was open: the save holds the %s it had when opened, as %s now; "
                            "open it again for the rest",
                            name.c_str(), held.c_str(), frames == 1 ? "it is" : "they are");
    }
    // Cut short, the save reads what is left, which may fall short of the frames it writes.
    if (length < d->stream->length)
        return FormatString("'%s' was cut short while it was open: the save reads what is left of it, and a frame "
                            "it no longer holds is not written",
                            name.c_str());
    return FormatString("'%s' was rewritten while it was open: the save holds the file as it is now", name.c_str());
}

std::string DataSetRelaidSaveNote(const DataSet* d) {
    if (d == nullptr || d->relaid == FileRelaid::kNo) return std::string();
    return RelaidText(d) + ": not saved; open it again to save it as it is now";
}

namespace {

// DataSetLookAtName of the file opened alone.
bool LookAtOwnName(DataSet* d, std::string* note) {
    FileOnDisk found;
    DataSet::FileStamp there;
    if (!NameHolds(d, &found, &there)) return false;
    // A replacement is said once for each file that takes the name.
    const bool another = found == FileOnDisk::kReplaced && !(there == d->foundStamp);
    if (found == d->onDisk && !another) return false;
    if (MoveSeen(d->onDisk, found)) {
        // Moved away or back: the file read keeps its data.
        std::lock_guard<std::recursive_mutex> hold(DisplayLock());
        DataSet::FileStamp now;
        if (DataSetFileStampNow(d, &now) && OnlyRenamed(d->fileStamp, now)) d->fileStamp = now;
    }
    d->onDisk = found;
    d->foundStamp = found == FileOnDisk::kReplaced ? there : DataSet::FileStamp{};
    if (found == FileOnDisk::kSame) return true;
    *note = FormatString("'%s' was %s while it was open: the program reads the file it opened%s",
                         OwnFileName(DataSetFileName(d).c_str()).c_str(), OnDiskVerb(found),
                         found == FileOnDisk::kReplaced ? "; open it again for the new one" : "");
    return true;
}

}  // namespace

bool DataSetLookAtName(DataSet* d, std::string* note) {
    note->clear();
    if (d == nullptr) return false;
    const std::string also = LookAtReadAlso(d);
    const bool own = LookAtOwnName(d, note);
    if (!also.empty()) *note += (note->empty() ? "" : "; ") + also;
    return own || !also.empty();
}

std::string DataSetNameSaveNote(const DataSet* d) {
    if (d == nullptr) return std::string();
    std::string note;
    if (d->onDisk != FileOnDisk::kSame)
        note = FormatString("'%s' was %s while it was open: saved as it was opened",
                            OwnFileName(DataSetFileName(d).c_str()).c_str(), OnDiskVerb(d->onDisk));
    for (const DataSet::ReadAlso& f : d->readAlso)
        if (f.found.size < 0 || !SameData(f.read, f.found))
            note += (note.empty() ? "" : "; ") + ReadAlsoText(d, f) + ": saved as it was opened";
    return note;
}

void DataSetKeepReadAlso(DataSet* d, const std::string& path, const struct stat& st) {
    if (d == nullptr) return;
    for (const DataSet::ReadAlso& k : d->readAlso)
        if (k.path == path) return;  // read again: kept as it was first read
    DataSet::ReadAlso f;
    f.path = path;
    FileStampFrom(st, &f.read);
    f.found = f.read;
    d->readAlso.push_back(std::move(f));
}

bool DataSetForgetStale(DataSet* d) {
    if (d == nullptr) return false;
    std::lock_guard<std::recursive_mutex> hold(DisplayLock());
    if (!d->keptStale) return false;
    d->keptStale = false;
    d->ForgetStatistics();
    return true;
}

namespace {

// What a read of the frame says of the file changed while it was open.
std::string FrameChangeText(const DataSet* d, int64_t frame, FrameHeld held) {
    const std::string name = OwnFileName(DataSetFileName(d).c_str());
    if (d->relaid != FileRelaid::kNo)
        return RelaidText(d) + FormatString(": frame %I64d is not read; open it again to read it as it is now",
                                            static_cast<long long>(frame + 1));
    if (held == FrameHeld::kWhole)
        return FormatString("'%s' changed while it was open: frame %I64d is read as it is now", name.c_str(),
                            static_cast<long long>(frame + 1));
    DataSet::FileStamp now;
    const int64_t length = DataSetFileStampNow(d, &now) ? now.size : 0;
    return FormatString("'%s' changed while it was open: it holds %I64d of the %I64d bytes it held, and %s frame %I64d",
                        name.c_str(), static_cast<long long>(std::max<int64_t>(0, length)),
                        static_cast<long long>(d->stream->length), held == FrameHeld::kPart ? "a part of" : "nothing of",
                        static_cast<long long>(frame + 1));
}

}  // namespace

void NoteFileChanged(DataSet* d, int64_t frame, FrameHeld held) {
    if (d == nullptr || d->stream == nullptr) return;
    d->fileChanged = true;
    if (held != FrameHeld::kWhole) d->cutFrames.insert(frame);
    else d->cutFrames.erase(frame);
    const std::string text = FrameChangeText(d, frame, held);
    std::lock_guard<std::mutex> hold(gChangeNoteLock);
    gChangeNote = text;
    gChangeNoteWhole = held == FrameHeld::kWhole;
    gChangeNoteOf = d;
}

std::string DataSetFrameHeldNote(DataSet* d, int64_t frame) {
    if (d == nullptr || d->stream == nullptr || !d->fileChanged) return std::string();
    const FrameHeld held = DataSetFrameHeldNow(d, frame);
    return held == FrameHeld::kWhole ? std::string() : FrameChangeText(d, frame, held);
}

FrameHeld DataSetFrameHeldNow(DataSet* d, int64_t frame) {
    if (d == nullptr || d->stream == nullptr) return FrameHeld::kWhole;
    std::lock_guard<std::recursive_mutex> hold(DisplayLock());
    if (d->relaid != FileRelaid::kNo) return FrameHeld::kNothing;
    DataSet::FileStamp now;
    uint64_t origin = 0, W = 0, H = 0;
    const uint32_t section = d->currentSection > 0 ? static_cast<uint32_t>(d->currentSection) : 0;
    if (!DataSetFileStampNow(d, &now) || !SectionOrigin(d, MapFrameByStep(*d, frame), section, &origin, &W, &H))
        return FrameHeld::kWhole;  // nothing to tell
    const uint64_t B = d->StoredPixelBytes();
    const uint64_t cropW = d->cropSizeX > 0 ? static_cast<uint64_t>(d->cropSizeX) : W;
    const uint64_t cropH = d->cropSizeY > 0 ? static_cast<uint64_t>(d->cropSizeY) : H;
    // The crop lies in the plane, whose end SectionOrigin found within 64 bits.
    const uint64_t end = origin + ((cropH - 1) * W + cropW) * B;
    // A read reaches no further than the file went when it was opened, nor than it goes now.
    int64_t length = std::min(now.size, d->stream->length);
    if (IsUnpackedOnRead(d->input.bits) && d->elementBytes != 0 && d->dataBegin >= 0 && length > d->dataBegin)
        length = d->dataBegin + UnpackedLength(length - d->dataBegin, d->input.bits, d->elementBytes);
    const uint64_t held = static_cast<uint64_t>(std::max<int64_t>(0, length));
    return end <= held ? FrameHeld::kWhole : origin + B <= held ? FrameHeld::kPart : FrameHeld::kNothing;
}

std::string TakeFileChangeNote(bool* whole) {
    std::lock_guard<std::mutex> hold(gChangeNoteLock);
    std::string text;
    text.swap(gChangeNote);
    if (whole != nullptr) *whole = gChangeNoteWhole;
    gChangeNoteOf = nullptr;
    return text;
}

int64_t DataSet::ReadableLength() const {
    if (stream == nullptr || stream->length <= 0) return 0;
    if (!IsUnpackedOnRead(input.bits) || elementBytes == 0 || dataBegin < 0 || dataBegin >= stream->length)
        return stream->length;
    const int64_t end = dataEnd > dataBegin && dataEnd < stream->length ? dataEnd : stream->length;
    const int64_t unpacked = UnpackedLength(end - dataBegin, input.bits, elementBytes);
    return unpacked > std::numeric_limits<int64_t>::max() - dataBegin ? std::numeric_limits<int64_t>::max()
                                                                      : dataBegin + unpacked;
}

int64_t DataSet::ReadStored(uint64_t offset, void* buffer, uint64_t bytes) {
    const int64_t got = ReadFileBytes(offset, buffer, bytes);
    // 64-bit integers stored half their range away: the top bit of every element flips
    // (big-endian elements hold it in their first byte, little-endian ones in their last).
    if (got > 0 && storedSignFlipped && elementBytes == 8 && (input.type & 0x7F & ~kElemSwapped) == kElemInt64 &&
        dataBegin >= 0) {
        const uint64_t begin = static_cast<uint64_t>(dataBegin);
        const uint64_t at = ElementIsSwapped(workType) == (std::endian::native == std::endian::little) ? 0 : 7;
        const uint64_t end = offset + static_cast<uint64_t>(got);
        uint64_t q = std::max(offset, begin);
        q += (at + 8 - (q - begin) % 8) % 8;
        auto* b = static_cast<uint8_t*>(buffer);
        for (; q < end; q += 8) b[q - offset] ^= 0x80;
    }
    return got;
}

int64_t DataSet::ReadFileBytes(uint64_t offset, void* buffer, uint64_t bytes) {
    // Bytes of another layout would be read as values neither file held.
    if (stream == nullptr || buffer == nullptr || relaid != FileRelaid::kNo) return -1;
    const int64_t readable = ReadableLength();
    if (readable <= 0 || offset >= static_cast<uint64_t>(readable)) return 0;
    bytes = std::min(bytes, static_cast<uint64_t>(readable) - offset);
    if (planarChannels && input.channels > 1 && !IsUnpackedOnRead(input.bits) && elementBytes != 0 &&
        dataBegin >= 0 && offset >= static_cast<uint64_t>(dataBegin) && sizeX > 0 && sizeY > 0)
        return ReadPlanar(offset - static_cast<uint64_t>(dataBegin), buffer, bytes);
    if (!IsUnpackedOnRead(input.bits) || elementBytes == 0 || dataBegin < 0 || offset < static_cast<uint64_t>(dataBegin))
        return StreamRead(stream, static_cast<int64_t>(offset), buffer, static_cast<size_t>(bytes));
    // The samples that cover the bytes asked for, unpacked into a scratch block.
    const uint64_t E = elementBytes, n = input.bits;
    const uint64_t v = offset - static_cast<uint64_t>(dataBegin);
    const uint64_t first = v / E, last = (v + bytes - 1) / E, count = last - first + 1;
    const uint64_t firstBit = first * n;  // first < 2^63 / 4 samples: no overflow
    const uint64_t from = firstBit / 8, to = ((last + 1) * n + 7) / 8;
    thread_local std::vector<uint8_t> packed, unpacked;
    try {
        packed.resize(static_cast<size_t>(to - from));
        unpacked.resize(static_cast<size_t>(count * E));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    const int64_t got = StreamRead(stream, dataBegin + static_cast<int64_t>(from), packed.data(), packed.size());
    if (got < 0) return -1;
    // Whole samples only: a short read delivers what it holds.
    const uint64_t gotBits = static_cast<uint64_t>(got) * 8;
    const uint64_t whole = gotBits > firstBit % 8 ? std::min<uint64_t>(count, (gotBits - firstBit % 8) / n) : 0;
    // Bits are unpacked most significant first: 24-bit samples stored least significant byte
    // first (the machine's order unless the type says swapped) are turned around before.
    const bool littleEndianFile = ((input.type & kElemSwapped) != 0) != (std::endian::native == std::endian::little);
    if (n == 24 && littleEndianFile)
        for (uint64_t i = 0; i < whole; ++i) std::swap(packed[3 * i], packed[3 * i + 2]);
    UnpackBits(packed.data(), firstBit % 8, input.bits, whole, (input.type & kElemUnsigned) == 0,
               elementBytes, unpacked.data());
    const uint64_t within = v - first * E;
    const uint64_t available = whole * E > within ? whole * E - within : 0;
    const uint64_t delivered = std::min(bytes, available);
    std::memcpy(buffer, unpacked.data() + within, static_cast<size_t>(delivered));
    return static_cast<int64_t>(delivered);
}

// ---- Kernels ---------------------------------------------------------------------------------

void DataSet::ResetKernels() {
    DescriptionChanged();
    windowKernel = &ReadKernelDefault;
    statisticsKernel = &StatisticsKernelDefault;
    previewKernel = &PreviewKernelDefault;
}

void DataSet::ResetRead() {
    ResetKernels();
    keptPlane.Drop(true);
    staging.Free();
    chunkPixels = 0;
    conversion.Free();
    conversionFlag = 0;
    conversionWords[0] = conversionWords[1] = 0;
    conversionFactor = 1.0;
    readKernel = plainKernel = nullptr;
    LogPrintf("%s", "#input(): unknow input type");
}

bool DataSet::ChooseKernels() {
    InputFormatChanged();
    channelParams = MakeChannelParams();
    const ChannelKernelIndexEntry* entry = ChannelKernelFind(&channelParams, workType);
    if (entry == nullptr) return false;
    swapped = ElementIsSwapped(workType);
    swapRoutine = nullptr;
    if (swapped) {
        const uint32_t channels = workChannels ? workChannels : 1;
        swapRoutine = CopySelect(workBytes, channels, channelMode != kChannelAsIs ? 1 : channels);
        if (swapRoutine == nullptr) return false;
    }
    ChannelKernelChoice choice;
    if (!ChannelKernelChoose(&channelParams, &choice)) return false;
    if (hasBlank && !ElementIsReal(workType) && !ChannelKernelMarkBlanks(&channelParams, blank, &choice))
        LogPrintf("blank value %lld does not fit the samples: ignored", static_cast<long long>(blank));
    readKernel = choice.read;
    plainKernel = choice.stats;
    const bool plain = scale == 1.0 && zero == 0.0;
    const ChannelKernel* row = ChannelKernelScaled(entry, !plain);
    kernelSet = entry;
    kernelRow = row;
    kernel = row ? row + ChannelModeSlot(channelMode) : nullptr;
    return readKernel != nullptr;
}

bool DataSet::PrepareRead() {
    DescriptionChanged();
    const uint32_t outChannels = OutputChannels() ? OutputChannels() : 1;
    conversion.size = conversion.block ? conversion.size : 0;
    conversionElementBytes = 8;
    conversionPixelBytes = outChannels > 1 ? 8 * outChannels : 8;
    if (!ChooseKernels()) {
        kernelRow = nullptr;
        kernel = nullptr;
        readKernel = plainKernel = nullptr;
        swapRoutine = nullptr;
        ResetRead();
        return false;
    }
    windowKernel = swapped ? &InputReadKernel1Swapped : &InputReadKernel1;
    const SectionKernelTable& table = TheSectionKernels();
    statisticsKernel = swapped ? table.statisticsSwapped : table.statistics;
    previewKernel = swapped ? table.previewSwapped : table.preview;
    if (statisticsKernel == nullptr) statisticsKernel = &StatisticsKernelDefault;
    if (previewKernel == nullptr) previewKernel = &PreviewKernelDefault;
    return true;
}

void DataSet::ForgetStatistics() {
    DescriptionChanged();
    ClearRecordWindow();
    cacheValid = cacheHasData = 0;
    if (frameTable)
        for (SectionEntry& entry : frameTable->sections) entry.stats = SectionStatistics{};
    SectionPreviewForget(this);
}

bool DataSet::FormatChanged() {
    // Whatever changed, the statistics kept describe the former reading.
    ForgetStatistics();
    if (input.channels && (input.bits || (input.type & 0x7F))) {
        InputFormatChanged();
        ComputeElementSizes();
        if (elementBytes == 0) {
            pixelBytes = 0;
            DeriveOutputFormat();
            cacheValid = cacheHasData = 0;
            ClearRecordWindow();
            ResetRead();
            return false;
        }
    }
    conversionFlag = 0;
    conversionWords[0] = conversionWords[1] = 0;
    conversionFactor = 1.0;
    return Prepare();
}

bool DataSet::Prepare() {
    DeriveOutputFormat();
    sectionsInFrame = -1;
    cacheValid = 0;
    return PrepareRead();
}

bool DataSet::SelectChannelKernel(bool clearConversion) {
    if (clearConversion) {
        conversionFlag = 0;
        conversionWords[0] = conversionWords[1] = 0;
        conversionFactor = 1.0;
    }
    if (input.channels == 0 || (input.type & 0x7F) == 0) return true;
    PrepareRead();
    return true;
}

void DataSet::DeriveOutputFormat() {
    DataSetInfo::DeriveOutputFormat();
    if (frameTable && !frameTable->sections.empty()) {
        const SectionGeometry& g = frameTable->sections.front().geometry;
        geometrySize[0] = static_cast<int64_t>(g.rowLength);
        geometrySize[1] = static_cast<int64_t>(g.rows);
        geometrySize[2] = static_cast<int64_t>(g.planes);
        geometrySections = frameTable->frames.empty()
                               ? 0
                               : static_cast<int32_t>(frameTable->frames.front().sectionCount);
        geometryFlags[0] = geometryFlags[1] = 1;
    }
}

bool DataSet::SetOutputFormat(const OutputFormat* f) {
    if (f == nullptr || (f->type & 0x7F) == 0 || f->channels == 0) {
        output = OutputFormat{};
        output.elementSize = 1;
        ResetKernels();
        return true;
    }
    if (input.channels && f->channels != OutputChannels()) return false;
    output = *f;
    if ((input.type & 0x7F) && input.channels) return PrepareRead();
    ResetKernels();
    return true;
}

// ---- Position and names ----------------------------------------------------------------------

bool DataSet::SelectPosition(int32_t frame, int32_t section) {
    const uint32_t visited = StepFrames();
    if (visited == 0 || TotalFrames() == 0) return false;
    const int32_t oldFrame = currentFrame, oldSection = currentSection;
    if (frame >= 0) currentFrame = static_cast<uint32_t>(frame) >= visited ? static_cast<int32_t>(visited - 1) : frame;
    if (section >= 0) currentSection = section;
    // The count is taken again: the frame table may have changed since.
    sectionsInFrame = -1;
    if (!SourceClampCurrentFrame(this)) return false;
    const bool changed = currentFrame != oldFrame || currentSection != oldSection;
    if (changed) {
        cacheValid = 0;
        // The plane of the former position is not read again soon.
        keptPlane.Drop();
    }
    return changed;
}

const char* DataSet::TagText() const {
    FormatTag tag = (hasSampleFormat && !sampleFormat.tag.IsZero()) ? sampleFormat.tag : formatTag;
    const char* text = TagToText(tag);
    if (text != nullptr && text[0] != 0) return text;
    return format ? format->name : nullptr;
}

const char* DataSet::OwnTagText() const {
    const char* text = TagToText(formatTag);
    if (text != nullptr && text[0] != 0) return text;
    return format ? format->name : nullptr;
}

bool DataSet::FormatInfoText(uint32_t id, char* buffer, size_t size) const {
    if (format == nullptr || format->info == nullptr || size < 3 || buffer == nullptr) return false;
    size_t used = strnlen(buffer, size);
    if (used > 0) {
        if (used >= size - 1) return false;
        buffer[used++] = ' ';
        buffer[used] = 0;
    }
    // The information operation reads the reader's component (a FormatInfo*), or nothing.
    return format->info(formatInfo, id, buffer + used, size - used);
}

// ---- Helpers ---------------------------------------------------------------------------------

bool DataSetElementType(const DataSet* d, SampleFormat* out) {
    if (out == nullptr) return false;
    *out = SampleFormat{};
    if (d == nullptr) return false;
    if (d->hasSampleFormat && (d->sampleFormat.type & 0x7F)) {
        if (!(d->sampleFormat.type & 0x2F) || (d->sampleFormat.type & 0x50)) return false;
        out->type = d->sampleFormat.type;
        out->bits = d->sampleFormat.bits;
        return true;
    }
    if ((d->flags & kFlagSampleSize) && (d->input.type & 0x2F) && !(d->input.type & 0x50)) {
        out->type = d->input.type;
        out->bits = d->input.bits;
        return true;
    }
    return false;
}

bool ScaleMinMax(const DataSet* d, double* minimum, double* maximum) {
    double lo = DBL_MAX, hi = -DBL_MAX;
    if (d != nullptr && (d->input.type & 0x7F)) SampleTypeRange(d->input.type, &lo, &hi);
    bool ok = !(lo > hi) && d != nullptr && (d->input.type & 0x7F);
    if (ok) {
        ScaleOffsetSaturate(&lo, d->scale, d->zero);
        ScaleOffsetSaturate(&hi, d->scale, d->zero);
    }
    if (minimum) *minimum = lo;
    if (maximum) *maximum = hi;
    return ok;
}

bool ApplyCropRegion(DataSetInfo* info, const InputRegion& region) {
    if (info == nullptr) return false;
    int64_t* pos[3] = {&info->cropX, &info->cropY, &info->cropZ};
    int64_t* len[3] = {&info->cropSizeX, &info->cropSizeY, &info->cropSizeZ};
    const int64_t full[3] = {info->sizeX, info->sizeY, info->sizeZ};
    bool changed = false;
    for (int i = 0; i < 3; ++i) {
        const int64_t n = full[i] > 0 ? full[i] : 0;
        int64_t p = region.position[i];
        if (p <= 0)
            p = 0;
        else if (p >= n)
            p = n > 0 ? n - 1 : 0;
        int64_t s = region.size[i];
        if (s < 0)
            s = *len[i];
        else if (s == 0 || s > n)
            s = n;
        if (s > n - p) s = n - p;
        if (p < 0) p = 0;
        if (s <= 0) s = 1;
        if (p != *pos[i] || s != *len[i]) changed = true;
        *pos[i] = p;
        *len[i] = s;
    }
    return changed;
}

bool SetInputRegion(DataSet* d, const InputRegion* region) {
    if (d == nullptr || region == nullptr || d->StepFrames() == 0 || d->TotalFrames() == 0)
        return false;
    bool changed;
    {
        std::lock_guard<std::recursive_mutex> hold(DisplayLock());
        changed = ApplyCropRegion(d, *region);
        if (changed) d->FormatChanged();
    }
    if (changed && d->notify) d->notify->PropertiesChanged();
    return changed;
}

std::string DataSetFileName(const DataSet* d) {
    if (d == nullptr) return std::string();
    std::string name;
    if (!d->sourceName.empty()) {
        const char* path = SourceNamePath(d->sourceName.c_str());
        if (path != nullptr) name = path;
    }
    const StreamRecord* s = d->stream;
    if (name.empty() && s != nullptr) name = s->name;
    if (name.empty() && s != nullptr && s->hasSecondName && !(s->mode & kStreamTemporary)) name = s->secondName;
    return name;
}

bool DataSetRefreshKernels(DataSet* d) {
    if (d == nullptr) return false;
    const bool ok = d->Prepare();
    if (ok) {
        if (d->notify) d->notify->KernelsRefreshed();
        if (d->kernelRow == nullptr || d->kernel == nullptr || d->plainKernel == nullptr)
            d->ResetKernels();
    }
    return ok;
}

}  // namespace orva
