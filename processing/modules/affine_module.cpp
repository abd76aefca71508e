/*
 * Implements a filter module that scales, turns and mirrors frames in a processing chain.
 * AffineModuleOpen gives each instance an AffineModuleState and installs the callbacks, leaving
 * the process function empty. AffineNegotiate picks a kernel-table row and channel set for the
 * input format and then calls AffineApplyKernel. That function, under the display lock, chooses a
 * kernel from the record's transform and the current mode, or marks the instance skipped.
 * AffineEvent folds this filter's transform into a record passed along the chain, and
 * AffineQueryFrameData reports the turned or scaled frame size. The method count and the
 * open-instance count are globals shared by every instance.
 */
#include "processing/modules/affine_module.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <initializer_list>
#include <mutex>
#include <new>

#include "common/log.h"
#include "framework/display_lock.h"
#include "processing/modules/affine_panel.h"
#include "processing/modules/builtin_modules.h"
#include "processing/processing_component.h"

namespace orva {

namespace {

using Hold = std::lock_guard<std::recursive_mutex>;

// Below this a product of zoom factors counts as 1 (the setters' rule).
constexpr double kUnscaled = 2.220446049250313e-16;

// Entry 0 is the nearest-neighbour mode; entries 1 to 3 are the interpolating modes that a filter
// index selects as filterIndex + 1.
const AffineMode kModes[4] = {{"Nearest Neighbour", 1}, {"Bilinear", 2}, {"Bicubic", 3}, {"Bicubic [fast]", 4}};

// Counted by the global initialisation (and by the first opening, should that come first).
std::atomic<int32_t> gMethodCount{0};
// AffineModuleAttach recounts the methods only while this is zero.
std::atomic<int32_t> gOpenInstances{0};

int32_t CountMethods() {
    int32_t n = 0;
    while (kAffineMethods[n].name != nullptr) ++n;
    return n;
}

// The table ends at a row whose inputType is 0. The first row with the same input type wins, and
// its output type is checked only when anyOutput is false. A null table gives null.
const AffineKernelRow* FindRow(const AffineKernelRow* rows, uint32_t input, uint32_t output, bool anyOutput) {
    if (rows == nullptr) return nullptr;
    for (const AffineKernelRow* r = rows; r->inputType != 0; ++r)
        if (r->inputType == input && (anyOutput || r->outputType == output)) return r;
    return nullptr;
}

const AffineKernelSet* SetFor(const AffineKernelRow* row, uint32_t channels) {
    if (row == nullptr) return nullptr;
    // One and three channels have their own sets; any other count, 0 included, uses anyChannels.
    return channels == 1 ? row->oneChannel : channels == 3 ? row->threeChannels : row->anyChannels;
}

bool GroupEmpty(const AffineKernelGroup& g) {
    return g.slots[0] == nullptr && g.slots[1] == nullptr && g.slots[2] == nullptr && g.slots[3] == nullptr;
}

// Returns the first non-null choice in the order given, or null if every choice is null.
FilterProcessFn FirstOf(std::initializer_list<FilterProcessFn> choices) {
    for (FilterProcessFn f : choices)
        if (f != nullptr) return f;
    return nullptr;
}

bool MethodValid(const AffineModuleState* s) { return s->method >= 0 && s->method < gMethodCount.load(); }

// Multiplies f's zoom into e's per axis, treating a non-positive zoom as 1. For example, f.zoomX 2
// and e.zoomX 0.5 give 1, so e ends with factor 1, step 1 and scaledX 0. f.zoomX 4 and e.zoomX 1
// give factor 4 and step 0.25.
void ComposeScaling(const AffineRecord& f, AffineRecord* e) {
    double x = f.zoomX > 0.0 ? f.zoomX : 1.0;
    double y = f.zoomY > 0.0 ? f.zoomY : 1.0;
    x *= e->zoomX;
    y *= e->zoomY;
    x = x > 0.0 ? x : 1.0;
    y = y > 0.0 ? y : 1.0;
    // When the products equal e's own zooms (f unscaled, say), e is left exactly as it came.
    if (x == e->zoomX && y == e->zoomY) return;
    auto axis = [](double product, double* factor, double* step, uint8_t* scaled) {
        if (std::fabs(product - 1.0) < kUnscaled) {
            *factor = 1.0;
            *step = 1.0;
            *scaled = 0;
        } else {
            *factor = product;
            *step = 1.0 / product;
            *scaled = 1;
        }
    };
    axis(x, &e->zoomX, &e->stepX, &e->scaledX);
    axis(y, &e->zoomY, &e->stepY, &e->scaledY);
    e->scaled = (e->scaledX | e->scaledY) != 0 ? 1 : 0;
}

void ComposeGeometry(const AffineRecord& f, AffineRecord* e) {
    // Mirrors compose by XOR, so two mirrors on the same axis cancel.
    if (e->flipped != 0 || f.flipped != 0) {
        e->flipX ^= f.flipX;
        e->flipY ^= f.flipY;
        e->flipped = (e->flipX | e->flipY) != 0 ? 1 : 0;
    }
    if (f.rotated != 0) {
        // The setter reduces the sum, detects right angles and recomputes the sine and
        // cosine; `geometric` follows from rotation and mirrors.
        AffineRecordSetAngle(e, f.angle + (e->rotated != 0 ? e->angle : 0.0));
    } else {
        e->geometric = (e->rotated | e->flipped) != 0 ? 1 : 0;
    }
}

// Used when e carries no geometry: f's rotation and mirrors are taken over whole, while e's
// scaling fields stay as already composed.
void CopyGeometry(const AffineRecord& f, AffineRecord* e) {
    e->geometric = f.geometric;
    e->rotated = f.rotated;
    e->rightAngle = f.rightAngle;
    e->flipped = f.flipped;
    e->flipX = f.flipX;
    e->flipY = f.flipY;
    e->angle = f.angle;
    e->cosA = f.cosA;
    e->sinA = f.sinA;
}

FilterModulePackage gAffine{0,
                            {&kGeometryModuleId, nullptr, kFilterModuleFlag | kFilterStaysLast, "affine",
                             "Affine Transformations", nullptr, &AffineModuleOpen, &AffineModuleClose,
                             &AffineModuleAttach}};

}  // namespace

// The empty second entry ends the list for CountMethods, so the count is 1.
const AffineMethod kAffineMethods[2] = {{"Scale, Rotate, Flipping", 4, kModes, AffineKernelTable}, {}};
const char* const kAffineOrderNames[2] = {"Scale -> Rotate", "Rotate -> Scale"};

FilterModulePackage& AffineModulePackage() { return gAffine; }

// ---- Descriptor functions ------------------------------------------------------------------

bool AffineModuleOpen(FilterCallbacks* callbacks, const FilterModuleDescriptor*) {
    if (callbacks == nullptr) return false;
    auto* state = new (std::nothrow) AffineModuleState;
    // On failure the callbacks are left untouched.
    if (state == nullptr) {
        LogPrintf("%s", "$can`t init filter local...");
        return false;
    }
    AffineFilterRecordInit(&state->head);
    if (gMethodCount.load() == 0) gMethodCount.store(CountMethods());
    // No kernel until negotiation; AffineApplyKernel installs one.
    callbacks->process = nullptr;
    callbacks->frameQuery = &AffineQueryFrame;
    callbacks->frameData = &AffineQueryFrameData;
    callbacks->event = &AffineEvent;
    callbacks->negotiate = &AffineNegotiate;
    callbacks->methodName = &AffineMethodName;
    callbacks->pageBuilder = &AffineBuildPanel;
    callbacks->state = state;
    callbacks->stateBytes = sizeof(AffineModuleState);
    AffineSelectMode(state, 0, 0);
    gOpenInstances.fetch_add(1);
    return true;
}

void AffineModuleClose(FilterCallbacks* callbacks) {
    if (callbacks == nullptr || callbacks->state == nullptr) return;
    auto* state = static_cast<AffineModuleState*>(callbacks->state);
    // The panel is unhooked while the state it refers to still exists.
    if (state->panel != nullptr) AffinePanelDetach(state->panel);
    delete state;
    callbacks->state = nullptr;
    gOpenInstances.fetch_sub(1);
}

bool AffineModuleAttach(void*, int32_t flag) {
    // A zero flag, or any instance still open, succeeds without recounting; otherwise success
    // needs at least one method.
    if (flag == 0 || gOpenInstances.load() != 0) return true;
    gMethodCount.store(CountMethods());
    return gMethodCount.load() > 0;
}

// ---- Callbacks -----------------------------------------------------------------------------

void* AffineQueryFrame(FilterInstance* instance) {
    // The upstream's description holds the data set's frame count and layout; the
    // size of a transformed frame is told by the frame data below.
    return instance != nullptr ? ChainFirstQuery(&instance->block) : nullptr;
}

bool AffineInstancePixelMap(FilterInstance* instance, PixelAffine* map) {
    *map = PixelAffine();
    auto& m = map->m;
    auto& t = map->t;
    AffineModuleState* s = AffineStateOf(instance);
    if (s == nullptr) return false;
    const FrameDataRecord* upstream = ChainFirstCall(&instance->block, -1, -1);
    if (!AffineFrameSizeUsable(upstream)) return false;
    // A copy, so AffineRecordFitFrame cannot change the instance's record.
    AffineRecord r = s->head.record;
    if (r.active == 0) return true;
    AffineSize output;
    AffineRecordFitFrame(&r, &output, AffineSize{upstream->width, upstream->height});
    const double w = static_cast<double>(upstream->width), h = static_cast<double>(upstream->height);
    if (r.rotated == 0) {
        // The separable positions of the kernels: column X samples (X + 0.5) * step, or
        // the width less that under a mirror; a pixel's centre lies half a pixel in.
        m[0][0] = r.flipX != 0 ? -r.stepX : r.stepX;
        // For example, width 4 with step 0.5 maps column 0 to 0.25 - 0.5 = -0.25; under a mirror
        // it maps to 4 - 0.25 - 0.5 = 3.25.
        t[0] = r.flipX != 0 ? w - 0.5 * r.stepX - 0.5 : 0.5 * r.stepX - 0.5;
        m[1][1] = r.flipY != 0 ? -r.stepY : r.stepY;
        t[1] = r.flipY != 0 ? h - 0.5 * r.stepY - 0.5 : 0.5 * r.stepY - 0.5;
        return true;
    }
    // The record's input map, taken at pixel centres.
    const AffineInputMap in = AffineRecordInputMap(&r, w, h);
    m[0][0] = in.xPerU;
    m[0][1] = in.xPerV;
    m[1][0] = in.yPerU;
    m[1][1] = in.yPerV;
    // The input map evaluated at output pixel (0, 0), whose centre is (0.5, 0.5) measured from the
    // map's centre, less half a pixel to turn the position back into an index; the matrix then
    // steps it per output pixel.
    t[0] = in.x0 + in.xPerU * (0.5 - in.centreX) + in.xPerV * (0.5 - in.centreY) - 0.5;
    t[1] = in.y0 + in.yPerU * (0.5 - in.centreX) + in.yPerV * (0.5 - in.centreY) - 0.5;
    return true;
}

FrameDataRecord* AffineQueryFrameData(FilterInstance* instance, int32_t frame, int32_t section) {
    if (instance == nullptr) return nullptr;
    FrameDataRecord* upstream = ChainFirstCall(&instance->block, frame, section);
    if (upstream == nullptr) return nullptr;
    AffineModuleState* s = AffineStateOf(instance);
    // Without state, methods or a usable size the upstream description passes through unchanged.
    if (s == nullptr || gMethodCount.load() <= 0 || !AffineFrameSizeUsable(upstream)) return upstream;
    AffineRecord& r = s->head.record;
    const AffineSize input{upstream->width, upstream->height};
    // An inactive or only mirrored record keeps the frame size, so only the record is centred and
    // upstream is returned as it is.
    if (r.rotated == 0 && r.scaled == 0) {
        AffineRecordCentre(&r, input);
        return upstream;
    }
    AffineDataDescription& d = s->data;
    AffineSize output;
    AffineRecordFitFrame(&r, &output, input);
    d.frame = upstream->frame;
    d.section = upstream->section;
    d.width = output.width;
    d.height = output.height;
    // Half the difference, rounded toward minus infinity: the output stays centred.
    d.originX = (input.width - output.width) >> 1;
    d.originY = (input.height - output.height) >> 1;
    // The generic record carries neither the upstream's range nor its flag: the range
    // is not known, and the frame may hold samples without data (the corners of a
    // turned frame, the margin of a scaled one, or what the input had).
    d.minimum = DBL_MAX;
    d.maximum = -DBL_MAX;
    d.described = 1;
    d.invalid = 1;
    // Points into the instance's state, so the next call overwrites it.
    return &d;
}

bool AffineEvent(FilterInstance* instance, void* event) {
    AffineModuleState* s = AffineStateOf(instance);
    auto* e = static_cast<AffineRecord*>(event);
    if (s == nullptr || e == nullptr) return false;
    const AffineRecord& f = s->head.record;
    // With this filter inactive the event is refused and the record left untouched.
    if (f.active == 0) return false;
    // A record carrying no transform simply becomes a copy of this filter's.
    if (e->active == 0 || (e->scaled == 0 && e->geometric == 0)) {
        *e = f;
        return true;
    }
    // A record that turns or mirrors but is unscaled takes f's scaling fields verbatim; a scaled
    // one multiplies them in.
    if (e->geometric != 0 && e->scaled == 0) {
        e->linked = f.linked;
        e->scaled = f.scaled;
        e->scaledX = f.scaledX;
        e->scaledY = f.scaledY;
        e->zoomX = f.zoomX;
        e->zoomY = f.zoomY;
        e->stepX = f.stepX;
        e->stepY = f.stepY;
    } else if (e->scaled != 0) {
        ComposeScaling(f, e);
    }
    if (e->geometric != 0) ComposeGeometry(f, e);
    else CopyGeometry(f, e);
    e->active = (e->geometric | e->scaled) != 0 ? 1 : 0;
    // An active record with no order yet takes this filter's.
    if (e->active == 0) e->order = 0;
    else if (e->order == 0) e->order = f.order;
    return true;
}

int32_t AffineNegotiate(FilterInstance* instance, const FormatRequest* input, FormatRequest* request,
                        FormatRequest* output) {
    // Returns -1 to refuse, 1 to accept the input as is, and 0 to accept after the input is
    // converted to the format written into request.
    if (input == nullptr || request == nullptr || output == nullptr) return -1;
    if (input->tag != 0 && input->tag != kFormatTagDmap) return -1;
    AffineModuleState* s = AffineStateOf(instance);
    const int32_t count = gMethodCount.load();
    if (count <= 0 || s == nullptr || s->method < 0) return -1;
    if (s->method >= count) {
        // A method beyond the count is clamped back by the selector before anything else.
        AffineSelectMode(s, s->method, s->filterIndex);
        if (!MethodValid(s)) return -1;
    }
    output->tag = kFormatTagDmap;
    output->extra = input->extra;

    const AffineMethod& method = kAffineMethods[s->method];
    uint32_t type = input->format & 0x17F;
    bool conversion = false;
    // When none of the low seven type bits are set, type 0x40 is asked for through a conversion.
    if ((type & 0x7F) == 0) {
        type = 0x40;
        conversion = true;
    }
    const AffineKernelRow* row = FindRow(method.kernels, type, 0, true);
    if (row == nullptr) {
        // With no row for the exact type, a type holding 0x40 is refused. Otherwise 0x10 is tried
        // when either low bit is set, else 0x40. When that fails for a low-bit type, 0x08 is tried
        // if bit 0x02 was set, else 0x02.
        if ((type & 0x40) != 0) return -1;
        const bool narrow = (type & 0x03) != 0;
        const uint32_t original = type;
        type = narrow ? 0x10 : 0x40;
        conversion = true;
        row = FindRow(method.kernels, type, 0, true);
        if (row == nullptr && narrow) {
            type = (original & 0x02) != 0 ? 0x08 : 0x02;
            row = FindRow(method.kernels, type, 0, true);
        }
        if (row == nullptr) return -1;
    }
    // For methods other than 0, the method-0 row with the same input and output types supplies the
    // nearest-neighbour kernels that AffineCurrentKernel falls back on.
    const AffineKernelRow* fallbackRow =
        s->method == 0 ? row : FindRow(kAffineMethods[0].kernels, row->inputType, row->outputType, false);
    const AffineKernelSet* set = SetFor(row, input->channels);
    if (set == nullptr) return -1;
    s->set = set;
    s->fallback = SetFor(fallbackRow, input->channels);
    // The kernel depends on the set just chosen, so it is reapplied here.
    AffineApplyKernel(instance);

    output->format = NormalizeFormatWord(row->outputType);
    output->element = FormatElementSize(output->format);
    output->channels = input->channels;
    // For example, an unconverted input with three dims goes on to return 0 and requests the same
    // format with dims 2.
    if (!conversion && input->dims < 3) {
        output->dims = input->dims;
        return 1;
    }
    output->dims = std::min<uint32_t>(input->dims, 2);
    request->format = output->format;
    request->element = output->element;
    request->channels = output->channels;
    request->dims = output->dims;
    if (conversion) {
        request->format = NormalizeFormatWord(type);
        request->element = FormatElementSize(request->format);
    }
    return 0;
}

const char* AffineMethodName(FilterInstance* instance) {
    const AffineModuleState* s = AffineStateOf(instance);
    return s != nullptr && MethodValid(s) ? kAffineMethods[s->method].name : nullptr;
}

// ---- Modes and the kernel choice ------------------------------------------------------------

bool AffineSelectMode(AffineModuleState* s, int32_t method, int32_t filterIndex) {
    // A negative method keeps the current one, or 0 if none is set; a method too large becomes the
    // last. An unusable method falls back to 0, and with 0 unusable too the method becomes -1. The
    // filter index keeps its current value, or becomes the last interpolating mode, when out of
    // range; with a modeCount of 1 that gives -1. Returns whether the method or filter index
    // changed.
    const int32_t count = gMethodCount.load();
    if (s == nullptr || count <= 0) return false;
    int32_t m = method >= 0 ? method : (s->method >= 0 ? s->method : 0);
    if (m >= count) m = count - 1;
    auto usable = [](const AffineMethod& a) { return a.modeCount > 0 && a.kernels != nullptr; };
    if (!usable(kAffineMethods[m])) {
        m = 0;
        if (!usable(kAffineMethods[0])) {
            s->method = -1;
            return true;
        }
    }
    const int32_t interpolating = kAffineMethods[m].modeCount - 1;
    s->interpolatingModes = interpolating;
    int32_t f = filterIndex;
    if (f < 0 || f >= interpolating) {
        f = s->filterIndex;
        if (f < 0 || f >= interpolating) f = interpolating - 1;
    }
    const bool changed = m != s->method || f != s->filterIndex;
    s->method = m;
    s->filterIndex = f;
    return changed;
}

// Slot 1 serves turns, slot 2 scaling, slot 3 mirrors and slot 0 any case as the general kernel.
// Returns null when there is nothing to do, which leaves the instance skipped.
FilterProcessFn AffineCurrentKernel(AffineModuleState* s) {
    if (s == nullptr) return nullptr;
    const AffineRecord& r = s->head.record;
    if (r.active == 0 || s->set == nullptr || !MethodValid(s)) return nullptr;
    const AffineKernelSet& set = *s->set;
    const AffineKernelGroup* chosen = &set.modes[0];
    if ((s->head.flags & kAffineFilterOn) != 0) {
        // The stored index is clamped as a side effect: with three interpolating modes it stays
        // within 0..2, that is modes 1..3.
        const int32_t last = std::max(0, std::min(s->interpolatingModes, 3) - 1);
        s->filterIndex = std::clamp(s->filterIndex, 0, last);
        chosen = &set.modes[s->filterIndex + 1];
    }
    const AffineKernelGroup* nearest = &set.modes[0];
    // An empty nearest group in the current set borrows method 0's from negotiation.
    if (GroupEmpty(*nearest) && s->fallback != nullptr) nearest = &s->fallback->modes[0];
    const FilterProcessFn general = chosen->slots[0];
    // Turning and scaling together need the chosen group's general kernel only.
    if (r.rotated != 0 && r.scaled != 0) return general;
    if (r.rotated != 0) {
        // A right-angle turn uses the nearest group even with filtering on.
        const AffineKernelGroup* g = r.rightAngle != 0 ? nearest : chosen;
        return FirstOf({g->slots[1], g->slots[0], general});
    }
    if (r.scaled != 0) return FirstOf({chosen->slots[2], general});
    if (r.flipped != 0) return FirstOf({chosen->slots[3], nearest->slots[3], nearest->slots[0], general});
    return nullptr;
}

void AffineApplyKernel(FilterInstance* instance) {
    AffineModuleState* s = AffineStateOf(instance);
    if (s == nullptr) return;
    Hold hold(DisplayLock());
    const FilterProcessFn kernel = AffineCurrentKernel(s);
    instance->callbacks.process = kernel;
    const uint8_t wasSkipped = instance->skip;
    // The instance runs only with a kernel and when FilterInstanceRuns agrees; ChainClearDone is
    // called only when it goes from running to skipped.
    if (kernel != nullptr && FilterInstanceRuns(instance)) {
        instance->skip = 0;
    } else {
        instance->skip = 1;
        if (wasSkipped == 0) ChainClearDone(instance);
    }
}

namespace {

// Steps an index within 0 .. count - 1 without wrapping; an index out of range
// steps to 0. False when nothing is left in that direction.
bool Step(int32_t current, int32_t count, int32_t by, int32_t* next) {
    if (count <= 0) return false;
    // An index out of range steps to 0 whatever the direction. For example, with count 3, index 2
    // stepped by +1 gives 3 and fails, and index 5 gives 0.
    const int32_t target = current < 0 || current >= count ? 0 : current + by;
    if (target < 0 || target >= count) return false;
    *next = target;
    return true;
}

bool StepMethod(FilterInstance* instance, int32_t by) {
    AffineModuleState* s = AffineStateOf(instance);
    if (s == nullptr) return false;
    // The mutex is recursive, so AffineApplyKernel taking it again does not block.
    Hold hold(DisplayLock());
    int32_t next;
    if (!Step(s->method, gMethodCount.load(), by, &next)) return false;
    // Keeps the filter index where the new method allows it.
    AffineSelectMode(s, next, s->filterIndex);
    AffineApplyKernel(instance);
    return true;
}

bool StepFilter(FilterInstance* instance, int32_t by) {
    AffineModuleState* s = AffineStateOf(instance);
    if (s == nullptr || !MethodValid(s)) return false;
    Hold hold(DisplayLock());
    int32_t next;
    if (!Step(s->filterIndex, s->interpolatingModes, by, &next)) return false;
    AffineSelectMode(s, s->method, next);
    AffineApplyKernel(instance);
    return true;
}

}  // namespace

bool AffineNextMethod(FilterInstance* instance) { return StepMethod(instance, 1); }
bool AffinePreviousMethod(FilterInstance* instance) { return StepMethod(instance, -1); }
bool AffineNextFilter(FilterInstance* instance) { return StepFilter(instance, 1); }
bool AffinePreviousFilter(FilterInstance* instance) { return StepFilter(instance, -1); }

bool AffineSetFilter(FilterInstance* instance, bool on) {
    AffineModuleState* s = AffineStateOf(instance);
    if (s == nullptr) return false;
    Hold hold(DisplayLock());
    // Asking for the state already set changes nothing and returns false.
    if (((s->head.flags & kAffineFilterOn) != 0) == on) return false;
    s->head.flags = on ? (s->head.flags | kAffineFilterOn) : (s->head.flags & ~kAffineFilterOn);
    AffineApplyKernel(instance);
    return true;
}

const char* AffineModeName(FilterInstance* instance) {
    const AffineModuleState* s = AffineStateOf(instance);
    if (s == nullptr || !MethodValid(s)) return nullptr;
    const AffineMethod& m = kAffineMethods[s->method];
    // Names the interpolating mode whether or not filtering is on.
    if (s->filterIndex < 0 || s->filterIndex + 1 >= m.modeCount) return nullptr;
    return m.modes[s->filterIndex + 1].label;
}

void AffineNotifyChange(FilterInstance* instance, bool flag) {
    AffineModuleState* s = AffineStateOf(instance);
    if (s == nullptr) return;
    Hold hold(DisplayLock());
    // Taken before reapplying, so a filter that has just stopped running still notifies the host.
    const bool ran = instance->skip == 0;
    AffineApplyKernel(instance);
    const ProcessingComponent* host = instance->host;
    if ((ran || s->head.record.active != 0) && host != nullptr && host->owner != nullptr && instance->bypass == 0)
        ChainNotifyHost(instance->chain, instance, flag);
}

namespace {

void NotifyWhen(FilterInstance* instance, bool when) {
    const ProcessingComponent* host = instance->host;
    // The host is told only while the instance runs and has an owner, and always with true.
    if (when && host != nullptr && host->owner != nullptr && instance->skip == 0)
        ChainNotifyHost(instance->chain, instance, true);
}

}  // namespace

void AffineNotifyIfActive(FilterInstance* instance) {
    const AffineModuleState* s = AffineStateOf(instance);
    if (s != nullptr) NotifyWhen(instance, s->head.record.active != 0);
}

void AffineNotifyIfTransforms(FilterInstance* instance) {
    const AffineModuleState* s = AffineStateOf(instance);
    // Only turns and scaling alter the frame size reported by AffineQueryFrameData.
    if (s != nullptr) NotifyWhen(instance, s->head.record.rotated != 0 || s->head.record.scaled != 0);
}

}  // namespace orva
