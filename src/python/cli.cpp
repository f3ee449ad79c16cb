#include "python/cli.hpp"

#include "python/args.hpp"
#include "python/errors.hpp"

namespace zorq::py {

void add_run_analyze_cli(pyb::module_& m) {
    def_function(m, "run_analyze_cli", "(args)", "Helper function to run the analyze CLI logic from Python",
                 [](const CallArgs&) -> pyb::object { raise(PyExc_NotImplementedError, "run_analyze_cli"); });
}

void add_run_build_cli(pyb::module_& m) {
    def_function(m, "run_build_cli", "(args)", "",
                 [](const CallArgs&) -> pyb::object { raise(PyExc_NotImplementedError, "run_build_cli"); });
}

}  // namespace zorq::py
