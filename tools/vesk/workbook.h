// The months as a workbook for spreadsheets (.xlsx): a sheet "Months" with a
// date cell per month, shown as yyyy-mm, and a numeric column per colour
// under its name, aligned with its numbers and as wide as they need; a
// chart sheet "Chart" with a line per colour over the months; a sheet
// "Colours" with the colour table (names, the ten attributes, the tag).
// Every sheet prints landscape on US Letter with the data file's name in
// the page header; the two of cells one page wide, with gridlines, and the
// Months sheet repeats its header row and month column on every page. Names always go in as text, never as
// formulas, whatever they start with, and every character reads back as it
// was (WorkbookText).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VeskData.hpp"
#include "progress.h"
#include "table.h"

namespace vesktool {

// The colour table as the file holds it; names are table.columns.
struct ColorSheet {
    bool readable = false;  // false: no colour table, or more than one
    int32_t tag = 0;
    std::vector<vesk::Color> colors;
};

// Writes the workbook to path; sourceName is the data file's name as UTF-8
// text (FileNameText), for the page header. Empty error on success;
// std::bad_alloc when memory runs out.
std::string WriteWorkbook(const std::string& path, const Table& table, const ColorSheet& sheet,
                          const std::string& sourceName, Progress& progress);

// Text as a workbook's cells hold it. XML 1.0 cannot hold control
// characters, U+FFFE or U+FFFF, and reads a carriage return as a line feed:
// each goes in as the workbook's escape _xHHHH_ of its code, and an
// underscore that begins what any reader may take for such an escape as
// _x005F_, so that a name that is literally "_x000D_" reads back as typed.
std::string WorkbookText(const std::string& utf8);

// The months a spreadsheet's dates hold, from March 1900 to December 9999;
// other months go in as text "YYYY-MM". (Dates before March 1900 are read a
// day apart by different spreadsheets, which moves a first of the month into
// the month before.)
bool HeldAsDate(int32_t year, int32_t month);

}  // namespace vesktool
