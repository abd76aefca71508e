#include "io/formats/fits/fits_writer.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "common/error_codes.h"
#include "common/log.h"
#include "data/element_type.h"
#include "io/formats/fits/fits_reader.h"
#include "io/formats/fits/fits_wcs.h"
#include "io/output_writer.h"

namespace orva {

namespace {

constexpr size_t kCard = 80;
constexpr int64_t kBlock = 2880;
constexpr size_t kValueField = 20;
constexpr size_t kValueRoom = 70;      // columns 11-80
constexpr size_t kCommentaryRoom = 72;  // columns 9-80

// Printable ASCII only: a header holds nothing else.
std::string Clean(const std::string& text) {
    std::string s = text;
    for (char& c : s) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 || u > 126) c = '?';
    }
    return s;
}

std::string TrimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

void AppendPadded(std::string* out, const std::string& card) {
    std::string c = card.substr(0, kCard);
    c.resize(kCard, ' ');
    out->append(c);
}

// Continues a comment on blank-keyword cards, broken at a blank where there is one.
void AppendCommentCards(std::string* out, std::string rest) {
    while (!rest.empty()) {
        size_t take = rest.size();
        if (take > kCommentaryRoom) {
            take = kCommentaryRoom;
            const size_t blank = rest.rfind(' ', kCommentaryRoom);
            if (blank != std::string::npos && blank > 0) take = blank;
        }
        AppendPadded(out, "        " + rest.substr(0, take));
        rest.erase(0, take);
        while (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
    }
}

// Commentary cards (COMMENT, HISTORY, blank): the text in columns 9-80 as the reader
// kept it from there, so that a file read and written again keeps its lines where
// they stood; longer texts go on further cards of the same keyword.
void AppendCommentary(std::string* out, const std::string& keyword, const std::string& text) {
    std::string key = keyword;
    key.resize(8, ' ');
    std::string rest = Clean(text);
    do {
        const size_t take = std::min(rest.size(), kCommentaryRoom);
        AppendPadded(out, key + rest.substr(0, take));
        rest.erase(0, take);
    } while (!rest.empty());
}

bool IsDigits(const std::string& s, size_t from, size_t to) {
    if (from >= to) return false;
    for (size_t i = from; i < to; ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

// Keyword characters: A-Z, 0-9, '-', '_'; lower-case letters are raised.
bool NormaliseKeyword(const std::string& in, std::string* out) {
    std::string k = TrimRight(in);
    if (k.size() > 8) return false;
    for (char& c : k) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!(std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) ||
              c == '-' || c == '_'))
            return false;
    }
    *out = k;
    return true;
}

// Reals with the digits that read back as them exactly, in free format where the value
// field is too narrow for them.
std::string RealText(double v) {
    const std::string text = FitsExactNumberText(v);
    return text.empty() ? std::string(kValueField + 1, '?') : text;
}

std::string IntText(int64_t v) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64, v);
    return text;
}

// A card that is kept whole or not at all: one its reader kept as it stood (unless its
// keyword is one of this writer's own or of the world coordinates, which it would state a
// second time and unmapped), or a HIERARCH card as astropy writes one, "HIERARCH words =
// value / comment", with the blanks around '=' and '/' dropped where the card is too long
// that way. nullptr when written, else why not.
const char* AppendWholeCard(std::string* out, const HeaderRecord& rec) {
    if (!rec.card.empty()) {
        // Readers take the keyword of columns 1-8 without the blanks before it as well.
        std::string key = rec.keyword;
        key.erase(0, std::min(key.size(), key.find_first_not_of(' ')));
        if (NormaliseKeyword(key, &key) && (FitsIsStructuralKeyword(key) || FitsIsCoordinateKeyword(key)))
            return "a card of the data's description that could not be read as one";
        AppendPadded(out, Clean(rec.card));
        return nullptr;
    }
    std::string words = TrimRight(rec.keyword.substr(9));
    words.erase(0, std::min(words.size(), words.find_first_not_of(' ')));
    std::string key;
    if (NormaliseKeyword(words, &key) && (FitsIsStructuralKeyword(key) || FitsIsCoordinateKeyword(key)))
        return "its keyword is one of the data's description";
    std::string value = TrimRight(rec.value);
    value.erase(0, std::min(value.size(), value.find_first_not_of(' ')));
    if ((value.empty() || value.front() != '\'') && !FitsIsPlainValue(value))
        value = FitsQuoteString(value, kCard, false);
    std::string comment = TrimRight(rec.comment);
    comment.erase(0, std::min(comment.size(), comment.find_first_not_of(' ')));
    if (words.empty() || Clean(words + value + comment) != words + value + comment)
        return "it holds bytes a header cannot hold";
    static const char* const kForms[][2] = {{" = ", " / "}, {"= ", " / "}, {"= ", "/"}, {"=", "/"}};
    for (const auto& form : kForms) {
        std::string card = "HIERARCH " + words + form[0] + value;
        if (!comment.empty()) card += form[1] + comment;
        if (card.size() <= kCard) {
            AppendPadded(out, card);
            return nullptr;
        }
    }
    return "it does not fit one card";
}

bool Printable(const std::string& text) { return Clean(text) == text; }

// Writes one card of the source's: nullptr when written, else why not ("" for a card this
// writer states itself, or one of the structure of the source's file). A card is written as
// it was read or not at all: never with a byte changed, a value cut short or a keyword of
// the data's description.
const char* AppendSourceCard(std::string* out, const HeaderRecord& rec, bool continuation) {
    if (!Printable(rec.keyword) || !Printable(rec.value) || !Printable(rec.comment) || !Printable(rec.card))
        return "it holds bytes a header cannot hold";
    std::string key;
    if (!rec.card.empty() || rec.keyword.rfind("HIERARCH ", 0) == 0) return AppendWholeCard(out, rec);
    if (!NormaliseKeyword(rec.keyword, &key)) return "no FITS keyword";
    if (FitsIsStructuralKeyword(key)) return "";
    if (key.empty() || key == "COMMENT" || key == "HISTORY") {
        AppendCommentary(out, key, rec.value);
        return nullptr;
    }
    if (continuation) {
        // The rest of a long string: its part (from column 11) and its comment.
        std::string v = rec.value;
        const size_t quote = v.find('\'');
        if (quote == std::string::npos) return "it continues no string";
        v.erase(0, quote);
        std::string comment = rec.comment;
        if (comment.empty()) {
            // Kept as commentary: the comment follows the closing quote's '/'.
            size_t end = 1;
            while (end < v.size() && (v[end] != '\'' || (end + 1 < v.size() && v[end + 1] == '\'')))
                end += v[end] == '\'' ? 2 : 1;
            const size_t slash = v.find('/', std::min(end + 1, v.size()));
            if (slash != std::string::npos) comment = v.substr(slash + 1);
        }
        std::string card = "CONTINUE  " + FitsQuoteString(FitsUnquote(v), kValueRoom, false);
        comment = TrimRight(comment);
        const size_t lead = comment.find_first_not_of(' ');
        if (lead != std::string::npos) {
            // The comment whole, closer to the value where it must be.
            comment.erase(0, lead);
            const std::string spaced = card + " / " + comment, close = card + "/" + comment;
            if (close.size() > kCard) return "it does not fit one card";
            card = spaced.size() <= kCard ? spaced : close;
        }
        AppendPadded(out, card);
        return nullptr;
    }
    std::string value = TrimRight(rec.value);
    const size_t lead = value.find_first_not_of(' ');
    value.erase(0, lead == std::string::npos ? value.size() : lead);
    const bool quoted = !value.empty() && value.front() == '\'';
    if (quoted || !FitsIsPlainValue(value)) {
        const std::string text = quoted ? FitsUnquote(value) : TrimRight(value);
        value = FitsQuoteString(text);
        if (FitsUnquote(value) != text) return "its value does not fit a card";
    }
    if (FitsAppendValueCard(out, key.c_str(), value, rec.comment.c_str()) != kResultReady)
        return "its value does not fit a card";
    return nullptr;
}

// The comment of the source's card of a keyword, or nullptr (also for one that holds bytes a
// header cannot hold, which is not written changed).
const char* SourceComment(const FitsHeaderParams& p, const char* keyword) {
    if (p.records == nullptr) return nullptr;
    for (const HeaderRecord& r : *p.records) {
        if (TrimRight(r.keyword) == keyword)
            return r.comment.empty() || !Printable(r.comment) ? nullptr : r.comment.c_str();
    }
    return nullptr;
}


}  // namespace

int32_t FitsBitpixOfType(uint32_t type) {
    switch (type & 0x7F) {
        case kElemInt8: return 8;
        case kElemInt16: return 16;
        case kElemInt32: return 32;
        case kElemInt64: return 64;
        case kElemReal32: return -32;
        case kElemReal64: return -64;
        default: return 0;
    }
}

std::string FitsUnquote(const std::string& value) {
    size_t i = value.find_first_not_of(' ');
    if (i == std::string::npos || value[i] != '\'') return value;
    std::string s;
    for (++i; i < value.size(); ++i) {
        if (value[i] == '\'') {
            if (i + 1 < value.size() && value[i + 1] == '\'') {
                s.push_back('\'');
                ++i;
                continue;
            }
            break;
        }
        s.push_back(value[i]);
    }
    return TrimRight(s);
}

std::string FitsQuoteString(const std::string& text, size_t room, bool pad) {
    if (room < 10) room = 10;
    std::string body;
    for (char c : Clean(text)) {
        const size_t need = c == '\'' ? 2 : 1;
        if (body.size() + need + 2 > room) break;  // never split a doubled apostrophe
        body.push_back(c);
        if (c == '\'') body.push_back('\'');
    }
    if (pad && body.size() < 8) body.resize(8, ' ');
    return "'" + body + "'";
}

std::string FitsLeftOutText(const HeaderRecord& rec, const std::string& why) {
    std::string name = TrimRight(rec.keyword);
    name.erase(0, std::min(name.size(), name.find_first_not_of(' ')));
    std::string place;
    if (rec.number > 0)
        place = rec.unit > 0 ? " (unit " + std::to_string(rec.unit) + ", card " + std::to_string(rec.number) + ")"
                             : " (card " + std::to_string(rec.number) + ")";
    return "header card '" + FitsShownText(name) + "'" + place + " left out: " + why;
}

bool FitsIsStructuralKeyword(const std::string& keyword) {
    static const char* const kStructural[] = {"SIMPLE",   "XTENSION", "BITPIX",
                                              "NAXIS",    "EXTEND",   "PCOUNT",
                                              "GCOUNT",   "NCHAN",    kFitsPlanarChannelsKeyword,
                                              "NSECTION", "BSCALE",   "BZERO",
                                              "DATAMAX",  "DATAMIN",  "END",
                                              "BLANK",    "GROUPS",   "CHECKSUM",
                                              "DATASUM",  "DATATYPE", "INHERIT",
                                              "NEXTEND",  "BLOCKED"};
    const std::string k = TrimRight(keyword);
    for (const char* s : kStructural)
        if (k == s) return true;
    // NAXISn
    return k.size() > 5 && k.compare(0, 5, "NAXIS") == 0 && IsDigits(k, 5, k.size());
}

int FitsAppendValueCard(std::string* out, const char* keyword, const std::string& value,
                        const char* comment) {
    const std::string v = Clean(value);
    if (v.size() > kValueRoom) return kErrValueTooLong;
    std::string card = keyword;
    card.resize(8, ' ');
    card += "= ";
    if (v.size() <= kValueField && (v.empty() || v[0] != '\''))
        card += std::string(kValueField - v.size(), ' ') + v;
    else
        card += v;
    std::string rest = comment ? Clean(comment) : std::string();
    while (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
    rest = TrimRight(rest);
    if (!rest.empty()) {
        card += " / ";
        if (card.size() < kCard) {
            size_t take = std::min(rest.size(), kCard - card.size());
            if (take < rest.size()) {
                const size_t blank = rest.rfind(' ', take);
                if (blank != std::string::npos && blank > 0) take = blank;
            }
            card += rest.substr(0, take);
            rest.erase(0, take);
            while (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
        }
    }
    AppendPadded(out, card);
    AppendCommentCards(out, rest);
    return kResultReady;
}

int FitsComposeHeader(const FitsHeaderParams& p, std::string* out, FitsHeaderFields* fields) {
    FitsHeaderFields f;
    std::string& h = *out;
    h.clear();
    if (p.bitpix == 0) return kErrWrong;
    auto valueAt = [&]() { return static_cast<int64_t>(h.size()) + 10; };
    int r = kResultReady;
    auto card = [&](const char* key, const std::string& value, const char* comment) {
        if (r == kResultReady) r = FitsAppendValueCard(&h, key, value, comment);
    };
    AppendPadded(&h, std::string("SIMPLE  =                    T") +
                         (SourceComment(p, "SIMPLE") ? std::string(" / ") + Clean(SourceComment(p, "SIMPLE")) : ""));
    card("BITPIX", IntText(p.bitpix), SourceComment(p, "BITPIX"));
    // Each channel of a plane is a plane of its own: their count goes into the third axis
    // with the planes.
    int64_t planes = 0;
    if (!CheckedSize(std::max<int64_t>(1, p.sizeZ), std::max<uint32_t>(1, p.channels), &planes))
        return kErrValueTooLong;
    const bool third = planes > 1;
    f.naxis = valueAt();
    card("NAXIS", third ? "3" : "2", SourceComment(p, "NAXIS"));
    card("NAXIS1", IntText(p.sizeX), SourceComment(p, "NAXIS1"));
    card("NAXIS2", IntText(p.sizeY), SourceComment(p, "NAXIS2"));
    if (third) {
        f.naxis3 = valueAt();
        card("NAXIS3", IntText(planes), p.processed ? "3 axis" : SourceComment(p, "NAXIS3"));
    } else {
        // Room for NAXIS3 should more planes come than were planned.
        f.spareCard = static_cast<int64_t>(h.size());
        AppendPadded(&h, "");
    }
    if (p.channels > 1) {
        f.nchan = valueAt();
        card("NCHAN", IntText(p.channels), p.processed ? "N channels" : SourceComment(p, "NCHAN"));
        card(kFitsPlanarChannelsKeyword, "T", "each channel is a plane of NAXIS3");
    }
    if (p.sections) {
        f.nsection = valueAt();
        const char* c = SourceComment(p, "NSECTION");
        card("NSECTION", IntText(p.sectionCount), c ? c : "N section");
    }
    card("BSCALE", RealText(p.bscale), SourceComment(p, "BSCALE"));
    card("BZERO", RealText(p.bzero), SourceComment(p, "BZERO"));
    f.datamax = valueAt();
    card("DATAMAX", "0", SourceComment(p, "DATAMAX"));
    f.datamin = valueAt();
    card("DATAMIN", "0", SourceComment(p, "DATAMIN"));
    if (r != kResultReady) return r;

    if (p.records) {
        // Strings continued over several cards follow a convention that readers expect
        // to be named.
        bool continued = false, named = false;
        for (const HeaderRecord& rec : *p.records) {
            const std::string key = TrimRight(rec.keyword);
            continued = continued || key == "CONTINUE";
            named = named || key == "LONGSTRN";
        }
        if (continued && !named)
            FitsAppendValueCard(&h, "LONGSTRN", "'OGIP 1.0'", "The OGIP long string convention may be used.");
        // A card left out is named by its keyword and place; a CONTINUE card after it goes
        // with it, as it would continue another card's string.
        auto leave = [&](const HeaderRecord& rec, const char* why) {
            const std::string line = FitsLeftOutText(rec, why);
            if (p.leftOut != nullptr)
                p.leftOut->push_back(line);
            else
                LogPrintf("fits write: %s", line.c_str());
        };
        bool previousLeft = false;
        // The cards of one string (a card and the CONTINUE cards after it) are written all or
        // none: where the last written card began, and its cards so far.
        size_t stringStart = std::string::npos;
        std::vector<const HeaderRecord*> stringCards;
        for (const HeaderRecord& rec : *p.records) {
            const bool continuation = TrimRight(rec.keyword) == "CONTINUE";
            if (!continuation) {
                stringStart = std::string::npos;
                stringCards.clear();
            }
            if (continuation && previousLeft) {
                leave(rec, "it continues a card left out");
                continue;
            }
            const size_t before = h.size();
            const char* why = AppendSourceCard(&h, rec, continuation);
            if (why == nullptr) {
                previousLeft = false;
                if (!continuation) stringStart = before;
                if (stringStart != std::string::npos) stringCards.push_back(&rec);
                continue;
            }
            previousLeft = true;
            if (continuation && stringStart != std::string::npos) {
                // The string's first cards would read back as another, shorter string.
                h.resize(stringStart);
                for (const HeaderRecord* r : stringCards) leave(*r, "its string goes on in a card left out");
                stringStart = std::string::npos;
                stringCards.clear();
            }
            if (*why != '\0') leave(rec, why);
        }
    }
    if (p.blankRoom && (h.size() + kCard) % kBlock == 0) AppendPadded(&h, "");
    f.end = static_cast<int64_t>(h.size());
    AppendPadded(&h, "END");
    const size_t rest = h.size() % kBlock;
    if (rest != 0) h.append(kBlock - rest, ' ');
    if (fields) *fields = f;
    return kResultReady;
}

double FitsSignOffset(uint32_t type) {
    if (ElementIsReal(type)) return 0.0;
    const uint32_t e = ElementSize(type);
    const bool isUnsigned = (type & kElemUnsigned) != 0;
    if (e == 1) return isUnsigned ? 0.0 : -128.0;
    if (!isUnsigned || e == 0) return 0.0;
    return std::ldexp(1.0, static_cast<int>(e * 8 - 1));
}

void FitsClampRange(uint32_t type, double bscale, double bzero, double* range) {
    if (ElementIsReal(type) || !(range[0] <= range[1])) return;
    const uint32_t e = ElementSize(type);
    if (e == 0) return;
    // The stored range of the output type in physical units.
    const bool isUnsigned = (type & kElemUnsigned) != 0;
    const double lo = isUnsigned ? 0.0 : -std::ldexp(1.0, static_cast<int>(e * 8 - 1));
    const double hi = (isUnsigned ? std::ldexp(1.0, static_cast<int>(e * 8)) : -lo) - 1.0;
    double a = lo * bscale + bzero, b = hi * bscale + bzero;
    if (a > b) std::swap(a, b);
    range[0] = std::clamp(range[0], a, b);
    range[1] = std::clamp(range[1], a, b);
}

bool FitsWriteHeaderParams(FitsOutputJob* job, const FitsHeaderParams& params, uint32_t type) {
    std::string header;
    FitsHeaderFields f;
    const int r = FitsComposeHeader(params, &header, &f);
    if (r != kResultReady) {
        if (job->result >= 0 || job->result == -4) job->result = r;
        return false;
    }
    if (::lseek(job->fd, 0, SEEK_SET) != 0 || ::ftruncate(job->fd, 0) != 0) {
        job->result = ErrnoToError();
        return false;
    }
    size_t done = 0;
    while (done < header.size()) {
        const ssize_t n = ::write(job->fd, header.data() + done, header.size() - done);
        if (n <= 0) {
            job->result = n < 0 ? ErrnoToError() : kErrNoSpace;
            if (n < 0) job->reason = std::strerror(errno);
            LogPrintf("'%s' - write error", job->fileName.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    job->posNaxis = f.naxis;
    job->posNaxis3 = f.naxis3;
    job->posNchan = f.nchan;
    job->posNsection = f.nsection;
    job->posDatamax = f.datamax;
    job->posDatamin = f.datamin;
    auto cardAt = [&](int64_t field) {
        return field >= 10 && static_cast<size_t>(field - 10) + kCard <= header.size()
                   ? header.substr(static_cast<size_t>(field - 10), kCard)
                   : std::string();
    };
    job->cardDatamax = cardAt(f.datamax);
    job->cardDatamin = cardAt(f.datamin);
    job->posSpareCard = f.spareCard;
    job->posEnd = params.blankRoom ? f.end : -1;
    job->sectionsMode = params.sections;
    job->dataStart = static_cast<int64_t>(header.size());
    job->bytesWritten = 0;
    job->planesWritten = 0;
    job->width = params.sizeX;
    job->height = params.sizeY;
    job->elementBytes = ElementSize(type);
    job->pixelBytes = job->elementBytes * std::max<uint32_t>(1, params.channels);
    job->planarChannels = params.channels > 1 ? params.channels : 0;
    job->carry.clear();
    // FITS samples are big-endian, and its integers signed except for bytes. The
    // samples arrive in the order their type names (the writer packs them big-endian
    // when the type carries the swapped bit); whichever way they come, they leave
    // big-endian, so the sign bit is in the first byte of every sample.
    job->swapToBigEndian = job->elementBytes > 1 && !(type & kElemSwapped);
    job->flipSign = !ElementIsReal(type) &&
                    ((job->elementBytes == 1) != ((type & kElemUnsigned) != 0));
    job->signByte = 0;
    return true;
}

namespace {

// Integers a value field of 20 characters holds.
bool FitsInteger(__int128 value) { return value >= INT64_MIN && value <= static_cast<__int128>(UINT64_MAX); }

// A bound of the data in a real value field, with the digits that read back as it exactly.
// Where those need more than the field's 20 columns (-3.4028234663852886E38 takes 22) the
// card carries the value in free format, its comment moved after it (a comment that filled
// the card loses its last columns); without the card's text, the field's digits outward.
bool PatchBound(FitsOutputJob* job, double value, int64_t position, int direction, const std::string& card) {
    const std::string text = FitsExactNumberText(value);
    if (text.size() <= kValueField || card.size() != kCard)
        return PatchRealField(job, value, position, direction) == 20;
    std::string line = card.substr(0, 10) + text + card.substr(10 + kValueField);
    line.resize(kCard);
    return PatchCard(job, line.c_str(), position - 10);
}

// An integer value field (FitsInteger); 20, 0 or -1 as the other patches.
int PatchIntegerField(FitsOutputJob* job, __int128 value, int64_t position) {
    return value <= INT64_MAX ? PatchInt64Field(job, static_cast<int64_t>(value), position)
                              : PatchUInt64Field(job, static_cast<uint64_t>(value), position);
}

}  // namespace

bool FitsPatchHeader(FitsOutputJob* job, uint32_t channels, double dataMin, double dataMax,
                     const __int128* integers) {
    bool ok = true;
    int64_t third = 0;
    if (!CheckedSize(std::max<int64_t>(1, job->planesWritten), std::max<uint32_t>(1, channels), &third)) {
        job->result = kErrValueTooLong;
        return false;
    }
    if (third > 1) {
        if (job->posNaxis3 >= 0) {
            ok = PatchInt64Field(job, third, job->posNaxis3) == 20 && ok;
        } else if (job->posSpareCard >= 0) {
            char text[81];
            std::snprintf(text, sizeof text, "NAXIS3  = %20" PRId64, third);
            ok = PatchCard(job, text, job->posSpareCard) && ok;
            if (ok) job->posNaxis3 = job->posSpareCard + 10;
        }
        if (job->posNaxis3 >= 0 && job->posNaxis >= 0) ok = PatchIntField(job, 3, job->posNaxis) == 20 && ok;
    } else if (job->posNaxis3 >= 0) {
        ok = PatchInt64Field(job, third, job->posNaxis3) == 20 && ok;
    }
    if (job->posNchan >= 0) ok = PatchIntField(job, static_cast<int32_t>(channels), job->posNchan) == 20 && ok;
    if (job->posNsection >= 0)
        ok = PatchInt64Field(job, job->sectionsWritten, job->posNsection) == 20 && ok;
    const bool range = std::isfinite(dataMin) && std::isfinite(dataMax) && dataMin <= dataMax;
    const bool whole =
        integers != nullptr && integers[0] <= integers[1] && FitsInteger(integers[0]) && FitsInteger(integers[1]);
    if (job->posDatamax >= 0 && job->posDatamin >= 0) {
        if (whole) {
            ok = PatchIntegerField(job, integers[1], job->posDatamax) == 20 && ok;
            ok = PatchIntegerField(job, integers[0], job->posDatamin) == 20 && ok;
        } else if (range) {
            // Outward where the field cannot hold every digit: the cards bound the values.
            ok = PatchBound(job, dataMax, job->posDatamax, 1, job->cardDatamax) && ok;
            ok = PatchBound(job, dataMin, job->posDatamin, -1, job->cardDatamin) && ok;
        } else {
            // No range was measured: the cards become blank rather than state one.
            ok = PatchCard(job, "", job->posDatamax - 10) && ok;
            ok = PatchCard(job, "", job->posDatamin - 10) && ok;
        }
    }
    return ok;
}

int64_t FitsBlankOf(uint32_t outType, uint64_t bits) {
    return StoredBlankValue(
        outType, FitsSignOffset(outType) != 0.0 ? outType ^ kElemUnsigned : outType, bits);
}

bool FitsPatchBlank(FitsOutputJob* job, int64_t blank) {
    if (job->posEnd < 0) return false;
    char text[81];
    std::snprintf(text, sizeof text, "BLANK   = %20" PRId64 " / value of missing samples", blank);
    const int64_t next = job->posEnd + static_cast<int64_t>(kCard);
    if (!PatchCard(job, text, job->posEnd) || !PatchCard(job, "END", next)) return false;
    job->posEnd = next;
    return true;
}

// ---- The write operation ---------------------------------------------------------------------

namespace {

// The job's failure becomes the writer's state; codes that would make the writer
// try again stop it instead, so a file that cannot be written is not retried forever.
void RecordFailure(FitsOutputJob* job) {
    if (job->writer == nullptr) return;
    int code = job->result;
    if (code >= 0 || code == -4) code = kOutputStateStopped;
    if (code == kOutputStateFileError || code == kOutputStateTryAgain) code = kOutputStateStopped;
    job->writer->SetState(code);
    job->writer->NoteFailure(job->reason);
}

// The values a header's 20-column field states exactly: the writer converts with them.
double FitsHeaderValue(double value, int direction) {
    const std::string text = FitsNumberText(value, direction);
    return text.empty() ? std::numeric_limits<double>::quiet_NaN()
                        : std::strtod(text.c_str(), nullptr);
}

// FITS samples are big-endian: ask the writer to pack them so.
void FitsOffer(const FormatDesc*, OutputRequest* request) {
    if (ElementSize(request->type) > 1) request->type |= kElemSwapped;
}

// A FITS file holds an integer type whose sign FITS lacks in the other sign, half the
// range away: the header's BZERO takes the shift (FitsWriteHeader), and so does the
// service file.
void FitsStoredForm(uint32_t outType, uint32_t* storedType, double* scale, double* zero) {
    const double shift = FitsSignOffset(outType);
    if (shift == 0.0) return;
    *storedType = outType ^ kElemUnsigned;
    *zero += shift * *scale;
}

const bool kFitsOfferRegistered = [] {
    RegisterOutputOffer(MakeFormatTag("FITS"), &FitsOffer);
    RegisterOutputStoredForm(MakeFormatTag("FITS"), &FitsStoredForm);
    RegisterOutputHeaderValue(MakeFormatTag("FITS"), &FitsHeaderValue);
    return true;
}();

}  // namespace

void OutputJobInit(FitsOutputJob* job, OutputWriter* writer) {
    if (job == nullptr) return;
    job->writer = writer;
    if (writer) writer->AddRef();
    job->result = -4;
}

void OutputJobDone(FitsOutputJob* job) {
    if (job == nullptr) return;
    OutputJobClose(job);
    if (job->writer) {
        job->writer->Release();
        job->writer = nullptr;
    }
}

bool FitsWriteHeader(FitsOutputJob* job) {
    OutputWriter* w = job->writer;
    if (w == nullptr) return false;
    const uint32_t type = w->OutputType();
    FitsHeaderParams p;
    p.bitpix = FitsBitpixOfType(type);
    if (p.bitpix == 0) {
        LogPrintf("'%s' - fits write: no sample type", job->fileName.c_str());
        job->result = kErrWrong;
        return false;
    }
    p.sizeX = std::max<int64_t>(1, w->OutputWidth());
    p.sizeY = std::max<int64_t>(1, w->OutputHeight());
    p.channels = std::max<uint32_t>(1, w->Channels());
    const int64_t pixelBytes = static_cast<int64_t>(ElementSize(type)) * p.channels;
    int64_t planeBytes = 0;
    if (!CheckedSize(p.sizeX, p.sizeY, &planeBytes) || !CheckedSize(planeBytes, pixelBytes, &planeBytes) ||
        planeBytes == 0) {
        LogPrintf("'%s' - fits write: output size overflows", job->fileName.c_str());
        job->result = kErrOutOfRange;
        return false;
    }
    const uint64_t expected = w->DataBytesExpected();
    const int64_t planes = static_cast<int64_t>(expected / static_cast<uint64_t>(planeBytes)) +
                           (expected % static_cast<uint64_t>(planeBytes) != 0 ? 1 : 0);
    p.sizeZ = std::max<int64_t>(1, planes);
    p.sections = w->SectionsPerFrame() > 1;
    p.sectionCount =
        static_cast<int64_t>(w->SectionsPerFrame()) * std::max<uint32_t>(1, w->FrameCount());
    // The pair the samples were made for, as the header states it exactly.
    p.bscale = w->FileBScale();
    p.bzero = w->FileBZero();
    p.records = static_cast<const std::vector<HeaderRecord>*>(w->OutputHeaderRecord());
    // The source's world coordinates follow the pixels of this file.
    std::vector<HeaderRecord> moved;
    FilePixelMap map;
    std::vector<std::string> leftOut;
    if (p.records != nullptr && w->FilePixels(&map)) {
        map.naxis = p.sizeZ * std::max<uint32_t>(1, p.channels) > 1 ? 3 : 2;
        // The coordinate cards left out are named in the save's log as the others are.
        std::vector<std::pair<size_t, std::string>> dropped;
        moved = FitsRecordsForPixels(*p.records, map, &dropped);
        for (const auto& [n, why] : dropped) leftOut.push_back(FitsLeftOutText((*p.records)[n], why));
        p.records = &moved;
    }
    p.blankRoom = p.bitpix > 0;
    p.leftOut = &leftOut;
    // astropy takes a BLANK of 0 for none: no blank code may be stored as 0.
    w->SetBlankMarking(p.blankRoom, true);
    const bool written = FitsWriteHeaderParams(job, p, type);
    for (const std::string& line : leftOut) w->WriteLogLine(line);
    return written;
}

bool FitsWriteFile(FitsOutputJob* job) {
    OutputWriter* w = job->writer;
    if (w == nullptr || job->fd < 0) return false;
    if (!FitsWriteHeader(job)) {
        RecordFailure(job);
        return false;
    }
    JobAppendSink sink(job);
    const int delivered = w->WriteFramesClipped(&sink);
    if (delivered < kResultReady || job->bytesWritten == 0) {
        if (job->result == -4 || job->result >= 0) {
            // The writer stopped on its own (its state tells why) or gave no data.
            if (job->bytesWritten == 0) LogPrintf("'%s' - fits write: no data", job->fileName.c_str());
            return false;
        }
        RecordFailure(job);
        return false;
    }
    job->framesWritten = w->FramesWritten();
    job->sectionsWritten = static_cast<int64_t>(w->SectionsWritten());
    // The extremes of the values the file's samples read as.
    double range[2] = {0.0, -1.0};
    if (!w->FileDataRange(&range[0], &range[1])) range[0] = 0.0, range[1] = -1.0;
    // 64-bit integer samples: the extremes the file holds, as the integers they are.
    __int128 integers[2] = {0, 0};
    const bool whole = w->IntegerRange(&integers[0], &integers[1]);
    uint64_t blankBits = 0;
    const bool blanks = w->BlankMarked(&blankBits);
    if (!OutputJobCompletePlanes(job) || !OutputJobPadData(job, kBlock) ||
        !FitsPatchHeader(job, std::max<uint32_t>(1, w->Channels()), range[0], range[1], whole ? integers : nullptr) ||
        (blanks && !FitsPatchBlank(job, FitsBlankOf(w->OutputType(), blankBits)))) {
        RecordFailure(job);
        return false;
    }
    job->result = kResultReady;
    return true;
}

bool FitsWrite(OutputWriter* writer) {
    if (writer == nullptr) return false;
    FitsOutputJob job;
    OutputJobInit(&job, writer);
    job.fileName = writer->FileTargetName();
    bool ok = OutputJobOpen(&job, writer->OutputPath());
    if (!ok) {
        RecordFailure(&job);
    } else {
        ok = FitsWriteFile(&job);
        if (!OutputJobClose(&job) && ok) {
            ok = false;
            RecordFailure(&job);
        }
        if (ok) {
            writer->ResolveClipping();
            const int32_t s = writer->State();
            ok = s != kOutputStateFileError && s != kOutputStateStopped;
        }
    }
    OutputJobDone(&job);
    return ok;
}

}  // namespace orva
