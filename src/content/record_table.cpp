/*
 * Holds the records as bodies of one size in a single block. The block starts inside the loaded
 * file's bytes and is moved to one the table owns once it must grow. A month index is built beside
 * the records at the first lookup. It maps each indexable month to its record's position, or, for
 * a month stored more than once, to a group in repeated_. Lookups fall back to linear scans when
 * the month is not indexable or memory for the index runs out. Append and Remove keep the index
 * and groups in step with positions. Adopt, Reset and SetColorCount build a fresh table and move
 * it in.
 */
#include "content/record_table.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace veskdata {

// Exchanges every member, the index and groups included, without allocating.
void RecordTable::Swap(RecordTable& other) noexcept {
    std::swap(colorCount_, other.colorCount_);
    std::swap(records_, other.records_);
    std::swap(count_, other.count_);
    std::swap(capacity_, other.capacity_);
    std::swap(loaded_, other.loaded_);
    std::swap(own_, other.own_);
    std::swap(index_, other.index_);
    std::swap(repeated_, other.repeated_);
}

// Records stay inside the loaded bytes from offset first, with capacity equal to count, so the
// first Append copies them out. Moving a fresh table in drops any index made for the old records.
void RecordTable::Adopt(std::unique_ptr<uint8_t[]> bytes, size_t first, size_t count, int colorCount) {
    RecordTable fresh;
    fresh.colorCount_ = colorCount;
    fresh.loaded_ = std::move(bytes);
    fresh.records_ = fresh.loaded_.get() + first;
    fresh.count_ = fresh.capacity_ = count;
    *this = std::move(fresh);
}

// The block is allocated before *this is touched, so a bad_alloc leaves the table as it was. With
// capacity 0 no block is made.
void RecordTable::Reset(int colorCount, size_t capacity) {
    RecordTable fresh;
    fresh.colorCount_ = colorCount;
    if (capacity > 0) {
        fresh.own_ = OwnBlock(static_cast<uint8_t*>(std::malloc(capacity * fresh.bodySize())), RecordBlockRelease{});
        if (!fresh.own_) throw std::bad_alloc();
        fresh.records_ = fresh.own_.get();
        fresh.capacity_ = capacity;
    }
    *this = std::move(fresh);
}

void RecordTable::MakeRoom() {
    if (count_ < capacity_) return;
    const size_t body = bodySize();
    // Capacity doubles from at least 64: 100 adopted records grow to room for 200.
    size_t capacity = std::max<size_t>(64, 2 * capacity_);
    // Only a small block from malloc (systemBytes 0) may be realloc'd. A table still inside the
    // loaded bytes or in a system block takes the else branch.
    if (capacity <= kSmallTable && own_ && own_.get_deleter().systemBytes == 0) {
        void* grown = std::realloc(own_.get(), capacity * body);
        // A failed realloc leaves the old block in place, so the throw changes nothing.
        if (grown == nullptr) throw std::bad_alloc();
        // realloc has already dealt with the old block, so it is released first to keep the unique
        // pointer from freeing it again.
        own_.release();
        own_.reset(static_cast<uint8_t*>(grown));
    } else {
        // The first insertion after a load, or a table leaving its small block.
        OwnBlock block;
        if (capacity <= kSmallTable) {
            block.reset(static_cast<uint8_t*>(std::malloc(capacity * body)));
        } else {
            // A large table takes room for at least kMaxSections records at once, in large pages,
            // rather than doubling step by step.
            capacity = std::max(capacity, kMaxSections);
            const size_t bytes = capacity * body;
            block = OwnBlock(static_cast<uint8_t*>(AllocateBlock(bytes, true)), RecordBlockRelease{bytes});
        }
        if (!block) throw std::bad_alloc();
        if (count_ > 0) std::memcpy(block.get(), records_, count_ * body);
        own_ = std::move(block);
        // The loaded bytes are no longer needed once the records are copied out.
        loaded_.reset();
        // An index made for a small table gives way to one in large pages,
        // built from the records at the next lookup.
        if (capacity > kSmallTable && index_.Created() && !index_.LargePages()) DropIndex();
    }
    records_ = own_.get();
    capacity_ = capacity;
}

// Copies a whole raw body, month and values, and leaves the index untouched.
void RecordTable::AppendBody(const uint8_t* body) {
    MakeRoom();
    std::memcpy(records_ + count_ * bodySize(), body, bodySize());
    ++count_;
}

void RecordTable::ReadValues(size_t position, int32_t* values) const {
    ReadRecordValues(Body(position), values, colorCount_);
}

void RecordTable::WriteValues(size_t position, const int32_t* values) {
    WriteRecordValues(records_ + position * bodySize(), values, colorCount_);
}

// A linear pass for the first position holding the month. It serves months the index cannot hold,
// and tables whose index could not be built.
size_t RecordTable::Scan(int32_t year, int32_t month) const {
    for (size_t p = 0; p < count_; ++p) {
        if (Year(p) == year && Month(p) == month) return p;
    }
    return kNotFound;
}

// Builds into locals and moves them in only at the end, so a bad_alloc keeps the old index and
// groups. If 2020-05 is at positions 3 and 7, position 3 sets a plain entry. Position 7 then adds
// (0, 3) and (0, 7) to members and turns the entry into kGroup | 0.
void RecordTable::BuildIndex() {
    MonthIndex index;
    index.Create(count_ >= kSmallTable);
    std::vector<std::pair<uint32_t, uint32_t>> members;
    uint32_t groups = 0;
    for (size_t p = 0; p < count_; ++p) {
        const int32_t year = Year(p), month = Month(p);
        // Months the index cannot hold are left to Scan.
        if (!MonthIndex::Indexable(year, month)) continue;
        const uint32_t position = static_cast<uint32_t>(p);
        index.Update(year, month, [&](uint32_t entry) {
            if (entry == MonthIndex::kAbsent) return PositionEntry(position);
            if (entry & kGroup) {
                members.emplace_back(entry & ~kGroup, position);
                return entry;
            }
            members.emplace_back(groups, entry - 1);
            members.emplace_back(groups, position);
            return kGroup | groups++;
        });
    }
    RepeatedMonths repeated;
    if (groups > 0) repeated.Build(members, groups, count_);
    index_ = std::move(index);
    repeated_ = std::move(repeated);
}

void RecordTable::DropIndex() {
    index_.Clear();
    repeated_.Clear();
}

// A failed build only means slower answers: callers fall back to scanning, and the next call tries
// to build again.
bool RecordTable::Indexed() {
    if (index_.Created()) return true;
    try {
        BuildIndex();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

size_t RecordTable::Find(int32_t year, int32_t month) {
    if (!MonthIndex::Indexable(year, month) || !Indexed()) return Scan(year, month);
    const uint32_t entry = index_.Find(year, month);
    if (entry == MonthIndex::kAbsent) return kNotFound;
    return (entry & kGroup) ? repeated_.First(entry & ~kGroup) : entry - 1;
}

bool RecordTable::NextMonth(int32_t year, int32_t month, int32_t* nextYear, int32_t* nextMonth) {
    // The key of the first month that comes after (year, month), which need
    // not be a month the index holds itself.
    uint32_t from;
    if (year < 0) {
        from = 0;
    } else if (year > kMaxStoredYear) {
        return false;
    } else {
        // Keys run year * 12 + month - 1, so from is the key of the following month: (2020, 5)
        // gives 24245, the key of 2020-06. Month 0 gives that year's January. Months above 12
        // clamp to 12, which is the next year's January.
        from = static_cast<uint32_t>(year) * 12 + static_cast<uint32_t>(std::min(std::max(month, 0), 12));
    }
    uint32_t key = MonthIndex::kMonths;
    if (Indexed()) {
        key = index_.FirstHeldFrom(from);
    } else {
        // Without memory for the index: the least key from there on, by a scan.
        for (size_t p = 0; p < count_; ++p) {
            const int32_t y = Year(p), m = Month(p);
            if (!MonthIndex::Indexable(y, m)) continue;
            const uint32_t k = MonthIndex::KeyOf(y, m);
            if (k >= from && k < key) key = k;
        }
    }
    if (key >= MonthIndex::kMonths) return false;
    *nextYear = MonthIndex::YearOf(key);
    *nextMonth = MonthIndex::MonthOf(key);
    return true;
}

void RecordTable::Append(int32_t year, int32_t month, const int32_t* values) {
    MakeRoom();
    uint8_t* body = records_ + count_ * bodySize();
    WriteRecordMonth(body, year, month);
    WriteValues(count_, values);
    // SetMonth appends only months Find did not find, so the entry is simply set. count_ is the
    // new record's position until the increment.
    if (index_.Created() && MonthIndex::Indexable(year, month)) index_.Set(year, month, PositionEntry(count_));
    ++count_;
}

// The last record fills the hole, so the removed month's entry is updated first and the moved
// record's second. With 2020-05 at positions 2 and 9 (9 last), removing 2 shrinks the group to
// one, leaving a plain entry for 9. The second update then points it at 2, where record 9 moves.
void RecordTable::Remove(size_t position) {
    const size_t last = count_ - 1;
    if (index_.Created()) {
        const int32_t year = Year(position), month = Month(position);
        if (MonthIndex::Indexable(year, month)) {
            index_.Update(year, month, [&](uint32_t entry) {
                // PopFirst drops the group's first member, the position Find gives and so the
                // record DeleteMonth removes.
                if (!(entry & kGroup)) return MonthIndex::kAbsent;
                const uint32_t group = entry & ~kGroup;
                repeated_.PopFirst(group);
                return repeated_.Size(group) == 1 ? PositionEntry(repeated_.First(group)) : entry;
            });
        }
        const int32_t lastYear = Year(last), lastMonth = Month(last);
        if (position != last && MonthIndex::Indexable(lastYear, lastMonth)) {
            index_.Update(lastYear, lastMonth, [&](uint32_t entry) {
                if (!(entry & kGroup)) return PositionEntry(position);
                repeated_.Move(entry & ~kGroup, static_cast<uint32_t>(last), static_cast<uint32_t>(position));
                return entry;
            });
        }
    }
    if (position != last) {
        std::memcpy(records_ + position * bodySize(), records_ + last * bodySize(), bodySize());
    }
    --count_;
}

void RecordTable::SetColorCount(int count) {
    if (count == colorCount_) return;
    RecordTable fresh;
    // At least one slot is allocated, so the table gets a block even when empty. If Reset throws,
    // this table is unchanged.
    fresh.Reset(count, std::max<size_t>(count_, 1));
    // Each body keeps the bytes of the smaller colour count and zeroes the rest: going from 3 to 5
    // colours keeps 3 values and adds two zeros.
    const size_t kept = RecordBodySize(std::min(count, colorCount_));
    const size_t body = fresh.bodySize();
    for (size_t p = 0; p < count_; ++p) {
        uint8_t* to = fresh.records_ + p * body;
        std::memcpy(to, Body(p), kept);
        std::memset(to + kept, 0, body - kept);
    }
    fresh.count_ = count_;
    // The index holds positions, which stay.
    std::swap(fresh.index_, index_);
    std::swap(fresh.repeated_, repeated_);
    *this = std::move(fresh);
}

}  // namespace veskdata
