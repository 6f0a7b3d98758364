// vesk: look inside, check and edit VeskData files from the command line.
// Exit codes: 0 success, 1 the file is unsound or an operation failed,
// 2 bad usage.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <new>

#include "commands.h"

namespace {

const char* const kSubcommands[] = {"info", "dump", "check", "set", "delete", "export", "import", "new"};

// Output that did not reach its place (a full disk, a closed pipe) is a
// failure, whatever the command said.
int Finish(int code) {
    errno = 0;
    std::cout.flush();
    if (!std::cout.good()) {
        const int error = errno;
        std::cerr << "vesk: cannot write the output" << (error ? std::string(": ") + std::strerror(error) : "")
                  << "\n";
        return vesktool::kExitFailed;
    }
    return code;
}

// "," ";" or a tab, as --separator takes them.
char SeparatorOf(const std::string& text) { return text == "tab" || text == "\\t" ? '\t' : text[0]; }

}  // namespace

static int Run(int argc, char** argv);

// Memory that runs out anywhere ends the run with a message, never an abort.
int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::cerr << "vesk: out of memory\n";
        return vesktool::kExitFailed;
    }
}

static int Run(int argc, char** argv) {
    using namespace vesktool;

    // A first word that is no subcommand is named, not taken for a file.
    if (argc > 1 && argv[1][0] != '-' &&
        std::none_of(std::begin(kSubcommands), std::end(kSubcommands),
                     [&](const char* s) { return std::strcmp(s, argv[1]) == 0; })) {
        std::cerr << "vesk: unknown subcommand \"" << argv[1] << "\"; the subcommands are info, dump, check, set, "
                  << "delete, export, import and new (vesk --help)\n";
        return kExitUsage;
    }

    CLI::App app{"Look inside, check and edit VeskData files.", "vesk"};
    app.require_subcommand(1);
    app.fallthrough();
    app.set_help_all_flag("--help-all", "Show the help of every subcommand");

    std::string file, csv, format = "table", headerFrom, encoding = "CP1252", year, month, colorList, separator;
    std::vector<std::string> values, colors;
    ImportOptions importOptions;
    ExportOptions exportOptions;
    double wait = 5;
    int code = kExitOk;
    app.add_option("--encoding", encoding,
                   "Code page of colour names that are not UTF-8 (CP1252 unless given; UTF-8 stores names as they are)")
        ->capture_default_str();
    app.add_option("--wait", wait, "Seconds to wait for a file another program is editing")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 3600.0));
    Options options;
    auto run = [&](auto command) {
        options.encoding = Encoding(encoding);
        options.waitSeconds = wait;
        if (!encoding.empty() && !options.encoding.Known()) {
            std::cerr << "vesk: unknown encoding \"" << encoding << "\"\n";
            code = kExitUsage;
            return;
        }
        const std::string unfit = options.encoding.UnfitForNames();
        if (!unfit.empty()) {
            std::cerr << "vesk: --encoding \"" << encoding << "\" cannot hold colour names: " << unfit << "\n";
            code = kExitUsage;
            return;
        }
        code = command();
    };

    CLI::App* info = app.add_subcommand("info", "Version, counts, first and last month, and the colours");
    info->add_option("FILE", file, "Data file")->required();
    info->callback([&] { run([&] { return Info(file, options, std::cout, std::cerr); }); });

    CLI::App* dump = app.add_subcommand("dump", "Every month whose values are not all 0, a column per colour");
    dump->add_option("FILE", file, "Data file")->required();
    dump->add_option("--format", format, "Output format")->check(CLI::IsMember({"table", "csv", "json"}));
    dump->callback([&] { run([&] { return Dump(file, format, options, std::cout, std::cerr); }); });

    CLI::App* check = app.add_subcommand("check", "Report structural problems with their offsets; exit 1 if refused");
    check->add_option("FILE", file, "Data file")->required();
    check->callback([&] { run([&] { return Check(file, std::cout, std::cerr); }); });

    CLI::App* set = app.add_subcommand("set", "Store the values of one month and save (with a backup)");
    set->add_option("FILE", file, "Data file")->required();
    set->add_option("YEAR", year, "Year, 0..65535")->required();
    set->add_option("MONTH", month, "Month, 1..12")->required();
    set->add_option("VALUE", values, "One value per colour")->required();
    set->callback([&] { run([&] { return Set(file, year, month, values, options, std::cout, std::cerr); }); });

    CLI::App* del = app.add_subcommand("delete", "Delete one month and save (with a backup)");
    del->add_option("FILE", file, "Data file")->required();
    del->add_option("YEAR", year, "Year, 0..65535")->required();
    del->add_option("MONTH", month, "Month, 1..12")->required();
    del->callback([&] { run([&] { return Delete(file, year, month, options, std::cout, std::cerr); }); });

    const auto separators = CLI::IsMember({",", ";", "tab", "\\t", "\t"});
    CLI::App* exp = app.add_subcommand("export", "Write the months to a .csv, .json or .xlsx file (with a chart)");
    exp->add_option("FILE", file, "Data file")->required();
    exp->add_option("OUTPUT", csv,
                    "File to write, of the kind its extension names: .csv, .json or .xlsx (a workbook with a "
                    "sheet of months, a chart and the colour table); written through a new file renamed into place")
        ->required();
    exp->add_option("--separator", separator, "Between CSV fields: , ; or tab (a comma unless given)")
        ->check(separators);
    exp->add_flag("--bom", exportOptions.bom, "Begin the CSV with a UTF-8 byte-order mark, so spreadsheets read it as UTF-8");
    exp->callback([&] {
        if (!separator.empty()) exportOptions.separator = SeparatorOf(separator);
        run([&] { return Export(file, csv, exportOptions, options, std::cout, std::cerr); });
    });

    CLI::App* imp = app.add_subcommand("import", "Read months from a CSV file whose columns are the colours");
    imp->add_option("FILE", file, "Data file")->required();
    imp->add_option("CSV", csv,
                    "CSV file as spreadsheets save it: a header \"month\" and the colour names, then a row per "
                    "month (YYYY-MM, YYYY-MM-01 or YYYY/MM)")
        ->required();
    imp->add_flag("--dry-run", importOptions.dryRun, "Report what would change, change nothing");
    imp->add_option("--separator", separator,
                    "Between fields: , ; or tab (found from the header, or a first line sep=X, unless given)")
        ->check(separators);
    imp->add_option("--csv-encoding", importOptions.csvEncoding,
                    "Encoding of a CSV without a byte-order mark (UTF-8 when the file is valid UTF-8, else CP1252, "
                    "unless given)");
    imp->add_flag("--empty-as-zero", importOptions.emptyAsZero, "Read an empty value cell as 0 instead of refusing it");
    imp->callback([&] {
        if (!separator.empty()) importOptions.separator = SeparatorOf(separator);
        if (imp->count("--csv-encoding") > 0 && (importOptions.csvEncoding.empty() ||
                                                 !Encoding(importOptions.csvEncoding).Known())) {
            std::cerr << "vesk: unknown encoding \"" << importOptions.csvEncoding << "\" for --csv-encoding\n";
            code = kExitUsage;
            return;
        }
        run([&] { return Import(file, csv, importOptions, options, std::cout, std::cerr); });
    });

    CLI::App* make = app.add_subcommand("new", "Write a new, empty data file (never over an existing one)");
    make->add_option("FILE", file, "Data file to create")->required();
    make->add_option("--colors", colorList, "Colour names, comma-separated, each once");
    make->add_option("--header-from", headerFrom, "Copy the 76-byte header of this file");
    make->callback([&] {
        // Split by hand, so that an empty name stays visible and is refused.
        if (make->count("--colors") > 0) {
            size_t from = 0;
            for (;;) {
                const size_t comma = colorList.find(',', from);
                colors.push_back(colorList.substr(from, comma - from));
                if (comma == std::string::npos) break;
                from = comma + 1;
            }
        }
        run([&] { return New(file, colors, headerFrom, options, std::cout, std::cerr); });
    });

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return Finish(app.exit(e));
    } catch (const CLI::CallForAllHelp& e) {
        return Finish(app.exit(e));
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kExitUsage;
    }
    return Finish(code);
}
