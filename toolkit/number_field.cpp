/*
 * Keeps a numeric value for each widget element in a side map, as 64-bit bits with a minimum and
 * maximum, and converts between that value and the element's text according to the element's kind.
 * gWgtSetNumberField creates the record and sets the kind. gWgtReadValue parses the text, clamps
 * the result and stores it in the record. gWgtFormatValue goes the other way: it renders the
 * record through gFormatValueText and sets the text. Records are keyed by element pointer and
 * erased by a destroy observer. Calculator reads share one context, so each reader takes its
 * result right after evaluating.
 */
#include "toolkit/number_field.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <unordered_map>

#include "common/calculator.h"
#include "common/number_parse.h"
#include "common/number_text.h"
#include "toolkit/edit_field.h"
#include "toolkit/widget.h"
#include "toolkit/window.h"

namespace orva {

namespace {

// The map is heap-allocated and never freed, so destroy observers that run late still find it.
// Pointers into it stay valid across rehashing until the entry is erased.
std::unordered_map<const gElement*, gValueRecord>& Records() {
    static auto* records = new std::unordered_map<const gElement*, gValueRecord>;   // outlives every widget
    return *records;
}

// Every calculator read overwrites this context's result and message.
CalcContext gCalc;

// Erasing drops the stale record, so a later element at the same address does not inherit it. An
// absent key is a no-op.
void ForgetRecord(gElement* e) { Records().erase(e); }

// Runs from both gToolkitCalc and gWgtValueRecord, so the observer is registered before the first
// record exists. An already-installed calcClear hook is left in place.
void InstallOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    gWgtAddDestroyObserver(ForgetRecord);
    if (gHooks().calcClear == nullptr) gHooks().calcClear = [] { CalcContextClear(&gCalc); };
}

// Truncation towards zero with saturation (NaN gives 0).
template <class T> T SatTrunc(double v) {
    if (std::isnan(v)) return 0;
    // For unsigned T the minimum is 0, so zero and every negative value return 0.
    if (v <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    // The largest value of a 64-bit type is not a double; compare with 2^bits instead.
    constexpr double top = 2.0 * static_cast<double>(std::numeric_limits<T>::max() / 2 + 1);
    // Example for int32_t: max/2+1 is 1073741824, and doubling it gives 2147483648 (2^31), which
    // is exact as a double. For uint64_t this is 2^64.
    if (v >= top) return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

// The cast keeps isspace defined for bytes above 127.
const char* SkipBlanks(const char* p) {
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
    return p;
}

// A text of decimal digits only (blanks around them allowed): its exact unsigned value,
// saturated at all ones. False for any other text.
bool ExactDigits(const std::string& text, uint64_t* out) {
    const char* p = SkipBlanks(text.c_str());
    const char* start = p;
    uint64_t v = 0;
    bool over = false;
    while (*p >= '0' && *p <= '9') {
        unsigned d = static_cast<unsigned>(*p - '0');
        // v*10+d fits only while v ≤ (UINT64_MAX-d)/10. After an overflow the loop keeps scanning,
        // so trailing text is still checked.
        if (v > (UINT64_MAX - d) / 10) over = true;
        if (!over) v = v * 10 + d;
        ++p;
    }
    // An empty digit run fails, as does anything but blanks after the digits: " 12 " passes, while
    // "12a" and "+5" fail.
    if (p == start || *SkipBlanks(p) != '\0') return false;
    *out = over ? UINT64_MAX : v;
    return true;
}

// The same with a leading "-": the exact signed value, saturated at either end, so that
// the text a field shows for its lowest value (-9223372036854775808) reads back to it.
bool ExactSignedDigits(const std::string& text, int64_t* out) {
    const char* p = SkipBlanks(text.c_str());
    const bool negative = *p == '-';
    uint64_t magnitude = 0;
    // ExactDigits skips blanks again after the '-', so the next line is what rejects "- 5".
    if (!ExactDigits(negative ? std::string(p + 1) : text, &magnitude)) return false;
    if (negative && p[1] != '\0' && std::isspace(static_cast<unsigned char>(p[1]))) return false;
    const uint64_t top = static_cast<uint64_t>(INT64_MAX);
    if (!negative) *out = magnitude > top ? INT64_MAX : static_cast<int64_t>(magnitude);
    else *out = magnitude > top ? INT64_MIN : -static_cast<int64_t>(magnitude);
    return true;
}

bool FieldHasText(const gElement* e) { return e != nullptr && !e->text.empty(); }

template <class T> void Clamp(uint64_t& value, uint64_t minimum, uint64_t maximum) {
    // Equal bounds, such as the zeros of a fresh record, mean no range. If lo exceeds hi, the
    // result is hi because the high test runs last.
    if (minimum == maximum) return;
    T v = gValueAs<T>(value), lo = gValueAs<T>(minimum), hi = gValueAs<T>(maximum);
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    value = gValueBits(v);
}

// Evaluates a field's text with the toolkit's calculator, integers with leading zeros
// read as decimal (people type "0800" for 800). A text the calculator did not read whole
// and as written ("5abc", "1.5.5", "3 4", "2)", a number it had to cut) is no value for a
// field: the evaluation fails with the calculator's note as its message, so that the
// field keeps its value and its reader can say why.
bool EvaluateField(CalcContext* calc, const char* text) {
    // A failed evaluation leaves the calculator's own error and message in the context.
    if (!CalcEvaluate(calc, text, kCalcDecimalZeros)) return false;
    const char* note = CalcWholeTextNote(calc);
    if (note == nullptr) return true;
    calc->message = note;
    calc->error = kCalcErrorSyntax;
    return false;
}

// The number of a plain field: digits first (no sign), as the C library reads a real, and
// after it nothing but blanks, or the per-cent sign that a field of per cents shows.
bool ReadPlainNumber(const char* p, double* out) {
    // Requiring a digit or ".digit" first rejects signs, blanks and words before strtod sees them.
    const bool digit = std::isdigit(static_cast<unsigned char>(p[0])) ||
                       (p[0] == '.' && std::isdigit(static_cast<unsigned char>(p[1])));
    if (!digit) return false;
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    // strtod returns ±HUGE_VAL on overflow, so "1e999" fails instead of storing infinity.
    if (end == p || v == HUGE_VAL || v == -HUGE_VAL) return false;
    const char* rest = SkipBlanks(end);
    // One per-cent sign is allowed after the number: "12.5 %" reads 12.5.
    if (*rest == '%') rest = SkipBlanks(rest + 1);
    if (*rest != '\0') return false;
    *out = v;
    return true;
}

}  // namespace

CalcContext* gToolkitCalc() {
    InstallOnce();
    return &gCalc;
}

gValueRecord* gWgtValueRecord(gElement* e, bool create) {
    if (e == nullptr) return nullptr;
    InstallOnce();
    auto& records = Records();
    auto it = records.find(e);
    if (it != records.end()) return &it->second;
    if (!create) return nullptr;
    // operator[] default-constructs the record.
    return &records[e];
}

void gWgtSetNumberField(gElement* e, int32_t kind, uint64_t value, uint64_t minimum, uint64_t maximum) {
    gValueRecord* r = gWgtValueRecord(e, true);
    // A null element gets no record and no kind.
    if (r == nullptr) return;
    e->kind = kind;
    r->value = value;
    r->minimum = minimum;
    r->maximum = maximum;
}

// ---- Text -------------------------------------------------------------------------------

void gWgtSetTextN(gElement* e, const char* text, int32_t length) {
    if (e == nullptr) return;
    // A null text, a zero length or an empty string all clear the text.
    if (text == nullptr || length == 0 || text[0] == '\0') {
        e->text.clear();
    } else {
        // A negative length means the text is null-terminated. Otherwise at most length bytes are
        // taken, stopping at an earlier NUL.
        size_t n = length < 0 ? std::strlen(text) : strnlen(text, static_cast<size_t>(length));
        e->text.assign(text, n);
    }
    // An edit field is remeasured. Any other widget goes through the layout hook, if one is set.
    if (gWgtEdit(e) != nullptr) {
        gWgtEditMeasure(e);
    } else if (gTextHooks().layout != nullptr) {
        gTextHooks().layout(e);
    }
}

void gWgtSetText(gElement* e, const char* text) { gWgtSetTextN(e, text, -1); }

// Returns the number of bytes copied, without the terminator. Only leading blanks are trimmed.
int32_t gWgtGetText(const gElement* e, char* buffer, int32_t size, bool trim) {
    if (buffer == nullptr || size < 1) return 0;
    buffer[0] = '\0';
    if (!FieldHasText(e)) return 0;
    const char* p = e->text.c_str();
    if (trim) p = SkipBlanks(p);
    // Truncates to size-1 bytes: "hello" with size 4 gives "hel" and returns 3.
    size_t n = std::min(std::strlen(p), static_cast<size_t>(size - 1));
    std::memcpy(buffer, p, n);
    buffer[n] = '\0';
    return static_cast<int32_t>(n);
}

// ---- Reading ----------------------------------------------------------------------------------

bool gWgtReadNumber(const gElement* e, double* out, bool useCalculator) {
    if (!FieldHasText(e) || out == nullptr) return false;
    const char* p = SkipBlanks(e->text.c_str());
    // A text of blanks only is no number.
    if (*p == '\0') return false;
    double v = 0;
    if (!useCalculator) {
        if (!ReadPlainNumber(p, &v)) return false;
    } else {
        CalcContext* calc = gToolkitCalc();
        if (!EvaluateField(calc, p)) return false;
        // Integers above 2^53 may lose their low digits here. The 64-bit readers take integer
        // results directly instead.
        if (calc->result.type == kCalcTypeInteger) {
            v = static_cast<double>(calc->result.integer);
        } else {
            v = calc->result.real;
            if (std::isnan(v)) return false;   // no value to store
        }
    }
    // Magnitudes below 1e-307, subnormals included, are stored as 0.0.
    if (v > -1e-307 && v < 1e-307) v = 0.0;
    *out = v;
    return true;
}

bool gWgtReadFloat(const gElement* e, float* out, bool useCalculator) {
    double v = 0;
    if (out == nullptr || !gWgtReadNumber(e, &v, useCalculator)) return false;
    // FLT_MAX: out-of-range doubles saturate at the largest finite float instead of being
    // converted.
    constexpr double top = 3.4028234663852886e38;
    if (v > top) v = top;
    if (v < -top) v = -top;
    *out = static_cast<float>(v);
    return true;
}

bool gWgtReadInt(const gElement* e, int32_t* out, bool useCalculator) {
    double v = 0;
    if (out == nullptr || !gWgtReadNumber(e, &v, useCalculator)) return false;
    // Rounding is half away from zero: 2.5 gives 3 and -2.5 gives -3. The range tests come first,
    // so only in-range values reach SatTrunc.
    if (v > 2147483647.0) {
        *out = INT32_MAX;
    } else if (v < -2147483648.0) {
        *out = INT32_MIN;
    } else {
        *out = SatTrunc<int32_t>(v >= 0 ? v + 0.5 : v - 0.5);
    }
    return true;
}

bool gWgtReadUInt(const gElement* e, uint32_t* out, bool useCalculator) {
    double v = 0;
    if (out == nullptr || !gWgtReadNumber(e, &v, useCalculator)) return false;
    // Everything below 0.5, negatives included, reads as 0. For example 0.4 gives 0, and 7.5
    // becomes 8.0, which truncates to 8.
    if (v > 4294967295.0) {
        *out = UINT32_MAX;
    } else if (v < 0.5) {
        *out = 0;
    } else {
        *out = SatTrunc<uint32_t>(v + 0.5);
    }
    return true;
}

bool gWgtReadInt64(const gElement* e, int64_t* out, bool useCalculator) {
    if (out == nullptr || !FieldHasText(e)) return false;
    int64_t exact = 0;
    // Plain digits: no trip through a double (a sign only where the calculator reads one).
    if ((useCalculator || SkipBlanks(e->text.c_str())[0] != '-') && ExactSignedDigits(e->text, &exact)) {
        *out = exact;
        return true;
    }
    // An integer result from the calculator keeps all 64 bits. Real results fall through to the
    // rounding below, where "2.5" gives 3.
    if (useCalculator && EvaluateField(gToolkitCalc(), SkipBlanks(e->text.c_str())) &&
        gToolkitCalc()->result.type == kCalcTypeInteger) {
        *out = gToolkitCalc()->result.integer;
        return true;
    }
    double v = 0;
    if (!gWgtReadNumber(e, &v, useCalculator)) return false;
    *out = SatTrunc<int64_t>(v >= 0 ? v + 0.5 : v - 0.5);
    return true;
}

bool gWgtReadUInt64(const gElement* e, uint64_t* out, bool useCalculator) {
    if (out == nullptr || !FieldHasText(e)) return false;
    uint64_t exact = 0;
    // ExactDigits accepts no sign, so "-5" goes to the calculator or the plain reader.
    if (ExactDigits(e->text, &exact)) {   // exact up to all ones, saturated above
        *out = exact;
        return true;
    }
    if (useCalculator && EvaluateField(gToolkitCalc(), SkipBlanks(e->text.c_str())) &&
        gToolkitCalc()->result.type == kCalcTypeInteger) {
        int64_t i = gToolkitCalc()->result.integer;
        *out = i < 0 ? 0 : static_cast<uint64_t>(i);
        return true;
    }
    double v = 0;
    if (!gWgtReadNumber(e, &v, useCalculator)) return false;
    if (v < 0.5) {
        *out = 0;
    } else if (v < 9007199254740992.0) {
        *out = static_cast<uint64_t>(v + 0.5);
    } else {
        *out = SatTrunc<uint64_t>(v);   // every double here is an integer
    }
    return true;
}

bool gWgtReadHex(const gElement* e, uint32_t* out) {
    if (out == nullptr || !FieldHasText(e)) return false;
    const char* p = e->text.c_str();
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(p, &end, 16);
    // Fails only when strtoull reads no digits. Trailing text is ignored, so "1Fzz" reads 0x1F.
    if (end == p) return false;
    *out = v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v);
    return true;
}

bool gWgtReadBinary(const gElement* e, uint32_t* out) {
    if (out == nullptr || !FieldHasText(e)) return false;
    const char* p = e->text.c_str();
    const char* end = p;
    uint32_t v = CalcParseNumber(p, &end, 2, kCalcParseUnsigned);
    // The value is taken only if CalcParseNumber moved the end past the start.
    if (end == p) return false;
    *out = v;
    return true;
}

bool gWgtReadTime(const gElement* e, int32_t* milliseconds) {
    if (milliseconds == nullptr || !FieldHasText(e)) return false;
    return ParseTimeText(e->text.c_str(), milliseconds, nullptr);
}

bool gWgtReadValue(gElement* e, bool useCalculator) {
    // Reading never creates a record. A field must first be set up with gWgtSetNumberField.
    if (e == nullptr || !gIsValueKind(e->kind) || !FieldHasText(e)) return false;
    gValueRecord* r = gWgtValueRecord(e, false);
    if (r == nullptr) return false;
    uint64_t bits = 0;
    // Every failed read returns before the record is written, so the field keeps its previous
    // value.
    switch (e->kind) {
        case kValueInt32: {
            int32_t v = 0;
            if (!gWgtReadInt(e, &v, useCalculator)) return false;
            bits = gValueBits(v);
            Clamp<int32_t>(bits, r->minimum, r->maximum);
            break;
        }
        // Hex and binary fields ignore useCalculator.
        case kValueBinary:
        case kValueHex: {
            uint32_t v = 0;
            if (!(e->kind == kValueHex ? gWgtReadHex(e, &v) : gWgtReadBinary(e, &v))) return false;
            bits = gValueBits(v);
            Clamp<uint32_t>(bits, r->minimum, r->maximum);
            break;
        }
        // A 0x-hex field is read as a decimal or calculator number, not through gWgtReadHex.
        case kValueUInt32:
        case kValueHex0x: {
            uint32_t v = 0;
            if (!gWgtReadUInt(e, &v, useCalculator)) return false;
            bits = gValueBits(v);
            Clamp<uint32_t>(bits, r->minimum, r->maximum);
            break;
        }
        case kValueBool: {
            uint32_t v = 0;
            if (!gWgtReadUInt(e, &v, useCalculator)) return false;
            // Any value above 1 becomes 1. Booleans are not clamped.
            bits = gValueBits<uint32_t>(v > 1 ? 1 : v);
            break;
        }
        case kValueInt64: {
            int64_t v = 0;
            if (!gWgtReadInt64(e, &v, useCalculator)) return false;
            bits = gValueBits(v);
            Clamp<int64_t>(bits, r->minimum, r->maximum);
            break;
        }
        case kValueUInt64: {
            uint64_t v = 0;
            if (!gWgtReadUInt64(e, &v, useCalculator)) return false;
            bits = v;
            Clamp<uint64_t>(bits, r->minimum, r->maximum);
            break;
        }
        case kValueSeconds:
        case kValueMillis:
        case kValueTimeSpan: {
            int32_t ms = 0;
            if (!gWgtReadTime(e, &ms)) return false;
            // Seconds are stored as a double: 1500 ms gives 1.5. The three time kinds skip
            // clamping.
            if (e->kind == kValueSeconds) bits = gValueBits(ms * 0.001);
            if (e->kind == kValueMillis) bits = gValueBits(static_cast<uint32_t>(ms < 0 ? 0 : ms));
            // A time span keeps whole seconds only: 2999 ms gives 2, and negative times give 0.
            if (e->kind == kValueTimeSpan) bits = static_cast<uint64_t>(ms < 0 ? 0 : ms / 1000);
            break;
        }
        case kValueFloat: {
            float v = 0;
            if (!gWgtReadFloat(e, &v, useCalculator)) return false;
            bits = gValueBits(v);
            Clamp<float>(bits, r->minimum, r->maximum);
            break;
        }
        default: {   // angle, percent, double
            double v = 0;
            if (!gWgtReadNumber(e, &v, useCalculator)) return false;
            bits = gValueBits(v);
            Clamp<double>(bits, r->minimum, r->maximum);
            // The angle wraps after clamping, and fmod keeps the sign: 370 gives 10 and -30 stays
            // -30.
            if (e->kind == kValueAngle) bits = gValueBits(std::fmod(gValueAs<double>(bits), 360.0));
            break;
        }
    }
    r->value = bits;
    return true;
}

// ---- Formatting ----------------------------------------------------------------------------------

int gFormatValueText(int32_t kind, uint64_t value, int32_t maxLength, bool editing, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    // All kinds render into this scratch text, and the result is truncated to the caller's size at
    // the end.
    char text[96] = {0};
    int n = 0;
    const uint32_t u = gValueAs<uint32_t>(value);
    const int32_t limit = maxLength;
    switch (kind) {
        case kValueInt32: n = BoundedPrintf(text, sizeof text, "%d", gValueAs<int32_t>(value)); break;
        case kValueBinary: {
            // Below a length of 9, only the low 8 bits show: 5 gives "00000101". Otherwise all 32
            // bits show.
            int digits = limit < 9 ? 8 : 32;
            for (int i = 0; i < digits; ++i) text[i] = ((u >> (digits - 1 - i)) & 1u) ? '1' : '0';
            n = digits;
            break;
        }
        case kValueUInt32:
        case kValueBool: n = BoundedPrintf(text, sizeof text, "%u", u); break;
        // The I64 length modifier is the Microsoft runtime's spelling for 64-bit integers.
        case kValueInt64: n = BoundedPrintf(text, sizeof text, "%I64d", gValueAs<int64_t>(value)); break;
        case kValueUInt64: n = BoundedPrintf(text, sizeof text, "%I64u", value); break;
        case kValueHex:
            // A field shows as many digits as its length allows, so the mask keeps
            // exactly those digits.
            if (limit < 2) n = BoundedPrintf(text, sizeof text, "%.1X", u & 0xFFu);
            else if (limit == 2) n = BoundedPrintf(text, sizeof text, "%.2X", u & 0xFFu);
            else if (limit == 3) n = BoundedPrintf(text, sizeof text, "%.3X", u & 0xFFFu);
            else if (limit == 4) n = BoundedPrintf(text, sizeof text, "%.4X", u & 0xFFFFu);
            else n = BoundedPrintf(text, sizeof text, "%.8X", u);
            break;
        // The "0x" prefix takes two characters of the length: a length of 4 shows two digits, so
        // 0x1234 gives "0x34".
        case kValueHex0x:
            if (limit < 4) n = BoundedPrintf(text, sizeof text, "0x%.1X", u & 0xFu);
            else if (limit == 4) n = BoundedPrintf(text, sizeof text, "0x%.2X", u & 0xFFu);
            else if (limit == 5) n = BoundedPrintf(text, sizeof text, "0x%.3X", u & 0xFFFu);
            else if (limit == 6) n = BoundedPrintf(text, sizeof text, "0x%.4X", u & 0xFFFFu);
            else n = BoundedPrintf(text, sizeof text, "0x%.8X", u);
            break;
        case kValueSeconds: n = FormatTimeHMSms(text, gValueAs<double>(value)); break;
        // Half a millisecond more, so that the truncating time text shows the exact count
        // (3723004 * 0.001 lies just below 3723.004).
        case kValueMillis: n = FormatTimeHMSms(text, (u + 0.5) * 0.001); break;
        case kValueTimeSpan:
            // Values above INT64_MAX saturate before the signed time-span text is made.
            n = TimeSpanText(text, value > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX
                                                                          : static_cast<int64_t>(value));
            break;
        case kValueAngle:
            n = FormatDouble(13, 3, gValueAs<double>(value), text);
            // The marker byte is appended only outside editing, so the text being edited stays a
            // plain number.
            if (!editing && n + 1 < static_cast<int>(sizeof text)) {
                text[n++] = static_cast<char>(0xB0);
                text[n] = '\0';
            }
            break;
        case kValuePercent: {
            double v = gValueAs<double>(value);
            // Values between 1e-12 and 0.1 get twelve decimals and always a '%', even while
            // editing: 0.05 gives "0.050000000000%".
            if (v > 1e-12 && v < 0.1) {
                n = BoundedPrintf(text, 23, "%.12f%%", v);
            } else {
                n = FormatDouble(13, 3, v, text);
                // ReadPlainNumber accepts a trailing '%', so the shown text reads back.
                if (!editing && n + 1 < static_cast<int>(sizeof text)) {
                    text[n++] = '%';
                    text[n] = '\0';
                }
            }
            break;
        }
        case kValueFloat: n = FormatDoubleDigits(9, 3, gValueAs<float>(value), text); break;
        case kValueDouble: n = FormatDoubleDigits(12, 3, gValueAs<double>(value), text); break;
        // Kinds not listed here render as empty text.
        default: buffer[0] = '\0'; return 0;
    }
    // A negative count from a formatter is treated as empty text.
    if (n < 0) n = 0;
    size_t len = std::min(static_cast<size_t>(n), size - 1);
    std::memcpy(buffer, text, len);
    buffer[len] = '\0';
    return static_cast<int>(len);
}

bool gWgtFormatValue(gElement* e, char* buffer, size_t size) {
    // Without a record, the element's text is left untouched.
    if (e == nullptr || !gIsValueKind(e->kind) || buffer == nullptr || size == 0) return false;
    gValueRecord* r = gWgtValueRecord(e, false);
    if (r == nullptr) return false;
    const gEditState* edit = gWgtEdit(e);
    // The editing flag drops the unit suffixes while the field is being typed in.
    int n = gFormatValueText(e->kind, r->value, e->textLimit, edit != nullptr && edit->editing != 0, buffer, size);
    // Setting the text also remeasures or re-lays out the element.
    gWgtSetTextN(e, buffer, n);
    return true;
}

bool gWgtFormatValue(gElement* e) {
    // Matches the scratch size in gFormatValueText, so no rendered text is cut.
    char buffer[96];
    return gWgtFormatValue(e, buffer, sizeof buffer);
}

}  // namespace orva
