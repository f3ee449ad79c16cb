#include "core/cli/args.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "support/text.hpp"

namespace zorq::cli {

namespace {

constexpr int kUsageErrorStatus = 2;

std::string usage_error(const CLI::App* app, const CLI::Error& e) {
    return "error: " + std::string(e.what()) + "\n\n" + CLI::Formatter().make_usage(app, app->get_name()) +
           "\nFor more information, try '--help'.\n";
}

[[noreturn]] void end_process(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::exit(status);
}

}  // namespace

void parse_or_exit(CLI::App& app, const std::vector<std::string>& args, const std::string& long_about) {
    app.failure_message(usage_error);
    // The parser takes the arguments after the program name, last first.
    std::vector<std::string> rest;
    bool long_help = false;
    if (args.size() > 1) {
        rest.assign(args.rbegin(), args.rend() - 1);
        long_help = std::find(args.begin() + 1, args.end(), "--help") != args.end();
    }
    try {
        app.parse(std::move(rest));
    } catch (const CLI::ParseError& e) {
        if (e.get_name() == "CallForHelp" && long_help && !long_about.empty()) app.description(long_about);
        const int code = app.exit(e);
        end_process(code == 0 ? 0 : kUsageErrorStatus);
    }
}

CLI::Option* add_unsigned_option(CLI::App& app, const std::string& names, std::optional<std::size_t>& target,
                                 const std::string& help) {
    CLI::Validator is_unsigned(
        [](std::string& value) -> std::string {
            auto parsed = text::parse_uint<std::size_t>(value);
            return parsed ? std::string() : parsed.error().message();
        },
        "");
    auto* option = app.add_option_function<std::string>(
        names, [&target](const std::string& value) { target = text::parse_uint<std::size_t>(value).value(); }, help);
    option->check(is_unsigned);
    return option;
}

}  // namespace zorq::cli
