#include "io/formats/fits/fits_reader.h"

#include <strings.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "common/error_codes.h"
#include "common/log.h"
#include "common/printf_format.h"
#include "io/data_set.h"
#include "io/formats/fits/fits_wcs.h"
#include "io/data_set_info.h"
#include "io/input_source.h"
#include "io/service_description.h"
#include "io/stream.h"

namespace orva {

namespace {

constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
// Big-endian samples are "opposite to the machine's" order on a little-endian host.
constexpr uint32_t kBigEndianBit = std::endian::native == std::endian::little ? 0x80u : 0u;
constexpr uint32_t kLittleEndianBit = kBigEndianBit ^ 0x80u;

// Handler results.
constexpr int kAccepted = 2;
// A kind of unit the reader knows but does not read (random groups).
constexpr int kErrRandomGroups = -22;
// A header that gives no image FITS knows (its axes, or a scale that is no number).
constexpr int kErrFitsAxes = -24;

bool IsNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// Products of non-negative sizes with overflow detection.
bool MulChecked(int64_t a, int64_t b, int64_t* out) {
    return !__builtin_mul_overflow(a, b, out);
}

// ---- Card source: 80-byte cards at any position, through one cached window ---------------

class CardSource {
public:
    CardSource(StreamRecord* stream, int64_t length, char* buffer, size_t size)
        : stream_(stream), length_(length), buffer_(buffer), size_(size) {}
    // The card at `pos`; false when fewer than 80 bytes remain.
    bool Card(int64_t pos, const char** card) {
        if (pos < 0 || pos > length_ - kFitsCard) return false;
        if (pos < base_ || pos + kFitsCard > base_ + filled_) {
            int64_t want = std::min<int64_t>(static_cast<int64_t>(size_), length_ - pos);
            int64_t got = StreamRead(stream_, pos, buffer_, static_cast<size_t>(want));
            if (got < kFitsCard) {
                base_ = 0;
                filled_ = 0;
                return false;
            }
            base_ = pos;
            filled_ = got;
        }
        *card = buffer_ + (pos - base_);
        return true;
    }

private:
    StreamRecord* stream_;
    int64_t length_;
    char* buffer_;
    size_t size_;
    int64_t base_ = 0;
    int64_t filled_ = 0;
};

// -1 bad (a byte outside 32..126 in columns 1-8), 1 value card, 2 other card.
int CardTest(const char* card, bool strict) {
    for (int i = 0; i < 8; ++i) {
        unsigned char c = static_cast<unsigned char>(card[i]);
        if (c < 32 || c > 126) return -1;
    }
    if (card[8] == '=' && (!strict || card[9] == ' ')) return 1;
    return 2;
}

bool BlankRange(const char* p, int n) {
    for (int i = 0; i < n; ++i)
        if (p[i] != ' ') return false;
    return true;
}

// "END" (any case) followed by blanks up to column 9.
bool IsEndCard(const char* card) {
    return strncasecmp(card, "END", 3) == 0 && BlankRange(card + 3, 6);
}

// A card as headers hold them: a keyword of name characters from column 1, blanks after it,
// and "= " after the keyword's columns, or a keyword that takes no value. Bytes that only
// happen to be printable seldom look so.
bool WellFormed(const char* card) {
    int n = 0;
    while (n < 8 && ((card[n] >= 'A' && card[n] <= 'Z') || (card[n] >= '0' && card[n] <= '9') || card[n] == '_' ||
                     card[n] == '-'))
        ++n;
    if (n == 0 || !BlankRange(card + n, 8 - n)) return false;
    if (card[8] == '=' && card[9] == ' ') return true;
    for (const char* k : {"COMMENT", "HISTORY", "HIERARCH", "CONTINUE"})
        if (std::strlen(k) == static_cast<size_t>(n) && std::strncmp(card, k, static_cast<size_t>(n)) == 0) return true;
    return false;
}

// The position of the first END card in the places of the cards after `pos` (within a
// header's reach), or -1 when there is none: the cards between keep their places.
int64_t EndCardAhead(CardSource& src, int64_t pos) {
    constexpr int64_t kReach = 100000;  // cards
    const char* card = nullptr;
    for (int64_t i = 1; i <= kReach && src.Card(pos + i * kFitsCard, &card); ++i)
        if (IsEndCard(card)) return pos + i * kFitsCard;
    return -1;
}

std::string TrimRight(const char* p, size_t n) {
    while (n > 0 && p[n - 1] == ' ') --n;
    return std::string(p, n);
}

// ---- Values ---------------------------------------------------------------------------------

// A FITS integer or real constant.
bool IsFitsNumber(const std::string& s) {
    size_t i = 0;
    const size_t n = s.size();
    auto digitsFrom = [&](size_t from) {
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
        return i > from;
    };
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    bool digits = digitsFrom(i);
    if (i < n && s[i] == '.') {
        ++i;
        digits = digitsFrom(i) || digits;
    }
    if (!digits) return false;
    if (i < n && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        return digitsFrom(i) && i == n;
    }
    return i == n;
}

}  // namespace

bool FitsIsPlainValue(const std::string& s) {
    if (s.empty() || s == "T" || s == "F") return true;
    if (IsFitsNumber(s)) return true;
    if (s.size() >= 5 && s.front() == '(' && s.back() == ')') {
        const std::string inner = s.substr(1, s.size() - 2);
        const size_t comma = inner.find(',');
        if (comma == std::string::npos) return false;
        auto trim = [](const std::string& t) {
            const size_t a = t.find_first_not_of(' ');
            return a == std::string::npos ? std::string() : t.substr(a, t.find_last_not_of(' ') - a + 1);
        };
        return IsFitsNumber(trim(inner.substr(0, comma))) && IsFitsNumber(trim(inner.substr(comma + 1)));
    }
    return false;
}

std::string FitsShownText(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string s;
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 32 && u <= 126) {
            s.push_back(c);
        } else {
            s += "\\x";
            s.push_back(kHex[u >> 4]);
            s.push_back(kHex[u & 15]);
        }
    }
    return s;
}

namespace {

// A string value: a leading quote skipped (its absence a warning), leading blanks
// skipped, at most 70 characters, ended by the closing quote (two quotes stand for
// one) or, unquoted, by '/'; trailing blanks removed.
std::string StringValue(const char* v, size_t n, bool* warning) {
    size_t i = 0;
    while (i < n && v[i] == ' ') ++i;
    bool quoted = i < n && v[i] == '\'';
    if (quoted)
        ++i;
    else
        *warning = true;
    while (i < n && v[i] == ' ') ++i;
    std::string s;
    for (; i < n && s.size() < 70; ++i) {
        char c = v[i];
        if (quoted && c == '\'') {
            if (i + 1 < n && v[i + 1] == '\'') {
                s += '\'';
                ++i;
                continue;
            }
            break;
        }
        if (!quoted && c == '/') break;
        s += c;
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    if (s.size() > 8) *warning = true;
    return s;
}

// A value's text as the card gives it: up to a comment, blanks around it removed.
std::string ValueText(const char* v, size_t n) {
    size_t i = 0;
    while (i < n && v[i] == ' ') ++i;
    size_t j = i;
    while (j < n && v[j] != '/') ++j;
    return TrimRight(v + i, j - i);
}

// Blanks to the end of the value field, or a comment after them.
bool OnlyCommentAfter(const char* v, size_t n, size_t i) {
    while (i < n && v[i] == ' ') ++i;
    return i >= n || v[i] == '/';
}

// An integer (leading blanks, sign, digits) into 64 bits, read whole: what follows the
// digits is blanks or a comment ("4.5" or "16abc" is no integer, not 4 or 16).
bool IntegerValue(const char* v, size_t n, int64_t* out) {
    size_t i = 0;
    while (i < n && v[i] == ' ') ++i;
    bool negative = false;
    if (i < n && (v[i] == '+' || v[i] == '-')) negative = v[i++] == '-';
    if (i >= n || v[i] < '0' || v[i] > '9') return false;
    int64_t r = 0;
    for (; i < n && v[i] >= '0' && v[i] <= '9'; ++i) {
        if (__builtin_mul_overflow(r, 10, &r) || __builtin_add_overflow(r, v[i] - '0', &r)) {
            r = kI64Max;  // saturates; callers refuse values this large
            while (i < n && v[i] >= '0' && v[i] <= '9') ++i;
            break;
        }
    }
    if (!OnlyCommentAfter(v, n, i)) return false;
    *out = negative ? -r : r;
    return true;
}

// A real value, read whole: a FITS number (FITS writes the exponent of doubles with 'D')
// and nothing after it but blanks or a comment ("2abc" is no number, not 2).
bool RealValue(const char* v, size_t n, double* out) {
    std::string text = ValueText(v, n);
    if (!IsFitsNumber(text)) return false;
    for (char& c : text)
        if (c == 'D' || c == 'd') c = 'E';
    char* end = nullptr;
    const double d = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(d)) return false;
    *out = d;
    return true;
}

bool LogicalValue(const char* v, size_t n) {
    size_t i = 0;
    while (i < n && v[i] == ' ') ++i;
    return i < n && (v[i] == 'T' || v[i] == 't');
}

struct KeywordRow {
    const char* keyword;
    uint32_t flags;
    uint32_t indexCount;
};
const KeywordRow kRows[kFitsKeywordCount] = {
    {"SIMPLE", 0x286, 0}, {"BITPIX", 0x82, 0},   {"NAXIS", 0xA2, 4},    {"NCHAN", 0x82, 0},
    {"BZERO", 0x82, 0},   {"BSCALE", 0x82, 0},   {"DATAMAX", 0x82, 0},  {"DATAMIN", 0x82, 0},
    {"DATATYPE", 0x97, 0}, {"END", 0x101, 0},    {"XTENSION", 0x293, 0},
};

struct DataTypeRow {
    const char* value;
    uint32_t bits;
    int kind;  // 0 size, 1 sign, 2 byte order
};
const DataTypeRow kDataTypes[] = {
    {"INTEGER*2", 0x02, 0}, {"INTEGER*4", 0x08, 0}, {"INTEGER*8", 0x20, 0}, {"REAL", 0x10, 0},
    {"REAL64", 0x40, 0},    {"REAL*2", 0x40, 0},    {"REAL32", 0x10, 0},    {"LONG", 0x08, 0},
    {"LONG*2", 0x20, 0},    {"SHORT", 0x02, 0},     {"SHORT*2", 0x08, 0},   {"SHORT*4", 0x20, 0},
    {"BYTE", 0x101, 0},     {"BYTE*2", 0x102, 0},   {"BYTE*4", 0x108, 0},   {"BYTE*8", 0x120, 0},
    {"DOUBLE", 0x40, 0},    {"UNSIGNED", 0x100, 1}, {"SIGNED", 0, 1},
    // The byte order of the data: big-endian is FITS's own.
    {"BYTEORDB", 0x80, 2},  {"BYTEORDL", 0, 2},
};

const char* const kXtensions[] = {"IMAGE", "TABLE", "BINTABLE", "A3DTABLE", "XZQ-EXTN"};

// Matches the card's keyword against the table: the row, and the index text's
// start for indexed rows (-1 for none).
int MatchRow(const char* card, size_t nameLength, bool strict, int* indexStart) {
    *indexStart = -1;
    for (int r = 0; r < kFitsKeywordCount; ++r) {
        const KeywordRow& row = kRows[r];
        size_t k = std::strlen(row.keyword);
        if (nameLength < k) continue;
        // Keywords are read with their letters raised, as FITS readers take them ("bscale"
        // scales), except the cards that frame a header: a file begins with "SIMPLE" and a
        // header ends with "END" as the standard writes them.
        const bool exact = strict && (r == kFitsKeySimple || r == kFitsKeyEnd);
        bool same = exact ? std::strncmp(card, row.keyword, k) == 0 : strncasecmp(card, row.keyword, k) == 0;
        if (!same) continue;
        if (nameLength == k) return r;
        if (row.indexCount == 0) continue;
        bool digits = true;
        for (size_t i = k; i < nameLength; ++i)
            if (card[i] < '0' || card[i] > '9') digits = false;
        if (!digits) continue;
        *indexStart = static_cast<int>(k);
        return r;
    }
    return -1;
}

// Runs a row's handler on the value text; kAccepted, or an error code.
int HandleValue(FitsReader* rd, int row, int64_t index, const char* v, size_t n, bool* warning) {
    switch (row) {
        case kFitsKeySimple: {
            rd->simple = true;
            // A FITS logical is T or F alone; "TRUE", "t", "'T'" or "1" is none, and other
            // readers take no FITS file from it.
            size_t i = 0;
            while (i < n && v[i] == ' ') ++i;
            if (i < n && (v[i] == 'T' || v[i] == 'F') && OnlyCommentAfter(v, n, i + 1)) {
                rd->simpleFalse = v[i] == 'F';
                return kAccepted;
            }
            const std::string value = FitsShownText(ValueText(v, n));
            rd->simpleRefused = value.empty() ? std::string("SIMPLE without a value") : "SIMPLE = " + value;
            return kErrWrong;
        }
        case kFitsKeyBitpix: {
            int64_t b = 0;
            // Any other value would open the data as a type they are not (BITPIX = -16 as
            // unsigned 16-bit integers, 7 as 7-bit ones, 16.9 as 16-bit ones).
            if (!IntegerValue(v, n, &b) || (b != 8 && b != 16 && b != 32 && b != 64 && b != -32 && b != -64)) {
                rd->bitpixRefused = true;
                rd->refusedBitpix = FitsShownText(ValueText(v, n));
                return kErrUnsupported;
            }
            uint32_t size = 0;
            switch (b) {
                case 8: size = 0x01; break;
                case 16: size = 0x02; break;
                case 32: size = 0x08; break;
                case 64: size = 0x20; break;
                case -32: size = 0x10; break;
                case -64: size = 0x40; break;
                default: break;
            }
            rd->bitpix = static_cast<int32_t>(b);
            rd->type &= ~0x7Fu;
            if (size) {
                rd->type |= size;
                rd->bits = BitsFromType(size);
            } else {
                rd->bits = static_cast<uint32_t>(b < 0 ? -b : b);
            }
            if (b < 0) rd->type &= ~0x100u;
            rd->flags |= kFlagSampleSize;
            return kAccepted;
        }
        case kFitsKeyNaxis: {
            int64_t value = 0;
            // The first value refused is kept to say why the unit holds no image.
            auto refuse = [&](int code) {
                if (rd->axisRefused.empty())
                    rd->axisRefused =
                        (index < 0 ? std::string("NAXIS") : "NAXIS" + std::to_string(index)) +
                        " = " + FitsShownText(ValueText(v, n));
                return code;
            };
            if (!IntegerValue(v, n, &value)) return refuse(kErrWrong);
            if (index < 0) {
                if (value < 0 || value > kFitsMaxAxes) return refuse(kErrWrong);
                rd->declaredAxes = static_cast<uint32_t>(value);
                rd->naxisRead = true;
                return kAccepted;
            }
            if (index < 1 || index > kFitsMaxAxes || !rd->naxisRead || index > rd->declaredAxes)
                return kErrUnsupported2;
            if (value < 0) return refuse(kErrWrong);
            const size_t i = static_cast<size_t>(index - 1);
            if (rd->axisLengths.size() <= i) rd->axisLengths.resize(i + 1, -1);
            if (rd->axisLengths[i] < 0) ++rd->naxisCards;
            rd->axisLengths[i] = value;
            // The axis list holds 32-bit lengths; a longer axis stays undefined there
            // (the walk still sizes the unit from the stated length).
            if (value > std::numeric_limits<int32_t>::max()) {
                *warning = true;
                rd->SetAxis(static_cast<uint32_t>(i), -1);
            } else if (!rd->SetAxis(static_cast<uint32_t>(i), static_cast<int32_t>(value))) {
                return kErrUnsupported2;
            }
            rd->axisCount = std::max<uint32_t>(rd->axisCount, static_cast<uint32_t>(index));
            return kAccepted;
        }
        case kFitsKeyNchan: {
            int64_t c = 0;
            // A count of channels is a whole number, not below 0: "2.5" or "-2" is none, and
            // the data are read as the axes give them, as other readers read them.
            if (!IntegerValue(v, n, &c) || c < 0) {
                if (rd->channelsRefused.empty()) rd->channelsRefused = FitsShownText(ValueText(v, n));
                return kErrWrong;
            }
            if (c == 0) c = 1;
            if (c > kMaxChannels) c = kMaxChannels;
            rd->channels = static_cast<uint32_t>(c);
            rd->flags |= kFlagChannels;
            return kAccepted;
        }
        case kFitsKeyBzero:
        case kFitsKeyBscale:
        case kFitsKeyDatamax:
        case kFitsKeyDatamin: {
            double d = 0;
            if (!RealValue(v, n, &d)) {
                // Values read without their scale would be wrong: the unit is refused with it.
                const std::string card = std::string(kRows[row].keyword) + " = " + FitsShownText(ValueText(v, n));
                if ((row == kFitsKeyBzero || row == kFitsKeyBscale) && rd->scaleRefused.empty())
                    rd->scaleRefused = card;
                // A range that is no number is not taken, and said.
                if ((row == kFitsKeyDatamax || row == kFitsKeyDatamin) && rd->rangeRefused.empty())
                    rd->rangeRefused = card;
                return kErrWrong;
            }
            if (row == kFitsKeyBzero) rd->headerZero = d, rd->hasZero = true;
            if (row == kFitsKeyBscale) rd->headerScale = d, rd->hasScale = true;
            if (row == kFitsKeyDatamax) rd->headerMax = d, rd->hasMax = true;
            if (row == kFitsKeyDatamin) rd->headerMin = d, rd->hasMin = true;
            return kAccepted;
        }
        case kFitsKeyDatatype: {
            std::string s = StringValue(v, n, warning);
            for (const DataTypeRow& t : kDataTypes) {
                if (strcasecmp(s.c_str(), t.value) != 0) continue;
                if (t.kind == 0) {
                    // Ignored when BITPIX already gave another size.
                    uint32_t had = rd->type & 0x7F;
                    if (had != 0 && had != (t.bits & 0x7F)) return kAccepted;
                    rd->type = (rd->type & ~0x17Fu) | t.bits;
                    rd->bits = BitsFromType(t.bits);
                    rd->flags |= kFlagSampleSize;
                    if (t.bits & 0x100) rd->flags |= kFlagSign;  // the BYTE family is unsigned
                } else if (t.kind == 1) {
                    if (rd->type & 0x50) return kAccepted;  // reals carry no sign
                    rd->type = (rd->type & ~0x100u) | t.bits;
                    rd->flags |= kFlagSign;
                } else {
                    // The stated order, as seen from this machine.
                    rd->type = (rd->type & ~0x80u) | (t.bits ? kBigEndianBit : kLittleEndianBit);
                    rd->flags |= kFlagByteOrder;
                }
                return kAccepted;
            }
            return kAccepted;  // unknown values are ignored
        }
        case kFitsKeyXtension: {
            std::string s = StringValue(v, n, warning);
            rd->xtension = kFitsXtUnknown;
            rd->xtensionText = s;
            for (int i = 0; i < 5; ++i)
                if (s == kXtensions[i]) rd->xtension = i + 1;
            return kAccepted;
        }
        default:
            return kAccepted;
    }
}

// A value field (the text after "= "): a quoted string to its closing quote, or a plain
// value (a number, a logical, a complex pair, or nothing), then blanks, and a comment
// after '/'. False when the text is neither (an unclosed quote, words after the value).
bool SplitValueField(const char* v, size_t n, std::string* value, std::string* comment) {
    size_t i = 0;
    while (i < n && v[i] == ' ') ++i;
    if (i < n && v[i] == '\'') {
        size_t j = i + 1;
        for (;; ++j) {
            if (j >= n) return false;
            if (v[j] != '\'') continue;
            if (j + 1 < n && v[j + 1] == '\'') {
                ++j;
                continue;
            }
            break;
        }
        value->assign(v + i, j + 1 - i);
        i = j + 1;
        while (i < n && v[i] == ' ') ++i;
        if (i < n && v[i] != '/') return false;
    } else {
        size_t j = i;
        while (j < n && v[j] != '/') ++j;
        *value = TrimRight(v + i, j - i);
        if (!FitsIsPlainValue(*value)) return false;
        i = j;
    }
    comment->clear();
    if (i < n) {
        ++i;
        while (i < n && v[i] == ' ') ++i;
        *comment = TrimRight(v + i, n - i);
    }
    return true;
}

// A HIERARCH card: the keyword's words (everything up to '=') and a value field after it.
bool SplitHierarch(const char* card, HeaderRecord* r) {
    const char* text = card + 9;
    const size_t n = kFitsCard - 9;
    const char* eq = static_cast<const char*>(std::memchr(text, '=', n));
    if (eq == nullptr) return false;
    std::string words = TrimRight(text, static_cast<size_t>(eq - text));
    words.erase(0, std::min(words.size(), words.find_first_not_of(' ')));
    if (words.empty() || words.find_first_of("'/") != std::string::npos) return false;
    const size_t used = static_cast<size_t>(eq - text) + 1;
    if (!SplitValueField(eq + 1, n - used, &r->value, &r->comment)) return false;
    r->keyword = "HIERARCH " + words;
    return true;
}

// The name of a card as a writer or a log gives it: its keyword (a HIERARCH card's words up
// to '='), untrimmed bytes and all.
std::string CardName(const char* card) {
    std::string key = TrimRight(card, 8);
    if (key == "HIERARCH" && card[8] == ' ') {
        const char* eq = static_cast<const char*>(std::memchr(card + 9, '=', kFitsCard - 9));
        if (eq != nullptr) {
            std::string words = TrimRight(card + 9, static_cast<size_t>(eq - (card + 9)));
            words.erase(0, std::min(words.size(), words.find_first_not_of(' ')));
            if (!words.empty()) key += " " + words;
        }
    }
    return key;
}

// Splits a card into a header record, numbered by its place in the header. Commentary
// (COMMENT, HISTORY, a blank keyword) keeps its text from column 9 as it stands, leading
// blanks too, so that it is written back where it was; a CONTINUE card likewise. A card
// that is no keyword = value, commentary, HIERARCH or CONTINUE card, or that `whole` asks
// for (a keyword of the table whose value was not taken), is kept as its 80 bytes; so is
// one with bytes no header may hold, which is counted and named as well.
void AppendRecord(FitsReader* rd, const char* card, bool valueCard, int64_t position, bool whole = false) {
    HeaderRecord r;
    std::string key = TrimRight(card, 8);
    size_t nameLength = 0;
    while (nameLength < key.size() && IsNameChar(key[nameLength])) ++nameLength;
    const uint32_t number =
        rd->headerStart >= 0 && position >= rd->headerStart
            ? static_cast<uint32_t>(std::min<int64_t>((position - rd->headerStart) / kFitsCard + 1, UINT32_MAX))
            : 0;
    bool unknown = false;
    for (int i = 0; i < kFitsCard && !unknown; ++i) {
        const unsigned char c = static_cast<unsigned char>(card[i]);
        unknown = c < 32 || c > 126;
    }
    if (unknown) {
        ++rd->unknownCards;
        if (rd->cardsNotKept.size() < 10)
            rd->cardsNotKept.push_back("'" + FitsShownText(CardName(card)) + "' (card " + std::to_string(number) + ")");
        rd->records.push_back(HeaderRecord{CardName(card), std::string(), std::string(), std::string(card, kFitsCard),
                                           rd->unitNumber, number});
        return;
    }
    if (whole) {
        rd->records.push_back(HeaderRecord{key, std::string(), std::string(), std::string(card, kFitsCard),
                                           rd->unitNumber, number});
        return;
    }
    whole = true;
    if (key.empty() || key == "COMMENT" || key == "HISTORY") {
        r.keyword = key;
        r.value = TrimRight(card + 8, kFitsCard - 8);
    } else if (key == "HIERARCH" && card[8] == ' ') {
        whole = SplitHierarch(card, &r);
    } else if (key == "CONTINUE" && !valueCard) {
        std::string value, comment;
        whole = SplitValueField(card + 10, kFitsCard - 10, &value, &comment) && !value.empty() &&
                value.front() == '\'' && card[8] == ' ' && card[9] == ' ';
        r.keyword = key;
        r.value = TrimRight(card + 8, kFitsCard - 8);
    } else {
        whole = valueCard && nameLength == key.size() &&
                SplitValueField(card + 10, kFitsCard - 10, &r.value, &r.comment);
        r.keyword = key;
    }
    if (!whole) {
        r = HeaderRecord{key, std::string(), std::string(), std::string(card, kFitsCard)};
    }
    r.unit = rd->unitNumber;
    r.number = number;
    rd->records.push_back(std::move(r));
}

// The standard keywords that size a unit or mark its missing samples but have no row
// of their own (their cards stay among the header records).
void ReadSizeKeyword(FitsReader* rd, const char* card, size_t nameLength) {
    auto is = [&](const char* k) { return nameLength == std::strlen(k) && strncasecmp(card, k, nameLength) == 0; };
    int64_t v = 0;
    if (is("PCOUNT")) {
        if (IntegerValue(card + 10, kFitsCard - 10, &v) && v >= 0) rd->pcount = v;
        else ++rd->badCards;
    } else if (is("GCOUNT")) {
        if (IntegerValue(card + 10, kFitsCard - 10, &v) && v >= 0) rd->gcount = v;
        else ++rd->badCards;
    } else if (is("GROUPS")) {
        rd->groups = LogicalValue(card + 10, kFitsCard - 10);
    } else if (is("INHERIT")) {
        rd->inherit = LogicalValue(card + 10, kFitsCard - 10);
    } else if (is("CHANPLAN")) {
        rd->planarChannels = LogicalValue(card + 10, kFitsCard - 10);
    } else if (is("BLANK")) {
        // strtoll, unlike the saturating reader of sizes, takes the lowest 64-bit value,
        // the usual BLANK of 64-bit data. Blanks or a comment may follow the number.
        const std::string text(card + 10, kFitsCard - 10);
        errno = 0;
        char* end = nullptr;
        const long long b = std::strtoll(text.c_str(), &end, 10);
        const size_t after = text.find_first_not_of(' ', static_cast<size_t>(end - text.c_str()));
        if (end != text.c_str() && errno == 0 && (after == std::string::npos || text[after] == '/')) {
            rd->headerBlank = b;
            rd->hasBlank = true;
        } else {
            ++rd->badCards;
            if (rd->blankRefused.empty())
                rd->blankRefused = "BLANK = " + FitsShownText(ValueText(card + 10, kFitsCard - 10));
        }
    }
}






}  // namespace

FitsReader::FitsReader() {
    tag = MakeFormatTag("FITS");
    headerStart = -1;
    dataOffset = -1;
    dataEnd = -1;
    readerValue = -1;
}

// ---- Cards ----------------------------------------------------------------------------------

int FitsReadCards(FitsReader* rd, StreamRecord* stream, char* buffer,
                  FitsKeywordCounters* counters) {
    std::unique_ptr<char[]> own;
    constexpr size_t kWindow = kFitsBlock + 2;
    if (buffer == nullptr) {
        own.reset(new (std::nothrow) char[kWindow]);
        if (!own) return 0;
        buffer = own.get();
    }
    FitsKeywordCounters localCounters;
    if (counters == nullptr) counters = &localCounters;
    const bool strict = (rd->mode & kFitsStrict) != 0;
    const bool resync = !(rd->mode & kFitsNoResync) || (rd->mode & kFitsFirstUnit);
    const int64_t length = rd->fileLength;
    CardSource src(stream, length, buffer, kFitsBlock);
    int64_t pos = rd->unitStart;
    const char* card = nullptr;
    int64_t alignedEnd = -1;    // an END card found in the places of the cards ahead
    int64_t searchedFrom = -1;  // where the search for it began

    while (src.Card(pos, &card)) {
        ++rd->cardsRead;
        int kind = CardTest(card, strict);
        if (kind < 0) {
            ++rd->badCards;
            // Nothing readable where a header must start: this is no header unit.
            if (rd->headerStart < 0 && strict && pos == rd->unitStart) return 1;
            if (!resync) {
                pos += kFitsCard;
                continue;
            }
            // One card with a stray byte among its keyword's columns, followed by a card as
            // a header has them, or by cards that reach an END card in their places (odd
            // cards of any kind in a row): it is passed over whole (kept, and named), so
            // that the cards after it are read where they stand.
            const char* after = nullptr;
            // (A search that found none holds for every card in the same places.)
            if (alignedEnd < pos &&
                !(alignedEnd < 0 && searchedFrom >= 0 && (pos - searchedFrom) % kFitsCard == 0)) {
                alignedEnd = EndCardAhead(src, pos);
                searchedFrom = pos;
            }
            if (alignedEnd > pos ||
                (src.Card(pos + kFitsCard, &after) && (IsEndCard(after) || WellFormed(after)))) {
                if (!src.Card(pos, &card)) return 1;
                if (rd->headerStart >= 0) AppendRecord(rd, card, false, pos);
                pos += kFitsCard;
                continue;
            }
            // Slide byte by byte to an END card or a card that tests good.
            int64_t p = pos + 1;
            bool found = false;
            while (src.Card(p, &card)) {
                if (IsEndCard(card) || CardTest(card, strict) >= 0) {
                    found = true;
                    break;
                }
                ++p;
            }
            rd->skippedBytes += p - pos;
            if (!found) return 1;
            pos = p;
            kind = CardTest(card, strict);
            if (kind < 0) kind = 2;  // the END card found by the slide
        }
        if (rd->headerStart < 0) rd->headerStart = pos;

        size_t nameLength = 0;
        while (nameLength < 8 && IsNameChar(card[nameLength])) ++nameLength;
        const bool valueCard = kind == 1;
        int row = -1;
        int indexStart = -1;
        if (valueCard || card[0] != ' ') {
            row = MatchRow(card, nameLength, strict, &indexStart);
            // "END" with the rest of its keyword columns blank.
            if (row == kFitsKeyEnd && !BlankRange(card + 3, 5)) row = -1;
        }
        // A keyword of a value card that does not begin in column 1 (" BSCALE = 2"): FITS
        // has none, but astropy takes the keyword without the blanks before it and applies
        // the card, so it is read so here too (not the cards that begin or end a header),
        // and the user is told, since readers that keep to the columns pass it over.
        size_t lead = 0;
        if (row < 0 && valueCard && card[0] == ' ') {
            while (lead < 8 && card[lead] == ' ') ++lead;
            size_t shifted = 0;
            while (lead + shifted < 8 && IsNameChar(card[lead + shifted])) ++shifted;
            if (lead < 8 && shifted > 0 && BlankRange(card + lead + shifted, static_cast<int>(8 - lead - shifted))) {
                row = MatchRow(card + lead, shifted, strict, &indexStart);
                if (row >= 0 && (kRows[row].flags & 0x300)) row = -1;
                if (row >= 0) {
                    nameLength = lead + shifted;
                    if (indexStart >= 0) indexStart += static_cast<int>(lead);
                    ++rd->warnings;
                    if (rd->shiftedKeywords.size() < 10)
                        rd->shiftedKeywords.push_back(
                            "'" + TrimRight(card, 8) + "' (card " +
                            std::to_string(rd->headerStart >= 0 ? (pos - rd->headerStart) / kFitsCard + 1 : 0) +
                            ")");
                }
            }
        }
        if (row >= 0) {
            const KeywordRow& r = kRows[row];
            bool refused = false;
            FitsKeywordCounter& counter = counters->row[row];
            if (!(rd->mode & kFitsNoKeywordCount)) ++counter.count;
            if (r.flags & 0x200) {
                if (rd->firstCard < 0) rd->firstCard = pos;
            }
            if (r.flags & 0x100) {
                rd->endCard = pos;
                int64_t size = pos - rd->headerStart + kFitsCard;
                size = (size + kFitsBlock - 1) / kFitsBlock * kFitsBlock;
                int64_t start = rd->headerStart + size;
                if (start > length) {
                    start = length;
                    ++rd->warnings;
                }
                if (rd->dataStart < 0) rd->dataStart = start;
                if (!(rd->mode & kFitsReadOnAfterEnd)) return 1;
            } else if ((r.flags & 0x80) && valueCard) {
                int64_t index = -1;
                bool warning = false;
                if (indexStart >= 0)
                    IntegerValue(card + indexStart, nameLength - static_cast<size_t>(indexStart), &index);
                int result = (rd->mode & kFitsParseValues)
                                 ? HandleValue(rd, row, index, card + 10, kFitsCard - 10, &warning)
                                 : kAccepted;
                if (warning) {
                    ++rd->warnings;
                    counter.warning = 1;
                }
                if (result != kAccepted) {
                    ++rd->badCards;
                    counter.warning = 1;
                    if (result == kErrUnsupported && row == kFitsKeyBitpix) return kErrUnsupported;
                    refused = true;
                }
            } else if (r.flags & 0x80) {
                // A keyword of the table without "= ": its value is not taken.
                ++rd->warnings;
                counter.warning = 1;
                refused = true;
            }
            // A card of the table whose value was not taken stays as it stood, so that a
            // writer can say it left it out.
            if ((r.flags & 0x200) || refused) AppendRecord(rd, card, valueCard, pos, refused && !(r.flags & 0x200));
        } else {
            if (valueCard) ReadSizeKeyword(rd, card, nameLength);
            if (!BlankRange(card, kFitsCard)) AppendRecord(rd, card, valueCard, pos);
        }
        pos += kFitsCard;
    }
    return 1;
}

int64_t FitsAxisProduct(const FitsReader& rd) {
    if (rd.declaredAxes == 0) return 0;
    int64_t p = 1;
    bool any = false;
    for (uint32_t i = 0; i < rd.declaredAxes && i < rd.axisLengths.size(); ++i) {
        if (rd.axisLengths[i] <= 0) continue;
        any = true;
        p = LayoutMulSat(p, rd.axisLengths[i]);
    }
    return any ? p : 0;
}

int64_t FitsStandardDataSize(const FitsReader& rd) {
    const uint32_t n = rd.declaredAxes;
    if (n == 0) return 0;
    int64_t product = 1;
    const uint32_t first = (rd.groups && !rd.axisLengths.empty() && rd.axisLengths[0] == 0) ? 1 : 0;
    for (uint32_t i = first; i < n; ++i) {
        int64_t a = i < rd.axisLengths.size() ? rd.axisLengths[i] : -1;
        if (a < 0) a = 0;  // an axis never given holds nothing
        if (!MulChecked(product, a, &product)) return -1;
    }
    int64_t bits = rd.bitpix < 0 ? -static_cast<int64_t>(rd.bitpix) : rd.bitpix;
    int64_t units = 0;
    if (__builtin_add_overflow(rd.pcount, product, &units)) return -1;
    int64_t total = 0;
    if (!MulChecked(units, rd.gcount, &total) || !MulChecked(total, bits, &total)) return -1;
    if (total > kI64Max - 7) return -1;
    return (total + 7) / 8;
}

namespace {

// An image unit whose data run past the end of the file opens as far as they go: its axes
// are cut to the whole rows of NAXIS1 there are, or to the whole planes of NAXIS1 x NAXIS2
// when one or more are there. False when not even one row is there (or the unit is of a
// kind whose layout the cut would break).
bool CutToTheData(FitsReader* rd, int64_t available) {
    if (!rd->IsImageUnit() || rd->groups || rd->planarChannels || rd->pcount != 0 || rd->gcount != 1 ||
        rd->declaredAxes < 1 || rd->axisLengths.size() < rd->declaredAxes || available <= 0)
        return false;
    const int64_t bytes = (rd->bitpix < 0 ? -static_cast<int64_t>(rd->bitpix) : rd->bitpix) / 8;
    std::vector<int64_t>& a = rd->axisLengths;
    for (uint32_t i = 0; i < rd->declaredAxes; ++i)
        if (a[i] <= 0) return false;
    if (bytes <= 0) return false;
    if (rd->declaredAxes == 1) {
        const int64_t samples = available / bytes;
        if (samples <= 0 || samples >= a[0]) return false;
        rd->cutUnit = "samples", rd->cutHave = samples, rd->cutWant = a[0];
        a[0] = samples;
    } else {
        int64_t rowBytes = 0;
        if (__builtin_mul_overflow(a[0], bytes, &rowBytes)) return false;
        const int64_t rows = available / rowBytes;
        if (rows <= 0) return false;
        if (rows < a[1]) {
            rd->cutUnit = "rows", rd->cutHave = rows, rd->cutWant = a[1];
            a[1] = rows;
            for (uint32_t i = 2; i < rd->declaredAxes; ++i) a[i] = 1;
        } else {
            // The third axis and those after it fold into frames.
            int64_t frames = 1;
            for (uint32_t i = 2; i < rd->declaredAxes; ++i) frames = LayoutMulSat(frames, a[i]);
            const int64_t planes = rows / a[1];
            if (planes >= frames) return false;
            rd->cutUnit = "frames", rd->cutHave = planes, rd->cutWant = frames;
            a[2] = planes;
            for (uint32_t i = 3; i < rd->declaredAxes; ++i) a[i] = 1;
        }
    }
    // The layout's own axis list follows.
    for (uint32_t i = 0; i < rd->declaredAxes; ++i)
        if (i < rd->axes.size() && rd->axes[i] > 0) rd->SetAxis(i, static_cast<int32_t>(std::min<int64_t>(a[i], INT32_MAX)));
    rd->dataBytes = FitsStandardDataSize(*rd);
    return rd->dataBytes > 0 && rd->dataBytes <= available;
}

}  // namespace

namespace {

// NCHAN without CHANPLAN: earlier versions followed such a header (its axes the picture and
// its frames) with each pixel's channels one after another, NCHAN times the samples the axes
// give. Data that hold them are read so; otherwise the data are the axes' samples, as every
// FITS reader takes them (a radio cube's NCHAN counts its planes), and the channels are one
// (`channelsNotThere` keeps NCHAN, to say so). The blocks of the axes' samples end in zeros
// that pad them: channel data are bytes past those blocks where no unit follows, or bytes
// other than zeros in them. The unit's data size, either way.
int64_t ChannelDataSize(FitsReader* rd, StreamRecord* stream, int64_t size) {
    if (rd->channels <= 1 || rd->planarChannels || rd->groups || !rd->IsImageUnit()) return size;
    int64_t withChannels = 0;
    bool held = MulChecked(size, rd->channels, &withChannels) &&
                withChannels <= rd->fileLength - rd->dataStart;
    const int64_t padded = (size + kFitsBlock - 1) / kFitsBlock * kFitsBlock;
    if (held && withChannels > padded) {
        // A unit that follows where the axes' blocks end says that the data end there.
        const int64_t following = rd->dataStart + padded;
        char card[8];
        held = !(following <= rd->fileLength - kFitsCard && StreamRead(stream, following, card, 8) == 8 &&
                 std::memcmp(card, "XTENSION", 8) == 0);
    } else if (held) {
        char tail[kFitsBlock];
        const int64_t n = withChannels - size;  // below one block
        held = StreamRead(stream, rd->dataStart + size, tail, static_cast<size_t>(n)) == n &&
               std::any_of(tail, tail + n, [](char c) { return c != 0; });
    }
    if (held) return withChannels;
    rd->channelsNotThere = rd->channels;
    rd->channels = 1;
    rd->flags &= ~kFlagChannels;
    return size;
}

}  // namespace

int FitsReadUnit(StreamRecord* stream, int64_t length, int64_t position, bool first,
                 std::unique_ptr<FitsReader>* out, int64_t* next, uint32_t number) {
    *next = -1;
    out->reset(new (std::nothrow) FitsReader);
    FitsReader* rd = out->get();
    if (rd == nullptr) return kErrOutOfMemory;
    rd->unitNumber = number;
    rd->mode = kFitsDefaultMode | (first ? kFitsFirstUnit : 0);
    rd->unitStart = position;
    rd->fileLength = length;
    rd->budget = length - position;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kFitsBlock + 2]);
    if (!buffer) return kErrOutOfMemory;
    int r = FitsReadCards(rd, stream, buffer.get(), nullptr);
    if (r == 0) return kErrOutOfMemory;
    if (r < 0) return r;
    // A file shorter than one card that begins as a FITS file does: a header cut short.
    if (first && position == 0 && length < kFitsCard && length >= 6) {
        static const char kStart[] = "SIMPLE  = ";
        const size_t n = std::min<size_t>(static_cast<size_t>(length), sizeof kStart - 1);
        char bytes[sizeof kStart - 1];
        if (StreamRead(stream, 0, bytes, n) == static_cast<int64_t>(n) &&
            std::memcmp(bytes, kStart, n) == 0) {
            rd->headerNeeds = kFitsBlock;
            rd->endMissing = true;
            return kErrCorrupt;
        }
    }
    // A unit begins with SIMPLE (the first) or XTENSION (the others), and ends with END.
    bool started = rd->firstCard >= 0 && rd->firstCard == rd->headerStart &&
                   (first ? rd->simple && rd->xtension == kFitsXtNone : rd->xtension != kFitsXtNone);
    // Not a unit at all: -1, so that the open path goes on probing other formats.
    if (!started) return kErrWrong;
    // A header that ends in the file without its END card, or whose blocks the file cuts.
    if (rd->endCard < 0) {
        const int64_t blocks = (length - rd->headerStart) / kFitsBlock + 1;
        rd->headerNeeds = rd->headerStart + blocks * kFitsBlock;
        rd->endMissing = true;
        return kErrCorrupt;
    }
    if (rd->dataStart <= 0 || rd->headerStart < 0) return kErrUnsupported;
    const int64_t headerEnd =
        rd->headerStart + (rd->endCard - rd->headerStart + kFitsCard + kFitsBlock - 1) / kFitsBlock * kFitsBlock;
    // The file ends in the header's last block: a unit of data cannot be read (below), one
    // of none is whole for its reader.
    if (headerEnd > length) rd->headerNeeds = headerEnd;
    rd->dataOffset = rd->dataStart;
    int64_t size = FitsStandardDataSize(*rd);
    if (size > 0) size = ChannelDataSize(rd, stream, size);
    rd->dataBytes = size;
    // A size too large to compute runs past any file.
    if (size < 0 || size > length - rd->dataStart) {
        rd->dataEnd = length;
        if (!CutToTheData(rd, length - rd->dataStart)) return kErrCorrupt;
        // The file ends in this unit: no unit follows it.
        rd->dataEnd = rd->dataStart + rd->dataBytes;
        rd->readerValue = -1;
        return kResultReady;
    }
    rd->dataEnd = rd->dataStart + size;
    int64_t padded = (size + kFitsBlock - 1) / kFitsBlock * kFitsBlock;  // no overflow: size <= length
    int64_t following = rd->dataStart + padded;
    if (following > position && following < length) *next = following;
    rd->readerValue = *next;
    return kResultReady;
}

std::string FitsCutText(const FitsReader& rd, uint32_t unit) {
    const std::string header = unit > 1 ? "its FITS header unit " + std::to_string(unit) : "its FITS header";
    const long long file = rd.fileLength;
    if (rd.endMissing)
        return FormatString("holds %I64d bytes: %s needs at least %I64d (the file ends before its END card)", file,
                            header.c_str(), static_cast<long long>(rd.headerNeeds));
    if (rd.headerNeeds > rd.fileLength)
        return FormatString("holds %I64d bytes: %s needs %I64d", file, header.c_str(),
                            static_cast<long long>(rd.headerNeeds));
    const long long have = std::max<int64_t>(0, rd.fileLength - rd.dataStart);
    const std::string of = unit > 1 ? " for header unit " + std::to_string(unit) : std::string();
    const int64_t bytes = (rd.bitpix < 0 ? -static_cast<int64_t>(rd.bitpix) : rd.bitpix) / 8;
    // Too little for the first row (or sample) of a plain image: its size says it.
    bool plain = rd.IsImageUnit() && !rd.groups && !rd.planarChannels && rd.pcount == 0 && rd.gcount == 1 &&
                 rd.declaredAxes >= 1 && rd.axisLengths.size() >= rd.declaredAxes && bytes > 0;
    for (uint32_t i = 0; plain && i < rd.declaredAxes; ++i) plain = rd.axisLengths[i] > 0;
    int64_t row = 0;
    if (plain && rd.declaredAxes == 1 && have < bytes)
        return FormatString("holds %I64d bytes of data%s: one sample of %I64d bytes, as its FITS header gives, needs %I64d", have, of.c_str(),
                            static_cast<long long>(bytes), static_cast<long long>(bytes));
    if (plain && rd.declaredAxes > 1 && !__builtin_mul_overflow(rd.axisLengths[0], bytes, &row) && have < row)
        return FormatString("holds %I64d bytes of data%s: one row of %I64d samples of %I64d bytes, as its FITS header gives, "
                            "needs %I64d", have,
                            of.c_str(), static_cast<long long>(rd.axisLengths[0]), static_cast<long long>(bytes),
                            static_cast<long long>(row));
    const int64_t size = FitsStandardDataSize(rd);
    return FormatString("holds %I64d bytes of data%s: %s gives %s", have, of.c_str(), header.c_str(),
                        size < 0 ? "more than 2^63" : (std::to_string(size) + " bytes").c_str());
}

int FitsWalk(StreamRecord* stream, int64_t length, std::vector<std::unique_ptr<FitsReader>>* units,
             uint32_t limit) {
    int64_t pos = 0;
    for (uint32_t i = 0; i < limit && pos >= 0 && pos < length; ++i) {
        std::unique_ptr<FitsReader> rd;
        int64_t next = -1;
        int r = FitsReadUnit(stream, length, pos, i == 0, &rd, &next, i + 1);
        if (r < kResultReady) {
            // Whatever follows the last unit (padding, trailing bytes) ends the walk.
            if (i > 0 && r == kErrWrong) return kResultReady;
            if (rd && r == kErrCorrupt) units->push_back(std::move(rd));
            return r;
        }
        units->push_back(std::move(rd));
        pos = next;
    }
    return kResultReady;
}

// ---- Layout ---------------------------------------------------------------------------------

bool FitsResolveSizes(FitsReader* rd, DataSetInfo* info) {
    ServiceDescription* sd = info->service;
    const LayoutServices& services = TheLayoutServices();
    const int64_t length = info->dataEnd - info->dataBegin;
    auto samples = [&]() -> int64_t {
        uint64_t groupBits = static_cast<uint64_t>(info->input.bits) * std::max<uint32_t>(1, info->input.channels);
        int64_t bytes = static_cast<int64_t>((groupBits + 7) / 8);
        return bytes > 0 && length > 0 ? length / bytes : 0;
    };
    int64_t n = samples();
    if (n == 0) return false;
    const bool noTable = info->NoFrameTable();
    if (sd) {
        if (noTable && (sd->flags & kFlagSections)) {
            info->sections = sd->sections;
            info->flags |= kFlagSections;
        }
        if ((sd->flags & kFlagFrameStep) && sd->frameStep != 0) {
            info->frameStep = sd->frameStep;
            info->flags |= kFlagFrameStep;
        }
    }
    if (info->sections == 0) info->sections = 1;

    int32_t mode = ((info->flags & kFlagChannels) ||
                    (info->input.channels >= 2 && !(info->input.type & kTypePlanesAsChannels)))
                       ? -1
                       : 1;
    bool result = LayoutResolveFits(rd, info, &mode);

    const int64_t s = (noTable && info->sections > 1) ? info->sections : 1;
    int64_t x = info->sizeX, y = info->sizeY, z = info->sizeZ;
    int64_t q = (x == 0 || y == 0) ? 0 : LayoutMulSat(x, y);
    if (z >= 2) q = LayoutMulSat(q, z);
    q = LayoutMulSat(q, s);
    bool stand = q != 0 && q <= n;
    if (!stand) {
        info->flags &= ~(kFlagSizeX | kFlagSizeY | kFlagSizeZ);
        if (sd) {
            result = true;
            if (info->input.bits != 0 && (sd->flags & kFlagSampleSize)) {
                uint32_t t = (rd->type & ~0x7Fu) | (sd->type & 0x7F);
                t = NormalizeFormatWord(t);
                uint32_t ch = info->input.channels;
                if ((sd->flags & kFlagChannels) && sd->channels != 0 && sd->channels != ch) ch = sd->channels;
                uint32_t bits = sd->bits ? sd->bits : BitsFromType(t);
                if (t != info->input.type || bits != info->input.bits || ch != info->input.channels) {
                    LayoutStoreType(info, t, bits, ch);
                    n = samples();
                }
            }
            if ((sd->flags & kFlagFrames) && sd->frames != 0) info->framesToUse = sd->frames;
            if (sd->sizeX) x = sd->sizeX, info->flags |= kFlagSizeX;
            if (sd->sizeY) y = sd->sizeY, info->flags |= kFlagSizeY;
            if (sd->sizeZ) z = sd->sizeZ, info->flags |= kFlagSizeZ;
            if (z == 0) z = 1;
            if (x != 0 && y != 0) {
                q = LayoutMulSat(LayoutMulSat(x, y), s);
                if (q != 0 && q <= n) {
                    stand = true;
                } else {
                    q = 0;
                    if (!services.checkDataSizes(info->input, static_cast<uint32_t>(s), &q, &x, &y, &z,
                                                 &info->flags))
                        info->flags &= ~(kFlagSizeY | kFlagSizeZ);
                    if (z >= 2) q = LayoutMulSat(q, z);
                    stand = q != 0 && q <= n;
                }
            }
        }
        if (!stand) {
            result = false;
            z = 1;
            int64_t count = n;
            if (noTable && info->sections > 1) {
                count = n / info->sections;
                if (count == 0) {
                    info->sections = 1;
                    info->flags &= ~kFlagSections;
                    count = n;
                }
            }
            services.guessSizesFromCount(&x, &y, &z, info->flags, count);
        }
        if (z == 0) z = 1;
    }
    LayoutSetSizes(info, sd, x, y, z);
    if (noTable) {
        if (info->sections == 0) info->sections = 1;
        uint32_t frames = SectionCount(*info, info->sections, length);
        if (frames == 0) {
            info->flags &= ~(kFlagFrameStep | kFlagFrames | kFlagSections);
            info->sections = 1;
            frames = SectionCount(*info, 1, length);
        }
        uint32_t now = DataSetInfoFrameCount(*info);
        if (!((info->flags & kFlagFrames) && now >= 1 && now <= frames))
            DataSetInfoSetFrameCount(*info, frames, false);
    }
    LayoutTakeFrameRate(info, sd);
    return result;
}

bool FitsHeaderToLayout(FitsReader* rd, DataSetInfo* info, bool* fitted) {
    bool incomplete = false;
    ServiceDescription* sd = info->service;
    info->dataBegin = rd->dataOffset;
    info->dataEnd = rd->dataEnd;
    info->headerSize = 0;
    if (rd->naxisRead || rd->axisCount) info->flags |= kFlagAxes;

    if (rd->naxisRead && rd->declaredAxes != rd->naxisCards) {
        LogPrintf("invalid fits hdu: NAXIS keyword value %d != %d NAXISn keyword",
                  static_cast<int>(rd->declaredAxes), static_cast<int>(rd->naxisCards));
        incomplete = true;
    }
    for (uint32_t i = 0; i < rd->declaredAxes; ++i) {
        int64_t a = i < rd->axisLengths.size() ? rd->axisLengths[i] : -1;
        if (a < 0) {
            LogPrintf("\t NAXIS%d   \t - not defined", static_cast<int>(i + 1));
            incomplete = true;
        } else if (a == 0) {
            LogPrintf("\t NAXIS%d   \t %d: invalid value", static_cast<int>(i + 1), 0);
            incomplete = true;
        } else {
            LogPrintf("\t NAXIS%d   \t%I64d", static_cast<int>(i + 1), static_cast<long long>(a));
        }
    }
    // Axes from the fourth on fold into the third, which becomes frames.
    if (rd->declaredAxes > 3) {
        int64_t p = 1;
        for (uint32_t i = 2; i < rd->declaredAxes && i < rd->axisLengths.size(); ++i)
            if (rd->axisLengths[i] > 0) p = LayoutMulSat(p, rd->axisLengths[i]);
        rd->axes.resize(3, -1);
        rd->axes[2] = static_cast<int32_t>(std::min<int64_t>(p, std::numeric_limits<int32_t>::max()));
        rd->declaredAxes = 3;
    }

    // FITS data are big-endian whatever the swapped-data setting says, unless
    // DATATYPE stated otherwise; 8-bit integers are unsigned, the others signed.
    const bool eightBit = (rd->type & 0x7F) == 0x01;
    if (!(rd->flags & kFlagSign)) {
        if (eightBit)
            rd->type |= 0x100u;
        else
            rd->type &= ~0x100u;
    }
    if (!(rd->flags & kFlagByteOrder)) rd->type = (rd->type & ~0x80u) | (eightBit ? 0u : kBigEndianBit);
    const uint32_t orderAndSign = rd->type & 0x180u;
    const uint64_t stated = rd->flags & (kFlagSign | kFlagByteOrder);

    // The description is fitted to the picture the axes give (the resolve below sets
    // these again from the axes).
    if (rd->HasAxisList()) {
        rd->sizeX = std::max<int64_t>(0, rd->axes[0]);
        rd->sizeY = rd->declaredAxes == 1 ? 1 : rd->axes.size() > 1 ? std::max<int64_t>(0, rd->axes[1]) : 0;
    }
    const bool described = LayoutFromDescription(rd, sd, info->dataEnd - info->dataBegin);
    if (fitted) *fitted = described;
    // The description may not undo the header's byte order unless it states one.
    if (!(sd && (sd->flags & kFlagByteOrder)) && !eightBit)
        rd->type = (rd->type & ~0x80u) | (orderAndSign & 0x80u);
    rd->flags |= stated;
    info->flags |= 0x1100F719ull;
    LayoutStoreType(info, rd->type, rd->bits, rd->channels);
    info->framesToUse = rd->frames;
    info->flags |= rd->flags;

    if (!FitsResolveSizes(rd, info)) incomplete = true;

    if (sd && (sd->flags & kFlagChannelOut)) {
        if (sd->convSpec != info->channelMode) {
            info->channelMode = sd->convSpec;
            info->kernelRow = nullptr;
            info->kernel = nullptr;
        }
        uint32_t sel = std::clamp<uint32_t>(sd->nchannelOut, 1, std::max<uint32_t>(1, info->workChannels));
        if (sel != info->selectedChannel) {
            info->selectedChannel = sel;
            if (info->workChannels > 1 && info->channelMode == kChannelSelected)
                info->kernelRow = info->kernelSet = info->kernel = nullptr;
        }
    }
    if (!(info->input.type & (kTypeImage | kTypeVector)))
        LayoutStoreType(info, info->input.type | DerivedKind(info->sizeY, info->input.channels), info->input.bits,
                       info->input.channels);
    if (info->sizeX == 0) incomplete = true;

    // Value range.
    info->rangeMin = info->rangeMax = 0.0;
    if (rd->hasMin && rd->hasMax && rd->headerMax > rd->headerMin) {
        info->rangeMin = rd->headerMin;
        info->rangeMax = rd->headerMax;
        info->flags |= kFlagValueRange;
    } else if (rd->hasMin && rd->hasMax && rd->headerMax == rd->headerMin) {
        // A constant image states no usable range: the type's own stands in for it. A file
        // without the two cards states none, and its view takes the frame's statistics.
        DefaultRange(*info, &info->rangeMin, &info->rangeMax);
    }
    const uint32_t t = info->input.type;
    if (TheLayoutSettings().defaultUnsigned && !(rd->flags & kFlagSign) && !(t & 0x150) && rd->hasMax) {
        double limit = 0;
        switch (t & 0x2F) {
            case 0x01: limit = 127.0; break;
            case 0x02: limit = 32767.0; break;
            case 0x08: limit = 2147483647.0; break;
            case 0x20: limit = 9.223372036854776e18; break;
            default: break;
        }
        bool negative = (rd->hasMin && rd->headerMin < 0) || (sd && (sd->flags & kFlagValueRange) && sd->min < 0);
        if (limit > 0 && rd->headerMax > limit && !negative)
            LayoutStoreType(info, t | 0x100u, info->input.bits, info->input.channels);
    }

    // Scale and zero: the header's, else a positive scale of the request.
    info->scale = info->inverseScale = 1.0;
    info->zero = 0.0;
    if (rd->hasScale)
        LayoutSetScale(info, rd->headerScale);
    else if (sd && (sd->flags & kFlagScale) && sd->scale > 0)
        LayoutSetScale(info, sd->scale);
    if (rd->hasZero)
        LayoutSetZero(info, rd->headerZero);
    else if (sd && (sd->flags & kFlagZero))
        LayoutSetZero(info, sd->zero);
    // BLANK marks missing samples of integer data only; real data mark theirs with NaN.
    info->hasBlank = rd->hasBlank && rd->bitpix > 0;
    info->blank = info->hasBlank ? rd->headerBlank : 0;
    // Channels stored as planes are read as if they followed one another in each pixel.
    info->planarChannels = rd->planarChannels && info->input.channels > 1;
    return incomplete;
}

int FitsHeaderCheck(FitsReader* rd, DataSetInfo* info, int result) {
    if (rd->tag.IsZero() || rd->tag == UnsetFormatTag()) rd->tag = MakeFormatTag("FITS");
    if (rd->unitStart >= rd->fileLength) return kResultDataEmpty;
    if (rd->badCards || rd->unknownCards) {
        // The cards meant: those the header's record list does not keep.
        std::string named;
        for (const std::string& k : rd->cardsNotKept) named += (named.empty() ? ": " : ", ") + k;
        if (rd->unknownCards > rd->cardsNotKept.size()) named += ", ...";
        LogPrintf("%s", "wrong fits header...");
        LogPrintf("\t bad cards %d, unknown cards %d%s", static_cast<int>(rd->badCards),
                  static_cast<int>(rd->unknownCards), named.c_str());
        rd->faulty = 1;
    }
    if (rd->dataStart <= 0) {
        rd->faulty = 1;
        return kResultDataEmpty;
    }
    if (rd->dataStart >= rd->fileLength) return kResultDataEmpty;
    const uint8_t faulty = rd->faulty;
    bool fitted = true;
    if (FitsHeaderToLayout(rd, info, &fitted)) LogPrintf("%s", "Fits header is not completely filled...");
    rd->faulty = faulty;
    return fitted ? result : kErrUnsupported2;
}

// ---- Open -----------------------------------------------------------------------------------

namespace {

// Builds the data set of one image unit and hands it to the source.
int AttachImageUnit(InputSource* source, FitsReader* rd, uint32_t unit) {
    DataSet* dataSet = DataSet::Create(MakeFormatTag("FITS"));
    if (dataSet == nullptr) return kErrOutOfMemory;
    // The source name carries the unit's 1-based number in the file.
    source->OpenSequenceFile(static_cast<int32_t>(unit + 1));
    const ServiceDescriptionHooks& hooks = TheServiceDescriptionHooks();
    const char* current = source->CurrentFileName();
    if (hooks.load && current) dataSet->service = hooks.load(current);
    int r = FitsHeaderCheck(rd, dataSet, kResultReady);
    if (r == kErrUnsupported2)
        r = LayoutRefuseDescription(source->name ? source->name->Text() : nullptr, dataSet->dataEnd - dataSet->dataBegin,
                                    dataSet->service);
    if (r == kResultReady) {
        DataSetLayout objects = DataSetLayoutFrom(*rd);
        objects.formatInfo = rd;  // the header records go along with it
        r = source->AttachDataSet(dataSet, source->stream, &objects);
    }
    dataSet->Release();
    return r;
}

}  // namespace

std::string FitsAxesRefusal(const FitsReader& rd) {
    if (!rd.IsImageUnit()) return std::string();
    if (!rd.axisRefused.empty()) {
        const bool count = rd.axisRefused.compare(0, 8, "NAXIS = ") == 0;
        return rd.axisRefused +
               (count ? ", which is no number of axes (0 to " + std::to_string(kFitsMaxAxes) + ")"
                      : std::string(", which is no axis length"));
    }
    if (!rd.naxisRead) return "no NAXIS";
    for (uint32_t i = 0; i < rd.declaredAxes; ++i)
        if (i >= rd.axisLengths.size() || rd.axisLengths[i] < 0)
            return "NAXIS = " + std::to_string(rd.declaredAxes) + " and no NAXIS" +
                   std::to_string(i + 1);
    return std::string();
}

int FitsOpen(InputSource* source) {
    if (source == nullptr || source->request == nullptr) return kErrWrong;
    if (source->name == nullptr || source->name->Length() <= source->name->NameOffset()) return kErrWrong;
    const char* fileName = source->name->Text();
    int r = StreamOpen(&source->stream, kStreamBinary, fileName);
    if (r < kResultReady) return r;
    const int64_t length = source->stream->length;
    const uint32_t limit = (source->options & kFitsOptionFirstUnitOnly) ? 1 : kFitsMaxUnits;

    int attached = 0;
    int last = kErrWrong;
    int64_t pos = 0;
    std::vector<HeaderRecord> primary;  // the cards an extension with INHERIT = T takes
    int64_t primaryEnd = 0;             // and where they end
    bool nonStandard = false;           // SIMPLE = F: said with the first image opened
    for (uint32_t unit = 0; unit < limit && pos >= 0 && pos < length; ++unit) {
        std::unique_ptr<FitsReader> rd;
        int64_t next = -1;
        r = FitsReadUnit(source->stream, length, pos, unit == 0, &rd, &next, unit + 1);
        if (r == kErrOutOfMemory) {
            LogPrintf("%s", "Can't alloc memory...");
            last = r;
            break;
        }
        // A file that begins with SIMPLE but gives it no FITS logical is no FITS file for
        // other readers: refused with the card, whatever else the header holds.
        if (unit == 0 && rd != nullptr && !rd->simpleRefused.empty() && rd->firstCard >= 0 &&
            rd->firstCard == rd->headerStart && rd->xtension == kFitsXtNone) {
            NoteOpenRefusal(fileName, "- its FITS header gives %s, which is neither T nor F: not read as FITS",
                            rd->simpleRefused.c_str());
            last = kErrFitsAxes;
            break;
        }
        if (unit == 0 && rd != nullptr) nonStandard = rd->simpleFalse;
        if (r == kErrCorrupt) {
            LogPrintf("'%s' - fits header unit %d: %s past the end of the file", fileName,
                      static_cast<int>(unit + 1), rd->headerNeeds > 0 ? "header runs" : "data run");
            // Units before it open and show; the user is told on the status line too that
            // the file is not whole. Without them, the open's failure says so, with both
            // figures.
            const std::string cut = FitsCutText(*rd, unit + 1);
            if (attached > 0)
                ShowWarning(("'" + OwnFileName(fileName) + "' " + cut).c_str());
            else
                NoteOpenRefusal(fileName, "%s", cut.c_str());
            last = r;
            break;
        }
        if (r < kResultReady) {
            // Bytes after the last unit (padding, trailing data) are not a unit of their own.
            if (rd != nullptr && rd->bitpixRefused) {
                LogPrintf("'%s' - fits header unit %d: BITPIX = %s is not a FITS sample type "
                          "(8, 16, 32, 64, -32 or -64)",
                          fileName, static_cast<int>(unit + 1), rd->refusedBitpix.c_str());
                NoteOpenRefusal(fileName, "- its FITS header%s gives BITPIX = %s, which is no FITS sample type "
                                "(8, 16, 32, 64, -32 or -64)",
                                unit > 0 ? (" unit " + std::to_string(unit + 1)).c_str() : "", rd->refusedBitpix.c_str());
                last = kErrUnsupported;
            } else if (unit == 0) {
                LogPrintf("'%s' - not a fits file", fileName);
                last = r;
            } else if (r != kErrWrong) {
                LogPrintf("'%s' - fits header unit %d is not readable", fileName, static_cast<int>(unit + 1));
                last = r;
            }
            break;
        }
        if (unit == 0) primary = rd->records, primaryEnd = rd->dataStart;
        if (unit > 0 && rd->inherit) rd->records = FitsInheritedRecords(primary, rd->records), rd->primaryEnd = primaryEnd;
        const bool randomGroups = rd->groups && !rd->axisLengths.empty() && rd->axisLengths[0] == 0;
        if (rd->IsImageUnit() && randomGroups) {
            // Groups of parameters and arrays are no image: their parameters would be taken
            // for pixels. Refused, saying so; the units after it still open.
            std::string shape;
            for (uint32_t i = 1; i < rd->declaredAxes && i < rd->axisLengths.size(); ++i)
                shape += (i > 1 ? " x " : "") + std::to_string(rd->axisLengths[i]);
            const std::string where = unit > 0 ? "- its FITS header unit " + std::to_string(unit + 1) + " holds" : "holds";
            NoteOpenRefusal(fileName, "%s random groups (%I64d groups of %I64d parameters and %s samples): not read as an image",
                            where.c_str(), static_cast<long long>(rd->gcount), static_cast<long long>(rd->pcount),
                            shape.empty() ? "no" : shape.c_str());
            if (last == kErrWrong || last == kResultDataEmpty) last = kErrRandomGroups;
        } else if (rd->IsImageUnit() && rd->dataBytes > 0 && !rd->scaleRefused.empty()) {
            NoteOpenRefusal(fileName, "- its FITS header%s gives %s, which is no number",
                            unit > 0 ? (" unit " + std::to_string(unit + 1)).c_str() : "", rd->scaleRefused.c_str());
            if (last == kErrWrong || last == kResultDataEmpty) last = kErrFitsAxes;
        } else if (rd->IsImageUnit() && rd->dataBytes > 0) {
            if (rd->bitpix != 0) {
                // What NCHAN came to, told as the header gives it (the layout folds the axes).
                const uint32_t interleaved = rd->planarChannels ? 0 : rd->channels;
                const long long samples = FitsAxisProduct(*rd);
                // From here the unit is a counted component: its data set may keep it.
                FormatInfoRef<FitsReader> held(rd.release());
                int u = AttachImageUnit(source, held.get(), unit);
                if (u >= kResultReady) {
                    if (attached++ == 0 && nonStandard) {
                        const std::string text = FormatString(
                            "'%s' - its FITS header gives SIMPLE = F: the file does not declare itself standard "
                            "FITS; read as if it did",
                            OwnFileName(fileName).c_str());
                        ShowWarning(text.c_str());
                    }
                    if (held->cutUnit[0] != '\0')
                        SayDataShorterThanHeader(fileName, held->cutHave, held->cutWant, held->cutUnit);
                    // Either reading of NCHAN is said: other readers take the axes' samples alone.
                    std::string text;
                    if (!held->channelsRefused.empty())
                        text = FormatString("'%s' - its FITS header gives NCHAN = %s, which is no number of channels: "
                                            "read as one channel",
                                            OwnFileName(fileName).c_str(), held->channelsRefused.c_str());
                    else if (held->channelsNotThere > 1)
                        text = FormatString("'%s' - its FITS header gives NCHAN = %u, but its data hold the %I64d "
                                            "samples of its axes only: read as one channel",
                                            OwnFileName(fileName).c_str(), held->channelsNotThere, samples);
                    else if (interleaved > 1)
                        text = FormatString("'%s' - its FITS header gives NCHAN = %u and its data hold %u x the %I64d "
                                            "samples of its axes: read as %u channels to a pixel, as earlier versions "
                                            "wrote them",
                                            OwnFileName(fileName).c_str(), interleaved, interleaved, samples,
                                            interleaved);
                    if (!text.empty()) {
                        LogPrintf("%s", text.c_str());
                        ShowWarning(text.c_str());
                    }
                    if (!held->rangeRefused.empty()) {
                        const std::string range =
                            FormatString("'%s' - its FITS header gives %s, which is no number: not taken",
                                         OwnFileName(fileName).c_str(), held->rangeRefused.c_str());
                        LogPrintf("%s", range.c_str());
                        ShowWarning(range.c_str());
                    }
                    if (!held->blankRefused.empty()) {
                        const std::string blank =
                            FormatString("'%s' - its FITS header gives %s, which is no integer: not taken",
                                         OwnFileName(fileName).c_str(), held->blankRefused.c_str());
                        LogPrintf("%s", blank.c_str());
                        ShowWarning(blank.c_str());
                    }
                    if (!held->shiftedKeywords.empty()) {
                        const bool one = held->shiftedKeywords.size() == 1;
                        std::string names;
                        for (const std::string& k : held->shiftedKeywords) names += (names.empty() ? "" : ", ") + k;
                        const std::string shifted = FormatString(
                            "'%s' - its FITS header's keyword%s %s %s not begin in column 1: read without the "
                            "blanks before %s",
                            OwnFileName(fileName).c_str(), one ? "" : "s", FitsShownText(names).c_str(),
                            one ? "does" : "do", one ? "it" : "them");
                        LogPrintf("%s", shifted.c_str());
                        ShowWarning(shifted.c_str());
                    }
                } else {
                    last = u;
                }
            } else {
                last = kErrUnsupported;
            }
        } else if (!rd->IsImageUnit()) {
            LogPrintf("'%s' - fits extension %d '%s' skipped", fileName, static_cast<int>(unit + 1),
                      rd->xtensionText.c_str());
        } else if (const std::string axes = FitsAxesRefusal(*rd); !axes.empty()) {
            // Axes the header does not give as FITS has them: no image can be made of the
            // unit, and the user is told which card says what.
            const std::string where =
                unit > 0 ? " unit " + std::to_string(unit + 1) : std::string();
            NoteOpenRefusal(fileName, "- its FITS header%s gives %s", where.c_str(), axes.c_str());
            if (last == kErrWrong || last == kResultDataEmpty) last = kErrFitsAxes;
        } else if (last == kErrWrong) {
            // A whole header whose axes hold no sample (an axis of length 0, or none):
            // the file is ours and its data are empty, which the user is told as such.
            last = kResultDataEmpty;
        }
        pos = next;
    }
    if (attached > 0) return kResultReady;
    if (last == kResultDataEmpty) return last;
    return last > 0 ? kErrWrong : last;
}

}  // namespace orva
