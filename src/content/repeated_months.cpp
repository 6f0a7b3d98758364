/*
 * Build lays every group's heap out as one slice of a shared pool, found by counting members and
 * summing the counts; PopFirst and Move then restore heap order with SiftUp or SiftDown. Every
 * write goes through Put, so slot_ always tells where a position sits in its slice, which lets
 * Move find a record without searching.
 */
#include "content/repeated_months.h"

namespace veskdata {

void RepeatedMonths::Build(const std::vector<std::pair<uint32_t, uint32_t>>& members, uint32_t groups,
                           size_t tableSize) {
    std::vector<Group> g(groups, Group{0, 0});
    // Counts then running sums: group sizes 2 and 3 give starts 0 and 2.
    for (const auto& m : members) ++g[m.first].size;
    uint32_t start = 0;
    for (Group& group : g) {
        group.start = start;
        start += group.size;
    }
    std::vector<uint32_t> heap(members.size());
    std::vector<uint32_t> slot(tableSize);
    // Positions arrive in ascending order, and an ascending slice is a heap.
    std::vector<uint32_t> filled(groups, 0);
    for (const auto& m : members) {
        // i is the group's next free place, so members fill each slice in arrival order.
        const uint32_t i = filled[m.first]++;
        heap[g[m.first].start + i] = m.second;
        slot[m.second] = i;
    }
    groups_.swap(g);
    heap_.swap(heap);
    slot_.swap(slot);
}

void RepeatedMonths::PopFirst(uint32_t group) {
    Group& g = groups_[group];
    --g.size;
    if (g.size == 0) return;
    // Size is already one less, so this index is the old last entry, which moves to the top.
    Put(g, 0, heap_[g.start + g.size]);
    SiftDown(g, 0);
}

void RepeatedMonths::Move(uint32_t group, uint32_t from, uint32_t to) {
    const Group& g = groups_[group];
    const uint32_t i = slot_[from];
    // The new position is lower, so it can only rise.
    Put(g, i, to);
    SiftUp(g, i);
}

void RepeatedMonths::SiftUp(const Group& g, uint32_t i) {
    const uint32_t position = heap_[g.start + i];
    while (i > 0) {
        const uint32_t parent = (i - 1) / 2;
        const uint32_t above = heap_[g.start + parent];
        if (above <= position) break;
        Put(g, i, above);
        i = parent;
    }
    Put(g, i, position);
}

void RepeatedMonths::SiftDown(const Group& g, uint32_t i) {
    const uint32_t position = heap_[g.start + i];
    for (;;) {
        uint32_t child = 2 * i + 1;
        if (child >= g.size) break;
        // Takes the smaller child, keeping the smallest position on top.
        if (child + 1 < g.size && heap_[g.start + child + 1] < heap_[g.start + child]) ++child;
        const uint32_t below = heap_[g.start + child];
        if (position <= below) break;
        Put(g, i, below);
        i = child;
    }
    Put(g, i, position);
}

void RepeatedMonths::Clear() {
    // Swapping with empty vectors gives back their memory, which clear() would keep.
    std::vector<Group>().swap(groups_);
    std::vector<uint32_t>().swap(heap_);
    std::vector<uint32_t>().swap(slot_);
}

}  // namespace veskdata
