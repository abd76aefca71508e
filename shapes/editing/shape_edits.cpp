/*
 * Edits a shape's anchors and box in place: whole-shape and selected-anchor moves, a typed anchor
 * place, a new bound box, an anchor added on the nearest segment and a cut that splits a shape in
 * two. The glyph widget's mouse handler drives the anchor tools on top of these. A typical edit
 * calls BeginEdit, changes the anchors under a ShapeLock, resets the pivot, restarts linked items
 * and ends in AfterEdit, which moves the edit frame, refreshes the panel and redraws. MapToBox and
 * RevertEdit read `snapshot`, so they depend on the state BeginEdit left. Undo steps come from
 * Move, MoveAnchorTo, SetBoundBox and the cut, or from the glyph release for edits a press
 * started.
 */
#include "shapes/editing/shape_edits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/error_codes.h"
#include "shapes/editing/shape_requests.h"
#include "shapes/geometry/anchor_pick.h"
#include "shapes/geometry/plane_geometry.h"
#include "shapes/geometry/shape_updates.h"
#include "shapes/shape_container.h"
#include "shapes/shape_globals.h"
#include "shapes/shape_undo.h"
#include "shapes/ui/glyph_list.h"
#include "toolkit/input.h"
#include "toolkit/window.h"

namespace orva {

namespace {

// Boxes of an edit stay within this many data units.
constexpr double kBoxEditLimit = kShapeEditLimit;

// Rectangles, circles and ellipses: AddAnchorPoint refuses to add anchors to these kinds.
bool IsBoxFigure(int32_t kind) { return kind == kKindRect || kind == kKindCircle || kind == kKindEllipse; }

// Shows a refusal text on the main status group at status -3, where the tools' status texts go.
void Refused(const char* text) { PrintStatusLine(kStatusGroupMain, -3, kStatusFlagsShow, "%s", text); }

// After an edit: the frame follows the current shape in a frame mode, the panel shows it
// again, the view is redrawn.
void AfterEdit(Shape* shape) {
    // A shape outside any container has only its own view to redraw; the edit frame and the panel
    // belong to the container.
    ShapeContainer* c = shape->container;
    if (c == nullptr) {
        if (shape->view != nullptr) shape->view->Redraw();
        return;
    }
    // Only the current shape owns the edit frame and the panel, so any other shape gets just the
    // redraw.
    if (c->current == shape) {
        if (c->InRotateMode()) c->PlaceEditFrame();
        c->RefreshPanel();
    }
    c->Redraw();
}

// The pointer (window pixels) in the data coordinates of the shape's view.
void PointerToData(const Shape& shape, double px, double py, double* x, double* y) {
    // The shape's own view is used before the container's; with neither, the pixels are returned
    // unchanged as data units.
    ShapeView* v = shape.view != nullptr ? shape.view : shape.container != nullptr ? shape.container->view : nullptr;
    if (v == nullptr) {
        *x = px;
        *y = py;
        return;
    }
    v->Follow();
    *x = px - v->displayOffsetX - v->originX;
    *y = py - v->displayOffsetY - v->originY;
    // Example: pointer x 150, display offset 20, origin 30 gives 100; with an active zoom.x of 0.5
    // that becomes 50 data units.
    if (v->zoom.active != 0) {
        *x *= v->zoom.x;
        *y *= v->zoom.y;
    }
}

double SegmentDistance(double px, double py, double x0, double y0, double x1, double y1) {
    const double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
    double t = len2 > 0.0 ? ((px - x0) * dx + (py - y0) * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (x0 + t * dx), py - (y0 + t * dy));
}

}  // namespace

// ---- Moves -------------------------------------------------------------------------------------

void Shape::Move(float dx, float dy) {
    // A zero move or a shape without anchors changes nothing and pushes no undo step.
    if ((dx == 0.0f && dy == 0.0f) || header.anchors.Count() == 0) return;
    // BeginEdit runs before the anchors change and PushUndo after, so one Move is one undo step.
    BeginEdit();
    ApplyMove(dx, dy);
    if (container != nullptr) container->PushUndo(this, kUndoAnchors);
}

// Glyph drags call this directly and push no undo step of their own. A selectedCount of 1 or more
// moves only the selected anchors; 0 or -1 moves the whole shape with its box, second point and
// pivot.
void Shape::ApplyMove(float dx, float dy) {
    AnchorBuffer& a = header.anchors;
    if (a.Count() == 0 || a.data == nullptr) return;
    if (a.selectedCount >= 1) {
        MoveSelectedAnchors(dx, dy);
    } else {
        // The whole shape: its masks move with it and are placed anew, not rebuilt.
        ShapeLock lock(this);
        ShapeBoxBlock& b = header.box;
        b.x += dx;
        b.y += dy;
        b.secondX += dx;
        b.secondY += dy;
        header.pivotX += dx;
        header.pivotY += dy;
        float* p = a.Points();
        for (uint32_t i = 0; i < a.Count(); ++i) {
            p[2 * i] += dx;
            p[2 * i + 1] += dy;
        }
        statMark.centreX = -1.0;
        pixelBox = IntegerBox(b);
        // The masks are drawn from their origins: a shape that measures nothing (a gauge
        // area, a plain figure) has no area procedure to place them, so they are placed here.
        if (procs.areaProcedure != nullptr) procs.areaProcedure(this, kUpdateNoArea);
        else PlaceRegionOrigins(this);
    }
    RestartLinked();
    AfterEdit(this);
}

// Puts the header back from the snapshot; refuses an invalid snapshot or one of another kind. A
// ShapeRestore result of 0 or less fails, 1 restores only, and above 1 also resets the pivot and
// restarts linked items.
bool Shape::RevertEdit() {
    if (!snapshot.IsValidState() || snapshot.kind != header.kind) return false;
    int result = 0;
    {
        ShapeLock lock(this);
        result = ShapeRestore(snapshot, &header);
    }
    if (result <= 0) return false;
    if (result > 1) {
        ResetPivot(kUpdateFull);
        RestartLinked();
    }
    AfterEdit(this);
    return true;
}

// Which anchors move: all when selectedCount is -1; only lastSelected when exactly one is selected
// and its index is in range; otherwise those whose selection byte is non-zero, none without a
// selection array.
void Shape::MoveSelectedAnchors(float dx, float dy) {
    AnchorBuffer& a = header.anchors;
    if (a.Count() == 0 || a.data == nullptr) return;
    ShapeLock lock(this);
    float* p = a.Points();
    const uint8_t* sel = a.Selection();
    // An out-of-range lastSelected falls back to the selection bytes instead of writing outside
    // the points.
    const bool one = a.selectedCount == 1 && a.lastSelected >= 0 && static_cast<uint32_t>(a.lastSelected) < a.Count();
    for (uint32_t i = 0; i < a.Count(); ++i) {
        const bool moves = a.selectedCount == -1 || (one ? static_cast<int32_t>(i) == a.lastSelected
                                                         : sel != nullptr && sel[i] != 0);
        if (!moves) continue;
        p[2 * i] += dx;
        p[2 * i + 1] += dy;
    }
    ResetPivot(kUpdateMovedSelected);
}

// Returns false for a bad index, a place beyond kShapeEditLimit (with the refusal text) or a place
// equal to the anchor's stored value, so a no-op pushes no undo step.
bool Shape::MoveAnchorTo(uint32_t i, double x, double y) {
    AnchorBuffer& a = header.anchors;
    if (i >= a.Count() || a.data == nullptr) return false;
    // Written as !(|x| <= limit) so that a NaN is refused as well. Example: 5000000 is refused,
    // 4194304 itself is accepted.
    if (!(std::fabs(x) <= kBoxEditLimit) || !(std::fabs(y) <= kBoxEditLimit)) {
        Refused(kAnchorBeyondText);
        return false;
    }
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    // Compared after the float cast: a typed 10.0000001 on an anchor at 10 rounds to 10 and counts
    // as no move.
    if (fx == a.X(i) && fy == a.Y(i)) return false;
    BeginEdit();
    {
        ShapeLock lock(this);
        a.Points()[2 * i] = fx;
        a.Points()[2 * i + 1] = fy;
        ResetPivot(kUpdateMovedSelected);
    }
    RestartLinked();
    AfterEdit(this);
    if (container != nullptr) container->PushUndo(this, kUndoAnchors);
    return true;
}

// ---- Boxes -------------------------------------------------------------------------------------

void Shape::SetBoundBox(double x, double y, double w, double h, bool selectedOnly) {
    // oldBox is what MapToBox maps from and compares the new box against, so it is stored before
    // anything else touches the box.
    TheShapeGlobals().oldBox = header.box;
    SelectAllAnchors(true);
    if (header.kind == kKindPoint) {
        TheShapeGlobals().oldBox = header.box;
        ResetPivot(kUpdateNothing);
        if (container != nullptr && container->current == this && container->InRotateMode())
            container->PlaceEditFrame();
    }
    // ApplyBoundBox pushes no undo step; SetBoundBox adds it, making one step per call.
    BeginEdit();
    ApplyBoundBox(x, y, w, h, selectedOnly);
    if (container != nullptr) container->PushUndo(this, kUndoAnchors);
}

void Shape::ApplyBoundBox(double x, double y, double w, double h, bool selectedOnly) {
    // pivotPinned is set even when MapToBox then refuses the box.
    header.pivotPinned = 1;
    BeginEdit();
    // A refused or unchanged box skips the linked restart and the redraw.
    if (!MapToBox(x, y, w, h, selectedOnly)) return;
    RestartLinked();
    AfterEdit(this);
}

// Maps the snapshot's anchors from oldBox onto the new box. Returns false, changing nothing, when
// the box equals oldBox, a value is NaN or beyond kShapeEditLimit, selectedOnly finds no
// selection, or the snapshot doesn't match the anchors in count, element type or two values per
// anchor.
bool Shape::MapToBox(double x, double y, double w, double h, bool selectedOnly) {
    const ShapeBoxBlock& old = TheShapeGlobals().oldBox;
    if (x == old.x && y == old.y && w == old.w && h == old.h) return false;
    for (double v : {x, y, w, h})
        if (!(std::fabs(v) <= kBoxEditLimit)) return false;
    AnchorBuffer& a = header.anchors;
    if (selectedOnly && a.selectedCount == 0) return false;
    const AnchorBuffer& s = snapshot.anchors;
    // The remap reads the snapshot's points, not the current ones, so the snapshot has to match
    // them anchor for anchor.
    if (snapshot.kind == kKindNone || s.Count() == 0 || s.elementsPerItem != 2 || s.Count() != a.Count() ||
        s.elementType != a.elementType || s.data == nullptr)
        return false;
    const PlaneBox from{old.x, old.y, old.w, old.h}, to{x, y, w, h};
    ShapeLock lock(this);
    RemapAnchorsToBox(&a, s.Points(), to, from, selectedOnly);
    // The header box is written only when the whole shape was mapped; a partial selection leaves
    // it as it was.
    if (!selectedOnly || a.selectedCount == -1) {
        ShapeBoxBlock& b = header.box;
        // From an empty old box only the position is taken. Otherwise a negative size flips the
        // corner: x 10 with w -4 gives box x 6, w 4.
        if (old.w == 0.0 && old.h == 0.0) {
            b.x = x;
            b.y = y;
        } else {
            b.x = w < 0.0 ? x + w : x;
            b.w = std::fabs(w);
            b.y = h < 0.0 ? y + h : y;
            b.h = std::fabs(h);
        }
    }
    ResetPivot(kUpdateFull);
    // The edit frame follows only while the container's selection flag is set and it is in rotate
    // mode.
    if (container != nullptr && container->selectionFlag != 0 && container->InRotateMode()) container->PlaceEditFrame();
    return true;
}

void Shape::SelectAnchorsAndPlace() {
    header.anchors.SelectAll(true);
    if (container != nullptr && container->current == this && container->InRotateMode()) container->PlaceEditFrame();
}

// ---- Anchors -----------------------------------------------------------------------------------

int32_t Shape::NearestSegment(double px, double py, double* dataX, double* dataY) const {
    double x = 0.0, y = 0.0;
    PointerToData(*this, px, py, &x, &y);
    // The pointer's data place is written out before any check, so callers get it even when -1
    // comes back.
    if (dataX != nullptr) *dataX = x;
    if (dataY != nullptr) *dataY = y;
    const AnchorBuffer& a = header.anchors;
    const uint32_t n = a.Count();
    if (n == 0 || a.data == nullptr) return -1;
    // One anchor has no segment: index 0 stands for it.
    if (n == 1) return 0;
    // A Polygon closes on its first anchor.
    const uint32_t segments = header.kind == kKindPolygon ? n : n - 1;
    int32_t best = 0;
    double bestDistance = 0.0;
    for (uint32_t i = 0; i < segments; ++i) {
        // j wraps to 0 only on a Polygon's closing segment. Example: a PolyLine of 3 anchors
        // checks segments 0 (0 to 1) and 1 (1 to 2); a Polygon of 3 also checks 2 (2 to 0).
        const uint32_t j = (i + 1) % n;
        const double d = SegmentDistance(x, y, a.X(i), a.Y(i), a.X(j), a.Y(j));
        // i == 0 seeds the best distance; the strict < keeps the lower index on a tie.
        if (i == 0 || d < bestDistance) {
            best = static_cast<int32_t>(i);
            bestDistance = d;
        }
    }
    return best;
}

// Inserts the pointer's data place after the start of the nearest segment and makes it the only
// selected anchor. No undo step is pushed here: from the glyph press, the release records it.
bool Shape::AddAnchorPoint(double pointerX, double pointerY) {
    if (IsBoxFigure(header.kind)) {
        Refused(kCantAddAnchorText);
        return false;
    }
    double x = 0.0, y = 0.0;
    const int32_t i = NearestSegment(pointerX, pointerY, &x, &y);
    if (i < 0) return false;
    AnchorBuffer& a = header.anchors;
    const uint32_t n = a.Count();
    {
        ShapeLock lock(this);
        // Failing to get room returns before any anchor moves.
        if (!a.EnsureRoom(n + 1)) return false;
        float* p = a.Points();
        const uint32_t at = static_cast<uint32_t>(i) + 1;
        // Shifts anchors at..n-1 one place up. Example: n 4, nearest segment 1: at is 2, anchors 2
        // and 3 move to 3 and 4, the new one goes in at 2. On a Polygon's closing segment at is n,
        // nothing moves and the anchor is appended.
        std::memmove(p + 2 * (at + 1), p + 2 * at, sizeof(float) * 2 * (n - at));
        p[2 * at] = static_cast<float>(x);
        p[2 * at + 1] = static_cast<float>(y);
        a.rowsUsed = n + 1;
        // The selection is cleared over the new count before the new anchor alone is marked.
        std::memset(a.Selection(), 0, a.Count());
        a.Selection()[at] = 1;
        a.selectedCount = 1;
        a.lastSelected = static_cast<int32_t>(at);
        ResetPivot(kUpdateFull);
    }
    RestartLinked();
    AfterEdit(this);
    return true;
}

// Example: a PolyLine A0..A3 with the pointer P nearest segment 1: this shape keeps A0, A1, P and
// a new shape gets P, A2, A3. A Point, an empty or one-anchor shape, or a Polygon's closing
// segment returns false.
bool Shape::CutAtPointer(double pointerX, double pointerY) {
    if (header.kind == kKindPoint) return false;
    double x = 0.0, y = 0.0;
    const int32_t i = NearestSegment(pointerX, pointerY, &x, &y);
    AnchorBuffer& a = header.anchors;
    const uint32_t n = a.Count();
    if (i < 0 || n <= static_cast<uint32_t>(i) + 1) return false;
    const uint32_t cut = static_cast<uint32_t>(i) + 1;
    // The rest, from the cut on, for the second shape.
    std::vector<float> rest;
    rest.reserve(2 * static_cast<size_t>(n - cut + 1));
    rest.push_back(static_cast<float>(x));
    rest.push_back(static_cast<float>(y));
    for (uint32_t k = cut; k < n; ++k) {
        rest.push_back(a.X(k));
        rest.push_back(a.Y(k));
    }
    {
        ShapeLock lock(this);
        // P overwrites anchor cut and rowsUsed drops the rest; P is the pointer's place, not
        // projected onto the segment.
        a.Points()[2 * cut] = static_cast<float>(x);
        a.Points()[2 * cut + 1] = static_cast<float>(y);
        a.rowsUsed = cut + 1;
        std::memset(a.Selection(), 0, a.Count());
        a.Selection()[cut] = 1;
        a.selectedCount = 1;
        a.lastSelected = static_cast<int32_t>(cut);
        ResetPivot(kUpdateFull);
    }
    RestartLinked();
    AfterEdit(this);
    ShapeContainer* c = container;
    // Without a container no piece is made; only the shortening remains.
    if (c == nullptr) return true;
    // The cut is one undo step: this shape as the press found it, joined by the making of
    // the piece cut off. The release then records only what a drag adds.
    ShapeUndoStep* cutStep = c->PushUndo(this, kUndoAnchors) ? c->undo.last : nullptr;
    BeginEdit();
    ShapePointList list;
    list.count = static_cast<uint32_t>(rest.size() / 2);
    list.data = rest.data();
    ShapeRequest r;
    // newShape keeps ShapeFromRequest from appending to its remembered shape; the piece takes this
    // shape's kind, role, flag and offset, and starts and ends at the list's first and last
    // points.
    r.newShape = 1;
    r.kind = header.kind;
    r.role = header.role;
    r.flag = header.flag;
    r.points = &list;
    r.start[0] = rest[0];
    r.start[1] = rest[1];
    r.end[0] = rest[rest.size() - 2];
    r.end[1] = rest[rest.size() - 1];
    const EditTransformState offset = header.offset;
    c->ShapeFromRequest(r, &offset, nullptr);
    c->undo.JoinNewest(cutStep);
    c->changed = 1;
    return true;
}

// ---- The glyph's mouse handler ---------------------------------------------------------------------

bool ShapeGlyphPress(gElement* glyph, uintptr_t) {
    Shape* shape = ShapeOfGlyphWidget(glyph);
    if (shape == nullptr || shape->container == nullptr) return true;
    // The press may remove shapes: the shape stays until the handler is done.
    ShapeRef hold(shape);
    ShapeContainer* c = shape->container;
    // Button state 0 is a release, 1 or 5 a press, 2 the second press of a double click.
    const int state = gMouseButtonState();
    if (state == 0) {
        // The release: what the press and the drag changed is one step, unless Esc put the
        // shape back.
        const bool ended = c->held == shape && c->heldEnded != 0;
        c->held = nullptr;
        c->heldEnded = 0;
        c->dragging = 0;
        if (!ended) c->PushUndo(shape, kUndoAnchors);
        c->Refresh(true);
        return true;
    }
    const bool press = state == 1 || state == 5;
    const int32_t tool = c->anchorTool;
    // With an anchor tool chosen only a press does anything; a double click neither steps the mode
    // nor reaches the redraw below.
    if (tool != kToolNone && !press) return true;
    if (press) {
        // The press calls BeginEdit before any tool runs, so the release's undo step covers the
        // tool's change and the drag after it.
        shape->BeginEdit();
        c->held = shape;
        c->heldEnded = 0;
        c->selectionFlag = 1;
        if (c->currentGlyph != shape->glyph) c->SetCurrentShape(shape, true, true);
        // A chosen tool edits anchors whatever mode the shape came in (a new shape, the
        // piece of a cut too, puts the mode back to move).
        if (tool != kToolNone) c->EnterAnchorEditing();
        if (c->editMode != kEditMove || shape->header.kind == kKindPoint) {
            const double px = gCursorPos.x, py = gCursorPos.y;
            if (c->view != nullptr) c->view->Follow();
            // On a picked anchor the delete tool removes the selected anchors; a removal result of
            // 2 shows the minimum-points refusal.
            if (PickAnchor(shape, px, py, gKeyModifiersNow()) > 0) {
                if (tool == kToolDeleteAnchor) {
                    if (shape->RemoveSelectedAnchors(false) == 2) Refused(kCantRemoveAnchorText);
                    if (shape->header.kind == kKindPoint) {
                        shape->ResetPivot(kUpdateNothing);
                        if (c->InRotateMode()) c->PlaceEditFrame();
                    }
                } else if (tool == kToolScissor) {
                    shape->CutAtPointer(px, py);
                }
            } else if (tool == kToolScissor) {
                shape->CutAtPointer(px, py);
            } else if (tool == kToolAddAnchor) {
                shape->AddAnchorPoint(px, py);
            }
        }
    } else if (state == 2 && tool == kToolNone) {
        c->ToggleEditMode(shape);
        // The second press of a double click drags the shape as a first press does: it
        // is held from where the new mode leaves it, so that Esc puts it back there and
        // the rest of the drag moves it no more.
        shape->BeginEdit();
        c->held = shape;
        c->heldEnded = 0;
    }
    // The frame and panel are touched only while the shape is still in this container after the
    // tools ran.
    if (shape->container == c) {
        c->ShowEditFrame();
        if (c->InRotateMode()) c->PlaceEditFrame();
        if (c->current == shape) c->RefreshPanel();
    }
    c->Redraw();
    return true;
}

}  // namespace orva
