/*
 * Keeps an ordered, doubly linked list of filter module instances that serves as a processing
 * component's input link: a format is negotiated through it, and pulls and queries are served
 * through it. Negotiation walks the instances from first to last. Each module's negotiate callback
 * takes the format left by the instances before it and produces its own. The chain goes idle when
 * no instance binds, and ChainRenegotiate then switches the host between its chain and
 * pass-through processing. A pull on an instance's block asks the nearest earlier running instance
 * to fill it, falling back to the upstream component, and the result is held as pending until a
 * change clears it. An instance whose callback throws during negotiation, a pull, a query or an
 * event is bypassed from then on; edits and negotiation hold the recursive display lock, so they
 * may nest.
 */
#include "processing/filter_chain.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

#include "common/log.h"
#include "framework/display_lock.h"
#include "processing/filter_registry.h"
#include "processing/module_guard.h"
#include "processing/modules/builtin_modules.h"
#include "processing/processing_component.h"
#include "common/text.h"
#include "common/numeric.h"

namespace orva {

namespace {

using Hold = std::lock_guard<std::recursive_mutex>;


// Test hook: while set, filterAdd acts as if allocating the instance failed and returns
// kFilterNoMemory.
std::atomic<bool> gFailInstanceAllocation{false};

// Installed as the chain's handler by FilterChainInit; it answers 1 on every call.
int32_t ChainHandler() { return 1; }

// Marks the held data of every running instance as stale (pending 0), so its next pull reads
// again; skipped instances keep theirs.
void ClearDoneOfActive(FilterChain* chain) {
    for (FilterInstance* i = chain->first; i != nullptr; i = i->next)
        if (i->skip == 0) i->block.pending = 0;
}

// Links the instance into the chain before `before` (at the end when null).
void LinkBefore(FilterChain* chain, FilterInstance* instance, FilterInstance* before) {
    // With A and B linked and `before` being B, the instance takes A as previous and B as next,
    // giving A X B; with `before` null it follows the old last. The instance records its list,
    // which the edit functions check.
    instance->next = before;
    instance->previous = before != nullptr ? before->previous : chain->last;
    if (instance->previous != nullptr) instance->previous->next = instance;
    else chain->first = instance;
    if (before != nullptr) before->previous = instance;
    else chain->last = instance;
    instance->list = chain;
    ++chain->count;
}

void Unlink(FilterChain* chain, FilterInstance* instance) {
    if (instance->previous != nullptr) instance->previous->next = instance->next;
    else chain->first = instance->next;
    if (instance->next != nullptr) instance->next->previous = instance->previous;
    else chain->last = instance->previous;
    // Removing the current instance moves current to its next, or to its previous when it was
    // last, so current becomes null only when the removed instance was alone.
    if (chain->current == instance) chain->current = instance->next != nullptr ? instance->next : instance->previous;
    // Cleared links and list let LinkBefore relink the instance and make the membership checks
    // reject it until then.
    instance->next = instance->previous = nullptr;
    instance->list = nullptr;
    --chain->count;
}

// Keeps the held buffer when it already holds the accepted type and channel count;
// otherwise it is described anew and the done flag cleared. Then the instance is
// bound to `accepted` (false when the module asked for a conversion: the chain has none).
bool BindFormat(FilterInstance* instance, const FormatRequest& accepted, bool conversionAsked,
                const FormatRequest& produced) {
    TypedFrameBuffer& buffer = instance->block.image;
    const uint32_t type = NormalizeFormatWord(accepted.format);
    // The buffer is kept only when it has an element type with the same channel count and
    // normalized type; for example, a 3-channel buffer offered 4 channels is retyped and its
    // pending flag cleared.
    const bool keep = buffer.elementType != 0 && buffer.elementsPerItem == accepted.channels &&
                      NormalizeFormatWord(static_cast<uint32_t>(buffer.elementType)) == type;
    if (!keep) {
        instance->block.pending = 0;
        buffer.SetTypeAndCount(static_cast<int32_t>(type), accepted.channels);
    }
    // Answer 0 means the module wants its input converted; the chain converts nothing, so the
    // instance is marked failed and skipped and its frame dropped.
    if (conversionAsked) {
        instance->error = 1;
        instance->skip = 1;
        instance->block.pending = 0;
        buffer.DropFrame();
        return false;
    }
    instance->input = accepted;
    instance->output = produced;
    instance->error = 0;
    // Skip is worked out after clearing the error, so an instance that is off, bypassed or without
    // a process callback stays skipped even though it is bound.
    instance->skip = FilterInstanceRuns(instance) ? 0 : 1;
    return true;
}

bool FormatsDiffer(const FormatRequest& a, const FormatRequest& b) {
    // The element size (word 1) follows from word 0 and is not compared.
    return a.format != b.format || a.channels != b.channels || a.dims != b.dims || a.tag != b.tag ||
           a.extra != b.extra;
}


// The box lies within the held data's box.
bool HeldBoxCovers(const TypedFrameBuffer& held, const ReadWindow& w) {
    // No held data covers nothing. The sums widen to 64 bits: with the held box at x 0 and width
    // 100, a window at x 10 with width 90 ends at 100 and is covered, while width 91 is not.
    if (held.data == nullptr) return false;
    return w.x >= held.windowX && w.y >= held.windowY &&
           w.x + w.width <= held.windowX + static_cast<int64_t>(held.width) &&
           w.y + w.height <= held.windowY + static_cast<int64_t>(held.height);
}

// A negative frame or section in the window matches whatever was delivered; otherwise it must
// equal the pair that CachePair recorded.
bool PairMatches(const FilterBlock& b) {
    const ReadWindow& w = b.window;
    return (w.frame < 0 || w.frame == static_cast<int32_t>(b.deliveredFrame)) &&
           (w.section < 0 || w.section == static_cast<int32_t>(b.deliveredSection));
}

// Marks the block's data as current for the requested frame and section, which PairMatches
// compares on the next pull.
void CachePair(FilterBlock* b) {
    b->pending = 1;
    b->deliveredFrame = static_cast<uint32_t>(b->window.frame);
    b->deliveredSection = static_cast<uint32_t>(b->window.section);
}

}  // namespace

// ---- Instances ---------------------------------------------------------------------------------

FilterInstance::FilterInstance() { block.self = this; }

// Teardown runs in order: the settings page through the services' release hook, then the module's
// close under CallModule (a throw is only logged), then the record reference taken in
// InsertModuleFilter.
FilterInstance::~FilterInstance() {
    if (settingsPage != nullptr) {
        if (auto release = TheProcessingServices().releaseSettingsPage) release(this);
        settingsPage = nullptr;
    }
    if (descriptor != nullptr && descriptor->close != nullptr) {
        if (!CallModule([&] { descriptor->close(&callbacks); }))
            LogPrintf("$PlugFilterInitGlobal(): %s - module exeption...", Title());
    }
    if (callbacks.state != nullptr) {
        // Not ours to free: the module's own allocator made it.
        LogPrintf("$plugins: %s [%s] (external) memory leak...", Title(), Key());
        callbacks.state = nullptr;
        state = nullptr;
    }
    if (record != nullptr) record->Release();
    record = nullptr;
}

const char* FilterInstance::Title() const { return descriptor != nullptr ? TextOrEmpty(descriptor->title) : ""; }
const char* FilterInstance::Key() const { return descriptor != nullptr ? TextOrEmpty(descriptor->key) : ""; }

// Treats the result as a FilterBlock; the instance constructor points that block's self back at
// its owner.
FilterInstance* FilterInstanceOf(PullResult* block) {
    return block != nullptr ? static_cast<FilterBlock*>(block)->self : nullptr;
}

// An instance runs only with a process callback, when it is not off, bypassed or failed, and when
// it has a host with an owner; BindFormat and ChainSetInstanceOff derive skip from this.
bool FilterInstanceRuns(const FilterInstance* i) {
    return i != nullptr && i->callbacks.process != nullptr && i->off == 0 && i->bypass == 0 && i->error == 0 &&
           i->host != nullptr && i->host->owner != nullptr;
}

void FilterInstanceFault(FilterInstance* instance) {
    if (instance == nullptr) return;
    // Bypass keeps the instance out: NegotiateChainFormat passes over it and FilterInstanceRuns
    // fails on it, so any later recomputing of skip leaves it skipped.
    instance->bypass = 1;
    instance->skip = 1;
    LogPrintf("process: %s - module exeption...", instance->Title());
    if (instance->chain != nullptr) instance->chain->RefreshPluginList();
}

// ---- The chain as the component's input link ----------------------------------------------------

FilterChain::FilterChain(ComponentBase* host) : ConsumerLink(host) {}

// Deleting the chain deletes every instance it still links, each one closing its module.
FilterChain::~FilterChain() { ChainDeleteAll(this); }

ProcessingComponent* FilterChain::Host() const { return static_cast<ProcessingComponent*>(owner); }

void FilterChain::OnUpstreamChanged() {
    Hold hold(DisplayLock());
    // When the chain is active, every running instance's held data goes stale; an idle chain is
    // left as it is.
    if (idle == 0) ClearDoneOfActive(this);
}

// Takes the offered format as the chain's input and renegotiates, which also switches the host's
// process and forwards a changed output; any non-null offer is accepted, even one that no module
// binds.
bool FilterChain::AcceptFormat(FormatRequest* request) {
    if (request == nullptr) return false;
    Hold hold(DisplayLock());
    input = *request;
    ChainRenegotiate(this);
    return true;
}

void FilterChain::RefreshPluginList() {
    // Counts each refresh even when there is no services hook or host to run it.
    ++pluginListRefreshes;
    if (auto refresh = TheProcessingServices().refreshPluginList; refresh != nullptr && Host() != nullptr)
        refresh(Host(), false, false, false);
}

// ---- Formats -------------------------------------------------------------------------------------

void NormalizeFormatRequest(FormatRequest* f) {
    if (f == nullptr) return;
    // Puts a request in canonical form: the format word is normalized, the element size is derived
    // from it, and channels and dims are clamped.
    f->format = NormalizeFormatWord(f->format);
    f->element = FormatElementSize(f->format);
    f->channels = ClampFormatChannels(f->channels);
    f->dims = ClampFormatDims(f->dims);
}

// Unlike AcceptFormat, this only negotiates: the host's process and its consumers are left alone.
bool SetChainInputFormat(FilterChain* chain, const FormatRequest& format) {
    if (chain == nullptr) return false;
    Hold hold(DisplayLock());
    chain->input = format;
    return NegotiateChainFormat(chain);
}

bool NegotiateChainFormat(FilterChain* chain) {
    if (chain == nullptr) return false;
    Hold hold(DisplayLock());
    const FormatRequest& in = chain->input;
    // An input lacking format, channels or dims passes through unchanged; a chain that was active
    // has its held data cleared and goes idle.
    if (in.format == 0 || in.channels == 0 || in.dims == 0) {
        chain->output = in;
        if (chain->idle == 0) ClearDoneOfActive(chain);
        chain->idle = 1;
        return false;
    }
    FormatRequest current = in;
    bool changed = false;
    // Set once: each module sees them as the modules before it left them.
    FormatRequest request, produced;
    // Each instance that is not bypassed negotiates with the format produced by the bound
    // instances before it; one that fails is skipped, and the next sees the same format.
    for (FilterInstance* i = chain->first; i != nullptr; i = i->next) {
        if (i->bypass != 0) continue;
        i->error = 0;
        int32_t result = -1;
        if (!CallModule([&] { result = i->callbacks.negotiate(i, &current, &request, &produced); })) {
            FilterInstanceFault(i);
            continue;
        }
        // A negative answer rejects the format: the instance is failed and skipped, and current
        // passes on unchanged.
        if (result < 0) {
            i->error = 1;
            i->skip = 1;
            continue;
        }
        NormalizeFormatRequest(&produced);
        bool bound;
        // Answer 0: the module filled `request` with the format it wants, whose tag and extra are
        // taken from the current format before binding fails as a conversion. Any positive answer
        // binds the current format as it stands.
        if (result == 0) {
            request.tag = current.tag;
            request.extra = current.extra;
            NormalizeFormatRequest(&request);
            bound = BindFormat(i, request, true, produced);
        } else {
            bound = BindFormat(i, current, false, produced);
        }
        // Example: with instances A and B, where A answers 1 and B answers -1, A binds and its
        // output becomes the chain's output, so the chain is active. If neither binds, the output
        // is the input and the chain goes idle.
        if (bound) {
            changed = true;
            current = i->output;
        }
    }
    chain->output = current;
    if (!changed && chain->idle == 0) ClearDoneOfActive(chain);
    chain->idle = changed ? 0 : 1;
    return changed;
}

bool ChainRenegotiate(FilterChain* chain) {
    if (chain == nullptr) return false;
    Hold hold(DisplayLock());
    // The output from before negotiation is kept to decide whether consumers must be offered the
    // new one.
    const FormatRequest before = chain->output;
    const bool active = NegotiateChainFormat(chain);
    ProcessingComponent* host = chain->Host();
    if (host == nullptr) return active;
    // The host processes through the chain only while some instance is bound; otherwise it passes
    // data through.
    host->process = active ? &ProcessingComponent::ChainProcess : &ProcessingComponent::PassThroughProcess;
    // Consumers are offered only a non-empty output that FormatsDiffer finds changed, and each
    // gets a copy of it.
    if (!FormatIsEmpty(chain->output) && FormatsDiffer(before, chain->output)) {
        FormatRequest offered = chain->output;  // the consumers may rewrite their copy
        ComponentForwardToLinks(host, &offered);
    }
    return active;
}

// ---- Instances in the chain ----------------------------------------------------------------------

int32_t filterAdd(FilterChain* chain, const FilterModuleDescriptor* d, FilterInstance** out) {
    // Checks run before allocating: a null chain, descriptor or create hook is a bad descriptor,
    // and a descriptor without kFilterModuleFlag is of an unknown type.
    if (chain == nullptr || d == nullptr || d->create == nullptr) return kFilterBadDescriptor;
    if ((d->flags & kFilterModuleFlag) == 0) {
        LogPrintf("%s", "$filterAdd: unkn. type...");
        return kFilterUnknownType;
    }
    // The nothrow new turns an allocation failure into a return code rather than an exception.
    auto* instance = gFailInstanceAllocation.load() ? nullptr : new (std::nothrow) FilterInstance;
    if (instance == nullptr) return kFilterNoMemory;
    int32_t code = 0;
    bool created = false;
    // Several cases each reach the failure path below with their own code: create throwing, create
    // refusing, a missing negotiate callback, or a state size above kFilterMaxStateBytes.
    if (!CallModule([&] { created = d->create(&instance->callbacks, d); })) {
        LogPrintf("%s", "$module: exeption...");
        code = kFilterModuleThrew;
    } else if (!created || instance->callbacks.negotiate == nullptr) {
        code = kFilterCreateRefused;
    } else if (instance->callbacks.state != nullptr || instance->callbacks.stateBytes != 0) {
        if (instance->callbacks.stateBytes > kFilterMaxStateBytes) code = kFilterBadDescriptor;
        else instance->state = instance->callbacks.state;
    }
    if (code != 0) {
        // No descriptor yet: the module's close is not called, a state it left is
        // reported as a leak by the destructor.
        delete instance;
        if (d->title != nullptr) LogPrintf("%s", d->title);
        return code;
    }
    // Without a process callback the instance can negotiate but is never run.
    if (instance->callbacks.process == nullptr) instance->skip = 1;
    instance->descriptor = d;
    instance->host = chain->Host();
    instance->chain = chain;

    Hold hold(DisplayLock());
    // Placement follows current. With no current, the instance is appended. With keepLast set and
    // a current that stays last, it goes just before current; otherwise it goes right after
    // current. For example, A B with current A gives A X B, and the next add gives A X Y B.
    FilterInstance* at = chain->current;
    if (at == nullptr) {
        LinkBefore(chain, instance, nullptr);
    } else if (chain->keepLast != 0 && at->descriptor != nullptr && (at->descriptor->flags & kFilterStaysLast) != 0) {
        LinkBefore(chain, instance, at);
    } else {
        LinkBefore(chain, instance, at->next);
    }
    chain->current = instance;
    if (out != nullptr) *out = instance;
    return 0;
}

void FilterChainFailInstanceAllocationForTest(bool on) { gFailInstanceAllocation.store(on); }

void localInsert(FilterChain* chain, FilterModulePackage* package) {
    if (chain == nullptr || package == nullptr) return;
    // The package's global init runs once. A failed init leaves initialised clear, so the next
    // insert tries again, and nothing is added this time.
    if (package->initialised == 0) {
        if (ModuleGlobalInit(&package->descriptor) != 0) {
            LogPrintf("$localInsert: %s: err global", TextOrEmpty(package->descriptor.title));
            return;
        }
        package->initialised = 1;
    }
    filterAdd(chain, &package->descriptor, nullptr);
}

bool FilterChainInit(FilterChain* chain) {
    if (chain == nullptr) return false;
    // Names the chain and starts it with the built-in affine module; it returns true for any
    // non-null chain, whether that insert worked or not.
    chain->name = "MultiFilter";
    chain->handler = &ChainHandler;
    localInsert(chain, &AffineModulePackage());
    return true;
}

FilterInstance* InsertModuleFilter(FilterChain* chain, FilterModuleRecord* record, bool notify) {
    if (chain == nullptr || record == nullptr) return nullptr;
    // A record with no descriptor is loaded first. The AddRef taken here passes to the instance,
    // whose destructor releases it, and it is given back at once when filterAdd fails.
    if (record->descriptor == nullptr && ModuleLoad(record, nullptr, kModuleLoad) != 1) return nullptr;
    record->AddRef();
    Hold hold(DisplayLock());
    FilterInstance* instance = nullptr;
    if (filterAdd(chain, record->descriptor, &instance) != 0) {
        record->Release();
        return nullptr;
    }
    instance->record = record;
    ChainRenegotiate(chain);
    ProcessingComponent* host = chain->Host();
    // The host is notified only when the new instance runs after negotiation.
    if (notify && host != nullptr && host->owner != nullptr && instance->skip == 0)
        ChainNotifyHost(chain, instance, true);
    return instance;
}

void ChainClearDone(FilterInstance* instance) {
    // Clears held data from `instance` to the chain's end: instances after a change read again,
    // while those before keep theirs.
    for (FilterInstance* i = instance; i != nullptr; i = i->next)
        if (i->skip == 0) i->block.pending = 0;
}

void ChainNotifyHost(FilterChain* chain, FilterInstance* from, bool flag) {
    if (chain == nullptr) return;
    Hold hold(DisplayLock());
    // Invalidation runs in order: stale held data first, then downstream components, the host
    // itself, the windows, and the services' delivered-changed hook.
    if (from != nullptr) ChainClearDone(from);
    ProcessingComponent* host = chain->Host();
    if (host == nullptr) return;
    if (host->firstLink != nullptr) ComponentNotifyDownstream(host);
    ComponentInvalidate(host, 12, flag);
    RefreshAllWindowsWhenUp();
    if (auto changed = TheProcessingServices().deliveredChanged) changed(host);
}

bool ChainRemoveInstance(FilterChain* chain, FilterInstance* instance) {
    if (chain == nullptr || instance == nullptr) return false;
    Hold hold(DisplayLock());
    // An instance of another chain, or one already removed, is refused.
    if (instance->list != chain) return false;
    const bool wasActive = instance->skip == 0;
    Unlink(chain, instance);
    delete instance;
    ChainRenegotiate(chain);
    ProcessingComponent* host = chain->Host();
    // Held data is cleared from chain->current to the end; after removing the current instance,
    // that is its neighbour.
    if (wasActive && host != nullptr && host->owner != nullptr) ChainNotifyHost(chain, chain->current, true);
    return true;
}

void ChainRemoveAll(FilterChain* chain) {
    if (chain == nullptr) return;
    Hold hold(DisplayLock());
    // Idleness is read before deleting: only a chain that was active notifies, and with no
    // instances left there is no held data to clear.
    const bool wasIdle = chain->idle != 0;
    ChainDeleteAll(chain);
    ChainRenegotiate(chain);
    ProcessingComponent* host = chain->Host();
    if (!wasIdle && host != nullptr && host->owner != nullptr) ChainNotifyHost(chain, nullptr, true);
}

void ChainDeleteAll(FilterChain* chain) {
    if (chain == nullptr) return;
    Hold hold(DisplayLock());
    while (FilterInstance* i = chain->first) {
        Unlink(chain, i);
        delete i;
    }
    chain->current = nullptr;
    chain->count = 0;
}

// Swaps the instance with its neighbour: in A B C, moving C up links it before B (A C B), and
// moving A down links it before C (B A C). The move fails at either end.
bool ChainMoveInstance(FilterChain* chain, FilterInstance* instance, bool up) {
    if (chain == nullptr || instance == nullptr) return false;
    Hold hold(DisplayLock());
    if (instance->list != chain) return false;
    FilterInstance* other = up ? instance->previous : instance->next;
    if (other == nullptr) return false;
    FilterInstance* current = chain->current;
    Unlink(chain, instance);
    LinkBefore(chain, instance, up ? other : other->next);
    // Relinking goes through Unlink, which may move current; restoring it keeps adds going where
    // they went before the move.
    chain->current = current;
    // A bypassed instance takes no part in negotiation, so moving it changes no format.
    if (instance->bypass == 0) ChainRenegotiate(chain);
    // The earlier of the two now decides from where the held data is stale.
    FilterInstance* from = up ? instance : other;
    ProcessingComponent* host = chain->Host();
    if (from->skip == 0 && host != nullptr && host->owner != nullptr) ChainNotifyHost(chain, from, true);
    return true;
}

bool ChainSetInstanceOff(FilterChain* chain, FilterInstance* instance, bool off) {
    if (chain == nullptr || instance == nullptr) return false;
    Hold hold(DisplayLock());
    if (instance->list != chain) return false;
    const uint8_t wasSkipped = instance->skip;
    instance->off = off ? 1 : 0;
    instance->skip = FilterInstanceRuns(instance) ? 0 : 1;
    ProcessingComponent* host = chain->Host();
    // Either way the frames below change: switching off shows the unfiltered data.
    if (instance->skip != wasSkipped && host != nullptr && host->owner != nullptr)
        ChainNotifyHost(chain, instance->skip == 0 ? instance : instance->next, true);
    return true;
}

// ---- Pulls and queries -------------------------------------------------------------------------

bool ProcessChainBlock(PullResult* own, const PullRequest* request) {
    FilterInstance* instance = FilterInstanceOf(own);
    if (instance == nullptr || instance->chain == nullptr) return false;
    FilterChain* chain = instance->chain;
    FilterBlock* b = &instance->block;
    ReadWindow& w = b->window;
    // The window is first shrunk to the block budget, then clipped to the frame reported by the
    // stage before.
    BlockFitBudget(&w, kChainBlockBudget);

    // The block never reaches past the frame the stage before delivers, read again or not:
    // a filter that widens its request at the frame's edge (the convolver's margin) gets the
    // edge and repeats it, rather than what a stage would put beyond its frame.
    if (FrameDataRecord* d = ChainFirstCall(b, w.frame, w.section)) {
        if (w.x + w.width > d->width) w.width = CountToInt32(d->width - w.x);
        if (w.y + w.height > d->height) w.height = CountToInt32(d->height - w.y);
    }
    const bool fresh = request != nullptr && request->readAgain != 0;
    // Held data is served when no re-read is asked, it is pending for the same frame and section,
    // and its box covers the window.
    if (!fresh && b->pending != 0 && PairMatches(*b) && HeldBoxCovers(b->image, w)) return true;

    // The nearest earlier running instance with a process callback fills this block from its own.
    // An answer of -1 ends the pull as failed; other failures or an empty result try the instance
    // before it, and a throw bypasses the instance.
    for (FilterInstance* p = instance->previous; p != nullptr; p = p->previous) {
        if (p->skip != 0 || p->callbacks.process == nullptr) continue;
        p->block.window.frame = w.frame;
        p->block.window.section = w.section;
        int32_t result = -8;
        if (!CallModule([&] { result = p->callbacks.process(&p->block, b, request); })) {
            FilterInstanceFault(p);
            continue;
        }
        if (result >= 0 && b->image.data != nullptr) {
            CachePair(b);
            return true;
        }
        if (result == -1) return false;
    }

    // No earlier instance gave data, so ComponentPull gets a writable copy of the request, or a
    // default one when none came. A code of 2 or more with data counts as success and is
    // remembered as the last result.
    PullRequest upstreamRequest = request != nullptr ? *request : PullRequest{};
    const int32_t code = ComponentPull(chain, b, &upstreamRequest);
    if (code >= 2 && b->image.data != nullptr) {
        chain->lastResult = b;
        CachePair(b);
        return true;
    }
    chain->lastResult = nullptr;
    return false;
}

void* ChainFirstQuery(PullResult* own) {
    FilterInstance* instance = FilterInstanceOf(own);
    if (instance == nullptr) return nullptr;
    // The nearest earlier running instance with a frame query answers, or else the host's upstream
    // does. A throwing instance is bypassed and the search goes on to earlier ones, but a
    // non-throwing answer is returned even when null.
    for (FilterInstance* p = instance->previous; p != nullptr; p = p->previous) {
        if (p->skip != 0 || p->callbacks.frameQuery == nullptr) continue;
        void* answer = nullptr;
        if (CallModule([&] { answer = p->callbacks.frameQuery(p); })) return answer;
        FilterInstanceFault(p);
    }
    return instance->host != nullptr ? instance->host->UpstreamFrameDescription() : nullptr;
}

FrameDataRecord* ChainFirstCall(PullResult* own, int32_t frame, int32_t section) {
    FilterInstance* instance = FilterInstanceOf(own);
    if (instance == nullptr) return nullptr;
    // Works as ChainFirstQuery does, but for a frame and section's data.
    for (FilterInstance* p = instance->previous; p != nullptr; p = p->previous) {
        if (p->skip != 0 || p->callbacks.frameData == nullptr) continue;
        FrameDataRecord* answer = nullptr;
        if (CallModule([&] { answer = p->callbacks.frameData(p, frame, section); })) return answer;
        FilterInstanceFault(p);
    }
    return instance->host != nullptr ? instance->host->UpstreamFrameData(frame, section) : nullptr;
}

bool ChainBroadcast(FilterChain* chain, void* event) {
    if (chain == nullptr) return false;
    Hold hold(DisplayLock());
    if (chain->idle != 0) return false;
    bool handled = false;
    // Events go from the last instance to the first, and every running instance with an event hook
    // sees the event even after another has handled it; an idle chain passes nothing.
    for (FilterInstance* i = chain->last; i != nullptr; i = i->previous) {
        if (i->skip != 0 || i->callbacks.event == nullptr) continue;
        bool answer = false;
        if (!CallModule([&] { answer = i->callbacks.event(i, event); })) {
            FilterInstanceFault(i);
            continue;
        }
        handled = handled || answer;
    }
    return handled;
}

}  // namespace orva
