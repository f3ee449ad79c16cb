/*
 * Reads a trajectory and runs one analysis on it. run_analyze_cli parses the arguments, settles
 * the thread count, and hands the RdfCommand or MsdCommand held in the variant to the matching
 * run_command overload. Each overload loads the trajectory through load_trajectory, which picks
 * the GROMACS or LAMMPS loader by file format, and selects atom groups from the trajectory's atom
 * records. It then checks those indices against the position array, times the kernel, and passes
 * its two result columns to save. Progress goes to standard output line by line, and the first
 * failing step's error is returned as the Status, skipping every later step.
 */
#include "core/cli/analyze.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "core/cli/analyze_args.hpp"
#include "core/cli/args.hpp"
#include "core/cli/threads.hpp"
#include "core/msd.hpp"
#include "core/rdf.hpp"
#include "parsers/formats.hpp"
#include "parsers/frames.hpp"
#include "parsers/gromacs.hpp"
#include "parsers/lammps.hpp"
#include "support/bounds.hpp"
#include "support/console.hpp"
#include "support/format.hpp"
#include "support/replacing_file.hpp"

namespace zorq::cli {

namespace {

// Every progress line of the command goes through here, with its newline added.
void say(const std::string& line) { text::print_stdout(line + "\n", true); }

// Reads every frame of the dump at once, then turns them into one positions array and one cells
// array; atom records come only from the first frame.
Result<TrajData> load_lammps(const std::string& path) {
    auto frames = parsers::parse_dump_file(path);
    if (!frames) return std::unexpected(std::move(frames.error()));
    // Any file not named .gro comes here, a MOL or MOL2 file too: what has no
    // frame is most often a file of another kind.
    if (frames->empty())
        return fail(
            "No frames found in LAMMPS dump (no \"ITEM: TIMESTEP\" line): zorq-analyze reads LAMMPS text dumps and "
            "GROMACS .gro files");
    // The pair holds positions first and cells second, the order in which they are moved into traj
    // below.
    auto arrays = parsers::traj_to_ndarray(*frames);
    if (!arrays) return std::unexpected(std::move(arrays.error()));
    TrajData traj;
    traj.atoms = parsers::frame_to_atom_info(frames->front());
    traj.positions = std::move(arrays->first);
    traj.cells = std::move(arrays->second);
    return traj;
}

// Pulls frames from the reader until it yields none, keeps the atom records the reader gathered,
// and copies each frame's positions and cell into arrays shaped frames×atoms×3 and frames×3×3.
Result<TrajData> load_gro(const std::string& path) {
    auto reader = parsers::GromacsTrajectory::open(path);
    if (!reader) return std::unexpected(std::move(reader.error()));
    std::vector<parsers::GromacsFrame> frames;
    while (auto frame = reader->next()) frames.push_back(std::move(*frame));
    if (frames.empty()) return fail("No frames found in GRO file");

    // Every atom line has its record, but only a line long enough for the
    // coordinates gives a position: a short one would pair every later
    // record with the next atom's position.
    const std::size_t n = reader->atoms.size();
    // Only frame 0 is compared with the atom count here; every frame, this one included, still
    // goes through copy_frame_positions, whose failure also ends the load.
    if (frames.front().positions.size() < n)
        return fail(text::format("Frame 0 has {} atoms with coordinates, fewer than the {} of its atom lines",
                                 frames.front().positions.size(), n));
    // TrajData fields in order are positions, cells and atoms; 10 frames of 500 atoms give a
    // 10×500×3 position array and a 10×3×3 cell array.
    TrajData traj{Array3(frames.size(), n, 3), Array3(frames.size(), 3, 3), reader->atoms};
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const auto& frame = frames[f];
        if (auto ok = parsers::copy_frame_positions(frame.positions, f, traj.positions); !ok)
            return std::unexpected(ok.error());
        // Row r of the stored cell is column r of the frame's cell, so the stored matrix is the
        // transpose of frame.cell.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) traj.cells(f, r, c) = frame.cell.column(r)[c];
    }
    return traj;
}

// Each row goes out as soon as it is formatted, into a file that replaces
// an existing table only once it is whole.
Status write_table(const std::string& path, const char* header, const std::vector<double>& first,
                   const std::vector<double>& second) {
    auto file = ReplacingFile::create(path);
    if (!file) return std::unexpected(std::move(file.error()));
    // The loop stops at the first failed write, and a failed status returns before commit, so a
    // partly written table never reaches commit.
    Status status = file->write(std::string(header) + "\n");
    // Rows pair values by index and stop at the shorter column, so 200 r values and 199 g values
    // give 199 rows, each value with four decimals.
    const std::size_t rows = std::min(first.size(), second.size());
    for (std::size_t k = 0; status && k < rows; ++k)
        status = file->write(text::fmt_fixed(first[k], 4) + " " + text::fmt_fixed(second[k], 4) + "\n");
    if (!status) return status;
    return file->commit();
}

// Runs the kernel once, measures it on a steady clock, and returns its result unchanged; the
// timing line prints only after the kernel returns.
template <class Kernel>
auto timed(Kernel&& kernel) {
    const auto start = std::chrono::steady_clock::now();
    auto result = kernel();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    say("Finished in " + text::fmt_duration(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed), 2));
    return result;
}

// With no -o nothing is written and the result is success; a write failure is rewrapped so that
// its message names the output path.
Status save(const std::optional<std::string>& output, const char* header, const std::vector<double>& first,
            const std::vector<double>& second) {
    if (!output) return {};
    if (auto written = write_table(*output, header, first, second); !written)
        return std::unexpected(output_write_error(*output, written.error()));
    say("Saved to " + *output);
    return {};
}

// The path is announced before loading, so the line appears even when loading then fails.
Result<TrajData> read_trajectory(const std::string& input) {
    say(text::format("Reading trajectory: {}...", input));
    return load_trajectory(input);
}

// The bin count is checked before the trajectory is read, so a bad --bins fails without touching
// the file.
Status run_command(const RdfCommand& cmd, std::size_t threads) {
    if (auto ok = check_rdf_bins(cmd.bins, "--bins"); !ok) return ok;
    auto traj = read_trajectory(cmd.input);
    if (!traj) return std::unexpected(std::move(traj.error()));

    const SelectionEngine engine(traj->atoms);
    auto groups = engine.select_pair(cmd.query);
    if (!groups) return std::unexpected(std::move(groups.error()));
    const auto& [group_a, group_b] = *groups;
    say(text::format("Selected Group A: {} atoms, Group B: {} atoms", group_a.size(), group_b.size()));
    // Both groups are checked against d1, the atom count of the positions array, and the cells
    // must pass the RDF check, all before compute_rdf_core sees them.
    if (auto ok = check_atom_indices(group_a, traj->positions.d1); !ok) return ok;
    if (auto ok = check_atom_indices(group_b, traj->positions.d1); !ok) return ok;
    if (auto ok = check_rdf_cells(traj->cells); !ok) return ok;

    // threads is only reported here and is not passed to the kernel; resolve_thread_count has
    // already given the count to init_global_pool.
    say(text::format("Computing RDF (Frames: {}, Threads: {})...", traj->positions.d0, threads));
    const RdfResult rdf =
        timed([&] { return compute_rdf_core(traj->positions, traj->cells, group_a, group_b, cmd.rmax, cmd.bins); });
    return save(cmd.output, "# r(A) g(r)", rdf.r, rdf.g_r);
}

// The same flow as the RDF command, but with a single group and no cell check; max_lag and dt go
// straight to compute_msd_core.
Status run_command(const MsdCommand& cmd, std::size_t threads) {
    auto traj = read_trajectory(cmd.input);
    if (!traj) return std::unexpected(std::move(traj.error()));

    const SelectionEngine engine(traj->atoms);
    auto group = engine.select(cmd.query);
    if (!group) return std::unexpected(std::move(group.error()));
    say(text::format("Selected: {} atoms", group->size()));
    if (auto ok = check_atom_indices(*group, traj->positions.d1); !ok) return ok;

    say(text::format("Computing MSD (Frames: {}, Threads: {})...", traj->positions.d0, threads));
    const MsdResult msd =
        timed([&] { return compute_msd_core(traj->positions, traj->cells, *group, cmd.max_lag, cmd.dt); });
    return save(cmd.output, "# time(fs) msd(A^2)", msd.time, msd.msd);
}

}  // namespace

// Anything reader_format does not report as gro goes to the LAMMPS reader, including a file with
// another extension or none.
Result<TrajData> load_trajectory(const std::string& path) {
    if (parsers::reader_format(parsers::trajectory_reading, path) == parsers::FileFormat::gro) return load_gro(path);
    return load_lammps(path);
}

// parse_analyze_args can end the run by throwing ExitRequest before any thread count is resolved;
// std::visit then calls the run_command overload for whichever command the variant holds.
Status run_analyze_cli(const std::vector<std::string>& args) {
    const AnalyzeCli cli = parse_analyze_args(args);
    const std::size_t threads = resolve_thread_count(cli.threads);
    return std::visit([threads](const auto& cmd) { return run_command(cmd, threads); }, cli.command);
}

}  // namespace zorq::cli
