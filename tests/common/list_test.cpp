/*
 * Tests the list helpers whose nodes hold an untyped item pointer. Small integers stand in for
 * items through Item and Value, and Items walks a list from its head while checking every back
 * link. The tests cover plain, head-and-tail and counted heads: appending, lookup, positions,
 * removal, filling empty nodes, and the callbacks that destroy items or nodes. Each test builds
 * its own lists and clears them before it ends. The only shared state is g_destroyed, which the
 * destroy callbacks fill and the build helper empties before each case.
 */
#include "common/list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace orva {
namespace {

// The integer is stored as the pointer itself, so 0 gives a null item, which these tests treat as
// an empty node.
void* Item(uintptr_t value) { return reinterpret_cast<void*>(value); }
uintptr_t Value(const void* item) { return reinterpret_cast<uintptr_t>(item); }

// Items from head to tail, checking the back links on the way.
std::vector<uintptr_t> Items(ListNode* head) {
    // The head must have a null back link, and each later node must point back to the node visited
    // just before it; any mismatch fails the running test.
    std::vector<uintptr_t> items;
    ListNode* previous = nullptr;
    for (ListNode* node = head; node != nullptr; node = node->next) {
        EXPECT_EQ(node->previous, previous);
        items.push_back(Value(node->item));
        previous = node;
    }
    return items;
}

using V = std::vector<uintptr_t>;

TEST(List, AppendFindPositionAndUnlink) {
    ListHead list{nullptr};
    ListNode* a = ListAppend(&list, Item(10));
    ListNode* b = ListAppend(&list, Item(20));
    ListNode* c = ListAppend(&list, Item(30));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(list.head, a);
    EXPECT_EQ(Items(list.head), (V{10, 20, 30}));
    EXPECT_TRUE(ListLast(a) == c && ListLast(c) == c && ListLast(nullptr) == nullptr);
    EXPECT_TRUE(ListFindItem(list.head, Item(20)) == b &&
                ListFindItem(list.head, Item(99)) == nullptr);
    // (c, a): the first is counted from the node.
    EXPECT_EQ(std::vector<uint32_t>({ListNodePosition(a, a), ListNodePosition(a, c),
                                     ListNodePosition(c, a), ListNodePosition(b, c)}),
              std::vector<uint32_t>({1, 3, 3, 2}));

    // A node from a different list has position 0, and so does a null start node.
    ListHead other{nullptr};
    ListNode* lone = ListAppend(&other, Item(1));
    EXPECT_EQ(std::pair(ListNodePosition(a, lone), ListNodePosition(nullptr, a)),
              std::pair(0u, 0u));

    // Unlinking the head of a plain ListHead must move list.head to the next node, here b.
    ListUnlink(&list, a);  // the head moves on
    EXPECT_EQ(list.head, b);
    EXPECT_EQ(Items(list.head), (V{20, 30}));
    ListUnlink(&list, c);
    EXPECT_EQ(Items(list.head), (V{20}));
    ListClearHead(&list);
    EXPECT_EQ(list.head, nullptr);
    ListClearHead(&other);
}

TEST(List, IndexOfCountsNonEmptyNodes) {
    ListHead list{nullptr};
    for (uintptr_t v : {5, 0, 7, 9}) ListAppend(&list, Item(v));
    // Absent (42): all non-empty nodes.
    const std::pair<uintptr_t, uint32_t> cases[] = {{5, 1}, {7, 2}, {9, 3}, {42, 3}};
    // Only non-empty nodes are counted up to the match. For 7 the empty node is skipped, giving 2,
    // not 3. The absent 42 yields the count of all three non-empty nodes.
    for (auto [item, index] : cases) EXPECT_EQ(ListIndexOf(list.head, Item(item)), index) << item;
    EXPECT_EQ(ListIndexOf(nullptr, Item(42)), 0u);
    ListClearHead(&list);
}

TEST(List, RemoveItem) {
    ListHead list{nullptr};
    for (uintptr_t v : {1, 2, 2}) ListAppend(&list, Item(v));
    // Each step: the item, whether it was found (only its first node goes) and what is left.
    const struct {
        uintptr_t item;
        bool removed;
        V left;
    } steps[] = {{3, false, {1, 2, 2}}, {2, true, {1, 2}}, {1, true, {2}}, {2, true, {}},
                 {2, false, {}}};
    for (const auto& s : steps) {
        // Each step works on the list left by the step before, so the second node holding 2 goes
        // only at the fourth step.
        EXPECT_EQ(ListRemoveItem(&list, Item(s.item)), s.removed) << s.item;
        EXPECT_EQ(Items(list.head), s.left) << s.item;
    }
}

TEST(List, FillFreeSlot) {
    ListHead list{nullptr};
    bool stored = false;
    // No empty node: appended.
    EXPECT_EQ(ListFillFreeSlot(&list, Item(1), &stored), nullptr);
    EXPECT_TRUE(stored);
    // This empty node becomes the free slot that the next fill call uses.
    ListAppend(&list, nullptr);
    ListAppend(&list, Item(0x58));
    EXPECT_EQ(Items(list.head), (V{1, 0, 0x58}));
    // Second node empty, third holds X: the item goes into the second, X is
    // handed back and the third is emptied.
    EXPECT_EQ(Value(ListFillFreeSlot(&list, Item(2), &stored)), 0x58u);
    EXPECT_TRUE(stored);
    EXPECT_EQ(Items(list.head), (V{1, 2, 0}));
    // The empty node is the last one: filled, nothing handed back.
    EXPECT_EQ(ListFillFreeSlot(&list, Item(3)), nullptr);
    EXPECT_EQ(Items(list.head), (V{1, 2, 3}));
    // No empty node remains, so item 4 is appended at the tail and nothing is handed back.
    EXPECT_EQ(ListFillFreeSlot(&list, Item(4)), nullptr);
    EXPECT_EQ(Items(list.head), (V{1, 2, 3, 4}));
    ListClearHead(&list);
}

// Counts every call through the context, so the test can check that the predicate ran once per
// node.
bool IsOdd(void* item, void* context) {
    ++*static_cast<int*>(context);
    return (Value(item) & 1) != 0;
}

TEST(List, PushBackAndRemoveIfKeepHeadAndTail) {
    ListHeadTail list{nullptr, nullptr};
    for (uintptr_t v : {1, 2, 3, 4, 5, 7}) ASSERT_NE(ListPushBack(&list, Item(v)), nullptr);
    EXPECT_EQ(Items(list.head), (V{1, 2, 3, 4, 5, 7}));
    EXPECT_EQ(Value(list.tail->item), 7u);

    int calls = 0;
    // Of 1, 2, 3, 4, 5, 7 the odd items 1, 3, 5 and 7 are removed, which gives 4. The predicate
    // runs 6 times.
    EXPECT_EQ(ListRemoveIf(&list, IsOdd, &calls), 4u);
    EXPECT_EQ(calls, 6);
    EXPECT_EQ(Items(list.head), (V{2, 4}));
    EXPECT_EQ(std::pair(Value(list.tail->item), list.tail->next),
              std::pair(uintptr_t{4}, static_cast<ListNode*>(nullptr)));

    ListPushBack(&list, Item(9));
    EXPECT_EQ(Items(list.head), (V{2, 4, 9}));

    // Removing every node must null both head and tail, so the next push starts a list where head
    // equals tail.
    auto all = [](void*, void*) { return true; };
    EXPECT_EQ(ListRemoveIf(&list, all, nullptr), 3u);
    EXPECT_TRUE(list.head == nullptr && list.tail == nullptr);
    ASSERT_NE(ListPushBack(&list, Item(11)), nullptr);
    EXPECT_EQ(list.head, list.tail);
    ListRemoveIf(&list, all, nullptr);

    // Unlinking the last, the first and a middle node, and removing by item, keep both ends.
    for (uintptr_t v : {1, 2, 3, 4, 5}) ListPushBack(&list, Item(v));
    ListUnlink(&list, list.tail);
    EXPECT_EQ(std::pair(Items(list.head), Value(list.tail->item)), std::pair(V{1, 2, 3, 4}, uintptr_t{4}));
    ListUnlink(&list, list.head);
    // After the head 1 is dropped the list is 2, 3, 4, and head->next is the middle node 3.
    ListUnlink(&list, list.head->next);
    EXPECT_EQ(std::pair(Items(list.head), Value(list.tail->item)), std::pair(V{2, 4}, uintptr_t{4}));
    EXPECT_FALSE(ListRemoveItem(&list, Item(3)));
    EXPECT_TRUE(ListRemoveItem(&list, Item(4)));
    ListPushBack(&list, Item(6));
    EXPECT_EQ(std::pair(Items(list.head), Value(list.tail->item)), std::pair(V{2, 6}, uintptr_t{6}));
    ListClearHead(&list);
    EXPECT_TRUE(list.head == nullptr && list.tail == nullptr);
}

std::vector<uintptr_t> g_destroyed;
void RecordItem(void* item) { g_destroyed.push_back(Value(item)); }
// Adding 1000 tells node callbacks apart from item callbacks, so an empty node records 1000.
void RecordNode(ListNode* node) { g_destroyed.push_back(Value(node->item) + 1000); }

TEST(List, ClearsAndDestroys) {
    // A counted list of the given items (0 for an empty node); the destroyed list cleared.
    auto build = [](std::initializer_list<uintptr_t> items) {
        ListHead h{nullptr};
        for (uintptr_t v : items) ListAppend(&h, Item(v));
        g_destroyed.clear();
        // The count includes the zero items, so it matches the number of nodes appended.
        return ListHeadCount{h.head, static_cast<uint32_t>(items.size())};
    };
    auto emptied = [](const ListHeadCount& l) { return l.head == nullptr && l.count == 0u; };
    ListHeadCount counted = build({1, 0, 3});
    ListDestroyItems(&counted, RecordItem);  // empty nodes are skipped
    EXPECT_EQ(g_destroyed, (V{1, 3}));
    EXPECT_TRUE(emptied(counted));

    // Only the head pointer is kept, to exercise the variant that takes a plain ListHead.
    ListHead head{build({4, 0}).head};
    ListDestroyItemsHead(&head, RecordItem);
    EXPECT_EQ(g_destroyed, (V{4}));
    EXPECT_EQ(head.head, nullptr);

    counted = build({5, 0});
    ListDestroyNodes(&counted, RecordNode);  // every node, empty ones too
    EXPECT_EQ(g_destroyed, (V{1005, 1000}));
    EXPECT_TRUE(emptied(counted));

    counted = build({6});
    // No callback is given, yet both the head and the count must end up emptied.
    ListClear(&counted);
    EXPECT_TRUE(emptied(counted));
}

}  // namespace
}  // namespace orva
