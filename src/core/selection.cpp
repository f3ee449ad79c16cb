#include "core/selection.hpp"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <span>
#include <unordered_set>

#include "support/bounds.hpp"
#include "support/letter_case.hpp"
#include "support/number_text.hpp"
#include "support/utf8.hpp"

namespace zorq {

namespace {

using Records = std::vector<AtomInfo>;
using Words = std::span<const std::string_view>;

// Index numbers have one width on every host, so a query selects the same
// rows on 32-bit and 64-bit machines.
using Number = std::uint64_t;

// An inclusive, non-empty range of index numbers, kept as its bounds: a
// range may be far wider than the trajectory, and only the numbers it shares
// with a list, or the rows it finally hands out, are ever written out.
struct Range {
    Number first, last;
    bool contains(Number v) const { return first <= v && v <= last; }
};

// What a query, or one part of it, selects: a list of numbers in query
// order, or a range not yet written out.
struct Group {
    std::vector<Number> list;
    std::optional<Range> range;
};

Group list_group(std::vector<Number> list) { return {std::move(list), std::nullopt}; }

Group range_group(Number first, Number last) {
    if (first > last) return {};
    return {{}, Range{first, last}};
}

// Membership in a group, for intersections and complements.
class Members {
public:
    explicit Members(const Group& group) : range_(group.range) {
        if (!range_) set_.insert(group.list.begin(), group.list.end());
    }
    bool contains(Number v) const { return range_ ? range_->contains(v) : set_.contains(v); }

private:
    std::optional<Range> range_;
    std::unordered_set<Number> set_;
};

// `result` keeps, in its order, the numbers that `other` holds too.
void intersect(Group& result, const Group& other) {
    if (result.range && other.range) {
        result = range_group(std::max(result.range->first, other.range->first),
                             std::min(result.range->last, other.range->last));
        return;
    }
    if (result.range) {
        // A range lists each of its numbers once, in increasing order.
        std::vector<Number> common;
        for (Number v : other.list)
            if (result.range->contains(v)) common.push_back(v);
        std::sort(common.begin(), common.end());
        common.erase(std::unique(common.begin(), common.end()), common.end());
        result = list_group(std::move(common));
        return;
    }
    const Members keep(other);
    std::erase_if(result.list, [&keep](Number v) { return !keep.contains(v); });
}

std::size_t find_ignore_ascii_case(std::string_view haystack, std::string_view needle) {
    for (std::size_t pos = 0; pos + needle.size() <= haystack.size(); ++pos) {
        if (text::equals_ignore_ascii_case(haystack.substr(pos, needle.size()), needle)) return pos;
    }
    return std::string_view::npos;
}

std::vector<std::string_view> split_at(std::string_view s, std::string_view sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0, pos;
    while ((pos = s.find(sep, start)) != std::string_view::npos) {
        parts.push_back(s.substr(start, pos - start));
        start = pos + sep.size();
    }
    parts.push_back(s.substr(start));
    return parts;
}

template <class Keep>
Group indices_where(const Records& atoms, Keep keep) {
    std::vector<Number> out;
    for (const AtomInfo& atom : atoms)
        if (keep(atom)) out.push_back(atom.index);
    return list_group(std::move(out));
}

Group matching_element(const Records& atoms, std::string_view name) {
    return indices_where(atoms,
                         [name](const AtomInfo& atom) { return text::equals_ignore_ascii_case(atom.element, name); });
}

// The index forms give the numbers themselves; they are not looked up among
// the records.
Result<Group> select_index(std::string_view q, Words words) {
    if (q.find(" to ") != std::string_view::npos) {
        auto first = text::parse_uint<Number>(words[1]);
        if (!first) return std::unexpected(first.error());
        auto last = text::parse_uint<Number>(words.size() > 3 ? words[3] : std::string_view{});
        if (!last) return std::unexpected(last.error());
        return range_group(*first, *last);
    }

    const std::vector<std::string_view> pieces = split_at(words[1], ":");
    if (pieces.size() == 2) {
        auto begin = text::parse_uint<Number>(pieces[0]);
        if (!begin) return std::unexpected(begin.error());
        auto end = text::parse_uint<Number>(pieces[1]);
        if (!end) return std::unexpected(end.error());
        if (*begin >= *end) return Group{};
        return range_group(*begin, *end - 1);
    }

    std::vector<Number> out;
    for (std::size_t k = 1; k < words.size(); ++k) {
        if (auto v = text::parse_uint<Number>(words[k])) out.push_back(*v);
    }
    return list_group(std::move(out));
}

// One filter; `words` are the words of `q`. A short run of letters names an
// element, and so does every first word that is no keyword (no keyword is
// shorter than three bytes); a blank query names the empty element.
Result<Group> select_filter(const Records& atoms, std::string_view q, Words words) {
    if (words.empty()) return matching_element(atoms, q);
    const std::string_view keyword = words[0];
    const bool has_operand = words.size() > 1;

    if (keyword == "type") {
        if (!has_operand) return fail("Missing type ID");
        auto type_id = text::parse_uint<std::uint32_t>(words[1]);
        if (!type_id) return std::unexpected(type_id.error());
        return indices_where(atoms, [id = *type_id](const AtomInfo& atom) { return atom.type_id == id; });
    }
    if (keyword == "index") {
        if (!has_operand) return fail("Missing index range");
        return select_index(q, words);
    }
    if (keyword == "element") {
        if (!has_operand) return fail("Missing element name");
        return matching_element(atoms, words[1]);
    }
    if (keyword == "resname" || keyword == "residue") {
        if (!has_operand) return fail("Missing residue name");
        const std::string_view name = words[1];
        return indices_where(
            atoms, [name](const AtomInfo& atom) { return text::equals_ignore_ascii_case(atom.res_name, name); });
    }
    return matching_element(atoms, keyword);
}

// A filter under any number of leading "not"s, without recursion. The first
// complement lists record indices only, so complementing it again keeps the
// records whose index the filter holds, and a third time undoes the second:
// a chain of nots comes down to one pass over the records.
Result<Group> select_part(const Records& atoms, std::string_view q) {
    const std::vector<std::string_view> words = text::split_whitespace(q);
    std::size_t nots = 0;
    while (nots < words.size() && words[nots] == "not") ++nots;
    if (nots == 0) return select_filter(atoms, q, words);
    if (nots == words.size()) return fail("Missing selection after not");

    const std::string_view filter = q.substr(static_cast<std::size_t>(words[nots].data() - q.data()));
    auto operand = select_filter(atoms, filter, Words(words).subspan(nots));
    if (!operand) return operand;
    const Members members(*operand);
    const bool held = nots % 2 == 0;
    return indices_where(atoms, [&](const AtomInfo& atom) { return members.contains(atom.index) == held; });
}

// " and " binds more loosely than every keyword: each part is one filter,
// evaluated left to right, and the first error ends the evaluation.
Result<Group> evaluate(const Records& atoms, std::string_view query) {
    const std::string q = text::to_lower(text::trim(query));
    if (q.find(" and ") == std::string::npos) return select_part(atoms, q);

    const std::vector<std::string_view> parts = split_at(q, " and ");
    auto result = select_part(atoms, text::trim(parts.front()));
    for (std::size_t k = 1; result && k < parts.size(); ++k) {
        auto next = select_part(atoms, text::trim(parts[k]));
        if (!next) return next;
        intersect(*result, *next);
    }
    return result;
}

// The first number at or beyond `n_rows` that `group` hands out, if any.
std::optional<Number> first_beyond(const Group& group, std::size_t n_rows) {
    if (group.range) {
        if (group.range->last < n_rows) return std::nullopt;
        return std::max<Number>(group.range->first, n_rows);
    }
    for (Number v : group.list)
        if (v >= n_rows) return v;
    return std::nullopt;
}

// Whether `group` can be handed out as rows: a range only when it stays
// within the records, a list whenever each number fits a row index.
bool writable(const Group& group, std::size_t n_rows) {
    if (group.range) return group.range->last < n_rows;
    return std::all_of(group.list.begin(), group.list.end(), [](Number v) { return std::in_range<std::size_t>(v); });
}

// The callers refuse the first index at or beyond the atom count, group A's
// before group B's; a group that cannot be written out is refused here with
// the message they would give.
Status check_writable(std::initializer_list<const Group*> groups, std::size_t n_rows) {
    if (std::all_of(groups.begin(), groups.end(), [n_rows](const Group* g) { return writable(*g, n_rows); })) return {};
    // What cannot be written out lies beyond the records.
    std::optional<Number> index;
    for (const Group* group : groups)
        if (!index) index = first_beyond(*group, n_rows);
    return std::unexpected(index_out_of_bounds(index.value(), n_rows));
}

Selection rows_of(const Group& group) {
    Selection out;
    if (group.range) {
        out.reserve(static_cast<std::size_t>(group.range->last - group.range->first + 1));
        for (Number v = group.range->first; v <= group.range->last; ++v) out.push_back(static_cast<std::size_t>(v));
        return out;
    }
    out.reserve(group.list.size());
    for (Number v : group.list) out.push_back(static_cast<std::size_t>(v));
    return out;
}

}  // namespace

Result<Selection> SelectionEngine::select(std::string_view query) const {
    auto group = evaluate(atoms_, query);
    if (!group) return std::unexpected(std::move(group.error()));
    if (auto ok = check_writable({&*group}, atoms_.size()); !ok) return std::unexpected(std::move(ok.error()));
    return rows_of(*group);
}

Result<std::pair<Selection, Selection>> SelectionEngine::select_pair(std::string_view query) const {
    for (std::string_view sep : {std::string_view(" with "), std::string_view(" - "), std::string_view("-")}) {
        const std::size_t pos = find_ignore_ascii_case(query, sep);
        if (pos == std::string_view::npos) continue;
        auto group_a = evaluate(atoms_, query.substr(0, pos));
        if (!group_a) return std::unexpected(std::move(group_a.error()));
        auto group_b = evaluate(atoms_, query.substr(pos + sep.size()));
        if (!group_b) return std::unexpected(std::move(group_b.error()));
        if (auto ok = check_writable({&*group_a, &*group_b}, atoms_.size()); !ok)
            return std::unexpected(std::move(ok.error()));
        return std::pair{rows_of(*group_a), rows_of(*group_b)};
    }
    auto group_a = select(query);
    if (!group_a) return std::unexpected(std::move(group_a.error()));
    Selection group_b = *group_a;
    return std::pair{std::move(*group_a), std::move(group_b)};
}

}  // namespace zorq
