/*
 * Loads YAML text with libyaml into a flat tree of nodes, and resolves scalars to null, boolean,
 * integer, float or text for the recipe reader. load_document pulls events one at a time through
 * EventParser. It appends each node to a single vector and links collections to their children by
 * index, and aliases reuse the anchored node's index. resolve applies the core schema's plain
 * spellings to untagged plain scalars and obeys the standard tags. describe and at turn nodes and
 * marks into the texts used in error messages.
 */
#include "core/builder/config_yaml.hpp"

#include <yaml.h>

#include <cmath>
#include <unordered_map>

#include "support/format.hpp"
#include "support/number_text.hpp"

namespace zorq::yaml {

namespace {

// Full forms of the !!null, !!bool, !!int and !!float tags, as libyaml reports them after
// expanding the !! handle.
constexpr std::string_view kTagNull = "tag:yaml.org,2002:null";
constexpr std::string_view kTagBool = "tag:yaml.org,2002:bool";
constexpr std::string_view kTagInt = "tag:yaml.org,2002:int";
constexpr std::string_view kTagFloat = "tag:yaml.org,2002:float";

// Recipes nest a few levels deep; libyaml's time grows with the square of the
// nesting depth, so deeper text is refused before it costs minutes.
constexpr std::size_t kMaxDepth = 128;

// libyaml marks are zero-based; at adds one when printing them.
Mark mark_of(const yaml_mark_t& m) { return {m.line, m.column}; }

std::string text_of(const yaml_char_t* s) { return s ? std::string(reinterpret_cast<const char*>(s)) : std::string(); }

// libyaml's problem and context, each with its position when it has one.
std::string syntax_error(const yaml_parser_t& parser) {
    std::string out = parser.problem ? parser.problem : "unknown YAML error";
    const yaml_mark_t& pm = parser.problem_mark;
    if (pm.line != 0 || pm.column != 0) {
        out += at(mark_of(pm));
    } else if (parser.problem_offset != 0) {
        out += " at position " + std::to_string(parser.problem_offset);
    }
    if (parser.context) {
        out += ", ";
        out += parser.context;
        const yaml_mark_t& cm = parser.context_mark;
        // The context's mark is added only when it is known and differs from the problem's, so one
        // position is not printed twice.
        if ((cm.line != 0 || cm.column != 0) && (cm.line != pm.line || cm.column != pm.column)) {
            out += at(mark_of(cm));
        }
    }
    return out;
}

// Owns the parser and the last event. Each call to next frees the previous event, so a returned
// pointer is valid only until the following call. The input text is not copied and must outlive
// the parser.
class EventParser {
public:
    explicit EventParser(std::string_view text) {
        yaml_parser_initialize(&parser_);
        yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }
    ~EventParser() {
        if (has_event_) yaml_event_delete(&event_);
        yaml_parser_delete(&parser_);
    }
    EventParser(const EventParser&) = delete;
    EventParser& operator=(const EventParser&) = delete;

    Result<const yaml_event_t*> next() {
        if (has_event_) yaml_event_delete(&event_);
        has_event_ = yaml_parser_parse(&parser_, &event_) != 0;
        // After a failed parse has_event_ is false, so neither next nor the destructor deletes an
        // event libyaml did not fill.
        if (!has_event_) return fail(syntax_error(parser_));
        return &event_;
    }

private:
    yaml_parser_t parser_{};
    yaml_event_t event_{};
    bool has_event_ = false;
};

bool is_null_text(std::string_view s) { return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL"; }

bool parse_bool_text(std::string_view s, bool& out) {
    // The comma expression stores the value and then returns true.
    if (s == "true" || s == "True" || s == "TRUE") return out = true, true;
    if (s == "false" || s == "False" || s == "FALSE") return out = false, true;
    return false;
}

// Letters a to f count in either case, but only below the base, so '9' in base 8 and 'g' in any
// base give -1.
int digit_value(char c, unsigned base) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    return d >= 0 && static_cast<unsigned>(d) < base ? d : -1;
}

// Decimal, 0x, 0o or 0b integers with an optional sign.
bool parse_int_text(std::string_view s, Scalar& out) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    unsigned base = 10;
    // A prefix needs at least one digit after it: "0x" alone stays base 10 and fails on the 'x'.
    // "-0x1F" is read as base 16, negative, magnitude 31.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'o' || s[1] == 'b')) {
        base = s[1] == 'x' ? 16 : (s[1] == 'o' ? 8 : 2);
        s.remove_prefix(2);
    }
    if (s.empty()) return false;
    std::uint64_t magnitude = 0;
    double number = 0.0;
    bool overflow = false;
    for (char c : s) {
        int d = digit_value(c, base);
        if (d < 0) return false;
        number = number * base + d;
        // magnitude * base + d exceeds UINT64_MAX exactly when magnitude > (UINT64_MAX - d) / base
        // in integer division. Once set, overflow stays set while the double keeps growing.
        if (magnitude > (UINT64_MAX - static_cast<unsigned>(d)) / base) overflow = true;
        magnitude = magnitude * base + static_cast<unsigned>(d);
    }
    out.type = ScalarType::Int;
    out.negative = negative && (magnitude != 0 || overflow);
    out.magnitude = magnitude;
    out.overflow = overflow;
    out.number = negative ? -number : number;
    return true;
}

// [-+]? ( . digits | digits ( . digits? )? ) ( [eE] [-+]? digits )?, .inf, .nan
bool parse_float_text(std::string_view s, Scalar& out) {
    std::string_view body = s;
    bool negative = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (body == ".inf" || body == ".Inf" || body == ".INF") {
        out.type = ScalarType::Float;
        out.number = negative ? -INFINITY : INFINITY;
        return true;
    }
    if (s == ".nan" || s == ".NaN" || s == ".NAN") {
        out.type = ScalarType::Float;
        out.number = NAN;
        return true;
    }
    std::size_t k = 0, int_digits = 0, frac_digits = 0;
    auto is_digit = [&](std::size_t p) { return p < body.size() && body[p] >= '0' && body[p] <= '9'; };
    while (is_digit(k)) ++k, ++int_digits;
    if (k < body.size() && body[k] == '.') {
        ++k;
        while (is_digit(k)) ++k, ++frac_digits;
    }
    // At least one digit is needed on either side of the point: "1." and ".5" pass, while "." and
    // "e5" fail.
    if (int_digits == 0 && frac_digits == 0) return false;
    if (k < body.size() && (body[k] == 'e' || body[k] == 'E')) {
        ++k;
        if (k < body.size() && (body[k] == '+' || body[k] == '-')) ++k;
        if (!is_digit(k)) return false;
        while (is_digit(k)) ++k;
    }
    // The grammar check only decides whether the text is accepted. The value comes from parse_f64
    // on the full text, sign included.
    if (k != body.size()) return false;
    auto value = text::parse_f64(s);
    if (!value) return false;
    out.type = ScalarType::Float;
    out.number = *value;
    return true;
}

// Order matters. "null" is a null and "true" a boolean before any number parse, and "10" becomes
// an integer before it could be a float. Text that fits none becomes a default Scalar, which drops
// fields a failed parse wrote, so "1_000" is text.
Scalar resolve_core(std::string_view s) {
    Scalar out;
    if (is_null_text(s)) {
        out.type = ScalarType::Null;
    } else if (parse_bool_text(s, out.boolean)) {
        out.type = ScalarType::Bool;
    } else if (!parse_int_text(s, out) && !parse_float_text(s, out)) {
        out = Scalar{};
    }
    return out;
}

}  // namespace

std::string at(const Mark& mark) {
    return " at line " + std::to_string(mark.line + 1) + " column " + std::to_string(mark.column + 1);
}

Result<Document> load_document(std::string_view text) {
    EventParser parser(text);
    Document doc;
    // Maps each anchor name to its node's index; a repeated name points at the latest node.
    std::unordered_map<std::string, std::size_t> anchors;
    std::vector<std::size_t> open;  // collections still being filled
    bool have_document = false;

    // With no open collection the node is the root and is attached nowhere. Mapping children
    // arrive as key, value, key, value.
    auto attach = [&](std::size_t index) {
        if (!open.empty()) doc.nodes[open.back()].items.push_back(index);
    };
    auto add_node = [&](NodeKind kind, const yaml_event_t& e, const yaml_char_t* anchor, const yaml_char_t* tag) {
        Node node;
        node.kind = kind;
        node.mark = mark_of(e.start_mark);
        node.tag = text_of(tag);
        doc.nodes.push_back(std::move(node));
        std::size_t index = doc.nodes.size() - 1;
        // A collection's anchor is recorded at its start, so aliases to it resolve even while it
        // is still being filled.
        if (anchor) anchors[text_of(anchor)] = index;
        attach(index);
        return index;
    };

    auto too_deep = [](const yaml_event_t& e) { return fail("recursion limit exceeded" + at(mark_of(e.start_mark))); };

    for (;;) {
        auto next = parser.next();
        if (!next) return std::unexpected(next.error());
        const yaml_event_t& e = **next;
        switch (e.type) {
            case YAML_DOCUMENT_START_EVENT:
                if (have_document) {
                    return fail("deserializing from YAML containing more than one document is not supported");
                }
                have_document = true;
                break;
            case YAML_SCALAR_EVENT: {
                std::size_t index = add_node(NodeKind::Scalar, e, e.data.scalar.anchor, e.data.scalar.tag);
                Node& node = doc.nodes[index];
                node.value.assign(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
                // Quoted and block scalars are not plain, so resolve reads them as text unless
                // they carry a tag.
                node.plain = e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
                break;
            }
            case YAML_SEQUENCE_START_EVENT:
                // The limit counts open collections, so the 129th nested one fails with "recursion
                // limit exceeded".
                if (open.size() == kMaxDepth) return too_deep(e);
                open.push_back(
                    add_node(NodeKind::Sequence, e, e.data.sequence_start.anchor, e.data.sequence_start.tag));
                break;
            case YAML_MAPPING_START_EVENT:
                if (open.size() == kMaxDepth) return too_deep(e);
                open.push_back(add_node(NodeKind::Mapping, e, e.data.mapping_start.anchor, e.data.mapping_start.tag));
                break;
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT: open.pop_back(); break;
            case YAML_ALIAS_EVENT: {
                auto found = anchors.find(text_of(e.data.alias.anchor));
                if (found == anchors.end()) return fail("unknown anchor" + at(mark_of(e.start_mark)));
                // An alias adds the anchored node's index again rather than a copy, so one node
                // can be the child of several collections. An anchor not yet seen fails.
                attach(found->second);
                break;
            }
            case YAML_STREAM_END_EVENT:
                // Empty text reaches stream end without any node and fails as a missing value.
                if (doc.nodes.empty()) return fail("EOF while parsing a value");
                return doc;
            default: break;
        }
    }
}

Scalar resolve(const Node& node) {
    const std::string_view tag = node.tag;
    // Without a tag only plain scalars are resolved; quoted ones stay text.
    if (tag.empty()) return node.plain ? resolve_core(node.value) : Scalar{};
    Scalar out;
    // !!null makes a null whatever the text says. A !!bool whose text doesn't parse keeps the
    // default scalar.
    if (tag == kTagNull) {
        out.type = ScalarType::Null;
    } else if (tag == kTagBool) {
        if (parse_bool_text(node.value, out.boolean)) out.type = ScalarType::Bool;
    } else if (tag == kTagInt) {
        if (!parse_int_text(node.value, out)) out = Scalar{};
    } else if (tag == kTagFloat) {
        // !!float also takes integer text and then reports Float, so "!!float 3" is the float 3.0.
        if (parse_int_text(node.value, out) || parse_float_text(node.value, out)) {
            out.type = ScalarType::Float;
        } else {
            out = Scalar{};
        }
    }
    // "!!str", "!" and tags of no standard type leave the scalar a text.
    return out;
}

std::string describe(const Node& node) {
    if (node.kind == NodeKind::Mapping) return "map";
    if (node.kind == NodeKind::Sequence) return "sequence";
    Scalar s = resolve(node);
    switch (s.type) {
        case ScalarType::Null: return "unit value";
        case ScalarType::Bool: return s.boolean ? "boolean `true`" : "boolean `false`";
        case ScalarType::Int:
            // An overflowing integer is shown as written. Otherwise it is the sign and the decimal
            // magnitude, so 0x1F is described as "integer `31`".
            if (s.overflow) return "integer `" + node.value + "`";
            return std::string("integer `") + (s.negative ? "-" : "") + std::to_string(s.magnitude) + "`";
        case ScalarType::Float: {
            std::string v = text::fmt_float(s.number);
            // When the formatted text of a finite value has no point, ".0" is added, so a whole
            // number still reads as a float.
            if (std::isfinite(s.number) && v.find('.') == std::string::npos) v += ".0";
            return "floating point `" + v + "`";
        }
        case ScalarType::Str: break;
    }
    // Text, including every untagged quoted scalar, is named with its debug-formatted value.
    return "string " + text::fmt_debug(node.value);
}

}  // namespace zorq::yaml
