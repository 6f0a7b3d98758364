#include "chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "excerpt.h"

namespace vesktool {

namespace {

// The plot itself, in pixels; the axes, the title and the legend go around it.
constexpr int kPlotWidth = 800;
constexpr int kPlotHeight = 400;
constexpr int kTop = 64;     // title and subtitle
constexpr int kBottom = 48;  // the months' labels and the axis's name
constexpr double kCharWidth = 7.5;  // of a 12-pixel sans-serif character, a little generous
constexpr int kLegendRow = 20;
// Shown as points too, where they are few enough to tell apart.
constexpr size_t kMarkedMonths = 60;

// Ten colours that stay apart on white and for most colour-blind readers;
// colours 11 to 20 take them again with dashed lines.
const char* const kPalette[] = {"#4e79a7", "#f28e2b", "#e15759", "#76b7b2", "#59a14f",
                                "#c9a200", "#b07aa1", "#ff7f9f", "#9c755f", "#6b6b6b"};
constexpr size_t kPaletteSize = sizeof kPalette / sizeof kPalette[0];

// One decimal, whatever the locale; coordinates are never negative.
std::string Coord(double v) {
    const long tenths = std::lround(std::max(v, 0.0) * 10);
    return std::to_string(tenths / 10) + (tenths % 10 != 0 ? "." + std::to_string(tenths % 10) : "");
}

// Text as an SVG element holds it: a short excerpt (control characters as
// \xNN), the two code points XML forbids that an excerpt keeps written out,
// and XML's own characters as entities.
std::string SvgText(const std::string& utf8) {
    const std::string shown = Excerpt(utf8);
    std::string out;
    for (size_t i = 0; i < shown.size(); ++i) {
        const char c = shown[i];
        if (c == '\xEF' && i + 2 < shown.size() && shown[i + 1] == '\xBF' &&
            (shown[i + 2] == '\xBE' || shown[i + 2] == '\xBF')) {
            out += shown[i + 2] == '\xBE' ? "\\uFFFE" : "\\uFFFF";
            i += 2;
        } else if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '"') {
            out += "&quot;";
        } else if (c == '\'') {
            out += "&apos;";
        } else {
            out += c;
        }
    }
    return out;
}

// Characters of UTF-8 text, as the width of a label counts them.
size_t Characters(const std::string& text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && a < 0); }
int64_t CeilDiv(int64_t a, int64_t b) { return a / b + (a % b != 0 && a > 0); }

// The axis of values: from low to high in steps of 1, 2 or 5 times a power
// of ten, the smallest that needs at most kValueSteps of them for the
// values' range.
constexpr int64_t kValueSteps = 12;

struct ValueAxis {
    int64_t low, high, step;
};

ValueAxis ValueAxisFor(int64_t least, int64_t most) {
    if (least == most) {
        const int64_t pad = std::max<int64_t>(1, (most < 0 ? -most : most) / 10);
        least -= pad;
        most += pad;
    }
    for (int64_t power = 1;; power *= 10) {
        for (int64_t step : {power, 2 * power, 5 * power}) {
            const int64_t low = FloorDiv(least, step) * step, high = CeilDiv(most, step) * step;
            if ((high - low) / step <= kValueSteps) return ValueAxis{low, high, step};
        }
    }
}

// Months between ticks on the axis of months: the fewest that leave room
// for every label; a year or more is labelled by its year alone.
int32_t MonthStep(int32_t months) {
    static const int32_t kSteps[] = {1, 2, 3, 6, 12, 24, 60, 120, 240, 600, 1200, 2400, 6000, 12000, 24000, 60000,
                                     120000, 240000, 600000};
    for (int32_t step : kSteps) {
        const double label = (step < 12 ? 7 : 4) * kCharWidth + 24;
        if ((months / step + 1) * label <= kPlotWidth) return step;
    }
    return 1200000;
}

std::string MonthLabel(int32_t index, bool yearOnly) {
    const int32_t year = index / 12, month = index % 12 + 1;
    if (!yearOnly) return MonthText(year, month);
    char text[16];
    std::snprintf(text, sizeof text, "%04d", year);
    return text;
}

// The points of one colour's line, thinned to a point or two a pixel
// column: its lowest and highest value there, in the order they came.
std::vector<size_t> Thinned(const std::vector<const Month*>& months, const std::vector<double>& xs, size_t colour) {
    std::vector<size_t> kept;
    size_t i = 0;
    while (i < months.size()) {
        const long column = std::lround(xs[i]);
        size_t low = i, high = i, j = i;
        for (; j < months.size() && std::lround(xs[j]) == column; ++j) {
            if (months[j]->values[colour] < months[low]->values[colour]) low = j;
            if (months[j]->values[colour] > months[high]->values[colour]) high = j;
        }
        kept.push_back(std::min(low, high));
        if (high != low) kept.push_back(std::max(low, high));
        i = j;
    }
    return kept;
}

}  // namespace

std::string WithThousands(int64_t value) {
    const std::string digits = std::to_string(value < 0 ? -static_cast<uint64_t>(value) : static_cast<uint64_t>(value));
    std::string out = value < 0 ? "-" : "";
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string ChartSvg(const Table& table, const MonthSpan& span, const std::string& title) {
    std::vector<const Month*> months;
    for (const Month& m : table.months) months.push_back(&m);
    const size_t colours = table.columns.size();
    const bool drawn = !months.empty() && colours > 0;

    int64_t least = 0, most = 0;
    if (drawn) {
        least = most = months[0]->values[0];
        for (const Month* m : months) {
            for (int32_t v : m->values) {
                least = std::min<int64_t>(least, v);
                most = std::max<int64_t>(most, v);
            }
        }
    }
    const ValueAxis values = ValueAxisFor(least, most);
    // Without a line there is no value to mark.
    std::vector<std::string> valueLabels;
    size_t labelChars = 0;
    for (int64_t v = values.low; v <= values.high && drawn; v += values.step) {
        valueLabels.push_back(WithThousands(v));
        labelChars = std::max(labelChars, valueLabels.back().size());
    }
    size_t nameChars = 0;
    for (const std::string& name : table.columns) nameChars = std::max(nameChars, Characters(Excerpt(name)));

    // Room for the values' labels at the left, and for the legend at the right.
    const double left = 40 + static_cast<double>(labelChars) * kCharWidth;
    const double right = left + kPlotWidth;
    const double bottom = kTop + kPlotHeight;
    const double legendX = right + 24;
    const int width = static_cast<int>(legendX + (colours > 0 ? 40 + static_cast<double>(nameChars) * kCharWidth : 0));
    const int height = static_cast<int>(std::max<double>(bottom + kBottom, kTop + colours * kLegendRow + 8));
    auto yOf = [&](int64_t v) {
        return kTop + static_cast<double>(values.high - v) / static_cast<double>(values.high - values.low) * kPlotHeight;
    };
    auto xOf = [&](int32_t month) {
        if (span.last <= span.first) return left + kPlotWidth / 2.0;
        return left + static_cast<double>(month - span.first) / (span.last - span.first) * kPlotWidth;
    };

    std::string svg;
    svg.reserve(4096 + months.size() * 24);
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
           std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) +
           "\" font-family=\"DejaVu Sans, Verdana, Arial, sans-serif\" font-size=\"12\">\n";
    const std::string shownTitle = SvgText(title);
    svg += "<title>" + shownTitle + "</title>\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    svg += "<text class=\"title\" x=\"" + Coord(left + kPlotWidth / 2.0) +
           "\" y=\"26\" text-anchor=\"middle\" font-size=\"17\" font-weight=\"bold\">" + shownTitle + "</text>\n";
    std::string subtitle = "no months";
    if (!months.empty()) {
        const Month& first = *months.front();
        const Month& last = *months.back();
        subtitle = WithThousands(static_cast<int64_t>(months.size())) + (months.size() == 1 ? " month, " : " months, ") +
                   MonthText(first.year, first.month) +
                   (months.size() == 1 ? "" : " to " + MonthText(last.year, last.month));
    }
    svg += "<text class=\"subtitle\" x=\"" + Coord(left + kPlotWidth / 2.0) +
           "\" y=\"46\" text-anchor=\"middle\" fill=\"#555555\">" + subtitle + "</text>\n";

    // The grid and the values' labels; the line of zero darker.
    svg += "<g class=\"grid\" stroke=\"#e3e3e3\" stroke-width=\"1\">\n";
    for (size_t i = 0; i < valueLabels.size(); ++i) {
        const int64_t v = values.low + static_cast<int64_t>(i) * values.step;
        svg += "<line x1=\"" + Coord(left) + "\" y1=\"" + Coord(yOf(v)) + "\" x2=\"" + Coord(right) + "\" y2=\"" +
               Coord(yOf(v)) + "\"" + (v == 0 && values.low < 0 ? " stroke=\"#9a9a9a\"" : "") + "/>\n";
    }
    svg += "</g>\n<g class=\"values\" text-anchor=\"end\" fill=\"#333333\">\n";
    for (size_t i = 0; i < valueLabels.size(); ++i) {
        const int64_t v = values.low + static_cast<int64_t>(i) * values.step;
        svg += "<text x=\"" + Coord(left - 8) + "\" y=\"" + Coord(yOf(v) + 4) + "\">" + valueLabels[i] + "</text>\n";
    }
    svg += "</g>\n";

    // The axis of months: ticks and labels where the step falls.
    svg += "<g class=\"axes\" stroke=\"#333333\" stroke-width=\"1\">\n<line x1=\"" + Coord(left) + "\" y1=\"" + Coord(bottom) +
           "\" x2=\"" + Coord(right) + "\" y2=\"" + Coord(bottom) + "\"/>\n<line x1=\"" + Coord(left) + "\" y1=\"" +
           Coord(kTop) + "\" x2=\"" + Coord(left) + "\" y2=\"" + Coord(bottom) + "\"/>\n";
    std::string labels;
    if (span.first <= span.last) {
        const int32_t step = MonthStep(span.last - span.first);
        for (int32_t m = span.first + (step - span.first % step) % step; m <= span.last; m += step) {
            const std::string x = Coord(xOf(m));
            svg += "<line x1=\"" + x + "\" y1=\"" + Coord(bottom) + "\" x2=\"" + x + "\" y2=\"" + Coord(bottom + 5) +
                   "\"/>\n";
            labels += "<text x=\"" + x + "\" y=\"" + Coord(bottom + 19) + "\">" + MonthLabel(m, step >= 12) +
                      "</text>\n";
        }
    }
    svg += "</g>\n<g class=\"months\" text-anchor=\"middle\" fill=\"#333333\">\n" + labels + "</g>\n";
    svg += "<text x=\"" + Coord(left + kPlotWidth / 2.0) + "\" y=\"" + Coord(bottom + 40) +
           "\" text-anchor=\"middle\" fill=\"#555555\">Month</text>\n";
    if (!drawn) {
        svg += "<text x=\"" + Coord(left + kPlotWidth / 2.0) + "\" y=\"" + Coord(kTop + kPlotHeight / 2.0) +
               "\" text-anchor=\"middle\" fill=\"#777777\" font-size=\"15\">" +
               (colours == 0 ? "No colours to show" : "No months to show") + "</text>\n";
    }

    // A line a colour, thinned to the plot's width.
    std::vector<double> xs;
    for (const Month* m : months) xs.push_back(xOf(MonthIndex(m->year, m->month)));
    for (size_t c = 0; c < colours && drawn; ++c) {
        const std::string colour = kPalette[c % kPaletteSize];
        const std::string dash = c >= kPaletteSize ? " stroke-dasharray=\"7 4\"" : "";
        std::string points;
        for (size_t i : Thinned(months, xs, c)) {
            if (!points.empty()) points += ' ';
            points += Coord(xs[i]) + "," + Coord(yOf(months[i]->values[c]));
        }
        svg += "<polyline class=\"line\" fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"1.8\" stroke-linejoin=\"round\"" +
               dash + " points=\"" + points + "\"/>\n";
        if (months.size() <= kMarkedMonths) {
            svg += "<g class=\"points\" fill=\"" + colour + "\">\n";
            for (size_t i = 0; i < months.size(); ++i) {
                svg += "<circle cx=\"" + Coord(xs[i]) + "\" cy=\"" + Coord(yOf(months[i]->values[c])) +
                       "\" r=\"3\"/>\n";
            }
            svg += "</g>\n";
        }
    }

    // The legend: each colour's line and its name.
    svg += "<g class=\"legend\">\n";
    for (size_t c = 0; c < colours; ++c) {
        const double y = kTop + static_cast<double>(c) * kLegendRow + 10;
        svg += "<line x1=\"" + Coord(legendX) + "\" y1=\"" + Coord(y) + "\" x2=\"" + Coord(legendX + 26) + "\" y2=\"" +
               Coord(y) + "\" stroke=\"" + kPalette[c % kPaletteSize] + "\" stroke-width=\"2.5\"" +
               (c >= kPaletteSize ? " stroke-dasharray=\"7 4\"" : "") + "/>\n";
        svg += "<text x=\"" + Coord(legendX + 34) + "\" y=\"" + Coord(y + 4) + "\">" + SvgText(table.columns[c]) +
               "</text>\n";
    }
    svg += "</g>\n</svg>\n";
    return svg;
}

}  // namespace vesktool
