// A periodic system: cell, inverse cell, atoms and bonds, with its
// geometry queries and editing operations.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <tuple>
#include <vector>

#include "core/builder/types.hpp"
#include "support/error.hpp"
#include "support/vec.hpp"

namespace zorq {

namespace uff {
struct UffSystem;
}

struct NeighborPair {
    std::size_t i;
    std::size_t j;
    double d;
};

// A partner j of an atom, with the squared minimum-image distance to it.
struct NeighborPartner {
    std::uint32_t j;
    double r2;

    double distance() const { return std::sqrt(r2); }
};

using IndexTriple = std::array<std::size_t, 3>;
using IndexQuad = std::array<std::size_t, 4>;

struct System {
    Mat3 cell;
    Mat3 inv_cell;
    std::vector<Atom> atoms;
    std::vector<Bond> bonds;

    // The nine numbers are a.x, a.y, a.z, b.x, ... : one cell vector each
    // three. A singular cell is accepted (its inverse is then not finite).
    explicit System(const std::array<double, 9>& cell9);

    // False for a cell without a finite inverse (such as the all-zero cell
    // of a molecule read without one): the atoms are then in open space,
    // and minimum images, wrapping, neighbour searches and relaxation
    // leave periodicity out.
    bool is_periodic() const;

    // The cell as nine numbers in the order the constructor takes them.
    std::array<double, 9> cell_rows() const;

    void wrap();
    // One position brought into the cell as `wrap` moves atoms.
    Vec3 wrapped(const Vec3& pos) const;
    double get_volume() const;

    // Geometry queries (process-wide pool).
    std::vector<double> get_all_distances(bool mic) const;
    // The same n x n entries written row by row into `out`, which holds
    // them all.
    void fill_all_distances(bool mic, double* out) const;
    std::vector<NeighborPair> get_neighbor_list(double cutoff) const;
    // The same pairs handed to take(i, partners of i, in ascending j) on
    // the calling thread, atom after atom as the workers find them, while
    // they go on: every atom once, in no set order of atoms. The partners
    // are valid during the call only.
    void get_neighbor_list(double cutoff,
                           const std::function<void(std::size_t, std::span<const NeighborPartner>)>& take) const;
    Result<std::vector<double>> get_angles(const std::vector<IndexTriple>& triples, bool mic) const;
    Result<std::vector<double>> get_dihedrals(const std::vector<IndexQuad>& quads, bool mic) const;
    double get_total_mass() const;
    double get_density() const;
    Vec3 get_center_of_mass() const;

    // Editing.
    Status stack(const System& other, std::size_t axis);
    void unwrap();
    void assign_partial_charges();

    // Relaxation engine view (element numbers, triclinic cell).
    uff::UffSystem as_uff_system() const;
};

// The minimum image of d in the system's cell; d itself in open space.
Vec3 minimum_image(const System& system, const Vec3& d);

inline constexpr double kRadToDeg = 57.29577951308232;
// Avogadro's number times one Å³ in cm³: the g/mol per Å³ of a density of
// 1 g/cm³.
inline constexpr double kAvogadroScale = 0.602214076;

}  // namespace zorq
