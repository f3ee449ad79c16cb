// A YAML text as one document tree, with the scalar typing of the YAML 1.2
// core schema. Used by the recipe reader to map nodes onto records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.hpp"

namespace zorq::yaml {

struct Mark {
    std::size_t line = 0;    // 0-based
    std::size_t column = 0;  // 0-based
};

// " at line L column C", 1-based, as appended to every reader error.
std::string at(const Mark& mark);

enum class NodeKind { Scalar, Sequence, Mapping };

struct Node {
    NodeKind kind = NodeKind::Scalar;
    Mark mark;
    std::string value;  // scalars: the text as written, unescaped
    bool plain = false; // scalars: unquoted, not a block literal
    std::string tag;    // resolved explicit tag, empty when none
    // Sequences: item nodes. Mappings: key, value, key, value, ...
    std::vector<std::size_t> items;
};

// All nodes of one document; node 0 is the root. An alias refers to the
// anchored node by its index, so a node may be reached more than once.
struct Document {
    std::vector<Node> nodes;
    const Node& root() const { return nodes.front(); }
    const Node& at(std::size_t index) const { return nodes[index]; }
};

// Parses text that must hold exactly one YAML document.
Result<Document> load_document(std::string_view text);

// What a scalar means under the core schema (explicit standard tags win).
enum class ScalarType { Null, Bool, Int, Float, Str };

struct Scalar {
    ScalarType type = ScalarType::Str;
    bool boolean = false;
    bool negative = false;         // Int: sign
    std::uint64_t magnitude = 0;   // Int: absolute value
    bool overflow = false;         // Int: magnitude beyond 64 bits
    double number = 0.0;           // Float; Int as a float
};

Scalar resolve(const Node& scalar);

// The serde-style description of a found value: `integer `5``, `string "a"`,
// `map`, `sequence`, `unit value`, ...
std::string describe(const Node& node);

}  // namespace zorq::yaml
