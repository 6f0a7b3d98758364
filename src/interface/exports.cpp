// The exported functions. Each holds the call guard throughout, applies its
// guards in a fixed order (a file open, writable, argument ranges, pointers),
// the first failing guard decides the result and changes nothing, and then
// the work is done by the session (the open and the save) or by the record
// and colour operations; their answers, a FileStatus or a ChangeResult,
// become result codes and causes here and in causes.cpp alone. Every answer
// passes through the calling thread's LastCause, so that VeskLastError can
// tell that thread why its last failing call failed. No exception leaves
// this file: every failure is a result code.
#include <algorithm>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "VeskData.h"
#include "content/color_operations.h"
#include "content/record_operations.h"
#include "datafile/data_file_session.h"
#include "format/layout.h"
#include "interface/causes.h"
#include "interface/library_state.h"
#include "platform/platform.h"
#if defined(_WIN32)
#include "platform/path_text.h"
#endif

using veskdata::FileStatus;
using veskdata::LibraryState;
using veskdata::TheLibraryState;

namespace {

bool IsMode(int32_t mode) { return mode == 0 || mode == 1; }

void ReleaseContents(LibraryState& state) {
    veskdata::FileContents empty;
    std::swap(state.contents, empty);
}

// The calling thread's last cause: every answer passes through it.
veskdata::LastCause& Last() { return veskdata::ThisThreadsCause(); }

int32_t NullPointer() {
    return Last().Answer(VESK_E_ARGUMENT, VESK_CAUSE_BAD_ARGUMENT, "a pointer argument is null");
}

int32_t OutOfMemory(int32_t code) {
    return Last().Answer(code, VESK_CAUSE_OUT_OF_MEMORY);
}

// The answer to a record or colour change, with the cause of its code. A
// change made answers VESK_OK where it is made, on the path of every set.
int32_t Answer(veskdata::ChangeResult result) {
    switch (result) {
    case veskdata::ChangeResult::kDone: return Last().Answer(VESK_OK);
    case veskdata::ChangeResult::kNoValues: return Last().Answer(VESK_E_NO_VALUES);
    case veskdata::ChangeResult::kBadName:
        return Last().Answer(VESK_E_ARGUMENT, VESK_CAUSE_BAD_ARGUMENT,
                             "a colour name is over 255 bytes or has no terminator in its 260");
    case veskdata::ChangeResult::kNoRoom: return Last().Answer(VESK_E_NO_ROOM);
    }
    return Last().Answer(VESK_E_ARGUMENT);
}

// Everything VeskOpen and VeskOpenW do once the path is the library's own.
// Open from here on, even when the load fails: then open and empty. A
// read-write open holds the file and its writer's lock from here, whatever
// the file proves to hold; the session refuses the save where it may not
// replace the file.
int32_t Open(LibraryState& state, const std::string& path, int32_t mode) {
    state.open = true;
    state.writable = mode == 1;
    state.dirty = false;
    ReleaseContents(state);
    std::string why;
    const FileStatus status =
        state.session.Open(*veskdata::CurrentPlatform(), path, state.writable, &state.contents, &why);
    return Last().Answer(veskdata::OpenResult(status), veskdata::CauseOfStatus(status), why);
}

// VeskOpen and VeskOpenW: their guards, then the open of the path that
// libraryPath gives in the library's own form.
template <typename LibraryPath>
int32_t GuardedOpen(bool hasPath, int32_t mode, const LibraryPath& libraryPath) {
    const veskdata::CallGuard guard;
    LibraryState& state = TheLibraryState();
    if (state.open) return Last().Answer(VESK_E_ALREADY_OPEN);
    if (!IsMode(mode)) return Last().Answer(VESK_E_ARGUMENT, VESK_CAUSE_BAD_ARGUMENT, "mode must be 0 or 1");
    if (!hasPath) return NullPointer();
    try {
        return Open(state, libraryPath(), mode);
    } catch (const std::bad_alloc&) {
        return OutOfMemory(VESK_E_FILE);
    } catch (const std::exception&) {
        return Last().Answer(VESK_E_FILE);
    }
}

}  // namespace

extern "C" {

VESK_API int32_t VESK_CALL VeskOpen(const char* path, int32_t mode) {
    return GuardedOpen(path != nullptr, mode, [&] { return veskdata::HostPath(path); });
}

#if defined(_WIN32)
VESK_API int32_t VESK_CALL VeskOpenW(const wchar_t* path, int32_t mode) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows names are UTF-16");
    return GuardedOpen(path != nullptr, mode, [&] {
        const char16_t* text = reinterpret_cast<const char16_t*>(path);
        size_t length = 0;
        while (text[length] != 0) ++length;
        return veskdata::Utf8FromUtf16(text, length);
    });
}
#endif

VESK_API int32_t VESK_CALL VeskClose(int32_t mode) {
    const veskdata::CallGuard guard;
    LibraryState& state = TheLibraryState();
    if (!state.open) return Last().Answer(VESK_E_NOT_OPEN);

    FileStatus saved = FileStatus::kOk;
    std::string why;
    if (mode == 1 && state.dirty) {
        try {
            saved = state.session.Save(state.contents, &why);
        } catch (const std::bad_alloc&) {
            saved = FileStatus::kNoMemory;
        } catch (const std::exception&) {
            saved = FileStatus::kWriteFailed;
        }
    }
    // Closed whatever the mode and the save's outcome; the lock goes last.
    ReleaseContents(state);
    state.session.Close();
    state.open = false;
    state.dirty = false;
    if (!IsMode(mode)) {
        return Last().Answer(VESK_E_ARGUMENT, VESK_CAUSE_BAD_ARGUMENT, "mode must be 0 or 1; closed unsaved");
    }
    if (saved == FileStatus::kOk) return Last().Answer(VESK_OK);
    return Last().Answer(VESK_E_FILE, veskdata::CauseOfStatus(saved), why.empty() ? "not saved" : why + "; not saved");
}

VESK_API int32_t VESK_CALL VeskVersion(int32_t* version) {
    const veskdata::CallGuard guard;
    LibraryState& state = TheLibraryState();
    if (!state.open) return Last().Answer(VESK_E_NOT_OPEN);
    if (version == nullptr) return NullPointer();
    *version = state.contents.version;
    return Last().Answer(VESK_OK);
}

VESK_API int32_t VESK_CALL VeskCount(int32_t* records, int32_t* colors) {
    const veskdata::CallGuard guard;
    LibraryState& state = TheLibraryState();
    if (!state.open) return Last().Answer(VESK_E_NOT_OPEN);
    if (records == nullptr || colors == nullptr) return NullPointer();
    *records = static_cast<int32_t>(state.contents.records.size());
    *colors = state.contents.colorCount();
    return Last().Answer(VESK_OK);
}

VESK_API int32_t VESK_CALL VeskLimit(int32_t* firstYear, int32_t* firstMonth, int32_t* lastYear,
                                     int32_t* lastMonth) {
    const veskdata::CallGuard guard;
    LibraryState& state = TheLibraryState();
    if (!state.open) return Last().Answer(VESK_E_NOT_OPEN);
    if (firstYear == nullptr || firstMonth == nullptr || lastYear == nullptr || lastMonth == nullptr) {
        return NullPointer();
    }
    state.contents.SettleLimits();
    const veskdata::Limits& limits = state.contents.limits;
    *firstYear = limits.minYear;
    *firstMonth = limits.minMonth;
    *lastYear = limits.maxYear;
    *lastMonth = limits.maxMonth;
    return Last().Answer(VESK_OK);
}

VESK_API int32_t VESK_CALL VeskColorGet(int32_t* tableTag, ColorEntry* entries) {
    const veskdata::CallGuard guard;
    LibraryState& state = TheLibraryState();
    if (!state.open) return Last().Answer(VESK_E_NOT_OPEN);
    if (!veskdata::HasSingleColorTable(state.contents)) return Last().Answer(VESK_E_NO_COLOR_TABLE);
    if (tableTag == nullptr || (entries == nullptr && state.contents.colorCount() > 0)) return NullPointer();
    veskdata::ReadColors(state.contents, tableTag, entries);
    return Last().Answer(VESK_OK);
}

VESK_API int32_t VESK_CALL VeskColorSet(int32_t tableTag, int32_t count, const ColorEntry* entries) {
    const veskdata::CallGuard guard;
    LibraryState& state = TheLibraryState();
    if (!state.open) return Last().Answer(VESK_E_NOT_OPEN);
    if (!state.writable) return Last().Answer(VESK_E_READ_ONLY);
    if (count < 0 || count > veskdata::kMaxColors) {
        return Last().Answer(VESK_E_ARGUMENT, VESK_CAUSE_BAD_ARGUMENT, "the colour count must be 0..20");
    }
    if (entries == nullptr && count > 0) return NullPointer();
    try {
        const veskdata::ChangeResult result = veskdata::ReplaceColors(state.contents, tableTag, count, entries);
        if (result != veskdata::ChangeResult::kDone) return Answer(result);
        state.dirty = true;
        return Last().Answer(VESK_OK);
    } catch (const std::bad_alloc&) {
        return OutOfMemory(VESK_E_NO_ROOM);
    }
}

VESK_API int32_t VESK_CALL VeskDataGet(int32_t year, int32_t month, int32_t* values) {
    const veskdata::CallGuard guard;
    LibraryState& state = TheLibraryState();
    if (!state.open) return Last().Answer(VESK_E_NOT_OPEN);
    if (!veskdata::IsStorableMonth(year, month)) return Last().Answer(VESK_E_MONTH);
    if (values == nullptr && state.contents.colorCount() > 0) return NullPointer();
    veskdata::GetMonth(state.contents, year, month, values);
    return Last().Answer(VESK_OK);
}

VESK_API int32_t VESK_CALL VeskDataNext(int32_t* year, int32_t* month) {
    const veskdata::CallGuard guard;
    LibraryState& state = TheLibraryState();
    if (!state.open) return Last().Answer(VESK_E_NOT_OPEN);
    if (year == nullptr || month == nullptr) return NullPointer();
    const bool found = veskdata::NextMonth(state.contents, year, month);
    // Reaching the last month is no failure: nothing for VeskLastError.
    Last().Answer(VESK_OK);
    return found ? VESK_OK : VESK_END;
}

VESK_API int32_t VESK_CALL VeskDataSet(int32_t year, int32_t month, const int32_t* values) {
    const veskdata::CallGuard guard;
    LibraryState& state = TheLibraryState();
    if (!state.open) return Last().Answer(VESK_E_NOT_OPEN);
    if (!state.writable) return Last().Answer(VESK_E_READ_ONLY);
    if (!veskdata::IsStorableMonth(year, month)) return Last().Answer(VESK_E_MONTH);
    if (state.contents.colorCount() == 0) return Last().Answer(VESK_E_NO_VALUES);
    if (values == nullptr) return NullPointer();
    try {
        const veskdata::ChangeResult result = veskdata::SetMonth(state.contents, year, month, values);
        if (result != veskdata::ChangeResult::kDone) return Answer(result);
        state.dirty = true;
        return Last().Answer(VESK_OK);
    } catch (const std::bad_alloc&) {
        return OutOfMemory(VESK_E_NO_ROOM);
    }
}

VESK_API int32_t VESK_CALL VeskDataDelete(int32_t year, int32_t month) {
    const veskdata::CallGuard guard;
    LibraryState& state = TheLibraryState();
    if (!state.open) return Last().Answer(VESK_E_NOT_OPEN);
    if (!state.writable) return Last().Answer(VESK_E_READ_ONLY);
    if (!veskdata::IsStorableMonth(year, month)) return Last().Answer(VESK_E_MONTH);
    veskdata::DeleteMonth(state.contents, year, month);
    // A delete asks for a save even when the month was not there.
    state.dirty = true;
    return Last().Answer(VESK_OK);
}

// The calling thread's own cause: no other thread's call changes it, so it
// needs no turn on the library state.
VESK_API int32_t VESK_CALL VeskLastError(char* message, int32_t size) {
    const veskdata::LastCause& last = Last();
    if (message != nullptr && size > 0) last.CopyMessage(message, static_cast<size_t>(size));
    return last.cause();
}

}  // extern "C"
