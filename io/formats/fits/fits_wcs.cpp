#include "io/formats/fits/fits_wcs.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "io/formats/fits/fits_writer.h"
#include "io/output_block.h"

namespace orva {

namespace {

// What a card is to the world coordinates.
enum class Kind {
    kNone,       // not a coordinate card
    kCrpix,      // CRPIXja: the reference pixel
    kCdelt,      // CDELTia
    kCd,         // CDi_ja
    kPc,         // PCi_ja
    kCrota,      // CROTAi
    kLtv,        // IRAF's LTVi and LTMi_j: pixel = LTM * physical + LTV
    kLtm,
    kWorld,      // the world side: types, values, units, projection parameters, poles
    kPolynomial,  // SIP distortion and old matrix forms: follow a shift of the pixels only
    kTable,      // distortion tables of other extensions, which a written file does not hold
};

struct Key {
    Kind kind = Kind::kNone;
    int i = 0, j = 0;
    char alt = ' ';
};

constexpr int kMaxAxes = 99;
// The system of IRAF's LTV/LTM cards among the alternate letters.
constexpr char kIrafSystem = '#';

std::string Trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return std::string();
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

bool Digit(char c) { return c >= '0' && c <= '9'; }

// An axis number of one or two digits, 1 to 99.
bool ReadIndex(const std::string& k, size_t* pos, int* value) {
    size_t p = *pos;
    int v = 0, n = 0;
    while (p < k.size() && Digit(k[p]) && n < 2) {
        v = v * 10 + (k[p] - '0');
        ++p;
        ++n;
    }
    if (n == 0 || v < 1 || (p < k.size() && Digit(k[p]))) return false;
    *pos = p;
    *value = v;
    return true;
}

// The keyword ends here, or with one alternate letter.
bool ReadAlt(const std::string& k, size_t pos, char* alt) {
    if (pos == k.size()) {
        *alt = ' ';
        return true;
    }
    if (pos + 1 == k.size() && k[pos] >= 'A' && k[pos] <= 'Z') {
        *alt = k[pos];
        return true;
    }
    return false;
}

bool StartsWith(const std::string& k, const char* prefix) { return k.rfind(prefix, 0) == 0; }

bool AllDigits(const std::string& k, size_t from) {
    if (from >= k.size()) return false;
    for (size_t p = from; p < k.size(); ++p)
        if (!Digit(k[p])) return false;
    return true;
}

Key Classify(const std::string& keyword) {
    const std::string k = Trimmed(keyword);
    Key key;
    size_t pos = 0;
    static const struct {
        const char* prefix;
        Kind kind;
    } kAxisKeys[] = {{"CRPIX", Kind::kCrpix}, {"CDELT", Kind::kCdelt}, {"CRVAL", Kind::kWorld},
                     {"CTYPE", Kind::kWorld}, {"CUNIT", Kind::kWorld}, {"CNAME", Kind::kWorld},
                     {"CRDER", Kind::kWorld}, {"CSYER", Kind::kWorld}};
    for (const auto& a : kAxisKeys) {
        pos = std::strlen(a.prefix);
        if (StartsWith(k, a.prefix) && ReadIndex(k, &pos, &key.i) && ReadAlt(k, pos, &key.alt)) {
            key.kind = a.kind;
            return key;
        }
    }
    pos = 5;
    if (StartsWith(k, "CROTA") && ReadIndex(k, &pos, &key.i) && pos == k.size()) {
        key.kind = Kind::kCrota;
        return key;
    }
    // The matrices of old conventions (PC001002, CD001002).
    if ((StartsWith(k, "PC") || StartsWith(k, "CD")) && k.size() == 8 && AllDigits(k, 2)) {
        key.kind = Kind::kPolynomial;
        return key;
    }
    static const struct {
        const char* prefix;
        Kind kind;
    } kPairKeys[] = {{"CD", Kind::kCd}, {"PC", Kind::kPc}, {"PV", Kind::kWorld}, {"PS", Kind::kWorld}};
    for (const auto& a : kPairKeys) {
        pos = 2;
        if (StartsWith(k, a.prefix) && ReadIndex(k, &pos, &key.i) && pos < k.size() && k[pos] == '_') {
            ++pos;
            // Projection parameters are numbered from 0.
            if (a.kind == Kind::kWorld) {
                size_t p = pos;
                while (p < k.size() && Digit(k[p])) ++p;
                if (p > pos && ReadAlt(k, p, &key.alt)) {
                    key.kind = Kind::kWorld;
                    return key;
                }
                continue;
            }
            if (ReadIndex(k, &pos, &key.j) && ReadAlt(k, pos, &key.alt)) {
                key.kind = a.kind;
                return key;
            }
        }
    }
    pos = 3;
    if (StartsWith(k, "LTV") && ReadIndex(k, &pos, &key.i) && pos == k.size()) {
        key.kind = Kind::kLtv;
        key.alt = kIrafSystem;
        return key;
    }
    pos = 3;
    if (StartsWith(k, "LTM") && ReadIndex(k, &pos, &key.i) && pos < k.size() && k[pos] == '_' &&
        (++pos, ReadIndex(k, &pos, &key.j)) && pos == k.size()) {
        key.kind = Kind::kLtm;
        key.alt = kIrafSystem;
        return key;
    }
    for (const char* word : {"WCSAXES", "WCSNAME", "LONPOLE", "LATPOLE"}) {
        if (StartsWith(k, word) && ReadAlt(k, std::strlen(word), &key.alt)) {
            key.kind = Kind::kWorld;
            return key;
        }
    }
    // SIP: A_ORDER, A_p_q, AP_p_q, B_DMAX...
    for (const char* p : {"A_", "B_", "AP_", "BP_"}) {
        if (!StartsWith(k, p)) continue;
        const std::string rest = k.substr(std::strlen(p));
        const size_t bar = rest.find('_');
        if (rest == "ORDER" || rest == "DMAX" ||
            (bar != std::string::npos && bar > 0 && AllDigits(rest.substr(0, bar), 0) &&
             AllDigits(rest, bar + 1))) {
            key.kind = Kind::kPolynomial;
            return key;
        }
    }
    for (const char* p : {"CPDIS", "CQDIS", "CPERR", "CQERR", "D2IM", "NPOLEXT", "AXISCORR"}) {
        if (StartsWith(k, p)) {
            key.kind = Kind::kTable;
            return key;
        }
    }
    if ((StartsWith(k, "DP") || StartsWith(k, "DQ")) && k.size() > 2 && Digit(k[2])) key.kind = Kind::kTable;
    return key;
}

bool ParseReal(const std::string& value, double* out) {
    std::string s = Trimmed(value);
    if (s.empty() || s.front() == '\'') return false;
    for (char& c : s)
        if (c == 'D' || c == 'd') c = 'E';
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (end == s.c_str() || *end != '\0' || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// A square matrix of n x n.
struct Matrix {
    int n = 0;
    std::vector<double> a;
    explicit Matrix(int size, bool identity) : n(size), a(static_cast<size_t>(size) * size, 0.0) {
        if (identity)
            for (int i = 0; i < n; ++i) at(i, i) = 1.0;
    }
    double& at(int i, int j) { return a[static_cast<size_t>(i) * n + j]; }
    double at(int i, int j) const { return a[static_cast<size_t>(i) * n + j]; }
    Matrix Times(const Matrix& b) const {
        Matrix r(n, false);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                double s = 0.0;
                for (int k = 0; k < n; ++k) s += at(i, k) * b.at(k, j);
                r.at(i, j) = s;
            }
        return r;
    }
};

// The map of the written pixels in 1-based FITS pixel coordinates, on n axes (the axes the
// map does not cover stay as they are): source p = A written p + b.
struct FitsMap {
    Matrix A;
    std::vector<double> b;
    Matrix inverse;
    bool invertible = false;
    explicit FitsMap(int n) : A(n, true), b(static_cast<size_t>(n), 0.0), inverse(n, true) {}
};

FitsMap MapOnAxes(const FilePixelMap& map, int n) {
    FitsMap f(n);
    const int k = std::min(n, map.axes);
    for (int i = 0; i < k; ++i) {
        double sum = 0.0;
        for (int j = 0; j < k; ++j) {
            f.A.at(i, j) = map.m[i][j];
            sum += map.m[i][j];
        }
        f.b[static_cast<size_t>(i)] = map.t[i] + 1.0 - sum;
    }
    // The inverse of the k x k part (the rest is the identity).
    double det = 0.0;
    if (k == 2) {
        det = f.A.at(0, 0) * f.A.at(1, 1) - f.A.at(0, 1) * f.A.at(1, 0);
        if (det != 0.0 && std::isfinite(det)) {
            f.inverse.at(0, 0) = f.A.at(1, 1) / det;
            f.inverse.at(0, 1) = -f.A.at(0, 1) / det;
            f.inverse.at(1, 0) = -f.A.at(1, 0) / det;
            f.inverse.at(1, 1) = f.A.at(0, 0) / det;
        }
    } else if (k == 3) {
        auto a = [&](int i, int j) { return f.A.at(i, j); };
        det = a(0, 0) * (a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1)) - a(0, 1) * (a(1, 0) * a(2, 2) - a(1, 2) * a(2, 0)) +
              a(0, 2) * (a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0));
        if (det != 0.0 && std::isfinite(det)) {
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) {
                    const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
                    f.inverse.at(i, j) = (a(r0, c0) * a(r1, c1) - a(r0, c1) * a(r1, c0)) / det;
                }
        }
    }
    f.invertible = det != 0.0 && std::isfinite(det);
    return f;
}

bool Diagonal(const Matrix& m) {
    for (int i = 0; i < m.n; ++i)
        for (int j = 0; j < m.n; ++j)
            if (i != j && m.at(i, j) != 0.0) return false;
    return true;
}

bool Identity(const Matrix& m) {
    for (int i = 0; i < m.n; ++i)
        if (m.at(i, i) != 1.0) return false;
    return Diagonal(m);
}

// A longitude or latitude axis by its CTYPE ("RA---TAN", "GLAT-CAR", "DEC--SIN"...).
bool IsLatitude(const std::string& type) {
    const std::string t = type.substr(0, 4);
    return t == "DEC-" || (t.size() == 4 && t.compare(1, 3, "LAT") == 0) || (t.size() == 4 && t.compare(2, 2, "LT") == 0);
}
bool IsLongitude(const std::string& type) {
    const std::string t = type.substr(0, 4);
    return t == "RA--" || (t.size() == 4 && t.compare(1, 3, "LON") == 0) || (t.size() == 4 && t.compare(2, 2, "LN") == 0);
}

std::string AxisKeyword(const char* prefix, int i, char alt) {
    std::string k = prefix + std::to_string(i);
    if (alt != ' ' && alt != kIrafSystem) k += alt;
    return k;
}
std::string PairKeyword(const char* prefix, int i, int j, char alt) {
    std::string k = prefix + std::to_string(i) + "_" + std::to_string(j);
    if (alt != ' ' && alt != kIrafSystem) k += alt;
    return k;
}

// One coordinate system of the header (an alternate letter, or IRAF's LTV/LTM).
struct System {
    int axes = 0;               // from the cards' axis numbers and WCSAXES
    bool hasCd = false, hasPc = false, hasCrota = false;
    size_t first = 0, last = 0;  // the indexes of its first and last card
    bool counted = false;        // a WCSAXES card states its axes
    bool any = false;
};

}  // namespace

std::string FitsRealText(double value) {
    const std::string text = FitsExactNumberText(value, true);
    return text.empty() ? "0.0" : text;
}

bool FitsIsCoordinateKeyword(const std::string& keyword) { return Classify(keyword).kind != Kind::kNone; }

std::vector<HeaderRecord> FitsInheritedRecords(const std::vector<HeaderRecord>& primary,
                                               const std::vector<HeaderRecord>& extension) {
    auto name = [](const HeaderRecord& r) {
        std::string k = Trimmed(r.keyword);
        for (char& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return k;
    };
    std::set<std::string> stated;
    // The extension's commentary cards: the primary's same line is not taken a second time.
    std::set<std::pair<std::string, std::string>> lines;
    std::set<char> systems;
    bool distortion = false;
    for (const HeaderRecord& r : extension) {
        stated.insert(name(r));
        lines.emplace(name(r), r.card.empty() ? Trimmed(r.value) : r.card);
        const Key k = r.card.empty() ? Classify(r.keyword) : Key{};
        if (k.kind == Kind::kPolynomial || k.kind == Kind::kTable) distortion = true;
        if (k.kind != Kind::kNone) systems.insert(k.alt);
    }
    std::vector<HeaderRecord> out;
    bool taking = false;  // a CONTINUE card goes with the card it continues
    for (const HeaderRecord& r : primary) {
        const std::string k = name(r);
        if (k == "CONTINUE" && r.card.empty()) {
            if (taking) out.push_back(r);
            continue;
        }
        const Key key = r.card.empty() ? Classify(r.keyword) : Key{};
        if (key.kind == Kind::kPolynomial || key.kind == Kind::kTable)
            taking = !distortion && !systems.count(' ');
        else if (key.kind != Kind::kNone)
            taking = !systems.count(key.alt);
        else
            taking = k.empty() || k == "COMMENT" || k == "HISTORY"
                         ? !lines.count({k, r.card.empty() ? Trimmed(r.value) : r.card})
                         : !stated.count(k) && !FitsIsStructuralKeyword(k);
        if (taking) out.push_back(r);
    }
    out.insert(out.end(), extension.begin(), extension.end());
    return out;
}

std::vector<HeaderRecord> FitsRecordsForPixels(const std::vector<HeaderRecord>& source, const FilePixelMap& map,
                                               std::vector<std::pair<size_t, std::string>>* leftOut) {
    std::vector<Key> keys(source.size());
    bool any = false;
    for (size_t n = 0; n < source.size(); ++n) {
        // A card kept as it stood is no coordinate card (the writer leaves it out).
        if (!source[n].card.empty()) continue;
        keys[n] = Classify(source[n].keyword);
        any = any || keys[n].kind != Kind::kNone;
    }
    if (!any) return source;

    // The systems and what each holds.
    std::map<char, System> systems;
    bool tables = false, polynomial = false, third = false;
    std::map<char, std::string> ctype[3];
    for (size_t n = 0; n < source.size(); ++n) {
        const Key& k = keys[n];
        if (k.kind == Kind::kNone) continue;
        if (k.kind == Kind::kTable) {
            tables = true;
            continue;
        }
        if (k.kind == Kind::kPolynomial) {
            polynomial = true;
            continue;
        }
        System& s = systems[k.alt];
        if (!s.any) s.first = n;
        s.any = true;
        s.last = n;
        s.axes = std::max({s.axes, k.i, k.j});
        if (k.kind == Kind::kCd) s.hasCd = true;
        if (k.kind == Kind::kPc) s.hasPc = true;
        if (k.kind == Kind::kCrota) s.hasCrota = true;
        const std::string word = Trimmed(source[n].keyword);
        if (StartsWith(word, "WCSAXES")) {
            s.counted = true;
            double v = 0.0;
            if (ParseReal(source[n].value, &v) && v >= 1.0 && v <= kMaxAxes) s.axes = std::max(s.axes, static_cast<int>(v));
        }
        if (StartsWith(word, "CTYPE") && k.i >= 1 && k.i <= 3) ctype[k.i - 1][k.alt] = Trimmed(FitsUnquote(source[n].value));
        if (k.i >= 3 || k.j >= 3) third = true;
    }

    std::string why;
    if (!map.affine) {
        why = map.why.empty() ? "the saved pixels are no affine map of the source's" : map.why;
    } else if (tables) {
        why = "the distortion tables they name are not saved";
    } else if (third && map.axes < 3) {
        why = "the saved planes follow no line of the source's third axis";
    } else if (polynomial && systems.empty()) {
        // Distortion polynomials without a system of their own follow a shift alone as well.
        const FitsMap f = MapOnAxes(map, 2);
        if (!f.invertible)
            why = "the saved pixels are no affine map of the source's";
        else if (!Identity(f.A))
            why = "their distortion polynomials do not follow a turn, mirror or zoom";
    }
    // The changes, system by system.
    std::vector<std::string> values(source.size());
    std::vector<bool> changed(source.size(), false), dropped(source.size(), false);
    std::vector<std::string> droppedWhy(source.size());
    std::map<size_t, std::vector<HeaderRecord>> added;   // placed after the card of this index
    std::map<size_t, std::vector<HeaderRecord>> before;  // placed before it
    std::vector<std::string> notes;  // HISTORY cards on what was left out of a system kept
    for (auto& entry : systems) {
        if (!why.empty()) break;
        const char alt = entry.first;
        const System& s = entry.second;
        int n = std::max(2, s.axes);
        // A system of fewer axes than a file of planes has the third axis implied (the plane
        // number): it moves with the planes saved like any other.
        if (n < 3 && !s.counted && map.axes == 3 && map.naxis == 3) n = 3;
        // More axes than the file has: stated first, as readers want them.
        if (alt != kIrafSystem && !s.counted && map.naxis > 0 && n > map.naxis)
            before[s.first].push_back(HeaderRecord{std::string("WCSAXES") + (alt != ' ' ? std::string(1, alt) : ""),
                                                   std::to_string(n), std::string()});
        const FitsMap f = MapOnAxes(map, n);
        if (!f.invertible) {
            why = "the saved pixels are no affine map of the source's";
            break;
        }
        // The polynomials are of the first two axes' pixels, which they follow through a
        // shift alone.
        Matrix sky(2, false);
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) sky.at(i, j) = f.A.at(i, j);
        if (polynomial && !Identity(sky)) {
            why = "their distortion polynomials do not follow a turn, mirror or zoom";
            break;
        }
        std::vector<double> crpix(static_cast<size_t>(n), 0.0), cdelt(static_cast<size_t>(n), 1.0),
            ltv(static_cast<size_t>(n), 0.0), crota(static_cast<size_t>(n), 0.0);
        Matrix cd(n, false), pc(n, true), ltm(n, true);
        std::vector<size_t> crotaCards, cdCards;
        bool unreadable = false;
        for (size_t c = 0; c < source.size(); ++c) {
            const Key& k = keys[c];
            if (k.alt != alt || k.kind == Kind::kNone || k.kind == Kind::kWorld) continue;
            if (k.kind == Kind::kTable || k.kind == Kind::kPolynomial) continue;
            double v = 0.0;
            if (!ParseReal(source[c].value, &v)) {
                unreadable = true;
                continue;
            }
            const int i = k.i - 1, j = k.j - 1;
            switch (k.kind) {
                case Kind::kCrpix: crpix[static_cast<size_t>(i)] = v; break;
                case Kind::kCdelt: cdelt[static_cast<size_t>(i)] = v; break;
                case Kind::kCd:
                    cd.at(i, j) = v;
                    cdCards.push_back(c);
                    break;
                case Kind::kPc: pc.at(i, j) = v; break;
                case Kind::kCrota:
                    crota[static_cast<size_t>(i)] = v;
                    crotaCards.push_back(c);
                    break;
                case Kind::kLtv: ltv[static_cast<size_t>(i)] = v; break;
                case Kind::kLtm: ltm.at(i, j) = v; break;
                default: break;
            }
        }
        if (unreadable) {
            why = "a coordinate card holds no number";
            break;
        }
        // Readers take an axis without any CDi_j or CDj_i as one of unit scale.
        auto unitAxes = [](Matrix* m) {
            for (int i = 0; i < m->n; ++i) {
                bool empty = true;
                for (int k = 0; k < m->n; ++k) empty = empty && m->at(i, k) == 0.0 && m->at(k, i) == 0.0;
                if (empty) m->at(i, i) = 1.0;
            }
        };
        unitAxes(&cd);
        // The value a card's absence stands for in a matrix `m` (a CD matrix: unitAxes).
        auto absent = [](const Matrix& m, int i, int j, bool cdMatrix) {
            if (i != j) return 0.0;
            if (!cdMatrix) return 1.0;
            for (int k = 0; k < m.n; ++k)
                if (k != i && (m.at(i, k) != 0.0 || m.at(k, i) != 0.0)) return 0.0;
            return 1.0;
        };
        auto setValue = [&](Kind kind, int i, int j, double v, double fallback) {
            // The card as it stands when its value stays (every card of the keyword, where a
            // header states it twice); a new card only where the value is not what its
            // absence means.
            bool stated = false;
            for (size_t c = 0; c < source.size(); ++c) {
                const Key& k = keys[c];
                if (k.alt != alt || k.kind != kind || k.i != i + 1 || (j >= 0 && k.j != j + 1)) continue;
                double old = 0.0;
                if (!ParseReal(source[c].value, &old) || old != v) {
                    values[c] = FitsRealText(v);
                    changed[c] = true;
                }
                stated = true;
            }
            if (stated || v == fallback) return;
            const char* prefix = kind == Kind::kCrpix   ? "CRPIX"
                                 : kind == Kind::kCdelt ? "CDELT"
                                 : kind == Kind::kCd    ? "CD"
                                 : kind == Kind::kPc    ? "PC"
                                 : kind == Kind::kLtv   ? "LTV"
                                                        : "LTM";
            const std::string keyword = j >= 0 ? PairKeyword(prefix, i + 1, j + 1, alt) : AxisKeyword(prefix, i + 1, alt);
            added[s.last].push_back(HeaderRecord{keyword, FitsRealText(v), std::string()});
        };
        if (alt == kIrafSystem) {
            // IRAF's rule: pixel = LTM physical + LTV. A source pixel is A p + b of a written
            // one p, so p = A^-1 LTM physical + A^-1 (LTV - b).
            const Matrix m = f.inverse.Times(ltm);
            for (int i = 0; i < n; ++i) {
                double v = 0.0;
                for (int j = 0; j < n; ++j)
                    v += f.inverse.at(i, j) * (ltv[static_cast<size_t>(j)] - f.b[static_cast<size_t>(j)]);
                setValue(Kind::kLtv, i, -1, v, 0.0);
                for (int j = 0; j < n; ++j) setValue(Kind::kLtm, i, j, m.at(i, j), i == j ? 1.0 : 0.0);
            }
            continue;
        }
        // The reference pixel: A crpix' + b = crpix.
        for (int i = 0; i < n; ++i) {
            double v = 0.0;
            for (int j = 0; j < n; ++j) v += f.inverse.at(i, j) * (crpix[static_cast<size_t>(j)] - f.b[static_cast<size_t>(j)]);
            setValue(Kind::kCrpix, i, -1, v, 0.0);
        }
        const std::string letter = alt != ' ' ? std::string(1, alt) : std::string();
        // Readers take PCi_j where CDi_j is stated as well, and either before CROTAi: what
        // they do not take is left out, so that every reader takes the same.
        if (s.hasCd && s.hasPc) {
            for (size_t c : cdCards) dropped[c] = true;
            notes.push_back("CDi_j" + letter + " left out: PCi_j" + letter + " stated as well, which readers take");
        }
        if ((s.hasCd || s.hasPc) && !crotaCards.empty()) {
            for (size_t c : crotaCards) dropped[c] = true;
            notes.push_back(std::string("CROTAi left out: ") + (s.hasPc ? "PCi_j" : "CDi_j") + letter +
                            " stated as well, which readers take");
        }
        for (size_t c : cdCards)
            if (dropped[c]) droppedWhy[c] = "PCi_j" + letter + " stated as well, which readers take";
        for (size_t c : crotaCards)
            if (dropped[c])
                droppedWhy[c] = std::string(s.hasPc ? "PCi_j" : "CDi_j") + letter + " stated as well, which readers take";
        if (s.hasCd && !s.hasPc) {
            const Matrix m = cd.Times(f.A);
            // An axis whose row and column came out all zeros would be read as one of unit
            // scale: the matrix had no inverse, and says nothing a reader takes as it stands.
            Matrix read = m;
            unitAxes(&read);
            if (read.a != m.a) {
                why = "their CD matrix has no inverse";
                break;
            }
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) setValue(Kind::kCd, i, j, m.at(i, j), absent(m, i, j, true));
            continue;
        }
        if (!s.hasPc && Diagonal(f.A)) {
            // Each axis's scale takes the mirror or the zoom; a rotation of CROTA stays.
            for (int i = 0; i < n; ++i) setValue(Kind::kCdelt, i, -1, cdelt[static_cast<size_t>(i)] * f.A.at(i, i), 1.0);
            continue;
        }
        if (!s.hasPc && s.hasCrota) {
            // CROTA turns the longitude and latitude axes (by the latitude axis's angle):
            // the same turn as a matrix, which the new one replaces.
            int lng = -1, lat = -1;
            for (int i = 0; i < std::min(n, 3); ++i) {
                const auto t = ctype[i].find(alt);
                if (t == ctype[i].end()) continue;
                if (IsLongitude(t->second)) lng = i;
                if (IsLatitude(t->second)) lat = i;
            }
            const double c1 = lng >= 0 ? cdelt[static_cast<size_t>(lng)] : 0.0;
            const double c2 = lat >= 0 ? cdelt[static_cast<size_t>(lat)] : 0.0;
            if (lng < 0 || lat < 0 || c1 == 0.0 || c2 == 0.0) {
                why = "their rotation (CROTA) names no longitude and latitude axes";
                break;
            }
            const double rho = crota[static_cast<size_t>(lat)] * (M_PI / 180.0);
            pc.at(lng, lng) = std::cos(rho);
            pc.at(lng, lat) = -std::sin(rho) * (c2 / c1);
            pc.at(lat, lng) = std::sin(rho) * (c1 / c2);
            pc.at(lat, lat) = std::cos(rho);
            for (size_t c : crotaCards) {
                dropped[c] = true;
                droppedWhy[c] = "its rotation is stated by PCi_j" + letter + " cards";
            }
        }
        const Matrix m = pc.Times(f.A);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) setValue(Kind::kPc, i, j, m.at(i, j), absent(m, i, j, false));
    }

    std::vector<HeaderRecord> out;
    out.reserve(source.size() + 8);
    if (!why.empty()) {
        // Left out: the cards that tie pixels to the sky.
        bool left = false;
        for (size_t n = 0; n < source.size(); ++n) {
            if (keys[n].kind != Kind::kNone) {
                left = true;
                if (leftOut != nullptr) leftOut->emplace_back(n, "a card of the world coordinates, " + why);
                continue;
            }
            out.push_back(source[n]);
        }
        if (left) out.push_back(HeaderRecord{"HISTORY", "world coordinates left out: " + why, std::string()});
        return out;
    }
    for (size_t n = 0; n < source.size(); ++n) {
        const auto b = before.find(n);
        if (b != before.end()) out.insert(out.end(), b->second.begin(), b->second.end());
        if (dropped[n] && leftOut != nullptr) leftOut->emplace_back(n, droppedWhy[n]);
        if (!dropped[n]) {
            HeaderRecord r = source[n];
            if (changed[n]) r.value = values[n];
            out.push_back(std::move(r));
        }
        const auto a = added.find(n);
        if (a != added.end()) out.insert(out.end(), a->second.begin(), a->second.end());
    }
    for (const std::string& note : notes) out.push_back(HeaderRecord{"HISTORY", note, std::string()});
    return out;
}

}  // namespace orva
