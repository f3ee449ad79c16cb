#include "parsers/lammps.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <type_traits>

#include "parsers/frames.hpp"
#include "support/format.hpp"
#include "support/line_reader.hpp"
#include "support/number_text.hpp"
#include "support/utf8.hpp"

namespace zorq::parsers {

namespace {

// An announced atom count sizes the lists only up to this; a count larger
// than the file can hold then fails on its missing lines instead of on an
// allocation.
constexpr std::size_t kMaxReserve = std::size_t{1} << 20;

// The next line; past the end of the file it reads as empty text.
Status next_line(text::LineReader& reader, std::string& line) {
    auto more = reader.read_line(line);
    if (!more) return std::unexpected(more.error());
    return {};
}

// A token of a box line as a number; one that does not read fails with the
// number reader's message and the line.
Result<double> box_value(std::string_view token, std::string_view line) {
    auto v = text::parse_f64(token);
    if (!v) return fail(text::format("{} in box bounds line '{}'", v.error().message(), text::trim(line)));
    return *v;
}

// low, high and tilt of one box-bound line; without a third value the tilt
// is 0.0.
Result<std::array<double, 3>> bound_line(std::string_view line) {
    const auto tokens = text::split_whitespace(line);
    if (tokens.size() < 2) return fail("Invalid box bounds");
    std::array<double, 3> values{0.0, 0.0, 0.0};
    for (std::size_t k = 0; k < std::min<std::size_t>(3, tokens.size()); ++k) {
        auto v = box_value(tokens[k], line);
        if (!v) return std::unexpected(v.error());
        values[k] = *v;
    }
    return values;
}

// One line of a general triclinic box: a cell vector and one component of
// the origin.
Result<std::array<double, 4>> vector_line(std::string_view line) {
    const auto tokens = text::split_whitespace(line);
    if (tokens.size() < 4) return fail("Invalid box bounds");
    std::array<double, 4> values{};
    for (std::size_t k = 0; k < 4; ++k) {
        auto v = box_value(tokens[k], line);
        if (!v) return std::unexpected(v.error());
        values[k] = *v;
    }
    return values;
}

enum class BoxForm { bounds, general };

// A boundary flag of one axis: two of p, f, s and m (LAMMPS writes "pp",
// "fs", "mm", ...).
bool is_boundary_flag(std::string_view token) {
    return token.size() == 2 &&
           std::all_of(token.begin(), token.end(), [](char c) { return c == 'p' || c == 'f' || c == 's' || c == 'm'; });
}

// The box form that a header line names. Bounds, whether or not "xy xz yz"
// tilts follow them, are read alike; any other header than a box header
// is taken for plain bounds as well.
Result<BoxForm> box_form(std::string_view header) {
    const auto tokens = text::split_whitespace(header);
    if (tokens.size() < 3 || tokens[0] != "ITEM:" || tokens[1] != "BOX" || tokens[2] != "BOUNDS")
        return BoxForm::bounds;
    const std::span<const std::string_view> rest(tokens.begin() + 3, tokens.end());
    BoxForm form = BoxForm::bounds;
    std::size_t words = 0;
    if (rest.size() >= 3 && rest[0] == "xy" && rest[1] == "xz" && rest[2] == "yz") {
        words = 3;
    } else if (rest.size() >= 2 && rest[0] == "abc" && rest[1] == "origin") {
        form = BoxForm::general;
        words = 2;
    }
    const auto flags = rest.subspan(words);
    if (flags.size() <= 3 && std::all_of(flags.begin(), flags.end(), is_boundary_flag)) return form;
    std::string named;
    for (std::string_view token : rest) named += (named.empty() ? "" : " ") + std::string(token);
    return fail(text::format(
        "Unknown box form {} in '{}': the reader knows bounds, \"xy xz yz\" tilted bounds and \"abc origin\" "
        "cell vectors, each with up to three boundary flags",
        text::fmt_debug(named), text::trim(header)));
}

struct Columns {
    std::size_t type;
    std::size_t coord[3];
    std::optional<std::size_t> element;
    std::optional<std::size_t> id;
    bool scaled;
    std::size_t needed;  // tokens an atom line must have
};

std::optional<std::size_t> find_column(const std::vector<std::string_view>& names,
                                       std::initializer_list<std::string_view> wanted) {
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (std::find(wanted.begin(), wanted.end(), names[k]) != wanted.end()) return k;
    }
    return std::nullopt;
}

bool is_scaled_name(std::string_view name) { return name.size() >= 2 && name[1] == 's'; }

Result<Columns> find_columns(const std::vector<std::string_view>& names) {
    Columns cols{};
    auto type = find_column(names, {"type"});
    if (!type) return fail("No type col");
    cols.type = *type;
    static constexpr std::string_view kAxis[3][4] = {
        {"x", "xs", "xu", "xsu"}, {"y", "ys", "yu", "ysu"}, {"z", "zs", "zu", "zsu"}};
    static constexpr const char* kMissing[3] = {"No x col", "No y col", "No z col"};
    int scaled_axes = 0;
    for (int a = 0; a < 3; ++a) {
        auto col = find_column(names, {kAxis[a][0], kAxis[a][1], kAxis[a][2], kAxis[a][3]});
        if (!col) return fail(kMissing[a]);
        cols.coord[a] = *col;
        if (is_scaled_name(names[*col])) ++scaled_axes;
    }
    // Scaled values mixed with Cartesian ones have no single conversion.
    if (scaled_axes != 0 && scaled_axes != 3) return fail("Mixed scaled and unscaled coordinate columns");
    cols.scaled = scaled_axes == 3;
    cols.element = find_column(names, {"element"});
    cols.id = find_column(names, {"id"});
    cols.needed = 1 + std::max({cols.type, cols.coord[0], cols.coord[1], cols.coord[2], cols.element.value_or(0),
                                cols.id.value_or(0)});
    return cols;
}

Status read_atom_line(std::string_view line, const Columns& cols, LammpsFrame& frame) {
    const auto tokens = text::split_whitespace(line);
    if (tokens.size() < cols.needed) return fail("Incomplete atom line");
    auto type = text::parse_uint<std::uint32_t>(tokens[cols.type]);
    if (!type) return std::unexpected(type.error());
    Vec3 p;
    for (int a = 0; a < 3; ++a) {
        auto v = text::parse_f64(tokens[cols.coord[a]]);
        if (!v) return fail("error while parsing a float");
        p[a] = *v;
    }
    if (frame.ids) {
        auto id = text::parse_uint<std::uint64_t>(tokens[*cols.id]);
        if (!id) return std::unexpected(id.error());
        frame.ids->push_back(*id);
    }
    frame.types.push_back(*type);
    if (frame.elements) frame.elements->emplace_back(tokens[*cols.element]);
    frame.positions.push_back(p);
    return {};
}

// A triclinic dump's bound lines hold the extent of the tilted cell, not
// the box: xlo_bound = xlo + min(0, xy, xz, xy + xz), xhi_bound = xhi +
// max(0, xy, xz, xy + xz), ylo_bound = ylo + min(0, yz), yhi_bound = yhi +
// max(0, yz); the z bounds are the box's own. Zero tilts change nothing.
void take_off_tilt_widening(LammpsFrame& f) {
    f.xlo -= std::min({0.0, f.xy, f.xz, f.xy + f.xz});
    f.xhi -= std::max({0.0, f.xy, f.xz, f.xy + f.xz});
    f.ylo -= std::min(0.0, f.yz);
    f.yhi -= std::max(0.0, f.yz);
}

// The atoms put in ascending order of their ids, which must differ.
Status sort_by_id(LammpsFrame& frame, std::size_t index) {
    const std::vector<std::uint64_t>& ids = *frame.ids;
    if (!std::is_sorted(ids.begin(), ids.end())) {
        std::vector<std::size_t> order(ids.size());
        for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
        std::sort(order.begin(), order.end(), [&ids](std::size_t a, std::size_t b) { return ids[a] < ids[b]; });
        auto permute = [&order](auto& list) {
            std::remove_reference_t<decltype(list)> sorted;
            sorted.reserve(list.size());
            for (std::size_t k : order) sorted.push_back(std::move(list[k]));
            list = std::move(sorted);
        };
        permute(frame.types);
        permute(frame.positions);
        if (frame.elements) permute(*frame.elements);
        permute(*frame.ids);
    }
    const auto twice = std::adjacent_find(frame.ids->begin(), frame.ids->end());
    if (twice != frame.ids->end())
        return fail(text::format("Frame {} (timestep {}) lists atom id {} twice", index, frame.timestep, *twice));
    return {};
}

// Fractional box coordinates to Cartesian.
Vec3 unscale(const LammpsFrame& f, const Vec3& s) {
    if (f.general) return f.general->origin + f.general->rows.transposed() * s;
    return {f.xlo + (f.xhi - f.xlo) * s.x + f.xy * s.y + f.xz * s.z, f.ylo + (f.yhi - f.ylo) * s.y + f.yz * s.z,
            f.zlo + (f.zhi - f.zlo) * s.z};
}

// The eight lines after "ITEM: TIMESTEP", then the atom lines.
Result<LammpsFrame> read_frame(text::LineReader& reader, std::size_t index) {
    LammpsFrame frame;
    std::string line;

    if (auto st = next_line(reader, line); !st) return std::unexpected(st.error());
    auto timestep = text::parse_uint<std::uint64_t>(text::trim(line));
    if (!timestep) return std::unexpected(timestep.error());
    frame.timestep = *timestep;

    if (auto st = next_line(reader, line); !st) return std::unexpected(st.error());
    if (auto st = next_line(reader, line); !st) return std::unexpected(st.error());
    auto n_atoms = text::parse_uint<std::size_t>(text::trim(line));
    if (!n_atoms) return std::unexpected(n_atoms.error());
    frame.n_atoms = *n_atoms;

    if (auto st = next_line(reader, line); !st) return std::unexpected(st.error());
    auto form = box_form(line);
    if (!form) return std::unexpected(form.error());
    if (*form == BoxForm::general) {
        GeneralBox box;
        for (int k = 0; k < 3; ++k) {
            if (auto st = next_line(reader, line); !st) return std::unexpected(st.error());
            auto parsed = vector_line(line);
            if (!parsed) return std::unexpected(parsed.error());
            for (int c = 0; c < 3; ++c) box.rows(k, c) = (*parsed)[static_cast<std::size_t>(c)];
            box.origin[k] = (*parsed)[3];
        }
        frame.general = box;
    } else {
        std::array<double, 3> bounds[3];
        for (auto& b : bounds) {
            if (auto st = next_line(reader, line); !st) return std::unexpected(st.error());
            auto parsed = bound_line(line);
            if (!parsed) return std::unexpected(parsed.error());
            b = *parsed;
        }
        frame.xlo = bounds[0][0], frame.xhi = bounds[0][1], frame.xy = bounds[0][2];
        frame.ylo = bounds[1][0], frame.yhi = bounds[1][1], frame.xz = bounds[1][2];
        frame.zlo = bounds[2][0], frame.zhi = bounds[2][1], frame.yz = bounds[2][2];
        take_off_tilt_widening(frame);
    }

    if (auto st = next_line(reader, line); !st) return std::unexpected(st.error());
    auto header = text::split_whitespace(line);
    const std::vector<std::string_view> names(header.begin() + std::min<std::size_t>(2, header.size()), header.end());
    auto cols = find_columns(names);
    if (!cols) return std::unexpected(cols.error());

    const std::size_t reserve = std::min(frame.n_atoms, kMaxReserve);
    frame.types.reserve(reserve);
    frame.positions.reserve(reserve);
    if (cols->element) {
        frame.elements.emplace();
        frame.elements->reserve(reserve);
    }
    if (cols->id) {
        frame.ids.emplace();
        frame.ids->reserve(reserve);
    }
    for (std::size_t k = 0; k < frame.n_atoms; ++k) {
        if (auto st = next_line(reader, line); !st) return std::unexpected(st.error());
        if (auto st = read_atom_line(line, *cols, frame); !st) return std::unexpected(st.error());
    }
    if (cols->scaled) {
        for (Vec3& p : frame.positions) p = unscale(frame, p);
    }
    if (frame.ids) {
        if (auto st = sort_by_id(frame, index); !st) return std::unexpected(st.error());
    }
    return frame;
}

// Frame f's positions of the atoms with the given ids (ascending, as the
// frame's own), in their order.
Status copy_positions_by_id(const LammpsFrame& frame, std::size_t f, std::span<const std::uint64_t> ids,
                            Array3& positions) {
    // Too few atoms is refused as it is without ids.
    if (frame.positions.size() < ids.size()) return copy_frame_positions(frame.positions, f, positions);
    if (!frame.ids) return fail(text::format("Frame {} (timestep {}) has no id column", f, frame.timestep));
    const std::vector<std::uint64_t>& own = *frame.ids;
    std::size_t row = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        while (row < own.size() && own[row] < ids[i]) ++row;
        if (row == own.size() || own[row] != ids[i])
            return fail(text::format("Frame {} (timestep {}) has no atom with id {}, which the first frame has", f,
                                     frame.timestep, ids[i]));
        for (int c = 0; c < 3; ++c) positions(f, i, static_cast<std::size_t>(c)) = frame.positions[row][c];
    }
    return {};
}

}  // namespace

Result<std::vector<LammpsFrame>> parse_dump_file(const std::string& path) {
    auto reader = text::LineReader::open(path);
    if (!reader) return std::unexpected(reader.error());
    std::vector<LammpsFrame> frames;
    std::string line;
    for (;;) {
        auto more = reader->read_line(line);
        if (!more) return std::unexpected(more.error());
        if (!*more) return frames;
        if (!text::trim(line).starts_with("ITEM: TIMESTEP")) continue;
        auto frame = read_frame(*reader, frames.size());
        if (!frame) return std::unexpected(frame.error());
        frames.push_back(std::move(*frame));
    }
}

Result<std::pair<Array3, Array3>> traj_to_ndarray(std::span<const LammpsFrame> frames) {
    if (frames.empty()) return fail("No frames found in LAMMPS dump");
    const std::size_t n = frames.front().n_atoms;
    Array3 positions(frames.size(), n, 3);
    Array3 cells(frames.size(), 3, 3);
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const LammpsFrame& frame = frames[f];
        const bool by_id = frames.front().ids && frame.ids != frames.front().ids;
        auto ok = by_id ? copy_positions_by_id(frame, f, *frames.front().ids, positions)
                        : copy_frame_positions(frame.positions, f, positions);
        if (!ok) return std::unexpected(ok.error());
        if (frame.general) {
            for (std::size_t k = 0; k < 3; ++k)
                for (std::size_t c = 0; c < 3; ++c)
                    cells(f, k, c) = frame.general->rows(static_cast<int>(k), static_cast<int>(c));
            continue;
        }
        cells(f, 0, 0) = frame.xhi - frame.xlo;
        cells(f, 1, 0) = frame.xy;
        cells(f, 1, 1) = frame.yhi - frame.ylo;
        cells(f, 2, 0) = frame.xz;
        cells(f, 2, 1) = frame.yz;
        cells(f, 2, 2) = frame.zhi - frame.zlo;
    }
    return std::pair{std::move(positions), std::move(cells)};
}

std::vector<AtomInfo> frame_to_atom_info(const LammpsFrame& frame) {
    std::vector<AtomInfo> atoms;
    atoms.reserve(frame.types.size());
    for (std::size_t i = 0; i < frame.types.size(); ++i) {
        const bool named = frame.elements && i < frame.elements->size();
        atoms.push_back(
            AtomInfo{named ? (*frame.elements)[i] : std::to_string(frame.types[i]), "UNK", i, frame.types[i]});
    }
    return atoms;
}

}  // namespace zorq::parsers
