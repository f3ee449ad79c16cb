// Per-atom records of a trajectory and the in-memory trajectory itself:
// plain records that the readers fill and the analyses read, so that
// neither links the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/vec.hpp"

namespace zorq {

struct AtomInfo {
    std::string element;
    std::string res_name;
    std::size_t index;
    std::uint32_t type_id;
};

// A dense block of doubles of shape (d0, d1, d2), stored row-major: entry
// (a, b, c) is data[(a * d1 + b) * d2 + c].
struct Array3 {
    std::size_t d0 = 0, d1 = 0, d2 = 0;
    std::vector<double> data;

    Array3() = default;
    Array3(std::size_t n0, std::size_t n1, std::size_t n2) : d0(n0), d1(n1), d2(n2), data(n0 * n1 * n2, 0.0) {}

    // Whether `data` holds exactly d0 * d1 * d2 values.
    bool matches_shape() const { return data.size() == d0 * d1 * d2; }

    double& operator()(std::size_t a, std::size_t b, std::size_t c) { return data[(a * d1 + b) * d2 + c]; }
    double operator()(std::size_t a, std::size_t b, std::size_t c) const { return data[(a * d1 + b) * d2 + c]; }
};

// positions: frames x atoms x 3, Cartesian coordinates in Å, the same atom
//   order in every frame.
// cells: frames x 3 x 3, one cell vector per row: entry (f, k, c) is
//   component c of vector k of frame f; all zeros when there is no cell.
// atoms: one record per atom row, from the first frame.
struct TrajData {
    Array3 positions;
    Array3 cells;
    std::vector<AtomInfo> atoms;
};

// The cell of frame f as the cells array holds it: H(k, c) is component c
// of cell vector k (one vector per row).
inline Mat3 frame_cell(const Array3& cells, std::size_t f) {
    Mat3 h;
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 3; ++c) h(k, c) = cells(f, static_cast<std::size_t>(k), static_cast<std::size_t>(c));
    return h;
}

}  // namespace zorq
