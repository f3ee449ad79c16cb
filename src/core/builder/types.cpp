/*
 * Holds the element table, with one row per element of upper-case symbol, mass and atomic number,
 * and two helpers built on shown data. lookup_element maps a symbol in any letter case to its mass
 * and atomic number, and get_total_mass, get_center_of_mass and get_density sum those masses.
 * bond_partners turns a bond list into a per-atom list of bonded neighbours.
 */
#include "core/builder/types.hpp"

#include "support/letter_case.hpp"

namespace zorq {

// One row per element, as the table is read and checked.
// clang-format off
const std::array<ElementRow, 103> ELEMENT_TABLE = {{
    ElementRow{"H", 1.008, 1},
    ElementRow{"HE", 4.0026, 2},
    ElementRow{"LI", 6.94, 3},
    ElementRow{"BE", 9.0122, 4},
    ElementRow{"B", 10.81, 5},
    ElementRow{"C", 12.011, 6},
    ElementRow{"N", 14.007, 7},
    ElementRow{"O", 15.999, 8},
    ElementRow{"F", 18.998, 9},
    ElementRow{"NE", 20.18, 10},
    ElementRow{"NA", 22.99, 11},
    ElementRow{"MG", 24.305, 12},
    ElementRow{"AL", 26.982, 13},
    ElementRow{"SI", 28.085, 14},
    ElementRow{"P", 30.974, 15},
    ElementRow{"S", 32.06, 16},
    ElementRow{"CL", 35.45, 17},
    ElementRow{"AR", 39.948, 18},
    ElementRow{"K", 39.098, 19},
    ElementRow{"CA", 40.078, 20},
    ElementRow{"SC", 44.956, 21},
    ElementRow{"TI", 47.867, 22},
    ElementRow{"V", 50.942, 23},
    ElementRow{"CR", 51.996, 24},
    ElementRow{"MN", 54.938, 25},
    ElementRow{"FE", 55.845, 26},
    ElementRow{"CO", 58.933, 27},
    ElementRow{"NI", 58.693, 28},
    ElementRow{"CU", 63.546, 29},
    ElementRow{"ZN", 65.38, 30},
    ElementRow{"GA", 69.723, 31},
    ElementRow{"GE", 72.63, 32},
    ElementRow{"AS", 74.922, 33},
    ElementRow{"SE", 78.971, 34},
    ElementRow{"BR", 79.904, 35},
    ElementRow{"KR", 83.798, 36},
    ElementRow{"RB", 85.468, 37},
    ElementRow{"SR", 87.62, 38},
    ElementRow{"Y", 88.906, 39},
    ElementRow{"ZR", 91.224, 40},
    ElementRow{"NB", 92.906, 41},
    ElementRow{"MO", 95.95, 42},
    ElementRow{"TC", 98.0, 43},
    ElementRow{"RU", 101.07, 44},
    ElementRow{"RH", 102.91, 45},
    ElementRow{"PD", 106.42, 46},
    ElementRow{"AG", 107.87, 47},
    ElementRow{"CD", 112.41, 48},
    ElementRow{"IN", 114.82, 49},
    ElementRow{"SN", 118.71, 50},
    ElementRow{"SB", 121.76, 51},
    ElementRow{"TE", 127.6, 52},
    ElementRow{"I", 126.9, 53},
    ElementRow{"XE", 131.29, 54},
    ElementRow{"CS", 132.91, 55},
    ElementRow{"BA", 137.33, 56},
    ElementRow{"LA", 138.91, 57},
    ElementRow{"CE", 140.12, 58},
    ElementRow{"PR", 140.91, 59},
    ElementRow{"ND", 144.24, 60},
    ElementRow{"PM", 145.0, 61},
    ElementRow{"SM", 150.36, 62},
    ElementRow{"EU", 151.96, 63},
    ElementRow{"GD", 157.25, 64},
    ElementRow{"TB", 158.93, 65},
    ElementRow{"DY", 162.5, 66},
    ElementRow{"HO", 164.93, 67},
    ElementRow{"ER", 167.26, 68},
    ElementRow{"TM", 168.93, 69},
    ElementRow{"YB", 173.05, 70},
    ElementRow{"LU", 174.97, 71},
    ElementRow{"HF", 178.49, 72},
    ElementRow{"TA", 180.95, 73},
    ElementRow{"W", 183.84, 74},
    ElementRow{"RE", 186.21, 75},
    ElementRow{"OS", 190.23, 76},
    ElementRow{"IR", 192.22, 77},
    ElementRow{"PT", 195.08, 78},
    ElementRow{"AU", 196.97, 79},
    ElementRow{"HG", 200.59, 80},
    ElementRow{"TL", 204.38, 81},
    ElementRow{"PB", 207.2, 82},
    ElementRow{"BI", 208.98, 83},
    ElementRow{"PO", 209.0, 84},
    ElementRow{"AT", 210.0, 85},
    ElementRow{"RN", 222.0, 86},
    ElementRow{"FR", 223.0, 87},
    ElementRow{"RA", 226.0, 88},
    ElementRow{"AC", 227.0, 89},
    ElementRow{"TH", 232.04, 90},
    ElementRow{"PA", 231.04, 91},
    ElementRow{"U", 238.03, 92},
    ElementRow{"NP", 237.0, 93},
    ElementRow{"PU", 244.0, 94},
    ElementRow{"AM", 243.0, 95},
    ElementRow{"CM", 247.0, 96},
    ElementRow{"BK", 247.0, 97},
    ElementRow{"CF", 251.0, 98},
    ElementRow{"ES", 252.0, 99},
    ElementRow{"FM", 257.0, 100},
    ElementRow{"MD", 258.0, 101},
    ElementRow{"NO", 259.0, 102},
    ElementRow{"LR", 262.0, 103},
}};
// clang-format on

std::vector<std::vector<std::size_t>> bond_partners(std::size_t atom_count, std::span<const Bond> bonds) {
    // One list per atom id, so an atom in no bond keeps an empty list.
    std::vector<std::vector<std::size_t>> partners(atom_count);
    for (const Bond& bond : bonds) {
        // Bonds naming an atom at or beyond atom_count, and bonds from an atom to itself, are
        // skipped rather than failing. Duplicates are not removed, so a bond listed twice puts the
        // same partner in both lists twice.
        if (bond.i >= atom_count || bond.j >= atom_count || bond.i == bond.j) continue;
        // Both directions are recorded: with atom_count 3, bond (0, 2) gives partners[0] = {2},
        // partners[2] = {0} and partners[1] empty.
        partners[bond.i].push_back(bond.j);
        partners[bond.j].push_back(bond.i);
    }
    return partners;
}

ElementInfo lookup_element(std::string_view element) {
    // The table holds upper-case symbols, so the input is upper-cased first; "cl", "Cl" and "CL"
    // then all reach the CL row.
    const std::string upper = text::to_upper(element);
    // A linear scan over the rows in table order; the first row whose symbol equals the
    // upper-cased text wins.
    for (const ElementRow& row : ELEMENT_TABLE) {
        if (row.symbol == upper) return {row.mass, row.atomic_number};
    }
    // An unknown symbol, the empty string included, yields a default-constructed ElementInfo
    // instead of an error, and the mass sums add that default's mass as it is.
    return {};
}

}  // namespace zorq
