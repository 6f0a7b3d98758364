/*
 * Writes CSV rows, quoting fields a reader would otherwise lose or misread, and marks text cells
 * so a spreadsheet does not take them for formulas. Rows are read back one byte at a time from a
 * CsvInput. On the first call to Next, an optional sep= line is consumed. When no separator was
 * given, the first comma, semicolon or tab seen outside quotes becomes the separator for the rest
 * of the input. Each row's fields are appended into one string, and the end offset of each field
 * is recorded.
 */
#include "csv.h"

#include <cctype>

namespace vesktool {

void WriteCsvRow(std::ostream& out, const std::vector<std::string>& fields, char separator) {
    // A field is quoted when it holds the separator, a quote, CR or LF; with ',' the field a"b is
    // written "a""b".
    const std::string special = std::string(1, separator) + "\"\r\n";
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out << separator;
        const std::string& f = fields[i];
        // Spaces at either end would be trimmed away on reading: quoted, they stay.
        const bool edges = !f.empty() && (f.front() == ' ' || f.front() == '\t' || f.back() == ' ' || f.back() == '\t');
        if (f.find_first_of(special) == std::string::npos && !edges) {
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

namespace {

// What a spreadsheet may read as the start of a formula, and the mark itself.
bool NeedsMark(char c) { return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r' || c == '\''; }

}  // namespace

std::string SafeCsvText(const std::string& text) {
    // =1+2 is written '=1+2, and a text starting with ' gets a second one, so 'x is written ''x.
    return !text.empty() && NeedsMark(text[0]) ? "'" + text : text;
}

std::string_view FromSafeCsvText(std::string_view cell) {
    // Only a ' standing before a mark is dropped: ''x reads as 'x and '=1 as =1, while 'abc stays
    // as it is.
    return cell.size() >= 2 && cell[0] == '\'' && NeedsMark(cell[1]) ? cell.substr(1) : cell;
}

void CsvRow::DropEmptyTail(size_t keep) {
    while (ends.size() > keep && (*this)[ends.size() - 1].empty()) ends.pop_back();
}

CsvReader::CsvReader(CsvInput& input, char separator) : input_(input), separator_(separator) {}

void CsvReader::TakeSeparatorLine() {
    // "sep=;" alone on the first line, perhaps quoted, perhaps followed by
    // the separators of empty columns.
    const std::string_view ahead = input_.Ahead(64);
    size_t i = 0;
    if (i < ahead.size() && ahead[i] == '"') ++i;
    // Needs at least sep=X after an optional opening quote; a shorter start leaves the input
    // untouched.
    if (ahead.size() < i + 5) return;
    for (const char c : std::string_view("sep=")) {
        if (std::tolower(static_cast<unsigned char>(ahead[i++])) != c) return;
    }
    const char sep = ahead[i++];
    if (sep == '"' || sep == '\r' || sep == '\n' || sep == ' ') return;
    if (i < ahead.size() && ahead[i] == '"') ++i;
    while (i < ahead.size() && (ahead[i] == sep || ahead[i] == ' ')) ++i;
    if (i < ahead.size() && ahead[i] == '\r') ++i;
    if (i < ahead.size() && ahead[i] == '\n') ++i;
    // The line is taken only when nothing else follows on it: sep=; followed by other text is read
    // as data and nothing is skipped.
    if (i < ahead.size() && ahead[i - 1] != '\n' && ahead[i - 1] != '\r') return;  // more on that line
    input_.Skip(i);
    // A separator given to the constructor wins over the file's sep= line, but the line is still
    // skipped.
    if (separator_ == 0) separator_ = sep;
    ++line_;
}

bool CsvReader::Next(CsvRow* row, CsvProblem* problem) {
    if (!started_) {
        started_ = true;
        TakeSeparatorLine();
    }
    row->text.clear();
    row->ends.clear();
    problem->what.clear();
    row->line = problem->line = line_;

    auto fail = [&](const std::string& what) {
        problem->column = row->ends.size() + 1;
        problem->what = what;
        return true;
    };
    // Ends the field that began at text position from: an unquoted field
    // loses the spaces and tabs at its end.
    size_t from = 0;
    bool quoted = false, wasQuoted = false;
    auto endField = [&] {
        if (!wasQuoted) {
            while (row->text.size() > from && (row->text.back() == ' ' || row->text.back() == '\t')) row->text.pop_back();
        }
        row->ends.push_back(static_cast<uint32_t>(row->text.size()));
        from = row->text.size();
        wasQuoted = false;
    };

    size_t taken = 0;
    char c;
    // At the end of the text no row is returned, so a final line break does not produce an extra
    // blank row.
    if (!input_.Get(&c)) return false;
    for (;;) {
        if (++taken > kMaxRow) {
            return fail("the row is longer than 1 MiB (" + std::to_string(kMaxRow) +
                        " bytes); no CSV of months has rows that long");
        }
        if (quoted) {
            if (c == '"') {
                char next;
                // A doubled quote inside quotes stands for one quote; a lone quote closes the
                // field, and after it only spaces or tabs may come before the separator or line
                // end.
                if (input_.Ahead(1) == "\"") {
                    input_.Get(&next);
                    ++taken;
                    row->text += '"';
                } else {
                    quoted = false;
                }
            } else {
                // Line breaks inside quotes belong to the field.
                if (c == '\n' || (c == '\r' && input_.Ahead(1) != "\n")) ++line_;
                row->text += c;
            }
        } else if (separator_ == 0 && (c == ',' || c == ';' || c == '\t')) {
            separator_ = c;
            endField();
        } else if (c == separator_ && separator_ != 0) {
            endField();
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && input_.Ahead(1) == "\n") input_.Skip(1);
            ++line_;
            break;
        } else if (c == '"' && !wasQuoted && row->text.size() == from) {
            quoted = wasQuoted = true;
        } else if (wasQuoted && c != ' ' && c != '\t') {
            return fail("text after a closing quote");
        } else if (!wasQuoted && !(row->text.size() == from && (c == ' ' || c == '\t'))) {
            row->text += c;
        }
        if (!input_.Get(&c)) {
            if (quoted) {
                problem->line = row->line;
                return fail("a quoted field is not closed");
            }
            break;
        }
    }
    // Even an empty line yields one empty field, so a blank row has size 1.
    endField();
    return true;
}

}  // namespace vesktool
