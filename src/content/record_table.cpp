#include "content/record_table.h"

#include <cstring>

namespace vesk {

size_t RecordTable::Find(int32_t year, int32_t month) const {
    const uint32_t position = first_.Find(MonthIndex::KeyOf(year, month));
    return position == MonthIndex::kAbsent ? kNotFound : position;
}

DataRecord& RecordTable::Append(int32_t year, int32_t month) {
    const uint32_t key = MonthIndex::KeyOf(year, month);
    const size_t position = records_.size();
    DataRecord& record = records_.emplace_back();
    record.year = year;
    record.month = month;
    try {
        const uint32_t held = first_.Insert(key, static_cast<uint32_t>(position));
        if (held != MonthIndex::kAbsent) {
            auto inserted = repeated_.emplace(key, std::set<size_t>{held});
            try {
                inserted.first->second.insert(position);
            } catch (...) {
                if (inserted.second) repeated_.erase(inserted.first);
                throw;
            }
        }
    } catch (...) {
        records_.pop_back();
        throw;
    }
    return record;
}

void RecordTable::Remove(size_t position) {
    const size_t last = records_.size() - 1;
    const uint32_t key = KeyOf(records_[position]);
    const uint32_t movedKey = KeyOf(records_[last]);

    if (position != last && key == movedKey) {
        // A repeated month fills its own hole: it only loses the last position.
        auto rep = repeated_.find(key);
        rep->second.erase(last);
        if (rep->second.size() == 1) repeated_.erase(rep);
    } else {
        std::map<uint32_t, std::set<size_t>>::iterator moved = repeated_.end();
        if (position != last) {
            moved = repeated_.find(movedKey);
            // The only allocation, made before anything changes.
            if (moved != repeated_.end()) moved->second.insert(position);
        }
        auto rep = repeated_.find(key);
        if (rep == repeated_.end()) {
            first_.Erase(key);
        } else {
            rep->second.erase(position);
            first_.Update(key, static_cast<uint32_t>(*rep->second.begin()));
            if (rep->second.size() == 1) repeated_.erase(rep);
        }
        if (position != last) {
            if (moved == repeated_.end()) {
                first_.Update(movedKey, static_cast<uint32_t>(position));
            } else {
                moved->second.erase(last);
                first_.Update(movedKey, static_cast<uint32_t>(*moved->second.begin()));
            }
        }
    }
    if (position != last) records_[position] = records_[last];
    records_.pop_back();
}

void RecordTable::ZeroValues(int from, int to) {
    if (from >= to) return;
    for (DataRecord& record : records_) {
        std::memset(&record.values[from], 0, sizeof(int32_t) * static_cast<size_t>(to - from));
    }
}

void RecordTable::Clear() {
    std::vector<DataRecord>().swap(records_);
    first_.Clear();
    repeated_.clear();
}

}  // namespace vesk
