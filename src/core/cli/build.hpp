// zorq-build: a YAML recipe to a packed periodic system, optionally relaxed
// and written as MOL2.
#pragma once

#include <string>
#include <vector>

#include "support/error.hpp"

namespace zorq::cli {

// Runs the command on a full argument list (the first element is the program
// name). Usage errors end the process with status 2, help and version
// requests with status 0, after printing; every later failure is returned.
Status run_build_cli(const std::vector<std::string>& args);

}  // namespace zorq::cli
