// GROMACS .gro trajectories: fixed-column text in nm, one frame after
// another. The atom table comes from the first frame; frames are handed out
// one at a time, in Å.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/trajectory.hpp"
#include "support/error.hpp"
#include "support/line_reader.hpp"
#include "support/vec.hpp"

namespace zorq::parsers {

struct GromacsFrame {
    std::vector<Vec3> positions;  // one per coordinate line read, Å
    Mat3 cell;                    // the cell vectors as columns, Å
};

class GromacsTrajectory {
public:
    // Reads the atom table from the first frame, then starts the frames
    // again from the top of the file.
    static Result<GromacsTrajectory> open(const std::string& path);

    // The next frame, or nothing once no further complete frame can be read.
    std::optional<GromacsFrame> next();

    std::vector<AtomInfo> atoms;

private:
    GromacsTrajectory(std::vector<AtomInfo> table, text::LineReader r)
        : atoms(std::move(table)), reader(std::move(r)) {}

    text::LineReader reader;
};

// The element symbol an atom name starts with ("CA" -> "Ca", "OW" -> "O",
// "HW1" -> "H"); two-letter symbols win, "X" when none fits.
std::string guess_element(std::string_view atom_name);

}  // namespace zorq::parsers
