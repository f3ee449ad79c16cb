// zorq-analyze: a trajectory file in, an RDF or MSD of a selected group out,
// as counts and timing lines and an optional two-column .dat table.
#pragma once

#include <string>
#include <vector>

#include "core/selection.hpp"
#include "support/error.hpp"

namespace zorq::cli {

// The trajectory at `path`: a .gro file (by its lower-cased name) or
// otherwise a LAMMPS text dump.
Result<TrajData> load_trajectory(const std::string& path);

// Runs the command on `args`, whose first element is the program name.
// Usage errors, help and version requests end the run with ExitRequest.
Status run_analyze_cli(const std::vector<std::string>& args);

}  // namespace zorq::cli
