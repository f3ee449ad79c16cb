#include "python/args.hpp"

#include <cstring>
#include <cstdio>
#include <deque>
#include <utility>

#include "python/errors.hpp"

#include "support/text.hpp"

namespace zorq::py {

std::string python_type_name(pyb::handle h) {
    return pyb::str(pyb::handle(reinterpret_cast<PyObject*>(Py_TYPE(h.ptr()))).attr("__name__")).cast<std::string>();
}

namespace {

[[noreturn]] void raise_type_error(const std::string& message) {
    PyErr_SetString(PyExc_TypeError, message.c_str());
    throw pyb::error_already_set();
}

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'".
std::string quoted_list(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (k > 0) out += names.size() > 2 ? ", " : " ";
        if (k > 0 && k + 1 == names.size()) out += "and ";
        out += "'" + names[k] + "'";
    }
    return out;
}

}  // namespace

void throw_pending() { throw pyb::error_already_set(); }

void raise_cannot_convert(pyb::handle h, const std::string& target) {
    raise_type_error("'" + python_type_name(h) + "' object cannot be converted to '" + target + "'");
}

Signature parse_signature(std::string qualname, const char* text_signature) {
    Signature sig{std::move(qualname), {}, {}};
    std::string_view body(text_signature);
    body = body.substr(1, body.size() - 2);  // strip the parentheses
    while (!body.empty()) {
        std::size_t comma = body.find(", ");
        std::string_view item = body.substr(0, comma);
        body = comma == std::string_view::npos ? std::string_view() : body.substr(comma + 2);
        if (item == "$self") continue;
        std::size_t eq = item.find('=');
        sig.names.emplace_back(item.substr(0, eq));
        sig.required.push_back(eq == std::string_view::npos);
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
        if (values_[k]) raise_type_error(sig.qualname + "() got multiple values for argument '" + key + "'");
        values_[k] = item.second;
    }
    std::vector<std::string> missing;
    for (std::size_t k = 0; k < n_params; ++k)
        if (sig.required[k] && !values_[k]) missing.push_back(sig.names[k]);
    if (!missing.empty()) {
        raise_type_error(sig.qualname + "() missing " + std::to_string(missing.size()) + " required positional argument" +
                         (missing.size() == 1 ? "" : "s") + ": " + quoted_list(missing));
    }
}

// An omitted argument reads as None (borrowed: no reference is taken).
pyb::handle CallArgs::operator[](std::size_t k) const { return values_[k] ? *values_[k] : pyb::handle(Py_None); }

// ---- raw conversions --------------------------------------------------------

std::uint32_t u32_of(pyb::handle h) {
    pyb::object index = pyb::reinterpret_steal<pyb::object>(PyNumber_Index(h.ptr()));
    if (!index) throw_pending();
    unsigned long long value = PyLong_AsUnsignedLongLong(index.ptr());
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw_pending();
    if (value > 0xFFFFFFFFULL) {
        PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
        throw_pending();
    }
    return static_cast<std::uint32_t>(value);
}

double f64_of(pyb::handle h) {
    double value = PyFloat_AsDouble(h.ptr());
    if (value == -1.0 && PyErr_Occurred()) throw_pending();
    return value;
}

bool bool_of(pyb::handle h) {
    if (h.ptr() == Py_True) return true;
    if (h.ptr() == Py_False) return false;
    // NumPy's boolean scalar, recognised by its type without importing NumPy.
    pyb::handle type(reinterpret_cast<PyObject*>(Py_TYPE(h.ptr())));
    std::string module = pyb::str(type.attr("__module__")).cast<std::string>();
    std::string name = pyb::str(type.attr("__name__")).cast<std::string>();
    if (module == "numpy" && (name == "bool_" || name == "bool")) return PyObject_IsTrue(h.ptr()) == 1;
    raise_type_error("'" + python_type_name(h) + "' object cannot be converted to 'PyBool'");
}

std::string str_of(pyb::handle h) {
    if (!PyUnicode_Check(h.ptr())) raise_type_error("'" + python_type_name(h) + "' object cannot be converted to 'PyString'");
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(h.ptr(), &size);
    if (!data) throw_pending();
    return std::string(data, static_cast<std::size_t>(size));
}

namespace {

void require_sequence(pyb::handle h) {
    if (!PySequence_Check(h.ptr())) raise_type_error("'" + python_type_name(h) + "' object cannot be converted to 'Sequence'");
}

}  // namespace

std::vector<pyb::handle> sequence_of(pyb::handle h, std::vector<pyb::object>& keep_alive) {
    if (PyUnicode_Check(h.ptr())) raise_type_error("Can't extract `str` to `Vec`");
    require_sequence(h);
    // The items are those the sequence's iterator yields; its length is
    // only a size hint.
    std::vector<pyb::handle> out;
    Py_ssize_t hint = PySequence_Size(h.ptr());
    if (hint < 0) PyErr_Clear();
    else out.reserve(static_cast<std::size_t>(hint));
    pyb::object iterator = pyb::reinterpret_steal<pyb::object>(PyObject_GetIter(h.ptr()));
    if (!iterator) throw_pending();
    while (PyObject* next = PyIter_Next(iterator.ptr())) {
        pyb::object item = pyb::reinterpret_steal<pyb::object>(next);
        out.push_back(item);
        keep_alive.push_back(std::move(item));
    }
    if (PyErr_Occurred()) throw_pending();
    return out;
}

std::vector<pyb::handle> group_of(pyb::handle h, std::size_t n, std::vector<pyb::object>& keep_alive) {
    require_sequence(h);
    Py_ssize_t len = PySequence_Size(h.ptr());
    if (len < 0) throw_pending();
    if (static_cast<std::size_t>(len) != n) {
        std::string message = text::format("expected a sequence of length {} (got {})", n, static_cast<std::size_t>(len));
        PyErr_SetString(PyExc_ValueError, message.c_str());
        throw_pending();
    }
    // Item by item, a text of the right length included: its letters then
    // fail as items.
    std::vector<pyb::handle> out;
    for (std::size_t k = 0; k < n; ++k) {
        pyb::object item = pyb::reinterpret_steal<pyb::object>(PySequence_GetItem(h.ptr(), static_cast<Py_ssize_t>(k)));
        if (!item) throw_pending();
        out.push_back(item);
        keep_alive.push_back(std::move(item));
    }
    return out;
}

// ---- registration -----------------------------------------------------------

std::string doc_text(const char* name, const char* text_signature, const char* doc) {
    return std::string(name) + text_signature + "\n--\n\n" + doc;
}

const char* strdup_doc(const std::string& doc) {
    static std::deque<std::string> docs;
    return docs.emplace_back(doc).c_str();
}

namespace {

struct MethodSlot {
    PyMethodDef def{};
    Signature sig;
    MethodBody body;
    std::string doc;
};

// Stable addresses: the host keeps pointers to each PyMethodDef.
std::deque<MethodSlot>& method_slots() {
    static std::deque<MethodSlot> slots;
    return slots;
}

PyObject* invoke(MethodSlot& slot, PyObject* self, PyObject* args, PyObject* kwargs) {
    try {
        auto positional = pyb::reinterpret_borrow<pyb::args>(args);
        auto keywords = kwargs ? pyb::reinterpret_borrow<pyb::kwargs>(kwargs) : pyb::kwargs();
        CallArgs call(slot.sig, positional, keywords);
        return slot.body(self, call).release().ptr();
    } catch (...) {
        // The binding layer's translation: a pending Python error as it
        // stands, then the registered translators (broken invariants), then
        // the standard exceptions.
        pyb::detail::try_translate_exceptions();
    }
    return nullptr;
}

// One C entry point per slot, since a PyMethodDef carries no closure of its
// own.
template <std::size_t N>
PyObject* trampoline(PyObject* self, PyObject* args, PyObject* kwargs) {
    return invoke(method_slots()[N], self, args, kwargs);
}

constexpr std::size_t kMaxMethods = 128;

template <std::size_t... N>
constexpr std::array<PyCFunctionWithKeywords, sizeof...(N)> make_trampolines(std::index_sequence<N...>) {
    return {&trampoline<N>...};
}

constexpr auto kTrampolines = make_trampolines(std::make_index_sequence<kMaxMethods>());

PyObject* no_constructor(PyTypeObject* type, PyObject*, PyObject*) {
    PyObject* name = PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__name__");
    if (!name) return nullptr;
    PyErr_Format(PyExc_TypeError, "No constructor defined for %U", name);
    Py_DECREF(name);
    return nullptr;
}

}  // namespace

namespace {

// A slot for one callable: the host keeps a pointer to its PyMethodDef.
MethodSlot& new_slot(std::string qualname, const char* name, const char* text_signature, const char* doc,
                     MethodBody body) {
    auto& slots = method_slots();
    if (slots.size() == kMaxMethods) invariant_failed("too many methods registered");
    MethodSlot& slot = slots.emplace_back();
    slot.sig = parse_signature(std::move(qualname), text_signature);
    slot.body = std::move(body);
    slot.doc = doc_text(name, text_signature, doc);
    slot.def.ml_name = name;
    slot.def.ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(kTrampolines[slots.size() - 1]));
    slot.def.ml_flags = METH_VARARGS | METH_KEYWORDS;
    slot.def.ml_doc = slot.doc.c_str();
    return slot;
}

std::string class_name(pyb::handle cls) { return pyb::str(cls.attr("__name__")).cast<std::string>(); }

pyb::object checked(PyObject* made) {
    if (!made) throw_pending();
    return pyb::reinterpret_steal<pyb::object>(made);
}

}  // namespace

void add_module_function(pyb::module_& m, const char* name, const char* text_signature, const char* doc,
                         MethodBody body) {
    MethodSlot& slot = new_slot(name, name, text_signature, doc, std::move(body));
    pyb::object module_name = checked(PyModule_GetNameObject(m.ptr()));
    m.add_object(name, checked(PyCFunction_NewEx(&slot.def, m.ptr(), module_name.ptr())));
}

void add_method_descriptor(pyb::handle cls, const char* name, const char* text_signature, MethodBody body) {
    MethodSlot& slot = new_slot(class_name(cls) + "." + name, name, text_signature, "", std::move(body));
    auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    cls.attr(name) = checked(PyDescr_NewMethod(type, &slot.def));
}

void add_static_method(pyb::handle cls, const char* name, const char* text_signature, MethodBody body) {
    MethodSlot& slot = new_slot(class_name(cls) + "." + name, name, text_signature, "", std::move(body));
    pyb::object function = checked(PyCFunction_NewEx(&slot.def, cls.ptr(), nullptr));
    cls.attr(name) = checked(PyStaticMethod_New(function.ptr()));
}

void seal_class(pyb::handle cls, bool keep_constructor) {
    auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    // The type's own name is the bare class name ("'System' object has no
    // attribute ..."), as the binding layer makes it on PyPy.
    type->tp_name = strdup_doc(class_name(cls));
    type->tp_weaklistoffset = 0;
    if (!keep_constructor) type->tp_new = no_constructor;
    PyType_Modified(type);
}

}  // namespace zorq::py
