// The months of a table as text: an aligned table for the terminal, CSV and
// JSON, for dump and export alike.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "progress.h"
#include "table.h"

namespace vesktool {

void PrintTable(const Table& table, std::ostream& out);

// Rows as aligned columns, two spaces apart: the first leftColumns columns
// to the left, the others (numbers) to the right. The first row is the header.
void PrintRows(const std::vector<std::vector<std::string>>& rows, std::ostream& out, size_t leftColumns);
// The same for count rows made by row(i) as they are needed, twice each
// (to measure, then to print), so that no more than one is held at a time.
void PrintRows(size_t count, const std::function<std::vector<std::string>(size_t)>& row, std::ostream& out,
               size_t leftColumns);

// A header "month" and the colours' names, then a row per month (YYYY-MM).
// Names are written so that no spreadsheet takes them for formulas
// (SafeCsvText), or as they are when raw.
void PrintCsv(const Table& table, std::ostream& out, char separator = ',', bool raw = false,
              Progress* progress = nullptr);

// Always valid JSON: whatever is not UTF-8 is replaced.
void PrintJson(const Table& table, std::ostream& out, Progress* progress = nullptr);

}  // namespace vesktool
