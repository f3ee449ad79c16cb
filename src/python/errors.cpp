#include "python/errors.hpp"

#include <cstdio>

namespace zorq::py {

void raise(PyObject* type, const std::string& message) {
    PyErr_SetString(type, message.c_str());
    throw pyb::error_already_set();
}

PyObject* invariant_error_type() {
    static PyObject* type = PyErr_NewException("zorq_runtime.InvariantError", PyExc_BaseException, nullptr);
    return type;
}

void report_invariant_violation(const InvariantViolation& e) {
    std::fprintf(stderr, "zorq: internal error: %s\n", e.what());
    std::fflush(stderr);
    PyErr_SetString(invariant_error_type(), e.what());
}

void register_invariant_translator() {
    // Once per process, also when a failed import runs again.
    static const bool registered = [] {
        invariant_error_type();
        pyb::register_exception_translator([](std::exception_ptr p) {
            try {
                if (p) std::rethrow_exception(p);
            } catch (const InvariantViolation& e) {
                report_invariant_violation(e);
            }
        });
        return true;
    }();
    (void)registered;
}

}  // namespace zorq::py
