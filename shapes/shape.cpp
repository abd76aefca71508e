/*
 * Creates, names, reference-counts and destroys shapes, and keeps each shape's kind procedures,
 * offset direction, derived geometry, box and pivot consistent with its anchors. CreateShape draws
 * a serial and a per-kind name number from the shared ShapeGlobals counters; AddRef and Release
 * share the count that finally deletes the shape. Changing the kind or the offset direction swaps
 * procedures and clears every derived buffer. UpdateGeometry then rebuilds the box through the
 * kind's procedure or ShapeDefaultUpdate, and RecentrePivot places the pivot. Most edits run under
 * ShapeLock, which takes the container's recursive mutex, so nested locks on one thread are
 * allowed.
 */
#include "shapes/shape.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "common/error_codes.h"
#include "data/kernel_util.h"
#include "shapes/shape_batch.h"
#include "shapes/shape_container.h"
#include "shapes/geometry/plane_geometry.h"
#include "shapes/geometry/shape_updates.h"
#include "shapes/shape_globals.h"

namespace orva {

namespace {

// Names are short texts, not paths.
constexpr size_t kNameBufferSize = 260;

// Shown on the status line when a rectangle, circle or ellipse is asked to lose anchors.
constexpr char kRemoveWholeShapeText[] = "Remove shape [undo Ctrl+Z]...";

int32_t RoundedSpan(double start, double extent, int64_t origin) {
    // A zero extent still spans one pixel.
    if (extent == 0.0) return 1;
    int64_t end = kernel::SaturateRound<int64_t>(start + extent);
    int64_t span = 0;
    // An end at or before the origin also gives 1, and spans past the int32 range are clamped; for
    // example start 10, extent -4 and origin 10 end at 6, so the span is 1.
    if (__builtin_sub_overflow(end, origin, &span) || span < 1) return 1;
    return span > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                      : static_cast<int32_t>(span);
}

}  // namespace

ShapePixelBox IntegerBox(const ShapeBoxBlock& box) {
    ShapePixelBox p;
    p.x = kernel::SaturateRound<int64_t>(box.x);
    p.y = kernel::SaturateRound<int64_t>(box.y);
    p.w = RoundedSpan(box.x, box.w, p.x);
    p.h = RoundedSpan(box.y, box.h, p.y);
    return p;
}

void ShapeDefaultUpdate(Shape* shape, int32_t event) {
    if (shape == nullptr || event == kUpdateNothing) return;
    // kUpdateKeepBox leaves the box as it is and every other event rebuilds it from the anchors;
    // the pixel box is derived from the box in either case.
    if (event != kUpdateKeepBox) shape->ResetBounds();
    shape->pixelBox = IntegerBox(shape->header.box);
}

// ---- Life ---------------------------------------------------------------------------

Shape::Shape() {
    derived.outline.ResetType();
    derived.savedOutline.ResetType();
}

Shape::~Shape() {
    StrReleaseClear(&name);
    if (attached != nullptr) {
        // The pointer is cleared before Release, so nothing reached during the release finds the
        // object through this shape.
        AttachedObject* object = attached;
        attached = nullptr;
        object->Release();
    }
    std::free(maskFileName);
    std::free(dataFileName);
    maskFileName = dataFileName = nullptr;
    // A glyph still linked would hold a reference: this one is out of every list.
    delete glyph;
    glyph = nullptr;
    items.ReleaseAll();
}

Shape* CreateShape(int32_t kind) {
    auto* shape = new (std::nothrow) Shape;
    if (shape == nullptr) return nullptr;
    ShapeGlobals& g = TheShapeGlobals();
    shape->serial = ++g.shapeCounter;  // unsigned: 0xFFFFFFFF wraps to 0
    shape->header.kind = kind;
    // Procedures are chosen with offset direction 0.
    shape->procs = KindProcsFor(kind, shape->header.role, 0, shape->axisVariantGate);
    // Counts this kind, so the second shape of a kind is named with the number 2.
    shape->MakeName(true);
    return shape;
}

// Returns the count after the increment.
int32_t Shape::AddRef() { return static_cast<int32_t>(refCount.fetch_add(1, std::memory_order_relaxed) + 1); }

int32_t Shape::Release() {
    // Acquire-release ordering makes every earlier write by other holders visible to the thread
    // that deletes the shape at zero.
    uint32_t left = refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return static_cast<int32_t>(left);
}

void Shape::Detach() {
    // With a container, the container detaches the shape and the glyph is not touched here;
    // without one, only the glyph is deleted.
    if (container != nullptr) {
        container->DetachShape(this);
        return;
    }
    delete glyph;
    glyph = nullptr;
}

// ---- Names and tables -----------------------------------------------------------

bool Shape::IsOpenCurve() const { return KindIsOpenCurve(header.kind); }
const char* Shape::KindName() const { return ShapeKindName(header.kind); }
const char16_t* Shape::KindNameW() const { return ShapeKindNameW(header.kind); }
const char* Shape::FamilyName() const { return ShapeFamilyName(header.kind); }
const char* Shape::RoleName() const { return ShapeRoleTableName(header.role); }
const char* Shape::RoleGroupName() const { return ShapeRoleGroupName(header.role); }

void Shape::MakeName(bool count) {
    const char* kindName = KindName();
    const char* text = kindName != nullptr ? kindName : "";
    char buffer[kNameBufferSize];
    int32_t kind = header.kind;
    // Kinds outside the counter table are named without a number and count nothing.
    if (count && kind >= 0 && kind < kShapeKindCounterCount) {
        uint32_t n = ++TheShapeGlobals().kindCounters[kind];
        // The first shape of a kind gets the bare kind name; the third gets the kind name followed
        // by " 3".
        if (n > 1) {
            std::snprintf(buffer, sizeof buffer, "%s %u", text, n);
            buffer[sizeof buffer - 1] = '\0';
            text = buffer;
        }
    }
    // An existing name is assigned in place; StrDup makes one only when there is none.
    if (name != nullptr) StrAssign(&name, text, -1);
    else name = StrDup(text, -1);
}

// ---- Offset direction and procedures ---------------------------------------------

bool Shape::SetOffsetDirection(uint32_t code) {
    if (code == header.offset.direction) return false;
    // Kinds that do not take every direction accept only kOffsetCnrm and kOffsetAxis and fall back
    // to kOffsetCnrm, so the second test catches a fallback that equals the current direction.
    if (!KindTakesEveryDirection(header.kind) && code != kOffsetCnrm && code != kOffsetAxis) code = kOffsetCnrm;
    if (code == header.offset.direction) return false;
    {
        ShapeLock lock(this);
        SelectOffsetProcs(code, false);
        ResetPivot(kUpdateFull);
    }
    // The edit frame is placed again only for the container's current shape in rotate mode, after
    // the shape lock is released.
    if (container != nullptr && container->current == this && container->editFrame != nullptr &&
        container->InRotateMode())
        container->PlaceEditFrame();
    return true;
}

bool Shape::SelectOffsetProcs(uint32_t code, bool force) {
    bool procsChange = false;
    ShapeKindProcs next;
    // Open curves keep their procedures; only the direction changes and the derived data is
    // cleared.
    if (!IsOpenCurve()) {
        next = KindProcsFor(header.kind, header.role, code, axisVariantGate);
        // Only the geometry and area procedures are taken from the new set; the other entries of
        // procs stay as they were.
        procsChange = next.updateGeometry != procs.updateGeometry || next.areaProcedure != procs.areaProcedure;
    }
    // force makes the derived data clear even when nothing would change.
    if (!force && !procsChange && code == header.offset.direction) return false;
    if (procsChange) {
        procs.updateGeometry = next.updateGeometry;
        procs.areaProcedure = next.areaProcedure;
    }
    ClearDerived();
    header.offset.direction = code;
    return true;
}

void Shape::ClearDerived() {
    ShapeLock lock(this);
    // Buffers keep their memory: counts go to 0 and the regions are emptied with their blocks
    // kept, so the next update refills them.
    derived.outline.rowsUsed = 0;
    derived.outline.ResetType();
    derived.savedOutline.rowsUsed = 0;
    derived.savedOutline.ResetType();
    derived.mask.MakeEmpty();
    derived.maskContour.rowsUsed = 0;
    derived.offsetRegion.MakeEmpty();
    derived.offsetContour.rowsUsed = 0;
    derived.offsetPolygon.rowsUsed = 0;
    derived.path.points.rowsUsed = 0;
    derived.path.pixelPath.rowsUsed = 0;
    derived.samples.rowsUsed = 0;
    derived.normals.rowsUsed = 0;
    derived.placement.offset = nullptr;
    derived.placement.mask = nullptr;
    derived.length = 0.0;
    derived.flags = 0;
}

bool Shape::SetupKindProcs(int32_t* handleCount, bool* changed) {
    // Order matters: the derived data goes first, the anchors get their default selection, the
    // kind procedures are chosen for the current direction, and the forced reselection then
    // applies the offset procedures and clears again.
    ClearDerived();
    SelectDefaultAnchors();
    procs = KindProcsFor(header.kind, header.role, header.offset.direction, axisVariantGate);
    bool reapplied = SelectOffsetProcs(header.offset.direction, true);
    if (changed != nullptr) *changed = reapplied;
    if (handleCount != nullptr) *handleCount = ShapeHandleCount(header.kind, header.role);
    // True for kinds numbered from kKindPoint through kKindPolygon.
    return header.kind >= kKindPoint && header.kind <= kKindPolygon;
}

// ---- Anchors, geometry, pivot ---------------------------------------------------

void Shape::SelectAllAnchors(bool on) { header.anchors.SelectAll(on); }

void Shape::SelectDefaultAnchors() {
    // A point keeps only its last anchor selected.
    if (header.kind == kKindPoint) header.anchors.SelectLast();
    else header.anchors.SelectAll(true);
}

void Shape::ResetBounds() {
    const AnchorBuffer& a = header.anchors;
    // Without anchors the box is left as it was.
    if (a.Count() == 0 || a.data == nullptr) return;
    PlaneBox p;
    BoundingBoxOfPoints(a.Points(), static_cast<int32_t>(a.Count()), &p);
    ShapeBoxBlock& b = header.box;
    b.x = p.x;
    b.y = p.y;
    b.w = p.w;
    b.h = p.h;
}

void Shape::UpdateGeometry(int32_t event) {
    ShapeLock lock(this);
    if (procs.updateGeometry != nullptr) procs.updateGeometry(this, event);
    else ShapeDefaultUpdate(this, event);
}

void Shape::RecentrePivot() {
    if (header.pivotPinned) return;
    const ShapeBoxBlock& b = header.box;
    // Example: x 10 and width 4 put the pivot at 12; a zero width puts it on the edge x.
    header.pivotX = b.w != 0.0 ? b.x + b.w * 0.5 : b.x;
    header.pivotY = b.h != 0.0 ? b.y + b.h * 0.5 : b.y;
}

void Shape::ResetPivot(int32_t reason) {
    ShapeLock lock(this);
    statMark.centreX = -1.0;
    UpdateGeometry(reason);
    if (reason != kUpdateKeepPivot) RecentrePivot();
}

void Shape::BeginEdit() { CopyEditState(&snapshot, header); }

void Shape::BindToView(ShapeView* target) {
    if (target != nullptr) {
        if (source == nullptr) {
            // The view learns what it shows when it is first drawn with shapes: the
            // session's first shape is bound before that, and a shape without a source
            // would be left out of what moves and turns with the other shapes of its data.
            if (target->dataSource == nullptr) target->Follow();
            source = target->dataSource;
        }
        if (view == nullptr) view = target;
        target->boundShape = this;
    }
    ResetPivot(kUpdateFull);
    // Roles below kRoleSlice stop after the pivot reset.
    if (header.role < kRoleSlice) return;
    bool any = false;
    for (ObjectList::Node* n = items.head; n != nullptr; n = n->next) {
        // Only items that accept this shape are restarted, and a redraw follows only when one was.
        if (n->object != nullptr && n->object->Accepts(this)) {
            RestartItem(n->object);
            any = true;
        }
    }
    if (any && target != nullptr) {
        if (target->container != nullptr) target->container->Redraw();
        else target->Redraw();
    }
}

void Shape::RestartLinked() {
    // A quiet shape restarts nothing.
    if (quiet) return;
    for (ObjectList::Node* n = items.head; n != nullptr; n = n->next)
        RestartItem(n->object);
}

void Shape::Reselect(ShapeContainer* owner) {
    if (owner == nullptr) return;
    owner->changed = 1;
    owner->selectionFlag = 1;
    // A shape that is not current is made current first; the current one instead restarts its
    // linked items.
    if (owner->current != this) {
        owner->SetCurrentShape(this, false, false);
        owner->ShowEditFrame();
    } else {
        owner->ShowEditFrame();
        RestartLinked();
    }
    owner->Redraw();
    owner->RefreshPanel();
}

void Shape::ClearChain() {
    Shape* s = this;
    while (s != nullptr) {
        Shape* next = s->chainNext;
        // Unlinks this shape and every shape after it; none is freed.
        s->chainNext = nullptr;
        s = next;
    }
}

int32_t Shape::RemoveSelectedAnchors(bool recordUndo) {
    int32_t kind = header.kind;
    // These kinds have fixed anchors, so the user is pointed to removing the whole shape; 2 means
    // nothing was removed, 1 that anchors were.
    if (kind == kKindRect || kind == kKindCircle || kind == kKindEllipse) {
        PrintStatusLine(kStatusGroupMain, -2, kStatusFlagsShow, "%s", kRemoveWholeShapeText);
        return 2;
    }
    AnchorBuffer& a = header.anchors;
    int64_t count = a.Count();
    int64_t minimum = ShapeMinimumAnchors(kind);
    // The selection must be partial and the shape must have more anchors than its kind's minimum.
    if (count <= minimum || a.selectedCount < 1 || a.selectedCount >= count || a.Selection() == nullptr) return 2;
    const uint8_t* selected = a.Selection();
    int64_t marked = 0;
    for (int64_t i = 0; i < count; ++i) marked += selected[i] != 0;
    int64_t left = count - marked;
    // The flags are counted again because the remaining anchors must still reach the minimum.
    if (left < 1 || left < minimum) return 2;

    // The state is saved before the change and pushed to the undo stack after it.
    if (recordUndo) BeginEdit();
    {
        ShapeLock lock(this);
        float* p = a.Points();
        uint8_t* sel = a.Selection();
        uint32_t kept = 0;
        for (uint32_t i = 0; i < a.Count(); ++i) {
            if (sel[i] != 0) continue;
            // Unselected points slide down in order: with anchors 0 to 4 and anchors 1 and 3
            // selected, anchors 2 and 4 move to slots 1 and 2 and three remain.
            if (kept != i) std::memcpy(p + kept * 2, p + i * 2, a.itemBytes);
            ++kept;
        }
        a.rowsUsed = kept;
        a.SelectAll(false);
        // ResetPivot runs the geometry update and recentres the pivot for the remaining anchors.
        ResetPivot(kUpdateFull);
    }
    if (recordUndo && container != nullptr) container->PushUndo(this, kUndoAnchors);
    RestartLinked();
    if (container != nullptr) {
        container->Redraw();
        container->RefreshPanel();
    }
    return 1;
}

// ---- Lock ---------------------------------------------------------------------------

std::recursive_mutex* Shape::ContainerLock() const {
    // Without a container there is no lock, and ShapeLock does nothing.
    return container != nullptr ? &container->Lock() : nullptr;
}

ShapeLock::ShapeLock(const Shape* shape) : lock_(shape != nullptr ? shape->ContainerLock() : nullptr) {
    // The mutex is recursive, so ResetPivot can lock again inside SetOffsetDirection, and
    // UpdateGeometry inside ResetPivot, on the same thread.
    if (lock_ != nullptr) lock_->lock();
}

ShapeLock::~ShapeLock() {
    if (lock_ != nullptr) lock_->unlock();
}

}  // namespace orva
