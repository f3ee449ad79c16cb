#include "python/cli.hpp"

#include <string>
#include <utility>
#include <vector>

#include "core/cli/analyze.hpp"
#include "core/cli/args.hpp"
#include "core/cli/build.hpp"
#include "python/args.hpp"
#include "python/callable.hpp"
#include "python/errors.hpp"

namespace zorq::py {

namespace {

// The whole list goes to the command's parser: its first element is the
// program name, as in a process's argument vector. Usage errors, help and
// version raise SystemExit with the command's status, as argparse does: a
// script that does not catch it ends with that status, after its own
// buffers are flushed and its finally blocks and exit handlers have run.
template <class Command>
pyb::object run_command(const CallArgs& call, Command command) {
    const std::vector<std::string> args = call.get("args", list_with<std::string>(str_of));
    Status status;
    try {
        status = command(args);
    } catch (const cli::ExitRequest& exit) {
        PyErr_SetObject(PyExc_SystemExit, pyb::int_(exit.status).ptr());
        throw pyb::error_already_set();
    }
    value_or_raise(std::move(status), PyExc_RuntimeError);
    return pyb::none();
}

}  // namespace

void add_run_analyze_cli(pyb::module_& m) {
    def_function(m, "run_analyze_cli", "(args)", "Helper function to run the analyze CLI logic from Python",
                 [](const CallArgs& call) { return run_command(call, cli::run_analyze_cli); });
}

void add_run_build_cli(pyb::module_& m) {
    def_function(m, "run_build_cli", "(args)", "",
                 [](const CallArgs& call) { return run_command(call, cli::run_build_cli); });
}

}  // namespace zorq::py
