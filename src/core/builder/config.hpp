// The recipe: what to build, read from a YAML file or filled in memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.hpp"

namespace zorq {

enum class ComponentRole : std::uint8_t { Polymer = 0, Molecule = 1, Ion = 2 };

enum class Tacticity : std::uint8_t { Isotactic = 0, Syndiotactic = 1, Atactic = 2 };

// Debug texts: the variant names ("Polymer", "Isotactic", ...).
std::string_view debug_name(ComponentRole role);
std::string_view debug_name(Tacticity tacticity);

// "isotactic", "syndiotactic" or "atactic", compared exactly; none for any
// other text.
std::optional<Tacticity> tacticity_named(std::string_view text);

struct SystemConfig {
    double density = 0.0;
    std::optional<std::array<double, 3>> cell_shape;
    std::optional<double> temperature;
};

// The longest box edge, Å. Coordinates in a box are doubles below the
// edge, spaced at most 2^-23 Å apart below 1e9 Å; a build and a
// relaxation round each of them anew at every wrap, minimum image, rigid
// move and step, and a thousand roundings of half that spacing still keep
// a position to 1e-4 Å.
inline constexpr double kLongestBoxEdge = 1e9;

// Edges that make a cell whose positions hold to 1e-4 Å: each a finite
// number above 0 and at most kLongestBoxEdge. Fails with "Box edges must be
// finite and above 0 (got [inf, 10, 10])" or "Box edges must be at most
// 1000000000 Å to hold positions to 0.0001 Å (got [10000000000, 10, 10])".
Status check_box_edges(const std::array<double, 3>& edges);

struct InputSource {
    std::optional<std::string> smiles;
    std::optional<std::string> file;
    std::optional<std::string> format;

    bool operator==(const InputSource&) const = default;
};

struct PolymerParams {
    std::size_t degree = 0;
    std::size_t n_chains = 0;
    std::optional<std::size_t> head_index;
    std::optional<std::size_t> tail_index;
    std::optional<std::size_t> head_leaving_index;
    std::optional<std::size_t> tail_leaving_index;
    std::optional<Tacticity> tacticity;

    bool operator==(const PolymerParams&) const = default;
};

struct ComponentConfig {
    std::string name;
    ComponentRole role = ComponentRole::Molecule;
    InputSource input;
    std::optional<std::size_t> count;
    std::optional<PolymerParams> polymer_params;

    bool operator==(const ComponentConfig&) const = default;
};

struct Recipe {
    SystemConfig system;
    std::vector<ComponentConfig> components;

    // Reads and parses a recipe file. Fails with "Failed to read recipe
    // file: ..." or "Failed to parse YAML in recipe: ..." over the cause.
    static Result<Recipe> from_yaml(const std::string& path);
};

}  // namespace zorq
