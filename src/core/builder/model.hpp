// The core builder: turns a recipe and a table of named molecule templates
// into a packed periodic system, growing polymer chains on the way.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/builder/config.hpp"
#include "core/builder/system.hpp"
#include "core/builder/types.hpp"
#include "support/error.hpp"

namespace zorq {

// A box a build sized from the density, with the density and the
// components it was sized for.
struct SizedBox {
    std::array<double, 3> edges;
    double density;
    std::vector<ComponentConfig> components;
};

struct Builder {
    std::optional<Recipe> recipe;
    std::optional<System> system;  // the result of the last successful build
    std::map<std::string, MoleculeTemplate> templates;  // keyed by component name
    // Set by a build that sizes the box from the density. While the recipe's
    // cell shape is that box it stands for the density; callers that give a
    // box of their own, or a whole new recipe, drop this.
    std::optional<SizedBox> sized_box;

    // Stores `tmpl` under `name`, replacing any template of that name.
    void add_template(const std::string& name, MoleculeTemplate tmpl);

    // Reads a .mol/.sdf or .mol2 file (chosen by its extension) into a
    // template stored under `name`.
    Status load_template_file(const std::string& name, const std::string& path);

    // Packs the recipe's components into a box: the recipe's cell shape, or
    // a cube sized from the density (written back as the cell shape), or a
    // 20 Å cube. A cell shape written back by an earlier build is reused
    // while the density and the components are as they were, and is sized
    // again (or dropped) once either has changed. Prints progress lines; on
    // success `system` holds the result.
    Status build();

    // A chain of `params.degree` copies of `monomer`, each joined tail to
    // head by a single bond, leaving atoms removed at the joints, mirrored
    // copies for syndiotactic and atactic chains, relaxed with UFF. Fails
    // when the head or tail index lies beyond the monomer.
    static Result<MoleculeTemplate> generate_chain(const MoleculeTemplate& monomer, const PolymerParams& params);
};

}  // namespace zorq
