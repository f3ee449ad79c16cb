/*
 * Turns spans of atoms and bonds into fresh Python objects (a NumPy array, lists of tuples or
 * values) or a plain vector of positions, walking each span once in order so that item k of every
 * result belongs to atom or bond k.
 */
#include "python/atom_data.hpp"

namespace zorq::py {

pyb::array_t<double> positions_array(std::span<const Atom> atoms) {
    // A new array gets C-ordered strides, so advancing one pointer by three doubles per atom fills
    // row k with x, y and z of atom k.
    pyb::array_t<double> out({static_cast<pyb::ssize_t>(atoms.size()), pyb::ssize_t{3}});
    double* data = out.mutable_data();
    for (const Atom& atom : atoms) {
        *data++ = atom.pos.x;
        *data++ = atom.pos.y;
        *data++ = atom.pos.z;
    }
    return out;
}

pyb::list bond_tuples(std::span<const Bond> bonds) {
    pyb::list out;
    for (const Bond& bond : bonds) out.append(pyb::make_tuple(bond.i, bond.j, bond.order));
    return out;
}

pyb::list charge_list(std::span<const Atom> atoms) {
    pyb::list out;
    for (const Atom& atom : atoms) out.append(atom.charge);
    return out;
}

pyb::list element_list(std::span<const Atom> atoms) {
    pyb::list out;
    for (const Atom& atom : atoms) out.append(atom.element);
    return out;
}

std::vector<Vec3> positions_of(std::span<const Atom> atoms) {
    std::vector<Vec3> out;
    // Reserving once keeps the push_back loop from reallocating.
    out.reserve(atoms.size());
    for (const Atom& atom : atoms) out.push_back(atom.pos);
    return out;
}

}  // namespace zorq::py
