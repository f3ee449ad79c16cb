// The option table of zorq-analyze and the record its parse gives.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zorq::cli {

struct RdfCommand {
    std::string input;
    std::string query;
    double rmax = 10.0;
    std::size_t bins = 200;
    std::optional<std::string> output;
};

struct MsdCommand {
    std::string input;
    std::string query;
    std::size_t max_lag = 0;
    double dt = 1.0;
    std::optional<std::string> output;
};

using AnalyzeCommand = std::variant<RdfCommand, MsdCommand>;

struct AnalyzeCli {
    AnalyzeCommand command;
    std::optional<std::size_t> threads;
};

// Parses a full argument list (the first element is the program name). A
// list with nothing after the name prints the help on standard error and
// ends the run with status 2 (ExitRequest); usage errors, help and version
// requests end it as for every command line.
AnalyzeCli parse_analyze_args(const std::vector<std::string>& args);

}  // namespace zorq::cli
