#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "engines/uff/optimizer.hpp"
#include "fixtures.hpp"

using namespace zorq;
using namespace zorq::uff;
using namespace zorq::uff::fixtures;

namespace {

UffOptimizer settings(double threshold, std::size_t max_iter, std::size_t history, bool verbose = true) {
    return UffOptimizer{.threshold = threshold,
                        .cutoff = 6.0,
                        .max_step = 0.5,
                        .max_iter = max_iter,
                        .num_threads = 0,
                        .history_size = history,
                        .verbose = verbose};
}

std::string run_captured(const UffOptimizer& opt, UffSystem& s) {
    ::testing::internal::CaptureStdout();
    opt.optimize(s);
    return ::testing::internal::GetCapturedStdout();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

bool has_line_starting(const std::string& report, const std::string& prefix) {
    for (const std::string& line : lines_of(report))
        if (line.rfind(prefix, 0) == 0) return true;
    return false;
}

// The table row of iteration k, if printed.
std::string row_of(const std::string& report, std::size_t k) {
    const std::string key = std::string(6 - std::to_string(k).size(), ' ') + std::to_string(k) + " | ";
    for (const std::string& line : lines_of(report))
        if (line.rfind(key, 0) == 0) return line;
    return "";
}

UffSystem distorted_ethane() {
    return ethane_with({{0, 0, 0},
                        {1.9, 0.2, 0},
                        {-0.3, 1.3, 0.2},
                        {-0.6, -0.4, 0.8},
                        {-0.2, -0.7, -1.1},
                        {2.3, -0.9, 0.4},
                        {2.6, 0.6, 1.1},
                        {2.2, 0.9, -0.9}});
}

}  // namespace

TEST(Fire, RelaxesADistortedMoleculeToConvergence) {
    UffSystem s = distorted_ethane();
    const double before = compute_forces_serial(s, 6.0).total;
    const std::string report = run_captured(settings(0.1, 3000, 10), s);
    const double after = compute_forces_serial(s, 6.0).total;
    EXPECT_LT(after, before - 1.0);
    EXPECT_TRUE(has_line_starting(report, "Reason: Fmax-Conv") || has_line_starting(report, "Reason: FRMS-Conv") ||
                has_line_starting(report, "Reason: E-Stalled"))
        << report;
    // Relaxed C-C length close to the UFF rest length 1.514 Å.
    EXPECT_NEAR((s.atoms[0].position - s.atoms[1].position).norm(), 1.514, 0.05);
    double fmax = 0.0;
    for (const UffAtom& a : s.atoms) fmax = std::max(fmax, a.force.norm());
    EXPECT_LT(fmax, 1.0);
}

TEST(Fire, ConvergenceWaitsForAFullWindow) {
    // A lone atom feels no force: Fmax-Conv as soon as the window is full.
    for (auto [history, stop] : std::vector<std::pair<std::size_t, std::size_t>>{{10, 9}, {1, 0}, {3, 2}}) {
        UffSystem s = make_system({6}, {});
        const std::string report = run_captured(settings(0.1, 100, history), s);
        const std::string row = row_of(report, stop);
        EXPECT_NE(row.find("| Fmax-Conv "), std::string::npos) << report;
        EXPECT_EQ(row_of(report, stop + 1), "");
    }
    // Without a window the force means never pass; the energy stalls at once.
    UffSystem s = make_system({6}, {});
    const std::string report = run_captured(settings(0.1, 100, 0), s);
    EXPECT_NE(row_of(report, 1).find("| E-Stalled "), std::string::npos) << report;
}

TEST(Fire, FrmsCriterion) {
    // One pair feels a weak pull, eight far-away atoms nothing: Fmax is
    // between the threshold and twice it, FRMS far below half of it.
    std::vector<std::size_t> z(10, 6);
    std::vector<Vec3> pos = {{0, 0, 0}, {4.6, 0, 0}};
    for (int k = 0; k < 8; ++k) pos.push_back({100.0 + 20 * k, 50, 50});
    UffSystem probe = make_system(z, {}, pos);
    compute_forces_serial(probe, 6.0);
    const double f = probe.atoms[0].force.norm();
    ASSERT_GT(f, 1e-3);
    UffSystem s = make_system(z, {}, pos);
    const std::string report = run_captured(settings(0.75 * f, 100, 1), s);
    EXPECT_NE(row_of(report, 0).find("| FRMS-Conv "), std::string::npos) << report;
}

TEST(Fire, FirstStepAndStepCap) {
    // First iteration: zero power halves dt to 0.01, so the move is 1e-4 F.
    UffSystem s = make_system({6, 6}, {}, {{0, 0, 0}, {4.0, 0, 0}});
    compute_forces_serial(s, 6.0);
    const Vec3 f0 = s.atoms[0].force;
    settings(1e-9, 1, 10, false).optimize(s);
    EXPECT_NEAR(s.atoms[0].position.x, 1e-4 * f0.x, 1e-15);

    // An overlapping pair is pushed with 10000: the 1.0 Å move is cut to 0.5.
    UffSystem close = make_system({6, 6}, {}, {{0, 0, 0}, {0.2, 0, 0}});
    settings(1e-9, 1, 10, false).optimize(close);
    EXPECT_NEAR(close.atoms[0].position.x, -0.5, 1e-12);
    EXPECT_NEAR(close.atoms[1].position.x, 0.7, 1e-12);
}

TEST(Fire, TimeStepGrowsUpToItsCap) {
    // Two carbons 5 Å apart drift together under an almost constant pull F
    // (the force changes by under 1 % on the way); F stays along the
    // velocity, so mixing changes nothing and every step is downhill. dt
    // is 0.01 for the first six steps, then grows by 10 % a step up to the
    // cap of 0.03, under which the stiffest bonds stay stable; after n steps
    // an atom has moved F times the sum over k of dt_k (dt_0 + ... + dt_k).
    UffSystem s = make_system({6, 6}, {}, {{0, 0, 0}, {5.0, 0, 0}});
    compute_forces_serial(s, 6.0);
    const double f = s.atoms[0].force.x;
    ASSERT_GT(f, 0.01);
    const std::size_t steps = 40;
    double dt = 0.01, elapsed = 0.0, moved = 0.0;
    for (std::size_t k = 0; k < steps; ++k) {
        if (k > 5) dt = std::min(1.1 * dt, 0.03);
        elapsed += dt;
        moved += dt * elapsed * f;
    }
    settings(1e-9, steps, 1000, false).optimize(s);
    EXPECT_NEAR(s.atoms[0].position.x, moved, 0.02 * moved);
    EXPECT_NEAR(s.atoms[1].position.x, 5.0 - moved, 0.02 * moved);
}

TEST(Fire, NoIterationsAndInitialWrap) {
    UffSystem open = make_system({6, 1}, {{0, 1, 1}}, {{-3, 0, 0}, {-2, 0, 0}});
    const std::string report = run_captured(settings(0.1, 0, 10), open);
    EXPECT_EQ(open.atoms[0].position, (Vec3{-3, 0, 0}));
    EXPECT_TRUE(has_line_starting(report, "Reason: Max-Iter"));
    EXPECT_TRUE(has_line_starting(report, "Final Fmax:   0.0000          kcal/mol/Å"));
    EXPECT_TRUE(has_line_starting(report, "Final FRMS:   0.0000          kcal/mol/Å"));
    EXPECT_TRUE(has_line_starting(report, "Min Distance: 1.0000          Å (Atoms 1 and 2)"));

    UffSystem boxed =
        make_system({6, 1}, {{0, 1, 1}}, {{-3, 0, 0}, {-2, 0, 0}}, UnitCell::new_triclinic(Mat3::diagonal(10, 10, 10)));
    settings(0.1, 0, 10, false).optimize(boxed);
    EXPECT_NEAR(boxed.atoms[0].position.x, 7.0, 1e-12);
    EXPECT_NEAR(boxed.atoms[1].position.x, 8.0, 1e-12);
}

TEST(FireReport, HeaderRowsAndClosing) {
    // A chain of 12 carbons: 12 atoms, 11 bonds.
    std::vector<std::size_t> z(12, 6);
    std::vector<BondSpec> bonds;
    std::vector<Vec3> pos;
    for (std::size_t k = 0; k < 12; ++k) {
        pos.push_back({1.3 * k, (k % 2) * 0.9, 0});
        if (k > 0) bonds.push_back({k - 1, k, 1});
    }
    UffSystem s = make_system(z, bonds, pos);
    UffOptimizer opt = settings(0.1, 25, 10);
    opt.num_threads = 3;
    const std::vector<std::string> lines = lines_of(run_captured(opt, s));
    ASSERT_GT(lines.size(), 12u);
    const std::string rule(80, '-');
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], std::string(32, '=') + " kelvane v1.0.5 " + std::string(32, '='));
    EXPECT_EQ(lines[2], "Atoms:     12         | Bonds:     11        ");
    EXPECT_EQ(lines[3], "Cutoff:    6.0        | Threshold: 0.1000     kcal/mol/Å");
    EXPECT_EQ(lines[4], "Max Iter:  25         | Threads:   3         ");
    EXPECT_EQ(lines[5], rule);
    EXPECT_EQ(lines[6], "       | Fmax           | FRMS           | Total E          |           ");
    EXPECT_EQ(lines[7], "Iter   | (kcal/mol/Å)   | (kcal/mol/Å)   | (kcal/mol)       | Status    ");
    EXPECT_EQ(lines[8], rule);

    // Rows for k = 0, 10 and 20, fields right-aligned with four decimals.
    std::size_t row = 9;
    for (std::size_t k : {0, 10, 20}) {
        const std::string& line = lines[row++];
        ASSERT_EQ(line.size(), 6 + 3 + 14 + 3 + 14 + 3 + 16 + 3 + 10u) << line;
        EXPECT_EQ(line.substr(0, 6), std::string(6 - std::to_string(k).size(), ' ') + std::to_string(k));
        EXPECT_EQ(line.substr(line.size() - 13), " | " + std::string(10, ' '));
        const std::string fmax = line.substr(9, 14);
        EXPECT_EQ(fmax[fmax.size() - 5], '.') << line;
    }
    EXPECT_EQ(lines[row++], rule);
    EXPECT_EQ(lines[row++], "=== Optimization Finished ===");
    EXPECT_EQ(lines[row++], "Reason: Max-Iter            ");
    EXPECT_EQ(lines[row].rfind("Total Time: ", 0), 0u);
    EXPECT_NE(lines[row++].find(" / step)"), std::string::npos);
    EXPECT_EQ(lines[row++].rfind("Final Energy: ", 0), 0u);
    EXPECT_EQ(lines[row++].rfind("Final Fmax:   ", 0), 0u);
    EXPECT_EQ(lines[row++].rfind("Final FRMS:   ", 0), 0u);
    EXPECT_EQ(lines[row++].rfind("Min Distance: ", 0), 0u);
    EXPECT_EQ(lines[row++].size(), 80u);
    EXPECT_EQ(lines[row++], rule);
    EXPECT_EQ(lines[row++], "");
    EXPECT_EQ(row, lines.size());
}

TEST(FireReport, LoneAtomClosestPairAndQuietRun) {
    UffSystem s = make_system({6}, {});
    const std::string report = run_captured(settings(0.1, 5, 10), s);
    EXPECT_NE(report.find("Threads:   Auto      \n"), std::string::npos);
    EXPECT_NE(report.find(
                  "Min Distance: 179769313486231570814527423731704356798070567525844996598917476803157260780028538760"),
              std::string::npos);
    EXPECT_NE(report.find(".0000 Å (Atoms 1 and 1)\n"), std::string::npos);

    UffSystem quiet = distorted_ethane();
    EXPECT_EQ(run_captured(settings(0.1, 50, 10, false), quiet), "");
}

TEST(Fire, ForcesThatAreNotNumbersEndTheRunWithoutClaimingConvergence) {
    // A periodic cell of zeros wraps every position into not-a-number, and
    // its forces would pass a threshold no finite force misses.
    UffSystem s = make_system({6, 1}, {{0, 1, 1}}, {{0, 0, 0}, {1.3, 0, 0}}, UnitCell::new_triclinic(Mat3{}));
    const std::string report = run_captured(settings(1e9, 20, 1), s);
    EXPECT_TRUE(has_line_starting(report, "Reason: Non-Finite")) << report;
    EXPECT_FALSE(has_line_starting(report, "Reason: Fmax-Conv"));
}
