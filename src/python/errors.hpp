// How failures become Python exceptions.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <utility>

#include "support/error.hpp"

namespace zorq::py {

namespace pyb = pybind11;

// Raises `type` with `message` as a C++ exception that pybind11 restores.
[[noreturn]] void raise(PyObject* type, const std::string& message);

// The value of a core result, or `type` raised with prefix + the error's
// outermost message.
template <class T>
T value_or_raise(Result<T>&& r, PyObject* type, const std::string& prefix = "") {
    if (!r) raise(type, prefix + r.error().message());
    if constexpr (!std::is_void_v<T>) return std::move(*r);
}

// The dedicated exception type for broken internal invariants (derived
// directly from BaseException); created once, not part of the namespace.
PyObject* invariant_error_type();

// Writes the diagnostic to stderr and sets the dedicated exception.
void report_invariant_violation(const InvariantViolation& e);

// Translates InvariantViolation from any call: diagnostic to stderr, then
// the dedicated exception.
void register_invariant_translator();

}  // namespace zorq::py
