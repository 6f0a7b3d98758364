// The ten exported functions. Each holds the call guard throughout, applies
// its guards in a fixed order (a file open, writable, argument ranges,
// pointers), the first failing guard decides the result and changes nothing,
// and then the work is done by the loader, the saver, or the record and
// colour operations. No exception leaves this file: every failure is a
// result code.
#include <exception>
#include <utility>

#include "VeskData.h"
#include "content/color_operations.h"
#include "content/record_operations.h"
#include "format/layout.h"
#include "datafile/loader.h"
#include "datafile/saver.h"
#include "interface/library_state.h"
#include "platform/platform.h"

using vesk::LibraryState;
using vesk::TheLibraryState;

namespace {

bool IsMode(int32_t mode) { return mode == 0 || mode == 1; }

// A month the file can store: the year and the month each live in 16 bits.
bool IsStorableMonth(int32_t year, int32_t month) {
    return month >= 1 && month <= 12 && year >= 0 && year <= vesk::kMaxStoredYear;
}

void ReleaseContents(LibraryState& state) {
    vesk::FileContents empty;
    std::swap(state.contents, empty);
}

// Loads the file; a read-write open first probes it and takes the writer's
// lock, under which the file no longer changes.
int32_t Load(LibraryState& state) {
    vesk::Platform& platform = *vesk::CurrentPlatform();
    if (state.writable) {
        uint64_t size = 0;
        if (!platform.ProbeSize(state.fileName, &size) || size == 0 || size > vesk::kMaxFileSize) {
            return VESK_E_FILE;
        }
        switch (platform.LockForWriting(state.fileName, &state.lock)) {
        case vesk::LockResult::kLocked:
        case vesk::LockResult::kNoLocks:
            break;
        case vesk::LockResult::kInUse:
            state.inUseElsewhere = true;
            return VESK_E_FILE;
        case vesk::LockResult::kFailed:
            return VESK_E_FILE;
        }
    }
    return vesk::LoadDataFile(platform, state.fileName, &state.contents);
}

// The save of a close: under the writer's lock, taken now when the open
// held none (a failed load), and never over a file another writer held.
bool Save(LibraryState& state) {
    if (state.inUseElsewhere) return false;
    vesk::Platform& platform = *vesk::CurrentPlatform();
    const vesk::FileInfo* opened = state.lock ? &state.lock->Locked() : nullptr;
    if (!state.lock && platform.LockForWriting(state.fileName, &state.lock) == vesk::LockResult::kInUse) {
        return false;
    }
    return vesk::SaveDataFile(platform, state.fileName, state.contents, opened) == vesk::SaveResult::kOk;
}

}  // namespace

extern "C" {

VESK_API int32_t VESK_CALL VeskOpen(const char* path, int32_t mode) {
    const vesk::CallGuard guard;
    LibraryState& state = TheLibraryState();
    if (state.open) return VESK_E_ALREADY_OPEN;
    if (!IsMode(mode) || path == nullptr) return VESK_E_ARGUMENT;

    // Open from here on, even when the load fails: then open and empty.
    state.open = true;
    state.writable = mode == 1;
    state.dirty = false;
    state.inUseElsewhere = false;
    state.lock.reset();
    ReleaseContents(state);
    try {
        state.fileName = path;
        return Load(state);
    } catch (const std::exception&) {
        return VESK_E_FILE;
    }
}

VESK_API int32_t VESK_CALL VeskClose(int32_t mode) {
    const vesk::CallGuard guard;
    LibraryState& state = TheLibraryState();
    if (!state.open) return VESK_E_NOT_OPEN;

    bool saveFailed = false;
    if (mode == 1 && state.dirty) {
        try {
            saveFailed = !Save(state);
        } catch (const std::exception&) {
            saveFailed = true;
        }
    }
    // Closed whatever the mode and the save's outcome; the lock goes last.
    ReleaseContents(state);
    state.lock.reset();
    state.fileName.clear();
    state.open = false;
    state.dirty = false;
    if (!IsMode(mode)) return VESK_E_ARGUMENT;
    return saveFailed ? VESK_E_FILE : VESK_OK;
}

VESK_API int32_t VESK_CALL VeskVersion(int32_t* version) {
    const vesk::CallGuard guard;
    const LibraryState& state = TheLibraryState();
    if (!state.open) return VESK_E_NOT_OPEN;
    if (version == nullptr) return VESK_E_ARGUMENT;
    *version = state.contents.version;
    return VESK_OK;
}

VESK_API int32_t VESK_CALL VeskCount(int32_t* records, int32_t* colors) {
    const vesk::CallGuard guard;
    const LibraryState& state = TheLibraryState();
    if (!state.open) return VESK_E_NOT_OPEN;
    if (records == nullptr || colors == nullptr) return VESK_E_ARGUMENT;
    *records = static_cast<int32_t>(state.contents.records.size());
    *colors = state.contents.colorCount();
    return VESK_OK;
}

VESK_API int32_t VESK_CALL VeskLimit(int32_t* firstYear, int32_t* firstMonth, int32_t* lastYear,
                                     int32_t* lastMonth) {
    const vesk::CallGuard guard;
    LibraryState& state = TheLibraryState();
    if (!state.open) return VESK_E_NOT_OPEN;
    if (firstYear == nullptr || firstMonth == nullptr || lastYear == nullptr ||
        lastMonth == nullptr) {
        return VESK_E_ARGUMENT;
    }
    state.contents.SettleLimits();
    const vesk::Limits& limits = state.contents.limits;
    *firstYear = limits.minYear;
    *firstMonth = limits.minMonth;
    *lastYear = limits.maxYear;
    *lastMonth = limits.maxMonth;
    return VESK_OK;
}

VESK_API int32_t VESK_CALL VeskColorGet(int32_t* tableTag, ColorEntry* entries) {
    const vesk::CallGuard guard;
    const LibraryState& state = TheLibraryState();
    if (!state.open) return VESK_E_NOT_OPEN;
    if (!vesk::HasSingleColorTable(state.contents)) return VESK_E_NO_COLOR_TABLE;
    if (tableTag == nullptr || (entries == nullptr && state.contents.colorCount() > 0)) {
        return VESK_E_ARGUMENT;
    }
    vesk::ReadColors(state.contents, tableTag, entries);
    return VESK_OK;
}

VESK_API int32_t VESK_CALL VeskColorSet(int32_t tableTag, int32_t count, const ColorEntry* entries) {
    const vesk::CallGuard guard;
    LibraryState& state = TheLibraryState();
    if (!state.open) return VESK_E_NOT_OPEN;
    if (!state.writable) return VESK_E_READ_ONLY;
    if (count < 0 || count > vesk::kMaxColors || (entries == nullptr && count > 0)) {
        return VESK_E_ARGUMENT;
    }
    const int32_t result = vesk::ReplaceColors(state.contents, tableTag, count, entries);
    if (result == VESK_OK) state.dirty = true;
    return result;
}

VESK_API int32_t VESK_CALL VeskDataGet(int32_t year, int32_t month, int32_t* values) {
    const vesk::CallGuard guard;
    LibraryState& state = TheLibraryState();
    if (!state.open) return VESK_E_NOT_OPEN;
    if (!IsStorableMonth(year, month)) return VESK_E_MONTH;
    if (values == nullptr && state.contents.colorCount() > 0) return VESK_E_ARGUMENT;
    vesk::GetMonth(state.contents, year, month, values);
    return VESK_OK;
}

VESK_API int32_t VESK_CALL VeskDataSet(int32_t year, int32_t month, const int32_t* values) {
    const vesk::CallGuard guard;
    LibraryState& state = TheLibraryState();
    if (!state.open) return VESK_E_NOT_OPEN;
    if (!state.writable) return VESK_E_READ_ONLY;
    if (!IsStorableMonth(year, month)) return VESK_E_MONTH;
    if (state.contents.colorCount() == 0) return VESK_E_NO_VALUES;
    if (values == nullptr) return VESK_E_ARGUMENT;
    const int32_t result = vesk::SetMonth(state.contents, year, month, values);
    if (result == VESK_OK) state.dirty = true;
    return result;
}

VESK_API int32_t VESK_CALL VeskDataDelete(int32_t year, int32_t month) {
    const vesk::CallGuard guard;
    LibraryState& state = TheLibraryState();
    if (!state.open) return VESK_E_NOT_OPEN;
    if (!state.writable) return VESK_E_READ_ONLY;
    if (!IsStorableMonth(year, month)) return VESK_E_MONTH;
    vesk::DeleteMonth(state.contents, year, month);
    // A delete asks for a save even when the month was not there.
    state.dirty = true;
    return VESK_OK;
}

}  // extern "C"
