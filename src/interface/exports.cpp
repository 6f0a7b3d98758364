// The exported functions. Each classic function works on the default file
// and its VeskFile twin on the file a handle names; both run one body here,
// under that file's turn (held_files.h), so that each pair answers alike. A
// body applies its guards in a fixed order (a file open, writable, argument
// ranges, pointers, room in the host's buffer), the first failing guard
// decides the result and changes nothing, and then the work is done by the
// session (the open and the save) or by the record and colour operations;
// their answers, a FileStatus or a ChangeResult, become result codes and
// causes here and in causes.cpp alone. Every answer passes through the
// calling thread's LastCause, so that VeskLastError can tell that thread why
// its last failing call failed. No exception leaves this file: every failure
// is a result code.
#include <cstdint>
#include <exception>
#include <new>
#include <string>

#include "VeskData.h"
#include "content/color_operations.h"
#include "content/record_operations.h"
#include "datafile/data_file_session.h"
#include "format/layout.h"
#include "interface/causes.h"
#include "interface/held_files.h"
#include "platform/platform.h"
#if defined(_WIN32)
#include "platform/path_text.h"
#endif

using veskdata::FileStatus;
using veskdata::FileTurn;
using veskdata::HeldFile;

namespace {

// What the classic functions' buffers hold, as far as the library can tell:
// as many entries as the file has colours.
constexpr int32_t kRoomForAll = INT32_MAX;

bool IsMode(int32_t mode) { return mode == 0 || mode == 1; }

// The calling thread's last cause: every answer passes through it.
veskdata::LastCause& Last() { return veskdata::ThisThreadsCause(); }

int32_t NotOpen() { return Last().Answer(VESK_E_NOT_OPEN); }

int32_t NoSuchHandle() {
    return Last().Answer(VESK_E_NOT_OPEN, VESK_CAUSE_NOT_OPEN, "the handle was closed, or never was one");
}

int32_t NullPointer() {
    return Last().Answer(VESK_E_ARGUMENT, VESK_CAUSE_BAD_ARGUMENT, "a pointer argument is null");
}

int32_t OutOfMemory(int32_t code) {
    return Last().Answer(code, VESK_CAUSE_OUT_OF_MEMORY);
}

// The guard on a host's array of room entries, for what the file holds now
// (needed entries): nothing may be read or written past its end.
bool TooShort(int32_t room, int32_t needed) { return room < 0 || room < needed; }

// The answer to an array TooShort refused; what names its length.
int32_t ShortArray(int32_t room, int32_t needed, const char* what) {
    if (room < 0) {
        return Last().Answer(VESK_E_ARGUMENT, VESK_CAUSE_BAD_ARGUMENT, std::string(what) + " must be 0 or more");
    }
    return Last().AnswerSaying(VESK_E_NO_ROOM, VESK_CAUSE_NO_ROOM,
                               "the buffer holds " + std::to_string(room) + " entries, the file has " +
                                   std::to_string(needed) + " colours");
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

// Runs body on the default file, or on the file a handle names.
template <typename Body>
int32_t OnDefault(const Body& body) {
    const FileTurn turn;
    return body(*turn.file());
}
template <typename Body>
int32_t OnHandle(VeskFile* handle, const Body& body) {
    const FileTurn turn(handle);
    if (turn.file() == nullptr) return NoSuchHandle();
    return body(*turn.file());
}

// ---- the bodies ----

// Everything an open does once its guards passed: open from here on, even
// when the load fails (then open and empty), unless the path could not be
// made the library's own. A read-write open holds the file and its writer's
// lock from here, whatever the file proves to hold; the session refuses the
// save where it may not replace the file.
template <typename LibraryPath>
int32_t Open(HeldFile& file, const LibraryPath& libraryPath, int32_t mode) {
    try {
        const std::string path = libraryPath();
        file.Release();
        file.open = true;
        file.writable = mode == 1;
        std::string why;
        const FileStatus status =
            file.session.Open(*veskdata::CurrentPlatform(), path, file.writable, &file.contents, &why);
        // An open that did more than read (put a backup back) says so.
        if (status == FileStatus::kOk && !why.empty()) return Last().AnswerSaying(VESK_OK, VESK_CAUSE_NONE, why);
        return Last().Answer(veskdata::OpenResult(status), veskdata::CauseOfStatus(status), why);
    } catch (const std::bad_alloc&) {
        return OutOfMemory(VESK_E_FILE);
    } catch (const std::exception&) {
        return Last().Answer(VESK_E_FILE);
    }
}

// VeskOpen and VeskOpenW: their guards, then the open of the path that
// libraryPath gives in the library's own form.
template <typename LibraryPath>
int32_t OpenDefault(bool hasPath, int32_t mode, const LibraryPath& libraryPath) {
    return OnDefault([&](HeldFile& file) {
        if (file.open) return Last().Answer(VESK_E_ALREADY_OPEN);
        if (!IsMode(mode)) return Last().Answer(VESK_E_ARGUMENT, VESK_CAUSE_BAD_ARGUMENT, "mode must be 0 or 1");
        if (!hasPath) return NullPointer();
        return Open(file, libraryPath, mode);
    });
}

// VeskFileOpen and VeskFileOpenW: the same guards but the first, then the
// open in a new file of its own. *handle is written wherever the default
// file would be left open, so that it can be closed.
template <typename LibraryPath>
int32_t OpenHandle(bool hasPath, int32_t mode, VeskFile** handle, const LibraryPath& libraryPath) {
    if (!IsMode(mode)) return Last().Answer(VESK_E_ARGUMENT, VESK_CAUSE_BAD_ARGUMENT, "mode must be 0 or 1");
    if (!hasPath || handle == nullptr) return NullPointer();
    FileTurn turn = FileTurn::ForNewHandle();
    if (turn.file() == nullptr) {
        return Last().Answer(VESK_E_FILE, VESK_CAUSE_OUT_OF_MEMORY, "no room for another open file");
    }
    const int32_t result = Open(*turn.file(), libraryPath, mode);
    if (turn.file()->open) {
        *handle = turn.handle();
    } else {
        turn.EndHandle();
    }
    return result;
}

int32_t Close(HeldFile& file, int32_t mode) {
    if (!file.open) return NotOpen();
    FileStatus saved = FileStatus::kOk;
    std::string why;
    if (mode == 1 && file.dirty) {
        try {
            saved = file.session.Save(file.contents, &why);
        } catch (const std::bad_alloc&) {
            saved = FileStatus::kNoMemory;
        } catch (const std::exception&) {
            saved = FileStatus::kWriteFailed;
        }
    }
    // Closed whatever the mode and the save's outcome; the lock goes last.
    file.Release();
    if (!IsMode(mode)) {
        return Last().Answer(VESK_E_ARGUMENT, VESK_CAUSE_BAD_ARGUMENT, "mode must be 0 or 1; closed unsaved");
    }
    if (saved == FileStatus::kOk) return Last().Answer(VESK_OK);
    return Last().Answer(VESK_E_FILE, veskdata::CauseOfStatus(saved), why.empty() ? "not saved" : why + "; not saved");
}

int32_t Version(HeldFile& file, int32_t* version) {
    if (!file.open) return NotOpen();
    if (version == nullptr) return NullPointer();
    *version = file.contents.version;
    return Last().Answer(VESK_OK);
}

int32_t Count(HeldFile& file, int32_t* records, int32_t* colors) {
    if (!file.open) return NotOpen();
    if (records == nullptr || colors == nullptr) return NullPointer();
    *records = static_cast<int32_t>(file.contents.records.size());
    *colors = file.contents.colorCount();
    return Last().Answer(VESK_OK);
}

int32_t Limit(HeldFile& file, int32_t* firstYear, int32_t* firstMonth, int32_t* lastYear, int32_t* lastMonth) {
    if (!file.open) return NotOpen();
    if (firstYear == nullptr || firstMonth == nullptr || lastYear == nullptr || lastMonth == nullptr) {
        return NullPointer();
    }
    file.contents.SettleLimits();
    const veskdata::Limits& limits = file.contents.limits;
    *firstYear = limits.minYear;
    *firstMonth = limits.minMonth;
    *lastYear = limits.maxYear;
    *lastMonth = limits.maxMonth;
    return Last().Answer(VESK_OK);
}

int32_t ColorGet(HeldFile& file, int32_t* tableTag, ColorEntry* entries, int32_t capacity) {
    if (!file.open) return NotOpen();
    if (!veskdata::HasSingleColorTable(file.contents)) return Last().Answer(VESK_E_NO_COLOR_TABLE);
    const int32_t colors = file.contents.colorCount();
    if (tableTag == nullptr || (entries == nullptr && colors > 0)) return NullPointer();
    if (TooShort(capacity, colors)) return ShortArray(capacity, colors, "the capacity");
    veskdata::ReadColors(file.contents, tableTag, entries);
    return Last().Answer(VESK_OK);
}

int32_t ColorSet(HeldFile& file, int32_t tableTag, int32_t count, const ColorEntry* entries) {
    if (!file.open) return NotOpen();
    if (!file.writable) return Last().Answer(VESK_E_READ_ONLY);
    if (count < 0 || count > veskdata::kMaxColors) {
        return Last().Answer(VESK_E_ARGUMENT, VESK_CAUSE_BAD_ARGUMENT, "the colour count must be 0..20");
    }
    if (entries == nullptr && count > 0) return NullPointer();
    try {
        const veskdata::ChangeResult result = veskdata::ReplaceColors(file.contents, tableTag, count, entries);
        if (result != veskdata::ChangeResult::kDone) return Answer(result);
        file.dirty = true;
        return Last().Answer(VESK_OK);
    } catch (const std::bad_alloc&) {
        return OutOfMemory(VESK_E_NO_ROOM);
    }
}

int32_t DataGet(HeldFile& file, int32_t year, int32_t month, int32_t* values, int32_t capacity) {
    if (!file.open) return NotOpen();
    if (!veskdata::IsStorableMonth(year, month)) return Last().Answer(VESK_E_MONTH);
    const int32_t colors = file.contents.colorCount();
    if (values == nullptr && colors > 0) return NullPointer();
    if (TooShort(capacity, colors)) return ShortArray(capacity, colors, "the capacity");
    veskdata::GetMonth(file.contents, year, month, values);
    return Last().Answer(VESK_OK);
}

int32_t DataNext(HeldFile& file, int32_t* year, int32_t* month) {
    if (!file.open) return NotOpen();
    if (year == nullptr || month == nullptr) return NullPointer();
    const bool found = veskdata::NextMonth(file.contents, year, month);
    // Reaching the last month is no failure: nothing for VeskLastError.
    Last().Answer(VESK_OK);
    return found ? VESK_OK : VESK_END;
}

int32_t DataSet(HeldFile& file, int32_t year, int32_t month, const int32_t* values, int32_t count) {
    if (!file.open) return NotOpen();
    if (!file.writable) return Last().Answer(VESK_E_READ_ONLY);
    if (!veskdata::IsStorableMonth(year, month)) return Last().Answer(VESK_E_MONTH);
    const int32_t colors = file.contents.colorCount();
    if (colors == 0) return Last().Answer(VESK_E_NO_VALUES);
    if (values == nullptr) return NullPointer();
    if (TooShort(count, colors)) return ShortArray(count, colors, "the count");
    try {
        const veskdata::ChangeResult result = veskdata::SetMonth(file.contents, year, month, values);
        if (result != veskdata::ChangeResult::kDone) return Answer(result);
        file.dirty = true;
        return Last().Answer(VESK_OK);
    } catch (const std::bad_alloc&) {
        return OutOfMemory(VESK_E_NO_ROOM);
    }
}

int32_t DataDelete(HeldFile& file, int32_t year, int32_t month) {
    if (!file.open) return NotOpen();
    if (!file.writable) return Last().Answer(VESK_E_READ_ONLY);
    if (!veskdata::IsStorableMonth(year, month)) return Last().Answer(VESK_E_MONTH);
    veskdata::DeleteMonth(file.contents, year, month);
    // A delete asks for a save even when the month was not there.
    file.dirty = true;
    return Last().Answer(VESK_OK);
}

#if defined(_WIN32)
// A host's UTF-16 path in the library's own form.
std::string PathFromWide(const wchar_t* path) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows names are UTF-16");
    const char16_t* text = reinterpret_cast<const char16_t*>(path);
    size_t length = 0;
    while (text[length] != 0) ++length;
    return veskdata::Utf8FromUtf16(text, length);
}
#endif

}  // namespace

extern "C" {

// ---- the classic functions: the default file ----

VESK_API int32_t VESK_CALL VeskOpen(const char* path, int32_t mode) {
    return OpenDefault(path != nullptr, mode, [&] { return veskdata::HostPath(path); });
}

#if defined(_WIN32)
VESK_API int32_t VESK_CALL VeskOpenW(const wchar_t* path, int32_t mode) {
    return OpenDefault(path != nullptr, mode, [&] { return PathFromWide(path); });
}
#endif

VESK_API int32_t VESK_CALL VeskClose(int32_t mode) {
    return OnDefault([&](HeldFile& file) { return Close(file, mode); });
}

VESK_API int32_t VESK_CALL VeskVersion(int32_t* version) {
    return OnDefault([&](HeldFile& file) { return Version(file, version); });
}

VESK_API int32_t VESK_CALL VeskCount(int32_t* records, int32_t* colors) {
    return OnDefault([&](HeldFile& file) { return Count(file, records, colors); });
}

VESK_API int32_t VESK_CALL VeskLimit(int32_t* firstYear, int32_t* firstMonth, int32_t* lastYear,
                                     int32_t* lastMonth) {
    return OnDefault([&](HeldFile& file) { return Limit(file, firstYear, firstMonth, lastYear, lastMonth); });
}

VESK_API int32_t VESK_CALL VeskColorGet(int32_t* tableTag, ColorEntry* entries) {
    return OnDefault([&](HeldFile& file) { return ColorGet(file, tableTag, entries, kRoomForAll); });
}

VESK_API int32_t VESK_CALL VeskColorSet(int32_t tableTag, int32_t count, const ColorEntry* entries) {
    return OnDefault([&](HeldFile& file) { return ColorSet(file, tableTag, count, entries); });
}

VESK_API int32_t VESK_CALL VeskDataGet(int32_t year, int32_t month, int32_t* values) {
    return OnDefault([&](HeldFile& file) { return DataGet(file, year, month, values, kRoomForAll); });
}

VESK_API int32_t VESK_CALL VeskDataNext(int32_t* year, int32_t* month) {
    return OnDefault([&](HeldFile& file) { return DataNext(file, year, month); });
}

VESK_API int32_t VESK_CALL VeskDataSet(int32_t year, int32_t month, const int32_t* values) {
    return OnDefault([&](HeldFile& file) { return DataSet(file, year, month, values, kRoomForAll); });
}

VESK_API int32_t VESK_CALL VeskDataDelete(int32_t year, int32_t month) {
    return OnDefault([&](HeldFile& file) { return DataDelete(file, year, month); });
}

// The calling thread's own cause: no other thread's call changes it, so it
// needs no turn on any file.
VESK_API int32_t VESK_CALL VeskLastError(char* message, int32_t size) {
    const veskdata::LastCause& last = Last();
    if (message != nullptr && size > 0) last.CopyMessage(message, static_cast<size_t>(size));
    return last.cause();
}

// ---- the handle functions: the file a handle names ----

VESK_API int32_t VESK_CALL VeskFileOpen(const char* path, int32_t mode, VeskFile** file) {
    return OpenHandle(path != nullptr, mode, file, [&] { return veskdata::HostPath(path); });
}

#if defined(_WIN32)
VESK_API int32_t VESK_CALL VeskFileOpenW(const wchar_t* path, int32_t mode, VeskFile** file) {
    return OpenHandle(path != nullptr, mode, file, [&] { return PathFromWide(path); });
}
#endif

VESK_API int32_t VESK_CALL VeskFileClose(VeskFile* file, int32_t mode) {
    FileTurn turn(file);
    if (turn.file() == nullptr) return NoSuchHandle();
    const int32_t result = Close(*turn.file(), mode);
    turn.EndHandle();
    return result;
}

VESK_API int32_t VESK_CALL VeskFileVersion(VeskFile* file, int32_t* version) {
    return OnHandle(file, [&](HeldFile& held) { return Version(held, version); });
}

VESK_API int32_t VESK_CALL VeskFileCount(VeskFile* file, int32_t* records, int32_t* colors) {
    return OnHandle(file, [&](HeldFile& held) { return Count(held, records, colors); });
}

VESK_API int32_t VESK_CALL VeskFileLimit(VeskFile* file, int32_t* firstYear, int32_t* firstMonth,
                                         int32_t* lastYear, int32_t* lastMonth) {
    return OnHandle(file, [&](HeldFile& held) { return Limit(held, firstYear, firstMonth, lastYear, lastMonth); });
}

VESK_API int32_t VESK_CALL VeskFileColorGet(VeskFile* file, int32_t* tableTag, ColorEntry* entries,
                                            int32_t capacity) {
    return OnHandle(file, [&](HeldFile& held) { return ColorGet(held, tableTag, entries, capacity); });
}

VESK_API int32_t VESK_CALL VeskFileColorSet(VeskFile* file, int32_t tableTag, int32_t count,
                                            const ColorEntry* entries) {
    return OnHandle(file, [&](HeldFile& held) { return ColorSet(held, tableTag, count, entries); });
}

VESK_API int32_t VESK_CALL VeskFileDataGet(VeskFile* file, int32_t year, int32_t month, int32_t* values,
                                           int32_t capacity) {
    return OnHandle(file, [&](HeldFile& held) { return DataGet(held, year, month, values, capacity); });
}

VESK_API int32_t VESK_CALL VeskFileDataSet(VeskFile* file, int32_t year, int32_t month, const int32_t* values,
                                           int32_t count) {
    return OnHandle(file, [&](HeldFile& held) { return DataSet(held, year, month, values, count); });
}

VESK_API int32_t VESK_CALL VeskFileDataDelete(VeskFile* file, int32_t year, int32_t month) {
    return OnHandle(file, [&](HeldFile& held) { return DataDelete(held, year, month); });
}

VESK_API int32_t VESK_CALL VeskFileDataNext(VeskFile* file, int32_t* year, int32_t* month) {
    return OnHandle(file, [&](HeldFile& held) { return DataNext(held, year, month); });
}

}  // extern "C"
