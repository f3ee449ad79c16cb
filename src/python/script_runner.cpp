/*
 * Compiles and runs an embedded Python text against `__main__`'s globals and a caller-given locals
 * dict, then reads named results back from that dict.
 */
#include "python/script_runner.hpp"

#include "python/args.hpp"
#include "python/errors.hpp"
#include "support/format.hpp"

namespace zorq::py {

void run_script(const char* source, const pyb::dict& locals) {
    pyb::dict globals = pyb::module_::import("__main__").attr("__dict__");
    // PyEval_GetBuiltins returns a borrowed dict, and the globals dict takes its own reference
    // when it stores it.
    if (!globals.contains("__builtins__")) globals["__builtins__"] = pyb::handle(PyEval_GetBuiltins());
    // Py_file_input compiles the text as a module body. On a syntax error it returns NULL with the
    // error pending.
    pyb::object code = pyb::reinterpret_steal<pyb::object>(Py_CompileString(source, "<string>", Py_file_input));
    if (!code) throw_pending();
    // Separate globals and locals make the script's top-level bindings land in `locals`, where
    // script_output finds them. The value returned by the evaluation is dropped.
    pyb::object result = pyb::reinterpret_steal<pyb::object>(PyEval_EvalCode(code.ptr(), globals.ptr(), locals.ptr()));
    if (!result) throw_pending();
}

pyb::handle script_output(const pyb::dict& locals, const char* name) {
    // The reference is borrowed and stays valid only while `locals` holds it.
    PyObject* value = PyDict_GetItemString(locals.ptr(), name);
    if (!value) raise(PyExc_RuntimeError, text::format("The embedded script did not set '{}'", name));
    return value;
}

}  // namespace zorq::py
