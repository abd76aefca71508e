/*
 * Shows a picture as a GL texture inside a toolkit widget, with a dashed outline of the data
 * extent and a movable marker rectangle for a visible region, and reads pixels back from a source
 * window. Create builds the widget and stores the view pointer in handlerData, so Paint, OnMouse,
 * OnDrag and OnDestroy can find the view and check that it still owns the element. Upload and
 * ConvertAndUpload fit the picture to the view and set its scale and transform, then UploadFrame
 * hands the pixels to the TextureImage. SetVisibleRect derives the marker and the read region,
 * PrepareReadBack clips that region and sizes its buffer, and ReadBack fills the buffer from the
 * source window. Close releases the texture and detaches the element, and every callback checks
 * ownership before it touches the view.
 */
#include "toolkit/texture_view.h"

#include <GL/gl.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "common/aligned_memory.h"
#include "common/numeric.h"
#include "platform/gl_context.h"
#include "platform/window_api.h"
#include "toolkit/input.h"
#include "toolkit/layout.h"
#include "toolkit/painters.h"
#include "toolkit/widget.h"

namespace orva {

namespace {

constexpr uint32_t kViewStyle = 0x30a00800u;  // click at press and at release, no redraw of the value
constexpr uint32_t kDirtyAll = 7;
// 640000 is 800 squared, so a region at the side cap on both axes still fits the area cap.
constexpr int64_t kReadAreaMax = 640000;
constexpr int32_t kReadSideMax = 800;

// Status reporting is optional: while no hook is set, Status does nothing.
TextureStatusFn gStatusHook = nullptr;

void Status(int32_t code, const char* text) {
    if (gStatusHook != nullptr) gStatusHook(0, code, 7, text);
}

// No cursor resources here: the arrow while idle, the four-way arrow while pressed.
pf::Cursor IdleCursor() { return pf::LoadCursor(pf::kIdcArrow); }
// If the four-way cursor cannot be loaded, the idle arrow is used instead.
pf::Cursor PressedCursor() {
    pf::Cursor c = pf::LoadCursor(pf::kIdcSizeAll);
    return c != nullptr ? c : IdleCursor();
}

// The pointer in the window's upward coordinates.
void PointerUp(const gWindow* window, float* x, float* y) {
    *x = static_cast<float>(gCursorPos.x);
    *y = static_cast<float>(window->clientHeight - gCursorPos.y);
}

// A ratio within DBL_EPSILON of 1 counts as unscaled.
bool Scaled(double ratio) { return std::fabs(ratio - 1.0) >= DBL_EPSILON; }

// An unscaled axis stores exactly 1.0, so its products and its inverse stay exact. For example,
// SetScale(t, 2.0, 1.0) gives scaledX 1, scaledY 0, scaleX 2, scaleY 1, inverseScaleX 0.5 and
// scaleOn 1.
void SetScale(TextureTransform* t, double x, double y) {
    t->scaledX = Scaled(x) ? 1 : 0;
    t->scaledY = Scaled(y) ? 1 : 0;
    t->scaleX = t->scaledX ? x : 1.0;
    t->scaleY = t->scaledY ? y : 1.0;
    t->inverseScaleX = 1.0 / t->scaleX;
    t->inverseScaleY = 1.0 / t->scaleY;
    t->scaleOn = (t->scaledX | t->scaledY) != 0 ? 1 : 0;
}

}  // namespace

void SetTextureViewStatusHook(TextureStatusFn hook) { gStatusHook = hook; }

// Computes the bounding box of the picture's four corners after flip, rotation and scale, and
// stores the rotation centre in t. For example, a 100x50 picture rotated 90 degrees with no scale
// has its centre at (50,25). Corner (0,0) goes to (25,75) and corner (100,50) goes to (75,-25), so
// the box is left 25, top -25, width 50, height 100.
void TextureFitTransform(TextureViewTransform* t, TextureFitResult* result, TextureSize size) {
    if (t == nullptr || result == nullptr) return;
    const double w = size.width, h = size.height;
    // When scaleLast is 0 the scale is applied after the rotation in the corner loop. When it is
    // nonzero, the corners are scaled before they are flipped.
    const bool scaleFirst = t->scaleLast == 0 && t->scaleOn != 0;
    const bool scaleAfter = t->scaleLast != 0 && t->scaleOn != 0;
    // The rotation centre drawing uses: the picture's centre in output pixels.
    t->centreX = w * 0.5 * (scaleFirst ? t->scaleX : 1.0);
    t->centreY = h * 0.5 * (scaleFirst ? t->scaleY : 1.0);
    double sine = 0.0, cosine = 1.0;
    if (t->rotateOn != 0) SinCosDegrees(&sine, &cosine, -t->angle);
    // Rotation runs in unscaled space when the scale comes afterwards, so the centre is divided
    // back by the scale.
    const double cx = scaleFirst ? t->centreX * t->inverseScaleX : t->centreX;
    const double cy = scaleFirst ? t->centreY * t->inverseScaleY : t->centreY;
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    const double corners[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    for (const auto& c : corners) {
        // The matrices of TextureImage::DrawTransformed, innermost first.
        double x = c[0], y = c[1];
        if (scaleAfter) {
            x *= t->scaleX;
            y *= t->scaleY;
        }
        // A flip mirrors within the picture's extent, and that extent is already scaled if the
        // scale came first.
        if (t->flipY != 0) y = (scaleAfter && t->scaledY ? h * t->scaleY : h) - y;
        if (t->flipX != 0) x = (scaleAfter && t->scaledX ? w * t->scaleX : w) - x;
        if (t->rotateOn != 0) {
            const double dx = x - cx, dy = y - cy;
            x = cx + cosine * dx - sine * dy;
            y = cy + sine * dx + cosine * dy;
        }
        if (scaleFirst) {
            x *= t->scaleX;
            y *= t->scaleY;
        }
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    *result = TextureFitResult{minX, minY, maxX - minX, maxY - minY};
}

// ---- Creation and fitting ----------------------------------------------------------------

gElement* TextureView::Create(gWindow* window, const TextureViewRect& rect, void* ownerObject) {
    if (window == nullptr) return nullptr;
    WidgetDesc desc;
    desc.kind = kTextureViewKind;
    desc.style = kWsNoPlace;
    // A zero size falls back to 10.
    desc.width = desc.cellWidth = rect.width != 0 ? rect.width : 10.0f;
    desc.height = desc.cellHeight = rect.height != 0 ? rect.height : 10.0f;
    desc.offsetX = rect.x;
    desc.offsetY = rect.y;
    desc.state[1] = 0x01010101u;  // state, active, partial, enabled
    desc.state[2] = 0;            // not shown until a picture is there
    desc.paint = Paint;
    gElement* e = gWgtCreate(window, nullptr, nullptr, &desc, kWsTopLevel);
    if (e == nullptr) {
        // Leaving created at 0 makes SetVisibleRect ignore this view.
        created = 0;
        return nullptr;
    }
    created = 1;
    widget = e;
    // The widget size is rounded up to whole pixels, and the fitting code uses it as its target.
    viewWidth = static_cast<int32_t>(std::ceil(e->width));
    viewHeight = static_cast<int32_t>(std::ceil(e->height));
    markerOriginX = markerOriginY = 0;
    // The marker starts at half the widget's size. Its outline holds corners (0,0), (w,0), (w,h),
    // (0,h) relative to the marker.
    markerWidth = e->width * 0.5f;
    markerHeight = e->height * 0.5f;
    markerX = markerY = 0;
    markerOutline[0][0] = markerOutline[0][1] = markerOutline[1][1] = markerOutline[3][0] = 0;
    markerOutline[1][0] = markerOutline[2][0] = markerWidth;
    markerOutline[2][1] = markerOutline[3][1] = markerHeight;
    readZoom = 1.0f;
    owner = ownerObject;
    // Each callback recovers the view from this pointer and then checks view->widget == e, because
    // Close clears the link.
    e->handlerData = reinterpret_cast<uintptr_t>(this);
    e->onDestroy = OnDestroy;
    e->destroyArmed = 1;
    e->cursor = e->defaultCursor = IdleCursor();
    e->style = kViewStyle;
    e->onClick = OnMouse;
    e->active = 1;
    gWgtSetTag(e, OnDrag);
    return e;
}

// Scales go back to 1 and the widget is hidden. The texture is released only when the widget's
// window context can be made current, because GL names belong to that context.
void TextureView::Deactivate() {
    scaleX = scaleY = inverseScaleX = inverseScaleY = 1.0;
    active = 0;
    if (widget == nullptr) return;
    widget->shown = 0;
    gWindow* window = widget->window;
    if (window == nullptr) return;
    if (image.texture != 0 && gWinMakeCurrent(window)) image.Release();
    window->dirty = kDirtyAll;
}

// Each axis scale is the view size divided by the picture size. For example, a 200x100 view and a
// 400x400 picture give sx 0.5 and sy 0.25. A scale that is zero, NaN or not above DBL_MIN
// deactivates the view and returns false.
bool TextureView::FitImage(TextureSize size) {
    // A picture without area would give infinite scales.
    const double sx = size.width > 0 ? static_cast<double>(viewWidth) / size.width : 0.0;
    const double sy = size.height > 0 ? static_cast<double>(viewHeight) / size.height : 0.0;
    if (!(sx > DBL_MIN && sy > DBL_MIN) || widget == nullptr) {
        Deactivate();
        return false;
    }
    // Any aspect zoom left from an earlier ConvertAndUpload is cleared.
    image.zoom = TextureZoom{};
    scaleX = sx;
    scaleY = sy;
    inverseScaleX = 1.0 / sx;
    inverseScaleY = 1.0 / sy;
    widget->shown = 1;
    if (widget->window != nullptr) widget->window->dirty = kDirtyAll;
    return true;
}

// Picture pixels a side of the texel that draws them at the view's draw scale (screen
// pixels a picture pixel): a picture drawn at a fraction of its size (a preview of a large
// frame) keeps one texel for each block of pixels that fall on one screen pixel, as GL's
// nearest texel would pick them, not a texture of the whole frame.
static int32_t TexelStep(const TextureTransform& t, const TextureZoom& zoom) {
    double scale = 1.0;
    // The largest absolute scale on either axis decides, so no axis is drawn coarser than its
    // texels.
    if (t.enabled != 0 && t.scaleOn != 0) scale = std::max(std::fabs(t.scaleX), std::fabs(t.scaleY));
    if (zoom.zoomOn != 0) scale *= std::max(std::fabs(zoom.zoomX), std::fabs(zoom.zoomY));
    // At a draw scale of 0.5 or more, or at a scale that is not positive, every pixel keeps its
    // own texel.
    if (!(scale > 0.0) || scale >= 0.5) return 1;
    // For example, a scale of 0.2 gives a step of 5, and the step is capped at 65536.
    return static_cast<int32_t>(std::min(1.0 / scale, 65536.0));
}

// Expects frame and widget to be non-null; Upload (through FitImage) and ConvertAndUpload check
// both before they call it.
bool TextureView::UploadFrame(const TextureViewFrame* frame) {
    frameWord1 = frame->word1;
    frameWord2 = frame->word2;
    image.transform = transform;  // the fields drawing reads
    gWindow* window = widget->window;
    const int32_t step = TexelStep(transform, image.zoom);
    // Returns false when the texture holds coarser texels than the new scale needs, so the caller
    // must send fresh pixels.
    if (frame->keepTexels != 0) {
        // The texture keeps the picture it holds; only its draw list follows the transform,
        // unless the picture is now drawn larger than its texels can show.
        if (image.step > step) return false;
        // The draw list is recompiled only if the frame's size still matches the texture.
        if (image.width == frame->width && image.height == frame->height) image.CompileList();
    } else {
        // The counter is shared by all views, so each fresh upload gets a larger stamp than any
        // before it.
        static std::atomic<uint64_t> stamps{0};
        pictureStamp = ++stamps;
        image.Upload(window, frame->pixels, frame->channels, (frame->flags & kMosaicFrame16Bit) != 0,
                     TextureSize{frame->width, frame->height}, step);
    }
    if (window != nullptr) window->dirty = kDirtyAll;
    widget->shown = 1;
    return true;
}

void TextureView::Upload(const TextureViewFrame* frame, TextureSize size) {
    // A null frame deactivates the view here. When FitImage fails, it has already deactivated the
    // view.
    if (frame == nullptr || !FitImage(size)) {
        if (frame == nullptr) Deactivate();
        return;
    }
    // The picture fills the whole view, with no draw offset.
    pictureX = pictureY = 0;
    pictureWidth = static_cast<float>(viewWidth);
    pictureHeight = static_cast<float>(viewHeight);
    drawOffsetX = drawOffsetY = 0;
    centred = 1;
    if (transform.enabled != 0) transform = TextureViewTransform{};
    // A frame whose pixel size differs from the view is scaled into it. For example, a 400x200
    // frame in a 200x100 view gets 0.5 on both axes.
    if (frame->width != viewWidth || frame->height != viewHeight) {
        double rx = frame->width > 0 ? static_cast<double>(viewWidth) / frame->width : 1.0;
        double ry = frame->height > 0 ? static_cast<double>(viewHeight) / frame->height : 1.0;
        SetScale(&transform, rx > 0 ? rx : 1.0, ry > 0 ? ry : 1.0);
        transform.enabled = transform.scaleOn;
    }
    UploadFrame(frame);
}

// Fits the picture with one uniform scale and centres it. For example, a 300x200 view and a
// 400x200 size give s = min(0.75, 1) = 0.75, a 300x150 picture, pictureX 0 and pictureY 25.
bool TextureView::ConvertAndUpload(const TextureViewFrame* frame, const TextureViewTransform* caller,
                                   const TextureZoom* aspect, TextureSize size) {
    if (frame == nullptr || widget == nullptr) {
        Deactivate();
        return false;
    }
    double width = size.width, height = size.height;
    // The aspect zoom stretches the size before the fit and stays in image.zoom for drawing and
    // texel steps.
    const bool withAspect = aspect != nullptr && aspect->zoomOn != 0;
    image.zoom = withAspect ? *aspect : TextureZoom{};
    if (withAspect) {
        width *= aspect->zoomX;
        height *= aspect->zoomY;
    }
    const double s = width > 0 && height > 0 ? std::min(viewWidth / width, viewHeight / height) : 0.0;
    // A scale that is zero, tiny, NaN or infinite deactivates the view.
    if (!(s > FLT_MIN) || !std::isfinite(s)) {
        Deactivate();
        return false;
    }
    scaleX = scaleY = s;
    inverseScaleX = inverseScaleY = 1.0 / s;
    pictureWidth = static_cast<float>(width * s);
    pictureHeight = static_cast<float>(height * s);
    pictureX = static_cast<float>((viewWidth - width * s) * 0.5);
    pictureY = static_cast<float>((viewHeight - height * s) * 0.5);

    // The frame's own transform takes precedence. Otherwise an enabled transform left from before
    // is reset.
    if (frame->transform.enabled != 0) {
        transform = frame->transform;
    } else if (transform.enabled != 0) {
        transform = TextureViewTransform{};
    }
    // The caller's scale multiplies the current one. Rotation and flips are merged when the frame
    // already rotates or flips, and copied otherwise.
    if (caller != nullptr) {
        SetScale(&transform, transform.scaleX * caller->scaleX, transform.scaleY * caller->scaleY);
        if (transform.rotationActive != 0) {
            MergeTransform(&transform, *caller);
        } else {
            transform.rotationActive = caller->rotationActive;
            transform.rotateOn = caller->rotateOn;
            transform.rightAngle = caller->rightAngle;
            transform.flipped = caller->flipped;
            transform.flipX = caller->flipX;
            transform.flipY = caller->flipY;
            transform.angle = caller->angle;
            transform.cosA = caller->cosA;
            transform.sinA = caller->sinA;
        }
    }
    // The fit scale folded in; a product that comes out as 1 leaves the axis unscaled.
    const double fx = transform.scaleX * s, fy = transform.scaleY * s;
    SetScale(&transform, std::fabs(fx - 1.0) < 1.19e-7 ? 1.0 : fx, std::fabs(fy - 1.0) < 1.19e-7 ? 1.0 : fy);
    // Drawing uses the transform when any scale, rotation, flip or zoom is present.
    transform.enabled = (transform.scaleOn | transform.rotationActive | image.zoom.zoomOn) != 0 ? 1 : 0;

    TextureFitResult box;
    (fit != nullptr ? fit : TextureFitTransform)(&transform, &box, TextureSize{frame->width, frame->height});
    double offsetX = box.left, offsetY = box.top;
    if (withAspect) {
        offsetX *= aspect->zoomX;
        offsetY *= aspect->zoomY;
    }
    // Subtracting the box's left and top moves the transformed picture so that it starts at
    // pictureX and pictureY.
    drawOffsetX = static_cast<float>(pictureX - offsetX);
    drawOffsetY = static_cast<float>(pictureY - offsetY);
    // A picture offset by less than a pixel counts as centred, and Paint then draws no marker.
    centred = std::fabs(offsetX) < 1.0 && std::fabs(offsetY) < 1.0 ? 1 : 0;
    return UploadFrame(frame);
}

void TextureView::MergeTransform(TextureViewTransform* image, const TextureViewTransform& caller) {
    if (image == nullptr) return;
    TextureViewTransform& t = *image;
    // Flips combine as exclusive or, so two horizontal flips cancel.
    if (t.flipped != 0 || caller.flipped != 0) {
        t.flipX = (t.flipX != 0) != (caller.flipX != 0) ? 1 : 0;
        t.flipY = (t.flipY != 0) != (caller.flipY != 0) ? 1 : 0;
        t.flipped = (t.flipX | t.flipY) != 0 ? 1 : 0;
    }
    // Without a caller rotation, only the active flag is recomputed from the rotation and flips
    // now set.
    if (caller.rotateOn == 0) {
        t.rotationActive = (t.rotateOn | t.flipped) != 0 ? 1 : 0;
        return;
    }
    // Angles add modulo 360. For example, 300 + 90 gives 30.
    double angle = std::fmod((t.rotateOn != 0 ? t.angle : 0.0) + caller.angle, 360.0);
    if (!std::isfinite(angle)) angle = 0.0;  // no rotation rather than a NaN one
    t.angle = angle;
    // An angle this close to zero turns rotation off and resets sine and cosine to exact values.
    t.rotateOn = angle > -1e-307 && angle < 1e-307 ? 0 : 1;
    t.rotationActive = (t.rotateOn | t.flipped) != 0 ? 1 : 0;
    if (t.rotateOn == 0) {
        t.rightAngle = 1;
        t.sinA = 0.0;
        t.cosA = 1.0;
        return;
    }
    // Multiples of 90 are marked as right angles and rounded to whole degrees. For example, 450
    // wraps to 90 and leaves a remainder of 0.
    const double rest = std::fmod(angle, 90.0);
    t.rightAngle = rest > -1e-307 && rest < 1e-307 ? 1 : 0;
    if (t.rightAngle != 0) t.angle = std::round(t.angle);
    SinCosDegrees(&t.sinA, &t.cosA, t.angle);
}

// ---- Visible region and read-back ---------------------------------------------------------

void TextureView::SetVisibleRect(const TextureRegion& region, TextureSize size) {
    if (created == 0) return;
    // An empty region deactivates an active view and leaves the marker unchanged.
    if (region.width < 1 || region.height < 1) {
        if (active != 0) Deactivate();
        return;
    }
    active = 1;
    dataWidth = size.width;
    dataHeight = size.height;
    // The extent is the whole data at the view scale, placed so that region.x lands on pictureX.
    extentWidth = static_cast<float>(dataWidth * scaleX);
    extentHeight = static_cast<float>(dataHeight * scaleY);
    extentX = static_cast<float>(pictureX - region.x * scaleX);
    extentY = static_cast<float>(pictureY - region.y * scaleY);

    // Runs the same steps for x and y through pointers to the matching members.
    struct Axis {
        int32_t at, extent, data;
        double scale;
        float picture;
        float *markerSize, *origin, *destAt, *destSize;
        int32_t *readAt, *readSize;
    } axes[2] = {
        {region.x, region.width, dataWidth, scaleX, pictureX, &markerWidth, &markerOriginX, &readDestX,
         &readDestWidth, &readX, &readWidth},
        {region.y, region.height, dataHeight, scaleY, pictureY, &markerHeight, &markerOriginY, &readDestY,
         &readDestHeight, &readY, &readHeight},
    };
    bool readable = true;
    for (Axis& a : axes) {
        // The marker covers the visible span, clipped to the data and then scaled.
        const int64_t w = std::min(a.extent, a.data);
        *a.markerSize = static_cast<float>(w * a.scale);
        double origin = a.picture;
        int64_t read = 0;
        // When the region starts inside the data, the read runs from its start to the region's end
        // or the data's end.
        if (a.at > 0) {
            if (a.at < a.data) {
                *a.readAt = a.at;
                read = std::min<int64_t>(a.extent, static_cast<int64_t>(a.data) - a.at);
            }
            // A region that runs past the data's end pulls the marker back. For example, with data
            // 100, at 90, extent 20 and scale 2, the read is 10 and the marker origin moves back
            // by 20.
            const int64_t over = static_cast<int64_t>(a.at) + w - a.data;
            if (over > 0) origin -= static_cast<double>(over) * a.scale;
        } else {
            *a.readAt = 0;
            origin -= static_cast<double>(a.at) * a.scale;
            read = std::min<int64_t>(static_cast<int64_t>(a.extent) + a.at, a.data);
        }
        *a.origin = static_cast<float>(origin);
        if (read > 0) {
            *a.readSize = static_cast<int32_t>(read);
            *a.destSize = static_cast<float>(read * a.scale);
            *a.destAt = static_cast<float>(*a.readAt * a.scale);
        } else {
            // If either axis has nothing on the data, the whole read is cleared and the view
            // becomes inactive.
            readable = false;
        }
    }
    if (!readable) {
        readX = readY = readWidth = readHeight = 0;
        readDestX = readDestY = readDestWidth = readDestHeight = 0;
        active = 0;
    }
    markerX = markerOriginX;
    markerY = markerOriginY;
    markerOutline[0][0] = markerOutline[0][1] = markerOutline[1][1] = markerOutline[3][0] = 0;
    markerOutline[1][0] = markerOutline[2][0] = markerWidth;
    markerOutline[2][1] = markerOutline[3][1] = markerHeight;
    // An inactive view keeps its updated marker but gets no read buffer and is not shown here.
    if (active == 0) return;
    if (sourceWindow != nullptr) PrepareReadBack();
    if (widget != nullptr) widget->shown = 1;
}

// Clips the region to the window. An area above 640000 is then cut to a centred part.
void TextureView::FitReadRegion(TextureRegion* r, int32_t windowWidth, int32_t windowHeight) {
    if (r == nullptr) return;
    const int32_t limits[2] = {windowWidth, windowHeight};
    int32_t* at[2] = {&r->x, &r->y};
    int32_t* extent[2] = {&r->width, &r->height};
    for (int i = 0; i < 2; ++i) {
        // A start beyond the window edge, or a negative extent, empties that axis.
        if (*at[i] >= limits[i] || *extent[i] < 0) {
            *extent[i] = 0;
        } else {
            *extent[i] = static_cast<int32_t>(std::min<int64_t>(*extent[i], static_cast<int64_t>(limits[i]) - *at[i]));
        }
    }
    const int64_t area = static_cast<int64_t>(r->width) * r->height;
    if (area <= kReadAreaMax) return;
    // For example, a 700x1000 region (area 700000) keeps its middle 800 rows: y grows by 100 and
    // the area becomes 560000.
    if (r->width <= kReadSideMax) {
        r->y += (r->height - kReadSideMax) / 2;
        r->height = kReadSideMax;
    } else if (r->height <= kReadSideMax) {
        r->x += (r->width - kReadSideMax) / 2;
        r->width = kReadSideMax;
    } else {
        // The area ratio scales each side. For example, 1000x1000 gives factor 0.64 and a centred
        // 640x640 region.
        const double factor = static_cast<double>(kReadAreaMax) / static_cast<double>(area);
        const auto w = static_cast<int32_t>(r->width * factor), h = static_cast<int32_t>(r->height * factor);
        r->x += (r->width - w) / 2;
        r->y += (r->height - h) / 2;
        r->width = w;
        r->height = h;
    }
}

// Expects sourceWindow to be non-null, which SetVisibleRect checks. An empty clipped region
// deactivates the view.
void TextureView::PrepareReadBack() {
    TextureRegion r{readX, readY, readWidth, readHeight};
    FitReadRegion(&r, sourceWindow->clientWidth, sourceWindow->clientHeight);
    if (r.width <= 0 || r.height <= 0) {
        readX = readY = readWidth = readHeight = 0;
        active = 0;
        return;
    }
    readX = r.x;
    readY = r.y;
    readWidth = r.width;
    readHeight = r.height;
    // The destination rectangle is the read region at the view's scale.
    readDestX = static_cast<float>(readX * scaleX);
    readDestY = static_cast<float>(readY * scaleY);
    readDestWidth = static_cast<float>(readWidth * scaleX);
    readDestHeight = static_cast<float>(readHeight * scaleY);
    const size_t need = static_cast<size_t>(r.width) * static_cast<size_t>(r.height) * 3;  // <= 3 x 640000
    // A buffer that is large enough is reused, so the buffer only ever grows.
    if (readBuffer != nullptr && readBufferSize >= need) return;
    AlignedFree(readBuffer);
    readBuffer = static_cast<uint8_t*>(AlignedAlloc(need, 4));
    readBufferSize = readBuffer != nullptr ? static_cast<uint32_t>(need) : 0;
    if (readBuffer == nullptr) {
        active = 0;
        return;
    }
    // The buffer is zeroed so that, until the first ReadBack, it holds black.
    std::memset(readBuffer, 0, need);
}

void TextureView::ReadBack() {
    // These guards repeat PrepareReadBack's limits, so glReadPixels never writes past
    // readBufferSize.
    if (active == 0 || sourceWindow == nullptr || readBuffer == nullptr || readWidth <= 0 || readHeight <= 0 ||
        readWidth > kReadSideMax || readHeight > kReadSideMax ||
        static_cast<size_t>(readWidth) * static_cast<size_t>(readHeight) * 3 > readBufferSize) {
        return;
    }
    if (!gWinMakeCurrent(sourceWindow)) return;
    // Identity modelview and a pixel-unit orthographic projection of the source window's client
    // area.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, sourceWindow->clientWidth, 0, sourceWindow->clientHeight, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    // Rows are packed tightly at 3 bytes a pixel, which matches the buffer's width * height * 3
    // size.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glRasterPos2i(1, 1);
    glPixelZoom(readZoom, readZoom);
    glReadBuffer(GL_BACK);  // the frame just painted, before its swap
    glReadPixels(readX, readY, readWidth, readHeight, GL_RGB, GL_UNSIGNED_BYTE, readBuffer);
}

// ---- Closing -------------------------------------------------------------------------------

void TextureView::Close() {
    // The element link is cleared before its fields are touched, so a destroy callback arriving
    // during Close fails the widget == e check.
    AlignedFree(readBuffer);
    readBuffer = nullptr;
    readBufferSize = 0;
    gElement* e = widget;
    widget = nullptr;
    active = 0;
    if (e == nullptr) return;
    e->shown = 0;
    e->dead = 1;
    // The element no longer leads back to this view.
    e->handlerData = 0;
    e->onDestroy = nullptr;
    e->destroyArmed = 0;
    gWindow* window = e->window;
    // The window is validated before its context is used. If it is gone, the texture names died
    // with it and are only forgotten.
    if (window != nullptr && gWinValidate(window) != nullptr) {
        if (image.texture != 0 && window->hglrc != nullptr && gWinMakeCurrent(window)) image.Release();
        window->dirty = kDirtyAll;
    }
    // Names of a context that is gone die with it.
    if (image.texture != 0) image = TextureImage{};
}

// Closes the view only while it still owns this element.
void TextureView::OnDestroy(gElement* e) {
    auto* view = reinterpret_cast<TextureView*>(e->handlerData);
    if (view != nullptr && view->widget == e) view->Close();
}

// ---- Drawing ------------------------------------------------------------------------------

void TextureView::Paint(gElement* e) {
    auto* view = reinterpret_cast<TextureView*>(e->handlerData);
    gWindow* window = e->window;
    if (window == nullptr) return;
    // While picking, only the pick rectangle is drawn.
    const bool picking = gIsPicking();
    // Upward window coordinates; while picking, multiplied onto the pick region.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    if (!picking) glLoadIdentity();
    glOrtho(0, window->clientWidth, 0, window->clientHeight, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // From here, coordinates are relative to the widget's origin.
    glTranslatef(e->x, e->y, 0);
    const float w = e->width, h = e->height;
    if (picking) {
        gPickRect(0, 0, w, h);
    } else {
        glColor3f(0, 0, 0);
        glRectf(0, -1, w + 1, h + 1);
        // The planes keep drawing within x 0 to w+1 and y 0 to h+1. They are set after the
        // translate, so they are relative to the widget.
        const GLdouble planes[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {-1, 0, 0, w + 1.0}, {0, -1, 0, h + 1.0}};
        for (int i = 0; i < 4; ++i) {
            glClipPlane(GL_CLIP_PLANE0 + i, planes[i]);
            glEnable(GL_CLIP_PLANE0 + i);
        }
        // The extent and the marker belong to a picture: a view whose picture was let go
        // (its data closed) shows its background only, as before it had one.
        if (view != nullptr && view->widget == e && view->image.texture != 0 && view->image.list != 0) {
            glPushMatrix();
            // ConvertAndUpload's offset puts the transformed picture's box at pictureX and
            // pictureY.
            glTranslatef(view->drawOffsetX, view->drawOffsetY, 0);
            if ((view->image.layout & kTextureLayoutLuminance) != 0) glColor3f(1, 1, 1);
            glCallList(view->image.list);
            glPopMatrix();
            glColor3f(1.0f, 0.7f, 0.7f);
            glLineStipple(1, 0xCCCC);
            glEnable(GL_LINE_STIPPLE);
            glBegin(GL_LINE_LOOP);
            // The dashed outline lies one pixel outside the data extent.
            const float x0 = view->extentX - 1, y0 = view->extentY - 1;
            const float x1 = view->extentX + view->extentWidth + 1, y1 = view->extentY + view->extentHeight + 1;
            glVertex2f(x0, y0);
            glVertex2f(x1, y0);
            glVertex2f(x1, y1);
            glVertex2f(x0, y1);
            glEnd();
            glDisable(GL_LINE_STIPPLE);
            // The marker is drawn only while a read region is active and the picture is
            // off-centre.
            if (view->active != 0 && view->centred == 0) {
                glColor3f(0.8f, 0.8f, 0.8f);
                // The outline corners are relative to the marker, so the matrix moves to the
                // marker first.
                glTranslatef(view->markerX, view->markerY, 0);
                glBegin(GL_LINE_LOOP);
                for (const auto& p : view->markerOutline) glVertex2f(p[0], p[1]);
                glEnd();
            }
        }
        glDisable(GL_LINE_STIPPLE);
        for (int i = 0; i < 4; ++i) glDisable(GL_CLIP_PLANE0 + i);
    }
    // Both stacks are restored, leaving the modelview matrix current.
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

// ---- Pointer -------------------------------------------------------------------------------

void TextureView::Repaint() {
    // Repaints and swaps the whole window at once. Pointer moves use it when no moveHandler is
    // set.
    gWindow* window = widget != nullptr ? widget->window : nullptr;
    if (window == nullptr || !gWinCanDraw(window) || !gWinMakeCurrent(window)) return;
    gWinPaint(window);
    gWinSwapPainted(window);
}

// A press within 10 pixels of the picture's centre centres the marker there. A press on the marker
// or within 4 pixels of it changes nothing. Any other press centres the marker on the pointer.
void TextureView::PressAt(float x, float y) {
    if (widget == nullptr) return;
    x = std::clamp(x, 0.0f, widget->width);
    y = std::clamp(y, 0.0f, widget->height);
    const float centreX = pictureX + pictureWidth * 0.5f, centreY = pictureY + pictureHeight * 0.5f;
    float targetX = x, targetY = y;
    if (std::fabs(x - centreX) < 10 && std::fabs(y - centreY) < 10) {
        targetX = centreX;
        targetY = centreY;
    } else if (!(x <= markerX - 4 || x >= markerX + markerWidth + 4 || y <= markerY - 4 ||
                 y >= markerY + markerHeight + 4)) {
        return;  // on the marker: a drag may follow
    }
    // For example, a 50x30 marker at (10,10) pressed at (100,80) moves to (75,65), giving a step
    // of (65,55).
    const float newX = targetX - markerWidth * 0.5f, newY = targetY - markerHeight * 0.5f;
    if (newX == markerX && newY == markerY) return;
    const float dx = newX - markerX, dy = newY - markerY;
    markerX = newX;
    markerY = newY;
    if (moveHandler != nullptr) {
        moveHandler(owner, dx, dy);
    } else {
        Repaint();
    }
}

void TextureView::DragTo(float x, float y, float dx, float dy) {
    if (widget == nullptr || (dx == 0 && dy == 0)) return;
    // The marker may hang out to the left or bottom by its full size, but it cannot start past the
    // widget's right or top edge.
    x = std::clamp(x, -markerWidth, widget->width);
    y = std::clamp(y, -markerHeight, widget->height);
    if (x != markerX || y != markerY) {
        markerX = x;
        markerY = y;
        if (moveHandler == nullptr) {
            Repaint();
            return;
        }
    }
    // The handler gets the step even when clamping left the marker where it was.
    if (moveHandler != nullptr) moveHandler(owner, dx, dy);
}

void TextureView::OnMouse(gElement* e, uintptr_t data) {
    auto* view = reinterpret_cast<TextureView*>(data);
    gWindow* window = e->window;
    if (view == nullptr || view->widget != e || window == nullptr) return;
    // On release, the idle cursor is restored and the status is cleared.
    if (gMouseState() == 0) {  // released
        pf::Cursor idle = IdleCursor();
        if (idle != e->cursor || idle != window->cursor) {
            e->cursor = idle;
            gWinSetCursor(window, idle);
        }
        Status(0, nullptr);
        return;
    }
    e->cursor = PressedCursor();
    gWinSetCursor(window, e->cursor);
    // A press handler may take the press or close the view, so ownership is checked again
    // afterwards.
    const bool taken = view->pressHandler != nullptr && view->pressHandler(view->owner);
    if (view->widget != e) return;
    float x, y;
    PointerUp(window, &x, &y);
    if (!taken) view->PressAt(x - e->x, y - e->y);
    // The grab point inside the marker is kept, so later drags move the marker without jumping.
    view->dragStartX = x - (e->x + view->markerX);
    view->dragStartY = y - (e->y + view->markerY);
    // The first drag step runs at once, at the press position.
    OnDrag(e, &gCursorPos);
    Status(-2, kTextureViewHint);
}

void TextureView::OnDrag(gElement* e, const pf::Point* cursor) {
    (void)cursor;
    auto* view = reinterpret_cast<TextureView*>(e->handlerData);
    gWindow* window = e->window;
    if (view == nullptr || view->widget != e || window == nullptr) return;
    // Screen steps run downwards; the view's coordinates upwards. Alt holds the
    // movement horizontal, Ctrl vertical; both together hold nothing (the same keys as
    // none, so that Ctrl+Alt still moves both ways).
    float dx = static_cast<float>(gDragStep.x), dy = static_cast<float>(-gDragStep.y);
    float x, y;
    PointerUp(window, &x, &y);
    // Turns the pointer into the marker origin that keeps the grab point under it.
    x -= view->dragStartX + e->x;
    y -= view->dragStartY + e->y;
    uint32_t keys = gKeyModifiersNow();
    if ((keys & kKeyAlt) != 0 && (keys & kKeyCtrl) != 0) keys &= ~(kKeyAlt | kKeyCtrl);
    if ((keys & kKeyAlt) != 0) {
        dy = 0;
        // The held axis keeps the marker's current position.
        y = view->markerY;
    } else if ((keys & kKeyCtrl) != 0) {
        dx = 0;
        x = view->markerX;
    }
    view->DragTo(x, y, dx, dy);
}

}  // namespace orva
