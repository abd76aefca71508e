/*
 * A doubly linked list of calloc'd nodes that hold untyped item pointers, under three holders:
 * head only, head and tail, and head and count. Unlinking and clearing free nodes only. Items are
 * released only through the destroy callbacks. A null item marks a free slot: ListFillFreeSlot
 * fills these, and ListIndexOf does not count them. The clear and destroy calls detach the chain
 * from its holder before walking it, so the holder is already empty while callbacks run.
 */
#include "common/list.h"

#include <cstdlib>

namespace orva {

namespace {

ListNode* NewNode(void* item) {
    // calloc leaves next and previous null. Nodes are released with std::free, so every node must
    // come from here.
    auto* node = static_cast<ListNode*>(std::calloc(1, sizeof(ListNode)));
    if (node != nullptr) node->item = item;
    return node;
}

// Walks the chain from `node`, calling the item function (when given) on
// every non-empty item and the node function (when given) on every node,
// and frees the nodes.
void FreeChain(ListNode* node, ListItemFunction onItem, ListNodeFunction onNode) {
    while (node != nullptr) {
        // next is read before the callbacks and the free, because the node is gone afterwards.
        ListNode* next = node->next;
        if (onItem != nullptr && node->item != nullptr) onItem(node->item);
        if (onNode != nullptr) onNode(node);
        std::free(node);
        node = next;
    }
}

// Unlinks and frees the first node holding the item, with the holder's own unlink.
template <class Holder>
bool RemoveFirstHolding(Holder* list, void* item) {
    if (list == nullptr) return false;
    // Overload resolution picks the ListUnlink for the holder type, so a ListHeadTail also gets
    // its tail moved. Only the first matching node is removed; later duplicates stay.
    ListNode* node = ListFindItem(list->head, item);
    if (node == nullptr) return false;
    ListUnlink(list, node);
    return true;
}

}  // namespace

ListNode* ListAppend(ListHead* list, void* item) {
    if (list == nullptr) return nullptr;
    ListNode* node = NewNode(item);
    if (node == nullptr) return nullptr;
    // The last node is found by walking from the head, so each append costs the list's length.
    ListNode* last = ListLast(list->head);
    if (last == nullptr) {
        list->head = node;
    } else {
        last->next = node;
        node->previous = last;
    }
    return node;
}

ListNode* ListPushBack(ListHeadTail* list, void* item) {
    if (list == nullptr) return nullptr;
    ListNode* node = NewNode(item);
    if (node == nullptr) return nullptr;
    // A holder whose tail was never set but that has a head is walked instead.
    ListNode* last = list->tail != nullptr ? list->tail : ListLast(list->head);
    if (last == nullptr) {
        list->head = node;
    } else {
        last->next = node;
        node->previous = last;
    }
    list->tail = node;
    return node;
}

ListNode* ListLast(ListNode* node) {
    if (node == nullptr) return nullptr;
    while (node->next != nullptr) node = node->next;
    return node;
}

ListNode* ListFindItem(ListNode* head, void* item) {
    for (ListNode* node = head; node != nullptr; node = node->next) {
        if (node->item == item) return node;
    }
    return nullptr;
}

// Returns the 1-based position of `node` counted from `first`. If `node` does not follow `first`,
// it returns the position of `first` counted from `node`. For A-B-C, both (A, C) and (C, A) give
// 3. It returns 0 when neither reaches the other.
uint32_t ListNodePosition(ListNode* first, ListNode* node) {
    if (first == nullptr || node == nullptr) return 0;
    uint32_t position = 1;
    for (ListNode* walk = first; walk != nullptr; walk = walk->next, ++position) {
        if (walk == node) return position;
    }
    position = 1;
    for (ListNode* walk = node; walk != nullptr; walk = walk->next, ++position) {
        if (walk == first) return position;
    }
    return 0;
}

// Counts only non-null items up to and including the match: in [a, null, b], b gives 2. When the
// item is absent, the result is the number of non-null items in the whole list.
uint32_t ListIndexOf(ListNode* head, void* item) {
    uint32_t count = 0;
    for (ListNode* node = head; node != nullptr; node = node->next) {
        if (node->item != nullptr) ++count;
        if (node->item == item) return count;
    }
    return count;
}

// Moves at most |*n| nodes and stops at either end. *n receives the signed number of steps taken:
// from the first of 3 nodes, n = 5 yields the last node with *n = 2.
ListNode* ListStep(ListNode* node, int32_t* n) {
    if (node == nullptr || n == nullptr) return node;
    int32_t wanted = *n, made = 0;
    if (wanted > 0) {
        while (made < wanted && node->next != nullptr) {
            node = node->next;
            ++made;
        }
    } else {
        while (made > wanted && node->previous != nullptr) {
            node = node->previous;
            --made;
        }
    }
    *n = made;
    return node;
}

// Fills the first null slot, then empties the next node's slot and hands its item back to the
// caller. For example, storing x into [a, null, b] gives [a, x, null] and returns b. With no free
// slot, the item is appended. *stored is false only for a null list or a failed allocation.
void* ListFillFreeSlot(ListHead* list, void* item, bool* stored) {
    if (stored != nullptr) *stored = false;
    if (list == nullptr) return nullptr;
    for (ListNode* node = list->head; node != nullptr; node = node->next) {
        if (node->item != nullptr) continue;
        node->item = item;
        if (stored != nullptr) *stored = true;
        if (node->next == nullptr) return nullptr;
        void* displaced = node->next->item;
        node->next->item = nullptr;
        return displaced;
    }
    ListNode* added = ListAppend(list, item);
    if (stored != nullptr) *stored = added != nullptr;
    return nullptr;
}

// A node with no previous that is not the head leaves the head unchanged. Only the node is freed.
void ListUnlink(ListHead* list, ListNode* node) {
    if (node == nullptr) return;
    if (node->previous != nullptr) {
        node->previous->next = node->next;
    } else if (list != nullptr && list->head == node) {
        list->head = node->next;
    }
    if (node->next != nullptr) node->next->previous = node->previous;
    std::free(node);
}

bool ListRemoveItem(ListHead* list, void* item) { return RemoveFirstHolding(list, item); }

void ListUnlink(ListHeadTail* list, ListNode* node) {
    if (node == nullptr) return;
    if (list != nullptr && list->tail == node) list->tail = node->previous;
    // The tail was already moved back above; this temporary head lets the head-only unlink fix the
    // head and free the node.
    ListHead head{list != nullptr ? list->head : nullptr};
    ListUnlink(&head, node);
    if (list != nullptr) list->head = head.head;
}

bool ListRemoveItem(ListHeadTail* list, void* item) { return RemoveFirstHolding(list, item); }

// The predicate sees every node, including null items. head and tail are repaired in place, and
// the return value is the number of nodes freed.
uint32_t ListRemoveIf(ListHeadTail* list, ListItemPredicate predicate, void* context) {
    if (list == nullptr || predicate == nullptr) return 0;
    uint32_t removed = 0;
    ListNode* node = list->head;
    while (node != nullptr) {
        ListNode* next = node->next;
        if (predicate(node->item, context)) {
            if (node->previous != nullptr) {
                node->previous->next = next;
            } else {
                list->head = next;
            }
            if (next != nullptr) {
                next->previous = node->previous;
            } else {
                list->tail = node->previous;
            }
            std::free(node);
            ++removed;
        }
        node = next;
    }
    return removed;
}

void ListClear(ListHeadCount* list) {
    ListDestroyItems(list, nullptr);
}

void ListClearHead(ListHead* list) {
    ListDestroyItemsHead(list, nullptr);
}

void ListClearHead(ListHeadTail* list) {
    if (list == nullptr) return;
    list->tail = nullptr;
    ListNode* chain = list->head;
    list->head = nullptr;
    FreeChain(chain, nullptr, nullptr);
}

void ListDestroyItems(ListHeadCount* list, ListItemFunction destroy) {
    if (list == nullptr) return;
    ListNode* chain = list->head;
    list->head = nullptr;
    list->count = 0;
    FreeChain(chain, destroy, nullptr);
}

void ListDestroyItemsHead(ListHead* list, ListItemFunction destroy) {
    if (list == nullptr) return;
    ListNode* chain = list->head;
    list->head = nullptr;
    FreeChain(chain, destroy, nullptr);
}

// FreeChain frees each node right after `destroy` returns, so `destroy` must not free the node
// itself.
void ListDestroyNodes(ListHeadCount* list, ListNodeFunction destroy) {
    if (list == nullptr) return;
    ListNode* chain = list->head;
    list->head = nullptr;
    list->count = 0;
    FreeChain(chain, nullptr, destroy);
}

}  // namespace orva
