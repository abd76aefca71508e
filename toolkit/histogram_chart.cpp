/*
 * Draws a data series as a stepped chart inside a toolkit widget, and writes statistics into label
 * and value tables. A HistogramChart is linked to its widget both ways: the chart's widget field
 * points to the widget, and the widget's handlerData points back to the chart. Create builds the
 * widget, Attach swaps in a reference-counted ChartSeries, and Reset clears it; each ends in
 * Compile, which records the grid display list once and re-records the data list. Paint only
 * replays those two lists, and Forget, reached from the destructor or the destroy callback Detach,
 * deletes them in the window's context. The Fill functions write rows through StatPanel, which
 * ListStatPanel maps onto a list control's second column.
 */
#include "toolkit/histogram_chart.h"

#include <GL/gl.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/number_text.h"
#include "toolkit/font.h"
#include "toolkit/list_control.h"
#include "toolkit/painters.h"
#include "toolkit/widget.h"

namespace orva {

// U+00B2 SUPERSCRIPT TWO in UTF-8, which the fonts draw as one character.
const char kStatLabelX2[] = "X \xC2\xB2 :";
const char kStatLabelY2[] = "Y \xC2\xB2 :";
const char kStatLabelXY2[] = "XY \xC2\xB2 :";

namespace {

// A value the statistics mark as missing: ±DBL_MAX, infinities and NaN.
bool Unavailable(double v) { return !std::isfinite(v) || v == DBL_MAX || v == -DBL_MAX; }

// Row order matches FillShort: count, flux, max, min, range, mean, rms, rms squared (Disp) and rms
// divided by the absolute mean (Var).
const char* const kShortLabels[kStatShortRows] = {"Count:", "Flux:", "Max:",  "Min:", "Range:",
                                                  "Mean:",  "RMS:",  "Disp:", "Var:"};
// Index by index this matches the rows FillStatisticRows writes when an interval is given, from
// Count at 0 to GausPrb at 27.
constexpr const char* kFullLabels[kStatFullRows] = {
    "Count:",  "Interval:", "Bkgr:",      "Flux:",       "Flux-FBkgr:", "Max:",    "Min:",
    "Range:",  "Mean:",     "Median:",    "Mode:",       "Bkgr Thrsh:", "RMS",     "Disp:",
    "RVar:",   "RMS Bkgr:", "Skew:",      "Kurt:",       "Xcen:",       "Ycen:",   kStatLabelX2,
    kStatLabelY2, kStatLabelXY2, "X Skew:", "Y Skew:",   "FWHM:",       "Radius:", "GausPrb:"};
// The region table has no interval: the full table's labels from the third on, after Count.
constexpr const char* kRegionLabels[kStatRegionRows] = {
    kFullLabels[0],  kFullLabels[2],  kFullLabels[3],  kFullLabels[4],  kFullLabels[5],  kFullLabels[6],
    kFullLabels[7],  kFullLabels[8],  kFullLabels[9],  kFullLabels[10], kFullLabels[11], kFullLabels[12],
    kFullLabels[13], kFullLabels[14], kFullLabels[15], kFullLabels[16], kFullLabels[17], kFullLabels[18],
    kFullLabels[19], kFullLabels[20], kFullLabels[21], kFullLabels[22], kFullLabels[23], kFullLabels[24],
    kFullLabels[25], kFullLabels[26], kFullLabels[27]};
// Each descriptor pairs a kind with a row count and labels; the accessors below hand these out for
// LoadLabels.
const StatListDescriptor kShortDesc = {kStatShortKind, kStatShortRows, kShortLabels};
const StatListDescriptor kRegionDesc = {kStatRegionKind, kStatRegionRows, kRegionLabels};
const StatListDescriptor kFullDesc = {kStatFullKind, kStatFullRows, kFullLabels};

// A number in the value column (14 digits, 2 decimals); a missing value clears it.
void WriteNumber(StatPanel* panel, int32_t row, double v) {
    // Unavailable also counts ±DBL_MAX as missing, so a statistic left at an extreme shows an
    // empty cell, not a huge number.
    if (Unavailable(v)) {
        panel->ClearValue(row);
        return;
    }
    char text[64];
    FormatDoubleDigits(14, 2, v, text);
    panel->SetValue(row, text);
}

// A figure of the values themselves, which no marker stands in for (a sum, an extreme, a
// mean, a spread): shown as it is, the ends of the reals too, and an infinity where the
// true figure lies beyond the doubles; only what is no number is left empty.
void WriteValue(StatPanel* panel, int32_t row, double v) {
    // v != v holds only for NaN, so unlike WriteNumber this prints ±DBL_MAX and infinities.
    if (v != v) {
        panel->ClearValue(row);
        return;
    }
    char text[64];
    FormatDoubleDigits(14, 2, v, text);
    panel->SetValue(row, text);
}

void WriteCount(StatPanel* panel, int32_t row, uint32_t n) {
    char text[11];  // ten digits at most
    // The largest uint32_t, 4294967295, is ten digits, so with the terminator it fits the eleven
    // bytes.
    BoundedPrintf(text, sizeof text, "%u", n);
    panel->SetValue(row, text);
}

// The current text colour and lists of a chart's font (bitmap lists).
void DrawText(const gFont*, float x, float y, const char* text) {
    // The font argument is not used: each byte is a list index added to the caller's glListBase,
    // so this only draws inside CompileData's glListBase block. An empty string returns before
    // moving the raster position.
    size_t n = std::strlen(text);
    if (n == 0) return;
    glRasterPos2f(x, y);
    glCallLists(static_cast<GLsizei>(n), GL_UNSIGNED_BYTE, text);
}

float TextWidth(const gFont* font, const char* text) { return gFontTextWidth(font, text); }

}  // namespace

const StatListDescriptor* StatLabelsTable() { return &kShortDesc; }
const StatListDescriptor* StatRegionTable() { return &kRegionDesc; }
const StatListDescriptor* StatListDesc() { return &kFullDesc; }

// Splits value into mantissa text and an exponent suffix and returns the exponent, 0 when none.
// For 250000, log10 is 5.39, so e is 5, text shows 2.5 and exponent is "E+005". Both buffers must
// hold 16 bytes, and a non-finite value gives "ERR" with e 0.
int ChartAxisText(double value, char* text, char* exponent) {
    exponent[0] = '\0';
    if (!std::isfinite(value)) {
        std::strcpy(text, "ERR");
        return 0;
    }
    double magnitude = std::fabs(value);
    int e = 0;
    // Plain text is kept for magnitudes from 1 to 99999, and for zero, whose log10 would be minus
    // infinity.
    if (magnitude > 99999.0 || (magnitude != 0.0 && magnitude < 1.0)) {
        e = static_cast<int>(std::floor(std::log10(magnitude)));
        // log10 of a value just under a power of ten may round up to it.
        if (std::pow(10.0, e) > magnitude) --e;
        else if (std::pow(10.0, e + 1) <= magnitude) ++e;
    }
    double shown = e == 0 ? value : value / std::pow(10.0, e);
    if (e != 0) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%03d", e);
        // A negative e already carries its minus sign from %03d, so only '+' is added: e -3 gives
        // "-03" and then "E-03".
        int n = std::snprintf(exponent, 16, "E%s%s", e >= 0 ? "+" : "", digits);
        if (n > 5) std::strcpy(exponent, "ERR");
    }
    char buffer[16];
    FormatDoubleFit(5, buffer, shown, nullptr);
    std::snprintf(text, 16, "%s", buffer);
    return e;
}

const char* ChartModeTitle(int32_t mode) {
    switch (mode) {
        case kChartModeAll: return "Histogram / Distribution / Series";
        case kChartModeSlice: return "Slice";
        case kChartModeHistogram: return "Histogram";
        case kChartModeDistribution: return "Distribution";
        case kChartModeSeries: return "Series";
        default: return "Data";
    }
}

// ---- The chart -------------------------------------------------------------------------

HistogramChart::~HistogramChart() { Forget(); }

// The field is nulled before Release, so a Release that re-enters the chart finds no source and
// cannot release it a second time.
void HistogramChart::ReleaseSource() {
    if (source != nullptr) {
        ChartSeries* s = source;
        source = nullptr;
        s->Release();
    }
}

// With xFrom and yFrom both 0, CompileData leaves out the lower y label.
void HistogramChart::ResetRanges() {
    xFrom = 0.0;
    xTo = 1.0;
    yFrom = 0.0;
    yTo = 1.0;
}

// The display lists belong to the window's GL context, so they are deleted only when that window
// still validates and its context can be made current. The ids are zeroed either way, so a later
// Compile generates fresh lists. A chart without a widget still drops its series.
void HistogramChart::Forget() {
    ReleaseSource();
    gElement* e = widget;
    if (e == nullptr) return;
    widget = nullptr;
    e->shown = 0;
    gWindow* window = e->window;
    if ((dataList != 0 || gridList != 0) && window != nullptr && gWinValidate(window) != nullptr &&
        window->hglrc != nullptr && gWinMakeCurrent(window)) {
        if (dataList != 0) glDeleteLists(dataList, 1);
        if (gridList != 0) glDeleteLists(gridList, 1);
    }
    dataList = gridList = 0;
    // Clearing the back-link and the destroy callback stops Paint and Detach from reaching this
    // chart through the old widget.
    e->handlerData = 0;
    e->onDestroy = nullptr;
    e->destroyArmed = 0;
    owner = nullptr;
}

// Checking chart->widget == e keeps a chart that has since moved to another widget from being
// forgotten when its old widget is destroyed.
void HistogramChart::Detach(gElement* e) {
    auto* chart = reinterpret_cast<HistogramChart*>(e->handlerData);
    if (chart != nullptr && chart->widget == e) chart->Forget();
}

// Returns null when the toolkit is not ready, when window is null, or when the widget cannot be
// created. On success the chart starts empty, with no series and default ranges, and is compiled
// at once so its grid shows.
gElement* HistogramChart::Create(gWindow* window, const ChartRect& rect, gFont* font, void* ownerObject) {
    if (!gUiReady() || window == nullptr) return nullptr;
    if (widget != nullptr) Forget();  // a chart shows in one widget at a time
    // A zero width or height falls back to 10.
    width = rect.width != 0 ? rect.width : 10.0f;
    height = rect.height != 0 ? rect.height : 10.0f;
    WidgetDesc desc;
    desc.kind = kHistogramChartKind;
    desc.style = kWsNoPlace;  // placed by its rectangle, never by a group
    desc.width = desc.cellWidth = width;
    desc.height = desc.cellHeight = height;
    desc.offsetX = rect.x;
    desc.offsetY = rect.y;
    desc.paint = Paint;
    desc.state[0] = 0x30200800u;
    desc.onDestroy = Detach;
    gElement* e = gWgtCreate(window, nullptr, nullptr, &desc, kWsTopLevel);
    if (e == nullptr) return nullptr;
    widget = e;
    owner = ownerObject;
    e->handlerData = reinterpret_cast<uintptr_t>(this);
    if (font != nullptr) gWgtSetFont(e, font);
    ReleaseSource();
    ResetRanges();
    Compile();
    return e;
}

// The new series gains its reference before the old one is released, so attaching the series
// already attached cannot drop its count to zero in between. A summary is kept only if it is
// non-null and valid, and a null series also resets the ranges. The ranges stay as they were when
// a series is given.
int HistogramChart::Attach(ChartSeries* series, const ChartSummary* summaryRecord) {
    if (!gUiReady()) return 0;
    if (series != nullptr) series->AddRef();
    ReleaseSource();
    source = series;
    if (series == nullptr) {
        ResetRanges();
        summary = nullptr;
    } else {
        summary = summaryRecord != nullptr && summaryRecord->valid != 0 ? summaryRecord : nullptr;
    }
    Compile();
    return 1;
}

// Returns 0 without changing anything when no series is attached; otherwise it clears mode,
// marker, summary and series and recompiles.
int HistogramChart::Reset() {
    if (!gUiReady() || source == nullptr) return 0;
    ResetRanges();
    mode = 0;
    marker = 0;
    summary = nullptr;
    ReleaseSource();
    Compile();
    return 1;
}

// Returns 1 when at least one list exists. The grid depends only on width and height, so it is
// recorded just when its list is first generated. The data list is re-recorded on every call.
int HistogramChart::Compile() {
    if (!gUiReady() || widget == nullptr) return 0;
    gWindow* window = widget->window;
    // Without the window's own context nothing may be compiled: a stale picture is
    // hidden rather than shown.
    if (window == nullptr || !gWinMakeCurrent(window)) {
        widget->shown = 0;
        if (window != nullptr) window->dirty = 7;
        return 0;
    }
    if (gridList == 0) {
        gridList = glGenLists(1);
        if (gridList != 0) CompileGrid();
    }
    if (dataList == 0) dataList = glGenLists(1);
    if (dataList == 0 && gridList == 0) {
        widget->shown = 0;
        window->dirty = 7;
        return 0;
    }
    if (dataList != 0) CompileData();
    widget->shown = 1;
    window->dirty = 7;
    return 1;
}

// Draws dotted lines at each tenth of the height and width, then closing lines at h and w. For h
// 200 the rows fall at 0, 20, ... 180 and then 200.
void HistogramChart::CompileGrid() {
    float w = width, h = height;
    glNewList(gridList, GL_COMPILE);
    glColor3f(0.75f, 0.8f, 0.84f);
    glLineStipple(1, 0xCCCC);
    glEnable(GL_LINE_STIPPLE);
    glBegin(GL_LINES);
    for (int i = 0; i < 10 && 0.1f * h * i < h; ++i) {
        float y = 0.1f * h * i;
        glVertex2f(0, y);
        glVertex2f(w, y);
    }
    glVertex2f(0, h);
    glVertex2f(w, h);
    for (int i = 0; i < 10 && 0.1f * w * i < w; ++i) {
        float x = 0.1f * w * i;
        glVertex2f(x, 0);
        glVertex2f(x, h);
    }
    glVertex2f(w, 0);
    glVertex2f(w, h);
    glEnd();
    glDisable(GL_LINE_STIPPLE);
    glEndList();
}

// Records text and trace in widget-local coordinates with y growing down, as Paint sets up. Text
// is drawn only when the font has bitmap lists; the trace is drawn only for a visible series with
// points, values and a valid current channel.
void HistogramChart::CompileData() {
    const float w = width, h = height;
    glNewList(dataList, GL_COMPILE);
    const gFont* font = widget->font;
    if (font != nullptr && font->listBase != 0) {
        glColor3f(0.1f, 0.22f, 0.3f);
        // Saving the list bit lets glPopAttrib restore the caller's list base after the font's
        // base is set.
        glPushAttrib(GL_LIST_BIT);
        glListBase(font->listBase);
        const float f = gFontLineHeight(font);
        // Paint translates by the widget's x, so -x lands the exponent at the window's left edge.
        const float windowLeft = -widget->x;
        char text[16], exponent[16];
        // Axis values.
        ChartAxisText(yTo, text, exponent);
        if (exponent[0] != '\0') DrawText(font, windowLeft + 2, 0, exponent);
        DrawText(font, -2 - TextWidth(font, text), f + 3, text);
        // With both lower ends at 0, the lower y label is skipped and the xFrom label moves 5
        // pixels left, under where that label would be.
        bool drewYFrom = !(yFrom == 0.0 && xFrom == 0.0);
        if (drewYFrom) {
            ChartAxisText(yFrom, text, exponent);
            if (exponent[0] != '\0') DrawText(font, windowLeft + 2, h - 5 - f, exponent);
            DrawText(font, -2 - TextWidth(font, text), h - 2, text);
        }
        FormatDoubleFit(5, text, xFrom, nullptr);
        DrawText(font, drewYFrom ? 1.0f : -4.0f, h + f + 2, text);
        FormatDoubleFit(5, text, xTo, nullptr);
        DrawText(font, w - TextWidth(font, text), h + f + 2, text);
        // Summary line.
        if (summary != nullptr) {
            // The summary sits one text line below the x labels. Flux is shown only when the mean
            // is also available.
            float y = h + 2 * f + 6;
            bool meanOk = !Unavailable(summary->mean);
            if (meanOk) {
                DrawText(font, -30, y, "Mean");
                DrawText(font, -4, y, FormatDoubleFit(5, text, summary->mean, nullptr));
            }
            if (!Unavailable(summary->rms)) {
                DrawText(font, 56, y, "RMS");
                DrawText(font, 81, y, FormatDoubleFit(summary->rms <= 100 ? 3 : 5, text, summary->rms, nullptr));
            }
            if (meanOk && !Unavailable(summary->flux)) {
                DrawText(font, 141, y, "Flux");
                DrawText(font, 165, y, FormatDoubleFit(5, text, summary->flux, nullptr));
            }
        }
        // Channel counter and title.
        float titleX = 0;
        if (source != nullptr && source->channels > 1) {
            char counter[32];
            // The channel counter is one-based: current 0 of 3 channels reads "Ch. 1:3".
            std::snprintf(counter, sizeof counter, "Ch. %u:%u", source->current + 1, source->channels);
            DrawText(font, 0, -4, counter);
            titleX = TextWidth(font, counter) + 10;
        }
        DrawText(font, titleX, -4, ChartModeTitle(mode));
        glPopAttrib();
    }

    const ChartSeries* s = source;
    if (s != nullptr && !s->hidden && s->points > 0 && s->values != nullptr && s->current < s->channels) {
        // The planes keep x in 0..w and y in 0..h. They are set before the flip below and are
        // taken in the widget's own coordinates.
        const GLdouble planes[4][4] = {{1, 0, 0, 0}, {-1, 0, 0, w}, {0, 1, 0, 0}, {0, -1, 0, h}};
        for (int i = 0; i < 4; ++i) {
            glClipPlane(GL_CLIP_PLANE0 + i, planes[i]);
            glEnable(GL_CLIP_PLANE0 + i);
        }
        glPushMatrix();
        // Moving to the bottom edge and rotating about x turns y upward, so larger values rise
        // from the chart's bottom.
        glTranslatef(0, h, 0);
        glRotatef(180, 1, 0, 0);
        if (marker > 0 && marker < w) {
            glColor3f(0.9f, 0.7f, 0.7f);
            glBegin(GL_LINES);
            glVertex2f(marker, 0);
            glVertex2f(marker, h);
            glEnd();
        }
        glPointSize(3);
        glPushMatrix();
        // The translate comes before the scale in the matrix, so offset lifts the trace in pixels,
        // not in value units.
        if (s->offset != 0) glTranslated(0, s->offset, 0);
        const uint32_t n = s->points;
        // The guard above ensures n > 0. Each sample gets w / n pixels: 200 pixels over 400
        // samples gives 0.5.
        const double step = static_cast<double>(w) / n;
        glScaled(step, s->scale, 1);
        // Values are stored channel after channel, so channel c begins at c * n.
        const double* v = s->values + static_cast<size_t>(s->current) * n;
        const ChartColours& table = (s->flags & kSeriesSecondColours) && s->curve[1].rgb != nullptr ? s->curve[1]
                                                                                                      : s->curve[0];
        uint32_t channelIndex = s->channels > 1 ? s->current : 0;
        if (table.rgb != nullptr && table.count > 0) {
            // The colour index wraps: channel 5 with 3 colours takes entry 2.
            const uint8_t* c = table.rgb + 3 * (channelIndex % table.count);
            glColor3ub(c[0], c[1], c[2]);
        } else {
            glColor3f(0, 0, 0);
        }
        // When bins are half a pixel or narrower, a plain strip through the sample heights is
        // drawn, with the first sample widened to span 0..1.
        if (step <= 0.5) {
            glBegin(GL_LINE_STRIP);
            glVertex2d(0, v[0]);
            glVertex2d(1, v[0]);
            for (uint32_t i = 1; i < n; ++i) glVertex2d(i, v[i]);
            glEnd();
        } else {
            // Wider bins get a flat step from i to i+1 and a riser to the next value. For two
            // samples that is (0,v0)-(1,v0), (1,v0)-(1,v1), (1,v1)-(2,v1).
            glBegin(GL_LINES);
            for (uint32_t i = 0; i < n; ++i) {
                glVertex2d(i, v[i]);
                glVertex2d(i + 1.0, v[i]);
                if (i + 1 < n) {
                    glVertex2d(i + 1.0, v[i]);
                    glVertex2d(i + 1.0, v[i + 1]);
                }
            }
            glEnd();
        }
        // Point markers, centred in their bins at i+0.5, are drawn only when bins are wider than
        // one pixel.
        if ((s->flags & kSeriesPointMarkers) && step > 1) {
            if (s->markers.rgb != nullptr && s->markers.count > 0) {
                const uint8_t* c = s->markers.rgb + 3 * (channelIndex % s->markers.count);
                glColor3ub(c[0], c[1], c[2]);
            }
            glBegin(GL_POINTS);
            for (uint32_t i = 0; i < n; ++i) glVertex2d(i + 0.5, v[i]);
            glEnd();
        }
        glPopMatrix();
        glPopMatrix();
        glPointSize(1);
        for (int i = 0; i < 4; ++i) glDisable(GL_CLIP_PLANE0 + i);
    }
    glEndList();
}

// When picking, the projection is not reset, so the pick matrix set by the toolkit stays in force
// and only the widget's rectangle is drawn. Otherwise the lists are replayed only when the
// back-link still names this widget. Both matrices are pushed and popped, so the caller's GL state
// is left as it was.
void HistogramChart::Paint(gElement* e) {
    auto* chart = reinterpret_cast<HistogramChart*>(e->handlerData);
    gWindow* window = e->window;
    if (window == nullptr) return;
    bool picking = gIsPicking();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    if (!picking) glLoadIdentity();
    glOrtho(0, window->clientWidth, window->clientHeight, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(e->x, e->y, 0);
    if (picking) {
        gPickRect(0, 0, e->cellWidth, e->cellHeight);
    } else if (chart != nullptr && chart->widget == e) {
        if (chart->gridList != 0) glCallList(chart->gridList);
        if (chart->dataList != 0) glCallList(chart->dataList);
    }
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

// ---- Statistics tables ------------------------------------------------------------------

int HistogramChart::FillShort(StatPanel* panel, const ChartSummary* s) {
    // Returns 0 unless the panel has at least the nine short rows. Panel->Done is called on every
    // path that writes.
    if (!gUiReady() || panel == nullptr || s == nullptr || panel->RowCount() < kStatShortRows) return 0;
    const bool meanOk = !Unavailable(s->mean);
    const bool rmsOk = !Unavailable(s->rms);
    WriteCount(panel, 0, s->count);
    if (meanOk) WriteNumber(panel, 1, s->flux); else panel->ClearValue(1);
    WriteNumber(panel, 2, s->maximum);
    WriteNumber(panel, 3, s->minimum);
    // The range is cleared if either extreme is missing, rather than subtracting a marker value.
    if (Unavailable(s->maximum) || Unavailable(s->minimum)) panel->ClearValue(4);
    else WriteNumber(panel, 4, s->maximum - s->minimum);
    if (meanOk) WriteNumber(panel, 5, s->mean); else panel->ClearValue(5);
    if (!rmsOk) {
        for (int32_t row = 6; row <= 8; ++row) panel->ClearValue(row);
        panel->Done();
        return 1;
    }
    WriteNumber(panel, 6, s->rms);
    WriteNumber(panel, 7, s->rms * s->rms);
    // Var is rms / |mean|: rms 2 with mean -4 gives 0.5. A zero mean with a nonzero rms clears the
    // cell, while a zero rms shows 0 even when the mean is 0.
    if (!meanOk || (s->mean == 0 && s->rms != 0)) panel->ClearValue(8);
    else WriteNumber(panel, 8, s->rms == 0 ? 0.0 : s->rms / std::fabs(s->mean));
    panel->Done();
    return 1;
}

namespace {
// The rows of the full table from Count on; `interval` (the full table's second row) is
// left out when null, and every later row moves up by one.
void FillStatisticRows(StatPanel* panel, const double* interval, const StatisticsRecord* s) {
    // Without an interval, every row from Bkgr on moves up one: Bkgr goes to panel row 1 and
    // GausPrb to row 26. Count stays at row 0.
    const int32_t shift = interval != nullptr ? 0 : -1;
    auto number = [&](int32_t row, double v) { WriteNumber(panel, row + shift, v); };
    auto value = [&](int32_t row, double v) { WriteValue(panel, row + shift, v); };
    auto clear = [&](int32_t row) { panel->ClearValue(row + shift); };
    const bool background = s->backgroundOn != 0;
    WriteCount(panel, 0, s->count);
    if (interval != nullptr) WriteNumber(panel, 1, *interval);
    if (background) value(2, s->background); else clear(2);
    value(3, s->flux);
    // The background-subtracted flux is flux - count * background: flux 500 with count 100 and
    // background 2 gives 300.
    value(4, background ? s->flux - static_cast<double>(s->count) * s->background : s->flux);
    const double figures[] = {s->maximum, s->minimum, s->range, s->mean, s->median};
    for (int32_t i = 0; i < 5; ++i) value(5 + i, figures[i]);
    number(10, s->mode);
    number(11, s->backgroundThreshold);
    value(12, s->rms);
    value(13, s->dispersion);
    number(14, s->relativeVariance);
    if (background) value(15, s->backgroundRms); else clear(15);
    number(16, s->skewness);
    number(17, s->kurtosis);
    const double moments[] = {s->xCentre, s->yCentre, s->x2, s->y2, s->xy2, s->xSkew, s->ySkew};
    // A negative x or y centre clears all seven moment rows, 18 through 24.
    const bool centred = s->xCentre >= 0 && s->yCentre >= 0;
    for (int32_t i = 0; i < 7; ++i) {
        if (centred) number(18 + i, moments[i]); else clear(18 + i);
    }
    number(25, s->fwhm);
    number(26, s->radius);
    // A zero percentage is written as "missing"; any other value as a percent, such as 73%.
    if (s->gaussPercent == 0) {
        panel->SetValue(27 + shift, "missing");
    } else {
        char text[16];
        BoundedPrintf(text, sizeof text, "%d%%", s->gaussPercent);
        panel->SetValue(27 + shift, text);
    }
    panel->Done();
}
}  // namespace

int HistogramChart::FillStatistics(StatPanel* panel, double interval, const StatisticsRecord* s) {
    if (!gUiReady() || panel == nullptr || s == nullptr || panel->RowCount() < kStatFullRows) return 0;
    FillStatisticRows(panel, &interval, s);
    return 1;
}

int HistogramChart::FillRegion(StatPanel* panel, const StatisticsRecord* s) {
    if (!gUiReady() || panel == nullptr || s == nullptr || panel->RowCount() < kStatRegionRows) return 0;
    FillStatisticRows(panel, nullptr, s);
    return 1;
}

// ---- The list control as a statistics panel ---------------------------------------------

namespace {
// Returns the row's second cell, or null for a row outside both rowCount and the stored rows, or
// for a row with fewer than two cells. SetValue and ClearValue therefore do nothing on such rows.
TextCell* ValueCell(ListCtrl* list, int32_t row) {
    if (list == nullptr || row < 0 || row >= list->rowCount || static_cast<size_t>(row) >= list->rows.size()) {
        return nullptr;
    }
    ListRow& r = list->rows[static_cast<size_t>(row)];
    if (r.cellCount < 2 || r.cells.size() < 2) return nullptr;
    return &r.cells[1];
}
}  // namespace

int32_t ListStatPanel::RowCount() const {
    // A list with fewer than two columns reports no rows, so every Fill function refuses it.
    return list_ != nullptr && list_->columnCount >= 2 ? list_->rowCount : 0;
}

void ListStatPanel::SetValue(int32_t row, const char* text) {
    if (TextCell* cell = ValueCell(list_, row)) cell->text.assign(text != nullptr ? text : "");
}

void ListStatPanel::ClearValue(int32_t row) {
    if (TextCell* cell = ValueCell(list_, row)) {
        cell->text.clear();
        cell->state = 0;
    }
}

// The cells are laid out before the rows; then the list's window is marked for repaint.
void ListStatPanel::Done() {
    if (list_ == nullptr) return;
    ListCtrl::LayoutCells(list_);
    ListCtrl::LayoutRows(list_);
    if (list_->widget != nullptr && list_->widget->window != nullptr) list_->widget->window->dirty = 7;
}

// Hands the table's labels and row count to ListCtrl::FillRows and returns its result. It returns
// false when the toolkit is not ready or either pointer is null.
bool ListStatPanel::LoadLabels(ListCtrl* list, const StatListDescriptor* table) {
    if (!gUiReady() || list == nullptr || table == nullptr) return false;
    return ListCtrl::FillRows(list, 0, table->labels, table->rows);
}

}  // namespace orva
