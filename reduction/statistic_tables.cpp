/*
 * Writes a reduction component's statistic results to disk in two ways: a coordinate table and a
 * value table, which gain rows on each add, and a text report written whole. AddToStatisticTable
 * and SaveStatisticDialog check under the display lock that results exist, then fetch or make the
 * component's writer for that kind, set its path and append. StatTableWriter::Save formats the
 * rows or the report into the writer's stream and checks the stream for errors. The per-kind
 * writers live in the component's tableWriters array across calls, and the dialogs' last paths and
 * filter indexes sit in one static memory shared by every component.
 */
#include "reduction/statistic_tables.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "app/file_dialog.h"
#include "common/error_codes.h"
#include "common/log.h"
#include "common/number_text.h"
#include "common/paths.h"
#include "common/printf_format.h"
#include "framework/display_lock.h"
#include "framework/pipeline.h"
#include "reduction/kernels/sample_moments.h"
#include "reduction/reduction_component.h"
#include "shapes/shape.h"

namespace orva {

namespace {

using Hold = std::lock_guard<std::recursive_mutex>;

// Writer state set by Failed when flushing the written text fails; WriteStatisticReport treats it,
// like kResultReady, as already handled and logs nothing more.
constexpr int kWriteFailed = -5;

// Indexed by the kind: the tail that replaces the source file's extension to name that kind's
// file.
const char* const kTails[3] = {"_crd.tab", "_stat.tab", "_stat_t.txt"};
// Names the save dialog offers when there is no remembered path, no open table path and no source
// file.
const char* const kDefaultNames[3] = {"coord.tab", "statistic.tab", "statistic_t.txt"};
const char* const kTitles[3] = {"Add to Statistic Coord Table", "Add to Statistic Table", "Save Statistic"};
// Filters: pairs of NUL-ended texts, ended by an empty text.
constexpr char kTableFilter[] = "Text [tab]\0*.tab\0";
// Same layout as kTableFilter: the literal's own closing NUL after the written one makes the empty
// text that ends the list.
constexpr char kTextFilter[] = "Text\0*.txt\0";
constexpr uint32_t kDialogFlags = 0xC02;

// What the dialogs remember for the run: the last name and filter index of each kind.
struct DialogMemory {
    // Last chosen path per kind; ResetStatisticDialogPaths clears it.
    std::string paths[3];
    // Passed to the dialog by address so the dialog can update it; it starts at 1 for each kind.
    int32_t filterIndex[3] = {1, 1, 1};
};
// Built on the first call, so every component and every dialog shares this one instance.
DialogMemory& Memory() {
    static DialogMemory memory;
    return memory;
}

// The source file's path, or "" when the component has none.
std::string SourcePath(const ReductionComponent* c) {
    // An owner that is no longer live yields "" just like a missing one, so headers and reports
    // then name no source.
    const ProjectItemBase* item = c->owner;
    if (item == nullptr || !ProjectItemIsLive(item)) return std::string();
    return item->source.fileName;
}

// The local time in the asctime form, with its own line end.
std::string TimeText() {
    // A clock hook from the reduction services takes precedence; otherwise the asctime form of the
    // C library, which ends in a newline.
    if (auto clock = TheReductionServices().timeText) return clock();
    char text[64];
    LocalTimeAsctime(text);
    return text;
}

// The current item measures an area and the block holds results.
bool HasStatistic(ReductionComponent* c) {
    // Both area-measuring roles qualify; filled counts the result records, so a block with none
    // counts as having no statistic.
    const Shape* shape = c->CurrentItemShape();
    const StatisticBlock* block = c->Statistic();
    return shape != nullptr && (shape->header.role == kRoleStatistic || shape->header.role == kRoleFindArea) &&
           block != nullptr && block->filled != 0;
}

void Print(FILE* f, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The whole line is formatted first and written with one fputs; a failed write surfaces later
    // through ferror in Save.
    const std::string text = VFormatString(format, args);
    va_end(args);
    std::fputs(text.c_str(), f);
}

// A number of the report: 14 significant digits, "inf" or "-inf" for a figure beyond the
// doubles; false for what is not a number (FigureText), and for the marker of a value not
// computed too (NumberText).
bool FigureText(double value, std::string* text) {
    // value != value holds only for NaN, which gets no text.
    if (value != value) return false;
    if (std::isinf(value)) {
        *text = value > 0 ? "inf" : "-inf";
        return true;
    }
    char buffer[48];
    int length = 0;
    // The length FormatDoubleFit reports decides how much of the buffer becomes the text.
    FormatDoubleFit(14, buffer, value, &length);
    text->assign(buffer, static_cast<size_t>(length));
    return true;
}

// Example: a mode left at the not-computed mark gives false, so Line drops the whole line.
bool NumberText(double value, std::string* text) { return !IsStatNotComputed(value) && FigureText(value, text); }

// Writes the line only when the value is neither NaN nor the not-computed mark.
void Line(FILE* f, const char* format, double value) {
    std::string text;
    if (NumberText(value, &text)) Print(f, format, text.c_str());
}

// A line of a figure of the values themselves (an extreme, a sum, a mean, a spread), which
// is always computed: the largest double there is a value (of the data, or a sum's), not
// the mark of a figure not computed.
void Figure(FILE* f, const char* format, double value) {
    std::string text;
    if (FigureText(value, &text)) Print(f, format, text.c_str());
}

// A pair of report lines: the first, then the second when its text differs.
void Pair(FILE* f, const char* first, double a, const char* second, double b) {
    std::string ta, tb;
    // Example: RMS 2.5 and unbiased deviation 2.5 give only the RMS line; if RMS is not computed,
    // the unbiased line is written alone.
    const bool hasA = NumberText(a, &ta), hasB = NumberText(b, &tb);
    if (hasA) Print(f, first, ta.c_str());
    if (hasB && (!hasA || tb != ta)) Print(f, second, tb.c_str());
}

void TableHeader(FILE* f, ReductionComponent* c, int32_t kind) {
    const std::string path = SourcePath(c);
    if (!path.empty()) {
        size_t length = 0;
        // A negative offset means no file name part was found, and the whole path is shown
        // instead.
        const int offset = PathNameOffset(path.c_str(), &length);
        const std::string name = offset >= 0 ? path.substr(static_cast<size_t>(offset)) : path;
        Print(f, ";COMMENT=Processing [statistics] of data from \"%s\" \n;URL=<%s>\n", name.c_str(), path.c_str());
    }
    // The clock's text ends its line itself (the report relies on it); a table line
    // ends once.
    std::string time = TimeText();
    while (!time.empty() && (time.back() == '\n' || time.back() == '\r')) time.pop_back();
    Print(f, ";TIME=%s\n", time.c_str());
    // Each row ends with the frame it was measured on (counted from 1, as the frame
    // selector counts): rows of a cube's frames are told apart.
    if (kind == kStatCoordTable) {
        // The coordinate table's twenty columns: four box edges, thirteen measured figures, pixel
        // count, channel and frame, in the order TableRows prints them.
        std::fputs("\n;TABROW=     1     2    3    4    5    6    7     8     9     10    11    12     13     14     15    "
                   "16       17      18     19     20\n",
                   f);
        std::fputs(";DESCR=BOX:(Xmin Xmax Ymin Ymax)  ", f);
        std::fputs("Xc   Yc  Flux  Bkgr  FWHM  Xsig  Ysig  XYsig  Xasym  Yasym   Max   Min  Flux-FBkgr  Npo  Channel  "
                   "Frame\n\n;#data\n",
                   f);
    } else {
        // Nine columns: four box edges, Npo, Mean, RMS, Channel and Frame, the same order
        // StatisticTableRow fills.
        std::fputs("\n;TABROW=     1    2    3    4    5    6    7,    8    9\n", f);
        std::fputs(";DESCR=BOX:(Xmin Xmax Ymin Ymax) Npo Mean RMS Channel Frame\n\n", f);
    }
}

// The measured frame as the frame selector shows it (from 1); 0 when it is not known.
int FrameNumber(const StatisticBlock& b) { return b.frame >= 0 && b.frame < INT32_MAX ? b.frame + 1 : 0; }

void TableRows(FILE* f, const StatisticBlock& b, int32_t kind) {
    // The far edges are origin plus size; example: boxX 10 and boxW 5 give Xmin 10 and Xmax 15.
    const long long x0 = b.boxX, y0 = b.boxY, x1 = b.boxX + b.boxW, y1 = b.boxY + b.boxH;
    const int frame = FrameNumber(b);
    const StatisticResult* records = b.Results();
    // k counts channels from 1; row k reads record k - 1 and prints k in the channel column.
    for (uint32_t k = 1; k <= b.filled; ++k) {
        const StatisticResult& r = records[k - 1];
        if (kind == kStatCoordTable) {
            char flux[48];
            // Flux keeps 10 significant digits, where %g would give six.
            FormatDoubleFit(10, flux, r.flux, nullptr);
            // Background-corrected flux: example flux 1000, npro 100, bkgr 2 gives 800; without a
            // valid background the raw flux is written.
            const double corrected = r.backgroundValid != 0 ? r.flux - r.npro * r.bkgr : r.flux;
            Print(f,
                  "%I64d %I64d  %I64d %I64d  %.3f %.3f  %s  %g  %.3f  %.3f %.3f %.3f  %.3f %.3f  %g %g  %g  %d  %d  %d  \n",
                  x0, y0, x1, y1, r.xc, r.yc, flux, r.bkgr, r.fwhm, r.xsig, r.ysig, r.xysig, r.xasym, r.yasym, r.max,
                  r.min, corrected, static_cast<int>(r.npro), static_cast<int>(k), frame);
        } else {
            Print(f, "%I64d %I64d %I64d %I64d %d %g %g %d %d \n", x0, y0, x1, y1, static_cast<int>(r.npro), r.mean,
                  r.rms, static_cast<int>(k), frame);
        }
    }
    // A blank line closes a group of several channel rows, setting one measurement's rows apart
    // from the next.
    if (b.filled >= 2) std::fputs("\n", f);
}

void Report(FILE* f, ReductionComponent* c, const StatisticBlock& b) {
    const std::string path = SourcePath(c);
    if (!path.empty()) {
        size_t length = 0;
        const int offset = PathNameOffset(path.c_str(), &length);
        const std::string name = offset >= 0 ? path.substr(static_cast<size_t>(offset)) : path;
        Print(f, "// Statistics of data from '%s' \n\nURL = <%s>", name.c_str(), path.c_str());
    }
    Print(f, "\nTIME = %s", TimeText().c_str());
    Print(f, "FRAME = %d \t// the frame measured, counted from 1\n", FrameNumber(b));
    const Shape* shape = c->CurrentItemShape();
    const long long x0 = b.boxX, y0 = b.boxY, x1 = b.boxX + b.boxW, y1 = b.boxY + b.boxH;
    const StatisticResult* records = b.Results();
    for (uint32_t k = 1; k <= b.filled; ++k) {
        const StatisticResult& r = records[k - 1];
        // A channel with no pixels is skipped entirely, but later channels keep their own number
        // k.
        if (r.npro == 0) continue;
        std::fputs("//-----------------------\n", f);
        // The channel heading appears only when the block holds more than one channel.
        if (b.filled > 1) Print(f, "\nNChannel = %d\n", static_cast<int>(k));
        Print(f, "\nNpro = %u\n", r.npro);
        if (r.backgroundValid != 0) Print(f, "NproBkgr = %d\n", static_cast<int>(r.nproBkgr));
        Print(f, "BOX = (%I64d, %I64d), (%I64d, %I64d), %d x %d \t// (Xmin,Ymin) (Xmax,Ymax) (W, H) \n", x0, y0, x1, y1,
              b.boxW, b.boxH);
        // The border background is the shape's first aperture value; without a current shape the
        // line is left out.
        if (shape != nullptr) Print(f, "BorderBkgr = %d\n", shape->header.offset.aperture[0]);
        Figure(f, "\nMin = %s\n", r.min);
        Figure(f, "Max = %s\n", r.max);
        Figure(f, "Range = %s\n", r.range);
        Figure(f, "Flux = %s\n", r.flux);
        if (r.backgroundValid != 0) {
            // The same correction as the coordinate table: pixel count times per-pixel background.
            const double background = r.npro * r.bkgr;
            Figure(f, "FluxMinusFluxBkgr = %s\n", r.flux - background);
            Figure(f, "FluxBkgr = %s\n", background);
            Figure(f, "\nBkgr = %s\n", r.bkgr);
            Figure(f, "RMSBkgr = %s\n", r.rmsBkgr);
        }
        Figure(f, "\nMedian = %s\n", r.median);
        Line(f, "Mode = %s\n", r.mode);
        Figure(f, "Mean = %s  \t\t// m[1], m[k] = S(x[i]^k)/N, - k-th moment \n\n", r.mean);
        // m[1] is the mean itself; m[2] to m[4] come from r.m[0] to r.m[2].
        const double moments[4] = {r.mean, r.m[0], r.m[1], r.m[2]};
        for (int m = 1; m <= 4; ++m) {
            std::string text;
            if (NumberText(moments[m - 1], &text)) Print(f, "m[%d] = %s\n", m, text.c_str());
        }
        Line(f, "\nM[2] = %s \t\t// M[k]=S((x[i] - Mean)^k)/N \n", r.centralM[0]);
        for (int m = 2; m <= 4; ++m) {
            std::string text;
            if (NumberText(r.centralM[m - 2], &text)) Print(f, "M[%d] = %s\n", m, text.c_str());
        }
        Figure(f, "\nDispersion = %s \t//M[2]*(N/(N-1)\n", r.dispersion);
        // The letter before "orrection" is the Cyrillic es of Windows-1251.
        Pair(f, "RMS = %s \t\t\t// Std Deviation = sqrt(Dispersion)\n", r.rms,
             "DeviationUnbiased = %s \t//RMS Unbiased = k[N] * sqrt(Dispersion), k[N] = sqrt((N-1)/2) * "
             "gamma((N-1)/2)/gamma(N/2), - \xF1"
             "orrection for unbiased deviation \n",
             r.deviationUnbiased);
        Line(f, "RVar = %s \t\t\t// relative, (RMS/Mean) \n", r.rVar);
        Pair(f, "\nSkewness = %s\n", r.skewness, "SkewnessUnbiased = %s\n", r.skewnessUnbiased);
        Pair(f, "SkewnessDeviation = %s\n", r.skewnessDeviation, "SkewnessDeviationUnbiased = %s\n",
             r.skewnessDeviationUnbiased);
        Pair(f, "\nKurtosis = %s\n", r.kurtosis, "KurtosisUnbiased = %s\n", r.kurtosisUnbiased);
        Pair(f, "KurtosisDeviation = %s\n", r.kurtosisDeviation, "KurtosisDeviationUnbiased = %s\n",
             r.kurtosisDeviationUnbiased);
        // These figures are printed with fixed decimals every time, unlike the lines above that
        // drop values not computed.
        Print(f, "\nFWHM = %.2f\n", r.fwhm);
        Line(f, "BkgrThreshold = %s \t// for calc FWHM \n", r.bkgrThreshold);
        Print(f, "XY = (%.3f, %.3f) \t// Centre coord\n", r.xc, r.yc);
        Print(f, "Xsig = %.2f\n", r.xsig);
        Print(f, "Ysig = %.2f\n", r.ysig);
        Print(f, "XYsig = %.2f\n", r.xysig);
        Print(f, "Xskew = %.2f\n", r.xasym);
        Print(f, "Yskew = %.2f\n", r.yasym);
        // A zero percentage leaves the line out.
        if (r.gaussPercent != 0) Print(f, "// Probably gauss %d\n", static_cast<int>(r.gaussPercent));
    }
}

// Marks the writer failed; only writers made to report failures show an error, naming the path or
// an empty text.
void Failed(StatTableWriter* w) {
    w->SetState(kWriteFailed);
    if (w->reportsFailures) ShowError(FormatString(kStatisticSaveFailedFormat, w->Path() ? w->Path() : "").c_str());
}

// The window a save dialog stands over: the main window while the user interface is up.
gWindow* DialogOwner(ReductionComponent* c) {
    // Without the user interface or a ui object, the dialog gets no owner window.
    if (!ComponentUiUp() || c->ui == nullptr) return nullptr;
    return static_cast<gWindow*>(c->ui->GroupWindow(kMainGroup));
}

// The writer of a table kind, made when missing.
StatTableWriter* TableWriter(ReductionComponent* c, int32_t kind) {
    // A reference into the component's array, so a writer made here is stored there and reused by
    // later adds; these writers show no failures.
    StatTableWriter*& w = c->tableWriters[kind];
    if (w == nullptr) w = new StatTableWriter(c, kind, false);
    return w;
}

bool OpenTableForSource(ReductionComponent* c, int32_t kind) {
    if (c == nullptr) return false;
    const std::string source = SourcePath(c);
    char path[kPathMax];
    // Without a source path, or when the new name can't be formed, no writer is opened and false
    // is returned.
    if (source.empty() || !PathReplaceExtension(path, source.c_str(), kTails[kind])) return false;
    // Append mode lets each later add extend the same file.
    return TableWriter(c, kind)->SetPath(path, kDiskAppend | kDiskText);
}

// Appends the rows (and the header into an empty file) to the writer's file,
// which stays open.
bool AppendRows(StatTableWriter* w) {
    if (w->SaveKeepOpen()) return true;
    // A failed save whose state is still kResultReady is not logged here; other states are logged
    // as no file access.
    if (w->State() != kResultReady) ReportWriteFailure(w);
    return false;
}

}  // namespace

// Copies channel k's value-table columns, counted from 1; false for a null row or a k above the
// filled records or the block's channels.
bool StatisticTableRow(const StatisticBlock& b, uint32_t k, double* row) {
    if (row == nullptr || k < 1 || k > b.filled || k > b.channels) return false;
    const StatisticResult& r = b.Results()[k - 1];
    const double values[kStatisticRowColumns] = {static_cast<double>(b.boxX),
                                                 static_cast<double>(b.boxY),
                                                 static_cast<double>(b.boxX + b.boxW),
                                                 static_cast<double>(b.boxY + b.boxH),
                                                 static_cast<double>(r.npro),
                                                 r.mean,
                                                 r.rms,
                                                 static_cast<double>(k),
                                                 static_cast<double>(FrameNumber(b))};
    std::copy(values, values + kStatisticRowColumns, row);
    return true;
}

// reports decides whether failures reach the user; TableWriter passes false and
// WriteStatisticReport passes true.
StatTableWriter::StatTableWriter(ReductionComponent* owner, int32_t what, bool reports)
    : component(owner), kind(what), reportsFailures(reports) {}

bool StatTableWriter::Save() {
    FILE* f = Stream();
    // Without an open stream or an owning component nothing is written.
    if (f == nullptr || component == nullptr) return false;
    // Held while the results are read and written, the same lock HasStatistic is checked under, so
    // the block is not read without it.
    Hold hold(DisplayLock());
    if (!HasStatistic(component)) {
        if (reportsFailures) ShowError(kStatisticEmptyText);
        return false;
    }
    const StatisticBlock& block = *component->Statistic();
    if (kind == kStatReport) {
        Report(f, component, block);
    } else {
        struct stat st;
        // Flushing first makes fstat count bytes still buffered, so only a truly empty file gets
        // the header and a file appended to before gets none.
        if (std::fflush(f) == 0 && ::fstat(fileno(f), &st) == 0 && st.st_size == 0) TableHeader(f, component, kind);
        TableRows(f, block, kind);
    }
    // The flush and ferror catch any write that failed during the rows or the report; the writer
    // is then marked kWriteFailed.
    if (std::fflush(f) != 0 || std::ferror(f)) {
        Failed(this);
        return false;
    }
    return true;
}

bool OpenCoordTableForSource(ReductionComponent* component) { return OpenTableForSource(component, kStatCoordTable); }
bool OpenStatTableForSource(ReductionComponent* component) { return OpenTableForSource(component, kStatValueTable); }

bool AddToStatisticTable(ReductionComponent* c, int32_t kind) {
    // Only the two table kinds are accepted; the report goes through WriteStatisticReport.
    if (c == nullptr || (kind != kStatCoordTable && kind != kStatValueTable)) return false;
    {
        // The lock covers only the check and is released before the file work; Save takes it
        // again.
        Hold hold(DisplayLock());
        if (!HasStatistic(c)) return false;
    }
    StatTableWriter* w = c->tableWriters[kind];
    // A writer without a path is opened next to the source file; a path chosen earlier in the
    // dialog is kept.
    if ((w == nullptr || w->Path() == nullptr) && !OpenTableForSource(c, kind)) return false;
    // Read again from the array because OpenTableForSource may have just created the writer.
    return AppendRows(c->tableWriters[kind]);
}

bool WriteStatisticReport(ReductionComponent* component, const char* path) {
    if (component == nullptr || path == nullptr || *path == '\0') return false;
    // A fresh writer on each call that reports failures and is not kept by the component.
    StatTableWriter report(component, kStatReport, true);
    if (!report.SetPath(path, kDiskWrite | kDiskTemp | kDiskText)) {
        ReportWriteFailure(&report);
        return false;
    }
    if (report.SaveFile()) return true;
    // kResultReady and kWriteFailed have already been handled in Save, so no second message is
    // given.
    if (report.State() == kResultReady || report.State() == kWriteFailed) return false;
    ReportWriteFailure(&report);
    Failed(&report);
    return false;
}

void ReportWriteFailure(const StatTableWriter* writer) {
    if (writer == nullptr) return;
    const char* path = writer->Path() != nullptr ? writer->Path() : "";
    // Any state other than kResultReady is logged as no file access; kResultReady is logged as
    // empty data only for writers that report failures.
    if (writer->State() != kResultReady)
        LogPrintf("write %s: there is no file access", path);
    else if (writer->reportsFailures)
        LogPrintf("write %s: empty data", path);
}

std::string StatisticDialogDefaultPath(ReductionComponent* c, int32_t kind) {
    DialogMemory& memory = Memory();
    // Order of choice: the remembered path, then the open table's path (not for the report), then
    // a name from the source, then the default name.
    if (!memory.paths[kind].empty()) return memory.paths[kind];
    if (kind != kStatReport && c->tableWriters[kind] != nullptr && c->tableWriters[kind]->Path() != nullptr)
        return c->tableWriters[kind]->Path();
    const std::string source = SourcePath(c);
    char path[kPathMax];
    if (!source.empty() && PathReplaceExtension(path, source.c_str(), kTails[kind])) return path;
    return kDefaultNames[kind];
}

bool SaveStatisticDialog(ReductionComponent* c, int32_t kind) {
    if (c == nullptr || kind < kStatCoordTable || kind > kStatReport) return false;
    {
        Hold hold(DisplayLock());
        if (!HasStatistic(c)) return false;
    }
    DialogMemory& memory = Memory();
    char buffer[kPathMax];
    const std::string start = StatisticDialogDefaultPath(c, kind);
    // A start path that cannot fit with its closing NUL stops the save instead of being cut short.
    if (start.size() >= sizeof buffer) return false;
    std::memcpy(buffer, start.c_str(), start.size() + 1);
    const bool table = kind != kStatReport;
    const char* filter = table ? kTableFilter : kTextFilter;
    // A zero result ends the save without writing; tables use the save-add mode, the report a
    // plain save.
    if (RunFileDialog(DialogOwner(c), nullptr, buffer, sizeof buffer, nullptr, kTitles[kind], kDialogFlags, filter,
                      table ? "tab" : "txt", kFileDialogText, &memory.filterIndex[kind],
                      table ? kFileDialogSaveAdd : kFileDialogSave) == 0)
        return false;
    // Remembered before writing, so it is offered again even if the write then fails.
    memory.paths[kind] = buffer;
    if (!table) return WriteStatisticReport(c, buffer);
    // The chosen file replaces the writer's earlier path, and the rows are then appended there.
    if (!TableWriter(c, kind)->SetPath(buffer, kDiskAppend | kDiskText)) {
        ReportWriteFailure(c->tableWriters[kind]);
        return false;
    }
    return AppendRows(c->tableWriters[kind]);
}

void CloseStatisticTables(ReductionComponent* component) {
    if (component == nullptr) return;
    // Only open writers are closed; they stay in the array and are reused by later adds.
    for (StatTableWriter* w : component->tableWriters)
        if (w != nullptr && w->IsOpen()) w->Close();
}

// A fresh value restores empty paths and filter index 1 for every kind.
void ResetStatisticDialogPaths() { Memory() = DialogMemory{}; }

}  // namespace orva
