/*
 * Turns a recipe's YAML text into a Recipe, and names its enums for messages and bindings.
 * parse_recipe loads the text into a node tree, then a RecipeReader walks it from the root. Each
 * record type lists its keys as Field entries, whose read functions fill the matching struct
 * member. One shared record walk matches keys, rejects repeated known keys and reports missing
 * required ones. Scalars go through small readers for numbers, words, texts and variants, and each
 * turns a wrong kind into an error naming the value and its line and column.
 */
#include "core/builder/config.hpp"

#include <array>
#include <cmath>
#include <cstdint>

#include "core/builder/config_yaml.hpp"
#include "support/file_io.hpp"
#include "support/format.hpp"

namespace zorq {

// Gives the enumerator's own name. A value outside the three enumerators, which only a cast can
// make, falls past the switch to the empty text.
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

// Linear scan of the three spellings with case kept, so "Isotactic" gives none.
std::optional<Tacticity> tacticity_named(std::string_view text) {
    for (const auto& [name, value] : kTacticities)
        if (text == name) return value;
    return std::nullopt;
}

// Every edge is checked for being finite and positive before any edge is checked against the upper
// bound, so [nan, 1e10, 10] fails on the first rule. The negated test also catches NaN, for which
// edge > 0.0 is false.
Status check_box_edges(const std::array<double, 3>& edges) {
    for (double edge : edges) {
        if (!(std::isfinite(edge) && edge > 0.0)) {
            return fail(
                text::format("Box edges must be finite and above 0 (got [{}, {}, {}])", edges[0], edges[1], edges[2]));
        }
    }
    for (double edge : edges) {
        if (edge > kLongestBoxEdge) {
            return fail(text::format("Box edges must be at most {} Å to hold positions to 0.0001 Å (got [{}, {}, {}])",
                                     kLongestBoxEdge, edges[0], edges[1], edges[2]));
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

// True for the plain texts ~, null, Null and NULL, for empty plain text, and for any scalar tagged
// !!null. A quoted "null" stays text.
bool is_null(const Node& node) { return node.kind == NodeKind::Scalar && yaml::resolve(node).type == ScalarType::Null; }

// An empty value where a record or list belongs stands for an empty one.
bool is_left_empty(const Node& node) {
    // Unlike is_null, "~" and "null" don't count here, and neither does a quoted empty string.
    // Only a key written with nothing after it counts, as in "components:".
    return node.kind == NodeKind::Scalar && node.plain && node.tag.empty() && node.value.empty();
}

Result<double> read_f64(const Node& node) {
    if (node.kind == NodeKind::Scalar) {
        yaml::Scalar s = yaml::resolve(node);
        if (s.type == ScalarType::Int || s.type == ScalarType::Float) return s.number;
    }
    return invalid_type(node, "f64");
}

// Only plain or !!int integers count. A minus sign, an overflowing literal or a value above
// kWordMax fails, so 4294967296 gives "invalid value: integer `4294967296`, expected usize". "-0"
// reads as 0, because a zero magnitude is never marked negative.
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

// Any scalar is taken as written, whatever it would resolve to: "name: 42" gives "42" and "name:
// null" gives "null".
Result<std::string> read_text(const Node& node) {
    if (node.kind == NodeKind::Scalar) return node.value;
    return invalid_type(node, "a string");
}

// Matches the raw text exactly, ignoring tags and quoting. On a miss the message lists every
// spelling, as in "unknown variant `chain`, expected one of `polymer`, `molecule`, `ion`".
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

// Like read_optional without the null case: a null value goes to read, and fails unless read takes
// it, as read_text does.
template <class T>
Status read_into(const Node& node, T& out, Result<T> (*read)(const Node&)) {
    auto value = read(node);
    if (!value) return std::unexpected(value.error());
    out = std::move(*value);
    return {};
}

class RecipeReader;

// One key of a record: its name, whether the record needs it, and how its
// value goes into the record.
template <class Record>
struct Field {
    std::string_view name;
    bool required;
    // Each entry is a captureless lambda, which converts to this plain pointer, so the field
    // tables can be static constexpr.
    Status (*read)(RecipeReader& reader, const Node& value, Record& out);
};

// Holds only a reference to the loaded document, which must outlive the reader. Child nodes are
// looked up by index through doc_.at.
class RecipeReader {
public:
    explicit RecipeReader(const yaml::Document& doc) : doc_(doc) {}

    Result<Recipe> recipe(const Node& node) {
        static constexpr std::array<Field<Recipe>, 2> fields{{
            {"system", true, [](RecipeReader& r, const Node& v, Recipe& o) { return r.system(v, o.system); }},
            {"components", true,
             [](RecipeReader& r, const Node& v, Recipe& o) { return r.components(v, o.components); }},
        }};
        Recipe out;
        auto done = record(node, "struct Recipe", fields, out);
        if (!done) return std::unexpected(done.error());
        return out;
    }

private:
    const yaml::Document& doc_;

    // Walks a record's mapping: each known key's value is read by its field;
    // unknown keys are skipped with whatever value they hold. A missing
    // required field is reported in the order of `fields`.
    template <class Record, std::size_t N>
    Status record(const Node& node, std::string_view type_name, const std::array<Field<Record>, N>& fields,
                  Record& out) {
        // An empty plain value passes as an empty record. With no items the loop does nothing, so
        // "system:" left empty fails with "missing field `density`".
        if (node.kind != NodeKind::Mapping && !is_left_empty(node)) return invalid_type(node, type_name);
        std::array<bool, N> seen{};
        // items holds keys and values alternately, so keys sit at even positions. The k + 1 bound
        // keeps a lone trailing key from reading past the end.
        for (std::size_t k = 0; k + 1 < node.items.size(); k += 2) {
            const Node& key = doc_.at(node.items[k]);
            if (key.kind != NodeKind::Scalar) return invalid_type(key, "field identifier");
            std::size_t index = 0;
            while (index < N && fields[index].name != key.value) ++index;
            // An unknown key's value is never read, so its content is not checked, and repeats of
            // unknown keys are not caught.
            if (index == N) continue;
            if (seen[index]) return fail("duplicate field `" + key.value + "`" + yaml::at(key.mark));
            seen[index] = true;
            auto ok = fields[index].read(*this, doc_.at(node.items[k + 1]), out);
            // The first failing field ends the walk; members already read stay set in out.
            if (!ok) return ok;
        }
        // Runs only after the whole mapping is read and reports at the record's own mark, so a bad
        // value anywhere is reported before a missing field.
        for (std::size_t index = 0; index < N; ++index) {
            if (fields[index].required && !seen[index]) {
                return fail("missing field `" + std::string(fields[index].name) + "`" + yaml::at(node.mark));
            }
        }
        return {};
    }

    Status system(const Node& node, SystemConfig& out) {
        static constexpr std::array<Field<SystemConfig>, 3> fields{{
            {"density", true,
             [](RecipeReader&, const Node& v, SystemConfig& o) { return read_into(v, o.density, read_f64); }},
            {"cell_shape", false,
             [](RecipeReader& r, const Node& v, SystemConfig& o) { return r.cell_shape(v, o.cell_shape); }},
            {"temperature", false,
             [](RecipeReader&, const Node& v, SystemConfig& o) { return read_optional(v, o.temperature, read_f64); }},
        }};
        return record(node, "struct SystemConfig", fields, out);
    }

    Status cell_shape(const Node& node, std::optional<std::array<double, 3>>& out) {
        if (is_null(node)) {
            out.reset();
            return {};
        }
        if (node.kind != NodeKind::Sequence) return invalid_type(node, "an array of length 3");
        std::array<double, 3> edges{};
        const std::size_t n = node.items.size();
        // Up to three elements are read before the length is judged, so [1, x] reports x's type
        // rather than the short length.
        for (std::size_t k = 0; k < n && k < 3; ++k) {
            auto ok = read_into(doc_.at(node.items[k]), edges[k], read_f64);
            if (!ok) return ok;
        }
        // The two lengths get different wording. [1, 2] gives "invalid length 2, expected an array
        // of length 3", and four items give "invalid length 4, expected sequence of 3 elements".
        if (n < 3) {
            return fail("invalid length " + std::to_string(n) + ", expected an array of length 3" +
                        yaml::at(node.mark));
        }
        if (n > 3) {
            return fail("invalid length " + std::to_string(n) + ", expected sequence of 3 elements" +
                        yaml::at(node.mark));
        }
        // Assigned only after every check passes, so a failure leaves out as it was.
        out = edges;
        return {};
    }

    Status components(const Node& node, std::vector<ComponentConfig>& out) {
        // Cleared first, so the result holds only this node's items; on failure, the items before
        // the bad one stay. An empty "components:" gives an empty list, but "components: null"
        // fails with "invalid type: unit value, expected a sequence".
        out.clear();
        if (is_left_empty(node)) return {};
        if (node.kind != NodeKind::Sequence) return invalid_type(node, "a sequence");
        for (std::size_t item : node.items) {
            // Each item starts from a fresh ComponentConfig, so absent optional keys get their
            // defaults, not the previous item's values.
            ComponentConfig component;
            auto ok = this->component(doc_.at(item), component);
            if (!ok) return ok;
            out.push_back(std::move(component));
        }
        return {};
    }

    Status component(const Node& node, ComponentConfig& out) {
        static constexpr std::array<Field<ComponentConfig>, 5> fields{{
            {"name", true,
             [](RecipeReader&, const Node& v, ComponentConfig& o) { return read_into(v, o.name, read_text); }},
            {"role", true,
             [](RecipeReader&, const Node& v, ComponentConfig& o) -> Status {
                 auto role = read_variant(v, kRoles);
                 if (!role) return std::unexpected(role.error());
                 o.role = *role;
                 return {};
             }},
            {"input", true, [](RecipeReader& r, const Node& v, ComponentConfig& o) { return r.input(v, o.input); }},
            {"count", false,
             [](RecipeReader&, const Node& v, ComponentConfig& o) { return read_optional(v, o.count, read_word); }},
            {"polymer_params", false,
             [](RecipeReader& r, const Node& v, ComponentConfig& o) -> Status {
                 if (is_null(v)) {
                     o.polymer_params.reset();
                     return {};
                 }
                 // Parsed into a fresh PolymerParams and stored only on success, so a failing
                 // record leaves polymer_params as it was.
                 PolymerParams params;
                 auto ok = r.polymer_params(v, params);
                 if (!ok) return ok;
                 o.polymer_params = std::move(params);
                 return {};
             }},
        }};
        return record(node, "struct ComponentConfig", fields, out);
    }

    Status input(const Node& node, InputSource& out) {
        // All three keys are optional, so "input:" left empty reads as an input with none of them
        // set.
        static constexpr std::array<Field<InputSource>, 3> fields{{
            {"smiles", false,
             [](RecipeReader&, const Node& v, InputSource& o) { return read_optional(v, o.smiles, read_text); }},
            {"file", false,
             [](RecipeReader&, const Node& v, InputSource& o) { return read_optional(v, o.file, read_text); }},
            {"format", false,
             [](RecipeReader&, const Node& v, InputSource& o) { return read_optional(v, o.format, read_text); }},
        }};
        return record(node, "struct InputSource", fields, out);
    }

    Status polymer_params(const Node& node, PolymerParams& out) {
        static constexpr std::array<Field<PolymerParams>, 7> fields{{
            {"degree", true,
             [](RecipeReader&, const Node& v, PolymerParams& o) { return read_into(v, o.degree, read_word); }},
            {"n_chains", true,
             [](RecipeReader&, const Node& v, PolymerParams& o) { return read_into(v, o.n_chains, read_word); }},
            {"head_index", false,
             [](RecipeReader&, const Node& v, PolymerParams& o) { return read_optional(v, o.head_index, read_word); }},
            {"tail_index", false,
             [](RecipeReader&, const Node& v, PolymerParams& o) { return read_optional(v, o.tail_index, read_word); }},
            {"head_leaving_index", false,
             [](RecipeReader&, const Node& v, PolymerParams& o) {
                 return read_optional(v, o.head_leaving_index, read_word);
             }},
            {"tail_leaving_index", false,
             [](RecipeReader&, const Node& v, PolymerParams& o) {
                 return read_optional(v, o.tail_leaving_index, read_word);
             }},
            {"tacticity", false,
             [](RecipeReader&, const Node& v, PolymerParams& o) -> Status {
                 if (is_null(v)) {
                     o.tacticity.reset();
                     return {};
                 }
                 auto tacticity = read_variant(v, kTacticities);
                 if (!tacticity) return std::unexpected(tacticity.error());
                 o.tacticity = *tacticity;
                 return {};
             }},
        }};
        return record(node, "struct PolymerParams", fields, out);
    }
};

// Syntax, depth and anchor errors come from load_document; type and field errors come from the
// reader.
Result<Recipe> parse_recipe(std::string_view text) {
    auto doc = yaml::load_document(text);
    if (!doc) return std::unexpected(doc.error());
    return RecipeReader(*doc).recipe(doc->root());
}

}  // namespace

Result<Recipe> Recipe::from_yaml(const std::string& path) {
    auto content = text::read_file(path);
    // Both failures keep the cause and add a line naming the path in debug form. Parse failures
    // also list the keys the recipe needs.
    if (!content) return wrap_error(content.error(), "Failed to read recipe file: " + text::fmt_debug(path));
    auto recipe = parse_recipe(*content);
    if (!recipe) {
        return wrap_error(recipe.error(), "Failed to parse YAML in recipe: " + text::fmt_debug(path) +
                                              "\nPlease check if all required fields (system, components, role, input) "
                                              "are present.");
    }
    return recipe;
}

}  // namespace zorq
