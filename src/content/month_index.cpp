#include "content/month_index.h"

namespace vesk {

namespace {
constexpr size_t kMinSlots = 16;
}

void MonthIndex::Reserve(size_t count) {
    // At most half full keeps probe runs short.
    size_t slots = kMinSlots;
    while (slots < 2 * count) slots *= 2;
    if (slots > slots_.size()) Rebuild(slots);
}

size_t MonthIndex::SlotOf(uint32_t key) const {
    size_t i = Home(key);
    while (slots_[i].position != kAbsent && slots_[i].key != key) i = (i + 1) & mask_;
    return i;
}

uint32_t MonthIndex::Find(uint32_t key) const {
    if (size_ == 0) return kAbsent;
    return slots_[SlotOf(key)].position;
}

uint32_t MonthIndex::Insert(uint32_t key, uint32_t position) {
    if (2 * (size_ + 1) > slots_.size()) {
        if (size_ > 0) {
            const uint32_t held = Find(key);
            if (held != kAbsent) return held;
        }
        Rebuild(slots_.empty() ? kMinSlots : 2 * slots_.size());
    }
    Slot& slot = slots_[SlotOf(key)];
    if (slot.position != kAbsent) return slot.position;
    slot = Slot{key, position};
    ++size_;
    return kAbsent;
}

void MonthIndex::Update(uint32_t key, uint32_t position) {
    slots_[SlotOf(key)].position = position;
}

void MonthIndex::Erase(uint32_t key) {
    // Backward-shift deletion: pull later members of the probe run into the
    // hole, so no tombstones are left behind.
    size_t hole = SlotOf(key);
    if (slots_[hole].position == kAbsent) return;
    size_t j = hole;
    for (;;) {
        j = (j + 1) & mask_;
        if (slots_[j].position == kAbsent) break;
        const size_t home = Home(slots_[j].key);
        if (((j - home) & mask_) >= ((j - hole) & mask_)) {
            slots_[hole] = slots_[j];
            hole = j;
        }
    }
    slots_[hole].position = kAbsent;
    --size_;
}

void MonthIndex::Clear() {
    std::vector<Slot>().swap(slots_);
    mask_ = 0;
    size_ = 0;
}

void MonthIndex::Rebuild(size_t slots) {
    std::vector<Slot> fresh(slots, Slot{0, kAbsent});
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.swap(fresh);
    mask_ = slots - 1;
    for (const Slot& slot : old) {
        if (slot.position != kAbsent) slots_[SlotOf(slot.key)] = slot;
    }
}

}  // namespace vesk
