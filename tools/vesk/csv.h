// CSV as spreadsheets write it: fields between separators (a comma, a
// semicolon or a tab), in double quotes when they hold the separator, a
// quote or a line break, quotes doubled. Reading finds the separator from
// the header line, or from a first line "sep=X" that spreadsheets honour,
// and takes CR, LF or CRLF line endings; spaces and tabs around an unquoted
// field are not part of it. A row is read up to a fixed length, so that no
// file can make the reader hold more.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "csv_input.h"

namespace vesktool {

void WriteCsvRow(std::ostream& out, const std::vector<std::string>& fields, char separator = ',');

// Text cells that a spreadsheet cannot take for a formula. A spreadsheet
// opening a CSV evaluates a cell that starts with =, +, - or @ (and, in some,
// a tab or a carriage return before one), so such text is written with a '
// before it, which shows it as text. A text that starts with ' gets one more,
// so that reading takes away exactly what writing added: SafeCsvText and
// FromSafeCsvText undo each other for every text.
std::string SafeCsvText(const std::string& text);
// The text a safe cell holds: one ' taken away when it stands before one of
// the characters above or another '; any other cell as it is.
std::string_view FromSafeCsvText(std::string_view cell);

// One row: its fields' text end to end, and where each field ends.
struct CsvRow {
    int line = 0;  // the line the row begins on
    std::string text;
    std::vector<uint32_t> ends;

    size_t size() const { return ends.size(); }
    std::string_view operator[](size_t i) const {
        const uint32_t from = i == 0 ? 0 : ends[i - 1];
        return std::string_view(text).substr(from, ends[i] - from);
    }
    // True when every field is empty (a blank line, or only separators).
    bool Blank() const { return text.empty(); }
    // Drops empty fields at the end of the row, keeping at least keep fields.
    void DropEmptyTail(size_t keep);
};

// Why a row could not be read, and where.
struct CsvProblem {
    int line = 0;
    size_t column = 0;  // from 1
    std::string what;   // empty: no problem
};

class CsvReader {
public:
    // The longest row read, in bytes of UTF-8 text.
    static constexpr size_t kMaxRow = size_t{1} << 20;

    // separator 0: the first comma, semicolon or tab outside quotes.
    CsvReader(CsvInput& input, char separator);

    // Reads the next row; false at the end of the text. A row that cannot be
    // read gives true with the problem set.
    bool Next(CsvRow* row, CsvProblem* problem);

    // The separator in use; 0 until one was seen.
    char separator() const { return separator_; }

private:
    // Skips a first line "sep=X", taking X as the separator unless one was given.
    void TakeSeparatorLine();

    CsvInput& input_;
    char separator_;
    bool started_ = false;
    int line_ = 1;
};

}  // namespace vesktool
