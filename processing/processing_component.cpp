/*
 * Routes a processing stage's construction, ownership, messages, frame queries and pulls through
 * its filter chain. Queries and pulls go to the chain's last instance, or to the upstream while
 * the chain is idle or has no instance. Every call into a module goes through CallModule; a call
 * that fails marks its instance faulted, and the query or pull falls back to the block's first
 * answer or to the next instance. The destructor, the pixel map and the cache release walk the
 * chain while holding the recursive display lock. The owner's processing pointer names at most
 * this one stage, and each path that changes the owner clears that pointer only when it points
 * here.
 */
#include "processing/processing_component.h"

#include <mutex>

#include "framework/component_message.h"
#include "framework/display_lock.h"
#include "processing/module_guard.h"
#include "processing/modules/affine_module.h"

namespace orva {

namespace {

using Hold = std::lock_guard<std::recursive_mutex>;

// The message that hands the reduction's parameters to the filters.
constexpr int32_t kMsgSectionRequest = 258;
constexpr int32_t kMsgReductionParameters = 259;

}  // namespace

ProcessingServices& TheProcessingServices() {
    // Built on the first call and shared by every component; each entry stays null until a panel
    // above sets it.
    static ProcessingServices services;
    return services;
}

PanelBuilder GetPluginListPanelBuilder() { return TheProcessingServices().pluginListPanel; }

// ---- Life ----------------------------------------------------------------------------------------

ProcessingComponent::ProcessingComponent(ProjectItemBase* item) : ComponentBase(item), chain(this) {
    // The builder is copied at construction, so a builder set later does not reach this component.
    panelBuilder = GetPluginListPanelBuilder();
    name = "Processing";
    // Until the process entry is replaced, every pull goes straight upstream.
    process = &PassThroughProcess;
}

ProcessingComponent::~ProcessingComponent() {
    // ProcessingPixelMap and the cache release take this same lock, so they never walk instances
    // while they are being deleted.
    Hold hold(DisplayLock());
    if (owner != nullptr && owner->processing == this) owner->processing = nullptr;
    ChainDeleteAll(&chain);
    ConsumerBaseDestroy(&chain);
}

const ComponentId* ProcessingComponent::GetClassId() const { return &kProcessingId; }

bool ProcessingComponent::CreateInstance(ComponentObject** out) {
    if (out == nullptr) return false;
    *out = new ProcessingComponent(nullptr);
    return *out != nullptr;
}

bool SetOwner(ProcessingComponent* c, ProjectItemBase* item) {
    if (c == nullptr) return false;
    // Reassigning the same item keeps its link; a different previous owner loses its pointer only
    // when it still names this component.
    if (c->owner != nullptr && c->owner != item && c->owner->processing == c) c->owner->processing = nullptr;
    // An item that already has a processing stage keeps it, though this component still records
    // the item as its owner.
    if (item != nullptr && item->processing == nullptr) item->processing = c;
    c->owner = item;
    return item != nullptr;
}

ComponentBase* CreateProcessingFromScript(ComponentUi* ui, ProjectItemBase* item, void*) {
    auto* c = new ProcessingComponent(nullptr);
    if (c == nullptr) return nullptr;
    // When the chain cannot be initialised, the component is released and no stage is returned.
    if (!FilterChainInit(&c->chain)) {
        c->Release();
        return nullptr;
    }
    SetOwner(c, item);
    // Without a ui the stage is returned unlisted. When the list refuses it, Release runs after
    // SetOwner; the destructor then clears the item's pointer to it.
    if (ui != nullptr && !ui->AddComponent(c)) {
        c->Release();
        return nullptr;
    }
    return c;
}

bool ProcessingPixelMap(ProcessingComponent* c, PixelAffine* map, std::string* why) {
    *map = PixelAffine();
    if (c == nullptr) return false;
    Hold hold(DisplayLock());
    // Data flow from the first instance to the last: the last one's pixels are mapped
    // back through each.
    for (FilterInstance* i = c->chain.first; i != nullptr; i = i->next) {
        // Skipped instances and instances that do not run move no pixels and are passed over.
        if (i->skip != 0 || !FilterInstanceRuns(i)) continue;
        const std::string key = i->Key();
        // The convolver keeps every pixel where it is, so it adds no step.
        if (key == "convl") continue;
        PixelAffine step;
        // Any other filter, or an affine instance whose input size is not known, makes the whole
        // map unknown.
        if (key != "affine" || !AffineInstancePixelMap(i, &step)) {
            if (why != nullptr) *why = std::string("the filter \"") + i->Title() + "\" moves pixels in a way not known here";
            return false;
        }
        // Steps are combined in chain order, from the first instance to the last.
        map->Then(step);
    }
    return true;
}

// ---- Slots ---------------------------------------------------------------------------------------

int32_t ProcessingComponent::Refresh(uint8_t) {
    // Downstream is refreshed only when something links to this stage; windows repaint in either
    // case.
    if (firstLink != nullptr) ComponentRefreshDownstream(this);
    RefreshAllWindowsWhenUp();
    return 0;
}

ConsumerLink* ProcessingComponent::GetInputLink(int index) { return index < 2 ? &chain : nullptr; }

bool ProcessingComponent::NegotiateInput(ConsumerLink* link, FormatRequest* request) {
    if (request == nullptr) return false;
    const FormatRequest& out = chain.output;
    if (FormatIsEmpty(out)) {
        // Nothing negotiated yet: 64-bit reals, the request's words 4 and 5 kept.
        request->format = 0x40;
        request->element = 8;
        request->channels = ClampFormatChannels(out.channels);
        request->dims = ClampFormatDims(out.dims);
    } else {
        *request = out;
    }
    // Without a link the chain's answer stands; with one, the result is whether the link accepts
    // the request as filled in here.
    return link == nullptr || link->AcceptFormat(request);
}

bool ProcessingComponent::OnMessage(MessageRecord* message, uint32_t argument) {
    if (message == nullptr) return false;
    switch (message->code) {
        case kMsgRefreshPages: {
            // Release the cached data: every active instance forgets and frees what it holds.
            Hold hold(DisplayLock());
            for (FilterInstance* i = chain.first; i != nullptr; i = i->next) {
                if (i->skip != 0) continue;
                // Clearing the pending flag and the delivered frame and section makes the next
                // pull compute afresh instead of reusing the block; buffers are reset only when
                // one is held.
                i->block.pending = 0;
                if (i->block.image.block != nullptr || i->block.image.data != nullptr) i->block.image.Reset();
                i->block.deliveredFrame = 0;
                i->block.deliveredSection = 0;
            }
            return true;
        }
        case kMsgSectionRequest:
        case kMsgReductionParameters: {
            // Both codes pass through the common handler first. An unhandled 258 stops here, but
            // 259 goes on to broadcast even when unhandled.
            const bool handled = ComponentOnSelect(this, message, argument);
            if (!handled && message->code == kMsgSectionRequest) return handled;
            if (MessageDataOf(message) == nullptr) return handled;
            ReductionDataArray* array = AsReductionDataArray(MessageTargetOf(message));
            if (array == nullptr) return false;
            // The extra reference keeps the array alive while the chain broadcasts its table.
            array->AddRef();
            // The answer is whether the table was broadcast, not whether the message was handled.
            const bool broadcast = array->setWord != 0;
            if (broadcast) ChainBroadcast(&chain, array->table);
            array->Release();
            return broadcast;
        }
        default: return ComponentOnSelect(this, message, argument);
    }
}

void ProcessingComponent::SendPageMessage(MessageRecord* message, uint32_t argument) {
    ComponentDeliverMessage(ComponentUpstream(this), message, argument);
}

bool ProcessingComponent::QueryPageMessage(MessageRecord* message, uint32_t argument) {
    return ComponentDeliverMessageQuery(ComponentUpstream(this), message, argument);
}

void* ProcessingComponent::QueryFrameDescription() {
    void* answer = nullptr;
    FilterInstance* last = chain.last;
    if (chain.idle == 0 && last != nullptr) {
        bool asked = false;
        // The answer may be null, and that null is cached too. Only a failed module call falls
        // back to the first query of the instance's block.
        if (last->skip == 0 && last->callbacks.frameQuery != nullptr) {
            asked = CallModule([&] { answer = last->callbacks.frameQuery(last); });
            if (!asked) FilterInstanceFault(last);
        }
        if (!asked) answer = ChainFirstQuery(&last->block);
    } else {
        answer = UpstreamFrameDescription();
    }
    CacheFrameDescription(answer);
    return answer;
}

FrameDataRecord* ProcessingComponent::QueryFrameData(int32_t frame, int32_t section) {
    FrameDataRecord* answer = nullptr;
    FilterInstance* last = chain.last;
    if (chain.idle == 0 && last != nullptr) {
        bool asked = false;
        if (last->skip == 0 && last->callbacks.frameData != nullptr) {
            asked = CallModule([&] { answer = last->callbacks.frameData(last, frame, section); });
            if (!asked) FilterInstanceFault(last);
        }
        if (!asked) answer = ChainFirstCall(&last->block, frame, section);
    } else {
        answer = UpstreamFrameData(frame, section);
    }
    CacheFrameData(answer);
    return answer;
}

// ---- Process functions ---------------------------------------------------------------------------

int32_t ProcessingComponent::ChainProcess(ComponentBase* component, PullResult* result, PullRequest* request) {
    auto* self = static_cast<ProcessingComponent*>(component);
    if (result == nullptr) return 0;
    FilterChain& c = self->chain;
    // Instances are tried from the last to the first. The first one whose process entry answers 0
    // or more, or -1, decides the result.
    if (c.idle == 0) {
        for (FilterInstance* i = c.last; i != nullptr; i = i->previous) {
            if (i->skip != 0 || i->callbacks.process == nullptr) continue;
            // The instance reads the requested frame and section from its own block, so they are
            // copied in before each call.
            i->block.window.frame = result->window.frame;
            i->block.window.section = result->window.section;
            int32_t code = -8;
            if (!CallModule([&] { code = i->callbacks.process(&i->block, result, request); })) {
                FilterInstanceFault(i);
                continue;
            }
            // -1 ends the pull with nothing delivered and forgets the last result. Any other
            // negative code moves on to the previous instance.
            if (code == -1) {
                c.lastResult = nullptr;
                result->pending = 0;
                return 0;
            }
            // A delivered result is marked with its window. Code 0 becomes 3 and positive codes
            // become 2; for example, a module answering 5 makes the pull return 2.
            if (code >= 0) {
                result->pending = 1;
                result->deliveredFrame = static_cast<uint32_t>(result->window.frame);
                result->deliveredSection = static_cast<uint32_t>(result->window.section);
                c.lastResult = result;
                return code == 0 ? 3 : 2;
            }
        }
    }
    return PassThroughProcess(component, result, request);
}

bool ProcessingPassesValues(const ProcessingComponent* p) {
    if (p == nullptr) return false;
    // While the pass-through process is installed or the chain is idle, values are untouched.
    // Otherwise any unskipped instance with a process entry may change them.
    if (p->process == &ProcessingComponent::PassThroughProcess || p->chain.idle != 0) return true;
    for (const FilterInstance* i = p->chain.first; i != nullptr; i = i->next)
        if (i->skip == 0 && i->callbacks.process != nullptr) return false;
    return true;
}

int32_t ProcessingComponent::PassThroughProcess(ComponentBase* component, PullResult* result, PullRequest* request) {
    auto* self = static_cast<ProcessingComponent*>(component);
    FilterChain& c = self->chain;
    if (c.upstream == nullptr || result == nullptr) {
        c.lastResult = nullptr;
        return 0;
    }
    const int32_t code = ComponentPull(&c, result, request);
    // Only codes of 2 and above leave a result to remember.
    c.lastResult = code >= 2 ? result : nullptr;
    return code;
}

}  // namespace orva
