#include "csv.h"

namespace vesktool {

void WriteCsvRow(std::ostream& out, const std::vector<std::string>& fields) {
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out << ',';
        const std::string& f = fields[i];
        if (f.find_first_of(",\"\r\n") == std::string::npos) {
            out << f;
            continue;
        }
        out << '"';
        for (char c : f) {
            if (c == '"') out << '"';
            out << c;
        }
        out << '"';
    }
    out << '\n';
}

bool ReadCsvRow(std::istream& in, std::vector<std::string>* fields, int* lines, std::string* error) {
    fields->clear();
    std::string line;
    if (!std::getline(in, line)) return false;
    ++*lines;
    std::string field;
    bool quoted = false;
    size_t i = 0;
    for (;;) {
        if (i == line.size()) {
            if (!quoted) break;
            // A quoted field goes on over the line break.
            std::string next;
            if (!std::getline(in, next)) {
                *error = "a quoted field is not closed";
                return true;
            }
            ++*lines;
            line += '\n' + next;
            continue;
        }
        const char c = line[i++];
        if (quoted) {
            if (c == '"' && i < line.size() && line[i] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields->push_back(field);
            field.clear();
        } else if (c != '\r') {
            field += c;
        }
    }
    fields->push_back(field);
    return true;
}

}  // namespace vesktool
