// zorq-build: a YAML recipe to a packed periodic system, optionally relaxed
// and written as MOL2.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/builder/config.hpp"
#include "core/builder/model.hpp"
#include "support/error.hpp"

namespace zorq::cli {

// Runs the command on a full argument list (the first element is the program
// name). Usage errors end the run with status 2, help and version requests
// with status 0, after printing (ExitRequest); every later failure is
// returned.
Status run_build_cli(const std::vector<std::string>& args);

// Per component, a template file (relative to `base` unless absolute) in
// preference to SMILES; for polymers from SMILES the head, tail and leaving
// atoms the recipe leaves out are filled in from the monomer.
Status load_templates(Builder& builder, Recipe& recipe, const std::filesystem::path& base);

}  // namespace zorq::cli
