// The extension module's entry point.
#include <pybind11/pybind11.h>

#include "python/builder.hpp"
#include "python/cli.hpp"
#include "python/errors.hpp"
#include "python/functions.hpp"
#include "python/molecule.hpp"
#include "python/system.hpp"
#include "support/pool.hpp"
#include "support/text.hpp"

namespace pyb = pybind11;

namespace zorq::py {

namespace {

// A class's type record is made once per process: an import that runs again
// after a failed one adds the record made the first time.
template <class T>
void add_class(pyb::module_& m, const char* name, void (*register_class)(pyb::module_&)) {
    if (pyb::handle existing = pyb::detail::get_type_handle(typeid(T), false)) {
        m.add_object(name, existing);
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

    pyb::options options;
    options.disable_function_signatures();
    register_invariant_translator();

    add_class<PyBuilder>(m, "Builder", register_builder);
    add_class<PySystem>(m, "System", register_system);
    add_class<PyMolecule>(m, "Molecule", register_molecule);
    m.attr("__version__") = "0.9.7";
    add_analysis_functions(m);
    add_build_system(m);
    add_conversion_functions(m);
    add_run_analyze_cli(m);
    add_run_build_cli(m);
}

PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "zorq", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr};
PyObject* the_module = nullptr;

}  // namespace

}  // namespace zorq::py

// Single-phase initialisation that keeps the module object: importing the
// module again (after removing it from sys.modules) returns the same one.
extern "C" PYBIND11_EXPORT PyObject* PyInit_zorq() {
    using zorq::py::the_module;
    if (the_module) {
        Py_INCREF(the_module);
        return the_module;
    }
    PyObject* raw = PyModule_Create(&zorq::py::module_def);
    if (!raw) return nullptr;
    try {
        auto m = pyb::reinterpret_borrow<pyb::module_>(raw);
        zorq::py::init_module(m);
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
