// The operating system as the library sees it: a narrow seam with only the
// file operations and the clock that loading and saving use. Each backend
// (POSIX, Win32) is chosen by the build. Tests replace the current platform
// to fail chosen operations and to fix the clock; none of this is exported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vesk {

// Local wall-clock time, as the file's time stamp needs it.
struct LocalDateTime {
    int year;
    int month;   // 1..12
    int day;     // 1..31
    int hour;    // 0..23
    int minute;  // 0..59
    int second;  // 0..59
};

// A file opened for writing by OpenForWriting. Every method reports whether
// it succeeded; a failed Append may have stored part of the data.
class WritableFile {
public:
    virtual ~WritableFile() = default;
    // Stores all n bytes at the current position, or fails.
    virtual bool Append(const uint8_t* data, size_t n) = 0;
    // Pushes everything appended so far to stable storage.
    virtual bool Sync() = 0;
    // Releases the file; the destructor closes it too, unchecked.
    virtual bool Close() = 0;
};

enum class ReadResult {
    kOk,
    kOpenFailed,  // the file could not be opened for reading
    kReadFailed,  // the read reported an error or delivered fewer bytes
};

class Platform {
public:
    virtual ~Platform() = default;

    // Opens the existing file without sharing and reports its size in *size.
    // Fails for a missing file, one held open elsewhere where the system can
    // tell, or anything that is not a regular file.
    virtual bool ProbeSize(const std::string& path, uint64_t* size) = 0;

    // Reads exactly size bytes from the start of the file into buffer,
    // which holds at least size bytes.
    virtual ReadResult ReadAll(const std::string& path, size_t size, uint8_t* buffer) = 0;

    // Copies from onto to, replacing any file there, keeps from's permission
    // bits and pushes the copy to stable storage before answering true.
    virtual bool CopyReplacing(const std::string& from, const std::string& to) = 0;

    // Deletes the file.
    virtual bool Remove(const std::string& path) = 0;

    // Opens the file for writing at its start: created (readable and
    // writable) if missing, never truncated, other readers and writers not
    // locked out. Returns null on failure.
    virtual std::unique_ptr<WritableFile> OpenForWriting(const std::string& path) = 0;

    virtual LocalDateTime LocalNow() = 0;
};

// The platform of this build.
Platform* SystemPlatform();

// The platform the library uses now: the system's unless a test set another.
Platform* CurrentPlatform();

// Replaces the platform until called again; null restores the system's.
void SetPlatformForTesting(Platform* platform);

}  // namespace vesk
