#pragma once
// The output writer: the job component that writes one stage of one source to
// files (FITS or raw binary, through the write operation of a format
// descriptor). It pulls the frames and sections of the crop box from its
// upstream component, converts them to the requested element type with scale
// and zero, detects clipping, names each file from a pattern, keeps a ".log"
// beside the output and writes a service description for every file.
//
// One data path serves every mode:
//   pulled values (64-bit reals, physical units)
//     -> range scan (before scaling; measured in physical units)
//     -> in-place scaling to stored units (stored = physical * s + z)
//     -> packing into the output type with rounding and saturation
//     -> byte order of the output type
//     -> the format's sink.
// The physical value of a stored one is stored * OutputBScale() + OutputBZero().
//
// How a format writes a job (its FormatDesc::write operation):
//   1. create the file at job->OutputPath() (a temporary file the writer made);
//   2. write a header from the geometry (OutputWidth/Height/Depth, FrameCount,
//      SectionsPerFrame, OutputType, OutputBScale/OutputBZero, OutputDataRange,
//      OutputHeaderRecord) -- a header is rewritten on every try;
//   3. call job->WriteFramesClipped(sink) once: it delivers the data in file order
//      (frame by frame in step order, section by section, plane by plane, row by
//      row), already packed in OutputType() (byte-swapped when the type has 0x80);
//   4. finish the file (padding), close it, call job->ResolveClipping();
//   5. return true when the file was written. When ResolveClipping chose a new
//      range, State() is kOutputStateFileError and WriteRun calls the operation
//      again, which rewrites the whole file with the new scale and zero.
//   With one file per frame or per section (SetRecordMethod) the operation is called
//   once per file, each time at a new temporary OutputPath(), and the geometry and
//   counts above describe that file only.
// A format may adjust the request before the writer prepares its kernels with an
// offer function (RegisterOutputOffer): e.g. FITS asks for big-endian samples.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/record_tag.h"
#include "data/byte_swap.h"
#include "data/dconv.h"
#include "data/element_type.h"
#include "data/minmax.h"
#include "data/scale_inplace.h"
#include "framework/component.h"
#include "framework/component_id.h"
#include "io/file_layout.h"
#include "io/format_desc.h"
#include "io/output_pack_kernel.h"
#include "io/pixel_map.h"

namespace orva {

class DataSet;
struct ServiceDescription;
class OutputWriter;

inline constexpr ComponentId kOutputWriterId{
    {FourCC("REAR"), FourCC("CELB"), FourCC("IOST"), FourCC("INPT")}, nullptr};
// Asked of the upstream component for its header additions: an upstream that has
// them answers with a pointer to its `const std::vector<HeaderRecord>` (the cards
// of its source's header, io/file_layout.h), valid while the upstream lives; no
// reference is taken.
inline constexpr ComponentId kOutputHeaderRecordId{
    {FourCC("FITS"), FourCC("HDRA"), FourCC("IOST"), FourCC("INFO")}, nullptr};

// ---- State words and result codes -------------------------------------------------------

constexpr int32_t kOutputStateRunning = 0;
constexpr int32_t kOutputStateIdle = -1;
constexpr int32_t kOutputStateTryAgain = -2;  // ready, or try again with a new range
constexpr int32_t kOutputStateNoMoreFrames = -3;
constexpr int32_t kOutputStateNotPrepared = -4;  // not prepared, or failed
constexpr int32_t kOutputStateFileError = -5;    // rewrite the file (retried)
constexpr int32_t kOutputStateStopped = -6;      // by the user or a failed re-initialisation
constexpr int32_t kOutputStateNoName = -7;
constexpr int32_t kOutputStateNextFile = 1;  // a file is done and more follow: advance

// Write scopes: which frames and sections a run covers.
constexpr int32_t kWriteScopeAll = 0;              // every frame of the range, every section
constexpr int32_t kWriteScopeOneFrame = 1;         // the first frame of the range only
constexpr int32_t kWriteScopeSection = 2;          // every frame, the selected section only
constexpr int32_t kWriteScopeOneFrameSection = 3;  // one frame, the selected section only
// Record methods: how the data of a run is divided into files.
constexpr int32_t kRecordOneFile = 0;
constexpr int32_t kRecordFramePerFile = 1;
constexpr int32_t kRecordSectionPerFile = 2;

// Set by an upstream in PullResult::status when its data has grown since the writer
// connected (more frames, or wider or taller frames); the writer then asks the
// source's currentSize function for the new sizes.
constexpr int32_t kPullSourceGrown = 0x1;

constexpr int32_t kOutputReady = 2;
constexpr int32_t kOutputFileFinished = 5;
constexpr int32_t kOutputRenameFailed = -5;
constexpr int32_t kOutputNoName = -7;
constexpr int32_t kOutputNewRangeFailed = -10;
constexpr int32_t kOutputNoSourceInfo = -11;
constexpr int32_t kOutputNoMemory = -14;
constexpr int32_t kOutputUnknownTypes = -24;
constexpr int32_t kOutputCancelled = -25;
constexpr int32_t kOutputNoLineBuffer = -26;
constexpr int32_t kOutputNoTempFile = -27;
// Files of the names the run would write exist and were not to be replaced.
constexpr int32_t kOutputNotReplaced = -29;

// Answers of the clipping question (ShowMessageDialog) and of the size warning.
constexpr int32_t kClipAnswerCancel = 2;
constexpr int32_t kClipAnswerIgnore = 5;
constexpr int32_t kClipAnswerNewRange = 6;  // any other answer selects a new range
constexpr int32_t kClipAnswerDontAskAgain = 0x10000;
constexpr uint32_t kClipDialogStyle = 0x1212;

// Default name pattern of the output settings.
inline constexpr const char kDefaultOutputPattern[] = "%n%f#_snr%s";

// ---- What the writer needs from the layers around it --------------------------------------

// Installed by the shell; each function may be left empty. Without a user
// interface (uiUp empty or false) nothing blocks: the size warning is only
// logged and the write goes on, the clipping question takes its default answer
// (a new range: the data is kept), and the input error is only logged.
struct OutputWriterHooks {
    bool (*uiUp)() = nullptr;
    // The application's message box (ShowMessageBox): returns the button (1 OK, 2 Cancel).
    int (*messageBox)(const char* text, const char* title, uint32_t flags) = nullptr;
    // The GL message dialog (ShowMessageDialog): the answer in the low 16 bits,
    // kClipAnswerDontAskAgain when the user asked not to be asked again.
    int (*messageDialog)(const char* title, const char* text, uint32_t style) = nullptr;
    // SetGroupStatus(group, status code, refresh mode, text).
    void (*setGroupStatus)(int group, int code, int refresh, const char* text) = nullptr;
    // The wait cursor for the duration of a run (only with a user interface).
    void (*beginWaitCursor)() = nullptr;
    void (*endWaitCursor)() = nullptr;
    // OutputTargetLabel: the menu label of a stage tag pair, or nullptr.
    const char* (*targetLabel)(uint32_t tag0, uint32_t tag1) = nullptr;

    // Preferences (orva.cfg).
    bool oldSIFormat = false;
    bool siShortExt = false;
    bool fsBackup = false;
    bool dataBackup = false;
    uint8_t saveSwitchWrkMode = 0;
};
OutputWriterHooks& TheOutputWriterHooks();

// What the writer knows of its source (ConnectSourceInfo). Frames are counted from 0.
struct OutputSourceInfo {
    std::string name;  // the source's name for "%n" (a file name; folder and extension are dropped)
    uint32_t type = 0;  // stored ElementType of the source
    uint32_t channels = 1;
    int64_t width = 0;  // 0: the largest allowed width
    int64_t height = 1;
    int64_t depth = 1;
    uint32_t frames = 1;
    uint32_t sections = 1;  // sections of every frame (see sectionCount)
    double scale = 1.0;     // physical = stored * scale + zero
    double zero = 0.0;
    bool hasRange = false;  // the data range in physical units
    double rangeMin = 0.0;
    double rangeMax = 0.0;
    // The sections of one frame (0: the frame is skipped); empty: `sections` for all.
    uint32_t (*sectionCount)(void* context, int32_t frame) = nullptr;
    // The present width, height and frame count of a source that grows while it is
    // written (asked after a pull reports kPullSourceGrown); null: the sizes above hold.
    bool (*currentSize)(void* context, int64_t* width, int64_t* height, uint32_t* frames) = nullptr;
    void* context = nullptr;
    // Where the values pulled are integers the source holds exactly (64-bit integers, of
    // which the pulled reals hold the nearest only, beyond 2^53): the exact values of a
    // window pulled (frame, section, x, y, width, height, z), row by row, `perPixel` values
    // a pixel as the pull delivers them (false for pixels of another count). Null where a
    // step between the source and the stage written changes the values. A 64-bit integer
    // output whose scale is 1 and whose zero is whole writes these integers (plus the
    // zero) in place of the reals.
    bool (*exactIntegers)(void* context, const ReadWindow& window, uint32_t perPixel, __int128* values) = nullptr;
    void* exactContext = nullptr;
    // Whether -DBL_MAX among the values pulled marks a sample without data (the program's
    // marker, which stages that resample or combine put where they have none, and text
    // tables at their missing cells). False where the values are the source's own and its
    // reader puts no marker: -DBL_MAX is then a finite sample like any other.
    bool missingMarker = true;
    // Whether the values pulled are the source's samples under its scale and zero (each
    // channel as stored or the one selected, no stage between that changes them).
    bool ownSamples = false;
    // What the source's file holds now of a frame (counted from 0) where it changed while it
    // was open and holds the frame no longer whole, naming the frame; "" otherwise. Why a
    // file of that frame is not written. Null: nothing is known of it.
    std::string (*frameHeld)(void* context, int32_t frame) = nullptr;
    void* frameHeldContext = nullptr;
};
// Fills the record from an opened data set (its name, type, sizes, frames, scale, range).
bool OutputSourceInfoFromDataSet(const DataSet* dataSet, OutputSourceInfo* info);
// Where the pixels of a data set's frames lie in its file's grid: offset by its crop box,
// and, where the file's planes are its frames and sections one after another, the plane
// of each. None (with the reason) when the data were described anew: sizes or a start of
// the data other than its header's.
StagePixelMap DataSetPixelMap(const DataSet* dataSet);

// The request a format may change before the kernels are chosen.
struct OutputRequest {
    uint32_t type = 0;  // ElementType (0x80: the opposite byte order)
    uint32_t channels = 1;
    uint32_t selectedChannel = 1;
    bool singleChannel = false;
    int32_t naxis = 0;
    int64_t sizeX = 0, sizeY = 0, sizeZ = 0;
    uint32_t frameCount = 1;
};
using OutputOfferFn = void (*)(const FormatDesc* format, OutputRequest* request);
// Installs the offer function of a format tag (replacing an earlier one; nullptr removes it).
void RegisterOutputOffer(FormatTag tag, OutputOfferFn offer);
// How a format's files hold samples of an output type: the stored element type, and the
// scale and zero that make them physical values again (FITS holds unsigned 16-, 32- and
// 64-bit samples as signed ones and signed bytes as unsigned ones, with BZERO moved). The
// service file written beside a file states this form. Formats without one store the
// output type with the writer's scale and zero.
using OutputStoredFormFn = void (*)(uint32_t outType, uint32_t* storedType, double* scale, double* zero);
void RegisterOutputStoredForm(FormatTag tag, OutputStoredFormFn form);
// The value nearest to `value` that a format's header states exactly (FITS: a number of 20
// characters at most), the nearest one not above it for a `direction` below 0, not below it
// above 0; NaN when it states none. Formats without one state every finite value. The writer
// writes with the scale and zero the header states, so that what a reader computes from the
// header is what the samples were written for.
using OutputHeaderValueFn = double (*)(double value, int direction);
void RegisterOutputHeaderValue(FormatTag tag, OutputHeaderValueFn value);

// The value that stands for a blank code (the bits of an output type's value, sign-extended
// for signed types) in a file that stores the output type as `storedType` (the same size;
// the other sign holds it half the range away). Unsigned 64-bit values above the signed
// range come out as their bits.
int64_t StoredBlankValue(uint32_t outType, uint32_t storedType, uint64_t bits);

// The zero (BZERO) that a format's files state for samples of an output type written with
// the scale and the zero + tail of the output type's codes (physical = code x scale + zero):
// that zero, or, where the format keeps the type in the other sign's form, the zero moved
// by half the codes times the scale; the nearest the header states.
double OutputFileZero(const FormatDesc* format, uint32_t outType, double scale, double zero, double tail = 0.0);
// The zero and its rest (what no real beside it holds) in the output type's codes for which
// a format's files state `fileZero` under the scale.
void OutputCodeZero(const FormatDesc* format, uint32_t outType, double scale, double fileZero, double* zero,
                    double* tail);

// Test support: the packed blocks of a write go to the sink on a thread of their own
// always (1), never (-1), or when the process may run on two processors or more (0, the
// default).
void SetStagedWriteThreadForTest(int mode);

// Where WriteFramesClipped delivers the packed data, in file order.
class OutputSink {
public:
    virtual ~OutputSink() = default;
    // False stops the write (a file error).
    virtual bool WriteBlock(const void* data, size_t bytes) = 0;
    // The sign bits the sink would flip in the samples handed to it (a file that keeps
    // integers of the other sign), as an XOR mask of eight bytes from a sample's start; the
    // writer that takes it flips them itself, while the samples are in its caches, and the
    // sink no longer does. 0: none.
    virtual uint64_t TakeSignMask() { return 0; }
};

// A sink over an open POSIX descriptor, writing from `offset` on.
class FileOutputSink : public OutputSink {
public:
    FileOutputSink(int fd, int64_t offset) : fd_(fd), offset_(offset) {}
    bool WriteBlock(const void* data, size_t bytes) override;
    int64_t Offset() const { return offset_; }
    uint64_t BytesWritten() const { return written_; }

private:
    int fd_;
    int64_t offset_;
    uint64_t written_ = 0;
};

// Fields of a name pattern.
struct OutputNameField {
    int32_t kind = 0;  // 1 text, 2 "%n", 3 "%d", 4 "%t", 5 "%f", 6 "%s"
    std::string text;  // kind 1 only
};
constexpr int kOutputNameFieldMax = 9;
// Parses a pattern into at most nine fields; the count. Text is kept wherever it stands (at
// the start, after a '#', right after a field); text after a '#' that follows text is
// joined to it with '_'. An unknown field ("%q") is skipped with the text after it up to
// the next '#' or '%', and what lies beyond the ninth field is not taken: `dropped` (when
// given) says what was left out and why, "" when nothing was.
int ParseOutputName(const char* pattern, OutputNameField* fields, std::string* dropped = nullptr);

// The settings record of one write, as SetOutputType takes it.
struct OutputTypeRecord {
    uint32_t type = 0;
    uint32_t channels = 1;
};

// ---- The writer ---------------------------------------------------------------------------

class OutputWriter : public ComponentBase {
public:
    // A writer for the upstream component (one reference is held); nullptr when memory is short.
    static OutputWriter* Create(ComponentBase* upstream);
    explicit OutputWriter(ComponentBase* upstream);
    ~OutputWriter() override;

    const ComponentId* GetClassId() const override { return &kOutputWriterId; }
    // A new writer for the same upstream component.
    bool CreateInstance(ComponentObject** out) override;
    // Its own id and "BASE".
    bool QueryInterface(const ComponentId* id, void** out) override;

    // ---- Settings (before PrepareWrite) ----
    void SetOutputType(const OutputTypeRecord& record);
    // Stores and parses the name pattern (null or empty: the default pattern).
    void SetOutputName(const char* pattern);
    // The output file named by the Output component: its folder holds the
    // temporary file and the named files, its extension ends the built names.
    bool SetTargetName(const char* path);
    void SetOutputParams(uint32_t type, bool singleChannel, uint32_t selectedChannel,
                         uint32_t stageTag0, uint32_t stageTag1);
    // The requested pair in the header's sense: physical = stored * bscale + bzero.
    // Integer outputs are rounded to nearest (halves away from zero), or truncated
    // toward zero with mode 1; both saturate at the type's bounds.
    // `bzeroTail`: the rest of the zero that no real beside bzero holds (the zero a user gave
    // for the file, 2^63 x the scale away in an unsigned 64-bit type's codes).
    void SetScaleZero(double bscale, double bzero, int mode = 0, double bzeroTail = 0.0);
    // The requested pair is the user's own (not one taken from the data): the samples are
    // copied as they are stored only where the source's own pair is that pair, so that
    // the file holds the pair asked for.
    void SetScaleZeroGiven(bool given) { pairGiven_ = given; }
    // The zero the user gave for the file (its BZERO) where the output type's codes hold none
    // under the scale (half the codes times the scale lie beyond the reals): no reader could
    // compute such samples, so the write is refused, named with the zero the user gave.
    // NaN (the default): the zero is the one SetScaleZero took.
    void SetFileZeroGiven(double fileZero) { givenFileZero_ = fileZero; }
    void SetCropBox(int64_t x, int64_t y, int64_t z, int64_t sizeX, int64_t sizeY, int64_t sizeZ);
    void NormaliseCropBox();
    // Frames counted from 0; step 0 counts as 1.
    void SetFrameRange(int32_t first, int32_t last, int32_t step);
    void SetAutoRange(bool on) { autoRange_ = on; }
    // What stands for the clipping question while it is not asked (the automatic range):
    // kClipAnswerNewRange (a new range), kClipAnswerIgnore (the file as written) or
    // kClipAnswerCancel (no file). An answer given with "Don't show this again" becomes it.
    void SetQuietClipAnswer(int answer) { quietAnswer_ = answer; }
    int QuietClipAnswer() const { return quietAnswer_; }
    // A sample without data (-DBL_MAX, where the source's values use it as the marker of
    // none, see OutputSourceInfo::missingMarker) is written as `value` in the output type's units
    // (rounded and saturated into the type). Without it (`has` false) such a sample is
    // written as NaN in real output types, as the blank where blanks are marked, and as
    // the type's lowest value elsewhere.
    void SetSpecialValue(bool has, double value);
    // For formats that mark missing samples with one stored value (FITS and raw integers):
    // every NaN of the data, and every sample without data that has no special value, is
    // written as the blank code, and counted. Set once the output type is known (a format
    // asks again with every write of a file); real output types keep their NaN.
    // The blank code is one that no real sample of the file takes: the type's highest
    // value for unsigned types and its lowest for signed ones, unless the data hold it; then
    // the other end, unless the data hold that too; then, after a pass that notes the codes
    // the data use, a free one between. A file is written again (the state asks for it, as
    // a new range does) until its blanks are settled. When every code holds data, the
    // missing samples keep the first code, unmarked (UnmarkedSamples), and every real value
    // stays what it is. `storedZeroIsNone`: the format's readers take a blank stored as 0
    // for none (astropy with FITS), so the code stored as 0 is never chosen.
    void SetBlankMarking(bool on, bool storedZeroIsNone = false);
    // Samples of the last WriteFramesClipped that blank marking wrote as blanks.
    uint64_t BlankSamples() const { return blankSamples_; }
    // Samples of the last WriteFramesClipped beyond the range of a real output type, written
    // as infinities of their sign (real types take no new range: every other value is kept).
    uint64_t SaturatedSamples() const { return saturated_; }
    // Whether the file just written marks its missing samples, and with which code: the bits
    // of the output type's value (sign-extended for signed types). False when it holds none
    // or could not mark them.
    bool BlankMarked(uint64_t* bits) const;
    // Missing samples of the file just written that no free code could mark, and the
    // physical value they read as; of the whole run.
    uint64_t UnmarkedSamples() const { return blankUnmarked_ ? blankSamples_ : 0; }
    double UnmarkedValue() const;
    uint64_t RunUnmarkedSamples() const { return runUnmarked_; }
    // Finite values of the run's files that read back as -inf or +inf: real samples written
    // as infinities (beyond the type under the scale and zero), and samples that readers
    // scale beyond the 32-bit reals; the file's BSCALE and BZERO of the last such file.
    uint64_t RunReadInfinite() const { return runReadInfinite_; }
    double RunReadInfiniteScale() const { return runInfScale_; }
    double RunReadInfiniteZero() const { return runInfZero_; }
    double RunUnmarkedValue() const { return runUnmarkedValue_; }
    void SetSizeCheck(bool on) { sizeCheck_ = on; }
    // Kept for the settings record: every finished file takes its name from the pattern.
    void SetPatternNaming(bool on) { patternNaming_ = on; }
    // Which frames and sections a run writes (kWriteScope...); `section` (from 0) is the
    // selected section of the scopes 2 and 3. The one frame of the scopes 1 and 3 is the
    // first frame the range visits.
    void SetWriteScope(int32_t scope, uint32_t section = 0);
    // How the run is divided into files (kRecord...): one file, one per frame, or one
    // per section; each file gets its name, its service files and its clipping check.
    void SetRecordMethod(int32_t method);
    void SetFrameRate(double fps) { frameRate_ = fps; }
    // Attaches the source's description; false (result -11, error shown) without one.
    bool ConnectSourceInfo(const OutputSourceInfo* info);
    // Begins the write log (in memory), offers the request to the format and chooses
    // the kernels; nothing is made on disk yet. False on failure (State and Result tell
    // why).
    bool PrepareWrite(const FormatDesc* format);

    // ---- Run ----
    // Asks about the files of its names that exist (ExistingNames), then makes each file's
    // temporary file in the output's folder and writes the files; the number written.
    int WriteRun();
    bool IsFailed() const { return state_ < -3; }
    // Frees the buffers and the per-run tables and resets the counters.
    void Reset();

    // ---- Services for the format writers ----
    // The file being written (the temporary file); empty when none.
    const char* OutputPath() const { return outputPath_.c_str(); }
    const FormatDesc* Format() const { return format_; }
    uint32_t OutputType() const { return outType_; }  // with 0x80 when swapped
    uint32_t SampleBytes() const { return sampleBytes_; }
    uint32_t Channels() const { return channels_; }
    int32_t Naxis() const { return walk_.naxis; }
    // Sizes of one section as written (the crop box within the source).
    int64_t OutputWidth() const;
    int64_t OutputHeight() const;
    int64_t OutputDepth() const;
    // Frames of the file being written (the whole range in one file, else 1; a source
    // that grows may add frames); sections of each of its frames.
    uint32_t FrameCount() const;
    uint32_t SectionsPerFrame() const;
    // Bytes of data WriteFramesClipped will deliver to the file being written
    // (FrameCount x SectionsPerFrame sections); 0 when it overflows.
    uint64_t DataBytesExpected() const;
    // physical = stored * OutputBScale() + OutputBZero(), for the samples of OutputType();
    // the source's own pair for a plain copy.
    double OutputBScale() const { return bscale_; }
    double OutputBZero() const { return bzero_; }
    double OutputBZeroTail() const { return bzeroTail_; }  // the rest of it (see SetScaleZero)
    // The samples as the file holds them (the format's stored form: FITS keeps unsigned
    // 16-bit samples as signed ones) and the pair its header states for them: a reader's
    // value of a stored sample s is s * FileBScale() + FileBZero(), computed in 64-bit reals.
    uint32_t FileType() const { return fileType_; }
    double FileBScale() const { return fileScale_; }
    double FileBZero() const { return fileZero_; }
    // The type a reader takes the file's samples for: the stored type, or the type of the
    // other sign where the header's pair is just the shift between the two (BSCALE 1 and
    // BZERO 32768 over 16-bit samples read as unsigned ones).
    uint32_t FileReadType() const;
    // The smallest and the largest value that a reader computes from the samples of the file
    // just written that hold data (blanks and samples without data aside); false when none,
    // or when one of them reads as an infinity.
    bool FileDataRange(double* minimum, double* maximum) const;
    // Values of the file just written that a reader reads otherwise than they were given:
    // rounded to the nearest the type holds, underflowed to 0, saturated at the type's
    // bounds (an infinity or the lowest or highest value the type holds), and the infinities
    // an integer type holds as its lowest and highest values. NaN and samples without data
    // are not counted, nor the infinities of a real type.
    using ValueChanges = WrittenChanges;
    const ValueChanges& Changes() const { return changes_; }
    // Why PrepareWrite refused the write, for the user ("" when it did not or gave no reason).
    const std::string& PrepareFailure() const { return prepareFailure_; }
    // The header additions: the source's cards handed with SetHeaderSource, else those of
    // the upstream component (a `const std::vector<HeaderRecord>*`, see
    // kOutputHeaderRecordId), or nullptr.
    void* OutputHeaderRecord();
    // The source's header cards and where the pixels of the stage written lie in the
    // source file's grid; set by the Output component before PrepareWrite.
    void SetHeaderSource(std::vector<HeaderRecord> records, StagePixelMap map);
    // Where the pixels of the file being written lie in the source file's grid: the
    // stage's map after the crop box, and the source's planes the file holds when they
    // follow a line. False without a header source.
    bool FilePixels(FilePixelMap* map);
    // Narrows range[0..1] (min, max) to the source's data range in physical units;
    // false when the source has none.
    bool OutputDataRange(double* range) const;
    // The physical extremes of the samples the file holds, as integers, for a 64-bit integer
    // output with a scale of 1 and a whole zero (where reals cannot state them): the exact
    // integers written, or the codes the measured reals were written as. False otherwise,
    // or when nothing was measured.
    bool IntegerRange(__int128* minimum, __int128* maximum) const;
    // Pulls, converts and delivers the data of one file. 2 when everything was
    // delivered; below 2 on a failure (State tells which).
    int WriteFramesClipped(OutputSink* sink);
    // Called by the format when a file is finished: asks about clipping, may
    // choose a new range and ask for a rewrite (State() == kOutputStateFileError).
    void ResolveClipping();

    // ---- Observers ----
    int32_t State() const { return state_; }
    int32_t Result() const { return result_; }
    void SetState(int32_t state) { state_ = state; }
    int32_t FilesWritten() const { return filesWritten_; }
    int32_t FilesFailed() const { return filesFailed_; }
    // Frames and sections of the file being written (or the last one).
    int32_t FramesWritten() const { return framesWritten_; }
    uint64_t SectionsWritten() const { return sectionsWritten_; }
    // Frames and sections of every file the run finished (a frame divided among
    // files counts once).
    int32_t RunFramesWritten() const { return runFrames_; }
    uint64_t RunSectionsWritten() const { return runSections_; }
    // Range of the last write in physical units (min > max: nothing measured).
    double MeasuredMin() const { return measuredMin_; }
    double MeasuredMax() const { return measuredMax_; }
    bool AutoRange() const { return autoRange_; }
    // Whether the last run asked the user its clipping question.
    bool ClipQuestionShown() const { return clipShown_; }
    // Files of the last run given a new range without asking, and the file's BSCALE and BZERO
    // of the last of them.
    int32_t QuietRanges() const { return quietRanges_; }
    double QuietBScale() const { return quietScale_; }
    double QuietBZero() const { return quietZero_; }
    // The path of the write log ("" when none was opened). The log is held in memory until
    // the run may write beside the output (after the Replace question), then written there.
    const char* LogPath() const { return logPath_.c_str(); }
    // The final names of the first and the last file the last run wrote ("" when none).
    const char* FirstFileName() const { return firstFinal_.c_str(); }
    const char* LastFileName() const { return lastFinal_.c_str(); }
    // The names of the last run's files that were not written: those that failed, and
    // those after a failure that stopped the run (their data are gone with their temporary
    // files; what stood under those names stays). Each has its reason (the system's text of
    // the error, "" when none is known), in the same order.
    const std::vector<std::string>& FailedNames() const { return failedNames_; }
    const std::vector<std::string>& FailedReasons() const { return failedReasons_; }
    // The names among FailedNames whose files the user agreed to replace and the run did
    // not reach: those files (with the descriptions beside them) stand as they were before
    // the run, which its log says of each.
    const std::vector<std::string>& EarlierKept() const { return earlierKept_; }
    // The final names of the last run's files given a range of their own without the
    // clipping question (see QuietRanges), in order.
    const std::vector<std::string>& QuietNames() const { return quietNames_; }
    // Those of the last run's files kept clipped by an "Ignore" that stands ("Don't show
    // this again", or kept from an earlier save), in order.
    const std::vector<std::string>& IgnoredNames() const { return ignoredNames_; }
    // Called by a format whose file failed: why (kept for the file being written).
    void NoteFailure(const std::string& reason) { failReason_ = reason; }
    // A line of the format's own in the write log; a line the log holds already is not
    // written again (a file written anew after the clipping question says the same).
    void WriteLogLine(const std::string& line);
    // The file read changed while it was open (said by the caller before the run, or by a
    // read of the run itself): in the write log at once, and the first such note ends the
    // log in place of a plain "ok".
    void NoteSourceChange(const std::string& note);
    const std::string& SourceChangeNote() const { return changeNote_; }
    // The name the file being written will take (its target); the output's name before any
    // file is begun.
    std::string FileTargetName() const;
    // Builds the final name of the file being written (its first frame and section)
    // from the pattern, in the target's folder; false when it does not fit.
    bool BuildOutputName(std::string* out) const;
    // The final names of every file the prepared run will write, in order (after
    // PrepareWrite; the run's state is left as it was).
    std::vector<std::string> PlannedNames();
    // The files the run would replace that existed before it: its data files, the
    // descriptions and old service files beside those, and its write log. WriteRun asks
    // whether to replace them before it writes anything, and writes nothing when they are
    // not to be replaced.
    const std::vector<std::string>& ExistingNames() const { return existing_; }
    // The files promised beside the data that the last run could not write: a description
    // (".fs"), an old service file, the write log; each with its reason (the system's text
    // of the error), in the order they failed. The data files they belong to were written
    // and stay; a save with any of these is a failed save.
    const std::vector<std::string>& CompanionFailures() const { return companionNames_; }
    const std::vector<std::string>& CompanionReasons() const { return companionReasons_; }

private:
    uint32_t RangeFrameCount() const;
    int64_t FrameAtIndex(int64_t index) const;
    int64_t IndexOfFrame(int32_t frame) const;
    uint32_t FirstSection() const;
    bool OneFrameScope() const {
        return scope_ == kWriteScopeOneFrame || scope_ == kWriteScopeOneFrameSection;
    }
    bool SectionScope() const {
        return scope_ == kWriteScopeSection || scope_ == kWriteScopeOneFrameSection;
    }
    bool WriteOneFile();
    bool MakeOutputTemp();
    bool FilePlanes(std::vector<double>* planes);
    bool BeginNextFile();
    void NoteSourceGrowth();
    void ApplySourceGrowth();
    bool SetupConversion();
    void ResolveChannels();
    void InitFrameGeometry(int32_t frame);
    uint32_t SectionsOf(int32_t frame) const;
    // `below` and `above` tell which ends of the type's codes the values overshoot.
    bool ClipOutside(double* dmin, double* dmax, bool* below = nullptr, bool* above = nullptr) const;
    bool CheckCropBox();
    bool CheckOutputSize();
    bool InitFrame(int32_t frame);
    bool InitSection(bool first);
    bool AdvanceFrame();
    // The walk back at the start of the file, to write it again; `said` logs the "try again".
    bool RetryInit(bool said = true);
    int FinishOutputFile();
    // Writes the description of a data file anew in place of one the Replace question named
    // that could not be rewritten (a file that cannot be read or is no description): the
    // old one kept as NAME.bak where service files are backed up, else removed; put back
    // when the new one cannot be written. False (why filled) when nothing was replaced.
    bool ReplaceDescription(const ServiceDescription& d, const std::string& data, const std::string& fsPath,
                            std::string* why);
    void DeleteTempOutput();
    void FreeBuffers();
    int PullBlock(int64_t x, int64_t width, int64_t row, int64_t rows, int64_t plane);
    bool DeliverBlock(double* values, uint64_t pixels, __int128* exact);
    // The values of a pulled block, `channels` to a pixel: 64-bit reals as they are, the
    // integer samples of a stage that delivers pixels converted; null for any other block.
    double* PulledValues(const TypedFrameBuffer& image, uint32_t channels);
    DConv pixelConversion_;
    std::vector<double> pixelValues_;
    __int128* ExactBlock(int64_t x, int64_t width, int64_t row, int64_t rows, int64_t plane);
    void PutExact(const double* values, const __int128* exact, unsigned char* destination, uint32_t count);
    // Integer output whose codes the reals of the conversion round (RealsRoundCodes): each
    // sample's code computed exactly, the nearest to its value (the integer `given`, where
    // not null) under the file's BSCALE and BZERO (or truncated, as the rounding mode says).
    void PutExactCodes(const double* values, const __int128* given, unsigned char* destination,
                       uint32_t count) const;
    // Whether the codes of a run of values from pair.minimum to pair.maximum (of integers
    // given, with `integers`) need PutExactCodes: integers beyond 2^53, which their reals
    // are not, or a product or zero of the conversion too large to keep the fraction.
    bool RealsRoundCodes(const MinMaxPair& pair, bool integers) const;
    // The rest of a run converted through reals: a value whose real lies so near the half
    // between two codes (a whole code, truncating) that the rounding of the conversion may
    // have put it on the wrong side is given its nearest code anew, as PutExactCodes gives
    // it (all of them where the zero's parts, the file's zero over its scale and the shift,
    // cancel: 2^63 - 9223372036854777289.47 is -2048 in reals). True when a code changed.
    bool MendNearTies(const double* values, const __int128* given, unsigned char* destination, uint32_t count,
                      const MinMaxPair& pair) const;
    // The largest error of the conversion's reals over values of magnitude up to m: how near
    // a boundary between codes a real must lie to be looked at again.
    double ConversionError(double m) const;
    bool IntegerOutput64() const;
    // Compares the values of a packed run with what a reader computes from the samples
    // written, counts the changes and widens the extremes of the file's codes (integer
    // types) or values (real types): for runs whose conversion did not count them.
    void NoteWritten(const double* values, const unsigned char* packed, uint32_t count,
                     const __int128* exact = nullptr);
    template <class T, bool Swap>
    void NoteWrittenAs(const double* values, const unsigned char* packed, uint32_t count,
                       const __int128* exact = nullptr);
    // How a reader reads the samples of the file, for the conversion's counts.
    PackCheck ReaderCheck() const;
    // The extremes of the file's codes or values widened with those of a run converted
    // with its counts, from the extremes of its values (the range and the infinities met):
    // the conversion keeps the order of the values.
    void NoteRange(const MinMaxPair& range, const PackTally& tally);
    // The pair the writer converts with: physical = code * bscale + bzero for the output
    // type's codes. Settles the file's form of it (FileType, FileBScale, FileBZero) and,
    // where the format's header states another pair, converts with that one; false when the
    // file cannot carry the pair (why in prepareFailure_).
    bool UsePair(double bscale, double bzero, double tail = 0.0);
    // The working pair (bscale_, bzero_ and its rest, working_) for the file's pair.
    void SetPairFromFile();
    bool SettleFilePair();
    // The file's codes of the lowest and highest values of the output type.
    __int128 FileLowCode() const { return TypeLowCode() - fileShift_; }
    __int128 FileHighCode() const { return TypeHighCode() - fileShift_; }
    // Whether every code of the type reads as a finite value within `limit` (reals: whether
    // the pair is finite and its scale not 0).
    bool PairCarried(double bscale, double bzero, double limit) const;
    // A new range for the measured values, in the file's terms: the widest the type carries
    // (see ResolveClipping); false when there is none.
    bool ChooseRange(double low, double high, double* bscale, double* bzero) const;
    double HeaderValue(double value, int direction) const;
    void LogFileType();
    void LogChanges();  // of the file just written
    // The source's exact integers go to the file (SetupConversion decides): each sample is
    // written as its integer plus exactZero_, the working zero, saturated into the type.
    // The block read last; the extremes of those sums over the file being written (before
    // saturation: the clipping check) and whether a block of it went without them.
    bool exactInts_ = false;
    bool exactCount_ = false;  // the source's integers are read to count against
    __int128 exactZero_ = 0;
    // The zero of the codes (code = integer value + zero) under the file's pair, exactly;
    // false unless its scale is 1 and its zero whole.
    bool CodeZero(__int128* zero) const;
    // The file's zero is not the asked one plus the shift of the other sign's form, which
    // no real holds: the file states the nearest real, and the samples are made for it.
    bool zeroMoved_ = false;
    double askedZero_ = 0.0;
    std::vector<__int128> exactValues_;
    bool exactSeen_ = false, exactMissed_ = false;
    __int128 exactLow_ = 0, exactHigh_ = 0;
    // 64-bit and unsigned integer output: whether every finite value of the file being written
    // is an integer (a new range then keeps the scale 1, so that each keeps a code of its own).
    bool wholeValues_ = true;
    // The sign bits the sink left to the writer (OutputSink::TakeSignMask).
    uint64_t signMask_ = 0;
    // Integer output: the extremes of the codes the file being written holds for
    // its samples with data.
    bool codesSeen_ = false;
    __int128 codeLow_ = 0, codeHigh_ = 0;

    ComponentBase* upstream_ = nullptr;
    bool headerSource_ = false;
    std::vector<HeaderRecord> headerRecords_;
    StagePixelMap headerMap_;
    class Link;
    Link* link_ = nullptr;
    uint32_t stageTag_[2] = {0, 0};
    bool autoRange_ = false;
    bool clipShown_ = false;
    int quietAnswer_ = kClipAnswerNewRange;
    int32_t quietRanges_ = 0;
    double quietScale_ = 1.0, quietZero_ = 0.0;
    bool hasSpecial_ = false;
    double special_ = 0.0;
    unsigned char specialBytes_[8] = {};  // the special value packed in the output type
    bool markBlanks_ = false;
    uint64_t blankSamples_ = 0;
    unsigned char blankBytes_[8] = {};  // the blank value in the output type, packed
    // The blank code of the file being written and how far its choice has come: 0 the first
    // write (the type's end that data least often reach), 1 a write that notes the codes the
    // data use, 2 settled.
    __int128 blankCode_ = 0;
    int blankPass_ = 0;
    bool blankUnmarked_ = false;
    bool blankAvoid_ = false;  // blankAvoided_ may not be chosen
    __int128 blankAvoided_ = 0;
    bool BlankAllowed(__int128 code) const { return !blankAvoid_ || code != blankAvoided_; }
    __int128 PreferredBlankEnd() const;
    std::vector<uint64_t> usedCodes_;              // pass 1, types of up to 16 bits: a bit per code
    uint64_t usedNearLow_ = 0, usedNearHigh_ = 0;  // pass 1, wider types: the 64 codes at each end
    uint64_t runUnmarked_ = 0;
    double runUnmarkedValue_ = 0.0;
    uint64_t runReadInfinite_ = 0;
    double runInfScale_ = 1.0, runInfZero_ = 0.0;
    void ResetBlankChoice();
    bool SettleBlanks();
    __int128 TypeLowCode() const;
    __int128 TypeHighCode() const;
    __int128 CodeOfBytes(const unsigned char* bytes) const;
    void BytesOfCode(__int128 code, unsigned char* bytes) const;
    __int128 CodeOfPhysical(double value) const;
    void NoteUsedCodes(const double* values, const unsigned char* packed, uint32_t count);
    void PackValue(double value, unsigned char* bytes) const;
    void PackSpecial();
    uint64_t PutBlanks(const double* values, unsigned char* destination, uint32_t count) const;
    void PutSpecial(const double* values, unsigned char* destination, uint32_t count) const;
    void PutMissingAsNaN(const double* values, unsigned char* destination, uint32_t count) const;
    // -DBL_MAX is no marker: the fused pack kept it unscaled, as it keeps the marker; it is
    // packed again scaled like any other value.
    void PutLowest(const double* values, unsigned char* destination, uint32_t count) const;
    // True when it made any sample an infinity.
    bool SaturateReals(const double* values, unsigned char* destination, uint32_t count, const MinMaxPair& range);
    bool IsMarker(double v) const { return marker_ && v == -1.7976931348623157e308; }
    bool marker_ = true;        // -DBL_MAX marks a sample without data (the source's word)
    uint64_t saturated_ = 0;    // real output: samples of the file beyond the type's range
    bool negativeInfinity_ = false, positiveInfinity_ = false;  // met in the file being written
    int64_t cropOffset_[3] = {0, 0, 0};
    int64_t cropSize_[3] = {0, 0, 0};
    // Where the run stands among the frames and sections, and the geometry of the frame it
    // stands on: one record, so that a walk ahead (PlannedNames) can put it back whole.
    struct Walk {
        int64_t cropEnd[3] = {0, 0, 0};
        int64_t frameSize[3] = {0, 0, 0};
        bool hasHeight = false, hasDepth = false;
        int32_t naxis = 0;
        int32_t currentFrame = 0;
        uint32_t currentSection = 0, frameSections = 0;
        int32_t fileStartFrame = 0;  // where the file being written began
        uint32_t fileStartSection = 0;
    };
    Walk walk_;
    uint32_t outType_ = 0;
    uint32_t sampleBytes_ = 0;
    uint32_t channels_ = 1;
    uint32_t selectedChannel_ = 1;
    bool singleChannel_ = false;
    uint32_t formatType_ = 0;    // the device data format's type
    uint32_t formatLayout_ = 0;  // its channel layout
    int convMode_ = 0;
    double requestedScale_ = 1.0, requestedZero_ = 0.0;  // as SetScaleZero took them
    double requestedZeroTail_ = 0.0;
    bool pairGiven_ = false;                             // see SetScaleZeroGiven
    double givenFileZero_ = std::numeric_limits<double>::quiet_NaN();  // see SetFileZeroGiven
    double bscale_ = 1.0, bzero_ = 0.0;                  // of the working pair
    double bzeroTail_ = 0.0;                             // the rest of bzero_ (see SetScaleZero)
    ScaleZero working_;                                  // stored = physical * scale + zero
    uint32_t fileType_ = 0;
    double fileScale_ = 1.0, fileZero_ = 0.0;
    __int128 fileShift_ = 0;  // file code = output code - fileShift_
    std::string loggedType_;
    std::string prepareFailure_;
    ValueChanges changes_;
    bool realSeen_ = false;  // real output: the extremes of the finite values written
    double realLow_ = 0.0, realHigh_ = 0.0;
    ScaleZero third_;
    DConv dconv_;
    ScaleInPlaceKernel scaleKernel_ = nullptr;
    PackKernel packKernel_ = nullptr;
    MinMaxKernel minMax_ = nullptr;
    bool plainCopy_ = false;
    int32_t firstFrame_ = 0, lastFrame_ = 0, step_ = 1;
    std::string outputPath_, targetName_, pattern_, builtName_;
    OutputNameField fields_[kOutputNameFieldMax];
    int fieldCount_ = 0;
    double frameRate_ = 20.0;
    bool sizeCheck_ = false, patternNaming_ = false;
    int32_t state_ = kOutputStateNotPrepared;
    int32_t result_ = 0;
    int32_t filesWritten_ = 0, filesFailed_ = 0, framesWritten_ = 0;
    uint64_t sectionsWritten_ = 0;
    bool clipLogged_ = false;
    bool blankRewrite_ = false;  // the file is written again for a BLANK of its own
    bool sizeAsked_ = false;     // the file being written was checked
    uint64_t sizeAccepted_ = 0;  // the large size the run already warned of
    int32_t scope_ = kWriteScopeAll;
    uint32_t scopeSection_ = 0;
    int32_t method_ = kRecordOneFile;
    int32_t nextFrame_ = 0;  // where the next file begins
    uint32_t nextSection_ = 0;
    int32_t runFrames_ = 0;
    int32_t runLastFrame_ = -1;   // the last frame of the last file finished
    int32_t fileLastFrame_ = -1;  // the last frame written to the file
    uint64_t runSections_ = 0;
    double preparedScale_ = 1.0, preparedZero_ = 0.0;  // the pair every file starts with
    double preparedZeroTail_ = 0.0;
    bool preparedPlainCopy_ = false;
    int64_t grownSize_[2] = {0, 0};  // sizes a grown source reported, for the next file
    bool rangeSet_ = false;
    int tries_ = 0;
    uint32_t requestedChannels_ = 1;
    uint32_t requestedSelected_ = 1;
    DConvKernel convertKernel_ = nullptr;
    SwapRoutine swap_ = nullptr;
    // The one-pass scan, scale and pack of integer outputs (null for reals).
    OutputPackFn fusedPack_ = nullptr;
    // Staging blocks of outBlockBytes_, filled in turn: one is filled while the others
    // wait for the sink or are being written.
    static constexpr int kStageBlocks = 4;
    unsigned char* stageBlocks_[kStageBlocks] = {};
    int stageIndex_ = 0;
    unsigned char* outBlock_ = nullptr;  // stageBlocks_[stageIndex_], the block being filled
    uint64_t outBlockBytes_ = 0;
    uint64_t stageUsed_ = 0;  // packed bytes not yet handed to the sink
    class StagedWrites;
    StagedWrites* writes_ = nullptr;  // during WriteFramesClipped
    bool FlushStage();
    std::string firstFinal_, lastFinal_, logPath_;
    std::vector<std::string> failedNames_, failedReasons_, earlierKept_, quietNames_, ignoredNames_;
    // The file being written was given a new range (fileQuiet_: without the question).
    bool fileNewRange_ = false, fileQuiet_ = false, fileIgnoredKept_ = false;
    // A read of the run failed: the files after it are not written, each saying what the
    // source holds of its own frame where the file was cut.
    bool readFailed_ = false;
    int32_t cutFrame_ = -1;  // the frame of cutNote_
    // Why the frame could not be read: what the file holds of it, else that it could not.
    std::string FrameReadFailure(int32_t frame) const;
    std::string FrameHeldNote(int32_t frame) const;
    bool ReplacedNotReached(const std::string& name) const;
    std::vector<std::string> PlannedFiles(std::vector<int32_t>* frames);
    std::string failReason_;
    // Why the user stopped the run at a question ("" while nobody did): the reason of every
    // file it did not write, and its log's last line.
    std::string cancelNote_;
    // See NoteSourceChange; cutNote_: the note of the last read of the run that came short.
    std::string changeNote_, cutNote_;
    void NoteNotWritten(const std::string& name, const std::string& reason);
    void NoteRestNotWritten();
    std::vector<std::string> existing_;
    bool MayReplaceExisting();
    std::vector<std::string> companionNames_, companionReasons_;
    std::set<std::string> logLines_;  // the format's own lines in this save's log
    void NoteCompanionFailure(const std::string& name, const std::string& reason);
    // The write log: begun in memory (pendingLog_) by PrepareWrite, settled into its file
    // beside the output or, when the run may not write there, into the program's log.
    std::string logName_;
    char* pendingLog_ = nullptr;
    size_t pendingLogSize_ = 0;
    bool logPending_ = false;
    int logError_ = 0;       // the error of the first line the log file did not take
    bool logNoted_ = false;  // its failure was noted
    void BeginWriteLog();
    void SettleWriteLog(bool toFile);
    void CloseWriteLog();
    void NoteLogFailure();
    template <typename... Args>
    void WriteLog(const char* format, Args... args);
    double typeMin_ = 0.0, typeMax_ = 0.0;
    double measuredMin_ = 1.7976931348623157e308, measuredMax_ = -1.7976931348623157e308;
    uint64_t lineBytes_ = 0;
    void* lineBuffer_ = nullptr;  // 16-byte aligned scratch of one chunk
    uint32_t inElementBytes_ = 8, outElementBytes_ = 0;
    LogFile writeLog_;
    const FormatDesc* format_ = nullptr;
    OutputSourceInfo source_;
    bool sourceConnected_ = false;
    PullResult pull_;
};

}  // namespace orva
