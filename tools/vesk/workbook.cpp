#include "workbook.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>
#include <new>

namespace vesktool {

namespace {

const char kMonths[] = "Months";
const char* const kAttributes[] = {"word0", "word1", "byte0", "byte1", "byte2",
                                   "byte3", "long0", "long1", "long2", "long3"};

// Collects the first error of the library's calls; memory that ran out is
// thrown, as everywhere in the tool.
class Errors {
public:
    void operator()(lxw_error e) {
        if (e == LXW_ERROR_MEMORY_MALLOC_FAILED) throw std::bad_alloc();
        if (e != LXW_NO_ERROR && first_.empty()) first_ = lxw_strerror(e);
    }
    template <typename T>
    T* operator()(T* made) {
        if (made == nullptr) throw std::bad_alloc();
        return made;
    }
    const std::string& first() const { return first_; }

private:
    std::string first_;
};

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Whether text from at reads as an escape to some reader: an underscore, x,
// hex digits and an underscore. The format's escape has four digits, but
// LibreOffice also reads fewer or more, and an X.
bool ReadsAsEscape(const std::string& text, size_t at) {
    if (text.compare(at, 1, "_") != 0 || at + 2 >= text.size() || (text[at + 1] | 0x20) != 'x') return false;
    size_t i = at + 2;
    while (i < text.size() && IsHex(text[i])) ++i;
    return i > at + 2 && i < text.size() && text[i] == '_';
}

}  // namespace

std::string WorkbookText(const std::string& utf8) {
    std::string out;
    auto escape = [&](unsigned code) {
        char text[16];
        std::snprintf(text, sizeof text, "_x%04X_", code);
        out += text;
    };
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x20 && c != '\t' && c != '\n') {
            escape(c);  // a carriage return too: XML would read it as a line feed
        } else if (c == 0xEF && i + 2 < utf8.size() && utf8[i + 1] == '\xBF' &&
                   (utf8[i + 2] == '\xBE' || utf8[i + 2] == '\xBF')) {  // U+FFFE, U+FFFF
            escape(utf8[i + 2] == '\xBE' ? 0xFFFE : 0xFFFF);
            i += 2;
        } else if (ReadsAsEscape(utf8, i)) {
            escape('_');  // a name that reads like an escape keeps its own underscore
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

namespace {

// Characters of UTF-8 text, as a column's width counts them.
size_t Characters(const std::string& text) {
    size_t n = 0;
    for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// A column as wide as its widest number or its name, which wraps past 30.
double ColumnWidth(const Table& table, size_t c) {
    size_t widest = Characters(table.columns[c]) + 1;  // bold
    for (const Month& m : table.months) widest = std::max(widest, std::to_string(m.values[c]).size());
    return static_cast<double>(std::min<size_t>(widest, 30) + 2);
}

// The page header: the data file's name (a short excerpt of it), the
// sheet's name, and the page number. In a header, & starts a code: a name's
// own & is doubled.
std::string PageHeader(const std::string& name) {
    std::string cut;
    // At most 30 characters: each may grow to seven, within the 255 a header holds.
    size_t characters = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80 && characters++ == 30) {
            cut += "...";
            break;
        }
        cut += name[i];
    }
    std::string header = "&L";
    for (char c : WorkbookText(cut)) header += c == '&' ? std::string("&&") : std::string(1, c);
    return header + "&C&A&RPage &P of &N";
}

// Every sheet names its paper, so that no program prints one of them on
// its own default between the others' pages: US Letter, which a sheet that
// names none prints on by the workbook format's rule.
constexpr uint8_t kPaper = 1;

// Printed: landscape, as wide as one page, with gridlines and the page
// header; the first rows and columns given repeat on every page.
void SetUpPrinting(lxw_worksheet* sheet, const std::string& sourceName, lxw_row_t titleRow, bool monthColumn,
                   Errors& check) {
    worksheet_set_paper(sheet, kPaper);
    worksheet_set_landscape(sheet);
    worksheet_fit_to_pages(sheet, 1, 0);
    worksheet_gridlines(sheet, LXW_SHOW_ALL_GRIDLINES);
    check(worksheet_repeat_rows(sheet, titleRow, titleRow));
    if (monthColumn) check(worksheet_repeat_columns(sheet, 0, 0));
    check(worksheet_set_header(sheet, PageHeader(sourceName).c_str()));
}

void WriteMonths(lxw_workbook* book, lxw_worksheet* sheet, const Table& table, const std::string& sourceName,
                 Progress& progress, Errors& check) {
    lxw_format* bold = check(workbook_add_format(book));
    format_set_bold(bold);
    lxw_format* boldRight = check(workbook_add_format(book));  // over the numbers
    format_set_bold(boldRight);
    format_set_align(boldRight, LXW_ALIGN_RIGHT);
    format_set_text_wrap(boldRight);
    lxw_format* month = check(workbook_add_format(book));
    format_set_num_format(month, "yyyy-mm");
    format_set_align(month, LXW_ALIGN_LEFT);

    check(worksheet_write_string(sheet, 0, 0, "Month", bold));
    for (size_t c = 0; c < table.columns.size(); ++c) {
        check(worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c + 1), WorkbookText(table.columns[c]).c_str(),
                                     boldRight));
    }
    for (size_t r = 0; r < table.months.size(); ++r) {
        progress.Set(r);
        const Month& m = table.months[r];
        const lxw_row_t row = static_cast<lxw_row_t>(r + 1);
        if (HeldAsDate(m.year, m.month)) {
            lxw_datetime first = {m.year, m.month, 1, 0, 0, 0.0};
            check(worksheet_write_datetime(sheet, row, 0, &first, month));
        } else {
            check(worksheet_write_string(sheet, row, 0, MonthText(m.year, m.month).c_str(), nullptr));
        }
        for (size_t c = 0; c < m.values.size(); ++c) {
            check(worksheet_write_number(sheet, row, static_cast<lxw_col_t>(c + 1), m.values[c], nullptr));
        }
    }
    check(worksheet_set_column(sheet, 0, 0, 10, nullptr));
    for (size_t c = 0; c < table.columns.size(); ++c) {
        const lxw_col_t col = static_cast<lxw_col_t>(c + 1);
        check(worksheet_set_column(sheet, col, col, ColumnWidth(table, c), nullptr));
    }
    worksheet_freeze_panes(sheet, 1, 1);
    SetUpPrinting(sheet, sourceName, 0, true, check);
}

void AddChart(lxw_workbook* book, const Table& table, const std::string& sourceName, Errors& check) {
    lxw_chart* chart = check(workbook_add_chart(book, LXW_CHART_LINE));
    const lxw_row_t last = static_cast<lxw_row_t>(table.months.size());
    for (size_t c = 0; c < table.columns.size(); ++c) {
        const lxw_col_t col = static_cast<lxw_col_t>(c + 1);
        lxw_chart_series* series = check(chart_add_series(chart, nullptr, nullptr));
        chart_series_set_categories(series, kMonths, 1, 0, last, 0);
        chart_series_set_values(series, kMonths, 1, col, last, col);
        // The name is the header cell's, so that it stays text.
        chart_series_set_name_range(series, kMonths, 0, col);
    }
    chart_title_set_name(chart, "Months by colour");
    chart_axis_set_name(chart->x_axis, "Month");
    chart_axis_set_num_format(chart->x_axis, "yyyy-mm");
    // Below the plot, also where values go negative.
    chart_axis_set_label_position(chart->x_axis, LXW_CHART_AXIS_LABEL_POSITION_LOW);
    chart_axis_set_name(chart->y_axis, "Value");
    chart_legend_set_position(chart, LXW_CHART_LEGEND_BOTTOM);
    lxw_chartsheet* sheet = check(workbook_add_chartsheet(book, "Chart"));
    check(chartsheet_set_chart(sheet, chart));
    // Printed as the other sheets are: the chart fills its one page.
    chartsheet_set_paper(sheet, kPaper);
    chartsheet_set_landscape(sheet);
    check(chartsheet_set_header(sheet, PageHeader(sourceName).c_str()));
}

void WriteColours(lxw_workbook* book, lxw_worksheet* sheet, const Table& table, const ColorSheet& colours,
                  const std::string& sourceName, Errors& check) {
    lxw_format* bold = check(workbook_add_format(book));
    format_set_bold(bold);
    lxw_format* boldRight = check(workbook_add_format(book));  // over the attributes' numbers
    format_set_bold(boldRight);
    format_set_align(boldRight, LXW_ALIGN_RIGHT);
    if (!colours.readable) {
        check(worksheet_write_string(sheet, 0, 0, "Colour table", bold));
        check(worksheet_write_string(sheet, 0, 1, "none, or more than one (cannot be read)", nullptr));
        return;
    }
    check(worksheet_write_string(sheet, 0, 0, "Colour table tag", bold));
    check(worksheet_write_number(sheet, 0, 1, colours.tag, nullptr));
    check(worksheet_write_string(sheet, 2, 0, "Name", bold));
    for (lxw_col_t a = 0; a < 10; ++a) check(worksheet_write_string(sheet, 2, a + 1, kAttributes[a], boldRight));
    for (size_t i = 0; i < colours.colors.size(); ++i) {
        const vesk::Color& c = colours.colors[i];
        const lxw_row_t row = static_cast<lxw_row_t>(i + 3);
        check(worksheet_write_string(sheet, row, 0, WorkbookText(table.columns[i]).c_str(), nullptr));
        const int32_t values[10] = {c.word0, c.word1, c.byte0, c.byte1, c.byte2,
                                    c.byte3, c.long0, c.long1, c.long2, c.long3};
        for (lxw_col_t a = 0; a < 10; ++a) check(worksheet_write_number(sheet, row, a + 1, values[a], nullptr));
    }
    check(worksheet_set_column(sheet, 0, 0, 18, nullptr));
    SetUpPrinting(sheet, sourceName, 2, false, check);
}

}  // namespace

bool HeldAsDate(int32_t year, int32_t month) {
    return (year > 1900 || (year == 1900 && month >= 3)) && year <= 9999;
}

std::string WriteWorkbook(const std::string& path, const Table& table, const ColorSheet& colours,
                          const std::string& sourceName, Progress& progress) {
    lxw_workbook_options options = {LXW_FALSE, nullptr, LXW_FALSE};
    lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
    if (book == nullptr) throw std::bad_alloc();
    Errors check;
    try {
        lxw_worksheet* months = check(workbook_add_worksheet(book, kMonths));
        WriteMonths(book, months, table, sourceName, progress, check);
        if (!table.months.empty() && !table.columns.empty()) AddChart(book, table, sourceName, check);
        lxw_worksheet* sheet = check(workbook_add_worksheet(book, "Colours"));
        WriteColours(book, sheet, table, colours, sourceName, check);
        worksheet_activate(months);
    } catch (...) {
        lxw_workbook_free(book);  // nothing written yet: the caller removes the empty file
        throw;
    }
    // Most of the time goes here: the chart's copy of every value, and the packing.
    progress.Say("packing the workbook");
    check(workbook_close(book));
    return check.first();
}

}  // namespace vesktool
