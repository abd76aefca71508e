/*
 * Keeps a value scaler's range and class kernel current, working on the settings Current() gives:
 * its own, or the shared defaults once linked through `current`. Ranges come from the source at
 * the head of the owner's chain, which answers a value-range message; the region interface comes
 * from the owner itself. Statistics are fetched before the display lock is taken, settings change
 * only under it, and panel refreshes and notifications follow once it is released. The kernel is
 * reselected whenever the formats, the class or the linked settings change.
 */
#include "transform/value_scaler.h"

#include <array>
#include <mutex>

#include "framework/component.h"
#include "framework/component_id.h"
#include "framework/display_lock.h"
#include "io/data_set.h"

namespace orva {

namespace {

// The invalidation code of a scaling or colour change.
constexpr uint32_t kScalingChanged = 15;

using Guard = std::lock_guard<std::recursive_mutex>;

// The source at the head of the owner's chain, or nullptr.
ComponentBase* OwnerSource(ComponentBase* owner) {
    // A null or dead owner has no source.
    if (owner == nullptr || !ComponentIsLive(owner)) return nullptr;
    // The head of the owner's own chain: a file of several units has a chain behind each
    // of its sources, and each chain's range is its own source's.
    ComponentBase* head = nullptr;
    ComponentBase* at = owner;
    // Walks up input link 0, keeping the last live upstream component; the 64-step cap bounds the
    // walk even if the links form a loop.
    for (int steps = 0; at != nullptr && steps < 64; ++steps) {
        ConsumerLink* link = at->GetInputLink(0);
        ComponentBase* up = link != nullptr ? link->upstream : nullptr;
        if (up == nullptr || !ComponentIsLive(up)) break;
        head = up;
        at = up;
    }
    // Only a head whose class id has the IOST/INPT stage counts; any other head falls through to
    // the item's stages.
    if (head != nullptr && IdHasStage(head->GetClassId(), FourCC("IOST"), FourCC("INPT"))) return head;
    // Not linked yet (a stage made while its chain is built): the item's input stage, which
    // names the source whose chain is being built, else its first stage.
    ProjectItemBase* item = owner->ComponentGetOwner();
    if (item == nullptr) return nullptr;
    // The first live one of the item's current window 0 and its first stage, in that order.
    for (ComponentBase* source : {item->currentWindows[0], item->firstStage})
        if (source != nullptr && ComponentIsLive(source)) return source;
    return nullptr;
}

// The owner's region interface; `held` receives the reference to release.
RegionInterface* OwnerRegion(ComponentBase* owner, ComponentObject** held) {
    *held = nullptr;
    if (owner == nullptr || !ComponentIsLive(owner)) return nullptr;
    void* out = nullptr;
    // A successful query hands over a reference, which is released here when the object lacks the
    // region interface and otherwise passes to the caller through `held`.
    if (!owner->QueryInterface(&kDriveSourceId, &out) || out == nullptr) return nullptr;
    auto* component = static_cast<ComponentObject*>(out);
    auto* region = dynamic_cast<RegionInterface*>(component);
    if (region == nullptr) {
        component->Release();
        return nullptr;
    }
    *held = component;
    return region;
}

bool RegionAttached(ComponentBase* owner) {
    ComponentObject* held = nullptr;
    RegionInterface* region = OwnerRegion(owner, &held);
    if (region == nullptr) return false;
    const bool attached = region->IsAttachedRegion();
    // Drops the reference OwnerRegion handed over, once the answer is read.
    held->Release();
    return attached;
}

void RefreshPanel(ValueScaler* s) {
    if (s->panel != nullptr) s->panel(s);
}

// Selects the current class's kernel for the formats; keeps the kernel (the copy
// kernel when there is none) when the formats are not both set or the class has
// no kernel for them. Under the display lock.
bool ChooseKernel(ValueScaler* s) {
    // Both formats must be set before a class can supply a kernel.
    if (s->inputFormat != 0 && s->outputFormat != 0) {
        ScaleSettings& c = s->Current();
        if (ScaleKernel k = c.SetClassByIndex(c.classIndex, s->inputFormat, s->outputFormat)) {
            s->kernel = k;
            s->classKernel = true;
            return true;
        }
    }
    s->classKernel = false;
    // A kernel already chosen stays; the copy kernel is used only when there is none at all.
    if (s->kernel == nullptr) s->kernel = ScaleKernelCopy;
    return false;
}

// A new automatic range: refused when reversed or equal to the current one;
// otherwise the current range goes into the previous range.
bool TakeAutomaticRange(ScaleSettings& s, const LinearRange& r) {
    // With a current range of 0 to 100, the ranges 0 to 100 and 10 to 5 are refused; 10 to 50 is
    // taken, and previousRange becomes 0 to 100.
    if (r.high < r.low || (r.low == s.min && r.high == s.max)) return false;
    s.previousRange = {s.min, s.max};
    s.min = r.low;
    s.max = r.high;
    s.UpdateScale();
    return true;
}

bool StatisticsRange(const ScaleSettings& s, const ValueRangeTarget& a, LinearRange* r) {
    // Needs the mean and rms; the range is derived from them by the nMin and nMax indices.
    if (!(a.flags & kValueRangeMeanRms)) return false;
    const LinearAxis axis{a.range.rms, a.range.mean};
    return LinearRangeFromIndices(&axis, r, s.nMin, s.nMax);
}

// The range a new owner's source gives when the settings have none.
bool OwnerRange(const ScaleSettings& s, const ValueRangeTarget* a, LinearRange* r) {
    // Preference order: the loaded source range, then the extremes when the data spread wide, then
    // the statistics in range mode 0, then the extremes, the header range and the layout range.
    if (!RangeIsEmpty(s.sourceRange)) {
        *r = s.sourceRange;
        return true;
    }
    if (a == nullptr) return false;
    const bool extremes = (a->flags & kValueRangeMinMax) != 0;
    const bool moments = (a->flags & kValueRangeMeanRms) != 0;
    const LinearRange minmax{a->range.min, a->range.max};
    if (extremes) {
        // Data whose spread reaches the extremes on both sides show best over them.
        const double mean = a->range.mean, sigma = a->range.rms;
        // Example: mean 10, sigma 5, min -1, max 40 gives 2*(10+15)=50 > 40 and (10-20)/2=-5 < -1,
        // so the extremes -1 to 40 are taken. Without mean and rms, the extremes are always taken.
        if (!moments || (2.0 * (mean + 3.0 * sigma) > a->range.max && (mean - 4.0 * sigma) / 2.0 < a->range.min)) {
            *r = minmax;
            return true;
        }
    }
    // Range mode 0 prefers the statistics range over the extremes.
    if (s.rangeMode == 0 && moments && StatisticsRange(s, *a, r)) return true;
    if (extremes) {
        *r = minmax;
        return true;
    }
    if (a->flags & kValueRangeHeader) {
        *r = a->headerRange;
        return true;
    }
    if (a->flags & kValueRangeLayout) {
        *r = a->layoutRange;
        return true;
    }
    return false;
}

// The position the view shows: the data set's current frame and section. (The source's
// frame record is the one asked for last, which a puller of other frames moves: a save
// that walks a cube asks for its first frame before it draws it.)
bool ShownPosition(ComponentBase* source, int32_t* frame, int32_t* section) {
    // The cached description first; a query only when nothing is cached.
    void* description = source->CachedFrameDescription();
    if (description == nullptr) description = source->QueryFrameDescription();
    // Only a DataSet description gives the current frame and section; otherwise the frame record
    // for (-1, -1) is used.
    if (const auto* d =
            dynamic_cast<const DataSet*>(static_cast<const DataSetInfo*>(description))) {
        *frame = d->currentFrame;
        *section = d->currentSection;
        return true;
    }
    const FrameDataRecord* shown = source->QueryFrameData(-1, -1);
    if (shown == nullptr) return false;
    *frame = shown->frame;
    *section = shown->section;
    return true;
}

}  // namespace

// ---- The scaler ------------------------------------------------------------------------

ValueScaler::ValueScaler(const SettingsRequest* request, uint32_t flagWord) {
    // Only the low 16 bits of the flag word are kept.
    flags = flagWord & 0xFFFF;
    // A non-empty file name is remembered and its settings are read into the scaler's own
    // settings.
    if (request != nullptr && request->fileName != nullptr && *request->fileName != '\0') {
        fileName = request->fileName;
        Read(fileName.c_str());
    }
    // With copyShared the shared defaults are copied into the own settings under the display lock;
    // the defaults reference taken here is released in every case, and useShared then links
    // through its own reference.
    ScaleDefaults* defaults = AcquireScaleDefaults(true);
    if (defaults != nullptr && request != nullptr && request->copyShared) {
        Guard lock(DisplayLock());
        settings.SaveClassValues();
        CopyScaleSettings(&settings, defaults->settings, nullptr, 0);
        settings.LoadClassValues();
    }
    if (defaults != nullptr) defaults->Release();
    if (request != nullptr && request->useShared) ValueScalerLinkShared(this);
}

ValueScaler::~ValueScaler() {
    ScaleSettingsHolder* shared = nullptr;
    {
        Guard lock(DisplayLock());
        // When linked, the shared holder's class values are saved and the own settings put back
        // under the lock; the shared reference is released after the lock is gone.
        if (current != this) {
            current->settings.SaveClassValues();
            shared = current;
            current = this;
        }
    }
    if (shared != nullptr) shared->Release();
}

bool ValueScaler::CreateInstance(PropertyComponent** out) {
    if (out != nullptr) *out = nullptr;
    return false;
}

bool ValueScaler::QueryInterface(const ComponentId* id, void** out) {
    // The single-filter id is answered by the scaler itself; other ids go to its own holder, or to
    // the linked shared holder.
    if (SameComponentId(id, &kPlugSingleFilterId)) {
        if (out != nullptr) *out = this;
        return true;
    }
    if (current == this) return ScaleSettingsHolder::QueryInterface(id, out);
    return current->QueryInterface(id, out);
}

bool ValueScaler::Reset() {
    Guard lock(DisplayLock());
    settings.ResetDefaults();
    // Resets the own settings; the kernel is reselected only when those are the ones in use.
    if (current == this) ChooseKernel(this);
    return true;
}

void ValueScaler::SectionCopiedIn() {
    if (current == this) ChooseKernel(this);
}

// ---- Operations --------------------------------------------------------------------------

void ValueScalerSetOwner(ValueScaler* s, ComponentBase* owner, ScalePanelFn panel) {
    ComponentBase* before;
    {
        Guard lock(DisplayLock());
        before = s->owner;
        s->owner = owner;
        s->panel = panel;
    }
    // The same owner again changes nothing more; the statistics are fetched before the lock is
    // retaken because fetching sends a message to the source.
    if (before == owner) return;
    ValueRangeAnswer answer = ValueScalerFetchStatistics(s);
    {
        Guard lock(DisplayLock());
        ScaleSettings& c = s->Current();
        // The header range fills sourceRange only when it is still empty and the header range is
        // increasing.
        if (answer != nullptr && RangeIsEmpty(c.sourceRange) && (answer->flags & kValueRangeHeader) &&
            answer->headerRange.high > answer->headerRange.low) {
            c.sourceRange = answer->headerRange;
        }
        LinearRange r;
        // Only an unset range (min equal to max) takes the owner's range, and only a non-reversed
        // one that differs from it.
        if (c.min == c.max && OwnerRange(c, answer.get(), &r) && !(r.high < r.low) &&
            !(r.low == c.min && r.high == c.max)) {
            c.min = r.low;
            c.max = r.high;
            c.UpdateScale();
        }
    }
    // Downstream is invalidated only on a move from one owner to another, not when the first owner
    // is set or the owner is cleared.
    if (before != nullptr && owner != nullptr) {
        ComponentInvalidate(owner, kScalingChanged, false);
        RefreshAllWindowsWhenUp();
    }
}

bool ValueScalerSetFlags(ValueScaler* s, uint32_t input, uint32_t output) {
    // Only bits 0x50 of each format count; unchanged formats return the last kernel result without
    // reselecting.
    input &= 0x50;
    output &= 0x50;
    Guard lock(DisplayLock());
    if (input == s->inputFormat && output == s->outputFormat) return s->classKernel;
    s->inputFormat = input;
    s->outputFormat = output;
    return ChooseKernel(s);
}

void ValueScalerUpdateScale(ValueScaler* s) {
    Guard lock(DisplayLock());
    s->Current().UpdateScale();
}

bool ValueScalerRefresh(ValueScaler* s, bool notify) {
    // While a region is attached it gives the range, so only the notification and the panel are
    // refreshed, and false is returned.
    if (RegionAttached(s->owner)) {
        if (notify) ValueScalerNotify(s);
        RefreshPanel(s);
        return false;
    }
    int mode;
    {
        Guard lock(DisplayLock());
        mode = s->Current().rangeMode;
    }
    // Range mode 1 takes the extremes, any other mode the statistics; false when no range is
    // available or the range is unchanged.
    if (!ValueScalerTakeRange(s, mode == 1 ? ScaleRangeKind::kExtremes : ScaleRangeKind::kStatistics)) return false;
    if (notify) ValueScalerNotify(s);
    RefreshPanel(s);
    return true;
}

bool ValueScalerFrameRangeKind(ValueScaler* s, ScaleRangeKind* kind) {
    if (RegionAttached(s->owner)) return false;
    ValueRangeAnswer answer = ValueScalerFetchStatistics(s);
    if (answer == nullptr) return false;
    Guard lock(DisplayLock());
    const ScaleSettings& c = s->Current();
    const ScaleRangeKind statistics = ScaleRangeKind::kStatistics, extremes = ScaleRangeKind::kExtremes;
    // Tries the kinds in the mode's order and reports the first whose range equals the current
    // one, so an edited range matches no kind.
    for (ScaleRangeKind k : c.rangeMode == 1 ? std::array{extremes, statistics} : std::array{statistics, extremes}) {
        LinearRange r;
        if (ScaleRangeOfKind(c, answer.get(), k, &r) && ScaleRangesEqual(r.low, r.high, c.min, c.max)) {
            *kind = k;
            return true;
        }
    }
    return false;
}

bool ValueScalerFrameParameters(ValueScaler* s, int32_t frame, int32_t section, ScaleParameters* params) {
    // False means the frame is drawn with the parameters in use: a negative frame, no source, the
    // frame already shown, or a current range that follows no automatic kind.
    if (frame < 0 || params == nullptr) return false;
    ComponentBase* source = OwnerSource(s->owner);
    if (source == nullptr) return false;
    int32_t shownFrame = 0, shownSection = 0;
    // A negative section matches whichever section is shown.
    if (ShownPosition(source, &shownFrame, &shownSection) && shownFrame == frame &&
        (section < 0 || shownSection == section))
        return false;
    ScaleRangeKind kind;
    if (!ValueScalerFrameRangeKind(s, &kind)) return false;
    ValueRangeAnswer answer(ValueRangeTarget::Create());
    if (answer == nullptr) return false;
    // Asks the source for the value range of that frame and section instead of the shown one.
    FrameDataMessage message(kMsgValueRangeShown, answer.get(), frame, section);
    if (!source->OnMessage(&message, 0) || answer->flags == 0) return false;
    Guard lock(DisplayLock());
    const ScaleSettings& c = s->Current();
    LinearRange r;
    if (!ScaleRangeOfKind(c, answer.get(), kind, &r) || r.high < r.low) return false;
    // The scale and offset that taking the range would give (TakeAutomaticRange).
    ScaleSettings taken;
    taken.min = r.low;
    taken.max = r.high;
    taken.UpdateScale();
    *params = c;
    params->scale = taken.scale;
    params->offset = taken.offset;
    return true;
}

bool ValueScalerFollowFrame(ValueScaler* s, ScaleRangeKind kind) {
    if (!ValueScalerTakeRange(s, kind)) return false;
    ValueScalerNotify(s);
    RefreshPanel(s);
    return true;
}

void ValueScalerStoreRange(ValueScaler* s) {
    bool restored = false;
    {
        Guard lock(DisplayLock());
        ScaleSettings& c = s->Current();
        // The current range is kept in both previousRange and keptRange before a stored region
        // range can replace it.
        c.previousRange = c.keptRange = {c.min, c.max};
        // With restoreRange set, a non-empty region range that differs from the current one is
        // taken back, and the panel is refreshed after the lock is released.
        if (c.restoreRange && !RangeIsEmpty(c.regionRange) &&
            !(c.regionRange.low == c.min && c.regionRange.high == c.max)) {
            c.min = c.regionRange.low;
            c.max = c.regionRange.high;
            c.UpdateScale();
            restored = true;
        }
    }
    if (restored) RefreshPanel(s);
}

void ValueScalerStoreRangeAlt(ValueScaler* s) {
    Guard lock(DisplayLock());
    ScaleSettings& c = s->Current();
    // Records the current range as the one restored later by ValueScalerStoreRange.
    c.regionRange = {c.min, c.max};
}

void ValueScalerNotify(ValueScaler* s) {
    // The shared holder is passed while linked, null otherwise.
    NotifySettingsChanged(s->owner, &kSingleFilterPropId, s->current != s ? s->current : nullptr);
}

bool ValueScalerSetClass(ValueScaler* s, int index) {
    Guard lock(DisplayLock());
    // Needs both formats; a class without a kernel for them leaves the kernel and the class flag
    // unchanged.
    if (s->inputFormat == 0 || s->outputFormat == 0) return false;
    ScaleKernel k = s->Current().SetClassByIndex(index, s->inputFormat, s->outputFormat);
    if (k == nullptr) return false;
    s->kernel = k;
    s->classKernel = true;
    return true;
}

bool ValueScalerSetMin(ValueScaler* s, double value, bool lock, bool remember) {
    Guard guard(DisplayLock());
    return s->Current().SetMin(value, lock, remember);
}

bool ValueScalerSetMax(ValueScaler* s, double value, bool lock, bool remember) {
    Guard guard(DisplayLock());
    return s->Current().SetMax(value, lock, remember);
}

bool ValueScalerShiftRange(ValueScaler* s, double delta, bool remember) {
    Guard guard(DisplayLock());
    return s->Current().ShiftRange(delta, remember);
}

bool ValueScalerLinkShared(ValueScaler* s) {
    // Already linked: false. The reference taken on the defaults is held by `current` until
    // unlinking or destruction releases it.
    if (s->current != s) return false;
    ScaleDefaults* defaults = AcquireScaleDefaults(true);
    if (defaults == nullptr) return false;
    {
        Guard lock(DisplayLock());
        s->settings.SaveClassValues();
        s->current = defaults;  // keeps the reference taken above
        defaults->settings.LoadClassValues();
        ChooseKernel(s);
    }
    RefreshPanel(s);
    ValueScalerNotify(s);
    return true;
}

bool ValueScalerUnlinkShared(ValueScaler* s) {
    ScaleSettingsHolder* shared;
    {
        Guard lock(DisplayLock());
        shared = s->current;
        // Not linked: false. The shared reference is released only after the lock is dropped.
        if (shared == s) return false;
        shared->settings.SaveClassValues();
        s->current = s;
        s->settings.LoadClassValues();
        ChooseKernel(s);
    }
    shared->Release();
    RefreshPanel(s);
    ValueScalerNotify(s);
    return true;
}

bool ValueScalerToggleShared(ValueScaler* s) {
    return s->current == s ? ValueScalerLinkShared(s) : ValueScalerUnlinkShared(s);
}

bool ValueScalerRegionToggle(ValueScaler* s, bool on) {
    ComponentObject* held = nullptr;
    RegionInterface* region = OwnerRegion(s->owner, &held);
    if (region == nullptr) return false;
    bool ok = true;
    if (on) {
        // Turning on uses the attached region, else reattaches the pending one, else asks for a
        // shape action without a request.
        ok = region->IsAttachedRegion() || region->ReattachPendingRegion() || region->ShapeAction(nullptr);
    } else if (region->IsAttachedRegion()) {
        // Turning off detaches the region and unlinks its item; windows refresh only when the
        // detach succeeds.
        ok = region->DetachRegion(true);
        if (ok) RefreshAllWindowsWhenUp();
    }
    held->Release();
    return ok;
}

ValueRangeAnswer ValueScalerFetchStatistics(const ValueScaler* s) {
    ComponentBase* source = OwnerSource(s->owner);
    // An empty answer when there is no source, no target could be made, or the source refused or
    // set no flags.
    if (source == nullptr) return {};
    ValueRangeAnswer answer(ValueRangeTarget::Create());
    if (answer == nullptr) return {};
    DataMessage message(kMsgValueRange, answer.get());
    if (!source->OnMessage(&message, 0) || answer->flags == 0) return {};
    return answer;
}

bool ScaleRangeOfKind(const ScaleSettings& s, const ValueRangeTarget* a, ScaleRangeKind kind, LinearRange* r) {
    switch (kind) {
        case ScaleRangeKind::kLoaded:
            // The loaded range needs no statistics, which is why ValueScalerTakeRange skips the
            // fetch for it.
            if (RangeIsEmpty(s.sourceRange)) return false;
            *r = s.sourceRange;
            return true;
        case ScaleRangeKind::kStatistics:
            return a != nullptr && StatisticsRange(s, *a, r);
        case ScaleRangeKind::kExtremes:
            if (a == nullptr || !(a->flags & kValueRangeMinMax)) return false;
            *r = {a->range.min, a->range.max};
            return true;
        case ScaleRangeKind::kHeader:
            if (a == nullptr || !(a->flags & kValueRangeHeader)) return false;
            *r = a->headerRange;
            return true;
    }
    return false;
}

bool ValueScalerTakeRange(ValueScaler* s, ScaleRangeKind kind) {
    ValueRangeAnswer answer;
    // Statistics are fetched before the display lock is taken.
    if (kind != ScaleRangeKind::kLoaded) {
        answer = ValueScalerFetchStatistics(s);
        if (answer == nullptr) return false;
    }
    Guard lock(DisplayLock());
    ScaleSettings& c = s->Current();
    LinearRange r;
    return ScaleRangeOfKind(c, answer.get(), kind, &r) && TakeAutomaticRange(c, r);
}

}  // namespace orva
