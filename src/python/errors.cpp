/*
 * Turns C++ failures into pending Python errors. raise sets the error and throws pybind11's
 * wrapper, which the binding layer restores. set_error_from_current_exception rethrows the
 * exception in flight and maps it by type, most specific first. A broken invariant is also printed
 * to stderr and raised as an exception type that is made on first use.
 */
#include "python/errors.hpp"

#include <cstdio>
#include <new>
#include <stdexcept>

namespace zorq::py {

void raise(PyObject* type, const std::string& message) {
    PyErr_SetString(type, message.c_str());
    throw pyb::error_already_set();
}

namespace {

PyObject* invariant_error_type() {
    // The type is made on the first call and kept for the process. Deriving it from BaseException
    // keeps it out of `except Exception` handlers.
    static PyObject* type = PyErr_NewException("zorq_runtime.InvariantError", PyExc_BaseException, nullptr);
    return type;
}

void report_invariant_violation(const InvariantViolation& e) {
    std::fprintf(stderr, "zorq: internal error: %s\n", e.what());
    std::fflush(stderr);
    PyErr_SetString(invariant_error_type(), e.what());
}

}  // namespace

void set_error_from_current_exception() {
    try {
        // Rethrowing the exception being handled lets the catches below choose by type. Called
        // outside a catch block, this throw calls std::terminate.
        throw;
    } catch (pyb::error_already_set& e) {
        e.restore();
    } catch (const pyb::builtin_exception& e) {
        e.set_error();
    } catch (const InvariantViolation& e) {
        report_invariant_violation(e);
    } catch (const std::bad_alloc& e) {
        PyErr_SetString(PyExc_MemoryError, e.what());
    } catch (const std::out_of_range& e) {
        PyErr_SetString(PyExc_IndexError, e.what());
    } catch (const std::overflow_error& e) {
        PyErr_SetString(PyExc_OverflowError, e.what());
    } catch (const std::domain_error& e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::invalid_argument& e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::length_error& e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::range_error& e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::exception& e) {
        // This handler must stay after the specific standard types, since they derive from
        // std::exception and would otherwise never be reached.
        PyErr_SetString(PyExc_RuntimeError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "Caught an unknown exception!");
    }
}

}  // namespace zorq::py
