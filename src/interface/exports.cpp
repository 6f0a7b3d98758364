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
#include "datafile/file_protocol.h"
#include "datafile/loader.h"
#include "datafile/saver.h"
#include "interface/library_state.h"
#include "platform/platform.h"

using veskdata::LibraryState;
using veskdata::TheLibraryState;

namespace {

bool IsMode(int32_t mode) { return mode == 0 || mode == 1; }

void ReleaseContents(LibraryState& state) {
    veskdata::FileContents empty;
    std::swap(state.contents, empty);
}

// The result code of an open: a file that could not be read as a data
// file is -6, any other failure -5.
int32_t OpenResult(veskdata::FileStatus status) {
    switch (status) {
    case veskdata::FileStatus::kOk:
        return VESK_OK;
    case veskdata::FileStatus::kReadFailed:
    case veskdata::FileStatus::kMalformed:
    case veskdata::FileStatus::kNoMemory:
        return VESK_E_READ;
    default:
        return VESK_E_FILE;
    }
}

// Loads the file. A read-write open holds the writer's lock from here,
// whatever the file proves to hold; when another writer holds it, no save
// may replace that writer's file with this open's empty state.
int32_t Load(LibraryState& state) {
    const veskdata::FileStatus status = veskdata::LoadDataFile(*veskdata::CurrentPlatform(), state.fileName,
                                                               state.writable, &state.lock, &state.contents);
    state.inUseElsewhere = status == veskdata::FileStatus::kInUse;
    return OpenResult(status);
}

// The save of a close, under the writer's lock: taken now when the open
// found no file to lock, and never over a file another writer holds.
bool Save(LibraryState& state) {
    if (state.inUseElsewhere) return false;
    veskdata::Platform& platform = *veskdata::CurrentPlatform();
    if (!state.lock &&
        veskdata::TakeWriterLock(platform, state.fileName, &state.lock) == veskdata::FileStatus::kInUse) {
        return false;
    }
    const veskdata::FileInfo* opened = state.lock ? &state.lock->Locked() : nullptr;
    return veskdata::SaveDataFile(platform, state.fileName, state.contents, opened) == veskdata::FileStatus::kOk;
}

}  // namespace

extern "C" {

VESK_API int32_t VESK_CALL VeskOpen(const char* path, int32_t mode) {
    const veskdata::CallGuard guard;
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
    const veskdata::CallGuard guard;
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
    const veskdata::CallGuard guard;
    const LibraryState& state = TheLibraryState();
    if (!state.open) return VESK_E_NOT_OPEN;
    if (version == nullptr) return VESK_E_ARGUMENT;
    *version = state.contents.version;
    return VESK_OK;
}

VESK_API int32_t VESK_CALL VeskCount(int32_t* records, int32_t* colors) {
    const veskdata::CallGuard guard;
    const LibraryState& state = TheLibraryState();
    if (!state.open) return VESK_E_NOT_OPEN;
    if (records == nullptr || colors == nullptr) return VESK_E_ARGUMENT;
    *records = static_cast<int32_t>(state.contents.records.size());
    *colors = state.contents.colorCount();
    return VESK_OK;
}

VESK_API int32_t VESK_CALL VeskLimit(int32_t* firstYear, int32_t* firstMonth, int32_t* lastYear,
                                     int32_t* lastMonth) {
    const veskdata::CallGuard guard;
    LibraryState& state = TheLibraryState();
    if (!state.open) return VESK_E_NOT_OPEN;
    if (firstYear == nullptr || firstMonth == nullptr || lastYear == nullptr ||
        lastMonth == nullptr) {
        return VESK_E_ARGUMENT;
    }
    state.contents.SettleLimits();
    const veskdata::Limits& limits = state.contents.limits;
    *firstYear = limits.minYear;
    *firstMonth = limits.minMonth;
    *lastYear = limits.maxYear;
    *lastMonth = limits.maxMonth;
    return VESK_OK;
}

VESK_API int32_t VESK_CALL VeskColorGet(int32_t* tableTag, ColorEntry* entries) {
    const veskdata::CallGuard guard;
    const LibraryState& state = TheLibraryState();
    if (!state.open) return VESK_E_NOT_OPEN;
    if (!veskdata::HasSingleColorTable(state.contents)) return VESK_E_NO_COLOR_TABLE;
    if (tableTag == nullptr || (entries == nullptr && state.contents.colorCount() > 0)) {
        return VESK_E_ARGUMENT;
    }
    veskdata::ReadColors(state.contents, tableTag, entries);
    return VESK_OK;
}

VESK_API int32_t VESK_CALL VeskColorSet(int32_t tableTag, int32_t count, const ColorEntry* entries) {
    const veskdata::CallGuard guard;
    LibraryState& state = TheLibraryState();
    if (!state.open) return VESK_E_NOT_OPEN;
    if (!state.writable) return VESK_E_READ_ONLY;
    if (count < 0 || count > veskdata::kMaxColors || (entries == nullptr && count > 0)) {
        return VESK_E_ARGUMENT;
    }
    const int32_t result = veskdata::ReplaceColors(state.contents, tableTag, count, entries);
    if (result == VESK_OK) state.dirty = true;
    return result;
}

VESK_API int32_t VESK_CALL VeskDataGet(int32_t year, int32_t month, int32_t* values) {
    const veskdata::CallGuard guard;
    LibraryState& state = TheLibraryState();
    if (!state.open) return VESK_E_NOT_OPEN;
    if (!veskdata::IsStorableMonth(year, month)) return VESK_E_MONTH;
    if (values == nullptr && state.contents.colorCount() > 0) return VESK_E_ARGUMENT;
    veskdata::GetMonth(state.contents, year, month, values);
    return VESK_OK;
}

VESK_API int32_t VESK_CALL VeskDataSet(int32_t year, int32_t month, const int32_t* values) {
    const veskdata::CallGuard guard;
    LibraryState& state = TheLibraryState();
    if (!state.open) return VESK_E_NOT_OPEN;
    if (!state.writable) return VESK_E_READ_ONLY;
    if (!veskdata::IsStorableMonth(year, month)) return VESK_E_MONTH;
    if (state.contents.colorCount() == 0) return VESK_E_NO_VALUES;
    if (values == nullptr) return VESK_E_ARGUMENT;
    const int32_t result = veskdata::SetMonth(state.contents, year, month, values);
    if (result == VESK_OK) state.dirty = true;
    return result;
}

VESK_API int32_t VESK_CALL VeskDataDelete(int32_t year, int32_t month) {
    const veskdata::CallGuard guard;
    LibraryState& state = TheLibraryState();
    if (!state.open) return VESK_E_NOT_OPEN;
    if (!state.writable) return VESK_E_READ_ONLY;
    if (!veskdata::IsStorableMonth(year, month)) return VESK_E_MONTH;
    veskdata::DeleteMonth(state.contents, year, month);
    // A delete asks for a save even when the month was not there.
    state.dirty = true;
    return VESK_OK;
}

}  // extern "C"
