#include "content/record_table.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace vesk {

namespace {

void WriteValuesBE(uint8_t* body, const int32_t* values, int count) {
    uint8_t* p = body + kRecordFixedSize;
    for (int i = 0; i < count; ++i, p += 4) WriteBE32(p, static_cast<uint32_t>(values[i]));
}

}  // namespace

void RecordTable::Swap(RecordTable& other) noexcept {
    std::swap(colorCount_, other.colorCount_);
    std::swap(loaded_, other.loaded_);
    std::swap(own_, other.own_);
    std::swap(ownUsed_, other.ownUsed_);
    std::swap(ownCapacity_, other.ownCapacity_);
    std::swap(freeBodies_, other.freeBodies_);
    std::swap(refs_, other.refs_);
    std::swap(indexBuilt_, other.indexBuilt_);
    std::swap(index_, other.index_);
    std::swap(repeated_, other.repeated_);
}

void RecordTable::ReleaseStore() noexcept {
    std::free(own_);
    own_ = nullptr;
    ownUsed_ = ownCapacity_ = 0;
    freeBodies_ = kNoBody;
    loaded_.reset();
}

void RecordTable::Adopt(std::unique_ptr<uint8_t[]> bytes, std::vector<uint32_t> offsets, int colorCount) {
    RecordTable fresh;
    fresh.colorCount_ = colorCount;
    fresh.loaded_ = std::move(bytes);
    fresh.refs_ = std::move(offsets);
    *this = std::move(fresh);
}

void RecordTable::Reset(int colorCount) {
    RecordTable fresh;
    fresh.colorCount_ = colorCount;
    *this = std::move(fresh);
}

void RecordTable::ReadValues(size_t position, int32_t* values) const {
    const uint8_t* p = Body(position) + kRecordFixedSize;
    for (int i = 0; i < colorCount_; ++i, p += 4) values[i] = static_cast<int32_t>(ReadBE32(p));
}

uint32_t RecordTable::NewBody() {
    if (freeBodies_ != kNoBody) {
        const uint32_t ref = freeBodies_;
        freeBodies_ = ReadBE32(OwnBody(ref));
        return ref;
    }
    const size_t body = bodySize();
    if (ownUsed_ + body > ownCapacity_) {
        // Doubling, through realloc: a large store grows by remapping pages
        // rather than copying them.
        const size_t capacity = std::max<size_t>(4096, 2 * ownCapacity_);
        void* grown = std::realloc(own_, capacity);
        if (grown == nullptr) throw std::bad_alloc();
        own_ = static_cast<uint8_t*>(grown);
        ownCapacity_ = capacity;
    }
    const uint32_t ref = kOwn | static_cast<uint32_t>(ownUsed_);
    ownUsed_ += body;
    return ref;
}

void RecordTable::FreeBody(uint32_t ref) {
    if (!(ref & kOwn)) return;
    WriteBE32(OwnBody(ref), freeBodies_);
    freeBodies_ = ref;
}

size_t RecordTable::Scan(int32_t year, int32_t month) const {
    for (size_t p = 0; p < refs_.size(); ++p) {
        if (Year(p) == year && Month(p) == month) return p;
    }
    return kNotFound;
}

void RecordTable::BuildIndex() {
    MonthIndex index;
    std::vector<std::pair<uint32_t, uint32_t>> members;
    uint32_t groups = 0;
    for (size_t p = 0; p < refs_.size(); ++p) {
        const int32_t year = Year(p), month = Month(p);
        if (!MonthIndex::Indexable(year, month)) continue;
        uint32_t& entry = index.Slot(year, month);
        const uint32_t position = static_cast<uint32_t>(p);
        if (entry == MonthIndex::kAbsent) {
            entry = position;
        } else if (entry & kGroup) {
            members.emplace_back(entry & ~kGroup, position);
        } else {
            members.emplace_back(groups, entry);
            members.emplace_back(groups, position);
            entry = kGroup | groups++;
        }
    }
    RepeatedMonths repeated;
    if (groups > 0) repeated.Build(members, groups, refs_.size());
    index_ = std::move(index);
    repeated_ = std::move(repeated);
    indexBuilt_ = true;
}

size_t RecordTable::Find(int32_t year, int32_t month) {
    if (!MonthIndex::Indexable(year, month)) return Scan(year, month);
    if (!indexBuilt_) {
        try {
            BuildIndex();
        } catch (const std::bad_alloc&) {
            return Scan(year, month);
        }
    }
    const uint32_t entry = index_.Find(year, month);
    if (entry == MonthIndex::kAbsent) return kNotFound;
    return (entry & kGroup) ? repeated_.First(entry & ~kGroup) : entry;
}

void RecordTable::WriteValues(size_t position, const int32_t* values) {
    uint32_t& ref = refs_[position];
    if (!(ref & kOwn)) {
        // Loaded bodies are never written: a crafted directory may point two
        // records at the same bytes.
        const uint32_t copy = NewBody();
        std::memcpy(OwnBody(copy), loaded_.get() + ref, kRecordFixedSize);
        ref = copy;
    }
    WriteValuesBE(OwnBody(ref), values, colorCount_);
}

void RecordTable::Append(int32_t year, int32_t month, const int32_t* values) {
    if (indexBuilt_ && MonthIndex::Indexable(year, month)) index_.Slot(year, month);
    if (refs_.size() == refs_.capacity()) refs_.reserve(std::max<size_t>(64, 2 * refs_.capacity()));
    const uint32_t ref = NewBody();
    uint8_t* body = OwnBody(ref);
    WriteBE16(body, static_cast<uint32_t>(year));
    WriteBE16(body + 2, static_cast<uint32_t>(month));
    WriteValuesBE(body, values, colorCount_);
    const uint32_t position = static_cast<uint32_t>(refs_.size());
    refs_.push_back(ref);
    if (indexBuilt_ && MonthIndex::Indexable(year, month)) index_.Existing(year, month) = position;
}

void RecordTable::Remove(size_t position) {
    const size_t last = refs_.size() - 1;
    if (indexBuilt_) {
        const int32_t year = Year(position), month = Month(position);
        if (MonthIndex::Indexable(year, month)) {
            uint32_t& entry = index_.Existing(year, month);
            if (entry & kGroup) {
                const uint32_t group = entry & ~kGroup;
                repeated_.PopFirst(group);
                if (repeated_.Size(group) == 1) entry = repeated_.First(group);
            } else {
                entry = MonthIndex::kAbsent;
            }
        }
        const int32_t lastYear = Year(last), lastMonth = Month(last);
        if (position != last && MonthIndex::Indexable(lastYear, lastMonth)) {
            uint32_t& entry = index_.Existing(lastYear, lastMonth);
            if (entry & kGroup) {
                repeated_.Move(entry & ~kGroup, static_cast<uint32_t>(last), static_cast<uint32_t>(position));
            } else {
                entry = static_cast<uint32_t>(position);
            }
        }
    }
    FreeBody(refs_[position]);
    refs_[position] = refs_[last];
    refs_.pop_back();
}

void RecordTable::SetColorCount(int count) {
    if (count == colorCount_) return;
    const size_t body = RecordBodySize(count);
    const size_t n = refs_.size();
    const size_t capacity = std::max<size_t>(4096, n * body);
    uint8_t* store = static_cast<uint8_t*>(std::malloc(capacity));
    if (store == nullptr) throw std::bad_alloc();
    const size_t kept = RecordBodySize(std::min(count, colorCount_));
    for (size_t p = 0; p < n; ++p) {
        uint8_t* to = store + p * body;
        std::memcpy(to, Body(p), kept);
        std::memset(to + kept, 0, body - kept);
    }
    std::free(own_);
    own_ = store;
    ownUsed_ = n * body;
    ownCapacity_ = capacity;
    freeBodies_ = kNoBody;
    loaded_.reset();
    for (size_t p = 0; p < n; ++p) refs_[p] = kOwn | static_cast<uint32_t>(p * body);
    colorCount_ = count;
}

}  // namespace vesk
