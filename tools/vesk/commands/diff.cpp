// diff: what differs between two data files, by default a file and the
// backup its last save kept ("what did my last save change"): the colour
// table (count, tag, and each colour's name and attributes, colours matched
// by position, as the months' values are) and the months held by one file
// only or with other values. Exit codes as diff's: 0 the same, 1 different,
// 2 trouble, so that a script can tell "changed" from "could not compare".
#include <CLI/CLI.hpp>
#include <algorithm>
#include <new>

#include "command_support.h"
#include "commands/commands.h"
#include "csv.h"
#include "encoding.h"
#include "files.h"
#include "formats.h"
#include "table.h"

namespace vesktool {

namespace {

constexpr int kExitSame = 0;
constexpr int kExitDifferent = 1;
constexpr int kExitTrouble = 2;

// Everything of a file that diff compares, read through the library and
// held after the file is closed again.
struct Contents {
    int32_t colorCount = 0;
    bool hasTable = false;  // false: no colour table, or several (unreadable)
    int32_t tag = 0;
    std::vector<vesk::Color> colors;
    std::vector<vesk::Month> months;  // held, in (year, month) order; also those of zeros
};

Contents Read(const std::string& path) {
    vesk::File f(path);
    Contents c;
    c.colorCount = f.colorCount();
    try {
        c.colors = f.colors(&c.tag);
        c.hasTable = true;
    } catch (const vesk::Error& e) {
        if (e.code() != VESK_E_NO_COLOR_TABLE) throw;
    }
    for (const vesk::Month& m : f.months()) c.months.push_back(m);
    return c;
}

const char* const kAttributes[] = {"word0", "word1", "byte0", "byte1", "byte2",
                                   "byte3", "long0", "long1", "long2", "long3"};

std::vector<int32_t> Attributes(const vesk::Color& c) {
    return {c.word0, c.word1, c.byte0, c.byte1, c.byte2, c.byte3, c.long0, c.long1, c.long2, c.long3};
}

// One difference of the colour tables: colour is 0 for the table as a
// whole; an empty side of a "colour" row is a colour that file lacks.
struct ColorChange {
    int32_t colour;
    std::string field, a, b;
};

// One month held by either file whose presence or values differ.
struct MonthChange {
    int32_t year, month;
    const std::vector<int32_t>* a;  // null: A does not hold it
    const std::vector<int32_t>* b;
};

class Comparison {
public:
    Comparison(const Contents& a, const Contents& b, const Encoding& encoding) : a_(a), b_(b), encoding_(encoding) {
        CompareColours();
        CompareMonths();
    }

    bool Same() const { return colours_.empty() && months_.empty(); }

    void PrintTable(const std::string& fileA, const std::string& fileB, std::ostream& out) const {
        if (Same()) {
            out << fileA << " and " << fileB << " hold the same colours and months\n";
            return;
        }
        out << "A: " << fileA << "\nB: " << fileB << "\n";
        if (!colours_.empty()) {
            out << "Colours, matched by position:\n";
            std::vector<std::vector<std::string>> rows{{"Colour", "Field", "A", "B"}};
            for (const ColorChange& c : colours_) {
                rows.push_back({c.colour ? std::to_string(c.colour) : "", c.field, Shown(c, c.a), Shown(c, c.b)});
            }
            PrintRows(rows, out, 4);
        }
        if (!months_.empty()) {
            out << "Months:\n";
            std::vector<std::string> header{"Month", "In"};
            for (int32_t i = 0; i < Colours(); ++i) {
                header.push_back(Name(a_, b_, i) + " A");
                header.push_back(Name(b_, a_, i) + " B");
            }
            // Made as printed: 65,534 months of 20 colours would hold some 100 MB of text.
            auto row = [&](size_t r) {
                if (r == 0) return header;
                const MonthChange& m = months_[r - 1];
                std::vector<std::string> cells{MonthText(m.year, m.month), m.a && m.b ? "both" : m.a ? "A only" : "B only"};
                for (int32_t i = 0; i < Colours(); ++i) {
                    cells.push_back(Value(m.a, i));
                    cells.push_back(Value(m.b, i));
                }
                return cells;
            };
            PrintRows(months_.size() + 1, row, out, 2);
        }
    }

    // A row per difference, so that a program or a spreadsheet's filter
    // takes every kind alike: the table-wide rows, a colour's, and for each
    // month the colours both files have whose values differ (for a month one
    // file lacks, a "month" row and every value of the other).
    void PrintCsv(std::ostream& out, bool raw) const {
        auto name = [raw](const std::string& s) { return raw ? s : SafeCsvText(s); };
        WriteCsvRow(out, {"month", "colour", "field", "a", "b"});
        for (const ColorChange& c : colours_) {
            const bool names = c.field == "name" || c.field == "colour";
            WriteCsvRow(out, {"", c.colour ? std::to_string(c.colour) : "", c.field, names ? name(c.a) : c.a,
                              names ? name(c.b) : c.b});
        }
        for (const MonthChange& m : months_) {
            const std::string month = MonthText(m.year, m.month);
            if (!m.a || !m.b) WriteCsvRow(out, {month, "", "month", m.a ? "held" : "", m.b ? "held" : ""});
            // Where both hold the month, a colour one file lacks is no change of the month's.
            const int32_t colours = m.a && m.b ? std::min(a_.colorCount, b_.colorCount) : Colours();
            for (int32_t i = 0; i < colours; ++i) {
                const std::string a = Value(m.a, i), b = Value(m.b, i);
                if (a != b) WriteCsvRow(out, {month, std::to_string(i + 1), "value", Bare(a), Bare(b)});
            }
        }
    }

private:
    static constexpr const char* kNone = "-";

    int32_t Colours() const { return std::max(a_.colorCount, b_.colorCount); }

    // Colour i's name in one file, or in the other when the first lacks it;
    // "colour N" where no table names it.
    std::string Name(const Contents& one, const Contents& other, int32_t i) const {
        for (const Contents* c : {&one, &other}) {
            if (c->hasTable && i < static_cast<int32_t>(c->colors.size()) && !c->colors[i].name.empty()) {
                return encoding_.ToUtf8(c->colors[i].name);
            }
        }
        return "colour " + std::to_string(i + 1);
    }

    std::string StoredIn(const std::string& name) const {
        const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; });
        return !ascii && ValidUtf8(name) ? "UTF-8" : encoding_.name();
    }

    static std::string Value(const std::vector<int32_t>* values, int32_t i) {
        if (!values || i >= static_cast<int32_t>(values->size())) return kNone;
        return std::to_string((*values)[i]);
    }
    // An empty side: the colour that file lacks, or an empty name.
    static std::string Shown(const ColorChange& c, const std::string& s) {
        return !s.empty() ? s : c.field == "colour" ? kNone : "\"\"";
    }
    static std::string Bare(const std::string& s) { return s == kNone ? "" : s; }

    void CompareColours() {
        if (a_.colorCount != b_.colorCount) {
            colours_.push_back({0, "count", std::to_string(a_.colorCount), std::to_string(b_.colorCount)});
        }
        if (a_.hasTable != b_.hasTable) {
            auto table = [](bool has) { return has ? "one" : "none or several"; };
            colours_.push_back({0, "table", table(a_.hasTable), table(b_.hasTable)});
        }
        if (a_.hasTable && b_.hasTable && a_.tag != b_.tag) {
            colours_.push_back({0, "tag", std::to_string(a_.tag), std::to_string(b_.tag)});
        }
        for (int32_t i = 0; i < Colours(); ++i) {
            const bool inA = i < a_.colorCount, inB = i < b_.colorCount;
            if (inA != inB) {
                colours_.push_back({i + 1, "colour", inA ? Name(a_, a_, i) : "", inB ? Name(b_, b_, i) : ""});
                continue;
            }
            // Names and attributes are compared where both tables tell them.
            if (!a_.hasTable || !b_.hasTable) continue;
            const vesk::Color &ca = a_.colors[i], &cb = b_.colors[i];
            if (ca.name != cb.name) {
                std::string na = encoding_.ToUtf8(ca.name), nb = encoding_.ToUtf8(cb.name);
                // The same text in other bytes: a host reading the other code page sees two names.
                if (na == nb) {
                    na += " (" + StoredIn(ca.name) + ")";
                    nb += " (" + StoredIn(cb.name) + ")";
                }
                colours_.push_back({i + 1, "name", na, nb});
            }
            const std::vector<int32_t> va = Attributes(ca), vb = Attributes(cb);
            for (size_t k = 0; k < va.size(); ++k) {
                if (va[k] != vb[k]) {
                    colours_.push_back({i + 1, kAttributes[k], std::to_string(va[k]), std::to_string(vb[k])});
                }
            }
        }
    }

    // Both lists are in (year, month) order: one merge. A month both hold
    // differs when a colour both have has other values; the values of a
    // colour one file lacks show under it, but the colour's own row tells
    // that difference, not every month.
    void CompareMonths() {
        const size_t shared = static_cast<size_t>(std::min(a_.colorCount, b_.colorCount));
        auto ia = a_.months.begin(), ib = b_.months.begin();
        while (ia != a_.months.end() || ib != b_.months.end()) {
            const bool takeA = ib == b_.months.end() ||
                               (ia != a_.months.end() && std::make_pair(ia->year, ia->month) <=
                                                             std::make_pair(ib->year, ib->month));
            const bool takeB = ia == a_.months.end() ||
                               (ib != b_.months.end() && std::make_pair(ib->year, ib->month) <=
                                                             std::make_pair(ia->year, ia->month));
            if (takeA && takeB) {
                if (!std::equal(ia->values.begin(), ia->values.begin() + shared, ib->values.begin())) {
                    months_.push_back({ia->year, ia->month, &ia->values, &ib->values});
                }
                ++ia, ++ib;
            } else if (takeA) {
                months_.push_back({ia->year, ia->month, &ia->values, nullptr});
                ++ia;
            } else {
                months_.push_back({ib->year, ib->month, nullptr, &ib->values});
                ++ib;
            }
        }
    }

    const Contents &a_, &b_;
    const Encoding& encoding_;
    std::vector<ColorChange> colours_;
    std::vector<MonthChange> months_;
};

class Diff : public Command {
public:
    explicit Diff(CLI::App& app) {
        app.add_option("A", fileA_, "Data file")->required();
        app.add_option("B", fileB_, "Data file to compare it with (A.old, the backup of A's last save, unless given)");
        app.add_option("--format", format_, "Output format")->check(CLI::IsMember({"table", "csv"}));
        app.add_flag("--raw", raw_, "With --format csv: names as they are stored (see dump --raw)");
        app.footer(
            "Colours are matched by position, as the months' values are. Exit 0 when the files hold the same "
            "colours and months, 1 when they differ, 2 when they cannot be compared (a file missing or "
            "malformed, bad usage).");
    }

    int TroubleCode() const override { return kExitTrouble; }

    int Run(const Options& o, std::ostream& out, std::ostream& err) override {
        if (raw_ && format_ != "csv") return Usage(err, "--raw is for --format csv");
        const bool defaulted = fileB_.empty();
        const std::string fileB = defaulted ? fileA_ + ".old" : fileB_;
        try {
            Contents a, b;
            if (!ReadOrExplain(fileA_, &a, err)) return kExitTrouble;
            // A missing backup is the likeliest trouble of all: A was never saved.
            const std::string why = defaulted ? NotADataFile(fileB) : std::string();
            if (why.rfind("cannot open it:", 0) == 0) {
                Failed(err, fileB, why + " (B is the backup of A's last save unless named)");
                return kExitTrouble;
            }
            if (!ReadOrExplain(fileB, &b, err)) return kExitTrouble;
            const Comparison comparison(a, b, o.encoding);
            if (format_ == "csv") {
                comparison.PrintCsv(out, raw_);
            } else {
                comparison.PrintTable(fileA_, fileB, out);
            }
            return comparison.Same() ? kExitSame : kExitDifferent;
        } catch (const std::bad_alloc&) {
            // Running out of memory is trouble here, never "different".
            err << "vesk: out of memory\n";
            return kExitTrouble;
        }
    }

private:
    // Read-only, whole, then closed again: the library keeps one file open
    // at a time, and a read-only open leaves the file as it was.
    static bool ReadOrExplain(const std::string& file, Contents* c, std::ostream& err) {
        if (RefuseNonDataFile(file, err)) return false;
        try {
            *c = Read(file);
            return true;
        } catch (const vesk::Error& e) {
            Failed(err, file, e);
            return false;
        }
    }

    std::string fileA_, fileB_;
    std::string format_ = "table";
    bool raw_ = false;
};

}  // namespace

std::unique_ptr<Command> MakeDiff(CLI::App& app) { return std::make_unique<Diff>(app); }

}  // namespace vesktool
