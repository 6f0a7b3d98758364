// CSV as spreadsheets write it: comma-separated, fields with commas, quotes
// or line breaks in double quotes, quotes doubled.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace vesktool {

void WriteCsvRow(std::ostream& out, const std::vector<std::string>& fields);

// Reads one row; returns false at the end of the input. *lines counts the
// physical lines read so far, so errors can name the line a row began on.
bool ReadCsvRow(std::istream& in, std::vector<std::string>* fields, int* lines, std::string* error);

}  // namespace vesktool
