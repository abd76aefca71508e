/*
 * Keeps the shapes drawn on one view in an ordered glyph list, tracks which of them is current,
 * held, remembered, the reference point or being drawn, and runs the selection, edit-mode and
 * removal commands on them. A shape enters through LinkGlyph/LinkShape, which take one reference
 * for the list, and leaves through DropFromList or TakeOutStretch, which give it back. Before it
 * leaves, ForgetShape clears every container and view pointer to it and Withdraw lets its linked
 * items go. List changes are made under the container's recursive lock. Removals can push an undo
 * step first and then keep the glyph for that step; ShapeBatch may defer redraws and panel
 * refreshes.
 */
#include "shapes/shape_container.h"

#include <utility>

#include "common/error_codes.h"
#include "common/log.h"
#include "shapes/shape_batch.h"

namespace orva {

ShapeContainer::ShapeContainer(ShapeView* v, ShapeEditFrame* frame, std::unique_ptr<ShapeList> shapeList)
    : list(std::move(shapeList)) {
    // Without a list from the caller, the shapes are kept in an in-memory list.
    if (list == nullptr) list = std::make_unique<MemoryShapeList>();
    Init(v, frame);
}

ShapeContainer::~ShapeContainer() {
    // The view and the frame may be going too: only the view's pointers to the
    // shapes are cleared.
    if (view != nullptr) {
        view->rememberedShape = nullptr;
        view->boundShape = nullptr;
        if (view->container == this) view->container = nullptr;
    }
    view = nullptr;
    editFrame = nullptr;
    closing_ = true;
    // Because view and editFrame were cleared just above, the frame hiding, redraw and panel
    // refresh inside the removal do nothing. closing_ makes Withdraw leave the linked items alone.
    RemoveAllNow();
    undo.Clear();
    ownedFrame.reset();
    ShapeBatch::Forget(this);
}

void ShapeContainer::SetView(ShapeView* target) {
    // The old view's back pointer is cleared only while it still points here, so a view that
    // another container has taken over keeps its container.
    if (view != nullptr && view->container == this) view->container = nullptr;
    view = target;
    if (view != nullptr) view->container = this;
}

void ShapeContainer::Init(ShapeView* v, ShapeEditFrame* frame) {
    SetView(v);
    editFrame = frame;
    enabled = 1;
    fillMode = 3;
    // Glyphs already in the list start disabled, which matches glyphsEnabled_ being false;
    // Activate(true) enables them again.
    for (ShapeGlyph* g = list->First(); g != nullptr; g = list->Next(g)) g->SetEnabled(false);
    glyphsEnabled_ = false;
    HideEditFrame();
}

// ---- Membership ------------------------------------------------------------------

bool ShapeContainer::LinkGlyph(Shape* shape) {
    // A glyph kept from an earlier removal (keepGlyph) is reused, so a shape restored by an undo
    // gets its old glyph back.
    if (shape->glyph == nullptr) {
        shape->glyph = list->MakeGlyph(shape);
        if (shape->glyph == nullptr) {
            LogPrintf("%s", "Can`t create gliph for shape...");
            return false;
        }
    }
    // A shape added while the container is inactive is concealed like the others.
    shape->glyph->SetConcealed(inactive != 0);
    // One disabled glyph is enough to make glyphsEnabled_ false.
    if (shape->glyph->enabled == 0) glyphsEnabled_ = false;
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // This is the list's reference; DropFromList or TakeOutStretch releases it.
    shape->AddRef();
    list->Link(shape->glyph, shape->glyph);
    shape->container = this;
    return true;
}

// With keepGlyph the glyph stays on the shape so that the shape can be linked again later;
// otherwise the glyph is deleted.
void ShapeContainer::DropFromList(Shape* shape, bool keepGlyph) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    ShapeGlyph* g = shape->glyph;
    list->Unlink(g, g);
    shape->container = nullptr;
    if (!keepGlyph) {
        shape->glyph = nullptr;
        delete g;
    }
    // Released last: when this is the last reference the shape is deleted, so nothing may touch it
    // afterwards.
    shape->Release();
}

bool ShapeContainer::LinkShape(Shape* shape) {
    if (shape == nullptr || !LinkGlyph(shape)) return false;
    if (shape->view == nullptr) shape->view = view;
    // Only the first Point shape with the reference-point role that is linked becomes the
    // reference point; later ones do not replace it.
    if (shape->header.kind == kKindPoint && shape->header.role == kRoleRefPoint && referencePoint == nullptr)
        referencePoint = shape;
    return true;
}

bool ShapeContainer::AddShape(Shape* shape) {
    // The current shape, the reference point and any shape already listed are refused, so this
    // path does not link a shape twice or take a second list reference.
    if (shape == nullptr || shape == current || shape == referencePoint || IsInList(shape)) return false;
    return LinkShape(shape);
}

bool ShapeContainer::IsInList(const Shape* shape) const {
    // A shape dropped with its glyph kept has its container cleared, so it no longer counts as
    // listed.
    return shape != nullptr && shape->container == this && shape->glyph != nullptr;
}

ShapeGlyph* ShapeContainer::NeighbourAfterRemoval(const ShapeGlyph* glyph) const {
    // The glyph after, or the one before when it is the last. With a list A B C, removing C gives
    // B; it is nullptr when the glyph is alone.
    ShapeGlyph* next = list->Next(glyph);
    return next != nullptr ? next : list->Previous(glyph);
}

// Takes the shape out of the list but keeps its glyph. Unlike DetachShape it does not withdraw the
// shape from its linked items.
bool ShapeContainer::UnlinkShape(Shape* shape, Shape* nextCurrent, bool redraw) {
    if (!IsInList(shape)) return false;
    bool wasCurrent = current == shape;
    // The neighbour is found before the glyph is unlinked; afterwards it has no place in the list.
    ShapeGlyph* neighbour = NeighbourAfterRemoval(shape->glyph);
    Shape* next = nullptr;
    // A requested successor is used only when it is listed and is not the shape itself. Otherwise
    // the neighbour is used, and only if the removed shape was current.
    if (nextCurrent != nullptr && nextCurrent != shape && IsInList(nextCurrent)) next = nextCurrent;
    else if (wasCurrent && neighbour != nullptr) next = neighbour->shape;
    ForgetShape(shape);
    DropFromList(shape, true);
    // When the removed shape was current and no successor exists, SetCurrentShape(nullptr) still
    // runs, so the reference point is deselected and the panel refreshed.
    if (next != nullptr || wasCurrent) SetCurrentShape(next, redraw, false);
    return true;
}

void ShapeContainer::DetachShape(Shape* shape) {
    if (!IsInList(shape)) return;
    ForgetShape(shape);
    Withdraw(shape);
    DropFromList(shape, false);
}

void ShapeContainer::Withdraw(Shape* shape) {
    // A stage's own region (hidden) is left to its stage; a closing container leaves
    // the items to the stages that go with it.
    if (shape != nullptr && shape->state != kShapeHidden && !closing_) shape->WithdrawFromItems();
}

// Clears every pointer the container and its view hold to the shape, so none of them dangles once
// the list's reference is released. Losing the current shape also ends its chain count.
void ShapeContainer::ForgetShape(const Shape* shape) {
    if (shape == nullptr) return;
    if (current == shape) {
        current = nullptr;
        currentGlyph = nullptr;
        chainCount = 0;
    }
    if (remembered == shape) remembered = nullptr;
    if (held == shape) held = nullptr;
    if (referencePoint == shape) referencePoint = nullptr;
    if (drawing == shape) drawing = nullptr;
    if (view != nullptr) {
        if (view->rememberedShape == shape) view->rememberedShape = nullptr;
        if (view->boundShape == shape) view->boundShape = nullptr;
    }
}

Shape* ShapeContainer::FirstShape() const {
    ShapeGlyph* g = list->First();
    return g != nullptr ? g->shape : nullptr;
}

Shape* ShapeContainer::LastShape() const {
    ShapeGlyph* g = list->Last();
    return g != nullptr ? g->shape : nullptr;
}

Shape* ShapeContainer::NextShape(const Shape* shape) const {
    if (!IsInList(shape)) return nullptr;
    ShapeGlyph* g = list->Next(shape->glyph);
    return g != nullptr ? g->shape : nullptr;
}

Shape* ShapeContainer::FirstVisibleShape() const {
    // Hidden shapes are skipped, so this can return nullptr while the list is not empty.
    for (ShapeGlyph* g = list->First(); g != nullptr; g = list->Next(g))
        if (g->shape->state != kShapeHidden) return g->shape;
    return nullptr;
}

// Counts every glyph, hidden ones included, by walking the list.
uint32_t ShapeContainer::ShapeCount() const {
    uint32_t n = 0;
    for (ShapeGlyph* g = list->First(); g != nullptr; g = list->Next(g)) ++n;
    return n;
}

// ---- Current shape and modes -------------------------------------------------------

void ShapeContainer::SetCurrentShape(Shape* shape, bool redraw, bool reorder) {
    // The reference point's anchors stay selected only while it is itself the current shape.
    if (referencePoint != nullptr && referencePoint != shape && referencePoint->header.anchors.selectedCount != 0)
        referencePoint->SelectAllAnchors(false);
    current = shape;
    currentGlyph = shape != nullptr ? shape->glyph : nullptr;
    chainCount = 0;
    if (shape != nullptr) {
        // A newly current shape starts with an empty selection chain.
        shape->ClearChain();
        ShapeGlyph* lastGlyph = list->Last();
        // Reorders only when the list holds more than one glyph and the shape is not already last.
        // The two glyphs are exchanged, so the former last one takes the shape's old place.
        if (reorder && IsInList(shape) && list->First() != lastGlyph && shape->glyph != lastGlyph) {
            // The current shape is drawn last, on top.
            std::lock_guard<std::recursive_mutex> hold(lock_);
            list->Exchange(shape->glyph, lastGlyph);
        }
        // Point shapes keep their anchor selection. Other shapes have no anchor selected in the
        // move and anchor modes, and every anchor selected in the frame modes.
        if (shape->header.kind != kKindPoint) {
            AnchorBuffer& a = shape->header.anchors;
            if (editMode < kEditResizeFrame) {
                if (a.selectedCount != 0) a.SelectAll(false);
            } else if (a.selectedCount != -1) {
                a.SelectAll(true);
            }
        }
        // Binding refreshes the geometry and, for roles 5 and above, restarts the linked items.
        shape->BindToView(view);
    }
    if (redraw) RefreshPanel();
}

void ShapeContainer::SelectAdjacentShape(bool forward) {
    ShapeGlyph* first = list->First();
    if (first == nullptr || !enabled) return;
    // The step wraps around the ends of the list. With a single shape, or no listed current shape,
    // it lands on the first one.
    ShapeGlyph* g = first;
    if (first != list->Last() && IsInList(current)) {
        g = forward ? list->Next(current->glyph) : list->Previous(current->glyph);
        if (g == nullptr) g = forward ? first : list->Last();
    }
    Shape* shape = g->shape;
    if (shape != current) {
        selectionFlag = 1;
        SetCurrentShape(shape, true, false);
        ShowEditFrame();
        Redraw();
    } else if (!selectionFlag) {
        selectionFlag = 1;
        ShowEditFrame();
    }
}

void ShapeContainer::EnterSelectMode() {
    if (current == nullptr || selectionFlag) return;
    selectionFlag = 1;
    ShowEditFrame();
    Redraw();
}

bool ShapeContainer::EndBodyDrag() {
    // heldEnded keeps a drag from being ended twice. RevertEdit puts the held shape back to the
    // snapshot its drag started from.
    if (held == nullptr || heldEnded != 0 || !IsInList(held)) return false;
    heldEnded = 1;
    dragging = 0;
    held->RevertEdit();
    return true;
}

uint8_t ShapeContainer::LeaveSelectMode() {
    const bool ended = EndBodyDrag();
    // When there is no frame or the view is busy, only the drag is ended.
    if (editFrame == nullptr || (view != nullptr && view->busy)) return ended ? 1 : 0;
    uint8_t old = selectionFlag;
    remembered = nullptr;
    HideEditFrame();
    selectionFlag = 0;
    // Answers nonzero when something was left: anchors deselected, a drag ended, or a select mode
    // that had been on.
    if (current != nullptr && current->header.anchors.selectedCount != 0) {
        current->SelectAllAnchors(false);
        return 1;
    }
    return ended ? 1 : old;
}

void ShapeContainer::Activate(bool on) {
    // The window the view draws into shows one file at a time: the shapes drawn on another
    // file stay with it, out of sight, until its data show again.
    inactive = on ? 0 : 1;
    for (ShapeGlyph* g = list->First(); g != nullptr; g = list->Next(g)) g->SetConcealed(!on);
    if (!on) {
        for (ShapeGlyph* g = list->First(); g != nullptr; g = list->Next(g)) g->SetEnabled(false);
        glyphsEnabled_ = false;
        if (FrameShown()) HideEditFrame();
    } else if (enabled) {
        for (ShapeGlyph* g = list->First(); g != nullptr; g = list->Next(g)) g->SetEnabled(true);
        glyphsEnabled_ = true;
        if (InRotateMode()) ShowEditFrame();
    }
    // A concealed shape is not edited through the panel.
    if (!on && view != nullptr) view->ForgetPanel();
    else if (current != nullptr) RefreshPanel();
}

void ShapeContainer::SetAnchorTool(int32_t tool) {
    // Any tool running on the view is stopped first. Only tools above kToolNone switch to anchor
    // editing.
    if (view != nullptr) view->StopTool();
    anchorTool = tool;
    if (tool > kToolNone) EnterAnchorEditing();
}

void ShapeContainer::EnterAnchorEditing() {
    // An anchor tool works on anchors whatever mode the shape was in: the move mode takes
    // no anchor, and a frame mode holds every anchor selected under its handles. The
    // current shape comes into anchor editing, shown selected, with no anchor picked yet.
    if (editMode != kEditAnchors) {
        editMode = kEditAnchors;
        if (current != nullptr && current->header.kind != kKindPoint && current->header.anchors.selectedCount != 0)
            current->SelectAllAnchors(false);
    }
    if (current == nullptr) return;
    selectionFlag = 1;
    ShowEditFrame();
}

bool ShapeContainer::CycleFillMode() {
    if (current == nullptr) return false;
    // Steps 0, 1, 2, 3 and back to 0; a value out of that range restarts at 0. Init sets 3, so the
    // first press gives 0.
    fillMode = fillMode >= 0 && fillMode < 3 ? fillMode + 1 : 0;
    Redraw();
    return true;
}

void ShapeContainer::StepEditMode(Shape* shape, bool forward) {
    int32_t m = editMode;
    int32_t next = m;
    // Forward runs move (or below), anchors, resize frame, rotate frame, then move again; backward
    // runs the same ring reversed. Backward, a mode matching none of these cases stays as it is.
    if (forward) {
        if (m <= kEditMove) next = kEditAnchors;
        else if (m < kEditResizeFrame) next = kEditResizeFrame;
        else if (m == kEditResizeFrame) next = kEditRotateFrame;
        else next = kEditMove;
    } else {
        if (m == kEditMove) next = kEditRotateFrame;
        else if (m == kEditAnchors) next = kEditMove;
        else if (m == kEditResizeFrame) next = kEditAnchors;
        else if (m >= kEditRotateFrame) next = kEditResizeFrame;
    }
    editMode = next;
    if (shape != nullptr) {
        AnchorBuffer& a = shape->header.anchors;
        if (next >= kEditResizeFrame) {
            a.SelectAll(true);
            // The points stay where they are: the statistic mark measured on them stays too
            // (the pivot's reset would take it until the next measurement).
            const StatisticMark mark = shape->statMark;
            // In the frame modes the pivot goes back to the box centre, because the frame turns
            // and scales about it.
            shape->ResetPivot(kUpdateFull);
            shape->statMark = mark;
        } else if (next <= kEditAnchors && a.selectedCount != 0) {
            a.SelectAll(false);
        }
    }
    ShowEditFrame();
    if (InRotateMode()) PlaceEditFrame();
}

void ShapeContainer::ToggleEditMode(Shape* shape) {
    // Holding Shift steps backward.
    StepEditMode(shape, !(view != nullptr && view->ShiftHeld()));
}

bool ShapeContainer::CycleOffsetDirection() {
    Shape* shape = current;
    if (shape == nullptr) return false;
    uint32_t d = shape->header.offset.direction;
    uint32_t next = 0;
    // Kinds that take every direction cycle free, normal, CNRM, AXIS, free, and direction 0 goes
    // to CNRM. Any other code is refused. Other kinds only toggle between CNRM and AXIS.
    if (KindTakesEveryDirection(shape->header.kind)) {
        if (d == 0) next = kOffsetCnrm;
        else if (d == kOffsetFree) next = kOffsetNrml;
        else if (d == kOffsetNrml) next = kOffsetCnrm;
        else if (d == kOffsetCnrm) next = kOffsetAxis;
        else if (d == kOffsetAxis) next = kOffsetFree;
        else return false;
    } else {
        next = d == kOffsetCnrm ? kOffsetAxis : kOffsetCnrm;
    }
    // The snapshot is taken before the change so that the undo step holds the former direction. No
    // step is pushed when SetOffsetDirection reports no change.
    shape->BeginEdit();
    if (!shape->SetOffsetDirection(next)) return false;
    PushUndo(shape, kUndoOffset);
    Redraw();
    return true;
}

bool ShapeContainer::LastPointOfCurrent(double* x, double* y) const {
    // Needs select mode and a current glyph that has a shape and at least one anchor.
    if (!selectionFlag || currentGlyph == nullptr || currentGlyph->shape == nullptr) return false;
    const AnchorBuffer& a = currentGlyph->shape->header.anchors;
    if (a.Count() == 0 || a.data == nullptr) return false;
    double px = a.X(a.Count() - 1);
    double py = a.Y(a.Count() - 1);
    // The last anchor is scaled by the view's pixel scale (when its flag is set) and then shifted
    // by the view's origin. For example, (10, 4) with scale 2 and origin (100, 50) gives (120,
    // 58).
    if (view != nullptr) {
        if (view->pixelScale.flag) {
            px *= view->pixelScale.x;
            py *= view->pixelScale.y;
        }
        px += view->originX;
        py += view->originY;
    }
    if (x != nullptr) *x = px;
    if (y != nullptr) *y = py;
    return true;
}

bool ShapeContainer::ResetPivots() {
    // Does nothing while the container is disabled or empty; otherwise every listed shape, hidden
    // ones included, gets a full update and a centred pivot.
    if (list->First() == nullptr || !enabled) return false;
    for (ShapeGlyph* g = list->First(); g != nullptr; g = list->Next(g)) g->shape->ResetPivot(kUpdateFull);
    PlaceEditFrame();
    Redraw();
    return true;
}

void ShapeContainer::NotifyShapesOf(const ShapeView* target, int32_t reason) {
    // Only shapes measuring the given view that have an area procedure (roles 5 and above) are
    // told. The lock is taken per shape, so readers may run between two shapes.
    for (ShapeGlyph* g = list->First(); g != nullptr; g = list->Next(g)) {
        Shape* s = g->shape;
        if (s->view != target || s->procs.areaProcedure == nullptr) continue;
        std::lock_guard<std::recursive_mutex> hold(lock_);
        s->procs.areaProcedure(s, reason);
    }
}

// ---- Edit frame and refreshes ------------------------------------------------------

void ShapeContainer::ShowEditFrame() {
    if (editFrame != nullptr && current != nullptr) editFrame->Show(*this);
}

void ShapeContainer::HideEditFrame() {
    if (editFrame != nullptr) editFrame->Hide(*this);
}

void ShapeContainer::PlaceEditFrame() {
    if (editFrame != nullptr && editFrame->Shown()) editFrame->Place(*this);
}

bool ShapeContainer::FrameShown() const { return editFrame != nullptr && editFrame->Shown(); }

void ShapeContainer::Refresh(bool redraw) {
    if (current != nullptr && selectionFlag) PlaceEditFrame();
    if (redraw) Redraw();
}

void ShapeContainer::Redraw() {
    // The redraw is skipped when ShapeBatch::DeferRedraw accepts it for a running batch.
    if (view != nullptr && !ShapeBatch::DeferRedraw(this)) view->Redraw();
}

void ShapeContainer::RefreshPanel() {
    if (view != nullptr && !ShapeBatch::DeferPanel(this)) view->RefreshPanel(current);
}

void ShapeContainer::SetShapesFlag(uint32_t bits, bool on) {
    // The glyph flag, enable and visibility walks do nothing while the container is disabled.
    if (!enabled) return;
    for (ShapeGlyph* g = list->First(); g != nullptr; g = list->Next(g)) g->SetFlag(bits, on);
}

void ShapeContainer::SetShapesEnabled(bool on) {
    if (!enabled) return;
    for (ShapeGlyph* g = list->First(); g != nullptr; g = list->Next(g)) g->SetEnabled(on);
    glyphsEnabled_ = on;
}

void ShapeContainer::SetShapesVisible(bool on) {
    if (!enabled) return;
    for (ShapeGlyph* g = list->First(); g != nullptr; g = list->Next(g)) g->SetVisible(on);
}

void ShapeContainer::ClearCurrentSelection() {
    selectionFlag = 0;
    remembered = nullptr;
    if (current != nullptr && current->header.anchors.selectedCount != 0) current->SelectAllAnchors(false);
}

void ShapeContainer::PrintStatus(const char* text) {
    PrintStatusLine(kStatusGroupMain, -2, kStatusFlagsShow, "%s", text);
}

// ---- Removal -------------------------------------------------------------------------

bool ShapeContainer::RemoveShape(uint32_t ownerCode, const void* source, Shape* shape, bool whole, bool message,
                                 int undoMode, bool* removed) {
    // With whole false, the selected anchors are removed first. The shape itself goes only when
    // RemoveSelectedAnchors answers 2 (nothing removable), and the call answers false after a
    // plain anchor removal. A shape passed explicitly must belong to this container and needs a
    // non-negative undo mode.
    if (removed != nullptr) *removed = false;
    if (list->First() == nullptr) return false;
    if (shape == nullptr) {
        shape = current;
    } else if (!Owns(shape) || undoMode < 0) {
        return false;
    }
    if (shape == nullptr || shape->glyph == nullptr || shape->state == kShapeProtected) return false;
    // A missing source or owner code accepts any.
    if (source != nullptr && shape->source != source) return false;
    // A shape with no view counts as owner code 0, so it only matches when no owner code is asked
    // for.
    if (ownerCode != 0 && (shape->view != nullptr ? shape->view->ownerCode : 0) != ownerCode) return false;

    if (view != nullptr) view->rememberedShape = nullptr;
    HideEditFrame();
    if (!whole && shape->RemoveSelectedAnchors(undoMode == kUndoModeRecord) != 2) return false;
    // A hidden shape may lose anchors but is not removed here.
    if (shape->state == kShapeHidden) return false;

    bool wasCurrent = current == shape;
    // The neighbour is found while the glyph is still linked.
    ShapeGlyph* neighbour = wasCurrent ? NeighbourAfterRemoval(shape->glyph) : nullptr;
    ForgetShape(shape);
    if (removed != nullptr) *removed = true;
    // When the step cannot be pushed the shape is dropped with its glyph, and removed then reports
    // false.
    if (undoMode == kUndoModeRecord && !PushUndo(shape, kUndoDelete)) {
        // Not kept for a step: the shape goes now.
        undoMode = kUndoModeNone;
        if (removed != nullptr) *removed = false;
    }
    // Off the screen, off the items: the list's reference still holds the shape here.
    Withdraw(shape);
    // The glyph is kept only when an undo step holds the shape, so that an undo can link it again.
    DropFromList(shape, undoMode >= kUndoModeRecord);
    if (wasCurrent) SetCurrentShape(neighbour != nullptr ? neighbour->shape : nullptr, false, false);
    // The panel edits the shape now current (or none), never the removed one.
    RefreshPanel();
    Refresh(true);
    if (message) PrintStatus(kRemoveShapeText);
    return true;
}

void ShapeContainer::TakeOutStretch(ShapeGlyph* from, bool keep) {
    // Removes every glyph from `from` to the end of the list. With keep set the glyphs stay on
    // their shapes; otherwise they are deleted.
    if (from == nullptr) return;
    // The items let the shapes go before the list does (outside the lock: the
    // measuring stages take the display lock, then this one).
    for (ShapeGlyph* g = from; g != nullptr; g = list->Next(g)) Withdraw(g->shape);
    std::lock_guard<std::recursive_mutex> hold(lock_);
    ShapeGlyph* to = list->Last();
    // Pointers are forgotten while the glyphs are still reachable through the list.
    for (ShapeGlyph* g = from; g != nullptr; g = list->Next(g)) ForgetShape(g->shape);
    list->Unlink(from, to);
    for (ShapeGlyph* g = from; g != nullptr;) {
        // The next glyph is read before the current one may be deleted and its shape released.
        ShapeGlyph* next = list->Next(g);
        Shape* s = g->shape;
        s->container = nullptr;
        if (!keep) {
            s->glyph = nullptr;
            delete g;
        }
        s->Release();
        g = next;
    }
}

void ShapeContainer::RemoveStretch(ShapeGlyph* from, bool keep) {
    if (view != nullptr) view->rememberedShape = nullptr;
    HideEditFrame();
    // Select mode and the current selection end before the shapes go.
    ClearCurrentSelection();
    TakeOutStretch(from, keep);
    Refresh(true);
    RefreshPanel();
}

void ShapeContainer::RemoveAllShapes(int undoMode, bool* recorded, bool message) {
    if (recorded != nullptr) *recorded = false;
    // Removing without undo takes every glyph, hidden ones included.
    if (undoMode == kUndoModeNone) {
        RemoveAllNow();
        return;
    }
    if (undoMode < 0) return;
    // Everything from the first visible shape to the end of the list is removed, including hidden
    // shapes that follow it.
    Shape* first = FirstVisibleShape();
    if (first == nullptr) return;
    // When the first visible shape is the last glyph, it goes through RemoveShape alone with a
    // single-shape step.
    if (first->glyph == list->Last()) {
        bool removed = false;
        RemoveShape(0, nullptr, first, true, message, undoMode, &removed);
        if (recorded != nullptr) *recorded = removed && undoMode == kUndoModeRecord;
        return;
    }
    // One step covers the whole stretch. If it cannot be pushed, the glyphs are deleted with their
    // shapes.
    if (undoMode == kUndoModeRecord) {
        if (PushUndo(first, kUndoDeleteAll)) {
            if (recorded != nullptr) *recorded = true;
        } else {
            undoMode = kUndoModeNone;
        }
    }
    RemoveStretch(first->glyph, undoMode >= kUndoModeRecord);
    if (message) PrintStatus(kRemoveAllShapesText);
}

void ShapeContainer::RemoveShapesOf(uint32_t ownerCode, const void* source, int undoMode, bool message) {
    if (list->First() == nullptr) return;
    // A given source decides; otherwise the owner code decides; with neither, every shape matches.
    auto matches = [&](const Shape* s) {
        if (source != nullptr) return s->source == source;
        if (ownerCode != 0) return s->view != nullptr && s->view->ownerCode == ownerCode;
        return true;
    };
    bool all = true;
    // When every shape matches, hidden ones included, the whole list goes through RemoveAllShapes
    // and its single undo step.
    for (ShapeGlyph* g = list->First(); g != nullptr && all; g = list->Next(g)) all = matches(g->shape);
    if (all) {
        RemoveAllShapes(undoMode, nullptr, message);
        return;
    }
    if (view != nullptr) view->rememberedShape = nullptr;
    HideEditFrame();
    bool any = false;
    bool currentGone = false;
    // Matching shapes are detached one by one, with no undo step. The next glyph is read first
    // because detaching deletes the glyph.
    for (ShapeGlyph* g = list->First(); g != nullptr;) {
        ShapeGlyph* next = list->Next(g);
        Shape* s = g->shape;
        if (s->state != kShapeHidden && matches(s)) {
            if (s == current) currentGone = true;
            DetachShape(s);
            any = true;
        }
        g = next;
    }
    if (!any) return;
    if (!currentGone) {
        RefreshPanel();
        return;
    }
    // When the current shape was removed, the first remaining shape becomes current.
    if (Shape* first = FirstShape()) {
        SetCurrentShape(first, true, false);
    } else {
        RefreshPanel();
        Refresh(false);
    }
}

void ShapeContainer::RemoveAllNow() {
    // Every glyph goes, with no undo step, and the glyphs are deleted.
    ShapeGlyph* first = list->First();
    if (first == nullptr) return;
    RemoveStretch(first, false);
}

// ---- Undo ------------------------------------------------------------------------------

bool ShapeContainer::PushUndo(Shape* shape, uint32_t code) {
    // The creation and deletion of hidden shapes are not recorded. The false answer makes
    // RemoveShape drop such a shape at once.
    if (shape != nullptr && shape->state == kShapeHidden && (code == kUndoCreate || code == kUndoDelete))
        return false;
    return undo.Push(shape, code);
}

}  // namespace orva
