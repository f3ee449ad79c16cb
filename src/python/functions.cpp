#include "python/functions.hpp"

#include "python/args.hpp"
#include "python/errors.hpp"

namespace zorq::py {

void add_analysis_functions(pyb::module_& m) {
    def_function(m, "compute_rdf", "(input, query, r_max=10.0, n_bins=200)", "Compute RDF with smart query.",
                 [](const CallArgs&) -> pyb::object { raise(PyExc_NotImplementedError, "compute_rdf"); });
    def_function(m, "compute_msd", "(input, query, max_lag=0, dt=1.0)", "Compute MSD with smart query.",
                 [](const CallArgs&) -> pyb::object { raise(PyExc_NotImplementedError, "compute_msd"); });
}

void add_conversion_functions(pyb::module_& m) {
    def_function(m, "from_ase", "(atoms)", "Create a System object from an ASE Atoms object.",
                 [](const CallArgs&) -> pyb::object { raise(PyExc_NotImplementedError, "from_ase"); });
    def_function(m, "from_rdkit", "(mol)", "Create a System object from an RDKit Mol object.",
                 [](const CallArgs&) -> pyb::object { raise(PyExc_NotImplementedError, "from_rdkit"); });
}

}  // namespace zorq::py
