#include "python/molecule.hpp"

#include "python/args.hpp"

namespace zorq::py {

void register_molecule(pyb::module_& m) {
    pyb::class_<PyMolecule> cls(m, "Molecule", pyb::is_final());
    seal_class(cls, false);
}

}  // namespace zorq::py
