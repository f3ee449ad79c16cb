#include "core/builder/config.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <span>

#include "core/builder/config_yaml.hpp"
#include "support/text.hpp"

namespace zorq {

std::string_view debug_name(ComponentRole role) {
    switch (role) {
        case ComponentRole::Polymer: return "Polymer";
        case ComponentRole::Molecule: return "Molecule";
        case ComponentRole::Ion: return "Ion";
    }
    return "";
}

std::string_view debug_name(Tacticity tacticity) {
    switch (tacticity) {
        case Tacticity::Isotactic: return "Isotactic";
        case Tacticity::Syndiotactic: return "Syndiotactic";
        case Tacticity::Atactic: return "Atactic";
    }
    return "";
}

namespace {

// The recipe's spellings, which the bindings take too.
constexpr std::array<std::pair<std::string_view, Tacticity>, 3> kTacticities{{
    {"isotactic", Tacticity::Isotactic},
    {"syndiotactic", Tacticity::Syndiotactic},
    {"atactic", Tacticity::Atactic},
}};

}  // namespace

std::optional<Tacticity> tacticity_named(std::string_view text) {
    for (const auto& [name, value] : kTacticities)
        if (text == name) return value;
    return std::nullopt;
}

Status check_box_edges(const std::array<double, 3>& edges) {
    for (double edge : edges) {
        if (!(std::isfinite(edge) && edge > 0.0)) {
            return fail(
                text::format("Box edges must be finite and above 0 (got [{}, {}, {}])", edges[0], edges[1], edges[2]));
        }
    }
    return {};
}

namespace {

using yaml::Node;
using yaml::NodeKind;
using yaml::ScalarType;

// A machine word is 32 bits on the target, so recipes are held to that range
// on every host.
constexpr std::uint64_t kWordMax = UINT32_MAX;

std::unexpected<Error> invalid_type(const Node& node, std::string_view expected) {
    return fail("invalid type: " + yaml::describe(node) + ", expected " + std::string(expected) + yaml::at(node.mark));
}

bool is_null(const Node& node) { return node.kind == NodeKind::Scalar && yaml::resolve(node).type == ScalarType::Null; }

// An empty value where a record or list belongs stands for an empty one.
bool is_left_empty(const Node& node) {
    return node.kind == NodeKind::Scalar && node.plain && node.tag.empty() && node.value.empty();
}

Result<double> read_f64(const Node& node) {
    if (node.kind == NodeKind::Scalar) {
        yaml::Scalar s = yaml::resolve(node);
        if (s.type == ScalarType::Int || s.type == ScalarType::Float) return s.number;
    }
    return invalid_type(node, "f64");
}

Result<std::size_t> read_word(const Node& node) {
    if (node.kind == NodeKind::Scalar) {
        yaml::Scalar s = yaml::resolve(node);
        if (s.type == ScalarType::Int) {
            if (s.negative || s.overflow || s.magnitude > kWordMax) {
                return fail("invalid value: " + yaml::describe(node) + ", expected usize" + yaml::at(node.mark));
            }
            return static_cast<std::size_t>(s.magnitude);
        }
    }
    return invalid_type(node, "usize");
}

Result<std::string> read_text(const Node& node) {
    if (node.kind == NodeKind::Scalar) return node.value;
    return invalid_type(node, "a string");
}

template <class Enum, std::size_t N>
Result<Enum> read_variant(const Node& node, const std::array<std::pair<std::string_view, Enum>, N>& variants) {
    if (node.kind != NodeKind::Scalar) return invalid_type(node, "variant identifier");
    for (const auto& [text, value] : variants) {
        if (node.value == text) return value;
    }
    std::string expected;
    for (const auto& [text, value] : variants) {
        expected += (expected.empty() ? "`" : ", `") + std::string(text) + "`";
    }
    return fail("unknown variant `" + node.value + "`, expected one of " + expected + yaml::at(node.mark));
}

constexpr std::array<std::pair<std::string_view, ComponentRole>, 3> kRoles{{
    {"polymer", ComponentRole::Polymer},
    {"molecule", ComponentRole::Molecule},
    {"ion", ComponentRole::Ion},
}};

// Null or absent reads as none; anything else goes through `read`.
template <class T>
Status read_optional(const Node& node, std::optional<T>& out, Result<T> (*read)(const Node&)) {
    if (is_null(node)) {
        out.reset();
        return {};
    }
    auto value = read(node);
    if (!value) return std::unexpected(value.error());
    out = std::move(*value);
    return {};
}

template <class T>
Status read_into(const Node& node, T& out, Result<T> (*read)(const Node&)) {
    auto value = read(node);
    if (!value) return std::unexpected(value.error());
    out = std::move(*value);
    return {};
}

// The fields of one record, in declaration order; the first `required` ones
// must be present.
struct RecordShape {
    std::string_view name;  // "struct SystemConfig"
    std::span<const std::string_view> fields;
    std::size_t required;
};

class RecipeReader {
public:
    explicit RecipeReader(const yaml::Document& doc) : doc_(doc) {}

    Result<Recipe> recipe(const Node& node) {
        static constexpr std::array<std::string_view, 2> fields{"system", "components"};
        Recipe out;
        auto done = record(node, {"struct Recipe", fields, 2}, [&](std::size_t field, const Node& value) -> Status {
            if (field == 0) return system(value, out.system);
            return components(value, out.components);
        });
        if (!done) return std::unexpected(done.error());
        return out;
    }

private:
    const yaml::Document& doc_;

    // Walks a record's mapping: each known key's value goes to `field` by its
    // position; unknown keys are skipped with whatever value they hold.
    Status record(const Node& node, const RecordShape& shape,
                  const std::function<Status(std::size_t, const Node&)>& field) {
        if (node.kind != NodeKind::Mapping && !is_left_empty(node)) return invalid_type(node, shape.name);
        std::vector<bool> seen(shape.fields.size(), false);
        for (std::size_t k = 0; k + 1 < node.items.size(); k += 2) {
            const Node& key = doc_.at(node.items[k]);
            if (key.kind != NodeKind::Scalar) return invalid_type(key, "field identifier");
            std::size_t index = 0;
            while (index < shape.fields.size() && shape.fields[index] != key.value) ++index;
            if (index == shape.fields.size()) continue;
            if (seen[index]) return fail("duplicate field `" + key.value + "`" + yaml::at(key.mark));
            seen[index] = true;
            auto ok = field(index, doc_.at(node.items[k + 1]));
            if (!ok) return ok;
        }
        for (std::size_t index = 0; index < shape.required; ++index) {
            if (!seen[index]) {
                return fail("missing field `" + std::string(shape.fields[index]) + "`" + yaml::at(node.mark));
            }
        }
        return {};
    }

    Status system(const Node& node, SystemConfig& out) {
        static constexpr std::array<std::string_view, 3> fields{"density", "cell_shape", "temperature"};
        return record(node, {"struct SystemConfig", fields, 1}, [&](std::size_t field, const Node& value) -> Status {
            switch (field) {
                case 0: return read_into(value, out.density, read_f64);
                case 1: return cell_shape(value, out.cell_shape);
                default: return read_optional(value, out.temperature, read_f64);
            }
        });
    }

    Status cell_shape(const Node& node, std::optional<std::array<double, 3>>& out) {
        if (is_null(node)) {
            out.reset();
            return {};
        }
        if (node.kind != NodeKind::Sequence) return invalid_type(node, "an array of length 3");
        std::array<double, 3> edges{};
        const std::size_t n = node.items.size();
        for (std::size_t k = 0; k < n && k < 3; ++k) {
            auto ok = read_into(doc_.at(node.items[k]), edges[k], read_f64);
            if (!ok) return ok;
        }
        if (n < 3) {
            return fail("invalid length " + std::to_string(n) + ", expected an array of length 3" +
                        yaml::at(node.mark));
        }
        if (n > 3) {
            return fail("invalid length " + std::to_string(n) + ", expected sequence of 3 elements" +
                        yaml::at(node.mark));
        }
        out = edges;
        return {};
    }

    Status components(const Node& node, std::vector<ComponentConfig>& out) {
        out.clear();
        if (is_left_empty(node)) return {};
        if (node.kind != NodeKind::Sequence) return invalid_type(node, "a sequence");
        for (std::size_t item : node.items) {
            ComponentConfig component;
            auto ok = this->component(doc_.at(item), component);
            if (!ok) return ok;
            out.push_back(std::move(component));
        }
        return {};
    }

    Status component(const Node& node, ComponentConfig& out) {
        static constexpr std::array<std::string_view, 5> fields{"name", "role", "input", "count", "polymer_params"};
        return record(node, {"struct ComponentConfig", fields, 3}, [&](std::size_t field, const Node& value) -> Status {
            switch (field) {
                case 0: return read_into(value, out.name, read_text);
                case 1: {
                    auto role = read_variant(value, kRoles);
                    if (!role) return std::unexpected(role.error());
                    out.role = *role;
                    return {};
                }
                case 2: return input(value, out.input);
                case 3: return read_optional(value, out.count, read_word);
                default: {
                    if (is_null(value)) {
                        out.polymer_params.reset();
                        return {};
                    }
                    PolymerParams params;
                    auto ok = polymer_params(value, params);
                    if (!ok) return ok;
                    out.polymer_params = std::move(params);
                    return {};
                }
            }
        });
    }

    Status input(const Node& node, InputSource& out) {
        static constexpr std::array<std::string_view, 3> fields{"smiles", "file", "format"};
        return record(node, {"struct InputSource", fields, 0}, [&](std::size_t field, const Node& value) -> Status {
            switch (field) {
                case 0: return read_optional(value, out.smiles, read_text);
                case 1: return read_optional(value, out.file, read_text);
                default: return read_optional(value, out.format, read_text);
            }
        });
    }

    Status polymer_params(const Node& node, PolymerParams& out) {
        static constexpr std::array<std::string_view, 7> fields{
            "degree", "n_chains", "head_index", "tail_index", "head_leaving_index", "tail_leaving_index", "tacticity"};
        return record(node, {"struct PolymerParams", fields, 2}, [&](std::size_t field, const Node& value) -> Status {
            switch (field) {
                case 0: return read_into(value, out.degree, read_word);
                case 1: return read_into(value, out.n_chains, read_word);
                case 2: return read_optional(value, out.head_index, read_word);
                case 3: return read_optional(value, out.tail_index, read_word);
                case 4: return read_optional(value, out.head_leaving_index, read_word);
                case 5: return read_optional(value, out.tail_leaving_index, read_word);
                default: {
                    if (is_null(value)) {
                        out.tacticity.reset();
                        return {};
                    }
                    auto tacticity = read_variant(value, kTacticities);
                    if (!tacticity) return std::unexpected(tacticity.error());
                    out.tacticity = *tacticity;
                    return {};
                }
            }
        });
    }
};

Result<Recipe> parse_recipe(std::string_view text) {
    auto doc = yaml::load_document(text);
    if (!doc) return std::unexpected(doc.error());
    return RecipeReader(*doc).recipe(doc->root());
}

}  // namespace

Result<Recipe> Recipe::from_yaml(const std::string& path) {
    auto content = text::read_file(path);
    if (!content) return wrap(content.error(), "Failed to read recipe file: " + text::fmt_debug(path));
    auto recipe = parse_recipe(*content);
    if (!recipe) {
        return wrap(recipe.error(), "Failed to parse YAML in recipe: " + text::fmt_debug(path) +
                                        "\nPlease check if all required fields (system, components, role, input) "
                                        "are present.");
    }
    return recipe;
}

}  // namespace zorq
