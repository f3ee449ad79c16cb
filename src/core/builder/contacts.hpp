// Not the shared pair grid, which is built once over a fixed set of points:
// this one grows as atoms are placed and is asked about points not in it.
// Atoms already placed, filed in a grid of cubes at least `reach` wide, so
// that a new atom can be told whether it would come closer than `reach` to
// any of them. Used to turn chain copies and packed molecules away from
// atoms already there.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "support/vec.hpp"

namespace zorq {

// Atoms of different molecules closer than this collide, Å: pairs that near
// cannot be pulled apart by a plain relaxation, or have a bond threaded
// through a ring. Packing and chain growth keep atoms this far apart where
// they can; a relaxation that starts with closer atoms pulls them apart
// softly first.
inline constexpr double kContactDistance = 1.6;

class ContactGrid {
public:
    // Open space.
    explicit ContactGrid(double reach);
    // A periodic orthorhombic box of the given edges, distances taken to the
    // nearest image; edges that are not positive numbers leave space open.
    ContactGrid(double reach, const std::array<double, 3>& box);

    void add(const Vec3& p);
    // Takes back one point added earlier (the exact same coordinates).
    void remove(const Vec3& p);
    // Whether an atom added earlier lies closer than `reach` to p. Points
    // that are not finite are never filed and never touch.
    bool touches(const Vec3& p) const;

private:
    using Cell = std::array<std::int64_t, 3>;

    std::optional<Cell> cell_of(const Vec3& p) const;
    Vec3 separation(const Vec3& a, const Vec3& b) const;

    double reach_;
    std::optional<std::array<double, 3>> box_;
    std::array<std::int64_t, 3> counts_{};  // cells along each edge of the box
    std::array<double, 3> size_{};          // edge of a cell along each axis
    std::map<Cell, std::vector<Vec3>> cells_;
};

}  // namespace zorq
