// The names a save uses beside a data file: the backup, which has a fixed
// name users rely on, and temporary names, which the library makes, owns and
// alone removes. A temporary name is no name a user would choose:
//   .~vesk-HHHHHHHHHHHHHHHH-UUUUUUUU
// H, sixteen hex digits, tells whose data file it belongs to (a hash of that
// file's name in the folder), so a writer recognises its own file's
// leftovers among those of other data files in the folder; U, eight hex
// digits, makes each one new. Its length is fixed, so a data file whose
// backup's name fits the folder has temporary names that fit too.
#pragma once

#include <cstdint>
#include <string>

namespace veskdata {

// The backup of the data file name: the file the data file was before the
// latest save.
inline std::string BackupName(const std::string& name) { return name + ".old"; }

// A temporary name for the data file name, made new by unique.
std::string TemporaryName(const std::string& dataName, uint64_t unique);

// What every temporary name of the data file name begins with.
std::string TemporaryPrefix(const std::string& dataName);

// A name for another program's file that a save found at one of its
// temporary names: beside the data file, where a user sees it, and outside
// the temporary names, which a later save removes as its own leftovers.
std::string KeptName(const std::string& dataName, uint64_t unique);

// Whether candidate is a temporary name of the data file name.
bool IsTemporaryOf(const std::string& candidate, const std::string& dataName);

}  // namespace veskdata
