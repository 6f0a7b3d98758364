// vesk: look inside, check and edit VeskData files from the command line.
// Exit codes: 0 success, 1 the file is unsound or an operation failed,
// 2 bad usage.
#include <CLI/CLI.hpp>
#include <iostream>

#include "commands.h"

int main(int argc, char** argv) {
    using namespace vesktool;
    CLI::App app{"Look inside, check and edit VeskData files.", "vesk"};
    app.require_subcommand(1);
    app.set_help_all_flag("--help-all", "Show the help of every subcommand");

    std::string file, csv, format = "table", headerFrom;
    int32_t year = 0, month = 0;
    std::vector<int32_t> values;
    std::vector<std::string> colors;
    bool dryRun = false;
    int code = kExitOk;

    CLI::App* info = app.add_subcommand("info", "Version, counts, first and last month, and the colours");
    info->add_option("FILE", file, "Data file")->required();
    info->callback([&] { code = Info(file, std::cout, std::cerr); });

    CLI::App* dump = app.add_subcommand("dump", "Every month whose values are not all 0, a column per colour");
    dump->add_option("FILE", file, "Data file")->required();
    dump->add_option("--format", format, "Output format")->check(CLI::IsMember({"table", "csv", "json"}));
    dump->callback([&] { code = Dump(file, format, std::cout, std::cerr); });

    CLI::App* check = app.add_subcommand("check", "Report structural problems with their offsets; exit 1 if refused");
    check->add_option("FILE", file, "Data file")->required();
    check->callback([&] { code = Check(file, std::cout, std::cerr); });

    CLI::App* set = app.add_subcommand("set", "Store the values of one month and save (with a backup)");
    set->add_option("FILE", file, "Data file")->required();
    set->add_option("YEAR", year, "Year, 0..65535")->required()->check(CLI::Range(0, 65535));
    set->add_option("MONTH", month, "Month, 1..12")->required()->check(CLI::Range(1, 12));
    set->add_option("VALUE", values, "One value per colour")->required();
    set->callback([&] { code = Set(file, year, month, values, std::cout, std::cerr); });

    CLI::App* del = app.add_subcommand("delete", "Delete one month and save (with a backup)");
    del->add_option("FILE", file, "Data file")->required();
    del->add_option("YEAR", year, "Year, 0..65535")->required()->check(CLI::Range(0, 65535));
    del->add_option("MONTH", month, "Month, 1..12")->required()->check(CLI::Range(1, 12));
    del->callback([&] { code = Delete(file, year, month, std::cout, std::cerr); });

    CLI::App* exp = app.add_subcommand("export", "Write the months to a CSV file, a column per colour");
    exp->add_option("FILE", file, "Data file")->required();
    exp->add_option("CSV", csv, "CSV file to write")->required();
    exp->callback([&] { code = Export(file, csv, std::cout, std::cerr); });

    CLI::App* imp = app.add_subcommand("import", "Read months from a CSV file whose columns are the colours");
    imp->add_option("FILE", file, "Data file")->required();
    imp->add_option("CSV", csv, "CSV file: month (YYYY-MM), then one column per colour name")->required();
    imp->add_flag("--dry-run", dryRun, "Report what would change, change nothing");
    imp->callback([&] { code = Import(file, csv, dryRun, std::cout, std::cerr); });

    CLI::App* make = app.add_subcommand("new", "Write a new, empty data file (never over an existing one)");
    make->add_option("FILE", file, "Data file to create")->required();
    make->add_option("--colors", colors, "Colour names, comma-separated")->delimiter(',');
    make->add_option("--header-from", headerFrom, "Copy the 76-byte header of this file")->check(CLI::ExistingFile);
    make->callback([&] { code = New(file, colors, headerFrom, std::cout, std::cerr); });

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kExitUsage;
    }
    return code;
}
