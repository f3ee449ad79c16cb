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

// Sets the Python error for the exception being handled (call from within
// a catch block): a pending Python error as it stands; a broken invariant
// as a diagnostic on stderr and the dedicated exception type (derived
// directly from BaseException, created once, not part of the namespace);
// the standard exceptions as the host's built-in types.
void set_error_from_current_exception();

}  // namespace zorq::py
