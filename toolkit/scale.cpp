// The scales of a data view: readout from a mouse position, label building, flags and
// colour sets, the two scale widgets and their painters.
#include "toolkit/scale.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_map>

#include "common/printf_format.h"
#include "toolkit/font.h"
#include "toolkit/layout.h"
#include "toolkit/painters.h"

namespace orva {
namespace {

// The pixels a label's text takes above its baseline.
constexpr double kScaleLabelHeight = 10.0;

// Saturating conversions (NaN gives 0).
int64_t ToInt64(double v) {
    // 9.2233720368547758e18 is 2^63 as a double; anything at or beyond it in either direction
    // would overflow the cast, so it saturates to the int64 limit instead.
    if (std::isnan(v)) return 0;
    if (v >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
    if (v <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}
// Clamps to the int32 range before the cast, which truncates toward zero: 3e9 gives 2147483647,
// -2.7 gives -2.
int32_t ToInt32(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// The four colour sets, indexed by tint * 2 + light.
constexpr float kColourSets[4][6] = {
    {0.60f, 0.60f, 0.65f, 0.50f, 0.50f, 0.55f},
    {0.90f, 0.90f, 0.95f, 0.60f, 0.60f, 0.65f},
    {0.25f, 0.65f, 0.65f, 0.15f, 0.50f, 0.50f},
    {0.45f, 0.85f, 0.85f, 0.30f, 0.70f, 0.70f},
};

// Maps each live scale widget to its control. Show fills it, Release and ScaleGone erase from it,
// and ScaleControlOf and ScalePaint read it. The function-local static is built on first use.
std::unordered_map<const gElement*, SliderCtrl*>& Controls() {
    static std::unordered_map<const gElement*, SliderCtrl*> map;
    return map;
}

// Appends a label; false when the table or its text buffer is full.
bool AddLabel(ScaleRecord* s, float x, float y, const char* text) {
    // Each label owns a fixed kScaleLabelText-byte slot in texts, so label n's text starts at n ×
    // 36. Both the entry count and the buffer size are checked, because the two vectors may be
    // sized apart.
    if (s->labelCount >= s->labelCapacity) return false;
    size_t at = static_cast<size_t>(s->labelCount) * kScaleLabelText;
    if (at + kScaleLabelText > s->texts.size()) return false;
    char* slot = s->texts.data() + at;
    size_t n = std::strlen(text);
    // A text of 36 characters or more would not fit its slot with the terminator, so "ERR" is
    // stored in its place.
    if (n >= kScaleLabelText) text = "ERR", n = 3;
    std::memcpy(slot, text, n + 1);
    // The label points into texts, so resizing texts in SizeLabels or Release leaves old labels
    // dangling until they are rebuilt.
    s->labels[static_cast<size_t>(s->labelCount)] = {x, y, static_cast<int32_t>(n), slot};
    ++s->labelCount;
    return true;
}

}  // namespace

int ScaleFormatValue(double value, bool asInt64, char* out, size_t size) {
    // On "%I64d", values with |value| < 2^63 take the integer path. Anything else with asInt64,
    // such as 1e20, goes through "%.2f" and the trim, then the exponent loop, which gives "1E+20".
    if (out == nullptr || size == 0) return 0;
    // Whole numbers beyond the 64-bit integers, and reals whose "%.2f" is too long, show
    // with an exponent ("-1.79769E+308"), with as many digits as fit.
    const bool whole = asInt64 && std::fabs(value) < 9.2233720368547758e18;
    std::string text = whole ? FormatString("%I64d", static_cast<long long>(ToInt64(value)))
                             : FormatString("%.2f", value);
    if (!whole) {
        // 12.50 shows as 12.5 and 12.00 as 12.
        size_t dot = text.find('.');
        if (dot != std::string::npos) {
            // Only one trailing zero is cut when the text does not end in ".00": "12.50" becomes
            // "12.5", while "12.05" stays as it is.
            if (text.size() >= 3 && text.compare(text.size() - 3, 3, ".00") == 0) {
                text.resize(text.size() - 3);
            } else if (text.back() == '0') {
                text.pop_back();
            }
        }
        // The first pass (six digits) always runs once entered. Later passes drop a digit each
        // while the text still does not fit `size`. NaN and infinities skip the loop and fall to
        // the length check below.
        if ((asInt64 || text.size() + 1 > size) && std::isfinite(value))
            for (int digits = 6; digits >= 1 && (digits == 6 || text.size() + 1 > size); --digits) {
                char g[32];
                std::snprintf(g, sizeof g, "%.*G", digits, value);
                text = g;
            }
    }
    // If nothing fits, "ERR" needs 4 bytes with its terminator; a smaller buffer gets an empty
    // string and the function returns 0.
    if (text.size() + 1 > size) text = size >= 4 ? "ERR" : "";
    std::memcpy(out, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
}

int32_t ScaleLabelCapacity(int32_t screenPixels, float charWidth) {
    // Extents outside 1..6000 fall back to 2600 pixels.
    if (screenPixels <= 0 || screenPixels > 6000) screenPixels = 2600;
    int32_t cw = charWidth > 0 ? ToInt32(std::lround(charWidth)) : 10;
    if (cw <= 0) cw = 10;
    // Allows roughly one label per 1.5 character widths plus 2 pixels, with 2 spare entries. For
    // example, 1920 pixels at width 7 gives 3840 / 25 + 2 = 155.
    return screenPixels * 2 / (cw * 3 + 4) + 2;
}

// The scale factors are floored to whole units, and both records start from ResetScale's defaults.
SliderCtrl::SliderCtrl(float sx, float sy) : scaleX(std::floor(sx)), scaleY(std::floor(sy)) {
    ResetScale(&horizontal);
    ResetScale(&vertical);
}

SliderCtrl::~SliderCtrl() {
    // The pointers are read first, and only live widgets are removed. Release then drops any map
    // entries still held, the label storage and the font.
    gElement* h = widgetH;
    gElement* v = widgetV;
    if (h != nullptr && gWgtIsLive(h)) gWgtRemove(h, true);
    if (v != nullptr && gWgtIsLive(v)) gWgtRemove(v, true);
    Release();
}

void SliderCtrl::Release() {
    // Erasing the map entries makes ScaleControlOf return null for these widgets, so ScalePaint
    // draws nothing for them beyond picking.
    if (widgetH != nullptr) Controls().erase(widgetH);
    if (widgetV != nullptr) Controls().erase(widgetV);
    widgetH = widgetV = nullptr;
    useCount = 0;
    for (ScaleRecord* s : {&horizontal, &vertical}) {
        s->labels.clear();
        s->texts.clear();
        s->labelCapacity = s->labelCount = s->highlighted = 0;
    }
    if (font != nullptr) {
        gFontRelease(font);
        font = nullptr;
    }
}

void SliderCtrl::ResetScale(ScaleRecord* s) {
    // Restores the geometry, step, label and value settings and the colours. It leaves flags,
    // changeMask, threshold, rect, the label tables and the label routine as they are.
    if (s == nullptr) return;
    s->range = 100;
    s->width = 60;
    s->stepCount = 1;
    s->step = 100.0;
    s->base = s->shift = 0;
    s->exponent = 0;
    s->stepIndex = 100;
    s->remainder = s->rounded = 0;
    s->cursorDistance = -1.0f;
    s->labelMode = kScaleLabelsShown;
    s->valueKind = kScaleValueInteger;
    s->tickStep = 100.0;
    s->start = s->origin = 0.0;
    s->unitsPerPixel = 1.0;
    s->labelSpacing = static_cast<int32_t>(kScaleMinLabelStep);
    s->shownExponent = 0;
    SetColours(s, false, false);
}

void SliderCtrl::SetColours(ScaleRecord* s, bool light, bool tint) {
    // The index is tint × 2 + light; light without tint picks set 1. Each set holds two RGB
    // colours, which ScalePaint uses for its two stippled lines and the vertical bar.
    if (s != nullptr) std::memcpy(s->colours, kColourSets[(tint ? 2 : 0) + (light ? 1 : 0)], sizeof s->colours);
}

// ScalePaint reads alternative to decide whether to draw the coloured bar and the stippled lines.
void SliderCtrl::SelectPainters() { alternative = frozen[0] != 0 || frozen[1] != 0; }

bool SliderCtrl::SetFlags(ScaleRecord* s, uint32_t bits, bool on) {
    if (s == nullptr) return false;
    // Setting bits also clears them from changeMask. The return is true only if at least one bit
    // was newly set.
    if (on) {
        bool already = (s->flags & bits) == bits;
        s->flags |= bits;
        s->changeMask &= ~bits;
        return !already;
    }
    uint32_t before = s->flags;
    // Clearing keeps any of the bits held in changeMask. With flags 0x3 and changeMask 0x2,
    // SetFlags(0x3, false) leaves 0x2 and returns true.
    s->flags = (s->flags & ~bits) | (bits & s->changeMask);
    return s->flags != before;
}

bool SliderCtrl::SetFlagsMasked(ScaleRecord* s, ScaleRecord* other, uint32_t bits, bool on) {
    if (s == nullptr) return false;
    uint32_t flags = s->flags, mask = s->changeMask;
    if (on) {
        s->changeMask |= bits;
        s->flags |= bits;
    } else {
        s->changeMask &= ~bits;
        // When the other scale has an empty changeMask and carries any of the bits, all of `bits`
        // go into its mask, so a later SetFlags(..., false) on it keeps them.
        if (other != nullptr && other->changeMask == 0 && (other->flags & bits) != 0) other->changeMask |= bits;
        s->flags &= ~bits;
    }
    return s->flags != flags || s->changeMask != mask;
}

void SliderCtrl::SetRange(int32_t h, int32_t v) {
    for (ScaleRecord* s : {&horizontal, &vertical}) {
        // 5 is kScaleDecompose | kScaleMarkerInvert. Decomposition then always splits readouts
        // into step index and remainder, and the labels are no longer 64-bit integers.
        s->flags = (s->flags & ~kScaleInt64) | 5;
        s->base = s->shift = 0;
        s->exponent = 0;
        // The pixel step becomes the range, so with the default range of 100 a major tick falls
        // every 100 pixels.
        s->step = s->range;
    }
    horizontal.stepIndex = h;
    vertical.stepIndex = v;
}

bool SliderCtrl::SizeLabels(int32_t screenWidth, int32_t screenHeight) {
    // Without a font the width is 0, and ScaleLabelCapacity then assumes 10 pixels per character.
    float cw = font != nullptr ? font->avgWidth * gFontScale(font) : 0;
    int32_t caps[2] = {ScaleLabelCapacity(screenWidth, cw), ScaleLabelCapacity(screenHeight, cw)};
    ScaleRecord* scales[2] = {&horizontal, &vertical};
    for (int i = 0; i < 2; ++i) {
        ScaleRecord* s = scales[i];
        try {
            s->labels.assign(static_cast<size_t>(caps[i]), ScaleLabel{});
            s->texts.assign(static_cast<size_t>(caps[i]) * kScaleLabelText, '\0');
        } catch (const std::bad_alloc&) {
            s->labels.clear();
            s->texts.clear();
            s->labelCapacity = 0;
            return false;
        }
        s->labelCapacity = caps[i];
        s->labelCount = s->highlighted = 0;
    }
    return true;
}

void SliderCtrl::BuildLabels(ScaleRecord* s, bool vert) {
    if (s == nullptr) return;
    s->labelCount = 0;
    s->highlighted = 0;
    // Labels need two entries and at least kScaleMinLabelStep (40) pixels per step; a NaN step
    // also fails this test.
    if (s->labelCapacity < 2 || !(s->step >= kScaleMinLabelStep)) return;
    float bottom = s->rect[1] + s->rect[3] - 3;
    float ex = s->rect[0] + 226;
    if (s->exponent != 0) {
        char digits[8];
        // "%03d" pads to three characters and the text is cut at four. Exponent 5 gives "SCALE X:
        // E+005", and -3 gives "SCALE X: E-03".
        std::snprintf(digits, sizeof digits, "%03d", std::clamp(s->exponent, -999, 9999));
        digits[4] = '\0';
        std::string text = std::string(vert ? "SCALE Y: E" : "SCALE X: E") + (s->exponent >= 0 ? "+" : "") + digits;
        // highlighted counts the labels drawn in red by ScalePaint, so only this exponent label is
        // highlighted.
        if (AddLabel(s, ex, bottom, text.c_str())) s->highlighted = s->labelCount;
    }
    if (s->shift != 0) {
        char value[16];
        // The shift is always formatted as a real. A "+" is added for non-negative shifts, while
        // negative ones carry their own minus sign.
        ScaleFormatValue(s->shift, false, value, sizeof value);
        std::string text = std::string(vert ? "SHIFTING Y: " : "SHIFTING X: ") + (s->shift >= 0 ? "+" : "") + value;
        AddLabel(s, ex + 120, bottom, text.c_str());
    }
    // Major ticks along the scale: the first at the remainder's offset, one every step;
    // tick k stands for (step index + k) x range.
    double length = vert ? s->rect[3] : s->rect[2];
    // fmod keeps the sign of the remainder, so a negative offset is moved into [0, step). For
    // example, remainder -30 with step 100 gives a first tick at 70.
    double first = std::fmod(static_cast<double>(s->remainder), s->step);
    if (first < 0) first += s->step;
    bool asInt = (s->flags & kScaleInt64) != 0;
    for (int k = 0; first + k * s->step <= length; ++k) {
        char text[24];
        // With step index 100 and range 100, the ticks read 10000, 10100, and so on. The buffer
        // sizes cap the texts at 20 characters for integers and 15 for reals.
        double value = (static_cast<double>(s->stepIndex) + k) * s->range;
        ScaleFormatValue(value, asInt, text, asInt ? 21 : 16);
        float at = static_cast<float>(first + k * s->step);
        float lx = vert ? s->rect[0] + 2 : s->rect[0] + at + 2;
        float ly = vert ? s->rect[1] + at - 2 : bottom;
        // The loop stops at the first label the table rejects.
        if (!AddLabel(s, lx, ly, text)) break;
    }
}

double SliderCtrl::NiceTickStep(double units, bool integer) {
    // Zero, negative, NaN and infinite spacings all give a step of 1.
    if (!(units > 0.0) || !std::isfinite(units)) return 1.0;
    double decade = std::pow(10.0, std::floor(std::log10(units)));
    double step = decade * 10.0;
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        // The tolerance keeps exact decade values from being pushed up by rounding in pow. For
        // example, 37 units in decade 10 passes 10 and 20 and picks 50.
        if (decade * m >= units * (1.0 - 1e-12)) {
            step = decade * m;
            break;
        }
    }
    // For integers, 0.3 units would give 0.5; it is rounded to 1 and never goes below 1.
    if (integer) step = std::max(1.0, std::round(step));
    return step;
}

void SliderCtrl::BuildValueLabels(ScaleRecord* s, bool vert) {
    if (s == nullptr) return;
    s->labelCount = 0;
    s->highlighted = 0;
    const double u = s->unitsPerPixel;
    if (!(u > 0.0) || !std::isfinite(u)) return;
    const bool integer = s->valueKind != kScaleValueReal;
    // Ticks are kept at least 2 pixels apart whatever labelSpacing says.
    const double spacing = std::max(2, s->labelSpacing);
    s->tickStep = NiceTickStep(spacing * u, integer);
    const double pixels = s->tickStep / u;
    // Because the tick step was rounded up, the pixel step is at least the spacing. For example, u
    // 0.37 and spacing 40 give a step of 20 units, about 54.05 pixels.
    s->step = pixels;
    // The first tick at or after the scale's start: the smallest multiple of the tick
    // step whose pixel is not negative.
    const double firstValue = std::ceil((s->start - s->origin * u) / s->tickStep) * s->tickStep;
    double at = s->origin + (firstValue - s->start) / u;
    if (!std::isfinite(at)) return;
    // Step and remainder are stored before the label checks, so ScalePaint still places ticks when
    // labels are off.
    s->remainder = static_cast<float>(std::fmod(at, pixels));
    if (s->labelCapacity < 2 || s->labelMode == kScaleLabelsNone) return;
    const double length = vert ? s->rect[3] : s->rect[2];
    const float bottom = s->rect[1] + s->rect[3] - 3;
    for (int64_t k = 0; at + static_cast<double>(k) * pixels <= length; ++k) {
        const double value = firstValue + static_cast<double>(k) * s->tickStep;
        char text[24];
        // Values within a billionth of a step of zero are shown as 0. This covers the -0 from the
        // ceiling above, which "%.2f" would print as "-0.00".
        ScaleFormatValue(std::fabs(value) < s->tickStep * 1e-9 ? 0.0 : value, integer, text, integer ? 21 : 16);
        const float p = static_cast<float>(at + static_cast<double>(k) * pixels);
        const float lx = vert ? s->rect[0] + 2 : s->rect[0] + p + 2;
        const float ly = vert ? s->rect[1] + p - 2 : bottom;
        if (!AddLabel(s, lx, ly, text)) break;
    }
}

void SliderCtrl::BuildTickLabels(ScaleRecord* s, bool vert) {
    if (s == nullptr) return;
    s->labelCount = 0;
    s->highlighted = 0;
    const double u = s->unitsPerPixel, step = s->tickStep;
    // A zero, NaN or infinite units-per-pixel, or a non-positive tick step, leaves the labels
    // cleared and the step and remainder unchanged.
    if (!(u != 0.0) || !std::isfinite(u) || !(step > 0.0) || !std::isfinite(step)) return;
    // Pixels from one tick to the next, signed: negative when the values run against
    // the pixels.
    const double d = step / u;
    const double pixels = std::fabs(d);
    if (!(pixels > 0.0) || !std::isfinite(pixels) || !std::isfinite(s->origin)) return;
    s->step = pixels;
    // The tick nearest the scale's start on the scale: pixel origin + k x d >= 0.
    const double bound = -s->origin / d;
    // The first on-scale tick is found by rounding toward the scale. With u -0.5, step 10 and
    // origin 35, d is -20, the bound of 1.75 floors to 1, and the first tick falls at pixel 15
    // with value start + 10.
    const double k0 = d > 0.0 ? std::ceil(bound) : std::floor(bound);
    const double first = s->origin + k0 * d;
    if (!std::isfinite(first)) return;
    s->remainder = static_cast<float>(std::fmod(first, pixels));
    if (s->labelCapacity < 2 || s->labelMode == kScaleLabelsNone) return;
    const double length = vert ? s->rect[3] : s->rect[2];
    const float bottom = s->rect[1] + s->rect[3] - 3;
    if (s->shownExponent != 0) {
        char text[16];
        // The exponent is clamped to three digits: -4 gives "E-004" and 12 gives "E+012". It sits
        // near the top of a vertical scale or 40 pixels from the right end of a horizontal one.
        std::snprintf(text, sizeof text, "E%+04d", std::clamp(s->shownExponent, -999, 999));
        const float ex = vert ? s->rect[0] + 2 : s->rect[0] + s->rect[2] - 40;
        const float ey = vert ? s->rect[1] + 10 : bottom;
        if (AddLabel(s, ex, ey, text)) s->highlighted = s->labelCount;
    }
    const bool integer = s->valueKind != kScaleValueReal;
    const double direction = d > 0.0 ? 1.0 : -1.0;
    for (int64_t i = 0;; ++i) {
        // Pixels always grow, while k moves with the direction of d. In the example above, k goes
        // 1, 0, -1 at pixels 15, 35, 55.
        const double k = k0 + direction * static_cast<double>(i);
        const double p = first + static_cast<double>(i) * pixels;
        if (p > length) break;
        double value = s->start + k * step;
        if (std::fabs(value) < step * 1e-9) value = 0.0;
        char text[24];
        ScaleFormatValue(value, integer, text, integer ? 21 : 16);
        // A label stands above its tick: the first pixels of a vertical scale hold none.
        if (vert && p < kScaleLabelHeight) continue;
        const float lx = vert ? s->rect[0] + 2 : s->rect[0] + static_cast<float>(p) + 2;
        const float ly = vert ? s->rect[1] + static_cast<float>(p) - 2 : bottom;
        if (!AddLabel(s, lx, ly, text)) break;
    }
}

void SliderCtrl::InstallLabelRoutines(ScaleLabelRoutine h, ScaleLabelRoutine v, void* data) {
    // Both records are reset first, and since ResetScale keeps the routine fields, the new
    // routines are installed afterwards. Both routines receive the same data.
    ResetScale(&horizontal);
    ResetScale(&vertical);
    horizontal.labelRoutine = h;
    vertical.labelRoutine = v;
    horizontal.labelData = vertical.labelData = data;
}

void SliderCtrl::ValueFromPos(ScaleRecord* s, bool vert, float origin, float pos, float cursor) {
    if (gElement* w = vert ? widgetV : widgetH; w != nullptr) {
        // The widget's current geometry is copied so the label builders place texts where the
        // widget lies now.
        s->rect[0] = w->x, s->rect[1] = w->y, s->rect[2] = w->cellWidth, s->rect[3] = w->cellHeight;
    }
    // With origin 100 and pos 250.7, r is floor(-150.7), which is -151, and the value is base +
    // 151.
    double r = std::floor(static_cast<double>(origin) - pos);
    double value = s->base - r;
    if ((s->flags & kScaleDecompose) != 0 || value < s->threshold) {
        // The index is truncated, not floored: value 151 with step 100 gives index ToInt32(-1.51),
        // which is -1, and remainder 51.
        s->stepIndex = s->step != 0 ? ToInt32(-value / s->step) : 0;
        s->remainder = s->step != 0 ? static_cast<float>(std::fmod(value, s->step)) : 0.0f;
    } else {
        s->stepIndex = 0;
        s->remainder = static_cast<float>(value);
    }
    s->rounded = static_cast<float>(r);
    // origin is stored before any label routine runs, since BuildValueLabels and BuildTickLabels
    // read it.
    s->origin = value;
    if (s->labelRoutine != nullptr) {
        s->labelRoutine(s, vert, s->labelData);
    } else if (s->labelMode == kScaleLabelsNone) {
        s->labelCount = s->highlighted = 0;
    } else {
        BuildLabels(s, vert);
    }
    // A cursor outside ±kScaleNoCursor means there is no cursor; -1 then stops ScalePaint from
    // drawing the cursor line.
    s->cursorDistance = (cursor > -kScaleNoCursor && cursor < kScaleNoCursor) ? cursor - static_cast<float>(r) : -1.0f;
}

void SliderCtrl::ValueFromPosH(float pos, float cursor) {
    // Without a widget, the readout measures from the rectangle stored at the last readout or
    // paint.
    ValueFromPos(&horizontal, false, widgetH != nullptr ? widgetH->x : horizontal.rect[0], pos, cursor);
}
void SliderCtrl::ValueFromPosV(float pos, float cursor) {
    ValueFromPos(&vertical, true, widgetV != nullptr ? widgetV->y : vertical.rect[1], pos, cursor);
}

SliderCtrl* ScaleControlOf(const gElement* e) {
    auto it = Controls().find(e);
    return it == Controls().end() ? nullptr : it->second;
}

// Set as each widget's onDestroy in Show. It unlinks this one widget, and the last widget gone
// frees the label tables and font; the control itself stays.
static void ScaleGone(gElement* e) {
    SliderCtrl* c = ScaleControlOf(e);
    if (c == nullptr) return;
    Controls().erase(e);
    if (c->widgetH == e) c->widgetH = nullptr;
    if (c->widgetV == e) c->widgetV = nullptr;
    if (--c->useCount <= 0) {
        c->useCount = 0;
        for (ScaleRecord* s : {&c->horizontal, &c->vertical}) {
            s->labels.clear();
            s->texts.clear();
            s->labelCapacity = s->labelCount = s->highlighted = 0;
        }
        if (c->font != nullptr) {
            gFontRelease(c->font);
            c->font = nullptr;
        }
    }
}

bool SliderCtrl::Show(gWindow* window, bool show, gFont* newFont, uintptr_t userData) {
    // Only missing widgets are created, and a window is needed only then. After this block both
    // pointers are set, so the loop below can dereference them.
    if (widgetH == nullptr || widgetV == nullptr) {
        if (window == nullptr) return false;
        int32_t kinds[2] = {kScaleKindH, kScaleKindV};
        gElement** slots[2] = {&widgetH, &widgetV};
        for (int i = 0; i < 2; ++i) {
            if (*slots[i] != nullptr) continue;
            WidgetDesc d;
            d.state[1] = 0x01010000u;  // partial redraw, enabled
            d.state[2] = 1;            // shown
            d.kind = kinds[i];
            d.style = 0x30024000;
            // The horizontal widget starts at 100×20 and the vertical one at 20×100.
            d.width = d.cellWidth = i == 0 ? 100.0f : 20.0f;
            d.height = d.cellHeight = i == 0 ? 20.0f : 100.0f;
            d.paint = ScalePaint;
            d.onDestroy = ScaleGone;
            gElement* e = gWgtCreate(window, nullptr, nullptr, &d, 0x40000000 | kWsTopLevel);
            if (e == nullptr) {
                failed = 1;
                Release();
                return false;
            }
            e->handlerData = userData;
            *slots[i] = e;
            Controls()[e] = this;
            // Each registered widget adds one use; ScaleGone takes it back when the widget is
            // destroyed.
            ++useCount;
        }
        // A font is taken only when the control has none, and both line heights become its line
        // height plus 1.
        if (newFont != nullptr && font == nullptr) {
            RefAssign(&font, newFont);
            lineHeight = lineHeight2 = gFontLineHeight(font) + 1;
        }
        if (!SizeLabels(gScreenWidth(), gScreenHeight())) {
            failed = 1;
            // The pointers are saved because Release nulls them, and they are still needed for the
            // removal below.
            gElement* h = widgetH;
            gElement* v = widgetV;
            Release();
            if (h != nullptr) gWgtRemove(h, true);
            if (v != nullptr) gWgtRemove(v, true);
            return false;
        }
    }
    for (gElement* e : {widgetH, widgetV}) {
        e->shown = show ? 1 : 0;
    }
    return true;
}

// ---- Painting -------------------------------------------------------------------------

void ScalePaint(gElement* e) {
    // Drawing happens in widget-local coordinates. In picking mode only the full rectangle is
    // submitted, which needs no control.
    float w = e->cellWidth, h = e->cellHeight;
    glPushMatrix();
    glTranslatef(e->x, e->y, 0);
    if (gIsPicking()) {
        gPickRect(0, 0, w, h);
        glPopMatrix();
        return;
    }
    SliderCtrl* c = ScaleControlOf(e);
    bool vert = e->kind == kScaleKindV;
    if (c == nullptr) {
        glPopMatrix();
        return;
    }
    ScaleRecord* s = vert ? &c->vertical : &c->horizontal;
    // Each paint refreshes the stored rectangle, which ValueFromPosH and ValueFromPosV read when
    // there is no widget.
    s->rect[0] = e->x, s->rect[1] = e->y, s->rect[2] = w, s->rect[3] = h;
    // In the scale's own frame: along = x for the horizontal, y for the vertical one.
    auto V = [&](double along, double across) {
        if (vert) glVertex2d(across, along); else glVertex2d(along, across);
    };
    double length = vert ? h : w, depth = vert ? w : h;
    // Both scales lie on their own white ground: their black ticks and labels stay
    // readable over any window colour (a view's ground is often black).
    glColor3f(1, 1, 1);
    glRectf(0, 0, w, h);
    glColor3f(0.3f, 0.3f, 0.3f);
    glBegin(GL_LINES);
    // A grey baseline runs along the far edge: the bottom of the horizontal scale and the right
    // side of the vertical one.
    V(0, depth - 0.5), V(length, depth - 0.5);
    glEnd();
    if (vert && c->alternative) {
        glColor3fv(s->colours);
        glRectf(0, 0, 3, h);
    }
    if (c->alternative) {
        glEnable(GL_LINE_STIPPLE);
        glLineStipple(1, 0x5555);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_COLOR);
        for (int i = 0; i < 2; ++i) {
            glColor3fv(s->colours + 3 * i);
            glBegin(GL_LINES);
            // Two stippled lines, 1.5 and 2.5 pixels in, are drawn in the set's two colours, with
            // a blend that depends on the colour beneath.
            V(0, 1.5 + i), V(length, 1.5 + i);
            glEnd();
        }
        glDisable(GL_BLEND);
        glDisable(GL_LINE_STIPPLE);
    }
    if (s->step > 0) {
        double first = std::fmod(static_cast<double>(s->remainder), s->step);
        if (first < 0) first += s->step;
        glColor3f(0, 0, 0);
        glBegin(GL_LINES);
        // Major ticks cross the full depth, with +0.5 centring them on pixels. The half ticks
        // start half a step before the first tick, and those before pixel 0 are skipped.
        for (double at = first; at <= length; at += s->step) V(at + 0.5, 0), V(at + 0.5, depth);
        for (double at = first - s->step / 2; at <= length; at += s->step) {
            if (at >= 0) V(at + 0.5, 6), V(at + 0.5, depth);
        }
        double tenth = s->step / 10;
        // Tenth ticks, 3 pixels long, appear only when they are at least 2 pixels apart, which
        // means a step of 20 or more.
        if (tenth >= 2) {
            for (double at = first - s->step; at <= length; at += tenth) {
                if (at >= 0) V(at + 0.5, depth - 3), V(at + 0.5, depth);
            }
        }
        glEnd();
    }
    // The matrix is popped first because the label coordinates already include the widget's x and
    // y.
    glPopMatrix();
    if (c->font != nullptr && gFontHasLists(c->font)) {
        for (int32_t i = 0; i < s->labelCount; ++i) {
            const ScaleLabel& l = s->labels[static_cast<size_t>(i)];
            // The first `highlighted` labels, the exponent label when there is one, are drawn in
            // red.
            if (i < s->highlighted) glColor3f(1, 0, 0); else glColor3f(0, 0, 0);
            gTextDrawAt(c->font, l.x, l.y, l.text, l.count);
        }
    }
    glPushMatrix();
    glTranslatef(e->x, e->y, 0);
    int32_t guide = c->guide[vert ? 1 : 0];
    // The default guide of -1, or any value of 1 or less, draws no guide line.
    if (guide > 1) {
        glEnable(GL_LINE_STIPPLE);
        glLineStipple(1, 0x5555);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_COLOR);
        glColor3f(0.8f, 0.8f, 0.8f);
        glBegin(GL_LINES);
        V(0, guide + 1.5), V(length, guide + 1.5);
        glEnd();
        glDisable(GL_BLEND);
        glDisable(GL_LINE_STIPPLE);
    }
    // Only the horizontal scale shows the cursor, and only when it lies on the scale.
    if (e->kind == kScaleKindH && s->cursorDistance >= 0 && s->cursorDistance < length) {
        glEnable(GL_BLEND);
        glEnable(GL_LINE_STIPPLE);
        glLineStipple(1, 0xAAAA);
        glBlendFunc(GL_ONE_MINUS_DST_COLOR, GL_ZERO);
        glColor3f(1, 1, 1);
        glBegin(GL_LINES);
        V(s->cursorDistance + 0.5, 0), V(s->cursorDistance + 0.5, depth);
        glEnd();
        glDisable(GL_LINE_STIPPLE);
        // The marker sits one pixel before the cursor line. It needs a distance of 2 or more, and
        // its colour and blend depend on kScaleMarkerInvert.
        if ((s->flags & kScaleMarker) != 0 && s->cursorDistance >= 2) {
            if ((s->flags & kScaleMarkerInvert) != 0) {
                glBlendFunc(GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_COLOR);
                glColor3f(0.8f, 0.4f, 0.9f);
            } else {
                glBlendFunc(GL_ONE_MINUS_DST_COLOR, GL_ZERO);
                glColor3f(1.0f, 0.7f, 0.0f);
            }
            glBegin(GL_LINES);
            V(s->cursorDistance - 0.5, 0), V(s->cursorDistance - 0.5, depth);
            glEnd();
        }
        glDisable(GL_BLEND);
    }
    glPopMatrix();
}

}  // namespace orva
