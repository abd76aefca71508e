// Saves a random FITS header the way a save does: a header of HIERARCH, CONTINUE, CD, PC,
// CDELT with CROTA, SIP, alternate systems, IRAF's LTV/LTM, commentary, odd cards and raw
// bytes is read by the reader, its cards moved with the pixels of a random crop, mirror,
// turn, zoom or plane choice, written by the writer and read back. No card may be
// corrupted: every card written reads back as one of the source's (in order), each card
// not written is a structural one or named as left out; the structural cards are the
// writer's own; and each coordinate system puts sample pixels where the source's put the
// pixels they came from.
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

#include "io/formats/fits/fits_reader.h"
#include "io/formats/fits/fits_wcs.h"
#include "io/formats/fits/fits_writer.h"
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

// The cards of a header unit, read back; null when they are no unit.
std::unique_ptr<FitsReader> Read(const std::string& bytes) {
    const int fd = memfd_create("fits_save_fuzz", 0);
    if (fd < 0) return nullptr;
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        close(fd);
        return nullptr;
    }
    StreamRecord record;
    record.fd = fd;
    record.length = static_cast<int64_t>(bytes.size());
    std::unique_ptr<FitsReader> rd;
    int64_t next = -1;
    const int r = FitsReadUnit(&record, record.length, 0, true, &rd, &next);
    close(fd);
    return r == 2 ? std::move(rd) : nullptr;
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
        switch (in->Pick(13)) {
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
            case 8: cards->push_back(Kv(in->Pick(2) ? "A_ORDER" : "A_1_1", Num(in->Value()))); break;
            case 9: cards->push_back(Kv(in->Pick(2) ? "LTV" + i : "LTM" + i + "_" + j, Num(in->Value()))); break;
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
            default: cards->push_back(Kv("BSCALE", "2.0")); break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in{data, size};
    const int64_t sx = 4 + in.Pick(37), sy = 4 + in.Pick(27);
    const int sourceAxes = in.Pick(3) == 0 ? 3 : 2;
    std::vector<std::string> cards = {Kv("SIMPLE", "T"), Kv("BITPIX", "8"), Kv("NAXIS", std::to_string(sourceAxes)),
                                      Kv("NAXIS1", std::to_string(sx)), Kv("NAXIS2", std::to_string(sy))};
    if (sourceAxes == 3) cards.push_back(Kv("NAXIS3", "3"));
    AddCards(&in, &cards, sourceAxes);
    std::string unit;
    for (const std::string& c : cards) unit += c;
    unit += Card("END");
    unit.resize((unit.size() + 2879) / 2880 * 2880, ' ');
    unit.append(static_cast<size_t>(sx * sy * (sourceAxes == 3 ? 3 : 1)), '\0');
    const std::unique_ptr<FitsReader> source = Read(unit);
    if (source == nullptr) return 0;

    // The written pixels in the source's grid (0-based): source = m written + t.
    FilePixelMap map;
    map.affine = in.Pick(8) != 0;
    static const double kTurns[][4] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {1, 0, 0, -1}, {0, -1, 1, 0},
                                       {0, 1, -1, 0}, {0.5, 0, 0, 0.5}, {2, 0, 0, 2}, {0.6, -0.8, 0.8, 0.6}};
    const double* turn = kTurns[in.Pick(8)];
    map.m[0][0] = turn[0], map.m[0][1] = turn[1], map.m[1][0] = turn[2], map.m[1][1] = turn[3];
    map.t[0] = in.Pick(9) - 2 + (turn[0] == 0.5 ? -0.25 : 0.0);
    map.t[1] = in.Pick(7) - 1 + (turn[3] == 0.5 ? -0.25 : 0.0);
    map.axes = in.Pick(2) ? 3 : 2;
    map.m[2][2] = 1 + in.Pick(2);
    map.t[2] = in.Pick(3);
    const int64_t planes = 1 + in.Pick(2);
    map.naxis = planes > 1 ? 3 : 2;

    const std::vector<HeaderRecord> moved = FitsRecordsForPixels(source->records, map);
    std::vector<std::string> leftOut;
    const FitsHeaderParams p{.bitpix = 8, .sizeX = 5, .sizeY = 4, .sizeZ = planes, .records = &moved, .leftOut = &leftOut};
    std::string header;
    EXPECT_OR_TRAP(FitsComposeHeader(p, &header, nullptr) == 2);
    const std::unique_ptr<FitsReader> written = Read(header + std::string(static_cast<size_t>(20 * planes), '\0'));
    EXPECT_OR_TRAP(written != nullptr && written->badCards == 0 && written->unknownCards == 0);

    // The structural cards are the writer's own ten (SIMPLE to DATAMIN, NAXIS3 or a blank);
    // none after them, and END last.
    const size_t cardCount = header.size() / 80;
    size_t last = cardCount;
    while (last > 0 && header.compare((last - 1) * 80, 80, Card("")) == 0) --last;
    EXPECT_OR_TRAP(last > 0 && header.compare((last - 1) * 80, 80, Card("END")) == 0);
    for (size_t c = 10; c + 1 < last; ++c) {
        const std::string card = header.substr(c * 80, 80);
        std::string key = Upper(Trim(card.substr(0, 8)));
        if (key == "HIERARCH") key = Upper(Trim(card.substr(9, card.find('=') == std::string::npos ? 0 : card.find('=') - 9)));
        EXPECT_OR_TRAP(!FitsIsStructuralKeyword(key));
    }

    // Every card written is a card of the source's (or one the writer adds), in order; the
    // source's others are structural or named as left out.
    const std::vector<HeaderRecord>& got = written->records;
    size_t w = 0;
    while (w < got.size() && Trim(got[w].keyword) == "SIMPLE") ++w;
    for (const HeaderRecord& r : moved) {
        size_t k = w, next = 0;
        while (k < got.size() && !Says(got, k, r, &next)) ++k;
        if (k < got.size()) {
            for (size_t skipped = w; skipped < k; ++skipped)
                EXPECT_OR_TRAP(Upper(Trim(got[skipped].keyword)) == "LONGSTRN");
            w = next;
            continue;
        }
        std::string tail;
        const std::string key = Upper(Trim(r.keyword));
        bool named = FitsIsStructuralKeyword(key);
        for (const std::string& line : leftOut) named = named || line.find("'" + Trim(r.keyword) + "'") != std::string::npos;
        if (!named) std::fprintf(stderr, "lost: %s\n", Meaning(r, &tail).c_str());
        EXPECT_OR_TRAP(named);
    }

    for (; w < got.size(); ++w) EXPECT_OR_TRAP(Upper(Trim(got[w].keyword)) == "LONGSTRN");

    // Each system puts the written pixels where the source's put theirs.
    bool left = false;
    for (const HeaderRecord& r : got) left = left || (Trim(r.keyword) == "HISTORY" && r.value.find("world coordinates left out") != std::string::npos);
    if (left || !map.affine) return 0;
    for (char alt : {' ', 'A', 'B', 'C', '#'}) {
        const Linear s = System(source->records, alt, sourceAxes), o = System(got, alt, map.naxis);
        if (!s.any) continue;
        const int n = std::min({s.n, o.n, map.axes});
        const double samples[][3] = {{1, 1, 1}, {5, 4, 2}, {2.5, 3.25, 1}, {-3, 7, 2}};
        for (const auto& q : samples) {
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
