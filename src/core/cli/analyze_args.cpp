/*
 * Builds the zorq-analyze command line with CLI11: a top level carrying --threads, help and
 * version, and three subcommands (rdf, msd and help), of which exactly one must be given. Options
 * write into local RdfCommand and MsdCommand records and into optional counts. After parsing, a
 * help subcommand prints its text and ends the run. Otherwise the parsed subcommand's record
 * becomes the variant in AnalyzeCli, with the record's defaults kept for any counts left out.
 */
#include "core/cli/analyze_args.hpp"

#include <CLI/CLI.hpp>

#include <cmath>
#include <iostream>

#include "core/cli/args.hpp"
#include "support/format.hpp"
#include "support/number_text.hpp"

namespace zorq::cli {

namespace {

constexpr const char* kName = "zorq-analyze";
constexpr const char* kAbout = "Zorqel Toolkit - Analyzer";

enum class FloatRange { finite, finite_above_zero };

// Floats are read with the toolkit's own reader, which accepts the same
// syntax everywhere (no hexadecimal, no blanks). A value outside `range`
// gives no result (a histogram without a width, times that are not
// numbers) and is a usage error.
CLI::Option* add_float_option(CLI::App& app, const std::string& names, double& target, const std::string& help,
                              FloatRange range) {
    // The same lambda serves as validator and as setter through add_parsed_option, so every given
    // value passes the range check: --rmax 0 or --rmax inf fails under finite_above_zero, while
    // --dt -1 passes as finite.
    auto parse = [range](const std::string& value) -> Result<double> {
        auto number = text::parse_f64(value);
        if (!number) return number;
        if (range == FloatRange::finite && !std::isfinite(*number))
            return fail("must be a finite number, not " + value);
        if (range == FloatRange::finite_above_zero && !(std::isfinite(*number) && *number > 0.0))
            return fail("must be a finite number above 0, not " + value);
        return number;
    };
    auto* option = add_parsed_option(app, names, target, help, parse);
    // The help default is read from target when the option is registered, so help shows the
    // record's initial value, 10 for rmax and 1 for dt.
    option->default_str(text::fmt_float(target));
    return option;
}

// The optional stays empty unless -o is given, which is how save decides to write nothing.
CLI::Option* add_output_option(CLI::App& app, std::optional<std::string>& target) {
    return app
        .add_option_function<std::string>(
            "-o,--output", [&target](const std::string& path) { target = path; }, "Output file (.dat)")
        ->type_name("OUTPUT");
}

CLI::Option* add_input_option(CLI::App& app, std::string& target) {
    // required makes a missing INPUT a usage error, and the empty type_name drops the type label
    // from the help line.
    return app.add_option("INPUT", target, "Input LAMMPS dump or GROMACS gro file")->required()->type_name("");
}

}  // namespace

AnalyzeCli parse_analyze_args(const std::vector<std::string>& args) {
    // The initial RdfCommand is a placeholder; below, it is replaced by whichever subcommand
    // parsed.
    AnalyzeCli cli{RdfCommand{}, std::nullopt};
    CLI::App app(kAbout, kName);
    app.require_subcommand(1);
    // Subcommands hand options they do not know to the top level, so that
    // --threads is accepted after the subcommand name too.
    app.fallthrough();
    add_threads_option(app, cli.threads);
    add_help_and_version(app);

    RdfCommand rdf;
    // Counts are read into optionals so that a given value can be told from an absent one; after
    // parsing, the record's own default fills the gap.
    std::optional<std::size_t> bins;
    CLI::App* rdf_cmd = app.add_subcommand("rdf", "Compute Radial Distribution Function (RDF)");
    add_input_option(*rdf_cmd, rdf.input);
    rdf_cmd
        ->add_option("-q,--query", rdf.query,
                     "Smart Query (e.g., \"type 1 with type 2\" or \"element O with element H\")")
        ->required()
        ->type_name("QUERY");
    add_float_option(*rdf_cmd, "--rmax", rdf.rmax, "Maximum distance for RDF", FloatRange::finite_above_zero)
        ->type_name("RMAX");
    add_unsigned_option(*rdf_cmd, "--bins", bins, "Number of bins")
        ->type_name("BINS")
        ->default_str(text::to_text(rdf.bins));
    add_output_option(*rdf_cmd, rdf.output);

    MsdCommand msd;
    std::optional<std::size_t> max_lag;
    CLI::App* msd_cmd = app.add_subcommand("msd", "Compute Mean Squared Displacement (MSD)");
    add_input_option(*msd_cmd, msd.input);
    msd_cmd->add_option("-q,--query", msd.query, "Smart Query (e.g., \"type 1\" or \"element C\")")
        ->required()
        ->type_name("QUERY");
    add_unsigned_option(*msd_cmd, "--max-lag", max_lag, "Maximum lag steps (0 for all)")
        ->type_name("MAX_LAG")
        ->default_str(text::to_text(msd.max_lag));
    add_float_option(*msd_cmd, "--dt", msd.dt, "Time step in physical units (fs)", FloatRange::finite)->type_name("DT");
    add_output_option(*msd_cmd, msd.output);

    std::string topic;
    // The help subcommand takes one optional name, which must be rdf, msd or help; any other name
    // is a usage error from IsMember.
    CLI::App* help_cmd = app.add_subcommand("help", "Print this message or the help of the given subcommand(s)");
    help_cmd->add_option("COMMAND", topic, "The subcommand whose help to print")
        ->check(CLI::IsMember({"rdf", "msd", "help"}))
        ->type_name("");

    // With nothing after the program name, help goes to standard error and the run ends with
    // status 2 before any parsing.
    if (args.size() <= 1) {
        std::cerr << app.help();
        end_run(kUsageErrorStatus);
    }
    parse_or_exit(app, args);

    // A bare help prints the top-level help with the banner as its description; help with a topic
    // prints that subcommand's help (help rdf prints the rdf options). Both end with status 0.
    if (help_cmd->parsed()) {
        if (topic.empty()) {
            app.description(kBanner);
            std::cout << app.get_formatter()->make_help(&app, kName, CLI::AppFormatMode::Normal);
        } else {
            std::cout << app.get_subcommand(topic)->help(kName);
        }
        end_run(0);
    }
    if (rdf_cmd->parsed()) {
        rdf.bins = bins.value_or(rdf.bins);
        cli.command = std::move(rdf);
    } else {
        msd.max_lag = max_lag.value_or(msd.max_lag);
        cli.command = std::move(msd);
    }
    return cli;
}

}  // namespace zorq::cli
