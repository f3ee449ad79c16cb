// Engine atoms and bonds: the relaxation engine's own copy of a molecule.
#pragma once

#include <cstddef>
#include <string>

#include "support/vec.hpp"

namespace zorq::uff {

struct UffAtom {
    Vec3 position;
    Vec3 force;
    std::size_t atomic_number = 0;
    std::string uff_type = "Unknown";

    // Zero force and the label "Unknown" until the system is typed.
    UffAtom(std::size_t atomic_number, const Vec3& position);
};

struct UffBond {
    std::size_t atom1 = 0;
    std::size_t atom2 = 0;
    float order = 1.0f;
};

}  // namespace zorq::uff
