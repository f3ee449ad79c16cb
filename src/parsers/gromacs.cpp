/*
 * Reads GROMACS .gro text in two passes: open reads the first frame's atom lines into the atom
 * table, taking the residue and atom names from fixed columns and guessing the element from the
 * atom name, then reopens the file so next() starts again at the first frame. Each next() call
 * reads a title, a count, that many coordinate lines and a box line, converting nm to Å.
 */
#include "parsers/gromacs.hpp"

#include <algorithm>
#include <array>

#include "support/element_symbols.hpp"
#include "support/format.hpp"
#include "support/letter_case.hpp"
#include "support/number_text.hpp"
#include "support/utf8.hpp"

namespace zorq::parsers {

namespace {

// A frame's lists are sized from its announced count only up to this; a
// larger count grows them as its lines are read.
constexpr std::size_t kMaxReserve = std::size_t{1} << 20;

// A byte of the form 10xxxxxx continues a UTF-8 character, so a cut there would split it;
// positions at or past the end count as boundaries.
bool is_char_boundary(std::string_view s, std::size_t pos) {
    return pos >= s.size() || (static_cast<unsigned char>(s[pos]) & 0xC0) != 0x80;
}

// Bytes [first, last) of a line, 0-based, trimmed; nothing when a cut falls
// inside a character.
std::optional<std::string_view> field(std::string_view line, std::size_t first, std::size_t last) {
    if (!is_char_boundary(line, first) || !is_char_boundary(line, last)) return std::nullopt;
    return text::trim(line.substr(first, last - first));
}

std::optional<double> nm_to_angstrom(std::optional<std::string_view> text_nm) {
    if (!text_nm) return std::nullopt;
    auto v = text::parse_f64(*text_nm);
    if (!v) return std::nullopt;
    // GRO lengths are in nm, and 1 nm is 10 Å, so "0.150" becomes 1.5.
    return *v * 10.0;
}

}  // namespace

std::string guess_element(std::string_view atom_name) {
    const std::string u = text::to_upper(text::trim(atom_name));
    if (u.empty()) return "X";
    if (u.size() >= 2) {
        // Only the first two characters are compared, so "HW1" tries "HW" here and then "H" below;
        // the symbol is returned as the table spells it.
        for (std::string_view symbol : kElementSymbols) {
            if (symbol.size() == 2 && text::equals_ignore_ascii_case(symbol, std::string_view(u).substr(0, 2)))
                return std::string(symbol);
        }
    }
    for (std::string_view symbol : kElementSymbols) {
        if (symbol.size() == 1 && text::equals_ignore_ascii_case(symbol, std::string_view(u).substr(0, 1)))
            return std::string(symbol);
    }
    return "X";
}

Result<GromacsTrajectory> GromacsTrajectory::open(const std::string& path) {
    auto reader = text::LineReader::open(path);
    if (!reader) return std::unexpected(reader.error());
    std::string line;

    auto more = reader->read_line(line);
    if (!more) return std::unexpected(more.error());
    if (!*more) return fail("Empty GRO file");

    if (more = reader->read_line(line); !more) return std::unexpected(more.error());
    auto count = text::parse_uint<std::size_t>(text::trim(line));
    if (!count) return std::unexpected(count.error());

    std::vector<AtomInfo> atoms;
    atoms.reserve(std::min(*count, kMaxReserve));
    for (std::size_t i = 0; i < *count; ++i) {
        if (more = reader->read_line(line); !more) return std::unexpected(more.error());
        // Residue name is bytes 5–10 and atom name bytes 10–15; a line under 20 bytes, or a cut
        // inside a character, is refused with the 0-based atom index.
        auto res_name = line.size() >= 20 ? field(line, 5, 10) : std::nullopt;
        auto atom_name = line.size() >= 20 ? field(line, 10, 15) : std::nullopt;
        if (!res_name || !atom_name) return fail(text::format("Malformed GRO line at atom {}", i));
        atoms.push_back(AtomInfo{guess_element(*atom_name), std::string(*res_name), i, 0});
    }

    // Iteration starts again from the first line, so the first frame is
    // also the first one handed out.
    auto again = text::LineReader::open(path);
    if (!again) return std::unexpected(again.error());
    return GromacsTrajectory(std::move(atoms), std::move(*again));
}

std::optional<GromacsFrame> GromacsTrajectory::next() {
    std::string line;
    auto read = [&] {
        auto more = reader.read_line(line);
        return more && *more;
    };

    // A read error and the end of the file both end iteration the same way.
    if (!read()) return std::nullopt;  // title
    if (!read()) return std::nullopt;
    auto count = text::parse_uint<std::size_t>(text::trim(line));
    if (!count) return std::nullopt;

    GromacsFrame frame;
    frame.positions.reserve(std::min(*count, kMaxReserve));
    for (std::size_t k = 0; k < *count; ++k) {
        if (!read()) return std::nullopt;
        // A coordinate line under 44 bytes is skipped, so the frame can hold fewer positions than
        // its count says.
        if (line.size() < 44) continue;
        auto x = nm_to_angstrom(field(line, 20, 28));
        auto y = nm_to_angstrom(field(line, 28, 36));
        auto z = nm_to_angstrom(field(line, 36, 44));
        if (!x || !y || !z) return std::nullopt;
        frame.positions.push_back({*x, *y, *z});
    }

    if (!read()) return std::nullopt;
    // v1(x) v2(y) v3(z), then v1(y) v1(z) v2(x) v2(z) v3(x) v3(y) when the
    // box is triclinic; shorter lines leave those six at zero.
    const auto tokens = text::split_whitespace(line);
    if (tokens.size() < 3) return std::nullopt;
    // With 3 to 8 tokens only the first three are read, giving a rectangular box; from 9 tokens
    // on, the first nine are read and any after them are ignored.
    const std::size_t given = tokens.size() >= 9 ? 9 : 3;
    double box[9] = {};
    for (std::size_t k = 0; k < given; ++k) {
        auto v = nm_to_angstrom(tokens[k]);
        if (!v) return std::nullopt;
        box[k] = *v;
    }
    // The columns are v1 = (v1x, v1y, v1z) = (box0, box3, box4), v2 = (box5, box1, box6) and v3 =
    // (box7, box8, box2); for example, "3 3 3" gives a diagonal cell of 30 Å.
    frame.cell = Mat3::from_columns({box[0], box[3], box[4]}, {box[5], box[1], box[6]}, {box[7], box[8], box[2]});
    return frame;
}

}  // namespace zorq::parsers
