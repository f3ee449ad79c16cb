#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cell_list.hpp"
#include "engines/uff/closest_pair.hpp"
#include "engines/uff/forcefield.hpp"
#include "engines/uff/forcefield/interactions.hpp"
#include "engines/uff/forcefield/pair_list.hpp"
#include "exclusion_scale.hpp"
#include "fixtures.hpp"
#include "support/pair_grid.hpp"
#include "support/pool.hpp"
#include "terms_by_label.hpp"

using namespace zorq;
using namespace zorq::uff;
using namespace zorq::uff::fixtures;

namespace {

struct Reference {
    EnergyTerms energy;
    std::vector<Vec3> forces;
};

// The force field written out the plain way: every pair of atoms, labels
// looked up on every call, exclusions by the rule itself.
Reference reference_evaluation(const UffSystem& s, double cutoff) {
    const std::size_t n = s.atoms.size();
    const NeighborLists nb(n, s.bonds);
    Reference ref{{}, std::vector<Vec3>(n)};
    auto& f = ref.forces;
    auto pos = [&](std::size_t k) { return s.atoms[k].position; };
    auto label = [&](std::size_t k) { return std::string_view(s.atoms[k].uff_type); };
    auto dv = [&](std::size_t a, std::size_t b) { return s.cell.distance_vector(pos(a), pos(b)); };

    for (const UffBond& b : s.bonds) {
        if (auto t = calculate_bond(b.order, label(b.atom1), label(b.atom2), dv(b.atom1, b.atom2))) {
            f[b.atom1] += t->force;
            f[b.atom2] -= t->force;
            ref.energy.bond += t->energy;
        }
    }
    for (std::size_t j = 0; j < n; ++j) {
        const auto list = nb.of(j);
        for (std::size_t p = 0; p < list.size(); ++p)
            for (std::size_t q = p + 1; q < list.size(); ++q) {
                const std::size_t i = list[p], k = list[q];
                if (auto t = calculate_angle(label(i), label(j), label(k), dv(i, j), dv(k, j))) {
                    f[i] += t->f_i;
                    f[j] += t->f_j;
                    f[k] += t->f_k;
                    ref.energy.angle += t->energy;
                }
            }
    }
    for (const UffBond& b : s.bonds) {
        const std::size_t j = b.atom1, k = b.atom2;
        const std::size_t shared_by = (nb.of(j).size() - 1) * (nb.of(k).size() - 1);
        for (std::size_t i : nb.of(j)) {
            if (i == k) continue;
            for (std::size_t l : nb.of(k)) {
                if (l == j || l == i) continue;
                if (auto t = calculate_torsion(dv(j, i), dv(k, j), dv(l, k), b.order, label(j), label(k), shared_by)) {
                    f[i] += t->f_i;
                    f[j] += t->f_j;
                    f[k] += t->f_k;
                    f[l] += t->f_l;
                    ref.energy.torsion += t->energy;
                }
            }
        }
    }
    for (std::size_t c = 0; c < n; ++c) {
        const auto list = nb.of(c);
        const auto l = label(c);
        if (list.size() != 3 || !(l == "C_2" || l == "C_R" || l == "N_2" || l == "N_R")) continue;
        if (auto t = calculate_out_of_plane(dv(list[0], c), dv(list[1], list[0]), dv(list[2], list[0]))) {
            f[c] += t->f_centre;
            for (std::size_t m : list) f[m] += t->f_neighbor;
            ref.energy.torsion += t->energy;
        }
    }
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) {
            const ExclusionScale e = get_exclusion_scale(i, j, nb);
            if (e.excluded) continue;
            if (auto t = calculate_lj(dv(i, j), label(i), label(j), cutoff * cutoff, e.scale)) {
                f[i] += t->force;
                f[j] -= t->force;
                ref.energy.non_bonded += t->energy;
            }
        }
    ref.energy.total = ref.energy.bond + ref.energy.angle + ref.energy.torsion + ref.energy.non_bonded;
    return ref;
}

void expect_terms_near(const EnergyTerms& a, const EnergyTerms& b, double rel) {
    auto near = [&](double x, double y, const char* what) {
        EXPECT_NEAR(x, y, rel * std::max(1.0, std::abs(y))) << what;
    };
    near(a.bond, b.bond, "bond");
    near(a.angle, b.angle, "angle");
    near(a.torsion, b.torsion, "torsion");
    near(a.non_bonded, b.non_bonded, "non_bonded");
    near(a.total, b.total, "total");
}

void expect_forces_near(const std::vector<UffAtom>& atoms, const std::vector<Vec3>& want, double tol) {
    ASSERT_EQ(atoms.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k)
        for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(atoms[k].force[c], want[k][c], tol * std::max(1.0, std::abs(want[k][c]))) << "atom " << k;
}

UffSystem ethane() {
    return ethane_with({{0, 0, 0},
                        {1.53, 0, 0},
                        {-0.4, 1.0, 0},
                        {-0.4, -0.5, 0.87},
                        {-0.4, -0.5, -0.87},
                        {1.93, -1.0, 0.05},
                        {1.93, 0.5, 0.87},
                        {1.93, 0.5, -0.87}});
}

}  // namespace

TEST(ForceEvaluation, MatchesTheAllPairsReference) {
    // A small periodic box (every term kind, 1-3 and 1-4 scaling, images),
    // an isolated molecule, a water box, and two polymer chains side by side
    // (many torsions, and many pairs within the cutoff).
    std::vector<std::pair<const char*, UffSystem>> systems;
    systems.emplace_back("periodic box", molecule_box(3, 3, 3, 6.5, 7));
    // The same atoms, every third of them whole cell vectors away.
    UffSystem scattered = molecule_box(3, 3, 3, 6.5, 7);
    for (std::size_t k = 0; k < scattered.atoms.size(); k += 3)
        scattered.atoms[k].position += scattered.cell.h * Vec3{2.0, -1.0, static_cast<double>(k % 7)};
    systems.emplace_back("periodic box, atoms cells away", scattered);
    systems.emplace_back("ethane", ethane());
    systems.emplace_back("water box", water_box(6, 3.1, 3));
    Builder chains;
    chains.add_polyethylene(30, {0, 0, 0});
    chains.add_polyethylene(30, {0.4, 0.2, 4.1});
    systems.emplace_back("polyethylene", chains.build(UnitCell::new_non_periodic()));
    for (auto& [name, s] : systems) {
        SCOPED_TRACE(name);
        const Reference ref = reference_evaluation(s, 6.0);
        EXPECT_NE(ref.energy.non_bonded, 0.0);
        // The serial form sums in the reference's order, so to the last bit.
        expect_terms_near(compute_forces_serial(s, 6.0), ref.energy, 0.0);
        expect_forces_near(s.atoms, ref.forces, 0.0);
        Pool pool(2);
        expect_terms_near(compute_forces_parallel(s, pool, 6.0), ref.energy, 1e-10);
        expect_forces_near(s.atoms, ref.forces, 1e-9);
    }
}

TEST(ForceEvaluation, AtomsBeyondTheCellFacesKeepTheirPairs) {
    // Hydrogens of the first molecules lie just below the lower faces of
    // this box of 4 x 4 x 4 molecules; partners near the upper faces are
    // within the cutoff through the faces.
    UffSystem s = molecule_box(4, 4, 4, 6.5, 3);
    const Reference ref = reference_evaluation(s, 6.0);
    expect_terms_near(compute_forces_serial(s, 6.0), ref.energy, 0.0);
    expect_forces_near(s.atoms, ref.forces, 0.0);
}

TEST(ForceEvaluation, EthaneTermsByHand) {
    UffSystem s = ethane();
    const EnergyTerms e = compute_forces_serial(s, 6.0);
    // Nine H-C-C-H torsions about the single C-C bond, sharing its barrier,
    // none about C-H.
    double torsions = 0.0;
    for (std::size_t i : {2, 3, 4})
        for (std::size_t l : {5, 6, 7}) {
            const auto& p = s.atoms;
            torsions += calculate_torsion(p[0].position - p[i].position, p[1].position - p[0].position,
                                          p[l].position - p[1].position, 1.0f, "C_3", "C_3", 9)
                            ->energy;
        }
    EXPECT_NEAR(e.torsion, torsions, 1e-12);
    // Six angles at each carbon; hydrogens are never centres.
    double angles = 0.0;
    for (std::size_t c : {0, 1}) {
        std::vector<std::size_t> around =
            c == 0 ? std::vector<std::size_t>{1, 2, 3, 4} : std::vector<std::size_t>{0, 5, 6, 7};
        for (std::size_t p = 0; p < 4; ++p)
            for (std::size_t q = p + 1; q < 4; ++q) {
                const Vec3 a = s.atoms[around[p]].position - s.atoms[c].position;
                const Vec3 b = s.atoms[around[q]].position - s.atoms[c].position;
                angles +=
                    calculate_angle(s.atoms[around[p]].uff_type, "C_3", s.atoms[around[q]].uff_type, a, b)->energy;
            }
    }
    EXPECT_NEAR(e.angle, angles, 1e-12);
    // Pairs two bonds apart keep a tenth (hydrogens on one carbon, a carbon
    // and the far hydrogens), H-H pairs across the bond half.
    double pairs = 0.0;
    auto lj = [&](std::size_t i, std::size_t j, double scale) {
        return calculate_lj(s.atoms[i].position - s.atoms[j].position, s.atoms[i].uff_type, s.atoms[j].uff_type, 36.0,
                            scale)
            ->energy;
    };
    for (std::size_t i : {2, 3, 4}) {
        pairs += lj(1, i, 0.1) + lj(0, i + 3, 0.1);
        for (std::size_t l : {5, 6, 7}) pairs += lj(i, l, 0.5);
    }
    for (auto [i, j] : std::vector<std::pair<std::size_t, std::size_t>>{{2, 3}, {2, 4}, {3, 4}, {5, 6}, {5, 7}, {6, 7}})
        pairs += lj(i, j, 0.1);
    EXPECT_NEAR(e.non_bonded, pairs, 1e-12);
}

TEST(ForceEvaluation, EthaneRotationBarrier) {
    // Ethane as RDKit's UFF optimises it (staggered), then one methyl turned
    // rigidly by 60° about the C-C axis into the eclipsed form.
    UffSystem s = ethane_with({{-0.75881017, 0.01834365, -0.02911254},
                               {0.75881025, -0.01834408, 0.02911241},
                               {-1.14010739, -0.91299709, -0.49833962},
                               {-1.09145302, 0.89093818, -0.62984948},
                               {-1.17290545, 0.10436016, 0.99757331},
                               {1.09145276, -0.89093892, 0.62984954},
                               {1.14010701, 0.91299679, 0.49834032},
                               {1.17290601, -0.10435869, -0.99757394}});
    const EnergyTerms staggered = compute_forces_serial(s, 6.0);
    const Vec3 c1 = s.atoms[1].position;
    const Vec3 axis = (c1 - s.atoms[0].position) / (c1 - s.atoms[0].position).norm();
    const double turn = std::numbers::pi / 3;
    for (std::size_t h : {5, 6, 7}) {
        const Vec3 v = s.atoms[h].position - c1;
        s.atoms[h].position =
            c1 + v * std::cos(turn) + axis.cross(v) * std::sin(turn) + axis * (axis.dot(v) * (1 - std::cos(turn)));
    }
    const EnergyTerms eclipsed = compute_forces_serial(s, 6.0);
    // The nine H-C-C-H torsions go from anti or gauche (cos 3 phi = -1) to
    // eclipsed (+1): together exactly the bond's barrier, 2.119.
    EXPECT_NEAR(eclipsed.torsion - staggered.torsion, 2.119, 1e-6);
    EXPECT_NEAR(eclipsed.bond, staggered.bond, 1e-9);
    EXPECT_NEAR(eclipsed.angle, staggered.angle, 1e-9);
    // RDKit's UFF gives 2.967 kcal/mol for this rotation: the same 2.119 of
    // torsion and 0.848 of van der Waals between the 1-4 hydrogens, which it
    // counts whole and this engine by half (1-2 and 1-3 distances do not
    // change). The same Lennard-Jones form and parameters leave only RDKit's
    // value given to three decimals.
    const double rdkit_barrier = 2.967, rdkit_torsion = 2.119;
    const double pairs_14 = eclipsed.non_bonded - staggered.non_bonded;
    EXPECT_NEAR(eclipsed.torsion - staggered.torsion + 2 * pairs_14, rdkit_barrier, 1e-3);
    EXPECT_NEAR(eclipsed.total - staggered.total, rdkit_barrier - (rdkit_barrier - rdkit_torsion) / 2, 1e-3);
}

TEST(ForceEvaluation, ForcesAreTheGradientOfTheTotalEnergy) {
    // Butane and methanol only: no planarity term, whose neighbour forces
    // are not a gradient.
    Builder b;
    b.add_butane({0.3, 0.2, 0.1});
    b.add_methanol({1.0, 4.2, 0.5});
    b.add_butane({6.2, 7.5, 6.7});
    // The sheared cell is wide enough for one image within the cutoff; the
    // first butane reaches across its faces.
    const UnitCell sheared = UnitCell::new_triclinic(Mat3::from_columns({14, 0, 0}, {1.5, 13, 0}, {0.5, 0.5, 12.5}));
    for (const UnitCell& cell : {UnitCell::new_non_periodic(), sheared}) {
        SCOPED_TRACE(cell.kind == CellKind::NonPeriodic ? "open" : "periodic");
        UffSystem s = b.build(cell);
        compute_forces_serial(s, 6.0);
        const std::vector<UffAtom> analytic = s.atoms;
        const double h = 1e-6;
        for (std::size_t k = 0; k < s.atoms.size(); k += 3) {
            for (int c = 0; c < 3; ++c) {
                const double x0 = s.atoms[k].position[c];
                s.atoms[k].position[c] = x0 + h;
                const double ep = compute_forces_serial(s, 6.0).total;
                s.atoms[k].position[c] = x0 - h;
                const double em = compute_forces_serial(s, 6.0).total;
                s.atoms[k].position[c] = x0;
                const double numeric = -(ep - em) / (2 * h);
                EXPECT_NEAR(analytic[k].force[c], numeric, 1e-4 * std::max(1.0, std::abs(numeric)))
                    << "atom " << k << " axis " << c;
            }
        }
    }
}

TEST(ForceEvaluation, SerialAndParallelAgreeAboveThePolicyThreshold) {
    UffSystem s = molecule_box(5, 5, 5, 7.5, 11);
    ASSERT_GT(s.atoms.size(), 1000u);
    const EnergyTerms serial = compute_forces_with_threads(s, 1, 6.0);
    const std::vector<UffAtom> serial_atoms = s.atoms;
    for (std::size_t threads : {0, 2, 3}) {
        SCOPED_TRACE(threads);
        const EnergyTerms parallel = compute_forces_with_threads(s, threads, 6.0);
        expect_terms_near(parallel, serial, 1e-11);
        std::vector<Vec3> want;
        for (const UffAtom& a : serial_atoms) want.push_back(a.force);
        expect_forces_near(s.atoms, want, 1e-10);
    }
    // Forces sum to zero up to the planarity residue.
    Vec3 sum;
    for (const UffAtom& a : s.atoms) sum += a.force;
    EXPECT_LT(sum.norm(), 1e-3);
}

TEST(ForceEvaluation, ZeroCutoffHasNoPairs) {
    UffSystem s = molecule_box(2, 2, 2, 7.5, 3);
    const EnergyTerms e = compute_forces_serial(s, 0.0);
    EXPECT_EQ(e.non_bonded, 0.0);
    EXPECT_NE(e.bond, 0.0);
}

TEST(ForceEvaluation, EmptyAndTinySystems) {
    UffSystem empty = make_system({}, {});
    EnergyTerms e = compute_forces_with_threads(empty, 0, 6.0);
    EXPECT_EQ(e.total, 0.0);
    e = compute_forces_with_threads(empty, 4, 6.0);
    EXPECT_EQ(e.total, 0.0);

    // Two threads on three atoms take the parallel form and agree with serial.
    UffSystem tiny = make_system({8, 1, 1}, {{0, 1, 1}, {0, 2, 1}}, {{0, 0, 0}, {1.0, 0.1, 0}, {-0.3, 0.9, 0}});
    const EnergyTerms serial = compute_forces_with_threads(tiny, 1, 6.0);
    const Vec3 f0 = tiny.atoms[0].force;
    const EnergyTerms parallel = compute_forces_with_threads(tiny, 2, 6.0);
    EXPECT_NEAR(parallel.total, serial.total, 1e-12);
    EXPECT_NEAR((tiny.atoms[0].force - f0).norm(), 0.0, 1e-12);

    // A three-membered ring: every pair is bonded, no torsion forms.
    UffSystem ring =
        make_system({6, 6, 6}, {{0, 1, 1}, {1, 2, 1}, {2, 0, 1}}, {{0, 0, 0}, {1.5, 0, 0}, {0.75, 1.3, 0}});
    e = compute_forces_serial(ring, 6.0);
    EXPECT_EQ(e.torsion, 0.0);
    EXPECT_EQ(e.non_bonded, 0.0);
}

// ---- cell list --------------------------------------------------------------------

TEST(CellListTest, GridSizes) {
    const std::vector<Vec3> molecule = {{0, 0, 0}, {25, 5, 0}, {12, 2.5, 0.5}};
    const CellList open = CellList::build(molecule, UnitCell::new_non_periodic(), 6.0);
    EXPECT_EQ(open.nx, 4u);
    EXPECT_DOUBLE_EQ(open.cell_size.x, 6.25);
    EXPECT_EQ(open.ny, 1u);
    EXPECT_DOUBLE_EQ(open.cell_size.y, 5.0);
    EXPECT_EQ(open.nz, 1u);
    EXPECT_EQ(open.origin, (Vec3{0, 0, 0}));

    // A periodic grid follows the cell, not the atoms.
    const CellList box = CellList::build(molecule, UnitCell::new_triclinic(Mat3::diagonal(20, 20, 20)), 6.0);
    EXPECT_EQ(box.nx * box.ny * box.nz, 27u);
    EXPECT_NEAR(box.cell_size.z, 20.0 / 3, 1e-12);
    EXPECT_EQ(box.cells.size(), 27u);
    // Atom 1 lies beyond the cell and is filed in the last cell along x.
    EXPECT_EQ(box.cells[(2 * 3 + 0) * 3 + 0], (std::vector<std::size_t>{1}));

    // Axes that other cell vectors reach into cannot wrap: one cell each.
    const CellList sheared = CellList::build(
        molecule, UnitCell::new_triclinic(Mat3::from_columns({20, 0, 0}, {10, 20, 0}, {0, 0, 20})), 6.0);
    EXPECT_EQ(sheared.nx, 1u);
    EXPECT_EQ(sheared.ny, 3u);
    EXPECT_EQ(sheared.nz, 3u);

    // One cell along every axis: visited 27 times, each atom returned once.
    const CellList single =
        CellList::build(std::vector<Vec3>{{0, 0, 0}, {1, 1, 1}, {2, 0, 1}}, UnitCell::new_non_periodic(), 6.0);
    EXPECT_EQ(get_cell_neighbors(single, {1, 1, 1}), (std::vector<std::size_t>{0, 1, 2}));
}

TEST(CellListTest, FindsEveryPairWithinTheCutoff) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> coord(0.0, 1.0);
    struct Case {
        const char* name;
        UnitCell cell;
        Vec3 extent;  // atoms fill this much of the cell, in fractions of its vectors
        double cutoff;
    };
    const Mat3 shear = Mat3::from_columns({20, 0, 0}, {10, 20, 0}, {3, 4, 20});
    const std::vector<Case> cases = {
        {"open cluster", UnitCell::new_non_periodic(), {23, 17, 9}, 6.0},
        {"periodic box", UnitCell::new_triclinic(Mat3::diagonal(21, 19, 25)), {1, 1, 1}, 6.0},
        {"thin periodic box", UnitCell::new_triclinic(Mat3::diagonal(30, 13, 7)), {1, 1, 1}, 6.0},
        {"sheared periodic cell", UnitCell::new_triclinic(shear), {1, 1, 1}, 6.0},
        // A grid at the cutoff would need 500^3 cells for a clump in a huge box.
        {"clump in a huge box", UnitCell::new_triclinic(Mat3::diagonal(400, 400, 400)), {0.01, 0.01, 0.01}, 0.8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Vec3> pos(600);
        for (Vec3& p : pos) {
            const Vec3 s{coord(rng) * c.extent.x, coord(rng) * c.extent.y, coord(rng) * c.extent.z};
            p = c.cell.kind == CellKind::NonPeriodic ? s : c.cell.h * s;
        }
        const double cutoff = c.cutoff;
        const CellList grid = CellList::build(pos, c.cell, cutoff);
        EXPECT_LE(grid.cells.size(), (std::size_t{1} << 20) + 8 * pos.size());

        std::set<std::pair<std::size_t, std::size_t>> direct, found;
        for (std::size_t i = 0; i < pos.size(); ++i)
            for (std::size_t j = i + 1; j < pos.size(); ++j)
                if (c.cell.distance_vector(pos[i], pos[j]).norm() < cutoff) direct.insert({i, j});
        for (std::size_t i = 0; i < pos.size(); ++i) {
            const std::vector<std::size_t> cand = get_cell_neighbors(grid, pos[i]);
            EXPECT_TRUE(std::is_sorted(cand.begin(), cand.end()));
            EXPECT_EQ(std::adjacent_find(cand.begin(), cand.end()), cand.end());
            for (std::size_t j : cand)
                if (j > i && c.cell.distance_vector(pos[i], pos[j]).norm() < cutoff) found.insert({i, j});
        }
        EXPECT_GT(direct.size(), 100u);
        EXPECT_EQ(found, direct);
    }
}

// ---- kept pair list and closest pair ---------------------------------------------

TEST(PairListTest, CellTiltedByRoundingIsDividedAsAnUprightOne) {
    // The cell of a MOL2 file with angles of 90 degrees: cos(90°) leaves
    // off-diagonal entries of 1.9e-15.
    const Mat3 upright = Mat3::diagonal(31.0428, 31.0428, 31.0428);
    const Mat3 tilted = Mat3::from_columns({31.0428, 0, 0}, {1.900823282828573e-15, 31.0428, 0},
                                           {1.900823282828573e-15, 1.900823282828573e-15, 31.0428});
    const std::vector<Vec3> points = {{1, 2, 3}, {20, 5, 9}, {30, 30, 1}};
    const auto straight = PairGrid::periodic(points, UnitCell::new_triclinic(upright).h_inv, 7.5).counts();
    const auto leaning = PairGrid::periodic(points, UnitCell::new_triclinic(tilted).h_inv, 7.5).counts();
    EXPECT_EQ(leaning, straight);
    EXPECT_EQ(straight, (std::array<std::size_t, 3>{4, 4, 4}));
}

TEST(PairListTest, PairImageIsTheCellsMinimumImage) {
    const std::pair<const char*, UnitCell> cells[] = {
        {"open", UnitCell::new_non_periodic()},
        {"upright", UnitCell::new_triclinic(Mat3::diagonal(11, 13, 17))},
        {"upper triangular", UnitCell::new_triclinic(Mat3::from_columns({12, 0, 0}, {3, 11, 0}, {-2, 4, 13}))},
        {"general", UnitCell::new_triclinic(Mat3::from_columns({12, 1, -1}, {3, 11, 0.5}, {-2, 4, 13}))},
    };
    std::mt19937 rng(21);
    std::uniform_real_distribution<double> u(-30.0, 30.0);
    for (const auto& [name, cell] : cells) {
        SCOPED_TRACE(name);
        const PairImage image(cell);
        // Random points, and points half a cell apart, where the rounding turns.
        std::vector<std::pair<Vec3, Vec3>> points;
        for (int k = 0; k < 2000; ++k) points.push_back({{u(rng), u(rng), u(rng)}, {u(rng), u(rng), u(rng)}});
        points.push_back({cell.h * Vec3{0.5, -0.5, 1.5}, Vec3{}});
        // Differences too large to round through an int32, one among small ones.
        std::vector<std::pair<Vec3, Vec3>> with_large(points.begin(), points.begin() + 40);
        with_large.push_back({{3e12, -2e15, 1e10}, {0.5, 0.25, 0}});
        for (const auto& [a, b] : points) {
            const Vec3 want = cell.distance_vector(a, b);
            const Vec3 got = image(a, b);
            ASSERT_EQ(got.x, want.x);
            ASSERT_EQ(got.y, want.y);
            ASSERT_EQ(got.z, want.z);
        }
        // Points within a fifth of a cell of it, whose differences round to
        // -1, 0 or 1, with the turning points themselves: these also take the
        // unchecked form.
        std::uniform_real_distribution<double> inside(-0.2, 1.2);
        std::vector<std::pair<Vec3, Vec3>> near;
        for (int k = 0; k < 200; ++k) {
            near.push_back({cell.h * Vec3{inside(rng), inside(rng), inside(rng)},
                            cell.h * Vec3{inside(rng), inside(rng), inside(rng)}});
        }
        near.push_back({cell.h * Vec3{0.5, -0.5, 0.75}, Vec3{}});
        for (const auto* batch : {&points, &with_large, &near}) {
            std::vector<double> dx, dy, dz;
            for (const auto& [a, b] : *batch) {
                const Vec3 d = a - b;
                dx.push_back(d.x);
                dy.push_back(d.y);
                dz.push_back(d.z);
            }
            std::vector<double> ix(dx.size()), iy(dx.size()), iz(dx.size());
            for (const bool checked : {true, false}) {
                if (!checked && (batch != &near || !image.periodic())) continue;
                if (checked) {
                    image.to_images(dx.data(), dy.data(), dz.data(), dx.size(), ix.data(), iy.data(), iz.data());
                } else {
                    image.near_images(dx.data(), dy.data(), dz.data(), dx.size(), ix.data(), iy.data(), iz.data());
                }
                for (std::size_t k = 0; k < batch->size(); ++k) {
                    const Vec3 want = cell.distance_vector((*batch)[k].first, (*batch)[k].second);
                    ASSERT_EQ(ix[k], want.x) << checked;
                    ASSERT_EQ(iy[k], want.y) << checked;
                    ASSERT_EQ(iz[k], want.z) << checked;
                }
            }
        }
    }
}

TEST(PairListTest, HoldsPairsJustWithinTheReachThroughTheFaces) {
    // Partners of atom 0 at the reach (cutoff 6 plus the 1.5 skin) less a
    // hair, in all directions, most of them through a face of the cell: a
    // tilted one, and an upright one tilted by the rounding of 90 degrees,
    // as cells read from files are. Each in turn then comes 1.2 Å closer,
    // too little for a new build and enough for a new pick of the list the
    // evaluation takes, which must hold it: it can only come from the built
    // list.
    const std::pair<const char*, UnitCell> cells[] = {
        {"tilted", UnitCell::new_triclinic(Mat3::from_columns({21, 0, 0}, {3, 20, 0}, {-2, 1.5, 22}))},
        {"tilted by rounding",
         UnitCell::new_triclinic(Mat3::from_columns({21, 0, 0}, {1.2e-15, 20, 0}, {1.3e-15, -1.2e-15, 22}))},
    };
    for (const auto& [name, cell] : cells) {
        SCOPED_TRACE(name);
        const double just_within = 7.5 * (1.0 - 1e-12);
        std::mt19937 rng(17);
        std::normal_distribution<double> g(0.0, 1.0);
        std::vector<UffAtom> atoms{UffAtom(18, cell.h * Vec3{0.01, 0.98, 0.5})};
        for (int k = 0; k < 40; ++k) {
            const Vec3 dir{g(rng), g(rng), g(rng)};
            atoms.emplace_back(18, cell.wrap_vector(atoms[0].position + dir * (just_within / dir.norm())));
        }
        const UffSystem s(atoms, {}, cell);
        const Topology topology(s);
        std::vector<Vec3> positions;
        for (const UffAtom& a : s.atoms) positions.push_back(a.position);
        // The same atoms far out, as a direct evaluation may take them: a
        // trillion cell vectors away, where the rounding of the positions
        // themselves moves the pairs by about a hundredth of an Å.
        std::vector<Vec3> far_out;
        for (std::size_t k = 0; k < positions.size(); ++k)
            far_out.push_back(positions[k] + cell.h * Vec3{1e12, -3e12 + 7.0 * k, 2e12});
        Pool pool(2);
        for (const auto* points : {&positions, &far_out}) {
            for (Pool* p : {static_cast<Pool*>(nullptr), &pool}) {
                std::size_t checked = 0;
                for (std::size_t j = 1; j < atoms.size(); ++j) {
                    const Vec3 d = cell.distance_vector((*points)[0], (*points)[j]);
                    if (points == &positions) {
                        ASSERT_NEAR(d.norm(), just_within, 1e-9);
                    }
                    if (d.norm() >= 7.5) continue;
                    PairList pairs(topology, cell, 36.0);
                    pairs.update(*points, p);
                    std::vector<Vec3> moved = *points;
                    moved[j] += d * (1.2 / d.norm());
                    pairs.update(moved, p);
                    EXPECT_EQ(pairs.builds(), 1u);
                    std::set<std::size_t> partners;
                    for (const PairEntry& e : pairs.of(0)) partners.insert(pairs.atom_at(e.slot));
                    EXPECT_TRUE(partners.count(j)) << "atom " << j << " at " << d.norm();
                    ++checked;
                }
                EXPECT_GT(checked, 10u);
            }
        }
    }
}

TEST(PairListTest, AtomsGivenAsImagesCellsAwayKeepTheirTerms) {
    // Between two evaluations that keep the list, atoms are given as their
    // images whole cell vectors away: nothing has moved, so the list stays,
    // but their differences no longer lie near the cell.
    for (const int tilt : {5, 9}) {
        SCOPED_TRACE(tilt);
        UffSystem s = molecule_box(3, 3, 3, 6.5, tilt);
        ForceFieldCache cache;
        s.compute_forces_serial(6.0, cache);
        s.atoms[0].position += s.cell.h * Vec3{2.0, 0.0, -1.0};
        s.atoms[5].position += s.cell.h * Vec3{0.0, -3.0, 0.0};
        UffSystem fresh = s;
        const EnergyTerms want = compute_forces_serial(fresh, 6.0);
        std::vector<Vec3> want_forces;
        for (const UffAtom& a : fresh.atoms) want_forces.push_back(a.force);
        expect_terms_near(s.compute_forces_serial(6.0, cache), want, 0.0);
        expect_forces_near(s.atoms, want_forces, 0.0);
        EXPECT_EQ(cache.pair_list_builds(), 1u);
    }
}

TEST(PairListTest, KeptListGivesWhatAFreshEvaluationGives) {
    // Atoms drift a little at every step, together further than the skin,
    // so the list is kept for a while and then rebuilt.
    struct Case {
        const char* name;
        UffSystem system;
        bool kept;  // whether the list outlives a step
    };
    Builder cluster;
    for (int k = 0; k < 4; ++k) cluster.add_butane({4.5 * k, 2.0 * (k % 2), 0});
    Builder small;
    small.add_butane({0.5, 0.5, 0.5});
    small.add_methanol({2.0, 5.0, 3.0});
    const UnitCell tilted = UnitCell::new_triclinic(Mat3::from_columns({22, 0, 0}, {4, 21, 0}, {-3, 2, 23}));
    std::vector<Case> cases;
    cases.push_back({"upright box", molecule_box(3, 3, 3, 6.5, 5), true});
    cases.push_back({"open cluster", cluster.build(UnitCell::new_non_periodic()), true});
    cases.push_back({"tilted cell", molecule_box(3, 3, 3, 6.5, 9), true});
    cases.back().system.cell = tilted;
    cases.push_back(
        {"box narrower than twice the cutoff", small.build(UnitCell::new_triclinic(Mat3::diagonal(9, 10, 11))), false});
    std::mt19937 rng(3);
    std::normal_distribution<double> step(0.0, 0.08);
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        UffSystem& s = c.system;
        ForceFieldCache cache;
        // The parallel form keeps its pool and its tasks' accumulators too.
        ForceFieldCache parallel_cache;
        const std::size_t steps = 30;
        for (std::size_t k = 0; k < steps; ++k) {
            UffSystem fresh = s;
            const EnergyTerms want = compute_forces_serial(fresh, 6.0);
            std::vector<Vec3> want_forces;
            for (const UffAtom& a : fresh.atoms) want_forces.push_back(a.force);
            UffSystem parallel = s;
            expect_terms_near(parallel.compute_forces_parallel(parallel_cache.pool_for(3), 6.0, parallel_cache), want,
                              1e-10);
            expect_forces_near(parallel.atoms, want_forces, 1e-9);
            expect_terms_near(s.compute_forces_serial(6.0, cache), want, 0.0);
            expect_forces_near(s.atoms, want_forces, 0.0);
            for (UffAtom& a : s.atoms)
                a.position = s.cell.wrap_vector(a.position + Vec3{step(rng), step(rng), step(rng)});
        }
        if (c.kept) {
            EXPECT_GT(cache.pair_list_builds(), 1u);
            EXPECT_LT(cache.pair_list_builds(), steps / 2);
        } else {
            EXPECT_EQ(cache.pair_list_builds(), steps);
        }
    }
}

TEST(PairListTest, EachSpeedUpTurnedOffGivesTheSameSerialResults) {
    // The tilted box exercises the images; atoms drift so that lists are
    // kept, picked again and rebuilt.
    const std::vector<std::pair<const char*, bool PairLayers::*>> layers = {
        {"reuse", &PairLayers::reuse},
        {"inner_list", &PairLayers::inner_list},
        {"single_precision", &PairLayers::single_precision},
        {"near_cell", &PairLayers::near_cell}};
    UffSystem start = molecule_box(3, 3, 3, 6.5, 9);
    start.cell = UnitCell::new_triclinic(Mat3::from_columns({22, 0, 0}, {4, 21, 0}, {-3, 2, 23}));
    for (const auto& [name, flag] : layers) {
        SCOPED_TRACE(name);
        PairLayers without;
        without.*flag = false;
        UffSystem all_on = start, turned_off = start;
        ForceFieldCache all_on_cache, turned_off_cache(kLjCore, without);
        std::mt19937 rng(11);
        std::normal_distribution<double> step(0.0, 0.08);
        for (int k = 0; k < 20; ++k) {
            expect_terms_near(turned_off.compute_forces_serial(6.0, turned_off_cache),
                              all_on.compute_forces_serial(6.0, all_on_cache), 0.0);
            std::vector<Vec3> want_forces;
            for (const UffAtom& a : all_on.atoms) want_forces.push_back(a.force);
            expect_forces_near(turned_off.atoms, want_forces, 0.0);
            for (std::size_t a = 0; a < all_on.atoms.size(); ++a) {
                const Vec3 d{step(rng), step(rng), step(rng)};
                all_on.atoms[a].position += d;
                turned_off.atoms[a].position += d;
            }
        }
    }
}

TEST(ClosestPairTest, GridFindsThePairOfTheAllPairsSearch) {
    auto all_pairs = [](const UffSystem& s) {
        ClosestPair best;
        for (std::size_t i = 0; i < s.atoms.size(); ++i)
            for (std::size_t j = i + 1; j < s.atoms.size(); ++j) {
                const double d = s.cell.distance_vector(s.atoms[i].position, s.atoms[j].position).norm();
                if (d < best.distance) best = {d, i, j};
            }
        return best;
    };
    auto atoms_at = [](const std::vector<Vec3>& positions, UnitCell cell) {
        return make_system(std::vector<std::size_t>(positions.size(), 6), {}, positions, cell);
    };
    std::mt19937 rng(8);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    auto random_positions = [&](std::size_t n, const Mat3& spread) {
        std::vector<Vec3> out(n);
        for (Vec3& p : out) p = spread * Vec3{u(rng), u(rng), u(rng)};
        return out;
    };
    // A lattice: every nearest pair ties, the first in (i, j) order wins.
    std::vector<Vec3> lattice;
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 6; ++y)
            for (int z = 0; z < 6; ++z) lattice.push_back({2.5 * z + 0.5, 2.5 * y + 0.5, 2.5 * x + 0.5});
    std::vector<Vec3> scattered_lattice = lattice;
    std::shuffle(scattered_lattice.begin(), scattered_lattice.end(), rng);
    // Two far-apart pairs at the same distance, the later one listed first.
    const std::vector<Vec3> two_pairs = {{40, 40, 40}, {1, 1, 1}, {41.5, 40, 40}, {2.5, 1, 1}};
    const Mat3 tilt = Mat3::from_columns({15, 0, 0}, {5, 14, 0}, {2, -3, 16});

    struct Case {
        const char* name;
        UffSystem system;
    };
    std::vector<Case> cases;
    cases.push_back(
        {"open, random", atoms_at(random_positions(700, Mat3::diagonal(30, 20, 10)), UnitCell::new_non_periodic())});
    cases.push_back({"upright cell, random", atoms_at(random_positions(700, Mat3::diagonal(18, 18, 18)),
                                                      UnitCell::new_triclinic(Mat3::diagonal(18, 18, 18)))});
    cases.push_back({"tilted cell, atoms outside", atoms_at(random_positions(500, tilt * Mat3::diagonal(1.3, 1.3, 1.3)),
                                                            UnitCell::new_triclinic(tilt))});
    cases.push_back(
        {"open, sparse", atoms_at(random_positions(50, Mat3::diagonal(500, 500, 500)), UnitCell::new_non_periodic())});
    cases.push_back({"lattice ties", atoms_at(lattice, UnitCell::new_triclinic(Mat3::diagonal(15, 15, 15)))});
    cases.push_back(
        {"shuffled lattice ties", atoms_at(scattered_lattice, UnitCell::new_triclinic(Mat3::diagonal(15, 15, 15)))});
    cases.push_back({"ties far apart", atoms_at(two_pairs, UnitCell::new_non_periodic())});
    // Atom 0's two partners tie; the grid reaches atom 2 first.
    cases.push_back({"ties around one atom", atoms_at({{10, 0, 0}, {11, 0, 0}, {9, 0, 0}, {0, 0, 0}, {20, 0, 0}},
                                                      UnitCell::new_non_periodic())});
    cases.push_back(
        {"coincident atoms", atoms_at({{1, 1, 1}, {3, 3, 3}, {1, 1, 1}, {3, 3, 3}}, UnitCell::new_non_periodic())});
    cases.push_back(
        {"collinear", atoms_at({{0, 0, 0}, {5, 0, 0}, {7, 0, 0}, {9.5, 0, 0}}, UnitCell::new_non_periodic())});
    cases.push_back({"one atom", atoms_at({{1, 2, 3}}, UnitCell::new_non_periodic())});
    cases.push_back({"no atoms", atoms_at({}, UnitCell::new_triclinic(Mat3::diagonal(10, 10, 10)))});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ClosestPair want = all_pairs(c.system);
        const ClosestPair got = closest_pair(c.system);
        EXPECT_EQ(got.distance, want.distance);
        EXPECT_EQ(got.i, want.i);
        EXPECT_EQ(got.j, want.j);
    }
}
