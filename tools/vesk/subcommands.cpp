/*
 * Holds the one table of subcommands, each row a name, a one-line summary and the function that
 * makes the command, in the order help lists them. kSubcommandCount is taken from the array's
 * size, so the count follows the rows. SubcommandNames joins the names in that same order for
 * messages.
 */
#include "subcommands.h"

#include "commands/commands.h"

namespace vesktool {

const Subcommand kSubcommands[] = {
    {"info", "Version, counts, first and last month, and the colours", MakeInfo},
    {"dump", "Every month whose values are not all 0, a column per colour", MakeDump},
    {"check", "Report structural problems with their offsets; exit 1 if refused", MakeCheck},
    {"set", "Store the values of one month and save (with a backup)", MakeSet},
    {"delete", "Delete one month and save (with a backup)", MakeDelete},
    {"export", "Write the months to a .csv, .json or .xlsx file (with a chart)", MakeExport},
    {"import", "Read months from a CSV file whose columns are the colours", MakeImport},
    {"new", "Write a new, empty data file (never over an existing one)", MakeNew},
    {"chart", "Draw the months as an SVG line chart, a line per colour", MakeChart},
    {"diff", "The colours and months in which two files differ (A and A.old unless B is named); exit 1 if they differ",
     MakeDiff},
    {"restore", "Put FILE.old back as FILE, keeping FILE as FILE.old (a second restore undoes it)", MakeRestore},
};
const size_t kSubcommandCount = sizeof kSubcommands / sizeof kSubcommands[0];

std::string SubcommandNames() {
    std::string names;
    for (size_t i = 0; i < kSubcommandCount; ++i) {
        // No separator before the first name, " and " before the last and ", " between the others:
        // three rows give "info, dump and check", and a single row gives just its name.
        names += i == 0 ? "" : i + 1 == kSubcommandCount ? " and " : ", ";
        names += kSubcommands[i].name;
    }
    return names;
}

}  // namespace vesktool
