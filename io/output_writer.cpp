#include "io/output_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <immintrin.h>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "common/disk_file.h"
#include "common/error_codes.h"
#include "common/global_buffer.h"
#include "common/number_text.h"
#include "common/paths.h"
#include "common/sample_type.h"
#include "data/byte_swap.h"
#include "data/integer_info.h"
#include "data/kernel_util.h"
#include "io/data_set.h"
#include "io/data_set_info.h"
#include "io/frame_access.h"
#include "io/old_service_file.h"
#include "io/read_kernel.h"
#include "io/output_pack_kernel.h"
#include "io/service_description.h"
#include "io/stream.h"
#include "io/value_range.h"
#include "platform/cpu.h"
#include "platform/disk.h"
#include "platform/msg_queue.h"

namespace orva {

namespace {

// Why a save stopped at a question that the program's end (SIGTERM) closed before anyone
// answered it; empty when it was answered.
std::string EndedAtQuestion() {
    if (!platform::QuestionCut()) return {};
    return std::string("the program was ended (") + platform::EndCause() + ") at the question, which nobody answered";
}

constexpr double kBig = 1.7976931348623157e308;
constexpr double kTiny = 2.2250738585072014e-308;
constexpr int64_t kMaxWidth = 0x7fffffffffffffffLL;
// Values converted per pass of the kernels: small enough to stay in the first cache.
constexpr uint32_t kChunkValues = 4096;
// A block holds whole rows with width x rows x channels x 64 within this budget
// (a row alone beyond it is cut in pieces).
constexpr uint64_t kBlockBudget = 0x2000000;
// Blocks are kept smaller still when rows allow, so that the pulled reals stay in
// the second-level cache between the pull that writes them and the pass that packs them.
constexpr uint64_t kBlockCacheBytes = 0x20000;
constexpr int64_t kBlockAxisMax = 0x8000000;
constexpr int kMaxTries = 8;

struct OfferEntry {
    FormatTag tag;
    OutputOfferFn offer;
};

std::mutex& OfferLock() {
    static std::mutex lock;
    return lock;
}
std::vector<OfferEntry>& Offers() {
    static std::vector<OfferEntry> offers;
    return offers;
}
OutputOfferFn FindOffer(FormatTag tag) {
    std::lock_guard<std::mutex> guard(OfferLock());
    for (const OfferEntry& e : Offers()) {
        if (e.tag == tag) return e.offer;
    }
    return nullptr;
}

struct StoredFormEntry {
    FormatTag tag;
    OutputStoredFormFn form;
};
std::vector<StoredFormEntry>& StoredForms() {
    static std::vector<StoredFormEntry> forms;
    return forms;
}
OutputStoredFormFn FindStoredForm(FormatTag tag) {
    std::lock_guard<std::mutex> guard(OfferLock());
    for (const StoredFormEntry& e : StoredForms()) {
        if (e.tag == tag) return e.form;
    }
    return nullptr;
}

struct HeaderValueEntry {
    FormatTag tag;
    OutputHeaderValueFn value;
};
std::vector<HeaderValueEntry>& HeaderValues() {
    static std::vector<HeaderValueEntry> values;
    return values;
}
OutputHeaderValueFn FindHeaderValue(FormatTag tag) {
    std::lock_guard<std::mutex> guard(OfferLock());
    for (const HeaderValueEntry& e : HeaderValues()) {
        if (e.tag == tag) return e.value;
    }
    return nullptr;
}

bool UiUp() {
    const OutputWriterHooks& h = TheOutputWriterHooks();
    return h.uiUp != nullptr && h.uiUp();
}

uint32_t ClampChannelCount(uint64_t n) {
    if (n < 1) return 1;
    return n > kMaxChannels ? kMaxChannels : static_cast<uint32_t>(n);
}

// Types the writer can produce: one of the ten plain types, possibly byte-swapped.
uint32_t PlainOutputType(uint32_t type) {
    return ElementNormalize(type & kElemFlagMask);
}

// A product that saturates at DBL_MAX instead of reaching infinity.
double SaturatingMap(double value, double scale, double zero) {
    const double r = value * scale + zero;
    if (std::isnan(r)) return r;
    ScaleOffsetSaturate(&value, scale, zero);
    return value;
}

// The name field text with the characters a file name may not hold replaced.
std::string CleanLiteral(const char* begin, const char* end) {
    std::string text(begin, end);
    for (char& c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 || std::strchr("\"/><*?|%#&", c) != nullptr) c = '_';
    }
    return text;
}

// The value with `digits` significant decimal digits, the nearest not above it.
double DigitsDown(double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*e", digits - 1, value);
    double r = std::strtod(text, nullptr);
    if (r > value) {
        const char* e = std::strchr(text, 'e');
        const int exponent = e != nullptr ? std::atoi(e + 1) : 0;
        std::snprintf(text, sizeof text, "%.*e", digits - 1,
                      r - std::pow(10.0, exponent - (digits - 1)));
        r = std::strtod(text, nullptr);
    }
    return r;
}

// The shortest text that reads back as the value ("0" for -0).
std::string ShortestText(double value) {
    if (value == 0.0) return "0";
    char text[64];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
    return std::string(text, r.ptr);
}

// The error of the real sum s of a and b: s + the error is a + b exactly (Knuth's two-sum).
double SumError(double a, double b, double s) {
    const double bb = s - a;
    return (a - (s - bb)) + (b - bb);
}

// Whether the real sum s of a and b is their sum exactly (the error of the rounded sum is 0).
bool ExactSum(double a, double b, double s) { return std::isfinite(s) && SumError(a, b, s) == 0.0; }

// The sum of a, b and c rounded once where it can be (the rounding of a + b taken in with c);
// *exact tells whether it is their sum exactly.
double SumOfThree(double a, double b, double c, bool* exact) {
    const double ab = a + b;
    const double e = SumError(a, b, ab);
    const double rest = e + c;
    const double sum = ab + rest;
    *exact = ExactSum(e, c, rest) && ExactSum(ab, rest, sum);
    return sum;
}

// The shift times the scale that a format's form of an output type adds to the zero (FITS:
// 2^(n-1) x the scale for unsigned 16-, 32- and 64-bit samples kept as signed ones, -128 x
// the scale for signed bytes kept as unsigned ones); 0 for a format without one.
double FormZeroShift(const FormatDesc* format, uint32_t outType, double scale) {
    if (format == nullptr) return 0.0;
    OutputStoredFormFn form = FindStoredForm(format->tag);
    if (form == nullptr) return 0.0;
    uint32_t stored = outType;
    double zero = 0.0;
    form(ElementNormalize(outType & kElemFlagMask), &stored, &scale, &zero);
    return zero;
}

const char* FileNamePart(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

}  // namespace

namespace {
// 1: staged blocks always go to a thread of their own; -1: never; 0: when a processor is free.
std::atomic<int> gStagedThreadMode{0};
}  // namespace

void SetStagedWriteThreadForTest(int mode) { gStagedThreadMode.store(mode, std::memory_order_relaxed); }

OutputWriterHooks& TheOutputWriterHooks() {
    static OutputWriterHooks hooks;
    return hooks;
}

void RegisterOutputOffer(FormatTag tag, OutputOfferFn offer) {
    std::lock_guard<std::mutex> guard(OfferLock());
    auto& offers = Offers();
    for (size_t i = 0; i < offers.size(); ++i) {
        if (offers[i].tag == tag) {
            if (offer != nullptr) {
                offers[i].offer = offer;
            } else {
                offers.erase(offers.begin() + static_cast<std::ptrdiff_t>(i));
            }
            return;
        }
    }
    if (offer != nullptr) offers.push_back({tag, offer});
}

void RegisterOutputStoredForm(FormatTag tag, OutputStoredFormFn form) {
    std::lock_guard<std::mutex> guard(OfferLock());
    auto& forms = StoredForms();
    for (size_t i = 0; i < forms.size(); ++i) {
        if (forms[i].tag == tag) {
            if (form != nullptr) forms[i].form = form;
            else forms.erase(forms.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
    if (form != nullptr) forms.push_back({tag, form});
}

void RegisterOutputHeaderValue(FormatTag tag, OutputHeaderValueFn value) {
    std::lock_guard<std::mutex> guard(OfferLock());
    auto& values = HeaderValues();
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i].tag == tag) {
            if (value != nullptr)
                values[i].value = value;
            else
                values.erase(values.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
    if (value != nullptr) values.push_back({tag, value});
}

bool FileOutputSink::WriteBlock(const void* data, size_t bytes) {
    const char* p = static_cast<const char*>(data);
    while (bytes > 0) {
        ssize_t n = ::pwrite(fd_, p, bytes, offset_);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        p += n;
        bytes -= static_cast<size_t>(n);
        offset_ += n;
        written_ += static_cast<uint64_t>(n);
    }
    return true;
}

namespace {

// The low `width` bits of a sample, widened to 64 as the type of that sign reads them.
uint64_t WidenSample(uint64_t bits, int width, bool isUnsigned) {
    if (width < 64) bits &= (uint64_t{1} << width) - 1;
    if (!isUnsigned && width < 64 && (bits >> (width - 1)) != 0) bits |= ~uint64_t{0} << width;
    return bits;
}

}  // namespace

int64_t StoredBlankValue(uint32_t outType, uint32_t storedType, uint64_t bits) {
    const uint32_t bytes = ElementSize(outType);
    if (bytes == 0 || bytes > 8) return static_cast<int64_t>(bits);
    const int width = static_cast<int>(bytes * 8);
    if (width < 64) bits &= (uint64_t{1} << width) - 1;
    // A stored type of the other sign holds the value half the range away: its top bit flips.
    if ((outType ^ storedType) & kElemUnsigned) bits ^= uint64_t{1} << (width - 1);
    return static_cast<int64_t>(WidenSample(bits, width, (storedType & kElemUnsigned) != 0));
}

bool OutputSourceInfoFromDataSet(const DataSet* dataSet, OutputSourceInfo* info) {
    if (dataSet == nullptr || info == nullptr) return false;
    *info = OutputSourceInfo();
    info->name = dataSet->sourceName;
    if (info->name.empty() && dataSet->stream != nullptr) info->name = dataSet->stream->name;
    info->type = dataSet->input.type;
    info->channels = ClampChannelCount(dataSet->OutputChannels());
    info->width = dataSet->cropSizeX > 0 ? dataSet->cropSizeX : dataSet->sizeX;
    info->height =
        dataSet->cropSizeY > 0 ? dataSet->cropSizeY : (dataSet->sizeY > 0 ? dataSet->sizeY : 1);
    info->depth =
        dataSet->cropSizeZ > 0 ? dataSet->cropSizeZ : (dataSet->sizeZ > 0 ? dataSet->sizeZ : 1);
    // The frames a pull reaches: the positions the frame step visits, not the frames stored.
    info->frames = dataSet->StepFrames() > 0 ? dataSet->StepFrames() : 1;
    info->sections = dataSet->sections > 0 ? dataSet->sections : 1;
    info->scale = dataSet->scale;
    info->zero = dataSet->zero;
    info->missingMarker = dataSet->MarksMissing();
    info->ownSamples = ReadsOwnSamples(dataSet);
    double lo = 0.0, hi = 0.0;
    if (dataSet->ValueRange(&lo, &hi)) {
        info->hasRange = true;
        info->rangeMin = lo;
        info->rangeMax = hi;
    }
    if (HasExactIntegers(dataSet)) {
        info->exactIntegers = [](void* context, const ReadWindow& window, uint32_t perPixel, __int128* values) {
            return ReadExactIntegers(static_cast<DataSet*>(context), window, perPixel, values);
        };
        info->exactContext = const_cast<DataSet*>(dataSet);
    }
    info->frameHeld = [](void* context, int32_t frame) {
        return DataSetFrameHeldNote(static_cast<DataSet*>(context), frame);
    };
    info->frameHeldContext = const_cast<DataSet*>(dataSet);
    return true;
}

StagePixelMap DataSetPixelMap(const DataSet* d) {
    StagePixelMap map;
    if (d == nullptr) return map;
    const FileLayout* layout = d->formatInfo;
    if (layout != nullptr && (layout->sizeX != d->sizeX || std::max<int64_t>(layout->sizeY, 1) != std::max<int64_t>(d->sizeY, 1) ||
                              layout->dataOffset != d->dataBegin)) {
        map.why = "the data were described anew";
        return map;
    }
    map.affine = true;
    map.map.t[0] = static_cast<double>(std::max<int64_t>(d->cropX, 0));
    map.map.t[1] = static_cast<double>(std::max<int64_t>(d->cropY, 0));
    // Sections of one sample's depth, one after another, are the file's planes.
    if (!d->frameTable && d->sizeZ <= 1 && d->cropZ <= 0 && !d->planarChannels && d->input.channels <= 1) {
        const int32_t step = d->frameStep;
        const uint32_t frames = d->TotalFrames();
        const uint32_t sections = d->sections > 0 ? d->sections : 1;
        map.plane = [step, frames, sections](int32_t frame, uint32_t section, double* plane) {
            if (frame < 0 || section >= sections) return false;
            *plane = static_cast<double>(MapFrameByStep(step, frames, frame)) * sections + section;
            return true;
        };
    }
    return map;
}

// ---- Names ---------------------------------------------------------------------------------

int ParseOutputName(const char* pattern, OutputNameField* fields, std::string* dropped) {
    if (dropped != nullptr) dropped->clear();
    if (pattern == nullptr || fields == nullptr) return 0;
    int count = 0;
    const char* p = pattern;
    auto drop = [&](const char* from, const char* to, const char* why) {
        if (dropped == nullptr) return;
        if (!dropped->empty()) *dropped += "; ";
        *dropped += "\"" + std::string(from, to) + "\" left out: " + why;
    };
    while (*p != '\0' && count < kOutputNameFieldMax) {
        if (*p == '%') {
            char c = p[1];
            int kind = 0;
            switch (c) {
                case 'n':
                    kind = 2;
                    break;
                case 'd':
                    kind = 3;
                    break;
                case 't':
                    kind = 4;
                    break;
                case 'f':
                    kind = 5;
                    break;
                case 's':
                    kind = 6;
                    break;
                default:
                    break;
            }
            if (kind != 0) {
                fields[count].kind = kind;
                fields[count].text.clear();
                ++count;
                p += 2;
            } else {
                // An unknown field: skipped up to the next '#' or '%', which the caller
                // can tell the user.
                const char* from = p;
                ++p;
                while (*p != '\0' && *p != '#' && *p != '%') ++p;
                const std::string field(from, std::min<size_t>(2, static_cast<size_t>(p - from)));
                drop(from, p, ("no field " + field).c_str());
            }
            continue;
        }
        if (*p == '#') {
            ++p;
            continue;
        }
        // Text: at the start, after a '#', and right after a field too (the user's text is
        // kept wherever it stands), up to the next '#' or '%'.
        const char* end = p;
        while (*end != '\0' && *end != '#' && *end != '%') ++end;
        std::string text = CleanLiteral(p, end);
        if (count > 0 && fields[count - 1].kind == 1) {
            fields[count - 1].text += "_" + text;
        } else {
            fields[count].kind = 1;
            fields[count].text = text;
            ++count;
        }
        p = end;
    }
    if (*p != '\0') drop(p, p + std::strlen(p), "nine parts at most");
    return count;
}

bool OutputWriter::BuildOutputName(std::string* out) const {
    if (out == nullptr || targetName_.empty()) return false;
    // The file name itself within NAME_MAX; the whole path within kPathMax.
    const size_t budget = 255;
    std::string folder;
    const char* name = FileNamePart(targetName_.c_str());
    folder.assign(targetName_.c_str(), static_cast<size_t>(name - targetName_.c_str()));
    const char* dot = std::strrchr(name, '.');
    std::string extension = dot != nullptr ? dot : "";

    bool hasFrame = false, hasSection = false;
    for (int i = 0; i < fieldCount_; ++i) {
        hasFrame |= fields_[i].kind == 5;
        hasSection |= fields_[i].kind == 6;
    }
    int numbersLeft = (hasFrame ? 0 : 1) + (hasSection ? 0 : 1);
    for (int i = 0; i < fieldCount_; ++i) {
        if (fields_[i].kind >= 4) ++numbersLeft;
    }
    const uint32_t frameNumber = static_cast<uint32_t>(walk_.fileStartFrame) + 1;
    const uint32_t sectionNumber = walk_.fileStartSection + 1;
    char number[32];
    std::string result;
    for (int i = 0; i < fieldCount_; ++i) {
        const OutputNameField& f = fields_[i];
        switch (f.kind) {
            case 1:
                result += f.text;
                break;
            case 2: {
                // The name the output was given (the one typed in the save dialog, which
                // also names the write log); the source's when that has none.
                std::string base = name;
                size_t cut = base.rfind('.');
                if (cut != std::string::npos && cut > 0) base.resize(cut);
                if (base.empty() || base[0] == '.') {
                    base = FileNamePart(source_.name.c_str());
                    cut = base.rfind('.');
                    if (cut != std::string::npos && cut > 0) base.resize(cut);
                }
                size_t reserve = static_cast<size_t>(numbersLeft) * 10;
                size_t room =
                    budget > result.size() + reserve ? budget - result.size() - reserve : 0;
                if (base.size() > room) base.resize(room);
                result += base;
                break;
            }
            case 4: {
                double ms = frameRate_ > 0.0
                                ? 1000.0 / frameRate_ * static_cast<double>(walk_.fileStartFrame)
                                : 0.0;
                uint32_t v =
                    ms >= 4294967295.0 ? 4294967295u : (ms > 0.0 ? static_cast<uint32_t>(ms) : 0u);
                std::snprintf(number, sizeof number, "%7.7u", v);
                result += number;
                --numbersLeft;
                break;
            }
            case 5:
                std::snprintf(number, sizeof number, "%3.3u", frameNumber);
                result += number;
                --numbersLeft;
                break;
            case 6:
                std::snprintf(number, sizeof number, "%4.4u", sectionNumber);
                result += number;
                --numbersLeft;
                break;
            default:
                break;  // "%d" adds nothing
        }
    }
    if (!hasFrame) {
        std::snprintf(number, sizeof number, "%3.3u", frameNumber);
        result += number;
    }
    if (!hasSection) {
        std::snprintf(number, sizeof number, "%4.4u", sectionNumber);
        result += number;
    }
    if (result.size() + 20 <= budget) result += extension;
    if (result.empty() || result.size() > budget || folder.size() + result.size() >= kPathMax)
        return false;
    *out = folder + result;
    return true;
}

// ---- The writer --------------------------------------------------------------------------

class OutputWriter::Link : public ConsumerLink {
public:
    explicit Link(ComponentBase* owner) : ConsumerLink(owner) {}
    ~Link() override { LinkForget(); }
    void OnUpstreamChanged() override {}
    bool AcceptFormat(FormatRequest*) override { return true; }
};

OutputWriter* OutputWriter::Create(ComponentBase* upstream) {
    return new OutputWriter(upstream);
}

OutputWriter::OutputWriter(ComponentBase* upstream) : ComponentBase(nullptr), upstream_(upstream) {
    link_ = new Link(this);
    if (upstream_ != nullptr) {
        ComponentAddRef(upstream_);
        link_->upstream = upstream_;
    }
    pattern_ = kDefaultOutputPattern;
    fieldCount_ = ParseOutputName(pattern_.c_str(), fields_);
    DConvInit(dconv_);
    DConvInit(pixelConversion_);
}

OutputWriter::~OutputWriter() {
    // A prepared file that no run finished holds nothing worth keeping.
    DeleteTempOutput();
    FreeBuffers();
    // A log still in memory belongs to a run that never began: what it says goes to the
    // program's log, never over an earlier save's report.
    SettleWriteLog(false);
    CloseWriteLog();
    delete link_;
    if (upstream_ != nullptr) ComponentRelease(upstream_);
}

// A line of the write log. The first line its file does not take (a full disk) is kept
// with its error, so that the run can name the log as a file it lost; errno is left as the
// caller had it.
template <typename... Args>
void OutputWriter::WriteLog(const char* format, Args... args) {
    if (writeLog_.stream == nullptr) return;
    const int saved = errno;
    errno = 0;
    LogFilePrintf(&writeLog_, format, args...);
    if (!logPending_ && logError_ == 0 && std::ferror(writeLog_.stream))
        logError_ = errno != 0 ? errno : EIO;
    errno = saved;
}

void OutputWriter::BeginWriteLog() {
    SettleWriteLog(false);
    CloseWriteLog();
    logPath_.clear();
    logName_.clear();
    logError_ = 0;
    logNoted_ = false;
    companionNames_.clear();
    companionReasons_.clear();
    logLines_.clear();
    char path[kPathMax];
    if (MakeFilePath(path, nullptr, targetName_.c_str(), ".log", false)) logName_ = path;
    writeLog_.stream = open_memstream(&pendingLog_, &pendingLogSize_);
    writeLog_.written = 0;
    logPending_ = writeLog_.stream != nullptr;
}

void OutputWriter::CloseWriteLog() {
    // A log file that took none of its lines (a full disk) says nothing: it goes.
    std::string empty;
    struct stat st;
    if (!logPending_ && logError_ != 0 && writeLog_.stream != nullptr && writeLog_.path != nullptr &&
        ::fstat(fileno(writeLog_.stream), &st) == 0 && st.st_size == 0)
        empty = writeLog_.path;
    LogFileClose(&writeLog_);
    if (!empty.empty()) std::remove(empty.c_str());
    std::free(pendingLog_);
    pendingLog_ = nullptr;
    pendingLogSize_ = 0;
    logPending_ = false;
}

void OutputWriter::SettleWriteLog(bool toFile) {
    if (!logPending_) return;
    std::fflush(writeLog_.stream);
    const std::string text = pendingLog_ != nullptr ? std::string(pendingLog_, pendingLogSize_) : "";
    CloseWriteLog();
    if (!toFile) {
        if (!text.empty())
            LogPrintf("this save's report (not written to '%s'):\n%s", logName_.c_str(),
                      text.c_str());
        return;
    }
    errno = 0;
    if (!LogFileOpen(&writeLog_, nullptr, targetName_.c_str(), ".log", false) ||
        writeLog_.path == nullptr) {
        NoteCompanionFailure(logName_, std::strerror(errno != 0 ? errno : EIO));
        logNoted_ = true;
        if (!text.empty()) LogPrintf("%s", text.c_str());
        return;
    }
    logPath_ = writeLog_.path;
    if (text.empty()) return;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), writeLog_.stream) != text.size() ||
        std::fflush(writeLog_.stream) != 0)
        logError_ = errno != 0 ? errno : EIO;
    writeLog_.written = static_cast<int32_t>(std::min<size_t>(text.size(), 0x7fffffff));
}

// The log's failure, once: it is named like any other file the save lost.
void OutputWriter::NoteLogFailure() {
    if (logError_ == 0 || logNoted_) return;
    logNoted_ = true;
    NoteCompanionFailure(logPath_.empty() ? logName_ : logPath_, std::strerror(logError_));
}

void OutputWriter::NoteCompanionFailure(const std::string& name, const std::string& reason) {
    companionNames_.push_back(name);
    companionReasons_.push_back(reason);
    LogPrintf("'%s' - not written: %s", name.c_str(), reason.c_str());
    WriteLog("'%s' - not written: %s", name.c_str(), reason.c_str());
}

bool OutputWriter::CreateInstance(ComponentObject** out) {
    if (out == nullptr) return false;
    OutputWriter* w = Create(upstream_);
    *out = w;
    return w != nullptr;
}

bool OutputWriter::QueryInterface(const ComponentId* id, void** out) {
    const ComponentId* supported[] = {&kOutputWriterId, &kBaseId};
    return AnswerInterface(id, out, supported, 2);
}

// ---- Settings ----

void OutputWriter::SetOutputType(const OutputTypeRecord& record) {
    uint32_t type = NormalizeFormatWord(record.type);
    uint32_t channels = ClampChannelCount(record.channels);
    if (type == formatType_ && channels == requestedChannels_) {
        requestedChannels_ = channels;
        return;
    }
    formatType_ = type;
    // The channel layout of the type's format bits (1, 2, 3, 4 or 8; 0 without them).
    uint32_t bits = type >> 16;
    formatLayout_ = (bits & 0x01)   ? 1
                    : (bits & 0x02) ? 2
                    : (bits & 0x04) ? 3
                    : (bits & 0x18) ? 4
                    : (bits & 0x60) ? 8
                                    : 0;
    requestedChannels_ = channels;
    outType_ = PlainOutputType(type);
    sampleBytes_ = ElementSize(outType_);
}

void OutputWriter::SetOutputName(const char* pattern) {
    pattern_ = (pattern != nullptr && pattern[0] != '\0') ? pattern : kDefaultOutputPattern;
    for (auto& f : fields_) f = OutputNameField();
    fieldCount_ = ParseOutputName(pattern_.c_str(), fields_);
}

bool OutputWriter::SetTargetName(const char* path) {
    if (path == nullptr || path[0] == '\0' || std::strlen(path) >= kPathMax) {
        targetName_.clear();
        return false;
    }
    targetName_ = path;
    return true;
}

void OutputWriter::SetOutputParams(uint32_t type, bool singleChannel, uint32_t selectedChannel,
                                   uint32_t stageTag0, uint32_t stageTag1) {
    stageTag_[0] = stageTag0;
    stageTag_[1] = stageTag1;
    singleChannel_ = singleChannel;
    requestedSelected_ = selectedChannel == 0 ? 1 : selectedChannel;
    outType_ = PlainOutputType(NormalizeFormatWord(type));
    sampleBytes_ = ElementSize(outType_);
    ResolveChannels();
}

void OutputWriter::ResolveChannels() {
    uint32_t sourceChannels =
        sourceConnected_ ? ClampChannelCount(source_.channels) : requestedChannels_;
    selectedChannel_ = requestedSelected_ > sourceChannels ? sourceChannels : requestedSelected_;
    if (selectedChannel_ == 0) selectedChannel_ = 1;
    channels_ = singleChannel_ ? 1 : ClampChannelCount(sourceChannels);
}

void OutputWriter::SetScaleZero(double bscale, double bzero, int mode, double bzeroTail) {
    convMode_ = mode;
    if (!std::isfinite(bscale) || std::fabs(bscale) < kTiny) bscale = 1.0;
    if (!std::isfinite(bzero)) bzero = 0.0;
    if (!std::isfinite(bzeroTail)) bzeroTail = 0.0;
    requestedScale_ = bscale;
    requestedZero_ = bzero;
    requestedZeroTail_ = bzeroTail;
}

double OutputFileZero(const FormatDesc* format, uint32_t outType, double scale, double zero, double tail) {
    bool exact = true;
    const double sum = SumOfThree(zero, FormZeroShift(format, outType, scale), tail, &exact);
    if (format != nullptr)
        if (OutputHeaderValueFn value = FindHeaderValue(format->tag)) {
            const double stated = value(sum, 0);
            if (std::isfinite(stated)) return stated;
        }
    return sum;
}

void OutputCodeZero(const FormatDesc* format, uint32_t outType, double scale, double fileZero, double* zero,
                    double* tail) {
    const double moved = -FormZeroShift(format, outType, scale);
    const double z = fileZero + moved;
    if (zero != nullptr) *zero = z;
    if (tail != nullptr) *tail = SumError(fileZero, moved, z);
}

void OutputWriter::SetSpecialValue(bool has, double value) {
    hasSpecial_ = has && !std::isnan(value);
    special_ = hasSpecial_ ? value : 0.0;
}

void OutputWriter::PackValue(double v, unsigned char* b) const {
    std::memset(b, 0, 8);
    switch (outType_ & ~kElemSwapped) {
        case kTypeI8: { int8_t x = kernel::SaturateRound<int8_t>(v); std::memcpy(b, &x, 1); break; }
        case kTypeU8: { uint8_t x = kernel::SaturateRound<uint8_t>(v); std::memcpy(b, &x, 1); break; }
        case kTypeI16: { int16_t x = kernel::SaturateRound<int16_t>(v); std::memcpy(b, &x, 2); break; }
        case kTypeU16: { uint16_t x = kernel::SaturateRound<uint16_t>(v); std::memcpy(b, &x, 2); break; }
        case kTypeI32: { int32_t x = kernel::SaturateRound<int32_t>(v); std::memcpy(b, &x, 4); break; }
        case kTypeU32: { uint32_t x = kernel::SaturateRound<uint32_t>(v); std::memcpy(b, &x, 4); break; }
        case kTypeI64: { int64_t x = kernel::SaturateRound<int64_t>(v); std::memcpy(b, &x, 8); break; }
        case kTypeU64: { uint64_t x = kernel::SaturateRound<uint64_t>(v); std::memcpy(b, &x, 8); break; }
        case kTypeF32: {
            const float x = static_cast<float>(std::clamp(v, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
            std::memcpy(b, &x, 4);
            break;
        }
        case kTypeF64: std::memcpy(b, &v, 8); break;
        default: break;
    }
    if (swap_ != nullptr) swap_(b, 1);
}

void OutputWriter::PackSpecial() { PackValue(special_, specialBytes_); }

void OutputWriter::SetBlankMarking(bool on, bool storedZeroIsNone) {
    markBlanks_ =
        on && !ElementIsReal(outType_) && sampleBytes_ >= 1 && sampleBytes_ <= sizeof blankBytes_;
    if (!markBlanks_) return;
    const bool avoid = storedZeroIsNone;
    if (avoid != blankAvoid_ || blankPass_ == 0) {
        // The code stored as 0: 0 itself, or half the range away where the stored type has
        // the other sign.
        uint32_t stored = outType_;
        if (format_ != nullptr)
            if (OutputStoredFormFn form = FindStoredForm(format_->tag)) {
                double scale = 1.0, zero = 0.0;
                form(outType_, &stored, &scale, &zero);
            }
        blankAvoid_ = avoid;
        blankAvoided_ = 0;
        if ((outType_ ^ stored) & kElemUnsigned) {
            unsigned char bytes[8] = {};
            const uint64_t top = uint64_t{1} << (sampleBytes_ * 8 - 1);
            std::memcpy(bytes, &top, sampleBytes_);
            if (swap_ != nullptr) swap_(bytes, 1);
            blankAvoided_ = CodeOfBytes(bytes);
        }
        if (blankPass_ == 0) blankCode_ = PreferredBlankEnd();
    }
    BytesOfCode(blankCode_, blankBytes_);
}

// ---- Blank codes ----

__int128 OutputWriter::TypeLowCode() const {
    if (outType_ & kElemUnsigned) return 0;
    return -(static_cast<__int128>(1) << (sampleBytes_ * 8 - 1));
}

__int128 OutputWriter::TypeHighCode() const {
    const int bits = static_cast<int>(sampleBytes_ * 8);
    if (outType_ & kElemUnsigned) return (static_cast<__int128>(1) << bits) - 1;
    return (static_cast<__int128>(1) << (bits - 1)) - 1;
}

__int128 OutputWriter::CodeOfBytes(const unsigned char* bytes) const {
    unsigned char b[8] = {};
    std::memcpy(b, bytes, sampleBytes_);
    if (swap_ != nullptr) swap_(b, 1);  // back to the machine's order
    uint64_t bits = 0;
    std::memcpy(&bits, b, 8);
    bits = WidenSample(bits, static_cast<int>(sampleBytes_ * 8), (outType_ & kElemUnsigned) != 0);
    return (outType_ & kElemUnsigned) ? static_cast<__int128>(bits)
                                      : static_cast<__int128>(static_cast<int64_t>(bits));
}

void OutputWriter::BytesOfCode(__int128 code, unsigned char* bytes) const {
    // One sample's bytes only: `bytes` may stand among the samples of a packed run, whose
    // neighbours keep what was made of them.
    unsigned char b[8] = {};
    const uint64_t bits = static_cast<uint64_t>(code);
    std::memcpy(b, &bits, sampleBytes_);  // the low bytes of a little-endian machine
    if (swap_ != nullptr) swap_(b, 1);
    std::memcpy(bytes, b, sampleBytes_);
}

__int128 OutputWriter::CodeOfPhysical(double value) const {
    // Through the writer's own kernels, so that the code is exactly what the file holds.
    alignas(16) double line[4] = {value, value, value, value};
    alignas(16) unsigned char packed[32] = {};
    if (fusedPack_ != nullptr) {
        MinMaxPair pair{kBig, -kBig};
        fusedPack_(line, packed, 1, working_.scale, working_.zero, &pair, nullptr, nullptr);
        if (value == -kBig && !marker_) PutLowest(line, packed, 1);
    } else {
        if (scaleKernel_ != nullptr) scaleKernel_(line, 1, working_);
        if (packKernel_ != nullptr) {
            packKernel_(line, 1, nullptr);
            std::memcpy(packed, line, sampleBytes_);
        } else if (convertKernel_ != nullptr) {
            ScaleZero identity;
            convertKernel_(line, packed, 1, identity);
        }
        if (swap_ != nullptr) swap_(packed, 1);
    }
    return CodeOfBytes(packed);
}

__int128 OutputWriter::PreferredBlankEnd() const {
    // Unsigned data start from zero far more often than they reach the top, signed data
    // reach the top about as often as the bottom: the unsigned types take their highest
    // code first, the signed ones their lowest.
    const bool top = (outType_ & kElemUnsigned) != 0;
    const __int128 first = top ? TypeHighCode() : TypeLowCode();
    return BlankAllowed(first) ? first : (top ? TypeLowCode() : TypeHighCode());
}

void OutputWriter::ResetBlankChoice() {
    blankPass_ = 0;
    blankRewrite_ = false;
    blankUnmarked_ = false;
    usedCodes_.clear();
    usedNearLow_ = usedNearHigh_ = 0;
    if (sampleBytes_ >= 1 && sampleBytes_ <= 8 && !ElementIsReal(outType_))
        blankCode_ = PreferredBlankEnd();
}

void OutputWriter::NoteUsedCodes(const double* values, const unsigned char* packed,
                                 uint32_t count) {
    const __int128 low = TypeLowCode(), high = TypeHighCode();
    for (uint32_t i = 0; i < count; ++i) {
        if (std::isnan(values[i]) || (IsMarker(values[i]) && !hasSpecial_)) continue;
        const __int128 code = CodeOfBytes(packed + static_cast<size_t>(i) * sampleBytes_);
        if (!usedCodes_.empty()) {
            const uint64_t at = static_cast<uint64_t>(code - low);
            usedCodes_[at >> 6] |= uint64_t{1} << (at & 63);
        } else if (code - low < 64) {
            usedNearLow_ |= uint64_t{1} << static_cast<int>(code - low);
        } else if (high - code < 64) {
            usedNearHigh_ |= uint64_t{1} << static_cast<int>(high - code);
        }
    }
}

bool OutputWriter::SettleBlanks() {
    if (!markBlanks_ || blankSamples_ == 0 || blankPass_ == 2) return true;
    // The codes of the real samples lie between those of the measured extremes (those
    // written, where they are noted), and those the infinities were bounded to.
    bool any = false;
    __int128 lo = 0, hi = 0;
    auto take = [&](__int128 code) {
        lo = any ? std::min(lo, code) : code;
        hi = any ? std::max(hi, code) : code;
        any = true;
    };
    if (measuredMin_ <= measuredMax_) {
        take(codesSeen_ ? codeLow_ : CodeOfPhysical(measuredMin_));
        take(codesSeen_ ? codeHigh_ : CodeOfPhysical(measuredMax_));
    }
    if (negativeInfinity_) take(CodeOfPhysical(-std::numeric_limits<double>::infinity()));
    if (positiveInfinity_) take(CodeOfPhysical(std::numeric_limits<double>::infinity()));
    // The samples without data that took the special value hold its code.
    if (hasSpecial_) take(CodeOfBytes(specialBytes_));
    if (!any || blankCode_ < lo || blankCode_ > hi) return true;
    const __int128 low = TypeLowCode(), high = TypeHighCode();
    if (blankPass_ == 0) {
        const long long held = static_cast<long long>(blankCode_);
        if (lo > low && BlankAllowed(low)) {
            blankCode_ = low;
            blankPass_ = 2;
        } else if (hi < high && BlankAllowed(high)) {
            blankCode_ = high;
            blankPass_ = 2;
        } else {
            // Both ends hold data: the next write notes every code the data use.
            blankPass_ = 1;
            if (sampleBytes_ <= 2) usedCodes_.assign((size_t{1} << (sampleBytes_ * 8)) / 64, 0);
            usedNearLow_ = usedNearHigh_ = 0;
        }
        if (blankPass_ == 2)
            WriteLog("blank: real samples hold the code %I64d, the file is written again with BLANK=%I64d", held,
                     static_cast<long long>(blankCode_));
        else
            WriteLog("blank: real samples hold the code %I64d, the file is written again to find a code none holds",
                     held);
        return false;
    }
    // Pass 1: a free code, searched from the end the first choice stood at.
    const bool fromTop = (outType_ & kElemUnsigned) != 0;
    bool found = false;
    if (!usedCodes_.empty()) {
        const uint64_t count = uint64_t{1} << (sampleBytes_ * 8);
        for (uint64_t k = 0; k < count && !found; ++k) {
            const uint64_t at = fromTop ? count - 1 - k : k;
            if ((usedCodes_[at >> 6] >> (at & 63) & 1) == 0 &&
                BlankAllowed(low + static_cast<__int128>(at))) {
                blankCode_ = low + static_cast<__int128>(at);
                found = true;
            }
        }
    } else {
        // The 64 codes at the first choice's end, then those at the other end.
        for (int k = 0; k < 128 && !found; ++k) {
            const bool top = fromTop == (k < 64);
            const int d = k & 63;
            const __int128 code = top ? high - d : low + d;
            if (!((top ? usedNearHigh_ : usedNearLow_) >> d & 1) && BlankAllowed(code)) {
                blankCode_ = code;
                found = true;
            }
        }
    }
    if (!found && blankAvoid_ && blankAvoided_ >= low && blankAvoided_ <= high) {
        // Only the code stored as 0 is free: some readers take it for none, the others mark
        // the samples, which is better than nothing.
        const uint64_t at = static_cast<uint64_t>(blankAvoided_ - low);
        const bool used = !usedCodes_.empty() ? (usedCodes_[at >> 6] >> (at & 63) & 1) != 0
                          : at < 64           ? (usedNearLow_ >> at & 1) != 0
                          : high - blankAvoided_ < 64
                              ? (usedNearHigh_ >> static_cast<int>(high - blankAvoided_) & 1) != 0
                              : true;  // not noted: it may hold data
        if (!used) {
            blankCode_ = blankAvoided_;
            found = true;
        }
    }
    usedCodes_.clear();
    usedCodes_.shrink_to_fit();
    blankPass_ = 2;
    if (!found) {
        // Every code holds data: the missing samples keep the code they were written with,
        // and nothing in the file says that they are missing.
        blankUnmarked_ = true;
        WriteLog("blank: every code holds data, %I64u missing sample(s) not marked",
                 static_cast<unsigned long long>(blankSamples_));
        return true;
    }
    WriteLog("blank: no sample holds the code %I64d, the file is written again with BLANK=%I64d",
             static_cast<long long>(blankCode_), static_cast<long long>(blankCode_));
    return false;
}

bool OutputWriter::BlankMarked(uint64_t* bits) const {
    if (!markBlanks_ || blankSamples_ == 0 || blankUnmarked_) return false;
    if (bits != nullptr) *bits = static_cast<uint64_t>(blankCode_);
    return true;
}

double OutputWriter::UnmarkedValue() const {
    return static_cast<double>(blankCode_ - fileShift_) * fileScale_ + fileZero_;
}

namespace {

// Whether a run holds a NaN, so that runs without one (the usual case) cost a fraction
// of the packing before them: one unordered comparison covers two vectors.
[[gnu::target("avx2")]] bool AnyNaNAvx2(const double* v, uint32_t count) {
    __m256d a = _mm256_setzero_pd(), b = a;
    uint32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        a = _mm256_or_pd(a, _mm256_cmp_pd(_mm256_loadu_pd(v + i), _mm256_loadu_pd(v + i + 4), _CMP_UNORD_Q));
        b = _mm256_or_pd(b, _mm256_cmp_pd(_mm256_loadu_pd(v + i + 8), _mm256_loadu_pd(v + i + 12), _CMP_UNORD_Q));
    }
    bool any = _mm256_movemask_pd(_mm256_or_pd(a, b)) != 0;
    for (; i < count; ++i) any |= std::isnan(v[i]);
    return any;
}

bool AnyNaN(const double* v, uint32_t count) {
    if (kernel::CpuHasAvx2()) return AnyNaNAvx2(v, count);
    __m128d a = _mm_setzero_pd();
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4) a = _mm_or_pd(a, _mm_cmpunord_pd(_mm_loadu_pd(v + i), _mm_loadu_pd(v + i + 2)));
    bool any = _mm_movemask_pd(a) != 0;
    for (; i < count; ++i) any |= std::isnan(v[i]);
    return any;
}

}  // namespace

namespace {

// Whether a run holds the missing-sample marker (-DBL_MAX) or a NaN: one compare,
// "equal or unordered", covers both.
[[gnu::target("avx2")]] bool AnyMissingAvx2(const double* v, uint32_t count) {
    const __m256d marker = _mm256_set1_pd(-kBig);
    __m256d a = _mm256_setzero_pd();
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4) a = _mm256_or_pd(a, _mm256_cmp_pd(_mm256_loadu_pd(v + i), marker, _CMP_EQ_UQ));
    bool any = _mm256_movemask_pd(a) != 0;
    for (; i < count; ++i) any |= std::isnan(v[i]) || v[i] == -kBig;
    return any;
}

bool AnyMissing(const double* v, uint32_t count) {
    if (kernel::CpuHasAvx2()) return AnyMissingAvx2(v, count);
    bool any = false;
    for (uint32_t i = 0; i < count; ++i) any |= std::isnan(v[i]) || v[i] == -kBig;
    return any;
}

// Whether a run holds -inf or +inf, which the range scan of the data kernels passes over.
[[gnu::target("avx2")]] bool AnyInfiniteAvx2(const double* v, uint32_t count) {
    const __m256d inf = _mm256_set1_pd(std::numeric_limits<double>::infinity()), sign = _mm256_set1_pd(-0.0);
    __m256d a = _mm256_setzero_pd();
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4)
        a = _mm256_or_pd(a, _mm256_cmp_pd(_mm256_andnot_pd(sign, _mm256_loadu_pd(v + i)), inf, _CMP_EQ_OQ));
    bool any = _mm256_movemask_pd(a) != 0;
    for (; i < count; ++i) any |= std::isinf(v[i]);
    return any;
}

// The tally told of the infinities of a run.
void TallyInfinities(const double* v, uint32_t count, PackTally* tally) {
    if (kernel::CpuHasAvx2() && !AnyInfiniteAvx2(v, count)) return;
    for (uint32_t i = 0; i < count; ++i) {
        tally->negativeInfinity |= v[i] == -std::numeric_limits<double>::infinity();
        tally->positiveInfinity |= v[i] == std::numeric_limits<double>::infinity();
    }
}

}  // namespace

uint64_t OutputWriter::PutBlanks(const double* values, unsigned char* destination, uint32_t count) const {
    // The marker of samples without data is a blank too, unless the user gave it a value.
    const bool markers = marker_ && !hasSpecial_;
    if (markers ? !AnyMissing(values, count) : !AnyNaN(values, count)) return 0;
    const uint32_t bytes = sampleBytes_;
    uint64_t marked = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (!std::isnan(values[i]) && !(markers && values[i] == -kBig)) continue;
        std::memcpy(destination + static_cast<size_t>(i) * bytes, blankBytes_, bytes);
        ++marked;
    }
    return marked;
}

void OutputWriter::PutMissingAsNaN(const double* values, unsigned char* destination, uint32_t count) const {
    if (!marker_ || !AnyMissing(values, count)) return;
    unsigned char nan[8];
    PackValue(std::numeric_limits<double>::quiet_NaN(), nan);
    const uint32_t bytes = sampleBytes_;
    for (uint32_t i = 0; i < count; ++i)
        if (values[i] == -kBig) std::memcpy(destination + static_cast<size_t>(i) * bytes, nan, bytes);
}

void OutputWriter::PutSpecial(const double* values, unsigned char* destination, uint32_t count) const {
    if (!marker_) return;
    const uint32_t bytes = sampleBytes_;
    for (uint32_t i = 0; i < count; ++i) {
        if (values[i] == -kBig) std::memcpy(destination + static_cast<size_t>(i) * bytes, specialBytes_, bytes);
    }
}

void OutputWriter::PutLowest(const double* values, unsigned char* destination, uint32_t count) const {
    const uint32_t plain = outType_ & ~kElemSwapped;
    const double y = -kBig * working_.scale + working_.zero;
    for (uint32_t i = 0; i < count; ++i) {
        if (values[i] != -kBig) continue;
        unsigned char* at = destination + static_cast<size_t>(i) * sampleBytes_;
        if (fusedPack_ != nullptr) {
            // Stored units already: packed as they are (a result of -DBL_MAX lands where
            // the marker would, on the type's lowest value).
            double stored = std::isinf(y) ? std::copysign(kBig, y) : y;
            MinMaxPair pair{kBig, -kBig};
            fusedPack_(&stored, at, 1, 1.0, 0.0, &pair, nullptr, nullptr);
        } else if (std::isfinite(y) && (plain == kTypeF32 || plain == kTypeF64)) {
            // Reals: a result beyond the type is made an infinity by SaturateReals.
            if (plain == kTypeF32) {
                const float f = static_cast<float>(y);
                std::memcpy(at, &f, 4);
            } else {
                std::memcpy(at, &y, 8);
            }
            if (swap_ != nullptr) swap_(at, 1);
        }
    }
}

bool OutputWriter::SaturateReals(const double* values, unsigned char* destination, uint32_t count,
                                 const MinMaxPair& range) {
    const bool single = (outType_ & ~kElemSwapped) == kTypeF32;
    const double limit = single ? static_cast<double>(FLT_MAX) : kBig;
    const double s = working_.scale, z = working_.zero;
    // The extremes of the run tell whether any value may lie beyond (a bound met exactly is
    // looked at too: the products below say which lie beyond).
    const double lo = SaturatingMap(range.minimum, s, z), hi = SaturatingMap(range.maximum, s, z);
    if (std::max(std::fabs(lo), std::fabs(hi)) < limit) return false;
    bool made = false;
    for (uint32_t i = 0; i < count; ++i) {
        const double v = values[i];
        if (!std::isfinite(v) || IsMarker(v)) continue;
        const double y = v * s + z;
        if (single ? !std::isinf(static_cast<float>(y)) : !std::isinf(y)) continue;
        ++saturated_;
        made = true;
        unsigned char* at = destination + static_cast<size_t>(i) * sampleBytes_;
        if (single) {
            const float f = std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(y));
            std::memcpy(at, &f, 4);
        } else {
            const double d = std::copysign(std::numeric_limits<double>::infinity(), y);
            std::memcpy(at, &d, 8);
        }
        if (swap_ != nullptr) swap_(at, 1);
    }
    return made;
}

void OutputWriter::SetCropBox(int64_t x, int64_t y, int64_t z, int64_t sizeX, int64_t sizeY,
                              int64_t sizeZ) {
    cropOffset_[0] = x;
    cropOffset_[1] = y;
    cropOffset_[2] = z;
    cropSize_[0] = sizeX;
    cropSize_[1] = sizeY;
    cropSize_[2] = sizeZ;
}

void OutputWriter::NormaliseCropBox() {
    for (int i = 0; i < 3; ++i) {
        if (cropOffset_[i] < 0) cropOffset_[i] = 0;
        if (cropSize_[i] < 0) cropSize_[i] = 0;
    }
}

void OutputWriter::SetWriteScope(int32_t scope, uint32_t section) {
    scope_ =
        scope >= kWriteScopeAll && scope <= kWriteScopeOneFrameSection ? scope : kWriteScopeAll;
    scopeSection_ = section;
}

void OutputWriter::SetRecordMethod(int32_t method) {
    method_ = method >= kRecordOneFile && method <= kRecordSectionPerFile ? method : kRecordOneFile;
}

void OutputWriter::SetFrameRange(int32_t first, int32_t last, int32_t step) {
    firstFrame_ = first < 0 ? 0 : first;
    lastFrame_ = last < firstFrame_ ? firstFrame_ : last;
    step_ = step == 0 ? 1 : step;
    rangeSet_ = true;
}

bool OutputWriter::ConnectSourceInfo(const OutputSourceInfo* info) {
    if (info == nullptr || upstream_ == nullptr) {
        sourceConnected_ = false;
        result_ = kOutputNoSourceInfo;
        ShowError("***Can`t connect to source info...");
        return false;
    }
    source_ = *info;
    source_.channels = ClampChannelCount(source_.channels);
    marker_ = source_.missingMarker;
    if (source_.frames == 0) source_.frames = 1;
    sourceConnected_ = true;
    const int32_t lastSource =
        static_cast<int32_t>(source_.frames > 0x7fffffffu ? 0x7fffffffu : source_.frames) - 1;
    if (!rangeSet_) {
        firstFrame_ = 0;
        lastFrame_ = lastSource;
        step_ = 1;
    } else {
        if (lastFrame_ > lastSource) lastFrame_ = lastSource;
        if (firstFrame_ > lastFrame_) firstFrame_ = lastFrame_;
    }
    ResolveChannels();
    return true;
}

// ---- Geometry ----

int64_t OutputWriter::OutputWidth() const {
    return walk_.cropEnd[0] - cropOffset_[0];
}
int64_t OutputWriter::OutputHeight() const {
    return walk_.cropEnd[1] - cropOffset_[1];
}
int64_t OutputWriter::OutputDepth() const {
    return walk_.cropEnd[2] - cropOffset_[2];
}

uint32_t OutputWriter::RangeFrameCount() const {
    if (firstFrame_ == lastFrame_) return 1;
    int64_t s = step_ < 0 ? -static_cast<int64_t>(step_) : step_;
    if (s < 2) s = 1;
    return static_cast<uint32_t>((static_cast<int64_t>(lastFrame_) - firstFrame_) / s + 1);
}

int64_t OutputWriter::FrameAtIndex(int64_t index) const {
    const int64_t s = step_ < -1 ? -static_cast<int64_t>(step_) : (step_ > 1 ? step_ : 1);
    return step_ >= 0 ? firstFrame_ + index * s : lastFrame_ - index * s;
}

int64_t OutputWriter::IndexOfFrame(int32_t frame) const {
    const int64_t s = step_ < -1 ? -static_cast<int64_t>(step_) : (step_ > 1 ? step_ : 1);
    const int64_t distance = step_ >= 0 ? static_cast<int64_t>(frame) - firstFrame_
                                        : static_cast<int64_t>(lastFrame_) - frame;
    return distance / s;
}

uint32_t OutputWriter::FirstSection() const {
    return SectionScope() ? scopeSection_ : 0;
}

uint32_t OutputWriter::FrameCount() const {
    return method_ == kRecordOneFile ? RangeFrameCount() : 1;
}

uint32_t OutputWriter::SectionsPerFrame() const {
    if (SectionScope() || method_ == kRecordSectionPerFile) return 1;
    return walk_.frameSections > 0 ? walk_.frameSections : 1;
}

uint64_t OutputWriter::DataBytesExpected() const {
    uint64_t total = static_cast<uint64_t>(sampleBytes_) * channels_;
    const uint64_t factors[] = {
        static_cast<uint64_t>(OutputWidth()), static_cast<uint64_t>(OutputHeight()),
        static_cast<uint64_t>(OutputDepth()), FrameCount(), SectionsPerFrame()};
    for (uint64_t f : factors) {
        if (f != 0 && total > UINT64_MAX / f) return 0;
        total *= f;
    }
    return total;
}

void OutputWriter::WriteLogLine(const std::string& line) {
    if (logLines_.insert(line).second) WriteLog("%s", line.c_str());
}

void OutputWriter::NoteSourceChange(const std::string& note) {
    if (note.empty()) return;
    if (changeNote_.empty()) changeNote_ = note;
    WriteLogLine(note);
}

void OutputWriter::SetHeaderSource(std::vector<HeaderRecord> records, StagePixelMap map) {
    headerRecords_ = std::move(records);
    headerMap_ = std::move(map);
    headerSource_ = true;
}

bool OutputWriter::FilePlanes(std::vector<double>* planes) {
    // The walk of WriteFramesClipped over the file's frames and sections, put back after.
    constexpr size_t kPlanesLooked = 1u << 20;
    const Walk walk = walk_;
    const int32_t state = state_;
    bool ok = InitFrame(walk_.fileStartFrame);
    if (ok) {
        const uint32_t start = walk_.currentFrame != walk_.fileStartFrame ? FirstSection() : walk_.fileStartSection;
        walk_.currentSection = start < walk_.frameSections ? start : 0;
        for (;;) {
            double q = 0.0;
            if (!headerMap_.plane(walk_.currentFrame, walk_.currentSection, &q) || planes->size() >= kPlanesLooked) {
                ok = false;
                break;
            }
            planes->push_back(q);
            const int32_t frameDone = walk_.currentFrame;
            if (!InitSection(false)) break;
            if (method_ == kRecordSectionPerFile || (method_ == kRecordFramePerFile && walk_.currentFrame != frameDone))
                break;
        }
    }
    walk_ = walk;
    state_ = state;
    return ok && !planes->empty();
}

bool OutputWriter::FilePixels(FilePixelMap* out) {
    if (!headerSource_ || out == nullptr) return false;
    FilePixelMap f;
    f.affine = headerMap_.affine;
    f.why = headerMap_.why;
    // Written pixel (x, y) is the stage's (x + crop x, y + crop y).
    PixelAffine stage = headerMap_.map, crop;
    crop.t[0] = static_cast<double>(cropOffset_[0]);
    crop.t[1] = static_cast<double>(cropOffset_[1]);
    stage.Then(crop);
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) f.m[i][j] = stage.m[i][j];
        f.t[i] = stage.t[i];
    }
    // The third axis: the source's planes of the file's frames and sections, when they
    // follow a line (one plane follows any).
    std::vector<double> planes;
    if (f.affine && headerMap_.plane && OutputDepth() <= 1 && channels_ <= 1 && FilePlanes(&planes)) {
        const double step = planes.size() > 1 ? planes[1] - planes[0] : 1.0;
        bool line = step != 0.0;
        for (size_t k = 0; line && k < planes.size(); ++k)
            line = planes[k] == planes[0] + static_cast<double>(k) * step;
        if (line) {
            f.axes = 3;
            f.m[2][2] = step;
            f.t[2] = planes[0];
        }
    }
    *out = f;
    return true;
}

void* OutputWriter::OutputHeaderRecord() {
    if (headerSource_) return headerRecords_.empty() ? nullptr : &headerRecords_;
    void* record = nullptr;
    if (upstream_ != nullptr && upstream_->QueryInterface(&kOutputHeaderRecordId, &record))
        return record;
    return nullptr;
}

bool OutputWriter::OutputDataRange(double* range) const {
    if (range == nullptr || !sourceConnected_ || !source_.hasRange) return false;
    if (range[0] < source_.rangeMin) range[0] = source_.rangeMin;
    if (range[1] > source_.rangeMax) range[1] = source_.rangeMax;
    if (range[0] > range[1]) {
        range[0] = source_.rangeMin;
        range[1] = source_.rangeMax;
    }
    return true;
}

bool OutputWriter::IntegerOutput64() const {
    const uint32_t plain = outType_ & ~kElemSwapped;
    return plain == kTypeI64 || plain == kTypeU64;
}

bool OutputWriter::CodeZero(__int128* zero) const {
    // physical = (code - shift) * 1 + Z for the file's scale of 1 and its whole zero Z.
    __int128 z = 0;
    if (!WholeZero(fileScale_, fileZero_, &z)) return false;
    *zero = fileShift_ - z;
    return true;
}

bool OutputWriter::IntegerRange(__int128* minimum, __int128* maximum) const {
    // physical = stored - the zero of the codes.
    __int128 zero = 0;
    if (!IntegerOutput64() || !codesSeen_ || !CodeZero(&zero)) return false;
    if (minimum != nullptr) *minimum = codeLow_ - zero;
    if (maximum != nullptr) *maximum = codeHigh_ - zero;
    return true;
}

// ---- The pair of the file ----

double OutputWriter::HeaderValue(double value, int direction) const {
    if (format_ != nullptr)
        if (OutputHeaderValueFn fn = FindHeaderValue(format_->tag)) return fn(value, direction);
    return value;
}

bool OutputWriter::PairCarried(double bscale, double bzero, double limit) const {
    if (!std::isfinite(bscale) || !std::isfinite(bzero) || bscale == 0.0) return false;
    if (ElementIsReal(outType_)) return true;
    // A reader multiplies, then adds: neither step may leave the reals.
    for (const __int128 code : {FileLowCode(), FileHighCode()}) {
        const double product = static_cast<double>(code) * bscale;
        const double value = product + bzero;
        if (!(std::fabs(product) <= kBig) || !(std::fabs(value) <= limit)) return false;
    }
    return true;
}

bool OutputWriter::UsePair(double bscale, double bzero, double tail) {
    bscale_ = bscale;
    bzero_ = bzero;
    bzeroTail_ = tail;
    working_ = ScaleZero();
    if (bscale != 1.0 || bzero != 0.0) {
        working_.scale = 1.0 / bscale;
        working_.zero = -bzero / bscale;
    }
    return SettleFilePair();
}

bool OutputWriter::SettleFilePair() {
    prepareFailure_.clear();
    fileType_ = outType_;
    fileShift_ = 0;
    double scale = bscale_, zero = bzero_;
    if (format_ != nullptr)
        if (OutputStoredFormFn form = FindStoredForm(format_->tag))
            form(outType_, &fileType_, &scale, &zero);
    // A stored type of the other sign holds each code half the range away.
    if (!ElementIsReal(outType_) && sampleBytes_ >= 1 && sampleBytes_ <= 8 &&
        ((outType_ ^ fileType_) & kElemUnsigned)) {
        const __int128 half = static_cast<__int128>(1) << (sampleBytes_ * 8 - 1);
        fileShift_ = (outType_ & kElemUnsigned) ? half : -half;
    }
    // The zero of the other sign's form is the asked one (with the rest no real of it holds)
    // plus the shift times the scale, a sum that reals round beyond 2^53 (2^63 - 1000 is no
    // real): the file's zero is then the real it states, and the samples are made for it.
    const double moved = static_cast<double>(fileShift_) * bscale_;
    bool exact = true;
    const double asked = SumOfThree(bzero_, moved, bzeroTail_, &exact);
    if (bzeroTail_ != 0.0) zero = asked;
    zeroMoved_ = (fileShift_ != 0 || bzeroTail_ != 0.0) && !exact;
    askedZero_ = bzero_ + bzeroTail_;
    fileScale_ = HeaderValue(scale, 0);
    fileZero_ = HeaderValue(zero, 0);
    if (std::isfinite(givenFileZero_) || !PairCarried(fileScale_, fileZero_, kBig)) {
        char typeText[64] = "";
        DataTypeText(outType_ & ~kElemSwapped, sampleBytes_ * 8, 0, typeText);
        if (char* comma = std::strchr(typeText, ',')) *comma = '\0';
        // Named with the zero the user sees: the file's (the page's "Zero offset"), not the
        // one in the output type's codes, half the codes times the scale away from it.
        const double named = std::isfinite(givenFileZero_) ? givenFileZero_ : std::isfinite(zero) ? zero : bzero_;
        prepareFailure_ = "the scale " + ShortestText(bscale_) + " and zero " +
                          ShortestText(named) + " take " + typeText +
                          " samples beyond the 64-bit reals";
        if (scale != bscale_)
            prepareFailure_ += " (the file's BSCALE " + ShortestText(scale) + ", BZERO " +
                               ShortestText(zero) + ")";
        return false;
    }
    if (fileScale_ != scale || fileZero_ != zero || zeroMoved_ || bzeroTail_ != 0.0) {
        // The header states a pair near the one asked for (or a zero whose rest no real
        // beside it holds): the samples are made for the pair it states.
        SetPairFromFile();
    }
    return true;
}

void OutputWriter::SetPairFromFile() {
    const double shift = static_cast<double>(fileShift_);
    bscale_ = fileScale_;
    // The zero in the output type's codes, with the rest no real of it holds (2^63 away).
    const double moved = -shift * fileScale_;
    bzero_ = fileZero_ + moved;
    bzeroTail_ = SumError(fileZero_, moved, bzero_);
    working_ = ScaleZero();
    working_.scale = 1.0 / fileScale_;
    working_.zero = shift - fileZero_ / fileScale_;
}

bool OutputWriter::ChooseRange(double low, double high, double* bscale, double* bzero) const {
    if (ElementIsReal(outType_) || !(low <= high)) return false;
    if ((IntegerOutput64() || (outType_ & kElemUnsigned) != 0) && wholeValues_ && std::fabs(low) < 0x1p120 &&
        std::fabs(high) < 0x1p120) {
        // Integers whose span the codes hold keep the scale 1 in 64-bit and unsigned types
        // (integers of the other sign, most often): each value on a code of its own, read
        // back as the integer it was (a stretched range would put most of them between the
        // values a reader's reals give its codes). Where they lie within the codes as they
        // are, BZERO is 0; else the middle of the values moves to the middle of the codes.
        const __int128 a = static_cast<__int128>(low), c = static_cast<__int128>(high);
        const __int128 cl = FileLowCode(), ch = FileHighCode();
        if (c - a <= ch - cl) {
            double z = 0.0;
            if (a < cl || c > ch)
                z = HeaderValue(std::nearbyint((low * 0.5 + high * 0.5) -
                                               (static_cast<double>(cl) * 0.5 + static_cast<double>(ch) * 0.5)),
                                0);
            if (z == std::nearbyint(z) && std::fabs(z) < 0x1p120) {
                const __int128 zi = static_cast<__int128>(z);
                if (a - zi >= cl && c - zi <= ch) {
                    *bscale = 1.0;
                    *bzero = z;
                    return true;
                }
            }
        }
    }
    // Readers take the values of 8- and 16-bit samples as 32-bit reals (astropy, and
    // cfitsio's float images), those of wider ones as 64-bit reals: the range stays within
    // what those hold, so that every sample reads as a number.
    const double limit = sampleBytes_ <= 2 ? static_cast<double>(FLT_MAX) : kBig;
    const double cl = static_cast<double>(FileLowCode()), ch = static_cast<double>(FileHighCode());
    low = std::clamp(low, -limit, limit);
    high = std::clamp(high, -limit, limit);
    const double widest = limit / std::max(std::fabs(cl), std::fabs(ch));
    double b = (high * 0.5 - low * 0.5) / (ch * 0.5 - cl * 0.5);
    double z = 0.0;
    bool narrowed = false;
    if (!(b >= kTiny)) {
        // One value: it takes the output code 0.
        b = 1.0;
        z = low + static_cast<double>(fileShift_);
    } else {
        b = HeaderValue(b, 0);
        if (!(b <= widest)) {
            // The values reach beyond what the type's codes carry: the widest range, about
            // the middle of the values, with 0 on a code where it lies within.
            narrowed = true;
            b = HeaderValue(widest, -1);
        }
        if (!(b > 0.0) || !std::isfinite(b)) return false;
        if (narrowed) {
            const double k =
                std::nearbyint(((low * 0.5 + high * 0.5) - (cl * 0.5 + ch * 0.5) * b) / b);
            z = k * b;
            // 0 reads as 0 only where the header's zero is exactly the product a reader
            // takes from it away: a scale of fewer digits makes room for the zero's.
            for (int digits = 15; k != 0.0 && low <= 0.0 && high >= 0.0 && digits >= 6;
                 digits -= 3) {
                const double fewer = DigitsDown(b, digits);
                const double zero = HeaderValue(k * fewer, 0);
                if (HeaderValue(fewer, 0) == fewer && -k * fewer + zero == 0.0) {
                    b = fewer;
                    z = zero;
                    break;
                }
            }
        } else {
            z = low - cl * b;  // the lowest value on the lowest code
        }
    }
    // Within the bounds that keep both ends of the codes within the limit.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const double zlo = -limit - cl * b, zhi = limit - ch * b;
        if (!(zlo <= zhi)) {
            b = HeaderValue(b * (1.0 - 0x1p-40), -1);
            continue;
        }
        double zc = HeaderValue(std::clamp(z, zlo, zhi), 0);
        if (zc < zlo) zc = HeaderValue(zlo, 1);
        if (zc > zhi) zc = HeaderValue(zhi, -1);
        if (PairCarried(b, zc, limit)) {
            *bscale = b;
            *bzero = zc;
            return true;
        }
        b = HeaderValue(b * (1.0 - 0x1p-40), -1);
    }
    return false;
}

uint32_t OutputWriter::FileReadType() const {
    const uint32_t t = NormalizeFormatWord(fileType_) & ~kElemSwapped;
    // Only a format that keeps types in the other sign's form reads them back so.
    const bool form = format_ != nullptr && FindStoredForm(format_->tag) != nullptr;
    if (!form || ElementIsReal(t) || fileScale_ != 1.0) return t;
    const uint32_t bytes = ElementSize(t);
    if (bytes == 0 || bytes > 8) return t;
    const double half = std::ldexp(1.0, static_cast<int>(bytes * 8 - 1));
    if (!(t & kElemUnsigned) && fileZero_ == half) return t | kElemUnsigned;
    if ((t & kElemUnsigned) && fileZero_ == -half) return t & ~kElemUnsigned;
    return t;
}

void OutputWriter::LogFileType() {
    char typeText[64] = "";
    const uint32_t read = FileReadType();
    DataTypeText(read, sampleBytes_ * 8, channels_, typeText);
    std::string line = typeText[0] != '\0' ? std::string("type=") + typeText : std::string();
    const uint32_t asked = NormalizeFormatWord(outType_) & ~kElemSwapped;
    if (!line.empty() && asked != read) {
        char askedText[64] = "";
        DataTypeText(asked, sampleBytes_ * 8, 0, askedText);
        if (char* comma = std::strchr(askedText, ',')) *comma = '\0';
        char more[200];
        char readText[64] = "";
        DataTypeText(read, sampleBytes_ * 8, 0, readText);
        if (char* comma = std::strchr(readText, ',')) *comma = '\0';
        std::snprintf(more, sizeof more,
                      "\n(%s asked: the file holds %s samples, bscale=%s, bzero=%s)", askedText,
                      readText, ShortestText(fileScale_).c_str(), ShortestText(fileZero_).c_str());
        line += more;
    }
    if (!line.empty() && zeroMoved_)
        line += "\n(zero " + ShortestText(askedZero_) + " asked: no real holds its BZERO of " +
                ShortestText(askedZero_) + " + " + Int128Text(fileShift_) + " x " + ShortestText(bscale_) +
                ", the samples are made for BZERO=" + ShortestText(fileZero_) + ")";
    if (line.empty() || line == loggedType_) return;
    loggedType_ = line;
    WriteLog("%s", line.c_str());
}

void OutputWriter::LogChanges() {
    if (changes_.rounded > 0)
        WriteLog("rounded: %I64u value(s) read back as the nearest the type holds",
                 static_cast<unsigned long long>(changes_.rounded));
    if (changes_.underflowed > 0)
        WriteLog("underflow: %I64u value(s) too small for the type, read back as 0",
                 static_cast<unsigned long long>(changes_.underflowed));
    // Real types have said it already (they write infinities).
    if (changes_.saturated > 0 && !ElementIsReal(outType_))
        WriteLog(
            "saturated: %I64u value(s) beyond the range the file holds, read back as its lowest or "
            "highest",
            static_cast<unsigned long long>(changes_.saturated));
    if (changes_.infinite > 0)
        WriteLog("infinite: %I64u value(s) -inf or +inf, read back as the lowest or highest the file holds",
                 static_cast<unsigned long long>(changes_.infinite));
    if (changes_.readInfinite > 0)
        WriteLog("saturated: %I64u value(s) read back as -inf or +inf: the scale and zero take their samples "
                 "beyond the 32-bit reals readers apply them in",
                 static_cast<unsigned long long>(changes_.readInfinite));
    // Signed samples that readers take as unsigned integers (the shift of half the codes as
    // BZERO) are integers to them, the BLANK too: its samples read as its value, not as none.
    uint64_t bits = 0;
    if (BlankMarked(&bits) && (FileReadType() & kElemUnsigned) != 0 && (fileType_ & kElemUnsigned) == 0)
        WriteLog("missing: %I64u sample(s) marked with the BLANK, which readers of unsigned integers read as %s",
                 static_cast<unsigned long long>(blankSamples_), Int128Text(blankCode_).c_str());
}

bool OutputWriter::FileDataRange(double* minimum, double* maximum) const {
    // An infinity among the values read leaves them no range to state.
    if (changes_.heldInfinite > 0) return false;
    double a = 0.0, b = 0.0;
    if (ElementIsReal(outType_)) {
        if (!realSeen_) return false;
        a = realLow_;
        b = realHigh_;
    } else {
        if (!codesSeen_) return false;
        a = static_cast<double>(codeLow_ - fileShift_) * fileScale_ + fileZero_;
        b = static_cast<double>(codeHigh_ - fileShift_) * fileScale_ + fileZero_;
        // Codes whose values lie beyond the reals read as infinities.
        if (!std::isfinite(a) || !std::isfinite(b)) return false;
    }
    if (a > b) std::swap(a, b);
    if (minimum != nullptr) *minimum = a;
    if (maximum != nullptr) *maximum = b;
    return true;
}

template <class T, bool Swap>
void OutputWriter::NoteWrittenAs(const double* values, const unsigned char* packed,
                                 uint32_t count, const __int128* exact) {
    PackCheck check = ReaderCheck();
    if constexpr (std::is_floating_point_v<T>) {
        // Reals: the same rules four at a time (one by one against the integers given).
        double low = std::numeric_limits<double>::infinity(), high = -low;
        if (exact == nullptr) {
            CheckReals(values, packed, static_cast<int32_t>(count), sizeof(T) == 4, Swap, &check, &low, &high);
        } else {
            for (uint32_t i = 0; i < count; ++i) {
                T v;
                std::memcpy(&v, packed + static_cast<size_t>(i) * sizeof(T), sizeof(T));
                if constexpr (Swap) v = kernel::ByteReverse(v);
                if (!CheckWritten(values[i], v, check, check.changes, exact + i)) continue;
                low = std::min(low, static_cast<double>(v));
                high = std::max(high, static_cast<double>(v));
            }
        }
        changes_ += check.changes;
        if (!(low <= high)) return;
        // The extremes as a reader reads them (the reading keeps the samples' order).
        double a = ReadReal(static_cast<T>(low), fileScale_, fileZero_);
        double b = ReadReal(static_cast<T>(high), fileScale_, fileZero_);
        if (a > b) std::swap(a, b);
        realLow_ = realSeen_ ? std::min(realLow_, a) : a;
        realHigh_ = realSeen_ ? std::max(realHigh_, b) : b;
        realSeen_ = true;
    } else {
        bool seen = false;
        T low{}, high{};
        for (uint32_t i = 0; i < count; ++i) {
            T v;
            std::memcpy(&v, packed + static_cast<size_t>(i) * sizeof(T), sizeof(T));
            if constexpr (Swap) v = kernel::ByteReverse(v);
            if (!CheckWritten(values[i], v, check, check.changes, exact != nullptr ? exact + i : nullptr)) continue;
            if (!seen) {
                low = high = v;
                seen = true;
            } else {
                low = v < low ? v : low;
                high = v > high ? v : high;
            }
        }
        changes_ += check.changes;
        if (!seen) return;
        const __int128 a = static_cast<__int128>(low), b = static_cast<__int128>(high);
        codeLow_ = codesSeen_ ? std::min(codeLow_, a) : a;
        codeHigh_ = codesSeen_ ? std::max(codeHigh_, b) : b;
        codesSeen_ = true;
    }
}

PackCheck OutputWriter::ReaderCheck() const {
    PackCheck check;
    check.scale = fileScale_;
    check.zero = fileZero_;
    check.shift = static_cast<uint64_t>(static_cast<int64_t>(fileShift_));
    check.marker = marker_;
    // A source's own 8- or 16-bit samples under a pair of its own: readers take them in
    // 32-bit reals as they take the file's (see PackCheck::givenScale).
    const uint32_t in = PlainOutputType(NormalizeFormatWord(source_.type)) & ~kElemSwapped;
    if (source_.ownSamples && !ElementIsReal(in) && ElementSize(in) >= 1 && ElementSize(in) <= 2 &&
        std::isfinite(source_.scale) && std::isfinite(source_.zero) && source_.scale != 0.0 &&
        (source_.scale != 1.0 || source_.zero != 0.0)) {
        check.givenScale = source_.scale;
        check.givenZero = source_.zero;
    }
    return check;
}

void OutputWriter::NoteRange(const MinMaxPair& range, const PackTally& tally) {
    const bool values = range.minimum <= range.maximum;
    if (ElementIsReal(outType_)) {
        // The finite values written: those of the finite values given. A real type keeps
        // infinities, which a reader reads as they are.
        if (tally.negativeInfinity || tally.positiveInfinity) ++changes_.heldInfinite;
        if (!values) return;
        const bool single = (outType_ & ~kElemSwapped) == kTypeF32;
        auto written = [&](double p) {
            return single ? ReadReal(kernel::BoundRealResultToFloat(p, p), fileScale_, fileZero_)
                          : ReadReal(p, fileScale_, fileZero_);
        };
        double a = written(range.minimum), b = written(range.maximum);
        if (a > b) std::swap(a, b);
        realLow_ = realSeen_ ? std::min(realLow_, a) : a;
        realHigh_ = realSeen_ ? std::max(realHigh_, b) : b;
        realSeen_ = true;
        return;
    }
    // Integer types: the codes of the extremes, infinities included.
    auto take = [&](double p) {
        const __int128 code = CodeOfPhysical(p);
        codeLow_ = codesSeen_ ? std::min(codeLow_, code) : code;
        codeHigh_ = codesSeen_ ? std::max(codeHigh_, code) : code;
        codesSeen_ = true;
    };
    if (values) {
        take(range.minimum);
        take(range.maximum);
    }
    if (tally.negativeInfinity) take(-std::numeric_limits<double>::infinity());
    if (tally.positiveInfinity) take(std::numeric_limits<double>::infinity());
}

void OutputWriter::NoteWritten(const double* values, const unsigned char* packed, uint32_t count,
                               const __int128* exact) {
    const bool swap = swap_ != nullptr;
    switch (outType_ & ~kElemSwapped) {
        case kTypeI8:
            return NoteWrittenAs<int8_t, false>(values, packed, count, exact);
        case kTypeU8:
            return NoteWrittenAs<uint8_t, false>(values, packed, count, exact);
        case kTypeI16:
            return swap ? NoteWrittenAs<int16_t, true>(values, packed, count, exact)
                        : NoteWrittenAs<int16_t, false>(values, packed, count, exact);
        case kTypeU16:
            return swap ? NoteWrittenAs<uint16_t, true>(values, packed, count, exact)
                        : NoteWrittenAs<uint16_t, false>(values, packed, count, exact);
        case kTypeI32:
            return swap ? NoteWrittenAs<int32_t, true>(values, packed, count, exact)
                        : NoteWrittenAs<int32_t, false>(values, packed, count, exact);
        case kTypeU32:
            return swap ? NoteWrittenAs<uint32_t, true>(values, packed, count, exact)
                        : NoteWrittenAs<uint32_t, false>(values, packed, count, exact);
        case kTypeI64:
            return swap ? NoteWrittenAs<int64_t, true>(values, packed, count, exact)
                        : NoteWrittenAs<int64_t, false>(values, packed, count, exact);
        case kTypeU64:
            return swap ? NoteWrittenAs<uint64_t, true>(values, packed, count, exact)
                        : NoteWrittenAs<uint64_t, false>(values, packed, count, exact);
        case kTypeF32:
            return swap ? NoteWrittenAs<float, true>(values, packed, count, exact)
                        : NoteWrittenAs<float, false>(values, packed, count, exact);
        case kTypeF64:
            return swap ? NoteWrittenAs<double, true>(values, packed, count, exact)
                        : NoteWrittenAs<double, false>(values, packed, count, exact);
        default:
            return;
    }
}

// ---- Preparation ----

void OutputWriter::FreeBuffers() {
    std::free(lineBuffer_);
    lineBuffer_ = nullptr;
    for (unsigned char*& block : stageBlocks_) {
        std::free(block);
        block = nullptr;
    }
    outBlock_ = nullptr;
    stageIndex_ = 0;
    outBlockBytes_ = 0;
    lineBytes_ = 0;
    pull_.image.Reset();
    exactValues_.clear();
    exactValues_.shrink_to_fit();
    pixelValues_.clear();
    pixelValues_.shrink_to_fit();
}

void OutputWriter::Reset() {
    FreeBuffers();
    filesWritten_ = filesFailed_ = framesWritten_ = 0;
    sectionsWritten_ = 0;
    runFrames_ = 0;
    runSections_ = 0;
    runLastFrame_ = fileLastFrame_ = -1;
    walk_.currentFrame = 0;
    walk_.currentSection = 0;
}

bool OutputWriter::SetupConversion() {
    scaleKernel_ = nullptr;
    packKernel_ = nullptr;
    fusedPack_ = nullptr;
    convertKernel_ = nullptr;
    swap_ = nullptr;
    const uint32_t plain = outType_ & ~kElemSwapped;
    if (ElementSize(plain) == 0 || plain == kElemInt24) return false;
    // Values arrive as 64-bit reals in physical units: scale them in place into
    // stored units, then pack (rounding, saturating) or narrow them.
    ScaleZero identity;
    scaleKernel_ = ScaleInPlaceSelect(working_, kTypeF64, convMode_);
    if (!ElementIsReal(plain)) {
        packKernel_ = ScaleInPlaceSelectAlt(plain, convMode_);
        if (packKernel_ == nullptr) {
            DConvSelectIn(dconv_, identity, kTypeF64, plain);
            if (dconv_.inputType == 0 || dconv_.outputType == 0 || dconv_.kernel == nullptr)
                return false;
            convertKernel_ = dconv_.kernel;
        }
    } else if (plain == kTypeF32) {
        DConvSelectIn(dconv_, identity, kTypeF64, plain);
        if (dconv_.inputType == 0 || dconv_.outputType == 0 || dconv_.kernel == nullptr)
            return false;
        convertKernel_ = dconv_.kernel;
    }
    swap_ = ByteSwapSelect(outType_);
    fusedPack_ = ElementIsReal(plain) ? nullptr : SelectOutputPack(outType_, convMode_);
    PackSpecial();
    // 64-bit integers the source holds exactly, moved by a whole zero only: written as the
    // integers they are, not as the reals nearest to them.
    exactZero_ = 0;
    exactInts_ = source_.exactIntegers != nullptr && IntegerOutput64() && CodeZero(&exactZero_);
    // Whatever the type, what reads back is compared with the integers the source holds.
    exactCount_ = source_.exactIntegers != nullptr;
    markBlanks_ = false;  // a format that marks blanks asks for it with each file
    ResetBlankChoice();   // the codes of the data change with the conversion
    SampleTypeRange(plain, &typeMin_, &typeMax_);
    if (plain == kTypeF64) {
        typeMin_ = -kBig;
        typeMax_ = kBig;
    } else if (plain == kTypeF32) {
        typeMin_ = -FLT_MAX;
        typeMax_ = FLT_MAX;
    }
    return true;
}

bool OutputWriter::PrepareWrite(const FormatDesc* format) {
    state_ = kOutputStateNotPrepared;
    if (!sourceConnected_) {
        result_ = kOutputNoSourceInfo;
        return false;
    }
    // 1. The output's name. The temporary file beside it is made when the run may write
    //    there (after the Replace question), never before.
    DeleteTempOutput();
    if (targetName_.empty()) {
        result_ = kOutputNoMemory;
        state_ = kOutputStateNoName;
        return false;
    }
    // 2. The format.
    format_ = format;
    // 3. The write log, in memory until the run may write beside the output: a save over
    //    existing files asks first, and one that may not replace them leaves the earlier
    //    log as it was.
    BeginWriteLog();

    // 4. The request, offered to the format. A one-frame scope visits the first frame only.
    if (OneFrameScope()) {
        if (step_ >= 0) {
            lastFrame_ = firstFrame_;
        } else {
            firstFrame_ = lastFrame_;
        }
    }
    ResolveChannels();
    InitFrameGeometry(step_ >= 0 ? firstFrame_ : lastFrame_);
    OutputRequest request;
    request.type = outType_;
    request.channels = channels_;
    request.selectedChannel = selectedChannel_;
    request.singleChannel = singleChannel_;
    request.naxis = walk_.naxis;
    request.sizeX = OutputWidth();
    request.sizeY = OutputHeight();
    request.sizeZ = OutputDepth();
    request.frameCount = RangeFrameCount();
    if (format_ != nullptr) {
        if (OutputOfferFn offer = FindOffer(format_->tag)) {
            offer(format_, &request);
            if (request.frameCount != RangeFrameCount() && request.frameCount > 0) {
                // A format that writes fewer frames: the range ends earlier.
                int64_t s = step_ < 0 ? -static_cast<int64_t>(step_) : step_;
                int64_t span = (static_cast<int64_t>(request.frameCount) - 1) * s;
                if (step_ >= 0) {
                    lastFrame_ =
                        static_cast<int32_t>(std::min<int64_t>(lastFrame_, firstFrame_ + span));
                } else {
                    firstFrame_ =
                        static_cast<int32_t>(std::max<int64_t>(firstFrame_, lastFrame_ - span));
                }
            }
            if (request.type != outType_) {
                outType_ = PlainOutputType(NormalizeFormatWord(request.type));
                sampleBytes_ = ElementSize(outType_);
            }
            singleChannel_ = request.singleChannel;
            channels_ = singleChannel_ ? 1 : ClampChannelCount(request.channels);
            if (request.naxis >= 0 && request.naxis <= 2) walk_.naxis = request.naxis;
            if (request.sizeX > 0 && request.sizeX < OutputWidth())
                walk_.cropEnd[0] = cropOffset_[0] + request.sizeX;
            if (request.sizeY > 0 && request.sizeY < OutputHeight())
                walk_.cropEnd[1] = cropOffset_[1] + request.sizeY;
            if (request.sizeZ > 0 && request.sizeZ < OutputDepth())
                walk_.cropEnd[2] = cropOffset_[2] + request.sizeZ;
            selectedChannel_ = request.selectedChannel == 0 ? 1 : request.selectedChannel;
            if (selectedChannel_ > source_.channels) selectedChannel_ = source_.channels;
        }
    }
    // 5. A type the writer cannot produce.
    if (sampleBytes_ == 0 || (outType_ & 0x7F & ~kElemRealMask) == kElemInt24) {
        WriteLog("can`t init, unkn. types");
        result_ = kOutputUnknownTypes;
        state_ = kOutputStateNotPrepared;
        DeleteTempOutput();  // nothing will be written to it
        // A prepare that fails asks nothing: its report goes beside the output only where
        // it replaces no earlier log.
        SettleWriteLog(!FileExists(logName_.c_str()));
        return false;
    }
    // 6. A plain copy keeps the stored samples; otherwise the requested pair. The byte
    //    order plays no part: the samples are the same in either.
    const uint32_t plainOut = outType_ & ~kElemSwapped;
    const uint32_t plainIn = PlainOutputType(NormalizeFormatWord(source_.type)) & ~kElemSwapped;
    plainCopy_ = channels_ == source_.channels && plainIn != 0 && plainIn == plainOut;
    const bool sourcePair = std::isfinite(source_.scale) && std::fabs(source_.scale) >= kTiny &&
                            std::isfinite(source_.zero);
    // A pair of the user's other than the one the copy keeps is written as asked.
    if (plainCopy_ && pairGiven_ &&
        (requestedScale_ != (sourcePair ? source_.scale : 1.0) || requestedZero_ != (sourcePair ? source_.zero : 0.0) ||
         requestedZeroTail_ != 0.0))
        plainCopy_ = false;
    bool carried;
    if (plainCopy_ && sourcePair) {
        // The pulled values are physical: undoing the source's own scale and zero
        // gives back the stored samples, and the header keeps that pair.
        carried = UsePair(source_.scale, source_.zero);
    } else {
        carried = UsePair(plainCopy_ ? 1.0 : requestedScale_, plainCopy_ ? 0.0 : requestedZero_,
                          plainCopy_ ? 0.0 : requestedZeroTail_);
    }
    third_ = ScaleZero();
    preparedScale_ = bscale_;
    preparedZero_ = bzero_;
    preparedZeroTail_ = bzeroTail_;
    preparedPlainCopy_ = plainCopy_;
    if (!carried) {
        // A pair whose samples a reader could not compute: nothing is written.
        WriteLog("can`t init: %s", prepareFailure_.c_str());
        failReason_ = prepareFailure_;
        result_ = kErrOutOfRange;
        state_ = kOutputStateNotPrepared;
        DeleteTempOutput();
        SettleWriteLog(!FileExists(logName_.c_str()));
        return false;
    }
    if (!SetupConversion()) {
        WriteLog("can`t init, unkn. types");
        result_ = kOutputUnknownTypes;
        state_ = kOutputStateNotPrepared;
        DeleteTempOutput();  // nothing will be written to it
        SettleWriteLog(!FileExists(logName_.c_str()));
        return false;
    }
    // 7. Element sizes.
    outElementBytes_ = sampleBytes_ * channels_;
    inElementBytes_ = 8 * source_.channels;
    // 8. The scratch line buffer of one chunk.
    FreeBuffers();
    lineBytes_ = static_cast<uint64_t>(kChunkValues) * 8;
    lineBuffer_ = std::aligned_alloc(16, lineBytes_);
    if (lineBuffer_ == nullptr) {
        lineBytes_ = 0;
        result_ = kOutputNoLineBuffer;
        state_ = kOutputStateNotPrepared;
        DeleteTempOutput();  // nothing will be written to it
        SettleWriteLog(!FileExists(logName_.c_str()));
        return false;
    }
    // 9. The range scan of the pulled values.
    minMax_ = SelectMinMaxKernel(kTypeF64);
    // 10. Counters and range.
    clipShown_ = false;
    quietRanges_ = 0;
    measuredMin_ = kBig;
    measuredMax_ = -kBig;
    state_ = kOutputStateTryAgain;
    result_ = kOutputReady;
    filesWritten_ = filesFailed_ = framesWritten_ = 0;
    sectionsWritten_ = 0;
    runFrames_ = 0;
    runSections_ = 0;
    sizeAsked_ = false;
    sizeAccepted_ = 0;
    grownSize_[0] = grownSize_[1] = 0;
    tries_ = 0;
    walk_.currentFrame = step_ >= 0 ? firstFrame_ : lastFrame_;
    walk_.fileStartFrame = walk_.currentFrame;
    walk_.fileStartSection = FirstSection();
    // 11. The header of the write log.
    {
        char when[64] = "";
        std::time_t now = std::time(nullptr);
        if (ctime_r(&now, when) == nullptr) when[0] = '\0';
        const char* formatName =
            format_ != nullptr && format_->name != nullptr ? format_->name : "noname";
        const OutputWriterHooks& h = TheOutputWriterHooks();
        const char* label =
            h.targetLabel != nullptr ? h.targetLabel(stageTag_[0], stageTag_[1]) : nullptr;
        WriteLog("/////////////////////\nwrite %s%s, %s, %s", when, formatName,
                 label != nullptr ? label : "", autoRange_ ? "auto range" : "");
        loggedType_.clear();
        LogFileType();
        if (OutputWidth() > 0) WriteLog("x=%I64d, w=%I64d", cropOffset_[0], OutputWidth());
        if (OutputHeight() > 1) WriteLog("y=%I64d, h=%I64d", cropOffset_[1], OutputHeight());
        if (OutputDepth() > 1) WriteLog("z=%I64d, d=%I64d", cropOffset_[2], OutputDepth());
        if (firstFrame_ != 0 || lastFrame_ != 0)
            WriteLog("frame_first=%d, frame_last=%d", firstFrame_, lastFrame_);
        if (firstFrame_ != lastFrame_ && step_ != 1) WriteLog("step=%d", step_);
    }
    // 12. The first frame and section.
    if (!InitFrame(walk_.currentFrame)) {
        state_ = kOutputStateNoMoreFrames;
        DeleteTempOutput();  // nothing will be written to it
        SettleWriteLog(!FileExists(logName_.c_str()));
        return false;
    }
    walk_.fileStartFrame = walk_.currentFrame;
    return true;
}

// ---- Frames and sections ----

void OutputWriter::InitFrameGeometry(int32_t frame) {
    (void)frame;
    walk_.frameSize[0] = source_.width > 0 ? source_.width : kMaxWidth;
    walk_.frameSize[1] = source_.height > 0 ? source_.height : 1;
    walk_.frameSize[2] = source_.depth > 0 ? source_.depth : 1;
    walk_.hasHeight = walk_.frameSize[1] > 1;
    walk_.hasDepth = walk_.frameSize[2] > 1;
    walk_.naxis = walk_.hasHeight ? 2 : 1;
    for (int i = 0; i < 3; ++i) {
        int64_t offset = cropOffset_[i] < walk_.frameSize[i] ? cropOffset_[i] : walk_.frameSize[i];
        int64_t room = walk_.frameSize[i] - offset;
        int64_t size = cropSize_[i] <= 0 || cropSize_[i] > room ? room : cropSize_[i];
        walk_.cropEnd[i] = offset + size;
        if (cropOffset_[i] > walk_.frameSize[i])
            walk_.cropEnd[i] = cropOffset_[i];  // empty: CheckCropBox stops
        if (walk_.cropEnd[i] < cropOffset_[i]) walk_.cropEnd[i] = cropOffset_[i];
    }
}

uint32_t OutputWriter::SectionsOf(int32_t frame) const {
    if (source_.sectionCount != nullptr) return source_.sectionCount(source_.context, frame);
    return source_.sections > 0 ? source_.sections : 1;
}

bool OutputWriter::InitFrame(int32_t frame) {
    // A frame without sections (without the selected one in a section scope) is
    // skipped by the step, within the range; a one-frame scope has nothing to skip to.
    for (;;) {
        if (frame < firstFrame_ || frame > lastFrame_) return false;
        const uint32_t n = SectionsOf(frame);
        if (n > FirstSection()) {
            walk_.currentFrame = frame;
            walk_.frameSections = n;
            walk_.currentSection = FirstSection();
            InitFrameGeometry(frame);
            return true;
        }
        if (OneFrameScope()) return false;
        const int64_t next = static_cast<int64_t>(frame) + step_;
        if (next > 0x7fffffff || next < 0) return false;
        frame = static_cast<int32_t>(next);
    }
}

bool OutputWriter::AdvanceFrame() {
    int64_t next = -1;
    if (OneFrameScope()) {
        // The one frame is written.
    } else if (scope_ < kWriteScopeSection) {
        // By index: the frame count follows a range that a growing source widened.
        const int64_t index = IndexOfFrame(walk_.currentFrame) + 1;
        if (index < static_cast<int64_t>(RangeFrameCount())) next = FrameAtIndex(index);
    } else {
        next = static_cast<int64_t>(walk_.currentFrame) + step_;
    }
    if (next < firstFrame_ || next > lastFrame_ || next > 0x7fffffff ||
        !InitFrame(static_cast<int32_t>(next))) {
        state_ = kOutputStateNoMoreFrames;
        return false;
    }
    return true;
}

bool OutputWriter::InitSection(bool first) {
    if (first) {
        walk_.currentSection = FirstSection();
        return true;
    }
    if (!SectionScope() && walk_.currentSection + 1 < walk_.frameSections) {
        ++walk_.currentSection;
        return true;
    }
    return AdvanceFrame();
}

bool OutputWriter::CheckCropBox() {
    if (cropOffset_[0] >= walk_.frameSize[0]) {
        WriteLog("crop box is empty, stop write");
        failReason_ = "the crop box is empty";
        return false;
    }
    if (walk_.cropEnd[0] > walk_.frameSize[0]) walk_.cropEnd[0] = walk_.frameSize[0];
    if (cropOffset_[1] >= walk_.frameSize[1]) return false;
    if (walk_.cropEnd[1] > walk_.frameSize[1]) walk_.cropEnd[1] = walk_.frameSize[1];
    if (cropOffset_[2] >= walk_.frameSize[2]) return false;
    if (walk_.cropEnd[2] > walk_.frameSize[2]) walk_.cropEnd[2] = walk_.frameSize[2];
    return true;
}

bool OutputWriter::CheckOutputSize() {
    int64_t w = OutputWidth() > 0 ? OutputWidth() : 1;
    int64_t h = OutputHeight() > 0 ? OutputHeight() : 1;
    int64_t d = OutputDepth() > 0 ? OutputDepth() : 1;
    uint64_t b = static_cast<uint64_t>(channels_) * std::max<uint32_t>(8, sampleBytes_);
    uint64_t limit = b >= 0x4000000 ? 1 : 0x8000000 / (b == 0 ? 1 : b);
    if (static_cast<uint64_t>(w) < limit && (!walk_.hasHeight || static_cast<uint64_t>(h) < limit) &&
        (!walk_.hasDepth || static_cast<uint64_t>(d) < limit))
        return true;
    uint64_t size = b;
    for (int64_t f : {w, h, d}) {
        if (size < 0x7fffffff) size *= static_cast<uint64_t>(f);
    }
    // Files of the size the user already let pass are not asked about again.
    if (size < 0x10000000 || size == sizeAccepted_) return true;
    char sizeText[32];
    ByteSizeText(sizeText, size);
    std::string text = "Expected file size";
    // The file the user will find, not the temporary one it is written to first.
    if (!outputPath_.empty()) text += " (" + FileTargetName() + ")";
    text += " ~ ";
    text += sizeText;
    const OutputWriterHooks& h2 = TheOutputWriterHooks();
    if (UiUp() && h2.messageBox != nullptr) {
        int answer = h2.messageBox(text.c_str(), "Output: Warning (Large file size)...", 1);
        const std::string ended = EndedAtQuestion();
        if (answer == 2 || !ended.empty()) {
            result_ = kOutputCancelled;
            state_ = kOutputStateNoMoreFrames;
            if (h2.setGroupStatus != nullptr) h2.setGroupStatus(0, 8, 7, nullptr);
            WriteLog(ended.empty() ? "check size: is big, user canceled:\n%s" : "check size: is big, not answered:\n%s",
                     text.c_str());
            cancelNote_ = ended.empty() ? "cancelled by the user" : ended;
            return false;
        }
    }
    WriteLog("check size: is big:\n%s", text.c_str());
    sizeAccepted_ = size;
    return true;
}

int OutputWriter::PullBlock(int64_t x, int64_t width, int64_t row, int64_t rows, int64_t plane) {
    pull_.pending = 0;
    pull_.window = ReadWindow();
    pull_.window.frame = walk_.currentFrame;
    pull_.window.section = static_cast<int32_t>(walk_.currentSection);
    pull_.window.x = x;
    pull_.window.y = row;
    pull_.window.width = static_cast<int32_t>(width);
    pull_.window.height = static_cast<int32_t>(rows);
    pull_.window.z = plane;
    pull_.window.depth = 1;
    PullRequest request;
    request.readAgain = 1;
    request.workMode = TheOutputWriterHooks().saveSwitchWrkMode;
    request.asShown = 1;  // a bitmap of each frame as the screen shows it when it is shown
    const int code = ComponentPull(link_, &pull_, &request);
    // A read of a file changed while it was open noted it (io's NoteFileChanged): the save
    // says it, and a read that came short is why the save stops.
    if (std::string note = TakeFileChangeNote(); !note.empty()) {
        // A read of some rows says what it found of them ("nothing" past the cut, where the
        // frame holds a part): the save says what the file holds of the whole frame.
        if (std::string held = FrameHeldNote(walk_.currentFrame); !held.empty()) note = std::move(held);
        NoteSourceChange(note);
        if (code < 2 || pull_.image.height < static_cast<uint64_t>(rows)) {
            cutNote_ = note;
            cutFrame_ = walk_.currentFrame;
        }
    }
    // An upstream that holds the rows may lend them (the data outside the result's own
    // block): they are read, never written. Only the channel selection works in place,
    // so then the values are taken into a block of the writer's own first.
    TypedFrameBuffer& image = pull_.image;
    if (code >= 2 && singleChannel_ && source_.channels > 1 && image.data != nullptr) {
        const auto* data = static_cast<const unsigned char*>(image.data);
        const auto* block = static_cast<const unsigned char*>(image.block);
        const uint64_t bytes = image.rowBytes * image.height;
        const bool own = block != nullptr && data >= block && data < block + image.size;
        if (!own) {
            if (!GlobalBufferFit(&image, bytes)) return 0;
            std::memcpy(image.block, data, static_cast<size_t>(bytes));
            image.data = image.block;
        }
    }
    return code;
}

// ---- Writing ----

double* OutputWriter::PulledValues(const TypedFrameBuffer& image, uint32_t channels) {
    const uint32_t type = static_cast<uint32_t>(image.elementType);
    if (type & kElemReal64) return image.itemBytes == 8ull * channels ? static_cast<double*>(image.data) : nullptr;
    // A stage that delivers pixels (the screen's bitmap: bytes of red, green and blue):
    // their samples become the values written, one row at a time as the rows lie.
    const uint32_t size = ElementSize(type);
    if (size == 0 || (type & kElemRealMask) != 0 || image.itemBytes != uint64_t{size} * channels ||
        image.rowBytes < image.itemBytes * uint64_t{image.width})
        return nullptr;
    ScaleZero identity;
    DConvSelectIn(pixelConversion_, identity, type, kTypeF64);
    if (pixelConversion_.inputType == 0 || pixelConversion_.outputType == 0) return nullptr;
    const uint64_t perRow = uint64_t{image.width} * channels;
    try {
        pixelValues_.resize(static_cast<size_t>(perRow * image.height));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    for (uint32_t row = 0; row < image.height; ++row)
        pixelConversion_.kernel(static_cast<const unsigned char*>(image.data) + row * image.rowBytes,
                                pixelValues_.data() + row * perRow, static_cast<int32_t>(perRow), identity);
    return pixelValues_.data();
}

// The staged blocks of one WriteFramesClipped go to the sink on a thread of their own, so
// that the next blocks are pulled and packed while the last ones are written. The writer
// fills its staging blocks in turn and hands each over when full; a hand-over returns once
// the next block in turn is free again, so that the writer runs up to kStageBlocks - 1
// blocks ahead of the sink and a late wake-up of either thread stalls neither. The thread
// starts with the first block handed over (an output that fits one block is written in
// place at the end) and is joined when the object goes, after the last write. Blocks reach
// the sink in the order handed over, one at a time; a failed write fails every later
// hand-over and no block is written after it.
//
// The blocks are written in place, one after the other as the writer fills them, only
// when the process may run on one processor alone. Whether others are free at the moment
// is no guide: a 4096 x 4096 write took half the time with the thread even on two
// processors that other programs kept busy (Zen 4), while a count of the system's runnable
// threads took every processor for busy on a loaded machine, and a benchmark pinned to two
// idle processors of it wrote in place at half the speed.
class OutputWriter::StagedWrites {
public:
    explicit StagedWrites(OutputSink* sink) : sink_(sink) {}
    ~StagedWrites() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    StagedWrites(const StagedWrites&) = delete;
    StagedWrites& operator=(const StagedWrites&) = delete;

    // Queues `bytes` of `block` for the sink; returns when fewer than kStageBlocks blocks
    // are queued or being written, so that the block handed over kStageBlocks - 1 times
    // before this one is free. A queued block stays untouched until then. False when a
    // write failed.
    bool Hand(const unsigned char* block, size_t bytes) {
        if (!thread_.joinable()) {
            if (inPlace_) return sink_->WriteBlock(block, bytes);
            const int mode = gStagedThreadMode.load(std::memory_order_relaxed);
            inPlace_ = mode < 0 || (mode == 0 && platform::UsableProcessors() < 2);
            if (inPlace_) return sink_->WriteBlock(block, bytes);
            try {
                thread_ = std::thread(&StagedWrites::Run, this);
            } catch (const std::exception&) {
                inPlace_ = true;
                return sink_->WriteBlock(block, bytes);
            }
        }
        std::unique_lock<std::mutex> lock(mutex_);
        if (failed_) return false;
        queue_[(first_ + queued_) % kStageBlocks] = {block, bytes};
        ++queued_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return queued_ < kStageBlocks || failed_; });
        return !failed_;
    }
    // Waits until every block handed over is written; false when a write failed.
    bool Finish() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return queued_ == 0; });
        return !failed_;
    }
    // Whether blocks handed over are queued for the thread (else they are written by then).
    bool Queues() const { return thread_.joinable(); }
    // The last block of a write: in place when no thread was needed.
    bool Last(const unsigned char* block, size_t bytes) {
        if (!thread_.joinable()) return bytes == 0 || sink_->WriteBlock(block, bytes);
        return (bytes == 0 || Hand(block, bytes)) && Finish();
    }

private:
    struct Queued {
        const unsigned char* block;
        size_t bytes;
    };
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stop_ || queued_ > 0; });
            if (queued_ == 0) return;  // stopping with nothing left to write
            const Queued next = queue_[first_];
            const bool skip = failed_;
            lock.unlock();
            // The block stays counted while it is written: its slot is not reused before.
            const bool ok = skip || sink_->WriteBlock(next.block, next.bytes);
            lock.lock();
            failed_ = failed_ || !ok;
            first_ = (first_ + 1) % kStageBlocks;
            --queued_;
            changed_.notify_all();
        }
    }

    OutputSink* sink_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
    Queued queue_[kStageBlocks] = {};  // a ring: queued_ blocks from first_ on
    int first_ = 0, queued_ = 0;       // queued_ counts the block being written
    bool failed_ = false;
    bool stop_ = false;
    bool inPlace_ = false;  // no thread for this write: every block written as handed over
};

__int128* OutputWriter::ExactBlock(int64_t x, int64_t width, int64_t row, int64_t rows, int64_t plane) {
    const uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(rows) * source_.channels;
    ReadWindow w;
    w.frame = walk_.currentFrame;
    w.section = static_cast<int32_t>(walk_.currentSection);
    w.x = x;
    w.y = row;
    w.width = static_cast<int32_t>(width);
    w.height = static_cast<int32_t>(rows);
    w.z = plane;
    w.depth = 1;
    bool read = false;
    try {
        if (exactValues_.size() < count) exactValues_.resize(count);
        read = source_.exactIntegers(source_.exactContext, w, source_.channels, exactValues_.data());
    } catch (const std::bad_alloc&) {
        read = false;
    }
    if (read) return exactValues_.data();
    if (!exactMissed_ && exactInts_)
        WriteLog("exact integers not read: frame=%d, section=%d, written from reals", walk_.currentFrame,
                 static_cast<int32_t>(walk_.currentSection));
    exactMissed_ = true;
    return nullptr;
}

void OutputWriter::PutExact(const double* values, const __int128* exact, unsigned char* destination,
                            uint32_t count) {
    const __int128 low = TypeLowCode(), high = TypeHighCode();
    for (uint32_t i = 0; i < count; ++i) {
        // Samples without data keep what was made of them (a blank, the special value).
        const double v = values[i];
        if (std::isnan(v) || IsMarker(v)) continue;
        // The integer stands for the real pulled (its nearest real, within the rounding of a
        // zero added in reals); anything else is not the sample pulled, which keeps its real.
        const double near = static_cast<double>(exact[i]);
        if (!(std::fabs(near - v) <= std::fabs(v) * 0x1p-51)) {
            if (!exactMissed_) WriteLog("exact integers differ from the data: written from reals");
            exactMissed_ = true;
            continue;
        }
        const __int128 stored = exact[i] + exactZero_;
        if (!exactSeen_ || stored < exactLow_) exactLow_ = stored;
        if (!exactSeen_ || stored > exactHigh_) exactHigh_ = stored;
        exactSeen_ = true;
        BytesOfCode(std::clamp(stored, low, high), destination + static_cast<size_t>(i) * sampleBytes_);
    }
}

namespace {

// Whether the integers of a run are the values pulled (each value their nearest real, or a
// sample without data): a step between the source and the stage written changes none.
bool ExactStandsFor(const double* values, const __int128* exact, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const double v = values[i];
        if (std::isnan(v) || v == -1.7976931348623157e308) continue;
        if (!(std::fabs(static_cast<double>(exact[i]) - v) <= std::fabs(v) * 0x1p-51)) return false;
    }
    return true;
}

// Whether every value of the run that is a number is an integer (a real of 2^52 or more
// and an infinity are), four at a time: the run is read for every integer type written.
[[gnu::target("avx2")]] bool AllWholeAvx2(const double* v, uint32_t count) {
    __m256d a = _mm256_setzero_pd(), b = a;
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256d x = _mm256_loadu_pd(v + i), y = _mm256_loadu_pd(v + i + 4);
        // NaN compares unordered: no fraction.
        a = _mm256_or_pd(a, _mm256_cmp_pd(x, _mm256_round_pd(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC), _CMP_NEQ_OQ));
        b = _mm256_or_pd(b, _mm256_cmp_pd(y, _mm256_round_pd(y, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC), _CMP_NEQ_OQ));
    }
    a = _mm256_or_pd(a, b);
    bool whole = _mm256_testz_pd(a, a) != 0;
    for (; i < count; ++i) whole = whole && !(std::trunc(v[i]) != v[i] && v[i] == v[i]);
    return whole;
}

bool AllWhole(const double* v, uint32_t count) {
    if (kernel::CpuHasAvx2()) return AllWholeAvx2(v, count);
    bool whole = true;
    for (uint32_t i = 0; i < count; ++i) whole = whole && !(std::trunc(v[i]) != v[i] && v[i] == v[i]);
    return whole;
}

// The code c, in the output type's terms (c - shift in the file's), whose value c' * b + z
// (c' = c - shift) lies nearest to v = vh + vl, halves away from 0 (`truncate`: toward 0),
// computed without the rounding of y = v / b - z / b + shift in reals: the difference v - z
// as two reals that add up to it exactly, the quotient of it by b as a real and the exact
// remainder of it (fused multiply-add), then the integer part and the fraction apart. An
// integer beyond 2^53 is given as its nearest real vh and the rest vl.
__int128 NearestCode(double vh, double vl, double b, double z, __int128 shift, bool truncate) {
    constexpr double kFar = 0x1p100;  // beyond every code: the caller saturates
    const double dh = vh - z;
    if (!std::isfinite(dh)) return dh > 0 ? static_cast<__int128>(kFar) : -static_cast<__int128>(kFar);
    const double t = dh - vh;
    const double dl = ((vh - (dh - t)) - (z + t)) + vl;  // dh + dl = v - z
    const double q = dh / b;
    if (!(std::fabs(q) < kFar)) return q > 0 ? static_cast<__int128>(kFar) : -static_cast<__int128>(kFar);
    const double r = (std::fma(-q, b, dh) + dl) / b;  // (v - z) / b = q + r
    const double qi = std::floor(q);
    const double f = (q - qi) + r;
    const double fi = std::floor(f);
    const double ff = f - fi;  // in [0, 1)
    const __int128 n = static_cast<__int128>(qi) + static_cast<__int128>(fi) + shift;  // y = n + ff
    if (truncate) return n < 0 && ff > 0.0 ? n + 1 : n;
    return (n >= 0 ? ff >= 0.5 : ff > 0.5) ? n + 1 : n;
}

}  // namespace

void OutputWriter::PutExactCodes(const double* values, const __int128* given, unsigned char* destination,
                                 uint32_t count) const {
    const __int128 low = TypeLowCode(), high = TypeHighCode();
    const bool truncate = convMode_ == 1;
    for (uint32_t i = 0; i < count; ++i) {
        // NaN, infinities and -DBL_MAX keep what the conversion made of them.
        const double v = values[i];
        if (!std::isfinite(v) || v == -kBig) continue;
        double vh = v, vl = 0.0;
        if (given != nullptr) {
            // The integer itself: its nearest real and the rest (a few thousand at most).
            vh = static_cast<double>(given[i]);
            vl = static_cast<double>(given[i] - static_cast<__int128>(vh));
        }
        const __int128 code = NearestCode(vh, vl, fileScale_, fileZero_, fileShift_, truncate);
        BytesOfCode(std::clamp(code, low, high), destination + static_cast<size_t>(i) * sampleBytes_);
    }
}

bool OutputWriter::RealsRoundCodes(const MinMaxPair& pair, bool integers) const {
    if (ElementIsReal(outType_) || !(pair.minimum <= pair.maximum)) return false;
    // Unscaled, a value is its code as it is (the type's ends bound what lies beyond them).
    if (working_.scale == 1.0 && working_.zero == 0.0) return false;
    const double m = std::max(std::fabs(pair.minimum), std::fabs(pair.maximum));
    // Integers beyond 2^53 are not the reals pulled; a product or a zero of 2^40 or more
    // keeps too few bits of its fraction for the nearest code (a zero of 2^53 over a scale
    // of 3 is a real that lies a quarter away from it).
    constexpr double kFew = 0x1p40;
    return (integers && m >= 0x1p53) || !(m * std::fabs(working_.scale) < kFew) || !(std::fabs(working_.zero) < kFew);
}

double OutputWriter::ConversionError(double m) const {
    // y = x * s + z in reals, s the reciprocal of the file's scale b and z the shift less the
    // file's zero Z over b: each of s, z, Z / b, the product and the sum rounds once, each by
    // half a unit of its last place at most. Twice that, with room.
    const double parts = m * std::fabs(working_.scale) + std::fabs(working_.zero) +
                         std::fabs(fileZero_ / fileScale_) + std::fabs(static_cast<double>(fileShift_));
    return std::isfinite(parts) ? parts * 0x1p-49 : std::numeric_limits<double>::infinity();
}

namespace {

// Whether y, a value in codes, lies within `near` of a boundary between two codes: the half
// between them, or (truncating) a whole code. NaN and infinities do not.
inline bool NearBoundary(double y, double near, bool truncate) {
    const double f = y - std::floor(y);
    return (truncate ? std::min(f, 1.0 - f) : std::fabs(f - 0.5)) <= near;
}

// The first group of four values from `from` on that holds one whose real y = x * s + z lies
// near a boundary (NearBoundary); the start of the values left after the last whole group
// when none does.
[[gnu::target("avx2")]] uint32_t NextNearGroup(const double* v, uint32_t from, uint32_t count, double s, double z,
                                               double near, bool truncate) {
    const __m256d vs = _mm256_set1_pd(s), vz = _mm256_set1_pd(z), vn = _mm256_set1_pd(near);
    const __m256d half = _mm256_set1_pd(0.5), one = _mm256_set1_pd(1.0), sign = _mm256_set1_pd(-0.0);
    uint32_t i = from;
    for (; i + 4 <= count; i += 4) {
        const __m256d y = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(v + i), vs), vz);
        const __m256d f = _mm256_sub_pd(y, _mm256_floor_pd(y));
        const __m256d d = truncate ? _mm256_min_pd(f, _mm256_sub_pd(one, f))
                                   : _mm256_andnot_pd(sign, _mm256_sub_pd(f, half));
        // Ordered: NaN (of NaN and of an infinity) is near nothing.
        if (_mm256_movemask_pd(_mm256_cmp_pd(d, vn, _CMP_LE_OQ)) != 0) return i;
    }
    return i;
}

}  // namespace

bool OutputWriter::MendNearTies(const double* values, const __int128* given, unsigned char* destination,
                                uint32_t count, const MinMaxPair& pair) const {
    if (ElementIsReal(outType_) || !(pair.minimum <= pair.maximum)) return false;
    if (working_.scale == 1.0 && working_.zero == 0.0) return false;
    const double s = working_.scale, z = working_.zero;
    const bool truncate = convMode_ == 1;
    const double near = 2.0 * ConversionError(std::max(std::fabs(pair.minimum), std::fabs(pair.maximum)));
    const __int128 low = TypeLowCode(), high = TypeHighCode();
    bool changed = false;
    auto mend = [&](uint32_t i) {
        const double v = values[i];
        if (!std::isfinite(v) || v == -kBig || !NearBoundary(v * s + z, near, truncate)) return;
        double vh = v, vl = 0.0;
        if (given != nullptr) {
            vh = static_cast<double>(given[i]);
            vl = static_cast<double>(given[i] - static_cast<__int128>(vh));
        }
        unsigned char* at = destination + static_cast<size_t>(i) * sampleBytes_;
        const __int128 code = std::clamp(NearestCode(vh, vl, fileScale_, fileZero_, fileShift_, truncate), low, high);
        if (code == CodeOfBytes(at)) return;
        BytesOfCode(code, at);
        changed = true;
    };
    uint32_t i = 0;
    if (kernel::CpuHasAvx2()) {
        // Whole groups of four are looked at together: most hold no value near a boundary.
        while ((i = NextNearGroup(values, i, count, s, z, near, truncate)) + 4 <= count)
            for (const uint32_t end = i + 4; i < end; ++i) mend(i);
    }
    for (; i < count; ++i) mend(i);
    return changed;
}

bool OutputWriter::DeliverBlock(double* values, uint64_t pixels, __int128* exact) {
    const uint32_t inChannels = source_.channels;
    uint64_t count = pixels * channels_;
    if (singleChannel_ && inChannels > 1) {
        // Only the selected channel: compacted in place (the reads stay ahead of the writes).
        const uint32_t offset = selectedChannel_ - 1;
        for (uint64_t i = 0; i < pixels; ++i) values[i] = values[i * inChannels + offset];
        if (exact != nullptr)
            for (uint64_t i = 0; i < pixels; ++i) exact[i] = exact[i * inChannels + offset];
        count = pixels;
    }
    const uint32_t outBytes = sampleBytes_;
    const uint64_t need = count * outBytes;
    // Packed blocks gather in a staging block that goes to the sink when full.
    if (stageUsed_ + need > outBlockBytes_ && !FlushStage()) return false;
    if (need > outBlockBytes_) {
        // No block may be queued when they are made again: every one handed over is written first.
        if (writes_ != nullptr && !writes_->Finish()) return false;
        outBlock_ = nullptr;
        outBlockBytes_ = 0;
        // Writes of 256 KiB: the block is still in the second-level cache when the system
        // copies it into the file. The time goes to the file's pages, not to the calls: 1 MiB
        // blocks, which had left that cache, made the copying thread take an eighth longer.
        constexpr uint64_t kWriteStageBytes = 0x40000;
        const uint64_t size = std::max<uint64_t>(need, kWriteStageBytes);
        // The others are made when their turn first comes (an output of one block needs one).
        for (unsigned char*& block : stageBlocks_) {
            std::free(block);
            block = nullptr;
        }
        outBlock_ = stageBlocks_[stageIndex_] = static_cast<unsigned char*>(std::malloc(size));
        if (outBlock_ == nullptr) return false;
        outBlockBytes_ = size;
    }
    unsigned char* stage = outBlock_ + stageUsed_;
    // Unscaled 32-bit real output: the data kernels' plain narrowing, done here together
    // with the byte order.
    const bool narrowReal = (outType_ & ~kElemSwapped) == kTypeF32 && scaleKernel_ == nullptr &&
                            convertKernel_ != nullptr;
    // Scaled reals: the in-place scaling of 64-bit reals, then (32-bit reals) the plain narrowing.
    const uint32_t plain = ElementNormalize(outType_) & ~kElemSwapped;
    const bool scaledReal = scaleKernel_ != nullptr && packKernel_ == nullptr &&
                            ((plain == kTypeF32 && convertKernel_ != nullptr) ||
                             (plain == kTypeF64 && convertKernel_ == nullptr));
    // A new range keeps whole values on codes of their own in these types.
    const bool keepsWhole = !ElementIsReal(outType_) && (IntegerOutput64() || (outType_ & kElemUnsigned) != 0);
    uint64_t done = 0;
    while (done < count) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kChunkValues, count - done));
        const double* chunk = values + done;
        unsigned char* destination = stage + done * outBytes;
        if (keepsWhole && wholeValues_) wholeValues_ = AllWhole(chunk, n);
        // The range of this run (the file's is widened with it below), and what else it met.
        MinMaxPair pair{kBig, -kBig};
        PackTally tally;
        tally.marker = marker_;
        // What the type changes is counted where the samples are made, where it can be.
        PackCheck check = ReaderCheck();
        bool counted = false;
        if (fusedPack_ != nullptr) {
            // Scan, scale, round, saturate, count and order the bytes in one pass.
            fusedPack_(chunk, destination, static_cast<int32_t>(n), working_.scale, working_.zero,
                       &pair, &tally, &check);
            counted = true;
        } else if (narrowReal && minMax_ != nullptr && packKernel_ == nullptr) {
            // Unscaled 32-bit reals: scan, narrow, count and order the bytes in one pass too.
            PackReal32Scan(chunk, destination, static_cast<int32_t>(n), swap_ != nullptr, &pair, &tally,
                           &check);
            counted = true;
        } else if (scaledReal && minMax_ != nullptr) {
            // Scaled reals: scan, scale, narrow and order the bytes in one pass (counted below).
            PackRealScaledScan(chunk, destination, static_cast<int32_t>(n), plain == kTypeF32, swap_ != nullptr,
                               working_.scale, working_.zero, &pair, &tally);
        } else {
            // The scratch line is needed only when a kernel changes the values in place;
            // otherwise the scan and the conversion read the pulled values themselves.
            const bool inPlace = scaleKernel_ != nullptr || packKernel_ != nullptr;
            double* line = inPlace ? static_cast<double*>(lineBuffer_) : values + done;
            if (inPlace) std::memcpy(line, chunk, static_cast<size_t>(n) * 8);
            if (minMax_ != nullptr) {
                MinMaxPair before = pair;
                minMax_(line, n, 0, 1, &pair);
                // A missing value (-DBL_MAX) says nothing of the range: scanned again without it.
                if (pair.minimum == -kBig) {
                    tally.lowest = true;
                    if (marker_) {
                        pair = before;
                        ScanSkippingMissing(line, static_cast<int32_t>(n), &pair, &tally);
                    }
                }
            }
            if (scaleKernel_ != nullptr) scaleKernel_(line, static_cast<int32_t>(n), working_);
            if (narrowReal) {
                // The plain narrowing and the byte order in one pass.
                PackReal32(line, destination, static_cast<int32_t>(n), swap_ != nullptr);
            } else if (packKernel_ != nullptr) {
                packKernel_(line, static_cast<int32_t>(n), nullptr);
                std::memcpy(destination, line, static_cast<size_t>(n) * outBytes);
            } else if (convertKernel_ != nullptr) {
                ScaleZero identity;
                convertKernel_(line, destination, static_cast<int32_t>(n), identity);
            } else {
                std::memcpy(destination, line, static_cast<size_t>(n) * outBytes);
            }
            if (swap_ != nullptr && !narrowReal) swap_(destination, n);
            // 64-bit reals copied as they came, over a file pair of 1 and 0: each finite
            // value reads back as it was given (a range with an infinity is looked at anew).
            counted = (outType_ & ~kElemSwapped) == kTypeF64 && scaleKernel_ == nullptr &&
                      fileScale_ == 1.0 && fileZero_ == 0.0 && minMax_ != nullptr &&
                      (!(pair.minimum <= pair.maximum) ||
                       (std::isfinite(pair.minimum) && std::isfinite(pair.maximum)));
            // The infinities copied, which the range scan passed over, are the file's too.
            if (counted) TallyInfinities(chunk, n, &tally);
        }
        // Samples made anew after the conversion are counted as they are written.
        bool remade = false;
        if (tally.lowest && !marker_) {
            PutLowest(chunk, destination, n);
            remade = true;
        }
        if (ElementIsReal(outType_) && pair.minimum <= pair.maximum)
            remade = SaturateReals(chunk, destination, n, pair) || remade;
        negativeInfinity_ |= tally.negativeInfinity;
        positiveInfinity_ |= tally.positiveInfinity;
        // The integers the values stand for, when the source holds them: what reads back is
        // compared with them, not with their reals.
        const __int128* given = nullptr;
        if (exact != nullptr && exactInts_) {
            PutExact(chunk, exact + done, destination, n);
            remade = true;
            if (!exactMissed_) given = exact + done;
        } else {
            if (exact != nullptr && ExactStandsFor(chunk, exact + done, n)) given = exact + done;
            // Codes that the reals of the conversion round: made anew, each the nearest to its
            // value (the integer given, where the source holds one) computed exactly.
            if (RealsRoundCodes(pair, given != nullptr)) {
                PutExactCodes(chunk, given, destination, n);
                remade = true;
            } else if (MendNearTies(chunk, given, destination, n, pair)) {
                remade = true;
            }
        }
        if (counted && !remade && given == nullptr) {
            changes_ += check.changes;
            NoteRange(pair, tally);
        } else {
            NoteWritten(chunk, destination, n, given);
        }
        // Samples without data take the special value (the pulled values are untouched:
        // the kernels scaled a copy, or wrote only the destination).
        // Without one, real output writes them as NaN, which every reader takes as missing
        // (the marker itself would read as a value at the type's lowest end), and integer
        // output that marks blanks writes its blank. A run the conversion found without NaN
        // and -DBL_MAX has none of them.
        const bool missing = !tally.noneMissing;
        if (hasSpecial_ && sampleBytes_ <= sizeof specialBytes_) {
            if (missing) PutSpecial(chunk, destination, n);
        } else if (ElementIsReal(outType_) && missing) {
            PutMissingAsNaN(chunk, destination, n);
        }
        if (markBlanks_) {
            if (blankPass_ == 1) NoteUsedCodes(chunk, destination, n);
            if (missing) blankSamples_ += PutBlanks(chunk, destination, n);
        }
        measuredMin_ = std::min(measuredMin_, pair.minimum);
        measuredMax_ = std::max(measuredMax_, pair.maximum);
        if (signMask_ != 0) FlipSigns(destination, static_cast<size_t>(n) * outBytes, signMask_);
        done += n;
    }
    stageUsed_ += need;
    return true;
}

bool OutputWriter::FlushStage() {
    const uint64_t used = stageUsed_;
    stageUsed_ = 0;
    if (used == 0 || writes_ == nullptr) return true;
    if (!writes_->Hand(outBlock_, static_cast<size_t>(used))) return false;
    if (!writes_->Queues()) return true;  // written already: the block is filled again
    stageIndex_ = (stageIndex_ + 1) % kStageBlocks;
    unsigned char*& next = stageBlocks_[stageIndex_];
    if (next == nullptr) next = static_cast<unsigned char*>(std::malloc(outBlockBytes_));
    outBlock_ = next;
    return outBlock_ != nullptr;
}

bool OutputWriter::ClipOutside(double* dmin, double* dmax, bool* below, bool* above) const {
    // A real type takes no new range: what lies beyond it became an infinity of its sign.
    if (!(measuredMin_ <= measuredMax_) || ElementIsReal(outType_)) return false;
    if (exactInts_ && exactSeen_ && !exactMissed_) {
        // The integers written, before they were bounded by the type.
        const __int128 low = TypeLowCode(), high = TypeHighCode();
        if (dmin != nullptr) *dmin = static_cast<double>(exactLow_ - low);
        if (dmax != nullptr) *dmax = static_cast<double>(exactHigh_ - high);
        if (below != nullptr) *below = exactLow_ < low;
        if (above != nullptr) *above = exactHigh_ > high;
        return exactLow_ < low || exactHigh_ > high;
    }
    double lo = SaturatingMap(measuredMin_, working_.scale, working_.zero);
    double hi = SaturatingMap(measuredMax_, working_.scale, working_.zero);
    if (lo > hi) std::swap(lo, hi);
    // Integers are rounded to nearest: half a step beyond a bound still lands on it.
    const double slack = ElementIsReal(outType_) ? 0.0 : 0.5;
    if (below != nullptr) *below = lo < typeMin_ - slack;
    if (above != nullptr) *above = hi > typeMax_ + slack;
    bool outside = lo < typeMin_ - slack || hi > typeMax_ + slack;
    if (dmin != nullptr) *dmin = std::fabs(lo) >= kBig ? (lo < 0 ? -kBig : kBig) : lo - typeMin_;
    if (dmax != nullptr) *dmax = std::fabs(hi) >= kBig ? (hi < 0 ? -kBig : kBig) : hi - typeMax_;
    return outside;
}

int OutputWriter::WriteFramesClipped(OutputSink* sink) {
    if (state_ == kOutputStateNotPrepared || state_ == kOutputStateStopped || !sourceConnected_)
        return 0;
    state_ = kOutputStateRunning;
    measuredMin_ = kBig;
    measuredMax_ = -kBig;
    exactSeen_ = exactMissed_ = codesSeen_ = realSeen_ = false;
    wholeValues_ = true;
    signMask_ = sink != nullptr ? sink->TakeSignMask() : 0;
    changes_ = ValueChanges();
    // Written again for a BLANK of its own, the file's clipping is the one logged already.
    if (!blankRewrite_) clipLogged_ = false;
    blankRewrite_ = false;
    stageUsed_ = 0;
    blankSamples_ = 0;
    saturated_ = 0;
    negativeInfinity_ = positiveInfinity_ = false;
    // Every return below waits for the last block handed over to be written.
    std::unique_ptr<StagedWrites> writes;
    if (sink != nullptr) {
        writes = std::make_unique<StagedWrites>(sink);
        writes_ = writes.get();
    }
    struct Forget {
        StagedWrites*& writes;
        ~Forget() { writes = nullptr; }
    } forget{writes_};
    if (!InitFrame(walk_.fileStartFrame)) {
        state_ = kOutputStateNoMoreFrames;
        return 0;
    }
    if (walk_.currentFrame != walk_.fileStartFrame) {
        // Frames without sections were skipped: the file begins at the frame found.
        walk_.fileStartFrame = walk_.currentFrame;
        walk_.fileStartSection = FirstSection();
    }
    walk_.currentSection = walk_.fileStartSection < walk_.frameSections ? walk_.fileStartSection : 0;
    const int64_t channelsIn = source_.channels;
    int32_t lastCountedFrame = -1;
    bool more = true, moreFiles = false;
    while (more) {
        if (!CheckCropBox()) {
            state_ = kOutputStateNoMoreFrames;
            return 0;
        }
        if (sizeCheck_ && !sizeAsked_) {
            sizeAsked_ = true;
            if (!CheckOutputSize()) return 0;
        }
        const int64_t width = OutputWidth();
        // Blocks of whole rows within the budget; a row alone beyond it is cut in pieces.
        const uint64_t perPixel = static_cast<uint64_t>(channelsIn) * 64;
        int64_t pieceWidth = width;
        int64_t rowsPerBlock = 1;
        if (static_cast<uint64_t>(width) * perPixel > kBlockBudget) {
            pieceWidth = static_cast<int64_t>(kBlockBudget / perPixel);
            if (pieceWidth < 1) pieceWidth = 1;
        } else {
            rowsPerBlock =
                static_cast<int64_t>(kBlockBudget / (static_cast<uint64_t>(width) * perPixel));
            const uint64_t rowBytes =
                static_cast<uint64_t>(width) * static_cast<uint64_t>(channelsIn) * 8;
            const int64_t cacheRows = static_cast<int64_t>(kBlockCacheBytes / rowBytes);
            rowsPerBlock = std::min<int64_t>(rowsPerBlock, cacheRows > 0 ? cacheRows : 1);
        }
        pieceWidth = std::min<int64_t>(pieceWidth, kBlockAxisMax);
        rowsPerBlock = std::clamp<int64_t>(rowsPerBlock, 1, kBlockAxisMax);
        for (int64_t z = cropOffset_[2]; z < walk_.cropEnd[2]; ++z) {
            for (int64_t y = cropOffset_[1]; y < walk_.cropEnd[1];) {
                const int64_t rows = std::min<int64_t>(rowsPerBlock, walk_.cropEnd[1] - y);
                int64_t deliveredRows = rows;
                for (int64_t x = cropOffset_[0]; x < walk_.cropEnd[0];) {
                    const int64_t w = std::min<int64_t>(pieceWidth, walk_.cropEnd[0] - x);
                    const int code = PullBlock(x, w, y, w == width ? rows : 1, z);
                    if (code >= 2 && (pull_.status & kPullSourceGrown) != 0) NoteSourceGrowth();
                    const TypedFrameBuffer& image = pull_.image;
                    double* pulled = nullptr;
                    if (code >= 2 && image.data != nullptr && image.width == static_cast<uint32_t>(w) &&
                        image.height != 0 && image.height <= static_cast<uint64_t>(rows))
                        pulled = PulledValues(image, static_cast<uint32_t>(channelsIn));
                    if (pulled == nullptr) {
                        failReason_ = FrameReadFailure(walk_.currentFrame);
                        readFailed_ = true;
                        LogPrintf("error input: %s", failReason_.c_str());
                        WriteLog("error input: %s", failReason_.c_str());
                        // The file begun holds nothing worth keeping: gone before anyone is told.
                        DeleteTempOutput();
                        const OutputWriterHooks& h = TheOutputWriterHooks();
                        if (UiUp() && h.messageBox != nullptr)
                            h.messageBox(("error input\n" + failReason_).c_str(), "Output", 0);
                        state_ = kOutputStateStopped;
                        return 0;
                    }
                    deliveredRows = w == width ? image.height : 1;
                    __int128* exact = exactCount_ ? ExactBlock(x, w, y, deliveredRows, z) : nullptr;
                    if (!DeliverBlock(pulled,
                                      static_cast<uint64_t>(w) * static_cast<uint64_t>(deliveredRows), exact)) {
                        WriteLog("error write...");
                        state_ = kOutputStateStopped;
                        return 0;
                    }
                    x += w;
                }
                y += deliveredRows;
            }
        }
        ++sectionsWritten_;
        fileLastFrame_ = walk_.currentFrame;
        if (walk_.currentFrame != lastCountedFrame) {
            ++framesWritten_;
            lastCountedFrame = walk_.currentFrame;
        }
        double dmin = 0.0, dmax = 0.0;
        if (!clipLogged_ && ClipOutside(&dmin, &dmax)) {
            clipLogged_ = true;
            WriteLog("clipping detect: frame=%d, section=%d, minmax=%g, %g \ndelta err: "
                     "dmin=%g, dmax=%g",
                     walk_.currentFrame, static_cast<int32_t>(walk_.currentSection), measuredMin_,
                     measuredMax_, dmin, dmax);
        }
        const int32_t frameDone = walk_.currentFrame;
        more = InitSection(false);
        if (more && (method_ == kRecordSectionPerFile ||
                     (method_ == kRecordFramePerFile && walk_.currentFrame != frameDone))) {
            // This file is complete; the next one begins where the walk stands.
            nextFrame_ = walk_.currentFrame;
            nextSection_ = walk_.currentSection;
            moreFiles = true;
            break;
        }
    }
    const uint64_t last = stageUsed_;
    stageUsed_ = 0;
    if (writes_ != nullptr && !writes_->Last(outBlock_, static_cast<size_t>(last))) {
        WriteLog("error write...");
        state_ = kOutputStateStopped;
        return 0;
    }
    // A blank code that a real sample holds: the file is written again with another.
    if (!SettleBlanks()) {
        // The program's own pass, which its blank line says: no "try again" of the user's.
        blankRewrite_ = true;
        RetryInit(false);
        return 0;
    }
    if (saturated_ > 0)
        WriteLog("saturated: %I64u sample(s) beyond the range of the type, written as -inf or +inf",
                 static_cast<unsigned long long>(saturated_));
    state_ = moreFiles ? kOutputStateNextFile : kOutputStateRunning;
    return kOutputReady;
}

bool OutputWriter::RetryInit(bool said) {
    if (said)
        WriteLog("try again... frame=%d, section=%d", walk_.fileStartFrame,
                 static_cast<int32_t>(walk_.fileStartSection));
    state_ = kOutputStateFileError;
    if (!InitFrame(walk_.fileStartFrame)) {
        WriteLog("try again: can`t init frame");
        state_ = kOutputStateStopped;
        return false;
    }
    if (walk_.fileStartSection >= walk_.frameSections) {
        WriteLog("try again: can`t init section");
        state_ = kOutputStateStopped;
        return false;
    }
    walk_.currentSection = walk_.fileStartSection;
    return true;
}

void OutputWriter::ResolveClipping() {
    if (!(measuredMin_ <= measuredMax_)) return;
    double dmin = 0.0, dmax = 0.0;
    bool below = false, above = false;
    if (!ClipOutside(&dmin, &dmax, &below, &above)) return;
    const bool quiet = autoRange_;
    int answer = quietAnswer_;
    if (!quiet) {
        // Which values lie beyond which type, under the pair they were written with (the file's,
        // as the page's Scaling and Zero offset show it).
        double lo = static_cast<double>(FileLowCode()) * fileScale_ + fileZero_;
        double hi = static_cast<double>(FileHighCode()) * fileScale_ + fileZero_;
        if (lo > hi) std::swap(lo, hi);
        char typeText[64] = "";
        DataTypeText(outType_ & ~kElemSwapped, sampleBytes_ * 8, 0, typeText);
        if (char* comma = std::strchr(typeText, ',')) *comma = '\0';
        // Only the ends that overshoot, each with the values beyond it (a negative scale puts
        // the lowest codes on the highest values).
        char text[512];
        std::snprintf(text, sizeof text, "Error: (delta)");
        auto add = [&](const char* format, auto... numbers) {
            const size_t used = std::strlen(text);
            std::snprintf(text + used, sizeof text - used, format, numbers...);
        };
        if (below) add(" min %g", dmin);
        if (above) add(below ? ", max %g" : " max %g", dmax);
        const bool flip = working_.scale < 0.0;
        const bool low = flip ? above : below, high = flip ? below : above;
        add("\nvalues ");
        if (low && measuredMax_ < lo) add("%g .. %g below %g", measuredMin_, measuredMax_, lo);
        else if (low) add("down to %g below %g", measuredMin_, lo);
        if (low && high) add(", ");
        if (high && measuredMin_ > hi) add("%g .. %g above %g", measuredMin_, measuredMax_, hi);
        else if (high) add("up to %g above %g", measuredMax_, hi);
        add("; %s samples hold %g .. %g (BSCALE %s, BZERO %s)", typeText, lo, hi, ShortestText(fileScale_).c_str(),
            ShortestText(fileZero_).c_str());
        answer = kClipAnswerNewRange;  // without a user interface: keep the data
        const OutputWriterHooks& h = TheOutputWriterHooks();
        if (UiUp() && h.messageDialog != nullptr) {
            clipShown_ = true;
            answer = h.messageDialog("Clipping Detect...", text, kClipDialogStyle);
            // Closing the question (Esc, its close box) is Cancel, as in the other questions.
            if ((answer & 0xFFFF) == 0) answer = kClipAnswerCancel;
        }
        // Not asked again: the answer stands for the question for the rest of the run, and
        // for the saves after it (the Output component keeps it).
        if (answer & kClipAnswerDontAskAgain) {
            autoRange_ = true;
            const int kept = answer & 0xFFFF;
            quietAnswer_ = kept == kClipAnswerIgnore || kept == kClipAnswerCancel ? kept : kClipAnswerNewRange;
        }
    }
    switch (answer & 0xFFFF) {
        case kClipAnswerIgnore:
            WriteLog(quiet ? "clipping ignore (the answer kept)..." : "user: clipping ignore...");
            // Kept for the files after it, which nobody is asked about: the report names them.
            fileIgnoredKept_ = fileIgnoredKept_ || autoRange_;
            return;
        case kClipAnswerCancel:
            cancelNote_ = quiet ? "cancelled by the user (the answer kept)" : EndedAtQuestion();
            if (cancelNote_.empty()) {
                WriteLog("user: cancel...");
                cancelNote_ = "cancelled by the user";
            } else {
                WriteLog(quiet ? "cancel (the answer kept)..." : "%s...", cancelNote_.c_str());
            }
            state_ = kOutputStateStopped;
            result_ = kOutputCancelled;
            return;
        default:
            break;
    }
    if (++tries_ > kMaxTries) {
        state_ = kOutputStateStopped;
        result_ = kOutputNewRangeFailed;
        return;
    }
    // The measured values over the type's codes: the lowest on the lowest code, the highest
    // on the highest. Where that scale would take codes beyond the reals that read them
    // (values near the ends of the 64-bit reals), the widest range they carry instead.
    double fileScale = 0.0, fileZero = 0.0;
    if (!ChooseRange(measuredMin_, measuredMax_, &fileScale, &fileZero)) {
        WriteLog("select new range: none carries %g .. %g", measuredMin_, measuredMax_);
        state_ = kOutputStateStopped;
        result_ = kOutputNewRangeFailed;
        return;
    }
    if (fileScale == fileScale_ && fileZero == fileZero_) {
        // The range written is already the widest the type carries: the values beyond it
        // keep the type's lowest and highest values (the log counts them).
        WriteLog("clipping kept: the widest range the type carries, BSCALE=%s, BZERO=%s",
                 ShortestText(fileScale_).c_str(), ShortestText(fileZero_).c_str());
        return;
    }
    // The header's pair in the writer's terms (physical = code * bscale + bzero).
    fileScale_ = fileScale;
    fileZero_ = fileZero;
    SetPairFromFile();
    WriteLog("select new range: \nbscale=%g, bzero=%g\n", working_.scale, working_.zero);
    WriteLog("the file's BSCALE=%s, BZERO=%s", ShortestText(fileScale_).c_str(),
             ShortestText(fileZero_).c_str());
    fileNewRange_ = true;
    fileQuiet_ = fileQuiet_ || quiet;
    if (quiet) {
        ++quietRanges_;
        quietScale_ = fileScale_;
        quietZero_ = fileZero_;
    }
    plainCopy_ = false;
    if (!SetupConversion()) {
        state_ = kOutputStateStopped;
        result_ = kOutputNewRangeFailed;
        return;
    }
    LogFileType();
    RetryInit();
}

// ---- Files ----

void OutputWriter::DeleteTempOutput() {
    if (!outputPath_.empty()) {
        std::remove(outputPath_.c_str());
        outputPath_.clear();
    }
}

int OutputWriter::FinishOutputFile() {
    if (outputPath_.empty()) {
        result_ = kOutputNoName;
        return kOutputNoName;
    }
    std::string finalPath = outputPath_;
    const bool renamed = !builtName_.empty() && builtName_ != outputPath_;
    // A name that is a symbolic link stays one: the data replace the file it leads to.
    const std::string target = renamed ? ResolveLinks(builtName_) : std::string();
    // The temporary file was made private; the output gets the permissions of the file
    // it replaces, or those of any new file.
    ::chmod(outputPath_.c_str(), ReplacementFileMode(renamed ? target.c_str() : nullptr));
    if (renamed) {
        // A file the program holds open is moved aside for its holders, and with backups
        // on the old file keeps a free name. Any other file is replaced by the rename in
        // one step, so that a rename that fails leaves it as it was.
        const bool backup = TheOutputWriterHooks().dataBackup;
        if (backup || FindOpenStream(nullptr, target.c_str()) != nullptr) {
            const int code = StreamVacateFile(target.c_str(), backup);
            if (code < 2) {
                result_ = code;
                DeleteTempOutput();
                return code;
            }
        }
        // A big old file's blocks are freed by a background thread after the rename (for
        // 64 MiB on a memory file system that took the rename some 8 ms otherwise).
        if (!platform::ReplaceFileReleasingLater(outputPath_.c_str(), target.c_str())) {
            failReason_ = std::strerror(errno);
            result_ = kOutputRenameFailed;
            WriteLog("can`t rename '%s' to '%s'", outputPath_.c_str(),
                     target.c_str());
            LogPrintf("'%s' - can`t write the file (its name is taken or not writable)", target.c_str());
            // A temporary file left behind would hold data nobody can find under its name.
            DeleteTempOutput();
            return kOutputRenameFailed;
        }
        finalPath = builtName_;
    }
    outputPath_.clear();
    // Each file the save wrote is named in its log, with the range it was given of its own.
    if (fileNewRange_)
        WriteLog("'%s' - saved, with a range of its own: BSCALE=%s, BZERO=%s", finalPath.c_str(),
                 ShortestText(fileScale_).c_str(), ShortestText(fileZero_).c_str());
    else
        WriteLog("'%s' - saved", finalPath.c_str());
    if (fileQuiet_) quietNames_.push_back(finalPath);
    if (fileIgnoredKept_) ignoredNames_.push_back(finalPath);

    // The service file describes the samples as the file holds them, so that reading the
    // file through it gives the values written (FITS keeps some types in another form).
    const uint32_t storedType = fileType_;
    const double storedScale = fileScale_, storedZero = fileZero_;
    ServiceDescription d;
    d.active = 1;
    d.type = NormalizeFormatWord(storedType);
    d.bits = sampleBytes_ * 8;
    d.channels = ClampChannelCount(channels_);
    d.nchannelOut = 1;
    d.sizeX = OutputWidth();
    d.sizeY = OutputHeight();
    d.sizeZ = OutputDepth();
    d.frames = static_cast<uint32_t>(framesWritten_ > 0 ? framesWritten_ : 1);
    d.framesMax = d.frames;
    // Sections of each frame of this file (a file of one section has one).
    const uint64_t perFrame = sectionsWritten_ / static_cast<uint64_t>(d.frames);
    d.sections =
        perFrame > 1 ? static_cast<uint32_t>(std::min<uint64_t>(perFrame, 0xffffffffu)) : 1;
    d.scale = storedScale;
    d.zero = storedZero;
    if (format_ != nullptr) d.formatTag = format_->tag;
    d.flags = kFlagSampleSize | kFlagChannels | kFlagSizeX | kFlagFrames | kFlagScale | kFlagZero;
    // Missing samples that the file marks.
    if (uint64_t bits = 0; BlankMarked(&bits)) {
        d.blank = StoredBlankValue(outType_, storedType, bits);
        d.flags |= kFlagBlank;
    }
    if (d.sizeY > 0) d.flags |= kFlagSizeY;
    if (d.sizeZ > 1) d.flags |= kFlagSizeZ;
    const OutputWriterHooks& h = TheOutputWriterHooks();
    // The files beside the data are part of the save: one that cannot be written is named
    // with its reason, and the data file, written already, stays under its name.
    if (d.sizeX > 0 && h.oldSIFormat) {
        errno = 0;
        if (!writeOldServisFile(&d, finalPath.c_str(), h.siShortExt, h.fsBackup)) {
            const int error = errno != 0 ? errno : EIO;
            char name[kPathMax];
            NoteCompanionFailure(OldServiceFileName(name, sizeof name, finalPath.c_str()) == 2
                                     ? std::string(name)
                                     : finalPath,
                                 std::strerror(error));
        }
    } else {
        // The long-form old file is ours; the short form "m31.%f" may belong to a
        // different file ("m31.f") and goes only when we write short forms.
        char name[kPathMax];
        if (OldServiceFileName(name, sizeof name, finalPath.c_str()) == 2) {
            if (h.siShortExt) {
                DeleteOldServiceFiles(finalPath.c_str());
            } else if (FileExists(name)) {
                std::remove(name);
            }
        }
    }
    std::string fsPath, why;
    if (!SaveServiceDescription(&d, finalPath.c_str(), nullptr, false, &fsPath, &why) &&
        !ReplaceDescription(d, finalPath, fsPath, &why)) {
        char name[kPathMax];
        if (fsPath.empty() && PathReplaceExtension(name, finalPath.c_str(), ".fs")) fsPath = name;
        NoteCompanionFailure(!fsPath.empty() ? fsPath : finalPath, why);
    }
    lastFinal_ = finalPath;
    result_ = kOutputFileFinished;
    return kOutputFileFinished;
}

bool OutputWriter::ReplaceDescription(const ServiceDescription& d, const std::string& data, const std::string& fsPath,
                                      std::string* why) {
    // Only a file the Replace question named, which the user agreed to replace.
    if (fsPath.empty() || std::find(existing_.begin(), existing_.end(), fsPath) == existing_.end() ||
        !FileExists(fsPath.c_str()))
        return false;
    const bool backup = TheOutputWriterHooks().fsBackup;
    std::string aside;
    if (backup) {
        aside = fsPath + ".bak";
    } else {
        char temp[kPathMax] = "";
        if (!MakeTempFileBeside(temp, fsPath.c_str(), "orv")) return false;
        aside = temp;
    }
    // Moved aside, not deleted: a new file that cannot be written leaves the old one as it was.
    if (::rename(fsPath.c_str(), aside.c_str()) != 0) {
        if (!backup) ::unlink(aside.c_str());
        return false;
    }
    std::string reason;
    if (!SaveServiceDescription(&d, data.c_str(), nullptr, false, nullptr, &reason)) {
        ::rename(aside.c_str(), fsPath.c_str());
        if (!reason.empty()) *why = reason;
        return false;
    }
    if (!backup) ::unlink(aside.c_str());
    WriteLog("'%s' replaced (it could not be read: %s)%s%s", fsPath.c_str(), why->c_str(),
             backup ? ", kept as " : "", backup ? aside.c_str() : "");
    return true;
}

void OutputWriter::NoteSourceGrowth() {
    if (source_.currentSize == nullptr) return;
    int64_t width = source_.width, height = source_.height;
    uint32_t frames = source_.frames;
    if (!source_.currentSize(source_.context, &width, &height, &frames)) return;
    if (frames > source_.frames) {
        // More frames: a forward range that reached the old end follows the new one.
        const int64_t oldLast =
            static_cast<int64_t>(std::min<uint32_t>(source_.frames, 0x7fffffff)) - 1;
        const int64_t newLast = static_cast<int64_t>(std::min<uint32_t>(frames, 0x7fffffff)) - 1;
        source_.frames = frames;
        if (step_ > 0 && !OneFrameScope() && static_cast<int64_t>(lastFrame_) + step_ > oldLast)
            lastFrame_ = static_cast<int32_t>(newLast);
    }
    // Wider or taller frames: a file already begun keeps the geometry its header
    // declared; the next file takes the new one.
    if (source_.width > 0 && width > source_.width) grownSize_[0] = width;
    if (height > source_.height) grownSize_[1] = height;
}

void OutputWriter::ApplySourceGrowth() {
    int64_t* sizes[2] = {&source_.width, &source_.height};
    for (int i = 0; i < 2; ++i) {
        if (grownSize_[i] <= *sizes[i]) continue;
        // A crop that reached the old end moves its end to the new one.
        if (walk_.cropEnd[i] >= walk_.frameSize[i]) cropSize_[i] = 0;
        *sizes[i] = grownSize_[i];
    }
    grownSize_[0] = grownSize_[1] = 0;
}

bool OutputWriter::WriteOneFile() {
    // Repeated while a new range asks for the file to be written again.
    for (;;) {
        framesWritten_ = 0;
        sectionsWritten_ = 0;
        if (state_ == kOutputStateTryAgain || state_ == kOutputStateFileError)
            state_ = kOutputStateIdle;
        const bool ok = format_->write(this);
        if (ok && state_ != kOutputStateFileError) return true;
        if (state_ != kOutputStateFileError) return false;
    }
}

bool OutputWriter::MakeOutputTemp() {
    DeleteTempOutput();  // a file that was not finished
    // In the output's folder only: the file becomes the named one by a rename, which
    // cannot cross to another file system.
    char temp[kPathMax] = "";
    if (!MakeTempFileBeside(temp, targetName_.c_str(), "orv")) {
        failReason_ = std::strerror(errno);
        WriteLog("can`t make a temporary file beside '%s': %s", targetName_.c_str(), failReason_.c_str());
        result_ = kOutputNoTempFile;
        state_ = kOutputStateNoName;
        return false;
    }
    outputPath_ = temp;
    return true;
}

bool OutputWriter::BeginNextFile() {
    walk_.fileStartFrame = nextFrame_;
    walk_.fileStartSection = nextSection_;
    if (!MakeOutputTemp()) return false;
    // Each file starts from the requested pair: a new range that one file needed is
    // that file's own.
    if (bscale_ != preparedScale_ || bzero_ != preparedZero_ || bzeroTail_ != preparedZeroTail_ ||
        plainCopy_ != preparedPlainCopy_) {
        plainCopy_ = preparedPlainCopy_;
        if (!UsePair(preparedScale_, preparedZero_, preparedZeroTail_) || !SetupConversion()) {
            state_ = kOutputStateStopped;
            result_ = kOutputNewRangeFailed;
            return false;
        }
    }
    tries_ = 0;
    sizeAsked_ = false;
    fileNewRange_ = fileQuiet_ = fileIgnoredKept_ = false;
    ResetBlankChoice();  // each file chooses its own
    ApplySourceGrowth();
    // The geometry and section count the format's header reads.
    if (!InitFrame(walk_.fileStartFrame)) {
        state_ = kOutputStateNoMoreFrames;
        return false;
    }
    state_ = kOutputStateIdle;
    return true;
}

std::string OutputWriter::FileTargetName() const {
    std::string name;
    if (state_ == kOutputStateNotPrepared || !BuildOutputName(&name)) return targetName_;
    return name;
}

namespace {
std::string BesideName(const std::string& data, const char* extension);
}  // namespace

std::string OutputWriter::FrameHeldNote(int32_t frame) const {
    return source_.frameHeld != nullptr ? source_.frameHeld(source_.frameHeldContext, frame) : std::string();
}

std::string OutputWriter::FrameReadFailure(int32_t frame) const {
    std::string why = FrameHeldNote(frame);
    if (why.empty() && frame == cutFrame_) why = cutNote_;
    if (!why.empty()) return why;
    char text[96];
    if (walk_.frameSections > 1)
        std::snprintf(text, sizeof text, "frame %lld, section %u could not be read", frame + 1LL,
                      walk_.currentSection + 1);
    else
        std::snprintf(text, sizeof text, "frame %lld could not be read", frame + 1LL);
    return text;
}

bool OutputWriter::ReplacedNotReached(const std::string& name) const {
    return !name.empty() && std::find(existing_.begin(), existing_.end(), name) != existing_.end() &&
           FileExists(name.c_str());
}

void OutputWriter::NoteNotWritten(const std::string& name, const std::string& reason) {
    ++filesFailed_;
    failedNames_.push_back(name);
    failedReasons_.push_back(reason);
    // A file of the name that the user agreed to replace is still there where the save did
    // not reach it: the folder holds files of two saves, and the log says which are which.
    const bool earlier = ReplacedNotReached(name);
    if (earlier) earlierKept_.push_back(name);
    const char* kept = earlier ? "; the earlier file of that name is kept" : "";
    LogPrintf("'%s' - not written%s%s%s", name.c_str(), reason.empty() ? "" : ": ", reason.c_str(), kept);
    WriteLog("'%s' - not written%s%s%s", name.c_str(), reason.empty() ? "" : ": ",
             reason.c_str(), kept);
    if (!earlier) return;
    char old[kPathMax];
    const std::string besides[2] = {
        BesideName(name, ".fs"), OldServiceFileName(old, sizeof old, name.c_str()) == 2 ? old : ""};
    for (const std::string& beside : besides)
        if (ReplacedNotReached(beside)) WriteLog("'%s' - the earlier file, kept beside it", beside.c_str());
}

void OutputWriter::NoteRestNotWritten() {
    // The walk goes back to where the failed file began and names it and the files after it.
    const std::string reason = failReason_;
    const int32_t state = state_;
    if (state_ == kOutputStateNotPrepared) state_ = kOutputStateStopped;
    std::vector<std::string> names;
    std::vector<int32_t> frames;
    if (InitFrame(walk_.fileStartFrame)) {
        walk_.currentSection =
            walk_.fileStartSection < walk_.frameSections ? walk_.fileStartSection : 0;
        names = PlannedFiles(&frames);
    }
    state_ = state;
    if (names.empty()) names.push_back(FileTargetName());
    for (size_t i = 0; i < names.size(); ++i) {
        // After a read that failed, each file's own frame says what the source holds of it.
        const std::string held = i > 0 && readFailed_ && i < frames.size() ? FrameHeldNote(frames[i]) : "";
        NoteNotWritten(names[i], held.empty() ? reason : held);
    }
}

std::vector<std::string> OutputWriter::PlannedNames() { return PlannedFiles(nullptr); }

std::vector<std::string> OutputWriter::PlannedFiles(std::vector<int32_t>* frames) {
    std::vector<std::string> names;
    if (state_ == kOutputStateNotPrepared) return names;
    // The walk moves through the frames and sections as the run will; where the run
    // stands is put back afterwards.
    const Walk walk = walk_;
    const int32_t state = state_;
    for (;;) {
        std::string name;
        if (BuildOutputName(&name)) {
            names.push_back(name);
            if (frames != nullptr) frames->push_back(walk_.fileStartFrame);
        }
        if (method_ == kRecordOneFile) break;
        const bool next = method_ == kRecordFramePerFile ? AdvanceFrame() : InitSection(false);
        if (!next) break;
        walk_.fileStartFrame = walk_.currentFrame;
        walk_.fileStartSection = walk_.currentSection;
    }
    walk_ = walk;
    state_ = state;
    return names;
}

namespace {

// The file beside a data file with the extension given ("" when the name does not fit).
std::string BesideName(const std::string& data, const char* extension) {
    char name[kPathMax];
    return PathReplaceExtension(name, data.c_str(), extension) ? std::string(name) : std::string();
}

}  // namespace

bool OutputWriter::MayReplaceExisting() {
    existing_.clear();
    auto note = [this](const std::string& name) {
        if (!name.empty() && FileExists(name.c_str()) &&
            std::find(existing_.begin(), existing_.end(), name) == existing_.end())
            existing_.push_back(name);
    };
    // Every file the run writes, replaces or removes: the data files, the descriptions
    // and old service files beside them, and its log. One question for all of those that
    // exist, before anything is written.
    const std::vector<std::string> planned = PlannedNames();
    for (const std::string& name : planned) note(name);
    for (const std::string& data : planned) {
        note(BesideName(data, ".fs"));
        char old[kPathMax];
        if (OldServiceFileName(old, sizeof old, data.c_str()) == 2) note(old);
    }
    note(logName_);
    if (existing_.empty()) {
        SettleWriteLog(true);
        return true;
    }
    const OutputWriterHooks& h = TheOutputWriterHooks();
    // One question for every file the run would replace.
    if (UiUp() && h.messageBox != nullptr) {
        std::string text;
        if (existing_.size() == 1) {
            text = "'" + existing_[0] + "' exists.\nReplace it?";
        } else {
            constexpr size_t kListed = 6;
            text = std::to_string(existing_.size()) + " files exist:";
            for (size_t i = 0; i < existing_.size(); ++i) {
                if (existing_.size() > kListed && i == kListed - 1) {
                    text += "\n... (" + std::to_string(existing_.size() - kListed) + " more)";
                    i = existing_.size() - 1;
                }
                text += "\n" + existing_[i];
            }
            text += "\nReplace them?";
        }
        if (h.messageBox(text.c_str(), "Output: Replace file(s)...", 4) == 6) {
            SettleWriteLog(true);
            WriteLog("user: replace %u file(s)", static_cast<uint32_t>(existing_.size()));
            return true;
        }
        const std::string ended = EndedAtQuestion();
        WriteLog(ended.empty() ? "user: not replaced..." : "%s: not replaced...", ended.c_str());
        result_ = kOutputCancelled;
    } else {
        // Nobody to ask: a file is never replaced unasked.
        LogPrintf("'%s' exists: not replaced [%u file(s)]", existing_[0].c_str(),
                  static_cast<uint32_t>(existing_.size()));
        WriteLog("'%s' exists: not replaced [%u file(s)]", existing_[0].c_str(),
                 static_cast<uint32_t>(existing_.size()));
        result_ = kOutputNotReplaced;
    }
    state_ = kOutputStateStopped;
    return false;
}

int OutputWriter::WriteRun() {
    const OutputWriterHooks& h = TheOutputWriterHooks();
    const bool cursor = UiUp() && h.beginWaitCursor != nullptr;
    if (cursor) h.beginWaitCursor();
    filesWritten_ = 0;
    filesFailed_ = 0;
    cutNote_.clear();
    runFrames_ = 0;
    runSections_ = 0;
    runUnmarked_ = 0;
    runUnmarkedValue_ = 0.0;
    runReadInfinite_ = 0;
    firstFinal_.clear();
    lastFinal_.clear();
    failedNames_.clear();
    failedReasons_.clear();
    earlierKept_.clear();
    quietNames_.clear();
    ignoredNames_.clear();
    fileNewRange_ = fileQuiet_ = fileIgnoredKept_ = readFailed_ = false;
    cutFrame_ = -1;
    cancelNote_.clear();
    companionNames_.clear();
    companionReasons_.clear();
    if (state_ != kOutputStateNotPrepared && format_ != nullptr && format_->write != nullptr &&
        MayReplaceExisting()) {
        // The first file's temporary file, now that the run may write beside the output.
        if (!MakeOutputTemp()) NoteRestNotWritten();
        for (; !outputPath_.empty();) {
            failReason_.clear();
            const bool written = WriteOneFile();
            if (!written) {
                // A file that could not be written (a full disk, no access, no data to read)
                // stops the run: it and every file after it are not written. So does the
                // user's Cancel at a question: what was saved before it stays, named, and
                // what it stopped is named too, not taken for saved.
                if (result_ == kOutputCancelled)
                    failReason_ = !cancelNote_.empty() ? cancelNote_ : "cancelled by the user";
                NoteRestNotWritten();
                break;
            }
            if (state_ <= kOutputStateNotPrepared || state_ == kOutputStateStopped) break;
            const bool more = state_ == kOutputStateNextFile;
            // A frame divided among files counts once in the run.
            runFrames_ +=
                framesWritten_ -
                (filesWritten_ + filesFailed_ > 0 && walk_.fileStartFrame == runLastFrame_ ? 1 : 0);
            runLastFrame_ = fileLastFrame_;
            runSections_ += sectionsWritten_;
            if (!BuildOutputName(&builtName_)) builtName_.clear();
            failReason_.clear();
            LogChanges();
            if (FinishOutputFile() == kOutputFileFinished) {
                if (filesWritten_ == 0) firstFinal_ = lastFinal_;
                ++filesWritten_;
                // Read as infinities: samples that readers scale beyond the 32-bit reals, and
                // real samples written as infinities, beyond the type under the scale and zero.
                const uint64_t infinite = changes_.readInfinite + (ElementIsReal(outType_) ? saturated_ : 0);
                if (infinite > 0) {
                    runReadInfinite_ += infinite;
                    runInfScale_ = fileScale_;
                    runInfZero_ = fileZero_;
                }
                if (UnmarkedSamples() > 0) {
                    runUnmarked_ += UnmarkedSamples();
                    runUnmarkedValue_ = UnmarkedValue();
                    LogPrintf(
                        "'%s' - %I64u missing sample(s) not marked: every code of the type holds "
                        "data; "
                        "they read as %.17g",
                        lastFinal_.c_str(), static_cast<unsigned long long>(UnmarkedSamples()),
                        UnmarkedValue());
                }
            } else {
                NoteNotWritten(!builtName_.empty() ? builtName_ : targetName_, failReason_);
            }
            if (!more) break;
            if (!BeginNextFile()) {
                // The next file has no temporary file to be written to: it and the files
                // after it are not written.
                if (state_ == kOutputStateNoName) NoteRestNotWritten();
                break;
            }
        }
    }
    // A log line lost before this one makes the log a file the save lost; the last line
    // names what failed before anything that reads as success.
    NoteLogFailure();
    // Files of the names the save did not reach that stand from before it.
    char earlier[64] = "";
    if (!earlierKept_.empty())
        std::snprintf(earlier, sizeof earlier, ", %u earlier file(s) of their names kept",
                      static_cast<uint32_t>(earlierKept_.size()));
    if (!cancelNote_.empty() && filesFailed_ > 0) {
        // Stopped by the user: said so, whatever the files before the question hold.
        WriteLog("%s: %u file(s) not written%s (stream=%u, err=%u, frames=%d, sections=%I64u)",
                 cancelNote_.c_str(), static_cast<uint32_t>(filesFailed_), earlier,
                 static_cast<uint32_t>(filesWritten_), static_cast<uint32_t>(filesFailed_), runFrames_,
                 runSections_);
    } else if (filesWritten_ == 0) {
        WriteLog("error write...");
    } else if (!companionNames_.empty()) {
        const uint32_t failed = static_cast<uint32_t>(filesFailed_ + companionNames_.size());
        const std::string first = "'" + companionNames_[0] + "' - not written: " + companionReasons_[0];
        if (failed == 1) {
            WriteLog("error: %s (stream=%u, err=%u, frames=%d, sections=%I64u)", first.c_str(),
                     static_cast<uint32_t>(filesWritten_), failed, runFrames_, runSections_);
        } else {
            WriteLog("error: %u file(s) not written, %s (stream=%u, err=%u, frames=%d, "
                     "sections=%I64u)",
                     failed, first.c_str(), static_cast<uint32_t>(filesWritten_), failed, runFrames_,
                     runSections_);
        }
    } else if (filesFailed_ != 0) {
        // Files that failed come first: nothing before them may read as success.
        LogFilePrintf(
            &writeLog_,
            "error: %u file(s) not written%s (stream=%u, err=%u, frames=%d, sections=%I64u)",
            static_cast<uint32_t>(filesFailed_), earlier, static_cast<uint32_t>(filesWritten_),
            static_cast<uint32_t>(filesFailed_), runFrames_, runSections_);
    } else if (!changeNote_.empty()) {
        // Not plain "ok": what was saved is not the file as it was opened.
        WriteLog("%s (stream=%u, err=%u, frames=%d, sections=%I64u)", changeNote_.c_str(),
                 static_cast<uint32_t>(filesWritten_), static_cast<uint32_t>(filesFailed_), runFrames_,
                 runSections_);
    } else if (runFrames_ == 1 && runSections_ == 1) {
        WriteLog("stream=%u, err=%u\nok", static_cast<uint32_t>(filesWritten_),
                 static_cast<uint32_t>(filesFailed_));
    } else {
        WriteLog("ok: stream=%u, err=%u, frames=%d, sections=%I64u",
                 static_cast<uint32_t>(filesWritten_), static_cast<uint32_t>(filesFailed_),
                 runFrames_, runSections_);
    }
    // The last line itself may be the one the disk refused: the status line still says so.
    NoteLogFailure();
    // A file begun but not finished holds nothing worth keeping.
    DeleteTempOutput();
    if (filesWritten_ == 0 && state_ > kOutputStateNotPrepared &&
        state_ != kOutputStateNoMoreFrames)
        state_ = kOutputStateNotPrepared;
    // A run that asked nothing of the disk (refused, or never begun) keeps the earlier log.
    SettleWriteLog(false);
    CloseWriteLog();
    if (cursor && h.endWaitCursor != nullptr) h.endWaitCursor();
    return filesWritten_;
}

}  // namespace orva
