/*
 * Builds the edit frame of a shape container's current shape out of toolkit widgets: a select
 * rectangle with eight resize handles, an offset handle and a pivot, an aperture edit field, and
 * an overlay widget that paints them. Create makes the widgets and tags each with the frame's
 * address in handlerData; Slot and EditFrameOf accept a widget only while that tag names a frame
 * in the live set. Show, Place and Hide follow the container, and PlaceFrame maps the shape's box
 * from data to window coordinates and positions every widget. A press procedure sets `held`, drag
 * procedures step only while that widget stays held, and the release calls EndHeldDrag, which
 * pushes undo and syncs the panel. The frame's widgets lead the window chain so they win picking,
 * while the overlay at the chain's end draws them with OverlayPainting set.
 */
#include "shapes/editing/edit_frame.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <new>
#include <unordered_set>

#include "app/field_readers.h"
#include "common/log.h"
#include "platform/cursor_resources.h"
#include "platform/window_api.h"
#include "shapes/editing/handle_drags.h"
#include "shapes/shape_container.h"
#include "shapes/shape_globals.h"
#include "shapes/ui/glyph_list.h"
#include "shapes/ui/shape_labels.h"
#include "shapes/ui/shape_panel.h"
#include "toolkit/element_bits.h"
#include "toolkit/edit_field.h"
#include "toolkit/input.h"
#include "toolkit/number_field.h"
#include "toolkit/painters.h"
#include "toolkit/widget.h"
#include "toolkit/window.h"

namespace orva {

namespace {

namespace pf = orva::platform;

// Axis bits of a pick group and of a widget's dragFlags: a handle drags along x, along y or along
// both.
constexpr uint32_t kDragX = 0x1, kDragY = 0x2, kDragBoth = kDragX | kDragY;
// State bytes of the frame's widgets: state 3, partial, enabled; shown.
constexpr uint32_t kFrameStateBytes = 0x01010003u;
// Creation flags for the handles and the pivot; MakeWidget adds kWsTopLevel to its flags only when
// the widget has no parent.
constexpr uint32_t kCreateHandle = 0x40000000u;
constexpr uint32_t kCreatePlaced = 0x44000000u;
// What the aperture field holds at most.
constexpr int32_t kFieldLimit = 8;

// Set while the overlay draws the frame: the frame's own widgets draw only for picking.
bool& OverlayPainting() {
    // A function-local static; PaintFrameOverlay sets it around its loop over the slots and clears
    // it before the field paints.
    static bool on = false;
    return on;
}

// Holds each frame from its constructor to its destructor; EditFrameOf trusts a widget's
// handlerData only when the address is in this set, so a widget outliving its frame maps to no
// frame.
std::unordered_set<const ToolkitEditFrame*>& LiveFrames() {
    static std::unordered_set<const ToolkitEditFrame*> frames;
    return frames;
}

// Create stores each handle at this index and Rotated maps held->kind back through it, so a
// handle's slot is its kind's distance from kFrameSelectRect.
int32_t SlotOfId(int32_t id) { return id - kFrameSelectRect; }

// These ranges rely on the handle kinds running edges first (top through right), then the four
// corners.
bool IsEdgeId(int32_t id) { return id >= kHandleTop && id <= kHandleRight; }
bool IsResizeId(int32_t id) { return id >= kHandleTop && id <= kHandleBottomRight; }

// The pick group of a handle: the axes it moves along.
uint32_t PickGroup(int32_t id) {
    // Top and bottom move on y, left and right on x, the corners and the offset handle on both;
    // any other kind gets 0, and the pivot sets its own group in Create.
    switch (id) {
        case kHandleTop:
        case kHandleBottom: return kDragY;
        case kHandleLeft:
        case kHandleRight: return kDragX;
        case kHandleTopLeft:
        case kHandleTopRight:
        case kHandleBottomLeft:
        case kHandleBottomRight:
        case kHandleOffset: return kDragBoth;
        default: return 0;
    }
}

// The cursor of a resource number, the arrow when it cannot be made.
pf::Cursor CursorOf(int id) {
    // Falls back to the system arrow when the resource cursor cannot be loaded.
    pf::Cursor c = pf::LoadCursor(id);
    return c != nullptr ? c : pf::LoadCursor(pf::kIdcArrow);
}

void SetCursorOf(gElement* e, int id) {
    if (e == nullptr) return;
    pf::Cursor c = CursorOf(id);
    // Writes cursor and defaultCursor together and only on a change, so the repeated calls from
    // PlaceHandles on every placement leave an unchanged handle alone.
    if (e->cursor != c) e->cursor = e->defaultCursor = c;
}

void PutAt(gElement* e, float x, float y) {
    if (e == nullptr) return;
    // Sets the current, home and placed positions alike so the three never disagree for a frame
    // widget.
    e->x = e->homeX = e->placedX = x;
    e->y = e->homeY = e->placedY = y;
}

void SetShown(gElement* e, bool on) {
    if (e != nullptr) e->shown = on ? 1 : 0;
}

// The clip planes of the view's area, in window pixels.
void ClipToView(const ShapeView* v) {
    if (v == nullptr) return;
    const double x = v->windowRect[0], y = v->windowRect[1], w = v->clipWidth, h = v->clipHeight;
    // Each plane keeps points where a*x + b*y + d >= 0: x >= left, x <= left + width, y >= top, y
    // <= top + height; e.g. windowRect x 100 with clipWidth 400 keeps x in [100, 500].
    const double planes[4][4] = {{1, 0, 0, -x}, {-1, 0, 0, x + w}, {0, 1, 0, -y}, {0, -1, 0, y + h}};
    for (int i = 0; i < 4; ++i) {
        glClipPlane(GL_CLIP_PLANE0 + i, planes[i]);
        glEnable(GL_CLIP_PLANE0 + i);
    }
}

void Unclip() {
    // Every painter that calls ClipToView ends with this, so the planes do not clip later drawing.
    for (int i = 0; i < 4; ++i) glDisable(GL_CLIP_PLANE0 + i);
}

// The frame a procedure is called for, with its container and current shape.
struct Context {
    ToolkitEditFrame* frame = nullptr;
    ShapeContainer* container = nullptr;
    Shape* shape = nullptr;
};

// A widget whose frame is not the container's current editFrame is refused, so the widgets of a
// replaced frame stop acting; the view follows before the shape is checked, and out is filled even
// when the result is false for a missing shape.
bool ContextOf(const gElement* widget, Context* out) {
    ToolkitEditFrame* f = EditFrameOf(widget);
    if (f == nullptr || f->container == nullptr || f->container->editFrame != f) return false;
    out->frame = f;
    out->container = f->container;
    out->shape = f->container->current;
    if (out->container->view != nullptr) out->container->view->Follow();
    return out->shape != nullptr;
}

// The same for a drag step or a release of a widget whose drag is live: one that Esc
// ended (or that never began) is no drag.
bool HeldContextOf(const gElement* widget, Context* out) {
    ToolkitEditFrame* f = EditFrameOf(widget);
    // EndHeldDrag clears held, so a step or release arriving after it is dropped here.
    return f != nullptr && f->held == widget && ContextOf(widget, out);
}

// Repaints the frame's window now.
void RepaintFrame(const ToolkitEditFrame* f) {
    // Once the toolkit UI is ready the window repaints at once; before that the view's own redraw
    // is used.
    if (gUiReady()) RepaintWindowAtOnce(f->window);
    else if (f->container->view != nullptr) f->container->view->Redraw();
}

// The edge and corner drags share one step function per family.
void EdgeDrag(gElement* handle) {
    Context c;
    if (!HeldContextOf(handle, &c)) return;
    // The handle's kind tells EdgeDragStep which side moves; the step is the toolkit's latest
    // pointer delta in gDragStep, with the modifiers held now.
    EdgeDragStep(c.container, handle->kind, gDragStep.x, gDragStep.y, gKeyModifiersNow());
}

void CornerDrag(gElement* handle, int32_t id) {
    Context c;
    if (!HeldContextOf(handle, &c)) return;
    // The corner is passed explicitly because each corner has its own drag procedure that names
    // it.
    CornerDragStep(c.container, id, gDragStep.x, gDragStep.y, gKeyModifiersNow());
}

// The handles' click: nothing. A widget with a click is the pressed widget until the
// button goes up, so that its button procedure hears the release too.
void HandleClick(gElement*, uintptr_t) {}

// A widget of the frame made from a descriptor as a child of the select rectangle (or,
// without one, as a top-level widget), kept out of every layout group.
gElement* MakeWidget(gWindow* window, gElement* parent, WidgetDesc* desc, uint32_t flags) {
    // Every widget starts hidden and out of its row; Show and ShowForMode decide what appears, and
    // Create shows the overlay itself.
    gElement* e = gWgtCreate(window, nullptr, parent, desc, parent != nullptr ? flags : kWsTopLevel | flags);
    if (e == nullptr) return nullptr;
    gWgtLeaveRow(e);
    e->shown = 0;
    return e;
}

}  // namespace

// ---- The frame ------------------------------------------------------------------------------------

ToolkitEditFrame::ToolkitEditFrame(ShapeContainer* c, gWindow* w) : container(c), window(w) {
    // Registered before any widget carries this address, so EditFrameOf accepts the widgets from
    // the moment Create tags them.
    LiveFrames().insert(this);
}

ToolkitEditFrame::~ToolkitEditFrame() {
    // Leaving the live set first makes EditFrameOf refuse these widgets while they are being
    // destroyed.
    LiveFrames().erase(this);
    // The field and the select rectangle with its children (the handles and the pivot).
    if (gElement* field = Slot(kSlotField)) {
        // The tag is cleared before destruction so that nothing reaching the widget afterwards
        // maps back to this frame through Slot or EditFrameOf.
        field->handlerData = 0;
        gWgtDestroy(field);
    }
    if (gElement* rect = Slot(kSlotSelectRect)) {
        // The handles and the pivot hang on the rectangle's nextChild chain; each is untagged
        // before the rectangle goes.
        for (gElement* child = rect->nextChild; child != nullptr; child = child->nextChild) child->handlerData = 0;
        rect->handlerData = 0;
        gWgtDestroy(rect);
    }
    if (gElement* overlay = Overlay()) {
        overlay->handlerData = 0;
        gWgtDestroy(overlay);
    }
    overlay_ = nullptr;
    // With every slot null, Slot returns null for any index even before the toolkit reuses the
    // widgets.
    for (gElement*& e : slots_) e = nullptr;
}

gElement* ToolkitEditFrame::Slot(int32_t slot) const {
    // Slot yields null for a bad index, an empty slot, a widget the toolkit no longer holds live
    // or marks dead, or one tagged for another frame; callers hand the result straight to PutAt,
    // SetShown and SetCursorOf, which skip null.
    if (slot < 0 || slot >= kFrameSlotCount) return nullptr;
    gElement* e = slots_[slot];
    if (e == nullptr || !gWgtIsLive(e) || e->dead) return nullptr;
    // A widget made later at the place of one of ours is not ours.
    if (e->handlerData != reinterpret_cast<uintptr_t>(this)) return nullptr;
    return e;
}

bool ToolkitEditFrame::Create() {
    // A repeated call returns at once while the select rectangle stands; if it is gone, every slot
    // is dropped and all widgets are made again.
    if (created_ && Slot(kSlotSelectRect) != nullptr) return true;
    // Without a valid window nothing is made and the frame stays uncreated, so the next Show tries
    // again.
    if (window == nullptr || gWinValidate(window) == nullptr) return false;
    for (gElement*& e : slots_) e = nullptr;
    created_ = false;
    const uintptr_t self = reinterpret_cast<uintptr_t>(this);

    WidgetDesc d;
    d.kind = kFrameSelectRect;
    d.style = kFrameWidgetStyle;
    d.width = d.height = d.cellWidth = d.cellHeight = kSelectRectSide;
    d.paint = &PaintSelectRect;
    d.state[1] = kFrameStateBytes;
    d.state[2] = 1;
    // Without a select rectangle the frame cannot be made, since the handles and the pivot are its
    // children.
    gElement* rect = MakeWidget(window, nullptr, &d, kWsNoPlace);
    if (rect == nullptr) {
        LogPrintf("%s", "Can`t create select rect...");
        return false;
    }
    rect->active = 0;  // only its handles take presses
    rect->handlerData = self;
    slots_[kSlotSelectRect] = rect;

    // Makes the eight resize handles and the offset handle in kind order; a handle that fails is
    // logged and its slot stays null, and the frame is still made.
    for (int32_t id = kHandleTop; id <= kHandleOffset; ++id) {
        WidgetDesc h;
        h.kind = id;
        h.style = kFrameWidgetStyle;
        h.width = h.height = h.cellWidth = h.cellHeight = kHandleSide;
        h.paint = id == kHandleOffset ? &PaintOffsetHandle : &PaintEditHandle;
        h.state[0] = PickGroup(id);
        h.state[1] = kFrameStateBytes;
        h.state[2] = 1;
        // The offset handle's press goes to OffsetHandleButton, every other handle's to
        // ShapeHandleDown; both procedures also hear the release.
        h.onPress = id == kHandleOffset ? &OffsetHandleButton : &ShapeHandleDown;
        h.onClick = &HandleClick;
        gElement* e = MakeWidget(window, rect, &h, kCreateHandle);
        if (e == nullptr) {
            LogPrintf("%s", "Can`t create select box...");
            continue;
        }
        e->handlerData = self;
        // The kind's mouse procedure from GetHandleMouseProc; SetHandleProcs swaps it for
        // RotateHandleDrag in rotate mode and back again.
        gWgtSetTag(e, GetHandleMouseProc(id));
        e->dragFlags |= kDragFollowsPointer;
        slots_[SlotOfId(id)] = e;
    }
    // Initial cursors; SetHandleProcs resets them on each placement, swapping the corner diagonals
    // when the frame is flipped.
    SetCursorOf(Slot(kSlotTop), pf::kCursorSizeNs);
    SetCursorOf(Slot(kSlotBottom), pf::kCursorSizeNs);
    SetCursorOf(Slot(kSlotLeft), pf::kCursorSizeWe);
    SetCursorOf(Slot(kSlotRight), pf::kCursorSizeWe);
    SetCursorOf(Slot(kSlotTopLeft), pf::kCursorSizeNwse);
    SetCursorOf(Slot(kSlotBottomRight), pf::kCursorSizeNwse);
    SetCursorOf(Slot(kSlotTopRight), pf::kCursorSizeNesw);
    SetCursorOf(Slot(kSlotBottomLeft), pf::kCursorSizeNesw);
    SetCursorOf(Slot(kSlotOffset), pf::kCursorOffset);

    WidgetDesc p;
    p.kind = kFramePivot;
    p.style = kFrameWidgetStyle;
    p.width = p.height = p.cellWidth = p.cellHeight = kPivotSide;
    p.paint = &PaintPivotCentre;
    p.state[0] = kDragBoth;
    p.state[1] = kFrameStateBytes;
    p.state[2] = 1;
    p.onPress = &ShapeHandleUp;
    p.onClick = &HandleClick;
    // Pinned at 0, 0 until PlaceInfoLabel centres it on the shape's pivot; a pivot that cannot be
    // made is logged and the frame goes on without it.
    if (gElement* pivot = MakeWidget(window, rect, &p, kCreatePlaced)) {
        pivot->handlerData = self;
        gWgtSetTag(pivot, &PivotCentreDrag);
        pivot->dragFlags |= kDragFollowsPointer;
        SetCursorOf(pivot, pf::kCursorPivot);
        PutAt(pivot, 0.0f, 0.0f);
        slots_[kSlotPivot] = pivot;
    } else {
        LogPrintf("%s", "Can`t create pivot center...");
    }

    // The aperture field: a one-row edit field after the select rectangle.
    gWgtTemplate t{.desc = {.kind = 6, .style = kWsLeft | kWsTop, .width = kFieldWidth, .height = kFieldHeight,
                            .text = "0", .paint = &PaintOffsetField}};
    // A child of the rectangle made through gWgtAdd; its text starts as "0", and each edit goes to
    // OffsetFieldChanged.
    if (gElement* field = gWgtAdd(window, rect, &t, kWsTopLevel)) {
        gWgtLeaveRow(field);
        field->shown = 0;
        field->textLimit = kFieldLimit;
        field->onChange = &OffsetFieldChanged;
        field->handlerData = self;
        slots_[kSlotField] = field;
    }
    // The overlay: never picked, it draws the frame over the view and the shapes.
    WidgetDesc o;
    o.kind = kFrameOverlay;
    o.style = kFrameWidgetStyle;
    o.width = o.height = o.cellWidth = o.cellHeight = 1.0f;
    o.paint = &PaintFrameOverlay;
    o.state[1] = kFrameStateBytes;
    o.state[2] = 1;
    // The overlay is kept apart from slots_, so HideAll, ShowOnly and SetEnabled never touch it;
    // it is found through Overlay, and stays shown and inactive.
    if (gElement* overlay = MakeWidget(window, nullptr, &o, kWsNoPlace)) {
        overlay->active = 0;
        overlay->shown = 1;
        overlay->handlerData = self;
        overlay_ = overlay;
    }
    created_ = true;
    // Puts the new widgets in chain order as KeepBeforeShapes describes.
    KeepBeforeShapes();
    return true;
}

void ToolkitEditFrame::HideAll() {
    // The overlay stays shown but paints only shown slots, so a hidden frame draws nothing.
    for (int32_t i = 0; i < kFrameSlotCount; ++i) SetShown(Slot(i), false);
}

void ToolkitEditFrame::ShowForMode() {
    Shape* s = container != nullptr ? container->current : nullptr;
    const int32_t mode = container != nullptr ? container->editMode : 0;
    // The frame shows only for a current shape at kEditResizeFrame or a higher mode; the field is
    // not touched here and opens only through OpenField.
    const bool frame = s != nullptr && mode >= kEditResizeFrame;
    for (int32_t i = kSlotSelectRect; i <= kSlotBottomRight; ++i) SetShown(Slot(i), frame);
    // The offset handle shows only in resize mode, for a shape whose role is kRoleSlice or above
    // and that is not a point.
    SetShown(Slot(kSlotOffset), frame && mode == kEditResizeFrame && s->header.role >= kRoleSlice &&
                                    s->header.kind != kKindPoint);
    SetShown(Slot(kSlotPivot), frame && mode == kEditRotateFrame);
}

// Used on a press: the dragged handle's own shown state is kept and every other slot is hidden
// until the release calls ShowForMode.
void ToolkitEditFrame::ShowOnly(gElement* handle) {
    for (int32_t i = 0; i < kFrameSlotCount; ++i) {
        gElement* e = Slot(i);
        if (e != nullptr && e != handle) SetShown(e, false);
    }
}

namespace {

// A top-level widget at the head of its window's chain.
void LinkFirst(gElement* e) {
    // Does nothing for a widget with a prevChild link, without a window, or already at the head of
    // the chain.
    if (e == nullptr || e->prevChild != nullptr || e->window == nullptr) return;
    if (e->window->widgets.head == e) return;
    gWgtUnlink(e);
    gElement* head = e->window->widgets.head;
    // Linked after the current head and then exchanged with it, so the widget takes the head's
    // place and the old head follows it.
    gWgtLinkAfter(e, head);
    if (head != nullptr) gWgtExchange(e, head);
}

// A top-level widget at the end of its window's chain.
void LinkLast(gElement* e) {
    // A widget with no next is already last and stays where it is.
    if (e == nullptr || e->prevChild != nullptr || e->window == nullptr || e->next == nullptr) return;
    gWgtUnlink(e);
    gWgtLinkAfter(e, nullptr);
}

}  // namespace

// The toolkit picks the first widget of the window's chain that the pointer hits, and
// paints the chain in order: the frame's widgets lead the chain, so that a handle over the
// view or a shape is the handle, and draw only for picking; the overlay at the chain's end
// draws them over everything else.
void ToolkitEditFrame::KeepBeforeShapes() {
    // Each LinkFirst moves its widget to the head, so the last one linked leads: the chain starts
    // with the rectangle, then the pivot, then the field.
    gElement* rect = Slot(kSlotSelectRect);
    if (rect == nullptr) return;
    LinkFirst(Slot(kSlotField));
    LinkFirst(Slot(kSlotPivot));  // a widget of its own, placed by the frame
    LinkFirst(rect);
    LinkLast(Overlay());
}

// The same checks as Slot, for the overlay kept outside slots_.
gElement* ToolkitEditFrame::Overlay() const {
    gElement* e = overlay_;
    if (e == nullptr || !gWgtIsLive(e) || e->dead) return nullptr;
    return e->handlerData == reinterpret_cast<uintptr_t>(this) ? e : nullptr;
}

void ToolkitEditFrame::Show(ShapeContainer& c) {
    // Any open field closes first; Create runs on each Show, so a frame whose widgets were lost is
    // rebuilt.
    CloseField();
    if (!Create()) return;
    // Shapes linked since the frame was made stand before it in the chain: the frame
    // leads again, so that a press on a handle over a shape takes the handle.
    KeepBeforeShapes();
    if (c.current == nullptr || c.editMode < kEditResizeFrame) {
        HideAll();
        // up_ records whether the frame is up; Place positions the widgets only while it is set.
        up_ = false;
        return;
    }
    up_ = true;
    ShowForMode();
    PlaceFrame();
}

void ToolkitEditFrame::Hide(ShapeContainer&) {
    CloseField();
    // A drag still held is ended, pushing its undo, before the widgets are hidden.
    EndHeldDrag();
    HideAll();
    up_ = false;
}

void ToolkitEditFrame::EndHeldDrag() {
    gElement* e = held;
    held = nullptr;
    // Cleared before anything else, so a later step or release of the same widget finds no live
    // drag.
    sector = -1;
    Shape* s = container != nullptr ? container->current : nullptr;
    if (e == nullptr || s == nullptr) return;
    // The pivot pushes a pivot undo unless the shape is a point, the offset handle an offset undo,
    // and any resize or rotate handle ends through EndHandleDrag.
    if (e->kind == kFramePivot) {
        if (s->header.kind != kKindPoint) container->PushUndo(s, kUndoPivot);
    } else if (e->kind == kHandleOffset) {
        container->PushUndo(s, kUndoOffset);
    } else {
        EndHandleDrag(container);
    }
    ShapePanelSync(s);
}

void ToolkitEditFrame::Place(ShapeContainer&) {
    if (up_) PlaceFrame();
}

void ToolkitEditFrame::SetEnabled(bool on) {
    // The overlay is not in slots_, so it keeps its enabled state.
    for (int32_t i = 0; i < kFrameSlotCount; ++i)
        if (gElement* e = Slot(i)) e->enabled = on ? 1 : 0;
}

void ToolkitEditFrame::DropHighlight() {
    for (int32_t i = 0; i < kFrameSlotCount; ++i)
        if (gElement* e = Slot(i)) e->highlight = 0;
}

// ---- Placement ---------------------------------------------------------------------------------

void ToolkitEditFrame::DataToWindow(double x, double y, double* px, double* py) const {
    const ShapeView* v = container != nullptr ? container->view : nullptr;
    if (v == nullptr) {
        *px = x;
        *py = y;
        return;
    }
    // Scales by pixelScale only when its flag is set, then adds the origin and display offset;
    // e.g. x 10, scale 2, origin 100, offset 5 gives 125. Without a view the point is returned
    // unchanged.
    const double sx = v->pixelScale.flag != 0 ? v->pixelScale.x : 1.0;
    const double sy = v->pixelScale.flag != 0 ? v->pixelScale.y : 1.0;
    *px = x * sx + v->originX + v->displayOffsetX;
    *py = y * sy + v->originY + v->displayOffsetY;
}

void ToolkitEditFrame::WindowToData(double px, double py, double* x, double* y) const {
    const ShapeView* v = container != nullptr ? container->view : nullptr;
    if (v == nullptr) {
        *x = px;
        *y = py;
        return;
    }
    *x = px - v->displayOffsetX - v->originX;
    *y = py - v->displayOffsetY - v->originY;
    if (v->zoom.active != 0) {
        *x *= v->zoom.x;
        *y *= v->zoom.y;
    }
}

namespace {

// One axis of the frame: its start and side for a box side s starting at `start`.
void FrameAxis(double start, double s, double grow, float* outStart, float* outSide) {
    // A side under 18 pixels either way becomes kSelectRectSide with the box's sign, centred on
    // the box and rounded to a whole pixel.
    if (std::fabs(s) < 18.0) {
        const double side = s < 0.0 ? -kSelectRectSide : kSelectRectSide;
        *outStart = static_cast<float>(std::floor(start - (side - s) * 0.5 + 0.5));
        *outSide = static_cast<float>(side);
    } else if (s > 0.0) {
        *outStart = static_cast<float>(start - 10.0);
        *outSide = static_cast<float>(s + grow);
    } else {
        *outStart = static_cast<float>(start + 10.0);
        *outSide = static_cast<float>(s - 21.0);
    }
}

}  // namespace

void ToolkitEditFrame::PlaceFrame() {
    Shape* s = container != nullptr ? container->current : nullptr;
    gElement* rect = Slot(kSlotSelectRect);
    if (s == nullptr || rect == nullptr) return;
    const ShapeView* v = container->view;
    // The box sides are scaled by pixelScale just as DataToWindow scales its corner.
    const double sx = v != nullptr && v->pixelScale.flag != 0 ? v->pixelScale.x : 1.0;
    const double sy = v != nullptr && v->pixelScale.flag != 0 ? v->pixelScale.y : 1.0;
    const ShapeBoxBlock& b = s->header.box;
    double bx = 0.0, by = 0.0;
    DataToWindow(b.x, b.y, &bx, &by);
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
    // The x axis grows by 21 and the y axis by 20 beyond the box side.
    FrameAxis(bx, b.w * sx, 21.0, &x, &w);
    FrameAxis(by, b.h * sy, 20.0, &y, &h);
    PutAt(rect, x, y);
    // The cell size follows the frame size, so the rectangle paints and picks at the frame's size.
    rect->width = rect->cellWidth = w;
    rect->height = rect->cellHeight = h;
    PlaceHandles(x, y, w, h);
}

void ToolkitEditFrame::PlaceHandles(float x, float y, float w, float h) {
    // Edge handles sit at the middle of each side and corners at the frame's corners, each shifted
    // 3 left and 4 up, the centred ones by the handle's width of 6; e.g. x 50 and w 120 put the
    // top handle at 107.
    PutAt(Slot(kSlotTop), x + (w - 6.0f) * 0.5f, y - 4.0f);
    PutAt(Slot(kSlotBottom), x + (w - 6.0f) * 0.5f, y - 4.0f + h);
    PutAt(Slot(kSlotLeft), x - 3.0f, y + (h - 6.0f) * 0.5f);
    PutAt(Slot(kSlotRight), x - 3.0f + w, y + (h - 6.0f) * 0.5f);
    PutAt(Slot(kSlotTopLeft), x - 3.0f, y - 4.0f);
    PutAt(Slot(kSlotTopRight), x - 3.0f + w, y - 4.0f);
    PutAt(Slot(kSlotBottomLeft), x - 3.0f, y - 4.0f + h);
    PutAt(Slot(kSlotBottomRight), x - 3.0f + w, y - 4.0f + h);
    SetHandleProcs(container != nullptr && container->editMode == kEditRotateFrame, w, h);
    PlaceInfoLabel();
}

void ToolkitEditFrame::SetHandleProcs(bool rotate, float w, float h) {
    gElement* top = Slot(kSlotTop);
    if (!rotate) {
        // The procedures are reset only when the top handle's onDrag is not ShapeHandleDrag, so
        // the top handle stands for all eight.
        if (top == nullptr || top->onDrag != &ShapeHandleDrag) {
            for (int32_t id = kHandleTop; id <= kHandleBottomRight; ++id) {
                gElement* e = Slot(SlotOfId(id));
                if (e == nullptr) continue;
                gWgtSetTag(e, GetHandleMouseProc(id));
                // Restores each handle's own axis bits, dropping the both-axes bits rotate mode
                // set.
                e->dragFlags = (e->dragFlags & ~kDragBoth) | PickGroup(id);
            }
        }
        SetCursorOf(Slot(kSlotTop), pf::kCursorSizeNs);
        SetCursorOf(Slot(kSlotBottom), pf::kCursorSizeNs);
        SetCursorOf(Slot(kSlotLeft), pf::kCursorSizeWe);
        SetCursorOf(Slot(kSlotRight), pf::kCursorSizeWe);
        // With w and h of one sign the top-left and bottom-right corners keep the NW-SE cursor; a
        // frame flipped on one axis, say w < 0 and h > 0, swaps the two diagonal cursors.
        const bool same = (w < 0.0f) == (h < 0.0f);
        const int main = same ? pf::kCursorSizeNwse : pf::kCursorSizeNesw;
        const int other = same ? pf::kCursorSizeNesw : pf::kCursorSizeNwse;
        SetCursorOf(Slot(kSlotTopLeft), main);
        SetCursorOf(Slot(kSlotBottomRight), main);
        SetCursorOf(Slot(kSlotTopRight), other);
        SetCursorOf(Slot(kSlotBottomLeft), other);
        return;
    }
    // In rotate mode all eight handles drag on both axes with RotateHandleDrag, and their cursors
    // come from HandleAngles.
    if (top == nullptr || top->onDrag != &RotateHandleDrag) {
        for (int32_t i = kSlotTop; i <= kSlotBottomRight; ++i) {
            gElement* e = Slot(i);
            if (e == nullptr) continue;
            gWgtSetTag(e, &RotateHandleDrag);
            e->dragFlags |= kDragBoth;
        }
    }
    HandleAngles();
}

void ToolkitEditFrame::HandleAngles() {
    Shape* s = container != nullptr ? container->current : nullptr;
    if (s == nullptr) return;
    double px = 0.0, py = 0.0;
    DataToWindow(s->header.pivotX, s->header.pivotY, &px, &py);
    for (int32_t i = kSlotTop; i <= kSlotBottomRight; ++i) {
        gElement* e = Slot(i);
        if (e == nullptr) continue;
        // Each handle's cursor follows the sector of the direction from the pivot, in window
        // coordinates, to the handle's position.
        SetCursorOf(e, RotationCursor(DirectionSector(e->x - px, e->y - py)));
    }
}

void ToolkitEditFrame::PlaceInfoLabel() {
    Shape* s = container != nullptr ? container->current : nullptr;
    if (s == nullptr) return;
    const ShapeBoxBlock& b = s->header.box;
    double cx = 0.0, cy = 0.0;
    // The offset handle sits at the box centre in window coordinates.
    DataToWindow(b.x + b.w * 0.5, b.y + b.h * 0.5, &cx, &cy);
    PutAt(Slot(kSlotOffset), static_cast<float>(cx), static_cast<float>(cy));
    double px = 0.0, py = 0.0;
    DataToWindow(s->header.pivotX, s->header.pivotY, &px, &py);
    // The pivot widget is shifted by half its side so its centre lands on the pivot point.
    PutAt(Slot(kSlotPivot), static_cast<float>(px - kPivotSide * 0.5), static_cast<float>(py - kPivotSide * 0.5));
    gElement* field = Slot(kSlotField);
    // Only a shown field moves; the overlay paints it, so it must stay inside the client area.
    if (field == nullptr || !field->shown || window == nullptr) return;
    // Placed 10 right of and 18 below the box centre, then pulled inside the client area with a
    // 4-pixel margin; e.g. client width 800, field width 60 and cx 760 give 770, past 740, so 736.
    float fx = static_cast<float>(cx) + 10.0f, fy = static_cast<float>(cy) + 18.0f;
    const float right = static_cast<float>(window->clientWidth) - field->width;
    const float bottom = static_cast<float>(window->clientHeight) - field->height;
    if (fx > right) fx = right - 4.0f;
    if (fy > bottom) fy = bottom - 4.0f;
    // Moved by the difference from its place, together with anything chained to it.
    gWgtShiftChain(field, fx - field->x, fy - field->y);
}

// ---- The aperture field ----------------------------------------------------------------------------

bool ToolkitEditFrame::FieldShown() const {
    const gElement* f = Slot(kSlotField);
    return f != nullptr && f->shown != 0;
}

void ToolkitEditFrame::CloseField() {
    gElement* f = Slot(kSlotField);
    if (f == nullptr || f->shown == 0) return;
    // The keyboard focus is dropped first when the field holds it, then the field is hidden.
    if (gFocusWidget == f) gWgtKillFocus(f);
    f->shown = 0;
}

void ToolkitEditFrame::OpenField() {
    gElement* f = Slot(kSlotField);
    Shape* s = container != nullptr ? container->current : nullptr;
    if (f == nullptr || s == nullptr) return;
    f->shown = 1;
    PlaceInfoLabel();
    char text[11] = {};
    // Shows Extent() + 1; the 11-byte buffer fits the ten digits of a 32-bit unsigned value and
    // the terminator.
    const int n = std::snprintf(text, sizeof text, "%u", s->header.offset.Extent() + 1u);
    if (n < 0 || n >= static_cast<int>(sizeof text)) text[10] = '\0';
    gWgtSetText(f, text);
    // Repaints at once only when the UI is ready and the window has none of the kNotDrawnMask bits
    // set.
    if (gUiReady() && window != nullptr && (window->state & kNotDrawnMask) == 0) RepaintWindowAtOnce(window);
}

// ---- Rotation feedback -----------------------------------------------------------------------------

void ToolkitEditFrame::Rotated(const RotateDrag& drag, double dirX, double dirY) {
    const int32_t now = DirectionSector(dirX, dirY);
    // The cursor changes only when the sector changes; sector is -1 after a press or EndHeldDrag,
    // so the first step of a drag compares against that.
    if (now != sector) {
        sector = now;
        // Only while the held widget is still this frame's widget for its kind; the cursor is set
        // on the handle, the window and the system together.
        if (held != nullptr && Slot(SlotOfId(held->kind)) == held) {
            SetCursorOf(held, RotationCursor(now));
            if (window != nullptr) window->cursor = held->cursor;
            pf::SetCursor(held->cursor);
        }
    }
    RepaintFrame(this);
    // Every step repaints the frame, updates the panel for the rotated shape and refreshes all
    // windows.
    ShapePanelSync(drag.shape);
    gWinRefreshAll();
}

// ---- Procedures ------------------------------------------------------------------------------------

ToolkitEditFrame* EditFrameOf(const gElement* widget) {
    if (widget == nullptr || !gWgtIsLive(widget)) return nullptr;
    auto* f = reinterpret_cast<ToolkitEditFrame*>(widget->handlerData);
    // The address is taken from handlerData and accepted only while it names a live frame.
    return f != nullptr && LiveFrames().count(f) != 0 ? f : nullptr;
}

HandleMouseProc GetHandleMouseProc(int32_t id) {
    switch (id) {
        case kHandleTop:
        case kHandleBottom:
        case kHandleLeft:
        // The four edges share one procedure, which picks the side from the handle's kind; each
        // corner has its own, and any other kind gets null.
        case kHandleRight: return &ShapeHandleDrag;
        case kHandleTopLeft: return &DragTopLeftHandle;
        case kHandleTopRight: return &DragTopRightHandle;
        case kHandleBottomLeft: return &DragBottomLeftHandle;
        case kHandleBottomRight: return &DragBottomRightHandle;
        case kHandleOffset: return &OffsetHandleDrag;
        default: return nullptr;
    }
}

bool ShapeHandleDown(gElement* handle, uintptr_t) {
    Context c;
    if (!ContextOf(handle, &c)) return true;
    ToolkitEditFrame* f = c.frame;
    // A press procedure also hears the release (see HandleClick): state 0 is the release, which
    // ends the drag only for the held handle and brings the frame back.
    const int state = gMouseButtonState();
    if (state == 0) {
        // The release: the frame comes back and the drag is one step.
        if (f->held != handle) return true;
        f->EndHeldDrag();
        f->ShowForMode();
        f->PlaceFrame();
        RepaintFrame(f);
        return true;
    }
    // Button states 2 and 6 toggle the container's edit mode instead of starting a drag.
    if (state == 2 || state == 6) {
        c.container->ToggleEditMode(c.shape);
        RepaintFrame(f);
        return true;
    }
    // When BeginHandleDrag refuses, no widget is held, so the drag procedures ignore the moves.
    if (!BeginHandleDrag(c.container)) return true;
    f->held = handle;
    f->sector = -1;
    // The press point is kept in data coordinates; RotateHandleDrag measures the angle from it.
    f->WindowToData(gCursorPos.x, gCursorPos.y, &f->rotateStart[0], &f->rotateStart[1]);
    f->ShowOnly(handle);
    return true;
}

namespace {

// A move with no button down over a handle is the picture's (its readouts follow the
// pointer over the handles too), not a drag.
bool PassPlainMove(const gElement* handle, const pf::Point* at) {
    // With a button down the move is a drag; otherwise the pointer-over hook gets it and the
    // caller returns.
    if (gMouseButtonState() != 0) return false;
    ToolkitEditFrame* f = EditFrameOf(handle);
    if (auto over = TheShapeGlyphHooks().pointerOver; over != nullptr && f != nullptr && at != nullptr)
        over(f->container, at->x, at->y);
    return true;
}

}  // namespace

void ShapeHandleDrag(gElement* handle, const pf::Point* at) {
    if (PassPlainMove(handle, at)) return;
    // Only edge kinds step here; a corner kind that reaches this procedure does nothing.
    if (handle != nullptr && IsEdgeId(handle->kind)) EdgeDrag(handle);
}

void DragTopLeftHandle(gElement* handle, const pf::Point* at) {
    if (!PassPlainMove(handle, at)) CornerDrag(handle, kHandleTopLeft);
}
void DragTopRightHandle(gElement* handle, const pf::Point* at) {
    if (!PassPlainMove(handle, at)) CornerDrag(handle, kHandleTopRight);
}
void DragBottomLeftHandle(gElement* handle, const pf::Point* at) {
    if (!PassPlainMove(handle, at)) CornerDrag(handle, kHandleBottomLeft);
}
void DragBottomRightHandle(gElement* handle, const pf::Point* at) {
    if (!PassPlainMove(handle, at)) CornerDrag(handle, kHandleBottomRight);
}

void RotateHandleDrag(gElement* handle, const pf::Point* at) {
    if (PassPlainMove(handle, at)) return;
    Context c;
    // Rotation runs only for the eight resize handles of a held drag.
    if (!HeldContextOf(handle, &c) || !IsResizeId(handle->kind)) return;
    double mx = 0.0, my = 0.0;
    c.frame->WindowToData(gCursorPos.x, gCursorPos.y, &mx, &my);
    // RotateDragStep gets the press point and the pointer now, both in data coordinates, together
    // with the frame.
    RotateDragStep(c.container, c.frame->rotateStart[0], c.frame->rotateStart[1], mx, my, gKeyModifiersNow(),
                   c.frame);
}

bool OffsetHandleButton(gElement* handle, uintptr_t) {
    Context c;
    // Without a context the result is whether the handle's value is non-zero.
    if (!ContextOf(handle, &c)) return handle != nullptr && handle->value != 0;
    ToolkitEditFrame* f = c.frame;
    const int state = gMouseButtonState();
    // A release, or a handle whose value is 0, ends the drag for the held offset handle and brings
    // the frame back.
    if (state == 0 || handle->value == 0) {
        if (f->held != handle) return true;
        f->EndHeldDrag();
        f->ShowForMode();
        f->PlaceFrame();
        RepaintFrame(f);
        return true;
    }
    if (state == 2 || state == 6) {
        c.container->ToggleEditMode(c.shape);
        RepaintFrame(f);
        return true;
    }
    // held is set before BeginEdit; a point shape returns false at once, and a shape at a label
    // level above 1 gets no field.
    f->held = handle;
    c.shape->BeginEdit();
    if (c.shape->header.kind == kKindPoint) return false;
    if (EffectiveLabelLevel(*c.shape) > 1) return true;
    f->OpenField();
    return true;
}

void OffsetHandleDrag(gElement* handle, const pf::Point* at) {
    if (PassPlainMove(handle, at)) return;
    // A move with no step changes nothing and skips the redraw below.
    if (gDragStep.x == 0 && gDragStep.y == 0) return;
    Context c;
    if (!HeldContextOf(handle, &c)) return;
    ToolkitEditFrame* f = c.frame;
    Shape* s = c.shape;
    // When OffsetDragStep reports no change, the field, frame and shape are left as they are.
    if (!OffsetDragStep(s, gDragStep.x, gDragStep.y, gKeyModifiersNow())) return;
    gElement* field = f->Slot(kSlotField);
    // The field's text follows the drag unless the field has the focus, so a value being typed is
    // not overwritten.
    if (field != nullptr && field->shown && gFocusWidget != field) {
        char text[11] = {};
        const int n = std::snprintf(text, sizeof text, "%u", s->header.offset.Extent() + 1u);
        if (n > 0 && n < static_cast<int>(sizeof text)) gWgtSetText(field, text);
    }
    // While the rectangle is shown, every slot from the select rectangle through the pivot is
    // hidden during the offset drag; the release shows them again.
    if (gElement* rect = f->Slot(kSlotSelectRect); rect != nullptr && rect->shown)
        for (int32_t i = kSlotSelectRect; i <= kSlotPivot; ++i) SetShown(f->Slot(i), false);
    // The handle and field follow only while the dragged shape is still current.
    if (c.container->current == s) f->PlaceInfoLabel();
    s->UpdateGeometry(kUpdateOffsetOnly);
    const bool restarted = RestartLinkedItems(s);
    RedrawChangedShape(s, restarted);
    ShapePanelSync(s);
}

void OffsetFieldChanged(gElement* field, uintptr_t) {
    Context c;
    if (!ContextOf(field, &c)) return;
    uint32_t value = 0;
    // Not a number: the calculator's complaint is on the status line, nothing changes.
    if (!ReadFieldUInt(field, &value, true)) return;
    // Limited as the panel's aperture: a width the view's data cannot hold is not built.
    c.shape->BeginEdit();
    // An undo is pushed only when SetApertureChecked accepts the value.
    if (c.shape->SetApertureChecked(value, kApertureCentred)) c.container->PushUndo(c.shape, kUndoOffset);
}

bool ShapeHandleUp(gElement* pivot, uintptr_t) {
    Context c;
    if (!ContextOf(pivot, &c)) return true;
    ToolkitEditFrame* f = c.frame;
    Shape* s = c.shape;
    const int state = gMouseButtonState();
    // A release, or a pivot whose value is 0, ends the drag for the held pivot; a point shape
    // skips re-angling the handles.
    if (state == 0 || pivot->value == 0) {
        if (f->held != pivot) return true;
        f->EndHeldDrag();
        if (s->header.kind == kKindPoint) return true;
        f->HandleAngles();
        RepaintFrame(f);
        return true;
    }
    if (state == 2 || state == 6) {
        c.container->ToggleEditMode(s);
        RepaintFrame(f);
        return true;
    }
    f->held = pivot;
    // The box before the drag: the container's selection box for a chain of shapes, else the
    // shape's own box.
    TheShapeGlobals().oldBox = s->chainNext != nullptr ? c.container->selectionBox : s->header.box;
    // Every shape in the chain begins an edit, not only the current one.
    for (Shape* t = s; t != nullptr; t = t->chainNext) t->BeginEdit();
    return true;
}

void PivotCentreDrag(gElement* pivot, const pf::Point* at) {
    if (PassPlainMove(pivot, at)) return;
    if (gDragStep.x == 0 && gDragStep.y == 0) return;
    Context c;
    if (!HeldContextOf(pivot, &c) || c.shape->header.kind == kKindPoint) return;
    const ShapeView* v = c.container->view;
    // The pixel step is scaled by zoom into data units, as WindowToData does.
    double dx = gDragStep.x, dy = gDragStep.y;
    if (v != nullptr && v->zoom.active != 0) {
        dx *= v->zoom.x;
        dy *= v->zoom.y;
    }
    {
        // The pivot fields change under the shape's lock.
        ShapeLock lock(c.shape);
        c.shape->header.pivotX += dx;
        c.shape->header.pivotY += dy;
        // A pivot the user put stays where it is.
        c.shape->header.pivotPinned = 1;
    }
    c.frame->PlaceInfoLabel();
    RepaintFrame(c.frame);
    ShapePanelSync(c.shape);
}

// ---- Painters -------------------------------------------------------------------------------------

void PaintSelectRect(gElement* e) {
    // The rectangle never draws for picking, so together with active 0 it takes no presses; it
    // draws only in the overlay's pass.
    if (gIsPicking() || !OverlayPainting()) return;
    ToolkitEditFrame* f = EditFrameOf(e);
    if (f == nullptr) return;
    // The frame follows the view as it scrolls and zooms.
    if (f->Shown() && f->container->handleDragging == 0) {
        if (f->container->view != nullptr) f->container->view->Follow();
        f->PlaceFrame();
    }
    ClipToView(f->container->view);
    glEnable(GL_BLEND);
    // White with GL_ONE_MINUS_DST_COLOR inverts the pixels under the line, so the frame shows on
    // any picture.
    glBlendFunc(GL_ONE_MINUS_DST_COLOR, GL_ZERO);
    glColor3f(1.0f, 1.0f, 1.0f);
    // The half-pixel offset puts the lines on pixel centres, and the one-pixel shrink keeps the
    // loop inside the widget.
    const float x = e->x + 0.5f, y = e->y + 0.5f, w = e->width - 1.0f, h = e->height - 1.0f;
    glBegin(GL_LINE_LOOP);
    glVertex2f(x, y);
    glVertex2f(x + w, y);
    glVertex2f(x + w, y + h);
    glVertex2f(x, y + h);
    glEnd();
    glDisable(GL_BLEND);
    Unclip();
}

void PaintEditHandle(gElement* e) {
    // Handles draw in two passes: their square for picking, and their picture only in the
    // overlay's pass.
    if (!gIsPicking() && !OverlayPainting()) return;
    const float x = std::floor(e->x), y = std::floor(e->y), s = kHandleSide;
    if (gIsPicking()) {
        gPickRect(x, y, x + s, y + s);
        return;
    }
    ToolkitEditFrame* f = EditFrameOf(e);
    if (f != nullptr) ClipToView(f->container->view);
    glColor3f(1.0f, 1.0f, 1.0f);
    // A white border around a blue inside, red while highlighted; the bottom-right corner carries
    // a red inner square and the top-left a green one.
    glRectf(x, y, x + s, y + s);
    if (e->highlight != 0) glColor3f(1.0f, 0.0f, 0.0f);
    else glColor3f(0.0f, 0.0f, 0.9f);
    glRectf(x + 1.0f, y + 1.0f, x + s - 1.0f, y + s - 1.0f);
    if (e->kind == kHandleBottomRight || e->kind == kHandleTopLeft) {
        if (e->kind == kHandleBottomRight) glColor3f(1.0f, 0.0f, 0.0f);
        else glColor3f(0.0f, 1.0f, 0.0f);
        glRectf(x + 2.0f, y + 2.0f, x + s - 2.0f, y + s - 2.0f);
    }
    Unclip();
}

void PaintOffsetHandle(gElement* e) {
    if (!gIsPicking() && !OverlayPainting()) return;
    const float x = std::floor(e->x), y = std::floor(e->y);
    if (gIsPicking()) {
        // The pick square spans 5 pixels each way from the handle's point, slightly wider than the
        // drawn diamond.
        gPickRect(x - 5.0f, y - 5.0f, x + 5.0f, y + 5.0f);
        return;
    }
    ToolkitEditFrame* f = EditFrameOf(e);
    if (f != nullptr) ClipToView(f->container->view);
    // A small diamond.
    glColor3f(0.7f, 0.8f, 1.0f);
    glBegin(GL_QUADS);
    glVertex2f(x + 0.5f, y - 4.0f);
    glVertex2f(x + 5.0f, y + 0.5f);
    glVertex2f(x + 0.5f, y + 5.0f);
    glVertex2f(x - 4.0f, y + 0.5f);
    glEnd();
    glColor3f(0.1f, 0.1f, 0.3f);
    glBegin(GL_LINE_LOOP);
    glVertex2f(x + 0.5f, y - 4.0f);
    glVertex2f(x + 5.0f, y + 0.5f);
    glVertex2f(x + 0.5f, y + 5.0f);
    glVertex2f(x - 4.0f, y + 0.5f);
    glEnd();
    Unclip();
}

// The aperture field stands over the picture: its own colours, not the window's (a black
// picture window would make it a black box), and a one-pixel mark after its value, green
// while the value is below the largest aperture the view takes, red at it.
void PaintOffsetField(gElement* e) {
    static constexpr float kBack[3] = {0.549f, 0.8f, 0.8f}, kFocused[3] = {0.649f, 0.9f, 0.9f},
                           kSecond[3] = {0.8f, 0.549f, 0.8f}, kSelection[3] = {1.0f, 1.0f, 0.54f};
    static constexpr uint8_t kText[3] = {30, 44, 85};
    // Disabled uses kSecond and the focused field a lighter shade of kBack.
    const float* back = !e->enabled ? kSecond : gFocusWidget == e ? kFocused : kBack;
    gPaintFlatEditField(e, back, kSelection, kText);
    if (gIsPicking()) return;
    ToolkitEditFrame* f = EditFrameOf(e);
    const Shape* s = f != nullptr && f->container != nullptr ? f->container->current : nullptr;
    uint32_t value = 0;
    // The mark is drawn only when there is a current shape and the text reads as a number.
    if (s == nullptr || std::sscanf(e->text.c_str(), "%u", &value) != 1) return;
    const float x = std::floor(e->x + e->cellWidth) - 2.0f;
    // Green while the value is below ApertureLimit(-1), red otherwise; the mark sits 2 pixels in
    // from the field's right edge.
    if (value < s->ApertureLimit(-1))
        glColor3f(0.0f, 0.55f, 0.0f);
    else
        glColor3f(0.8f, 0.0f, 0.0f);
    glRectf(x, e->y + 2.0f, x + 1.0f, e->y + e->cellHeight - 1.0f);
}

void PaintPivotCentre(gElement* e) {
    if (!gIsPicking() && !OverlayPainting()) return;
    ToolkitEditFrame* f = EditFrameOf(e);
    Shape* s = f != nullptr && f->container != nullptr ? f->container->current : nullptr;
    if (s == nullptr) return;
    double px = 0.0, py = 0.0;
    // Drawn at the shape's pivot point itself rather than at the widget's position.
    f->DataToWindow(s->header.pivotX, s->header.pivotY, &px, &py);
    const float x = static_cast<float>(std::floor(px)) + 0.5f, y = static_cast<float>(std::floor(py)) + 0.5f;
    if (gIsPicking()) {
        gPickRect(x - 5.0f, y - 5.0f, x + 5.0f, y + 5.0f);
        return;
    }
    ClipToView(f->container->view);
    const bool pinned = s->header.pivotPinned != 0, hot = e->highlight != 0;
    // A pinned pivot is green and a free one pink; a highlighted one is brighter.
    if (pinned) glColor3f(hot ? 0.4f : 0.3f, hot ? 1.0f : 0.8f, hot ? 0.5f : 0.3f);
    else glColor3f(hot ? 1.0f : 0.8f, hot ? 0.6f : 0.5f, 0.7f);
    glBegin(GL_LINE_LOOP);
    // A 32-segment circle of radius 10: k * pi / 16 for k 0 to 31 covers one full turn.
    for (int k = 0; k < 32; ++k) {
        const double a = k * 3.14159265358979323846 / 16.0;
        glVertex2f(x + static_cast<float>(10.0 * std::cos(a)), y + static_cast<float>(10.0 * std::sin(a)));
    }
    glEnd();
    glBegin(GL_LINES);
    // Cross arms run from 1 to 12 pixels out horizontally and from 2 to 13 vertically, on both
    // sides of the centre.
    for (float sign : {-1.0f, 1.0f}) {
        glVertex2f(x + sign * 1.0f, y);
        glVertex2f(x + sign * 12.0f, y);
        glVertex2f(x, y + sign * 2.0f);
        glVertex2f(x, y + sign * 13.0f);
    }
    glEnd();
    Unclip();
}

void PaintFrameOverlay(gElement* overlay) {
    if (gIsPicking()) return;
    ToolkitEditFrame* f = EditFrameOf(overlay);
    if (f == nullptr) return;
    // The flag is set only around this loop, so the widgets' own chain-order paint calls draw
    // nothing but pick areas.
    OverlayPainting() = true;
    for (int32_t i = kSlotSelectRect; i <= kSlotPivot; ++i) {
        gElement* e = f->Slot(i);
        if (e == nullptr || e->shown == 0 || e->paint == nullptr) continue;
        // Push and pop keep any matrix change a painter makes from reaching the next one.
        glPushMatrix();
        e->paint(e);
        glPopMatrix();
    }
    OverlayPainting() = false;
    gElement* field = f->Slot(kSlotField);
    // The field paints after the flag is cleared; its painter does not depend on it.
    if (field != nullptr && field->shown != 0 && field->paint != nullptr) {
        glPushMatrix();
        field->paint(field);
        glPopMatrix();
    }
}

// ---- Making the frame ----------------------------------------------------------------------------

ShapeEditFrame* MakeToolkitEditFrame(ShapeContainer& c) {
    // Only a container whose list is a ToolkitShapeList with a valid window gets a frame; the
    // nothrow new yields null when allocation fails, and the widgets are made later by Show.
    auto* list = dynamic_cast<ToolkitShapeList*>(c.list.get());
    if (list == nullptr || list->window == nullptr || gWinValidate(list->window) == nullptr) return nullptr;
    return new (std::nothrow) ToolkitEditFrame(&c, list->window);
}

// Registers the maker the shape code calls to make a container's edit frame.
void InstallShapeEditFrame() { TheShapeEditFrameMaker() = &MakeToolkitEditFrame; }

}  // namespace orva
