/*
 * Implements the component model's runtime: registries of live project items and components,
 * reference counting and teardown, the consumer links between stages, the downstream walks and
 * message delivery. Items and components enter a mutex-guarded set when constructed and leave it
 * when destroyed, so the liveness checks and ItemMark can test a pointer before it is used. A
 * consumer link joins its upstream's doubly linked list through ConsumerAttach, and ComponentPull
 * then runs that upstream's process function. Changes travel downward by recursive walks over each
 * firstLink list, through each link's owner. ComponentBase's destructor calls ComponentUnlinkAll
 * before it frees owned objects and notifies subscribers.
 */
#include "framework/component.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "common/aligned_memory.h"
#include "common/paths.h"
#include "framework/device_view.h"
#include "framework/port.h"

namespace orva {

namespace {

// Guards LiveSet; every read or write of the component registry below takes this lock.
std::mutex gLiveLock;
// A function-local static, so the set is built on first call and not at static initialisation.
std::unordered_set<const ComponentObject*>& LiveSet() {
    static std::unordered_set<const ComponentObject*> live;
    return live;
}

// A null component counts as having no downstream links, which ends each walk below.
bool HasLinks(const ComponentBase* c) { return c != nullptr && c->firstLink != nullptr; }

// A device takes part only while it exists and its frozen word is 0.
bool DeviceUsable(const DeviceViewBase* device) { return device != nullptr && device->frozen == 0; }

}  // namespace

// ---- Hosts -------------------------------------------------------------------------

namespace {

// A separate lock and set for project items, so item checks never wait on the component registry.
std::mutex& LiveItemsLock() {
    static std::mutex lock;
    return lock;
}
std::unordered_set<const ProjectItemBase*>& LiveItems() {
    static std::unordered_set<const ProjectItemBase*> items;
    return items;
}

// Starts at 1 and uses an atomic increment, so each item gets a distinct serial and 0 is never
// issued.
uint64_t NextItemSerial() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1);
}

}  // namespace

// The serial is fixed in the initialiser list before the item becomes visible in the registry.
ProjectItemBase::ProjectItemBase() : serial(NextItemSerial()) {
    std::lock_guard<std::mutex> hold(LiveItemsLock());
    LiveItems().insert(this);
}

// Once erased, ProjectItemIsLive, MarkItem and ItemStands all treat the address as gone.
ProjectItemBase::~ProjectItemBase() {
    std::lock_guard<std::mutex> hold(LiveItemsLock());
    LiveItems().erase(this);
}

bool ProjectItemIsLive(const ProjectItemBase* item) {
    if (item == nullptr) return false;
    std::lock_guard<std::mutex> hold(LiveItemsLock());
    return LiveItems().count(item) != 0;
}

// The liveness test and the serial read share one lock hold, so the serial belongs to the item
// that was live at that moment; a null or gone item gives an empty mark.
ItemMark MarkItem(const ProjectItemBase* item) {
    std::lock_guard<std::mutex> hold(LiveItemsLock());
    if (item == nullptr || LiveItems().count(item) == 0) return ItemMark{};
    return ItemMark{item, item->serial};
}

// Both tests are needed: a closed item's address may be reused by a new item, which is live but
// has a different serial, so the mark no longer stands.
bool ItemStands(const ItemMark& mark) {
    if (mark.item == nullptr) return false;
    std::lock_guard<std::mutex> hold(LiveItemsLock());
    return LiveItems().count(mark.item) != 0 && mark.item->serial == mark.serial;
}

// The owner may already be destroyed when its component is torn down; the liveness test keeps the
// slots from being written then.
void ClearItemWindowsOf(ProjectItemBase* item, const ComponentBase* component) {
    if (!ProjectItemIsLive(item)) return;
    // Each of the four slots is checked, not only the first match, since one component can fill
    // several.
    for (ComponentBase*& ref : item->currentWindows)
        if (ref == component) ref = nullptr;
    item->ForgetComponent(component);
}

// Default host with no component list: ListsComponent is false, so ComponentUnlinkAll and
// ComponentNotifyDownstreamFrom skip the ui entirely.
bool ComponentUi::ListsComponent(const ComponentBase*) const { return false; }
bool ComponentUi::AddComponent(ComponentBase* component) {
    if (component == nullptr) return false;
    component->ui = this;
    return true;
}
// The ui forgets the component before its back pointer is cleared, so ForgetComponent still sees
// component->ui set.
void ComponentUi::RemoveComponent(ComponentBase* component) {
    ForgetComponent(component);
    if (component != nullptr) component->ui = nullptr;
}
void ComponentUi::ForgetComponent(ComponentBase*) {}
std::vector<ComponentBase*> ComponentUi::Components() const { return {}; }
ComponentBase* ComponentUi::FindComponent(uint32_t, void*, uint32_t, uint32_t) { return nullptr; }
DisplayCellBase* ComponentUi::GetCellByNumber(ComponentBase*, uint32_t) { return nullptr; }
// The slot checks succeed by default, so a host without cells does not fail a caller.
bool ComponentUi::PlaceCellInSlot(ComponentBase*, DisplayCellBase*, uint32_t) { return true; }
DisplayCellBase* ComponentUi::CreateDisplayCell(ComponentBase*, void*, int) { return nullptr; }
bool ComponentUi::CellInSlot(ComponentBase*, DisplayCellBase*, uint32_t) { return true; }
PageWindow* ComponentUi::FindPageWindow(void*, PanelBuilder, uint32_t) { return nullptr; }
void ComponentUi::AttachPageContainer(ComponentBase*, void*, uint32_t) {}
void ComponentUi::QueuePageRegistration(ComponentBase*, void*, uint32_t) {}
void ComponentUi::SetPageOption(DisplayCellBase*, void*, int32_t) {}

// All service pointers start null; the upper layers fill them in, and every caller tests a pointer
// before calling it.
ComponentServices& TheComponentServices() {
    static ComponentServices services;
    return services;
}

// A missing uiUp callback counts as the user interface being down.
bool ComponentUiUp() {
    const ComponentServices& s = TheComponentServices();
    return s.uiUp != nullptr && s.uiUp();
}

void RefreshAllWindowsWhenUp() {
    const ComponentServices& s = TheComponentServices();
    if (ComponentUiUp() && s.refreshAllWindows != nullptr) s.refreshAllWindows();
}

// ---- Object ------------------------------------------------------------------------

int32_t ComponentProcessDefault(ComponentBase*, PullResult*, PullRequest*) { return 0; }

// A null request is ignored; frame, section and the remaining fields keep their values.
void BlockIteratorInit(ReadWindow* request, const BlockBox& box) {
    if (request == nullptr) return;
    request->x = box.x;
    request->y = box.y;
    request->width = box.width;
    request->height = box.height;
}

// Example with budget 1000: a 100 x 50 block (5000 values) has height not 1 and width 100 <= 500,
// so the height becomes 1000 / 100 = 10 and false is returned; 800 x 50 has width above 500, so it
// becomes 800 x 1; 2000 x 5 becomes 1000 x 1.
bool BlockFitBudget(ReadWindow* request, int64_t budget) {
    if (request == nullptr) return true;
    const int64_t w = request->width, h = request->height;
    if (w * h <= budget) return true;  // both factors are 32-bit: no overflow
    // Clamps a 64-bit result into int32 range before it is stored in the request's 32-bit fields.
    auto narrow = [](int64_t v) {
        return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v));
    };
    if (h != 1 && w <= budget / 2) {
        request->height = narrow(budget / w);  // w is not 0: w * h exceeds the budget
    } else {
        // Not even two rows fit: one row of at most the budget (the width is never
        // widened beyond the box, and the rows do not stay to multiply it).
        request->width = narrow(w < budget ? w : budget);
        request->height = 1;
    }
    return false;
}

// Zero-fills the whole block before the constructor runs, so fields without initialisers start at
// 0. Because this operator is noexcept, a null result makes the new-expression yield null without
// constructing anything.
void* ComponentObject::operator new(std::size_t size) noexcept {
    void* block = AlignedAlloc(size, 32);
    if (block != nullptr) std::memset(block, 0, size);
    return block;
}

// Pairs with the AlignedAlloc in operator new; the block must not be released with plain free.
void ComponentObject::operator delete(void* block) noexcept { AlignedFree(block); }

// Stays true until the very end of ComponentBase's destructor, where the component is erased from
// the set.
bool ComponentIsLive(const ComponentObject* component) {
    if (component == nullptr) return false;
    std::lock_guard<std::mutex> hold(gLiveLock);
    return LiveSet().count(component) != 0;
}

// The snapshot is copied under the lock, but a listed component can go away once the lock is
// released.
std::vector<ComponentObject*> LiveComponents() {
    std::lock_guard<std::mutex> hold(gLiveLock);
    std::vector<ComponentObject*> all;
    all.reserve(LiveSet().size());
    for (const ComponentObject* c : LiveSet()) all.push_back(const_cast<ComponentObject*>(c));
    return all;
}

// The component becomes visible to ComponentIsLive here with a reference count of 1.
ComponentBase::ComponentBase(ProjectItemBase* item) : owner(item) {
    std::lock_guard<std::mutex> hold(gLiveLock);
    LiveSet().insert(this);
}

ComponentBase::~ComponentBase() {
    // Unlinking comes first so walks and pulls stop reaching this component before its owned
    // objects are freed.
    ComponentUnlinkAll(this);
    delete auxiliary;
    auxiliary = nullptr;
    delete outputSettings;
    outputSettings = nullptr;
    // The list is detached before it is walked, so a callback cannot reach nodes that are being
    // freed.
    SubscriberNode* node = subscribers;
    subscribers = nullptr;
    while (node != nullptr) {
        SubscriberNode* next = node->next;
        // Each back reference is cleared before its callback runs; nodes are freed with free
        // because ComponentAddSubscriber allocates them with calloc.
        if (node->backReference != nullptr) *node->backReference = nullptr;
        if (node->callback != nullptr) node->callback(node->context);
        std::free(node);
        node = next;
    }
    std::lock_guard<std::mutex> hold(gLiveLock);
    LiveSet().erase(this);
}

// A relaxed increment is enough because the caller already holds a reference.
int32_t ComponentAddRef(ComponentBase* component) {
    return component->refCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

int32_t ComponentRelease(ComponentBase* component) {
    // acq_rel ordering makes writes from other holders visible before the last holder deletes the
    // component through its virtual destructor and the aligned operator delete.
    int32_t count = component->refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) {
        delete component;
        return 0;
    }
    return count;
}

int32_t ComponentBase::AddRef() { return ComponentAddRef(this); }
int32_t ComponentBase::Release() { return ComponentRelease(this); }

// There is no factory by default; the out-pointer is cleared so callers never read a stale value.
bool ComponentBase::CreateInstance(ComponentObject** out) {
    if (out != nullptr) *out = nullptr;
    return false;
}

// Scans `count` entries of `supported` with SameComponentId; a reference is added only when an
// out-pointer receives the object.
bool ComponentBase::AnswerInterface(const ComponentId* id, void** out, const ComponentId* const* supported,
                                    int count) {
    if (id == nullptr) return false;
    for (int i = 0; i < count; ++i) {
        if (SameComponentId(supported[i], id)) {
            if (out != nullptr) {
                AddRef();
                *out = static_cast<ComponentObject*>(this);
            }
            return true;
        }
    }
    return false;
}

bool ComponentBase::QueryInterface(const ComponentId* id, void** out) {
    // The class id comes first, followed by the two shared base ids.
    const ComponentId* supported[] = {GetClassId(), &kComponentBaseId, &kBaseId};
    return AnswerInterface(id, out, supported, 3);
}

// The playback flag is ignored; only the downstream refresh walk runs.
int32_t ComponentBase::Refresh(uint8_t) {
    ComponentRefreshDownstream(this);
    return 0;
}

bool ComponentBase::QueryProperties(const ComponentId*, PropertyComponent** out) {
    if (out != nullptr) *out = nullptr;
    return false;
}

ConsumerLink* ComponentBase::GetInputLink(int) { return nullptr; }
// The qualified name calls the free function, not this virtual method again.
void* ComponentBase::GetCurrentSourceRecord() { return orva::GetCurrentSourceRecord(this); }
bool ComponentBase::NegotiateInput(ConsumerLink*, FormatRequest*) { return false; }
bool ComponentBase::OnMessage(MessageRecord* m, uint32_t argument) { return ComponentOnSelect(this, m, argument); }
void ComponentBase::SendPageMessage(MessageRecord*, uint32_t) {}
bool ComponentBase::QueryPageMessage(MessageRecord*, uint32_t) { return false; }
ProjectItemBase* ComponentBase::ComponentGetOwner() { return owner; }

// Whatever the upstream answers is cached in keyA; a null answer stores 0, which reads as no
// cached value.
void* ComponentBase::QueryFrameDescription() {
    void* description = UpstreamFrameDescription();
    CacheFrameDescription(description);
    return description;
}

FrameDataRecord* ComponentBase::QueryFrameData(int32_t frame, int32_t section) {
    FrameDataRecord* data = UpstreamFrameData(frame, section);
    CacheFrameData(data);
    return data;
}

void* ComponentBase::UpstreamFrameDescription() {
    ComponentBase* up = ComponentUpstream(this);
    if (up == nullptr) return nullptr;
    if (void* cached = up->CachedFrameDescription()) return cached;
    return up->QueryFrameDescription();
}

// A negative frame or section acts as a wildcard. With cached frame 5, section 0: a request for
// (5, -1) returns the cache, while (6, 0) asks the upstream.
FrameDataRecord* ComponentBase::UpstreamFrameData(int32_t frame, int32_t section) {
    ComponentBase* up = ComponentUpstream(this);
    if (up == nullptr) return nullptr;
    FrameDataRecord* cached = up->CachedFrameData();
    if (cached != nullptr && (frame < 0 || frame == cached->frame) && (section < 0 || section == cached->section))
        return cached;
    return up->QueryFrameData(frame, section);
}

namespace {
// The state rule of messages: clears the pending-message word; false when `code`
// (below 128) repeats the component's state, else a code below 128 becomes the
// state. PageSendMessage records codes of 128 and above as well (`recordAll`).
bool TakeMessageState(ComponentBase* c, int32_t code, bool recordAll = false) {
    // The pending word is cleared even for a dropped repeat. Starting from state 1, code 1 is
    // dropped; code 300 is delivered but leaves the state at 1, unless recordAll is set, which
    // makes 300 the state. Codes of 128 and above are never dropped, since the repeat test applies
    // only below 128.
    c->message.code = 0;
    if (code < 128 && code == c->lastMessageCode) return false;
    if (code < 128 || recordAll) c->lastMessageCode = code;
    return true;
}
}  // namespace

// A dropped repeat answers true, as if the message had been handled.
bool ComponentBase::ComponentSendCode(int32_t code, uint32_t argument) {
    MessageRecord record(code);
    if (!TakeMessageState(this, code)) return true;
    return OnMessage(&record, argument);
}

// Only input link 0 counts as the upstream.
ComponentBase* ComponentUpstream(ComponentBase* component) {
    if (component == nullptr) return nullptr;
    ConsumerLink* link = component->GetInputLink(0);
    return link != nullptr ? link->upstream : nullptr;
}

void ComponentResetProcess(ComponentBase* component) {
    if (component != nullptr) component->process = &ComponentProcessDefault;
}

// New nodes go to the head of the list, so the destructor calls the newest subscriber first. The
// node comes from calloc because the destructor frees it with free.
SubscriberNode* ComponentAddSubscriber(ComponentBase* component, ComponentObject** backReference,
                                       void (*callback)(void*), void* context) {
    if (component == nullptr) return nullptr;
    auto* node = static_cast<SubscriberNode*>(std::calloc(1, sizeof(SubscriberNode)));
    if (node == nullptr) return nullptr;
    node->backReference = backReference;
    node->callback = callback;
    node->context = context;
    node->next = component->subscribers;
    component->subscribers = node;
    return node;
}

// A header holding the next pointer sits ahead of the data, and the caller gets the address 16
// bytes into the block. Blocks are appended at the tail and freed only by ComponentUnlinkAll,
// never by the caller. An overflowing size returns null.
void* ComponentAllocBlock(ComponentBase* component, size_t bytes) {
    if (component == nullptr) return nullptr;
    size_t total = 0;
    if (__builtin_add_overflow(bytes, sizeof(ComponentBase::OwnedBlock) + 8, &total)) return nullptr;
    auto* block = static_cast<ComponentBase::OwnedBlock*>(std::calloc(1, total));
    if (block == nullptr) return nullptr;
    if (component->lastBlock != nullptr) component->lastBlock->next = block;
    else component->firstBlock = block;
    component->lastBlock = block;
    return reinterpret_cast<uint8_t*>(block) + 16;
}

// ---- Links -------------------------------------------------------------------------

ConsumerLink::~ConsumerLink() { ConsumerBaseDestroy(this); }
// Each virtual forwards to the matching free function, so subclasses can override them while
// sharing the default logic.
bool ConsumerLink::Attach(ComponentBase* up) { return ConsumerAttach(this, up); }
bool ConsumerLink::Renegotiate() { return ConsumerRenegotiate(this); }
void ConsumerLink::Detach() { ConsumerDetach(this); }
// Only the link's own fields are cleared; whichever list it was in keeps pointing at it.
void ConsumerLink::LinkForget() {
    upstream = nullptr;
    next = nullptr;
    previous = nullptr;
}

namespace {
// A fresh default request is built on each call, and the upstream fills it with its format.
bool Negotiate(ConsumerLink* link, ComponentBase* upstream) {
    FormatRequest request;  // {0, 0, 1, 1, 0, 0}
    return upstream->NegotiateInput(link, &request);
}
}  // namespace

// A link that is already bound is refused. The link is appended before `upstream` is set because
// ComponentAppendLink returns early when the link already names this component.
bool ConsumerAttach(ConsumerLink* link, ComponentBase* upstream) {
    if (link == nullptr || upstream == nullptr || link->upstream != nullptr) return false;
    if (!Negotiate(link, upstream)) return false;
    ComponentAppendLink(upstream, link);
    link->upstream = upstream;
    return true;
}

// The link is not in the upstream's list, so downstream walks never reach it, but ComponentPull
// still works through it.
bool ConsumerBind(ConsumerLink* link, ComponentBase* upstream) {
    if (link == nullptr || upstream == nullptr || link->upstream != nullptr) return false;
    if (!Negotiate(link, upstream)) return false;
    link->upstream = upstream;
    return true;
}

// Needs both a bound upstream and an owning consumer.
bool ConsumerRenegotiate(ConsumerLink* link) {
    if (link == nullptr || link->upstream == nullptr || link->owner == nullptr) return false;
    return Negotiate(link, link->upstream);
}

// The link leaves the upstream's list before its upstream is cleared; for a link bound by
// ConsumerBind, ComponentRemoveLink does nothing unless the link is the list head.
void ConsumerDetach(ConsumerLink* link) {
    if (link == nullptr) return;
    if (link->upstream != nullptr) ComponentRemoveLink(link->upstream, link);
    link->upstream = nullptr;
}

// Clears only `upstream`; next and previous stay as they are.
void ClearWord4(ConsumerLink* link) {
    if (link != nullptr) link->upstream = nullptr;
}

// The destructor's path: the same steps as ConsumerDetach, without a virtual call during
// destruction.
void ConsumerBaseDestroy(ConsumerLink* link) {
    if (link == nullptr) return;
    if (link->upstream != nullptr) ComponentRemoveLink(link->upstream, link);
    link->upstream = nullptr;
}

void ComponentAppendLink(ComponentBase* component, ConsumerLink* link) {
    // Returns early when the link already names this component as upstream, which keeps it from
    // being appended twice.
    if (component == nullptr || link == nullptr || link->upstream == component) return;
    link->next = nullptr;
    link->previous = component->lastLink;
    if (component->lastLink != nullptr) component->lastLink->next = link;
    else component->firstLink = link;
    component->lastLink = link;
}

void ComponentRemoveLink(ComponentBase* component, ConsumerLink* link) {
    if (component == nullptr || link == nullptr || component->firstLink == nullptr) return;
    // A link that is not the head and has no neighbours is not in this list, so the head and tail
    // are left alone.
    if (component->firstLink != link && link->previous == nullptr && link->next == nullptr) return;
    if (link->previous != nullptr) link->previous->next = link->next;
    else component->firstLink = link->next;
    if (link->next != nullptr) link->next->previous = link->previous;
    else component->lastLink = link->previous;
    link->next = nullptr;
    link->previous = nullptr;
}

// A null result returns 0 without touching anything. Codes of 2 and above pass through unchanged;
// otherwise a set pending byte is consumed and reported as 1, even if it was already set before
// this call or there is no upstream.
int32_t ComponentPull(ConsumerLink* link, PullResult* result, PullRequest* request) {
    if (result == nullptr) return 0;
    result->status = 0;
    ComponentBase* up = link != nullptr ? link->upstream : nullptr;
    int32_t code = 0;
    if (up != nullptr && up->process != nullptr) code = up->process(up, result, request);
    if (code >= 2) return code;
    if (result->pending != 0) {
        result->pending = 0;
        return 1;
    }
    return 0;
}

// ---- Walks -------------------------------------------------------------------------

void ComponentNotifyDownstream(ComponentBase* c) {
    // Depth-first: each consumer hears of the change before the components below it do.
    if (!HasLinks(c)) return;
    for (ConsumerLink* link = c->firstLink; link != nullptr; link = link->next) {
        link->OnUpstreamChanged();
        if (HasLinks(link->owner)) ComponentNotifyDownstream(link->owner);
    }
}

// The device refresh runs after the whole subtree has been walked, so lower devices refresh before
// this one.
void ComponentRefreshDownstream(ComponentBase* c) {
    if (!HasLinks(c)) return;
    for (ConsumerLink* link = c->firstLink; link != nullptr; link = link->next) {
        link->OnUpstreamChanged();
        if (HasLinks(link->owner)) ComponentRefreshDownstream(link->owner);
    }
    if (DeviceUsable(c->portRecord)) c->portRecord->RefreshFromUpstream();
}

namespace {
// The walk descends only through components whose word matched, and a zero word never matches, so
// components that are already cleared end the walk.
void ClearKeyWalk(ComponentBase* c, uintptr_t key, bool second) {
    if (!HasLinks(c)) return;
    for (ConsumerLink* link = c->firstLink; link != nullptr; link = link->next) {
        ComponentBase* o = link->owner;
        if (o == nullptr) continue;
        std::atomic<uintptr_t>& k = second ? o->keyB : o->keyA;
        uintptr_t value = k.load();
        if (value != 0 && value == key) {
            k.store(0);
            ClearKeyWalk(o, key, second);
        }
    }
}
}  // namespace

void ComponentClearFlagDownstream(ComponentBase* c, uintptr_t key) { ClearKeyWalk(c, key, false); }
void ComponentClearSecondFlagDownstream(ComponentBase* c, uintptr_t key) { ClearKeyWalk(c, key, true); }

// A component with both words already 0 is not descended into; its subtree is taken as cleared.
void ComponentClearValidDownstream(ComponentBase* c) {
    if (!HasLinks(c)) return;
    for (ConsumerLink* link = c->firstLink; link != nullptr; link = link->next) {
        ComponentBase* o = link->owner;
        if (o == nullptr || (o->keyA.load() == 0 && o->keyB.load() == 0)) continue;
        o->keyA.store(0);
        o->keyB.store(0);
        ComponentClearValidDownstream(o);
    }
}

// This component's device is invalidated with code 3, then the walk moves down through every
// consumer that has links of its own.
void ComponentInvalidateLinks(ComponentBase* c, uint32_t key) {
    if (c == nullptr) return;
    if (DeviceUsable(c->portRecord)) c->portRecord->Invalidate(key, 3);
    for (ConsumerLink* link = c->firstLink; link != nullptr; link = link->next)
        if (HasLinks(link->owner)) ComponentInvalidateLinks(link->owner, key);
}

void ComponentInvalidate(ComponentBase* c, uint32_t key, bool clearOwn) {
    // A component without downstream links does nothing at all, even when clearOwn is set.
    if (!HasLinks(c)) return;
    if (clearOwn) {
        c->keyA.store(0);
        c->keyB.store(0);
        ComponentClearValidDownstream(c);
    }
    ComponentInvalidateLinks(c, key);
}

void ComponentNotifyDownstreamFrom(ComponentBase* c, const ComponentId* id, PropertyComponent* propertyObject) {
    // Acts only for ids of kind kCodeProp, and only for components the ui lists.
    if (c == nullptr || !IdHasKind(id, kCodeProp) || c->ui == nullptr || !c->ui->ListsComponent(c)) return;
    for (ComponentBase* other : c->ui->Components()) {
        if (other == c || !HasLinks(other)) continue;
        PropertyComponent* found = nullptr;
        if (other->QueryProperties(id, &found) && found == propertyObject) ComponentNotifyDownstream(other);
        // Each property object found is released, whether it matched or not.
        if (found != nullptr) found->Release();
    }
}

// Every downstream link renegotiates its format with this component.
void ComponentLinksSlot3(ComponentBase* c) {
    if (c == nullptr) return;
    for (ConsumerLink* link = c->firstLink; link != nullptr; link = link->next) link->Renegotiate();
}

void ComponentForwardToLinks(ComponentBase* c, FormatRequest* format) {
    if (c == nullptr) return;
    for (ConsumerLink* link = c->firstLink; link != nullptr; link = link->next) link->AcceptFormat(format);
}

namespace {
// Pre-order and depth-first, returning the first match. Frozen or excluded devices never match,
// but the walk still descends below their components.
template <typename Match>
DeviceViewBase* FindWalk(ComponentBase* c, const Match& match) {
    if (c == nullptr) return nullptr;
    DeviceViewBase* d = c->portRecord;
    if (d != nullptr && d->frozen == 0 && d->exclusion == 0 && match(d)) return d;
    for (ConsumerLink* link = c->firstLink; link != nullptr; link = link->next) {
        if (!HasLinks(link->owner)) continue;
        if (DeviceViewBase* found = FindWalk(link->owner, match)) return found;
    }
    return nullptr;
}
}  // namespace

DeviceViewBase* ComponentFindDownstream(ComponentBase* c, PortList* list) {
    return FindWalk(c, [list](DeviceViewBase* d) { return d->portList != nullptr && d->portList != list; });
}

DeviceViewBase* ComponentFindDownstreamActive(ComponentBase* c, PortList* list) {
    return FindWalk(c, [list](DeviceViewBase* d) {
        return d->portList == list && d->display != nullptr && d->display->port != d->port;
    });
}

void ComponentRefreshPlayableRanges(ComponentBase* c) {
    const ComponentServices& s = TheComponentServices();
    if (c == nullptr || s.playbackRange == nullptr) return;
    std::vector<PortList*> done;
    // The match always answers false, so the walk visits every device and collects each distinct
    // port list once.
    FindWalk(c, [&](DeviceViewBase* d) {
        if (d->portList != nullptr && std::find(done.begin(), done.end(), d->portList) == done.end())
            done.push_back(d->portList);
        return false;  // visit every device
    });
    for (PortList* list : done) {
        // showPlayedFrame is called only when recomputing the range moved the player's current
        // frame.
        const int32_t before = list->player.current.load();
        s.playbackRange(list, nullptr);
        if (list->player.current.load() != before && s.showPlayedFrame != nullptr) s.showPlayedFrame(list);
    }
}

// ---- Messages ----------------------------------------------------------------------

bool ComponentOnSelect(ComponentBase* c, MessageRecord* m, uint32_t) {
    // Select makes the component current in its page window and redraws only when it was not
    // already current or a rebuild was flagged, then clears that flag. Both deselect codes clear
    // the current component; any other code answers false.
    if (c == nullptr || m == nullptr) return false;
    const ComponentServices& s = TheComponentServices();
    if (m->code == kMsgSelect) {
        PageWindow* w = c->pageWindow;
        if (c->panelBuilder != nullptr && w != nullptr &&
            (w->current != c || (w->flags & kPageWindowRebuild) != 0)) {
            w->current = c;
            if (s.redrawComponentWindows) s.redrawComponentWindows(c);
            w->flags &= ~kPageWindowRebuild;
        }
        return true;
    }
    if (m->code == kMsgDeselect || m->code == kMsgDeselectOther) {
        PageWindow* w = c->pageWindow;
        if (w != nullptr && w->current != nullptr) {
            w->current = nullptr;
            if (s.redrawComponentWindows) s.redrawComponentWindows(c);
        }
        return true;
    }
    return false;
}

void PageSendMessage(ComponentBase* c, int32_t code, uint32_t argument) {
    if (c == nullptr || code == 0) return;
    // recordAll makes codes of 128 and above the state too. The code is written into the embedded
    // record after TakeMessageState cleared it.
    if (!TakeMessageState(c, code, true)) return;
    c->message.code = code;
    c->OnMessage(&c->message, argument);
    c->SendPageMessage(&c->message, argument);
}

void ComponentDeliverMessage(ComponentBase* receiver, MessageRecord* m, uint32_t argument) {
    if (receiver == nullptr || m == nullptr || m->code == 0) return;
    // A repeated state is dropped without any answer.
    if (!TakeMessageState(receiver, m->code)) return;
    receiver->OnMessage(m, argument);
    receiver->SendPageMessage(m, argument);
}

bool ComponentDeliverMessageQuery(ComponentBase* receiver, MessageRecord* m, uint32_t argument) {
    if (receiver == nullptr || m == nullptr || m->code == 0) return false;
    if (!TakeMessageState(receiver, m->code)) return true;
    if (receiver->OnMessage(m, argument)) return true;
    return receiver->QueryPageMessage(m, argument);
}

void PageSendRefresh(ComponentBase* c) {
    // The liveness test keeps a refresh from reaching a component that has already been destroyed.
    if (ComponentIsLive(c)) PageSendMessage(c, kMsgRefreshPages, 0);
}

// ---- Life --------------------------------------------------------------------------

void ComponentUnlinkAll(ComponentBase* c) {
    if (c == nullptr) return;
    // The default process makes later pulls through any remaining link produce nothing. Only keyA
    // is cleared here.
    c->process = &ComponentProcessDefault;
    c->keyA.store(0);
    if (c->pageWindow != nullptr && c->pageWindow->current == c) c->pageWindow->current = nullptr;
    if (c->owner != nullptr) {
        ClearItemWindowsOf(c->owner, c);
        c->owner = nullptr;
    }
    if (c->ui != nullptr && c->ui->ListsComponent(c)) c->ui->RemoveComponent(c);
    for (ConsumerLink* link = c->firstLink; link != nullptr;) {
        // The next pointer is read before LinkForget clears it; downstream links are left without
        // an upstream and the list itself is dropped.
        ConsumerLink* next = link->next;
        if (link->upstream != nullptr) link->LinkForget();
        link = next;
    }
    c->firstLink = nullptr;
    c->lastLink = nullptr;
    // Only the pointer is cleared; the device itself is not touched.
    c->portRecord = nullptr;
    for (ComponentBase::OwnedBlock* b = c->firstBlock; b != nullptr;) {
        ComponentBase::OwnedBlock* next = b->next;
        std::free(b);
        b = next;
    }
    c->firstBlock = nullptr;
    c->lastBlock = nullptr;
    c->state = 0;
    c->extraWords[0] = c->extraWords[1] = 0;
}

void ComponentReleaseAndUnlink(ComponentBase* c) {
    if (c == nullptr) return;
    // Unlinks only while references remain; at zero the destructor has already unlinked the
    // component and freed it, so c must not be used.
    if (c->Release() > 0) ComponentUnlinkAll(c);
}

void ComponentLeaveList(ComponentBase* c) {
    if (c == nullptr) return;
    // Clearing ui first means ComponentUnlinkAll skips RemoveComponent, since ForgetComponent has
    // already run.
    if (c->ui != nullptr) {
        c->ui->ForgetComponent(c);
        c->ui = nullptr;
    }
    ComponentReleaseAndUnlink(c);
}

void* GetCurrentSourceRecord(ComponentBase* c) {
    // Null unless the owner's source is loaded.
    if (c == nullptr || c->owner == nullptr || !c->owner->source.loaded) return nullptr;
    return c->owner->source.current;
}

bool GetSourceFileName(ComponentBase* c, char* buffer, const char* extension) {
    if (c == nullptr || buffer == nullptr || c->owner == nullptr) return false;
    const SourceHolder& s = c->owner->source;
    if (!s.loaded || s.closing) return false;
    // Without an extension, the name is copied with its terminator only when it is shorter than
    // kPathMax; otherwise PathReplaceExtension builds the result.
    if (extension == nullptr) {
        if (s.fileName.size() >= kPathMax) return false;
        std::memcpy(buffer, s.fileName.c_str(), s.fileName.size() + 1);
        return true;
    }
    return PathReplaceExtension(buffer, s.fileName.c_str(), extension);
}

}  // namespace orva
