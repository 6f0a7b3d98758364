// What became of an open or a save of a data file. The session
// (data_file_session.h) answers with it, naming the cause where it finds it;
// only the exported functions turn it into a result code and a cause.
#pragma once

namespace veskdata {

enum class FileStatus {
    kOk,
    // Opening.
    kMissing,            // no file at the name
    kEmpty,              // the file holds no bytes
    kNotRegularFile,     // a folder, a pipe, a device
    kNoPermission,       // the system denies access to the file or its folder
    kReadOnlyFile,       // opened read-write, but this process may not write it
    kNameTooLong,        // the path, or a name a save makes beside it
    kCannotOpen,         // the system refused to open it for another reason
    kInUse,              // another writer holds the writer's lock
    kHeldOpen,           // another program held the file, or a name a save needs, past a second's wait
    kTooLarge,           // over 2 GiB - 1 bytes
    kReadFailed,         // the read reported an error or fell short
    kMalformed,          // the bytes are not a data file the library can read
    kSaveUnderWay,       // another program wrote the file in place all through a second's tries
    kInterruptedSave,    // a save in place was cut short, and this open may not put the backup back
    kNoMemory,
    // Saving.
    kNoRoom,             // the contents need more than 65535 sections or 2 GiB - 1 bytes; nothing was touched
    kReplacedSinceOpen,  // the name leads to another file than the one opened
    kWriteFailed,        // the new file could not be made, written or pushed to disk
    kDiskFull,           // no room for the new file or the backup's copy
    kBackupFailed,       // the backup could not be made; the data file is untouched
    kReplaceFailed,      // the new file could not take the data file's name
    kNotDurable,         // the new file is in place, but its name may not survive a power cut
};

}  // namespace veskdata
