// Bridge between the model and the UFF relaxation engine: conversion into
// engine systems, relaxation, and copying the relaxed positions back.
#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "core/builder/system.hpp"
#include "core/builder/types.hpp"
#include "engines/uff/atom.hpp"
#include "engines/uff/optimizer.hpp"

namespace zorq {

struct RelaxParams {
    double threshold = 1.0;
    double cutoff = 6.0;
    std::size_t steps = 1000;
    std::size_t num_threads = 0;
    std::size_t history_size = 10;
    bool verbose = false;
};

namespace relax {

// Engine atoms (atomic number from the element table, 0 when missing) and
// engine bonds, in the order given.
std::pair<std::vector<uff::UffAtom>, std::vector<uff::UffBond>> convert_to_uff_data(std::span<const Atom> atoms,
                                                                                    std::span<const Bond> bonds);

// Relaxes a periodic system in place; only positions change, and they come
// back wrapped into the cell. Returns why the run ended (max_iter for a
// system without atoms, which is not run).
uff::StopReason minimize(System& system, const RelaxParams& params);

}  // namespace relax

// Relaxes one template without periodicity, with fixed settings (threshold
// 0.1, cutoff 6, 500 iterations, automatic threads, quiet).
void relax_template(MoleculeTemplate& tmpl);

}  // namespace zorq
