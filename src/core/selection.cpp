#include "core/selection.hpp"

#include <algorithm>
#include <new>
#include <unordered_set>

#include "support/text.hpp"

namespace zorq {

namespace {

char fold_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Same byte length, equal once A-Z are folded onto a-z; nothing else folds.
bool names_match(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return fold_ascii(x) == fold_ascii(y); });
}

std::size_t find_ignore_ascii_case(std::string_view haystack, std::string_view needle) {
    for (std::size_t pos = 0; pos + needle.size() <= haystack.size(); ++pos) {
        if (names_match(haystack.substr(pos, needle.size()), needle)) return pos;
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

// Every integer from `first` to `last`, both included. A range too wide to
// hold in memory is refused rather than ending the process.
Result<Selection> inclusive_range(std::size_t first, std::size_t last) {
    Selection out;
    if (first > last) return out;
    if (last - first >= out.max_size()) return fail("Index range too large");
    try {
        out.reserve(last - first + 1);
    } catch (const std::bad_alloc&) {
        return fail("Index range too large");
    }
    for (std::size_t v = first;; ++v) {
        out.push_back(v);
        if (v == last) break;
    }
    return out;
}

}  // namespace

Result<Selection> SelectionEngine::select(std::string_view query) const {
    const std::string q = text::to_lower(text::trim(query));

    if (q.find(" and ") != std::string::npos) {
        std::vector<Selection> lists;
        for (std::string_view part : split_at(q, " and ")) {
            auto list = select(part);
            if (!list) return list;
            lists.push_back(std::move(*list));
        }
        Selection result = std::move(lists.front());
        for (std::size_t k = 1; k < lists.size(); ++k) {
            const std::unordered_set<std::size_t> keep(lists[k].begin(), lists[k].end());
            std::erase_if(result, [&keep](std::size_t v) { return !keep.contains(v); });
        }
        return result;
    }

    return select_words(q);
}

Result<Selection> SelectionEngine::select_words(std::string_view q) const {
    // A short run of letters names an element, and so does every first word
    // that is no keyword (no keyword is shorter than three bytes); a blank
    // query names the empty element.
    const std::vector<std::string_view> words = text::split_whitespace(q);
    if (words.empty()) return matching_element(q);
    const std::string_view keyword = words[0];
    const bool has_operand = words.size() > 1;

    if (keyword == "not") {
        if (!has_operand) return fail("Missing selection after not");
        auto operand = select(text::trim_start(q.substr(keyword.size())));
        if (!operand) return operand;
        const std::unordered_set<std::size_t> excluded(operand->begin(), operand->end());
        Selection out;
        for (const AtomInfo& atom : atoms_) {
            if (!excluded.contains(atom.index)) out.push_back(atom.index);
        }
        return out;
    }
    if (keyword == "type") {
        if (!has_operand) return fail("Missing type ID");
        auto type_id = text::parse_uint<std::uint32_t>(words[1]);
        if (!type_id) return std::unexpected(type_id.error());
        Selection out;
        for (const AtomInfo& atom : atoms_) {
            if (atom.type_id == *type_id) out.push_back(atom.index);
        }
        return out;
    }
    if (keyword == "index") {
        if (!has_operand) return fail("Missing index range");
        return select_index(q, words);
    }
    if (keyword == "element") {
        if (!has_operand) return fail("Missing element name");
        return matching_element(words[1]);
    }
    if (keyword == "resname" || keyword == "residue") {
        if (!has_operand) return fail("Missing residue name");
        Selection out;
        for (const AtomInfo& atom : atoms_) {
            if (names_match(atom.res_name, words[1])) out.push_back(atom.index);
        }
        return out;
    }
    return matching_element(keyword);
}

// The index forms give the numbers themselves; they are not looked up among
// the records.
Result<Selection> SelectionEngine::select_index(std::string_view q, const std::vector<std::string_view>& words) const {
    if (q.find(" to ") != std::string_view::npos) {
        auto first = text::parse_uint<std::size_t>(words[1]);
        if (!first) return std::unexpected(first.error());
        auto last = text::parse_uint<std::size_t>(words.size() > 3 ? words[3] : std::string_view{});
        if (!last) return std::unexpected(last.error());
        return inclusive_range(*first, *last);
    }

    const std::vector<std::string_view> pieces = split_at(words[1], ":");
    if (pieces.size() == 2) {
        auto begin = text::parse_uint<std::size_t>(pieces[0]);
        if (!begin) return std::unexpected(begin.error());
        auto end = text::parse_uint<std::size_t>(pieces[1]);
        if (!end) return std::unexpected(end.error());
        if (*begin >= *end) return Selection{};
        return inclusive_range(*begin, *end - 1);
    }

    Selection out;
    for (std::size_t k = 1; k < words.size(); ++k) {
        if (auto v = text::parse_uint<std::size_t>(words[k])) out.push_back(*v);
    }
    return out;
}

Selection SelectionEngine::matching_element(std::string_view name) const {
    Selection out;
    for (const AtomInfo& atom : atoms_) {
        if (names_match(atom.element, name)) out.push_back(atom.index);
    }
    return out;
}

Result<std::pair<Selection, Selection>> SelectionEngine::select_pair(std::string_view query) const {
    for (std::string_view sep : {std::string_view(" with "), std::string_view(" - "), std::string_view("-")}) {
        const std::size_t pos = find_ignore_ascii_case(query, sep);
        if (pos == std::string_view::npos) continue;
        auto group_a = select(query.substr(0, pos));
        if (!group_a) return std::unexpected(group_a.error());
        auto group_b = select(query.substr(pos + sep.size()));
        if (!group_b) return std::unexpected(group_b.error());
        return std::pair{std::move(*group_a), std::move(*group_b)};
    }
    auto group_a = select(query);
    if (!group_a) return std::unexpected(group_a.error());
    Selection group_b = *group_a;
    return std::pair{std::move(*group_a), std::move(group_b)};
}

}  // namespace zorq
