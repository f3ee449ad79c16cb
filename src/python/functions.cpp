/*
 * Holds the module's analysis and conversion functions. The analyses read their arguments from
 * CallArgs and pull a trajectory into TrajLists through extract_traj_data. SelectionEngine turns
 * the query into atom groups, each bounded by the first frame's atom count. The frames are then
 * copied into fixed-shape arrays for the RDF or MSD kernel, and the results come back as NumPy
 * arrays. The conversions build a System from the first ASE frame or from an RDKit molecule.
 */
#include "python/functions.hpp"

#include <pybind11/numpy.h>

#include <span>
#include <utility>

#include "core/msd.hpp"
#include "core/rdf.hpp"
#include "core/selection.hpp"
#include "python/args.hpp"
#include "python/callable.hpp"
#include "python/errors.hpp"
#include "python/rdkit_bridge.hpp"
#include "python/system.hpp"
#include "python/trajectory_input.hpp"
#include "support/bounds.hpp"
#include "support/format.hpp"

namespace zorq::py {

namespace {

// A flat cell: nine numbers row by row, three on the diagonal, else zeros.
CellRows cell_of_flat(const std::vector<double>& flat) {
    // The cell starts all zero, so a flat cell of any other length, such as an empty one or six
    // numbers, yields a zero cell.
    CellRows cell{};
    if (flat.size() == 9) {
        for (std::size_t r = 0; r < 3; ++r)
            for (std::size_t c = 0; c < 3; ++c) cell[r][c] = flat[3 * r + c];
    } else if (flat.size() == 3) {
        // For example, {10, 12, 14} gives a diagonal of 10, 12 and 14 with zero off-diagonal
        // entries.
        for (std::size_t k = 0; k < 3; ++k) cell[k][k] = flat[k];
    }
    return cell;
}

void check_row(const std::vector<double>& row, std::size_t atom, std::size_t frame) {
    if (row.size() < 3) {
        raise(PyExc_ValueError,
              text::format("Atom {} of frame {} has {} coordinates; 3 are needed", atom, frame, row.size()));
    }
}

// The kernels' arrays: every frame cut to the first frame's N atoms.
// Frames shorter than that, and rows without three numbers, are refused
// before anything is copied.
std::pair<Array3, Array3> kernel_arrays(const TrajLists& traj) {
    const std::size_t n_frames = traj.positions.size();
    // N comes from the first frame. With no frames, N is 0 and both arrays come out empty.
    const std::size_t n = n_frames == 0 ? 0 : traj.positions[0].size();
    for (std::size_t f = 0; f < n_frames; ++f) {
        const auto& frame = traj.positions[f];
        // Longer frames are allowed and their extra atoms are dropped. For example, frames of 5, 7
        // and 5 atoms give N = 5, and the last two atoms of frame 1 are never copied.
        if (frame.size() < n) {
            raise(PyExc_ValueError,
                  text::format("Frame {} has {} atoms, fewer than the {} of the first frame", f, frame.size(), n));
        }
        // Only the first N rows are checked, because only those are copied. All checks finish
        // before either Array3 is allocated.
        for (std::size_t k = 0; k < n; ++k) check_row(frame[k], k, f);
    }
    Array3 positions(n_frames, n, 3);
    Array3 cells(n_frames, 3, 3);
    for (std::size_t f = 0; f < n_frames; ++f) {
        for (std::size_t k = 0; k < n; ++k)
            for (std::size_t c = 0; c < 3; ++c) positions(f, k, c) = traj.positions[f][k][c];
        // Each frame's cell is expanded on its own, so cells may differ from frame to frame.
        const CellRows cell = cell_of_flat(traj.cells[f]);
        for (std::size_t r = 0; r < 3; ++r)
            for (std::size_t c = 0; c < 3; ++c) cells(f, r, c) = cell[r][c];
    }
    return {std::move(positions), std::move(cells)};
}

std::size_t first_frame_atoms(const TrajLists& traj) {
    // The message names ASE whatever kind of input produced the empty trajectory.
    if (traj.positions.empty()) raise(PyExc_ValueError, "Empty ASE object");
    return traj.positions[0].size();
}

pyb::array_t<double> array_of(const std::vector<double>& values) {
    // The values are copied into a new one-dimensional NumPy array owned by the host, so the
    // result does not depend on the vector.
    pyb::array_t<double> out(static_cast<pyb::ssize_t>(values.size()));
    std::copy(values.begin(), values.end(), out.mutable_data());
    return out;
}

pyb::object compute_rdf(const CallArgs& call) {
    pyb::handle input = call["input"];
    std::string query = call.get("query", to_str);
    double r_max = call.get("r_max", to_positive_finite_f64);
    std::uint32_t n_bins = call.get("n_bins", to_u32);
    // The bin count is checked before the trajectory is read, so a bad n_bins fails without any
    // conversion work.
    value_or_raise(check_rdf_bins(n_bins, "n_bins"), PyExc_ValueError);

    TrajLists traj = extract_traj_data(input);
    // The atom records are moved into the engine, so traj.atoms must not be read after this line.
    // Positions and cells stay usable.
    auto [group_a, group_b] =
        value_or_raise(SelectionEngine(std::move(traj.atoms)).select_pair(query), PyExc_ValueError);
    const std::size_t n = first_frame_atoms(traj);
    // Selection works on the atom records, whose count may differ from the first frame's. Each
    // group is therefore bounded by N before kernel_arrays reads any rows.
    value_or_raise(check_atom_indices(group_a, n), PyExc_ValueError);
    value_or_raise(check_atom_indices(group_b, n), PyExc_ValueError);
    auto [positions, cells] = kernel_arrays(traj);
    // Only the RDF path checks the cells; compute_msd passes them to its kernel unchecked.
    value_or_raise(check_rdf_cells(cells), PyExc_ValueError);
    RdfResult result = compute_rdf_core(positions, cells, group_a, group_b, r_max, n_bins);
    return pyb::make_tuple(array_of(result.r), array_of(result.g_r));
}

pyb::object compute_msd(const CallArgs& call) {
    pyb::handle input = call["input"];
    std::string query = call.get("query", to_str);
    std::uint32_t max_lag = call.get("max_lag", to_u32);
    // dt only has to be finite, so zero and negative values reach the kernel.
    double dt = call.get("dt", to_finite_f64);

    TrajLists traj = extract_traj_data(input);
    Selection group = value_or_raise(SelectionEngine(std::move(traj.atoms)).select(query), PyExc_ValueError);
    const std::size_t n = first_frame_atoms(traj);
    value_or_raise(check_atom_indices(group, n), PyExc_ValueError);
    auto [positions, cells] = kernel_arrays(traj);
    MsdResult result = compute_msd_core(positions, cells, group, max_lag, dt);
    pyb::dict out;
    out["time"] = array_of(result.time);
    out["msd"] = array_of(result.msd);
    return out;
}

pyb::object from_ase(const CallArgs& call) {
    TrajLists traj = extract_traj_data(call["atoms"]);
    // Only the first frame is converted; its cell and rows become the System.
    if (traj.positions.empty()) raise(PyExc_ValueError, "Empty ASE object");
    const CellRows cell = cell_of_flat(traj.cells[0]);
    const auto& frame = traj.positions[0];
    // More symbols than rows would index past the frame below. Fewer symbols are accepted, and the
    // extra rows are ignored.
    if (traj.atoms.size() > frame.size()) {
        raise(PyExc_ValueError,
              text::format("The first frame has {} atoms but {} chemical symbols", frame.size(), traj.atoms.size()));
    }
    std::vector<Atom> atoms;
    atoms.reserve(traj.atoms.size());
    for (std::size_t j = 0; j < traj.atoms.size(); ++j) {
        // A short row raises partway through the loop, but nothing has been returned yet, so no
        // partial System escapes.
        check_row(frame[j], j, 0);
        const AtomInfo& info = traj.atoms[j];
        // Charges, residue number and component stay 0.
        atoms.push_back(Atom{
            .pos = {frame[j][0], frame[j][1], frame[j][2]},
            .id = j,
            .res_name = info.res_name,
            .element = info.element,
            .atom_type = info.element,
        });
    }
    // No bonds are carried over from ASE input.
    return make_system(cell, std::move(atoms), {});
}

pyb::object from_rdkit(const CallArgs& call) {
    // The residue name is fixed to MOL here, unlike Molecule.from_rdkit, which takes a name
    // argument.
    MoleculeTemplate tmpl = extract_rdkit_template(call["mol"], "MOL");
    // An RDKit molecule brings no cell, so it is placed in a cube of edge 20.
    CellRows cube{};
    for (std::size_t k = 0; k < 3; ++k) cube[k][k] = 20.0;
    return make_system(cube, std::move(tmpl.atoms), std::move(tmpl.bonds));
}

}  // namespace

void add_analysis_functions(pyb::module_& m) {
    def_function(m, "compute_rdf", "(input, query, r_max=10.0, n_bins=200)", "Compute RDF with smart query.",
                 compute_rdf);
    def_function(m, "compute_msd", "(input, query, max_lag=0, dt=1.0)", "Compute MSD with smart query.", compute_msd);
}

void add_conversion_functions(pyb::module_& m) {
    def_function(m, "from_ase", "(atoms)", "Create a System object from an ASE Atoms object.", from_ase);
    def_function(m, "from_rdkit", "(mol)", "Create a System object from an RDKit Mol object.", from_rdkit);
}

}  // namespace zorq::py
