#include "content/record_table.h"

#include <cstring>

namespace vesk {

size_t RecordTable::Find(int32_t year, int32_t month) const {
    auto it = first_.find(KeyOf(year, month));
    return it == first_.end() ? kNotFound : it->second;
}

void RecordTable::Append(const DataRecord& record) {
    const uint64_t key = KeyOf(record.year, record.month);
    const size_t position = records_.size();
    records_.push_back(record);
    try {
        auto inserted = first_.emplace(key, position);
        if (!inserted.second) {
            std::set<size_t>& positions = repeated_[key];
            if (positions.empty()) positions.insert(inserted.first->second);
            positions.insert(position);
        }
    } catch (...) {
        // Keep the table and its index in step.
        auto it = first_.find(key);
        if (it != first_.end() && it->second == position) first_.erase(it);
        auto rep = repeated_.find(key);
        if (rep != repeated_.end()) {
            rep->second.erase(position);
            if (rep->second.size() < 2) repeated_.erase(rep);
        }
        records_.pop_back();
        throw;
    }
}

void RecordTable::Remove(size_t position) {
    const size_t last = records_.size() - 1;
    const uint64_t key = KeyOf(records_[position].year, records_[position].month);
    const uint64_t movedKey = KeyOf(records_[last].year, records_[last].month);

    if (position != last && key == movedKey) {
        // A repeated month fills its own hole: it only loses the last position.
        auto rep = repeated_.find(key);
        rep->second.erase(last);
        if (rep->second.size() == 1) repeated_.erase(rep);
    } else {
        std::map<uint64_t, std::set<size_t>>::iterator moved = repeated_.end();
        if (position != last) {
            moved = repeated_.find(movedKey);
            // The only allocation, made before anything changes.
            if (moved != repeated_.end()) moved->second.insert(position);
        }
        auto rep = repeated_.find(key);
        if (rep == repeated_.end()) {
            first_.erase(key);
        } else {
            rep->second.erase(position);
            first_.find(key)->second = *rep->second.begin();
            if (rep->second.size() == 1) repeated_.erase(rep);
        }
        if (position != last) {
            if (moved == repeated_.end()) {
                first_.find(movedKey)->second = position;
            } else {
                moved->second.erase(last);
                first_.find(movedKey)->second = *moved->second.begin();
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
    std::unordered_map<uint64_t, size_t>().swap(first_);
    repeated_.clear();
}

}  // namespace vesk
