/*
 * Reads a trajectory handed over as a System, an ASE Atoms object or a list of Atoms objects into
 * TrajLists. A System gives one frame, with its positions, flat cell and atom records copied under
 * a shared borrow. An Atoms object gives one frame through its get_positions, get_cell and
 * get_chemical_symbols methods. A list gives one frame per item, with the records taken from the
 * first item only. ase is imported for any input that is not a System, so an unsupported type
 * needs ase installed before it reaches the TypeError.
 */
#include "python/trajectory_input.hpp"

#include <array>

#include "python/args.hpp"
#include "python/borrow.hpp"
#include "python/classes.hpp"
#include "python/errors.hpp"
#include "python/float_buffer.hpp"
#include "python/system.hpp"

namespace zorq::py {

namespace {

// A sequence of sequences of floats.
std::vector<std::vector<double>> rows_of(pyb::handle h) {
    // Array input is copied in one pass through the float64 buffer, giving equal-length rows.
    // Anything else is read row by row, and rows may differ in length.
    F64Buffer buffer(h, 2);
    if (auto items = buffer.items()) {
        std::vector<std::vector<double>> out(items->extent(0), std::vector<double>(items->extent(1)));
        for (std::size_t i = 0; i < out.size(); ++i)
            for (std::size_t j = 0; j < out[i].size(); ++j) out[i][j] = items->at(i, j);
        return out;
    }
    return list_of<std::vector<double>>(h, floats_of);
}

std::vector<std::string> strings_of(pyb::handle h) { return list_of<std::string>(h, str_of); }

std::vector<AtomInfo> records_of_symbols(const std::vector<std::string>& symbols) {
    std::vector<AtomInfo> out;
    out.reserve(symbols.size());
    // Each record gets residue "UNK", its list position as id, and 0 as the last field.
    for (std::size_t k = 0; k < symbols.size(); ++k) out.push_back(AtomInfo{symbols[k], "UNK", k, 0});
    return out;
}

// One frame of an Atoms-like object; its symbols give the records when asked.
void append_frame(TrajLists& out, pyb::handle item, bool with_symbols) {
    auto positions = rows_of(item.attr("get_positions")());
    // flatten gives the cell row by row as nine numbers, matching the System path.
    auto cell = floats_of(item.attr("get_cell")().attr("flatten")());
    if (with_symbols) out.atoms = records_of_symbols(strings_of(item.attr("get_chemical_symbols")()));
    out.positions.push_back(std::move(positions));
    out.cells.push_back(std::move(cell));
}

}  // namespace

TrajLists extract_traj_data(pyb::handle input) {
    TrajLists out;
    if (is_instance<PySystem>(input)) {
        PySystem& held = instance_of<PySystem>(input);
        SharedBorrow borrow(held.borrow_flag);
        const System& system = held.system;
        std::vector<std::vector<double>> frame;
        frame.reserve(system.atoms.size());
        for (const Atom& atom : system.atoms) {
            frame.push_back({atom.pos.x, atom.pos.y, atom.pos.z});
            out.atoms.push_back(AtomInfo{atom.element, atom.res_name, atom.id, 0});
        }
        const std::array<double, 9> cell = system.cell_rows();
        out.positions.push_back(std::move(frame));
        out.cells.emplace_back(cell.begin(), cell.end());
        return out;
    }

    pyb::object atoms_class = pyb::module_::import("ase").attr("Atoms");
    // PyObject_IsInstance returns -1 with an error pending, which is raised here.
    int is_atoms = PyObject_IsInstance(input.ptr(), atoms_class.ptr());
    if (is_atoms < 0) throw_pending();
    if (is_atoms == 1) {
        append_frame(out, input, true);
        return out;
    }
    if (PyList_Check(input.ptr())) {
        // The methods called may change the list; it is read afresh at each step.
        for (Py_ssize_t k = 0; k < PyList_Size(input.ptr()); ++k) {
            // PyList_GetItem's reference is borrowed; taking an owned one keeps the item alive if
            // a called method changes the list.
            pyb::object item = pyb::reinterpret_borrow<pyb::object>(PyList_GetItem(input.ptr(), k));
            // Only the first item supplies records, and an empty list gives a TrajLists with no
            // frames and no records.
            append_frame(out, item, k == 0);
        }
        return out;
    }
    raise(PyExc_TypeError, "Input must be a System, ASE Atoms, or List[Atoms]");
}

}  // namespace zorq::py
