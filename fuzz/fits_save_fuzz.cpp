// Saves a random FITS header the way a save does: a header of HIERARCH (long ones and ones
// with control bytes among them), CONTINUE (after a card left out too), CD, PC, CDELT with
// CROTA, SIP, distortion tables, alternate systems, IRAF's LTV/LTM, commentary, odd cards and
// raw bytes, alone or as an IMAGE extension that inherits a primary header's (INHERIT = T), is
// read by the reader, its cards moved with the pixels of a random crop, mirror, turn, zoom,
// map with no inverse or plane choice, and written with random samples of a random type
// through the FITS writer's job (header, samples in pieces, planes completed, padding, the
// patch pass, a BLANK card), then read back. No card may be corrupted: every card written
// reads back as one of the source's (in order), each card not written is a structural one or
// named as left out; the structural cards are the writer's own; no structural card of an
// inherited primary is taken, nor a commentary line the extension holds as well; each
// coordinate system puts sample pixels where the source's put the pixels they came from; and
// the data read back are the samples written, in FITS order.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/element_type.h"
#include "io/formats/fits/fits_reader.h"
#include "io/formats/fits/fits_wcs.h"
#include "io/formats/fits/fits_writer.h"
#include "io/output_block.h"
#include "io/stream.h"

namespace {

using namespace orva;

// A broken promise: which one, then a trap the fuzzer and the replay catch.
#define EXPECT_OR_TRAP(condition)                                                   \
    do {                                                                            \
        if (!(condition)) {                                                         \
            std::fprintf(stderr, "fits_save_fuzz.cpp:%d: %s\n", __LINE__, #condition); \
            __builtin_trap();                                                       \
        }                                                                           \
    } while (false)

// The input, taken a byte at a time (zeros once it is used up).
struct Bytes {
    const uint8_t* p;
    size_t n;
    uint8_t Next() { return n > 0 ? (--n, *p++) : 0; }
    int Pick(int count) { return Next() % count; }
    double Value() {
        static const double kValues[] = {0.0, 1.0, -1.0, 2.5, -10.0, 0.5, 1e-4, -2.7e-4, 3e-4, 15.5, 120.25, 7.0};
        return kValues[Pick(12)];
    }
};

std::string Card(std::string text) {
    text.resize(80, ' ');
    return text;
}
std::string Kv(const std::string& key, const std::string& value, const std::string& comment = "") {
    std::string k = key;
    k.resize(8, ' ');
    return Card(k + "= " + value + (comment.empty() ? "" : " / " + comment));
}
std::string Num(double v) { return FitsRealText(v); }

// The header units of a file (at most two), read back; none when they are no units.
std::vector<std::unique_ptr<FitsReader>> Read(const std::string& bytes) {
    std::vector<std::unique_ptr<FitsReader>> units;
    const int fd = memfd_create("fits_save_fuzz", 0);
    if (fd < 0) return units;
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        close(fd);
        return units;
    }
    StreamRecord record;
    record.fd = fd;
    record.length = static_cast<int64_t>(bytes.size());
    const int r = FitsWalk(&record, record.length, &units, 2);
    close(fd);
    if (r != 2) units.clear();
    return units;
}

// A unit of the cards (END added) and `data` bytes, each padded to whole blocks.
std::string Unit(const std::vector<std::string>& cards, size_t data) {
    std::string unit;
    for (const std::string& c : cards) unit += c;
    unit += std::string("END").append(77, ' ');
    unit.resize((unit.size() + 2879) / 2880 * 2880, ' ');
    unit.append((data + 2879) / 2880 * 2880, '\0');
    return unit;
}

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, s.find_last_not_of(' ') - a + 1);
}
std::string NoBlanks(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
}
std::string ValueMeaning(const std::string& v) {
    const std::string t = Trim(v);
    return !t.empty() && t.front() == '\'' ? "'" + FitsUnquote(t) : t;
}
bool Commentary(const std::string& key) { return key.empty() || key == "COMMENT" || key == "HISTORY"; }
// A card the writer makes itself among the source's: LONGSTRN, CHANPLAN, BLANK.
bool Own(const HeaderRecord& r) {
    const std::string key = Upper(Trim(r.keyword));
    return r.card.empty() && (key == "LONGSTRN" || FitsIsStructuralKeyword(key));
}

// What a record says, whatever form the writer gave it: its head, and its tail (a value
// card's comment, a commentary card's text) which may go on in the records after it (blank
// commentary cards, or cards of the same keyword), compared without blanks.
std::string Meaning(const HeaderRecord& r, std::string* tail) {
    const std::string key = Upper(Trim(r.keyword));
    *tail = NoBlanks(r.comment);
    if (!r.card.empty()) return "card " + r.card;
    if (Commentary(key)) {
        *tail = NoBlanks(r.value);
        return key;
    }
    if (key == "CONTINUE") {
        std::string v = r.value;
        v.erase(0, std::min(v.size(), v.find('\'')));
        size_t end = 1;
        while (end < v.size() && (v[end] != '\'' || (end + 1 < v.size() && v[end + 1] == '\'')))
            end += v[end] == '\'' ? 2 : 1;
        const size_t slash = v.find('/', std::min(end + 1, v.size()));
        *tail = slash == std::string::npos ? "" : NoBlanks(v.substr(slash + 1));
        return "CONTINUE " + FitsUnquote(v.substr(0, std::min(end + 1, v.size())));
    }
    return (key.rfind("HIERARCH ", 0) == 0 ? Trim(r.keyword) : key) + " = " + ValueMeaning(r.value);
}

// Whether the written records from `k` say what `r` says; the record after them in *next.
bool Says(const std::vector<HeaderRecord>& got, size_t k, const HeaderRecord& r, size_t* next) {
    std::string want, have;
    const std::string head = Meaning(r, &want);
    if (Meaning(got[k], &have) != head) return false;
    const std::string more = Commentary(head) ? head : "";
    size_t n = k + 1;
    while (have.size() < want.size() && want.compare(0, have.size(), have) == 0 && n < got.size() &&
           got[n].card.empty() && Upper(Trim(got[n].keyword)) == more)
        have += NoBlanks(got[n++].value);
    *next = n;
    return have == want;
}

// ---- The coordinates of a header, linear part -------------------------------------------------

struct Linear {
    int n = 0;
    std::vector<double> ref;       // CRPIX (or LTV)
    std::vector<double> m;         // n x n: intermediate = m (p - ref), or physical for IRAF
    bool any = false;
};

// A system's map from 1-based pixels: its cards read as readers read them (PC before CD
// before CDELT with CROTA; CD's empty axes of unit scale; LTM inverted for IRAF).
Linear System(const std::vector<HeaderRecord>& records, char alt, int naxis) {
    std::map<std::string, double> v;
    int n = naxis;
    bool pc = false, cd = false, crota = false;
    const std::string a = alt == ' ' || alt == '#' ? "" : std::string(1, alt);
    for (const HeaderRecord& r : records) {
        if (!r.card.empty()) continue;
        const std::string k = Trim(r.keyword);
        char* end = nullptr;
        std::string t = Trim(r.value);
        for (char& c : t)
            if (c == 'D') c = 'E';
        const double x = std::strtod(t.c_str(), &end);
        if (end == t.c_str() || *end != '\0' || !FitsIsCoordinateKeyword(k)) continue;
        v[k] = x;
        if (alt != '#' && k == "WCSAXES" + a) n = std::max(n, static_cast<int>(x));
        for (int i = 1; i <= 3; ++i)
            for (const char* p : alt == '#' ? std::vector<const char*>{"LTV"} : std::vector<const char*>{"CRPIX", "CDELT"})
                if (k == p + std::to_string(i) + a) n = std::max(n, i);
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) {
                const std::string ij = std::to_string(i) + "_" + std::to_string(j) + a;
                if (alt == '#' ? k == "LTM" + ij : (k == "PC" + ij || k == "CD" + ij)) n = std::max({n, i, j});
                pc = pc || k == "PC" + ij;
                cd = cd || k == "CD" + ij;
            }
        crota = crota || (alt == ' ' && k.rfind("CROTA", 0) == 0);
    }
    Linear l;
    l.n = std::min(n, 3);
    l.ref.assign(static_cast<size_t>(l.n), 0.0);
    l.m.assign(static_cast<size_t>(l.n * l.n), 0.0);
    auto get = [&](const std::string& k, double fallback) {
        const auto f = v.find(k);
        if (f != v.end()) l.any = true;
        return f != v.end() ? f->second : fallback;
    };
    auto at = [&](int i, int j) -> double& { return l.m[static_cast<size_t>(i * l.n + j)]; };
    for (int i = 0; i < l.n; ++i) {
        const std::string s = std::to_string(i + 1);
        l.ref[static_cast<size_t>(i)] = get((alt == '#' ? "LTV" : "CRPIX") + s + a, 0.0);
        for (int j = 0; j < l.n; ++j) {
            const std::string ij = s + "_" + std::to_string(j + 1) + a;
            if (alt == '#') at(i, j) = get("LTM" + ij, i == j ? 1.0 : 0.0);
            else if (pc || !cd) at(i, j) = get("PC" + ij, i == j ? 1.0 : 0.0) * get("CDELT" + s + a, 1.0);
            else at(i, j) = get("CD" + ij, 0.0);
        }
    }
    if (cd && !pc && alt != '#')
        for (int i = 0; i < l.n; ++i) {
            bool empty = true;
            for (int k = 0; k < l.n; ++k) empty = empty && at(i, k) == 0.0 && at(k, i) == 0.0;
            if (empty) at(i, i) = 1.0;
        }
    if (crota && !pc && !cd && l.n >= 2) {
        const double rho = get("CROTA2", 0.0) * M_PI / 180.0, c1 = get("CDELT1", 1.0), c2 = get("CDELT2", 1.0);
        at(0, 0) = c1 * std::cos(rho);
        at(0, 1) = -c2 * std::sin(rho);
        at(1, 0) = c1 * std::sin(rho);
        at(1, 1) = c2 * std::cos(rho);
    }
    return l;  // for IRAF's system: LTM and LTV, solved where used
}

// The system's coordinates of a 1-based pixel (IRAF's: the physical pixel).
std::vector<double> Apply(const Linear& l, const double* p, bool iraf) {
    std::vector<double> d(static_cast<size_t>(l.n)), out(static_cast<size_t>(l.n), 0.0);
    for (int i = 0; i < l.n; ++i) d[static_cast<size_t>(i)] = p[i] - l.ref[static_cast<size_t>(i)];
    if (!iraf) {
        for (int i = 0; i < l.n; ++i)
            for (int j = 0; j < l.n; ++j) out[static_cast<size_t>(i)] += l.m[static_cast<size_t>(i * l.n + j)] * d[static_cast<size_t>(j)];
        return out;
    }
    // Gaussian elimination of LTM x = d.
    std::vector<double> m = l.m;
    const int n = l.n;
    for (int c = 0; c < n; ++c) {
        int best = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(m[static_cast<size_t>(r * n + c)]) > std::fabs(m[static_cast<size_t>(best * n + c)])) best = r;
        if (m[static_cast<size_t>(best * n + c)] == 0.0) return {};
        for (int k = 0; k < n; ++k) std::swap(m[static_cast<size_t>(c * n + k)], m[static_cast<size_t>(best * n + k)]);
        std::swap(d[static_cast<size_t>(c)], d[static_cast<size_t>(best)]);
        for (int r = 0; r < n; ++r) {
            if (r == c) continue;
            const double f = m[static_cast<size_t>(r * n + c)] / m[static_cast<size_t>(c * n + c)];
            for (int k = 0; k < n; ++k) m[static_cast<size_t>(r * n + k)] -= f * m[static_cast<size_t>(c * n + k)];
            d[static_cast<size_t>(r)] -= f * d[static_cast<size_t>(c)];
        }
    }
    for (int i = 0; i < n; ++i) out[static_cast<size_t>(i)] = d[static_cast<size_t>(i)] / m[static_cast<size_t>(i * n + i)];
    return out;
}

// ---- The source header -----------------------------------------------------------------------

void AddCards(Bytes* in, std::vector<std::string>* cards, int naxis) {
    const int count = 1 + in->Pick(24);
    for (int c = 0; c < count; ++c) {
        const std::string letter = in->Pick(3) == 0 ? std::string(1, static_cast<char>('A' + in->Pick(3))) : "";
        const std::string i = std::to_string(1 + in->Pick(naxis == 3 ? 3 : 2)), j = std::to_string(1 + in->Pick(2));
        switch (in->Pick(17)) {
            case 0: cards->push_back(Card("HIERARCH ESO K" + i + " = " + Num(in->Value()) + " / a number")); break;
            case 1: cards->push_back(Card("HIERARCH ESO OBS NAME='run " + i + "'")); break;
            case 2:
                cards->push_back(in->Pick(2) ? Kv("LONGKEY", "'" + std::string(66, 'x') + "&'")
                                             : Card("HIERARCH ESO LONG = '" + std::string(50, 'x') + "&'"));
                cards->push_back(Card("CONTINUE  'tail' / " + std::string(in->Pick(60), 'c')));
                break;
            case 3: cards->push_back(Kv("CRPIX" + i + letter, Num(in->Value() + 5))); break;
            case 4: cards->push_back(Kv("CDELT" + i + letter, Num(in->Value() + 0.25))); break;
            case 5: cards->push_back(Kv("PC" + i + "_" + j + letter, Num(in->Value()))); break;
            case 6: cards->push_back(Kv("CD" + i + "_" + j + letter, Num(in->Value()))); break;
            case 7:
                cards->push_back(Kv("CTYPE1", "'RA---TAN'"));
                cards->push_back(Kv("CTYPE2", "'DEC--TAN'"));
                cards->push_back(Kv("CROTA2", Num(in->Value() * 9)));
                break;
            case 8: {
                const std::string key = in->Pick(2) ? "A_ORDER" : "A_1_1";
                cards->push_back(Kv(key, Num(in->Value())));
                break;
            }
            case 9: {
                const std::string key = in->Pick(2) ? "LTV" + i : "LTM" + i + "_" + j;
                cards->push_back(Kv(key, Num(in->Value())));
                break;
            }
            case 10: {
                static const char* const kOdd[] = {"KEY.1   = 5", "FOO     bar text", "NOVAL", "EXTEND  =T",
                                                   "HIERARCH NAXIS = 3", "KEY     = 'unclosed", "COMMENT = x",
                                                   "HIERARCH NO EQUALS", "lower   = 3", "WCSAXES = 3",
                                                   "HISTORY  two blanks", "OBJECT  = 'it''s' / quoted"};
                cards->push_back(Card(kOdd[in->Pick(12)]));
                break;
            }
            case 11: {
                std::string raw;
                for (int k = 0; k < 80; ++k) raw += static_cast<char>(in->Next());
                cards->push_back(raw);
                break;
            }
            case 12: {
                // Distortion tables of other extensions, which a saved file does not hold.
                static const char* const kTables[] = {"CPDIS", "CQDIS", "DP", "DQ", "D2IMDIS", "CPERR"};
                const int t = in->Pick(6);
                cards->push_back(Kv(kTables[t] + i, t == 2 || t == 3 ? "'EXTVER: 1'" : "'Lookup'"));
                break;
            }
            case 13: {
                // A card the writer leaves out, and a CONTINUE after it; or a good string whose
                // CONTINUE the writer leaves out (the string's cards then go with it).
                static const char* const kLeft[] = {"BSCALE  = 'ab&'",     "HIERARCH NAXIS = 'x&'",
                                                    "NAXIS1  = 'a&'",      "BADSTR  = 'a\x01&'",
                                                    "UTF8    = 'caf\xc3\xa9&'", "GOODSTR = 'ab&'",
                                                    "HIERARCH ESO GOOD = 'ab&'"};
                const int first = in->Pick(7);
                cards->push_back(Card(kLeft[first]));
                cards->push_back(Card(first >= 5 && in->Pick(2) ? "CONTINUE  'ta\til&'" : "CONTINUE  'tail&'"));
                if (in->Pick(2)) cards->push_back(Card(first >= 5 && in->Pick(2) ? "CONTINUE  'mor\xe9'" : "CONTINUE  'more' / its end"));
                break;
            }
            case 14: {
                // A HIERARCH card longer than a card (cut at column 80) or nearly so.
                const std::string words = "ESO " + std::string(static_cast<size_t>(1 + in->Pick(64)), 'W');
                const std::string value = in->Pick(2) ? "'" + std::string(static_cast<size_t>(in->Pick(60)), 'v') + "'"
                                                      : Num(in->Value());
                const std::string equals = in->Pick(2) ? " = " : "=";
                const std::string comment =
                    in->Pick(2) ? " / " + std::string(static_cast<size_t>(in->Pick(40)), 'c') : std::string();
                cards->push_back(Card("HIERARCH " + words + equals + value + comment));
                break;
            }
            case 15: {
                // A HIERARCH card with a control or 8-bit byte in its words, value or comment.
                std::string text = "HIERARCH ESO DET K" + i + " = 'v' / c";
                const size_t at = 9 + static_cast<size_t>(in->Pick(static_cast<int>(text.size()) - 9));
                text[at] = static_cast<char>(in->Pick(2) ? in->Pick(32) : 128 + in->Pick(128));
                cards->push_back(Card(text));
                break;
            }
            default: cards->push_back(Kv("BSCALE", "2.0")); break;
        }
    }
}

// ---- The data -------------------------------------------------------------------------------

// The output types of a save, by their element type.
constexpr uint32_t kTypes[] = {kElemInt8 | kElemUnsigned, kElemInt8, kElemInt16, kElemInt16 | kElemUnsigned,
                               kElemInt32, kElemInt32 | kElemUnsigned, kElemInt64, kElemInt64 | kElemUnsigned,
                               kElemReal32, kElemReal64};

// Writes the header of `p` and the samples (each pixel's channels one after another, in the
// type's byte order) through a job, in pieces as the writer's blocks come: whole samples, cut
// anywhere where channels become planes; the patch pass with (lo, hi) and, when `blank`, a
// BLANK card. The file's bytes.
std::string WriteThroughJob(Bytes* in, const FitsHeaderParams& p, uint32_t type, const std::string& samples,
                            double lo, double hi, const int64_t* blank) {
    FitsOutputJob job;
    OutputJobInit(&job, nullptr);
    job.fileName = "fits_save_fuzz";
    job.fd = memfd_create("fits_save_fuzz_out", 0);
    EXPECT_OR_TRAP(job.fd >= 0);
    EXPECT_OR_TRAP(FitsWriteHeaderParams(&job, p, type));
    size_t done = 0;
    while (done < samples.size()) {
        const size_t whole = p.channels > 1 ? 1 : ElementSize(type);
        const size_t piece = std::min(samples.size() - done, whole * static_cast<size_t>(1 + in->Pick(97)));
        EXPECT_OR_TRAP(OutputJobAppend(&job, samples.data() + done, piece));
        done += piece;
    }
    EXPECT_OR_TRAP(OutputJobCompletePlanes(&job) && OutputJobPadData(&job, 2880));
    EXPECT_OR_TRAP(FitsPatchHeader(&job, p.channels, lo, hi));
    if (blank != nullptr) EXPECT_OR_TRAP(FitsPatchBlank(&job, *blank));
    const off_t size = lseek(job.fd, 0, SEEK_END);
    std::string file(static_cast<size_t>(std::max<off_t>(size, 0)), '\0');
    EXPECT_OR_TRAP(size > 0 && pread(job.fd, file.data(), file.size(), 0) == static_cast<ssize_t>(file.size()));
    OutputJobDone(&job);
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in{data, size};
    const int64_t sx = 4 + in.Pick(37), sy = 4 + in.Pick(27);
    const int sourceAxes = in.Pick(3) == 0 ? 3 : 2;
    // An image alone, or an extension that inherits the cards of a primary header of none.
    const bool inherit = in.Pick(4) == 0;
    std::vector<std::string> primary;
    if (inherit) {
        primary = {Kv("SIMPLE", "T"), Kv("BITPIX", "8"), Kv("NAXIS", "0"), Kv("EXTEND", "T")};
        if (in.Pick(2)) primary.push_back(Kv("NEXTEND", "1"));
        AddCards(&in, &primary, sourceAxes);
    }
    std::vector<std::string> cards = {inherit ? Kv("XTENSION", "'IMAGE'") : Kv("SIMPLE", "T"), Kv("BITPIX", "8"),
                                      Kv("NAXIS", std::to_string(sourceAxes)), Kv("NAXIS1", std::to_string(sx)),
                                      Kv("NAXIS2", std::to_string(sy))};
    if (sourceAxes == 3) cards.push_back(Kv("NAXIS3", "3"));
    if (inherit) {
        cards.push_back(Kv("PCOUNT", "0"));
        cards.push_back(Kv("GCOUNT", "1"));
        cards.push_back(Kv("INHERIT", "T"));
    }
    AddCards(&in, &cards, sourceAxes);
    const size_t sourceBytes = static_cast<size_t>(sx * sy * (sourceAxes == 3 ? 3 : 1));
    const std::vector<std::unique_ptr<FitsReader>> units =
        Read((inherit ? Unit(primary, 0) : std::string()) + Unit(cards, sourceBytes));
    if (units.size() != (inherit ? 2u : 1u)) return 0;
    const std::vector<HeaderRecord> sourceRecords =
        inherit ? FitsInheritedRecords(units[0]->records, units[1]->records) : units[0]->records;
    if (inherit) {
        // Of the primary: none of its structure, no commentary line the extension holds too.
        for (const HeaderRecord& r : sourceRecords) {
            if (r.unit != 1) continue;
            const std::string key = Upper(Trim(r.keyword));
            EXPECT_OR_TRAP(!r.card.empty() || !FitsIsStructuralKeyword(key));
            if (!Commentary(key) || !r.card.empty()) continue;
            for (const HeaderRecord& e : units[1]->records)
                EXPECT_OR_TRAP(!e.card.empty() || Upper(Trim(e.keyword)) != key || Trim(e.value) != Trim(r.value));
        }
    }

    // The written pixels in the source's grid (0-based): source = m written + t.
    FilePixelMap map;
    map.affine = in.Pick(8) != 0;
    static const double kTurns[][4] = {{1, 0, 0, 1},   {-1, 0, 0, 1},       {1, 0, 0, -1}, {0, -1, 1, 0},
                                       {0, 1, -1, 0},  {0.5, 0, 0, 0.5},    {2, 0, 0, 2},  {0.6, -0.8, 0.8, 0.6},
                                       {0, 0, 0, 0},   {1, 2, 0.5, 1}};  // the last two have no inverse
    const double* turn = kTurns[in.Pick(10)];
    map.m[0][0] = turn[0], map.m[0][1] = turn[1], map.m[1][0] = turn[2], map.m[1][1] = turn[3];
    map.t[0] = in.Pick(9) - 2 + (turn[0] == 0.5 ? -0.25 : 0.0);
    map.t[1] = in.Pick(7) - 1 + (turn[3] == 0.5 ? -0.25 : 0.0);
    map.axes = in.Pick(2) ? 3 : 2;
    map.m[2][2] = 1 + in.Pick(2);
    map.t[2] = in.Pick(3);
    const int64_t planes = 1 + in.Pick(2);
    const uint32_t channels = 1 + static_cast<uint32_t>(in.Pick(4) == 0 ? 1 + in.Pick(2) : 0);
    map.naxis = planes * channels > 1 ? 3 : 2;
    const bool singular = turn[0] * turn[3] - turn[1] * turn[2] == 0.0;

    const std::vector<HeaderRecord> moved = FitsRecordsForPixels(sourceRecords, map);
    std::vector<std::string> leftOut;
    // (Each choice its own statement: the bytes mean the same whichever compiler built this.)
    uint32_t type = kTypes[in.Pick(10)];
    if (in.Pick(2)) type |= kElemSwapped;
    const int64_t width = 1 + in.Pick(6), height = 1 + in.Pick(5);
    FitsHeaderParams p{.bitpix = FitsBitpixOfType(type), .sizeX = width, .sizeY = height, .sizeZ = planes,
                       .channels = channels, .records = &moved, .leftOut = &leftOut};
    p.bscale = 1.0;
    p.bzero = FitsSignOffset(type);
    p.blankRoom = p.bitpix > 0;

    // The samples: whole pixels, the last plane perhaps short, perhaps a plane more than planned.
    const size_t sample = ElementSize(type), pixel = sample * channels;
    const int64_t planePixels = width * height;
    const int64_t wholePlanes = planes - 1 + in.Pick(2);
    const int64_t pixels = std::max<int64_t>(1, wholePlanes * planePixels + in.Pick(static_cast<int>(planePixels) + 1));
    std::string samples(static_cast<size_t>(pixels) * pixel, '\0');
    for (char& b : samples) b = static_cast<char>(in.Next());
    const double lo = in.Value(), hi = in.Value();
    const int64_t blankValue = -static_cast<int64_t>(in.Next()) - 1;
    const bool blank = p.blankRoom && in.Pick(2);
    const std::string file = WriteThroughJob(&in, p, type, samples, lo, hi, blank ? &blankValue : nullptr);
    const std::vector<std::unique_ptr<FitsReader>> back = Read(file);
    EXPECT_OR_TRAP(back.size() == 1 && back[0]->badCards == 0 && back[0]->unknownCards == 0);
    const FitsReader& written = *back[0];

    // The data: the planes begun, each channel a plane of its own, every sample big-endian
    // (the sign bit flipped where FITS has the other sign), missing pixels zero.
    const int64_t planesWritten = (pixels + planePixels - 1) / planePixels;
    EXPECT_OR_TRAP(written.bitpix == p.bitpix && written.hasZero && written.headerZero == p.bzero);
    EXPECT_OR_TRAP(written.axisLengths.size() >= 2 && written.axisLengths[0] == width && written.axisLengths[1] == height);
    const int64_t third = planesWritten * channels;
    // (A third axis planned stays, of length 1 when one plane came.)
    const bool planned = planes * channels > 1;
    EXPECT_OR_TRAP(third > 1 || planned ? written.declaredAxes == 3 && written.axisLengths[2] == third
                                        : written.declaredAxes == 2);
    EXPECT_OR_TRAP(written.dataBytes == third * planePixels * static_cast<int64_t>(sample));
    EXPECT_OR_TRAP(file.size() == static_cast<size_t>(written.dataStart + (written.dataBytes + 2879) / 2880 * 2880));
    const bool flip = !ElementIsReal(type) && ((sample == 1) != ((type & kElemUnsigned) != 0));
    for (int64_t k = 0; k < planesWritten; ++k)
        for (uint32_t c = 0; c < channels; ++c)
            for (int64_t i = 0; i < planePixels; ++i) {
                const int64_t n = k * planePixels + i;
                const size_t at = static_cast<size_t>(written.dataStart) +
                                  static_cast<size_t>((k * channels + c) * planePixels + i) * sample;
                for (size_t b = 0; b < sample; ++b) {
                    uint8_t want = 0;
                    if (n < pixels) {
                        const size_t from = static_cast<size_t>(n) * pixel + c * sample;
                        want = static_cast<uint8_t>(samples[from + ((type & kElemSwapped) ? b : sample - 1 - b)]);
                        if (b == 0 && flip) want ^= 0x80;
                    }
                    EXPECT_OR_TRAP(static_cast<uint8_t>(file[at + b]) == want);
                }
            }
    for (size_t b = static_cast<size_t>(written.dataStart + written.dataBytes); b < file.size(); ++b)
        EXPECT_OR_TRAP(file[b] == '\0');
    // The range patched (none: the cards blank), and the BLANK card.
    if (lo <= hi)
        EXPECT_OR_TRAP(written.hasMin && written.hasMax && std::fabs(written.headerMin - lo) <= 1e-12 * (1 + std::fabs(lo)) &&
                       std::fabs(written.headerMax - hi) <= 1e-12 * (1 + std::fabs(hi)));
    else
        EXPECT_OR_TRAP(!written.hasMin && !written.hasMax);
    EXPECT_OR_TRAP(written.hasBlank == blank && (!blank || written.headerBlank == blankValue));

    // The structural cards are the writer's own (SIMPLE to DATAMIN, NAXIS3 or a blank, NCHAN
    // and CHANPLAN); none after them but a BLANK card before END, and END last.
    const std::string header = file.substr(0, static_cast<size_t>(written.dataStart));
    const size_t own = channels > 1 ? 12 : 10;
    const size_t cardCount = header.size() / 80;
    size_t last = cardCount;
    while (last > 0 && header.compare((last - 1) * 80, 80, Card("")) == 0) --last;
    EXPECT_OR_TRAP(last > 0 && header.compare((last - 1) * 80, 80, Card("END")) == 0);
    for (size_t c = own; c + 1 < last; ++c) {
        const std::string card = header.substr(c * 80, 80);
        std::string key = Upper(Trim(card.substr(0, 8)));
        if (key == "HIERARCH") key = Upper(Trim(card.substr(9, card.find('=') == std::string::npos ? 0 : card.find('=') - 9)));
        EXPECT_OR_TRAP(!FitsIsStructuralKeyword(key) || (blank && key == "BLANK" && c + 2 == last));
    }

    // Every card written is a card of the source's (or one the writer adds), in order; the
    // source's others are structural or named as left out, with their places.
    const std::vector<HeaderRecord>& got = written.records;
    size_t w = 0;
    while (w < got.size() && Trim(got[w].keyword) == "SIMPLE") ++w;
    for (const HeaderRecord& r : moved) {
        // A card named as left out (by its place, which no other card has) is not looked for.
        std::string name = "'" + FitsShownText(Trim(r.keyword)) + "'";
        if (r.number > 0) name += " (unit " + std::to_string(r.unit) + ", card " + std::to_string(r.number) + ") ";
        bool named = false;
        for (const std::string& line : leftOut) named = named || (r.number > 0 && line.find(name) != std::string::npos);
        if (named) continue;
        size_t k = w, next = 0;
        while (k < got.size() && !Says(got, k, r, &next)) ++k;
        if (k < got.size()) {
            for (size_t skipped = w; skipped < k; ++skipped) EXPECT_OR_TRAP(Own(got[skipped]));
            w = next;
            continue;
        }
        std::string tail;
        const std::string key = Upper(Trim(r.keyword));
        named = r.card.empty() && FitsIsStructuralKeyword(key);
        for (const std::string& line : leftOut) named = named || line.find(name) != std::string::npos;
        if (!named) std::fprintf(stderr, "lost: %s\n", Meaning(r, &tail).c_str());
        EXPECT_OR_TRAP(named);
    }

    for (; w < got.size(); ++w) EXPECT_OR_TRAP(Own(got[w]));

    // Each system puts the written pixels where the source's put theirs.
    bool left = false;
    for (const HeaderRecord& r : got) left = left || (Trim(r.keyword) == "HISTORY" && r.value.find("world coordinates left out") != std::string::npos);
    bool coordinates = false;
    for (const HeaderRecord& r : moved) coordinates = coordinates || (r.card.empty() && FitsIsCoordinateKeyword(Trim(r.keyword)));
    // A map with no inverse leaves every system out.
    if (singular && map.affine) EXPECT_OR_TRAP(!coordinates);
    if (left || !map.affine) return 0;
    for (char alt : {' ', 'A', 'B', 'C', '#'}) {
        const Linear s = System(sourceRecords, alt, sourceAxes), o = System(got, alt, map.naxis);
        if (!s.any) continue;
        const int n = std::min({s.n, o.n, map.axes});
        const double samplePixels[][3] = {{1, 1, 1}, {5, 4, 2}, {2.5, 3.25, 1}, {-3, 7, 2}};
        for (const auto& q : samplePixels) {
            double sp[3];
            for (int i = 0; i < 2; ++i) sp[i] = map.m[i][0] * (q[0] - 1) + map.m[i][1] * (q[1] - 1) + map.t[i] + 1;
            sp[2] = map.axes == 3 ? map.m[2][2] * (q[2] - 1) + map.t[2] + 1 : q[2];
            const std::vector<double> a = Apply(s, sp, alt == '#'), b = Apply(o, q, alt == '#');
            if (a.empty() || b.empty()) continue;
            for (int i = 0; i < n; ++i)
                EXPECT_OR_TRAP(std::fabs(a[static_cast<size_t>(i)] - b[static_cast<size_t>(i)]) <=
                               1e-9 * (1.0 + std::fabs(a[static_cast<size_t>(i)])));
        }
    }
    return 0;
}
