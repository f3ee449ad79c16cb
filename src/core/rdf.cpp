#include "core/rdf.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "support/format.hpp"
#include "support/periodic.hpp"
#include "support/pool.hpp"
#include "support/vec.hpp"

namespace zorq {

namespace {

constexpr double kFourThirdsPi = 4.1887902047863905;
constexpr double kOrthogonalTolerance = 1e-6;

// floor(x) as an unsigned index: below zero and not-a-number give 0, values
// past the range saturate.
inline std::size_t saturating_index(double x) {
    constexpr double kLimit =
        2.0 * static_cast<double>(std::size_t{1} << (std::numeric_limits<std::size_t>::digits - 1));
    if (!(x > 0.0)) return 0;
    if (x >= kLimit) return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(x);
}

// The borrowed inputs with the groups cut to atoms the arrays hold and the
// frames cut to those that have a cell.
struct PairInputs {
    const Array3& positions;
    const Array3& cells;
    std::vector<std::size_t> group_a;
    std::vector<std::size_t> group_b;
    std::size_t frames;
    std::size_t n_bins;
    double r_max;
    double r_max_sq;
    double dr;
    // No pair can be counted: no bins, an empty group, or r_max not above 0.
    bool counts_nothing;
};

std::vector<std::size_t> rows_below(std::span<const std::size_t> group, std::size_t n_atoms) {
    std::vector<std::size_t> out;
    out.reserve(group.size());
    for (std::size_t i : group) {
        if (i < n_atoms) out.push_back(i);
    }
    return out;
}

PairInputs prepare(const Array3& positions, const Array3& cells, std::span<const std::size_t> group_a,
                   std::span<const std::size_t> group_b, double r_max, std::size_t n_bins) {
    const bool shapes_ok =
        positions.matches_shape() && cells.matches_shape() && positions.d2 >= 3 && cells.d1 >= 3 && cells.d2 >= 3;
    PairInputs in{positions,
                  cells,
                  rows_below(group_a, positions.d1),
                  rows_below(group_b, positions.d1),
                  shapes_ok ? std::min(positions.d0, cells.d0) : 0,
                  n_bins,
                  r_max,
                  r_max * r_max,
                  r_max / static_cast<double>(n_bins),
                  false};
    in.counts_nothing = n_bins == 0 || in.group_a.empty() || in.group_b.empty() || !(r_max > 0.0);
    return in;
}

// Per-task working storage, reused from frame to frame.
struct Scratch {
    std::vector<double> b_pos;           // x, y, z of group B: in cell order (cell list) or group order
    std::vector<std::size_t> b_index;    // the atom index of each b_pos entry
    std::vector<std::size_t> b_cell;     // the cell of each group-B atom, in group order
    std::vector<std::size_t> cell_start; // first b_pos entry of each cell, then the end
};

inline void count_distance(double r, const PairInputs& in, std::uint64_t* counts) {
    const std::size_t bin = saturating_index(r / in.dr);
    if (bin < in.n_bins) ++counts[bin];
}

// ---- cell-list path -----------------------------------------------------------
// Not the shared pair grid, which pairs the points of one set (j > i): this
// counts every ordered pair of two groups, each cell skipped by its gap.

struct Grid {
    std::size_t n[3];
    double length[3];
    double edge[3];
    // Below this |difference| the nearest image is the difference itself.
    double plain_below[3];
};

// A grid much larger than the group only costs time to clear; cells wider
// than r_max still find every pair, so the counts are halved until it fits.
void limit_grid(std::size_t n[3], std::size_t group_size) {
    const double limit = std::max(27.0, 2.0 * static_cast<double>(group_size));
    while (static_cast<double>(n[0]) * static_cast<double>(n[1]) * static_cast<double>(n[2]) > limit) {
        std::size_t* largest = std::max({&n[0], &n[1], &n[2]}, [](auto* a, auto* b) { return *a < *b; });
        *largest /= 2;
    }
}

std::optional<Grid> cell_list_grid(const Mat3& h, const PairInputs& in) {
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 3; ++c)
            if (k != c && !(std::fabs(h(k, c)) < kOrthogonalTolerance)) return std::nullopt;
    const double smallest = std::fmin(std::fmin(h(0, 0), h(1, 1)), h(2, 2));
    if (!(smallest >= in.r_max)) return std::nullopt;
    Grid g;
    for (int k = 0; k < 3; ++k) {
        g.n[k] = saturating_index(std::floor(h(k, k) / in.r_max));
        if (g.n[k] == 0) return std::nullopt;
    }
    limit_grid(g.n, in.group_b.size());
    for (int k = 0; k < 3; ++k) {
        g.length[k] = h(k, k);
        g.edge[k] = g.length[k] / static_cast<double>(g.n[k]);
        g.plain_below[k] = std::isfinite(g.length[k]) ? 0.5 * g.length[k] * (1.0 - 1e-12) : 0.0;
    }
    return g;
}

// A coordinate folded into [0, L) (the truncated remainder, plus L when
// negative), and the cell it falls in.
struct AxisPlace {
    double w;
    std::size_t cell;
};

inline AxisPlace place_on_axis(double x, const Grid& g, int k) {
    double w = std::fmod(x, g.length[k]);
    if (w < 0.0) w += g.length[k];
    return {w, std::min(saturating_index(w / g.edge[k]), g.n[k] - 1)};
}

inline std::size_t flat_cell(const Grid& g, std::size_t ix, std::size_t iy, std::size_t iz) {
    return (ix * g.n[1] + iy) * g.n[2] + iz;
}

// The distinct cells next to an atom's cell along one axis (its own cell
// included), each with the squared distance from the atom to the nearest
// face of that cell, which no pair in the cell can be closer than. Returns
// how many.
inline int neighbour_cells(const AxisPlace& at, const Grid& g, int k, std::size_t cell[3], double gap_sq[3]) {
    const std::size_t n = g.n[k];
    // Keeps the bound below rounding of the folded coordinates.
    const double slack = 1e-9 * g.length[k];
    auto square_gap = [slack](double d) {
        const double v = std::max(0.0, d - slack);
        return v * v;
    };
    const double below = at.w - static_cast<double>(at.cell) * g.edge[k];
    const double above = static_cast<double>(at.cell + 1) * g.edge[k] - at.w;
    cell[0] = at.cell;
    gap_sq[0] = 0.0;
    if (n == 1) return 1;
    cell[1] = (at.cell + 1) % n;
    if (n == 2) {
        gap_sq[1] = square_gap(std::min(below, above));  // the other cell touches both faces
        return 2;
    }
    gap_sq[1] = square_gap(above);
    cell[2] = (at.cell + n - 1) % n;
    gap_sq[2] = square_gap(below);
    return 3;
}

inline double nearest_image(double d, double length, double plain_below) {
    if (std::fabs(d) < plain_below) return d;
    return d - length * round_half_away(d / length);
}

void sort_group_b_into_cells(const PairInputs& in, std::size_t f, const Grid& g, Scratch& s) {
    const std::size_t n_cells = g.n[0] * g.n[1] * g.n[2];
    const std::size_t nb = in.group_b.size();
    s.cell_start.assign(n_cells + 1, 0);
    s.b_cell.resize(nb);
    for (std::size_t k = 0; k < nb; ++k) {
        const std::size_t j = in.group_b[k];
        const std::size_t c =
            flat_cell(g, place_on_axis(in.positions(f, j, 0), g, 0).cell,
                      place_on_axis(in.positions(f, j, 1), g, 1).cell, place_on_axis(in.positions(f, j, 2), g, 2).cell);
        s.b_cell[k] = c;
        ++s.cell_start[c + 1];
    }
    for (std::size_t c = 0; c < n_cells; ++c) s.cell_start[c + 1] += s.cell_start[c];
    s.b_pos.resize(3 * nb);
    s.b_index.resize(nb);
    for (std::size_t k = 0; k < nb; ++k) {
        const std::size_t j = in.group_b[k];
        const std::size_t slot = s.cell_start[s.b_cell[k]]++;
        s.b_pos[3 * slot] = in.positions(f, j, 0);
        s.b_pos[3 * slot + 1] = in.positions(f, j, 1);
        s.b_pos[3 * slot + 2] = in.positions(f, j, 2);
        s.b_index[slot] = j;
    }
    // Each start has moved to the next cell's start: shift them back.
    for (std::size_t c = n_cells; c-- > 1;) s.cell_start[c] = s.cell_start[c - 1];
    s.cell_start[0] = 0;
}

void cell_list_counts(const PairInputs& in, std::size_t f, const Grid& g, Scratch& s, std::uint64_t* counts) {
    sort_group_b_into_cells(in, f, g, s);
    const double* bp = s.b_pos.data();
    const std::size_t* bi = s.b_index.data();
    for (std::size_t i : in.group_a) {
        const double p[3] = {in.positions(f, i, 0), in.positions(f, i, 1), in.positions(f, i, 2)};
        std::size_t near[3][3];
        double gap_sq[3][3];
        int count[3];
        for (int k = 0; k < 3; ++k) count[k] = neighbour_cells(place_on_axis(p[k], g, k), g, k, near[k], gap_sq[k]);
        for (int a = 0; a < count[0]; ++a) {
            for (int b = 0; b < count[1]; ++b) {
                for (int c = 0; c < count[2]; ++c) {
                    // A cell wholly beyond the cut-off holds no pair to count.
                    if (gap_sq[0][a] + gap_sq[1][b] + gap_sq[2][c] >= in.r_max_sq) continue;
                    const std::size_t cell = flat_cell(g, near[0][a], near[1][b], near[2][c]);
                    const std::size_t end = s.cell_start[cell + 1];
                    for (std::size_t slot = s.cell_start[cell]; slot < end; ++slot) {
                        const double dx = nearest_image(p[0] - bp[3 * slot], g.length[0], g.plain_below[0]);
                        const double dy = nearest_image(p[1] - bp[3 * slot + 1], g.length[1], g.plain_below[1]);
                        const double dz = nearest_image(p[2] - bp[3 * slot + 2], g.length[2], g.plain_below[2]);
                        const double r2 = dx * dx + dy * dy + dz * dz;
                        if (r2 < in.r_max_sq && bi[slot] != i) count_distance(std::sqrt(r2), in, counts);
                    }
                }
            }
        }
    }
}

// ---- direct path ----------------------------------------------------------------

// A singular cell makes every distance not a number.
void direct_counts(const PairInputs& in, std::size_t f, const Mat3& h, Scratch& s, std::uint64_t* counts) {
    const Mat3 vectors = h.transposed();
    const Mat3 inverse = inverse_by_division(vectors);
    const std::size_t nb = in.group_b.size();
    s.b_pos.resize(3 * nb);
    for (std::size_t k = 0; k < nb; ++k) {
        for (std::size_t c = 0; c < 3; ++c) s.b_pos[3 * k + c] = in.positions(f, in.group_b[k], c);
    }
    const double* bp = s.b_pos.data();
    // sqrt is monotone, so a squared length past this bound cannot be below r_max.
    const double r2_bound = in.r_max_sq * (1.0 + 1e-12);
    for (std::size_t i : in.group_a) {
        const double p[3] = {in.positions(f, i, 0), in.positions(f, i, 1), in.positions(f, i, 2)};
        for (std::size_t k = 0; k < nb; ++k) {
            const Vec3 d{bp[3 * k] - p[0], bp[3 * k + 1] - p[1], bp[3 * k + 2] - p[2]};
            const double r2 = minimum_image(vectors, inverse, d).norm_squared();
            if (!(r2 < r2_bound) || in.group_b[k] == i) continue;
            const double r = std::sqrt(r2);
            if (r < in.r_max) count_distance(r, in, counts);
        }
    }
}

// ---- per frame -------------------------------------------------------------------

void count_frame(const PairInputs& in, std::size_t f, Scratch& s, std::uint64_t* counts) {
    const Mat3 h = frame_cell(in.cells, f);
    if (auto grid = cell_list_grid(h, in)) cell_list_counts(in, f, *grid, s, counts);
    else direct_counts(in, f, h, s, counts);
}

// Beyond this the shares' histograms would together take more memory than
// the work gains from running them side by side.
constexpr std::size_t kHistogramShareBytes = std::size_t{64} << 20;

struct TaskState {
    RdfCounts counts;  // empty until the share's first frame
    Scratch scratch;
};

}  // namespace

RdfCounts frame_histogram(const Array3& positions, const Array3& cells, std::span<const std::size_t> group_a,
                          std::span<const std::size_t> group_b, double r_max, std::size_t n_bins, std::size_t f) {
    const PairInputs in = prepare(positions, cells, group_a, group_b, r_max, n_bins);
    RdfCounts counts(n_bins, 0);
    Scratch s;
    if (!in.counts_nothing && f < in.frames) count_frame(in, f, s, counts.data());
    return counts;
}

RdfCounts direct_histogram(const Array3& positions, const Array3& cells, std::span<const std::size_t> group_a,
                           std::span<const std::size_t> group_b, double r_max, std::size_t n_bins, std::size_t f) {
    const PairInputs in = prepare(positions, cells, group_a, group_b, r_max, n_bins);
    RdfCounts counts(n_bins, 0);
    Scratch s;
    if (!in.counts_nothing && f < in.frames) direct_counts(in, f, frame_cell(cells, f), s, counts.data());
    return counts;
}

Status check_rdf_bins(std::size_t n_bins, std::string_view option) {
    // Eight bytes each for the counts, the centres and g(r), and for the
    // caller's copies of the last two.
    constexpr std::uint64_t kBytesPerBin = 40;
    const long pages = ::sysconf(_SC_PHYS_PAGES), page_size = ::sysconf(_SC_PAGE_SIZE);
    std::uint64_t memory = pages > 0 && page_size > 0
                               ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size)
                               : std::numeric_limits<std::uint64_t>::max();
    // No vector is larger than the address space allows.
    memory = std::min<std::uint64_t>(memory, static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()));
    const std::uint64_t bins = n_bins;
    if (bins > memory / kBytesPerBin)
        return fail(text::format("{} {} needs {} GB of memory for its histogram, more than the {} GB there is", option,
                                 n_bins, text::fmt_fixed(static_cast<double>(bins) * kBytesPerBin / 1e9, 1),
                                 text::fmt_fixed(static_cast<double>(memory) / 1e9, 1)));
    return {};
}

Status check_rdf_cells(const Array3& cells) {
    for (std::size_t f = 0; f < cells.d0; ++f) {
        const double volume = std::abs(first_row_cofactor_determinant(frame_cell(cells, f)));
        if (!(std::isfinite(volume) && volume > 0.0))
            return fail(text::format("Frame {} has a cell of volume {}: an RDF needs a cell of finite, non-zero volume",
                                     f, text::fmt_float(volume)));
    }
    return {};
}

RdfResult compute_rdf_core(const Array3& positions, const Array3& cells, std::span<const std::size_t> group_a,
                           std::span<const std::size_t> group_b, double r_max, std::size_t n_bins) {
    const PairInputs in = prepare(positions, cells, group_a, group_b, r_max, n_bins);

    RdfCounts counts;
    if (!in.counts_nothing && in.frames > 0) {
        // Each share of the frames has its own histogram, made when the
        // share starts, and adds into the first: large histograms get
        // fewer shares, so that together they take no more than one
        // would at kHistogramShareBytes.
        const std::size_t bytes = n_bins * sizeof(std::uint64_t);
        const std::size_t max_shares = std::max<std::size_t>(1, kHistogramShareBytes / std::max<std::size_t>(bytes, 1));
        const std::size_t min_frames = (in.frames + max_shares - 1) / max_shares;
        // Integer counts add up exactly, whatever the split of the frames.
        counts = global_pool()
                     .fold_reduce(
                         in.frames, TaskState{},
                         [&in, n_bins](TaskState& task, std::size_t f) {
                             if (task.counts.empty()) task.counts.assign(n_bins, 0);
                             count_frame(in, f, task.scratch, task.counts.data());
                         },
                         [](TaskState total, TaskState part) {
                             if (total.counts.empty()) return part;
                             for (std::size_t b = 0; b < part.counts.size(); ++b) total.counts[b] += part.counts[b];
                             return total;
                         },
                         min_frames)
                     .counts;
    }
    if (counts.empty()) counts.assign(n_bins, 0);

    double volume_sum = 0.0;
    for (std::size_t f = 0; f < in.frames; ++f)
        volume_sum += std::abs(first_row_cofactor_determinant(frame_cell(cells, f)));
    const double frames = static_cast<double>(in.frames);
    const double volume = volume_sum / frames;
    const double n_a = static_cast<double>(in.group_a.size());
    const double n_b = static_cast<double>(in.group_b.size());

    RdfResult result{std::vector<double>(n_bins), std::vector<double>(n_bins)};
    for (std::size_t i = 0; i < n_bins; ++i) {
        const double r_lo = in.dr * static_cast<double>(i);
        const double r_hi = in.dr * static_cast<double>(i + 1);
        const double shell = (r_hi * (r_hi * r_hi) - r_lo * (r_lo * r_lo)) * kFourThirdsPi;
        const double norm = (((n_b / volume) * shell) * n_a) * frames;
        result.g_r[i] = norm > 0.0 ? static_cast<double>(counts[i]) / norm : 0.0;
        result.r[i] = r_lo + in.dr * 0.5;
    }
    return result;
}

}  // namespace zorq
