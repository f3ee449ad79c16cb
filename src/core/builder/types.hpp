// The records every subsystem exchanges: atoms, bonds, molecule templates,
// and the element table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/vec.hpp"

namespace zorq {

namespace uff {
struct UffSystem;
}

struct Atom {
    Vec3 pos;
    double charge = 0.0;
    std::size_t id = 0;
    std::size_t res_id = 0;
    float formal_charge = 0.0f;
    std::size_t component_index = 0;
    std::string res_name;
    std::string element;
    std::string atom_type = "XX";
};

struct Bond {
    std::size_t i = 0;
    std::size_t j = 0;
    double order = 1.0;
};

// The bonded partners of each of `atom_count` atoms, in bond-list order;
// a bond that names an atom beyond the list, or one atom at both ends,
// gives none.
std::vector<std::vector<std::size_t>> bond_partners(std::size_t atom_count, std::span<const Bond> bonds);

struct MoleculeTemplate {
    std::vector<Atom> atoms;
    std::vector<Bond> bonds;

    // Gasteiger charges shifted to sum to the total formal charge
    // (defined with the builder, core/builder/charges.cpp).
    void assign_partial_charges();

    // Relaxation engine view (element numbers, no periodicity), defined
    // with the relaxation bridge.
    uff::UffSystem as_uff_system() const;
};

struct ElementRow {
    std::string_view symbol;
    double mass;
    std::uint32_t atomic_number;
};

extern const std::array<ElementRow, 103> ELEMENT_TABLE;

struct ElementInfo {
    double mass = 0.0;
    std::uint32_t atomic_number = 0;
};

// Mass and atomic number of an element symbol in any letter case;
// (0.0, 0) when the table has no such symbol.
ElementInfo lookup_element(std::string_view element);

}  // namespace zorq
