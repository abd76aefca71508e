// What the user does in an image window with the keyboard and the mouse: the pointer,
// scrolling and zooming, position marks, move mode, the placing of shapes and the keys
// that edit the current shape. The display cell owns the tool and drag state (in its
// GraphicsHost record), the shape container owns the shapes (reached through
// GraphicsShapeServices), the device owns zoom and scroll. UI thread only.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "app/field_readers.h"
#include "app/image_window.h"
#include "app/main_menu.h"
#include "app/message_dialog.h"
#include "data/kernel_util.h"
#include "framework/display_lock.h"
#include "platform/window_api.h"
#include "toolkit/input.h"
#include "toolkit/list_control.h"
#include "toolkit/scale.h"
#include "toolkit/widget.h"
#include "toolkit/window.h"

namespace orva {

namespace {

using kernel::SaturateTrunc;

// The key codes in bits 0-7 of the character keys (their virtual keys).
constexpr uint32_t kVkSpace = 0x20;
// OnCharacterKey compares these two against the key's printable bits: alone they inscribe anchors
// with modes 13 and 12, and with Ctrl they step the undo forward.
constexpr uint32_t kVkSlash = 0xBF;      // "/" on the US layout
constexpr uint32_t kVkBackslash = 0xDC;  // "\" on the US layout
// A view widget that holds the mouse for the placement (the drag flags' capture bit).
constexpr uint32_t kViewCapture = 0x40000;
// Positions in the view are kept within this.
constexpr double kViewPixelLimit = 16777215.0;
// A place the pointer stood still on this long is one it rested on; the moves of a hand
// on its way come far quicker after one another.
constexpr uint32_t kPointerRestMs = 150;

// The shape container's service record. Every caller in this file checks a function member for
// null before calling it, so a missing service turns a key or a placement into a no-op.
const GraphicsShapeServices& Shapes() { return TheGraphicsShapeServices(); }

// Kinds 3 to 6, from kPlaceLine to kPlaceEllipse, are placed in one drag. EndPlacement finishes
// them with result 4, and they are never continued from the last point of a shape. PolyLine (1)
// and BSpline (2) fall outside this range.
bool IsFigureKind(int32_t kind) { return kind >= kPlaceLine && kind <= kPlaceEllipse; }

// The sum is formed in 64 bits and then clamped, so scroll positions, offsets and marks stop at
// the int32 limits instead of wrapping. For example, INT32_MAX - 1 plus 5 gives INT32_MAX.
int32_t AddSaturated(int32_t a, int64_t b) {
    return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(a) + b, INT32_MIN, INT32_MAX));
}

// The tool keys' placement argument: 1, Ctrl 2, Alt 0, both 3.
int32_t ToolArgument(uint32_t key) {
    const bool ctrl = (key & kKeyCtrl) != 0, alt = (key & kKeyAlt) != 0;
    // Ctrl with Alt gives 3, which asks BeginPlacement for a drag at once. BeginPlacement turns it
    // back into 0, a press, when the drag's start and end coincide.
    if (ctrl && alt) return 3;
    if (ctrl) return 2;
    if (alt) return 0;
    return 1;
}

// The statistics list's rows to the clipboard: name and value a line.
void CopyStatistics(gElement* list) {
    // Copies only on the UI thread and only when the widget has a list control behind it;
    // otherwise nothing happens.
    ListCtrl* l = ListCtrl::FromWidget(list);
    if (l != nullptr && OnUiThread()) ListCtrl::CopyToClipboard(l, 1, 0, true, false);
}

// One axis of the frame's rule for placed points (TakePlacedPoint): where p lands on an
// axis of n pixels.
double TakeOnAxis(double p, double n, bool boxCorner, bool* beyond) {
    *beyond = !(p >= 0.0 && p < n);
    // A NaN coordinate counts as beyond and, since it is not at or above n, lands on the near
    // edge.
    if (!*beyond) return p;
    // Beyond on the far side means at or past n. For example, with n = 100, p = 100 is already
    // beyond, while p = 99.9 stays as it is.
    const bool far = p >= n;
    // A box corner lands on the frame's edge itself. With n = 100, p = 120 gives 100 and p = -3
    // gives 0.
    if (boxCorner) return far ? n : 0.0;
    // A point lands on the centre of the edge pixel. With n = 100, p = 120 gives 99.5 and p = -3
    // gives 0.5.
    return far ? n - 0.5 : 0.5;
}

}  // namespace

// Kinds 4 to 10, 12 and 13 count as boxes; 11 does not. kPlaceEllipse (6) and kPlaceRect (4) both
// fall in the box range.
bool IsBoxKind(int32_t kind) { return (kind >= 4 && kind <= 10) || kind == 12 || kind == 13; }

bool TakePlacedPoint(double width, double height, bool boxCorner, double* x, double* y) {
    // A frame under one pixel wide or high, or of NaN size, leaves x and y untouched and answers
    // false.
    if (!(width >= 1.0) || !(height >= 1.0)) return false;
    bool beyondX = false, beyondY = false;
    *x = TakeOnAxis(*x, width, boxCorner, &beyondX);
    *y = TakeOnAxis(*y, height, boxCorner, &beyondY);
    return beyondX || beyondY;
}

bool PlacementRect(int32_t kind, double width, double height, const double start[2], const double end[2],
                   float rect[4]) {
    // The same size guard as TakePlacedPoint: below one pixel, or NaN, refuses every kind.
    if (!(width >= 1.0) || !(height >= 1.0)) return false;
    const bool box = IsBoxKind(kind);
    const double size[2] = {width, height};
    double first[2], far[2];
    for (int a = 0; a < 2; ++a) {
        const double s = start[a], e = end[a], n = size[a];
        // A box whose two corners lie beyond the same edge of an axis is refused. For example,
        // with width 100, s = -5 and e = -1 are refused, while s = -5 and e = 120 give corners 0
        // and 100.
        if (box && ((s < 0.0 && e < 0.0) || (s >= n && e >= n))) return false;
        bool startBeyond = false, endBeyond = false;
        first[a] = TakeOnAxis(s, n, box, &startBeyond);
        far[a] = TakeOnAxis(e, n, box, &endBeyond);
        // Only where both ends lie inside is the far corner moved to a whole number of pixels from
        // the first, truncated toward it. For example, s = 10.3 and e = 15.8 give far 15.3, while
        // s = 15.8 and e = 10.3 give 10.8.
        if (!startBeyond && !endBeyond) far[a] = first[a] + std::trunc(far[a] - first[a]);
    }
    // A box left without width or height on either axis is refused. For example, s = 10.3 and e =
    // 10.9 truncate to a 0-pixel span, so far equals first.
    if (box && (first[0] == far[0] || first[1] == far[1])) return false;
    // Segments are tested on the raw points, not on the corners taken by the rule, and -1 from
    // PointOnSegmentTest refuses them. Points (kind 0) pass this test.
    if (!box && kind != kPlacePoint && PointOnSegmentTest(start[0], start[1], end[0], end[1], width, height) == -1)
        return false;
    // The first corner goes into rect[0..1] and the far corner into rect[2..3], narrowed to float.
    rect[0] = static_cast<float>(first[0]);
    rect[1] = static_cast<float>(first[1]);
    rect[2] = static_cast<float>(far[0]);
    rect[3] = static_cast<float>(far[1]);
    return true;
}

double NextKeyZoom(double z, double s, double minimum) {
    auto hundredths = [](double v) { return std::floor(v * 100.0 + 1e-6) / 100.0; };
    double next;
    // When zooming in, a step larger than the current zoom jumps straight to the step. For
    // example, z = 0.05 and s = 0.1 give 0.1 (or the minimum if that is larger), while z = 1 and s
    // = 0.01 give 1.01.
    if (s > 0.0) {
        if (z + s >= kMaxZoom) next = kMaxZoom;
        else if (s <= z) next = hundredths(z + s);
        else next = s < minimum ? minimum : s;
    } else {
        // When zooming out, the result may drop to zero or below. For example, z = 0.05 and s =
        // -0.1 give -0.05, which is not rounded and is raised to the minimum.
        next = z + s;
        if (next > 0.0) next = hundredths(next);
        if (next < minimum) next = minimum;
    }
    // This also catches a NaN result, which no comparison above replaced.
    if (!(next > 0.0)) next = 1.0;
    return next;
}

// ---- Handlers of the view widget ---------------------------------------------------------------

void ImageViewPointerTracker(gElement* view, const platform::Point* point) {
    // The toolkit gives the point in its window's client coordinates. OnPointerMove removes the
    // view's position and the cell's offset.
    Image2DWindow* w = ImageWindowOfView(view);
    if (w == nullptr || point == nullptr) return;
    w->OnPointerMove(static_cast<float>(point->x), static_cast<float>(point->y));
}

void ImageViewMoveDrag(gElement* view, const platform::Point* point) {
    (void)point;
    // The point is ignored; the step since the last drag event comes from gDragStep.
    Image2DWindow* w = ImageWindowOfView(view);
    // A drag with no button held does not move the picture.
    if (w == nullptr || gMouseButtonState() == 0) return;
    w->OnMoveDrag(gDragStep.x, gDragStep.y);
}

bool ImageViewButton(gElement* view, uintptr_t) {
    Image2DWindow* w = ImageWindowOfView(view);
    if (w == nullptr) return true;
    // The press and the release both arrive here, told apart by the live button state. The answer
    // is true in every case, including when no window is bound.
    const bool down = gMouseButtonState() != 0;
    // Moves over the view reach the window only once the toolkit's hover has taken the view
    // up; a press that comes sooner (the pointer just moved in) acts at its own point, not
    // at a point left from before.
    if (down) w->OnPointerMove(static_cast<float>(gCursorPos.x), static_cast<float>(gCursorPos.y));
    // OnButton releases end a running placement (result 1) and presses start or extend one.
    w->OnButton(down);
    return true;
}

// Clicks do nothing here; presses and releases go through ImageViewButton.
void ImageViewClick(gElement*, uintptr_t) {}

// A view bound to no window ignores the wheel.
void ImageViewWheel(gElement* view, int delta, int keys) {
    if (Image2DWindow* w = ImageWindowOfView(view)) w->OnWheel(delta, static_cast<uint32_t>(keys));
}

// ---- Small helpers ----------------------------------------------------------------------------

uint32_t Image2DWindow::ModifiersNow() const {
    // A modifier hook set in the host services takes precedence over the toolkit's own key state.
    const GraphicsHostServices& s = TheGraphicsHostServices();
    return s.modifiersNow != nullptr ? s.modifiersNow() : gKeyModifiersNow();
}

void Image2DWindow::RepaintNow() {
    GraphicsHost* h = Host();
    // Only on the UI thread and only with a host. The window handle is validated before the
    // repaint.
    if (h != nullptr && OnUiThread()) RepaintWindowNow(gWinValidate(h->window), 7);
}

void Image2DWindow::ShowViewCursor(int id) {
    GraphicsHost* h = Host();
    gElement* view = h != nullptr ? h->view : nullptr;
    if (view == nullptr) return;
    // The view keeps the cursor, so the toolkit shows it whenever the pointer enters the view
    // later.
    platform::Cursor cursor = platform::LoadCursor(id);
    view->cursor = cursor;
    // When the pointer already hovers over the view, its toolkit window and the system cursor
    // switch at once instead of on the next entry.
    if (gHotWidget == view && view->window != nullptr && OnUiThread()) {
        view->window->cursor = cursor;
        platform::SetCursor(cursor);
    }
}

// The pointer at a view point without the readout refresh.
void Image2DWindow::SetPointerQuiet(float x, float y) {
    // The pointer is stored first, because ReadValueUnderPointer reads pointerX and pointerY.
    pointerX = x;
    pointerY = y;
    // ReadValueUnderPointer expects the display lock to be held. The mutex is recursive, so
    // callers that already hold it can come through here.
    std::lock_guard<std::recursive_mutex> hold(DisplayLock());
    ReadValueUnderPointer();
}

bool Image2DWindow::ShowMarkAtFrame(double fx, double fy) {
    // A frame point that is infinite or NaN is refused before it reaches FromFrame.
    if (Device() == nullptr || !std::isfinite(fx) || !std::isfinite(fy)) return false;
    float x = 0.0f, y = 0.0f;
    FromFrame(fx, fy, &x, &y);
    SetPointerQuiet(x, y);
    // The mark stays shown until a press, an arrow key or C changes it (see OnButton and OnKeyUp).
    cursorMarkShown = 1;
    RepaintNow();
    return true;
}

// View = origin + frame × zoom on a zoomed axis; an unzoomed axis takes a zoom of 1. For example,
// origin 20, zoom 4 and fx 2.5 give 30. Without a device, x and y are left as they were.
void Image2DWindow::FromFrame(double fx, double fy, float* x, float* y) const {
    const Image2DDevice* d = Device();
    if (d == nullptr) return;
    const ImageViewRecord& v = d->view;
    const double vx = v.originX + fx * (v.zoom.zoomedX != 0 ? v.zoom.x : 1.0);
    const double vy = v.originY + fy * (v.zoom.zoomedY != 0 ? v.zoom.y : 1.0);
    *x = static_cast<float>(std::clamp(vx, -kViewPixelLimit, kViewPixelLimit));
    *y = static_cast<float>(std::clamp(vy, -kViewPixelLimit, kViewPixelLimit));
}

// For example, with a 100 × 80 frame at zoom 2 and origin 0, a press at view (250, 40) is frame
// (125, 20). at receives (125, 20), the point is taken to (99.5, 20), and x and y become (199,
// 40). The answer is true.
bool Image2DWindow::PressPoint(float* x, float* y, double at[2]) const {
    const Image2DDevice* d = Device();
    double fx = 0.0, fy = 0.0;
    if (d == nullptr || !ToFrame(*x, *y, &fx, &fy)) return false;
    // at receives the raw frame point even when the press lay inside, but it only counts when the
    // answer is true.
    at[0] = fx;
    at[1] = fy;
    // A press inside the frame leaves x and y as pressed and answers false.
    if (!TakePlacedPoint(d->view.frameWidth, d->view.frameHeight, false, &fx, &fy)) return false;
    FromFrame(fx, fy, x, y);
    return true;
}

// The caller must have a host: Host() is dereferenced unchecked.
void Image2DWindow::DragEnds(double start[2], double end[2]) const {
    const GraphicsDrag& drag = Host()->drag;
    ToFrame(drag.startX, drag.startY, &start[0], &start[1]);
    ToFrame(drag.x, drag.y, &end[0], &end[1]);
    // The stored view points of a press beyond the frame were taken by the point rule, at the edge
    // pixel's centre. The raw frame points are put back so that PlacementRect can set a box corner
    // on the edge itself.
    if (drag.startBeyond != 0) start[0] = drag.startAt[0], start[1] = drag.startAt[1];
    if (drag.endBeyond != 0) end[0] = drag.endAt[0], end[1] = drag.endAt[1];
}

// The inverse of FromFrame: frame = (view - origin) × inverse zoom. For example, view 30, origin
// 20 and inverse 0.25 give 2.5. Without a device the answer is false and fx and fy are left
// untouched.
bool Image2DWindow::ToFrame(float x, float y, double* fx, double* fy) const {
    const Image2DDevice* d = Device();
    if (d == nullptr) return false;
    const ImageViewRecord& v = d->view;
    *fx = (static_cast<double>(x) - v.originX) * (v.zoom.zoomedX != 0 ? v.zoom.inverseX : 1.0);
    *fy = (static_cast<double>(y) - v.originY) * (v.zoom.zoomedY != 0 ? v.zoom.inverseY : 1.0);
    return true;
}

void Image2DWindow::NoteDragStart() {
    GraphicsHost* h = Host();
    const Image2DDevice* d = Device();
    if (h == nullptr || d == nullptr) return;
    GraphicsDrag& g = h->drag;
    const ImageViewRecord& v = d->view;
    // The drag's start is noted as a frame point, together with the origin and zoom it was seen
    // under and the view point noted. KeepDragStart compares against all of these later.
    ToFrame(g.startX, g.startY, &g.startFrame[0], &g.startFrame[1]);
    const double view[4] = {v.originX, v.originY, v.zoom.x, v.zoom.y};
    std::copy(view, view + 4, g.startView);
    g.startKept[0] = g.startX;
    g.startKept[1] = g.startY;
}

void Image2DWindow::KeepDragStart() {
    GraphicsHost* h = Host();
    const Image2DDevice* d = Device();
    if (h == nullptr || d == nullptr || h->drag.state == 0) return;
    GraphicsDrag& g = h->drag;
    const ImageViewRecord& v = d->view;
    const double view[4] = {v.originX, v.originY, v.zoom.x, v.zoom.y};
    // Nothing happens when other code moved the start since it was noted, since the note no longer
    // describes it, or when origin and zoom are all unchanged.
    if (g.startX != g.startKept[0] || g.startY != g.startKept[1] || std::equal(view, view + 4, g.startView)) return;
    // The start is projected again from its frame point. For example, frame x 10 at zoom 2 was
    // view 20; after zooming to 4 with origin 0, it becomes view 40.
    FromFrame(g.startFrame[0], g.startFrame[1], &g.startX, &g.startY);
    std::copy(view, view + 4, g.startView);
    g.startKept[0] = g.startX;
    g.startKept[1] = g.startY;
}

void Image2DWindow::SnapDragEnd() {
    GraphicsHost* h = Host();
    if (h == nullptr || h->drag.state == 0) return;
    // The start is put back onto its frame point first, so that the snap measures from where the
    // start now shows.
    KeepDragStart();
    float end[2] = {pointerX, pointerY};
    // Shift asks for the snap, and the R key's snapInvert option reverses what Shift means.
    bool snap = (ModifiersNow() & kKeyShift) != 0;
    if (h->shapeOptions.snapInvert != 0) snap = !snap;
    const float start[2] = {h->drag.startX, h->drag.startY};
    // SnapSegment works on the end only; the start stays as noted.
    if (snap) SnapSegment(start, end);
    h->drag.MoveEnd(end[0], end[1]);
}

// ---- The pointer ------------------------------------------------------------------------------

void Image2DWindow::OnPointerMove(float x, float y) {
    // The function needs a host with a view widget; otherwise the move is dropped.
    GraphicsHost* h = Host();
    if (h == nullptr || h->view == nullptr) return;
    const gElement* view = h->view;
    // A view widget without its own size falls back to the host's size.
    const float width = view->width > 0 ? view->width : static_cast<float>(h->width);
    const float height = view->height > 0 ? view->height : static_cast<float>(h->height);
    // The point is clamped into the view, moved to the pixel's centre and shifted by the cell's
    // offset. For example, a view at x 10 with width 200, a pointer at 50 and offsetX 5 give 35.5.
    // A pointer at 300 is held at 200 + 0.5 - 5.
    const float px = std::clamp(x - view->x, 0.0f, width) + 0.5f - static_cast<float>(h->offsetX);
    const float py = std::clamp(y - view->y, 0.0f, height) + 0.5f - static_cast<float>(h->offsetY);
    // While a tool is active, the readouts are not refreshed through SetPointer: only the
    // placement's end follows, and a repaint happens when the point moved.
    if (h->toolActive != 0) {
        // The move that the warp of a press beyond the frame makes leaves the pointer
        // where the press took it in, and so does a move that only tells the place of the
        // press again (the release's, handled before the warp's): neither is the user's.
        if (pressWarp.pending) {
            if ((x == pressWarp.x && y == pressWarp.y) || (px == pressWarp.fromX && py == pressWarp.fromY)) return;
            // Any other move means the user moved on, so later moves to those same places count
            // again.
            pressWarp.pending = false;
        }
        // The placement tracker: the end point follows the pointer.
        const bool moved = px != pointerX || py != pointerY;
        // The pointer is stored even when unchanged, so that SnapDragEnd still applies a snap the
        // R key may have reversed.
        pointerX = px;
        pointerY = py;
        if (h->drag.state != 0) SnapDragEnd();
        if (moved) RepaintNow();
        return;
    }
    // A repeat of the same point does nothing. Otherwise SetPointer refreshes the readouts and
    // SnapDragEnd keeps a drag's end with the pointer.
    if (px == pointerX && py == pointerY) return;
    SetPointer(px, py);
    SnapDragEnd();
}

void Image2DWindow::NotePointerMove(const gWindow* window, int32_t x, int32_t y, uint32_t time) {
    // The pointer counts as over the view only when the view is live, shown, not dead and in the
    // same toolkit window as the move, and the point lies within its size.
    GraphicsHost* h = Host();
    const gElement* view = h != nullptr ? h->view : nullptr;
    auto& s = pointerStay;
    bool over = false;
    float px = 0.0f, py = 0.0f;
    if (view != nullptr && window != nullptr && gWgtIsLive(view) && view->window == window && view->shown != 0 &&
        view->dead == 0) {
        const float u = static_cast<float>(x) - view->x, v = static_cast<float>(y) - view->y;
        over = u >= 0.0f && v >= 0.0f && u < view->width && v < view->height;
        // The same client-to-view conversion as OnPointerMove, without the clamp, because only
        // moves over the view are kept.
        px = u + 0.5f - static_cast<float>(h->offsetX);
        py = v + 0.5f - static_cast<float>(h->offsetY);
    }
    // The pointer leaves the place it came to: it rested there when it stood still long
    // enough.
    if (s.still && (!over || px != s.atX || py != s.atY)) {
        // The time difference is unsigned, so a server clock that wrapped still measures
        // correctly. For example, atTime 0xFFFFFF00 and time 0x50 differ by 336 ms, which counts
        // as a rest.
        if (time - s.atTime >= kPointerRestMs) {
            s.restX = s.atX;
            s.restY = s.atY;
            s.rested = true;
        }
        s.still = false;
    }
    // Leaving the view keeps at and rest, because RestingPointer answers from them after the
    // pointer reached the menu.
    if (!over) {
        s.onView = false;
        return;
    }
    // A new stay on the view: the rests of the last one are no longer where the pointer rests.
    if (!s.onView) s.rested = false;
    // known stays true for good once the pointer has been over the view.
    s.onView = true;
    s.known = true;
    // A new place starts only after the pointer left the last one. A repeated report at the same
    // point does not restart the wait for a rest.
    if (!s.still) {
        s.atX = px;
        s.atY = py;
        s.atTime = time;
        s.still = true;
    }
}

bool Image2DWindow::RestingPointer(float* x, float* y) const {
    // For example, the pointer stands at (40, 30) for 300 ms and then glides off with moves 10 ms
    // apart. rest stays (40, 30), because no glide point waited 150 ms, so the answer is (40, 30)
    // and not the last glide point.
    const auto& s = pointerStay;
    if (!s.known) return false;
    // While the pointer still stands at its last place on the view, that place is the answer. A
    // jump onto the view and off again with no rest also falls back to at.
    const bool rest = !s.still && s.rested;
    *x = rest ? s.restX : s.atX;
    *y = rest ? s.restY : s.atY;
    return true;
}

void Image2DWindow::MovePointerBy(double dx, double dy) {
    // The new view point is computed before anything else, so the system pointer and the stored
    // pointer agree.
    GraphicsHost* h = Host();
    const float x = static_cast<float>(pointerX + dx), y = static_cast<float>(pointerY + dy);
    if (h != nullptr && h->view != nullptr && h->view->window != nullptr && OnUiThread()) {
        // This is OnPointerMove's conversion backwards, with the half pixel dropped by floor. For
        // example, view 35.5, view x 10 and offset 5 give client 50, and a move at 50 reads back
        // as 35.5.
        const double cx = std::floor(static_cast<double>(x) + h->view->x + h->offsetX);
        const double cy = std::floor(static_cast<double>(y) + h->view->y + h->offsetY);
        // The system pointer moves only on the UI thread and only with a view inside a toolkit
        // window. The stored pointer below moves in every case.
        platform::pointerWarp(h->view->window->hwnd, platform::Point{SaturateTrunc<int32_t>(cx), SaturateTrunc<int32_t>(cy)});
    }
    // The pointer is stored directly instead of waiting for the warp's own move event.
    SetPointerQuiet(x, y);
    // A key move hides the cursor mark. OnKeyUp restores the wanted state when the key is
    // released.
    cursorMarkShown = 0;
    SnapDragEnd();
    const GraphicsHostServices& s = TheGraphicsHostServices();
    // The readouts are refreshed only when the host has a readout page and a refresh hook.
    if (h != nullptr && h->readoutPage != nullptr && s.updateReadouts != nullptr) s.updateReadouts(cell);
    RepaintNow();
}

// ---- Scrolling and zoom --------------------------------------------------------------------------

bool Image2DWindow::ScrollAxisBy(bool axisX, int64_t step) {
    // A zero step does nothing and answers false, as does a missing device.
    Image2DDevice* d = Device();
    if (d == nullptr || step == 0) return false;
    int32_t& scroll = axisX ? d->view.scrollX : d->view.scrollY;
    if ((step > 0 && scroll == INT32_MAX) || (step < 0 && scroll == INT32_MIN)) return false;
    // For example, a scroll at INT32_MAX - 3 with step 10 stops at INT32_MAX, and the next step
    // that way is refused by the check above.
    scroll = AddSaturated(scroll, step);
    // The view is recomputed before the sliders and the refresh, because both read the recomputed
    // view.
    ViewRecompute(&d->view);
    PlaceSliders();
    RefreshAfterMove(false);
    return true;
}

bool Image2DWindow::ZoomByKey(bool in, uint32_t key, uint32_t repeat) {
    // The function returns false without a device, so the key passes on.
    Image2DDevice* d = Device();
    if (d == nullptr) return false;
    ImageViewRecord& v = d->view;
    // The step is 0.01, or 0.1 with Shift, times the presses including repeats, negated when
    // zooming out. For example, Shift with repeat 2 zooming in gives 0.3.
    const double s = ((key & kKeyShift) != 0 ? 0.1 : 0.01) * (static_cast<double>(repeat) + 1.0) * (in ? 1.0 : -1.0);
    const bool ctrl = (key & kKeyCtrl) != 0, alt = (key & kKeyAlt) != 0;
    const bool chosen = ctrl || alt;
    // With no modifier both axes change, Alt alone changes x, Ctrl alone changes y, and Ctrl with
    // Alt changes both.
    bool useX = !chosen || alt, useY = !chosen || ctrl;
    // The smallest zoom shows the whole axis in one view pixel. For example, a width of 400 gives
    // 0.0025. Without a known size, the kMinZoomUnknownSize minimum applies.
    const double minX = v.frameWidth > 0 ? 1.0 / v.frameWidth : kMinZoomUnknownSize;
    const double minY = v.frameHeight > 0 ? 1.0 / v.frameHeight : kMinZoomUnknownSize;
    auto atLimit = [&](double z, double minimum) { return in ? z >= kMaxZoom : z <= minimum; };
    const bool limitX = atLimit(v.zoom.x, minX), limitY = atLimit(v.zoom.y, minY);
    // Unmodified keys need both axes free to move, which keeps their ratio. With modifiers, an
    // axis at its limit simply drops out.
    if (!chosen) {
        if (limitX || limitY) return false;
    } else {
        if (useX && limitX) useX = false;
        if (useY && limitY) useY = false;
        if (!useX && !useY) return false;
    }
    const double oldX = v.zoom.x, oldY = v.zoom.y;
    double newX = oldX, newY = oldY;
    if (useX) {
        newX = NextKeyZoom(oldX, s, minX);
        if (useY) {
            // Equal zooms stay equal. Otherwise y scales by x's factor: x 2 and y 1 zooming in by
            // 0.01 give 2.01 and 1.005. The change is refused when y would leave its range.
            if (oldX == oldY) {
                newY = newX;
            } else {
                newY = oldY * (newX / oldX);
                if (!(newY >= minY) || newY > kMaxZoom) return false;
            }
        }
    } else {
        newY = NextKeyZoom(oldY, s, minY);
    }
    // A step swallowed by rounding or by a limit counts as no change, and the key passes on.
    const bool changeX = newX != oldX, changeY = newY != oldY;
    if (!changeX && !changeY) return false;
    if (changeX) {
        ZoomSetAxis(&v.zoom, true, newX);
        ViewRecompute(&v);
        // The scroll scales by the factor the zoom actually took, read after ZoomSetAxis, and the
        // view is recomputed between the two axes.
        d->ScrollX(v.zoom.x / oldX);
    }
    if (changeY) {
        ZoomSetAxis(&v.zoom, false, newY);
        ViewRecompute(&v);
        d->ScrollY(v.zoom.y / oldY);
    }
    UpdateScales();
    SnapDragEnd();
    const GraphicsHostServices& hs = TheGraphicsHostServices();
    if (cell != nullptr && hs.refreshZoomBar != nullptr) hs.refreshZoomBar(cell, 0);
    NotifyAndRepaint(kDeviceEventShapes);
    return true;
}

// ---- Positions ------------------------------------------------------------------------------------

bool Image2DWindow::JumpToPosition(int32_t digit) {
    // Returns false without a host or device and for anything but a digit.
    GraphicsHost* h = Host();
    Image2DDevice* d = Device();
    if (h == nullptr || d == nullptr || digit < 0 || digit > 9) return false;
    // Digits 6 to 9 jump to marks set with Shift+digit, and only once those marks are set.
    if (digit >= 6 && h->marks[digit - 6].set == 0) return false;
    const ImageViewRecord& v = d->view;
    // The first jump since Ctrl+0 last ran records the current place as offset plus scroll, so
    // that Ctrl+0 can return there.
    if (h->remembered.set == 0) {
        h->remembered = GraphicsMark{1, AddSaturated(h->offsetX, v.scrollX), AddSaturated(h->offsetY, v.scrollY)};
    }
    const double W = h->width, H = h->height;
    // The frame's size in view pixels, by which corners and the centre are placed. For example,
    // width 200 at zoom 1 gives 200.
    const double fw = static_cast<double>(v.frameWidth) * v.zoom.x, fh = static_cast<double>(v.frameHeight) * v.zoom.y;
    double x = h->offsetX, y = h->offsetY;
    switch (digit) {
        // Ctrl+0 goes back to the recorded place, corrected for any scroll since, and clears it.
        case 0:
            x = static_cast<double>(h->remembered.x) - v.scrollX;
            y = static_cast<double>(h->remembered.y) - v.scrollY;
            h->remembered = GraphicsMark{};
            break;
        // Digits 1 to 4 align the frame with the view's corners in turn: top left, top right,
        // bottom right and bottom left. For example, W 400, fw 200 and origin 0 give x 200 for
        // digit 2.
        case 1:
            x = -v.originX;
            y = -v.originY;
            break;
        case 2:
            x = W - fw - v.originX;
            y = -v.originY;
            break;
        case 3:
            x = W - fw - v.originX;
            y = H - fh - v.originY;
            break;
        case 4:
            x = -v.originX;
            y = H - fh - v.originY;
            break;
        // Digit 5 centres the frame. For example, W 400, fw 200 and origin 0 give x 100.
        case 5:
            x = (W - fw) / 2.0 - v.originX;
            y = (H - fh) / 2.0 - v.originY;
            break;
        // A mark holds offset plus scroll. For example, a mark set at offset 30 with scroll 100
        // stores 130, and after a scroll to 150 it yields offset -20.
        default: {
            const GraphicsMark& m = h->marks[digit - 6];
            x = static_cast<double>(m.x) - v.scrollX;
            y = static_cast<double>(m.y) - v.scrollY;
            break;
        }
    }
    // The offsets are truncated and saturated into int32. The answer is true even when they did
    // not change.
    const int32_t ox = SaturateTrunc<int32_t>(x), oy = SaturateTrunc<int32_t>(y);
    if (ox != h->offsetX || oy != h->offsetY) {
        h->offsetX = ox;
        h->offsetY = oy;
        const GraphicsHostServices& s = TheGraphicsHostServices();
        if (s.repaint != nullptr) s.repaint(cell);
    }
    return true;
}

// ---- Keys -----------------------------------------------------------------------------------------

bool Image2DWindow::ArrowKey(bool axisX, int32_t sign, uint32_t key, uint32_t repeat, bool page) {
    // Both lookups may be null; the pointer branch checks the host itself.
    GraphicsHost* h = Host();
    Image2DDevice* d = Device();
    const bool shift = (key & kKeyShift) != 0, ctrl = (key & kKeyCtrl) != 0, alt = (key & kKeyAlt) != 0;
    const double times = static_cast<double>(repeat) + 1.0;
    // Without Shift, arrows move the pointer by view pixels: 1, or 10 with Ctrl, times the
    // presses.
    if (!shift) {
        // The pointer step, capped at the view's width on both axes.
        double step = (ctrl ? 10.0 : 1.0) * times;
        // The cap is the view's width on both axes, or the host's width, or the step itself
        // without a host. For example, Ctrl with repeat 49 gives 500, held to 300 in a view 300
        // wide.
        const double width = h != nullptr && h->view != nullptr && h->view->width > 0 ? h->view->width
                             : h != nullptr                                          ? h->width
                                                                                     : step;
        if (step > width) step = width;
        MovePointerBy(axisX ? sign * step : 0.0, axisX ? 0.0 : sign * step);
        return true;
    }
    if (d == nullptr) return false;
    // The scroll step.
    int64_t step = ctrl ? 10 : 1;
    // Alt makes the step half the frame's size on the axis. Page keys take half the frame's height
    // and override Alt, because they are checked last. For example, height 481 gives 240, and 480
    // with one repeat.
    if (alt) step = axisX ? d->view.frameWidth / 2 : d->view.frameHeight / 2;
    if (page) step = d->view.frameHeight / 2;
    step *= static_cast<int64_t>(repeat) + 1;
    const GraphicsShapeServices& shapes = Shapes();
    // A shape moves instead of the view only with the arrow-move option on and a current shape.
    const bool moveShape = h != nullptr && h->shapes != nullptr && h->shapeOptions.arrowKeysMove != 0 &&
                           shapes.currentKind != nullptr && shapes.currentKind(h->shapes) >= 0;
    if (moveShape) {
        const double by = static_cast<double>(sign) * static_cast<double>(step);
        // The pointer moves by the step in view pixels, and the shape moves by the same step in
        // frame units through the inverse zoom. For example, a step of 10 at zoom 4 gives 2.5.
        SetPointerQuiet(static_cast<float>(pointerX + (axisX ? by : 0.0)), static_cast<float>(pointerY + (axisX ? 0.0 : by)));
        PlaceSliders();
        ++keyMoves;
        // Only the first move of a run takes the snapshot. keyMoves counts the run until
        // EndKeyboardMoves resets it.
        if (keyMoves == 1 && shapes.snapshotShape != nullptr) shapes.snapshotShape(h->shapes);
        const double inverse = axisX ? d->view.zoom.inverseX : d->view.zoom.inverseY;
        if (shapes.applyMove != nullptr)
            shapes.applyMove(h->shapes, axisX ? by * inverse : 0.0, axisX ? 0.0 : by * inverse);
        RepaintNow();
        return true;
    }
    // Scroll positions at the int32 limit: the key is not used.
    return ScrollAxisBy(axisX, sign * step);
}

// After a run of keyboard moves of a current shape, the anchors view tool is attached. The count
// is reset in every case.
void Image2DWindow::EndKeyboardMoves() {
    GraphicsHost* h = Host();
    const GraphicsShapeServices& shapes = Shapes();
    if (keyMoves != 0 && h != nullptr && h->shapes != nullptr && shapes.currentKind != nullptr &&
        shapes.currentKind(h->shapes) >= 0 && shapes.attachViewTool != nullptr)
        shapes.attachViewTool(h->shapes, kViewToolAnchors);
    keyMoves = 0;
}

int32_t Image2DWindow::OnKeyDown(uint32_t key, uint32_t repeat) {
    // A word whose low 16 bits are empty, such as a bare modifier, is passed on.
    if ((key & 0xFFFFu) == 0) return 0;
    // Special keys (arrows, function keys, Tab, Esc and the like) and character keys are handled
    // separately.
    if ((key & kKeySpecialMask) != 0) return OnSpecialKey(key, repeat);
    return OnCharacterKey(key);
}

int32_t Image2DWindow::OnSpecialKey(uint32_t key, uint32_t repeat) {
    // Each case answers 1 when it used the key and 0 to pass it on.
    GraphicsHost* h = Host();
    void* c = h != nullptr ? h->shapes : nullptr;
    const GraphicsShapeServices& shapes = Shapes();
    const GraphicsHostServices& s = TheGraphicsHostServices();
    const bool shift = (key & kKeyShift) != 0, ctrl = (key & kKeyCtrl) != 0, alt = (key & kKeyAlt) != 0;
    const bool plain = (key & kKeyModifiers) == 0;
    switch (key & kKeySpecialMask) {
        case kKeyLeft:
            // Arrows pass the key on only when ArrowKey refuses it, such as a scroll at its limit
            // or no device.
            return ArrowKey(true, -1, key, repeat, false) ? 1 : 0;
        case kKeyRight:
            return ArrowKey(true, 1, key, repeat, false) ? 1 : 0;
        case kKeyUp:
        case kKeyPageUp:
            // Page Up and Page Down share the vertical arrow paths, with the page step.
            return ArrowKey(false, -1, key, repeat, (key & kKeySpecialMask) == kKeyPageUp) ? 1 : 0;
        case kKeyDown:
        case kKeyPageDown:
            return ArrowKey(false, 1, key, repeat, (key & kKeySpecialMask) == kKeyPageDown) ? 1 : 0;
        case kKeyPadAdd:
        case kKeyPadSubtract:
            // A zoom at its limit: the key is not used.
            return ZoomByKey((key & kKeySpecialMask) == kKeyPadAdd, key, repeat) ? 1 : 0;
        // The function keys start a shape tool. An active tool ends first with result 3, inside
        // StartShapeTool.
        case KeyF(5):
            StartShapeTool(5, shift ? kPlacePolyLine : kPlaceLine, ToolArgument(key));
            return 1;
        case KeyF(6):
            StartShapeTool(5, kPlaceBSpline, ToolArgument(key));
            return 1;
        case KeyF(7):
            // F7 ignores Ctrl and Alt for the argument and always starts with 1.
            StartShapeTool(6, shift ? kPlaceEllipse : kPlaceRect, 1);
            return 1;
        case KeyF(8):
            // Shift+F8 places a box with mode 7; plain F8 places a point with mode 1.
            if (shift) StartShapeTool(7, kPlaceRect, ToolArgument(key));
            else StartShapeTool(1, kPlacePoint, ToolArgument(key));
            return 1;
        case KeyF(9):
            // Alt alone is the Draw menu's shortcut of the area gauge: it does what the
            // menu shows.
            if (alt && !ctrl && !shift) StartShapeTool(3, kPlaceRect, 1);
            else StartShapeTool(ctrl ? 4 : 2, shift || ctrl ? kPlacePolyLine : kPlaceLine, ToolArgument(key));
            return 1;
        case KeyF(10):
            // Alt+F10 is left to others.
            if (alt) return 0;
            if (!ctrl) {
                // Plain F10 refreshes the view with a fit; Shift+F10 refreshes without one.
                RefreshView(!shift);
                return 1;
            }
            if (shift) return 0;
            // Reload: the frame is read again from the source.
            if (Image2DDevice* d = Device()) {
                // Ctrl+F10 empties the device's area records, so nothing pulled before the reload
                // is taken as current.
                d->area = d->lastArea = DeviceArea{};
                d->cachedArea = 0;
            }
            // The source is reloaded and the shapes' pivots are reset before the geometry event,
            // so the repaint sees the reloaded frame.
            if (cell != nullptr && s.reloadSource != nullptr) s.reloadSource(cell);
            if (c != nullptr && shapes.resetPivots != nullptr) shapes.resetPivots(c);
            if (Image2DDevice* d = Device()) d->OnEvent(kDeviceEventGeometry, kDeviceLevelRepaint);
            RepaintNow();
            return 1;
        case KeyF(12):
            // The cell's own tool object is tried first. Without one, the cell flag flips and the
            // special result tells the caller so.
            if (cell != nullptr && s.toggleToolObject != nullptr && s.toggleToolObject(cell)) return 1;
            if (h != nullptr) h->cellFlag = h->cellFlag != 0 ? 0 : 1;
            return kKeyToolFlagToggled;
        case kKeyTab:
            if (alt) return 0;
            // Ctrl+Tab steps through the project's items, passing Shift along; Alt+Tab is left to
            // the system.
            if (ctrl) {
                if (s.stepProjectItem != nullptr) s.stepProjectItem(shift);
                return 1;
            }
            // Tab without a current shape is passed on; with one, it selects the adjacent shape,
            // and Shift reverses the direction passed.
            if (c == nullptr || shapes.currentKind == nullptr || shapes.currentKind(c) < 0) return 0;
            if (shapes.selectAdjacent != nullptr) shapes.selectAdjacent(c, !shift);
            return 1;
        case kKeyEscape:
            // Esc cancels a running placement (result 0).
            if (h != nullptr && h->toolActive != 0) {
                EndPlacement(0);
                return 1;
            } else {
                bool changed = false;
                // The service is called before the || so that both modes are left even when the
                // first one already changed something.
                if (c != nullptr && shapes.leaveAnchorTool != nullptr) changed = shapes.leaveAnchorTool(c) || changed;
                if (c != nullptr && shapes.leaveSelectMode != nullptr) changed = shapes.leaveSelectMode(c) || changed;
                // With nothing left, Esc passes on to others.
                if (!changed) return 0;
                RepaintNow();
                return 1;
            }
        case kKeyEnter:
            // Plain Enter is used even without a tool. With one, it ends the placement with result
            // 2, which keeps the tool for a continued shape.
            if (plain) {
                if (h != nullptr && h->toolActive != 0) {
                    EndPlacement(2);
                    RepaintNow();
                }
                return 1;
            }
            // Alt+Enter asks the playback to redraw.
            if (alt && !ctrl && !shift) {
                if (cell != nullptr && s.playbackRedraw != nullptr) s.playbackRedraw(cell);
                return 1;
            }
            return 0;
        case kKeyDelete:
            // Without a shape container, Delete and Shift+Delete are still used, but do nothing.
            if (c == nullptr) return plain || (shift && !ctrl && !alt) ? 1 : 0;
            if (plain) {
                if (shapes.removeShape != nullptr) shapes.removeShape(c, nullptr);
                return 1;
            }
            if (shift && !ctrl && !alt) {
                if (shapes.removeShapesOf != nullptr) shapes.removeShapesOf(c, nullptr);
                return 1;
            }
            return 0;
        case kKeyInsert:
            // Only Ctrl+Insert copies the statistics; any other modifier passes the key on.
            if (!ctrl || shift || alt) return 0;
            if (h != nullptr && h->statistics != nullptr) CopyStatistics(h->statistics);
            return 1;
        default:
            return 0;
    }
}

int32_t Image2DWindow::OnCharacterKey(uint32_t key) {
    // Each branch answers 1 when it used the key and 0 to pass it on.
    GraphicsHost* h = Host();
    void* c = h != nullptr ? h->shapes : nullptr;
    const GraphicsShapeServices& shapes = Shapes();
    const GraphicsHostServices& s = TheGraphicsHostServices();
    const bool shift = (key & kKeyShift) != 0, ctrl = (key & kKeyCtrl) != 0, alt = (key & kKeyAlt) != 0;
    const bool plain = (key & kKeyModifiers) == 0;
    // Only the printable bits are compared, so the modifiers stay in the shift, ctrl and alt flags
    // above.
    const uint32_t vk = key & kKeyPrintableMask;
    // Inscribing and undo use the key even without a container.
    auto inscribe = [&](int32_t mode) {
        if (c != nullptr && shapes.inscribeAnchors != nullptr) shapes.inscribeAnchors(c, mode);
        return 1;
    };
    auto undo = [&](bool back) {
        if (c != nullptr && shapes.undoStep != nullptr) shapes.undoStep(c, back);
        return 1;
    };
    auto currentShape = [&] { return c != nullptr && shapes.currentKind != nullptr && shapes.currentKind(c) >= 0; };

    // The top-row digits are handled before the switch, so no case below sees them.
    if (vk >= '0' && vk <= '9') {
        const int32_t digit = static_cast<int32_t>(vk - '0');
        // Ctrl+digit jumps to a position, and the key passes on when the mark is not set.
        if (ctrl && !shift && !alt) return JumpToPosition(digit) ? 1 : 0;
        // Shift with 6 to 9 sets the mark; other Shift digits and other combinations pass on.
        if (shift && !ctrl && !alt && digit >= 6) {
            Image2DDevice* d = Device();
            if (h == nullptr || d == nullptr) return 0;
            // A mark stores offset plus scroll, so a later scroll is made up for by
            // JumpToPosition.
            h->marks[digit - 6] = GraphicsMark{1, AddSaturated(h->offsetX, d->view.scrollX),
                                               AddSaturated(h->offsetY, d->view.scrollY)};
            return 1;
        }
        return 0;
    }
    switch (vk) {
        case 'Z':
            return ctrl ? undo(true) : 0;
        case 'X':
            if (ctrl) return undo(false);
            // Shift is tested before Alt, so Shift+Alt+X inscribes mode 7, the same as Shift+X.
            return inscribe(shift ? 7 : alt ? 6 : 8);
        case 'Y':
            if (ctrl) return undo(false);
            return inscribe(shift ? 10 : alt ? 9 : 11);
        case kVkBackslash:
            return ctrl ? undo(false) : inscribe(12);
        case kVkSlash:
            return ctrl ? undo(false) : inscribe(13);
        case 'C':
            if (plain) {
                // A mark shown by a linked view (shown but not wanted) becomes wanted on the first
                // C. After that, C toggles.
                if (cursorMarkShown != 0 && cursorMarkWanted == 0) cursorMarkWanted = 1;
                else cursorMarkWanted = cursorMarkWanted != 0 ? 0 : 1;
                // While a button is held and tracking, the shown state waits. OnButton's release
                // and OnKeyUp apply it.
                if (!(gMouseButtonState() != 0 && IsTracking())) {
                    cursorMarkShown = cursorMarkWanted;
                    RepaintNow();
                }
                return 1;
            }
            if (shift && !ctrl && !alt) return inscribe(1);
            if (ctrl && !shift && !alt) {
                // Ctrl+C copies the statistics when their list has the focus, and the current
                // shape otherwise.
                if (h != nullptr && h->statistics != nullptr && gFocusWidget == h->statistics) {
                    CopyStatistics(h->statistics);
                } else if (c != nullptr && shapes.copyShape != nullptr) {
                    shapes.copyShape(c);
                }
                return 1;
            }
            return 0;
        case 'V':
            if (plain || (shift && !ctrl && !alt)) {
                if (h == nullptr) return 1;
                // Shift+V sets mode 0 and plain V sets mode 1. Both step the label setting through
                // 0 to 3, so 3 wraps to 0.
                h->shapeOptions.drawingMode = shift ? 0 : 1;
                h->shapeOptions.drawingStep = static_cast<uint8_t>((h->shapeOptions.drawingStep + 1) % 4);
                if (c != nullptr && shapes.setLabels != nullptr)
                    shapes.setLabels(c, h->shapeOptions.drawingStep, h->shapeOptions.drawingMode != 0);
                RepaintNow();
                return 1;
            }
            // Alt+V pastes with mode 1. Ctrl+V pastes with mode 2, centred on the pointer.
            if (alt && !ctrl && !shift) {
                if (c != nullptr && shapes.pasteShape != nullptr) shapes.pasteShape(c, 1);
                return 1;
            }
            if (ctrl && !alt) {
                // Ctrl+V and Ctrl+Shift+V: the copy centred on the pointer.
                if (c != nullptr && shapes.pasteShape != nullptr) shapes.pasteShape(c, 2);
                return 1;
            }
            return 0;
        case 'W':
            // W acts only with exactly one of Ctrl and Alt, and never with Shift.
            if (ctrl == alt || shift) return 0;
            // Without projects the key is used and nothing closes.
            if (s.hasProjects == nullptr || !s.hasProjects()) return 1;
            if (ctrl) {
                if (s.closeCurrentItem != nullptr) s.closeCurrentItem();
            } else if (s.closeData != nullptr) {
                s.closeData();
            }
            return 1;
        case 'A':
            // A is used in every case; the repaint happens only when the drag mode changed.
            if (c != nullptr && shapes.cycleDragMode != nullptr && shapes.cycleDragMode(c)) RepaintNow();
            return 1;
        case 'D': {
            if (!plain) return 0;
            if (h != nullptr && h->sliders != nullptr) {
                ScaleRecord* scales[2] = {&h->sliders->horizontal, &h->sliders->vertical};
                // The horizontal scale decides for both. When its labels are shown both hide, and
                // otherwise both show, so the two scales end up alike.
                const int32_t mode = scales[0]->labelMode == kScaleLabelsShown ? kScaleLabelsNone : kScaleLabelsShown;
                for (ScaleRecord* scale : scales) scale->labelMode = mode;
                PlaceSliders();
            }
            if (cell != nullptr && s.redrawCoordReadout != nullptr) s.redrawCoordReadout(cell);
            RepaintNow();
            return 1;
        }
        case 'F':
            if (!plain) return 0;
            // Plain F toggles the shapes' display option.
            if (h != nullptr) h->shapeOptions.display = h->shapeOptions.display != 0 ? 0 : 1;
            RepaintNow();
            return 1;
        case 'H':
            if (c != nullptr && shapes.setCurrentShapeMode != nullptr) shapes.setCurrentShapeMode(c);
            return 1;
        case 'P':
            if (!plain) return 0;
            // Plain P toggles the origin mark.
            originMark = originMark != 0 ? 0 : 1;
            RepaintNow();
            return 1;
        case 'R':
            if (!plain) return 0;
            if (h == nullptr) return 1;
            // Reverses the meaning of Shift for snapping.
            h->shapeOptions.snapInvert = h->shapeOptions.snapInvert != 0 ? 0 : 1;
            // A running drag is snapped again at once, so the change shows without a pointer move.
            if (h->drag.state != 0) {
                SnapDragEnd();
                RepaintNow();
            }
            return 1;
        case 'T':
            // T cycles the edit mode, and only with a current shape.
            if (currentShape() && shapes.cycleEditMode != nullptr) shapes.cycleEditMode(c);
            return 1;
        case kVkSpace:
            // Ctrl+Space asks the playback to redraw. With Shift or Alt added it passes on.
            if (ctrl) {
                if (!shift && !alt && cell != nullptr && s.playbackRedraw != nullptr) s.playbackRedraw(cell);
                return shift || alt ? 0 : 1;
            }
            // Shift+Alt+Space passes on. Space with Shift or Alt alone still enters move mode.
            if (shift && alt) return 0;
            EnterMoveMode();
            return 1;
        default:
            return 0;
    }
}

bool Image2DWindow::OnKeyUp(uint32_t key) {
    // Releases answer true when used.
    const uint32_t special = key & kKeySpecialMask;
    // Shift is read live, because the release word may no longer carry it.
    const bool shiftHeld = (ModifiersNow() & kKeyShift) != 0;
    // A Space release ends move mode only when move mode was entered.
    if (special == 0 && (key & kKeyPrintableMask) == kVkSpace) {
        if (moveMode == 0) return false;
        LeaveMoveMode();
        return true;
    }
    // Shift itself released: a run of keyboard moves ends.
    if ((key & 0xFFFFu) == 0 && (key & kKeyShift) != 0) {
        EndKeyboardMoves();
        return false;
    }
    // Only releases of the arrows and page keys matter below.
    const bool moveKey = special == kKeyLeft || special == kKeyRight || special == kKeyUp || special == kKeyDown ||
                         special == kKeyPageUp || special == kKeyPageDown;
    if (!moveKey) return false;
    // Shift still held means keyboard scrolling or shape moves just ended, so the run of moves
    // closes.
    if (shiftHeld) {
        EndKeyboardMoves();
        return true;
    }
    // Without Shift, the pointer moved, and the cursor mark that key moves hid returns to the
    // wanted state.
    if (cursorMarkShown != cursorMarkWanted) {
        cursorMarkShown = cursorMarkWanted;
        RepaintNow();
    }
    return true;
}

// ---- Move mode ------------------------------------------------------------------------------------

void Image2DWindow::EnterMoveMode() {
    // Does nothing without a host.
    GraphicsHost* h = Host();
    if (h == nullptr) return;
    const GraphicsShapeServices& shapes = Shapes();
    // The shapes' flag is cleared before anything else, even when tracking is off and move mode is
    // not entered.
    if (h->shapes != nullptr && shapes.setShapesFlag != nullptr) shapes.setShapesFlag(h->shapes, false);
    ShowViewCursor(kImageCursorMove);
    // The move cursor shows even without tracking, but only a tracking view takes over drags.
    if (h->view == nullptr || !IsTracking()) return;
    // Drags now move the picture, and presses no longer reach OnButton.
    h->view->onDrag = &ImageViewMoveDrag;
    h->view->onPress = nullptr;
    moveMode = 1;
    const GraphicsHostServices& s = TheGraphicsHostServices();
    if (s.setStatus != nullptr) s.setStatus(-2, 7, kMoveModeText);
}

void Image2DWindow::LeaveMoveMode() {
    GraphicsHost* h = Host();
    // The flag is cleared before the host check, so OnKeyUp never sees move mode left half-done.
    moveMode = 0;
    if (h == nullptr) return;
    // The cursor goes back to placing when a tool is still active.
    ShowViewCursor(h->toolActive != 0 ? kImageCursorPlacing : kImageCursorView);
    if (h->view != nullptr) {
        // The pointer tracker and the button handler return, so moves and presses reach the window
        // again.
        gWgtSetTag(h->view, &ImageViewPointerTracker);
        h->view->onPress = buttonHandler;
    }
    const GraphicsShapeServices& shapes = Shapes();
    if (h->shapes != nullptr && shapes.setShapesVisible != nullptr) shapes.setShapesVisible(h->shapes, true);
    const GraphicsHostServices& s = TheGraphicsHostServices();
    if (s.setStatus != nullptr) s.setStatus(0, 7, nullptr);
}

void Image2DWindow::OnMoveDrag(int32_t dx, int32_t dy) {
    // An empty step does nothing.
    GraphicsHost* h = Host();
    Image2DDevice* d = Device();
    if (h == nullptr || (dx == 0 && dy == 0)) return;
    const GraphicsShapeServices& shapes = Shapes();
    if (h->shapes != nullptr && shapes.dropHighlight != nullptr) shapes.dropHighlight(h->shapes);
    // Alt drags scroll the device's view. Plain drags move the cell's offsets, which moves the
    // whole picture in the cell.
    if ((ModifiersNow() & kKeyAlt) != 0) {
        if (d == nullptr) return;
        d->view.scrollX = AddSaturated(d->view.scrollX, dx);
        d->view.scrollY = AddSaturated(d->view.scrollY, dy);
        ViewRecompute(&d->view);
        PlaceSliders();
        RefreshAfterMove(false);
        return;
    }
    // Offsets saturate at the int32 limits instead of wrapping.
    h->offsetX = AddSaturated(h->offsetX, dx);
    h->offsetY = AddSaturated(h->offsetY, dy);
    const GraphicsHostServices& s = TheGraphicsHostServices();
    if (s.repaint != nullptr) s.repaint(cell);
}

// ---- The wheel ---------------------------------------------------------------------------------------

void Image2DWindow::OnWheel(int32_t delta, uint32_t keys) {
    // A notch is 120, so smaller deltas give 0 steps and do nothing. For example, -240 with Shift
    // gives -20 steps.
    int32_t steps = delta / 120;
    if ((keys & platform::kMkShift) != 0) steps *= 10;
    if (steps == 0) return;
    // The right or middle button, or Ctrl, scrolls horizontally. The middle button scrolls both
    // axes.
    const bool horizontal = (keys & (platform::kMkRButton | platform::kMkControl | platform::kMkMButton)) != 0;
    const bool both = (keys & platform::kMkMButton) != 0;
    GraphicsHost* h = Host();
    Image2DDevice* d = Device();
    const GraphicsShapeServices& shapes = Shapes();
    // With the arrow-move option and a current shape, the wheel moves the shape instead of the
    // view.
    const bool moveShape = h != nullptr && h->shapes != nullptr && h->shapeOptions.arrowKeysMove != 0 &&
                           shapes.currentKind != nullptr && shapes.currentKind(h->shapes) >= 0;
    if (moveShape) {
        const double dx = horizontal ? steps : 0.0, dy = !horizontal || both ? steps : 0.0;
        // The pointer moves in view pixels even without a device. The shape moves only with one,
        // by the steps times the inverse zoom.
        SetPointerQuiet(static_cast<float>(pointerX + dx), static_cast<float>(pointerY + dy));
        if (shapes.moveShape != nullptr && d != nullptr)
            shapes.moveShape(h->shapes, dx * d->view.zoom.inverseX, dy * d->view.zoom.inverseY);
        PlaceSliders();
        RefreshAfterMove(false);
        return;
    }
    // Scrolling needs the device.
    if (d == nullptr) return;
    if (horizontal) d->view.scrollX = AddSaturated(d->view.scrollX, steps);
    if (!horizontal || both) d->view.scrollY = AddSaturated(d->view.scrollY, steps);
    ViewRecompute(&d->view);
    PlaceSliders();
    RefreshAfterMove(false);
}

// ---- Buttons --------------------------------------------------------------------------------------------

bool Image2DWindow::OnButton(bool down) {
    // Every path answers true.
    GraphicsHost* h = Host();
    if (h == nullptr) return true;
    const GraphicsShapeServices& shapes = Shapes();
    const GraphicsHostServices& s = TheGraphicsHostServices();
    // A release applies a postponed cursor mark change, then ends a running placement as released
    // (result 1).
    if (!down) {
        if (cursorMarkShown != cursorMarkWanted) {
            cursorMarkShown = cursorMarkWanted;
            RepaintNow();
        }
        if (h->toolActive != 0) EndPlacement(1);
        return true;
    }
    // A press hides the cursor mark.
    if (cursorMarkShown != 0) cursorMarkShown = 0;
    if (h->toolActive != 0) {
        // The press lands by the frame's rule. beyond tells whether the point came in from
        // outside, with the raw point in at.
        float x = pointerX, y = pointerY;
        double at[2] = {};
        const bool beyond = PressPoint(&x, &y, at);
        // A drag already open moves its end to the press. A drag not yet stretched starts afresh
        // here with BeginPlacement(0).
        if (h->drag.state != 0 && (h->drag.startX != h->drag.x || h->drag.startY != h->drag.y)) {
            h->drag.MoveEnd(x, y, beyond ? at : nullptr);
        } else {
            h->drag.startX = x;
            h->drag.startY = y;
            BeginPlacement(0);
        }
        return true;
    }
    // Without a tool, presses matter only while playback runs, apart from Shift, which leaves
    // select mode.
    const bool runs = cell != nullptr && s.playbackRuns != nullptr && s.playbackRuns(cell);
    if (!runs) {
        if ((ModifiersNow() & kKeyShift) != 0 && h->shapes != nullptr && shapes.leaveSelectMode != nullptr &&
            shapes.leaveSelectMode(h->shapes))
            RepaintNow();
        return true;
    }
    // This path arms the playback's delayed notification and hides the shapes when it was armed.
    if (s.startAutoStop != nullptr && s.startAutoStop() && h->shapes != nullptr && shapes.hideShapes != nullptr)
        shapes.hideShapes(h->shapes);
    return true;
}

// ---- Placing shapes ----------------------------------------------------------------------------------------

void Image2DWindow::StartShapeTool(int32_t mode, int32_t kind, int32_t argument) {
    // Does nothing without a host.
    GraphicsHost* h = Host();
    if (h == nullptr) return;
    // A running placement ends as "another tool starts" (result 3), which keeps the cursor.
    if (h->toolActive != 0) EndPlacement(3);
    h->toolMode = mode;
    h->toolKind = kind;
    h->toolActive = 1;
    BeginPlacement(argument);
}

void Image2DWindow::TakeUpShape() {
    // Does nothing without a host and a shape container.
    GraphicsHost* h = Host();
    if (h == nullptr || h->shapes == nullptr) return;
    const GraphicsShapeServices& shapes = Shapes();
    const int32_t placing = shapes.placingKind != nullptr ? shapes.placingKind(h->shapes) : -1;
    const int32_t kind = shapes.currentKind != nullptr ? shapes.currentKind(h->shapes) : -1;
    // A shape is taken up only when nothing is being placed, a current shape exists, the
    // arrow-move option is on and the kind is not a figure. The container must also agree.
    if (placing < 0 && kind >= 0 && h->shapeOptions.arrowKeysMove != 0 && !IsFigureKind(kind) &&
        shapes.takeUpCurrent != nullptr && shapes.takeUpCurrent(h->shapes)) {
        if (h->toolActive != 0) EndPlacement(3);
        h->toolKind = kind;
        h->toolActive = 1;
        BeginPlacement(1);
        return;
    }
    // Otherwise any shape being placed is dropped.
    if (shapes.dropPlacing != nullptr) shapes.dropPlacing(h->shapes);
}

int32_t Image2DWindow::BeginPlacement(int32_t argument) {
    // Returns 0 without a host.
    GraphicsHost* h = Host();
    // The view must be tracking; otherwise nothing starts and 0 is returned.
    if (h == nullptr || !IsTracking()) return 0;
    const GraphicsShapeServices& shapes = Shapes();
    ShowViewCursor(kImageCursorPlacing);
    if (h->shapes != nullptr && shapes.setShapesFlag != nullptr) shapes.setShapesFlag(h->shapes, true);
    // The view captures the mouse for the placement; EndPlacement's endTool releases it.
    h->view->dragFlags |= kViewCapture;
    // The drag as it stood before, for the drawingStarts call and the repaint check at the end.
    const GraphicsDrag before = h->drag;
    float sx = h->drag.startX, sy = h->drag.startY;
    float ex = h->drag.x, ey = h->drag.y;
    // A press beyond the frame keeps where it was, for the placement's rule.
    bool endBeyond = h->drag.endBeyond != 0;
    // at stays as before for arguments 1 to 3 and is set anew only by a press.
    double endAt[2] = {h->drag.endAt[0], h->drag.endAt[1]};
    // True while the start is the placement's own point; false when it goes on from a shape's last
    // point.
    bool cellStart = true;
    // A shape of the kind being continued (a polyline, say) goes on from its last point.
    if (h->shapes != nullptr && shapes.placingKind != nullptr && !IsFigureKind(h->toolKind) &&
        shapes.placingKind(h->shapes) == h->toolKind && shapes.lastPointOfCurrent != nullptr) {
        // The last point is a frame point. It is converted with zoom and origin: fx 10 at zoom 2
        // and origin 5 gives view 25.
        double fx = 0.0, fy = 0.0;
        Image2DDevice* d = Device();
        if (d != nullptr && shapes.lastPointOfCurrent(h->shapes, &fx, &fy)) {
            sx = static_cast<float>(fx * d->view.zoom.x + d->view.originX);
            sy = static_cast<float>(fy * d->view.zoom.y + d->view.originY);
            cellStart = false;
        }
    }
    // A drag at once whose start and end coincide becomes a press.
    if (argument > 2 && sx == ex && sy == ey) argument = 0;
    switch (argument) {
        case 0: {
            float x = pointerX, y = pointerY;
            // The end is the press taken by the frame's rule.
            endBeyond = PressPoint(&x, &y, endAt);
            // A warp from an earlier press no longer applies.
            pressWarp.pending = false;
            // The pointer is moved only where the frame's edge took the point in, and only
            // while it is still where it was pressed: a press handled late (a busy machine)
            // would otherwise pull back a pointer the user has already moved on, and the
            // release would land at the press.
            auto client = [&](float vx, float vy) {
                return platform::Point{
                    SaturateTrunc<int32_t>(std::floor(static_cast<double>(vx) + h->view->x + h->offsetX)),
                    SaturateTrunc<int32_t>(std::floor(static_cast<double>(vy) + h->view->y + h->offsetY))};
            };
            // The pressed client point goes to pointerWarp along with the target. The warp counts
            // as pending only when pointerWarp reports that it moved the pointer.
            const platform::Point pressed = client(pointerX, pointerY);
            if (endBeyond && h->view->window != nullptr && OnUiThread()) {
                const platform::Point to = client(x, y);
                if (platform::pointerWarp(h->view->window->hwnd, to, &pressed)) pressWarp.pending = true;
                // The targets are kept even when no warp happened. pending alone tells
                // OnPointerMove whether to filter.
                pressWarp.x = static_cast<float>(to.x);
                pressWarp.y = static_cast<float>(to.y);
                pressWarp.fromX = pointerX;
                pressWarp.fromY = pointerY;
            }
            // A press opens the drag.
            h->drag.state = 1;
            // The readouts show the point the press took, with its value.
            SetPointerQuiet(x, y);
            const GraphicsHostServices& s = TheGraphicsHostServices();
            // The readouts change only when the frame took the point in from outside, since an
            // inside press is already where the readout shows it.
            if (endBeyond && h->readoutPage != nullptr && s.updateReadouts != nullptr) s.updateReadouts(cell);
            ex = x;
            ey = y;
            break;
        }
        case 1:
        case 2: {
            ex = pointerX;
            ey = pointerY;
            endBeyond = false;
            // Argument 2 opens a drag only when ClampPointToFrame does not answer 1. Argument 1
            // never opens one here.
            if (argument == 2) {
                float x = ex, y = ey;
                Image2DDevice* d = Device();
                if (d != nullptr && ClampPointToFrame(d->view, &x, &y, nullptr, 0) != 1) h->drag.state = 1;
            }
            break;
        }
        default:
            // Arguments above 2 open the drag at once.
            h->drag.state = 1;
            break;
    }
    // A fresh shape starts where it ends, so start and end coincide until the pointer moves.
    if (cellStart) {
        sx = ex;
        sy = ey;
    }
    h->drag.startX = sx;
    h->drag.startY = sy;
    // The start is noted after it is set, so KeepDragStart tracks this start.
    NoteDragStart();
    // startBeyond holds only when the start is the press itself, not a continued shape's last
    // point.
    h->drag.startBeyond = cellStart && endBeyond ? 1 : 0;
    h->drag.x = ex;
    h->drag.y = ey;
    h->drag.endBeyond = endBeyond ? 1 : 0;
    // Both ends share the press's raw frame point until MoveEnd changes the end.
    for (int a = 0; a < 2; ++a) h->drag.startAt[a] = h->drag.endAt[a] = endAt[a];
    // The drag's mode names the kind only while a drag is open.
    h->drag.mode = h->drag.state != 0 ? h->toolKind : 0;
    const GraphicsHostServices& services = TheGraphicsHostServices();
    // drawingStarts is called only when this call opened the drag.
    if (before.state == 0 && h->drag.state != 0 && services.drawingStarts != nullptr) services.drawingStarts(cell);
    const GraphicsDrag& now = h->drag;
    // The view is repainted only when the drag's state or points changed.
    if (now.state != before.state || now.startX != before.startX || now.startY != before.startY || now.x != before.x ||
        now.y != before.y)
        RepaintNow();
    return 1;
}

int32_t Image2DWindow::EndPlacement(int32_t result) {
    // The device may be null; the cancel path handles that below.
    GraphicsHost* h = Host();
    Image2DDevice* d = Device();
    if (h == nullptr) return 0;
    const GraphicsShapeServices& shapes = Shapes();
    const int32_t kind = h->toolKind;
    // An unstretched drag has its start exactly at its end.
    const bool same = h->drag.startX == h->drag.x && h->drag.startY == h->drag.y;
    int32_t r = result;
    // An unstretched non-point placement ignores a release or Enter and keeps the tool. For
    // example, clicking with the Line tool leaves it waiting. Results 3 and 4 cancel.
    if (same && kind != kPlacePoint) {
        if (result == 1 || result == 2) return 0;
        if (result == 3 || result == 4) r = 0;
    } else if (!same && result > 0 && result < 4 && IsFigureKind(kind)) {
        // A figure dragged open is finished by a release, Enter or another tool;
        // Esc (and Draw > Cancel) still cancels it, as it cancels every other kind.
        r = 4;
    }
    // keepCursor is set only when another tool starts. Its BeginPlacement sets the cursor, the
    // capture and the flag again.
    auto endTool = [&](bool keepCursor) {
        h->toolActive = 0;
        // The Draw menu's mark of the tool goes with it.
        DrawToolEnded(h->toolMode);
        // The capture is released and the cursor switched only when no other tool follows.
        if (keepCursor) return;
        if (h->view != nullptr) h->view->dragFlags &= ~kViewCapture;
        ShowViewCursor(IsTracking() ? kImageCursorView : kImageCursorMove);
        if (h->shapes != nullptr && shapes.setShapesFlag != nullptr) shapes.setShapesFlag(h->shapes, false);
    };
    // Cancelling also drops any shape being placed, and it always answers 0.
    auto cancel = [&] {
        if (h->toolActive != 0) endTool(false);
        h->drag.state = 0;
        h->drag.mode = 0;
        if (h->shapes != nullptr && shapes.dropPlacing != nullptr) shapes.dropPlacing(h->shapes);
        RepaintNow();
        return 0;
    };
    // Results 0, 3 and 4 end the tool. A release (1) or Enter (2) keeps it for the next shape or
    // segment.
    if (r == 0 || r > 2) endTool(result == 3);
    // Only Enter leaves the drag open.
    if (r != 2) {
        h->drag.state = 0;
        h->drag.mode = 0;
    }
    // A cancel, or no device to measure the frame, ends here.
    if (r == 0 || d == nullptr) return cancel();

    // The corners where they were pressed and released, taken by the frame's rule.
    double start[2], end[2];
    // The raw frame points of both ends, taken by PlacementRect with the box or point rule.
    DragEnds(start, end);
    // A shape the frame refuses cancels, which also ends the tool.
    if (!PlacementRect(kind, d->view.frameWidth, d->view.frameHeight, start, end, h->placeRect)) return cancel();
    const bool made = h->shapes != nullptr && shapes.placeShape != nullptr &&
                      shapes.placeShape(h->shapes, kind, h->toolMode, h->placeRect) != 0;
    if (!made) return cancel();
    // With the tool kept, the next segment starts where this one ended, including a point taken in
    // from beyond.
    if (h->toolActive != 0) {
        h->drag.startX = h->drag.x;
        h->drag.startY = h->drag.y;
        NoteDragStart();
        h->drag.startBeyond = h->drag.endBeyond;
        h->drag.startAt[0] = h->drag.endAt[0];
        h->drag.startAt[1] = h->drag.endAt[1];
    } else if (shapes.releasePlacing != nullptr) {
        shapes.releasePlacing(h->shapes);
    }
    RepaintNow();
    // The answer is the result that took effect; for example, a figure released after a drag
    // answers 4.
    return r;
}

}  // namespace orva
