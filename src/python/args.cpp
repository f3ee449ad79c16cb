/*
 * Binds Python call arguments and converts Python objects for C++ bindings. parse_signature turns
 * a text signature such as "($self, a, b=2)" into names, required flags and default values.
 * CallArgs fills one slot per parameter from positional arguments, then keywords, then defaults,
 * raising TypeError messages worded like CPython's. The conversion helpers set a Python exception
 * and throw error_already_set, so pybind11 re-raises that exception in the caller.
 */
#include "python/args.hpp"

#include <cmath>
#include <utility>

#include "python/errors.hpp"

#include "support/format.hpp"

namespace zorq::py {

std::string python_type_name(pyb::handle h) {
    return pyb::str(pyb::handle(reinterpret_cast<PyObject*>(Py_TYPE(h.ptr()))).attr("__name__")).cast<std::string>();
}

namespace {

[[noreturn]] void raise_type_error(const std::string& message) {
    PyErr_SetString(PyExc_TypeError, message.c_str());
    // The exception must already be set, because error_already_set picks up whatever error is
    // pending.
    throw pyb::error_already_set();
}

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'".
std::string quoted_list(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t k = 0; k < names.size(); ++k) {
        // Two names get a single space, so "'a' and 'b'"; three or more get commas, including one
        // before "and".
        if (k > 0) out += names.size() > 2 ? ", " : " ";
        if (k > 0 && k + 1 == names.size()) out += "and ";
        out += "'" + names[k] + "'";
    }
    return out;
}

}  // namespace

void throw_pending() { throw pyb::error_already_set(); }

// `made` is a new reference from the C API; null means the call failed with an exception set.
// Otherwise ownership moves into the returned object.
pyb::object checked(PyObject* made) {
    if (!made) throw_pending();
    return pyb::reinterpret_steal<pyb::object>(made);
}

void raise_cannot_convert(pyb::handle h, const std::string& target) {
    raise_type_error("'" + python_type_name(h) + "' object cannot be converted to '" + target + "'");
}

Signature parse_signature(std::string qualname, const char* text_signature) {
    Signature sig{std::move(qualname), {}, {}, {}};
    pyb::object literal = pyb::module_::import("ast").attr("literal_eval");
    std::string_view body(text_signature);
    // The signature is expected to be wrapped in parentheses; items are split on ", ", and "$self"
    // is dropped.
    body = body.substr(1, body.size() - 2);  // strip the parentheses
    while (!body.empty()) {
        std::size_t comma = body.find(", ");
        std::string_view item = body.substr(0, comma);
        body = comma == std::string_view::npos ? std::string_view() : body.substr(comma + 2);
        if (item == "$self") continue;
        std::size_t eq = item.find('=');
        const bool required = eq == std::string_view::npos;
        sig.names.emplace_back(item.substr(0, eq));
        sig.required.push_back(required);
        // Defaults are evaluated once by ast.literal_eval, and every call that omits the argument
        // receives that same object.
        sig.defaults.push_back(required ? pyb::object() : literal(pyb::str(std::string(item.substr(eq + 1)))));
    }
    return sig;
}

CallArgs::CallArgs(const Signature& sig, const pyb::args& args, const pyb::kwargs& kwargs)
    : sig_(&sig), values_(sig.names.size()) {
    const std::size_t n_params = sig.names.size();
    const std::size_t n_given = args.size();
    if (n_given > n_params) {
        std::size_t n_required = 0;
        for (bool r : sig.required) n_required += r;
        std::string takes = n_required == n_params
                                ? std::to_string(n_params)
                                : "from " + std::to_string(n_required) + " to " + std::to_string(n_params);
        // With parameters a and b=1, passing three arguments gives "f() takes from 1 to 2
        // positional arguments but 3 were given".
        std::string noun = n_params == 1 && n_required == n_params ? " positional argument" : " positional arguments";
        raise_type_error(sig.qualname + "() takes " + takes + noun + " but " + std::to_string(n_given) +
                         (n_given == 1 ? " was given" : " were given"));
    }
    for (std::size_t k = 0; k < n_given; ++k) values_[k] = args[k];
    for (auto item : kwargs) {
        std::string key = pyb::str(item.first).cast<std::string>();
        std::size_t k = 0;
        while (k < n_params && sig.names[k] != key) ++k;
        if (k == n_params) raise_type_error(sig.qualname + "() got an unexpected keyword argument '" + key + "'");
        // A keyword naming a slot already filled by position, or by an earlier keyword, is
        // refused.
        if (values_[k]) raise_type_error(sig.qualname + "() got multiple values for argument '" + key + "'");
        values_[k] = item.second;
    }
    std::vector<std::string> missing;
    // Missing names are collected in parameter order and all reported in one error.
    for (std::size_t k = 0; k < n_params; ++k) {
        if (values_[k]) continue;
        if (sig.required[k]) missing.push_back(sig.names[k]);
        else values_[k] = sig.defaults[k];
    }
    if (!missing.empty()) {
        raise_type_error(sig.qualname + "() missing " + std::to_string(missing.size()) +
                         " required positional argument" + (missing.size() == 1 ? "" : "s") + ": " +
                         quoted_list(missing));
    }
}

std::size_t CallArgs::index_of(std::string_view name) const {
    for (std::size_t k = 0; k < sig_->names.size(); ++k)
        if (sig_->names[k] == name) return k;
    // A name not in the signature is treated as an error in the binding itself, not as a Python
    // error.
    invariant_failed(sig_->qualname + "() reads an undeclared parameter '" + std::string(name) + "'");
}

// ---- raw conversions --------------------------------------------------------

std::uint32_t u32_of(pyb::handle h) {
    // PyNumber_Index accepts int and objects with __index__, and raises TypeError for floats.
    pyb::object index = pyb::reinterpret_steal<pyb::object>(PyNumber_Index(h.ptr()));
    if (!index) throw_pending();
    unsigned long long value = PyLong_AsUnsignedLongLong(index.ptr());
    // The all-ones value is a legal result, so only a pending error marks failure; a negative int
    // fails here with OverflowError.
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw_pending();
    if (value > 0xFFFFFFFFULL) {
        PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
        throw_pending();
    }
    return static_cast<std::uint32_t>(value);
}

double f64_of(pyb::handle h) {
    double value = PyFloat_AsDouble(h.ptr());
    // A result of -1.0 is a legitimate value, so only a pending error makes it a failure.
    if (value == -1.0 && PyErr_Occurred()) throw_pending();
    return value;
}

namespace {

[[noreturn]] void raise_outside_range(pyb::handle h, const char* name, const char* what) {
    raise(PyExc_ValueError,
          std::string("argument '") + name + "': must be " + what + ", not " + pyb::repr(h).cast<std::string>());
}

}  // namespace

double to_finite_f64(pyb::handle h, const char* name) {
    const double value = to_f64(h, name);
    // The message reads, for example, "argument 'x': must be a finite number, not nan".
    if (!std::isfinite(value)) raise_outside_range(h, name, "a finite number");
    return value;
}

double to_positive_finite_f64(pyb::handle h, const char* name) {
    const double value = to_f64(h, name);
    // The negated form also rejects NaN, for which both tests are false.
    if (!(std::isfinite(value) && value > 0.0)) raise_outside_range(h, name, "a finite number above 0");
    return value;
}

std::uint32_t to_positive_u32(pyb::handle h, const char* name) {
    const std::uint32_t value = to_u32(h, name);
    if (value == 0) raise_outside_range(h, name, "at least 1");
    return value;
}

// Only True, False and NumPy's boolean scalar are accepted; 1 or None raise TypeError.
bool bool_of(pyb::handle h) {
    if (h.ptr() == Py_True) return true;
    if (h.ptr() == Py_False) return false;
    // NumPy's boolean scalar, recognised by its type without importing NumPy.
    pyb::handle type(reinterpret_cast<PyObject*>(Py_TYPE(h.ptr())));
    std::string module = pyb::str(type.attr("__module__")).cast<std::string>();
    std::string name = pyb::str(type.attr("__name__")).cast<std::string>();
    // PyObject_IsTrue returns -1 on error, which the comparison maps to false.
    if (module == "numpy" && (name == "bool_" || name == "bool")) return PyObject_IsTrue(h.ptr()) == 1;
    raise_type_error("'" + python_type_name(h) + "' object cannot be converted to 'PyBool'");
}

std::string str_of(pyb::handle h) {
    if (!PyUnicode_Check(h.ptr()))
        raise_type_error("'" + python_type_name(h) + "' object cannot be converted to 'PyString'");
    Py_ssize_t size = 0;
    // The size counts every UTF-8 byte, so embedded NUL characters survive the copy.
    const char* data = PyUnicode_AsUTF8AndSize(h.ptr(), &size);
    if (!data) throw_pending();
    return std::string(data, static_cast<std::size_t>(size));
}

namespace {

void require_sequence(pyb::handle h) {
    if (!PySequence_Check(h.ptr()))
        raise_type_error("'" + python_type_name(h) + "' object cannot be converted to 'Sequence'");
}

}  // namespace

std::vector<pyb::object> sequence_of(pyb::handle h) {
    // str is a sequence, but is refused so that "abc" does not become three one-letter items.
    if (PyUnicode_Check(h.ptr())) raise_type_error("Can't extract `str` to `Vec`");
    require_sequence(h);
    // The items are those the sequence's iterator yields; its length is
    // only a size hint.
    std::vector<pyb::object> out;
    Py_ssize_t hint = PySequence_Size(h.ptr());
    // A failing length only loses the reservation, so its error is cleared and not raised.
    if (hint < 0) PyErr_Clear();
    else out.reserve(static_cast<std::size_t>(hint));
    pyb::object iterator = pyb::reinterpret_steal<pyb::object>(PyObject_GetIter(h.ptr()));
    if (!iterator) throw_pending();
    while (PyObject* next = PyIter_Next(iterator.ptr())) out.push_back(pyb::reinterpret_steal<pyb::object>(next));
    // PyIter_Next returns null both at the end and on error; only a pending exception tells the
    // two apart.
    if (PyErr_Occurred()) throw_pending();
    return out;
}

std::vector<pyb::object> group_of(pyb::handle h, std::size_t n) {
    require_sequence(h);
    Py_ssize_t len = PySequence_Size(h.ptr());
    if (len < 0) throw_pending();
    // For example, with n = 3 and a list of 2 items, ValueError reads "expected a sequence of
    // length 3 (got 2)".
    if (static_cast<std::size_t>(len) != n) {
        std::string message =
            text::format("expected a sequence of length {} (got {})", n, static_cast<std::size_t>(len));
        PyErr_SetString(PyExc_ValueError, message.c_str());
        throw_pending();
    }
    // Item by item, a text of the right length included: its letters then
    // fail as items.
    std::vector<pyb::object> out;
    out.reserve(n);
    for (std::size_t k = 0; k < n; ++k) out.push_back(checked(PySequence_GetItem(h.ptr(), static_cast<Py_ssize_t>(k))));
    return out;
}

}  // namespace zorq::py
