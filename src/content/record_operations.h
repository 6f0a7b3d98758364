// Reading, storing and deleting one month's values. The guards on the open
// file, the mode and the arguments are the caller's; these do the work.
#pragma once

#include <cstdint>

#include "content/change_result.h"
#include "content/file_contents.h"

namespace veskdata {

// Writes colorCount values: the month's, or zeros when it is absent.
void GetMonth(FileContents& contents, int32_t year, int32_t month, int32_t* values);

// Stores colorCount values for the month, adding it at the end of the table
// and widening the limits when it is absent. kNoValues when there are no
// colours or every value is 0, kNoRoom when a new month would not fit the
// file. Throws std::bad_alloc, changing nothing, when memory runs out.
ChangeResult SetMonth(FileContents& contents, int32_t year, int32_t month, const int32_t* values);

// Moves (*year, *month) on to the first month held after it, and answers
// true; answers false, changing neither, when no month is held after it.
// Months 1..12 of years 0..65535 are walked, each once however often a file
// holds it, those whose values are all 0 too; any year and month may be
// given, (0, 0) before the first.
bool NextMonth(FileContents& contents, int32_t* year, int32_t* month);

// Removes the month's first record if present; the limits stay.
void DeleteMonth(FileContents& contents, int32_t year, int32_t month);

}  // namespace veskdata
