#include "engines/uff/optimizer.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "engines/uff/closest_pair.hpp"
#include "support/format.hpp"
#include "support/pool.hpp"

namespace zorq::uff {

namespace {

// Atoms per share of a step: a share costs about as much to hand out as a
// few hundred atoms' steps.
constexpr std::size_t kAtomsPerChunk = 1024;

using text::Align;
using text::fmt_fixed;
using text::pad;

// With unit masses a step of dt is stable only while dt < 2 / sqrt(k) for
// the stiffest mode k; carbon-carbon and carbon-hydrogen stretches coupled
// with their angles reach k of about 3300, which allows 0.035. Growing the
// step past that makes the motion blow up and restart over and over.
constexpr double kMaxTimeStep = 0.03;

// A window of the newest values, never longer than `capacity` (but always
// keeping the newest one).
class Window {
public:
    explicit Window(std::size_t capacity) : capacity_(capacity) {}

    void push(double v) {
        if (!values_.empty() && values_.size() >= capacity_) values_.pop_front();
        values_.push_back(v);
    }
    std::size_t size() const { return values_.size(); }
    bool empty() const { return values_.empty(); }
    double sum() const { return std::accumulate(values_.begin(), values_.end(), 0.0); }
    double newest() const { return values_.empty() ? 0.0 : values_.back(); }

private:
    std::size_t capacity_;
    std::deque<double> values_;
};

void write(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

std::string left(const std::string& s, std::size_t width) { return pad(s, width, Align::Left); }
std::string right(const std::string& s, std::size_t width) { return pad(s, width, Align::Right); }

const std::string kRule(80, '-');

void write_header(const UffOptimizer& opt, const UffSystem& system) {
    write("\n" + pad(" kelvane v1.0.5 ", 80, Align::Center, U'=') + "\n");
    write(left("Atoms:", 10) + " " + left(std::to_string(system.atoms.size()), 10) + " | " + left("Bonds:", 10) + " " +
          left(std::to_string(system.bonds.size()), 10) + "\n");
    write(left("Cutoff:", 10) + " " + left(fmt_fixed(opt.cutoff, 1), 10) + " | " + left("Threshold:", 10) + " " +
          left(fmt_fixed(opt.threshold, 4), 10) + " kcal/mol/Å\n");
    const std::string threads = opt.num_threads == 0 ? "Auto" : std::to_string(opt.num_threads);
    write(left("Max Iter:", 10) + " " + left(std::to_string(opt.max_iter), 10) + " | " + left("Threads:", 10) + " " +
          left(threads, 10) + "\n");
    write(kRule + "\n");
    auto columns = [](const char* iter, const char* fmax, const char* frms, const char* energy, const char* status) {
        return left(iter, 6) + " | " + left(fmax, 14) + " | " + left(frms, 14) + " | " + left(energy, 16) + " | " +
               left(status, 10) + "\n";
    };
    write(columns("", "Fmax", "FRMS", "Total E", ""));
    write(columns("Iter", "(kcal/mol/Å)", "(kcal/mol/Å)", "(kcal/mol)", "Status"));
    write(kRule + "\n");
}

void write_row(std::size_t k, double fmax, double frms, double energy, const std::string& status) {
    write(right(std::to_string(k), 6) + " | " + right(fmt_fixed(fmax, 4), 14) + " | " + right(fmt_fixed(frms, 4), 14) +
          " | " + right(fmt_fixed(energy, 4), 16) + " | " + left(status, 10) + "\n");
}

}  // namespace

const char* stop_reason_text(StopReason reason) {
    switch (reason) {
        case StopReason::max_iter: return "Max-Iter";
        case StopReason::fmax_conv: return "Fmax-Conv";
        case StopReason::frms_conv: return "FRMS-Conv";
        case StopReason::e_stalled: return "E-Stalled";
        case StopReason::non_finite: return "Non-Finite";
    }
    return "";
}

StopReason UffOptimizer::optimize(UffSystem& system) const {
    if (system.cell.kind != CellKind::NonPeriodic) {
        for (UffAtom& atom : system.atoms) atom.position = system.cell.wrap_vector(atom.position);
    }
    const std::size_t n = system.atoms.size();
    std::vector<Vec3> velocities(n);
    double dt = 0.02;
    double alpha = 0.1;
    std::size_t n_positive = 0;
    Window fmax_window(history_size), frms_window(history_size), energy_window(history_size);
    double previous_energy = 0.0;
    StopReason reason = StopReason::max_iter;

    // Labels, bonds and cell stay as they are for the whole run.
    ForceFieldCache cache(lj_core);
    // The steps of the atoms are independent of each other; they are
    // shared out over the evaluation's workers, if it has any.
    Pool* pool = cache.pool_for_evaluation(num_threads, n);
    auto for_each_atom = [&](auto&& step) {
        for_chunks_on(pool, n, kAtomsPerChunk, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) step(i);
        });
    };
    const auto start = std::chrono::steady_clock::now();
    if (verbose) write_header(*this, system);

    // The positions before the newest step: where the run goes back to
    // when the step reaches energies or forces that are not finite.
    std::vector<Vec3> before_step;
    std::size_t last_k = 0;
    for (std::size_t k = 0; k < max_iter; ++k) {
        last_k = k;
        const double total = system.compute_forces_with_threads(num_threads, cutoff, cache).total;

        double largest2 = 0.0, sum2 = 0.0;
        for (const UffAtom& atom : system.atoms) {
            const double f2 = atom.force.norm_squared();
            largest2 = std::max(largest2, f2);
            sum2 += f2;
        }
        // A not-a-number force would pass every test below as if it were
        // none; no step is taken from such a point.
        if (!std::isfinite(total) || !std::isfinite(sum2)) {
            reason = StopReason::non_finite;
            if (verbose) write_row(k, std::sqrt(largest2), std::sqrt(sum2), total, stop_reason_text(reason));
            if (!before_step.empty()) {
                for (std::size_t i = 0; i < n; ++i) system.atoms[i].position = before_step[i];
            }
            break;
        }
        // Without atoms there is no force and no energy change per atom.
        const double fmax = std::sqrt(largest2);
        const double frms = n == 0 ? 0.0 : std::sqrt(sum2 / (3.0 * static_cast<double>(n)));
        fmax_window.push(fmax);
        frms_window.push(frms);
        if (k > 0) energy_window.push(n == 0 ? 0.0 : std::abs(total - previous_energy) / static_cast<double>(n));
        previous_energy = total;

        bool converged = false;
        if (fmax_window.size() >= history_size) {
            const double mean_fmax = fmax_window.sum() / static_cast<double>(history_size);
            const double mean_frms = frms_window.sum() / static_cast<double>(history_size);
            if (mean_fmax < threshold) {
                reason = StopReason::fmax_conv;
                converged = true;
            } else if (mean_fmax < 2.0 * threshold && mean_frms < 0.5 * threshold) {
                reason = StopReason::frms_conv;
                converged = true;
            } else if (!energy_window.empty() &&
                       energy_window.sum() / static_cast<double>(energy_window.size()) < 1e-7) {
                reason = StopReason::e_stalled;
                converged = true;
            }
        }
        if (verbose && (converged || k % 10 == 0))
            write_row(k, fmax, frms, total, converged ? stop_reason_text(reason) : "");
        if (converged) break;

        double power = 0.0;
        for (std::size_t i = 0; i < n; ++i) power += system.atoms[i].force.dot(velocities[i]);
        for_each_atom([&](std::size_t i) {
            const Vec3& f = system.atoms[i].force;
            const double f_len = f.norm();
            if (f_len > 1e-9)
                velocities[i] = velocities[i] * (1.0 - alpha) + f * (alpha * velocities[i].norm()) / f_len;
        });
        if (power > 0.0) {
            ++n_positive;
            if (n_positive > 5) {
                dt = std::min(1.1 * dt, kMaxTimeStep);
                alpha *= 0.99;
            }
        } else {
            dt *= 0.5;
            n_positive = 0;
            for (Vec3& v : velocities) v = Vec3{};
            alpha = 0.1;
        }
        before_step.resize(n);
        for (std::size_t i = 0; i < n; ++i) before_step[i] = system.atoms[i].position;
        for_each_atom([&](std::size_t i) {
            UffAtom& atom = system.atoms[i];
            velocities[i] += atom.force * dt;
            Vec3 step = velocities[i] * dt;
            const double len = step.norm();
            if (len > max_step) {
                step *= max_step / len;
                velocities[i] = step / dt;
            }
            atom.position = system.cell.wrap_vector(atom.position + step);
        });
    }
    if (!verbose) return reason;

    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    const double final_energy = system.compute_forces_with_threads(num_threads, cutoff, cache).total;
    const ClosestPair pair = closest_pair(system);
    const auto per_step = elapsed / static_cast<std::int64_t>(last_k + 1);
    write(kRule + "\n");
    write("=== Optimization Finished ===\n");
    write("Reason: " + left(stop_reason_text(reason), 20) + "\n");
    write("Total Time: " + left(text::fmt_duration(elapsed, 3), 10) + " (Avg: " + text::fmt_duration(per_step, 3) +
          " / step)\n");
    write("Final Energy: " + left(fmt_fixed(final_energy, 4), 15) + " kcal/mol\n");
    write("Final Fmax:   " + left(fmt_fixed(fmax_window.newest(), 4), 15) + " kcal/mol/Å\n");
    write("Final FRMS:   " + left(fmt_fixed(frms_window.newest(), 4), 15) + " kcal/mol/Å\n");
    write("Min Distance: " + left(fmt_fixed(pair.distance, 4), 15) + " Å (Atoms " + std::to_string(pair.i + 1) +
          " and " + std::to_string(pair.j + 1) + ")\n");
    write(right("UFF relaxation with FIRE", 80) + "\n");
    write(kRule + "\n\n");
    return reason;
}

}  // namespace zorq::uff
