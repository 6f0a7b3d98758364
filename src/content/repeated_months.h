// Months that a loaded file holds more than once. Lookups act on the first
// record of a month in table order, so each repeated month keeps its
// positions in a binary min-heap: the first is at the top, and taking it
// out or moving a record to a lower position costs O(log n) whatever the
// file holds. All heaps share one pool, sized once when the index is built;
// the interface never adds a repeat, so a heap only shrinks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace veskdata {

class RepeatedMonths {
public:
    // members: (group, position) pairs in ascending position order, every
    // group having at least two. tableSize bounds the positions. Throws
    // std::bad_alloc and then changes nothing.
    void Build(const std::vector<std::pair<uint32_t, uint32_t>>& members, uint32_t groups,
               size_t tableSize);

    uint32_t First(uint32_t group) const { return heap_[groups_[group].start]; }
    uint32_t Size(uint32_t group) const { return groups_[group].size; }

    // Takes the first position out of the group.
    void PopFirst(uint32_t group);

    // The group's record at position from (its last) moves to the lower
    // position to.
    void Move(uint32_t group, uint32_t from, uint32_t to);

    void Clear();

private:
    struct Group {
        uint32_t start;  // in heap_
        uint32_t size;
    };
    void SiftUp(const Group& g, uint32_t i);
    void SiftDown(const Group& g, uint32_t i);
    void Put(const Group& g, uint32_t i, uint32_t position) {
        heap_[g.start + i] = position;
        slot_[position] = i;
    }

    std::vector<Group> groups_;
    std::vector<uint32_t> heap_;  // positions, one slice per group
    std::vector<uint32_t> slot_;  // for a member position: its place in its group's slice
};

}  // namespace veskdata
