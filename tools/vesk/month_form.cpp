/*
 * Reads the month a cell names in one of several date forms. A default MonthForm holds three fixed
 * patterns; Parse replaces them with the one pattern a format text spells, plus a pivot for
 * two-digit years. Read splits a cell into digit runs and single separators, then takes the first
 * pattern with the same separators and fitting run lengths. It returns the month or a reason.
 * Accepted words the forms for messages.
 */
#include "month_form.h"

#include <algorithm>

#include "format/layout.h"
#include "parse.h"

namespace vesktool {

namespace {

bool IsSeparator(char c) { return c == '-' || c == '/' || c == '.' || c == ' '; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A cell as runs of digits and the single characters between them; false
// when it is not that shape (letters, two characters between numbers...).
bool Split(std::string_view cell, std::vector<std::string_view>* numbers, std::string* separators) {
    // "2024-03" gives the runs 2024 and 03 with the separators "-"; "2024--03" fails, since an
    // empty digit run is refused.
    size_t i = 0;
    for (;;) {
        const size_t from = i;
        while (i < cell.size() && IsDigit(cell[i])) ++i;
        if (i == from) return false;
        numbers->push_back(cell.substr(from, i - from));
        if (i == cell.size()) return true;
        if (!IsSeparator(cell[i])) return false;
        *separators += cell[i++];
    }
}

// Only digits reach here, at most five for a year and two otherwise, so v stays below 100000.
int Value(std::string_view digits) {
    int v = 0;
    for (char c : digits) v = v * 10 + (c - '0');
    return v;
}

}  // namespace

MonthForm::MonthForm()
    : patterns_{{"YYYY-MM", "YM", "-"}, {"YYYY-MM-01", "YMD", "--"}, {"YYYY/MM", "YM", "/"}} {}

std::string MonthForm::Parse(const std::string& text, int yyFrom, MonthForm* form) {
    Pattern p{text, "", ""};
    for (size_t i = 0; i < text.size();) {
        const char c = static_cast<char>(text[i] >= 'a' && text[i] <= 'z' ? text[i] - ('a' - 'A') : text[i]);
        size_t run = 1;
        while (i + run < text.size() && (text[i + run] | 0x20) == (text[i] | 0x20)) ++run;
        // Fields and separators alternate: once fields outnumber separators, the next run must be
        // a single separator. In "MM/YY" the runs are MM, then /, then YY.
        if (p.fields.size() > p.separators.size()) {
            if (run != 1 || !IsSeparator(c)) {
                return "fields must stand between single separators - / . or a space, as in MM/YY or DD.MM.YYYY";
            }
            p.separators += c;
        } else if (c == 'Y' && (run == 4 || run == 2)) {
            p.fields += run == 4 ? kYear4 : kYear2;
        } else if ((c == 'M' || c == 'D') && run <= 2) {
            p.fields += c == 'M' ? kMonth : kDay;
        } else {
            return "\"" + text.substr(i, run) + "\" is not a field: the fields are YYYY, YY, MM (or M) and DD (or D)";
        }
        i += run;
    }
    auto count = [&](char f) { return std::count(p.fields.begin(), p.fields.end(), f); };
    // A trailing separator leaves as many separators as fields, so "MM/" fails here.
    if (p.fields.size() != p.separators.size() + 1) return "it must end with a field";
    if (count(kYear4) + count(kYear2) != 1 || count(kMonth) != 1 || count(kDay) > 1) {
        return "it needs a year (YYYY or YY) and a month (MM), and may have a day (DD), each once";
    }
    form->patterns_ = {p};
    form->yyFrom_ = yyFrom;
    form->named_ = true;
    return std::string();
}

bool MonthForm::HasTwoDigitYears() const {
    return patterns_.size() == 1 && patterns_[0].fields.find(kYear2) != std::string::npos;
}

bool MonthForm::Read(std::string_view cell, int32_t* year, int32_t* month, std::string* why) const {
    why->clear();
    const std::string trimmed = Trim(std::string(cell));
    std::vector<std::string_view> numbers;
    std::string separators;
    if (!Split(trimmed, &numbers, &separators)) return false;
    for (const Pattern& p : patterns_) {
        if (p.separators != separators) continue;
        bool fits = true;
        for (size_t i = 0; i < p.fields.size() && fits; ++i) {
            const size_t n = numbers[i].size();
            switch (p.fields[i]) {
                // Five digits fit too, so a year such as 70000 reaches the storable check and is
                // refused with its own reason.
                case kYear4: fits = n == 4 || n == 5; break;
                case kYear2: fits = n == 2; break;
                default: fits = n == 1 || n == 2; break;
            }
        }
        if (!fits) continue;
        int64_t y = 0, m = 0, d = 1;
        for (size_t i = 0; i < p.fields.size(); ++i) {
            const int v = Value(numbers[i]);
            switch (p.fields[i]) {
                case kYear4: y = v; break;
                // With yyFrom 1950, 24 gives 1950 + (24 - 50 + 100) % 100 = 2024 and 60 gives
                // 1960, so YY covers yyFrom..yyFrom+99.
                case kYear2: y = yyFrom_ + (v - yyFrom_ % 100 + 100) % 100; break;
                case kMonth: m = v; break;
                case kDay: d = v; break;
            }
        }
        if (m < 1 || m > 12) {
            *why = "its month " + std::to_string(m) + " is not 1..12";
        } else if (d != 1) {
            *why = "it is a day, not the first of a month";
        } else if (!veskdata::IsStorableMonth(y, m)) {
            *why = "its year " + std::to_string(y) + " is past 65535";
        } else {
            *year = static_cast<int32_t>(y);
            *month = static_cast<int32_t>(m);
            return true;
        }
        // Only the first pattern that fits is judged; a refusal here is final, and later patterns
        // are not tried.
        return false;
    }
    // Why none of the unnamed forms fits what looks like a date.
    if (!named_) {
        // The last run of four or more digits is taken as the year. "03/2024" is refused because
        // its year comes last, and "24-03" because it has no year. When the year comes first, why
        // stays empty.
        size_t yearAt = numbers.size();
        for (size_t i = 0; i < numbers.size(); ++i) {
            if (numbers[i].size() >= 4) yearAt = i;
        }
        if (yearAt == numbers.size()) {
            *why = "no field has the four digits of a year, and a century is never guessed";
        } else if (yearAt != 0) {
            *why = "its year comes last, and the order of the fields before it is never guessed";
        }
    }
    return false;
}

std::string MonthForm::Accepted() const {
    if (!named_) {
        return "the forms read are YYYY-MM, YYYY-MM-01 and YYYY/MM, with a year of four or five digits, or the one "
               "--month-format names (such as MM/YY or DD.MM.YYYY)";
    }
    std::string accepted = "the form read is " + patterns_[0].name + " (--month-format)";
    if (HasTwoDigitYears()) {
        accepted += ", YY as " + std::to_string(yyFrom_) + ".." + std::to_string(yyFrom_ + 99) + " (--yy-from)";
    }
    return accepted;
}

}  // namespace vesktool
