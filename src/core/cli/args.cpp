/*
 * Holds the command-line plumbing both tools share: usage-error text, the exit path and common
 * options. parse_or_exit installs usage_error as the failure formatter, gives CLI11 the arguments
 * after the program name, and reorders one kind of error. Every ParseError is then turned into a
 * call to end_run, which flushes the streams and throws ExitRequest instead of returning.
 */
#include "core/cli/args.hpp"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "core/cli/threads.hpp"
#include "support/format.hpp"
#include "support/number_text.hpp"

namespace zorq::cli {

namespace {

// The text is the parser's message, a blank line, the usage line built for this app, and a pointer
// to --help.
std::string usage_error(const CLI::App* app, const CLI::Error& e) {
    return "error: " + std::string(e.what()) + "\n\n" + CLI::Formatter().make_usage(app, app->get_name()) +
           "\nFor more information, try '--help'.\n";
}

}  // namespace

void end_run(int status) {
    std::cout.flush();
    std::cerr.flush();
    // All streams are flushed before the throw, so text already printed is out before control
    // leaves the command.
    std::fflush(nullptr);
    throw ExitRequest{status};
}

void add_help_and_version(CLI::App& app) {
    app.set_help_flag("-h,--help", "Print help");
    app.set_version_flag("-V,--version", app.get_name() + " " + kVersion, "Print version");
}

void parse_or_exit(CLI::App& app, const std::vector<std::string>& args) {
    app.failure_message(usage_error);
    // The parser takes the arguments after the program name, last first.
    std::vector<std::string> rest;
    bool long_help = false;
    if (args.size() > 1) {
        // Reverse iterators from rbegin to rend()-1 copy every argument except args[0] in reverse
        // order, so {prog, rdf, x.dump} becomes {x.dump, rdf}.
        rest.assign(args.rbegin(), args.rend() - 1);
        // Only the literal --help sets long_help, not -h, so only the long form swaps in the
        // banner below.
        long_help = std::find(args.begin() + 1, args.end(), "--help") != args.end();
    }
    try {
        try {
            app.parse(std::move(rest));
        } catch (const CLI::RequiredError&) {
            // The parser checks requirements before leftovers; an argument
            // that belongs nowhere is the first thing to report.
            if (app.remaining_size(true) == 0) throw;
            throw CLI::ExtrasError(app.remaining(true));
        }
    } catch (const CLI::ParseError& e) {
        if (e.get_name() == "CallForHelp" && long_help) app.description(kBanner);
        // app.exit prints the message and returns its code; every nonzero code becomes 2, so all
        // usage errors share one status, while help and version return 0 and end with 0.
        const int code = app.exit(e);
        end_run(code == 0 ? 0 : kUsageErrorStatus);
    }
}

// Parsing is left to text::parse_uint<std::size_t>; its refusal message becomes the usage error
// through add_parsed_option.
CLI::Option* add_unsigned_option(CLI::App& app, const std::string& names, std::optional<std::size_t>& target,
                                 const std::string& help) {
    return add_parsed_option(app, names, target, help,
                             [](const std::string& value) { return text::parse_uint<std::size_t>(value); });
}

Error output_write_error(const std::string& path, const Error& cause) {
    return cause.context("Failed to write " + text::fmt_debug(path) + ": " + cause.message());
}

CLI::Option* add_threads_option(CLI::App& app, std::optional<std::size_t>& threads) {
    return add_unsigned_option(app, "-t,--threads", threads,
                               std::string("Number of threads (default: 4 or ") + kThreadCountVariable + ")")
        ->type_name("THREADS");
}

}  // namespace zorq::cli
