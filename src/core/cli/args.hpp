// How the command lines parse their argument lists and end their run on
// usage errors, help and version requests.
#pragma once

#include <CLI/CLI.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "support/error.hpp"

namespace zorq::cli {

// Set by the build from pyproject.toml.
inline constexpr const char* kVersion = ZORQ_VERSION;
inline constexpr int kUsageErrorStatus = 2;

// The first line a build run prints, and the about text of both commands'
// --help.
inline constexpr const char* kBanner =
    "Zorqel Toolkit Builder: molecules, ions and polymer chains packed into periodic boxes";

// Thrown once a usage error, help or version request has printed its text:
// the run ends there, and whoever called the command decides what ending
// with `status` means (the Python layer raises SystemExit with it, so that
// the interpreter winds down as it does for any other exit).
struct ExitRequest {
    int status;
};

// Flushes both output streams and throws ExitRequest{status}.
[[noreturn]] void end_run(int status);

// -h/--help and -V/--version ("<name> <version>"); added after a command's own
// options so that help lists them last.
void add_help_and_version(CLI::App& app);

// Parses a full argument list (the first element is the program name and is
// skipped; an empty list is like one holding only the name). A usage error
// prints the parser's message and the usage line on standard error and ends
// the run with status 2; help and version requests print to standard
// output and end it with status 0. The --help form of the help shows the
// banner in place of the short about text.
void parse_or_exit(CLI::App& app, const std::vector<std::string>& args);

// An option whose value `parse` (text to Result) must accept; its refusal
// text is the usage error, and the value it reads is stored in `target`.
template <class T, class Parse>
CLI::Option* add_parsed_option(CLI::App& app, const std::string& names, T& target, const std::string& help,
                               Parse parse) {
    CLI::Validator accepted(
        [parse](std::string& value) -> std::string {
            auto parsed = parse(value);
            return parsed ? std::string() : parsed.error().message();
        },
        "");
    auto* option = app.add_option_function<std::string>(
        names, [&target, parse](const std::string& value) { target = parse(value).value(); }, help);
    option->check(accepted);
    return option;
}

// An option whose value is an unsigned decimal number of machine-word size
// with at most one leading '+'; anything else is a usage error.
CLI::Option* add_unsigned_option(CLI::App& app, const std::string& names, std::optional<std::size_t>& target,
                                 const std::string& help);

// A failure to write the output file at `path`, under a message that names
// the file as well as the system's description of the failure.
Error output_write_error(const std::string& path, const Error& cause);

// -t/--threads THREADS, the requested worker-thread count.
CLI::Option* add_threads_option(CLI::App& app, std::optional<std::size_t>& threads);

}  // namespace zorq::cli
