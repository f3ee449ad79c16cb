// Argument handling shared by every Python entry point. A callable's text
// signature is its one declaration of parameters: the call is matched to
// its names, an omitted argument reads as its declared default, and each
// argument is read by name and converted by the rules (and with the
// messages) that all classes and functions share.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zorq::py {

namespace pyb = pybind11;

// Parameter names and defaults, read from a text signature such as
// "($self, steps=None, verbose=True)"; each default is the Python literal
// written there. Kept for the life of the process.
struct Signature {
    std::string qualname;  // "compute_rdf" or "System.get_angles"
    std::vector<std::string> names;
    std::vector<bool> required;
    std::vector<pyb::object> defaults;  // null where required
};

Signature parse_signature(std::string qualname, const char* text_signature);

// The arguments of one call, matched to the signature's parameters with the
// host's usual TypeErrors for missing, surplus and repeated arguments.
class CallArgs {
public:
    CallArgs(const Signature& sig, const pyb::args& args, const pyb::kwargs& kwargs);

    // The argument for the parameter `name`, its default when omitted.
    pyb::handle operator[](std::string_view name) const { return values_[index_of(name)]; }
    bool is_none(std::string_view name) const { return (*this)[name].is_none(); }

    // The argument converted by conv(handle, name), a conversion of a
    // named argument.
    template <class Conv>
    decltype(auto) get(const char* name, Conv&& conv) const {
        return conv((*this)[name], name);
    }

    // The same for a parameter whose default is None: nullopt for None.
    template <class T, class Conv>
    std::optional<T> optional(const char* name, Conv&& conv) const {
        if (is_none(name)) return std::nullopt;
        return get(name, conv);
    }

private:
    std::size_t index_of(std::string_view name) const;

    const Signature* sig_;
    std::vector<pyb::handle> values_;
};

// Raises the pending Python error as a C++ exception.
[[noreturn]] void throw_pending();
// A new reference from the C API taken over, or the pending error raised
// where there is none.
pyb::object checked(PyObject* made);

// Runs `convert`; a TypeError it raises is replaced by "argument '<name>': "
// plus its message, with the original as cause. Other errors pass unchanged.
template <class F>
auto convert_arg(const char* name, F&& convert) -> decltype(convert()) {
    try {
        return convert();
    } catch (pyb::error_already_set& e) {
        if (!e.matches(PyExc_TypeError)) throw;
        std::string message = std::string("argument '") + name + "': " + pyb::str(e.value()).cast<std::string>();
        pyb::raise_from(e, PyExc_TypeError, message.c_str());
        throw pyb::error_already_set();
    }
}

// Raw conversions (no argument prefix).
std::uint32_t u32_of(pyb::handle h);
double f64_of(pyb::handle h);
bool bool_of(pyb::handle h);
std::string str_of(pyb::handle h);
// A sequence other than a str, as a list of its items.
std::vector<pyb::object> sequence_of(pyb::handle h);
// A sequence of exactly n items.
std::vector<pyb::object> group_of(pyb::handle h, std::size_t n);

// The `__name__` of h's type.
std::string python_type_name(pyb::handle h);

// TypeError "'<type of h>' object cannot be converted to '<target>'".
[[noreturn]] void raise_cannot_convert(pyb::handle h, const std::string& target);

// Conversions of a named argument.
inline std::uint32_t to_u32(pyb::handle h, const char* name) {
    return convert_arg(name, [&] { return u32_of(h); });
}
inline double to_f64(pyb::handle h, const char* name) {
    return convert_arg(name, [&] { return f64_of(h); });
}
inline bool to_bool(pyb::handle h, const char* name) {
    return convert_arg(name, [&] { return bool_of(h); });
}
inline std::string to_str(pyb::handle h, const char* name) {
    return convert_arg(name, [&] { return str_of(h); });
}

// Conversions of a named argument that also refuse a value no result can
// come from, with ValueError "argument '<name>': must be <what>, not <repr>".
double to_finite_f64(pyb::handle h, const char* name);           // a finite number
double to_positive_finite_f64(pyb::handle h, const char* name);  // a finite number above 0
std::uint32_t to_positive_u32(pyb::handle h, const char* name);  // 1 or more

// The items of a sequence, each converted by item_of (a raw conversion).
template <class T, class ItemOf>
std::vector<T> list_of(pyb::handle h, ItemOf&& item_of) {
    std::vector<T> out;
    for (const pyb::object& item : sequence_of(h)) out.push_back(item_of(item));
    return out;
}

// A list whose items are converted by item_of (a raw conversion).
template <class T, class ItemOf>
std::vector<T> to_list(pyb::handle h, const char* name, ItemOf&& item_of) {
    return convert_arg(name, [&] { return list_of<T>(h, item_of); });
}

// The conversion of a named argument to a list whose items are converted
// by item_of.
template <class T, class ItemOf>
auto list_with(ItemOf item_of) {
    return [item_of](pyb::handle h, const char* name) { return to_list<T>(h, name, item_of); };
}

// A list of fixed-length groups of unsigned integers (index triples ...).
template <std::size_t N>
std::vector<std::array<std::size_t, N>> to_index_groups(pyb::handle h, const char* name) {
    return to_list<std::array<std::size_t, N>>(h, name, [](pyb::handle item) {
        const std::vector<pyb::object> parts = group_of(item, N);
        std::array<std::size_t, N> out{};
        for (std::size_t k = 0; k < N; ++k) out[k] = u32_of(parts[k]);
        return out;
    });
}

}  // namespace zorq::py
