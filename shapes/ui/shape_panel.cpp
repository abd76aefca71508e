/*
 * Edits one target shape from a panel: its bound box, its offset apertures and one chosen anchor,
 * and it moves or rotates the shape, or all shapes of its container, by a stored step and angle. A
 * single process-wide DialogPages record is made on first use and holds one page, whose slot table
 * maps the panel's slot numbers to its widgets. Field handlers read the typed value, change the
 * shape through its own methods, then refresh the page from the shape, so rejected input falls
 * back to the shape's values. The panel keeps a reference on its target through
 * ShapePanelHoldTarget, which the dialog calls as the target changes. Steps, angle, scope and
 * orientation live in the shape globals and outlive the page; ResetEditShapePanel closes the
 * window, drops the reference and restores those globals.
 */
#include "shapes/ui/shape_panel.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "app/field_readers.h"
#include "app/panel_window.h"
#include "shapes/editing/handle_drags.h"
#include "shapes/editing/shape_rotation.h"
#include "shapes/shape_container.h"
#include "shapes/shape_globals.h"
#include "toolkit/font.h"
#include "toolkit/input.h"
#include "toolkit/layout.h"
#include "toolkit/number_field.h"
#include "toolkit/text_layout.h"
#include "toolkit/widget.h"
#include "toolkit/widget_props.h"
#include "toolkit/window.h"
#include "shapes/ui/shape_labels.h"

namespace orva {

namespace {

// Height of every label, field and button row on the page.
constexpr float kRowHeight = 17.0f;
constexpr float kFieldWidth = 44.0f;
constexpr float kLabelWidth = 24.0f;
constexpr float kSmallButton = 20.0f;
constexpr float kPanelWidth = 60.0f;
constexpr uint32_t kButtonColour = 0x46D7070u;
// Text limits copied into each field's textLimit; the anchor index field takes fewer characters
// than the coordinate fields.
constexpr int32_t kFieldChars = 18;
constexpr int32_t kIndexChars = 7;
constexpr int32_t kAngleChars = 16;
// An angle of a smaller size is no angle (the float's epsilon at 2).
constexpr float kSmallestAngle = 2.3841858e-7f;
// The page's id in the panel's page table.
constexpr int32_t kEditShapePageKind = 4;

// Process-wide panel state: the dialog record, created once by MakePanel, and the shape on which
// ShapePanelHoldTarget took a reference.
struct PanelState {
    DialogPages* dialog = nullptr;
    Shape* held = nullptr;  // the shape the panel holds a reference on
};

// A function-local static, built on its first call, so it exists before any caller uses it.
PanelState& State() {
    static PanelState state;
    return state;
}

// The page stores its target untyped; on this panel it is always a Shape.
Shape* TargetOf(const PanelPage* page) { return page != nullptr ? static_cast<Shape*>(page->target) : nullptr; }

// The target the fields and buttons may change: none while it is off its view (deleted,
// cut or undone, kept only for the step that may bring it back) or out of sight with the
// data it was drawn on (their file closed, or another file shown), so that no edit
// reaches a shape the user does not see.
Shape* EditableTarget(const PanelPage* page) {
    Shape* s = TargetOf(page);
    // Refresh and update use TargetOf rather than this, so a target that may not be edited is
    // still shown.
    if (s == nullptr || (s->glyph != nullptr && s->container == nullptr)) return nullptr;
    return s->container != nullptr && s->container->inactive != 0 ? nullptr : s;
}

// Returns null for a bad slot number, a page without slots, or a widget that is no longer live or
// is marked dead, so callers may hand the result straight to the null-tolerant helpers below.
gElement* SlotOf(const PanelPage* page, int32_t slot) {
    if (page == nullptr || page->geometry.slots == nullptr || slot < 0 ||
        static_cast<uint32_t>(slot) >= page->geometry.slotCount)
        return nullptr;
    gElement* e = page->geometry.slots[slot];
    return e != nullptr && gWgtIsLive(e) && e->dead == 0 ? e : nullptr;
}

// Changes and redraws only when the state differs, so repeated calls are cheap.
void SetEnabledNow(gElement* e, bool on) {
    if (e == nullptr || (e->enabled != 0) == on) return;
    e->enabled = on ? 1 : 0;
    gWgtDrawState(e, 7);
}

// A field has the focus while the user is typing in it.
bool Editing(const gElement* e) { return e != nullptr && gFocusWidget == e; }

// Skips the call when the field already shows this text, so an unchanged value is not set again.
void ShowText(gElement* e, const char* text) {
    if (e == nullptr || e->text == text) return;
    gWgtSetText(e, text);
}

// Unlike ShowAngle this does not skip a focused field; the update path checks Editing itself
// before calling it for the step fields.
void ShowNumber(gElement* e, double value) {
    char text[kPanelNumberSize];
    FormatPanelNumber(value, text);
    ShowText(e, text);
}

// The buffer has one byte more than FormatPanelNumber may fill, for the appended degree sign.
void ShowAngle(gElement* e, float degrees) {
    if (e == nullptr || Editing(e)) return;
    char text[kPanelNumberSize + 1];
    FormatPanelNumber(degrees, text);
    const size_t n = std::strlen(text);
    text[n] = kDegreeSign;
    text[n + 1] = '\0';
    ShowText(e, text);
}

// Reads a field as a float; the degree sign the angle field shows is not part of it.
bool ReadNumber(gElement* field, float* out) {
    if (field == nullptr) return false;
    // Strips the sign from the field's own text before parsing; the last argument lets the field
    // hold an expression such as 2*(3+4).
    if (!field->text.empty() && field->text.back() == kDegreeSign) field->text.pop_back();
    return ReadFieldFloat(field, out, true);
}

int32_t Scope() { return TheShapeGlobals().panelScope; }

// The Move and Rotate buttons follow the stored steps and angle.
void EnableButtons(const PanelPage* page, bool target) {
    const ShapeGlobals& g = TheShapeGlobals();
    SetEnabledNow(SlotOf(page, kPanelMoveX), target && g.panelMoveX != 0.0f);
    SetEnabledNow(SlotOf(page, kPanelMoveY), target && g.panelMoveY != 0.0f);
    SetEnabledNow(SlotOf(page, kPanelMove), target && (g.panelMoveX != 0.0f || g.panelMoveY != 0.0f));
    SetEnabledNow(SlotOf(page, kPanelRotate), target && g.panelAngle != 0.0f);
}

// Orientations 5 and 6 make Move and Rotate negate their step and angle.
bool Mirrored() {
    const int32_t o = TheShapeGlobals().displayOrientation;
    return o == 5 || o == 6;
}

// ---- Field handlers ----------------------------------------------------------------------------

void BoxChanged(gElement* field, uintptr_t data) {
    PanelPage* page = ShapePanelPage();
    Shape* s = EditableTarget(page);
    const auto slot = static_cast<int32_t>(data);
    float value = 0.0f;
    if (s != nullptr && ReadNumber(field, &value)) {
        ShapeBoxBlock copy = s->header.box;
        double* parts[4] = {&copy.x, &copy.y, &copy.w, &copy.h};
        double& part = *parts[slot - kPanelX];
        // The stored double is rounded to float before comparing, since the field reads a float;
        // leaving a field that shows 10.1 then does not reset a box whose stored value is 10.1.
        if (static_cast<double>(value) != static_cast<double>(static_cast<float>(part))) {
            part = value;
            s->SetBoundBox(copy.x, copy.y, copy.w, copy.h, false);
        }
    }
    // Always refreshes, so unreadable input or input for a non-editable target is replaced by the
    // shape's current values.
    ShapePanelRefresh(page);
}

void ApertureChanged(gElement* field, uintptr_t data) {
    PanelPage* page = ShapePanelPage();
    Shape* s = EditableTarget(page);
    const auto slot = static_cast<int32_t>(data);
    float value = 0.0f;
    if (s != nullptr && ReadNumber(field, &value)) {
        // Values under 1, and NaN, which fails the comparison, become 1.
        if (!(value >= 1.0f)) value = 1.0f;
        const double whole = std::trunc(static_cast<double>(value));
        // Saturates large values: 5e9 becomes 0xFFFFFFFF.
        const uint32_t asked = whole >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(whole);
        const EditTransformState& o = s->header.offset;
        uint32_t shown = 0;
        int32_t mode = kApertureCentred;
        if (slot == kPanelAperture) {
            // The Aperture field shows Extent() plus one, so it is compared the same way; A1
            // compares with Positive() and A2 with Negative().
            shown = o.Extent() + 1u;
        } else if (slot == kPanelA1) {
            shown = o.Positive();
            mode = kAperturePositive;
        } else {
            shown = o.Negative();
            mode = kApertureNegative;
        }
        // The aperture is set, with the mode matching its field, only when the value differs from
        // what is shown.
        if (asked != shown) s->CommitAndSetAperture(asked, mode);
    }
    ShapePanelRefresh(page);
}

// The anchor shown: the shape's last selected one, or the one whose number was typed.
int32_t ShownAnchor(const AnchorBuffer& a) {
    // A negative selection shows the first anchor and one past the end shows the last; callers
    // check Count() > 0 first.
    int32_t i = a.lastSelected < 0 ? 0 : a.lastSelected;
    if (static_cast<uint32_t>(i) > a.Count() - 1) i = static_cast<int32_t>(a.Count() - 1);
    return i;
}

// The number picks the anchor the fields show (the selected one, when one alone is); X and
// Y put that anchor where they say.
void AnchorChanged(gElement* field, uintptr_t data) {
    PanelPage* page = ShapePanelPage();
    Shape* s = EditableTarget(page);
    float value = 0.0f;
    AnchorBuffer* a = s != nullptr ? &s->header.anchors : nullptr;
    if (a != nullptr && a->Count() > 0 && a->data != nullptr && ReadNumber(field, &value)) {
        const auto slot = static_cast<int32_t>(data);
        const int32_t shown = ShownAnchor(*a);
        if (slot == kPanelAnchorIndex) {
            const double n = std::trunc(static_cast<double>(value));
            const int32_t last = static_cast<int32_t>(a->Count() - 1);
            // The field is 1-based: with four anchors, 0 picks index 0, 3 picks index 2, and 9
            // picks the last, index 3.
            const int32_t i = !(n >= 1.0) ? 0 : n > last ? last : static_cast<int32_t>(n) - 1;
            if (i != shown) {
                a->lastSelected = i;
                // Redraws the container so the newly chosen anchor is marked.
                if (s->container != nullptr) s->container->Redraw();
            }
        } else {
            const auto i = static_cast<uint32_t>(shown);
            // Only the coordinate of the edited field changes; the other keeps the anchor's
            // current value.
            const double x = slot == kPanelAnchorX ? static_cast<double>(value) : a->X(i);
            const double y = slot == kPanelAnchorY ? static_cast<double>(value) : a->Y(i);
            s->MoveAnchorTo(i, x, y);
        }
    }
    ShapePanelRefresh(page);
}

void StepChanged(gElement* field, uintptr_t data) {
    PanelPage* page = ShapePanelPage();
    ShapeGlobals& g = TheShapeGlobals();
    // Any slot other than kPanelDx edits the Y step.
    float& stored = static_cast<int32_t>(data) == kPanelDx ? g.panelMoveX : g.panelMoveY;
    float value = 0.0f;
    // The step is stored even without a target, and the stored value is shown back, so bad input
    // reverts to it.
    if (ReadNumber(field, &value) && value != stored) stored = value;
    ShowNumber(field, stored);
    // Uses TargetOf, so the buttons can be enabled for a target that ShapePanelMove then refuses
    // to edit.
    EnableButtons(page, TargetOf(page) != nullptr);
}

void AngleChanged(gElement* field, uintptr_t) {
    PanelPage* page = ShapePanelPage();
    ShapeGlobals& g = TheShapeGlobals();
    float value = 0.0f;
    if (ReadNumber(field, &value) && value != g.panelAngle) {
        // Storing 0 here also disables the Rotate button.
        if (std::fabs(value) < kSmallestAngle) value = 0.0f;
        g.panelAngle = value;
    }
    ShowAngle(field, g.panelAngle);
    EnableButtons(page, TargetOf(page) != nullptr);
}

void ScopeClicked(gElement* e, uintptr_t data) {
    // handlerData holds the scope value the button stands for.
    ShapePanelSetScope(static_cast<int32_t>(data));
    (void)e;
}

// data 0 moves by both steps, 1 by the X step only, 2 by the Y step only.
void MoveClicked(gElement*, uintptr_t data) { ShapePanelMove(static_cast<int>(data)); }

void RotateClicked(gElement*, uintptr_t) { ShapePanelRotate(); }

// ---- Building ----------------------------------------------------------------------------------

gElement* AddLabel(gWindow* w, const char* text, float width, bool newRow) {
    // A negative width is passed through as given for the section headings; the label is made
    // inactive so it takes no input.
    gWgtTemplate t{.desc = {.kind = 3, .style = kTopLeft | (newRow ? kWsNewRow : 0u), .width = width,
                            .height = kRowHeight, .text = text}};
    gElement* e = gWgtAdd(w, nullptr, &t, 0);
    if (e != nullptr) e->active = 0;
    return e;
}

gElement* AddField(gWindow* w, int32_t slot, int32_t chars, const char* text, void (*onChange)(gElement*, uintptr_t)) {
    gWgtTemplate t{.desc = {.kind = 6, .style = kTopLeft, .width = kFieldWidth, .height = kRowHeight, .text = text}};
    gElement* e = gWgtAdd(w, nullptr, &t, 0);
    if (e == nullptr) return nullptr;
    // handlerData carries the slot, so one handler serves several fields and learns which one
    // changed.
    e->textLimit = chars;
    e->onChange = onChange;
    e->handlerData = static_cast<uintptr_t>(slot);
    return e;
}

gElement* AddButton(gWindow* w, int32_t kind, const char* text, float width, bool newRow,
                    void (*onClick)(gElement*, uintptr_t), uintptr_t data) {
    gWgtTemplate t{.desc = {.kind = kind, .style = kTopLeft | (newRow ? kWsNewRow : 0u), .width = width,
                            .height = kRowHeight, .color1 = kButtonColour, .text = text, .onClick = onClick}};
    gElement* e = gWgtAdd(w, nullptr, &t, 0);
    if (e == nullptr) return nullptr;
    e->handlerData = data;
    // Replaces the slot bits of the alignment with centred text, then reruns text layout when a
    // layout hook is set.
    e->textAlign = (e->textAlign & ~kWsSlotBits) | kTextCentre | kTextMiddle;
    if (gTextHooks().layout != nullptr) gTextHooks().layout(e);
    return e;
}

// Builds the record with one page, whose build and update callbacks are ShapeEditPanel and
// ShapeEditPanelUpdate; the dialog callback is the reference holder.
DialogPages* MakePanel() {
    auto* d = new DialogPages;
    DialogPagesInit(d);
    d->title = kEditShapeWindowTitle;
    d->tabWidth = kPanelWidth;
    d->ownMenuKind = kPageNoMenu;
    d->mode = kPanelShow;
    const PageRow rows[] = {{kEditShapePageTitle, &ShapeEditPanel, &ShapeEditPanelUpdate, kEditShapePageKind, 0, 0}};
    DialogCreatePages(d, rows, static_cast<int>(std::size(rows)));
    DialogSetCallback(d, &ShapePanelHoldTarget);
    return d;
}

}  // namespace

// ---- Numbers -----------------------------------------------------------------------------------

void FormatPanelNumber(double value, char* out) {
    // Two decimals with trailing zeros trimmed: 3.50 gives 3.5, 2.00 gives 2, 1.25 stays 1.25;
    // numbers whose two-decimal form does not fit fall back to nine significant digits.
    int n = std::snprintf(out, kPanelNumberSize, "%.2f", value);
    if (n < 0 || n >= static_cast<int>(kPanelNumberSize)) {
        // Too long for a field: the significant digits rather than a cut number.
        n = std::snprintf(out, kPanelNumberSize, "%.9g", value);
        if (n < 0) out[0] = '\0';
        return;
    }
    if (n >= 3 && out[n - 1] == '0') {
        out[--n] = '\0';
        // A second zero means the decimals were .00, so n -= 2 drops that zero and the point
        // together: "2.00" becomes "2.0" and then "2".
        if (out[n - 1] == '0') {
            n -= 2;
            out[n] = '\0';
        }
    }
}

// ---- The record and its target -----------------------------------------------------------------

// The record lives to the end of the process (its page is rebuilt in every new window).
DialogPages& TheEditShapePanel() {
    // Creates the record on first call; later calls return the same one.
    PanelState& s = State();
    if (s.dialog == nullptr) s.dialog = MakePanel();
    return *s.dialog;
}

// Returns true at once when already shown; otherwise restores the title and tab width before
// opening.
bool ShowEditShapePanel(gWindow* parent) {
    DialogPages& d = TheEditShapePanel();
    if (PanelShown(&d)) return true;
    d.title = kEditShapeWindowTitle;
    d.tabWidth = kPanelWidth;
    return OpenPanelWindow(&d, kPanelShow, 1, parent) != 0;
}

bool BuildEditShapePanel(gWindow* parent) {
    DialogPages& d = TheEditShapePanel();
    // Builds the window only once; later calls report success without rebuilding.
    if (d.window != nullptr) return true;
    OpenPanelWindow(&d, kPanelRefresh, 1, parent);
    return d.window != nullptr;
}

// With flag set, the new shape is referenced before the old one is released, so the swap never
// leaves both unheld; with flag clear, only the shape currently held is released.
void ShapePanelHoldTarget(void* target, int flag) {
    PanelState& st = State();
    auto* shape = static_cast<Shape*>(target);
    if (flag != 0) {
        if (shape == st.held) return;
        if (shape != nullptr) shape->AddRef();
        Shape* old = st.held;
        st.held = shape;
        if (old != nullptr) old->Release();
        return;
    }
    if (shape != nullptr && shape == st.held) {
        st.held = nullptr;
        shape->Release();
    }
}

void ShapePanelSetTarget(Shape* shape) {
    DialogPages& d = TheEditShapePanel();
    // The panel has one page, so its target is the front page's target.
    PanelPage* page = d.pages.empty() ? nullptr : d.pages.front();
    // Setting the same target again does nothing, so the page is not refreshed needlessly.
    if (page != nullptr && page->target == shape) return;
    DialogSetTarget(&d, shape, &ShapePanelHoldTarget);
    // A hidden panel only stores the target; its fields are filled when it is next updated.
    if (page == nullptr || !ShapePanelShown()) return;
    ShapeEditPanelUpdate(d.window, page, 1);
    RepaintWindowAtOnce(d.window);
}

Shape* ShapePanelTarget() {
    const DialogPages& d = TheEditShapePanel();
    return d.pages.empty() ? nullptr : TargetOf(d.pages.front());
}

bool ShapePanelShown() { return PanelShown(&TheEditShapePanel()); }

PanelPage* ShapePanelPage() {
    DialogPages& d = TheEditShapePanel();
    return d.pages.empty() ? nullptr : d.pages.front();
}

gElement* ShapePanelSlot(int32_t slot) { return SlotOf(ShapePanelPage(), slot); }

void ShapePanelSync(Shape* shape) {
    // Checking dialog first keeps a sync call from creating the panel.
    if (shape == nullptr || State().dialog == nullptr) return;
    PanelPage* page = ShapePanelPage();
    if (page == nullptr || TargetOf(page) != shape || !ShapePanelShown()) return;
    ShapePanelRefresh(page);
    RepaintWindowAtOnce(State().dialog->window);
}

void ShapePanelForgetView(const ShapeView* view) {
    if (State().dialog == nullptr || view == nullptr) return;
    Shape* s = ShapePanelTarget();
    // Drops the target when it, or its container, belongs to the view being forgotten.
    if (s != nullptr && (s->view == view || (s->container != nullptr && s->container->view == view)))
        ShapePanelSetTarget(nullptr);
}

// ---- The page ----------------------------------------------------------------------------------

int ShapeEditPanel(gWindow* window, PanelPage* page) {
    // The slot table is sized before any widget is stored in it.
    if (!PageAllocSlots(page, kPanelSlotCount)) return 0;
    if (PageOpenGroup(window, page, kTopLeft) == nullptr) return 0;
    gWgtSelect(window, GetUIFont(window));
    gElement** s = page->geometry.slots;
    const ShapeGlobals& g = TheShapeGlobals();
    // The angle buffer has one extra byte for the degree sign, as in ShowAngle.
    char dx[kPanelNumberSize], dy[kPanelNumberSize], angle[kPanelNumberSize + 1];
    FormatPanelNumber(g.panelMoveX, dx);
    FormatPanelNumber(g.panelMoveY, dy);
    FormatPanelNumber(g.panelAngle, angle);
    const size_t n = std::strlen(angle);
    angle[n] = kDegreeSign;
    angle[n + 1] = '\0';

    AddLabel(window, "BOUND BOX:", -1.0f, false);
    AddLabel(window, "X:", kLabelWidth, true);
    // Initial texts, 0 for the box and anchor and 1 for the apertures, match what the update shows
    // without a target.
    s[kPanelX] = AddField(window, kPanelX, kFieldChars, "0", &BoxChanged);
    AddLabel(window, "W:", kLabelWidth, false);
    s[kPanelW] = AddField(window, kPanelW, kFieldChars, "0", &BoxChanged);
    AddLabel(window, "Y:", kLabelWidth, true);
    s[kPanelY] = AddField(window, kPanelY, kFieldChars, "0", &BoxChanged);
    AddLabel(window, "H:", kLabelWidth, false);
    s[kPanelH] = AddField(window, kPanelH, kFieldChars, "0", &BoxChanged);

    AddLabel(window, "OFFSET:", -1.0f, true);
    AddLabel(window, "Aperture:", -1.0f, true);
    s[kPanelAperture] = AddField(window, kPanelAperture, kFieldChars, "1", &ApertureChanged);
    AddLabel(window, "A1:", kLabelWidth, true);
    s[kPanelA1] = AddField(window, kPanelA1, kFieldChars, "1", &ApertureChanged);
    AddLabel(window, "A2:", kLabelWidth, false);
    s[kPanelA2] = AddField(window, kPanelA2, kFieldChars, "0", &ApertureChanged);

    // An empty, narrow label serves as a spacer row.
    AddLabel(window, "", 1.0f, true);
    AddLabel(window, "ANCHOR:", -1.0f, true);
    s[kPanelAnchorIndex] = AddField(window, kPanelAnchorIndex, kIndexChars, "0", &AnchorChanged);
    // The # button has no click handler.
    s[kPanelAnchorButton] = AddButton(window, 37, "#", kSmallButton, false, nullptr, 0);
    AddLabel(window, "X:", kLabelWidth, true);
    s[kPanelAnchorX] = AddField(window, kPanelAnchorX, kFieldChars, "0", &AnchorChanged);
    AddLabel(window, "Y:", kLabelWidth, false);
    s[kPanelAnchorY] = AddField(window, kPanelAnchorY, kFieldChars, "0", &AnchorChanged);

    AddLabel(window, "AFFINE TRANSFORMATION:", -1.0f, true);
    s[kPanelSelected] = AddButton(window, 47, "Selected shape", -1.0f, true, &ScopeClicked, kScopeSelected);
    s[kPanelExclude] = AddButton(window, 47, "Exclude selected shape", -1.0f, true, &ScopeClicked, kScopeExclude);
    s[kPanelAll] = AddButton(window, 47, "All shape(s)", -1.0f, true, &ScopeClicked, kScopeAll);

    s[kPanelMove] = AddButton(window, 40, "Move", kFieldWidth, true, &MoveClicked, 0);
    s[kPanelDx] = AddField(window, kPanelDx, kFieldChars, dx, &StepChanged);
    s[kPanelMoveX] = AddButton(window, 37, ">", kSmallButton, false, &MoveClicked, 1);
    s[kPanelDy] = AddField(window, kPanelDy, kFieldChars, dy, &StepChanged);
    s[kPanelMoveY] = AddButton(window, 37, "v", kSmallButton, false, &MoveClicked, 2);
    s[kPanelRotate] = AddButton(window, 40, "Rotate", kFieldWidth, true, &RotateClicked, 0);
    s[kPanelAngle] = AddField(window, kPanelAngle, kAngleChars, angle, &AngleChanged);

    if (!PageEnsureGlyphs(page)) return 0;
    // "Selected shape" is chosen when the page is made.
    TheShapeGlobals().panelScope = kScopeSelected;
    // Sets the three scope toggles so only Selected shape is on.
    ShapePanelSetScope(kScopeSelected);
    PageUpdateGeometry(page);
    return 1;
}

void ShapePanelRefresh(PanelPage* page) {
    Shape* s = TargetOf(page);
    // Without a target the fields keep what they show; ShapeEditPanelUpdate is what clears them.
    if (s == nullptr || page == nullptr || page->geometry.slots == nullptr) return;
    const ShapeBoxBlock& b = s->header.box;
    ShowNumber(SlotOf(page, kPanelX), b.x);
    ShowNumber(SlotOf(page, kPanelY), b.y);
    ShowNumber(SlotOf(page, kPanelW), b.w);
    ShowNumber(SlotOf(page, kPanelH), b.h);
    const EditTransformState& o = s->header.offset;
    // Same Extent() plus one as ApertureChanged compares against.
    ShowNumber(SlotOf(page, kPanelAperture), static_cast<double>(o.Extent()) + 1.0);
    ShowNumber(SlotOf(page, kPanelA1), o.Positive());
    ShowNumber(SlotOf(page, kPanelA2), o.Negative());
    const AnchorBuffer& a = s->header.anchors;
    const bool anchors = a.Count() > 0 && a.data != nullptr;
    // The anchor fields are disabled when the shape has no anchors.
    for (int32_t slot : {kPanelAnchorIndex, kPanelAnchorX, kPanelAnchorY}) SetEnabledNow(SlotOf(page, slot), anchors);
    if (!anchors) {
        for (int32_t slot : {kPanelAnchorIndex, kPanelAnchorX, kPanelAnchorY}) ShowText(SlotOf(page, slot), "0");
    } else {
        const int32_t i = ShownAnchor(a);
        char text[16];
        // Shown 1-based, matching what AnchorChanged expects to read.
        std::snprintf(text, sizeof text, "%d", i + 1);
        ShowText(SlotOf(page, kPanelAnchorIndex), text);
        ShowNumber(SlotOf(page, kPanelAnchorX), a.X(static_cast<uint32_t>(i)));
        ShowNumber(SlotOf(page, kPanelAnchorY), a.Y(static_cast<uint32_t>(i)));
    }
}

void ShapeEditPanelUpdate(gWindow* window, PanelPage* page, int flag) {
    (void)window;
    (void)flag;
    // The enable loops run over slots kPanelX through kPanelAnchorY, so all the shape fields must
    // be numbered inside that range.
    if (page == nullptr || page->geometry.slots == nullptr) return;
    const bool target = TargetOf(page) != nullptr;
    if (target) {
        gElement* first = SlotOf(page, kPanelX);
        // The X field stands for the group: the fields are re-enabled only when it is disabled.
        if (first != nullptr && first->enabled == 0)
            for (int32_t slot = kPanelX; slot <= kPanelAnchorY; ++slot) SetEnabledNow(SlotOf(page, slot), true);
        // Runs after enabling, so a shape without anchors gets its anchor fields disabled again.
        ShapePanelRefresh(page);
    } else {
        for (int32_t slot = kPanelX; slot <= kPanelAnchorY; ++slot) SetEnabledNow(SlotOf(page, slot), false);
        for (int32_t slot : {kPanelX, kPanelY, kPanelW, kPanelH, kPanelAnchorIndex, kPanelAnchorX, kPanelAnchorY})
            ShowText(SlotOf(page, slot), "0");
        // The apertures of a shape that is gone go with it: the fields show what a new
        // panel shows.
        ShowText(SlotOf(page, kPanelAperture), "1");
        ShowText(SlotOf(page, kPanelA1), "1");
        ShowText(SlotOf(page, kPanelA2), "0");
    }
    const ShapeGlobals& g = TheShapeGlobals();
    // Fields being typed in keep the user's text.
    if (!Editing(SlotOf(page, kPanelDx))) ShowNumber(SlotOf(page, kPanelDx), g.panelMoveX);
    if (!Editing(SlotOf(page, kPanelDy))) ShowNumber(SlotOf(page, kPanelDy), g.panelMoveY);
    ShowAngle(SlotOf(page, kPanelAngle), g.panelAngle);
    EnableButtons(page, target);
}

// ---- Move and Rotate ---------------------------------------------------------------------------

void ShapePanelSetScope(int32_t scope) {
    // Unknown scope values are ignored and leave the stored scope as it was.
    if (scope != kScopeSelected && scope != kScopeAll && scope != kScopeExclude) return;
    TheShapeGlobals().panelScope = scope;
    PanelPage* page = ShapePanelPage();
    for (int32_t slot : {kPanelSelected, kPanelAll, kPanelExclude}) {
        gElement* e = SlotOf(page, slot);
        if (e == nullptr) continue;
        // Maps each toggle slot to its scope, so exactly one toggle ends with value 1.
        const int32_t mine = slot == kPanelSelected ? kScopeSelected : slot == kPanelAll ? kScopeAll : kScopeExclude;
        const uint32_t value = mine == scope ? 1u : 0u;
        if (e->value != value) {
            // Changes and redraws a toggle only when its value differs.
            gWgtExchangeParam(e, value);
            gWgtDrawState(e, 5);
        }
    }
}

bool ShapePanelMove(int what) {
    Shape* s = EditableTarget(ShapePanelPage());
    if (s == nullptr) return false;
    const ShapeGlobals& g = TheShapeGlobals();
    double dx = what == 2 ? 0.0 : g.panelMoveX;
    double dy = what == 1 ? 0.0 : g.panelMoveY;
    // A zero step moves nothing and returns false.
    if (dx == 0.0 && dy == 0.0) return false;
    if (Mirrored()) {
        dx = -dx;
        dy = -dy;
    }
    const int32_t scope = Scope();
    // Without a container only the target can move, whatever the scope; Exclude passes the target
    // so it is skipped.
    if (s->container != nullptr && scope != kScopeSelected) {
        s->container->MoveAllShapes(dx, dy, scope == kScopeExclude ? s : nullptr);
    } else {
        // The single-shape move takes floats, so the steps are narrowed here.
        s->Move(static_cast<float>(dx), static_cast<float>(dy));
    }
    // The panel is refreshed even when other shapes moved, since the target's values may have
    // changed.
    ShapePanelSync(s);
    return true;
}

bool ShapePanelRotate() {
    Shape* s = EditableTarget(ShapePanelPage());
    if (s == nullptr) return false;
    double angle = TheShapeGlobals().panelAngle;
    if (angle == 0.0) return false;
    if (Mirrored()) angle = -angle;
    const int32_t scope = Scope();
    bool done = false;
    if (s->container != nullptr && scope != kScopeSelected)
        done = RotateAllShapes(s->container, scope == kScopeExclude ? s : nullptr, angle);
    else
        done = RotateShape(s, true, angle);
    ShapePanelSync(s);
    return done;
}

void ResetEditShapePanel() {
    PanelState& st = State();
    if (st.dialog != nullptr) {
        // Closes a shown window first, then clears the target through DialogSetTarget so the hold
        // callback runs.
        if (PanelShown(st.dialog)) OpenPanelWindow(st.dialog, kPanelClose, 0, nullptr);
        DialogSetTarget(st.dialog, nullptr, &ShapePanelHoldTarget);
    }
    // Releases any reference still held after clearing the target.
    if (st.held != nullptr) {
        Shape* s = st.held;
        st.held = nullptr;
        s->Release();
    }
    ShapeGlobals& g = TheShapeGlobals();
    // A default ShapeGlobals supplies the starting values; only the panel's five fields are
    // copied, and the other globals are left as they are.
    const ShapeGlobals fresh;
    g.panelMoveX = fresh.panelMoveX;
    g.panelMoveY = fresh.panelMoveY;
    g.panelAngle = fresh.panelAngle;
    g.panelScope = fresh.panelScope;
    g.displayOrientation = fresh.displayOrientation;
}

}  // namespace orva
