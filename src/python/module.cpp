// The extension module's entry point.
#include <pybind11/pybind11.h>

#include "core/cli/args.hpp"
#include "python/builder.hpp"
#include "python/classes.hpp"
#include "python/cli.hpp"
#include "python/functions.hpp"
#include "python/molecule.hpp"
#include "python/system.hpp"
#include "support/environment.hpp"
#include "support/pool.hpp"
#include "support/utf8.hpp"

namespace pyb = pybind11;

namespace zorq::py {

namespace {

// A class's type record is made once per process: an import that runs again
// after a failed one adds the record made the first time.
template <class T>
void add_class(pyb::module_& m, const char* name, void (*register_class)(pyb::module_&)) {
    if (PyTypeObject* existing = class_type<T>()) {
        m.add_object(name, reinterpret_cast<PyObject*>(existing));
        return;
    }
    register_class(m);
}

void init_module(pyb::module_& m) {
    // Unset (or unreadable as text): 4 workers now, and a pool that cannot
    // be made is no failure of the import. Set: the pool is sized from the
    // variable when first used.
    auto threads = text::env_var("ZORQ_NUM_THREADS");
    if (!threads || !text::is_valid_utf8(*threads)) {
        try {
            init_global_pool(4);
        } catch (const std::exception&) {
        }
    }

    add_class<PyBuilder>(m, "Builder", register_builder);
    add_class<PySystem>(m, "System", register_system);
    add_class<PyMolecule>(m, "Molecule", register_molecule);
    m.attr("__version__") = cli::kVersion;
    add_analysis_functions(m);
    add_build_system(m);
    add_conversion_functions(m);
    add_run_analyze_cli(m);
    add_run_build_cli(m);
}

PyObject* the_module = nullptr;

// The module's creation step: the kept module when there is one, else a
// new module with its body run.
PyObject* create_module(PyObject*, PyModuleDef*) {
    if (the_module) {
        Py_INCREF(the_module);
        return the_module;
    }
    PyObject* raw = PyModule_New("zorq");
    if (!raw) return nullptr;
    try {
        auto m = pyb::reinterpret_borrow<pyb::module_>(raw);
        init_module(m);
    } catch (pyb::error_already_set& e) {
        e.restore();
        Py_DECREF(raw);
        return nullptr;
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_ImportError, e.what());
        Py_DECREF(raw);
        return nullptr;
    }
    the_module = raw;
    Py_INCREF(the_module);
    return the_module;
}

PyModuleDef_Slot module_slots[] = {{Py_mod_create, reinterpret_cast<void*>(create_module)}, {0, nullptr}};

PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "zorq", "", 0, nullptr, module_slots, nullptr, nullptr, nullptr};

}  // namespace

}  // namespace zorq::py

// Multi-phase initialisation whose creation step keeps the module object:
// importing the module again (after removing it from sys.modules) returns
// the same one. PyPy answers a second import of a single-phase module with
// a new module object holding a copy of the first one's attributes,
// without calling the initialiser; a multi-phase module's is called each
// time, on both hosts.
extern "C" PYBIND11_EXPORT PyObject* PyInit_zorq() { return PyModuleDef_Init(&zorq::py::module_def); }
