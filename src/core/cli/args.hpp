// How the command lines parse their argument lists and end the process on
// usage errors, help and version requests.
#pragma once

#include <CLI/CLI.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zorq::cli {

// Parses a full argument list (the first element is the program name and is
// skipped; an empty list is like one holding only the name). A usage error
// prints the parser's message and the usage line on standard error and ends
// the process with status 2; help and version requests print to standard
// output and end it with status 0. `long_about`, when not empty, replaces
// the description in the --help form of the help.
void parse_or_exit(CLI::App& app, const std::vector<std::string>& args, const std::string& long_about = "");

// An option whose value is an unsigned decimal number of machine-word size
// with at most one leading '+'; anything else is a usage error.
CLI::Option* add_unsigned_option(CLI::App& app, const std::string& names, std::optional<std::size_t>& target,
                                 const std::string& help);

}  // namespace zorq::cli
