// CSV as spreadsheets write it: comma-separated, fields with commas, quotes
// or line breaks in double quotes, quotes doubled. Reading takes a UTF-8
// byte-order mark and CR, LF or CRLF line endings; spaces and tabs around an
// unquoted field are not part of it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vesktool {

void WriteCsvRow(std::ostream& out, const std::vector<std::string>& fields);

class CsvReader {
public:
    explicit CsvReader(std::string text);

    // Reads the next row into *fields; false at the end of the text. *line
    // is the line the row begins on. A row that cannot be read gives true
    // with *error set.
    bool Next(std::vector<std::string>* fields, int* line, std::string* error);

private:
    std::string text_;
    size_t at_ = 0;
    int line_ = 1;
};

}  // namespace vesktool
