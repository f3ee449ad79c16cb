// The non-bonded pairs of an evaluation: for every atom i, the partners
// j > i, in ascending order, that the Lennard-Jones term may take, each
// with its constants (label pair and exclusion scale) looked up once. The
// list is made from a spatial grid with a margin (the skin) beyond the
// cutoff and kept from one evaluation to the next while no two atoms have
// moved by the skin together, so it always holds every pair within the
// cutoff; the evaluation tests the cutoff itself on every pair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engines/uff/cell.hpp"
#include "engines/uff/forcefield/lennard_jones.hpp"
#include "engines/uff/forcefield/topology.hpp"

namespace zorq {
class Pool;
class PairGrid;
}

namespace zorq::uff {

// distance_vector of the cell, with the products with the zero entries of
// an upright cell left out: they add nothing, so the numbers are the same.
class PairImage {
public:
    explicit PairImage(const UnitCell& cell);

    Vec3 operator()(const Vec3& a, const Vec3& b) const {
        if (!upright_) return cell_.distance_vector(a, b);
        Vec3 s{inverse_.x * (a.x - b.x), inverse_.y * (a.y - b.y), inverse_.z * (a.z - b.z)};
        s.x -= round_half_away(s.x);
        s.y -= round_half_away(s.y);
        s.z -= round_half_away(s.z);
        return {edges_.x * s.x, edges_.y * s.y, edges_.z * s.z};
    }

private:
    UnitCell cell_;
    bool upright_;
    Vec3 edges_, inverse_;  // the diagonals of an upright cell and of its inverse
};

struct PairEntry {
    std::uint32_t j;
    std::uint32_t constants;  // index into the list's table of constants
};

class PairList {
public:
    PairList(const Topology& topology, const UnitCell& cell, double rc2);

    // Makes sure the list holds every pair within the cutoff at these
    // positions, rebuilding it (shared out over `pool` when one is given)
    // when an atom has moved too far since the last build.
    void update(std::span<const Vec3> positions, Pool* pool);

    std::span<const PairEntry> of(std::size_t i) const {
        return {entries_.data() + start_[i], start_[i + 1] - start_[i]};
    }
    const LjConstants& constants(const PairEntry& e) const { return table_[e.constants]; }
    const PairImage& image() const { return image_; }
    const LjCutoff& cutoff() const { return cutoff_; }
    // How often the list was built, for the tests of its reuse.
    std::size_t builds() const { return builds_; }

private:
    bool needs_rebuild(std::span<const Vec3> positions) const;
    void rebuild(std::span<const Vec3> positions, Pool* pool);
    // Partners of the atoms [begin, end), appended to `out`, with the
    // number of each atom's partners in `counts`.
    void find_partners(std::span<const Vec3> positions, const PairGrid& grid, std::size_t begin,
                       std::size_t end, std::vector<PairEntry>& out, std::vector<std::size_t>& counts) const;

    const Topology& topology_;
    UnitCell cell_;
    PairImage image_;
    LjCutoff cutoff_;
    std::vector<LjConstants> table_;  // by (row i, row j, exclusion class)
    bool any_pairs_;                  // false when no distance passes the cutoff test
    bool reusable_;                   // whether the skin is kept between evaluations
    double reach_;                    // cutoff plus skin, or the cutoff alone
    double reach2_;
    double skin_limit_;               // two displacements adding up to this force a rebuild
    std::vector<Vec3> reference_;     // positions at the last build
    std::vector<std::size_t> start_;
    std::vector<PairEntry> entries_;
    std::size_t builds_ = 0;
};

}  // namespace zorq::uff
