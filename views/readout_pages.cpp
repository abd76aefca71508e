/*
 * Builds, refreshes and handles presses for four workspace pages that read out the pointer's place
 * and values in the active display cell: coordinates, values, channel buttons and view mode. Each
 * Build function puts its widgets into fixed slot indices, and the refresh functions and handlers
 * find them again through PageSlot with the same indices, so the slot constants and the build code
 * must agree. All pages read the workspace's readout cache (ws->readouts). The active cell's axis
 * rounding modes are shared: the coordinates page's R/I button writes them, and the value page's
 * position text follows them.
 */
#include "views/readout_pages.h"

#include <cfloat>
#include <cmath>

#include "app/field_readers.h"
#include "app/graphics_window.h"
#include "app/ui_elements.h"
#include "common/number_text.h"
#include "framework/device_view.h"
#include "framework/port.h"
#include "toolkit/font.h"
#include "toolkit/widget.h"
#include "views/display_cell.h"
#include "views/workspace.h"
#include "views/workspace_pages.h"
#include "app/page_rows.h"

namespace orva {

namespace {

constexpr uint32_t kCaptionColour = 0x46D7070;
constexpr uint32_t kFieldColour = 0x4000000;
constexpr uint32_t kChannelColour = 0x40F0B58;
// The value page's window is black: its texts are drawn light so that they can be read.
constexpr uint32_t kLightText = 0x4707070;

// Formats into a 64-byte buffer and keeps only the count FormatDoubleDigits returns. A count of
// zero or less gives an empty string, which ChannelValuesText then shows as "*".
std::string Digits(int digits, int decimals, double value) {
    // A chart's value where it has no sample: read as missing, as the value fields read it.
    if (IsNoReadout(value)) return "*";
    char text[64] = "";
    const int n = FormatDoubleDigits(digits, decimals, value, text);
    return n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
}

bool Unset(double value) { return IsNoReadout(value); }

// The page's workspace and its active cell.
WorkspaceComponent* WorkspaceOf(uintptr_t data) { return WorkspaceOfElement(reinterpret_cast<UIElement*>(data)); }

// Index 0 is the main value, and indexes 1 and 2 are channelValues[0] and [1]. This is the same
// order as r.exact[k], so values and exact texts stay paired.
double Value(const WorkspaceReadouts& r, int k) { return k == 0 ? r.value : r.channelValues[k - 1]; }

void Values(const WorkspaceReadouts& r, double out[3]) {
    for (int k = 0; k < 3; ++k) out[k] = Value(r, k);
}

// Casts the record's total and offset for ShownChannelCount. For example, count 5 with offset 2
// gives 3.
uint32_t Shown(const WorkspaceReadouts& r) {
    return ShownChannelCount(static_cast<uint32_t>(r.channelCount), static_cast<uint32_t>(r.channelOffset));
}

// The X and Y of the readout cache rounded by the modes (2 for both without them).
void RoundedCursor(WorkspaceComponent* ws, double out[2]) {
    // With no axis record, both axes use kAxisReal, so the cached coordinate is shown unrounded.
    const int32_t* modes = ActiveAxisModes(ws);
    for (int a = 0; a < 2; ++a)
        out[a] = RoundCoordinate(modes != nullptr ? modes[a] : kAxisReal, ws->readouts.coords[a],
                                 ws->readouts.pixelCells != 0);
}

}  // namespace

// ---- Shared operations ---------------------------------------------------------------------------

double RoundCoordinate(int32_t mode, double value, bool pixelCells) {
    // A coordinate just beyond the first pixel rounds to nought, not to "-0". A chart's
    // value that is not there stays the mark it is.
    if (IsNoReadout(value)) return value;
    // Worked cases: mode 0 gives ceil(2.3) = 3, and over pixel cells floor(2.3) + 1 = 3. On an
    // edge at 2.0, mode 0 gives ceil = 2 but pixel cells give 3. Mode 1 gives -2.7 → -2 and 2.7 →
    // 2. Adding 0.0 turns ceil(-0.3) = -0 into 0.
    switch (mode) {
        case 0:
            return (pixelCells ? std::floor(value) + 1.0 : std::ceil(value)) + 0.0;
        case 1:
            return (value <= 0.0 ? std::ceil(value) : std::floor(value)) + 0.0;
        default:
            return value + 0.0;
    }
}

// Returns a pointer into the active cell's own axisRounding, so writes through it change that
// cell's modes directly. It is null when there is no workspace, no active cell, or the cell has no
// graphics window.
int32_t* ActiveAxisModes(WorkspaceComponent* ws) {
    DisplayComponent* cell = ws != nullptr ? ws->activeCell : nullptr;
    if (cell == nullptr || cell->Graphics() == nullptr) return nullptr;
    return cell->axisRounding;
}

// With total 5, first 2 gives 3. First 7 is not below 5, so the result is the whole total 5, not
// zero.
uint32_t ShownChannelCount(uint32_t total, uint32_t first) { return first < total ? total - first : total; }

// Always writes the first value, even when shown is 0. Only indexes 0 to 2 are read, so a shown
// count above 3 acts as 3. An unset value, or one whose text comes out empty, becomes "*".
std::string ChannelValuesText(const double values[3], uint32_t shown, bool live, const char (*exact)[24]) {
    auto one = [&](int k) {
        const double v = values[k];
        std::string s = Unset(v) ? std::string() : ChannelValueText(v, exact != nullptr ? exact[k] : nullptr);
        return s.empty() ? std::string("*") : s;
    };
    std::string text = one(0);
    if (shown > 1) {
        text += "  ";
        // In the live form with exactly two channels and the second unset, the two blanks stay but
        // the "*" is left out. The value page passes live as false, so it shows the "*".
        if (!(live && shown == 2 && Unset(values[1]))) text += one(1);
    }
    if (shown > 2) text += "  " + one(2);
    return text;
}

// Non-empty exact text replaces the digits. Otherwise the value gets 10 digits and 3 decimals.
std::string ChannelValueText(double value, const char* exact) {
    if (Unset(value)) return std::string();
    return exact != nullptr && exact[0] != '\0' ? std::string(exact) : Digits(10, 3, value);
}

// Uses the coordinate digit count from ws->constants[0]. It returns before writing anything when
// there is no axis record, and it skips missing fields, so those fields keep their earlier text.
void FormatCursorXY(WorkspaceComponent* ws, UIElement* page) {
    if (ws == nullptr || page == nullptr || ws->activeCell == nullptr) return;
    const int32_t* modes = ActiveAxisModes(ws);
    if (modes == nullptr) return;
    const int digits = ws->constants[0];
    const uint32_t fields[2] = {kCoordX, kCoordY};
    for (int a = 0; a < 2; ++a) {
        gElement* f = PageSlot(page, fields[a]);
        if (f == nullptr) continue;
        const double at = RoundCoordinate(modes[a], ws->readouts.coords[a], ws->readouts.pixelCells != 0);
        PageSetText(f, Digits(digits, 2, at).c_str());
    }
}

// Unlike FormatCursorXY, this needs no active cell. RoundedCursor falls back to kAxisReal, and the
// digit count comes from ws->constants[1].
void FormatCursorPosition(WorkspaceComponent* ws, gElement* field) {
    if (ws == nullptr || field == nullptr) return;
    double xy[2];
    RoundedCursor(ws, xy);
    const int digits = ws->constants[1];
    const std::string text = Digits(digits, 2, xy[0]) + "  " + Digits(digits, 2, xy[1]);
    PageSetText(field, text.c_str());
}

void SetChannelButtons(UIElement* page, const WorkspaceReadouts* r, uint32_t count) {
    if (page == nullptr || r == nullptr) return;
    // A non-zero count overrides the record's shown count.
    const uint32_t n = count != 0 ? count : Shown(*r);
    gElement* buttons[3] = {PageSlot(page, 0), PageSlot(page, 1), PageSlot(page, 2)};
    // Buttons "1" and "2" both need two channels, so a single channel shows no buttons at all.
    SetWidgetShown(buttons[0], n >= 2);
    SetWidgetShown(buttons[1], n >= 2);
    SetWidgetShown(buttons[2], n >= 3);
    // The marker appears only when more channels are shown than the three buttons cover.
    SetWidgetShown(PageSlot(page, kChannelMarker), n >= 4);
    // Subtracting in int64 keeps a selected channel below the offset negative instead of wrapping.
    // For example, selected 4 with offset 3 presses button index 1 ("2"). Outside 0 to 2, the
    // radio group is left as it is.
    const int64_t at = static_cast<int64_t>(r->selectedChannel) - static_cast<int64_t>(r->channelOffset);
    if (at >= 0 && at < 3 && buttons[at] != nullptr) {
        buttons[at]->value = 1;
        UpdateRadioGroup(buttons, 3, buttons[at]);
    }
}

// Hides the value and caption of rows 2 and 3 in pairs. The count is returned so the caller fills
// only the rows that are shown.
uint32_t ShowViewModeChannels(UIElement* page, const WorkspaceReadouts& r) {
    const uint32_t n = Shown(r);
    SetWidgetShown(PageSlot(page, kViewModeValue2), n >= 2);
    SetWidgetShown(PageSlot(page, kViewModeCaption2), n >= 2);
    SetWidgetShown(PageSlot(page, kViewModeValue3), n >= 3);
    SetWidgetShown(PageSlot(page, kViewModeCaption3), n >= 3);
    return n;
}

// Opens the page with false as the last argument and returns when there is no toggle slot. The
// fast state comes from the port's first device's request.workMode when both exist, and from
// cell->fastMode otherwise.
void RefreshViewModePage(WorkspaceComponent* ws) {
    UIElement* page = WorkspaceOpenPage(ws, kWsPageViewMode, false);
    gElement* toggle = PageSlot(page, kViewModeToggle);
    if (toggle == nullptr) return;
    DisplayComponent* cell = ws->activeCell;
    bool fast = false;
    if (cell != nullptr) {
        OutPort* port = cell->port;
        fast = port != nullptr && port->firstDevice != nullptr ? port->firstDevice->request.workMode != 0
                                                                : cell->fastMode != 0;
    }
    PageSetTextChanged(toggle, fast ? "Fast mode" : "Work mode");
    SetWidgetValue(toggle, fast);
    RepaintFieldNow(toggle);
}

// ---- The coordinates page ---------------------------------------------------------------------------

void BuildCoordinatesPage(UIElement* element, gElement** s) {
    if (element == nullptr || s == nullptr) return;
    element->name = "Coordinates";
    PageWidgets b(element);
    // Each row takes four consecutive slots starting at its caption: caption, field, left arrow,
    // right arrow. For example, kCoordXCaption 2 puts the X field at 3, which is kCoordX, and the
    // Y field at 7.
    auto row = [&](uint32_t caption, const char* label) {
        b.Row();
        s[caption] = b.Add(47, 20.0f, kPageRow, label, nullptr, kCaptionColour);
        s[caption + 1] = b.Field(94.0f, kPageRow, "0");
        if (s[caption + 1] != nullptr) s[caption + 1]->color1 = s[caption + 1]->color1Saved = kFieldColour;
        s[caption + 2] = b.Glyph(40, 10.0f, kPageRow, kGlyphArrowLeft);
        s[caption + 3] = b.Glyph(40, 10.0f, kPageRow, kGlyphArrowRight);
    };
    row(kCoordZCaption, "Z:");
    row(kCoordYCaption, "Y:");
    row(kCoordXCaption, "X:");
    b.Row();
    s[kCoordRound] = b.Add(47, 20.0f, kPageRow, "R/I", &CoordinatesRoundPress, kCaptionColour);
    s[kCoordTitle] = b.Add(47, 116.0f, kPageRow, "Data coord", nullptr, kCaptionColour);
}

void CoordinatesPageRefresh(UIPage*, UIElement* e, int32_t) {
    WorkspaceComponent* ws = WorkspaceOfElement(e);
    if (ws == nullptr || PageSlot(e, kCoordRound) == nullptr) return;
    const int32_t* modes = ActiveAxisModes(ws);
    // The R/I button reads pressed only when at least one axis has mode 0. Modes {1, 2} read as
    // not pressed.
    const bool real = modes == nullptr || (modes[0] != 0 && modes[1] != 0);
    SetWidgetValue(PageSlot(e, kCoordRound), !real);
    // Each refresh sets the X and Y captions on, sets the Z caption off and hides the Z field.
    SetWidgetValue(PageSlot(e, kCoordXCaption), true);
    SetWidgetValue(PageSlot(e, kCoordYCaption), true);
    SetWidgetValue(PageSlot(e, kCoordZCaption), false);
    SetWidgetShown(PageSlot(e, kCoordZ), false);
    MarkPageRepaint(e);
    FormatCursorXY(ws, e);
}

void CoordinatesRoundPress(gElement* button, uintptr_t data) {
    UIElement* e = LivePageElement(data);
    WorkspaceComponent* ws = WorkspaceOf(data);
    if (e == nullptr || ws == nullptr || button == nullptr) return;
    int32_t* modes = ActiveAxisModes(ws);
    if (modes == nullptr) return;
    // Pressed sets both axes to mode 0 (ceiling), and released sets both to kAxisReal. Either way
    // it overwrites any mode 1 that was there.
    modes[0] = modes[1] = button->value != 0 ? 0 : kAxisReal;
    FormatCursorXY(ws, e);
    RepaintFieldNow(PageSlot(e, kCoordX));
    RepaintFieldNow(PageSlot(e, kCoordY));
    // The value page's position follows the same modes.
    if (UIElement* value = WorkspaceOpenPage(ws, kWsPageValue)) {
        FormatCursorPosition(ws, PageSlot(value, kValuePosition));
        RepaintFieldNow(PageSlot(value, kValuePosition));
    }
}

// ---- The value readout page ---------------------------------------------------------------------------

void BuildValuePage(UIElement* element, gElement** s) {
    if (element == nullptr || s == nullptr) return;
    element->name = "Values";
    PageWidgets b(element);
    s[kValueCCaption] = b.Add(4, 16.0f, 14.0f, "C:");
    s[kValuePosition] = b.Display(90.0f, 14.0f, "0  0");
    b.Row();
    s[kValueVCaption] = b.Add(4, 16.0f, 14.0f, "V:");
    s[kValueValues] = b.Display(182.0f, 14.0f, "0");
    for (uint32_t slot : {kValueCCaption, kValuePosition, kValueVCaption, kValueValues})
        if (s[slot] != nullptr) s[slot]->textColor = kLightText;
}

void ValuePageRefresh(UIPage*, UIElement* e, int32_t) {
    WorkspaceComponent* ws = WorkspaceOfElement(e);
    if (ws == nullptr || PageSlot(e, kValueValues) == nullptr) return;
    const WorkspaceReadouts& r = ws->readouts;
    // Without an active cell, the values text is cleared. The position is still formatted from the
    // cache, unrounded.
    if (ws->activeCell == nullptr) {
        PageSetText(PageSlot(e, kValueValues), "");
    } else {
        double values[3];
        Values(r, values);
        const uint32_t n = Shown(r);
        // Passes live as false, so with two channels an unset second value still shows "*".
        PageSetText(PageSlot(e, kValueValues), ChannelValuesText(values, n > 3 ? 3 : n, false, r.exact).c_str());
    }
    FormatCursorPosition(ws, PageSlot(e, kValuePosition));
    MarkPageRepaint(e);
}

// ---- The channel buttons ---------------------------------------------------------------------------------

void BuildChannelsPage(UIElement* element, gElement** s) {
    if (element == nullptr || s == nullptr) return;
    element->name = "Channels";
    PageWidgets b(element);
    // The page stands in the top-right corner, where a row is laid out from the right: the
    // marker and the buttons are made last to first, so that they read 1, 2, 3.
    s[kChannelMarker] = b.Add(37, 8.0f, 12.0f, "");
    const char* labels[3] = {"1", "2", "3"};
    // Whatever the order they are created in, slots 0 to 2 hold buttons "1" to "3". This is what
    // PageSlot(page, k) relies on in the refresh and the press handler.
    for (int i = 2; i >= 0; --i) s[i] = b.Add(47, 14.0f, 12.0f, labels[i], &ChannelButtonPress, kChannelColour);
}

void ChannelsPageRefresh(UIPage*, UIElement* e, int32_t) {
    WorkspaceComponent* ws = WorkspaceOfElement(e);
    if (ws == nullptr || PageSlot(e, 0) == nullptr) return;
    // A count of 0 takes the shown count from the readout record.
    SetChannelButtons(e, &ws->readouts, 0);
    MarkPageRepaint(e);
}

void ChannelButtonPress(gElement* button, uintptr_t data) {
    UIElement* e = LivePageElement(data);
    WorkspaceComponent* ws = WorkspaceOf(data);
    if (e == nullptr || ws == nullptr || button == nullptr) return;
    gElement* buttons[3] = {PageSlot(e, 0), PageSlot(e, 1), PageSlot(e, 2)};
    int k = 0;
    while (k < 3 && buttons[k] != button) ++k;
    // A press from a widget that is not one of the three buttons is ignored.
    if (k == 3) return;
    DisplayComponent* cell = ws->activeCell;
    GraphicsWindow* gw = cell != nullptr ? cell->Graphics() : nullptr;
    WorkspaceReadouts& r = ws->readouts;
    if (gw != nullptr && cell->currentDevice != nullptr) {
        // DisplaySelectChannel takes a 1-based number, while selectedChannel is stored 0-based.
        // With offset 3, button "2" (k = 1) asks for channel 5 and stores 4. On success, the
        // channel cache is marked stale and the cell redraws its marks.
        if (DisplaySelectChannel(cell, r.channelOffset + k + 1)) {
            r.selectedChannel = r.channelOffset + k;
            r.channelsCached = 0;
            DisplayRequestRedraw(cell, kRedrawMark);
        }
        // The radio group is set from selectedChannel whether or not the selection succeeded. A
        // refused press therefore falls back to the button of the channel still selected.
        const int64_t at = static_cast<int64_t>(r.selectedChannel) - r.channelOffset;
        if (at >= 0 && at < 3 && buttons[at] != nullptr) {
            buttons[at]->value = 1;
            UpdateRadioGroupNow(buttons, 3, buttons[at]);
        }
        RepaintFieldNow(button);
        return;
    }
    // Without a graphics window or a current device, the press changes only the buttons, not any
    // channel.
    button->value = 1;
    UpdateRadioGroupNow(buttons, 3, button);
    RepaintFieldNow(button);
}

// ---- The view mode page -------------------------------------------------------------------------------------

void BuildViewModePage(UIElement* element, gElement** s) {
    if (element == nullptr || s == nullptr) return;
    element->name = "View mode";
    PageWidgets b(element);
    // The arrays list rows 3, 2, 1, so the row with caption "3:" is created first. The toggle gets
    // a final row of its own.
    const uint32_t captions[3] = {kViewModeCaption3, kViewModeCaption2, kViewModeCaption1};
    const uint32_t fields[3] = {kViewModeValue3, kViewModeValue2, kViewModeValue1};
    const char* labels[3] = {"3:", "2:", "1:"};
    for (int i = 0; i < 3; ++i) {
        b.Row();
        s[captions[i]] = b.Add(47, 20.0f, kPageRow, labels[i], nullptr, kCaptionColour);
        s[fields[i]] = b.Display(94.0f, kPageRow, "0");
    }
    b.Row();
    s[kViewModeToggle] = b.Add(47, 94.0f, kPageRow, "View mode", &ViewModePress, kCaptionColour);
}

void ViewModePageRefresh(UIPage*, UIElement* e, int32_t) {
    WorkspaceComponent* ws = WorkspaceOfElement(e);
    if (ws == nullptr || PageSlot(e, kViewModeToggle) == nullptr) return;
    // Sets the toggle's text and state first, then the channel rows below.
    RefreshViewModePage(ws);
    const WorkspaceReadouts& r = ws->readouts;
    const uint32_t n = ShowViewModeChannels(e, r);
    // Row 1 is always written from r.value. An unset value shows as empty text here, not "*".
    PageSetText(PageSlot(e, kViewModeValue1), ChannelValueText(r.value, r.exact[0]).c_str());
    // Rows 2 and 3 are written only when shown. When hidden, they keep their old text.
    if (n >= 2) PageSetText(PageSlot(e, kViewModeValue2), ChannelValueText(r.channelValues[0], r.exact[1]).c_str());
    if (n >= 3) PageSetText(PageSlot(e, kViewModeValue3), ChannelValueText(r.channelValues[1], r.exact[2]).c_str());
    SetWidgetValue(PageSlot(e, kViewModeCaption1), true);
    MarkPageRepaint(e);
}

void ViewModePress(gElement* button, uintptr_t data) {
    WorkspaceComponent* ws = WorkspaceOf(data);
    if (ws == nullptr || button == nullptr) return;
    DisplayComponent* cell = ws->activeCell;
    if (cell == nullptr || cell->View() == nullptr) return;
    // The toggle's value after the press is the mode asked for.
    const uint8_t want = button->value != 0 ? 1 : 0;
    OutPort* port = cell->port;
    bool fast;
    // With a port, the mode goes through PortSetFastMode and is read back from the first device's
    // request.workMode. If the device reports a different mode, the button shows that instead.
    if (port != nullptr) {
        PortSetFastMode(port, want);
        fast = port->firstDevice != nullptr ? port->firstDevice->request.workMode != 0 : want != 0;
    } else {
        cell->fastMode = want;
        fast = cell->fastMode != 0;
    }
    PageSetTextChanged(button, fast ? "Fast mode" : "Work mode");
    // Resets the toggle only when the mode in effect differs from the one asked for, so the button
    // matches the text above.
    if (fast != (want != 0)) SetWidgetValue(button, fast);
    RepaintFieldNow(button);
    // Marks are redrawn whichever mode is in effect.
    DisplayRequestRedraw(cell, kRedrawMark);
}

}  // namespace orva
