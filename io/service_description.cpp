#include "io/service_description.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdarg>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "common/error_codes.h"
#include "common/log.h"
#include "common/number_text.h"
#include "common/numeric.h"
#include "common/paths.h"
#include "common/printf_format.h"
#include "framework/app_object.h"
#include "framework/component_id.h"
#include "framework/keyword_file.h"
#include "framework/keyword_table.h"
#include "io/bit_packed.h"
#include "io/data_set.h"
#include "io/data_set_info.h"
#include "io/file_layout.h"
#include "io/format_registry.h"
#include "io/frame_access.h"
#include "io/input_source.h"
#include "io/old_service_file.h"
#include "io/redescribe.h"
#include "io/value_range.h"
#include "common/text.h"

namespace orva {

// ---- the record ----------------------------------------------------------------------

namespace {

// Every field but the texts; the axis-scales pointer follows the destination's pairs.
void CopyFields(ServiceDescription* to, const ServiceDescription* from, bool withState) {
    const uint8_t a = to->active, s = to->state, p = to->positionsValid;
    const int64_t length = to->fileLength;
    char* texts[kServiceTextCount];
    std::memcpy(texts, to->texts, sizeof(texts));
    static_cast<ServiceDescriptionFields&>(*to) = static_cast<const ServiceDescriptionFields&>(*from);
    std::memcpy(to->texts, texts, sizeof(texts));
    to->axisScales = from->axisScales ? to->axis : nullptr;
    if (!withState) {
        to->active = a;
        to->state = s;
        to->positionsValid = p;
        to->fileLength = length;
    }
}

}  // namespace

ServiceDescription::~ServiceDescription() { FreeServiceDescriptionStrings(this); }

ServiceDescription::ServiceDescription(const ServiceDescription& other) : ServiceDescriptionFields() {
    CopyFields(this, &other, true);
}

ServiceDescription& ServiceDescription::operator=(const ServiceDescription& other) {
    if (this != &other) {
        FreeServiceDescriptionStrings(this);
        CopyFields(this, &other, true);
    }
    return *this;
}

void FreeServiceDescriptionStrings(ServiceDescription* d) {
    if (d == nullptr) return;
    for (char*& t : d->texts) {
        std::free(t);
        t = nullptr;
    }
}

void ResetServiceDescription(ServiceDescription* d) {
    if (d == nullptr) return;
    ServiceDescription fresh;
    FreeServiceDescriptionStrings(d);
    uint8_t a = d->active, s = d->state, p = d->positionsValid;
    int64_t length = d->fileLength;
    AxisPair axes[3] = {d->axis[0], d->axis[1], d->axis[2]};
    CopyFields(d, &fresh, true);
    d->active = a;
    d->state = s;
    d->positionsValid = p;
    d->fileLength = length;
    for (int i = 0; i < 3; ++i) d->axis[i] = axes[i];
}

void MoveServiceDescription(ServiceDescription* to, ServiceDescription* from) {
    if (to == nullptr || from == nullptr || to == from) return;
    FreeServiceDescriptionStrings(to);
    CopyFields(to, from, false);
    std::memcpy(to->texts, from->texts, sizeof(to->texts));
    for (char*& t : from->texts) t = nullptr;
}

void CopyServiceDescription(ServiceDescription* to, const ServiceDescription* from) {
    if (to == nullptr || from == nullptr || to == from) return;
    FreeServiceDescriptionStrings(to);
    CopyFields(to, from, false);
}

void TextSplit::Clear() {
    delete[] commands;
    commands = nullptr;
    count = 0;
}

// ---- value helpers ------------------------------------------------------------------------

namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool EqualNoCase(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (Upper(a[i]) != Upper(b[i])) return false;
    }
    return true;
}

// atoi: blanks, a sign, digits; nothing read gives 0; saturating (the environment's sizes).
int32_t ReadInt32(const char* text) {
    const char* p = text;
    while (IsBlank(*p) || *p == '\r' || *p == '\n') ++p;
    const long long v = std::strtoll(p, nullptr, 10);  // saturates at LLONG_MIN/LLONG_MAX
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

bool RestIsBlank(const char* p) {
    while (IsBlank(*p) || *p == '\r' || *p == '\n') ++p;
    return *p == '\0';
}

// A whole number and nothing else but blanks: a value is read whole or not at all ("63.9",
// "64abc", "" and a number beyond 64 bits are none).
bool ReadWhole(const char* text, int64_t* out) {
    const char* p = text;
    while (IsBlank(*p)) ++p;
    const char* digits = p + (*p == '+' || *p == '-');
    if (!IsDigit(*digits)) return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(p, &end, 10);
    if (errno == ERANGE || !RestIsBlank(end)) return false;
    *out = v;
    return true;
}

bool ReadWhole32(const char* text, int32_t* out) {
    int64_t v = 0;
    if (!ReadWhole(text, &v) || v < INT32_MIN || v > INT32_MAX) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// A locale-free strtod: blanks, an optional sign, a number. False when nothing was
// read; an overflow gives +-infinity like strtod, an underflow 0.
bool ReadReal(const char* text, double* out, const char** end = nullptr) {
    const char* p = text;
    while (IsBlank(*p)) ++p;
    bool negative = false;
    const char* start = p;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (*p == '+' || *p == '-') return false;
    double v = 0.0;
    const char* last = p + std::strlen(p);
    auto r = std::from_chars(p, last, v, std::chars_format::general);
    if (r.ec == std::errc::invalid_argument) {
        (void)start;
        return false;
    }
    if (r.ec == std::errc::result_out_of_range) {
        // Decide between overflow and underflow by the exponent's sign.
        const char* e = p;
        while (e < r.ptr && *e != 'e' && *e != 'E') ++e;
        bool tiny = e < r.ptr && e[1] == '-';
        v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    *out = negative ? -v : v;
    if (end) *end = r.ptr;
    return true;
}

// A finite real or nothing: the strtod rule of the keys.
bool ReadFinite(const char* text, double* out, const char** end = nullptr) {
    double v = 0.0;
    if (!ReadReal(text, &v, end) || std::isinf(v)) return false;
    *out = v;
    return true;
}

// A finite real and nothing else but blanks ("2abc" is none).
bool ReadWholeFinite(const char* text, double* out) {
    const char* end = nullptr;
    double v = 0.0;
    if (!ReadFinite(text, &v, &end) || !RestIsBlank(end)) return false;
    *out = v;
    return true;
}

uint32_t SampleBytes(uint32_t t) { return FormatElementSize(t); }

// An entry with the bits of -DBL_MAX is unset.
bool IsUnsetValue(double v) {
    const double unset = -std::numeric_limits<double>::max();
    return std::memcmp(&v, &unset, sizeof(double)) == 0;
}

uint32_t ClampChannels(uint32_t c) { return c == 0 ? 1 : (c > kMaxChannels ? kMaxChannels : c); }

// The type made consistent after BITPIX or DATATYPES: data-kind bits only with
// 64-bit reals, reals unsigned-free, 8-bit without byte order; bits from the size.
void NormaliseFsType(ServiceDescription* d) {
    uint32_t t = d->type;
    if (!(t & 0x40)) t &= ~kTypeRealOnlyBits;
    if (t & 0x50)
        t &= ~0x100u;
    else if (t & 0x01)
        t &= ~0x80u;
    d->type = t;
    d->bits = SampleBytes(t) * 8;
}

// BITPIX: the type bits of a FITS sample code; false for other values.
bool ApplyBitpix(ServiceDescription* d, int32_t bitpix) {
    uint32_t size;
    switch (bitpix) {
        case 8: size = 0x01; break;
        case 16: size = 0x02; break;
        case 24: size = 0x04; break;  // the 24-bit integers a description may carry
        case 32: size = 0x08; break;
        case 64: size = 0x20; break;
        case -32: size = 0x10; break;
        case -64: size = 0x40; break;
        default:
            // Any other count of 1 to 31 bits: unsigned samples packed without padding
            // (the "bits" line written for such a description reads back here).
            if (bitpix < 1 || !IsBitPacked(static_cast<uint32_t>(bitpix))) return false;
            d->type = (d->type & ~0xFFu) | PackedElementType(static_cast<uint32_t>(bitpix)) | 0x100u;
            d->flags |= kFlagSign | kFlagByteOrder;
            d->channels = ClampChannels(d->channels);
            NormaliseFsType(d);
            d->bits = static_cast<uint32_t>(bitpix);
            return true;
    }
    d->type = (d->type & ~0x7Fu) | size;
    if (size == 0x01) {
        d->type &= ~0x80u;
        d->flags |= kFlagByteOrder;
    }
    if (size & 0x50) {
        d->type &= ~0x100u;
        d->flags |= kFlagSign;
    }
    d->channels = ClampChannels(d->channels);
    NormaliseFsType(d);
    return true;
}

// ---- the key handlers -----------------------------------------------------------------

FsKeyTarget* TargetOf(ParseState* s) { return s ? static_cast<FsKeyTarget*>(s->context) : nullptr; }
ServiceDescription* DescOf(ParseState* s) {
    FsKeyTarget* t = TargetOf(s);
    return t ? t->description : nullptr;
}

#define FS_DESC()                              \
    ServiceDescription* d = DescOf(state);     \
    if (d == nullptr) return -1;               \
    d->active = 1

int HIgnore(const char*, ParseState*) { return 0; }

// The handler's own words for a value it refuses (the key's words otherwise), and a refusal
// that changes nothing of what is read.
void Why(ParseState* state, std::string text) {
    if (FsKeyTarget* t = TargetOf(state)) t->why = std::move(text);
}
void Harmless(ParseState* state) {
    if (FsKeyTarget* t = TargetOf(state)) t->harmless = true;
}

int HChannels(const char* v, ParseState* state) {
    FS_DESC();
    int32_t n = 0;
    if (!ReadWhole32(v, &n) || n < 1 || n > static_cast<int32_t>(kMaxChannels)) {
        d->channels = 0;
        d->flags &= ~(kFlagChannels | kFlagChannelOut);
        return -1;
    }
    d->channels = static_cast<uint32_t>(n);
    d->flags |= kFlagChannels;
    return 1;
}

int HChannelOut(const char* v, ParseState* state) {
    FS_DESC();
    int32_t n = 0;
    if (!ReadWhole32(v, &n) || n < 1) {
        d->nchannelOut = 0;
        d->flags &= ~kFlagChannelOut;
        return -1;
    }
    d->nchannelOut = static_cast<uint32_t>(n);
    d->flags |= kFlagChannelOut;
    return 1;
}

int HConvSpec(const char* v, ParseState* state) {
    FS_DESC();
    int32_t n = 0;
    if (!ReadWhole32(v, &n) || n < -3 || n > 1) {
        d->convSpec = 0;
        d->flags &= ~kFlagChannelOut;
        return 0;  // the line still counts as read
    }
    d->convSpec = n;
    d->flags |= kFlagChannelOut;
    return 1;
}

int HNaxis(const char* v, ParseState* state) {
    FS_DESC();
    int32_t n = 0;
    if (!ReadWhole32(v, &n) || n < 1 || n > 3) return -1;
    d->naxis = n;
    d->flags |= kFlagAxes;
    return 1;
}

int HFramesMax(const char* v, ParseState* state) {
    FS_DESC();
    int32_t n = 0;
    if (!ReadWhole32(v, &n) || n < 1) {
        d->framesMax = 0;
        if (d->frames == 0) d->flags &= ~kFlagFrames;
        return -1;
    }
    d->framesMax = static_cast<uint32_t>(n);
    d->flags |= kFlagFrames;
    return 1;
}

int HFrames(const char* v, ParseState* state) {
    FS_DESC();
    int32_t n = 0;
    if (!ReadWhole32(v, &n) || n < 1) {
        d->frames = 0;
        if (d->framesMax == 0) d->flags &= ~kFlagFrames;
        return -1;
    }
    d->frames = static_cast<uint32_t>(n);
    d->flags |= kFlagFrames;
    return 1;
}

int HSections(const char* v, ParseState* state) {
    FS_DESC();
    int32_t n = 0;
    if (!ReadWhole32(v, &n) || n < 1) {
        d->sections = 0;
        d->flags &= ~kFlagSections;
        return -1;
    }
    d->sections = static_cast<uint32_t>(n);
    d->flags |= kFlagSections;
    return 1;
}

int HFrameStep(const char* v, ParseState* state) {
    FS_DESC();
    int32_t n = 0;
    if (!ReadWhole32(v, &n) || n == 0) return -1;
    d->frameStep = n;
    // Stated, so that the open takes it: the program writes it back on every save.
    d->flags |= kFlagFrameStep;
    return 1;
}

int HFps(const char* v, ParseState* state) {
    FS_DESC();
    double f = 0.0;
    if (!ReadWholeFinite(v, &f) || std::isnan(f) || f < 0.0) return -1;
    // 0 (or a rate too small for a float) states no rate: playback keeps its own, where a
    // rate of 1e-38 would stop it for good.
    d->fps = f < kFpsMin ? 0.0 : (f > kFpsMax ? kFpsMax : f);
    return 1;
}

int HPositive64(const char* v, ParseState* state, int64_t* field, uint64_t flag) {
    int64_t n = 0;
    if (!ReadWhole(v, &n) || n <= 0) return -1;
    *field = n;
    TargetOf(state)->description->flags |= flag;
    return 1;
}

int HSize(const char* v, ParseState* state) {
    FS_DESC();
    int64_t n = 0;
    if (!ReadWhole(v, &n) || n <= 0) return -1;
    d->size = static_cast<uint64_t>(n);
    d->flags |= kFlagSize;
    return 1;
}

int HBegin(const char* v, ParseState* state) {
    FS_DESC();
    int64_t n = -1;
    // 0 is where the data begin without the key: nothing changes.
    if (ReadWhole(v, &n) && n == 0) Harmless(state);
    return HPositive64(v, state, &d->beginPos, kFlagBeginPos);
}

int HEnd(const char* v, ParseState* state) {
    FS_DESC();
    int64_t n = 0;
    if (!ReadWhole(v, &n) || n <= 0) return -1;
    if (n < d->beginPos) {
        Why(state, FormatString("lies before BEGINPOS=%I64d", static_cast<long long>(d->beginPos)));
        return -1;
    }
    d->endPos = n;
    d->flags |= kFlagEndPos;
    return 1;
}

int HSizeX(const char* v, ParseState* state) {
    FS_DESC();
    return HPositive64(v, state, &d->sizeX, kFlagSizeX);
}
int HSizeY(const char* v, ParseState* state) {
    FS_DESC();
    return HPositive64(v, state, &d->sizeY, kFlagSizeY);
}
int HSizeZ(const char* v, ParseState* state) {
    FS_DESC();
    return HPositive64(v, state, &d->sizeZ, kFlagSizeZ);
}

int HCropBox(const char* v, ParseState* state) {
    FS_DESC();
    int64_t values[6] = {0, 0, 0, 0, 0, 0};
    int n = 0;
    const char* p = v;
    bool bad = false;
    while (true) {
        while (IsBlank(*p) || *p == ',') ++p;
        if (*p == '\0' || *p == '\r' || *p == '\n') break;
        char* end = nullptr;
        errno = 0;
        long long x = std::strtoll(p, &end, 10);
        // Whole numbers from 0, each ended by a blank, a comma or the end of the value.
        if (end == p || n == 6 || errno == ERANGE || x < 0 ||
            !(*end == '\0' || *end == ',' || IsBlank(*end) || *end == '\r' || *end == '\n')) {
            bad = true;
            break;
        }
        values[n++] = x;
        p = end;
    }
    if (bad || n == 0 || (n & 1)) {
        ParseStateLog(state, "%s", "@parsing read prop.: CropBoundBox=bad # values");
        return -1;
    }
    d->cropX = values[0];
    d->cropSizeX = values[1];
    d->cropY = values[2];
    d->cropSizeY = values[3];
    d->cropZ = values[4];
    d->cropSizeZ = values[5];
    d->flags |= kFlagCropBox;
    return 1;
}

int HMinMax(const char* v, ParseState* state) {
    FS_DESC();
    double a = 0.0, b = 0.0;
    const char* p = v;
    if (!ReadFinite(p, &a, &p)) {
        ParseStateLog(state, "%s", "@parsing read prop.: MINMAX=bad # values");
        return -1;
    }
    while (IsBlank(*p) || *p == ',') ++p;
    if (!ReadWholeFinite(p, &b)) {
        ParseStateLog(state, "%s", "@parsing read prop.: MINMAX=bad # values");
        return -1;
    }
    // A range whose upper bound comes first would be dropped: refused and said instead.
    if (std::isnan(a) || std::isnan(b) || b < a) return -1;
    d->min = a;
    d->max = b;
    d->flags |= kFlagValueRange;
    return 1;
}

bool IsSplitLetter(char c) {
    c = Upper(c);
    return c == 'X' || c == 'Y' || c == 'Z' || c == 'V' || c == 'D' || c == 'S';
}

// A signed decimal number at p (after blanks); false when none.
bool ReadSplitNumber(const char** p, long* value) {
    const char* q = *p;
    while (IsBlank(*q)) ++q;
    const char* digits = q;
    if (*digits == '-' || *digits == '+') ++digits;
    if (!IsDigit(*digits)) return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(q, &end, 10);
    if (v > 0x7FFFFFFFL) v = 0x7FFFFFFFL;
    if (v < -0x7FFFFFFFL) v = -0x7FFFFFFFL;
    *value = v;
    *p = end;
    return true;
}

int HSplit(const char* value, ParseState* state) {
    FsKeyTarget* target = TargetOf(state);
    if (target == nullptr || target->split == nullptr) return -1;
    TextSplit* split = target->split;
    split->Clear();
    const uint32_t line = state->line;
    const char* p = value;
    while (IsBlank(*p)) ++p;
    const char* first = p;
    while (*first && !IsSplitLetter(*first)) ++first;
    if (*first == '\0') {
        ParseStateLog(state, "$%u: bad arg cmd> SPLIT=\"%24s\" - %s...", line, value,
                      "know (valid) symb: X, Y, Z, V{NUM COLUM}, D{X,Y,Z}, S{NUM SKIP}, N");
        return -1;
    }
    int bad = 0;
    if (first != p) {
        ParseStateLog(state, "$%u: bad arg cmd> SPLIT=...%c...", line, *p);
        ++bad;
        p = first;
    }
    SplitCommand cmds[kMaxSplitCommands];
    uint32_t n = 0;
    while (*p) {
        while (IsBlank(*p)) ++p;
        if (*p == '\0' || *p == '\r' || *p == '\n') break;
        if (!IsSplitLetter(*p)) {
            // A run of other characters is one bad symbol.
            ParseStateLog(state, "$%u: bad arg cmd> SPLIT=...%c...", line, *p);
            ++bad;
            while (*p && !IsBlank(*p) && !IsSplitLetter(*p)) ++p;
            continue;
        }
        SplitCommand cmd;
        cmd.letter = static_cast<unsigned char>(Upper(*p++));
        cmd.count = 1;
        bool counted = cmd.letter == 'S' || cmd.letter == 'V';
        if (cmd.letter == 'D') {
            while (IsBlank(*p)) ++p;
            char a = *p;
            if (a != 'X' && a != 'Y' && a != 'Z' && a != 'V') {
                // Any other letter aborts the pattern: nothing of it is kept.
                ParseStateLog(state, "$%u: bad arg cmd> SPLIT=...%c...", line, a ? a : ' ');
                return -1;
            }
            ++p;
            cmd.axis = static_cast<unsigned char>(a);
            if (a == 'V')
                counted = true;
            else
                cmd.count = static_cast<uint32_t>(a - 'X' + 1);
        } else if (cmd.letter == 'X' || cmd.letter == 'Y' || cmd.letter == 'Z') {
            cmd.count = cmd.letter - 'X' + 1;
        }
        long number = 0;
        const char* q = p;
        if (ReadSplitNumber(&q, &number)) {
            if (counted) {
                if (number < 1) {
                    if (cmd.letter == 'D')
                        ParseStateLog(state, "$%u: bad arg (number) cmd> SPLIT=...%c%d...", line,
                                      static_cast<char>(cmd.axis), static_cast<int>(number));
                    else
                        ParseStateLog(state, "$%u: bad arg (number) cmd: SPLIT=...%c%d...", line,
                                      static_cast<char>(cmd.letter), static_cast<int>(number));
                    number = number < 0 ? -number : number;
                    if (number == 0) number = 1;
                }
                cmd.count = static_cast<uint32_t>(number);
            } else {
                const char* symbol = p;
                while (IsBlank(*symbol)) ++symbol;
                ParseStateLog(state, "$%u: bad arg cmd> SPLIT=...%c...", line, *symbol);
                ++bad;
            }
            p = q;
        }
        // A repeated S or V adds to the command before it.
        if (n > 0 && (cmd.letter == 'S' || cmd.letter == 'V') && cmds[n - 1].letter == cmd.letter &&
            cmds[n - 1].axis == 0) {
            uint64_t sum = static_cast<uint64_t>(cmds[n - 1].count) + cmd.count;
            cmds[n - 1].count = sum > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<uint32_t>(sum);
        } else {
            if (n == kMaxSplitCommands) {
                ParseStateLog(state, "$%u: cmd> SPLIT=%s, Max Cmd=%d, stop parsing", line, value,
                              static_cast<int>(kMaxSplitCommands));
                break;
            }
            cmds[n++] = cmd;
        }
        SplitCommand& last = cmds[n - 1];
        if (last.count > kMaxChannels && (last.letter == 'V' || (last.letter == 'D' && last.axis == 'V'))) {
            last.letter = 'S';
            last.axis = 0;
            last.count = 1;
        }
    }
    if (bad > 4 || n == 0) return -1;
    split->commands = new SplitCommand[n];
    std::memcpy(split->commands, cmds, n * sizeof(SplitCommand));
    split->count = n;
    if (target->description) target->description->active = 1;
    return 1;
}

int HSeparator(const char* value, ParseState* state) {
    FsKeyTarget* target = TargetOf(state);
    if (target == nullptr || target->split == nullptr) return -1;
    const char* p = value;
    if (*p == '\'' || *p == '"') ++p;
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == ' ') {
        target->split->separator = 0;
        return 1;
    }
    bool hex = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (c > 0x20 && c < 0x7F && !IsDigit(static_cast<char>(c)) && !std::strchr("+-.xX", c) && !hex) {
        target->split->separator = c;
        return 1;
    }
    target->split->separator = 0;
    ParseStateLog(state, "$%u: bad cmd symb: SEPARATOR=%s", state->line, value);
    return -1;
}

int HError(const char* v, ParseState* state) {
    FS_DESC();
    const char* p = v;
    while (IsBlank(*p)) ++p;
    if (!EqualNoCase(p, "PARSING", 7)) return -1;
    p += 7;
    while (IsBlank(*p)) ++p;
    if (*p != ':') return -1;
    ++p;
    while (IsBlank(*p)) ++p;
    static const struct {
        const char* word;
        int32_t mode;
    } kModes[] = {{"STOP", kFsErrorStop}, {"SKIP", kFsErrorSkip}, {"PAUSE", kFsErrorPause},
                  {"CONTINUE", kFsErrorContinue}};
    for (const auto& m : kModes) {
        size_t n = std::strlen(m.word);
        if (!EqualNoCase(p, m.word, n)) continue;
        const char* rest = p + n;
        while (IsBlank(*rest) || *rest == '\r' || *rest == '\n') ++rest;
        if (*rest != '\0') return -1;
        d->parseErrorMode = m.mode;
        return 1;
    }
    return -1;
}

int HScale(const char* v, ParseState* state) {
    FS_DESC();
    double x = 0.0;
    if (!ReadWholeFinite(v, &x) || !(std::fabs(x) > 2.2250738585072014e-308)) {
        d->scale = 1.0;
        d->flags &= ~kFlagScale;
        return -1;
    }
    d->scale = x;
    d->flags |= kFlagScale;
    return 1;
}

int HZero(const char* v, ParseState* state) {
    FS_DESC();
    double x = 0.0;
    if (!ReadWholeFinite(v, &x) || std::isnan(x)) {
        d->zero = 0.0;
        d->flags &= ~kFlagZero;
        return -1;
    }
    d->zero = x;
    d->flags |= kFlagZero;
    return 1;
}

const uint64_t kAxisScaleFlags[3] = {kFlagScaleX, kFlagScaleY, kFlagScaleZ};
const uint64_t kAxisZeroFlags[3] = {kFlagZeroX, kFlagZeroY, kFlagZeroZ};

int AxisScale(const char* v, ParseState* state, int axis) {
    FS_DESC();
    d->axisScales = d->axis;
    double x = 0.0;
    if (!ReadWholeFinite(v, &x) || !(std::fabs(x) > 2.2250738585072014e-308)) {
        d->axis[axis].scale = 1.0;
        d->flags &= ~kAxisScaleFlags[axis];
        return -1;
    }
    d->axis[axis].scale = x;
    d->flags |= kAxisScaleFlags[axis];
    return 1;
}

int AxisZero(const char* v, ParseState* state, int axis) {
    FS_DESC();
    d->axisScales = d->axis;
    double x = 0.0;
    if (!ReadWholeFinite(v, &x) || std::isnan(x)) {
        d->axis[axis].zero = 0.0;
        d->flags &= ~kAxisZeroFlags[axis];
        return -1;
    }
    d->axis[axis].zero = x;
    d->flags |= kAxisZeroFlags[axis];
    return 1;
}

int HScaleX(const char* v, ParseState* s) { return AxisScale(v, s, 0); }
int HScaleY(const char* v, ParseState* s) { return AxisScale(v, s, 1); }
int HScaleZ(const char* v, ParseState* s) { return AxisScale(v, s, 2); }
int HZeroX(const char* v, ParseState* s) { return AxisZero(v, s, 0); }
int HZeroY(const char* v, ParseState* s) { return AxisZero(v, s, 1); }
int HZeroZ(const char* v, ParseState* s) { return AxisZero(v, s, 2); }

int ValueKey(const char* v, ParseState* state, double ServiceDescription::*field) {
    FS_DESC();
    double x = 0.0;
    if (!ReadWholeFinite(v, &x) || std::isnan(x)) {
        d->*field = 0.0;
        return -1;
    }
    d->*field = x;
    return 1;
}

int HValueT(const char* v, ParseState* s) { return ValueKey(v, s, &ServiceDescription::valueT); }
int HValueX(const char* v, ParseState* s) { return ValueKey(v, s, &ServiceDescription::valueX); }
int HValueY(const char* v, ParseState* s) { return ValueKey(v, s, &ServiceDescription::valueY); }
int HValueZ(const char* v, ParseState* s) { return ValueKey(v, s, &ServiceDescription::valueZ); }
int HValueD(const char* v, ParseState* s) { return ValueKey(v, s, &ServiceDescription::valueD); }
int HValueDX(const char* v, ParseState* s) { return ValueKey(v, s, &ServiceDescription::valueDX); }
int HValueDY(const char* v, ParseState* s) { return ValueKey(v, s, &ServiceDescription::valueDY); }
int HValueDZ(const char* v, ParseState* s) { return ValueKey(v, s, &ServiceDescription::valueDZ); }

// 0, 1, TRUE or FALSE (any case): 1 or 0; -1 for anything else.
int ReadFlagWord(const char* v) {
    const char* p = v;
    while (IsBlank(*p)) ++p;
    const char* end = p;
    while (*end && !IsBlank(*end) && *end != '\r' && *end != '\n') ++end;
    size_t n = static_cast<size_t>(end - p);
    if (n == 1 && (*p == '0' || *p == '1')) return *p - '0';
    if (n == 4 && EqualNoCase(p, "TRUE", 4)) return 1;
    if (n == 5 && EqualNoCase(p, "FALSE", 5)) return 0;
    return -1;
}

int HByteSwap(const char* v, ParseState* state) {
    FS_DESC();
    // Bytes have no order, nor have packed samples, a bit stream, most significant bit
    // first (the "bits" line that gives them back states none): refused, changing nothing.
    if ((d->type & 0x01) ||
        (!(d->type & 0x50) && IsBitPacked(d->bits) && PackedElementType(d->bits) == (d->type & 0x2F))) {
        Harmless(state);
        return -1;
    }
    int f = ReadFlagWord(v);
    if (f < 0) {
        d->type &= ~0x80u;
        d->flags &= ~kFlagByteOrder;
        return -1;
    }
    if (f)
        d->type |= 0x80;
    else
        d->type &= ~0x80u;
    d->flags |= kFlagByteOrder;
    return 1;
}

int HBitpix(const char* v, ParseState* state) {
    FS_DESC();
    int32_t bitpix = 0;
    if (!ReadWhole32(v, &bitpix) || !ApplyBitpix(d, bitpix)) {
        d->flags &= ~kFlagSampleSize;
        return -1;
    }
    d->flags |= kFlagSampleSize;
    return 1;
}

int HUnsigned(const char* v, ParseState* state) {
    FS_DESC();
    if (d->type & 0x50) {
        Harmless(state);  // reals have no unsigned form
        return -1;
    }
    int f = ReadFlagWord(v);
    if (f < 0) {
        d->type &= ~0x100u;
        d->flags &= ~kFlagSign;
        return -1;
    }
    if (f)
        d->type |= 0x100;
    else
        d->type &= ~0x100u;
    d->flags |= kFlagSign;
    return 1;
}

// BLANK: an integer (the stored value of missing samples); refused for real types.
int HBlank(const char* v, ParseState* state) {
    FS_DESC();
    const char* p = v;
    while (IsBlank(*p)) ++p;
    errno = 0;
    char* end = nullptr;
    const long long b = std::strtoll(p, &end, 10);
    while (end != nullptr && (IsBlank(*end) || *end == '\r' || *end == '\n')) ++end;
    if (end == p || errno != 0 || *end != '\0' || (d->type & 0x50)) {
        if (d->type & 0x50) Why(state, "is for integer samples, and these are reals");
        d->blank = 0;
        d->flags &= ~kFlagBlank;
        return -1;
    }
    d->blank = b;
    d->flags |= kFlagBlank;
    return 1;
}

// Why a DATATYPES word cannot be taken, or null. The written description states a type
// by its sample size, byte order and sign alone ("bits", "byteswap", "unsigned"): a word
// that says more, or says two sizes at once, would be read back as another type after
// the next rewrite, so it is refused here rather than changed there.
const char* DataTypesFault(long long t) {
    if (t < 0 || t > static_cast<long long>(UINT32_MAX)) return "not a type word";
    const uint32_t type = static_cast<uint32_t>(t);
    const uint32_t sizes = type & 0x7Fu;
    if (sizes == 0) return "no sample size";
    if ((sizes & (sizes - 1)) != 0) return "more than one sample size";
    if (type & ~0x1FFu) return "bits beyond the size, byte order and sign";
    return nullptr;
}

int HDataTypes(const char* v, ParseState* state) {
    FS_DESC();
    int64_t t = 0;
    if (!ReadWhole(v, &t)) return -1;
    uint32_t type = static_cast<uint32_t>(t);  // strtol's 32-bit word
    if (t == 0) {
        d->type = 0;
        d->bits = 0;
        d->flags &= ~(kFlagSampleSize | kFlagByteOrder | kFlagSign);
        return -1;
    }
    if (const char* fault = DataTypesFault(t)) {
        // The type stays as the lines before gave it.
        ParseStateLog(state, "$%u: DATATYPES=%lld refused: %s", state->line, static_cast<long long>(t), fault);
        Why(state, std::string("is refused: ") + fault);
        return -1;
    }
    d->type = type;
    NormaliseFsType(d);
    d->flags |= kFlagSampleSize | kFlagByteOrder | kFlagSign;
    return 1;
}

#undef FS_DESC

// ---- the tables -----------------------------------------------------------------------------

KeywordName nComment[] = {{"COMMENT", 0}, {nullptr, 0}};
KeywordName nChannels[] = {{"CHANNELS", 0}, {"NVALUE", 0}, {nullptr, 0}};
KeywordName nChannelOut[] = {{"NCHANNEL_OUT", 0}, {"NVALUE_OUT", 0}, {nullptr, 0}};
KeywordName nConvSpec[] = {{"CONVSPEC_FLAG", 0}, {"NVALUE_FLAG", 0}, {nullptr, 0}};
KeywordName nNaxis[] = {{"NAXIS", 0}, {nullptr, 0}};
KeywordName nFramesMax[] = {{"FRAMES_MAX", 0}, {nullptr, 0}};
KeywordName nFrames[] = {{"FRAMES", 0}, {nullptr, 0}};
KeywordName nSections[] = {{"SECTIONS", 0}, {nullptr, 0}};
KeywordName nFrameStep[] = {{"FRAMESTEP", 0}, {nullptr, 0}};
KeywordName nFps[] = {{"FPS", 0}, {nullptr, 0}};
KeywordName nSize[] = {{"SIZE", 0}, {"SIZEV", 0}, {"COUNT", 0}, {nullptr, 0}};
KeywordName nBegin[] = {{"BEGINPOS", 0}, {"BEGIN", 0}, {nullptr, 0}};
KeywordName nEnd[] = {{"ENDPOS", 0}, {"END", 0}, {nullptr, 0}};
KeywordName nSizeX[] = {{"SIZEX", 0}, {"NAXIS1", 0}, {nullptr, 0}};
KeywordName nSizeY[] = {{"SIZEY", 0}, {"NAXIS2", 0}, {nullptr, 0}};
KeywordName nSizeZ[] = {{"SIZEZ", 0}, {"NAXIS3", 0}, {nullptr, 0}};
KeywordName nCrop[] = {{"CropBoundBox", 0}, {"CropBBox", 0}, {nullptr, 0}};
KeywordName nMinMax[] = {{"MINMAX", 0}, {nullptr, 0}};
KeywordName nSplit[] = {{"SPLIT", 0}, {nullptr, 0}};
KeywordName nSeparator[] = {{"SEPARATOR", 0}, {nullptr, 0}};
KeywordName nError[] = {{"ERROR", 0}, {"ERR", 0}, {nullptr, 0}};
KeywordName nScale[] = {{"BSCALE", 0}, {"BSCALEV", 0}, {nullptr, 0}};
KeywordName nScaleX[] = {{"BSCALEX", 0}, {"BSCALENAXIZ1", 0}, {nullptr, 0}};
KeywordName nScaleY[] = {{"BSCALEY", 0}, {"BSCALENAXIZ2", 0}, {nullptr, 0}};
KeywordName nScaleZ[] = {{"BSCALEZ", 0}, {"BSCALENAXIZ3", 0}, {nullptr, 0}};
KeywordName nZero[] = {{"BZERO", 0}, {"BZEROV", 0}, {nullptr, 0}};
KeywordName nZeroX[] = {{"BZEROX", 0}, {"BZERONAXIZ1", 0}, {nullptr, 0}};
KeywordName nZeroY[] = {{"BZEROY", 0}, {"BZERONAXIZ2", 0}, {nullptr, 0}};
KeywordName nZeroZ[] = {{"BZEROZ", 0}, {"BZERONAXIZ3", 0}, {nullptr, 0}};
KeywordName nValueT[] = {{"VALUET", 0}, {"VALUEV", 0}, {nullptr, 0}};
KeywordName nValueX[] = {{"VALUEX", 0}, {"VALUENAXIZ1", 0}, {nullptr, 0}};
KeywordName nValueY[] = {{"VALUEY", 0}, {"VALUENAXIZ2", 0}, {nullptr, 0}};
KeywordName nValueZ[] = {{"VALUEZ", 0}, {"VALUENAXIZ3", 0}, {nullptr, 0}};
KeywordName nValueD[] = {{"VALUED", 0}, {"VALUEDV", 0}, {nullptr, 0}};
KeywordName nValueDX[] = {{"VALUEDX", 0}, {"VALUEDNAXIZ1", 0}, {nullptr, 0}};
KeywordName nValueDY[] = {{"VALUEDY", 0}, {"VALUEDNAXIZ2", 0}, {nullptr, 0}};
KeywordName nValueDZ[] = {{"VALUEDZ", 0}, {"VALUEDNAXIZ3", 0}, {nullptr, 0}};
KeywordName nByteSwap[] = {{"BYTESWAP", 0}, {"BSWAP", 0}, {nullptr, 0}};
KeywordName nBitpix[] = {{"BITPIX", 0}, {"BITS", 0}, {nullptr, 0}};
KeywordName nUnsigned[] = {{"UNSIG", 0}, {"UNSIGN", 0}, {"UNSIGNED", 0}, {nullptr, 0}};
KeywordName nDataTypes[] = {{"DATATYPES", 0}, {"TYPES", 0}, {nullptr, 0}};
KeywordName nBlank[] = {{"BLANK", 0}, {nullptr, 0}};

KeywordDescriptor kComment{nComment, &HIgnore};
KeywordDescriptor kChannels{nChannels, &HChannels};
KeywordDescriptor kChannelOutKey{nChannelOut, &HChannelOut};
KeywordDescriptor kConvSpec{nConvSpec, &HConvSpec};
KeywordDescriptor kNaxis{nNaxis, &HNaxis};
KeywordDescriptor kFramesMax{nFramesMax, &HFramesMax};
KeywordDescriptor kFrames{nFrames, &HFrames};
KeywordDescriptor kSections{nSections, &HSections};
KeywordDescriptor kFrameStep{nFrameStep, &HFrameStep};
KeywordDescriptor kFps{nFps, &HFps};
KeywordDescriptor kSizeKey{nSize, &HSize};
KeywordDescriptor kBegin{nBegin, &HBegin};
KeywordDescriptor kEnd{nEnd, &HEnd};
KeywordDescriptor kSizeXKey{nSizeX, &HSizeX};
KeywordDescriptor kSizeYKey{nSizeY, &HSizeY};
KeywordDescriptor kSizeZKey{nSizeZ, &HSizeZ};
KeywordDescriptor kCrop{nCrop, &HCropBox};
KeywordDescriptor kMinMax{nMinMax, &HMinMax};
KeywordDescriptor kSplit{nSplit, &HSplit};
KeywordDescriptor kSeparator{nSeparator, &HSeparator};
KeywordDescriptor kError{nError, &HError};
KeywordDescriptor kScaleKey{nScale, &HScale};
KeywordDescriptor kScaleXKey{nScaleX, &HScaleX};
KeywordDescriptor kScaleYKey{nScaleY, &HScaleY};
KeywordDescriptor kScaleZKey{nScaleZ, &HScaleZ};
KeywordDescriptor kZeroKey{nZero, &HZero};
KeywordDescriptor kZeroXKey{nZeroX, &HZeroX};
KeywordDescriptor kZeroYKey{nZeroY, &HZeroY};
KeywordDescriptor kZeroZKey{nZeroZ, &HZeroZ};
KeywordDescriptor kValueT{nValueT, &HValueT};
KeywordDescriptor kValueX{nValueX, &HValueX};
KeywordDescriptor kValueY{nValueY, &HValueY};
KeywordDescriptor kValueZ{nValueZ, &HValueZ};
KeywordDescriptor kValueD{nValueD, &HValueD};
KeywordDescriptor kValueDX{nValueDX, &HValueDX};
KeywordDescriptor kValueDY{nValueDY, &HValueDY};
KeywordDescriptor kValueDZ{nValueDZ, &HValueDZ};
KeywordDescriptor kByteSwap{nByteSwap, &HByteSwap};
KeywordDescriptor kBitpix{nBitpix, &HBitpix};
KeywordDescriptor kUnsigned{nUnsigned, &HUnsigned};
KeywordDescriptor kDataTypes{nDataTypes, &HDataTypes};
KeywordDescriptor kBlankKey{nBlank, &HBlank};

KeywordDescriptor* const kFullKeys[] = {
    &kComment,  &kChannels,  &kChannelOutKey, &kConvSpec,  &kNaxis,    &kFramesMax, &kFrames,
    &kSections, &kFrameStep, &kFps,           &kSizeKey,   &kBegin,    &kEnd,       &kSizeXKey,
    &kSizeYKey, &kSizeZKey,  &kCrop,          &kMinMax,    &kSplit,    &kSeparator, &kError,
    &kScaleKey, &kScaleXKey, &kScaleYKey,     &kScaleZKey, &kZeroKey,  &kZeroXKey,  &kZeroYKey,
    &kZeroZKey, &kValueT,    &kValueX,        &kValueY,    &kValueZ,   &kValueD,    &kValueDX,
    &kValueDY,  &kValueDZ,   &kByteSwap,      &kBitpix,    &kUnsigned, &kDataTypes, &kBlankKey,
    nullptr,
};
static_assert(sizeof(kFullKeys) / sizeof(kFullKeys[0]) == 43, "42 keys");

KeywordDescriptor* const kTableKeys[] = {
    &kComment, &kFramesMax, &kFrames,  &kSections, &kSizeKey, &kBegin,   &kEnd,     &kSizeXKey,
    &kSizeYKey, &kSizeZKey, &kCrop,    &kSplit,    &kSeparator, &kError, &kValueT,  &kValueX,
    &kValueY,  &kValueZ,    &kValueD,  &kValueDX,  &kValueDY, &kValueDZ, &kByteSwap, nullptr,
};
static_assert(sizeof(kTableKeys) / sizeof(kTableKeys[0]) == 24, "23 keys");

KeywordDescriptor* const kShortKeys[] = {
    &kComment, &kSplit,   &kSeparator, &kError,   &kValueT,   &kValueX,   &kValueY,
    &kValueZ,  &kValueD,  &kValueDX,   &kValueDY, &kValueDZ,  &kByteSwap, nullptr,
};
static_assert(sizeof(kShortKeys) / sizeof(kShortKeys[0]) == 14, "13 keys");

// Built on first use, so that no other static object depends on the order of initialisation.
KeywordTable& FullTable() {
    static KeywordTable table(kFullKeys);
    return table;
}
KeywordTable& TextTable() {
    static KeywordTable table(kTableKeys);
    return table;
}
KeywordTable& ShortTable() {
    static KeywordTable table(kShortKeys);
    return table;
}

}  // namespace

bool FsKeywordTablesReady() {
    return FullTable().Prepared() && TextTable().Prepared() && ShortTable().Prepared();
}

bool SelectFsKeywordTable(ParseState* state, FsKeyTarget* target, int kind) {
    if (state == nullptr || target == nullptr) return false;
    KeywordTable& table = kind == 1 ? FullTable() : (kind == 2 ? TextTable() : ShortTable());
    if (!table.Prepared()) return false;
    state->table = &table;
    state->context = target;
    return true;
}

bool SelectFsKeywordTableFull(ParseState* state, FsKeyTarget* target) {
    return SelectFsKeywordTable(state, target, 1);
}

int DispatchFsKey(ParseState* state) {
    if (state == nullptr || state->key == nullptr) return 0;
    if (state->keyLength == 4 && EqualNoCase(state->key, "COBJ", 4)) {
        ServiceDescription* d = DescOf(state);
        if (d == nullptr) return -1;
        const char* p = state->value;
        if (p == nullptr) {
            p = state->key + state->keyLength;
            while (IsBlank(*p)) ++p;
            if (*p != '=') return -1;
            ++p;
        }
        while (IsBlank(*p)) ++p;
        size_t n = std::strlen(p);
        while (n > 0 && (IsBlank(p[n - 1]) || p[n - 1] == '\r' || p[n - 1] == '\n')) --n;
        if (n == 0 || n > 8) return -1;
        char text[9] = {};
        std::memcpy(text, p, n);
        d->formatTag = MakeFormatTag(text);
        d->active = 1;
        if (state->accepted) *state->accepted = 1;
        return 1;
    }
    return DispatchKeyValue(state);
}

// ---- the user's statements -------------------------------------------------------------------

namespace {

// What a key gives, for the words that say a value of it was not taken.
enum FsKeyKind : uint8_t {
    kKindNone, kKindWidth, kKindHeight, kKindDepth, kKindBegin, kKindEnd, kKindCrop, kKindRange,
    kKindScale, kKindZero, kKindAxisScale, kKindNumber, kKindByteOrder, kKindType, kKindSign,
    kKindBlank, kKindChannels, kKindChannelOut, kKindChannelMode, kKindAxes, kKindFrames,
    kKindSections, kKindFrameStep, kKindFps, kKindCount, kKindError, kKindTableOnly, kKindUnknown, kKindOther,
};

// The keys whose values are read together: a later one may undo or depend on an earlier
// one (FRAMES sets what FRAMES_MAX leaves, BYTESWAP is no key of bytes, ENDPOS must follow
// BEGINPOS). kGroupSizes: the keys that speak of all three sizes.
enum FsKeyGroup : uint8_t {
    kGroupNone, kGroupSizeX, kGroupSizeY, kGroupSizeZ, kGroupPositions, kGroupCrop, kGroupRange, kGroupScale,
    kGroupZero, kGroupType, kGroupChannels, kGroupFrames, kGroupSections, kGroupStep, kGroupFps, kGroupTag,
    kGroupKind, kGroupSizes,
};

struct FsKeyInfo {
    const KeywordDescriptor* key;  // null for the keys outside the table
    const char* name;              // their name then
    bool written;                  // a rewrite writes the key
    uint8_t kind;
    uint8_t group;
};

const FsKeyInfo kKeyInfo[] = {
    {&kComment, nullptr, false, kKindNone, kGroupNone},
    {&kChannels, nullptr, true, kKindChannels, kGroupChannels},
    {&kChannelOutKey, nullptr, true, kKindChannelOut, kGroupChannels},
    {&kConvSpec, nullptr, true, kKindChannelMode, kGroupChannels},
    {&kNaxis, nullptr, false, kKindAxes, kGroupSizes},
    {&kFramesMax, nullptr, true, kKindFrames, kGroupFrames},
    {&kFrames, nullptr, true, kKindFrames, kGroupFrames},
    {&kSections, nullptr, true, kKindSections, kGroupSections},
    {&kFrameStep, nullptr, true, kKindFrameStep, kGroupStep},
    {&kFps, nullptr, true, kKindFps, kGroupFps},
    {&kSizeKey, nullptr, false, kKindCount, kGroupSizes},
    {&kBegin, nullptr, true, kKindBegin, kGroupPositions},
    {&kEnd, nullptr, true, kKindEnd, kGroupPositions},
    {&kSizeXKey, nullptr, true, kKindWidth, kGroupSizeX},
    {&kSizeYKey, nullptr, true, kKindHeight, kGroupSizeY},
    {&kSizeZKey, nullptr, true, kKindDepth, kGroupSizeZ},
    {&kCrop, nullptr, true, kKindCrop, kGroupCrop},
    {&kMinMax, nullptr, true, kKindRange, kGroupRange},
    {&kSplit, nullptr, false, kKindTableOnly, kGroupNone},
    {&kSeparator, nullptr, false, kKindTableOnly, kGroupNone},
    {&kError, nullptr, false, kKindError, kGroupNone},
    {&kScaleKey, nullptr, true, kKindScale, kGroupScale},
    {&kScaleXKey, nullptr, false, kKindAxisScale, kGroupNone},
    {&kScaleYKey, nullptr, false, kKindAxisScale, kGroupNone},
    {&kScaleZKey, nullptr, false, kKindAxisScale, kGroupNone},
    {&kZeroKey, nullptr, true, kKindZero, kGroupZero},
    {&kZeroXKey, nullptr, false, kKindNumber, kGroupNone},
    {&kZeroYKey, nullptr, false, kKindNumber, kGroupNone},
    {&kZeroZKey, nullptr, false, kKindNumber, kGroupNone},
    {&kValueT, nullptr, false, kKindNumber, kGroupNone},
    {&kValueX, nullptr, false, kKindNumber, kGroupNone},
    {&kValueY, nullptr, false, kKindNumber, kGroupNone},
    {&kValueZ, nullptr, false, kKindNumber, kGroupNone},
    {&kValueD, nullptr, false, kKindNumber, kGroupNone},
    {&kValueDX, nullptr, false, kKindNumber, kGroupNone},
    {&kValueDY, nullptr, false, kKindNumber, kGroupNone},
    {&kValueDZ, nullptr, false, kKindNumber, kGroupNone},
    {&kByteSwap, nullptr, true, kKindByteOrder, kGroupType},
    {&kBitpix, nullptr, true, kKindType, kGroupType},
    {&kUnsigned, nullptr, true, kKindSign, kGroupType},
    {&kDataTypes, nullptr, false, kKindType, kGroupType},
    {&kBlankKey, nullptr, true, kKindBlank, kGroupType},
    // Keys a rewrite writes that no handler reads: the format and the data's kind.
    {nullptr, "COBJ", true, kKindNone, kGroupTag},
    {nullptr, "SRC", true, kKindNone, kGroupKind},
};
static_assert(sizeof(kKeyInfo) / sizeof(kKeyInfo[0]) == 44, "every key of the full table and two more");

const FsKeyInfo* FindKeyInfo(const std::string& key) {
    for (const FsKeyInfo& info : kKeyInfo) {
        if (info.key == nullptr) {
            if (key.size() == std::strlen(info.name) && EqualNoCase(key.data(), info.name, key.size())) return &info;
            continue;
        }
        for (const KeywordName* n = info.key->names; n->name != nullptr; ++n)
            if (key.size() == std::strlen(n->name) && EqualNoCase(key.data(), n->name, key.size())) return &info;
    }
    return nullptr;
}

// What a value of the kind must be, after "KEY=value ".
const char* KindFault(uint8_t kind) {
    switch (kind) {
        case kKindWidth: return "is no width (a whole number above 0)";
        case kKindHeight: return "is no height (a whole number above 0)";
        case kKindDepth: return "is no depth (a whole number above 0)";
        case kKindBegin: return "is no byte position (a whole number from 0)";
        case kKindEnd: return "is no byte position (a whole number above 0)";
        case kKindCrop: return "is no crop box (x, width[, y, height[, z, depth]] in whole numbers from 0)";
        case kKindRange: return "is no range (two numbers, the lower first)";
        case kKindScale:
        case kKindAxisScale: return "is no scale (a number other than 0)";
        case kKindZero:
        case kKindNumber: return "is no number";
        case kKindByteOrder:
        case kKindSign: return "is none of 0, 1, TRUE and FALSE";
        case kKindType: return "is no sample type (8, 16, 24, 32 or 64, -32 or -64, or 1 to 31 for packed samples)";
        case kKindBlank: return "is no whole number";
        case kKindChannels: return "is no channel count (1 to 16384)";
        case kKindChannelOut: return "is no channel (a whole number above 0)";
        case kKindChannelMode: return "is no channel mode (-3 to 1)";
        case kKindAxes: return "is no axis count (1, 2 or 3)";
        case kKindFrames: return "is no frame count (a whole number above 0)";
        case kKindSections: return "is no section count (a whole number above 0)";
        case kKindFrameStep: return "is no frame step (a whole number other than 0)";
        case kKindFps: return "is no frame rate (a number from 0)";
        case kKindCount: return "is no sample count (a whole number above 0)";
        case kKindError: return "is none of PARSING:STOP, PARSING:SKIP, PARSING:PAUSE and PARSING:CONTINUE";
        case kKindTableOnly: return "is read in a text table, not in a description file";
        case kKindUnknown: return "is no key of a description";
        case kKindOther: return "is no KEY=value statement";
        default: return "is not read";
    }
}

// The value of the statement the state holds, as written (without blanks around it).
std::string StatementValue(const ParseState* state) {
    const char* p = state->key + state->keyLength;
    while (IsBlank(*p)) ++p;
    if (*p == '=') ++p;
    while (IsBlank(*p)) ++p;
    size_t n = std::strlen(p);
    while (n > 0 && (IsBlank(p[n - 1]) || p[n - 1] == '\r' || p[n - 1] == '\n')) --n;
    return std::string(p, n);
}

// "16-bit signed integers", "32-bit reals", "12-bit packed unsigned integers".
std::string SampleWords(uint32_t type, uint32_t bits) {
    if (bits == 0) bits = SampleBytes(type) * 8;
    if (type & 0x50) return FormatString("%u-bit reals", bits);
    return FormatString("%u-bit %s%s integers", bits, IsBitPacked(bits) ? "packed " : "",
                        (type & 0x100) ? "unsigned" : "signed");
}

// "64 x 32", "64 x 32 x 4".
std::string SizeWords(const DataSetInfo& info) {
    std::string text = FormatString("%I64d x %I64d", static_cast<long long>(info.sizeX), static_cast<long long>(info.sizeY));
    if (info.sizeZ > 1) text += FormatString(" x %I64d", static_cast<long long>(info.sizeZ));
    return text;
}

// The sizes, with ", 5 frames" when more than one are read (those to use, when fewer than the
// data hold are).
std::string ShapeWords(const DataSetInfo& info) {
    std::string text = SizeWords(info);
    const uint32_t total = info.TotalFrames();
    const uint32_t frames = info.framesToUse > 0 && info.framesToUse < total ? info.framesToUse : total;
    if (frames > 1) text += FormatString(", %u frames", frames);
    return text;
}

// What the data are read with in place of a value of the kind.
std::string KindInstead(uint8_t kind, const ServiceDescription& d, const DataSetInfo& info) {
    switch (kind) {
        case kKindWidth:
        case kKindHeight:
        case kKindDepth:
        case kKindAxes:
        case kKindCount:
        case kKindFrames: return "read as " + ShapeWords(info);
        case kKindBegin:
            return FormatString("the data are read from byte %I64d", static_cast<long long>(info.dataBegin));
        case kKindEnd: return FormatString("the data are read to byte %I64d", static_cast<long long>(info.dataEnd));
        case kKindCrop:
            return (d.flags & kFlagCropBox) ? "the crop box of another line is read" : "the whole picture is read";
        case kKindRange: return (d.flags & kFlagValueRange) ? "the range of another line is shown" : "no range is taken from it";
        case kKindScale: return FormatString("the scale is %.17g", info.scale);
        case kKindZero: return FormatString("the zero is %.17g", info.zero);
        case kKindByteOrder:
            if (info.input.type & 0x01) return "the samples are bytes";
            return ((info.input.type & 0x80) != 0) == (std::endian::native == std::endian::little)
                       ? "the samples are read big-endian"
                       : "the samples are read little-endian";
        case kKindType: return "the samples are read as " + SampleWords(info.input.type, info.input.bits);
        case kKindSign:
            if (info.input.type & 0x50) return "the samples are reals";
            if (info.signTestPending && TheDataSetServices().detectUnsignedInt)
                return "the data are tested for whether they are signed";
            return (info.input.type & 0x100) ? "the samples are read as unsigned" : "the samples are read as signed";
        case kKindBlank: return info.hasBlank ? FormatString("BLANK is %I64d", static_cast<long long>(info.blank))
                                              : "no sample is taken as missing";
        case kKindChannels:
            return FormatString("read as %u channel%s a pixel", info.input.channels, info.input.channels == 1 ? "" : "s");
        case kKindChannelOut: return FormatString("channel %u is shown", info.selectedChannel);
        case kKindChannelMode: return FormatString("the channel mode is %d", static_cast<int>(info.channelMode));
        case kKindSections:
            return FormatString("read as %u section%s a frame", info.sections, info.sections == 1 ? "" : "s");
        case kKindFrameStep: return FormatString("the frame step is %d", static_cast<int>(info.frameStep));
        case kKindFps: return FormatString("the frame rate is %g", info.frameRate);
        default: return "not read";
    }
}

}  // namespace

bool DispatchFsStatement(ParseState* state) {
    FsKeyTarget* target = TargetOf(state);
    ServiceDescription* d = target != nullptr ? target->description : nullptr;
    if (d == nullptr || state->key == nullptr) return DispatchFsKey(state) > 0;
    target->why.clear();
    target->harmless = false;
    const std::string key(state->key, state->keyLength);
    std::string value = StatementValue(state);
    const FsKeyInfo* info = FindKeyInfo(key);
    // A value not taken changes nothing of what the lines before it gave (a handler that
    // refuses resets its field): what they gave is kept aside without the lists of lines.
    std::vector<FsUserLine> lines;
    std::vector<FsUnread> unread;
    lines.swap(d->userLines);
    unread.swap(d->unread);
    ServiceDescriptionFields before = *d;
    lines.swap(d->userLines);
    unread.swap(d->unread);
    const int result = DispatchFsKey(state);
    // (The keys no handler reads, the format and the data's kind, are the program's.)
    const bool taken = result > 0 || (info != nullptr && info->key == nullptr);
    const uint8_t kind = info == nullptr ? static_cast<uint8_t>(kKindUnknown) : info->kind;
    std::string stands;
    if (!taken) {
        before.userLines.swap(d->userLines);
        before.unread.swap(d->unread);
        static_cast<ServiceDescriptionFields&>(*d) = std::move(before);
        d->active = 1;
        // The line before it of the same key that stands is named with it.
        for (auto u = d->userLines.rbegin(); info != nullptr && kind != kKindNone && u != d->userLines.rend(); ++u) {
            if (u->key.empty() || !u->taken || FindKeyInfo(u->key) != info) continue;
            stands = u->key + "=" + u->value;
            break;
        }
    }
    if (taken && info != nullptr && info->key != nullptr && kind != kKindNone) {
        // A key given again: the later line is read, and the earlier one said as not read.
        for (auto u = d->userLines.rbegin(); u != d->userLines.rend(); ++u) {
            if (u->key.empty() || !u->taken || FindKeyInfo(u->key) != info) continue;
            d->unread.push_back(FsUnread{u->key, u->value, kind, "is given again below as " + key + "=" + value});
            break;
        }
    }
    d->userLines.push_back(FsUserLine{key, value, taken, std::string()});
    if (!taken && !target->harmless && kind != kKindNone)
        d->unread.push_back(FsUnread{key, std::move(value), kind, std::move(target->why), std::move(stands)});
    target->why.clear();
    return taken;
}

bool FsUserWroteKey(const ServiceDescription* d, const char* key) {
    const FsKeyInfo* info = d != nullptr && key != nullptr ? FindKeyInfo(key) : nullptr;
    if (info == nullptr) return false;
    for (const FsUserLine& u : d->userLines)
        if (!u.key.empty() && FindKeyInfo(u.key) == info) return true;
    return false;
}

void FsKeepUserLines(ServiceDescription* d, const char* key) {
    const FsKeyInfo* info = d != nullptr && key != nullptr ? FindKeyInfo(key) : nullptr;
    if (info == nullptr) return;
    for (FsUserLine& u : d->userLines)
        if (!u.key.empty() && FindKeyInfo(u.key) == info) u.taken = false;
}

std::vector<std::string> FsUnreadNotes(const ServiceDescription& d, const DataSetInfo& info) {
    std::vector<std::string> notes;
    const std::string file = "'" + d.readFrom + "': ";
    for (const FsUnread& u : d.unread) {
        std::string statement = u.kind == kKindOther ? "\"" + u.key + "\" " + KindFault(u.kind)
                                : u.value.empty()       ? u.key + " has no value"
                                                        : u.key + "=" + u.value + " " + (u.why.empty() ? KindFault(u.kind) : u.why);
        if (!u.stands.empty()) statement += ", and " + u.stands + " above stands";
        notes.push_back(file + statement + ": " + KindInstead(u.kind, d, info));
    }
    // A crop box that reaches past the data is read as far as the data go: said with what is read.
    if (d.flags & kFlagCropBox) {
        const int64_t size[3] = {info.sizeX, info.sizeY, info.sizeZ};
        const int64_t off[3] = {d.cropX, d.cropY, d.cropZ}, len[3] = {d.cropSizeX, d.cropSizeY, d.cropSizeZ};
        const int64_t gotOff[3] = {info.cropX, info.cropY, info.cropZ};
        const int64_t gotLen[3] = {info.cropSizeX, info.cropSizeY, info.cropSizeZ};
        bool differs = false;
        for (int i = 0; i < 3; ++i)
            differs = differs || gotOff[i] != off[i] || gotLen[i] != (len[i] > 0 ? len[i] : size[i] - off[i]);
        std::string written;
        for (const FsUserLine& line : d.userLines)
            if (line.taken && FindKeyInfo(line.key) != nullptr && FindKeyInfo(line.key)->kind == kKindCrop)
                written = line.key + "=" + line.value;
        if (differs && !written.empty()) {
            std::string part = FormatString("%I64d x %I64d from column %I64d, row %I64d", static_cast<long long>(gotLen[0]),
                                            static_cast<long long>(gotLen[1]), static_cast<long long>(gotOff[0]),
                                            static_cast<long long>(gotOff[1]));
            if (size[2] > 1)
                part = FormatString("%I64d x %I64d x %I64d from column %I64d, row %I64d, plane %I64d",
                                    static_cast<long long>(gotLen[0]), static_cast<long long>(gotLen[1]),
                                    static_cast<long long>(gotLen[2]), static_cast<long long>(gotOff[0]),
                                    static_cast<long long>(gotOff[1]), static_cast<long long>(gotOff[2]));
            notes.push_back(file + written + " reaches beyond the " + SizeWords(info) + " picture: the part read is " +
                            part);
        }
    }
    return notes;
}

void FsKeepForTable(ServiceDescription* d, std::vector<FsUserLine>* tableLines, std::vector<FsUnread>* tableUnread,
                    const std::string& tableName, bool binaryRecords) {
    if (d == nullptr || tableLines == nullptr || tableUnread == nullptr) return;
    auto infoOf = [](const FsUserLine& u) { return u.key.empty() ? nullptr : FindKeyInfo(u.key); };
    // A key of the table is read over the same key of its .fs.
    for (FsUserLine& f : d->userLines) {
        const FsKeyInfo* info = infoOf(f);
        if (!f.taken || info == nullptr || info->key == nullptr || info->kind == kKindNone) continue;
        for (auto t = tableLines->rbegin(); t != tableLines->rend(); ++t) {
            if (!t->taken || infoOf(*t) != info) continue;
            f.taken = false;
            d->unread.push_back(
                FsUnread{f.key, f.value, info->kind, "is given again in '" + tableName + "' as " + t->key + "=" + t->value});
            break;
        }
    }
    // The line in effect of a kind: the table's last, else its .fs's last.
    auto name = [&](uint8_t kind, const char* why, uint8_t instead) {
        for (std::vector<FsUserLine>* lines : {tableLines, &d->userLines})
            for (auto u = lines->rbegin(); u != lines->rend(); ++u) {
                const FsKeyInfo* info = infoOf(*u);
                if (!u->taken || info == nullptr || info->kind != kind) continue;
                u->taken = false;
                (lines == tableLines ? *tableUnread : d->unread).push_back(FsUnread{u->key, u->value, instead, why});
                return;
            }
    };
    const char* raw = "is of raw samples, not of a table's numbers";
    const uint32_t t = d->type;
    if ((d->flags & kFlagSampleSize) && (t & 0x7F) != 0x40) name(kKindType, raw, kKindType);
    if ((d->flags & kFlagSign) && (t & 0x100) && !(t & 0x50)) name(kKindSign, raw, kKindType);
    if ((d->flags & kFlagByteOrder) && (t & 0x80) && !binaryRecords)
        name(kKindByteOrder, "orders the bytes of binary records ('#data NAME rb'), and the table reads none", kKindNone);
    if (d->flags & kFlagBlank) name(kKindBlank, "is for integer samples, and these are reals", kKindBlank);
    if (d->flags & kFlagBeginPos) name(kKindBegin, "is a byte position of raw data, not of a table's rows", kKindNone);
    if (d->flags & kFlagEndPos) name(kKindEnd, "is a byte position of raw data, not of a table's rows", kKindNone);
    if ((d->flags & kFlagChannelOut) && d->nchannelOut > 1) {
        name(kKindChannelOut, "is beyond the 1 channel of a pixel", kKindChannelOut);
        d->nchannelOut = 1;
    }
    // In their place: what the table reads (its numbers as 64-bit reals, from its rows).
    d->type = d->bits = 0;
    d->blank = d->beginPos = d->endPos = 0;
    d->flags &= ~(kFlagSampleSize | kFlagByteOrder | kFlagSign | kFlagTypeKind | kFlagBlank | kFlagBeginPos | kFlagEndPos);
}

// ---- normalising ---------------------------------------------------------------------------

void NormaliseFsSizes(ServiceDescription* d) {
    int64_t* size[3] = {&d->sizeX, &d->sizeY, &d->sizeZ};
    const uint64_t flag[3] = {kFlagSizeX, kFlagSizeY, kFlagSizeZ};
    if (d->valueCount != 0) {
        for (int i = 0; i < 3; ++i) {
            *size[i] = 1;
            d->flags |= flag[i];
        }
        if (d->naxis < 1 || d->naxis > 3) {
            d->naxis = d->naxis > 3 ? 3 : 1;
            d->flags &= ~kFlagAxes;
        }
        return;
    }
    for (int i = 0; i < 3; ++i) {
        if (*size[i] <= 0) {
            *size[i] = 1;
            d->flags &= ~flag[i];
        }
    }
    if (d->naxis > 3) {
        d->naxis = 3;
        d->flags &= ~kFlagAxes;
    }
    if (d->naxis == 1) {
        for (int i = 1; i < 3; ++i) {
            if (*size[i] != 1) d->flags &= ~flag[i];
            *size[i] = 1;
        }
    } else if (d->naxis == 2) {
        if (d->sizeZ != 1) d->flags &= ~kFlagSizeZ;
        d->sizeZ = 1;
    } else if (d->naxis <= 0) {
        if (d->sizeZ >= 2 || (d->flags & kFlagSizeZ))
            d->naxis = 3;
        else if (d->sizeY >= 2 || (d->flags & kFlagSizeY))
            d->naxis = 2;
        else
            d->naxis = 1;
        d->flags |= kFlagAxes;
        if (d->naxis == 1 && d->sizeX == 1 && !(d->flags & kFlagSizeX)) d->flags &= ~kFlagAxes;
    }
}

namespace {

void PullChannelOut(ServiceDescription* d) {
    if (d->nchannelOut > d->channels && d->channels >= 1 && (d->flags & kFlagChannelOut)) {
        // The user's NCHANNEL_OUT names a channel the pixels do not have: said, with the
        // channel shown instead, and kept as written.
        for (auto u = d->userLines.rbegin(); u != d->userLines.rend(); ++u) {
            const FsKeyInfo* info = u->key.empty() ? nullptr : FindKeyInfo(u->key);
            if (info == nullptr || info->kind != kKindChannelOut) continue;
            if (u->taken)
                d->unread.push_back(FsUnread{u->key, u->value, kKindChannelOut,
                                             FormatString("is beyond the %u channel%s of a pixel", d->channels,
                                                          d->channels == 1 ? "" : "s")});
            u->taken = false;
            break;
        }
    }
    if (d->nchannelOut > d->channels || d->nchannelOut == 0) {
        d->nchannelOut = d->nchannelOut == 0 ? 1 : d->channels;
        d->flags &= ~kFlagChannelOut;
    }
}

}  // namespace

void NormaliseFsCounts(ServiceDescription* d) {
    if (d->channels >= 1 && d->channels <= kMaxChannels) {
        PullChannelOut(d);
    } else if (d->channels > kMaxChannels) {
        d->channels = kMaxChannels;
        if (d->nchannelOut > kMaxChannels) {
            d->nchannelOut = kMaxChannels;
            d->flags &= ~(kFlagChannelOut | kFlagChannels);
        } else if (d->nchannelOut == 0) {
            // As within the range: no channel chosen is the first, which is what the
            // written "Channels=" line gives on the next read.
            d->nchannelOut = 1;
            d->flags &= ~kFlagChannelOut;
        }
    } else {
        d->channels = 1;
        d->flags &= ~kFlagChannels;
        // A channel chosen beyond the first is held to the channels the data are found to
        // have (a header's, or one) once they are known, and said then.
        if (d->nchannelOut <= 1 || !(d->flags & kFlagChannelOut)) {
            d->nchannelOut = 1;
            d->flags &= ~kFlagChannelOut;
        }
    }
    if (d->frames > 0x7FFFFFFFu) d->frames = 0x7FFFFFFFu;
    if (d->framesMax > 0x7FFFFFFFu) d->framesMax = 0x7FFFFFFFu;
    if (d->framesMax == 0) {
        if (d->frames != 0) {
            d->framesMax = d->frames;
        } else {
            d->framesMax = 1;
            d->flags &= ~kFlagFrames;
        }
    }
    if (d->frames == 0) d->frames = d->framesMax;
    if (d->frames > d->framesMax) d->frames = d->framesMax;
    if (std::isnan(d->fps) || d->fps < kFpsMin) d->fps = 0.0;
    if (d->fps > kFpsMax) d->fps = kFpsMax;
}

// ---- validation and fitting ----------------------------------------------------------------

namespace {

constexpr int64_t kMaxSize32 = 0x7FFFFFFF;

int64_t Cap32(uint64_t v) { return v > static_cast<uint64_t>(kMaxSize32) ? kMaxSize32 : static_cast<int64_t>(v); }

// Whole rows of `width` pixels of `channels` samples of `bits` bits in `length` bytes.
// Samples of whole bytes give length / row bytes; packed samples have no padding
// between rows, so their rows are counted in bits.
uint64_t RowsIn(uint64_t length, int64_t width, uint32_t channels, uint32_t bits) {
    if (width <= 0 || channels == 0 || bits == 0) return 0;
    const unsigned __int128 rowBits =
        static_cast<unsigned __int128>(static_cast<uint64_t>(width)) * channels * bits;
    return static_cast<uint64_t>(static_cast<unsigned __int128>(length) * 8 / rowBits);
}

uint64_t CheckedProduct(int64_t a, int64_t b) {
    uint64_t p;
    if (a <= 0 || b <= 0) return 0;
    if (__builtin_mul_overflow(static_cast<uint64_t>(a), static_cast<uint64_t>(b), &p)) return UINT64_MAX;
    return p;
}

// Pixels that `length` bytes hold.
uint64_t PixelsOf(int64_t length, uint32_t channels, uint32_t bits) {
    return length > 0 ? RowsIn(static_cast<uint64_t>(length), 1, channels, bits) : 0;
}

}  // namespace

bool CorrectFsReadData(ServiceDescription* d, int64_t length) {
    if (d == nullptr) return false;
    if (length <= 0) return true;
    const int64_t oldW = d->sizeX, oldH = d->sizeY, oldZ = d->sizeZ;
    const uint32_t oldFramesMax = d->framesMax, oldFrames = d->frames;
    // The channel count stays what the description gives: fewer channels would read every
    // pixel at another stride. Data shorter than the description ask for open as far as
    // their rows, planes, sections or frames go, and that is said (shortUnit).
    const uint32_t channels = d->channels ? d->channels : 1;
    const uint64_t L = static_cast<uint64_t>(length);

    const uint64_t rows = RowsIn(L, d->sizeX, channels, d->bits);
    const uint64_t frameRows = CheckedProduct(d->sizeY, d->sizeZ);
    if (rows == 0) {
        LogPrintf("correct fs read data: %I64d bytes of data hold no row of W=%I64d (Channels=%u, bits=%u)",
                  length, d->sizeX, channels, d->bits);
        // What the reader that refuses the file tells the user.
        const unsigned __int128 rowBits =
            static_cast<unsigned __int128>(static_cast<uint64_t>(std::max<int64_t>(d->sizeX, 0))) * channels * d->bits;
        d->shortUnit = kFsShortRowBytes;
        d->shortHave = L;
        d->shortWant = static_cast<uint64_t>(std::min<unsigned __int128>((rowBits + 7) / 8, UINT64_MAX));
        return false;
    }
    // (The first shortage found is the one said.)
    d->shortUnit = kFsShortNone;
    auto shortOf = [d](uint8_t unit, uint64_t have, uint64_t want) {
        if (d->shortUnit != kFsShortNone) return;
        d->shortUnit = unit;
        d->shortHave = have;
        d->shortWant = want;
    };
    uint64_t rowsPerSection = rows;
    uint32_t sections = d->sections;
    if (sections > 1 && rows / sections < frameRows) {
        // Not one frame in each of the sections: the whole sections there are, or one
        // section cut short (said below with the rows of all the sections asked for).
        const uint64_t whole = frameRows ? rows / frameRows : 0;
        if (whole >= 1) shortOf(kFsShortSections, whole, sections);
        sections = whole >= 1 ? static_cast<uint32_t>(whole) : 1;
    }
    if (sections > 1) rowsPerSection = rows / sections;
    int64_t w = d->sizeX, h = d->sizeY, z = d->sizeZ;
    uint32_t framesMax = d->framesMax;
    if (rowsPerSection < frameRows) {
        framesMax = 1;
        if (d->naxis == 1) {
            w = Cap32(rows);
            h = z = 1;
        } else if (z > 1 && h > 0 && rowsPerSection >= static_cast<uint64_t>(h)) {
            // The width and height stay (a width left to the length is one sample) and the
            // data open as far as they go: the whole planes of that height there are, or the
            // rows there are.
            z = Cap32(rowsPerSection / static_cast<uint64_t>(h));
            shortOf(kFsShortPlanes, static_cast<uint64_t>(z), static_cast<uint64_t>(oldZ));
        } else {
            z = 1;
            h = Cap32(rows);
            shortOf(kFsShortRows, rows, CheckedProduct(static_cast<int64_t>(frameRows), d->sections > 1 ? d->sections : 1));
        }
    } else if (d->flags & kFlagSizeX) {
        uint64_t fit = frameRows ? rowsPerSection / frameRows : 0;
        if (fit < framesMax) {
            shortOf(kFsShortFrames, fit, framesMax);
            framesMax = static_cast<uint32_t>(Cap32(fit));
        }
    } else {
        // The height and depth the user gave stay; the width takes the rest of the pixels
        // (no guessed square or cube is written over what the user wrote), at least one
        // sample in each of the frames the user gave.
        const int64_t givenH = (d->flags & kFlagSizeY) ? std::max<int64_t>(h, 1) : 1;
        const int64_t givenZ = (d->flags & kFlagSizeZ) ? std::max<int64_t>(z, 1) : 1;
        const uint64_t framePixels = CheckedProduct(givenH, givenZ);
        uint64_t p = rowsPerSection;
        if ((d->flags & kFlagFrames) && framesMax > 1) {
            const uint64_t fit = p / framePixels;
            if (fit < framesMax) {
                shortOf(kFsShortFrames, fit, framesMax);
                framesMax = static_cast<uint32_t>(Cap32(fit));
            }
            p /= framesMax;
        }
        w = Cap32(p / framePixels);
        h = givenH;
        z = givenZ;
        if (w == 0) w = 1;
    }
    // SIZE gives the pixels of the data: fewer there are said as well.
    if ((d->flags & kFlagSize) && RowsIn(L, 1, channels, d->bits) < d->size)
        shortOf(channels == 1 ? kFsShortValues : kFsShortPixels, RowsIn(L, 1, channels, d->bits), d->size);
    if (sections != d->sections) {
        LogPrintf("correct fs read data: Sections=%u, new Sections=%u", d->sections, sections);
        d->sections = sections;
    }

    std::string changes;
    auto note = [&](const char* format, int64_t before, int64_t after) {
        changes += ' ';
        changes += FormatString(format, before, after);
    };
    if (w != oldW) {
        note("W=%I64d, new W=%I64d", oldW, w);
        d->sizeX = w;
        d->flags |= kFlagSizeX;
    }
    if (h != oldH) {
        note("H=%I64d, new H=%I64d", oldH, h);
        d->sizeY = h;
        d->flags |= kFlagSizeY;
    }
    if (z != oldZ) {
        note("Z=%I64d, new Z=%I64d", oldZ, z);
        d->sizeZ = z;
        d->flags |= kFlagSizeZ;
    }
    if (framesMax != oldFramesMax) {
        note("FramesMax=%I64d, new FramesMax=%I64d", oldFramesMax, framesMax);
        d->framesMax = framesMax;
        d->flags |= kFlagFrames;
    }
    if (d->frames > d->framesMax) d->frames = d->framesMax;
    if (d->frames != oldFrames) note("Frames=%I64d, new Frames=%I64d", oldFrames, d->frames);
    if (!changes.empty()) LogPrintf("correct fs read data:%s", changes.c_str());
    return true;
}

bool CorrectFsValueList(ServiceDescription* d, int64_t length) {
    if (d == nullptr) return false;
    if (length <= 0) return true;
    const uint32_t oldChannels = d->channels, oldFramesMax = d->framesMax;
    uint64_t pixels = PixelsOf(length, d->channels, d->bits);
    if (pixels == 0) {
        if (d->channels > 1 && !(d->flags & kFlagChannels) && d->mode < 3) {
            d->channels = 1;
            pixels = PixelsOf(length, 1, d->bits);
        }
        if (pixels == 0) {
            d->size = 0;
            return false;
        }
    }
    // A SIZE the data do not hold is read as far as they go, and said.
    d->shortUnit = kFsShortNone;
    if ((d->flags & kFlagSize) && pixels < d->size) {
        d->shortUnit = d->channels > 1 ? kFsShortPixels : kFsShortValues;
        d->shortHave = pixels;
        d->shortWant = d->size;
    }
    if (pixels < d->size || d->size == 0) d->size = pixels;
    if (pixels < d->valueCount) d->valueCount = pixels;
    if (d->sections > 1) {
        uint64_t q = d->valueCount / d->sections;
        if (q == 0) {
            d->sections = 1;
        } else if (q < d->framesMax) {
            d->framesMax = static_cast<uint32_t>(Cap32(q));
        }
    }
    if (d->channels != oldChannels) {
        d->channels = ClampChannels(d->channels);
        PullChannelOut(d);
        d->flags &= ~(kFlagChannels | kFlagChannelOut);
    }
    if (d->framesMax != oldFramesMax) d->flags &= ~kFlagFrames;
    if (d->frames > d->framesMax) d->frames = d->framesMax;
    return true;
}

bool ValidateServiceDescription(ServiceDescription* d, int64_t length) {
    if (d == nullptr) return false;
    if (!d->active) {
        if (d->flags == 0) return true;
        d->active = 1;
    }
    if (std::isnan(d->min) || std::isnan(d->max) || d->max < d->min) {
        d->max = d->min;
        d->flags &= ~kFlagValueRange;
    }
    NormaliseFsSizes(d);
    NormaliseFsCounts(d);
    const uint32_t typeBits = SampleBytes(d->type) * 8;
    if (d->flags & kFlagSampleSize) {
        if (d->bits > typeBits || d->bits == 0) {
            // A stated type without bits takes them from its size, like one without the flag.
            if (d->bits > typeBits) d->flags &= ~kFlagSampleSize;
            d->bits = typeBits;
        }
    } else if (typeBits != 0) {
        d->bits = typeBits;
    } else if (d->bits != 0) {
        int32_t bitpix = static_cast<int32_t>(d->bits);
        if (!ApplyBitpix(d, bitpix)) d->bits = 0;
    }
    if (d->bits == 0) {
        if (d->mode >= 3) {
            d->active = 0;
            return false;
        }
        d->type = (d->type & ~0x7Fu) | 0x02;
        d->channels = ClampChannels(d->channels);
        NormaliseFsType(d);
        d->bits = 16;
        d->flags &= ~kFlagSampleSize;
    }
    return d->valueCount == 0 ? CorrectFsReadData(d, length) : CorrectFsValueList(d, length);
}

bool FsAfterLoadChecks(ServiceDescription* d, int64_t length) {
    if (d == nullptr) return false;
    NormaliseFsSizes(d);
    // A NAXIS the file did not state is derived again once the environment gave sizes.
    const bool naxisGiven = (d->flags & kFlagAxes) != 0;
    const int32_t naxis = naxisGiven ? d->naxis : 0;
    bool changed = false;
    struct {
        const char* name;
        int64_t* size;
        uint64_t flag;
        bool allowed;
    } env[3] = {
        {"SIZX", &d->sizeX, kFlagSizeX, true},
        {"SIZY", &d->sizeY, kFlagSizeY, naxis == 0 || naxis >= 2},
        {"SIZZ", &d->sizeZ, kFlagSizeZ, naxis == 0 || naxis == 3},
    };
    for (auto& e : env) {
        if (!e.allowed || (d->flags & e.flag)) continue;
        const char* text = std::getenv(e.name);
        if (text == nullptr) continue;
        int32_t v = ReadInt32(text);
        if (v > 0) {
            *e.size = v;
            d->flags |= e.flag;
            d->active = 1;
        } else {
            *e.size = 0;
        }
        changed = true;
    }
    if (changed && !naxisGiven) d->naxis = 0;
    ValidateServiceDescription(d, length);
    return d->active || d->flags != 0;
}

bool MergeLayoutIntoDescription(ServiceDescription* d, const FileLayout* l, int64_t length) {
    if (d == nullptr) return false;
    d->active = 1;
    if (l != nullptr && l->flags != 0) {
        if (!(d->flags & kFlagSampleSize)) {
            d->type = l->type;
            d->bits = l->bits;
            if (!(d->flags & kFlagChannels)) d->channels = l->channels;
            d->flags = (d->flags & ~kFlagSampleSize) | (l->flags & kFlagSampleSize);
        }
        if (!(d->type & (kTypeImage | kTypeVector))) d->type |= l->type & kTypeKindBits;
        if (!(d->flags & kFlagChannels)) {
            d->channels = ClampChannels(l->channels);
            PullChannelOut(d);
            d->flags = (d->flags & ~kFlagChannels) | (l->flags & kFlagChannels);
        }
        if (!(d->flags & kFlagFrames)) {
            d->framesMax = l->frames;
            d->flags = (d->flags & ~kFlagFrames) | (l->flags & kFlagFrames);
        }
        // The width and height the header found, where the description has none of its
        // own: the fitting below then checks the picture the file really holds, and never
        // turns a header's image into a line for want of sizes in the description. (A
        // header's depth stays the layout's to fold into frames or channels.)
        const int64_t sizes[2] = {l->sizeX, l->sizeY};
        int64_t* own[2] = {&d->sizeX, &d->sizeY};
        const uint64_t sizeFlag[2] = {kFlagSizeX, kFlagSizeY};
        for (int i = 0; i < 2; ++i) {
            if ((d->flags & sizeFlag[i]) || sizes[i] <= 0) continue;
            *own[i] = sizes[i];
            d->flags |= sizeFlag[i];
        }
        if (d->framesMax == 0) d->framesMax = d->frames;
        if (d->frames == 0 || d->frames > d->framesMax) d->frames = d->framesMax;
    }
    return ValidateServiceDescription(d, length);
}

bool FillLayoutDescription(ServiceDescription* d, FileLayout* l, int64_t length) {
    return MergeLayoutIntoDescription(d, l, length);
}

// ---- range arithmetic ----------------------------------------------------------------------

namespace {

bool IsUnset(double v) { return IsUnsetValue(v); }

double SaturatedProduct(double v, double factor) {
    MulSaturate(&v, factor, 1.0);
    return v;
}

void SwapReversed(double* range, size_t count) {
    if (count >= 2 && !IsUnset(range[0]) && !IsUnset(range[1]) && range[0] > range[1])
        std::swap(range[0], range[1]);
}

}  // namespace

void ScaleRange(double* range, size_t count, double factor) {
    if (range == nullptr) return;
    if (factor == 0.0 || std::isnan(factor)) {
        for (size_t i = 0; i < count; ++i) range[i] = 0.0;
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        if (!IsUnset(range[i])) range[i] = SaturatedProduct(range[i], factor);
    }
    SwapReversed(range, count);
}

void TransformRange(double* range, size_t count, double scale, double zero) {
    if (range == nullptr) return;
    for (size_t i = 0; i < count; ++i) {
        if (IsUnset(range[i])) continue;
        ScaleOffsetSaturate(&range[i], scale, zero);
    }
    SwapReversed(range, count);
}

// ---- describing a data set ------------------------------------------------------------------

void DescribeDataSet(ServiceDescription* d, const DataSetInfo& info, uint32_t maxFrames,
                     const SectionStatistics* stats) {
    if (d == nullptr) return;
    d->active = 1;
    d->cropX = info.cropX;
    d->cropY = info.cropY;
    d->cropZ = info.cropZ;
    d->cropSizeX = info.cropSizeX;
    d->cropSizeY = info.cropSizeY;
    d->cropSizeZ = info.cropSizeZ;
    d->sizeX = info.sizeX;
    d->sizeY = info.sizeY;
    d->sizeZ = info.sizeZ;
    if (d->positionsValid) {
        d->beginPos = info.dataBegin;
        d->endPos = info.dataEnd;
        d->flags |= kFlagBeginPos | kFlagEndPos;
    }
    d->flags |= info.flags & 0x19000F00u;
    d->type = info.input.type;
    d->bits = info.input.bits;
    d->flags |= kFlagSampleSize;
    d->flags &= ~kFlagBlank;
    if (info.hasBlank) {
        d->blank = info.blank;
        d->flags |= kFlagBlank;
    }
    d->channels = ClampChannels(info.input.channels);
    d->convSpec = info.channelMode;
    d->nchannelOut = info.selectedChannel;
    PullChannelOut(d);
    if (info.input.channels != 0) d->flags |= kFlagChannels;
    const uint32_t frames = info.TotalFrames();
    // FRAMES is the frames in use, FRAMES_MAX all the file holds: a description that
    // gives fewer frames to use keeps saying so.
    d->frames = info.framesToUse >= 1 && info.framesToUse < frames ? info.framesToUse : frames;
    d->framesMax = frames > maxFrames ? frames : maxFrames;
    d->flags |= kFlagFrames;
    d->frameStep = info.frameStep;
    d->sections = info.sections;
    d->flags |= kFlagSections;
    const double fps = info.frameRate;
    d->fps = (std::isnan(fps) || fps < kFpsMin) ? 0.0 : (fps > kFpsMax ? kFpsMax : fps);

    const double scale = info.scale, zero = info.zero;
    d->min = d->max = 0.0;
    d->flags &= ~kFlagValueRange;
    if (frames == 1 && info.input.channels <= 1 && stats != nullptr && stats->valid) {
        double mean = stats->mean, spread = stats->deviation;
        if (!IsUnsetValue(mean) && !IsUnsetValue(spread)) {
            // The mean moves with scale and zero; a spread only with the scale's magnitude.
            double m[1] = {mean};
            TransformRange(m, 1, scale, 0.0);
            double s[1] = {spread};
            ScaleRange(s, 1, std::fabs(scale));
            double lo = m[0] + zero - 2.0 * s[0];
            double hi = m[0] + zero + 4.0 * s[0];
            if (std::isfinite(lo) && std::isfinite(hi)) {
                d->min = lo;
                d->max = hi;
                d->flags |= kFlagValueRange;
            }
        }
    }
    d->scale = std::fabs(scale) < 2.2250738585072014e-308 ? 0.0
               : std::fabs(scale - 1.0) < 2.220446049250313e-16 ? 1.0
                                                                 : scale;
    d->zero = (zero > -1e-307 && zero < 1e-307) ? 0.0 : zero;
    // 64-bit integers that the file keeps half their range away are written as it keeps
    // them (the range above is of the values, as read).
    LayoutStatedSignOffset(info, &d->type, &d->zero, &d->blank);
}

void PrepareRewrite(ServiceDescription* d, const DataSetInfo& info) {
    if (d == nullptr) return;
    if (!(d->flags & kFlagFrames)) {
        d->frames = d->framesMax = 0;
        return;
    }
    const uint32_t frames = info.TotalFrames();
    if (d->framesMax < frames) d->framesMax = frames;
    if (d->frames == 0 || d->frames > d->framesMax) d->frames = d->framesMax;
}

const char* FsShortUnitText(uint8_t unit) {
    switch (unit) {
        case kFsShortRows: return "rows";
        case kFsShortPlanes: return "planes";
        case kFsShortFrames: return "frames";
        case kFsShortSections: return "sections";
        case kFsShortValues: return "values";
        case kFsShortPixels: return "pixels";
        default: return "";
    }
}

void KeepStatedKeys(ServiceDescription* d, const DescribedShape& opened, const DescribedShape& now) {
    if (d == nullptr || !d->stated.kept) return;
    const ServiceDescription::Stated& s = d->stated;
    // Only what the fitting made smaller, and only while the program shows it as opened.
    auto keep = [&](uint64_t flag, bool unchanged, auto stated, auto* field) {
        if ((s.flags & flag) && unchanged && stated > *field) {
            *field = stated;
            d->flags |= flag;
        }
    };
    keep(kFlagSizeX, opened.sizeX == now.sizeX, s.sizeX, &d->sizeX);
    keep(kFlagSizeY, opened.sizeY == now.sizeY, s.sizeY, &d->sizeY);
    keep(kFlagSizeZ, opened.sizeZ == now.sizeZ, s.sizeZ, &d->sizeZ);
    keep(kFlagChannels, opened.channels == now.channels, s.channels, &d->channels);
    keep(kFlagSections, opened.sections == now.sections, s.sections, &d->sections);
    if ((s.flags & kFlagFrames) && opened.frames == now.frames) {
        // FRAMES alone counts as FRAMES_MAX too, as the loader takes it.
        const uint32_t statedMax = std::max(s.framesMax, s.frames);
        if (statedMax > d->framesMax) {
            d->framesMax = statedMax;
            d->frames = s.frames != 0 ? s.frames : statedMax;
            d->flags |= kFlagFrames;
        }
    }
}

// ---- writing the keys ------------------------------------------------------------------------

namespace {

struct KeyWriter {
    FILE* stream;
    char prefix;
    bool ok = true;
    void Line(const char* format, ...) {
        va_list args;
        va_start(args, format);
        std::string text = VFormatString(format, args);
        va_end(args);
        if (prefix != '\0') text.insert(text.begin(), prefix);
        if (std::fwrite(text.data(), 1, text.size(), stream) != text.size()) ok = false;
    }
};

// The tag's bytes up to the first zero; empty when one of them is a control character.
std::string TagText(const FormatTag& tag) {
    char bytes[8];
    std::memcpy(bytes, tag.w, 8);
    std::string text;
    for (char c : bytes) {
        if (c == '\0') break;
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 && c != '\t' && c != '\n' && c != '\r') return std::string();
        text += c;
    }
    return text;
}

}  // namespace

int WriteFsKeys(const ServiceDescription* d, FILE* stream, char prefix) {
    if (d == nullptr || stream == nullptr) return -1;
    KeyWriter w{stream, prefix};
    if (d->sizeX > 0) w.Line("SIZEX=%I64d\n", d->sizeX);
    if (d->sizeY > 0) w.Line("SIZEY=%I64d\n", d->sizeY);
    if (d->sizeZ >= 2) w.Line("SIZEZ=%I64d\n", d->sizeZ);
    if (d->positionsValid && d->beginPos != 0 && d->beginPos < d->fileLength)
        w.Line("BeginPos=%I64d\n", d->beginPos);
    if (d->positionsValid && d->endPos != 0 && d->endPos < d->fileLength && d->endPos > d->beginPos)
        w.Line("EndPos=%I64d\n", d->endPos);
    const int64_t off[3] = {d->cropX, d->cropY, d->cropZ};
    const int64_t len[3] = {d->cropSizeX, d->cropSizeY, d->cropSizeZ};
    const int64_t axis[3] = {d->sizeX, d->sizeY, d->sizeZ};
    bool part[3];
    for (int i = 0; i < 3; ++i) part[i] = off[i] > 0 || (len[i] > 0 && len[i] < axis[i]);
    if (part[0] || part[1] || part[2]) {
        std::string text = FormatString("CropBoundBox=%I64d, %I64d", off[0], len[0]);
        if (part[1] || part[2]) text += FormatString(", %I64d, %I64d", off[1], len[1]);
        if (part[2]) text += FormatString(", %I64d, %I64d", off[2], len[2]);
        w.Line("%s\n", text.c_str());
    }
    // Reals that must survive the round trip are written with 17 significant digits.
    if ((d->flags & kFlagValueRange) && d->min < d->max) w.Line("MinMax=%.17g, %.17g\n", d->min, d->max);
    if (d->scale != 1.0) w.Line("bscale=%.17g\n", d->scale);
    // A whole zero as the integer it is (2^63 as 9223372036854775808, as users write it).
    if (d->zero != 0.0 && d->zero == std::floor(d->zero) && std::fabs(d->zero) <= 0x1p64)
        w.Line("bzero=%.0f\n", d->zero);
    else if (d->zero != 0.0)
        w.Line("bzero=%.17g\n", d->zero);
    if (!(d->type & 0x01)) w.Line("byteswap=%d\n", (d->type & 0x80) ? 1 : 0);
    // The container's size is written whenever the type has one: BITPIX knows only those.
    // Packed integers are the exception: their own count reads back as packed samples of
    // that container, the container's size as whole samples of it; so are 24-bit integers
    // read in 32-bit elements.
    uint32_t bytes = SampleBytes(d->type);
    const bool packed =
        !(d->type & 0x50) && IsUnpackedOnRead(d->bits) && PackedElementType(d->bits) == (d->type & 0x2F);
    int bits = packed ? static_cast<int>(d->bits) : bytes ? static_cast<int>(bytes * 8) : static_cast<int>(d->bits);
    if (bits != 0) {
        w.Line("bits=%d\n", (d->type & 0x50) ? -bits : bits);
        if (d->type & 0x2F) w.Line("unsigned=%d\n", (d->type & 0x100) ? 1 : 0);
    }
    if ((d->flags & kFlagBlank) && !(d->type & 0x50)) w.Line("Blank=%I64d\n", d->blank);
    char kind[32];
    if (DataKindText(d->type, kind) > 0) w.Line("src=%s\n", kind);
    std::string tag = TagText(d->formatTag);
    if (!tag.empty()) w.Line("CObj=%s\n", tag.c_str());
    if (d->channels != 0) w.Line("Channels=%u\n", d->channels);
    if (d->channels > 1 && d->nchannelOut >= 1 && d->nchannelOut <= d->channels)
        w.Line("NChannel_Out=%u\n", d->nchannelOut);
    if (d->channels > 1) w.Line("ConvSpec_Flag=%d\n", d->convSpec);
    if (d->framesMax != 0) w.Line("Frames_Max=%u\n", d->framesMax);
    if (d->frames < d->framesMax) w.Line("Frames=%u\n", d->frames);
    if (d->sections > 1) w.Line("Sections=%u\n", d->sections);
    if (d->frameStep != 0) w.Line("FrameStep=%d\n", d->frameStep);
    if (d->fps >= kFpsMin) w.Line("fps=%.17g\n", d->fps);
    return w.ok ? 1 : -1;
}

std::string FsKeysText(const ServiceDescription* d) {
    char* data = nullptr;
    size_t size = 0;
    FILE* memory = open_memstream(&data, &size);
    if (memory == nullptr) return std::string();
    const int written = WriteFsKeys(d, memory, '\0');
    std::fclose(memory);
    std::string text = written > 0 && data != nullptr ? std::string(data, size) : std::string();
    std::free(data);
    return text;
}

namespace {

std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// A line the rewrite writes: as it stood in the file (`raw`), or behind the section's lead.
struct WrittenLine {
    std::string text;
    bool raw = false;
    bool ownLead = false;  // the text begins with the blanks of the user's line it stands for
};

// The user's comments go back where they stood: one that ended a statement's line ends the
// line of that key again, and one on a line of its own stands before the line of the key the
// user wrote after it (at the end when no such line is written). A statement whose line the
// program's took the place of (a key given twice, another key of the same values) keeps its
// comment on the line written for it: the line of its key, else the first of its values.
// The lines written as they stood (`kept`) hold their comments already.
std::vector<WrittenLine> PlaceComments(const ServiceDescription& d, const std::vector<WrittenLine>& lines,
                                       const std::vector<bool>& kept) {
    auto infoOf = [](const std::string& key) { return FindKeyInfo(key); };
    auto sameKey = [&](const std::string& a, const std::string& b) {
        const FsKeyInfo* info = infoOf(a);
        return info != nullptr ? info == infoOf(b) : a.size() == b.size() && EqualNoCase(a.data(), b.data(), a.size());
    };
    auto related = [&](const std::string& user, const std::string& written) {
        const FsKeyInfo *u = infoOf(user), *w = infoOf(written);
        if (u == nullptr || w == nullptr || u->group == kGroupNone) return false;
        return u->group == w->group || (u->group == kGroupSizes && (w->group == kGroupSizeX || w->group == kGroupSizeY ||
                                                                     w->group == kGroupSizeZ));
    };
    std::vector<std::string> keys;
    for (const WrittenLine& line : lines) {
        const size_t from = line.ownLead ? line.text.find_first_not_of(" \t") : 0;
        keys.push_back(line.raw || from == std::string::npos ? std::string()
                                                             : line.text.substr(from, line.text.find('=') - from));
    }
    // The line each statement goes with: the k-th of its key with the k-th line written of it
    // (the last when fewer are written), else the first of its values; -1 for none.
    std::vector<long> at(d.userLines.size(), -1);
    for (size_t i = 0; i < d.userLines.size(); ++i) {
        const std::string& key = d.userLines[i].key;
        if (key.empty() || kept[i]) continue;
        size_t k = 0;
        for (size_t j = 0; j < i; ++j)
            k += !d.userLines[j].key.empty() && !kept[j] && sameKey(d.userLines[j].key, key) ? 1 : 0;
        for (size_t j = 0; j < keys.size(); ++j) {
            if (keys[j].empty() || !sameKey(key, keys[j])) continue;
            at[i] = static_cast<long>(j);
            if (k-- == 0) break;
        }
        for (size_t j = 0; j < keys.size() && at[i] < 0; ++j)
            if (!keys[j].empty() && related(key, keys[j])) at[i] = static_cast<long>(j);
    }
    std::vector<bool> placed(kept);
    std::vector<WrittenLine> out;
    for (size_t j = 0; j < lines.size(); ++j) {
        WrittenLine line = lines[j];
        for (size_t i = 0; i < d.userLines.size(); ++i) {
            if (at[i] != static_cast<long>(j)) continue;
            // The comments just before the user's line of this key.
            size_t first = i;
            while (first > 0 && d.userLines[first - 1].key.empty() && !placed[first - 1]) --first;
            for (size_t c = first; c < i; ++c) {
                out.push_back(WrittenLine{d.userLines[c].value});
                placed[c] = true;
            }
            placed[i] = true;
            if (!d.userLines[i].comment.empty()) line.text += " " + d.userLines[i].comment;
        }
        out.push_back(std::move(line));
    }
    for (size_t i = 0; i < d.userLines.size(); ++i) {
        const FsUserLine& u = d.userLines[i];
        if (!placed[i] && u.key.empty()) out.push_back(WrittenLine{u.value});
        if (!placed[i] && !u.key.empty() && !u.comment.empty()) out.push_back(WrittenLine{u.comment});
    }
    return out;
}

// The group of a key (kGroupNone for a key of no group or none at all).
uint8_t GroupOf(const std::string& key) {
    const FsKeyInfo* info = FindKeyInfo(key);
    return info != nullptr ? info->group : static_cast<uint8_t>(kGroupNone);
}
std::string KeyOfLine(const std::string& line) { return line.substr(0, line.find('=')); }

// The lines of a key text (FsKeysText) of one group.
std::vector<std::string> GroupLines(const std::vector<std::string>& lines, uint8_t group) {
    std::vector<std::string> of;
    for (const std::string& line : lines)
        if (GroupOf(KeyOfLine(line)) == group) of.push_back(line);
    return of;
}

// The groups of the keys written whose lines differ between two key texts.
std::vector<uint8_t> GroupsChanged(const std::string& opened, const std::string& now) {
    const std::vector<std::string> a = TextLines(opened), b = TextLines(now);
    std::vector<uint8_t> changed;
    for (uint8_t g = kGroupSizeX; g <= kGroupKind; ++g)
        if (GroupLines(a, g) != GroupLines(b, g)) changed.push_back(g);
    return changed;
}

// A key text with the lines of `group` taken from `from` in place of its own.
std::string WithGroupOf(const std::string& keys, uint8_t group, const std::string& from) {
    std::string out;
    for (const std::string& line : TextLines(keys))
        if (GroupOf(KeyOfLine(line)) != group) out += line + "\n";
    for (const std::string& line : GroupLines(TextLines(from), group)) out += line + "\n";
    return out;
}

// The keys a line of the user's gives the lines of (each by its entry): its own, and for a key
// that gives several at once, those too (DATATYPES the byte order, sample type and sign;
// FRAMES_MAX the frames to use as well as the largest count). None for a key of no group,
// nor for those of all three sizes (NAXIS, SIZE), which go with the sizes.
std::vector<const FsKeyInfo*> UnitsOf(const std::string& key) {
    const FsKeyInfo* info = FindKeyInfo(key);
    if (info == nullptr || info->group == kGroupNone || info->group == kGroupSizes) return {};
    if (info->key == &kDataTypes) return {FindKeyInfo("BYTESWAP"), FindKeyInfo("BITPIX"), FindKeyInfo("UNSIGNED")};
    if (info->key == &kFramesMax) return {info, FindKeyInfo("FRAMES")};
    return {info};
}

// The lines of a key text of one key (by its entry).
std::vector<std::string> UnitLines(const std::vector<std::string>& lines, const FsKeyInfo* unit) {
    std::vector<std::string> of;
    for (const std::string& line : lines)
        if (FindKeyInfo(KeyOfLine(line)) == unit) of.push_back(line);
    return of;
}

// The lines of `now` of the given groups whose key's lines differ from those of `opened`:
// "byteswap=1" of a type whose byte order alone was changed.
std::vector<std::string> ChangedLines(const std::string& opened, const std::string& now, const std::vector<uint8_t>& groups) {
    const std::vector<std::string> a = TextLines(opened), b = TextLines(now);
    std::vector<std::string> changed;
    for (const std::string& line : b) {
        const FsKeyInfo* unit = FindKeyInfo(KeyOfLine(line));
        if (unit != nullptr && std::find(groups.begin(), groups.end(), unit->group) != groups.end() &&
            UnitLines(a, unit) != UnitLines(b, unit))
            changed.push_back(line);
    }
    return changed;
}

// The lines a rewrite writes. The user's lines stay as written, in their order, unless the
// program changed what they give since the data were opened (then the program's lines of
// those keys stand in the place of the first of them); lines of keys the program never
// writes (its own or unknown ones) stay unless they speak of what the program changed. Of
// what the user did not write, the program's lines follow only where the program changed it,
// after the user's lines of the same group (else at the end): a size or frame count left to
// the length, a sign, byte order or channel count left to the defaults or the sign test, are
// derived again by the next open. What is changed is judged key by key: a byte order changed
// beside the user's BITPIX writes "byteswap=1" and leaves BITPIX, and the sign the user left
// to the test, as they were. So neither a default nor a guess takes the place of what the user
// wrote or left out, and the file reads back as it read.
// A line that holds nothing but the section's own, none of it changed, is written as it stood,
// byte for byte (its blanks, its notes, several statements on it).
std::vector<WrittenLine> RewriteLines(const ServiceDescription& d) {
    const std::vector<std::string> ours = TextLines(FsKeysText(&d));
    if (d.userLines.empty()) {
        std::vector<WrittenLine> all;
        for (const std::string& line : ours) all.push_back(WrittenLine{line});
        return all;
    }
    const std::vector<std::string> opened = TextLines(d.openedKeys);
    // (A description no data set opened with has changed nothing.)
    auto unitChanged = [&](const FsKeyInfo* unit) {
        return !opened.empty() && UnitLines(ours, unit) != UnitLines(opened, unit);
    };
    auto sizesChanged = [&] {
        for (const char* key : {"SIZEX", "SIZEY", "SIZEZ"})
            if (unitChanged(FindKeyInfo(key))) return true;
        return false;
    };
    // A line of the user's is written over when what it gives was changed, unless it says just
    // what the program's line says now ("FRAMES=3" of "Frames=3").
    auto speaksChanged = [&](const FsUserLine& u) {
        const std::vector<const FsKeyInfo*> units = UnitsOf(u.key);
        bool changed = false;
        for (const FsKeyInfo* unit : units) changed = changed || unitChanged(unit);
        if (!changed || units.size() != 1 || u.other || !u.taken) return changed;
        const std::vector<std::string> now = UnitLines(ours, units[0]);
        return now.size() != 1 || now[0].substr(now[0].find('=') + 1) != u.value;
    };
    // A line of the user's says what the program's line of the key says now: that is written.
    auto saysSo = [&](const FsKeyInfo* unit) {
        for (const FsUserLine& u : d.userLines) {
            const std::vector<const FsKeyInfo*> units = UnitsOf(u.key);
            if (units.size() == 1 && units[0] == unit && !speaksChanged(u)) return true;
        }
        return false;
    };
    // The keys the user's lines give (those of their own place).
    std::vector<const FsKeyInfo*> spoken;
    for (const FsUserLine& u : d.userLines)
        for (const FsKeyInfo* unit : UnitsOf(u.key)) spoken.push_back(unit);
    auto userSpeaks = [&](const FsKeyInfo* unit) { return std::find(spoken.begin(), spoken.end(), unit) != spoken.end(); };
    // What the description stated without a line of its group (an old service file's sizes and
    // range) is the user's too.
    auto statedOtherwise = [&](uint8_t group) {
        for (const FsUserLine& u : d.userLines)
            if (!u.key.empty() && GroupOf(u.key) == group) return false;
        static const std::pair<uint8_t, uint64_t> kFlagsOf[] = {
            {kGroupSizeX, kFlagSizeX}, {kGroupSizeY, kFlagSizeY}, {kGroupSizeZ, kFlagSizeZ},
            {kGroupRange, kFlagValueRange}, {kGroupFrames, kFlagFrames}, {kGroupSections, kFlagSections}};
        for (const auto& [g, flag] : kFlagsOf)
            if (g == group) return d.stated.kept && (d.stated.flags & flag) != 0;
        return false;
    };
    // Of the keys the user did not write, only what the program changed since the open is
    // recorded (and which format read the data, of which kind): a default or a guess written in
    // would fix it on the next open (a sign left to the sign test, a frame count to the length).
    auto follows = [&](const std::string& line) {
        const FsKeyInfo* unit = FindKeyInfo(KeyOfLine(line));
        if (unit == nullptr || userSpeaks(unit)) return false;
        return unit->group == kGroupTag || unit->group == kGroupKind || unitChanged(unit) || statedOtherwise(unit->group);
    };
    // The lines of the file that stay as they stood.
    std::map<uint32_t, bool> asWritten;
    for (const FsUserLine& u : d.userLines) {
        if (u.line == 0 || !u.whole) continue;
        const uint8_t group = u.key.empty() ? static_cast<uint8_t>(kGroupNone) : GroupOf(u.key);
        const bool touched = group == kGroupSizes ? sizesChanged() : speaksChanged(u);
        asWritten.emplace(u.line, true).first->second &= !touched;
    }
    // The last of the user's lines of each group: the program's lines of that group follow it.
    std::map<uint8_t, size_t> lastOf;
    for (size_t i = 0; i < d.userLines.size(); ++i)
        if (!d.userLines[i].key.empty()) lastOf[GroupOf(d.userLines[i].key)] = i;
    std::vector<bool> kept(d.userLines.size(), false);
    std::vector<WrittenLine> out;
    std::vector<const FsKeyInfo*> done;
    std::vector<uint8_t> followed;
    std::string indent;  // of the user's line being written, when it is known (`own`)
    bool own = false;
    auto put = [&](std::string text) {
        out.push_back(own ? WrittenLine{indent + text, false, true} : WrittenLine{std::move(text)});
    };
    for (size_t i = 0; i < d.userLines.size(); ++i) {
        const FsUserLine& u = d.userLines[i];
        // A line changed, and the program's lines after it, keep its indentation.
        if (u.line != 0 && u.whole && !u.raw.empty()) indent = u.raw.substr(0, u.raw.find_first_not_of(" \t"));
        own = u.line != 0 && u.whole;
        const uint8_t group = u.key.empty() ? static_cast<uint8_t>(kGroupNone) : GroupOf(u.key);
        if (u.line != 0 && u.whole && asWritten[u.line]) {
            kept[i] = true;
            if (i == 0 || d.userLines[i - 1].line != u.line) out.push_back(WrittenLine{u.raw, true});
        } else if (u.key.empty()) {
            continue;  // (comments: PlaceComments)
        } else if (group == kGroupSizes) {
            if (!sizesChanged()) put(u.other ? u.value : u.key + "=" + u.value);
        } else if (group == kGroupNone || !speaksChanged(u)) {
            put(u.other ? u.value : u.key + "=" + u.value);
        } else {
            const std::vector<const FsKeyInfo*> units = UnitsOf(u.key);
            for (const std::string& line : ours) {
                const FsKeyInfo* unit = FindKeyInfo(KeyOfLine(line));
                if (std::find(units.begin(), units.end(), unit) == units.end() ||
                    std::find(done.begin(), done.end(), unit) != done.end() || saysSo(unit))
                    continue;
                put(line);
                done.push_back(unit);
            }
        }
        if (group == kGroupNone || group == kGroupSizes || lastOf[group] != i) continue;
        followed.push_back(group);
        for (const std::string& line : ours)
            if (GroupOf(KeyOfLine(line)) == group && follows(line)) put(line);
    }
    own = false;
    for (const std::string& line : ours)
        if (std::find(followed.begin(), followed.end(), GroupOf(KeyOfLine(line))) == followed.end() && follows(line))
            put(line);
    return PlaceComments(d, out, kept);
}

}  // namespace

// ---- the ".fs" file --------------------------------------------------------------------------

namespace {

class FsFile : public KeywordFile {
public:
    explicit FsFile(ServiceDescription* d) {
        target_.description = d;
        Parse().context = &target_;
        // Each data file has a block of its own: one broken elsewhere leaves ours readable.
        SetReadsClosedBlockOfUnbalanced(true);
    }
    bool HasData() override {
        Begin();
        const bool taken = DispatchFsStatement(&Parse());
        Mark();
        return taken;
    }
    // The user's comments in the section stay with it (a line of no key).
    void HasComment(const std::string& text, bool afterStatement) override {
        ServiceDescription* d = target_.description;
        if (d == nullptr) return;
        if (!afterStatement) {
            Begin();
            d->userLines.push_back(FsUserLine{std::string(), text, true, std::string()});
            Mark();
        } else if (!d->userLines.empty() && !d->userLines.back().key.empty()) {
            d->userLines.back().comment = text;
        }
    }
    // A blank line stays where it stood once a line of the section follows it (those before
    // the section's end are the file's, which its rewrite keeps).
    void HasLine(const std::string& line, uint32_t number, bool whole) override {
        if (line.find_first_not_of(" \t") == std::string::npos) {
            blanks_.emplace_back(number, line);
            return;
        }
        number_ = number;
        whole_ = whole;
        raw_ = whole ? line : std::string();
        first_ = true;
    }
    // What is no statement is named as not read, and stays as written: a note, or a key
    // without "=" and value ("SIZEX" alone), which is said as a key of no value.
    void HasOther(const std::string& text) override {
        ServiceDescription* d = target_.description;
        if (d == nullptr || text.empty()) return;
        Begin();
        const FsKeyInfo* info = text.find_first_of(" \t,.()") == std::string::npos ? FindKeyInfo(text) : nullptr;
        FsUserLine u{info != nullptr ? text : std::string(), text, false, std::string()};
        u.other = true;
        d->userLines.push_back(std::move(u));
        if (info == nullptr)
            d->unread.push_back(FsUnread{text, std::string(), kKindOther, std::string()});
        else if (info->kind != kKindNone)
            d->unread.push_back(FsUnread{text, std::string(), info->kind, std::string()});
        Mark();
    }
    bool WriteBody(char lead) override {
        const ServiceDescription* d = target_.description;
        bool ok = d != nullptr;
        if (ok && d->userLines.empty()) {
            ok = WriteFsKeys(d, Output(), lead) > 0;
        } else if (ok) {
            for (const WrittenLine& line : RewriteLines(*d)) {
                const std::string text =
                    (lead != '\0' && !line.raw && !line.ownLead ? std::string(1, lead) : std::string()) + line.text + "\n";
                ok = ok && std::fwrite(text.data(), 1, text.size(), Output()) == text.size();
            }
        }
        if (!ok) SetState(-5);
        return ok;
    }
    // The path of the ".fs" file and the block's URL for a data file.
    bool Target(const char* dataPath, const char* sectionSource) {
        char fsPath[kPathMax];
        std::string userPath;
        if (dataPath == nullptr) {
            const std::string& folder = TheApp().UserFolder();
            if (folder.empty()) return false;
            userPath = folder + "orva.cfg";
            if (userPath.size() >= kPathMax) return false;
            dataPath = userPath.c_str();
        }
        if (!SetSectionId(&kInputId, 0)) return false;
        if (dataPath[0] == '<') {
            // A tagged source name: its data file's ".fs" path and the block's URL.
            std::string url, path;
            bool hasUrl = false;
            if (!SplitSourceName(dataPath, &url, &hasUrl, &path) || path.empty() || !hasUrl) return false;
            if (sectionSource != nullptr && *sectionSource != '\0') url = sectionSource;
            return SetSectionName(url.c_str(), 0) && SetPath(path.c_str(), 0);
        }
        if (!PathReplaceExtension(fsPath, dataPath, ".fs")) return false;
        if (sectionSource != nullptr && *sectionSource != '\0') {
            if (!SetSectionName(sectionSource, 0)) return false;
        } else if (!SetSectionNameFromPath(dataPath)) {
            return false;
        }
        return SetPath(fsPath, 0);
    }
    FsKeyTarget& KeyTarget() { return target_; }

private:
    // Before an entry of the line: the blank lines above it.
    void Begin() {
        ServiceDescription* d = target_.description;
        if (d == nullptr) return;
        for (auto& [number, text] : blanks_) {
            FsUserLine blank{std::string(), std::string(), true, std::string()};
            blank.line = number;
            blank.whole = true;
            blank.raw = std::move(text);
            d->userLines.push_back(std::move(blank));
        }
        blanks_.clear();
    }
    // The entry just added stands on the line begun last.
    void Mark() {
        ServiceDescription* d = target_.description;
        if (d == nullptr || d->userLines.empty()) return;
        FsUserLine& u = d->userLines.back();
        u.line = number_;
        u.whole = whole_;
        if (first_ && whole_) u.raw = raw_;
        first_ = false;
    }

    FsKeyTarget target_;
    std::vector<std::pair<uint32_t, std::string>> blanks_;
    uint32_t number_ = 0;
    bool whole_ = false, first_ = false;
    std::string raw_;
};

// The loaded record into the caller's: moved into a record it has, else handed over.
void HandOver(ServiceDescription** out, ServiceDescription* loaded) {
    if (*out != nullptr) {
        MoveServiceDescription(*out, loaded);
        (*out)->active = loaded->active;
        delete loaded;
    } else {
        *out = loaded;
    }
}

// The refusals said while DescriptionNotes live on this thread, in order, each once.
thread_local int gNoteScopes = 0;
thread_local std::vector<std::string>* gNotes = nullptr;

void Note(const std::string& text) {
    if (gNoteScopes == 0 || gNotes == nullptr) {
        ShowWarning(text.c_str());
        return;
    }
    for (const std::string& said : *gNotes)
        if (said == text) return;
    gNotes->push_back(text);
}

}  // namespace

const char* NotAFileKind(unsigned mode) {
    if (S_ISREG(mode)) return nullptr;
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "something else";
}

void KeepStatedFields(ServiceDescription* d) {
    ServiceDescription::Stated& s = d->stated;
    s.kept = 1;
    s.flags = d->flags;
    s.sizeX = d->sizeX, s.sizeY = d->sizeY, s.sizeZ = d->sizeZ;
    s.channels = d->channels, s.frames = d->frames, s.framesMax = d->framesMax, s.sections = d->sections;
}

DescriptionNotes::DescriptionNotes() {
    if (gNoteScopes++ == 0) gNotes = new (std::nothrow) std::vector<std::string>();
}

DescriptionNotes::~DescriptionNotes() {
    Tell();
    if (--gNoteScopes == 0) {
        delete gNotes;
        gNotes = nullptr;
    }
}

void DescriptionNotes::Tell() {
    if (gNotes == nullptr) return;
    std::vector<std::string> notes;
    notes.swap(*gNotes);
    for (const std::string& text : notes) ShowWarning(text.c_str());
}

const char* ServiceSectionName() {
    static const std::string name = SectionNameOf(&kInputId, 0);
    return name.c_str();
}

bool LoadFsDescription(const char* path, const char* sectionSource, ServiceDescription** description) {
    if (description == nullptr) return false;
    auto* d = new (std::nothrow) ServiceDescription;
    if (d == nullptr) return false;
    FsFile file(d);
    bool ok = file.Target(path, sectionSource) && SelectFsKeywordTableFull(&file.Parse(), &file.KeyTarget());
    struct stat info;
    const bool exists = ok && ::stat(file.Path(), &info) == 0;
    if (exists && NotAFileKind(info.st_mode) != nullptr) {
        // Never opened: a FIFO would wait for a writer, a device give endless data.
        Note(FormatString("'%s' skipped: %s, not a file", file.Path(), NotAFileKind(info.st_mode)));
        ok = false;
    } else if (ok) {
        errno = 0;
        const bool loaded = file.LoadFile(file.Path(), kDiskText);
        const int error = errno;
        if (!loaded && exists) {
            // The user wrote a description that is not taken: say which and why, so that the
            // data opening as without one is no surprise.
            const std::string why = file.Refusal().kind != ScriptRefusal::kNone
                                        ? ScriptRefusalText(file.Refusal())
                                        : std::string("it cannot be read") +
                                              (error != 0 ? std::string(" (") + std::strerror(error) + ")" : "");
            Note(FormatString("'%s' not read: %s", file.Path(), why.c_str()));
        }
        // Keys without a section header (a description written by hand from a saved one,
        // its header line left out) belong to no section and are not read: said, so that
        // the data opening as without them is no surprise.
        const ScriptStrayKey& stray = file.StrayKey();
        const bool strayOnly = loaded && stray.line != 0 && file.KeysTaken().empty();
        if (strayOnly)
            Note(FormatString("'%s' not read: %s on line %u stands outside a section; a description's keys follow "
                              "its header [{%s}]",
                              file.Path(), stray.key.c_str(), stray.line, ServiceSectionName()));
        else if (loaded && stray.line != 0)
            Note(FormatString("'%s': %s on line %u stands outside the section [{%s}] and is not read", file.Path(),
                              stray.key.c_str(), stray.line, ServiceSectionName()));
        if (loaded) {
            KeepStatedFields(d);
            d->readFrom = file.Path();
        }
        ok = loaded && !strayOnly && FsAfterLoadChecks(d, 0);
    }
    if (!ok) {
        delete d;
        return false;
    }
    HandOver(description, d);
    return true;
}

bool LoadFsDescriptionForPath(const char* path, ServiceDescription** description) {
    if (path == nullptr) return false;
    return LoadFsDescription(path, nullptr, description);
}

bool LoadServiceDescription(const char* path, ServiceDescription** description) {
    if (path == nullptr || description == nullptr) return false;
    if (LoadFsDescription(path, nullptr, description)) return true;
    std::string note;
    if (LoadOldServiceDescription(path, description, &note)) return true;
    if (!note.empty()) Note(note);
    return false;
}

bool SaveServiceDescription(const ServiceDescription* d, const char* path, const char* sectionSource,
                            bool keepBackup) {
    return SaveServiceDescription(d, path, sectionSource, keepBackup, nullptr, nullptr);
}

namespace {

// Why a ".fs" file could not be written: the error its file object met, as the system
// words it. The state is asked first: errno may hold what a step before the failure left.
std::string FsWriteFailure(const DiskFile& file, int error) {
    switch (file.State()) {
        case kErrNoSpace: error = ENOSPC; break;
        case kErrNoAccess: error = EACCES; break;
        case kErrNoFile: error = ENOENT; break;
        case kErrOutOfMemory: error = ENOMEM; break;
        case kErrCantWrite:
            // A folder, FIFO or device in the file's place is never written over.
            if (struct stat st; file.Path() != nullptr && ::stat(file.Path(), &st) == 0 &&
                                !S_ISREG(st.st_mode))
                return S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
            break;
        default: break;
    }
    return std::strerror(error != 0 ? error : EIO);
}

}  // namespace

namespace {

std::mutex gWrittenLock;
// The print of each description file the program wrote, by its path.
std::map<std::string, uint64_t> gWritten;

}  // namespace

uint64_t DescriptionFilePrint(const std::string& path) {
    struct stat info;
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return 0;
    uint64_t print = kEmptyPrint;
    char block[4096];
    while (in.read(block, sizeof block) || in.gcount() > 0) print = PrintBytes(print, block, static_cast<size_t>(in.gcount()));
    return print != 0 ? print : 1;
}

bool DescriptionWrittenHere(const std::string& path, uint64_t print) {
    std::lock_guard<std::mutex> hold(gWrittenLock);
    const auto found = gWritten.find(path);
    return found != gWritten.end() && found->second == print;
}

bool SaveServiceDescription(const ServiceDescription* d, const char* path, const char* sectionSource,
                            bool keepBackup, std::string* fsPath, std::string* reason) {
    if (fsPath != nullptr) fsPath->clear();
    if (reason != nullptr) reason->clear();
    if (d == nullptr) return false;
    FsFile file(const_cast<ServiceDescription*>(d));
    if (!file.Target(path, sectionSource)) {
        if (reason != nullptr) *reason = "its name could not be made";
        LogPrintf("%s: error make class name", path ? path : "");
        LogPrintf("write: error %s", path ? path : "");
        return false;
    }
    if (fsPath != nullptr && file.Path() != nullptr) *fsPath = file.Path();
    errno = 0;
    bool ok = file.SaveFile(file.Path(), keepBackup ? kKeywordSaveBackupMode : kKeywordSaveMode);
    const int error = errno;
    if (!ok && file.IsOpen()) file.Discard();
    if (!ok || file.State() != 2) {
        // A file the rewriter refused is kept as it is: what is wrong with it is the reason.
        if (reason != nullptr)
            *reason = file.Refusal().kind != ScriptRefusal::kNone ? ScriptRefusalText(file.Refusal())
                                                                   : FsWriteFailure(file, error);
        LogPrintf("write: error %s", path ? path : "");
        return false;
    }
    if (file.Path() != nullptr) {
        const uint64_t print = DescriptionFilePrint(file.Path());
        std::lock_guard<std::mutex> hold(gWrittenLock);
        gWritten[file.Path()] = print;
    }
    return true;
}

ServiceDescription* LoadFsDescriptionFor(const char* name) {
    ServiceDescription* d = nullptr;
    return LoadFsDescriptionForPath(name, &d) ? d : nullptr;
}

ServiceDescription* LoadServiceDescriptionFor(const char* name) {
    ServiceDescription* d = nullptr;
    return LoadServiceDescription(name, &d) ? d : nullptr;
}

int SaveServiceDescriptionFor(ServiceDescription* description, const char* dataFile) {
    return SaveServiceDescription(description, dataFile, nullptr, false) ? 2 : -5;
}

// ---- saving a data set's description on request -----------------------------------------

ServiceSaveHooks& TheServiceSaveHooks() {
    static ServiceSaveHooks hooks;
    return hooks;
}

namespace {

// The description of the data set as it stands, as "Update" saves it.
void DescribeForSave(ServiceDescription* s, DataSet* d) {
    const SectionStatistics* stats = nullptr;
    if (d->TotalFrames() == 1) stats = DataSetSectionRecord(d, 0, 0, nullptr);
    DescribeDataSet(s, *d, d->TotalFrames(), stats);
    KeepStatedKeys(s, d->openedShape, d->Shape());
    if (s->formatTag.IsZero() && d->format != nullptr) s->formatTag = d->format->tag;
    if (s->positionsValid && d->stream != nullptr) s->fileLength = d->stream->length;
}

// The user's lines of each group as written ("KEY=value", a bare word), in order; the keys of
// all three sizes count with each size.
std::vector<std::string> UserGroupLines(const ServiceDescription& d, uint8_t group) {
    std::vector<std::string> of;
    for (const FsUserLine& u : d.userLines) {
        if (u.key.empty()) continue;
        const uint8_t g = GroupOf(u.key);
        const bool sizes = g == kGroupSizes && (group == kGroupSizeX || group == kGroupSizeY || group == kGroupSizeZ);
        if (g == group || sizes) of.push_back(u.other ? u.value : u.key + "=" + u.value);
    }
    return of;
}

// Everything of the user's section as read: its lines in order, with what stands on them.
bool SameUserLines(const ServiceDescription& a, const ServiceDescription& b) {
    auto text = [](const ServiceDescription& d) {
        std::string t;
        for (const FsUserLine& u : d.userLines)
            t += u.key + "\x01" + u.value + "\x01" + u.comment + "\x01" + u.raw + "\x01" + std::to_string(u.line) + "\n";
        return t;
    };
    return text(a) == text(b);
}

// "bscale=2, byteswap=1, changed here, are": the lines of the groups in a key text changed since
// `opened`, as the subject of what is done with them (empty for none).
std::string LinesOfGroups(const std::string& opened, const std::string& keys, const std::vector<uint8_t>& groups) {
    const std::vector<std::string> lines = ChangedLines(opened, keys, groups);
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : ", ") + line;
    return text.empty() ? text : text + ", changed here, " + (lines.size() == 1 ? "is" : "are");
}

// A sign the open left to the test is not written while the next open's test would find it
// again; data read otherwise now (another byte order, sample type or start) may make the test
// find the other sign, and then the sign read now is written: the baseline's line of the sign
// becomes what the test finds.
std::string WithSignFoundNow(const std::string& baseline, DataSet* d) {
    const DataSetServices& services = TheDataSetServices();
    const uint32_t type = d->input.type;
    if (!(type & 0x2F) || (type & 0x50) || !services.detectUnsignedInt || services.signednessTest == nullptr)
        return baseline;
    uint32_t favoured = type;
    if (services.signednessTest(d, &favoured) <= 0 || (favoured & 0x100) == (type & 0x100)) return baseline;
    std::string out;
    for (const std::string& line : TextLines(baseline))
        out += (KeyOfLine(line) == "unsigned" ? FormatString("unsigned=%d", (favoured & 0x100) ? 1 : 0) : line) + "\n";
    return out;
}

}  // namespace

bool DescriptionToWrite(DataSet* d, bool atClose, ServiceDescription* write, std::string* said) {
    said->clear();
    if (d == nullptr || d->service == nullptr || write == nullptr) return false;
    const ServiceDescription& s = *d->service;
    *write = s;
    if (write->positionsValid && d->stream != nullptr) write->fileLength = d->stream->length;
    // What was changed in the program since the open (Source > Options, the crop box), against
    // what the data set gave then: the keys of those changes are written, the rest stays the
    // user's. No display range is derived at a close: the user's own stays, in the units the
    // values are shown in now.
    std::vector<uint8_t> changed;
    bool described = false;
    std::string baseline = s.describedKeys;
    if (d->stream != nullptr && d->TotalFrames() > 0 && (!atClose || !s.describedKeys.empty())) {
        ServiceDescription now(*write);
        DescribeForSave(&now, d);
        if (atClose) {
            now.min = s.min, now.max = s.max;
            now.flags = (now.flags & ~kFlagValueRange) | (s.flags & kFlagValueRange);
            double low = 0.0, high = 0.0;
            if ((s.flags & kFlagValueRange) && d->ValueRange(&low, &high)) now.min = low, now.max = high;
            baseline = WithGroupOf(baseline, kGroupRange, FsKeysText(&s));
        }
        if (d->signGuessed) baseline = WithSignFoundNow(baseline, d);
        // All the frames the data hold, all in use, are counted again by the next open: another
        // sample type, size or position that makes them fewer or more pins no count.
        if (d->NoFrameTable() && (d->framesToUse == 0 || d->framesToUse == d->TotalFrames()) &&
            d->TotalFrames() == SectionByteRange(*d, d->dataBegin, std::max<uint32_t>(d->sections, 1), d->dataEnd))
            baseline = WithGroupOf(baseline, kGroupFrames, FsKeysText(&now));
        changed = GroupsChanged(baseline, FsKeysText(&now));
        if (!changed.empty() || !atClose) {
            now.openedKeys = baseline;
            *write = now;
            described = true;
        }
    }
    if (!described) {
        PrepareRewrite(write, *d);
        KeepStatedKeys(write, d->openedShape, d->Shape());
    }
    // A description changed on disk since it was read (by hand, by another program) keeps that
    // change: its lines are written back with what was changed here, unless that is of what the
    // edit changed (a close keeps the edit then, "Update" writes what was changed here); either
    // way the user is told.
    const std::string name = DataSetFileName(d);
    char path[kPathMax];
    const char* dataPath = name.empty() ? nullptr : SourceNamePath(name.c_str());
    if (dataPath == nullptr || !PathReplaceExtension(path, dataPath, ".fs") || d->describedBy != path) return true;
    const uint64_t print = DescriptionFilePrint(path);
    if (print == d->linesPrint) return true;
    // The program's own write for another view of the same file, at a close that changed nothing
    // here: the file already says what it is to say.
    if (atClose && changed.empty() && DescriptionWrittenHere(path, print)) return false;
    const std::string what = "'" + std::string(path) + "' was changed on disk while '" + OwnFileName(name.c_str()) +
                             "' was open";
    const std::string ours = LinesOfGroups(baseline, FsKeysText(write), changed);
    ServiceDescription* disk = nullptr;
    if (print == 0 || !LoadFsDescription(name.c_str(), nullptr, &disk)) {
        // ("Update" writes a description anew; one that cannot be read is refused by the writer.)
        if (!atClose) return true;
        *said = (print == 0 ? "'" + std::string(path) + "' was deleted while '" + OwnFileName(name.c_str()) +
                                  "' was open: it is not written again"
                            : what + " and is not read now: it is kept as it is") +
                (ours.empty() ? std::string() : "; " + ours + " not written");
        return false;
    }
    std::unique_ptr<ServiceDescription> held(disk);
    if (SameUserLines(*disk, s)) return true;  // another block of the file was changed
    std::vector<uint8_t> edited, mine;
    for (uint8_t g : changed)
        (UserGroupLines(*disk, g) != UserGroupLines(s, g) ? edited : mine).push_back(g);
    std::string theirs;
    for (uint8_t g : edited)
        for (const std::string& line : UserGroupLines(*disk, g)) theirs += (theirs.empty() ? "" : ", ") + line;
    const std::string overWritten = LinesOfGroups(baseline, FsKeysText(write), edited);
    const std::string overWhat = theirs.empty() ? "what was taken out of it" : "its " + theirs;
    if (atClose)
        for (uint8_t g : edited) write->openedKeys = WithGroupOf(write->openedKeys, g, FsKeysText(write));
    write->userLines = disk->userLines;
    write->stated = disk->stated;
    const std::string kept = LinesOfGroups(baseline, FsKeysText(write), mine);
    if (atClose && mine.empty()) {
        *said = what + ": it is kept as it is" +
                (edited.empty() ? std::string() : "; " + overWritten + " not written over " + overWhat);
        return false;
    }
    *said = (atClose ? what : "'" + std::string(path) + "' was changed on disk since it was read") + ": its lines are kept" +
            (kept.empty() ? std::string() : ", and " + kept + " written with them");
    if (!edited.empty())
        *said += "; " + overWritten + (atClose ? " not written over " : " written over ") + overWhat;
    return true;
}

void KeepDescribedKeys(DataSet* d) {
    if (d == nullptr || d->service == nullptr || d->TotalFrames() == 0) return;
    ServiceDescription described(*d->service);
    DescribeForSave(&described, d);
    d->service->describedKeys = FsKeysText(&described);
}

int ChooseServiceSaveName(DataSet* d, bool keepAsDefault) {
    if (d == nullptr || d->stream == nullptr || d->TotalFrames() == 0) return 0;
    std::string name = DataSetFileName(d);
    if (name.empty()) {
        const ServiceSaveHooks& hooks = TheServiceSaveHooks();
        std::string chosen;
        if (hooks.chooseName == nullptr || !hooks.chooseName(&chosen, "Choose file name for save", "fs") ||
            chosen.empty())
            return -1;
        d->sourceName = "<NAME>" + chosen;
        name = chosen;
    }
    if (d->service == nullptr) {
        d->service = new (std::nothrow) ServiceDescription();
        if (d->service == nullptr) return 0;
        // The positions of raw data are what the user described: they go with it.
        const FormatDesc* raw = FormatBinary();
        if (d->NoFrameTable() && d->format != nullptr && raw != nullptr && d->format->open == raw->open)
            d->service->positionsValid = 1;
    }
    // The data set as described from now on, compared with how it was described when it was
    // opened: what the user did not change keeps the user's lines (those on disk now, when
    // they were changed there meanwhile).
    ServiceDescription* s = d->service;
    ServiceDescription write;
    std::string said;
    DescriptionToWrite(d, false, &write, &said);
    CopyFields(s, &write, true);
    const DataSetServices& services = TheDataSetServices();
    const int written = services.saveServiceDescription != nullptr
                            ? services.saveServiceDescription(s, name.c_str())
                            : SaveServiceDescriptionFor(s, name.c_str());
    if (written < 0) return -2;
    // The file holds this data set's lines now.
    if (!d->describedBy.empty()) d->linesPrint = DescriptionFilePrint(d->describedBy);
    if (!said.empty()) ShowWarning(said.c_str());
    if (!keepAsDefault) return 1;
    return d->readState != nullptr && d->readState->TakeSnapshot(d, 0) ? 1 : 2;
}

}  // namespace orva
