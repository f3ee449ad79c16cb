#include "core/selection.hpp"

#include <algorithm>
#include <new>
#include <unordered_set>

#include "support/text.hpp"

namespace zorq {

namespace {

// Code points with the Unicode Alphabetic property between U+0080 and
// U+07FF. A query shorter than three bytes holds no character beyond that
// range, so the property is needed for no other code point.
constexpr char32_t kAlphabeticRanges[][2] = {
    {0x00AA, 0x00AA}, {0x00B5, 0x00B5}, {0x00BA, 0x00BA}, {0x00C0, 0x00D6}, {0x00D8, 0x00F6},
    {0x00F8, 0x02C1}, {0x02C6, 0x02D1}, {0x02E0, 0x02E4}, {0x02EC, 0x02EC}, {0x02EE, 0x02EE},
    {0x0345, 0x0345}, {0x0370, 0x0374}, {0x0376, 0x0377}, {0x037A, 0x037D}, {0x037F, 0x037F},
    {0x0386, 0x0386}, {0x0388, 0x038A}, {0x038C, 0x038C}, {0x038E, 0x03A1}, {0x03A3, 0x03F5},
    {0x03F7, 0x0481}, {0x048A, 0x052F}, {0x0531, 0x0556}, {0x0559, 0x0559}, {0x0560, 0x0588},
    {0x05B0, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2}, {0x05C4, 0x05C5}, {0x05C7, 0x05C7},
    {0x05D0, 0x05EA}, {0x05EF, 0x05F2}, {0x0610, 0x061A}, {0x0620, 0x0657}, {0x0659, 0x065F},
    {0x066E, 0x06D3}, {0x06D5, 0x06DC}, {0x06E1, 0x06E8}, {0x06ED, 0x06EF}, {0x06FA, 0x06FC},
    {0x06FF, 0x06FF}, {0x0710, 0x073F}, {0x074D, 0x07B1}, {0x07CA, 0x07EA}, {0x07F4, 0x07F5},
    {0x07FA, 0x07FA},
};

bool is_alphabetic_below_0800(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return std::any_of(std::begin(kAlphabeticRanges), std::end(kAlphabeticRanges),
                       [c](const char32_t(&r)[2]) { return c >= r[0] && c <= r[1]; });
}

// A text of fewer than three bytes made only of letters (or nothing at all)
// is read as an element symbol.
bool is_short_element_name(std::string_view q) {
    if (q.size() >= 3) return false;
    const std::u32string chars = text::decode_utf8(q);
    return std::all_of(chars.begin(), chars.end(), is_alphabetic_below_0800);
}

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

    if (is_short_element_name(q)) return matching_element(q);
    return select_words(q);
}

Result<Selection> SelectionEngine::select_words(std::string_view q) const {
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
