/*
 * Checks the UFF energy terms one at a time: bond stretch, angle bend, torsion, out-of-plane and
 * Lennard-Jones, plus the exclusion scales and neighbour lists that decide which non-bonded pairs
 * count and how much. Each term is called directly with displacement vectors and type labels. Its
 * result is compared against hand-worked numbers, against its force clamps and skip cases, and
 * against a central-difference gradient of its own energy. The random geometries all come from one
 * fixed-seed generator, so what a test draws depends on the draws made before it in the same
 * process. For the multi-atom terms, the forces must also sum to zero.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "engines/uff/forcefield.hpp"
#include "engines/uff/forcefield/interactions.hpp"
#include "exclusion_scale.hpp"
#include "support/error.hpp"
#include "terms_by_label.hpp"

using namespace zorq;
using namespace zorq::uff;
using namespace zorq::uff::fixtures;

namespace {

using Positions = std::vector<Vec3>;
using EnergyFn = std::function<double(const Positions&)>;

// Every force component against the central difference of the energy.
void expect_forces_match_energy(const EnergyFn& energy, const Positions& x, const Positions& forces, double h = 1e-6,
                                double rel = 1e-5) {
    // Forces must be listed in the same atom order as the positions. Each of the 3N components is
    // checked by moving one coordinate by ±h and evaluating the whole energy again.
    ASSERT_EQ(x.size(), forces.size());
    for (std::size_t a = 0; a < x.size(); ++a) {
        for (int c = 0; c < 3; ++c) {
            Positions plus = x, minus = x;
            plus[a][c] += h;
            minus[a][c] -= h;
            // The force is minus the derivative, hence the leading minus. The tolerance is
            // absolute (rel) for numeric forces below 1 and relative above that, so a force of 200
            // may be off by 2e-3 at rel 1e-5.
            const double numeric = -(energy(plus) - energy(minus)) / (2 * h);
            EXPECT_NEAR(forces[a][c], numeric, rel * std::max(1.0, std::abs(numeric))) << "atom " << a << " axis " << c;
        }
    }
}

// A single generator with a fixed seed makes every run draw the same sequence. All helpers below
// pull from it, so adding or reordering a draw shifts every later random geometry.
std::mt19937& rng() {
    static std::mt19937 g(20240611);
    return g;
}

double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng()); }

Vec3 random_unit() {
    for (;;) {
        // Rejection sampling keeps only points inside the unit ball, which makes the normalised
        // direction uniform. Points within 0.1 of the origin are dropped, so the division by n
        // never acts on a tiny vector.
        Vec3 v{uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
        const double n = v.norm();
        if (n > 0.1 && n <= 1.0) return v / n;
    }
}

// A unit vector at `angle` from u.
Vec3 at_angle(const Vec3& u, double angle) {
    // Crossing with a random direction gives a vector perpendicular to u. When u has unit length,
    // u cos + perp sin is a unit vector whose angle to u is exactly `angle`.
    Vec3 perp = random_unit().cross(u);
    perp = perp / perp.norm();
    return u * std::cos(angle) + perp * std::sin(angle);
}

double max_component(const Vec3& v) { return std::max({std::abs(v.x), std::abs(v.y), std::abs(v.z)}); }

// A term that depends only on relative positions gives per-atom forces that add to zero. The
// default tolerance is absolute.
void expect_sum_zero(std::initializer_list<Vec3> forces, double tol = 1e-9) {
    Vec3 sum;
    for (const Vec3& f : forces) sum += f;
    EXPECT_NEAR(sum.norm(), 0.0, tol);
}

}  // namespace

// ---- bond stretch ----------------------------------------------------------

TEST(BondTerm, HandWorkedCarbonCarbonBond) {
    // r0 = 0.757 + 0.757; k = 664.12 * 1.912^2 / r0^3.
    const auto t = calculate_bond(1.0f, "C_3", "C_3", {1.614, 0, 0});
    ASSERT_TRUE(t);
    // Here r0 = 1.514 and k ≈ 699.59, so a stretch of 0.1 gives E = 0.5 · 699.59 · 0.01 ≈ 3.498.
    // The force is -k · 0.1 ≈ -69.96 along the displacement, pulling the first atom back toward
    // the second.
    EXPECT_NEAR(t->energy, 3.497958993563395, 1e-9);
    EXPECT_NEAR(t->force.x, -69.95917987126789, 1e-9);
    EXPECT_EQ(t->force.y, 0.0);

    // Electronegativity correction between carbon and oxygen.
    const auto co = calculate_bond(1.0f, "C_3", "O_3", {0, 0, 1.3938448452526835});
    // This separation is the corrected C-O rest length, so the harmonic energy is zero there.
    ASSERT_TRUE(co);
    EXPECT_NEAR(co->energy, 0.0, 1e-20);

    // Order 1.5 shortens the rest length by 0.1332 * 1.514 * ln 1.5.
    const auto aromatic = calculate_bond(1.5f, "C_3", "C_3", {1.4322319600663886, 0, 0});
    ASSERT_TRUE(aromatic);
    // The rest length is 1.514 - 0.1332 · 1.514 · 0.4055 ≈ 1.4322, which is exactly the separation
    // used, so the force vanishes.
    EXPECT_NEAR(aromatic->force.x, 0.0, 1e-9);
    // Orders at or below 1 get no correction.
    for (float order : {0.5f, 0.0f, -1.0f}) {
        const auto low = calculate_bond(order, "C_3", "C_3", {1.614, 0, 0});
        ASSERT_TRUE(low);
        EXPECT_DOUBLE_EQ(low->energy, t->energy) << order;
    }
}

TEST(BondTerm, ForceClampAndSkippedCases) {
    // At r = 4 the force would be 699.59 · 2.486 ≈ 1739. It is clamped to a magnitude of 1000,
    // while the energy keeps its full quadratic value.
    const auto far = calculate_bond(1.0f, "C_3", "C_3", {0, 4.0, 0});
    ASSERT_TRUE(far);
    EXPECT_DOUBLE_EQ(far->force.y, -1000.0);
    EXPECT_NEAR(far->energy, 0.5 * 699.591798712679 * (4.0 - 1.514) * (4.0 - 1.514), 1e-6);

    // A near-zero separation and a pair involving Lr_ each yield no term rather than a result.
    EXPECT_FALSE(calculate_bond(1.0f, "C_3", "C_3", {1e-7, 0, 0}));
    EXPECT_FALSE(calculate_bond(1.0f, "C_3", "Lr_", {1.5, 0, 0}));
}

TEST(BondTerm, ForcesAreTheEnergyGradient) {
    struct Case {
        float order;
        const char *a, *b;
    };
    const std::vector<Case> cases = {{1, "C_3", "C_3"}, {1.5f, "C_R", "N_R"}, {2, "C_2", "O_2"},
                                     {1, "H_", "C_3"},  {2, "S_3+6", "O_2"},  {3, "C_1", "N_1"}};
    for (const Case& c : cases) {
        for (int trial = 0; trial < 5; ++trial) {
            SCOPED_TRACE(std::string(c.a) + "-" + c.b);
            const Positions x = {Vec3{uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)},
                                 Vec3{uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)}};
            // The partner sits 1.0 to 1.5 from the first atom in a random direction. That is close
            // enough for the force to stay under the 1000 clamp, which the finite-difference
            // comparison needs.
            const Positions y = {x[0], x[0] + random_unit() * uniform(1.0, 1.5)};
            // The lambda dereferences the result unconditionally, so every perturbed geometry must
            // still produce a term.
            auto energy = [&](const Positions& p) { return calculate_bond(c.order, c.a, c.b, p[0] - p[1])->energy; };
            const auto t = calculate_bond(c.order, c.a, c.b, y[0] - y[1]);
            ASSERT_TRUE(t);
            ASSERT_LT(t->force.norm(), 1000.0);
            // The first atom of the displacement gets force, and the second gets its negative.
            expect_forces_match_energy(energy, y, {t->force, -t->force});
        }
    }
}

// ---- angle bend -------------------------------------------------------------

TEST(AngleTerm, RestAngleAndLinearCentre) {
    // At the natural angle of a tetrahedral centre energy and forces vanish.
    const double theta0 = 109.47 * std::numbers::pi / 180;
    // Arm a lies on x and arm b sits 109.47° from it in the xy plane. The arms have different
    // lengths, which do not affect the rest condition.
    const Vec3 a{1.5, 0, 0}, b = Vec3{std::cos(theta0), std::sin(theta0), 0} * 1.2;
    const auto rest = calculate_angle("C_3", "C_3", "C_3", a, b);
    ASSERT_TRUE(rest);
    EXPECT_NEAR(rest->energy, 0.0, 1e-9);
    EXPECT_NEAR(rest->f_i.norm() + rest->f_k.norm(), 0.0, 1e-9);

    // A linear centre: E = K (1 + cos θ), K worked out from the radii.
    const auto straight = calculate_angle("C_3", "C_1", "C_3", {1.4, 0, 0}, {-1.3, 0, 0});
    ASSERT_TRUE(straight);
    EXPECT_NEAR(straight->energy, 0.0, 1e-12);
    const auto bent = calculate_angle("C_3", "C_1", "C_3", {1.4, 0, 0}, {0, 1.3, 0});
    ASSERT_TRUE(bent);
    EXPECT_NEAR(bent->energy, 96.91686774701111, 1e-9);

    // A 1e-7 arm and an Lr_ centre both give no term.
    EXPECT_FALSE(calculate_angle("C_3", "C_3", "C_3", {1e-7, 0, 0}, {0, 1, 0}));
    EXPECT_FALSE(calculate_angle("C_3", "Lr_", "C_3", {1, 0, 0}, {0, 1, 0}));
}

TEST(AngleTerm, ForcesAreTheEnergyGradient) {
    struct Case {
        const char *i, *j, *k;
        double lo_deg, hi_deg;  // range of the bond angle
    };
    // The ranges reach within 0.01° of linear and down to 20°, covering the near-singular end and
    // the tightly closed end of the bend.
    const std::vector<Case> cases = {
        {"C_3", "C_3", "H_", 80, 150},   {"H_", "O_3", "H_", 90, 130},      {"C_R", "C_R", "C_R", 100, 140},
        {"C_3", "C_1", "N_1", 150, 179}, {"C_3", "N_3", "C_3", 170, 179.9}, {"O_2", "S_3+6", "O_2", 175, 179.99},
        {"H_", "C_3", "H_", 20, 60},     {"C_3", "P_3+3", "C_3", 60, 120},
    };
    for (const Case& c : cases) {
        for (int trial = 0; trial < 5; ++trial) {
            SCOPED_TRACE(std::string(c.i) + "-" + c.j + "-" + c.k);
            const Vec3 centre{uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
            const Vec3 u = random_unit();
            const double theta = uniform(c.lo_deg, c.hi_deg) * std::numbers::pi / 180;
            const Positions x = {centre + u * uniform(1.0, 1.6), centre,
                                 centre + at_angle(u, theta) * uniform(1.0, 1.6)};
            auto energy = [&](const Positions& p) {
                return calculate_angle(c.i, c.j, c.k, p[0] - p[1], p[2] - p[1])->energy;
            };
            const auto t = calculate_angle(c.i, c.j, c.k, x[0] - x[1], x[2] - x[1]);
            ASSERT_TRUE(t);
            // Forces must stay clear of the 2000 per-component clamp, since a clamped component
            // would not match the numeric gradient.
            ASSERT_LT(std::max(max_component(t->f_i), max_component(t->f_k)), 2000.0);
            expect_forces_match_energy(energy, x, {t->f_i, t->f_j, t->f_k}, 1e-7);
            expect_sum_zero({t->f_i, t->f_j, t->f_k});
        }
    }
}

TEST(AngleTerm, ForceComponentsAreClamped) {
    // A very short arm makes the gradient huge.
    const auto t = calculate_angle("C_3", "C_3", "C_3", {0.001, 0.0005, 0}, {0, 1.5, 0});
    ASSERT_TRUE(t);
    EXPECT_DOUBLE_EQ(max_component(t->f_i), 2000.0);
    for (int c = 0; c < 3; ++c) EXPECT_LE(std::abs(t->f_i[c]), 2000.0);
    expect_sum_zero({t->f_i, t->f_j, t->f_k});
}

// ---- torsion ----------------------------------------------------------------

TEST(TorsionTerm, HandWorkedBarriers) {
    // j at the origin, k on z; i and l in the xz plane at dihedral 0 or 180°.
    const Vec3 i{1, 0, -0.5}, j{0, 0, 0}, k{0, 0, 1.5}, l_cis{1, 0, 2}, l_trans{-1, 0, 2};
    // A C_3-C_3 single bond: the published sp3 barrier sqrt(2.119 * 2.119).
    const double V = 2.119;
    // With i at x = 1 and l_trans at x = -1 the dihedral is 180°, the minimum of the threefold
    // term. l_cis at x = 1 gives 0°, the top of the barrier V.
    const auto anti = calculate_torsion(j - i, k - j, l_trans - k, 1.0f, "C_3", "C_3", 1);
    ASSERT_TRUE(anti);
    EXPECT_NEAR(anti->energy, 0.0, 1e-12);
    const auto eclipsed = calculate_torsion(j - i, k - j, l_cis - k, 1.0f, "C_3", "C_3", 1);
    ASSERT_TRUE(eclipsed);
    EXPECT_NEAR(eclipsed->energy, V, 1e-12);
    // The barrier is shared by the torsions about the bond (nine in ethane),
    // forces and all.
    const auto shared = calculate_torsion(j - i, k - j, l_cis - k, 1.0f, "C_3", "C_3", 9);
    ASSERT_TRUE(shared);
    EXPECT_NEAR(shared->energy, V / 9, 1e-12);

    // A double bond: twofold, five times the barrier raised by 1 + 4.18.
    const Vec3 l_perp{0, 1, 2};
    // l_perp lies on y, putting the dihedral at 90°, where a twofold term peaks. l_cis at 0° is
    // its minimum.
    const auto twisted = calculate_torsion(j - i, k - j, l_perp - k, 2.0f, "C_3", "C_3", 1);
    ASSERT_TRUE(twisted);
    EXPECT_NEAR(twisted->energy, 5 * V * 5.18, 1e-9);
    const auto twisted_shared = calculate_torsion(j - i, k - j, l_perp - k, 2.0f, "C_3", "C_3", 4);
    ASSERT_TRUE(twisted_shared);
    EXPECT_NEAR(twisted_shared->energy, 5 * V * 5.18 / 4, 1e-9);
    const auto flat = calculate_torsion(j - i, k - j, l_cis - k, 2.0f, "C_3", "C_3", 1);
    ASSERT_TRUE(flat);
    EXPECT_NEAR(flat->energy, 0.0, 1e-12);

    // No barrier around sp2 centres; collinear arms form no torsion.
    const auto sp2 = calculate_torsion(j - i, k - j, l_cis - k, 1.0f, "C_R", "C_R", 1);
    ASSERT_TRUE(sp2);
    EXPECT_EQ(sp2->energy, 0.0);
    // Here the i-j arm points along the j-k axis, so no dihedral plane exists.
    EXPECT_FALSE(calculate_torsion({0, 0, 1}, k - j, l_cis - k, 1.0f, "C_3", "C_3", 1));
    EXPECT_FALSE(calculate_torsion(j - i, k - j, l_cis - k, 1.0f, "C_3", "Lr_", 1));
}

TEST(TorsionTerm, ForcesAreTheEnergyGradient) {
    struct Case {
        const char *j, *k;
        float order;
        std::size_t shared_by;
    };
    const std::vector<Case> cases = {{"C_3", "C_3", 1, 9},
                                     {"C_3", "N_3", 1, 6},
                                     {"C_3", "O_3", 1, 3},
                                     {"C_3", "C_3", 2, 4},
                                     {"S_3+2", "P_3+3", 1.5f, 1}};
    for (const Case& c : cases) {
        for (int trial = 0; trial < 6; ++trial) {
            SCOPED_TRACE(std::string(c.j) + "-" + c.k);
            // The bond angle comes out at 54° to 88° at j and 94° to 128° at k. Both stay well
            // below the 150° where the fade starts, so only the plain torsion is tested here.
            const Vec3 j{uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
            const Vec3 axis = random_unit();
            const Vec3 k = j + axis * uniform(1.2, 1.7);
            const Vec3 i = j + at_angle(-axis, uniform(1.6, 2.2)) * uniform(1.0, 1.5);
            const Vec3 l = k + at_angle(axis, uniform(0.9, 1.5)) * uniform(1.0, 1.5);
            const Positions x = {i, j, k, l};
            auto energy = [&](const Positions& p) {
                return calculate_torsion(p[1] - p[0], p[2] - p[1], p[3] - p[2], c.order, c.j, c.k, c.shared_by)->energy;
            };
            const auto t = calculate_torsion(j - i, k - j, l - k, c.order, c.j, c.k, c.shared_by);
            ASSERT_TRUE(t);
            expect_forces_match_energy(energy, x, {t->f_i, t->f_j, t->f_k, t->f_l});
            expect_sum_zero({t->f_i, t->f_j, t->f_k, t->f_l});
        }
    }
}

TEST(TorsionTerm, FadesOutAsABondAngleOpens) {
    // i-j-k at angle theta_j and j-k-l at theta_k, dihedral 40°, so that
    // the unfaded term is far from its extremes.
    auto geometry = [](double theta_j, double theta_k) {
        const double rad = std::numbers::pi / 180;
        const Vec3 j{0, 0, 0}, k{0, 0, 1.5};
        // j sits at the origin and k on +z. i is tilted theta_j from the j→k direction within the
        // xz plane. The l arm is tilted theta_k from k→j and then turned 40° about z.
        const Vec3 i = j + Vec3{std::sin(theta_j * rad), 0, std::cos(theta_j * rad)} * 1.1;
        const Vec3 arm{std::sin(theta_k * rad) * std::cos(40 * rad), std::sin(theta_k * rad) * std::sin(40 * rad),
                       -std::cos(theta_k * rad)};
        return Positions{i, j, k, k + arm * 1.1};
    };
    auto term = [](const Positions& p) {
        return calculate_torsion(p[1] - p[0], p[2] - p[1], p[3] - p[2], 1.0f, "C_3", "C_3", 1);
    };
    // The dihedral alone: 2.119 / 2 (1 + cos 120°).
    const double unfaded = 2.119 / 2 * (1 + std::cos(3 * 40 * std::numbers::pi / 180));
    // The switch of the cosine between cos 150° and cos 170°, worked by hand.
    auto fade = [](double theta) {
        const double c = std::cos(theta * std::numbers::pi / 180);
        const double c_on = std::cos(150 * std::numbers::pi / 180), c_off = std::cos(170 * std::numbers::pi / 180);
        // t runs from 0 at 150° to 1 at 170°, measured on cos θ. The quintic falls from 1 to 0
        // with zero slope and curvature at both ends. For example, at 160° t ≈ 0.620 and the
        // factor is ≈ 0.283.
        const double t = std::clamp((c_on - c) / (c_on - c_off), 0.0, 1.0);
        return 1 - 10 * std::pow(t, 3) + 15 * std::pow(t, 4) - 6 * std::pow(t, 5);
    };
    struct Case {
        double theta_j, theta_k;
    };
    // Fully on, across the switching region at either end and at both, and
    // up to the edge of the fully faded range.
    const std::vector<Case> cases = {{110, 110}, {149.9, 120}, {152, 110},   {160, 110},
                                     {110, 165}, {155, 163},   {169.5, 112}, {115, 169.9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.theta_j) + " " + std::to_string(c.theta_k));
        const Positions x = geometry(c.theta_j, c.theta_k);
        const auto t = term(x);
        ASSERT_TRUE(t);
        // The energy is the product of both angles' factors. The forces must include the
        // derivative of the fade for the gradient check to pass.
        EXPECT_NEAR(t->energy, unfaded * fade(c.theta_j) * fade(c.theta_k), 1e-12);
        expect_forces_match_energy([&](const Positions& p) { return term(p)->energy; }, x,
                                   {t->f_i, t->f_j, t->f_k, t->f_l});
        expect_sum_zero({t->f_i, t->f_j, t->f_k, t->f_l});
    }
    // From 170° on the term takes no part; a straight joint of a grown chain
    // (180°) among them.
    for (const Case& c : std::vector<Case>{{170.5, 110}, {110, 175}, {180, 180}}) {
        EXPECT_FALSE(term(geometry(c.theta_j, c.theta_k))) << c.theta_j << " " << c.theta_k;
    }
}

// ---- out of plane -------------------------------------------------------------

TEST(OutOfPlaneTerm, CentreForceAndResidue) {
    // P, Q and R form a triangle in the z = 0 plane around the origin. Only the centre c moves,
    // and hgt is its height above that plane.
    const Vec3 P{1.3, 0, 0}, Q{-0.65, 1.1, 0}, R{-0.65, -1.1, 0};
    auto term_at = [&](const Vec3& c) { return calculate_out_of_plane(P - c, Q - P, R - P); };

    const auto flat = term_at({0, 0, 0});
    ASSERT_TRUE(flat);
    // A centre lying in the plane gives exactly zero energy and no centre force.
    EXPECT_EQ(flat->energy, 0.0);
    EXPECT_NEAR(flat->f_centre.norm(), 0.0, 1e-15);

    for (double hgt : {0.05, -0.2, 0.4}) {
        const Vec3 c{0.1, -0.05, hgt};
        const auto t = term_at(c);
        ASSERT_TRUE(t);
        // The energy is 20 h², for example 20 · 0.04 = 0.8 for h = -0.2.
        EXPECT_NEAR(t->energy, 20 * hgt * hgt, 1e-12);
        // The centre force is the exact gradient with respect to the centre.
        auto energy = [&](const Positions& p) { return term_at(p[0])->energy; };
        expect_forces_match_energy(energy, {c}, {t->f_centre});
        // f_neighbor is one vector applied to each of the three neighbours. The check requires
        // f_centre + 3 · f_neighbor to equal one millionth of f_centre, to within 1e-15 relative.
        const Vec3 residue = t->f_centre + t->f_neighbor * 3.0;
        EXPECT_NEAR((residue - t->f_centre * 0.000001).norm(), 0.0, 1e-15 * t->f_centre.norm());
    }
    // Collinear neighbours span no plane.
    EXPECT_FALSE(calculate_out_of_plane({1, 0, 0}, {1, 0, 0}, {2, 0, 0}));
}

// ---- Lennard-Jones --------------------------------------------------------------

TEST(LennardJonesTerm, HandWorkedValues) {
    const double rc2 = 36.0;
    // At the well separation for C_R-C_R the energy equals minus the depth, -0.105, and the force
    // vanishes. The 36.0 is the squared cutoff, a distance of 6.
    const auto well = calculate_lj({3.851, 0, 0}, "C_R", "C_R", rc2, 1.0);
    ASSERT_TRUE(well);
    EXPECT_NEAR(well->energy, -0.105, 1e-15);
    EXPECT_NEAR(well->force.x, 0.0, 1e-15);

    // The last argument scales energy and force linearly, so 0.1 gives exactly a tenth of each.
    const auto tenth = calculate_lj({0, 4.2, 0}, "C_R", "C_R", rc2, 0.1);
    const auto full = calculate_lj({0, 4.2, 0}, "C_R", "C_R", rc2, 1.0);
    ASSERT_TRUE(tenth && full);
    EXPECT_NEAR(tenth->energy, 0.1 * full->energy, 1e-15);
    EXPECT_NEAR(tenth->force.y, 0.1 * full->force.y, 1e-15);

    // Inside the switching region.
    const auto switched = calculate_lj({5.7, 0, 0}, "C_R", "C_R", rc2, 1.0);
    ASSERT_TRUE(switched);
    EXPECT_NEAR(switched->energy, -0.009510927929098618, 1e-12);
    const auto edge = calculate_lj({5.9999999, 0, 0}, "C_R", "C_R", rc2, 1.0);
    ASSERT_TRUE(edge);
    EXPECT_NEAR(edge->energy, 0.0, 1e-12);
    EXPECT_NEAR(edge->force.x, 0.0, 1e-9);

    // r² = 36 is not below the cutoff, so there is no term. A near-zero separation and an Lr_
    // partner are skipped too.
    EXPECT_FALSE(calculate_lj({6, 0, 0}, "C_R", "C_R", rc2, 1.0));
    EXPECT_FALSE(calculate_lj({1e-7, 0, 0}, "C_R", "C_R", rc2, 1.0));
    EXPECT_FALSE(calculate_lj({3, 0, 0}, "Lr_", "C_R", rc2, 1.0));
}

TEST(LennardJonesTerm, ClampsAndShortRange) {
    // Deep overlap: repulsion capped at 10000, along the true direction.
    const auto overlap = calculate_lj({0.2, 0.1, 0}, "C_3", "C_3", 36.0, 1.0);
    ASSERT_TRUE(overlap);
    EXPECT_NEAR(overlap->force.norm(), 10000.0, 1e-9);
    EXPECT_NEAR(overlap->force.y / overlap->force.x, 0.5, 1e-12);
    // Below a tenth of the contact distance the energy stays put.
    const auto closer = calculate_lj({0.1, 0.05, 0}, "C_3", "C_3", 36.0, 1.0);
    ASSERT_TRUE(closer);
    // Both 0.112 and 0.3 lie below the tenth-of-contact limit, so their energies are identical.
    EXPECT_DOUBLE_EQ(closer->energy, calculate_lj({0.3, 0, 0}, "C_3", "C_3", 36.0, 1.0)->energy);
    // A deep well pulls with at most 500.
    const auto attraction = calculate_lj({0.45, 0, 0}, "Du", "Du", 36.0, 1.0);
    ASSERT_TRUE(attraction);
    EXPECT_DOUBLE_EQ(attraction->force.x, -500.0);
}

TEST(LennardJonesTerm, ForcesAreTheEnergyGradient) {
    const std::vector<std::pair<const char*, const char*>> pairs = {
        {"C_R", "C_R"}, {"H_", "O_3"}, {"C_3", "N_3"}, {"S_3+2", "Cl"}, {"H_", "H_"}};
    for (const auto& [a, b] : pairs) {
        for (double scale : {1.0, 0.5, 0.1}) {
            for (int trial = 0; trial < 4; ++trial) {
                SCOPED_TRACE(std::string(a) + "-" + b);
                const Vec3 xi{uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
                // Covers the repulsive wall, the well and the switching zone.
                const Positions x = {xi, xi + random_unit() * uniform(2.4, 5.99)};
                auto energy = [&](const Positions& p) {
                    auto t = calculate_lj(p[0] - p[1], a, b, 36.0, scale);
                    return t ? t->energy : 0.0;
                };
                const auto t = calculate_lj(x[0] - x[1], a, b, 36.0, scale);
                ASSERT_TRUE(t);
                // The force must stay below the 500 attraction clamp for the gradient comparison
                // to hold.
                ASSERT_LT(t->force.norm(), 500.0);
                expect_forces_match_energy(energy, x, {t->force, -t->force}, 1e-7);
            }
        }
    }
}

// ---- exclusions --------------------------------------------------------------------

TEST(Exclusion, ChainAndRing) {
    // A straight chain 0-1-2-3-4. A pair is excluded with scale 0 when it is the same atom or
    // directly bonded; it gets 0.1 two bonds apart, 0.5 three apart and 1.0 beyond that. The order
    // of i and j does not matter.
    const std::vector<UffBond> chain = {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}};
    const NeighborLists nb(5, chain);
    struct Case {
        std::size_t i, j;
        bool excluded;
        double scale;
    };
    for (const Case& c : std::vector<Case>{{0, 0, true, 0.0},
                                           {0, 1, true, 0.0},
                                           {1, 0, true, 0.0},
                                           {0, 2, false, 0.1},
                                           {0, 3, false, 0.5},
                                           {3, 0, false, 0.5},
                                           {0, 4, false, 1.0},
                                           {1, 4, false, 0.5}}) {
        const ExclusionScale e = get_exclusion_scale(c.i, c.j, nb);
        EXPECT_EQ(e.excluded, c.excluded) << c.i << "-" << c.j;
        EXPECT_EQ(e.scale, c.scale) << c.i << "-" << c.j;
    }

    // In a triangle every distinct pair is bonded, so every pair is excluded, the diagonal
    // included.
    const NeighborLists ring(3, std::vector<UffBond>{{0, 1, 1}, {1, 2, 1}, {2, 0, 1}});
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) EXPECT_TRUE(get_exclusion_scale(i, j, ring).excluded);

    // A four-membered ring: the 1-3 rule wins over the 1-4 path around.
    const NeighborLists square(4, std::vector<UffBond>{{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 0, 1}});
    EXPECT_EQ(get_exclusion_scale(0, 2, square).scale, 0.1);
}

TEST(NeighborListsTest, BondListOrder) {
    // The neighbours of 0 come out in bond-list order (2, 1, 3), whichever end of each bond 0 sits
    // on.
    const NeighborLists nb(4, std::vector<UffBond>{{2, 0, 1}, {0, 1, 1}, {3, 0, 1}});
    const auto of0 = nb.of(0);
    EXPECT_EQ(std::vector<std::size_t>(of0.begin(), of0.end()), (std::vector<std::size_t>{2, 1, 3}));
    EXPECT_EQ(nb.of(3).size(), 1u);
    // A bond naming atom 2 in a two-atom list makes the constructor throw InvariantViolation.
    EXPECT_THROW(NeighborLists(2, std::vector<UffBond>{{0, 2, 1}}), InvariantViolation);
}
