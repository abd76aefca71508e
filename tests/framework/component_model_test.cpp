/*
 * Tests the component model by building small graphs of test stages on a stack-held item and
 * checking what the framework functions leave behind. The checks cover component-id identity,
 * reference counts, consumer links and format negotiation, pull codes, key walks down the graph,
 * page messages and selection, unlinking, source file names and item marks. Each test creates its
 * components with new and ends by releasing every one. Services are swapped only inside a test and
 * restored before it ends, so later tests see the originals.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <tuple>
#include <utility>

#include "component_test_doubles.h"
#include "framework/component.h"
#include "framework/component_id.h"

namespace orva {
namespace {

using testing::TestItem;
using testing::TestStage;

TEST(ComponentId, CatalogueAndComparison) {
    // Every loop below runs to 67, so it depends on this size holding.
    ASSERT_EQ(kComponentIdCatalogueSize, 67);
    // The bytes of a record read the codes in order.
    uint8_t bytes[4];
    // Copying the first four code bytes to a buffer reads them in memory order, which is the order
    // the characters are expected in.
    std::memcpy(bytes, &kComponentBaseId.code[0], 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "CELB");
    EXPECT_TRUE(kComponentIdCatalogue[0] == &kNullId && kComponentIdCatalogue[5] == &kMainAppId &&
                kComponentIdCatalogue[22] == &kInputId &&
                kComponentIdCatalogue[66] == &kPlugSingleFilterPropId);
    EXPECT_STREQ(kComponentIdCatalogue[29]->name, "Reduction");
    // Equal codes are one identity (44/45, 60/61, 62/63 and 35/65); others all differ.
    int equalPairs = 0;
    for (int i = 0; i < 67; ++i)
        for (int j = i + 1; j < 67; ++j)
            if (*kComponentIdCatalogue[i] == *kComponentIdCatalogue[j]) ++equalPairs;
    EXPECT_EQ(equalPairs, 5);  // the three pairs above, 35/65 and 33/67
    EXPECT_TRUE(kParams2DId == kParams2DSecondId && kPlugGeometryId == kGeometryModuleId);
    // The null id equals itself only; a display name does not take part.
    for (int i = 1; i < 67; ++i) EXPECT_FALSE(kNullId == *kComponentIdCatalogue[i]) << i;
    // Only the display name changes here, so comparison must go by the codes alone.
    ComponentId renamed = kReductionId;
    renamed.name = "Other";
    EXPECT_TRUE(renamed == kReductionId);
    EXPECT_TRUE(IdHasKind(&kInputPropId, kCodeProp) &&
                IdHasStage(&kDisplayCellId, FourCC("CELX"), FourCC("DRAW")));
}

TEST(Component, AllocationQueryAndReferenceCounts) {
    TestItem item;
    auto* c = new TestStage(&item, &kReductionId);
    // The test expects each new component to sit on a 32-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c) % 32, 0u);
    EXPECT_TRUE(ComponentIsLive(c));
    // An id built at run time with the same codes is answered, with a reference.
    ComponentId runtime{{FourCC("CELB"), 0, FourCC("PROC"), FourCC("REDU")}, nullptr};
    void* out = nullptr;
    EXPECT_TRUE(c->QueryInterface(&runtime, &out));
    EXPECT_EQ(out, static_cast<ComponentObject*>(c));
    // One reference comes from construction and one from the successful query that filled out.
    EXPECT_EQ(c->refCount.load(), 2);
    EXPECT_TRUE(c->QueryInterface(&kBaseId, nullptr));  // no out-pointer: no reference
    EXPECT_EQ(c->refCount.load(), 2);
    // A refused query must not add a reference, since the count checked afterwards still goes 3,
    // 2, 1, 0.
    EXPECT_FALSE(c->QueryInterface(&kNullId, &out));
    // The first step is AddRef, giving 3. Each Release after it returns the new count, so the
    // final 0 means the object is gone and c is used only to ask whether it lives.
    for (int expected : {3, 2, 1, 0})
        EXPECT_EQ(expected == 3 ? c->AddRef() : c->Release(), expected);
    EXPECT_FALSE(ComponentIsLive(c));
}

TEST(Component, AttachRefusalsAndListUpkeep) {
    TestItem item;
    auto* up = new TestStage(&item, &kInputId);
    auto* a = new TestStage(&item, &kTransformationId);
    auto* b = new TestStage(&item, &kReductionId);
    ASSERT_TRUE(ConsumerAttach(&a->input, up));
    // AcceptFormat stores what it was offered, so the format the upstream negotiated reaches the
    // link even before acceptance.
    EXPECT_EQ(a->input.offered.format, up->format);
    EXPECT_FALSE(ConsumerAttach(&a->input, up));  // already bound
    b->input.accept = false;
    EXPECT_FALSE(ConsumerAttach(&b->input, up));  // refused format
    EXPECT_TRUE(b->input.upstream == nullptr && up->firstLink == &a->input &&
                up->lastLink == &a->input);
    ComponentAppendLink(up, &a->input);  // its upstream already: unchanged
    EXPECT_EQ(a->input.next, nullptr);
    b->input.accept = true;
    ASSERT_TRUE(ConsumerAttach(&b->input, up));
    // Links are appended at the tail, so b comes after a and points back to it.
    EXPECT_TRUE(up->lastLink == &b->input && b->input.previous == &a->input);
    EXPECT_TRUE(ConsumerRenegotiate(&b->input));
    ConsumerDetach(&a->input);
    // Detaching the head moves firstLink on and clears the new head's back pointer.
    EXPECT_TRUE(up->firstLink == &b->input && b->input.previous == nullptr);
    // Destroying the upstream leaves its consumers unbound.
    up->Release();
    EXPECT_EQ(b->input.upstream, nullptr);
    for (auto* x : {a, b}) x->Release();
}

int32_t ReturnMinus5(ComponentBase*, PullResult*, PullRequest*) { return -5; }
int32_t Return7(ComponentBase*, PullResult*, PullRequest*) { return 7; }

TEST(Component, PullCodes) {
    TestItem item;
    auto* up = new TestStage(&item, &kInputId);
    auto* down = new TestStage(&item, &kReductionId);
    ASSERT_TRUE(ConsumerAttach(&down->input, up));
    PullResult result;
    PullRequest request;
    result.status = 9;
    // Returns the code together with pending, read after the call, so one check covers both.
    auto pull = [&] {
        int32_t code = ComponentPull(&down->input, &result, &request);
        return std::pair(code, int(result.pending));
    };
    EXPECT_EQ(ComponentPull(&down->input, &result, &request), 0);  // the default process function
    EXPECT_EQ(result.status, 0);
    up->process = &ReturnMinus5;
    result.pending = 1;
    // With pending set to 1, a negative process result (-5) is expected to come back as 1 with
    // pending cleared.
    EXPECT_EQ(pull(), std::pair(1, 0));
    EXPECT_EQ(pull().first, 0);
    up->process = &Return7;
    result.pending = 1;
    // A code of 7 is expected to pass through unchanged, with pending left at 1.
    EXPECT_EQ(pull(), std::pair(7, 1));
    ComponentResetProcess(up);
    // After the reset, the same pull is expected to return 1.
    EXPECT_EQ(pull().first, 1);
    down->Release();
    up->Release();
}

TEST(Component, KeyWalksStopAtDifferentKeys) {
    TestItem item;
    auto* a = new TestStage(&item, &kInputId);
    auto* b = new TestStage(&item, &kProcessingId);
    auto* c = new TestStage(&item, &kTransformationId);
    auto* d = new TestStage(&item, &kReductionId);
    ASSERT_TRUE(ConsumerAttach(&b->input, a));
    ASSERT_TRUE(ConsumerAttach(&c->input, b));
    ASSERT_TRUE(ConsumerAttach(&d->input, c));
    b->keyA = 7;
    c->keyA = 8;
    d->keyA = 7;
    // Chain a→b→c→d. b's key 7 matches and is cleared. c holds 8, so the walk stops there and d
    // keeps its 7.
    ComponentClearFlagDownstream(a, 7);
    // Below a differing key: untouched.
    EXPECT_EQ(std::tuple(b->keyA.load(), c->keyA.load(), d->keyA.load()), std::tuple(0u, 8u, 7u));
    b->keyB = 5;
    c->keyB = 5;
    // b and c both hold 5, so the walk clears both and reaches c.
    ComponentClearSecondFlagDownstream(a, 5);
    EXPECT_EQ(c->keyB.load(), 0u);
    d->keyB = 1;
    ComponentClearValidDownstream(a);  // b has no key left: the walk stops there
    EXPECT_EQ(c->keyA.load(), 8u);
    b->keyA = 1;
    // Invalidation is expected to clear keyA and keyB along the whole chain, including d's keyA of
    // 7, which the keyed walk above left alone.
    ComponentInvalidate(a, 3, true);
    EXPECT_EQ(std::tuple(c->keyA.load(), d->keyA.load(), d->keyB.load()), std::tuple(0u, 0u, 0u));
    ComponentNotifyDownstream(a);
    EXPECT_EQ(std::pair(int(b->input.changed), int(d->input.changed)), std::pair(1, 1));
    for (auto* x : {d, c, b, a}) x->Release();
}

TEST(Component, PageMessagesAndSelection) {
    TestItem item;
    auto* c = new TestStage(&item, &kReductionId);
    // The test expects a repeated 5 to be dropped, a repeated 200 to be kept, and code 0 not to be
    // delivered.
    for (int32_t code : {5, 5, 200, 200, 0}) PageSendMessage(c, code, 0);
    EXPECT_EQ(c->codes, (std::vector<int32_t>{5, 200, 200}));

    // The lambda below must convert to a plain function pointer, so it cannot capture and counts
    // through a static instead.
    static int redraws;
    redraws = 0;
    ComponentServices saved = TheComponentServices();
    TheComponentServices().redrawComponentWindows = [](ComponentBase*) { ++redraws; };
    PageWindow pages;
    // Selecting is expected to clear this rebuild flag and make c the current component.
    pages.flags = kPageWindowRebuild;
    c->pageWindow = &pages;
    c->panelBuilder = [](PageWindow*, void*, int32_t) { return 0; };
    auto select = [c](int32_t code) {
        MessageRecord m;
        m.code = code;
        return ComponentOnSelect(c, &m, 0);
    };
    EXPECT_TRUE(select(kMsgSelect));
    EXPECT_TRUE(pages.current == c && pages.flags == 0u);
    EXPECT_TRUE(select(kMsgSelect));  // already current: nothing redrawn
    EXPECT_EQ(redraws, 1);
    EXPECT_TRUE(select(kMsgDeselect) && pages.current == nullptr);
    // A code other than select or deselect is not handled.
    EXPECT_FALSE(select(17));
    TheComponentServices() = saved;

    // Unlinking clears the item's references and the page window's current component.
    pages.current = c;
    // Slot 2 is set so that the unlink has an item reference to clear.
    item.currentWindows[2] = c;
    ComponentUnlinkAll(c);
    EXPECT_TRUE(pages.current == nullptr && item.currentWindows[2] == nullptr &&
                c->owner == nullptr);
    c->Release();
}

TEST(Component, ReleaseAndUnlinkKeepsHeldObjectsCut) {
    TestItem item;
    auto* up = new TestStage(&item, &kInputId);
    auto* down = new TestStage(&item, &kReductionId);
    ASSERT_TRUE(ConsumerAttach(&down->input, up));
    // The extra reference means the next call drops one holder and leaves the object alive.
    up->AddRef();
    void* block = ComponentAllocBlock(up, 100);
    ASSERT_NE(block, nullptr);
    ComponentBase* back = up;
    bool called = false;
    // back is the subscriber's pointer slot. The callback sets called only once the object is
    // destroyed.
    ComponentAddSubscriber(
        up, reinterpret_cast<ComponentObject**>(&back), [](void* flag) { *static_cast<bool*>(flag) = true; }, &called);
    // Links and allocated blocks go at once, but subscribers are told only at destruction.
    ComponentReleaseAndUnlink(up);  // one holder remains: cut out of the graph
    EXPECT_TRUE(up->firstLink == nullptr && down->input.upstream == nullptr &&
                up->firstBlock == nullptr);
    EXPECT_FALSE(called);
    up->Release();
    EXPECT_TRUE(called && back == nullptr);
    down->Release();
}

TEST(Component, SourceFileName) {
    TestItem item;
    auto* c = new TestStage(&item, &kInputId);
    char buffer[4096];
    // With no source loaded, both lookups fail.
    EXPECT_FALSE(GetSourceFileName(c, buffer, nullptr));
    EXPECT_EQ(GetCurrentSourceRecord(c), nullptr);
    int record = 0;
    item.source.loaded = true;
    item.source.current = &record;
    item.source.fileName = "/data/a.fits";
    EXPECT_EQ(c->GetCurrentSourceRecord(), &record);
    ASSERT_TRUE(GetSourceFileName(c, buffer, nullptr));
    EXPECT_STREQ(buffer, "/data/a.fits");
    // The extension argument replaces the file's own, so "/data/a.fits" becomes "/data/a.fs".
    ASSERT_TRUE(GetSourceFileName(c, buffer, ".fs"));
    EXPECT_STREQ(buffer, "/data/a.fs");
    // A closing source is treated as unavailable even though it is still loaded.
    item.source.closing = true;
    EXPECT_FALSE(GetSourceFileName(c, buffer, nullptr));
    c->Release();
}

// A mark finds its item again while it lives, and not a new item that took its place.
TEST(Component, AMarkedItemIsFoundAgainOnlyWhileItLives) {
    EXPECT_FALSE(ItemStands(MarkItem(nullptr)));
    // Both items are built in this one buffer, so the second gets the first one's address.
    alignas(TestItem) unsigned char place[sizeof(TestItem)];
    auto* first = new (place) TestItem;
    const ItemMark mark = MarkItem(first);
    EXPECT_TRUE(ItemStands(mark));
    first->~TestItem();
    EXPECT_FALSE(ItemStands(mark));
    // A mark taken after destruction does not stand either.
    EXPECT_FALSE(ItemStands(MarkItem(first)));
    auto* second = new (place) TestItem;
    // An address check alone cannot tell the two items apart; the mark can.
    ASSERT_TRUE(ProjectItemIsLive(first));  // the same address, another item
    EXPECT_FALSE(ItemStands(mark));
    EXPECT_TRUE(ItemStands(MarkItem(second)));
    second->~TestItem();
}

}  // namespace
}  // namespace orva
