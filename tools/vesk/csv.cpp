#include "csv.h"

#include "parse.h"

namespace vesktool {

void WriteCsvRow(std::ostream& out, const std::vector<std::string>& fields) {
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out << ',';
        const std::string& f = fields[i];
        if (f.find_first_of(",\"\r\n") == std::string::npos && (f.empty() || (f.front() != ' ' && f.back() != ' '))) {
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

CsvReader::CsvReader(std::string text) : text_(std::move(text)) {
    if (text_.compare(0, 3, "\xEF\xBB\xBF") == 0) at_ = 3;
}

bool CsvReader::Next(std::vector<std::string>* fields, int* line, std::string* error) {
    fields->clear();
    error->clear();
    if (at_ >= text_.size()) return false;
    *line = line_;
    std::string field;
    bool quoted = false, wasQuoted = false;
    for (;;) {
        if (at_ >= text_.size()) {
            if (quoted) {
                *error = "a quoted field is not closed";
                return true;
            }
            break;
        }
        const char c = text_[at_++];
        if (quoted) {
            if (c == '"' && at_ < text_.size() && text_[at_] == '"') {
                field += '"';
                ++at_;
            } else if (c == '"') {
                quoted = false;
            } else {
                // Line breaks inside quotes belong to the field.
                if (c == '\n' || (c == '\r' && (at_ >= text_.size() || text_[at_] != '\n'))) ++line_;
                field += c;
            }
            continue;
        }
        if (c == ',') {
            // Spaces around an unquoted field are not part of it.
            fields->push_back(wasQuoted ? field : Trim(field));
            field.clear();
            wasQuoted = false;
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && at_ < text_.size() && text_[at_] == '\n') ++at_;
            ++line_;
            break;
        } else if (c == '"' && !wasQuoted && field.find_first_not_of(" \t") == std::string::npos) {
            quoted = wasQuoted = true;
            field.clear();
        } else if (wasQuoted && c != ' ' && c != '\t') {
            *error = "text after a closing quote";
            // Skip the rest of the row.
            while (at_ < text_.size() && text_[at_] != '\n' && text_[at_] != '\r') ++at_;
            return true;
        } else if (!wasQuoted) {
            field += c;
        }
    }
    fields->push_back(wasQuoted ? field : Trim(field));
    return true;
}

}  // namespace vesktool
