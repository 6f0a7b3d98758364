#include "interface/held_files.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <new>
#include <utility>

#include "platform/threads.h"

namespace veskdata {

namespace {

// A handle's bits: the slot's index in the low half, its generation in the
// high half. Generation 0 is never given out, so no handle is 0, and the
// last is kept from being all ones, which some hosts take for no handle.
constexpr unsigned kIndexBits = sizeof(uintptr_t) * 4;
constexpr uintptr_t kIndexMask = (uintptr_t{1} << kIndexBits) - 1;
constexpr uintptr_t kLastGeneration = (uintptr_t{1} << kIndexBits) - 2;

// Slots are made 64 at a time, and never move or go while the library is
// loaded: a call finds its slot without a lock.
constexpr size_t kChunkSlots = 64;
constexpr size_t kMostSlots = sizeof(uintptr_t) == 4 ? size_t{1} << 16 : size_t{1} << 20;
constexpr size_t kChunks = kMostSlots / kChunkSlots;
constexpr uint32_t kNoSlot = UINT32_MAX;

}  // namespace

struct Slot {
    Mutex turn;
    // Under turn: the handle naming this slot's file now, 0 when none does;
    // and how many handles the slot has given out.
    uintptr_t handle = 0;
    uintptr_t generation = 0;
    // Set once: where the slot lies. Under the table's lock: the next free slot.
    uint32_t index = 0;
    uint32_t nextFree = kNoSlot;
    HeldFile file;
};

namespace {

class SlotTable {
public:
    SlotTable() { RunAroundFork(&PrepareFork, &AfterForkInParent, &AfterForkInChild); }
    // While the library is unloaded, or the process ends: every file let go
    // unsaved, as a process that ends lets it go.
    ~SlotTable() {
        for (std::atomic<Slot*>& chunk : chunks_) delete[] chunk.load();
    }

    Slot& Default() { return default_; }

    // The slot value would name, or null. Reads only what a slot's making
    // published; the handle itself is checked under the slot's turn.
    Slot* Find(uintptr_t value) const {
        const uintptr_t index = value & kIndexMask;
        if ((value >> kIndexBits) == 0 || index >= kMostSlots) return nullptr;
        return At(static_cast<size_t>(index));
    }

    // A free slot, made when none is; null when every slot there can be is
    // in use or used up, or no memory is left for more.
    Slot* Take() {
        const std::lock_guard<Mutex> lock(lock_);
        if (free_ == kNoSlot && !MakeChunk()) return nullptr;
        Slot* slot = At(free_);
        free_ = slot->nextFree;
        return slot;
    }

    // A slot whose handle was closed, free for another file unless its
    // generations are used up.
    void GiveBack(Slot* slot) {
        const std::lock_guard<Mutex> lock(lock_);
        if (slot->generation >= kLastGeneration) return;
        slot->nextFree = free_;
        free_ = slot->index;
    }

private:
    // The slot at index, or null where none was made.
    Slot* At(size_t index) const {
        Slot* chunk = chunks_[index / kChunkSlots].load(std::memory_order_acquire);
        return chunk == nullptr ? nullptr : &chunk[index % kChunkSlots];
    }

    bool MakeChunk() {
        if (made_ == kMostSlots) return false;
        Slot* chunk = new (std::nothrow) Slot[kChunkSlots];
        if (chunk == nullptr) return false;
        for (size_t i = 0; i < kChunkSlots; ++i) {
            chunk[i].index = static_cast<uint32_t>(made_ + i);
            chunk[i].nextFree = i + 1 < kChunkSlots ? static_cast<uint32_t>(made_ + i + 1) : kNoSlot;
        }
        free_ = static_cast<uint32_t>(made_);
        chunks_[made_ / kChunkSlots].store(chunk, std::memory_order_release);
        made_ += kChunkSlots;
        return true;
    }

    template <typename Visit>
    void EachSlot(Visit visit) {
        visit(default_);
        for (size_t index = 0; index < made_; ++index) visit(*At(index));
    }

    // Every turn, after the table's lock: the child then finds every file at
    // rest, and no lock held by a thread it does not have.
    static void PrepareFork();
    static void AfterForkInParent();
    static void AfterForkInChild();

    Mutex lock_;  // free_, made_, and the making of chunks
    std::atomic<Slot*> chunks_[kChunks] = {};
    size_t made_ = 0;
    uint32_t free_ = kNoSlot;
    Slot default_;
};

// Made as the library is loaded, before any call: a fork can never find it
// half made, and its fork steps are in place before the first file opens.
SlotTable g_table;

SlotTable& Table() { return g_table; }

void SlotTable::PrepareFork() {
    SlotTable& table = Table();
    table.lock_.lock();
    table.EachSlot([](Slot& slot) { slot.turn.lock(); });
}

void SlotTable::AfterForkInParent() {
    SlotTable& table = Table();
    table.EachSlot([](Slot& slot) { slot.turn.unlock(); });
    table.lock_.unlock();
}

// The child's copies of the parent's files go: descriptors closed (an
// open-file-description lock lasts while any descriptor of it is open),
// handles ended, every slot that has generations left free again.
void SlotTable::AfterForkInChild() {
    SlotTable& table = Table();
    table.free_ = kNoSlot;
    table.EachSlot([&table](Slot& slot) {
        slot.file.Release();
        slot.handle = 0;
        if (&slot != &table.default_ && slot.generation < kLastGeneration) {
            slot.nextFree = table.free_;
            table.free_ = slot.index;
        }
        slot.turn.unlock();
    });
    table.lock_.unlock();
}

}  // namespace

void HeldFile::Release() {
    FileContents empty;
    std::swap(contents, empty);
    session.Close();
    open = false;
    writable = false;
    dirty = false;
}

// Takes no turn itself: the callers have taken it, or there is none.
FileTurn::FileTurn(Slot* slot)
    : slot_(slot), file_(slot != nullptr ? &slot->file : nullptr), turn_(slot != nullptr ? &slot->turn : nullptr) {}

FileTurn::FileTurn() : FileTurn(&Table().Default()) { turn_->lock(); }

FileTurn::FileTurn(VeskFile* handle) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    Slot* slot = Table().Find(value);
    if (slot == nullptr) return;
    slot->turn.lock();
    if (slot->handle == value) {
        slot_ = slot;
        file_ = &slot->file;
        turn_ = &slot->turn;
    } else {
        slot->turn.unlock();
    }
}

FileTurn FileTurn::ForNewHandle() {
    Slot* slot = Table().Take();
    if (slot == nullptr) return FileTurn(static_cast<Slot*>(nullptr));
    slot->turn.lock();
    ++slot->generation;
    slot->handle = (slot->generation << kIndexBits) | slot->index;
    return FileTurn(slot);
}

FileTurn::FileTurn(FileTurn&& other) noexcept
    : slot_(other.slot_), file_(other.file_), turn_(other.turn_), ended_(other.ended_) {
    other.slot_ = nullptr;
    other.file_ = nullptr;
    other.turn_ = nullptr;
}

void FileTurn::GiveBack() { Table().GiveBack(slot_); }

VeskFile* FileTurn::handle() const {
    return slot_ != nullptr ? reinterpret_cast<VeskFile*>(slot_->handle) : nullptr;
}

void FileTurn::EndHandle() {
    slot_->handle = 0;
    ended_ = true;
}

}  // namespace veskdata
