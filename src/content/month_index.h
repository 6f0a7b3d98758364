// An open-addressing hash index from a month (year and month, each 0..65535
// as a file stores them) to a record position. One flat array, no allocation
// per month, so a full file's 65,532 months index at close to memory speed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vesk {

class MonthIndex {
public:
    static constexpr uint32_t kAbsent = UINT32_MAX;

    static uint32_t KeyOf(int32_t year, int32_t month) {
        return (static_cast<uint32_t>(year) << 16) | (static_cast<uint32_t>(month) & 0xFFFF);
    }

    // Makes room for count months without growing. Throws std::bad_alloc.
    void Reserve(size_t count);

    // The position stored for key, or kAbsent.
    uint32_t Find(uint32_t key) const;

    // Stores key at position unless key is present; returns the position
    // held before, or kAbsent when it was added. Throws std::bad_alloc, and
    // then changes nothing.
    uint32_t Insert(uint32_t key, uint32_t position);

    // Changes the position of a present key.
    void Update(uint32_t key, uint32_t position);

    // Removes a present key.
    void Erase(uint32_t key);

    void Clear();

private:
    struct Slot {
        uint32_t key;
        uint32_t position;  // kAbsent: an empty slot
    };
    // The months of one year share a group of 16 neighbouring slots, so a
    // file written month after month touches few cache lines; the groups
    // themselves are scattered over the table.
    size_t Home(uint32_t key) const {
        const uint32_t group = (key & 0xFFFF0000u) | ((key >> 4) & 0x0FFFu);
        const uint64_t scattered = static_cast<uint32_t>(group * 0x9E3779B1u);
        return (((scattered * (slots_.size() >> 4)) >> 32) << 4 | (key & 15)) & mask_;
    }
    size_t SlotOf(uint32_t key) const;  // the slot holding key, or an empty one
    void Rebuild(size_t slots);

    std::vector<Slot> slots_;
    size_t mask_ = 0;
    size_t size_ = 0;
};

}  // namespace vesk
