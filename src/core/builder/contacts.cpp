/*
 * Files points in a std::map keyed by integer cell triples, each cell at least `reach` wide along
 * every axis, so any point nearer than `reach` to p lies in p's cell or one of the 26 around it.
 * In a box the cell indices wrap modulo the per-axis counts and separations take the nearest
 * image. `add` and `remove` locate a point through `cell_of`; `touches` searches the neighbouring
 * cells.
 */
#include "core/builder/contacts.hpp"

#include <algorithm>
#include <cmath>

namespace zorq {

namespace {

// Cell indices beyond this come only from absurd coordinates; they are
// clamped so that the conversion to an integer stays defined.
constexpr double kIndexLimit = 1e15;

}  // namespace

ContactGrid::ContactGrid(double reach) : reach_(reach) { size_ = {reach, reach, reach}; }

ContactGrid::ContactGrid(double reach, const std::array<double, 3>& box) : ContactGrid(reach) {
    // A rejected box leaves `box_` empty and the cubic cells of edge `reach` set by the delegated
    // constructor.
    if (!std::all_of(box.begin(), box.end(), [](double edge) { return std::isfinite(edge) && edge > 0.0; })) return;
    box_ = box;
    for (int axis = 0; axis < 3; ++axis) {
        // Example: edge 50, reach 1.6 gives 31 cells of 50/31 ≈ 1.613. An edge shorter than reach
        // still gets one cell, which then spans the whole edge.
        counts_[axis] = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::min(box[axis] / reach, kIndexLimit)));
        size_[axis] = box[axis] / static_cast<double>(counts_[axis]);
    }
}

std::optional<ContactGrid::Cell> ContactGrid::cell_of(const Vec3& p) const {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return std::nullopt;
    Cell cell;
    for (int axis = 0; axis < 3; ++axis) {
        const double index = std::clamp(std::floor(p[axis] / size_[axis]), -kIndexLimit, kIndexLimit);
        cell[axis] = static_cast<std::int64_t>(index);
        // Wraps negative indices too: -1 with 31 cells becomes 30.
        if (box_) cell[axis] = ((cell[axis] % counts_[axis]) + counts_[axis]) % counts_[axis];
    }
    return cell;
}

Vec3 ContactGrid::separation(const Vec3& a, const Vec3& b) const {
    Vec3 d = a - b;
    if (box_) {
        // Nearest image: d = 45 in a 50 box gives round(0.9) = 1, so d becomes -5.
        for (int axis = 0; axis < 3; ++axis) d[axis] -= (*box_)[axis] * std::round(d[axis] / (*box_)[axis]);
    }
    return d;
}

void ContactGrid::add(const Vec3& p) {
    if (auto cell = cell_of(p)) cells_[*cell].push_back(p);
}

void ContactGrid::remove(const Vec3& p) {
    const auto cell = cell_of(p);
    if (!cell) return;
    auto found = cells_.find(*cell);
    if (found == cells_.end()) return;
    std::vector<Vec3>& points = found->second;
    // Exact equality; only the first matching copy goes, so a point added twice must be removed
    // twice.
    auto at = std::find(points.begin(), points.end(), p);
    if (at != points.end()) points.erase(at);
}

bool ContactGrid::touches(const Vec3& p) const {
    const auto centre = cell_of(p);
    if (!centre) return false;
    // Around a box with fewer than three cells along an axis the same cell
    // comes up more than once; it is searched once.
    std::vector<Cell> around;
    for (std::int64_t dx = -1; dx <= 1; ++dx)
        for (std::int64_t dy = -1; dy <= 1; ++dy)
            for (std::int64_t dz = -1; dz <= 1; ++dz) {
                Cell cell{(*centre)[0] + dx, (*centre)[1] + dy, (*centre)[2] + dz};
                if (box_)
                    for (int axis = 0; axis < 3; ++axis)
                        cell[axis] = ((cell[axis] % counts_[axis]) + counts_[axis]) % counts_[axis];
                if (std::find(around.begin(), around.end(), cell) == around.end()) around.push_back(cell);
            }
    // The comparison is strict, so a point exactly `reach` away does not touch.
    const double reach2 = reach_ * reach_;
    for (const Cell& cell : around) {
        auto found = cells_.find(cell);
        if (found == cells_.end()) continue;
        for (const Vec3& q : found->second)
            if (separation(p, q).norm_squared() < reach2) return true;
    }
    return false;
}

}  // namespace zorq
