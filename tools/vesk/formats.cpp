/*
 * Renders a Table as aligned terminal text, CSV or JSON. PrintTable turns the table into string
 * rows for PrintRows, whose vector form forwards to the generator form. That form calls the
 * generator twice per row: first to find each column's widest cell, then to pad and print.
 * PrintCsv leaves quoting to WriteCsvRow and PrintJson writes its text by hand; both report each
 * month's index to an optional Progress.
 */
#include "formats.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "csv.h"

namespace vesktool {

namespace {

// Columns on a terminal: a UTF-8 character is one column.
size_t Width(const std::string& s) {
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "é", two bytes, has width
    // 1.
    return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

}  // namespace

void PrintTable(const Table& table, std::ostream& out) {
    std::vector<std::vector<std::string>> rows;
    rows.push_back({"Month"});
    for (const std::string& c : table.columns) rows[0].push_back(c);
    for (const Month& m : table.months) {
        std::vector<std::string> row{MonthText(m.year, m.month)};
        for (int32_t v : m.values) row.push_back(std::to_string(v));
        rows.push_back(std::move(row));
    }
    PrintRows(rows, out, 1);
}

void PrintRows(const std::vector<std::vector<std::string>>& rows, std::ostream& out, size_t leftColumns) {
    PrintRows(rows.size(), [&rows](size_t i) { return rows[i]; }, out, leftColumns);
}

void PrintRows(size_t count, const std::function<std::vector<std::string>(size_t)>& make, std::ostream& out,
               size_t leftColumns) {
    std::vector<size_t> width;
    for (size_t r = 0; r < count; ++r) {
        const std::vector<std::string> row = make(r);
        // Rows may differ in length; widths grow to the longest row, and new columns start at 0.
        width.resize(std::max(width.size(), row.size()), 0);
        for (size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], Width(row[i]));
    }
    for (size_t r = 0; r < count; ++r) {
        const std::vector<std::string> row = make(r);
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            // Never negative as long as make returns the same row in both passes, since width
            // holds the column's maximum.
            const std::string pad(width[i] - Width(row[i]), ' ');
            if (i > 0) line += "  ";
            // A last column to the left is not padded: no line ends in spaces.
            line += i >= leftColumns ? pad + row[i] : i + 1 < row.size() ? row[i] + pad : row[i];
        }
        out << line << "\n";
    }
}

void PrintCsv(const Table& table, std::ostream& out, char separator, bool raw, Progress* progress) {
    std::vector<std::string> header{"month"};
    // The fixed "month" header needs no guard; only colour names do.
    for (const std::string& name : table.columns) header.push_back(raw ? name : SafeCsvText(name));
    WriteCsvRow(out, header, separator);
    for (size_t i = 0; i < table.months.size(); ++i) {
        if (progress) progress->Set(i);
        const Month& m = table.months[i];
        std::vector<std::string> row{MonthText(m.year, m.month)};
        for (int32_t v : m.values) row.push_back(std::to_string(v));
        WriteCsvRow(out, row, separator);
    }
}

void PrintJson(const Table& table, std::ostream& out, Progress* progress) {
    // Written as it goes rather than built as a document first: memory stays
    // that of the table, and nothing allocates while an error unwinds.
    auto text = [](const std::string& s) {
        // Names are UTF-8 by now; whatever slipped through is replaced, never thrown on.
        return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    out << "{\n  \"colors\": [";
    for (size_t i = 0; i < table.columns.size(); ++i) out << (i ? ",\n    " : "\n    ") << text(table.columns[i]);
    // An empty array prints as [] with no line break inside; otherwise its items sit one per line,
    // indented two spaces per level.
    out << (table.columns.empty() ? "]" : "\n  ]") << ",\n  \"months\": [";
    for (size_t i = 0; i < table.months.size(); ++i) {
        if (progress) progress->Set(i);
        const Month& m = table.months[i];
        out << (i ? ",\n" : "\n") << "    {\n      \"year\": " << m.year << ",\n      \"month\": " << m.month
            << ",\n      \"values\": [";
        for (size_t v = 0; v < m.values.size(); ++v) out << (v ? ",\n        " : "\n        ") << m.values[v];
        out << (m.values.empty() ? "]" : "\n      ]") << "\n    }";
    }
    out << (table.months.empty() ? "]" : "\n  ]") << "\n}\n";
}

}  // namespace vesktool
