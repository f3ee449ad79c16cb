#include "python/callable.hpp"

#include <deque>
#include <utility>

#include "python/classes.hpp"
#include "python/errors.hpp"

namespace zorq::py {

namespace {

struct CallableObject {
    PyObject_HEAD const Routine* routine;
    PyObject* self;      // module, class or instance; null while unbound
    PyObject* objclass;  // a method's class
};

CallableObject* as_callable(PyObject* o) { return reinterpret_cast<CallableObject*>(o); }

// A new reference (PyPy 3.9 has no Py_NewRef).
PyObject* new_ref(PyObject* o) {
    Py_XINCREF(o);
    return o;
}

PyTypeObject* callable_type();

PyObject* make(const Routine& routine, PyObject* self, PyObject* objclass) {
    PyTypeObject* type = callable_type();
    PyObject* raw = type->tp_alloc(type, 0);
    if (!raw) return nullptr;
    CallableObject* c = as_callable(raw);
    c->routine = &routine;
    c->self = new_ref(self);
    c->objclass = new_ref(objclass);
    return raw;
}

bool is_unbound(const CallableObject* c) { return c->routine->is_method && !c->self; }

const char* class_name(PyObject* cls) { return reinterpret_cast<PyTypeObject*>(cls)->tp_name; }

// An unbound method takes its instance as the first positional argument,
// with the host's wording when it is missing or of another class.
PyObject* call_unbound(CallableObject* c, PyObject* args, PyObject* kwargs) {
    const Routine& r = *c->routine;
    if (PyTuple_GET_SIZE(args) == 0) {
        PyErr_Format(PyExc_TypeError, "unbound method %s() needs an argument", r.qualname.c_str());
        return nullptr;
    }
    PyObject* self = PyTuple_GET_ITEM(args, 0);
    if (!PyObject_TypeCheck(self, reinterpret_cast<PyTypeObject*>(c->objclass))) {
        PyErr_Format(PyExc_TypeError, "descriptor '%s' for '%s' objects doesn't apply to a '%s' object", r.name.c_str(),
                     class_name(c->objclass), Py_TYPE(self)->tp_name);
        return nullptr;
    }
    PyObject* rest = PyTuple_GetSlice(args, 1, PyTuple_GET_SIZE(args));
    if (!rest) return nullptr;
    PyObject* out = call_routine(r, self, rest, kwargs);
    Py_DECREF(rest);
    return out;
}

PyObject* callable_call(PyObject* o, PyObject* args, PyObject* kwargs) {
    CallableObject* c = as_callable(o);
    if (is_unbound(c)) return call_unbound(c, args, kwargs);
    return call_routine(*c->routine, c->self, args, kwargs);
}

// Attribute access on an instance binds an unbound method to it; every
// other callable stays as it is.
PyObject* callable_get(PyObject* o, PyObject* instance, PyObject*) {
    CallableObject* c = as_callable(o);
    if (!is_unbound(c) || !instance || instance == Py_None) return new_ref(o);
    return make(*c->routine, instance, nullptr);
}

void callable_dealloc(PyObject* o) {
    PyTypeObject* type = Py_TYPE(o);
    CallableObject* c = as_callable(o);
    Py_XDECREF(c->self);
    Py_XDECREF(c->objclass);
    type->tp_free(o);
    Py_DECREF(type);
}

PyObject* callable_repr(PyObject* o) {
    CallableObject* c = as_callable(o);
    const Routine& r = *c->routine;
    if (is_unbound(c))
        return PyUnicode_FromFormat("<method '%s' of '%s' objects>", r.name.c_str(), class_name(c->objclass));
    if (!c->self || PyModule_Check(c->self)) return PyUnicode_FromFormat("<built-in function %s>", r.name.c_str());
    return PyUnicode_FromFormat("<built-in method %s of %s object at %p>", r.name.c_str(), Py_TYPE(c->self)->tp_name,
                                c->self);
}

PyObject* text_or_none(const std::string& text) {
    if (text.empty()) Py_RETURN_NONE;
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

PyObject* get_name(PyObject* o, void*) { return text_or_none(as_callable(o)->routine->name); }
PyObject* get_doc(PyObject* o, void*) { return text_or_none(as_callable(o)->routine->doc); }
PyObject* get_text_signature(PyObject* o, void*) { return text_or_none(as_callable(o)->routine->text_signature); }

// A module function names its module; methods, as the host's, do not.
PyObject* get_module(PyObject* o, void*) {
    CallableObject* c = as_callable(o);
    if (c->self && PyModule_Check(c->self)) return PyObject_GetAttrString(c->self, "__name__");
    Py_RETURN_NONE;
}

PyObject* get_self(PyObject* o, void*) {
    CallableObject* c = as_callable(o);
    if (!c->self) {
        PyErr_SetString(PyExc_AttributeError, "__self__");
        return nullptr;
    }
    return new_ref(c->self);
}

PyObject* get_objclass(PyObject* o, void*) {
    CallableObject* c = as_callable(o);
    if (!is_unbound(c)) {
        PyErr_SetString(PyExc_AttributeError, "__objclass__");
        return nullptr;
    }
    return new_ref(c->objclass);
}

// PyPy takes a `__qualname__` entry of a type's dictionary as the type's
// own qualified name, so the callables answer it before the lookup.
PyObject* callable_getattro(PyObject* o, PyObject* name) {
    if (PyUnicode_Check(name) && PyUnicode_CompareWithASCIIString(name, "__qualname__") == 0)
        return text_or_none(as_callable(o)->routine->qualname);
    return PyObject_GenericGetAttr(o, name);
}

PyGetSetDef callable_getset[] = {
    {"__name__", get_name, nullptr, nullptr, nullptr},
    {"__doc__", get_doc, nullptr, nullptr, nullptr},
    {"__text_signature__", get_text_signature, nullptr, nullptr, nullptr},
    {"__module__", get_module, nullptr, nullptr, nullptr},
    {"__self__", get_self, nullptr, nullptr, nullptr},
    {"__objclass__", get_objclass, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Made once per process, the first time a callable is.
PyTypeObject* callable_type() {
    static PyTypeObject* type =
        new_final_type("builtin_routine", sizeof(CallableObject), "", pyb::dict(), [](PyTypeObject* t) {
            t->tp_dealloc = callable_dealloc;
            t->tp_call = callable_call;
            t->tp_descr_get = callable_get;
            t->tp_repr = callable_repr;
            t->tp_getset = callable_getset;
            t->tp_getattro = callable_getattro;
        });
    return type;
}

}  // namespace

Routine& new_routine(std::string qualname, const char* name, const char* text_signature, const char* doc, Body body) {
    // Stable addresses: every callable made from a routine points to it.
    // Never destroyed: their defaults are Python objects, which must not be
    // released after the host has ended (a process ended from C++).
    static std::deque<Routine>& routines = *new std::deque<Routine>;
    Routine& r = routines.emplace_back();
    r.name = name;
    r.qualname = std::move(qualname);
    r.text_signature = text_signature;
    r.doc = doc;
    r.sig = parse_signature(r.qualname, text_signature);
    r.body = std::move(body);
    return r;
}

pyb::object new_callable(const Routine& routine, pyb::handle self) {
    return checked(make(routine, self.ptr(), nullptr));
}

void attach_class(pyb::handle callable, pyb::handle cls) {
    CallableObject* c = as_callable(callable.ptr());
    PyObject*& slot = c->routine->is_method ? c->objclass : c->self;
    Py_XDECREF(slot);
    slot = new_ref(cls.ptr());
}

PyObject* call_routine(const Routine& routine, PyObject* self, PyObject* args, PyObject* kwargs) {
    try {
        auto positional = pyb::reinterpret_borrow<pyb::args>(args);
        auto keywords = kwargs ? pyb::reinterpret_borrow<pyb::kwargs>(kwargs) : pyb::kwargs();
        CallArgs call(routine.sig, positional, keywords);
        return routine.body(self, call).release().ptr();
    } catch (...) {
        set_error_from_current_exception();
    }
    return nullptr;
}

void add_module_function(pyb::module_& m, const char* name, const char* text_signature, const char* doc, Body body) {
    Routine& r = new_routine(name, name, text_signature, doc, std::move(body));
    m.add_object(name, new_callable(r, m));
}

}  // namespace zorq::py
