// Small rings of a bond graph, and bonds that pass through them: a bond
// threaded through a ring is a tangle that no relaxation undoes, since
// pulling it out would first stretch a bond far beyond its length.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "core/builder/system.hpp"
#include "core/builder/types.hpp"
#include "support/vec.hpp"

namespace zorq::rings {

// Atom indices in the order they go round the ring.
using Ring = std::vector<std::size_t>;

// The smallest rings each bond lies in (every shortest cycle through it, a
// few at most per bond), each once, whatever their size: a macrocycle
// threads or links with another as readily as a benzene ring. A ring
// starts at its lowest atom and goes on to the lower of that atom's two
// ring neighbours. Bonds naming an atom at or beyond `atom_count` are
// ignored. Deterministic: the same graph gives the same rings in the same
// order.
std::vector<Ring> find_rings(std::size_t atom_count, std::span<const Bond> bonds);

// The separation to use for a difference of positions: the minimum image
// in a periodic cell, the difference itself in open space.
using Separation = std::function<Vec3(const Vec3&)>;

// Separations in open space.
Vec3 open_space(const Vec3& d);

// Whether the segment p-q passes through the polygon, taken as the fan of
// triangles from its centroid to each edge (so a ring that is not flat is
// still closed). A segment in the polygon's plane, or ending short of it,
// does not pass through.
bool segment_pierces(const Vec3& p, const Vec3& q, std::span<const Vec3> polygon);

struct Piercing {
    std::size_t bond;  // index into the bonds
    std::size_t ring;  // index into the rings
};

// Every bond that passes through a ring and shares no atom with it, ring
// by ring in order and bond by bond within a ring. Each ring is made whole
// about its first atom and each bond about the ring's centre with
// `separation`.
std::vector<Piercing> find_piercings(std::span<const Vec3> positions, std::span<const Bond> bonds,
                                     std::span<const Ring> rings, const Separation& separation = open_space);

// The same over a system's atoms and bonds, under its minimum image.
std::vector<Piercing> find_piercings(const System& system, std::span<const Ring> rings);

// The Gauss linking number of two closed polygons: how many times one
// winds through the other, with sign; 0 for rings that are not linked,
// however large or puckered. Exact for polygons (the sum of the solid
// angles of each pair of edges), rounded to the nearest integer.
int linking_number(std::span<const Vec3> a, std::span<const Vec3> b);

// Pairs of a system's rings that are linked (a nonzero linking number),
// each ring made whole about its first atom and met by every periodic
// image of the other whose sphere reaches it, so that a ring linked with
// its own image counts too.
std::size_t count_linked_pairs(const System& system, std::span<const Ring> rings);

}  // namespace zorq::rings
