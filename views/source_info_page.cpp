// The Source's panel builder, its Info page and the drive text of the Info page.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/cui.h"
#include "app/field_readers.h"
#include "app/property_pages.h"
#include "app/status_line.h"
#include "common/number_text.h"
#include "common/printf_format.h"
#include "common/system.h"
#include "io/data_set.h"
#include "io/frame_access.h"
#include "io/read_kernel.h"
#include "io/section_stats.h"
#include "platform/disk.h"
#include "toolkit/font.h"
#include "toolkit/layout.h"
#include "toolkit/list_control.h"
#include "toolkit/text_buffer.h"
#include "toolkit/window.h"
#include "views/source_component.h"
#include "views/source_page_parts.h"
#include "views/source_pages.h"

namespace orva {

namespace {

constexpr uint32_t kPagesStyle = 0x24000;
// The page's window: hidden or minimised.
constexpr uint32_t kHiddenBits = 0x1800;
// Each cell text is cut to kCellText - 1 characters before it is written, and the Compression and
// layout texts are read into buffers of this size.
constexpr size_t kCellText = 260;

// Labels of the description table; FillDescription writes its value v[i] onto row i, so the order
// here must match the order of the values there.
const char* const kDescriptionRows[10] = {"Source",        "Name",          "Path",          "File(s) size",
                                          "Compression",   "Original type", "Internal type", "Original size",
                                          "Frames",        "Channels"};
// Labels of the statistic table; FillStatistic fills v[0..7] in this order and reads row 7 (Bits
// Depth) back to keep an "inf" it showed before.
const char* const kStatisticRows[8] = {"Size", "Crop Box", "MinMaxRaw", "MinMax", "Range", "Mean", "RMS", "Bits Depth"};

// A page counts for this Source only while the Source and the page are live and the page currently
// shows this Source; a page showing another component gives null, so no other Source's table is
// written.
UIPage* PageOf(SourceComponent* s) {
    if (s == nullptr || !ComponentIsLive(s)) return nullptr;
    auto* page = static_cast<UIPage*>(s->pageWindow);
    return page != nullptr && UIPageIsLive(page) && page->current == s ? page : nullptr;
}

// Index 0 is the Info element and 1 the Options element, as SourceInfoElement and
// SourceOptionsElement use them; the element must have at least `slots` slots, so callers may
// index any slot below that count.
UIElement* TableElement(SourceComponent* s, size_t index, uint32_t slots) {
    UIPage* page = PageOf(s);
    if (page == nullptr || index >= page->table.size()) return nullptr;
    UIElement* e = page->table[index];
    return e != nullptr && UIElementIsLive(e) && e->slots != nullptr && e->slotCount >= slots ? e : nullptr;
}

// The Info page whose window shows (null otherwise).
UIElement* ShownInfoElement(SourceComponent* s) {
    // Null before the user interface is ready, or when the window fails validation or has either
    // hidden bit set, so refreshes skip pages that are not on screen.
    UIElement* e = SourceInfoElement(s);
    if (e == nullptr || !gUiReady()) return nullptr;
    gWindow* w = e->window;
    return w != nullptr && gWinValidate(w) != nullptr && (w->state & kHiddenBits) == 0 ? e : nullptr;
}

ListCtrl* ListOf(UIElement* e, uint32_t slot) { return ListCtrl::FromWidget(PageSlot(e, slot)); }

// Writes the value column of a table.
void SetValues(UIElement* e, uint32_t slot, const std::string* values, int32_t count) {
    // Column 1 takes the values, while column 0 keeps the labels written at build time; a list
    // with fewer rows than values is left untouched.
    gElement* w = PageSlot(e, slot);
    ListCtrl* list = ListCtrl::FromWidget(w);
    if (list == nullptr || list->rowCount < count) return;
    const char* texts[10];
    for (int32_t i = 0; i < count && i < 10; ++i) texts[i] = values[i].c_str();
    ListCtrl::FillRows(list, 1, texts, count);
}

// A number text cut as the page cuts its counts.
std::string Cut(const std::string& text, size_t limit) { return text.size() > limit ? text.substr(0, limit) : text; }

// Casts to long long for the %I64d conversions below.
long long LL(int64_t v) { return static_cast<long long>(v); }

// ShownAxes picks how many of the three sizes are printed; any answer other than 3 or 2 prints the
// first size alone.
std::string SizesText(const int64_t size[3]) {
    switch (ShownAxes(size)) {
        case 3: return FormatString("%I64d x %I64d x %I64d", LL(size[0]), LL(size[1]), LL(size[2]));
        case 2: return FormatString("%I64d x %I64d", LL(size[0]), LL(size[1]));
        default: return FormatString("%I64d", LL(size[0]));
    }
}

// The crop extent is followed by its origin in parentheses; the axis count comes from the full
// size, not the crop, so the Size and Crop Box rows show the same number of axes.
std::string CropText(const SectionFields& f) {
    switch (ShownAxes(f.size)) {
        case 3:
            return FormatString("%I64d x %I64d x %I64d, (%I64d,  %I64d, %I64d)", LL(f.cropSize[0]),
                                LL(f.cropSize[1]), LL(f.cropSize[2]), LL(f.cropOrigin[0]), LL(f.cropOrigin[1]),
                                LL(f.cropOrigin[2]));
        case 2:
            return FormatString("%I64d x %I64d,  (%I64d,  %I64d)", LL(f.cropSize[0]), LL(f.cropSize[1]),
                                LL(f.cropOrigin[0]), LL(f.cropOrigin[1]));
        default: return FormatString("%I64d, (%I64d)", LL(f.cropSize[0]), LL(f.cropOrigin[0]));
    }
}

std::string Fit6(double v) {
    char text[32];
    FormatDoubleFit(6, text, v, nullptr);
    return text;
}

// The value rows of 64-bit integer samples: the stored extremes as the integers they are
// (their reals would round those beyond 2^53), and the physical ones and their range too
// where the map to physical values keeps integers (a factor of 1 and a whole zero within
// the 64-bit span, as a FITS file's BZERO of 2^63 for unsigned data). False where the
// record holds no such integers; then the rows take six digits as for any other data.
bool WholeValueRows(const DataSet& d, const SectionStatistics& r, std::string* raw, std::string* physical,
                    std::string* range) {
    // Only records whose extremes were kept exactly as wide integers, with no range or channel
    // overflow, qualify; every other record falls back to the six-digit rows.
    if (r.wideExact == 0 || r.rangeOverflow != 0 || r.channelOverflow != 0) return false;
    *raw = Int128Text(r.wideMinimum) + " / " + Int128Text(r.wideMaximum);
    const double zero = d.zero;
    // A NaN zero fails the fabs test as well; a zero that is whole and at most 2^64 in magnitude
    // can be added as a 128-bit integer without losing digits, e.g. a raw minimum of -2^63 plus a
    // zero of 2^63 gives a physical 0.
    if (d.scale * d.channelFactor != 1.0 || !(std::fabs(zero) <= 18446744073709551616.0) ||
        zero != std::floor(zero)) {
        // Still true: the caller takes the exact raw row but keeps its six-digit physical and
        // range rows, because the texts are empty.
        physical->clear();
        range->clear();
        return true;
    }
    const auto offset = static_cast<__int128>(zero);
    *physical = Int128Text(r.wideMinimum + offset) + " / " + Int128Text(r.wideMaximum + offset);
    *range = Int128Text(r.wideMaximum - r.wideMinimum);
    return true;
}

// The item's path text and where its file name begins; the data set's file name without
// an item.
bool ItemPath(SourceComponent* s, std::string* text, size_t* nameOffset) {
    // A non-empty item path wins; dynamic_cast gives null for an owner that is not a ProjectItem,
    // and then the data set's file name is used.
    auto* item = s != nullptr && s->owner != nullptr && ProjectItemIsLive(s->owner)
                     ? dynamic_cast<ProjectItem*>(s->owner)
                     : nullptr;
    if (item != nullptr && !item->path.Empty()) {
        *text = item->path.Text();
        *nameOffset = item->path.NameOffset();
        return true;
    }
    DataSet* d = s != nullptr ? s->Input() : nullptr;
    const std::string name = DataSetFileName(d);
    // With neither an item path nor a file name, the Source, Name and Path rows stay empty.
    if (name.empty()) return false;
    *text = name;
    // The name begins after the last slash, e.g. "/data/a.fits" gives offset 6; a name without a
    // slash gives offset 0.
    const size_t slash = name.rfind('/');
    *nameOffset = slash == std::string::npos ? 0 : slash + 1;
    return true;
}

// The element type of the file as its reader found it, else the description's.
void OriginalType(const DataSet* d, uint32_t* type, uint32_t* bits) {
    // The reader's sample format counts only when its type has a non-zero low seven bits;
    // otherwise the description's input type and bits are shown.
    if (d->hasSampleFormat && (d->sampleFormat.type & 0x7F) != 0) {
        *type = d->sampleFormat.type;
        *bits = d->sampleFormat.bits;
    } else {
        *type = d->input.type;
        *bits = d->input.bits;
    }
}

std::string TypeName(uint32_t type, uint32_t bits) {
    // A type with zero low seven bits and no bit count gives an empty text, which JoinNonEmpty
    // then drops.
    if ((type & 0x7F) == 0 && bits == 0) return std::string();
    char text[64] = "";
    DataTypeText(type, bits, 0, text);
    return text;
}

// The separator appears only between two non-empty texts, e.g. ("", "x") gives "x" and ("a", "x")
// gives "a" + between + "x".
std::string JoinNonEmpty(const std::string& a, const std::string& b, const char* between) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + between + b;
}

void FillDescription(SourceComponent* s, UIElement* e) {
    ListCtrl* list = ListOf(e, kInfoDescription);
    if (list == nullptr || list->rowCount < 10) return;
    std::string v[10];
    DataSet* d = s != nullptr ? s->Input() : nullptr;
    std::string path;
    size_t nameOffset = 0;
    if (ItemPath(s, &path, &nameOffset)) {
        // The drive row is filled only for absolute paths; DiskInfoText refuses any other path
        // too.
        if (!path.empty() && path[0] == '/') {
            char drive[100];
            if (DiskInfoText(path.c_str(), drive, sizeof drive)) v[0] = drive;
        }
        v[1] = nameOffset < path.size() ? path.substr(nameOffset) : std::string();
        // For "/data/a.fits" (offset 6), Name is "a.fits" and Path is "/data"; offset 1 gives the
        // Path "/"; offset 0 (no slash) repeats the whole text in Path.
        v[2] = nameOffset > 1 ? path.substr(0, nameOffset - 1) : (nameOffset == 1 ? "/" : path);
    }
    if (d != nullptr) {
        if (const StreamRecord* st = d->stream) {
            // The file read (a decompressed copy of another file names the original second).
            uint64_t original = 0;
            struct stat info;
            // The original's size is used only when the second name is set, stat succeeds and the
            // size is positive.
            if (st->hasSecondName && !st->secondName.empty() && ::stat(st->secondName.c_str(), &info) == 0 &&
                info.st_size > 0)
                original = static_cast<uint64_t>(info.st_size);
            char a[32], b[32];
            // A length of zero or below is shown as 0 bytes.
            ByteSizeText(b, st->length > 0 ? static_cast<uint64_t>(st->length) : 0);
            if (original != 0) {
                ByteSizeText(a, original);
                // With an original, the row reads "original size / size read".
                v[3] = std::string(a) + " / " + b;
            } else {
                v[3] = b;
            }
        }
        char info[kCellText] = "";
        // The Compression row is filled only when the kind-1 info text is produced.
        if (d->FormatInfoText(1, info, sizeof info)) v[4] = info;
        uint32_t type = 0, bits = 0;
        OriginalType(d, &type, &bits);
        char layout[kCellText] = "";
        d->FormatInfoText(4, layout, sizeof layout);
        const char* tag = d->TagText();
        // Tag and layout are joined by a space, then the type name by ", ", and empty parts are
        // skipped: tag "A", layout "B" and type "C" give "A B, C".
        v[5] = JoinNonEmpty(JoinNonEmpty(tag != nullptr ? tag : "", layout, " "), TypeName(type, bits), ", ");
        v[6] = TypeName(d->input.type, d->input.bits);
        const int64_t sizes[3] = {d->sizeX, d->sizeY, d->sizeZ};
        v[7] = SizesText(sizes);
        const uint32_t logical = d->StepFrames(), stored = d->TotalFrames();
        // One count is shown when the stored total is unknown (0) or equal to the stepped count;
        // e.g. 100 stored and 50 stepped frames read "Origin: 100 | Internal: 50".
        if (stored == 0 || stored == logical)
            v[8] = FormatString("%u", logical);
        else
            v[8] = FormatString("Origin: %u | Internal: %u", stored, logical);
        // A zero file channel count falls back to the output count; when the two differ, both are
        // shown, e.g. 3 file channels delivered as 1 read "3 / 1".
        const uint32_t fileChannels = d->input.channels != 0 ? d->input.channels : d->OutputChannels();
        v[9] = FormatString("%u", fileChannels);
        if (d->OutputChannels() != fileChannels) v[9] += FormatString(" / %u", d->OutputChannels());
    }
    for (std::string& text : v) text = Cut(text, kCellText - 1);
    SetValues(e, kInfoDescription, v, 10);
}

void FillStatistic(SourceComponent* s, UIElement* e) {
    ListCtrl* list = ListOf(e, kInfoStatistic);
    DataSet* d = s != nullptr ? s->Input() : nullptr;
    // Nothing is written without 8 rows, a data set or any stored frame, so the table keeps its
    // last values.
    if (list == nullptr || list->rowCount < 8 || d == nullptr || d->TotalFrames() == 0) return;
    std::string v[8];
    // The value rows keep a type text that begins with "i" ("inf") they showed.
    const bool showsInf = list->rows[7].cellCount > 1 && !list->rows[7].cells[1].text.empty() &&
                          list->rows[7].cells[1].text[0] == 'i';
    SectionFields f;
    if (CurrentSectionFields(d, &f)) {
        v[0] = SizesText(f.size);
        // While frames are stepped, the Size row also names the one-based file frame that
        // MapFrameByStep gives for the current frame.
        if (d->StepFrames() >= 2 && d->frameStep != 1)
            v[0] += FormatString("  [frame#%u]", MapFrameByStep(*d, d->currentFrame) + 1);
        v[1] = CropText(f);
    }
    const SectionStatistics* r = nullptr;
    // The page on screen is what asks for the statistics of a frame stepped to: they are
    // read here, whole, when the frame has none yet.
    if (SourceReadCurrentStatistics(d) || SourceClampCurrentFrame(d)) {
        r = DataSetSectionInfo(d, d->currentFrame, d->currentSection, 1);
        // Partial records are dropped here, leaving every value row empty except a kept "inf".
        if (r != nullptr && !r->whole) r = nullptr;  // only complete statistics count
    }
    if (r != nullptr) {
        const ValueRangeRecord p = PhysicalRangeOf(*d, *r);
        v[2] = Fit6(r->minimum) + " / " + Fit6(r->maximum);
        if (r->channelOverflow) v[2] += " (Ower)";
        v[3] = Fit6(p.min) + " / " + Fit6(p.max);
        if (r->rangeOverflow) v[3] += " (Ower)";
        // The integers' own range where their reals do not give it.
        const double range = r->spread >= 0.0 ? r->spread * std::fabs(d->scale * d->channelFactor) : p.max - p.min;
        // A range beyond the doubles (values at both ends of the reals) is the infinity it is.
        if (!r->rangeOverflow && !std::isnan(range)) v[4] = Fit6(range);
        std::string raw, physical, whole;
        // Exact integer texts replace the six-digit raw row, and replace the physical and range
        // rows only when WholeValueRows produced them.
        if (WholeValueRows(*d, *r, &raw, &physical, &whole)) {
            v[2] = raw;
            if (!physical.empty()) {
                v[3] = physical;
                v[4] = whole;
            }
        }
        // Unset mean or RMS leaves its row empty.
        if (p.mean != kStatisticUnset) v[5] = Fit6(p.mean);
        if (p.rms != kStatisticUnset) v[6] = Fit6(p.rms);
        // The Bits Depth row shows the short type text, or "inf" when the record's sample type has
        // a zero low seven bits.
        if ((r->sampleType & 0x7F) != 0) {
            char text[64] = "";
            DataTypeTextShort(r->sampleType, r->sampleBits, 0, text);
            v[7] = text;
        } else {
            v[7] = "inf";
        }
    } else if (showsInf) {
        v[7] = list->rows[7].cells[1].text;
    }
    for (std::string& text : v) text = Cut(text, kCellText - 1);
    SetValues(e, kInfoStatistic, v, 8);
}

// Refresh callbacks given to ShowComponentPage; the Info page ignores the page id, while the
// Options page passes it on.
void InfoRefreshFn(UIPage*, UIElement* e, int32_t) {
    SourceComponent* s = SourceOfElement(e);
    InfoPageRefresh(s, e);
}

void OptionsRefreshFn(UIPage*, UIElement* e, int32_t pageId) {
    RefreshSourceOptionsPage(SourceOfElement(e), e, pageId);
}

// Hidden or closed, the page window lets go of the Options page's menus and lets every
// item's pages follow again.
void OnSourcePagesClosed(gWindow*, bool shown) {
    // Only hiding or closing acts; showing the window does nothing.
    if (shown) return;
    ChannelModeMenuClose();
    ScalingMenuClose();
    ZeroOffsetMenuClose();
    MenuPage() = nullptr;
    // Every item's pages are refreshed once the menus are released, so other items show their
    // state again.
    ProjectRefreshAll(&TheCUI());
}

// Paints a page window at once (each window once).
void PaintNow(gWindow* w) {
    // A window that fails validation is skipped.
    if (w == nullptr || gWinValidate(w) == nullptr) return;
    RepaintWindowNow(w, 7);
}

}  // namespace

// ---- The pages of a Source ---------------------------------------------------------------

SourceComponent* SourceOfElement(const UIElement* e) {
    // Each link from element to page to component must be live; dynamic_cast gives null when the
    // page shows a component that is not a Source.
    if (e == nullptr || !UIElementIsLive(e) || e->page == nullptr || !UIPageIsLive(e->page)) return nullptr;
    ComponentBase* c = e->page->current;
    if (c == nullptr || !ComponentIsLive(c)) return nullptr;
    return dynamic_cast<SourceComponent*>(c);
}

UIElement* SourceInfoElement(SourceComponent* s) { return TableElement(s, 0, kInfoSlotCount); }
UIElement* SourceOptionsElement(SourceComponent* s) { return TableElement(s, 1, kOptSlotCount); }

// Returns how many of the two pages ShowComponentPage accepted, 0 to 2; 0 without a live page that
// currently shows a component.
int32_t SourcePanelBuilder(PageWindow* pageWindow, void* windowArg, int32_t pageId) {
    auto* page = static_cast<UIPage*>(pageWindow);
    if (page == nullptr || !UIPageIsLive(page) || page->current == nullptr) return 0;
    auto* window = static_cast<gWindow*>(windowArg);
    // A window that fails validation is treated as no window.
    if (window != nullptr && gWinValidate(window) == nullptr) window = nullptr;
    // The close handler is set only when an Options request comes with a window that has no show
    // handler yet, so an existing handler is never replaced.
    if (pageId == kPageOptions && window != nullptr && window->showHandler == nullptr)
        window->showHandler = &OnSourcePagesClosed;
    // The Options id, the refresh id and 0 handle both pages; ids 1 and 2 pick only the Info or
    // only the Options page.
    const bool both = pageId == kPageOptions || pageId == kPageRefresh || pageId == 0;
    // Only an Options request passes the pages' style; every other id passes 0.
    const uint32_t style = pageId == kPageOptions ? kPagesStyle : 0;
    int32_t shown = 0;
    if (both || pageId == 1) {
        // Table index 0 here is the one TableElement uses for the Info element.
        if (ShowComponentPage(page, window, style, &SourcePanelBuilder, kInfoSlotCount, 0, 2, pageId,
                              &BuildSourceInfoPage, &InfoRefreshFn, nullptr))
            ++shown;
    }
    if (both || pageId == 2) {
        // The first page's build can leave the page dead, so it is checked again before the
        // Options page is built on it.
        if (!UIPageIsLive(page)) return shown;
        if (ShowComponentPage(page, window, style, &SourcePanelBuilder, kOptSlotCount, 1, 2, pageId,
                              &BuildSourceOptionsPage, &OptionsRefreshFn, nullptr))
            ++shown;
    }
    return shown;
}

void SourceRefreshBothPages(SourceComponent* s, bool repaintNow) {
    // Does nothing without a data set or before the user interface is ready.
    if (s == nullptr || s->Input() == nullptr || !gUiReady()) return;
    auto shown = [](UIElement* e) {
        return e != nullptr && e->window != nullptr && gWinValidate(e->window) != nullptr &&
               (e->window->state & kHiddenBits) == 0;
    };
    UIElement* options = SourceOptionsElement(s);
    UIElement* info = SourceInfoElement(s);
    const bool optionsShown = shown(options), infoShown = shown(info);
    if (optionsShown) RefreshSourceOptionsPage(s, options, 0);
    // The Info page only updates its statistics and position here; the description rows are left
    // as they are.
    if (infoShown) InfoPageShowCurrent(s, info);
    if (!optionsShown && !infoShown) return;
    // Both pages can share one window: it is then painted once, or marked dirty twice with the
    // same value.
    gWindow* a = optionsShown ? options->window : nullptr;
    gWindow* b = infoShown ? info->window : nullptr;
    if (repaintNow) {
        PaintNow(a);
        if (b != a) PaintNow(b);
    } else {
        // Without repaintNow the windows are only marked dirty and are painted later.
        if (a != nullptr) a->dirty = 7;
        if (b != nullptr) b->dirty = 7;
    }
}

void InstallSourcePages() {
    SourcePageHooks& hooks = TheSourcePageHooks();
    hooks.buildPanel = &SourcePanelBuilder;
    // The bool is turned into 1 or 0, which becomes the answer of the Source's change
    // notification.
    hooks.refreshInfoPage = [](SourceComponent* s, bool paintNow) -> int32_t {
        return SourceRefreshInfoPage(s, paintNow) ? 1 : 0;
    };
    hooks.refreshPages = &SourceRefreshBothPages;
}

// ---- Info page -----------------------------------------------------------------------------

void BuildSourceInfoPage(UIElement* element, gElement** s) {
    // Needs the element's group and window; without them no slot is filled.
    if (element == nullptr || s == nullptr || element->group == nullptr || element->window == nullptr) return;
    gGroup* group = element->group;
    group->gapX = 4.0f;
    group->gapY = 2.0f;
    group->marginLeft = group->marginTop = group->marginRight = group->marginBottom = 6.0f;
    if (element->name.empty()) element->name = "Info";
    gFont* font = GetUIFont(element->window);
    if (font != nullptr) gWgtSelect(element->window, font);
    PageRows rows(element);
    const uint32_t slot = group->style & kWsSlotBits;
    // The table width is the sum of these columns, 68 + 230 = 298.
    static const float kColumns[2] = {68.0f, 230.0f};
    // The tables are as high as their rows (the list's row: the font's line and 4 pixels),
    // so that the next row of the page starts below them.
    gFont* listFont = font != nullptr ? font : element->window->font;
    const float line = listFont != nullptr ? gFontLineHeight(listFont) : 0.0f;
    // e.g. a line height of 13.2 gives ceil 14 + 4 = 18, so the 10-row table is 10 × 18 + 2 = 182
    // high; without a usable font, rows are 16.
    const float rowHeight = line > 0.0f ? std::ceil(line) + 4.0f : 16.0f;
    auto table = [&](const char* const* labels, int32_t count) -> gElement* {
        ListCtrlLayout layout{.width = kColumns[0] + kColumns[1],
                              .height = static_cast<float>(count) * rowHeight + 2.0f,
                              .columnCount = 2,
                              .columnWidths = kColumns};
        gElement* w = ListCtrl::Create(element->window, nullptr, 0, &layout, slot | kWsNewRow, false, font);
        ListCtrl* list = ListCtrl::FromWidget(w);
        if (list == nullptr) return w;
        // The column widths stay fixed.
        list->resizeFlags &= ~kListColumnsResizable;
        // Labels go into column 0 now; SetValues later writes the values into column 1.
        ListCtrl::FillRows(list, 0, labels, count);
        ListCtrl::LayoutRows(list);
        return w;
    };
    // Slots are indexed by these kInfo constants; InfoPageRefresh and InfoPageShowCurrent need
    // kInfoSlotCount slots before they use them.
    s[kInfoDescription] = table(kDescriptionRows, 10);
    rows.NewRow();
    rows.Label("STATISTIC");
    s[kInfoStatistic] = table(kStatisticRows, 8);
    rows.NewRow();
    rows.Label("Output frame:");
    s[kInfoFrame] = rows.Field(64.0f, "0", nullptr);
    rows.Label("Section:");
    s[kInfoSection] = rows.Field(64.0f, "0", nullptr);
    rows.NewRow();
    // InfoPageCalculate and InfoPageCopy treat their data word as the page's UIElement.
    s[kInfoCalculate] = rows.Button(37, 110.0f, "Calculate", &InfoPageCalculate);
    s[kInfoCopy] = rows.Button(37, 110.0f, "Copy to clipboard", &InfoPageCopy);
    // Groups are laid out once every row and widget exists.
    gWinLayoutGroups(element->window);
}

bool SourceRefreshInfoPage(SourceComponent* s, bool paintNow) {
    UIElement* e = ShownInfoElement(s);
    // False when the Info page is not on screen, and the hook then answers 0.
    if (e == nullptr) return false;
    InfoPageRefresh(s, e);
    if (paintNow) PaintNow(e->window);
    return true;
}

void InfoPageRefresh(SourceComponent* s, UIElement* e) {
    if (e == nullptr || e->slots == nullptr || e->slotCount < kInfoSlotCount) return;
    MarkPageRepaint(e);
    // The description is filled before the current frame's statistics and position.
    FillDescription(s, e);
    InfoPageShowCurrent(s, e);
}

void InfoPageShowCurrent(SourceComponent* s, UIElement* e) {
    if (e == nullptr || e->slots == nullptr || e->slotCount < kInfoSlotCount) return;
    MarkPageRepaint(e);
    FillStatistic(s, e);
    DataSet* d = s != nullptr ? s->Input() : nullptr;
    uint32_t frame = 0, section = 0, sections = 0;
    const uint32_t logical = d != nullptr ? d->StepFrames() : 0;
    if (d != nullptr && logical > 0) {
        // The frame and section fields show one-based numbers, with 0 when there are no stepped
        // frames or the section count is negative.
        frame = static_cast<uint32_t>(d->currentFrame) + 1;
        if (d->sectionsInFrame >= 0) {
            sections = static_cast<uint32_t>(d->sectionsInFrame);
            section = static_cast<uint32_t>(d->currentSection) + 1;
        }
    }
    gElement* frameField = PageSlot(e, kInfoFrame);
    gElement* sectionField = PageSlot(e, kInfoSection);
    SetWidgetText(frameField, Cut(FormatString("%u", frame), 10).c_str());
    // The frame field is enabled only for two or more stepped frames, and the section field only
    // for more than one section.
    SetWidgetEnabled(frameField, logical >= 2);
    SetWidgetText(sectionField, Cut(FormatString("%u", section), 10).c_str());
    SetWidgetEnabled(sectionField, sections > 1);
}

namespace {

// Why "Calculate" gives no statistics of a plane above the whole-plane budget.
std::string WholePlaneRefusal(const WholePlaneCost& cost) {
    // A byte count of UINT64_MAX means the cost could not be counted.
    const std::string bytes = cost.bytes == UINT64_MAX
                                  ? std::string("more bytes than can be counted")
                                  : std::to_string(cost.bytes) + " bytes";
    return "No statistics: " + std::to_string(cost.width) + " x " + std::to_string(cost.height) +
           " takes " + bytes + " as 64-bit reals, over the " + std::to_string(cost.limit) +
           " a whole frame may take";
}

}  // namespace

void InfoPageCalculate(gElement*, uintptr_t data) {
    auto* e = reinterpret_cast<UIElement*>(data);
    SourceComponent* s = SourceOfElement(e);
    DataSet* d = s != nullptr ? s->Input() : nullptr;
    // Needs stored and stepped frames; a position that cannot be brought into range gives no
    // statistics.
    if (d == nullptr || d->TotalFrames() == 0 || d->StepFrames() == 0) return;
    if (!SourceClampCurrentFrame(d)) return;
    uint32_t fileFrame = 0;
    // Also yields the file frame that the stepped current frame maps to; the statistics kernel
    // reads that frame.
    SectionStatistics* r = DataSetSectionRecord(d, d->currentFrame, d->currentSection, &fileFrame);
    if (r == nullptr) return;
    // A complete record is not read again; the page is only refreshed.
    if (!r->whole) {
        const uint32_t section = static_cast<uint32_t>(d->currentSection);
        if (!d->statisticsKernel(d, fileFrame, section, r, 1, 0)) {
            // A plane above the whole-plane budget is refused so that the answer stays
            // quick: the user learns why, and by how much.
            WholePlaneCost cost;
            // Only a refusal over the whole-plane budget reaches the status line; any other kernel
            // failure returns silently.
            if (WholePlaneCostOf(d, fileFrame, section, &cost) && cost.over)
                PrintStatusLine(0, -3, 7, "%s", WholePlaneRefusal(cost).c_str());
            return;
        }
        // The kept totals of the section were taken from the record before.
        d->cacheValid = d->cacheHasData = 0;
    }
    MarkPageRepaint(e);
    InfoPageRefresh(s, e);
}

void InfoPageCopy(gElement*, uintptr_t data) {
    auto* e = reinterpret_cast<UIElement*>(data);
    SourceComponent* s = SourceOfElement(e);
    DataSet* d = s != nullptr ? s->Input() : nullptr;
    if (!gUiReady() || d == nullptr || d->TotalFrames() == 0) return;
    ListCtrl* description = ListOf(e, kInfoDescription);
    ListCtrl* statistic = ListOf(e, kInfoStatistic);
    char header[kCellText];
    // The header names the file frame, the current frame, the step, the section and the file's
    // channel count.
    BoundedPrintf(header, sizeof header, ";   STATISTIC | Current : frame %u/%u/%d, section %u,  channels %u\n\n",
                  MapFrameByStep(*d, d->currentFrame), static_cast<uint32_t>(d->currentFrame), d->frameStep,
                  static_cast<uint32_t>(d->currentSection), d->input.channels);
    // Each table's rows as "label : value" lines.
    auto tableText = [](const ListCtrl* list) {
        std::string text;
        if (list == nullptr) return text;
        // The buffer is sized at 2 plus each cell's text and 20 more per cell, clamped to
        // INT32_MAX for FormatColumns.
        size_t size = 2;
        for (int32_t r = 0; r < list->rowCount; ++r)
            for (const TextCell& c : list->rows[static_cast<size_t>(r)].cells) size += c.text.size() + 20;
        text.resize(size);
        const int32_t n = ListCtrl::FormatColumns(list, text.data(), static_cast<int32_t>(std::min<size_t>(size, INT32_MAX)),
                                                  1, ':', 12);
        // The result is cut to the length written; a negative answer gives an empty text.
        text.resize(static_cast<size_t>(n > 0 ? n : 0));
        return text;
    };
    std::string first, second;
    // If the texts cannot be allocated, nothing is copied.
    try {
        first = tableText(description);
        second = tableText(statistic);
    } catch (const std::bad_alloc&) {
        return;
    }
    if (first.empty() && second.empty()) return;
    ClipTextBuffer text;
    // Order: description, a CRLF, the header, then the statistics; if any append fails, the
    // clipboard is left untouched.
    if (!text.AppendText(first.c_str()) || !text.AppendText("\r\n") || !text.AppendText(header) ||
        !text.AppendText(second.c_str()))
        return;
    // The clipboard owner is the main window when there is one, else the page's window.
    gWindow* owner = TheCUI().mainWindow != nullptr ? TheCUI().mainWindow : e->window;
    ClipboardSetText(text.Text(), text.length, owner != nullptr ? owner->hwnd : nullptr);
}

// ---- The drive ------------------------------------------------------------------------------

bool DiskInfoText(const char* path, char* text, size_t size) {
    if (text == nullptr || size == 0) return false;
    // Empty text and false for a relative path, a null path or a mount that cannot be described.
    text[0] = '\0';
    if (path == nullptr || path[0] != '/') return false;
    platform::MountDescription m;
    if (!platform::DescribeMount(path, &m)) return false;
    const std::string& t = m.fsType;
    const char* kind = "Fixed Disk";
    // A type that matches none of these lists is Removable when the mount says so, else Fixed
    // Disk.
    if (t == "tmpfs" || t == "ramfs")
        kind = "RAM disk";
    else if (t == "nfs" || t == "nfs4" || t == "cifs" || t == "smb3" || t == "smbfs" || t == "fuse.sshfs")
        kind = "Remote";
    else if (t == "iso9660" || t == "udf")
        kind = "CDROM";
    else if (m.removable)
        kind = "Removable";
    // e.g. mount "/mnt/x", label "L", type "ext4" on a fixed disk give "Fixed Disk /mnt/x L,
    // ext4".
    BoundedPrintf(text, size, "%s %s %s, %s", kind, m.mountPoint.c_str(), m.label.c_str(), t.c_str());
    return true;
}

}  // namespace orva
