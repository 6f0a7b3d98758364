/*
 * Turns result codes and file statuses into VESK_CAUSE_* numbers and their texts, and keeps each
 * thread's last cause with its message in a fixed buffer. CauseOfCode and CauseOfStatus pick a
 * cause. Answer joins the cause's CauseText with an escaped detail, and AnswerSaying puts a
 * message of its own in its place. Both clear the message first, so it only ever holds the latest
 * call's text. CopyMessage hands that text to a host's buffer.
 */
#include "interface/causes.h"

#include <algorithm>
#include <cstring>

#include "VeskData.h"

namespace veskdata {

// Any code not listed here, an unknown one included, falls to VESK_CAUSE_CANNOT_OPEN.
int32_t CauseOfCode(int32_t code) {
    switch (code) {
    case VESK_OK: return VESK_CAUSE_NONE;
    case VESK_E_NOT_OPEN: return VESK_CAUSE_NOT_OPEN;
    case VESK_E_NO_COLOR_TABLE: return VESK_CAUSE_NO_COLOR_TABLE;
    case VESK_E_READ_ONLY: return VESK_CAUSE_OPENED_READ_ONLY;
    case VESK_E_ALREADY_OPEN: return VESK_CAUSE_ALREADY_OPEN;
    case VESK_E_NO_VALUES: return VESK_CAUSE_NO_VALUES;
    case VESK_E_MONTH: return VESK_CAUSE_BAD_MONTH;
    case VESK_E_ARGUMENT: return VESK_CAUSE_BAD_ARGUMENT;
    case VESK_E_NO_ROOM: return VESK_CAUSE_NO_ROOM;
    case VESK_E_READ: return VESK_CAUSE_READ_FAILED;
    default: return VESK_CAUSE_CANNOT_OPEN;
    }
}

// The return after the switch catches a status with no case here, such as a value cast from an
// integer.
int32_t CauseOfStatus(FileStatus status) {
    switch (status) {
    case FileStatus::kOk: return VESK_CAUSE_NONE;
    case FileStatus::kMissing: return VESK_CAUSE_MISSING;
    case FileStatus::kEmpty: return VESK_CAUSE_EMPTY;
    case FileStatus::kNotRegularFile: return VESK_CAUSE_NOT_REGULAR_FILE;
    case FileStatus::kNoPermission: return VESK_CAUSE_NO_PERMISSION;
    case FileStatus::kReadOnlyFile: return VESK_CAUSE_READ_ONLY_FILE;
    case FileStatus::kNameTooLong: return VESK_CAUSE_NAME_TOO_LONG;
    case FileStatus::kCannotOpen: return VESK_CAUSE_CANNOT_OPEN;
    case FileStatus::kInUse: return VESK_CAUSE_IN_USE;
    case FileStatus::kTooLarge: return VESK_CAUSE_TOO_LARGE;
    case FileStatus::kReadFailed: return VESK_CAUSE_READ_FAILED;
    case FileStatus::kMalformed: return VESK_CAUSE_MALFORMED;
    case FileStatus::kNoMemory: return VESK_CAUSE_OUT_OF_MEMORY;
    case FileStatus::kHeldOpen: return VESK_CAUSE_HELD_OPEN;
    case FileStatus::kNoRoom: return VESK_CAUSE_NO_ROOM;
    case FileStatus::kReplacedSinceOpen: return VESK_CAUSE_REPLACED_SINCE_OPEN;
    case FileStatus::kWriteFailed: return VESK_CAUSE_WRITE_FAILED;
    case FileStatus::kDiskFull: return VESK_CAUSE_DISK_FULL;
    case FileStatus::kBackupFailed: return VESK_CAUSE_BACKUP_FAILED;
    case FileStatus::kReplaceFailed: return VESK_CAUSE_REPLACE_FAILED;
    case FileStatus::kNotDurable: return VESK_CAUSE_NOT_DURABLE;
    case FileStatus::kSaveUnderWay: return VESK_CAUSE_SAVE_UNDER_WAY;
    case FileStatus::kInterruptedSave: return VESK_CAUSE_INTERRUPTED_SAVE;
    }
    return VESK_CAUSE_CANNOT_OPEN;
}

// Only the three statuses about reading the bytes give VESK_E_READ. Every other failure, kMissing
// or kInUse among them, gives VESK_E_FILE.
int32_t OpenResult(FileStatus status) {
    switch (status) {
    case FileStatus::kOk:
        return VESK_OK;
    case FileStatus::kReadFailed:
    case FileStatus::kMalformed:
    case FileStatus::kNoMemory:
        return VESK_E_READ;
    default:
        return VESK_E_FILE;
    }
}

// Never returns null: cause 0 gives the empty string, and any number not listed gives a text of
// its own.
const char* CauseText(int32_t cause) {
    switch (cause) {
    case VESK_CAUSE_NONE: return "";
    case VESK_CAUSE_NOT_OPEN: return "no file is open";
    case VESK_CAUSE_NO_COLOR_TABLE: return "the file has no colour table, or several";
    case VESK_CAUSE_OPENED_READ_ONLY: return "the file was opened read-only";
    case VESK_CAUSE_ALREADY_OPEN: return "a file is already open; close it first";
    case VESK_CAUSE_NO_VALUES: return "every value is 0, or the file has no colours";
    case VESK_CAUSE_BAD_MONTH: return "the month is outside 1..12 or the year outside 0..65535";
    case VESK_CAUSE_BAD_ARGUMENT: return "bad argument";
    case VESK_CAUSE_NO_ROOM: return "the file would need more than 65535 sections or 2 GiB";
    case VESK_CAUSE_MISSING: return "the file does not exist";
    case VESK_CAUSE_EMPTY: return "the file is empty (0 bytes)";
    case VESK_CAUSE_NOT_REGULAR_FILE: return "the path is a folder, a pipe or a device, not a file";
    case VESK_CAUSE_NO_PERMISSION: return "permission denied";
    case VESK_CAUSE_READ_ONLY_FILE: return "the file is read-only for this user: open it with mode 0";
    case VESK_CAUSE_IN_USE: return "another program has the file open for writing";
    case VESK_CAUSE_TOO_LARGE: return "the file is larger than 2 GiB - 1 bytes";
    case VESK_CAUSE_NAME_TOO_LONG: return "the file's name, or its backup's, is too long";
    case VESK_CAUSE_MALFORMED: return "not a well-formed data file";
    case VESK_CAUSE_READ_FAILED: return "reading the file failed";
    case VESK_CAUSE_CANNOT_OPEN: return "the file cannot be opened";
    case VESK_CAUSE_WRITE_FAILED: return "writing the new file failed; the data file is as it was";
    case VESK_CAUSE_DISK_FULL: return "the disk is full; the data file is as it was";
    case VESK_CAUSE_BACKUP_FAILED: return "the backup (.old) could not be made; the data file is as it was";
    case VESK_CAUSE_REPLACED_SINCE_OPEN:
        return "another program replaced the file since it was opened; it was not written over";
    case VESK_CAUSE_REPLACE_FAILED: return "the new file could not take the data file's name; it is as it was";
    case VESK_CAUSE_NOT_DURABLE: return "saved, but the folder could not be pushed to disk";
    case VESK_CAUSE_OUT_OF_MEMORY: return "out of memory";
    case VESK_CAUSE_HELD_OPEN:
        return "another program holds the file, its backup or the save's new file open and did not let go; "
               "the data file is as it was";
    case VESK_CAUSE_SAVE_UNDER_WAY: return "another program is saving the file; open it again in a moment";
    case VESK_CAUSE_INTERRUPTED_SAVE:
        return "an interrupted save left the file part written; open it for writing or run vesk restore";
    }
    return "unknown cause";
}

int32_t LastCause::Answer(int32_t code, int32_t cause, const std::string& detail) {
    // The message is cleared before anything else, so a success leaves it empty and no text of an
    // earlier failure survives.
    length_ = 0;
    message_[0] = '\0';
    if (code == VESK_OK) {
        cause_ = VESK_CAUSE_NONE;
        return code;
    }
    // A cause that is given wins; when it is 0, the code's own is used. Example:
    // Answer(VESK_E_MONTH) takes VESK_CAUSE_BAD_MONTH and the text about the month and year
    // ranges.
    cause_ = cause != VESK_CAUSE_NONE ? cause : CauseOfCode(code);
    const char* text = CauseText(cause_);
    Append(text, std::strlen(text));
    // The detail follows after ": ", as in "bad argument: mode must be 0 or 1". Append cuts the
    // whole message at kRoom - 1 bytes.
    if (!detail.empty()) {
        Append(": ", 2);
        AppendEscaped(detail);
    }
    return code;
}

int32_t LastCause::AnswerSaying(int32_t code, int32_t cause, const std::string& message) {
    length_ = 0;
    message_[0] = '\0';
    // The cause is stored as given, even 0, and the code is not checked against VESK_OK. Only the
    // message takes the place of CauseText.
    cause_ = cause;
    AppendEscaped(message);
    return code;
}

void LastCause::AppendEscaped(const std::string& text) {
    for (const char c : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        // Printable ASCII from 0x20 to 0x7E passes as it is. Any other byte, for example 0xC3 from
        // a UTF-8 name, becomes the four characters \xc3, so the message stays plain ASCII.
        if (b >= 0x20 && b < 0x7F) {
            Append(&c, 1);
        } else {
            static const char kHex[] = "0123456789abcdef";
            const char escaped[4] = {'\\', 'x', kHex[b >> 4], kHex[b & 15]};
            Append(escaped, 4);
        }
    }
}

void LastCause::Append(const char* text, size_t n) {
    // The copy is cut to the room left, keeping one byte for the terminator. length_ never passes
    // kRoom - 1, so kRoom - 1 - length_ cannot go below zero.
    n = std::min(n, kRoom - 1 - length_);
    std::memcpy(message_ + length_, text, n);
    length_ += n;
    message_[length_] = '\0';
}

void LastCause::CopyMessage(char* out, size_t size) const {
    // Needs size above 0, which VeskLastError checks before calling. At most size - 1 bytes are
    // copied, then the terminator.
    const size_t n = std::min(length_, size - 1);
    std::memcpy(out, message_, n);
    out[n] = '\0';
}

LastCause& ThisThreadsCause() {
    // Each thread's first call gets its own zeroed LastCause through the constexpr constructor,
    // and calls on one thread never see another thread's cause.
    static thread_local LastCause cause;
    return cause;
}

}  // namespace veskdata
