// Atoms of a periodic orthorhombic box filed by index in a grid of cells
// at least `reach` wide, so that each can be taken out and put back as its
// molecule moves. Only cells that hold atoms are kept: a few molecules in a
// box of any size cost what they would in a small one.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "support/vec.hpp"

namespace zorq::packing {

class AtomGrid {
public:
    AtomGrid(double reach, const std::array<double, 3>& box) : box_(box) {
        for (int axis = 0; axis < 3; ++axis) {
            counts_[axis] = static_cast<std::int64_t>(std::clamp(std::floor(box[axis] / reach), 1.0, kMaxCount));
            size_[axis] = box[axis] / static_cast<double>(counts_[axis]);
        }
        // Around a box of fewer than three cells along an axis the same cell
        // would come up more than once; each is visited once.
        for (int axis = 0; axis < 3; ++axis)
            for (std::int64_t d = -1; d <= 1 && d < counts_[axis] - 1; ++d) steps_[axis].push_back(d);
    }

    Vec3 wrapped(const Vec3& p) const {
        Vec3 w = p;
        for (int axis = 0; axis < 3; ++axis) w[axis] -= box_[axis] * std::floor(p[axis] / box_[axis]);
        return w;
    }

    Vec3 separation(const Vec3& d) const {
        Vec3 s = d;
        for (int axis = 0; axis < 3; ++axis) s[axis] -= box_[axis] * std::round(d[axis] / box_[axis]);
        return s;
    }

    void add(std::uint32_t atom, const Vec3& wrapped_pos) { cells_[key_of(wrapped_pos)].push_back(atom); }

    void remove(std::uint32_t atom, const Vec3& wrapped_pos) {
        auto cell = cells_.find(key_of(wrapped_pos));
        if (cell == cells_.end()) return;
        std::vector<std::uint32_t>& atoms = cell->second;
        auto at = std::find(atoms.begin(), atoms.end(), atom);
        if (at == atoms.end()) return;
        *at = atoms.back();
        atoms.pop_back();
        if (atoms.empty()) cells_.erase(cell);
    }

    // Every atom filed in the cells around the wrapped position p: the
    // cells in the order of the offsets -1 to +1 along x (outermost), then
    // y, then z; a cell's atoms in the order they were filed, the last one
    // taking the place of one taken out.
    template <class Visit>
    void around(const Vec3& p, Visit&& visit) const {
        std::array<std::int64_t, 3> c;
        for (int axis = 0; axis < 3; ++axis) c[axis] = index(p[axis], axis);
        for (std::int64_t dx : steps_[0])
            for (std::int64_t dy : steps_[1])
                for (std::int64_t dz : steps_[2]) {
                    const std::int64_t i = (c[0] + dx + counts_[0]) % counts_[0];
                    const std::int64_t j = (c[1] + dy + counts_[1]) % counts_[1];
                    const std::int64_t k = (c[2] + dz + counts_[2]) % counts_[2];
                    auto cell = cells_.find(key(i, j, k));
                    if (cell == cells_.end()) continue;
                    for (std::uint32_t atom : cell->second) visit(atom);
                }
    }

private:
    // Cells along an axis at most, so that a cell's three indices pack into
    // one 64-bit key; a longer edge gets cells wider than the reach.
    static constexpr int kIndexBits = 21;
    static constexpr double kMaxCount = double{1 << kIndexBits};

    std::int64_t index(double x, int axis) const {
        return static_cast<std::int64_t>(std::clamp(x / size_[axis], 0.0, static_cast<double>(counts_[axis] - 1)));
    }
    static std::uint64_t key(std::int64_t i, std::int64_t j, std::int64_t k) {
        return (static_cast<std::uint64_t>(i) << (2 * kIndexBits)) | (static_cast<std::uint64_t>(j) << kIndexBits) |
               static_cast<std::uint64_t>(k);
    }
    std::uint64_t key_of(const Vec3& p) const { return key(index(p.x, 0), index(p.y, 1), index(p.z, 2)); }
    // The standard hash of a 64-bit key is the key itself, cut to the low
    // 32 bits where a size_t has 32: every cell of a row along x would land
    // in one bucket. The high half of a Fibonacci product mixes all bits.
    struct KeyHash {
        std::size_t operator()(std::uint64_t key) const {
            return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32);
        }
    };

    std::array<double, 3> box_;
    std::array<std::int64_t, 3> counts_{};
    std::array<double, 3> size_{};
    std::array<std::vector<std::int64_t>, 3> steps_;
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>, KeyHash> cells_;
};

}  // namespace zorq::packing
