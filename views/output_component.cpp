#include "views/output_component.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numbers>
#include <utility>
#include <strings.h>

#include "app/cui.h"
#include "app/file_dialog.h"
#include "app/status_line.h"
#include "app/ui_elements.h"
#include "app/ui_startup.h"
#include "common/error_codes.h"
#include "common/log.h"
#include "common/number_text.h"
#include "common/sample_type.h"
#include "data/element_type.h"
#include "framework/app_object.h"
#include "io/data_set.h"
#include "io/input_source.h"
#include "processing/processing_component.h"
#include "reduction/reduction_component.h"
#include "toolkit/window.h"
#include "transform/transformation.h"
#include "views/output_measured.h"
#include "views/output_page.h"
#include "views/source_component.h"

namespace orva {

namespace {

constexpr const char kCantConnect[] = "***Can`t connect to source...";
constexpr const char kCantConnectInfo[] = "***Can`t connect to source info...";
// The main setting that names the folder the save dialog starts in.
constexpr int kSaveFolder = 8;
// Flags of the save dialog: no change of folder, the path must exist. The dialog asks
// nothing about the name typed: the files take their names from the pattern, and the
// writer asks once about every one of them that exists.
constexpr uint32_t kSaveDialogFlags = kOfnPathMustExist | 0x400;
constexpr size_t kDialogBuffer = 0x10000;
// "'%s' - error [limit]".
constexpr int kErrorLimit = -28;
constexpr double kNoSpecialValue = -1.7976931348623157e308;
constexpr const char kNothingMeasured[] =
    "Nothing saved: no Slice or Statistic shape has been measured";

bool UiUp() { return ComponentUiUp(); }

void RedrawWindows(OutputComponent* output) {
    RedrawVisibleComponentWindows(output);
    if (UiUp()) gWinRefreshAll();
}

void ClearWriting(OutputComponent* output) {
    output->writing = 0;
    output->explicitTarget = 0;
}

// The Source at the head of the chain the component belongs to.
SourceComponent* SourceAbove(ComponentBase* c) {
    for (int depth = 0; c != nullptr && depth < 64; ++depth) {
        if (!ComponentIsLive(c)) return nullptr;
        if (auto* s = dynamic_cast<SourceComponent*>(c)) return s;
        c = ComponentUpstream(c);
    }
    return nullptr;
}

DataSet* ItemDataSet(OutputComponent* output) {
    auto* source = dynamic_cast<SourceComponent*>(output->ItemSource());
    return source != nullptr ? source->Input() : nullptr;
}

// Whether the target delivers pixels (the screen's bitmap) rather than the data's values:
// what it offers is not 64-bit reals.
bool TargetGivesPixels(const OutputComponent* output) {
    const uint32_t format = output->negotiated.format;
    return (format & kFormatSizeBits) != 0 && (format & kElemRealMask) == 0;
}

// Where the pixels of `target` lie among those of `source` above it: source (x, y) =
// map (target (x, y)), the stages between composed. False, with why, where a stage's pixels
// are no affine map of those it pulls.
bool StagesPixelMap(ComponentBase* target, ComponentBase* source, PixelAffine* map,
                    std::string* why) {
    *map = PixelAffine();
    // The stages between the target and the source, nearest to the source first.
    std::vector<ComponentBase*> stages;
    for (ComponentBase* c = target; c != nullptr && c != source && stages.size() < 64;
         c = ComponentUpstream(c))
        stages.insert(stages.begin(), c);
    for (ComponentBase* c : stages) {
        PixelAffine step;
        if (auto* p = dynamic_cast<ProcessingComponent*>(c)) {
            std::string stageWhy;
            if (!ProcessingPixelMap(p, &step, &stageWhy)) {
                if (why != nullptr) *why = stageWhy;
                return false;
            }
        } else if (dynamic_cast<TransformationComponent*>(c) == nullptr) {
            // A slice or a statistic holds values along paths and regions, not pixels.
            if (why != nullptr) *why = "the saved values are not the source's pixels";
            return false;
        }
        map->Then(step);
    }
    return true;
}

// The Reduction when it is the target: what is written is its measured item.
ReductionComponent* MeasuredTarget(OutputComponent* output) {
    return dynamic_cast<ReductionComponent*>(output->Target());
}

// The input's triple for the output type (see OutputInputTriple); the identity without data.
ScaleTriple InputTriple(const DataSet* d, uint32_t outType) {
    if (d == nullptr) return ScaleTriple();
    ScaleTriple t = OutputInputTriple(d->input.type, d->scale, d->zero, outType);
    if (d->inverseScale != 0.0) t.reciprocal = d->inverseScale;
    return t;
}

// The description of the target: its cached answer or its own.
void* TargetDescription(ComponentBase* target) {
    if (target == nullptr) return nullptr;
    if (void* cached = target->CachedFrameDescription()) return cached;
    return target->QueryFrameDescription();
}

// The output data type: the default element type of the output's format.
uint32_t OutputType(const OutputComponent* output) {
    return output->format != nullptr ? output->format->defaultType : 0;
}

FormatList* CurrentList() { return TheFormatRegistry().currentOutput; }

// The folder part of a path (without the last "/"); empty when it has none.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The name part without folder and extension.
std::string BaseNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

}  // namespace

ScaleTriple OutputInputTriple(uint32_t inType, double scale, double zero, uint32_t outType) {
    ScaleTriple t;
    t.scale = scale;
    t.reciprocal = scale != 0.0 ? 1.0 / scale : 1.0;
    const uint32_t size = ElementSize(inType);
    const bool integers = !ElementIsReal(inType) && size != 0 && (inType & 0x7F & ~kElemRealMask) != kElemInt24;
    const double offset = integers ? std::ldexp(1.0, static_cast<int>(size * 8 - 1)) * scale : 0.0;
    bool inUnsigned = (inType & kElemUnsigned) != 0;
    // A zero of 2^(n-1) x scale over n-bit integers is the other sign's offset (unsigned
    // 16-bit data kept as signed ones with a zero of 32768, the way FITS keeps them): the
    // data are integers of the other sign without a zero. The offset belongs to that way
    // of storing them, not to the values: another output type does without it.
    if (integers && zero == (inUnsigned ? -offset : offset)) {
        inUnsigned = !inUnsigned;
        zero = 0.0;
    }
    t.zero = 0.0 - zero;  // never -0: the page shows the zero as it is kept
    // Integers of one size that differ only in sign hold the same values 2^(n-1) apart:
    // the offset goes into the zero, so that the stored samples keep every value of the
    // input instead of clipping half of them.
    if (!integers || ElementIsReal(outType) || size != ElementSize(outType) ||
        inUnsigned == ((outType & kElemUnsigned) != 0))
        return t;
    // The record keeps the zero negated: physical = stored * scale - zero.
    t.zero = inUnsigned ? t.zero - offset : t.zero + offset;
    if (t.zero == 0.0) t.zero = 0.0;
    return t;
}

bool KeptSamplesTriple(const DataSet* d, uint32_t outType, ScaleTriple* triple) {
    if (d == nullptr || triple == nullptr) return false;
    const uint32_t in = d->input.type;
    const uint32_t inSize = ElementSize(in), outSize = ElementSize(outType);
    auto integers = [](uint32_t type, uint32_t size) {
        return !ElementIsReal(type) && size != 0 && (type & 0x7F & ~kElemRealMask) != kElemInt24;
    };
    if (!integers(in, inSize) || !integers(outType, outSize) || inSize > outSize) return false;
    const double s = d->scale, z = d->zero;
    if (!std::isfinite(s) || !std::isfinite(z) || s == 0.0) return false;
    // Whole values (a whole scale and zero) need no scale of their own: the range decides.
    if (s == std::nearbyint(s) && z == std::nearbyint(z)) return false;
    // Narrower samples moved into unsigned 64-bit ones, of either sign, would need a file
    // zero of 2^63 x the scale beside the source's, which readers' reals cannot add without
    // losing the values (BZERO 92233720368547424 for a zero of -3, 9223372036854776 for
    // unsigned 16-bit ones of scale 0.001): the range decides there too.
    if (outSize == 8 && (outType & kElemUnsigned) != 0 && inSize < outSize) return false;
    if (inSize == outSize) {
        *triple = OutputInputTriple(in, s, z, outType);
    } else {
        // A wider type holds every stored sample; signed ones move half their range up
        // into an unsigned type (a zero of 2^(n-1) x scale is that move made already).
        const double offset = std::ldexp(1.0, static_cast<int>(inSize * 8 - 1)) * s;
        bool inUnsigned = (in & kElemUnsigned) != 0;
        double zero = z;
        if (zero == (inUnsigned ? -offset : offset)) {
            inUnsigned = !inUnsigned;
            zero = 0.0;
        }
        if (!inUnsigned && (outType & kElemUnsigned) != 0) zero -= offset;
        triple->scale = s;
        triple->reciprocal = 1.0 / s;
        triple->zero = 0.0 - zero;  // kept negated, never -0
    }
    if (d->inverseScale != 0.0 && triple->scale == s) triple->reciprocal = d->inverseScale;
    return true;
}

bool& OutputClipMessageSwitch() {
    static bool on = true;
    return on;
}

int& OutputClipQuietAnswer() {
    static int answer = kClipAnswerNewRange;
    return answer;
}

// ---- The link ------------------------------------------------------------------------------

OutputLink::OutputLink(OutputComponent* output) : ConsumerLink(output), self(output) {}

OutputLink::~OutputLink() {
    // A quiet binding never joined the target's list.
    if (self != nullptr && self->bindsQuietly) ClearWord4(this);
}

bool OutputLink::Attach(ComponentBase* target) {
    Detach();
    if (target == nullptr) return false;
    if (self->bindsQuietly) {
        if (!ConsumerBind(this, target)) return false;
        self->upstream = target;
        return true;
    }
    if (!ConsumerAttach(this, target)) return false;
    self->upstream = target;
    self->owner = target->owner;
    return true;
}

void OutputLink::Detach() {
    if (self->bindsQuietly) {
        if (upstream != nullptr) ClearWord4(this);
    } else {
        ConsumerDetach(this);
    }
    self->upstream = nullptr;
    self->owner = nullptr;
    self->portRecord = nullptr;
}

bool OutputLink::AcceptFormat(FormatRequest* request) {
    if (request == nullptr) return false;
    const uint32_t type = request->format;
    const bool swapped = (type & kFormatSwapped) != 0 && (type & 0x01) == 0;
    if (swapped || (type & kFormatSizeBits) == 0 || (type & 0x04) != 0) {
        Detach();
        return false;
    }
    self->negotiated = *request;
    self->process = &OutputWrite;
    return true;
}

// ---- The component -------------------------------------------------------------------------

OutputComponent::OutputComponent() : ComponentBase(nullptr), link(this) {
    name = "Output";
    panelBuilder = GetOutputPanelBuilder();
}

OutputComponent::~OutputComponent() {
    format = nullptr;
    if (const uintptr_t a = keyA.load()) ComponentClearFlagDownstream(this, a);
    if (const uintptr_t b = keyB.load()) ComponentClearSecondFlagDownstream(this, b);
    if (settings != nullptr) {
        settings->Release();
        settings = nullptr;
    }
    if (owner != nullptr && ProjectItemIsLive(owner)) {
        auto* item = static_cast<ProjectItem*>(owner);
        if (item->output == this) item->output = nullptr;
    }
    headerAdditions.clear();
    // A target that went takes no notice of the link any more.
    if (link.upstream != nullptr && !ComponentIsLive(link.upstream)) ClearWord4(&link);
    if (bindsQuietly) {
        ClearWord4(&link);
    } else {
        ConsumerBaseDestroy(&link);
    }
    upstream = nullptr;
}

bool OutputComponent::CreateInstance(ComponentObject** out) {
    if (out == nullptr) return false;
    *out = new OutputComponent;
    return *out != nullptr;
}

bool OutputComponent::QueryInterface(const ComponentId* id, void** out) {
    const ComponentId* supported[] = {&kOutputId, &kBaseId, &kComponentBaseId};
    return AnswerInterface(id, out, supported, 3);
}

int32_t OutputComponent::Refresh(uint8_t) {
    RefreshOutputPageIfOpen(this, false);
    return 0;
}

bool OutputComponent::OnMessage(MessageRecord* message, uint32_t argument) {
    if (message == nullptr) return false;
    if (message->code == kMsgRefreshPages) return true;
    return ComponentOnSelect(this, message, argument);
}

void OutputComponent::SendPageMessage(MessageRecord* message, uint32_t argument) {
    if (message == nullptr || message->code == 0) return;
    ComponentDeliverMessage(Target(), message, argument);
}

bool OutputComponent::QueryPageMessage(MessageRecord* message, uint32_t argument) {
    if (message == nullptr || message->code == 0) return false;
    return ComponentDeliverMessageQuery(Target(), message, argument);
}

ProjectItemBase* OutputComponent::ComponentGetOwner() {
    return owner != nullptr && ProjectItemIsLive(owner) ? owner : nullptr;
}

ComponentBase* OutputComponent::ItemSource() {
    ProjectItemBase* item = ComponentGetOwner();
    if (item == nullptr) return nullptr;
    ComponentBase* s = static_cast<ProjectItem*>(item)->currentSource.load();
    return ComponentIsLive(s) ? s : nullptr;
}

ComponentBase* OutputComponent::Target() {
    if (upstream == nullptr) return nullptr;
    // The target went: its links forgot this one, or (quiet binding) it is simply gone.
    if (!ComponentIsLive(upstream) || link.upstream != upstream) {
        if (bindsQuietly || !ComponentIsLive(link.upstream)) ClearWord4(&link);
        upstream = nullptr;
        return nullptr;
    }
    return upstream;
}

OutputItemComponent::OutputItemComponent() { bindsQuietly = true; }

bool OutputItemComponent::CreateInstance(ComponentObject** out) {
    if (out == nullptr) return false;
    *out = new OutputItemComponent;
    return *out != nullptr;
}

bool OutputItemComponent::QueryInterface(const ComponentId* id, void** out) {
    const ComponentId* supported[] = {&kOutputCommonId, &kOutputId, &kBaseId, &kComponentBaseId};
    return AnswerInterface(id, out, supported, 4);
}

ProjectItemBase* OutputItemComponent::ComponentGetOwner() { return OutputItemProjectItem(this); }

ComponentBase* OutputItemComponent::ItemSource() {
    ProjectItem* item = OutputItemProjectItem(this);
    if (item == nullptr) return nullptr;
    ComponentBase* s = item->currentSource.load();
    return ComponentIsLive(s) ? s : nullptr;
}

ProjectItem* OutputItemProjectItem(OutputComponent* output) {
    if (output == nullptr) return nullptr;
    if (output->owner != nullptr && ProjectItemIsLive(output->owner)) return static_cast<ProjectItem*>(output->owner);
    if (ComponentBase* target = output->Target(); target != nullptr && target->owner != nullptr &&
                                                  ProjectItemIsLive(target->owner))
        return static_cast<ProjectItem*>(target->owner);
    CUI* cui = dynamic_cast<CUI*>(output->ui);
    if (cui == nullptr) cui = &TheCUI();
    Project* project = cui->currentProject;
    ProjectItem* item = project != nullptr ? project->currentItem.load() : nullptr;
    return item != nullptr && ProjectItemIsLive(item) ? item : nullptr;
}

// ---- Creation and formats ----------------------------------------------------------------

OutputItemComponent* CreateItemOutput(CUI* cui) {
    if (cui == nullptr) return nullptr;
    auto* output = new OutputItemComponent;
    if (output == nullptr) return nullptr;
    OutputSelectDefaultFormat(output);
    if (!CUIAddComponent(cui, output)) {
        output->Release();
        return nullptr;
    }
    CUISetCurrentOutput(cui, output, false);
    return output;
}

FormatDesc* RegisteredFormat(const FormatDesc* format) {
    if (format == nullptr) return nullptr;
    int steps = 0;
    for (FormatNode* n = TheFormatRegistry().head; n != nullptr && steps < 1000; n = n->next, ++steps)
        if (n->desc == format) return n->desc;
    return nullptr;
}

bool OutputSelectDefaultFormat(OutputComponent* output) {
    if (output == nullptr) return true;
    if (FormatList* list = CurrentList()) {
        if (list->current < 1 || static_cast<uint32_t>(list->current) > list->entryCount) list->current = 1;
        if (list->hasEntries && list->current >= 1 && static_cast<uint32_t>(list->current) <= list->entries.size())
            OutputSelectFormat(output, list->entries[static_cast<size_t>(list->current - 1)]);
    }
    if (output->format == nullptr) {
        FormatDesc* fallback = RegisteredFormat(FormatFits());
        if (fallback == nullptr) fallback = RegisteredFormat(FormatBinary());
        if (fallback != nullptr) OutputSelectFormat(output, fallback);
    }
    return true;
}

bool OutputSelectFormat(OutputComponent* output, FormatDesc* format) {
    if (output == nullptr || format == nullptr || output->format == format) return false;
    output->format = format;
    // One set of rules for the type word: the registry's normalisation against the mask.
    format->defaultType = NormalizeFormatWord(format->defaultType, format->allowedTypes);
    return true;
}

// ---- Connection ----------------------------------------------------------------------------

bool OutputTargetInfo(OutputComponent* output, OutputSourceInfo* info) {
    if (output == nullptr || info == nullptr) return false;
    ComponentBase* target = output->Target();
    if (target == nullptr) return false;
    SourceComponent* source = SourceAbove(target);
    if (source == nullptr) source = dynamic_cast<SourceComponent*>(output->ItemSource());
    DataSet* d = source != nullptr ? source->Input() : nullptr;
    if (!OutputSourceInfoFromDataSet(d, info)) return false;
    info->channels = output->negotiated.channels != 0 ? output->negotiated.channels : info->channels;
    if (TargetGivesPixels(output)) {
        // The screen's pixels: samples of their own type, without the data's scale, zero
        // and range.
        info->type = output->negotiated.format & 0x1FF;
        info->scale = 1.0;
        info->zero = 0.0;
        info->hasRange = false;
    }
    // The source's exact integers serve only a stage whose values are the source's own.
    if (DataAsRead(target) != d) {
        info->exactIntegers = nullptr;
        info->exactContext = nullptr;
        info->ownSamples = false;
        // A stage that resamples, filters or reduces puts the marker where it has no data.
        info->missingMarker = !TargetGivesPixels(output);
    }
    if (auto* reduction = dynamic_cast<ReductionComponent*>(target)) {
        // The measured item's values as they stand, in rows of their own extent: reals
        // without the data's scale, zero or range, one frame for each of the data's.
        uint32_t width = 0, rows = 0;
        if (!MeasuredExtent(reduction, &width, &rows)) width = rows = 0;
        info->type = kTypeF64;
        info->channels = 1;
        info->width = width;
        info->height = rows > 0 ? rows : 1;
        info->depth = 1;
        info->sections = 1;
        info->sectionCount = nullptr;
        info->currentSize = nullptr;
        info->context = nullptr;
        info->scale = 1.0;
        info->zero = 0.0;
        info->hasRange = false;
        return true;
    }
    // A later stage may change the frame's extent (a resampling filter).
    if (target != source) {
        if (FrameDataRecord* r = target->QueryFrameData(-1, -1)) {
            if (r->width > 0 && r->width < INT64_MAX) info->width = r->width;
            if (r->height > 0 && r->height < INT64_MAX) info->height = r->height;
        }
    }
    return true;
}

bool ConnectOutputToSource(OutputComponent* output, ProjectItem* item, uint32_t tag1, uint32_t tag2) {
    if (output == nullptr) return false;
    if (item == nullptr) return true;
    ComponentBase* target = FindCurrentItemWindow(item, tag1, tag2);
    for (int slot = 3; target == nullptr && slot >= 0; --slot) {
        ComponentBase* c = item->currentWindows[slot];
        if (c != nullptr && ComponentIsLive(c)) target = c;
    }
    if (target == nullptr || !output->link.Attach(target)) {
        ShowError(kCantConnect);
        return false;
    }
    void* description = TargetDescription(target);
    // Bound to a stage that gives nothing (a Reduction with no shape measured): the settings
    // of the stage written before are not this one's, and the page must not show them for it.
    if (description == nullptr || target->QueryFrameData(-1, -1) == nullptr) {
        if (output->settings != nullptr && output->settings != OutputSettingsFind(target, output)) {
            output->settings->Release();
            output->settings = nullptr;
        }
        if (description != nullptr) ShowError(kCantConnectInfo);
        return false;
    }
    OutputSettings* record = OutputSettingsFind(target, output);
    if (record != nullptr) {
        record->AddRef();
    } else if (!OutputSettingsListAdd(target, output, &record)) {
        return false;
    }
    OutputSourceInfo info;
    if (OutputTargetInfo(output, &info)) {
        // The box follows the data's sizes (a measured item's follow its shape).
        const int64_t sizes[3] = {info.width, info.height, info.depth};
        OutputFitCropBoxFor(output, record, sizes);
    }
    if (output->settings != nullptr) output->settings->Release();
    output->settings = record;  // the lookup's reference becomes the output's

    if (output->negotiated.channels == 0) output->negotiated.channels = 1;
    OutputClampChannel(output, 0);
    OutputPrepareRange(output, output->rangeMode);

    OutputClampFrames(record, info.frames > 0 ? static_cast<int64_t>(info.frames) : 0);
    RedrawWindows(output);
    return true;
}

namespace {

// The box given (X and Y), mapped from the frames it was given on to these (`map`: where
// their pixels lie among the source's), as the bounding box of its mapped corners within
// them; false when the maps do not allow it (the record is then left as it was).
bool PlaceGivenBox(OutputSettings& r, const int64_t sizes[3], const PixelAffine& map) {
    const int64_t* g = r.cropGiven;
    if (g[0] == 0 && g[1] == 0 && g[2] == r.cropGivenExtent[0] && g[3] == r.cropGivenExtent[1]) {
        // The whole of the frames given on: the whole of these.
        for (int axis = 0; axis < 2; ++axis) {
            r.cropOrigin[axis] = 0;
            r.cropSize[axis] = sizes[axis];
            r.cropCutFrom[axis] = 0;
            r.cropExtent[axis] = sizes[axis];
        }
        r.cropTurned = 0.0;
        return true;
    }
    PixelAffine through = map;
    if (!through.Invert()) return false;
    through.Then(r.cropGivenMap);  // given frames -> source -> these frames
    // The box's outer edges, half a pixel beyond the centres of its first and last pixels.
    const double x0 = static_cast<double>(g[0]) - 0.5, x1 = static_cast<double>(g[0] + g[2]) - 0.5;
    const double y0 = static_cast<double>(g[1]) - 0.5, y1 = static_cast<double>(g[1] + g[3]) - 0.5;
    double low[2] = {INFINITY, INFINITY}, high[2] = {-INFINITY, -INFINITY};
    for (const auto& c :
         {std::pair{x0, y0}, std::pair{x1, y0}, std::pair{x0, y1}, std::pair{x1, y1}}) {
        for (int i = 0; i < 2; ++i) {
            const double v = through.m[i][0] * c.first + through.m[i][1] * c.second + through.t[i];
            low[i] = std::min(low[i], v);
            high[i] = std::max(high[i], v);
        }
    }
    constexpr double kFar = 4.0e18;
    for (int i = 0; i < 2; ++i)
        if (!(low[i] > -kFar && high[i] < kFar)) return false;
    for (int axis = 0; axis < 2; ++axis) {
        const int64_t size = sizes[axis];
        const int64_t from = static_cast<int64_t>(std::llround(low[axis] + 0.5));
        const int64_t to = std::max<int64_t>(std::llround(high[axis] + 0.5), from + 1);
        int64_t& origin = r.cropOrigin[axis];
        int64_t& width = r.cropSize[axis];
        origin = std::clamp<int64_t>(from, 0, size - 1);
        width = std::clamp<int64_t>(to - origin, 1, size - origin);
        // A box the data no longer hold whole: the next save says what it wrote of it.
        r.cropCutFrom[axis] = width < to - from ? to - from : 0;
        r.cropExtent[axis] = size;
    }
    // Turned other than by right angles (a rotation of 30 degrees), the region given is no
    // upright box of these frames: the box written holds it, which the save says.
    const double(&m)[2][2] = through.m;
    const double big =
        std::max({std::fabs(m[0][0]), std::fabs(m[0][1]), std::fabs(m[1][0]), std::fabs(m[1][1])});
    const double tiny = big * 1e-9;
    const bool upright = (std::fabs(m[0][1]) <= tiny && std::fabs(m[1][0]) <= tiny) ||
                         (std::fabs(m[0][0]) <= tiny && std::fabs(m[1][1]) <= tiny);
    // In the sense the angle is typed (the frames turn the other way round in pixel rows).
    r.cropTurned = upright ? 0.0 : -std::atan2(m[1][0], m[0][0]) * (180.0 / std::numbers::pi);
    return true;
}

// The box as it stands becomes the box given on these frames (an axis a fit cut keeps the
// size asked for).
void RecordGivenBox(OutputSettings& r, const PixelAffine& map) {
    for (int axis = 0; axis < 2; ++axis) {
        r.cropGiven[axis] = r.cropOrigin[axis];
        r.cropGiven[2 + axis] = std::max(r.cropSize[axis], r.cropCutFrom[axis]);
        r.cropGivenExtent[axis] = r.cropExtent[axis];
    }
    r.cropGivenMap = map;
    r.cropGivenKnown = true;
    r.cropTurned = 0.0;
}

}  // namespace

void OutputFitCropBox(OutputSettings* record, const int64_t sizes[3], bool keepPlace,
                      const PixelAffine* map) {
    if (record == nullptr || sizes == nullptr) return;
    OutputSettings& r = *record;
    // A box of the user's on frames whose pixels are known among the source's follows them
    // through any map (a turn, a mirror, a zoom): its place in the picture is what was given.
    const bool placed = keepPlace && map != nullptr && r.crop != 0 && sizes[0] > 0 && sizes[1] > 0;
    int firstAxis = 0;
    if (placed && r.cropGivenKnown && PlaceGivenBox(r, sizes, *map))
        firstAxis = 2;
    else
        r.cropTurned = 0.0;
    for (int axis = firstAxis; axis < 3; ++axis) {
        const int64_t size = sizes[axis];
        int64_t& origin = r.cropOrigin[axis];
        int64_t& width = r.cropSize[axis];
        const int64_t extent = r.cropExtent[axis];
        const bool valid = width != 0 && origin >= 0;
        if (size <= 0 || (valid && size == extent)) continue;
        if (r.crop == 0 || !valid || (origin == 0 && width == extent)) {
            origin = 0;
            width = size;
        } else {
            // The box asked for on this axis: its own width, or the one it had before a
            // fit cut it.
            int64_t asked = std::max(width, r.cropCutFrom[axis]);
            int64_t from = origin, to = origin + width;
            if (keepPlace && extent > 0) {
                // Frames resampled to another size: the box keeps its place in the picture.
                const double ratio = static_cast<double>(size) / static_cast<double>(extent);
                from = std::llround(static_cast<double>(from) * ratio);
                to = std::llround(static_cast<double>(to) * ratio);
                asked = std::max<int64_t>(std::llround(static_cast<double>(asked) * ratio), 1);
            }
            origin = std::clamp<int64_t>(from, 0, size - 1);
            width = std::clamp<int64_t>(to - origin, 1, size - origin);
            // A box the data no longer hold whole: the next save says what it wrote of it.
            r.cropCutFrom[axis] = width < asked ? asked : 0;
        }
        r.cropExtent[axis] = size;
    }
    if (!placed)
        r.cropGivenKnown = false;
    else if (!r.cropGivenKnown && r.cropSize[0] > 0 && r.cropSize[1] > 0 && r.cropOrigin[0] >= 0 &&
             r.cropOrigin[1] >= 0)
        RecordGivenBox(r, *map);
}

bool OutputCropPixelMap(OutputComponent* output, PixelAffine* map) {
    if (map == nullptr || !OutputBoxKeepsPlace(output)) return false;
    ComponentBase* target = output->Target();
    SourceComponent* source = SourceAbove(target);
    return source != nullptr && StagesPixelMap(target, source, map, nullptr);
}

void OutputFitCropBoxFor(OutputComponent* output, OutputSettings* record, const int64_t sizes[3]) {
    PixelAffine map;
    const bool known = OutputCropPixelMap(output, &map);
    OutputFitCropBox(record, sizes, OutputBoxKeepsPlace(output), known ? &map : nullptr);
}

bool OutputBoxKeepsPlace(OutputComponent* output) {
    ComponentBase* target = output != nullptr ? output->Target() : nullptr;
    return target != nullptr && dynamic_cast<SourceComponent*>(target) == nullptr &&
           dynamic_cast<ReductionComponent*>(target) == nullptr;
}

void OutputClampFrames(OutputSettings* record, int64_t frames) {
    if (record == nullptr) return;
    OutputSettings& r = *record;
    if (r.lastFrame < 0 || r.lastFrame >= frames)
        r.lastFrame = frames > 0 ? static_cast<int32_t>(std::min<int64_t>(frames - 1, INT32_MAX)) : 0;
    if (r.lastFrame < r.firstFrame) {
        r.firstFrame = r.lastFrame;
    } else if (r.firstFrame < 0) {
        r.firstFrame = 0;
    }
    if (r.frameStep == 0) {
        r.frameStep = 1;
    } else if (r.frameStep < 0) {
        r.frameStep = r.frameStep == INT32_MIN ? INT32_MAX : -r.frameStep;
    }
    if (r.frameStep != 1) {
        if (r.firstFrame != 0) r.firstFrame -= r.firstFrame % r.frameStep;
        if (r.lastFrame != 0) r.lastFrame -= r.lastFrame % r.frameStep;
        if (r.firstFrame > r.lastFrame) r.firstFrame = r.lastFrame;
    }
}

bool ReconnectItemOutput(OutputComponent* output, ProjectItem* item) {
    if (output == nullptr) return false;
    if (item == nullptr) {
        if (output->owner == nullptr || !ProjectItemIsLive(output->owner)) return false;
        item = static_cast<ProjectItem*>(output->owner);
    }
    const bool connected = ConnectOutputToSource(output, item, output->targetTags[0], output->targetTags[1]);
    // The page kept open shows the item now shown: its stage's settings, or why the stage
    // gives nothing, with the choice of another.
    RefreshOutputPageIfOpen(output, false);
    RefreshAllWindowsWhenUp();
    return connected;
}

bool OutputStageGivesData(OutputComponent* output) {
    ComponentBase* target = output != nullptr ? output->Target() : nullptr;
    if (target == nullptr || output->settings == nullptr || TargetDescription(target) == nullptr) return false;
    // The Reduction gives what its current item measured.
    uint32_t width = 0, rows = 0;
    if (auto* reduction = dynamic_cast<ReductionComponent*>(target)) return MeasuredExtent(reduction, &width, &rows);
    return true;
}

bool OutputItemMeasures(OutputComponent* output) {
    ProjectItem* item = OutputItemProjectItem(output);
    ComponentBase* stage = item != nullptr ? FindCurrentItemWindow(item, kStageReduction[0], kStageReduction[1]) : nullptr;
    auto* reduction = stage != nullptr && ComponentIsLive(stage) ? dynamic_cast<ReductionComponent*>(stage) : nullptr;
    uint32_t width = 0, rows = 0;
    return reduction != nullptr && MeasuredExtent(reduction, &width, &rows);
}

bool OutputConnectStored(OutputComponent* output, ProjectItem* item, uint32_t* pair) {
    if (output == nullptr) return false;
    if (!ConnectOutputToSource(output, item, output->targetTags[0], output->targetTags[1])) return false;
    if (pair != nullptr) {
        pair[0] = output->targetTags[0];
        pair[1] = output->targetTags[1];
    }
    return true;
}

bool OutputHasTargetData(OutputComponent* output, uint32_t tag1, uint32_t tag2) {
    ProjectItem* item = OutputItemProjectItem(output);
    ComponentBase* c = item != nullptr ? FindCurrentItemWindow(item, tag1, tag2) : nullptr;
    return c != nullptr && ComponentIsLive(c) && TargetDescription(c) != nullptr;
}

bool OutputSetTarget(OutputComponent* output, ProjectItem* item, uint32_t tag1, uint32_t tag2, bool refresh) {
    if (output == nullptr || (tag1 == 0 && tag2 == 0)) return false;
    if (output->targetTags[0] == tag1 && output->targetTags[1] == tag2) return false;
    if (ConnectOutputToSource(output, item, tag1, tag2)) {
        output->targetTags[0] = tag1;
        output->targetTags[1] = tag2;
        if (refresh && (item == nullptr || item->currentSource.load() != nullptr)) RefreshOutputPageIfOpen(output, false);
        return true;
    }
    if (output->targetTags[0] != 0 || output->targetTags[1] != 0) return false;
    if (ConnectOutputToSource(output, item, kStageInput[0], kStageInput[1])) {
        output->targetTags[0] = kStageInput[0];
        output->targetTags[1] = kStageInput[1];
    } else {
        output->targetTags[0] = output->targetTags[1] = 0;
    }
    return false;
}

void OutputClampChannel(OutputComponent* output, int32_t channel) {
    if (output == nullptr || output->settings == nullptr) return;
    OutputSettings* r = output->settings;
    if (channel == 0) channel = r->channel != 0 ? r->channel : 1;
    const int32_t count = output->negotiated.channels == 0 ? 1
                          : output->negotiated.channels > INT32_MAX
                              ? INT32_MAX
                              : static_cast<int32_t>(output->negotiated.channels);
    if (channel > count) channel = count;
    if (channel < 1) channel = 1;
    r->channel = channel;
}

void OutputPrepareRange(OutputComponent* output, int32_t mode) {
    if (output == nullptr || output->settings == nullptr) return;
    OutputSettings* r = output->settings;
    // Pixels are what they are: the data's scale and zero are not theirs, nor are they a
    // measured item's (a slice's values are physical already, a statistic's rows are not
    // the data's).
    const bool pixels = TargetGivesPixels(output) || MeasuredTarget(output) != nullptr;
    DataSet* itemData = pixels ? nullptr : ItemDataSet(output);
    const ScaleTriple identity;
    switch (mode) {
        case kRangeAsInput:
            if (pixels) {
                r->effective = identity;
                return;
            }
            if (itemData != nullptr) {
                r->effective = InputTriple(itemData, OutputType(output));
                return;
            }
            [[fallthrough]];
        case kRangeUserDefined:
            // Only a scale the user never gave (0: the page takes none at or below DBL_MIN)
            // stands for the input's; a small one typed (1e-30) is the user's to keep.
            if (!(std::fabs(r->user.scale) > DBL_MIN))
                r->user = itemData != nullptr ? InputTriple(itemData, OutputType(output)) : identity;
            r->effective = r->user;
            return;
        case kRangeAsis:
            r->effective = identity;
            return;
        default:
            break;
    }
    // "Auto": by the output data type. Integers that the source stores with a scale (values
    // that are no integers) keep their stored samples and the source's scale in any integer
    // type that holds those samples. Otherwise reals hold the values themselves, as do
    // 64-bit integers.
    const uint32_t type = OutputType(output);
    ScaleTriple kept;
    if (itemData != nullptr && KeptSamplesTriple(itemData, type, &kept)) {
        r->effective = kept;
        return;
    }
    if ((type & (0x60 | kElemRealMask)) != 0) {
        r->effective = identity;
        return;
    }
    // The data set of the target's "Input" interface when it answers, else the item's.
    DataSet* data = itemData;
    double low = DBL_MAX, high = -DBL_MAX;
    ComponentBase* target = output->Target();
    void* answered = nullptr;
    if (!pixels && target != nullptr && target->QueryInterface(&kInputId, &answered) && answered != nullptr) {
        auto* input = static_cast<ComponentBase*>(answered);
        if (auto* source = dynamic_cast<SourceComponent*>(input); source != nullptr && source->Input() != nullptr) {
            data = source->Input();
            double lo = 0.0, hi = 0.0;
            if (ScaleMinMax(data, &lo, &hi)) {
                low = lo;
                high = hi;
            }
        }
        ComponentRelease(input);
    }
    if ((type & kFormatSizeBits) == 0) {
        r->effective = data != nullptr ? InputTriple(data, type) : identity;
        return;
    }
    if (!(low <= high) && (output->negotiated.format & kFormatSizeBits) != 0)
        SampleTypeRange(output->negotiated.format, &low, &high);
    double typeLow = 0.0, typeHigh = 0.0;
    SampleTypeRange(type, &typeLow, &typeHigh);
    if (!(low <= high) || low < typeLow || high > typeHigh) {
        r->effective = data != nullptr ? InputTriple(data, type) : identity;
    } else {
        r->effective = identity;
    }
}

int OutputEditScale(OutputComponent* output, double scale) {
    if (output == nullptr || output->settings == nullptr) return 0;
    const int answer = OutputSettingsEditScale(output->settings, scale);
    if (answer > 0) output->rangeMode = kRangeUserDefined;
    return answer;
}

int OutputEditZero(OutputComponent* output, double zero) {
    if (output == nullptr || output->settings == nullptr) return 0;
    const int answer = OutputSettingsEditZero(output->settings, zero);
    if (answer > 0) output->rangeMode = kRangeUserDefined;
    return answer;
}

double OutputFileZeroShown(const OutputComponent* output) {
    if (output == nullptr || output->settings == nullptr) return 0.0;
    const ScaleTriple& t = output->settings->effective;
    if (t.fileZeroOnly) return t.fileZero;
    // The record keeps the zero negated: physical = stored * scale - zero.
    return OutputFileZero(output->format, OutputType(output), t.scale, -t.zero, -t.zeroTail);
}

int OutputEditFileZero(OutputComponent* output, double fileZero) {
    if (output == nullptr || output->settings == nullptr) return 0;
    if (!std::isfinite(fileZero)) return -1;
    double zero = 0.0, tail = 0.0;
    OutputSettings* r = output->settings;
    OutputCodeZero(output->format, OutputType(output), r->effective.scale, fileZero, &zero, &tail);
    if (!std::isfinite(zero) || !std::isfinite(tail)) {
        // No zero of the type's codes goes with it under this scale: the zero typed stays
        // the user's, shown as typed; a save names it when it refuses the pair.
        if (r->effective.fileZeroOnly && r->effective.fileZero == fileZero) return 0;
        r->effective.zero = r->effective.zeroTail = 0.0;
        r->effective.fileZeroOnly = true;
        r->effective.fileZero = fileZero;
        r->user = r->effective;
        output->rangeMode = kRangeUserDefined;
        return 1;
    }
    const int answer = OutputSettingsEditZero(r, 0.0 - zero, 0.0 - tail);
    if (answer > 0) output->rangeMode = kRangeUserDefined;
    return answer;
}

// ---- Writing -------------------------------------------------------------------------------

bool OutputSetFileName(OutputComponent* output, const char* name) {
    if (output == nullptr || name == nullptr) return false;
    if (output->fileName == name) return true;
    try {
        output->fileName = name;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

namespace {

// The name without its folder when it shares the folder of `first`.
std::string Brief(const std::string& name, const std::string& first) {
    const size_t slash = name.rfind('/');
    return slash != std::string::npos && FolderOf(name) == FolderOf(first) ? name.substr(slash + 1) : name;
}

// The name without its folder.
std::string NameOnly(const std::string& path) { return OwnFileName(path.c_str()); }

// The files a run wrote, by the names they were written to (the pattern names them): the
// one file, or the first and the last ("/d/c3001_snr0001.fits ... c3003_snr0001.fits"; the
// last shares the first's folder); the first without its folder when `bare`. The fallback
// when the run names none.
std::string WrittenNames(const char* first, const char* last, const std::string& fallback, bool bare = false) {
    const std::string a = first != nullptr ? first : "", b = last != nullptr ? last : "";
    if (a.empty()) return b.empty() ? fallback : (bare ? NameOnly(b) : b);
    const std::string shown = bare ? NameOnly(a) : a;
    if (b.empty() || b == a) return shown;
    return shown + " ... " + Brief(b, a);
}

// Finite values that read back as infinities under the files' BSCALE and BZERO.
std::string ReadInfiniteText(const OutputWriter& w) {
    char text[200];
    std::snprintf(text, sizeof text, "%llu finite value(s) read back as -inf or +inf (BSCALE %.15g, BZERO %.15g)",
                  static_cast<unsigned long long>(w.RunReadInfinite()), w.RunReadInfiniteScale(),
                  w.RunReadInfiniteZero());
    return text;
}

// Missing samples that no free code could mark: how many and what they read as.
std::string UnmarkedText(const OutputWriter& w) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "%llu missing sample(s) not marked (no free value): they read as %.15g",
                  static_cast<unsigned long long>(w.RunUnmarkedSamples()), w.RunUnmarkedValue());
    return text;
}

// What a crop box that reaches past the data lost, axis by axis ("the crop box reaches past
// the data: W 16 of 21 written"), the box the user gave before a change of the data's size
// cut it included; "" when the box is written whole, or none applies.
std::string CropBoxCutText(const OutputSettings& r, const OutputWriter& w) {
    if (r.crop == 0 || r.cropSize[0] == 0) return std::string();
    static const char* const kAxes[3] = {"W", "H", "D"};
    const int64_t written[3] = {w.OutputWidth(), w.OutputHeight(), w.OutputDepth()};
    std::string parts;
    for (int axis = 0; axis < 3; ++axis) {
        const int64_t asked = std::max(r.cropSize[axis], r.cropCutFrom[axis]);
        if (asked <= 0 || written[axis] >= asked) continue;
        if (!parts.empty()) parts += ", ";
        parts += std::string(kAxes[axis]) + " " + std::to_string(std::max<int64_t>(written[axis], 0)) + " of " +
                 std::to_string(asked);
    }
    return parts.empty() ? std::string() : "the crop box reaches past the data: " + parts + " written";
}

// A crop box given on frames turned since by other than right angles: the box written is
// the one around it ("" when none is).
std::string CropBoxTurnedText(const OutputSettings& r) {
    if (r.crop == 0 || r.cropTurned == 0.0) return std::string();
    char text[160];
    std::snprintf(text, sizeof text,
                  "the crop box given lies turned by %.6g degrees in the frames saved: the box "
                  "around it written",
                  std::round(r.cropTurned * 1e6) / 1e6);
    return text;
}

// "x.fits saved, [frame(s) 3]".
// Files whose values clipped under the page's scale and zero, given a range of their own
// without the clipping question ("Show clipping msg" off), named (without their folder when
// `bare`): the one file with its BSCALE and BZERO, or the first and the last with the last
// one's; `compact` keeps the pair and drops the words around it, `brief` leaves the pair to
// the log.
std::string QuietRangeText(const OutputWriter& w, bool bare, bool brief = false, bool compact = false) {
    const std::vector<std::string>& names = w.QuietNames();
    char pair[120];
    std::snprintf(pair, sizeof pair, "BSCALE %.15g, BZERO %.15g", w.QuietBScale(), w.QuietBZero());
    if (names.empty()) return std::to_string(w.QuietRanges()) + " file(s) clipped: written with " + pair + ", not the page's";
    const std::string named = "'" + (bare ? NameOnly(names.front()) : names.front()) + "'";
    if (names.size() == 1) return named + " clipped: written with " + pair + ", not the page's";
    const std::string which = named + (names.size() == 2 ? ", " : " ... ") + Brief(names.back(), names.front()) +
                              " - " + std::to_string(names.size()) + " files clipped";
    if (compact) return which + " (the last " + pair + ")";
    return which + ": written with ranges of their own" +
           (brief ? std::string() : std::string(" (the last ") + pair + ")") + ", not the page's";
}

// Files kept clipped under an "Ignore" that stands, which nobody may have been asked about,
// told after those saved: all of them, else named as QuietRangeText names its files.
std::string IgnoredText(const OutputWriter& w, bool bare) {
    const std::vector<std::string>& names = w.IgnoredNames();
    const std::string what = " clipped (Ignore, the answer kept)";
    const size_t n = names.size();
    if (n == static_cast<size_t>(w.FilesWritten())) return n == 1 ? what : " all " + std::to_string(n) + what;
    const std::string named = " '" + (bare ? NameOnly(names.front()) : names.front()) + "'";
    if (n == 1) return named + what;
    return named + (n == 2 ? ", " : " ... ") + Brief(names.back(), names.front()) + " - " + std::to_string(n) + what;
}

std::string SavedText(const std::string& name, const OutputWriter& w) {
    std::string counts;
    char number[64];
    auto add = [&](const char* label, const char* text) {
        if (!counts.empty()) counts += ", ";
        counts += label;
        counts += text;
    };
    if (w.FilesWritten() > 1) {
        std::snprintf(number, sizeof number, "%d", w.FilesWritten());
        add("stream(s) ", number);
    }
    if (w.RunFramesWritten() > 1) {
        std::snprintf(number, sizeof number, "%d", w.RunFramesWritten());
        add("frame(s) ", number);
    }
    // Sections are worth telling when a frame held more than one.
    if (w.RunSectionsWritten() > 1 && w.RunSectionsWritten() > static_cast<uint64_t>(std::max(w.RunFramesWritten(), 1))) {
        std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(w.RunSectionsWritten()));
        add("section(s) ", number);
    }
    std::string text = name + " saved";
    if (!counts.empty()) text += ", [" + counts + "]";
    return text;
}

// The report of a save that lost files, from the longest form to the shortest: the first
// file lost with the first reason, how many were lost and saved (the first and the last
// of each), and the log that names each ("all in ..."). Every file lost counts once: data
// files, and the descriptions and the log beside them.
std::vector<std::string> NotWrittenForms(const std::vector<std::string>& failed, const std::vector<std::string>& reasons,
                                         const OutputWriter& w) {
    const size_t n = failed.size();
    const std::string reason = !reasons.empty() && !reasons.front().empty() ? reasons.front() : "not written";
    // The log that names each file: the save's own, else the program's.
    bool ownLog = w.LogPath()[0] != '\0';
    for (const std::string& f : failed) ownLog = ownLog && f != w.LogPath();
    const std::string log = ownLog ? std::string(w.LogPath()) : TheApp().LogFilePath();
    const std::string where = log.empty() ? std::string() : "; all in " + log;
    const std::string whereBare = log.empty() ? std::string() : "; all in " + NameOnly(log);
    const int saved = w.FilesWritten();
    auto failedPart = [&](bool bare) {
        std::string text = "'" + (bare ? NameOnly(failed.front()) : failed.front()) + "'";
        if (n == 2) text += ", " + Brief(failed.back(), failed.front());
        if (n > 2) text += " ... " + Brief(failed.back(), failed.front());
        return text + (n == 1 ? std::string(" - not written: ") : " - " + std::to_string(n) + " not written: ") + reason;
    };
    // The files of those names that the save was to replace and did not reach: as they were.
    const std::vector<std::string>& earlier = w.EarlierKept();
    auto earlierPart = [&](bool bare) {
        if (earlier.empty()) return std::string();
        if (earlier.size() == w.FailedNames().size())
            return std::string(earlier.size() == 1 ? "; its earlier file kept" : "; their earlier files kept");
        return "; the earlier " + WrittenNames(earlier.front().c_str(), earlier.back().c_str(), std::string(), bare) +
               " kept";
    };
    auto savedPart = [&](bool bare) {
        if (saved == 0) return std::string();
        return "; " + WrittenNames(w.FirstFileName(), w.LastFileName(), std::string(), bare) + " saved" +
               (saved > 1 ? " (" + std::to_string(saved) + ")" : std::string());
    };
    // Short of room, the files kept stay named ("x001.fits and 3 more saved") before those
    // lost, which the log names each.
    const std::string more = saved > 1 ? "; " + NameOnly(w.FirstFileName()) + " and " + std::to_string(saved - 1) +
                                             " more saved"
                                       : savedPart(true);
    const std::string counted = std::to_string(n) + " not written: " + reason;
    std::vector<std::string> forms = {failedPart(false) + earlierPart(false) + savedPart(false) + where,
                                      failedPart(true) + earlierPart(true) + savedPart(true) + where,
                                      failedPart(true) + earlierPart(true) + savedPart(true) + whereBare,
                                      failedPart(true) + earlierPart(true) + more + whereBare,
                                      counted + earlierPart(true) + savedPart(true) + whereBare,
                                      counted + earlierPart(true) + more + whereBare};
    forms.push_back(reason + ": " + std::to_string(n) + " not written" + (earlier.empty() ? "" : ", earlier kept") +
                    ", " + std::to_string(saved) + " saved" + whereBare);
    return forms;
}

// A save's report: the whole of it (the first form) in the log, on the status line the
// first form that shows whole there (the last, cut with "...", when none does).
void ReportSave(bool failure, const std::vector<std::string>& forms) {
    if (forms.empty()) return;
    const std::string* shown = &forms.back();
    for (const std::string& f : forms)
        if (StatusLineFits(kStatusGroupMain, f.c_str())) {
            shown = &f;
            break;
        }
    ShowReport(forms.front().c_str(), shown->c_str(), failure);
}

}  // namespace

int32_t OutputWriteResultCode(int32_t code) {
    switch (code) {
        case -25:
        case -17: return -5;
        case -20:
        case -5: return -2;
        case -18: return -1;
        case -14: return -4;
        case -2: return -3;
        case 0:
        case -1: return 1;
        default: return 0;
    }
}

bool OutputSpecialValue(const OutputSettings& record, uint32_t type, double* value) {
    if (record.specialFlag == 0 || record.specialValue == kNoSpecialValue) return false;
    double v = record.specialValue;
    double low = 0.0, high = 0.0;
    SampleTypeRange(type, &low, &high);
    if (low <= high) v = v < low ? low : (v > high ? high : v);
    if (value != nullptr) *value = v;
    return true;
}

namespace {

// The selected section of the item's data set (the section scopes write it alone).
uint32_t SelectedSection(OutputComponent* output) {
    DataSet* d = ItemDataSet(output);
    return d != nullptr && d->currentSection > 0 ? static_cast<uint32_t>(d->currentSection) : 0;
}

// The source's header cards, and where the target stage's pixels lie among the source
// file's: the writer carries the cards over and moves their world coordinates with the
// pixels of each file.
void HandHeaderSource(OutputComponent* output, OutputWriter* w) {
    ComponentBase* target = output->Target();
    SourceComponent* source = SourceAbove(target);
    DataSet* d = source != nullptr ? source->Input() : nullptr;
    void* records = nullptr;
    if (d == nullptr || !d->QueryInterface(&kOutputHeaderRecordId, &records) || records == nullptr) return;
    StagePixelMap map = DataSetPixelMap(d);
    PixelAffine stages;
    if (map.affine) {
        if (StagesPixelMap(target, source, &stages, &map.why))
            map.map.Then(stages);
        else
            map.affine = false;
    }
    w->SetHeaderSource(*static_cast<const std::vector<HeaderRecord>*>(records), std::move(map));
}

// Holds the measured item's stage and releases it at the end (after the writer, which
// holds its own reference).
struct StageHold {
    MeasuredItemStage* stage;
    ~StageHold() {
        if (stage != nullptr) stage->Release();
    }
};

// The Reduction measures its current item on the frame shown again, for its chart and
// its statistic.
void RestoreMeasurement(ReductionComponent* reduction) {
    if (reduction != nullptr && ComponentIsLive(reduction)) reduction->RefreshItems(true);
}

// Why a save of the measured item wrote nothing.
std::string NothingMeasuredText(ReductionComponent* reduction, int32_t frame) {
    if (reduction->CurrentItemShape() == nullptr) return kNothingMeasured;
    return "Nothing saved: the measured shape gives no values on frame " +
           std::to_string(frame + 1);
}

// Holds a writer and releases it at the end.
struct WriterHold {
    OutputWriter* writer;
    ~WriterHold() {
        if (writer != nullptr) writer->Release();
    }
};

}  // namespace

int32_t OutputWrite(ComponentBase* component, PullResult*, PullRequest*) {
    auto* output = dynamic_cast<OutputComponent*>(component);
    if (output == nullptr) return 0;
    ComponentBase* target = output->Target();
    if (target == nullptr || output->format == nullptr) return 0;
    OutputSettings* r = output->settings;
    if (r == nullptr) return -1;
    // The file read is looked at before anything is begun: one rewritten in place since is read
    // again on the screen too, and one rewritten with another layout is not saved.
    if (DataSet* read = ItemDataSet(output); read != nullptr) {
        SourceLookAtFileNow(read);
        if (const std::string relaid = DataSetRelaidSaveNote(read); !relaid.empty()) {
            if (output->reportFlag != 0) ReportSave(true, {relaid});
            return 1;
        }
    }
    // The Reduction's measured item: measured on the first frame written before anything
    // is begun (its extent is the file's), then frame by frame as the writer asks.
    auto* reduction = dynamic_cast<ReductionComponent*>(target);
    StageHold stage{nullptr};
    // Whatever the write comes to, the Reduction measures the frame shown again: its chart,
    // its statistic and the menus that use them are the screen's, not the last frame saved.
    struct Restore {
        ReductionComponent* reduction;
        ~Restore() { RestoreMeasurement(reduction); }
    } restore{reduction};
    MeasuredValues first;
    if (reduction != nullptr) {
        const int32_t frame = std::max(r->firstFrame, 0);
        if (!MeasureCurrentItem(reduction, frame, 0, &first)) {
            if (output->reportFlag != 0) ReportSave(true, {NothingMeasuredText(reduction, frame)});
            return 1;
        }
        stage.stage = new MeasuredItemStage(reduction, first, frame);
        if (stage.stage == nullptr) return -4;
    }
    WriterHold hold{OutputWriter::Create(stage.stage != nullptr ? stage.stage : target)};
    OutputWriter* w = hold.writer;
    if (w == nullptr) return -4;

    const uint32_t outType = output->format->defaultType;
    OutputTypeRecord type;
    type.type = reduction != nullptr ? kTypeF64 : output->negotiated.format;
    type.channels = reduction != nullptr ? 1 : output->negotiated.channels;
    w->SetOutputType(type);
    w->SetOutputParams(outType, r->channelSelector != 0, r->channel < 1 ? 1u : static_cast<uint32_t>(r->channel),
                       output->targetTags[0], output->targetTags[1]);
    if (r->crop != 0 && r->cropSize[0] != 0)
        w->SetCropBox(r->cropOrigin[0], r->cropOrigin[1], r->cropOrigin[2], r->cropSize[0], r->cropSize[1],
                      r->cropSize[2]);
    double special = 0.0;
    const bool hasSpecial = OutputSpecialValue(*r, outType, &special);
    w->SetSpecialValue(hasSpecial, special);
    // The record's zero is kept negated: the writer's pair is physical = stored * scale + zero.
    w->SetScaleZero(r->effective.scale, -r->effective.zero, output->quantization, -r->effective.zeroTail);
    // A zero given for the file alone: its codes' zero under the present scale and type, or,
    // where there is none, the zero given, which the writer names as it refuses the pair.
    if (r->effective.fileZeroOnly) {
        double zero = 0.0, tail = 0.0;
        OutputCodeZero(output->format, outType, r->effective.scale, r->effective.fileZero, &zero, &tail);
        if (std::isfinite(zero) && std::isfinite(tail))
            w->SetScaleZero(r->effective.scale, zero, output->quantization, tail);
        else
            w->SetFileZeroGiven(r->effective.fileZero);
    }
    // The page's "User defined" pair is what the file holds, in the source's own type too.
    w->SetScaleZeroGiven(output->rangeMode == kRangeUserDefined);
    w->SetFrameRange(r->firstFrame, r->lastFrame, r->frameStep);
    w->SetOutputName(r->pattern.c_str());
    // The measured item is one section of each frame.
    w->SetWriteScope(output->writeScope, reduction != nullptr ? 0 : SelectedSection(output));
    w->SetRecordMethod(output->recordMethod);
    w->SetAutoRange(!OutputClipMessageSwitch() || output->rangeMode == kRangeAuto);
    w->SetQuietClipAnswer(output->rangeMode == kRangeAuto ? kClipAnswerNewRange : OutputClipQuietAnswer());

    HandHeaderSource(output, w);
    OutputSourceInfo info;
    bool described = OutputTargetInfo(output, &info);
    if (described && reduction != nullptr) {
        info.width = first.width;
        info.height = first.rows;
    }
    described = described && w->ConnectSourceInfo(&info);
    if (!described || !w->SetTargetName(output->fileName.c_str()) || !w->PrepareWrite(output->format)) {
        // Nothing is written: the user is told why instead of hearing nothing.
        if (output->reportFlag != 0 && described) {
            const std::string why = w->PrepareFailure();
            if (!why.empty())
                ReportSave(true, {"'" + output->fileName + "' - not written: " + why,
                                  "'" + NameOnly(output->fileName) + "' - not written: " + why});
            else
                ShowErrorCode(w->Result(), output->fileName.c_str());
        }
        return 1;
    }
    // The file read is looked at before it is written from: one that another file replaced,
    // or that was moved or deleted, is still read as it was opened, which the save says.
    DataSet* read = ItemDataSet(output);
    std::string found;
    DataSetLookAtName(read, &found);
    const std::string gone = DataSetNameSaveNote(read);
    if (!gone.empty()) w->WriteLogLine(gone);
    // One rewritten in place, cut or grown since it was opened is read as it is now, whatever
    // the screen still shows of it: said in the save's log and its report.
    DataSetLookAtFileNow(read);
    w->NoteSourceChange(DataSetChangeSaveNote(read));
    // A box that reaches past the data is written as far as the data go: said in the save's
    // log and its report.
    std::string cut = CropBoxCutText(*r, *w);
    if (!cut.empty()) w->WriteLogLine(cut);
    // A box that a turn of the frames took askew is written as the box around it: said too.
    if (const std::string turned = CropBoxTurnedText(*r); !turned.empty()) {
        w->WriteLogLine(turned);
        cut = cut.empty() ? turned : turned + "; " + cut;
    }
    const int files = w->WriteRun();
    if (stage.stage != nullptr && stage.stage->FramesWithout() > 0)
        LogPrintf("'%s' - %u frame(s) without the measured values: written as missing",
                  output->fileName.c_str(), stage.stage->FramesWithout());
    // The question stays on until the user asks it away ("Don't show this again", which
    // turned the writer's automatic range on while it asked).
    // Its answer stands for it from then on, for every frame and every later save.
    if (output->rangeMode != kRangeAuto && w->ClipQuestionShown() && w->AutoRange()) {
        OutputClipMessageSwitch() = false;
        OutputClipQuietAnswer() = w->QuietClipAnswer();
    }
    if (files > 0 && output->rangeMode == kRangeAuto) {
        const double bscale = w->OutputBScale(), bzero = w->OutputBZero(), tail = w->OutputBZeroTail();
        if (bscale != r->effective.scale || -bzero != r->effective.zero || -tail != r->effective.zeroTail) {
            r->effective.scale = bscale;
            r->effective.zero = -bzero;
            r->effective.zeroTail = 0.0 - tail;
            r->effective.reciprocal = bscale != 0.0 ? 1.0 / bscale : 1.0;
        }
    }
    // Every file the save lost: data files, then the descriptions and the log beside them.
    std::vector<std::string> failed = w->FailedNames(), reasons = w->FailedReasons();
    failed.insert(failed.end(), w->CompanionFailures().begin(), w->CompanionFailures().end());
    reasons.insert(reasons.end(), w->CompanionReasons().begin(), w->CompanionReasons().end());
    if (files > 0) {
        if (output->reportFlag != 0) {
            auto saved = [&](bool bare) {
                return SavedText(WrittenNames(w->FirstFileName(), w->LastFileName(), output->fileName, bare), *w);
            };
            if (!failed.empty()) {
                // A save that lost a file is a failure, whatever else it wrote: the files
                // that failed come first, where the status line shows them; the data
                // written stays and is named after them.
                ReportSave(true, NotWrittenForms(failed, reasons, *w));
            } else if (const std::string& changed = w->SourceChangeNote(); !changed.empty()) {
                ReportSave(true, {changed + "; " + saved(false), changed + "; " + saved(true)});
            } else if (!gone.empty()) {
                ReportSave(false, {gone + "; " + saved(false), gone + "; " + saved(true)});
            } else if (!cut.empty()) {
                ReportSave(true, {cut + "; " + saved(false), cut + "; " + saved(true)});
            } else if (w->RunReadInfinite() > 0) {
                // Finite values that readers compute as infinities under the file's pair are
                // not saved as they were: said before "saved", as clipped ones are.
                const std::string inf = ReadInfiniteText(*w);
                ReportSave(true, {inf + "; " + saved(false), inf + "; " + saved(true), inf});
            } else if (output->rangeMode != kRangeAuto && w->QuietRanges() > 0) {
                // Not the page's scale and zero: the status line says what the files hold.
                ReportSave(true, {QuietRangeText(*w, false) + "; " + saved(false), QuietRangeText(*w, true) + "; " + saved(true),
                                  QuietRangeText(*w, true), QuietRangeText(*w, true, false, true),
                                  QuietRangeText(*w, true, true)});
            } else if (!w->IgnoredNames().empty()) {
                ReportSave(true, {saved(false) + ";" + IgnoredText(*w, false), saved(true) + ";" + IgnoredText(*w, true)});
            } else if (w->RunUnmarkedSamples() > 0) {
                // Every real value is kept, but nothing marks the missing samples.
                ReportSave(true, {UnmarkedText(*w) + "; " + saved(false), UnmarkedText(*w) + "; " + saved(true)});
            } else {
                ReportSave(false, {saved(false), saved(true)});
            }
        }
        return 5;
    }
    const std::vector<std::string>& existing = w->ExistingNames();
    // Files refused at the Replace question (a Cancel after it names the files it stopped).
    if (!existing.empty() && failed.empty() &&
        (w->Result() == kOutputNotReplaced || w->Result() == kOutputCancelled)) {
        if (output->reportFlag != 0) {
            const std::string count = std::to_string(existing.size());
            auto names = [&](bool bare) {
                return WrittenNames(existing.front().c_str(), existing.back().c_str(), std::string(), bare);
            };
            if (existing.size() == 1)
                ReportSave(true, {"'" + names(false) + "' exists: not replaced", "'" + names(true) + "' exists: not replaced"});
            else
                ReportSave(true, {names(false) + ": " + count + " files exist, not replaced",
                                  names(true) + ": " + count + " files exist, not replaced",
                                  count + " files exist, not replaced"});
        }
        return OutputWriteResultCode(w->Result());
    }
    int32_t code = w->Result();
    if (code > 1) code = w->FilesFailed() > 0 ? -20 : 0;
    if (output->reportFlag != 0) {
        if (!failed.empty())
            ReportSave(true, NotWrittenForms(failed, reasons, *w));
        else ShowErrorCode(code, output->fileName.c_str());
    }
    return OutputWriteResultCode(code);
}

bool OutputRunWrite(OutputComponent* output, int32_t scope) {
    if (output == nullptr || output->Target() == nullptr || output->ComponentGetOwner() == nullptr ||
        output->format == nullptr || output->fileName.empty())
        return false;
    output->writeScope = scope;
    output->reportFlag = 1;
    PullResult result;
    PullRequest request;
    const int32_t code = output->process != nullptr ? output->process(output, &result, &request) : 0;
    ClearWriting(output);
    RefreshOutputPageIfOpen(output, false);
    OutputPageShowResult(output, code);
    auto* item = static_cast<ProjectItem*>(output->ComponentGetOwner());
    CUI* cui = CUIOfItem(item);
    if (cui != nullptr && cui->currentProject != nullptr && cui->currentProject->currentItem.load() == item)
        RedrawVisibleComponentWindows(output);
    return code > 1;
}

bool OutputWriteFile(OutputComponent* output, ProjectItem* item, const char* name, FormatList* list, int32_t scope) {
    if (output == nullptr) return false;
    bool ok = OutputSetFileName(output, name);
    if (ok && list != nullptr) {
        int32_t index = list->current;
        const FormatDesc* chosen = OutputFormatByIndex(*list, &index);
        list->current = index;
        if (FormatDesc* f = RegisteredFormat(chosen)) OutputSelectFormat(output, f);
    }
    ok = ok && OutputConnectStored(output, item, nullptr);
    const bool written = ok && OutputRunWrite(output, scope);
    if (!written) {
        ClearWriting(output);
        RedrawWindows(output);
    }
    return written;
}

// ---- Save As -------------------------------------------------------------------------------

uint32_t OutputListMask(FormatTag tag) { return OutputKindForObjectTag(tag) & ~4u; }

std::string OutputSaveTitle(uint32_t tag1, uint32_t tag2, int32_t scope, FormatTag formatTag) {
    if (scope < 0 || scope > 3) return "Save As";
    auto is = [&](const uint32_t* pair) { return tag1 == pair[0] && tag2 == pair[1]; };
    std::string stage;
    if (is(kStageInput)) {
        stage = "[Input - format convertor]";
    } else if (is(kStageProcessed)) {
        stage = "[Proccessing]";
    } else if (tag1 == FourCC("FILT") && tag2 == FourCC("PRC1")) {
        stage = "[Filter 1D]";
    } else if (is(kStageBitmap)) {
        stage = "[Screen | Bitmap]";
    } else if (is(kStageReduction)) {
        stage = formatTag == MakeFormatTag("SLISE") ? "[Tools - Slice]" : "[Tools - Statistic]";
    } else {
        stage = "[Data]";
    }
    static const char* const kScopes[4] = {" [All]", " [One frame]", " [All frame, selected section]",
                                           " [One frame, selected section]"};
    return std::string("Save As - ") + stage + kScopes[scope];
}

namespace {

// Whether the format's extension list holds the extension (letter case aside).
bool FormatHasExtension(const FormatDesc* format, const std::string& extension) {
    for (const char* e = format != nullptr ? format->extensions : nullptr; e != nullptr && *e != '\0';
         e += std::strlen(e) + 1)
        if (strcasecmp(e, extension.c_str()) == 0) return true;
    return false;
}

}  // namespace

std::string NameForFormat(const std::string& name, const FormatList* list) {
    if (list == nullptr || list->current < 1 || static_cast<size_t>(list->current) > list->entries.size())
        return name;
    const FormatDesc* format = list->entries[static_cast<size_t>(list->current) - 1];
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    if (format == nullptr || format->extensions == nullptr || *format->extensions == '\0' || dot == std::string::npos ||
        (slash != std::string::npos && dot < slash))
        return name;
    const std::string extension = name.substr(dot + 1);
    if (FormatHasExtension(format, extension)) return name;
    // The description and the log a save writes beside its files take these: data files
    // named so would take their own descriptions' names.
    bool another = strcasecmp(extension.c_str(), "fs") == 0 || strcasecmp(extension.c_str(), "log") == 0;
    for (const FormatDesc* other : list->entries) another = another || FormatHasExtension(other, extension);
    if (!another) return name;
    // Named as another format's (or a companion's) file: the file would claim to be what it is not.
    const char* own = FormatHasExtension(format, "fits") ? "fits" : format->extensions;
    return name.substr(0, dot + 1) + own;
}

namespace {

// The Save whose dialog stands.
struct DialogSave {
    const OutputComponent* output = nullptr;
    int32_t scope = 0;
    FormatTag formatTag{};
};

DialogSave& SaveInDialog() {
    static DialogSave save;
    return save;
}

// The place (1-based) of the format in the list, 0 when the list lacks it.
int32_t PlaceInList(const FormatList* list, const FormatDesc* format) {
    for (size_t i = 0; list != nullptr && format != nullptr && i < list->entries.size(); ++i)
        if (list->entries[i] == format) return static_cast<int32_t>(i + 1);
    return 0;
}

}  // namespace

bool OutputSaveDialogStands(const OutputComponent* output) {
    return output != nullptr && SaveInDialog().output == output && SaveDialogStands();
}

const FormatDesc* OutputStepFormat(const OutputComponent* output, int direction) {
    const FormatRegistry& registry = TheFormatRegistry();
    const FormatDesc* next = StepWritableFormat(registry, output != nullptr ? output->format : nullptr, direction);
    // Beside the dialog only the formats it offers: the page and the dialog's type agree.
    for (int steps = 0; next != nullptr && OutputSaveDialogStands(output) && steps < 64; ++steps) {
        if (PlaceInList(registry.currentOutput, next) > 0) break;
        next = StepWritableFormat(registry, next, direction);
    }
    return next;
}

void OutputSaveDialogFollows(const OutputComponent* output) {
    if (!OutputSaveDialogStands(output)) return;
    const DialogSave& save = SaveInDialog();
    FormatList* list = TheFormatRegistry().currentOutput;
    const int32_t place = PlaceInList(list, output->format);
    if (place > 0) list->current = place;
    SaveDialogFollows(OutputSaveTitle(output->targetTags[0], output->targetTags[1], save.scope, save.formatTag), place);
}

bool OutputSaveCommand(OutputComponent* output, ProjectItem* item, uint32_t tag1, uint32_t tag2, int32_t scope,
                       FormatTag formatTag) {
    if (output == nullptr || item == nullptr || output->writing != 0) return false;
    FormatRegistry& registry = TheFormatRegistry();
    const uint32_t mask = OutputListMask(formatTag);
    if (!SelectOutputFormatList(registry, 0x4 | mask, 4, false)) scope = 0;
    const bool pairGiven = tag1 != 0 || tag2 != 0;
    bool chooseByTag = false;
    if (pairGiven) {
        OutputSetTarget(output, item, tag1, tag2, false);
        if (output->targetTags[0] == 0 && output->targetTags[1] == 0) chooseByTag = true;
    }
    uint32_t connected[2] = {0, 0};
    if (!OutputConnectStored(output, item, connected)) {
        ClearWriting(output);
        // The Reduction stands without a shape to measure: said in words.
        if (output->targetTags[0] == kStageReduction[0] &&
            output->targetTags[1] == kStageReduction[1] &&
            FindCurrentItemWindow(item, kStageReduction[0], kStageReduction[1]) != nullptr)
            ReportSave(true, {kNothingMeasured});
        else
            ShowErrorCode(-14, "Save");
        return false;
    }
    output->explicitTarget = pairGiven ? 1 : 0;
    output->writing = 1;
    if (pairGiven && (connected[0] != tag1 || connected[1] != tag2)) {
        ClearWriting(output);
        ShowErrorCode(-1, "Save");
        return false;
    }
    // The name to start with: the output's file, else the item's.
    std::string start = BaseNameOf(!output->fileName.empty() ? output->fileName : item->source.fileName);
    FormatList* list = registry.currentOutput;
    if (list != nullptr) {
        const bool keep = !chooseByTag && list->current == -1 && list->entryCount >= 2;
        // The format chosen on the Output page is the one the dialog starts with: otherwise
        // a format stepped to there would be put back to FITS by every Save.
        const int32_t chosenOnPage = chooseByTag ? 0 : PlaceInList(list, output->format);
        if (chosenOnPage > 0) {
            list->current = chosenOnPage;
        } else if (!keep) {
            const bool reduction = connected[0] == kStageReduction[0] && connected[1] == kStageReduction[1];
            const FormatTag byTag = reduction ? (formatTag == MakeFormatTag("STATIST") ? MakeFormatTag("STATIST")
                                                                                       : MakeFormatTag("SLISE"))
                                              : MakeFormatTag("FITS");
            FormatListSelectTag(*list, byTag);
        }
        if (list->current < 1 || static_cast<uint32_t>(list->current) > list->entryCount) list->current = 1;
        int32_t index = list->current;
        const FormatDesc* chosen = OutputFormatByIndex(*list, &index);
        list->current = index;
        FormatDesc* f = RegisteredFormat(chosen);
        if (f != nullptr && OutputSelectFormat(output, f)) RefreshOutputPageIfOpen(output, false);
    }
    const std::string title = OutputSaveTitle(connected[0], connected[1], scope, formatTag);
    std::string folder;
    TheApp().GetAppFolderPath(kSaveFolder, &folder);
    // Room beyond a path, so that a name too long for one is refused here, never cut.
    std::vector<char> buffer(kDialogBuffer, '\0');
    std::snprintf(buffer.data(), buffer.size(), "%s", start.c_str());
    int32_t filterIndex = list != nullptr && list->current > 0 ? list->current : 1;
    CUI* cui = CUIOfItem(item);
    gWindow* owner = cui != nullptr ? cui->mainWindow : nullptr;
    SaveInDialog() = DialogSave{output, scope, formatTag};
    const ItemMark mark = MarkItem(item);
    const std::string itemName = item->name;
    const int32_t answer = RunFileDialog(
        owner, nullptr, buffer.data(), buffer.size(), folder.empty() ? nullptr : folder.c_str(), title.c_str(),
        kSaveDialogFlags, list != nullptr && !list->filter.empty() ? list->filter.c_str() : nullptr, nullptr,
        kFileDialogData, &filterIndex, kFileDialogSaveQuiet);
    SaveInDialog() = DialogSave{};
    // The file closed while the dialog stood (the dialog says so when it was the current
    // one) may have taken its Output with it.
    const bool stands = ItemStands(mark);
    if (answer != 0 && !stands) ReportClosedUnderDialog(itemName, true);
    if (!ComponentIsLive(output)) return false;
    if (answer == 0 || !stands) {
        ClearWriting(output);
        return false;
    }
    if (list != nullptr) list->current = filterIndex;
    const std::string chosen(buffer.data());
    if (chosen.size() >= PATH_MAX) {
        ClearWriting(output);
        ShowErrorCode(kErrorLimit, "Save");
        return false;
    }
    // The folder chosen is the next save's before the write begins: a display lost while
    // it writes ends the program with the settings written as they stand then.
    if (cui != nullptr) {
        const std::string saved = FolderOf(chosen);
        if (!saved.empty()) {
            std::free(cui->preferences.saveFolder);
            cui->preferences.saveFolder = strdup(saved.c_str());
        }
    }
    const bool written = OutputWriteFile(output, item, NameForFormat(chosen, list).c_str(), list, scope);
    if (!written) ClearWriting(output);
    return written;
}

const char* OutputTargetLabel(uint32_t tag1, uint32_t tag2) {
    auto is = [&](const uint32_t* pair) { return tag1 == pair[0] && tag2 == pair[1]; };
    if (is(kStageInput)) return "Input  [ formats convertor only ]";
    if (is(kStageProcessed)) return "Processed data  [ input->...->filters ]";
    if (is(kStageReduction)) return "Extractor | Statistic [ ...->filters->reduction ]";
    if (is(kStageBitmap)) return "Bitmap [screen device: ...->filters->bitmap]";
    return nullptr;
}

}  // namespace orva
