/*
 * Keeps a copy of one shape's edit state in the global clipboard and pastes it back as a new
 * shape, fits or clips the current shape into a rectangle (the view's data area by default),
 * aligns it to a point, and moves all of a container's shapes together. CopyShape fills
 * TheShapeGlobals().clipboard and PasteShape turns that copy into a ShapeRequest for
 * ShapeFromRequest. Clipping, inscribing and moving record kUndoAnchors steps and then refresh the
 * edit frame, the panel and the view, while a shape clipped away goes through RemoveShape with its
 * own recorded step.
 */
#include "shapes/editing/shape_clipboard.h"

#include <cmath>
#include <vector>

#include "common/error_codes.h"
#include "shapes/editing/shape_requests.h"
#include "shapes/geometry/plane_geometry.h"
#include "shapes/shape_batch.h"
#include "shapes/shape_container.h"
#include "shapes/shape_globals.h"

namespace orva {

namespace {

// Without a data area, shapes are inscribed into this square.
constexpr double kInscribeBound = 16000.0;

// Relies on the open curve kinds lying in one run of the kind numbering, from kKindPolyLine to
// kKindLine inclusive.
bool IsOpenCurve(int32_t kind) { return kind >= kKindPolyLine && kind <= kKindLine; }

// The data area of the view: (0, 0, frame width, frame height).
bool DataArea(const ShapeView* view, double out[4]) {
    // On failure nothing is written to out, so a caller's default area stays as it was.
    int64_t w = 0, h = 0;
    if (view == nullptr || !view->DataFrameSize(&w, &h)) return false;
    out[0] = out[1] = 0.0;
    out[2] = static_cast<double>(w);
    out[3] = static_cast<double>(h);
    return true;
}

void Warn(const char* text) { PrintStatusLine(kStatusGroupMain, -3, kStatusFlagsShow, "%s", text); }

}  // namespace

bool ShapeClipboardHasShape() { return TheShapeGlobals().clipboard.kind != kKindNone; }

// Moves each edge to a pixel centre, and a non-zero side loses one pixel so that it ends on its
// last pixel's centre; for example (10.2, 20.7, 5, 0) gives x0 10.5, y0 21.5, x1 round(15.2)+0.5-1
// = 14.5 and y1 21.5, which is (10.5, 21.5, 4, 0).
void PixelCentreBox(const double rect[4], double out[4]) {
    const double x0 = std::round(rect[0]) + 0.5, y0 = std::round(rect[1]) + 0.5;
    const double x1 = std::round(rect[0] + rect[2]) + 0.5 - (rect[2] != 0.0 ? 1.0 : 0.0);
    const double y1 = std::round(rect[1] + rect[3]) + 0.5 - (rect[3] != 0.0 ? 1.0 : 0.0);
    out[0] = x0;
    out[1] = y0;
    out[2] = x1 - x0;
    out[3] = y1 - y0;
}

// Keeps the target's corner; when proportional and both w and h are non-zero, it scales w:h to
// fit, otherwise it takes the target's size as it is.
void InscribedBox(double w, double h, const double t[4], bool proportional, double out[4]) {
    double nw = t[2], nh = t[3];
    if (proportional && w != 0.0 && h != 0.0) {
        // This compares w/h with t[2]/t[3] without dividing: when the box is relatively taller,
        // the height binds. For w 100, h 50 and a 40 by 40 target, 4000 > 2000, so the width
        // binds: nw 40 and nh round(50/2.5) = 20.
        if (w * t[3] <= h * t[2]) {
            nh = t[3];
            // A side equal to the target's keeps the box's exact size; a scaled side never drops
            // below 1.
            nw = t[3] == h ? w : std::max(1.0, std::round(w / (h / t[3])));
        } else {
            nw = t[2];
            nh = t[2] == w ? h : std::max(1.0, std::round(h / (w / t[2])));
        }
    }
    out[0] = t[0];
    out[1] = t[1];
    out[2] = nw;
    out[3] = nh;
}

// ---- The clipboard -----------------------------------------------------------------------------

bool ShapeContainer::CopyShape() {
    if (currentGlyph == nullptr || current == nullptr) return false;
    const int32_t kind = current->header.kind;
    if (kind == kKindPoint) {
        // Said, so that the next paste bringing back an older copy is no surprise.
        Warn(kPointNotCopiedText);
        return false;
    }
    if (kind == kKindNone) return false;
    ShapeHeader& clip = TheShapeGlobals().clipboard;
    // A failed copy empties the clipboard rather than leaving a partial one, so
    // ShapeClipboardHasShape then reports false.
    if (!CopyEditState(&clip, current->header)) {
        clip.kind = kKindNone;
        return false;
    }
    return true;
}

// Mode 1 puts the first anchor at the pointer, but only for shapes stored as x,y anchor pairs, and
// mode 2 puts the box's centre there. With other modes, or with no pointer, the shape lands where
// it was copied. rested picks the resting pointer over the live one.
Shape* ShapeContainer::PasteShape(int32_t mode, bool rested) {
    const ShapeHeader& clip = TheShapeGlobals().clipboard;
    if (clip.kind == kKindNone || view == nullptr) return nullptr;
    view->Follow();
    int64_t fw = 0, fh = 0;
    if (!view->DataFrameSize(&fw, &fh)) return nullptr;
    const AnchorBuffer& a = clip.anchors;
    // Point shapes are rebuilt from their moved anchors, and all others from the two corners of
    // their box.
    const bool points = a.Count() != 0 && a.elementsPerItem == 2 && a.data != nullptr;
    double ox = 0.0, oy = 0.0, px = 0.0, py = 0.0;
    if ((mode == 1 || mode == 2) && (rested ? view->RestingPointer(&px, &py) : view->PointerPosition(&px, &py))) {
        // The pointer in data coordinates: from the view's origin, in data units.
        double x = px - std::trunc(view->originX), y = py - std::trunc(view->originY);
        if (view->zoom.active != 0) {
            x *= view->zoom.x;
            y *= view->zoom.y;
        }
        if (mode == 1 && points) {
            ox = x - a.X(0);
            oy = y - a.Y(0);
        } else if (mode == 2) {
            ox = x - (clip.box.x + clip.box.w * 0.5);
            oy = y - (clip.box.y + clip.box.h * 0.5);
        }
    }
    // list points into moved's storage, which lives until ShapeFromRequest returns.
    std::vector<float> moved;
    ShapePointList list;
    ShapeRequest r;
    r.newShape = 1;
    r.kind = clip.kind;
    r.role = clip.role;
    r.flag = clip.flag;
    if (points) {
        moved.resize(2 * static_cast<size_t>(a.Count()));
        for (uint32_t i = 0; i < a.Count(); ++i) {
            moved[2 * i] = static_cast<float>(a.X(i) + ox);
            moved[2 * i + 1] = static_cast<float>(a.Y(i) + oy);
        }
        list.count = a.Count();
        list.data = moved.data();
        r.points = &list;
        // start and end are the first and the last moved anchor.
        r.start[0] = moved[0];
        r.start[1] = moved[1];
        r.end[0] = moved[moved.size() - 2];
        r.end[1] = moved[moved.size() - 1];
    } else {
        r.start[0] = static_cast<float>(clip.box.x + ox);
        r.start[1] = static_cast<float>(clip.box.y + oy);
        r.end[0] = static_cast<float>(clip.box.x + clip.box.w + ox);
        r.end[1] = static_cast<float>(clip.box.y + clip.box.h + oy);
    }
    const EditTransformState offset = clip.offset;
    // One paint and one measurement when the new shape is in place.
    ShapeBatch batch;
    return ShapeFromRequest(r, &offset, nullptr);
}

// ---- Clip and inscribe -------------------------------------------------------------------------

bool ShapeContainer::ClipShape(Shape* shape, const double* rect, bool enable) {
    // With no shape given, the current one is used; a shape the container does not own is refused.
    if (shape == nullptr) shape = current;
    else if (!Owns(shape)) return false;
    if (shape == nullptr) return false;
    double area[4];
    if (rect != nullptr) {
        for (int i = 0; i < 4; ++i) area[i] = rect[i];
    } else if (!DataArea(view, area)) {
        return false;
    }
    const PlaneBox box{area[0], area[1], area[2], area[3]};
    shape->SelectAnchorsAndPlace();
    // A shape that is clipped away goes with an undo step that brings it back.
    auto removeShape = [&] { return RemoveShape(0, nullptr, shape, true, true, kUndoModeRecord, nullptr); };
    // A zero-width or zero-height area removes a shape of any kind, because the kind check comes
    // after it.
    if (box.w == 0.0 || box.h == 0.0) return removeShape();
    const int32_t kind = shape->header.kind;
    if (kind < kKindPoint || kind > kKindEllipse) return false;
    const ShapeBoxBlock& b = shape->header.box;
    // Only a box lying wholly outside the area is removed; the strict comparisons keep a box that
    // touches an edge.
    if (b.x > box.x + box.w || b.y > box.y + box.h || b.x + b.w < box.x || b.y + b.h < box.y) return removeShape();

    shape->BeginEdit();
    bool directionChanged = false;
    if (IsOpenCurve(kind)) {
        // The offset is laid anew on the clipped curve (a curve without one takes "CNRM").
        const uint32_t d = shape->header.offset.direction;
        if (d != kOffsetAngl && d != kOffsetFree && d != kOffsetNrml) {
            if (d == 0) {
                directionChanged = shape->SetOffsetDirection(kOffsetCnrm);
            } else {
                ShapeLock lock(shape);
                shape->SelectOffsetProcs(d, true);
            }
        }
    }
    // A negative result means nothing is left and the shape is removed; zero means nothing
    // changed; a positive result means the anchors were clipped.
    int32_t result = 0;
    {
        ShapeLock lock(shape);
        AnchorBuffer& a = shape->header.anchors;
        if (kind == kKindPoint) result = KeepAnchorsInBox(&a, box);
        else if (IsOpenCurve(kind)) result = ClipPolylineToBox(&a, box, enable);
        else result = ClampAnchorsToBox(&a, box);
    }
    if (result < 0) return removeShape();
    if (result == 0) {
        // When nothing was clipped, a direction set on an offset with no direction still gets an
        // undo step.
        if (directionChanged) PushUndo(shape, kUndoAnchors);
        return false;
    }
    if (kind == kKindBSpline) Warn(directionChanged ? kClipSplineOffsetText : kClipSplineText);
    else if (IsOpenCurve(kind) && directionChanged) Warn(kClipCurveOffsetText);
    // The pivot is pinned and then reset to the clipped anchors.
    shape->header.pivotPinned = 1;
    shape->ResetPivot(kUpdateFull);
    selectionFlag = 1;
    // A shape other than the current one becomes current, while the current one is refreshed in
    // place and its linked shapes restarted.
    if (current != shape) {
        SetCurrentShape(shape, true, false);
    } else {
        Refresh(false);
        shape->RestartLinked();
        RefreshPanel();
    }
    PushUndo(shape, kUndoAnchors);
    Redraw();
    return true;
}

// Mode 1 clips, modes 2 and 3 fit proportionally (mode 3 only when the shape is not wholly inside
// the target), modes 4, 12 and 13 stretch to the target, and modes 6 to 11 align; any other mode
// returns false.
bool ShapeContainer::InscribeAnchors(const double* rect, int32_t mode) {
    Shape* shape = current;
    if (shape == nullptr) return false;
    if (mode == 1) return ClipShape(nullptr, rect, true);
    // A rect, when given, replaces the ±16000 square; with no rect, the view's data area does, if
    // it has one.
    double area[4] = {-kInscribeBound, -kInscribeBound, 2.0 * kInscribeBound, 2.0 * kInscribeBound};
    if (rect != nullptr) {
        for (int i = 0; i < 4; ++i) area[i] = rect[i];
    } else {
        DataArea(view, area);
    }
    // Only an area with both sides zero is refused.
    if (area[2] == 0.0 && area[3] == 0.0) return false;
    shape->SelectAnchorsAndPlace();
    double t[4];
    PixelCentreBox(area, t);
    const ShapeBoxBlock& b = shape->header.box;
    if (mode >= 6 && mode <= 11) {
        // Alignment: an edge (or the pivot) to the given point, the pointer when the view
        // knows it, else the target's corner.
        double gx = t[0], gy = t[1], px = 0.0, py = 0.0;
        if (view != nullptr && view->PointerPosition(&px, &py)) {
            gx = px - view->originX;
            gy = py - view->originY;
            if (view->zoom.active != 0) {
                gx *= view->zoom.x;
                gy *= view->zoom.y;
            }
        }
        double dx = 0.0, dy = 0.0;
        // Modes 6 to 8 put the left edge at gx and, in turn, the top, the bottom or the pivot at
        // gy; modes 9 to 11 put the top at gy and, in turn, the left, the right or the pivot at
        // gx. For example, mode 7 with box (10, 20, 30, 40) and point (0, 100) moves by (-10, 40).
        if (mode <= 8) {
            dx = gx - b.x;
            dy = mode == 6 ? gy - b.y : mode == 7 ? gy - (b.y + b.h) : gy - shape->header.pivotY;
        } else {
            dy = gy - b.y;
            dx = mode == 9 ? gx - b.x : mode == 10 ? gx - (b.x + b.w) : gx - shape->header.pivotX;
        }
        if (dx == 0.0 && dy == 0.0) return false;
        shape->Move(static_cast<float>(dx), static_cast<float>(dy));
        ShowEditFrame();
        return true;
    }
    if (mode == 3 && !BoxOutsideBox(PlaneBox{b.x, b.y, b.w, b.h}, PlaneBox{t[0], t[1], t[2], t[3]})) return false;
    const bool proportional = mode == 2 || mode == 3;
    if (!proportional && mode != 4 && mode != 12 && mode != 13) return false;
    double nu[4];
    InscribedBox(b.w, b.h, t, proportional, nu);
    // The box before the change is kept globally before ApplyBoundBox replaces it.
    TheShapeGlobals().oldBox = b;
    shape->ApplyBoundBox(nu[0], nu[1], nu[2], nu[3], false);
    ShowEditFrame();
    PushUndo(shape, kUndoAnchors);
    Redraw();
    return true;
}

// The moved shapes are linked through chainNext from head, so that one undo step pushed for head
// covers them all.
void ShapeContainer::MoveAllShapes(double dx, double dy, Shape* skip) {
    Shape* first = FirstShape();
    // Nothing happens when there are no shapes, or when the only shape is the one to skip.
    if (first == nullptr || (skip != nullptr && first == skip && LastShape() == skip)) return;
    const void* source = current != nullptr ? current->source : nullptr;
    // The old chain is cleared before a new one is built from the list.
    if (current != nullptr) current->ClearChain();
    Shape* head = nullptr;
    Shape* tail = nullptr;
    for (ShapeGlyph* g = list->First(); g != nullptr; g = list->Next(g)) {
        Shape* s = g->shape;
        // When the current shape has a source, only shapes with that same source move.
        if (s == skip || (source != nullptr && s->source != source)) continue;
        if (tail != nullptr) tail->chainNext = s;
        else head = s;
        tail = s;
        s->BeginEdit();
        // The whole shape moves: a selection would move its anchors alone.
        const int32_t selected = s->header.anchors.selectedCount;
        const int32_t last = s->header.anchors.lastSelected;
        s->header.anchors.selectedCount = 0;
        s->ApplyMove(static_cast<float>(dx), static_cast<float>(dy));
        // The selection is restored after the move, so that it outlasts the whole-shape move.
        s->header.anchors.selectedCount = selected;
        s->header.anchors.lastSelected = last;
    }
    if (head == nullptr) return;
    PlaceEditFrame();
    RefreshPanel();
    Redraw();
    PushUndo(head, kUndoAnchors);
}

// Toggles proportional between 0 and 1 and always reports success.
bool ShapeContainer::CycleDragMode() {
    proportional = proportional != 0 ? 0 : 1;
    return true;
}

}  // namespace orva
