// Putting a data file's backup back (vesk restore): the file f.old holds
// becomes the data file again, and the file it replaces becomes f.old, so a
// second restore undoes the first. Used by the tool alone; the library
// never restores by itself.
#pragma once

#include <string>

#include "datafile/file_status.h"
#include "platform/platform.h"

namespace veskdata {

// Swaps the data file at path and its backup, under the writer's lock of
// the data file and a writer's lock of the backup, as a read-write open
// takes it. The data file may be anything a save left, part written or
// empty; the backup must be a regular file the verifier accepts that no
// other program holds open for writing. Nothing changes on a refusal:
// kMissing, kNotRegularFile, kMalformed, kTooLarge, kInUse (the data file
// is open for writing), kHeldOpen (the backup is), kReadOnlyFile,
// kReplacedSinceOpen (another program's file took a name meanwhile; it
// stays), or what the system answered. *detail says what, naming the file.
// Where no data file is at path (a crash in the moment a save without name
// swaps leaves it free), the backup alone takes the data file's name, never
// over a file that appeared there; kOk then with *detail saying so.
FileStatus RestoreBackup(Platform& platform, const std::string& path, std::string* detail);

}  // namespace veskdata
