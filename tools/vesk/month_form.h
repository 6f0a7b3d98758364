// How import reads the month in a CSV's first column, never by guessing.
// Unless a form is named, only the forms no reader can take for another:
// YYYY-MM, YYYY-MM-01 and YYYY/MM, with a year of four or five digits
// (0000..65535) and a month 1..12. A month whose year has fewer digits, or
// whose fields come in another order, is refused with the reason. A named
// form (--month-format) is then the only one read: the fields YYYY, YY, MM
// (or M) and DD (or D), each once, between single separators - / . or a
// space, such as MM/YY, DD.MM.YYYY or YY-MM-DD. A date is a month only on
// its first day. YY is a year of the hundred from yyFrom: with 1930, what
// spreadsheets take by default, 30..99 are 1930..1999 and 00..29 are
// 2000..2029.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vesktool {

class MonthForm {
public:
    static constexpr int kDefaultYyFrom = 1930;

    // The forms no reader can take for another.
    MonthForm();

    // A named form; yyFrom is the first year YY stands for. Empty error on
    // success.
    static std::string Parse(const std::string& text, int yyFrom, MonthForm* form);

    bool HasTwoDigitYears() const;

    // The month a cell holds; false when it holds none, with *why saying
    // what is wrong with it where that can be told (else empty).
    bool Read(std::string_view cell, int32_t* year, int32_t* month, std::string* why) const;

    // What is read, for messages: "YYYY-MM, YYYY-MM-01 or YYYY/MM (...)",
    // or the named form with the years YY stands for.
    std::string Accepted() const;

private:
    enum Field : char { kYear4 = 'Y', kYear2 = 'y', kMonth = 'M', kDay = 'D' };
    // Fields and the separators between them: separators.size() + 1 fields.
    struct Pattern {
        std::string name;
        std::string fields;
        std::string separators;
    };
    std::vector<Pattern> patterns_;
    int yyFrom_ = kDefaultYyFrom;
    bool named_ = false;
};

}  // namespace vesktool
