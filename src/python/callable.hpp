// The module's own built-in callables: module functions, static methods
// and methods, unbound and bound. They behave alike on every host:
// PyPy's method descriptors carry no text signature and its built-in
// functions no `__self__`, so the module does not rely on the host's.
//
// Introspection sees them as the host's own built-ins: each has
// `__text_signature__` (with `$self` for methods), `__self__` once bound
// and the host's method-descriptor shape (`__get__`), from which
// `inspect.signature` derives the parameters.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>
#include <string>

#include "python/args.hpp"

namespace zorq::py {

namespace pyb = pybind11;

using Body = std::function<pyb::object(pyb::handle self, const CallArgs&)>;

// What a callable does and how it presents itself; kept for the life of
// the process.
struct Routine {
    std::string name;            // "get_angles"
    std::string qualname;        // "System.get_angles" or "compute_rdf"
    std::string text_signature;  // "($self, indices, mic=False)"
    std::string doc;             // empty: no docstring
    Signature sig;
    Body body;
    bool is_method = false;  // takes its instance first ($self)
};

// A lasting routine (its address is kept by the callables made from it).
Routine& new_routine(std::string qualname, const char* name, const char* text_signature, const char* doc, Body body);

// A callable of `routine` bound to `self` (the module for a module
// function, an instance for a method). A method without `self` is
// unbound: called with its instance first, or bound by attribute access.
pyb::object new_callable(const Routine& routine, pyb::handle self);

// Tells a callable made before its class existed which class it belongs
// to: a method's `__objclass__`, a static method's `__self__`.
void attach_class(pyb::handle callable, pyb::handle cls);

// Calls a routine with the host's arguments (`self` null for none),
// turning C++ exceptions into the pending Python error; null on failure.
PyObject* call_routine(const Routine& routine, PyObject* self, PyObject* args, PyObject* kwargs);

// A module function: bound to the module, `__qualname__` its name.
void add_module_function(pyb::module_& m, const char* name, const char* text_signature, const char* doc, Body body);

template <class F>
void def_function(pyb::module_& m, const char* name, const char* text_signature, const char* doc, F body) {
    add_module_function(m, name, text_signature, doc,
                        [body](pyb::handle, const CallArgs& call) -> pyb::object { return body(call); });
}

}  // namespace zorq::py
