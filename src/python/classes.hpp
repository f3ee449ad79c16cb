// The module's classes: types that derive from `object`, cannot be
// subclassed, and whose instances have no attribute dictionary, each
// holding one C++ value.
//
// The types are made by hand rather than by the binding library, because
// PyPy fixes a type's layout when the type is made: its dictionary must
// already hold `__slots__` (no instance dictionary there) and a refusing
// `__init_subclass__` (PyPy does not honour a type's missing base-type
// flag). CPython refuses weak references to such instances too; PyPy
// gives every object a weak-reference slot, `__slots__ = ()` or not.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "python/args.hpp"
#include "python/callable.hpp"

namespace zorq::py {

namespace pyb = pybind11;

// A final heap type named `name` (bare, as messages show it; a text that
// lasts the whole process). `dict` holds its attributes,
// `doc` is its documentation text (empty for none) and `fill` sets the
// remaining slots. The caller keeps the type.
PyTypeObject* new_final_type(const char* name, Py_ssize_t basicsize, const std::string& doc, pyb::dict dict,
                             const std::function<void(PyTypeObject*)>& fill);

// "Name(sig)\n--\n\n": the host derives `__text_signature__` from it.
std::string doc_text(const char* name, const char* text_signature, const char* doc);

// TypeError "No constructor defined for {}".
PyObject* no_constructor(PyTypeObject* type, PyObject*, PyObject*);

template <class T>
struct Instance {
    PyObject_HEAD T* value;
};

// The type of class T, once registered.
template <class T>
PyTypeObject*& class_type() {
    static PyTypeObject* type = nullptr;
    return type;
}

template <class T>
bool is_instance(pyb::handle h) {
    return class_type<T>() && PyObject_TypeCheck(h.ptr(), class_type<T>());
}

// The value held by `h`, an instance of T's class.
template <class T>
T& instance_of(pyb::handle h) {
    if (!is_instance<T>(h)) raise_cannot_convert(h, class_type<T>() ? class_type<T>()->tp_name : "object");
    return *reinterpret_cast<Instance<T>*>(h.ptr())->value;
}

// The value held by a named argument, an instance of T's class.
template <class T>
T& instance_arg(pyb::handle h, const char* name) {
    return convert_arg(name, [&]() -> T& { return instance_of<T>(h); });
}

// A new instance of T's class holding `value`.
template <class T>
pyb::object new_instance(T value) {
    auto held = std::make_unique<T>(std::move(value));
    PyTypeObject* type = class_type<T>();
    PyObject* raw = type->tp_alloc(type, 0);
    if (!raw) throw_pending();
    reinterpret_cast<Instance<T>*>(raw)->value = held.release();
    return pyb::reinterpret_steal<pyb::object>(raw);
}

// Registers class T: methods, static methods, read-only properties and an
// optional constructor, then makes the type and adds it to the module.
template <class T>
class ClassDef {
public:
    explicit ClassDef(const char* name) : name_(name) {}

    // body(T&, const CallArgs&) -> pyb::object
    template <class F>
    void method(const char* name, const char* text_signature, F body) {
        dict_[name] = attached(new_callable(method_routine(name, text_signature, body), pyb::handle()));
    }

    // body(const CallArgs&) -> pyb::object
    template <class F>
    void static_method(const char* name, const char* text_signature, F body) {
        Routine& r = new_routine(qualified(name), name, text_signature, "",
                                 [body](pyb::handle, const CallArgs& call) -> pyb::object { return body(call); });
        pyb::object callable = attached(new_callable(r, pyb::handle()));
        dict_[name] = pyb::reinterpret_steal<pyb::object>(PyStaticMethod_New(callable.ptr()));
    }

    // getter(T&) -> pyb::object
    template <class F>
    void property(const char* name, F getter) {
        Routine& r =
            method_routine(name, "($self)", [getter](T& self, const CallArgs&) -> pyb::object { return getter(self); });
        pyb::object fget = attached(new_callable(r, pyb::handle()));
        dict_[name] = pyb::module_::import("builtins").attr("property")(fget);
    }

    // make(const CallArgs&) -> T; without one the class refuses to be called.
    template <class F>
    void constructor(const char* text_signature, F make) {
        doc_ = doc_text(name_, text_signature, "");
        constructor_routine() = &new_routine(
            name_, name_, text_signature, "",
            [make](pyb::handle, const CallArgs& call) -> pyb::object { return new_instance<T>(make(call)); });
    }

    void finish(pyb::module_& m) {
        dict_["__module__"] = "zorq";
        PyTypeObject* type = new_final_type(name_, sizeof(Instance<T>), doc_, dict_, [](PyTypeObject* t) {
            t->tp_dealloc = dealloc;
            t->tp_new = constructor_routine() ? construct : no_constructor;
        });
        for (const pyb::object& callable : attached_) attach_class(callable, reinterpret_cast<PyObject*>(type));
        class_type<T>() = type;
        m.add_object(name_, reinterpret_cast<PyObject*>(type));
    }

private:
    std::string qualified(const char* name) const { return std::string(name_) + "." + name; }

    template <class F>
    Routine& method_routine(const char* name, const char* text_signature, F body) {
        Routine& r = new_routine(
            qualified(name), name, text_signature, "",
            [body](pyb::handle self, const CallArgs& call) -> pyb::object { return body(instance_of<T>(self), call); });
        r.is_method = true;
        return r;
    }

    // Callables that learn their class once it is made.
    pyb::object attached(pyb::object callable) {
        attached_.push_back(callable);
        return callable;
    }

    static const Routine*& constructor_routine() {
        static const Routine* r = nullptr;
        return r;
    }

    static PyObject* construct(PyTypeObject*, PyObject* args, PyObject* kwargs);

    static void dealloc(PyObject* self) {
        PyTypeObject* type = Py_TYPE(self);
        delete reinterpret_cast<Instance<T>*>(self)->value;
        type->tp_free(self);
        Py_DECREF(type);
    }

    const char* name_;
    std::string doc_;
    pyb::dict dict_;
    std::vector<pyb::object> attached_;
};

template <class T>
PyObject* ClassDef<T>::construct(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return call_routine(*constructor_routine(), nullptr, args, kwargs);
}

}  // namespace zorq::py
