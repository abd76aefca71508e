/*
 * Builds and reshapes shapes from requests and kind changes, and moves them by glyph drags.
 * ShapeContainer::ShapeFromRequest reuses the reference point or the remembered shape of the same
 * kind and role, or creates one; ApplyRequest fills the anchors through FillFromRequest under the
 * lock, then either hands a new shape to AddShapeGlyph or refreshes bounds, selection and linked
 * items and pushes an undo step. SetKindAndRole pads or trims the anchors to the counts
 * KindNeedsPoints and KindFixedPoints give and picks the undo code from what changed. The
 * container's `remembered` is the shape later requests of a multi-point kind extend; two-point
 * figures clear it. Each glyph drag handler scales the pixel move by the view's active zoom and
 * passes it to ApplyMove.
 */
#include "shapes/editing/shape_requests.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "common/error_codes.h"
#include "shapes/geometry/path_sampler.h"
#include "shapes/geometry/shape_updates.h"
#include "shapes/shape_batch.h"
#include "shapes/shape_container.h"
#include "toolkit/input.h"
#include "toolkit/window.h"

namespace orva {

namespace {

// Points added to a kind that needs more than the shape has go this far right
// of the point before them.
constexpr float kAddedPointStep = 20.0f;
// A Polygon made from one point gets its third point here from its second.
constexpr float kPolygonPointStep = 10.0f;
// Glyph moves shorter than this (window pixels) stop at the data frame's edge.
constexpr int32_t kEdgeDamping = 9;

bool KindIn(int32_t kind, std::initializer_list<int32_t> kinds) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

bool IsSliceKind(int32_t kind) { return KindTakesEveryDirection(kind); }

// Under 3 gives 4, so a request without a usable count makes a four-sided Polygon; above
// kMaxPolygonVertices it is capped. Example: 0 gives 4, 7 gives 7.
uint32_t PolygonVertices(int32_t asked) {
    if (asked < 3) return 4;
    return std::min(static_cast<uint32_t>(asked), kMaxPolygonVertices);
}

// Writes at rowsUsed with no room check, so callers get room first; the new anchor starts
// unselected.
void PutPoint(AnchorBuffer* a, double x, double y) {
    float* p = a->Points() + 2 * static_cast<size_t>(a->rowsUsed);
    p[0] = static_cast<float>(x);
    p[1] = static_cast<float>(y);
    a->Selection()[a->rowsUsed] = 0;
    ++a->rowsUsed;
}

// Room for `total` points, keeping those in use.
bool Room(AnchorBuffer* a, uint64_t total) { return total <= 0xFFFFFFFFu && a->EnsureRoom(static_cast<uint32_t>(total)); }

// n vertices on the ellipse inscribed in the box of s and e, the first at the
// top, at equal angles.
void PutPolygon(AnchorBuffer* a, const double s[2], const double e[2], uint32_t n) {
    // Example: s (0,0), e (20,10), n 4: centre (10,5), radii 10 and 5, vertices (10,0), (20,5),
    // (10,10), (0,5), the first at the smaller y.
    const double cx = (s[0] + e[0]) * 0.5, cy = (s[1] + e[1]) * 0.5;
    const double rx = std::fabs(e[0] - s[0]) * 0.5, ry = std::fabs(e[1] - s[1]) * 0.5;
    for (uint32_t k = 0; k < n; ++k) {
        const double t = 2.0 * std::numbers::pi * k / n;
        PutPoint(a, cx + rx * std::sin(t), cy - ry * std::cos(t));
    }
}

void Redraw(Shape* shape) {
    if (shape->container != nullptr) shape->container->Redraw();
    else if (shape->view != nullptr) shape->view->Redraw();
}

void RefreshPanelOf(Shape* shape) {
    ShapeContainer* c = shape->container;
    if (c != nullptr && c->current == shape) c->RefreshPanel();
}

// Links the item to the shape unless it accepts it already; the item checks
// the shape and is unlinked again when it refuses. Answers whether it took it.
bool LinkItem(Shape* shape, ShapeItem* item) {
    if (!item->Accepts(shape) && !shape->items.Add(item)) return false;
    if (item->Check(shape)) return true;
    shape->items.Remove(item);
    return false;
}

}  // namespace

// ---- Tables ------------------------------------------------------------------------------

const char* ShapeRoleName(int32_t role) {
    // An unknown role gives an empty string, not null.
    switch (role) {
    case kRoleUnset: return "Unknow";
    case kRoleGauge: return "Gauge";
    case kRoleRefPoint: return "RefPoint";
    case kRoleDistanceMeter: return "Distance";
    case kRoleDipMeter: return "Angle";
    case kRoleSlice: return "Slice";
    case kRoleStatistic: return "Statistic";
    case kRoleFindArea: return "Area of Search";
    default: return "";
    }
}

// Relies on the kind constants' order, each band ending at the named kind. Example: a kind after
// kKindEllipse up to kKindSimplex needs 3 points, any kind after kKindArc needs 5.
uint32_t KindNeedsPoints(int32_t kind) {
    if (kind <= kKindPoint) return 1;
    if (kind <= kKindEllipse) return 2;
    if (kind <= kKindSimplex) return 3;
    if (kind <= kKindArc) return 4;
    return 5;
}

// 0 means any count; otherwise list points past the count are dropped, a shorter result is refused
// and SetKindAndRole trims to it.
uint32_t KindFixedPoints(int32_t kind) {
    if (kind >= kKindLine && kind <= kKindEllipse) return 2;
    if (kind >= kKindEllipseAT && kind <= kKindArc) return 4;
    if (kind >= kKindEllipseSeg && kind <= 14) return 5;
    return 0;
}

bool KindIsTwoPointFigure(int32_t kind) { return kind >= kKindLine && kind <= kKindEllipse; }

// Slice: Line to PolyLine to BSpline, then back to Line when the B-spline has under 3 anchors,
// else to PolyLine; Arc to PolyLine. Area roles alternate Rect and Ellipse; open kinds under
// Statistic or FindArea, and all other roles, give -1.
int32_t NextKindForRole(const Shape* shape) {
    if (shape == nullptr) return -1;
    const int32_t kind = shape->header.kind, role = shape->header.role;
    if (kind < 0 && role < 0) return -1;
    const bool open = KindIn(kind, {kKindPoint, kKindPolyLine, kKindBSpline, kKindLine, kKindArc});
    if ((role == kRoleStatistic || role == kRoleFindArea) && open) return -1;
    if (role == kRoleSlice) {
        switch (kind) {
        case kKindLine: return kKindPolyLine;
        case kKindPolyLine: return kKindBSpline;
        case kKindBSpline: return shape->header.anchors.Count() < 3 ? kKindLine : kKindPolyLine;
        case kKindArc: return kKindPolyLine;
        default: return -1;
        }
    }
    if (role == kRoleGaugeArea || role == kRoleStatistic || role == kRoleFindArea)
        return kind == kKindRect ? kKindEllipse : kKindRect;
    return -1;
}

// Null without a view or with its zoom off, so callers scale only through an active zoom.
const ViewZoom* ZoomRecordOf(const ShapeView* view) {
    return view != nullptr && view->zoom.active ? &view->zoom : nullptr;
}

// ---- Kind and role -----------------------------------------------------------------------

bool Shape::SetKindAndRole(int32_t kind, int32_t role) {
    // A negative kind or role keeps the current one; false when neither would change.
    const bool newKind = kind >= 0 && kind != header.kind;
    const bool newRole = role >= 0 && role != header.role;
    if (!newKind && !newRole) return false;
    const int32_t k = kind >= 0 ? kind : header.kind;
    const int32_t r = role >= 0 ? role : header.role;
    const bool open = KindIn(k, {kKindPoint, kKindPolyLine, kKindBSpline, kKindLine, kKindArc});
    if (role >= 0 && (role == kRoleStatistic || role == kRoleFindArea) && open) return false;
    // A Slice needs a kind that takes every offset direction and a RefPoint must be a Point; these
    // refusals come before BeginEdit and leave the shape untouched.
    if (r == kRoleSlice && !IsSliceKind(k)) return false;
    if (r == kRoleRefPoint && k != kKindPoint) return false;

    BeginEdit();
    if (role >= 0) header.role = role;
    if (!newKind) {
        // Slices and area roles measure through an area procedure: it follows the role.
        {
            ShapeLock lock(this);
            ShapeKindProcs next = KindProcsFor(header.kind, header.role, header.offset.direction, axisVariantGate);
            // Procs are swapped only when the area procedure differs, so a role change that keeps
            // it keeps the pivot too.
            if (next.areaProcedure != procs.areaProcedure) {
                procs = next;
                ResetPivot(kUpdateFull);
            }
        }
        if (container != nullptr) container->PushUndo(this, kUndoKindRole);
        RestartLinked();
        Redraw(this);
        RefreshPanelOf(this);
        return true;
    }

    // The points fit the kind, under the lock the measuring stages read them with.
    ShapeLock lock(this);
    AnchorBuffer& a = header.anchors;
    const uint32_t had = a.Count();
    const uint32_t need = KindNeedsPoints(k);
    const uint32_t fixed = KindFixedPoints(k);
    // Missing points are made up: the first at the box corner, the one right after two or more
    // existing ones at the middle of the first two, the rest 20 right of the one before. Example:
    // a Line (0,0)-(40,0) made a 4-point kind gets (20,0), then (40,0).
    if (had < need) {
        if (!Room(&a, need)) return false;
        for (uint32_t i = had; i < need; ++i) {
            double x = 0.0, y = 0.0;
            if (i == 0) {
                x = header.box.x;
                y = header.box.y;
            } else if (i == had && had >= 2) {
                x = (static_cast<double>(a.X(0)) + a.X(1)) * 0.5;
                y = (static_cast<double>(a.Y(0)) + a.Y(1)) * 0.5;
            } else if (k == kKindPolygon && had == 1 && i == 2) {
                x = a.X(1) + kPolygonPointStep;
                y = a.Y(1) + kPolygonPointStep;
            } else {
                x = a.X(i - 1) + kAddedPointStep;
                y = a.Y(i - 1);
            }
            PutPoint(&a, x, y);
        }
    } else if (fixed != 0) {
        // Example: anchors (0,0), (10,5), (4,20) made a two-point kind become (0,0) and (10,20),
        // and the count drops to 2.
        if (fixed == 2) {
            // The two corners of the box of every point.
            ResetBounds();
            const ShapeBoxBlock& b = header.box;
            a.Points()[0] = static_cast<float>(b.x);
            a.Points()[1] = static_cast<float>(b.y);
            a.Points()[2] = static_cast<float>(b.x + b.w);
            a.Points()[3] = static_cast<float>(b.y + b.h);
        }
        // For four- or five-point kinds the first anchors are kept and the rest dropped.
        if (a.Count() >= fixed) a.rowsUsed = fixed;
    }
    // Compared with the snapshot BeginEdit took, so padding or trimming shows up in the undo code.
    const bool pointsChanged = !a.SamePoints(snapshot.anchors);

    // Kinds that take only "CNRM" and "AXIS" adopt "CNRM".
    const uint32_t direction = header.offset.direction;
    if (!KindTakesEveryDirection(k) && direction != 0 && direction != kOffsetCnrm && direction != kOffsetAxis)
        header.offset.direction = kOffsetCnrm;
    const bool offsetChanged = header.offset.direction != direction;

    // The kind is set only after the points fit it, then the glyph, procs, bounds and pivot follow
    // the new kind.
    header.kind = k;
    if (glyph != nullptr) glyph->KindChanged();
    SetupKindProcs(nullptr, nullptr);
    ResetBounds();
    ResetPivot(kUpdateFull);

    // Only the current shape gets the frame, the linked restart, the redraw and the panel refresh
    // here.
    if (container != nullptr && container->current == this) {
        container->PlaceEditFrame();
        RestartLinked();
        container->Redraw();
        container->RefreshPanel();
    }
    if (container != nullptr) {
        // Example: padded points and a direction forced to CNRM push kUndoAll; neither pushes
        // kUndoKindRole.
        uint32_t code = kUndoKindRole;
        if (pointsChanged && offsetChanged) code = kUndoAll;
        else if (pointsChanged) code = kUndoAnchors;
        else if (offsetChanged) code = kUndoOffset;
        container->PushUndo(this, code);
    }
    return true;
}

bool ShapeContainer::SetCurrentShapeMode() {
    if (current == nullptr) return false;
    const int32_t kind = NextKindForRole(current);
    if (kind < 0) return false;
    return current->SetKindAndRole(kind, -1);
}

// Returns 1 when the kind, role or offset changed, else 0; a kind change and an offset change can
// push two undo steps.
int32_t ChangeShapeKind(ShapeContainer* editor, const ShapeRequest& description, const EditTransformState* offset) {
    if (editor == nullptr || editor->current == nullptr) return 0;
    Shape* shape = editor->current;
    bool done = shape->SetKindAndRole(description.kind, description.role >= 0 ? description.role : -1);
    // The offset is compared word for word and replaced whole; its procs then follow its
    // direction.
    if (offset != nullptr && !SameOffsetWords(*offset, shape->header.offset)) {
        shape->BeginEdit();
        shape->header.offset = *offset;
        shape->SelectOffsetProcs(offset->direction, true);
        shape->ResetPivot(kUpdateFull);
        editor->PushUndo(shape, kUndoOffset);
        shape->RestartLinked();
        editor->Redraw();
        done = true;
    }
    return done ? 1 : 0;
}

// ---- Requests ----------------------------------------------------------------------------

bool Shape::FillFromRequest(const ShapeRequest& r, const EditTransformState* offset, const double* origin) {
    // Measuring stages read the points under the lock.
    ShapeLock lock(this);
    AnchorBuffer& a = header.anchors;
    // Anchors of another layout are emptied and their type reset before the two-value points below
    // are written.
    if (a.elementsPerItem != 2) {
        a.rowsUsed = 0;
        a.ResetType();
    }
    const int32_t kind = r.kind;
    if (kind < 0) return false;
    const uint32_t need = KindNeedsPoints(kind);
    const uint32_t fixed = KindFixedPoints(kind);
    const double ox = origin != nullptr ? origin[0] : 0.0;
    const double oy = origin != nullptr ? origin[1] : 0.0;
    // Start and end in data coordinates: the request's less the origin.
    double s[2] = {r.start[0] - ox, r.start[1] - oy};
    double e[2] = {r.end[0] - ox, r.end[1] - oy};
    bool listed = false;

    if (r.points != nullptr && r.points->data != nullptr && r.points->count != 0) {
        const ShapePointList& list = *r.points;
        // stride counts floats per listed point; under 2 there is no x, y pair to read.
        if (list.stride < 2) return false;
        const uint32_t existing = r.append ? a.Count() : 0;
        uint32_t take = list.count;
        // A fixed kind takes only its free slots. Example: fixed 4, 1 kept anchor, 10 listed: 3
        // are taken.
        if (fixed != 0) take = std::min(take, fixed - std::min(existing, fixed));
        // The list's points lie relative to the origin.
        auto listX = [&](uint32_t i) { return list.data[static_cast<size_t>(i) * list.stride] + ox; };
        auto listY = [&](uint32_t i) { return list.data[static_cast<size_t>(i) * list.stride + 1] + oy; };
        // With enough points for the kind the list is written after the kept anchors (none unless
        // append). With too few, only its first and last points are used, as start and end of the
        // path below.
        if (static_cast<uint64_t>(existing) + take >= need) {
            a.rowsUsed = existing;
            if (!Room(&a, static_cast<uint64_t>(existing) + take)) return false;
            for (uint32_t i = 0; i < take; ++i) PutPoint(&a, listX(i), listY(i));
            listed = true;
        } else {
            if (list.count < 2) return false;
            s[0] = listX(0);
            s[1] = listY(0);
            e[0] = listX(list.count - 1);
            e[1] = listY(list.count - 1);
        }
    }

    if (!listed) {
        // A two-point figure or an empty shape starts over from start and end. Otherwise the
        // request extends it: a Polygon by up to the vertices left under kMaxPolygonVertices, any
        // other kind by the end point alone.
        const bool fresh = a.Count() == 0 || KindIsTwoPointFigure(kind);
        uint32_t add = kind == kKindPoint ? 1 : kind == kKindPolygon ? PolygonVertices(r.vertexCount) : 2;
        if (fresh) {
            a.rowsUsed = 0;
        } else {
            const uint32_t n = a.Count();
            if (kind == kKindPolygon) {
                if (n >= kMaxPolygonVertices) return false;
                add = std::min(add, kMaxPolygonVertices - n);
            } else {
                add = 1;
            }
            // A path may be closed on its first point.
            const uint32_t from = IsSliceKind(kind) && n > 3 ? 1 : 0;
            // An end equal, as a float, to any anchor refuses the request; a slice kind with more
            // than 3 anchors skips anchor 0 in this check.
            for (uint32_t i = from; i < n; ++i)
                if (a.X(i) == static_cast<float>(e[0]) && a.Y(i) == static_cast<float>(e[1])) return false;
            // A doubled last anchor is dropped before the new point goes in.
            if (n >= 2 && a.X(n - 1) == a.X(n - 2) && a.Y(n - 1) == a.Y(n - 2)) --a.rowsUsed;
        }
        // Mode 1 with a non-zero step samples the start-to-end segment with that step instead of
        // adding one point; two-point figures ignore it.
        if (r.mode == 1 && r.step != 0 && !KindIsTwoPointFigure(kind)) {
            if (!SampleSegmentStepped(&a, static_cast<float>(s[0]), static_cast<float>(s[1]), e[0] - s[0],
                                      e[1] - s[1], r.step, 0))
                return false;
            std::memset(a.Selection(), 0, a.Count());
        } else {
            if (!Room(&a, static_cast<uint64_t>(a.Count()) + add)) return false;
            if (kind == kKindPolygon) {
                PutPolygon(&a, s, e, add);
            } else if (add == 1) {
                PutPoint(&a, e[0], e[1]);
            } else {
                PutPoint(&a, s[0], s[1]);
                PutPoint(&a, e[0], e[1]);
            }
        }
    }
    // A short count fails with the anchors as filled; kind, role, flag and offset change only past
    // this check.
    if (a.Count() < need || (fixed != 0 && a.Count() < fixed)) return false;

    header.kind = kind;
    header.role = r.role;
    header.flag = r.flag;
    // Without an offset the header's offset is reset and its aperture set from its positive plus
    // negative part.
    if (offset != nullptr) {
        header.offset = *offset;
    } else {
        header.offset.Reset();
        SetOffsetAperture(&header.offset, header.offset.Positive() + header.offset.Negative(), -1);
    }
    SetupKindProcs(nullptr, nullptr);
    ResetBounds();
    // An offset of no extent has no outline or region, so the derived ones are emptied.
    if (header.offset.Extent() == 0) {
        derived.outline.rowsUsed = 0;
        derived.offsetRegion.MakeEmpty();
    }
    return true;
}

bool Shape::ApplyRequest(const ShapeRequest& r, const EditTransformState* offset, const double* origin, bool select,
                         ShapeItem* item) {
    ShapeContainer* c = container;
    // A two-point figure can't be extended, so it stops being the remembered shape.
    if (c != nullptr && c->remembered == this && KindIsTwoPointFigure(r.kind)) c->remembered = nullptr;
    // A header not yet valid, as on a fresh shape, takes no snapshot.
    if (header.IsValidState()) BeginEdit();
    if (!FillFromRequest(r, offset, origin) || !header.IsValidState()) return false;
    // A shape without a glyph is new: AddShapeGlyph shows it, makes it current and pushes the
    // create step, and the rest is skipped.
    if (c != nullptr && glyph == nullptr) return c->AddShapeGlyph(this, item, state == kShapeHidden, true);

    ResetBounds();
    ResetPivot(kUpdateFull);
    if (c != nullptr) {
        if (!select) c->LeaveSelectMode();
        if (c->current != this) {
            c->dragging = 0;
            c->SetCurrentShape(this, false, false);
        }
        c->changed = 1;
        // A multi-point shape becomes the one ShapeFromRequest extends on later requests.
        if (!KindIsTwoPointFigure(header.kind)) c->remembered = this;
    }
    // Only roles after kRoleDipMeter link the item; a refused link skips the item refresh.
    if (item != nullptr && header.role > kRoleDipMeter && LinkItem(this, item)) {
        RefreshItem(item, 1);
        Redraw(this);
        RefreshPanelOf(this);
    }
    RestartLinked();
    Redraw(this);
    RefreshPanelOf(this);
    if (c != nullptr) c->PushUndo(this, kUndoAll);
    return true;
}

Shape* ShapeContainer::ShapeFromRequest(const ShapeRequest& r, const EditTransformState* offset,
                                        const double* origin) {
    const bool listed = r.points != nullptr && r.points->data != nullptr && r.points->count != 0;
    // Without a list, a start equal to the end makes nothing for path kinds from kKindPolyLine on.
    if (!listed && r.start[0] == r.end[0] && r.start[1] == r.end[1] && r.kind >= kKindPolyLine && r.kind <= 14)
        return nullptr;
    if (view == nullptr || !view->WindowReady()) return nullptr;
    if (remembered != nullptr && KindIsTwoPointFigure(r.kind)) remembered = nullptr;

    Shape* shape = nullptr;
    // A RefPoint Point always goes to referencePoint; other requests reuse `remembered` only when
    // not newShape, after a change, and with the same kind and role.
    if (r.role == kRoleRefPoint && r.kind == kKindPoint) {
        shape = referencePoint;
    } else if (!r.newShape && changed && remembered != nullptr && remembered->header.kind == r.kind &&
               remembered->header.role == r.role) {
        shape = remembered;
    }
    // A shape whose anchors hold another count of values than r.components is not reused; a new
    // one is made.
    if (shape != nullptr && shape->header.anchors.elementsPerItem != static_cast<uint32_t>(r.components))
        shape = nullptr;
    if (shape != nullptr) {
        // A reused shape keeps its own offset unless the request brings one.
        if (offset == nullptr) offset = &shape->header.offset;
        if (shape->ApplyRequest(r, offset, origin, true, nullptr)) return shape;
        PrintStatusLine(kStatusGroupMain, -3, kStatusFlagsShow, "%s", kCantChangeShapeText);
        return nullptr;
    }

    shape = CreateShape(r.kind);
    if (shape == nullptr) return nullptr;
    shape->header.flag = r.flag;
    shape->state = r.initialState;
    shape->container = this;
    // The reference keeps the shape alive through ApplyRequest; on failure its container link is
    // undone unless it got into the list. A Release count of 0 means nothing else holds it, so
    // null comes back.
    shape->AddRef();
    const bool made = shape->ApplyRequest(r, offset, origin, true, nullptr);
    if (!made && shape->container == this && !IsInList(shape)) shape->container = nullptr;
    const bool kept = shape->Release() > 0;
    return made && kept ? shape : nullptr;
}

bool ShapeContainer::AddShapeGlyph(Shape* shape, ShapeItem* item, bool hidden, bool remember) {
    if (shape == nullptr) return false;
    // A shape already shown and listed is left as it is.
    if (shape->glyph != nullptr && IsInList(shape)) return true;
    if (view == nullptr || !view->WindowReady()) return false;
    editMode = kEditMove;
    // Read before LinkShape adds the new glyph: with the others enabled only the new glyph is
    // enabled, otherwise every shape is.
    const bool othersEnabled = glyphsEnabled_ && enabled;
    if (!LinkShape(shape)) return false;
    if (gUiReady()) {
        enabled = 1;
        if (othersEnabled) {
            shape->glyph->SetEnabled(true);
            glyphsEnabled_ = true;
        } else {
            SetShapesEnabled(true);
        }
        if (editFrame != nullptr) editFrame->SetEnabled(true);
    }
    // The edit frame is made on first need and owned through ownedFrame.
    if (editFrame == nullptr && TheShapeEditFrameMaker() != nullptr) {
        ownedFrame.reset(TheShapeEditFrameMaker()(*this));
        editFrame = ownedFrame.get();
    }
    // A hidden shape is not made current or remembered and pushes no undo step; it takes the
    // container's view if it has none.
    if (hidden) {
        shape->glyph->SetVisible(false);
        remembered = nullptr;
        if (shape->view == nullptr) shape->view = view;
    } else {
        shape->glyph->SetVisible(true);
        SetCurrentShape(shape, false, false);
        selectionFlag = 1;
        if (remember && !KindIsTwoPointFigure(shape->header.kind)) remembered = shape;
        HideEditFrame();
        Redraw();
        // The "Edit Shape..." panel follows the new current shape.
        RefreshPanel();
        if (shape->state != kShapeHidden) PushUndo(shape, kUndoCreate);
    }
    // Slice and later roles get an item: the given one, else the view's default when the shape has
    // none; an item that doesn't accept the shape is removed again.
    if (shape->header.role >= kRoleSlice) {
        ShapeItem* target = item;
        if (target == nullptr && shape->items.head == nullptr) target = view->DefaultItem();
        if (target != nullptr && shape->items.Add(target)) {
            if (!target->Accepts(shape)) shape->items.Remove(target);
            else if (!hidden) RefreshItem(target, 1);
        }
    }
    return true;
}

// ---- Glyph drags ---------------------------------------------------------------------------

namespace {

// Whether a move of `d` pixels along an axis is dropped at the frame's edge:
// the first and last point's rounded coordinates against 0 and the size (or
// -1 and size - 1 when the first lies beyond the last).
bool DroppedAtEdge(int32_t d, float first, float last, int64_t size) {
    // Example: d 3, first 0.4, last 50, size 100: a is 0, on the low edge, so dropped; d 12 never
    // is. Reversed, first 99.6, last 20: edges -1 and 99, and 100 lies within 1 of 99, so dropped.
    if (std::abs(d) >= kEdgeDamping) return false;
    const double a = std::round(static_cast<double>(first)), b = std::round(static_cast<double>(last));
    const bool reversed = a > b;
    const double low = reversed ? -1.0 : 0.0, high = reversed ? static_cast<double>(size) - 1.0 : size;
    const double lower = std::min(a, b), upper = std::max(a, b);
    return std::fabs(lower - low) <= 1.0 || std::fabs(upper - high) <= 1.0;
}

// Whether the first or the last point is selected.
bool EndSelected(const AnchorBuffer& a) {
    if (a.selectedCount == -1) return true;
    const uint32_t n = a.Count();
    // Reads the first and last selection bytes; the caller has checked that there are anchors.
    return a.Selection()[0] != 0 || a.Selection()[n - 1] != 0;
}

void GlyphDrag(Shape* shape, int32_t dx, int32_t dy, uint32_t keys, bool curve) {
    if (shape == nullptr) return;
    ShapeContainer* c = shape->container;
    // Esc ended the drag: the rest of it, up to the release, moves nothing.
    if (c != nullptr && c->held == shape && c->heldEnded != 0) return;
    // dragging is set even when nothing ends up moving.
    if (c != nullptr) c->dragging = 1;
    AnchorBuffer& a = shape->header.anchors;
    if (a.Count() == 0 || a.data == nullptr) return;
    ShapeView* view = c != nullptr ? c->view : shape->view;
    if (view != nullptr) view->Follow();
    const bool selected = a.selectedCount != 0;
    // The overlay closes on any non-curve drag, and on a curve drag only when a selection includes
    // an end anchor or all of them.
    if (view != nullptr && (!curve || (selected && EndSelected(a)))) view->CloseOverlay();

    // Shift locks the move to one axis: the vertical one, the horizontal one with Ctrl.
    if ((keys & kKeyShift) != 0) {
        if ((keys & kKeyCtrl) != 0) dy = 0;
        else dx = 0;
        if (dx == 0 && dy == 0) return;
        int64_t width = 0, height = 0;
        // Edge damping applies only to Shift drags and only when the view gives a data frame size;
        // dy is checked only when dx is kept.
        if (view != nullptr && view->DataFrameSize(&width, &height)) {
            const uint32_t last = a.Count() - 1;
            if (DroppedAtEdge(dx, a.X(0), a.X(last), width)) dx = 0;
            else if (DroppedAtEdge(dy, a.Y(0), a.Y(last), height)) dy = 0;
        }
    }
    if (dx == 0 && dy == 0) return;
    // Example: a 4-pixel drag under an active zoom of 0.25 moves 1 data unit.
    double mx = dx, my = dy;
    if (const ViewZoom* z = ZoomRecordOf(view)) {
        mx *= z->x;
        my *= z->y;
    }
    // Selected anchors move alone; without a selection (or with all) the whole shape.
    shape->ApplyMove(static_cast<float>(mx), static_cast<float>(my));
}

}  // namespace

// The round drag behaves as the plain one; the curve drag differs only in when the overlay closes.
void ShapeGlyphDrag(Shape* shape, int32_t dx, int32_t dy, uint32_t keys) { GlyphDrag(shape, dx, dy, keys, false); }
void ShapeGlyphDragCurve(Shape* shape, int32_t dx, int32_t dy, uint32_t keys) {
    GlyphDrag(shape, dx, dy, keys, true);
}
void ShapeGlyphDragRound(Shape* shape, int32_t dx, int32_t dy, uint32_t keys) {
    GlyphDrag(shape, dx, dy, keys, false);
}

// B-splines and arcs get the curve drag, the listed closed round kinds the round one, every other
// kind the plain one.
ShapeGlyphDragProc GlyphDragFor(int32_t kind) {
    switch (kind) {
    case kKindBSpline:
    case kKindArc: return &ShapeGlyphDragCurve;
    case kKindCircle:
    case kKindEllipse:
    case kKindPolygon:
    case kKindSimplex:
    case kKindEllipseAT:
    case kKindEllipseSeg:
    case kKindEllipseATSeg: return &ShapeGlyphDragRound;
    default: return &ShapeGlyphDrag;
    }
}

}  // namespace orva
