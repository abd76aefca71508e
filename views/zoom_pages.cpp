/*
 * Builds and runs two workspace pages: the lens page, with its on and values toggles and its zoom
 * and area fields, and the zoom bar, with its two factor fields, preset menus, lock, in, out,
 * reset, grid and background buttons. Lens callbacks resolve their page and workspace through
 * LensOf, work out an area and zoom whose on-screen size stays inside the screen limits, then
 * Apply stores them, rewrites the fields and moves the lens widget. Zoom bar callbacks resolve the
 * active cell's device through BarOf, zoom an image or a chart, have an image redraw its picture,
 * and rewrite the factor fields from what the device then reports. The menus are static and shared
 * by every workspace, and their choices go to whichever workspace last opened one, as recorded by
 * MenuWorkspace.
 */
#include "views/zoom_pages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/chart_device.h"
#include "app/chart_window.h"
#include "app/colour_dialog.h"
#include "app/cui.h"
#include "app/field_readers.h"
#include "app/image_device.h"
#include "app/ui_elements.h"
#include "common/global_buffer.h"
#include "common/number_text.h"
#include "platform/window_api.h"
#include "toolkit/font.h"
#include "toolkit/shortcuts.h"
#include "toolkit/widget.h"
#include "toolkit/window.h"
#include "views/display_cell.h"
#include "views/grid_page.h"
#include "views/source_page_parts.h"
#include "views/tool_menu.h"
#include "views/workspace.h"
#include "views/workspace_pages.h"
#include "app/page_rows.h"

namespace orva {

namespace {

// Height of one row of the page widgets, used for buttons, glyphs and captions alike.
constexpr float kRow = 15.0f;
constexpr uint32_t kMenuColour = 0x4676A6A;
constexpr uint32_t kLensKey = 76;             // "L"
constexpr uint32_t kLensValuesKey = 0x30004C; // Alt+L
// Menu id of the background menu's "Select Color..." entry; ChooseColour turns it into index -1,
// which opens the dialog.
constexpr uint32_t kDialogId = 0xFFFF;

// The three preset tables line up by index. Each id is its index plus one, because the choose
// callbacks subtract one to get the index back.
const char* const kPresetLabels[kZoomPresetCount] = {"400%", "300%", "200%", "100%", "50%", "25%", "10%", "5%"};
const uint32_t kPresetIds[kZoomPresetCount] = {1, 2, 3, 4, 5, 6, 7, 8};
constexpr double kPresetPercent[kZoomPresetCount] = {400, 300, 200, 100, 50, 25, 10, 5};

// Null when there is no workspace or no active cell, or when AsDisplayCell rejects the cell.
DisplayComponent* ActiveCell(WorkspaceComponent* ws) {
    return ws != nullptr ? AsDisplayCell(ws->activeCell) : nullptr;
}

// ---- The lens ---------------------------------------------------------------------------------

bool Fits(uint32_t area, float zoom) {
    // Both ends are inclusive. For example, an area of 50 at zoom 6 gives a screen size of 300,
    // which is accepted.
    const double screen = static_cast<double>(area) * static_cast<double>(zoom);
    return screen >= kLensScreenMin && screen <= kLensScreenMax;
}

// The area for a new zoom: made smaller when the lens would grow beyond 1000 pixels,
// larger when it would shrink below 70, within the maximum.
uint32_t FitArea(uint32_t area, float zoom, uint32_t maximum) {
    // Worked example for growth, with a screen maximum of 1000: area 200 at zoom 6 gives 1200, so
    // a = 166, and (166-1)&~1 = 164, which shows 984 pixels. Taking one off before clearing the
    // low bit keeps the area even and inside the limit.
    const double z = zoom;
    if (static_cast<double>(area) * z > kLensScreenMax) {
        int64_t a = static_cast<int64_t>(kLensScreenMax / z);
        if (a < 2) a = 2;
        a = (a - 1) & ~int64_t{1};
        return static_cast<uint32_t>(std::min<int64_t>(a, maximum));
    }
    if (static_cast<double>(area) * z < kLensScreenMin) {
        // Worked example for shrinkage, with a minimum of 70: area 100 at zoom 0.5 shows only 50,
        // so a = ceil(140) = 140, and (141)&~1 = 140, which shows exactly 70. If the maximum then
        // clips a, the result can still be too small, and Apply refuses it through Fits.
        int64_t a = static_cast<int64_t>(std::ceil(kLensScreenMin / z));
        a = (a + 1) & ~int64_t{1};
        return static_cast<uint32_t>(std::min<int64_t>(a, maximum));
    }
    return area;
}

void ShowLensFields(const WorkspaceComponent* ws, UIElement* e, bool repaint) {
    if (ws == nullptr || e == nullptr) return;
    const Lens& lens = ws->lens;
    char text[40];
    // The result is terminated by hand at the returned length; a negative length leaves an empty
    // string.
    const int n = FormatDoubleDigits(7, 2, lens.zoom, text);
    text[n > 0 ? n : 0] = '\0';
    PageSetText(PageSlot(e, kLensPageZoom), text);
    std::snprintf(text, sizeof text, "%u", lens.size);
    PageSetText(PageSlot(e, kLensPageArea), text);
    // The screen size is the area times the zoom, rounded. For example, 50 at zoom 6.0 shows
    // "300".
    const double screen = std::round(static_cast<double>(lens.size) * static_cast<double>(lens.zoom));
    std::snprintf(text, sizeof text, "%u", static_cast<uint32_t>(screen));
    PageSetText(PageSlot(e, kLensPageScreen), text);
    // Callbacks pass true so that the three fields show the new values at once. The page refresh
    // passes false and only marks the page.
    if (repaint) {
        for (uint32_t s : {kLensPageZoom, kLensPageArea, kLensPageScreen}) RepaintFieldNow(PageSlot(e, s));
    }
}

// The lens widget at its new size, at the right edge of the workspace's window.
void PlaceLens(WorkspaceComponent* ws) {
    // Nothing is done while the component UI is down, or when the window or the lens widget is
    // gone.
    if (ws == nullptr || !ComponentUiUp()) return;
    gWindow* w = gWinValidate(ws->window);
    gElement* lens = ws->lens.widget;
    if (w == nullptr || lens == nullptr || !gWgtIsLive(lens)) return;
    float x = 0.0f, extent[2] = {0.0f, 0.0f};
    // The lens must end left of the client width less the right margin, margins[2]. LensPixelSize
    // fills in the widget's x and its pixel extent.
    LensPixelSize(ws, &x, extent, static_cast<float>(w->clientWidth) - ws->margins[2]);
    lens->width = lens->cellWidth = extent[0];
    // When values are shown, the widget grows by one text line plus one pixel below the magnified
    // pixels.
    lens->height = lens->cellHeight = extent[1] + (ws->lens.showValues != 0 ? ws->lens.textHeight + 1.0f : 0.0f);
    lens->x = lens->placedX = lens->homeX = x;
    // The whole window is painted, because the lens samples the frame the cells draw.
    if (lens->shown != 0) PaintWindowNow(w, true);
}

// Stores a lens change and shows it; a change outside 70..1000 screen pixels is refused.
bool Apply(WorkspaceComponent* ws, UIElement* e, uint32_t area, float zoom) {
    // A refused change stores nothing, and the caller then rewrites the fields from the stored
    // lens.
    if (ws == nullptr || !Fits(area, zoom)) return false;
    // The size is stored before the zoom, and both are stored before the fields and the placement,
    // which read them back from ws->lens.
    LensSetSize(&ws->lens, area);
    ws->lens.zoom = zoom;
    ShowLensFields(ws, e, true);
    PlaceLens(ws);
    return true;
}

struct LensContext {
    UIElement* e = nullptr;
    WorkspaceComponent* ws = nullptr;
};
LensContext LensOf(uintptr_t data) {
    LensContext c;
    // Either member can be null: the element when data names no live lens page, and the workspace
    // when the element has none.
    c.e = LivePageElement(data, kLensPageSlotCount);
    c.ws = WorkspaceOfElement(c.e);
    return c;
}

void RepaintWorkspace(WorkspaceComponent* ws) {
    if (ws == nullptr) return;
    if (gWindow* w = gWinValidate(ws->window)) PaintWindowNow(w, true);
}

// ---- The zoom bar -----------------------------------------------------------------------------

OutputDevice* DeviceOf(WorkspaceComponent* ws) {
    DisplayComponent* cell = ActiveCell(ws);
    // Null when there is no active cell or its device is not an OutputDevice.
    return cell != nullptr ? dynamic_cast<OutputDevice*>(cell->Device()) : nullptr;
}

bool Locked(OutputDevice* device) {
    auto* image = dynamic_cast<Image2DDevice*>(device);
    // Only image devices carry a zoom lock, so a chart always counts as unlocked.
    return image != nullptr && image->view.zoom.lock != 0;
}

// A new zoom of an image device: its picture is pulled and drawn again.
void Redeliver(OutputDevice* device) {
    // A chart gets no redelivery here.
    if (dynamic_cast<Image2DDevice*>(device) != nullptr) device->OnEvent(kDeviceEventShapes, kDeviceLevelRepaint);
}

// The bar's zoom of an axis: a picture keeps the point nearest the view's centre in view
// (the pointer is on the bar, not over the view).
bool ZoomFromBar(OutputDevice* device, bool axisX, double factor) {
    // The lock state goes with the zoom, so a locked image can apply the factor as its lock
    // requires.
    if (auto* image = dynamic_cast<Image2DDevice*>(device)) return image->SetZoomAboutView(axisX, factor, Locked(device));
    return device->SetZoom(axisX, factor, Locked(device));
}

struct BarContext {
    UIElement* e = nullptr;
    WorkspaceComponent* ws = nullptr;
    OutputDevice* device = nullptr;
};
BarContext BarOf(uintptr_t data) {
    BarContext c;
    // The device is that of the workspace's active cell at the moment of the event, not of the
    // cell shown when the bar was built.
    c.e = LivePageElement(data, kZoomBarSlotCount);
    c.ws = WorkspaceOfElement(c.e);
    c.device = DeviceOf(c.ws);
    return c;
}

void ShowFactor(gElement* field, WorkspaceComponent* ws, int32_t selector) {
    double f = 0.0;
    // When the device cannot report this factor, the field keeps its current text. For example, on
    // a chart the first field is never rewritten.
    if (field == nullptr || !ZoomBarFactor(ws, selector, &f)) return;
    char text[32];
    ZoomPercentText(f, text);
    PageSetText(field, text);
}

void ShowFactors(WorkspaceComponent* ws, UIElement* e, bool repaintFields) {
    ShowFactor(PageSlot(e, kZoomFirstField), ws, 1);
    ShowFactor(PageSlot(e, kZoomSecondField), ws, 0);
    // A chart tells its x zoom as a ratio of pixels to samples as well; any other view
    // shows the field's own text, not the ratio of a chart shown before.
    auto* chart = dynamic_cast<Chart1DDevice*>(DeviceOf(ws));
    // This default is what any view other than a chart shows in the ratio display.
    char text[18] = "1:1";
    if (ChartWindow* window = chart != nullptr ? chart->Chart() : nullptr) window->ZoomText(text, sizeof text);
    PageSetText(PageSlot(e, kZoomOneToOne), text);
    // Only the two factor fields are painted at once; the ratio display waits for the page's next
    // paint.
    if (repaintFields) {
        RepaintFieldNow(PageSlot(e, kZoomFirstField));
        RepaintFieldNow(PageSlot(e, kZoomSecondField));
    }
}

ToolMenu* PresetMenus() {
    // Index 1 holds the first factor's presets and index 0 the second's, as ZoomPresetMenu
    // chooses.
    static ToolMenu menus[2];
    return menus;
}

// The workspace whose bar opened a menu last.
WorkspaceComponent*& MenuWorkspace() {
    static WorkspaceComponent* ws = nullptr;
    return ws;
}

// Preset ids start at 1, so subtracting one gives the preset index. Selector 0 is the second
// factor.
uint8_t ChooseSecond(void*, uint32_t id) {
    ZoomPresetChoose(MenuWorkspace(), 0, static_cast<int32_t>(id) - 1);
    return 1;
}
uint8_t ChooseFirst(void*, uint32_t id) {
    ZoomPresetChoose(MenuWorkspace(), 1, static_cast<int32_t>(id) - 1);
    return 1;
}
uint8_t ChooseColour(void*, uint32_t id) {
    // The dialog entry becomes index -1; every other id is a colour list position plus one.
    ZoomBackgroundChoose(MenuWorkspace(), id == kDialogId ? -1 : static_cast<int32_t>(id) - 1);
    return 1;
}

// Both preset menus are freed together; BuildZoomBar hangs this on the second menu's button only.
void FreePresetMenus(uintptr_t) {
    ToolMenuFree(&PresetMenus()[0]);
    ToolMenuFree(&PresetMenus()[1]);
}
void FreeGridMenu(uintptr_t) { GridMenuFree(); }
void FreeBackgroundMenu(uintptr_t) { ToolMenuFree(ZoomBackgroundMenu()); }

// The background colours the view offers: its graphics window's colour list.
GraphicsWindow* ViewWindow(WorkspaceComponent* ws) {
    DisplayComponent* cell = ActiveCell(ws);
    return cell != nullptr ? cell->Graphics() : nullptr;
}

int32_t& ChosenColour() {
    // Starts at -1 before any colour is chosen; ZoomBackgroundChoose records each applied index
    // here.
    static int32_t index = -1;
    return index;
}

}  // namespace

// ---- The lens page ----------------------------------------------------------------------------

uint32_t LensAreaMaximum(const WorkspaceComponent* ws) {
    // By default the limit is kLensAreaLimit. Only a zoom below 1 with a live group window bounds
    // the area further by the room inside that window.
    uint32_t maximum = kLensAreaLimit;
    const WindowGroup* g = ws != nullptr ? ws->group : nullptr;
    if (ws != nullptr && ws->lens.zoom < 1.0f && g != nullptr && IsWindowGroup(g) && g->windows[0] != nullptr) {
        const gWindow* w = g->windows[0];
        // The room is the client size less the matching margin, in each direction, and the smaller
        // of the two counts.
        const int64_t across = int64_t{w->clientWidth} - std::lround(ws->margins[0]) - 1;
        const int64_t down = int64_t{w->clientHeight} - std::lround(ws->margins[1]) + 1;
        int64_t room = std::min<int64_t>({across, down, kLensAreaLimit});
        // A room too small for a lens falls back to the minimum area.
        if (room < 11) room = kLensAreaMin;
        maximum = static_cast<uint32_t>(room);
    }
    // The area is even: an odd room leaves its last pixel.
    return std::min(maximum, kLensMaxSize) & ~1u;
}

void BuildLensPage(UIElement* element, gElement** s) {
    if (element == nullptr || s == nullptr) return;
    // The UI font is selected first, so the widgets are laid out in the window's font.
    if (element->window != nullptr) gWgtSelect(element->window, GetUIFont(element->window));
    PageWidgets b(element);
    s[kLensPageOn] = b.Add(47, 33.0f, kRow, "Lens", &LensOnPress);
    s[kLensPageValues] = b.Glyph(47, 14.0f, 13.0f, kGlyphTwoState, &LensValuesPress);
    b.Caption("Zoom:", kRow);
    // "6.0" and the "50" values below are what the fields show until the first refresh writes the
    // stored lens values.
    s[kLensPageZoom] = b.Field(30.0f, 17.0f, "6.0", &LensZoomChanged);
    b.Glyph(37, 13.0f, kRow, kGlyphReset, &LensZoomReset);
    b.Glyph(40, 13.0f, kRow, kGlyphArrowLeft, &LensZoomDown);
    b.Glyph(40, 13.0f, kRow, kGlyphArrowRight, &LensZoomUp);
    b.Row();
    b.Caption("Area of viewing:", kRow);
    s[kLensPageScreen] = b.Display(30.0f, 17.0f, "50");
    s[kLensPageArea] = b.Field(30.0f, 17.0f, "50", &LensAreaChanged);
    b.Glyph(37, 13.0f, kRow, kGlyphReset, &LensAreaReset);
    b.Glyph(40, 13.0f, kRow, kGlyphArrowLeft, &LensAreaDown);
    b.Glyph(40, 13.0f, kRow, kGlyphArrowRight, &LensAreaUp);
    // Each accelerator is added only when its toggle was built.
    if (s[kLensPageOn] != nullptr) gAccelAddWidget(s[kLensPageOn], kLensKey, kAccelPress, false, 0);
    if (s[kLensPageValues] != nullptr) gAccelAddWidget(s[kLensPageValues], kLensValuesKey, kAccelPress, false, 0);
}

void LensPageRefresh(UIPage*, UIElement* e, int32_t) {
    PageAdoptWindowFont(e);
    WorkspaceComponent* ws = WorkspaceOfElement(e);
    // A page whose widgets were not built, with slot 0 empty, is left alone after adopting the
    // font.
    if (ws == nullptr || PageSlot(e, 0) == nullptr) return;
    SetWidgetValue(PageSlot(e, kLensPageOn), ws->lens.on != 0);
    SetWidgetValue(PageSlot(e, kLensPageValues), ws->lens.showValues != 0);
    // The fields are rewritten without painting; MarkPageRepaint lets the next paint show them.
    ShowLensFields(ws, e, false);
    MarkPageRepaint(e);
}

void RefreshLensPage(WorkspaceComponent* ws) {
    if (UIElement* e = WorkspaceOpenPage(ws, kWsPageLens)) LensPageRefresh(nullptr, e, 0);
}

void LensPageSetFromView(WorkspaceComponent* ws) {
    UIElement* e = WorkspaceOpenPage(ws, kWsPageLens);
    // Only a page whose window is on screen is updated, and only its on toggle.
    if (e == nullptr || !PageWindowVisible(e)) return;
    PageAdoptWindowFont(e);
    SetWidgetValue(PageSlot(e, kLensPageOn), ws->lens.on != 0);
    MarkPageRepaint(e);
}

// Unlike LensPageSetFromView, this updates the toggle whether or not the page's window is visible.
void LensPageSetFromCell(DisplayComponent* cell) {
    WorkspaceComponent* ws = cell != nullptr ? cell->workspace : nullptr;
    UIElement* e = WorkspaceOpenPage(ws, kWsPageLens);
    if (e == nullptr) return;
    SetWidgetValue(PageSlot(e, kLensPageOn), ws->lens.on != 0);
    MarkPageRepaint(e);
}

void LensOnPress(gElement* toggle, uintptr_t data) {
    LensContext c = LensOf(data);
    if (toggle == nullptr || c.ws == nullptr) return;
    LensSetOn(c.ws, toggle->value != 0);
    // The lens appears or vanishes in the view, so the whole workspace window is painted.
    RepaintWorkspace(c.ws);
}

void LensValuesPress(gElement* toggle, uintptr_t data) {
    LensContext c = LensOf(data);
    if (toggle == nullptr || c.ws == nullptr) return;
    const bool on = toggle->value != 0;
    // Showing values implies a lens, so a lens that is off is switched on and its toggle is set
    // and painted to match.
    if (on && c.ws->lens.on == 0) {
        LensSetOn(c.ws, true);
        if (gElement* lens = PageSlot(c.e, kLensPageOn)) {
            lens->value = 1;
            RepaintFieldNow(lens);
        }
    }
    LensShowValues(c.ws, on);
}

void LensZoomChanged(gElement* field, uintptr_t data) {
    LensContext c = LensOf(data);
    if (field == nullptr) return;
    if (c.ws == nullptr) {
        // A page that has lost its workspace shows the default zoom text again.
        PageSetText(field, "6");
        return;
    }
    double value = 0.0;
    // Unreadable, zero or negative input falls through to rewrite the fields from the stored lens,
    // which undoes the typed text.
    if (ReadFieldDouble(field, &value, false) && value > 0.0) {
        // The zoom is clamped to its range, and the area is refitted so that the on-screen size
        // stays inside the limits.
        const float zoom = static_cast<float>(std::clamp(value, double{kLensZoomMin}, double{kLensZoomMax}));
        if (Apply(c.ws, c.e, FitArea(c.ws->lens.size, zoom, LensAreaMaximum(c.ws)), zoom)) return;
    }
    ShowLensFields(c.ws, c.e, true);
}

void LensZoomReset(gElement*, uintptr_t data) {
    LensContext c = LensOf(data);
    // Nothing happens when the zoom is already the default.
    if (c.ws == nullptr || c.ws->lens.zoom == kLensDefaultZoom) return;
    Apply(c.ws, c.e, FitArea(c.ws->lens.size, kLensDefaultZoom, LensAreaMaximum(c.ws)), kLensDefaultZoom);
}

void LensZoomUp(gElement*, uintptr_t data) {
    LensContext c = LensOf(data);
    if (c.ws == nullptr) return;
    const Lens& lens = c.ws->lens;
    if (lens.zoom >= kLensZoomMax) return;
    // The stepped zoom is snapped, then capped at the maximum. The area is refitted only when the
    // larger zoom would push the lens past the screen maximum.
    float zoom = lens.zoom + kLensZoomStep;
    SnapFloatTo001(&zoom);
    zoom = std::min(zoom, kLensZoomMax);
    uint32_t area = lens.size;
    if (zoom > lens.zoom && static_cast<double>(area) * zoom > kLensScreenMax)
        area = FitArea(area, zoom, LensAreaMaximum(c.ws));
    Apply(c.ws, c.e, area, zoom);
}

void LensZoomDown(gElement*, uintptr_t data) {
    LensContext c = LensOf(data);
    if (c.ws == nullptr) return;
    const Lens& lens = c.ws->lens;
    if (lens.zoom <= kLensZoomMin) return;
    // The mirror of LensZoomUp: the area is refitted only when the smaller zoom would show fewer
    // pixels than the screen minimum.
    float zoom = lens.zoom - kLensZoomStep;
    SnapFloatTo001(&zoom);
    zoom = std::max(zoom, kLensZoomMin);
    uint32_t area = lens.size;
    if (static_cast<double>(area) * zoom < kLensScreenMin) area = FitArea(area, zoom, LensAreaMaximum(c.ws));
    Apply(c.ws, c.e, area, zoom);
}

void LensAreaChanged(gElement* field, uintptr_t data) {
    LensContext c = LensOf(data);
    if (field == nullptr || c.ws == nullptr) return;
    uint32_t value = 0;
    if (ReadFieldUInt(field, &value, false)) {
        // The area is made even, then clamped. For example, typing 77 gives 76, and anything below
        // the minimum gives the minimum.
        const uint32_t area = std::clamp(value & ~1u, kLensAreaMin, LensAreaMaximum(c.ws));
        if (Apply(c.ws, c.e, area, c.ws->lens.zoom)) return;
    }
    ShowLensFields(c.ws, c.e, true);
}

void LensAreaReset(gElement*, uintptr_t data) {
    LensContext c = LensOf(data);
    // Nothing happens when the area already has its reset value.
    if (c.ws == nullptr || c.ws->lens.size == kLensAreaReset) return;
    Apply(c.ws, c.e, kLensAreaReset, c.ws->lens.zoom);
}

void LensAreaUp(gElement*, uintptr_t data) {
    LensContext c = LensOf(data);
    if (c.ws == nullptr || c.ws->lens.size >= kLensAreaLimit) return;
    // The area steps to the next even value: 50 gives (53)&~1 = 52, and an odd 51 gives 54. A step
    // that would pass the screen maximum is dropped silently.
    const uint32_t area = std::min((c.ws->lens.size + 3) & ~1u, LensAreaMaximum(c.ws));
    if (static_cast<double>(area) * c.ws->lens.zoom <= kLensScreenMax) Apply(c.ws, c.e, area, c.ws->lens.zoom);
}

void LensAreaDown(gElement*, uintptr_t data) {
    LensContext c = LensOf(data);
    if (c.ws == nullptr || c.ws->lens.size <= kLensAreaMin) return;
    // The area steps down to the next lower even value: 50 gives (49)&~1 = 48, and never goes
    // below the minimum. A step under the screen minimum is dropped.
    const uint32_t area = std::max((c.ws->lens.size - 1) & ~1u, kLensAreaMin);
    if (static_cast<double>(area) * c.ws->lens.zoom >= kLensScreenMin) Apply(c.ws, c.e, area, c.ws->lens.zoom);
}

// ---- The zoom tool bar ------------------------------------------------------------------------

void ZoomPercentText(double factor, char text[32]) {
    const double p = 100.0 * factor;
    // Tiny percentages get twelve decimals with the trailing zeros cut off. For example, a factor
    // of 0.0005 gives p = 0.05, formatted "0.050000000000", which becomes "0.05%".
    if (p > 1e-12 && p < 0.1) {
        char buffer[23];
        int n = std::snprintf(buffer, sizeof buffer, "%.12f", p);
        // On truncation or error, the length is capped at the buffer's content so that the string
        // built from it stays inside the buffer.
        if (n < 0 || n >= static_cast<int>(sizeof buffer)) n = static_cast<int>(sizeof buffer) - 1;
        std::string s(buffer, static_cast<size_t>(n));
        if (s.find('.') != std::string::npos) {
            while (!s.empty() && s.back() == '0') s.pop_back();
            if (!s.empty() && s.back() == '.') s.pop_back();
        }
        std::snprintf(text, 32, "%s%%", s.c_str());
        return;
    }
    char number[40];
    const int n = FormatDoubleDigits(13, 3, p, number);
    // At most 30 characters are kept, so the '%' and the terminator fit in the 32-byte text.
    const size_t length = n > 0 ? std::min<size_t>(static_cast<size_t>(n), 30) : 0;
    std::memcpy(text, number, length);
    text[length] = '%';
    text[length + 1] = '\0';
}

int32_t ZoomPresetIndex(double factor) {
    const double p = 100.0 * factor;
    // Only whole percentages from 5 to 400 can match. For example, 0.5 gives 50, which is index 4,
    // while 33.3 gives -1.
    if (!(p >= 5.0 && p <= 400.0) || p != std::floor(p)) return -1;
    for (int32_t i = 0; i < kZoomPresetCount; ++i)
        if (kPresetPercent[i] == p) return i;
    return -1;
}

double ZoomPresetFactor(int32_t index) {
    // An index outside the table gives 0.0.
    return index >= 0 && index < kZoomPresetCount ? kPresetPercent[index] / 100.0 : 0.0;
}

bool ZoomBarFactor(WorkspaceComponent* ws, int32_t selector, double* factor) {
    OutputDevice* device = DeviceOf(ws);
    if (factor == nullptr || device == nullptr) return false;
    if (auto* image = dynamic_cast<Image2DDevice*>(device)) {
        *factor = selector == 1 ? image->view.zoom.x : image->view.zoom.y;
        return true;
    }
    // A chart shows its one zoom, the pixels per sample, as the second factor.
    auto* chart = dynamic_cast<Chart1DDevice*>(device);
    ChartWindow* window = chart != nullptr ? chart->Chart() : nullptr;
    // A chart has no first factor, so selector 1 fails there. The field keeps its text and its
    // preset menu is disabled.
    if (window == nullptr || selector == 1) return false;
    *factor = window->pixelsPerSample;
    return true;
}

void BuildZoomBar(UIElement* element, gElement** s) {
    if (element == nullptr || s == nullptr) return;
    if (element->window != nullptr) gWgtSelect(element->window, GetUIFont(element->window));
    PageWidgets b(element);
    s[kZoomSecondMenu] = b.Add(38, 13.0f, kRow, "", &ZoomPresetMenuOpen);
    // The second factor's menu and field come first in the row, before the first factor's.
    s[kZoomSecondField] = b.Field(64.0f, kRow, "100%", &ZoomFieldChanged);
    s[kZoomFirstMenu] = b.Add(38, 13.0f, kRow, "", &ZoomPresetMenuOpen);
    s[kZoomFirstField] = b.Field(64.0f, kRow, "100%", &ZoomFieldChanged);
    s[kZoomLock] = b.Add(47, 13.0f, kRow, "L", &ZoomLockPress);
    s[kZoomIn] = b.Add(37, 13.0f, kRow, "+", &ZoomInPress);
    s[kZoomOut] = b.Add(37, 13.0f, kRow, "-", &ZoomOutPress);
    s[kZoomOneToOne] = b.Display(69.0f, kRow, "1:1");
    if (s[kZoomOneToOne] != nullptr) s[kZoomOneToOne]->color2 = 0x40A0A0A;
    s[kZoomReset] = b.Glyph(37, 13.0f, kRow, kGlyphReset, &ZoomResetPress);
    s[kZoomGrid] = b.Add(38, 40.0f, kRow, "Grid", &ZoomGridMenuOpen);
    s[kZoomBackground] = b.Add(38, 40.0f, kRow, "BG", &ZoomBackgroundMenuOpen);
    // The menus go with their buttons.
    auto release = [](gElement* button, void (*free)(uintptr_t)) {
        // Each menu is freed with its button through releaseData; the grid and background menus
        // have their own hooks.
        if (button != nullptr) button->releaseData = free;
    };
    release(s[kZoomSecondMenu], &FreePresetMenus);
    release(s[kZoomGrid], &FreeGridMenu);
    release(s[kZoomBackground], &FreeBackgroundMenu);
}

void ZoomBarRefresh(UIPage*, UIElement* e, int32_t) {
    PageAdoptWindowFont(e);
    WorkspaceComponent* ws = WorkspaceOfElement(e);
    if (ws == nullptr || PageSlot(e, 0) == nullptr) return;
    ShowFactors(ws, e, false);
    // The lock toggle is updated only for an image; on other views it keeps its last state.
    if (auto* image = dynamic_cast<Image2DDevice*>(DeviceOf(ws)))
        SetWidgetValue(PageSlot(e, kZoomLock), image->view.zoom.lock != 0);
    MarkPageRepaint(e);
}

void UpdateZoomBarPage(WorkspaceComponent* ws, bool repaint) {
    UIElement* e = WorkspaceOpenPage(ws, kWsPageZoomBar);
    if (e == nullptr) return;
    PageAdoptWindowFont(e);
    auto shown = [&] {
        std::string texts;
        for (uint32_t slot : {kZoomFirstField, kZoomSecondField, kZoomOneToOne})
            if (const gElement* w = PageSlot(e, slot)) texts += w->text + '\n';
        return texts;
    };
    const std::string before = shown();
    ShowFactors(ws, e, false);
    // A visible page that asks for a repaint has its whole window painted at once, and no mark is
    // needed.
    if (repaint && PageWindowVisible(e)) {
        PaintWindowNow(e->window, true);
        return;
    }
    MarkPageRepaint(e);
    // A view that follows a new size of its window (a maximise, a manager's resize) zooms
    // while that window paints, after the bar was drawn: the paint ends by forgetting the
    // mark. The window is asked for one more paint, so that the fields show the zoom drawn.
    if (shown() != before && e->window != nullptr && e->window->hwnd != nullptr) pf::InvalidateRect(e->window->hwnd);
}

void RefreshZoomBar(WorkspaceComponent* ws, bool repaint) { UpdateZoomBarPage(ws, repaint); }

void ZoomFieldChanged(gElement* field, uintptr_t data) {
    BarContext c = BarOf(data);
    if (field == nullptr || c.e == nullptr) return;
    // Any field other than the first factor's counts as the second, selector 0.
    const int32_t selector = field == PageSlot(c.e, kZoomFirstField) ? 1 : 0;
    double value = 0.0;
    if (c.device != nullptr && ReadFieldDouble(field, &value, false) && value > 0.0) {
        // The percentage is rounded to one decimal. For example, 123.46 gives floor(1235.1)/10 =
        // 123.5, which is a factor of 1.235.
        const double rounded = std::floor(value * 10.0 + 0.5) / 10.0;
        if (ZoomFromBar(c.device, selector == 1, rounded / 100.0)) Redeliver(c.device);
    }
    // The fields are rewritten from the device even when the zoom was refused or the input was
    // bad, so they always show the zoom in force.
    ShowFactors(c.ws, c.e, true);
}

void ZoomLockPress(gElement* toggle, uintptr_t data) {
    BarContext c = BarOf(data);
    auto* image = dynamic_cast<Image2DDevice*>(c.device);
    if (toggle == nullptr || image == nullptr) return;
    // Only an image stores the lock; on a chart the press changes nothing.
    image->view.zoom.lock = toggle->value != 0 ? 1 : 0;
}

void ZoomInPress(gElement*, uintptr_t data) {
    BarContext c = BarOf(data);
    // Only chart devices react to the in and out buttons; on an image they do nothing.
    if (dynamic_cast<Chart1DDevice*>(c.device) != nullptr) c.device->SetZoom(true, -1.0, false);
}

void ZoomOutPress(gElement*, uintptr_t data) {
    BarContext c = BarOf(data);
    if (dynamic_cast<Chart1DDevice*>(c.device) != nullptr) c.device->SetZoom(true, -2.0, false);
}

void ZoomResetPress(gElement*, uintptr_t data) {
    BarContext c = BarOf(data);
    // The redelivery and the bar refresh happen only when the device reports that the reset
    // changed its zoom.
    if (c.device != nullptr && c.device->SetZoom2(0.0, 0.0)) {
        Redeliver(c.device);
        RefreshZoomBar(c.ws, true);
    }
}

ToolMenu* ZoomPresetMenu(int32_t selector) { return &PresetMenus()[selector == 1 ? 1 : 0]; }

void ZoomPresetMenuOpen(gElement* button, uintptr_t data) {
    BarContext c = BarOf(data);
    if (button == nullptr || c.e == nullptr) return;
    const int32_t selector = button == PageSlot(c.e, kZoomFirstMenu) ? 1 : 0;
    ToolMenu* m = ZoomPresetMenu(selector);
    // A press while this menu is already open does nothing.
    if (ToolMenuLive(m) && gMenuIsOpen(m->menu)) return;
    if (ToolMenuMake(m, button, kPresetLabels, kPresetIds, kZoomPresetCount, selector == 1 ? &ChooseFirst : &ChooseSecond,
                     kMenuColour) == nullptr)
        return;
    // Set after the menu exists, so the choose callbacks act on this workspace.
    MenuWorkspace() = c.ws;
    double factor = 0.0;
    const bool known = ZoomBarFactor(c.ws, selector, &factor);
    // The first factor has no presets on a chart or without a device.
    const bool usable = selector == 0 ? true : known;
    // The entry matching the current whole-percent factor is checked, and none is checked when
    // there is no match.
    const int32_t checked = known ? ZoomPresetIndex(factor) : -1;
    for (int32_t i = 0; i < kZoomPresetCount; ++i) {
        ToolMenuEnable(m, kPresetIds[i], usable);
        ToolMenuCheck(m, kPresetIds[i], i == checked);
    }
    ToolMenuPopup(m->menu, button, kMenuColour);
}

void ZoomPresetChoose(WorkspaceComponent* ws, int32_t selector, int32_t index) {
    OutputDevice* device = DeviceOf(ws);
    if (device == nullptr || index < 0 || index >= kZoomPresetCount) return;
    // The first factor exists only on images, so a chart ignores selector 1.
    if (selector == 1 && dynamic_cast<Image2DDevice*>(device) == nullptr) return;
    // The reference holds the device for the zoom and its redelivery, even if the view drops it
    // meanwhile.
    device->AddRef();
    const bool changed = ZoomFromBar(device, selector == 1, ZoomPresetFactor(index));
    if (changed) Redeliver(device);
    device->Release();
    if (!changed) return;
    // A first-factor change rewrites and paints the two fields only. A second-factor change
    // refreshes the whole bar, including the chart ratio.
    if (selector == 1) {
        UIElement* e = WorkspaceOpenPage(ws, kWsPageZoomBar);
        if (e != nullptr) ShowFactors(ws, e, true);
    } else {
        RefreshZoomBar(ws, true);
    }
}

void ZoomGridMenuOpen(gElement* button, uintptr_t data) {
    BarContext c = BarOf(data);
    if (c.e != nullptr) GridMenuOpen(c.ws, button);
}

ToolMenu* ZoomBackgroundMenu() {
    static ToolMenu menu;
    return &menu;
}

namespace {

// "Select Color...": the colour dialog over the workspace's window, offering the view's
// colours. The chosen colour is applied as a list entry is: it joins the list (with no
// name, so the menu shows it as "Color") when it is not there, and the menu checks it.
void RunBackgroundDialog(WorkspaceComponent* ws) {
    // Nothing happens without a view window that has a colour list.
    GraphicsWindow* gw = ViewWindow(ws);
    GraphicsColourList* list = gw != nullptr ? gw->GetDefaults() : nullptr;
    if (list == nullptr) return;
    std::vector<uint32_t> swatches;
    for (const GraphicsColour& c : list->entries) swatches.push_back(c.colour);
    // The dialog starts at the window's current colour, with the list's colours as its swatches.
    uint32_t colour = gw->colours;
    gWindow* owner = ws->group != nullptr ? gWinValidate(ws->group->windows[0]) : nullptr;
    if (!RunColourDialog(owner, &colour, swatches)) return;
    // The view may have gone while the dialog was up.
    gw = ViewWindow(ws);
    list = gw != nullptr ? gw->GetDefaults() : nullptr;
    if (list == nullptr) return;
    // Linear search for the chosen colour; the first matching entry wins.
    size_t index = 0;
    while (index < list->entries.size() && list->entries[index].colour != colour) ++index;
    if (index == list->entries.size()) list->entries.push_back(GraphicsColour{colour, nullptr});
    ZoomBackgroundChoose(ws, static_cast<int32_t>(index));
}

}  // namespace

BackgroundDialogFn& TheBackgroundDialog() {
    // A replaceable hook: callers may swap the function through the returned reference. A null
    // hook makes the dialog entry do nothing.
    static BackgroundDialogFn dialog = &RunBackgroundDialog;
    return dialog;
}

void ZoomBackgroundMenuOpen(gElement* button, uintptr_t data) {
    BarContext c = BarOf(data);
    if (button == nullptr || c.e == nullptr) return;
    ToolMenu* m = ZoomBackgroundMenu();
    // A press while the background menu is already open does nothing.
    if (ToolMenuLive(m) && gMenuIsOpen(m->menu)) return;
    GraphicsWindow* gw = ViewWindow(c.ws);
    GraphicsColourList* list = gw != nullptr ? gw->GetDefaults() : nullptr;
    // Refilled at each opening from the view's colours: one entry each, a separator, the
    // dialog.
    std::vector<const char*> labels;
    std::vector<uint32_t> ids;
    int32_t current = -1;
    // The colour rows are capped at kMenuMaxRows - 2 to leave room for the separator and the
    // dialog entry.
    const size_t count = list != nullptr ? std::min<size_t>(list->entries.size(), kMenuMaxRows - 2) : 0;
    for (size_t i = 0; i < count; ++i) {
        const GraphicsColour& colour = list->entries[i];
        labels.push_back(colour.name != nullptr && colour.name[0] != '\0' ? colour.name : "Color");
        ids.push_back(static_cast<uint32_t>(i + 1));
        // The first entry whose colour equals the window's current colour becomes the current one.
        if (colour.colour == gw->colours && current < 0) current = static_cast<int32_t>(i);
    }
    // Without colours there is no separator, and the menu holds only the dialog entry.
    if (count > 0) {
        labels.push_back(nullptr);
        ids.push_back(0);
    }
    labels.push_back("Select Color...");
    ids.push_back(kDialogId);
    // The old menu is freed before it is rebuilt, since its rows depend on this view's list.
    ToolMenuFree(m);
    if (ToolMenuMake(m, button, labels.data(), ids.data(), static_cast<int32_t>(labels.size()), &ChooseColour,
                     kMenuColour) == nullptr)
        return;
    MenuWorkspace() = c.ws;
    // Receives the colour rows' range and current + 1, the matched entry's id, or 0 when none
    // matched.
    if (count > 0) gMenuItemAt(m->menu, 0, static_cast<int32_t>(count) - 1, current + 1, true);
    ToolMenuPopup(m->menu, button, kMenuColour);
}

void ZoomBackgroundChoose(WorkspaceComponent* ws, int32_t index) {
    GraphicsWindow* gw = ViewWindow(ws);
    if (gw == nullptr) return;
    // A negative index runs the dialog hook instead of applying a colour.
    if (index < 0) {
        if (BackgroundDialogFn dialog = TheBackgroundDialog()) dialog(ws);
        return;
    }
    GraphicsColourList* list = gw->GetDefaults();
    // An index past the list is ignored, and nothing is recorded.
    if (list == nullptr || static_cast<size_t>(index) >= list->entries.size()) return;
    gw->SetColours(list->entries[static_cast<size_t>(index)].colour);
    ChosenColour() = index;
}

void ZoomBarMenusFree() {
    // Frees all four shared menus: both preset menus, the grid menu and the background menu.
    FreePresetMenus(0);
    GridMenuFree();
    ToolMenuFree(ZoomBackgroundMenu());
}

}  // namespace orva
