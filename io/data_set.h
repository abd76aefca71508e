#pragma once
// The data set: the reference-counted input component that every format reader
// produces and through which sources, outputs and statistics read frames and
// sections. It joins the data description (which it specialises), the open
// stream of the file with the reader's format, what the reader's layout knows of
// the samples and frames, and the read kernels with their buffers.
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/global_buffer.h"
#include "data/byte_swap.h"
#include "data/channel_kernels.h"
#include "framework/component.h"
#include "framework/component_id.h"
#include "io/data_set_info.h"
#include "io/format_desc.h"
#include "io/kept_plane.h"
#include "io/stream.h"

namespace orva {

// What a data set's file name holds, against the file the data set reads: that file, another
// file saved under the name (a rename over it, a save that made a new file), or nothing (the
// file read was moved to another name, or deleted).
enum class FileOnDisk : uint8_t { kSame, kReplaced, kMoved, kDeleted };
// What a data set's file rewritten in place holds against the layout the data set read it by:
// the same layout, another header (the format's), or another description beside raw data.
enum class FileRelaid : uint8_t { kNo, kHeader, kDescription };

class DataSet;
class FormatInfo;
class ReadState;
struct InputSource;

// Class and interface ids.
inline constexpr ComponentId kDataSetId{
    {FourCC("REAR"), FourCC("FRAW"), FourCC("IOST"), FourCC("INPT")}, nullptr};
inline constexpr ComponentId kFormatObjectId{{FourCC("FRMT"), 0, FourCC("IOFT"), FourCC("RFOR")},
                                             nullptr};
inline constexpr ComponentId kRawInputId{
    {FourCC("REAR"), FourCC("CELB"), FourCC("IOST"), FourCC("INPT")}, nullptr};
inline constexpr ComponentId kFrameTableId{
    {FourCC("CTNR"), FourCC("FRSR"), FourCC("IOST"), FourCC("INFO")}, nullptr};

// The three read kernels of a data set.
// Frame window: reads one window of one plane into 64-bit reals (see read_kernel.h).
using WindowKernel = bool (*)(DataSet* dataSet, TypedFrameBuffer* image, ReadWindow* window);
// Section statistics: fills the record of (file frame, section).
using StatisticsKernel = bool (*)(DataSet* dataSet, uint32_t fileFrame, uint32_t section,
                                  SectionStatistics* record, int whole, int mode);
// Section preview: reads the section reduced into the destination.
using PreviewKernel = bool (*)(DataSet* dataSet, uint32_t fileFrame, uint32_t section,
                               void* destination, SectionStatistics* record);

// The stubs installed before a data set is prepared: each answers false.
bool ReadKernelDefault(DataSet* dataSet, TypedFrameBuffer* image, ReadWindow* window);
bool StatisticsKernelDefault(DataSet* dataSet, uint32_t fileFrame, uint32_t section,
                             SectionStatistics* record, int whole, int mode);
bool PreviewKernelDefault(DataSet* dataSet, uint32_t fileFrame, uint32_t section,
                          void* destination, SectionStatistics* record);

// The section kernels are installed here by the code that provides them; until
// then the stubs stand in.
struct SectionKernelTable {
    StatisticsKernel statistics = &StatisticsKernelDefault;
    StatisticsKernel statisticsSwapped = &StatisticsKernelDefault;
    PreviewKernel preview = &PreviewKernelDefault;
    PreviewKernel previewSwapped = &PreviewKernelDefault;
};
SectionKernelTable& TheSectionKernels();

// Services and preferences the data set uses from the layers around it.
struct DataSetServices {
    // Preference FSSave: a data set writes its service description when destroyed.
    bool saveServiceFiles = false;
    // Preference DetectUnsignInt: the signedness test runs when a data set is attached.
    bool detectUnsignedInt = false;
    // The signedness test: the probability in percent (0 or less: no answer) and the
    // element type it favours.
    int (*signednessTest)(DataSet* dataSet, uint32_t* favouredType) = nullptr;
    // Writes a service description for the data file; the result code (the service-file
    // writer by default).
    int (*saveServiceDescription)(ServiceDescription* description, const char* dataFile) = nullptr;
};
DataSetServices& TheDataSetServices();

// What the layout's sample-format object tells: its type, bits and tag.
struct LayoutSampleFormat {
    uint32_t type = 0;
    uint32_t bits = 0;
    FormatTag tag;
};

// The objects of a reader's layout that the data set keeps.
struct DataSetLayout {
    bool hasSampleFormat = false;
    LayoutSampleFormat sampleFormat;
    std::shared_ptr<SectionFrameTable> frameTable;  // none for regular files
    // The reader's format information component (its layout, with the header records);
    // the data set takes a reference of its own. May be null.
    FormatInfo* formatInfo = nullptr;
};

class DataSet : public ComponentBase, public DataSetInfo {
public:
    // A new data set for a format (32-byte aligned, zero-filled); nullptr when memory is short.
    static DataSet* Create(FormatTag tag);
    explicit DataSet(FormatTag tag);
    ~DataSet() override;
    // Writes the file's service description as the data set leaves it (when saving
    // service files is on and the set has one): what its release writes, also for an end
    // that releases nothing (the display went).
    void SaveDescriptionAtClose();

    // ---- Component slots ----
    const ComponentId* GetClassId() const override { return &kDataSetId; }
    // Clone: a new data set with this one's tag (nothing else is copied).
    bool CreateInstance(ComponentObject** out) override;
    // The class id and {"BASE"} answer this object; the format information id answers
    // with the reader's component (one reference added) or, without one, the sample
    // format record; the frame table id answers when a frame table is held (out then
    // gets the table); the output header record id answers with the component's
    // header records (`const std::vector<HeaderRecord>*`, no reference) when it kept
    // any; others are refused.
    bool QueryInterface(const ComponentId* id, void** out) override;

    // Takes the stream (one reference) and the format of the source, keeps the
    // layout's objects and prepares the kernels. False without source, stream or format.
    bool AttachInput(InputSource* source, StreamRecord* stream, const DataSetLayout* layout);
    // Sets the output format: none (or no size bits, or 0 channels) resets it; a
    // channel count other than the output channels is refused.
    bool SetOutputFormat(const OutputFormat* format);
    // The layout's tag when not zero, else the data set's; its text, else the display
    // name of the format, else nullptr.
    const char* TagText() const;
    // The same from the data set's own tag only.
    const char* OwnTagText() const;
    // The format's information text appended to the buffer; true when it wrote.
    bool FormatInfoText(uint32_t id, char* buffer, size_t size) const;
    uint32_t OutputChannels() const { return channelMode != kChannelAsIs ? 1 : input.channels; }
    // Whether -DBL_MAX among the values read marks a sample without data: text tables put
    // it at their missing cells, and channels combined into one value make a pixel missing
    // where a channel holds it. Any other reader delivers its file's values, and a -DBL_MAX
    // among them is a value like any other.
    bool MarksMissing() const;
    uint32_t InputChannels() const { return input.channels; }
    // Moves the current frame and section (frame < 0 or section < 0 keep the current
    // one); true when either changed; false when there are no frames or sections.
    bool SelectPosition(int32_t frame, int32_t section);

    // ---- Description overrides ----
    bool FormatChanged() override;
    bool Prepare() override;
    bool SelectChannelKernel(bool clearConversion) override;
    void ResetKernels() override;
    void DeriveOutputFormat() override;

    // Chooses the channel kernels and the read kernels; true when kernels were chosen.
    bool PrepareRead();
    // The stub kernels, buffers freed, logs "#input(): unknow input type".
    void ResetRead();

    // The frame window read through the installed kernel.
    bool ReadWindowData(TypedFrameBuffer* image, ReadWindow* window) {
        return windowKernel(this, image, window);
    }

    // ---- State ----
    std::string sourceName;              // empty: none
    StreamRecord* stream = nullptr;      // one reference held
    const FormatDesc* format = nullptr;  // not owned
    bool hasSampleFormat = false;
    LayoutSampleFormat sampleFormat;
    FormatInfo* formatInfo = nullptr;    // one reference held; may be null

    // Position.
    int32_t currentFrame = 0;
    int32_t currentSection = 0;
    int32_t sectionsInFrame = -1;        // -1: not known
    SectionStatistics ownRecord;

    // Frame buffer words: stored element and pixel bytes.
    uint32_t elementBytes = 0;
    uint32_t pixelBytes = 0;
    uint32_t bufferWords[2] = {0, 0};
    // The staging buffer of the window kernel and its chunk size in pixels.
    GlobalBuffer staging;
    uint32_t chunkPixels = 0;
    // Conversion state.
    uint8_t conversionFlag = 0;
    uint32_t conversionWords[2] = {0, 0};
    double conversionFactor = 1.0;
    // The conversion buffer (8 bytes per output value).
    GlobalBuffer conversion;
    uint32_t conversionElementBytes = 8;
    uint32_t conversionPixelBytes = 8;

    // Channel kernels: the parameters handed to them, the read kernel for the mode and
    // the unscaled kernel the statistics use. Swapped data is read by kernels that
    // reverse every element themselves; the swap routine is kept for the section
    // kernels, which may work on copies.
    ChannelParams channelParams;
    ChannelKernel readKernel = nullptr;
    ChannelKernel plainKernel = nullptr;
    StridedSwapRoutine swapRoutine = nullptr;
    bool swapped = false;

    // The three read kernels.
    WindowKernel windowKernel = &ReadKernelDefault;
    StatisticsKernel statisticsKernel = &StatisticsKernelDefault;
    PreviewKernel previewKernel = &PreviewKernelDefault;

    // The read state through which the data set is described anew, made when the input
    // is attached: its snapshot 0 is the description the file gave (the default), its
    // snapshot 1 the description last kept. Null before the input is attached.
    std::unique_ptr<ReadState> readState;
    // The scale, zero and sample type the description held when the input was attached.
    double statedScale = 1.0, statedZero = 0.0;
    uint32_t statedType = 0;
    // The source page keeps what the file states locked while this is set.
    uint8_t lockKnown = 0;

    // Section records of a data set without a frame table: a movable block.
    std::vector<SectionStatistics> recordWindow;
    uint64_t recordBase = 0;

    // Counts the changes of the description that may change what a read delivers; the
    // stored plane a statistics pass kept is keyed by it.
    uint64_t generation = 0;
    // The stored plane the last whole statistics pass read, for the frame read after it.
    KeptPlane keptPlane;
    // The description changed: a kept plane no longer serves.
    void DescriptionChanged() {
        ++generation;
        keptPlane.Drop();
    }

    // The current section's record in physical units (see DataSetTotalInfo).
    SectionStatistics cache;
    double cacheRawMin = 0.0, cacheRawMax = 0.0;
    uint8_t cacheValid = 0;
    uint8_t cacheHasData = 0;

    // Stored pixel bytes: element bytes x channels unless planes are channels.
    uint32_t StoredPixelBytes() const { return pixelBytes; }
    // The stored data as the read kernels address it: the bytes of the file, except that
    // samples packed to a bit count that is not a multiple of 8 (io/bit_packed.h) read,
    // from the data offset on, as the elements they unpack into. ReadableLength is where
    // that ends (the file's length for plain data); ReadStored reads as StreamRead does
    // and never past it.
    int64_t ReadableLength() const;
    int64_t ReadStored(uint64_t offset, void* buffer, uint64_t bytes);
    // The sizes and counts the data set shows, and what it showed once attached.
    DescribedShape Shape() const {
        return {sizeX, sizeY, sizeZ, input.channels, TotalFrames(), sections};
    }
    DescribedShape openedShape;
    // The file as the data set last looked at it (when attached, then as each frame is
    // shown), and whether it was found changed since it was opened (another program
    // rewrote or cut it). See DataSetLookAtFile.
    // The status change time is in it: a rewrite that puts the old modification time back
    // still changes that (so do a new name or link of the file, which leave its data).
    struct FileStamp {
        dev_t device = 0;
        ino_t inode = 0;
        int64_t size = -1, seconds = 0, nanoseconds = 0;
        int64_t changeSeconds = 0, changeNanoseconds = 0;
        uint64_t links = 0;
        uint32_t mode = 0;  // type and permissions
        bool operator==(const FileStamp&) const = default;
    };
    FileStamp fileStamp;
    // The moves of the stream's file by the program itself (StreamRecord::moves) the stamp
    // knows of: such a move changes the file's status time, not its data.
    uint32_t streamMoves = 0;
    bool fileChanged = false;
    // What the name the file was opened under holds now (see DataSetLookAtName), and the
    // file found there when it was another (foundStamp: each replacement is said once). For a
    // decoded copy (a temporary stream) nameStamp is the decoded file's as it was decoded.
    FileOnDisk onDisk = FileOnDisk::kSame;
    FileStamp nameStamp, foundStamp;
    // The other files the data were read from when opened (a text table's "#data" files): each
    // as it was read, and as its name was last found (a size of -1: nothing there). A change of
    // one is said as a replacement of the file opened is (DataSetLookAtName).
    struct ReadAlso {
        std::string path;
        FileStamp read, found;
    };
    std::vector<ReadAlso> readAlso;
    // What was kept of the file (statistics, preview) was read before it last changed.
    bool keptStale = false;
    // The frame the file was last looked at for: the frame shown is looked at once.
    int64_t lookedFrame = -1;
    // The frames of a file changed while open whose last read came short.
    std::set<int64_t> cutFrames;
    // What the layout was read from when the file was opened: a print of the format's header
    // (headerPrinted: the format reads one), and of the description file beside the data
    // (describedBy; its print, 0 when there was none). See FormatInfo::HeaderPrint.
    bool headerPrinted = false;
    uint64_t headerPrint = 0;
    std::string describedBy;
    uint64_t describedPrint = 0;
    // The print of the description file whose lines the data set holds: as it was read, or as
    // this data set last wrote it. Another's write since (another view of the same file closed)
    // is met as an edit on disk, whose lines are kept.
    uint64_t linesPrint = 0;
    // The sign of the samples was left to the test (RunSignednessTest ran at the open).
    bool signGuessed = false;
    // The file was rewritten in place with another layout (found when it is looked at): what
    // it holds is no longer what the data set describes, so nothing of it is read (frames
    // shown, statistics, a save) until it is opened again; rewritten back, it reads again.
    FileRelaid relaid = FileRelaid::kNo;
    // ReadStored before the sign flip of storedSignFlipped data: the bytes as the file
    // (or its unpacking) gives them.
    int64_t ReadFileBytes(uint64_t offset, void* buffer, uint64_t bytes);
    // The range the file states (its header, or the decoder's), as far as it describes the
    // values the data set now delivers: through a scale and zero set since, and none when
    // the sample type changed since or the channels are added up (summing, weighting,
    // profile) where the file stated its samples' range.
    bool ValueRange(double* minimum, double* maximum) const override;
    // ReadStored of data whose channels are stored as planes (planarChannels): `offset`
    // counts from the data offset.
    int64_t ReadPlanar(uint64_t offset, void* buffer, uint64_t bytes);
    // Clears the section record window.
    void ClearRecordWindow();
    // The statistics kept of every section (and the preview) describe the data as it was
    // read so far: they are forgotten, to be read again.
    void ForgetStatistics();

private:
    void ComputeElementSizes();
    void RunSignednessTest();
    // A new read state whose two snapshots hold the present description.
    void KeepFileDescription();
    bool ChooseKernels();
};

// A region of the data: position and size on three axes.
struct InputRegion {
    int64_t position[3] = {0, 0, 0};
    int64_t size[3] = {0, 0, 0};
};
// The crop rules, per axis: a position of 0 or below is 0, one at or beyond the full
// size is the last element; a size below 0 keeps the present one, 0 or one beyond the
// full size is the full size; the box never reaches past the data and every size is at
// least 1. True when the crop box changed.
bool ApplyCropRegion(DataSetInfo* info, const InputRegion& region);
// Applies a region to the data set under the display lock; when the crop box changed
// the kernels are prepared again and the source is told. False without a region, without
// frames, or when nothing changed.
bool SetInputRegion(DataSet* dataSet, const InputRegion* region);

// The first of {type, bits}: the layout's sample-format type when it has size bits
// (false for a non-integer type), else the input type and bits when the sample size is
// stated and the type is an integer type; else false and zeros.
bool DataSetElementType(const DataSet* dataSet, SampleFormat* out);
// The value range of the input type through scale and zero; false without a type.
bool ScaleMinMax(const DataSet* dataSet, double* minimum, double* maximum);
// Runs the prepare slot; on success tells the notifier, and sets the stub kernels when
// a channel kernel is missing.
bool DataSetRefreshKernels(DataSet* dataSet);
// The name of the data file: the path of the source name, else the stream's name, else
// its second name unless the stream is a temporary copy; empty when there is none.
std::string DataSetFileName(const DataSet* dataSet);

// The data set's file as it is now (its open descriptor's size, modification and status
// times and identity), when it has a stream.
bool DataSetFileStampNow(const DataSet* dataSet, DataSet::FileStamp* stamp);
// Looks at the file again for a frame shown (counted from 0), once while the same frame is
// shown: a file found otherwise than when last looked at leaves what the data set kept of it
// (statistics, preview) describing data it no longer holds (keptStale). True while the file
// differs from the one opened: every frame read of it is said then (NoteFileChanged).
bool DataSetLookAtFile(DataSet* dataSet, int64_t frame);
// The same whatever frame was looked at last: a save, which reads the file whatever is shown.
bool DataSetLookAtFileNow(DataSet* dataSet);
// What the data set's file changed while it was open (rewritten in place, cut or grown)
// means for a save of it, which reads the file as it is now; "" while it is the file opened.
std::string DataSetChangeSaveNote(const DataSet* dataSet);
// For a file rewritten with another layout (DataSet::relaid), what the save says in place
// of saving it; "" otherwise.
std::string DataSetRelaidSaveNote(const DataSet* dataSet);
// Takes what the name the data set's file was opened under holds as its own (at attach).
void DataSetKeepName(DataSet* dataSet);
// The stamp of a file by its status (DataSetFileStampNow's fields).
void FileStampFrom(const struct stat& st, DataSet::FileStamp* stamp);
// Keeps the file at `path` as one the data were read from, as `st` found it when it was read.
void DataSetKeepReadAlso(DataSet* dataSet, const std::string& path, const struct stat& st);
// Looks at the name the data set's file was opened under (the file decoded, for a decoded
// copy), and at the other files its data were read from: true when what one holds is other
// than when last looked at (the file replaced, moved or deleted, or put back), with what is to
// be said of it in *note ("" for a file put back). The data set goes on reading what it
// read. On the user-interface thread.
bool DataSetLookAtName(DataSet* dataSet, std::string* note);
// What the data set's name holding another file or none means for a save of it; "" while the
// name holds the file read.
std::string DataSetNameSaveNote(const DataSet* dataSet);
// Forgets what was kept of the file before it changed, to be read anew; true when it did.
// Left to the holder, who may first want to know what the views took from it.
bool DataSetForgetStale(DataSet* dataSet);

// How much of a frame a file changed while open holds.
enum class FrameHeld { kWhole, kPart, kNothing };
// A read of the frame `frame` (counted from 0) of a file changed while it was open (one
// found shorter than when it was opened by the read itself, or by DataSetLookAtFile):
// noted to be said on the status line (and so logged) by the user-interface thread, which
// takes it with TakeFileChangeNote. Reads run on any thread, under the display lock.
void NoteFileChanged(DataSet* dataSet, int64_t frame, FrameHeld held);
// How much of the frame `frame` (counted from 0; the current section) the file holds now for
// a read by the data set's layout: nothing when it was rewritten with another one.
FrameHeld DataSetFrameHeldNow(DataSet* dataSet, int64_t frame);
// What a file changed while it was open holds now of the frame `frame` (counted from 0), as
// a read of it says it ("it holds 6000 of the 28800 bytes it held, and a part of frame 2"):
// "" while the file is as opened or holds the frame whole.
std::string DataSetFrameHeldNote(DataSet* dataSet, int64_t frame);
// The note waiting to be said ("" when none), cleared; *whole (when given): whether the
// frame read holds whole, the note telling of the change only (no data lost).
std::string TakeFileChangeNote(bool* whole = nullptr);
// Clears the note waiting when it is of the data set (one closed: a file opened after it
// is not said to have changed).
void DropFileChangeNote(const DataSet* dataSet);

}  // namespace orva
