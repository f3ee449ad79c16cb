// Module functions: analyses and conversions.
#pragma once

#include <pybind11/pybind11.h>

namespace zorq::py {

void add_analysis_functions(pybind11::module_& m);    // compute_rdf, compute_msd
void add_conversion_functions(pybind11::module_& m);  // from_ase, from_rdkit

}  // namespace zorq::py
