// FIRE relaxation of an engine system, with the optional report table.
#pragma once

#include <cstddef>

#include "engines/uff/forcefield.hpp"

namespace zorq::uff {

// Why a run ended.
enum class StopReason { max_iter, fmax_conv, frms_conv, e_stalled, non_finite };

// The name the report prints: "Max-Iter", "Fmax-Conv", "FRMS-Conv",
// "E-Stalled", "Non-Finite".
const char* stop_reason_text(StopReason reason);

struct UffOptimizer {
    double threshold = 0.0;     // force convergence threshold, kcal/mol/Å
    double cutoff = 0.0;        // non-bonded cutoff, Å
    double max_step = 0.0;      // largest move of one atom in one step, Å
    std::size_t max_iter = 0;
    std::size_t num_threads = 0;  // 0: automatic
    std::size_t history_size = 0;  // length of the convergence windows
    bool verbose = false;
    // The Lennard-Jones core of the evaluations (ForceFieldCache).
    double lj_core = kLjCore;

    // Relaxes in place. Periodic positions end wrapped into the cell; the
    // forces are those of the last evaluation. A run that reaches energies
    // or forces that are not finite ends with the positions before that
    // step.
    StopReason optimize(UffSystem& system) const;
};

}  // namespace zorq::uff
