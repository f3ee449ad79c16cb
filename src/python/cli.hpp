// Module functions that run the command lines from Python.
#pragma once

#include <pybind11/pybind11.h>

namespace zorq::py {

void add_run_analyze_cli(pybind11::module_& m);
void add_run_build_cli(pybind11::module_& m);

}  // namespace zorq::py
