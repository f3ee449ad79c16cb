/*
 * Builds final heap types by hand. new_final_type allocates a type object straight from the
 * metatype, fills its names, base, slot tables and docstring, lets the caller set further slots
 * through `fill`, then readies it. The class dictionary receives an empty `__slots__` and a
 * class-method `__init_subclass__` whose bound `self` is the type name, so subclassing raises
 * TypeError naming the class. doc_text gives the docstring form the host reads a signature from,
 * and no_constructor serves as `tp_new` for classes without a constructor.
 */
#include "python/classes.hpp"

#include <cstring>

namespace zorq::py {

namespace {

// `__init_subclass__` of every class: `self` is the class name.
PyObject* refuse_subclass(PyObject* name, PyObject*, PyObject*) {
    // `%U` formats a str object, here the type name bound as `self` by PyCFunction_NewEx.
    PyErr_Format(PyExc_TypeError, "type '%U' is not an acceptable base type", name);
    return nullptr;
}

PyMethodDef refuse_subclass_def = {"__init_subclass__",
                                   reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(refuse_subclass)),
                                   METH_VARARGS | METH_KEYWORDS, nullptr};

// A copy the host frees with the type.
char* host_copy(const std::string& text) {
    // PyObject_Malloc matches the allocator the host uses to free a heap type's `tp_doc`.
    char* out = static_cast<char*>(PyObject_Malloc(text.size() + 1));
    if (!out) throw std::bad_alloc();
    std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

}  // namespace

std::string doc_text(const char* name, const char* text_signature, const char* doc) {
    // For example ("System", "(atoms)", "Doc") gives "System(atoms)\n--\n\nDoc".
    return std::string(name) + text_signature + "\n--\n\n" + doc;
}

PyObject* no_constructor(PyTypeObject* type, PyObject*, PyObject*) {
    PyErr_Format(PyExc_TypeError, "No constructor defined for %s", type->tp_name);
    return nullptr;
}

PyTypeObject* new_final_type(const char* name, Py_ssize_t basicsize, const std::string& doc, pyb::dict dict,
                             const std::function<void(PyTypeObject*)>& fill) {
    pyb::str type_name(name);
    dict["__slots__"] = pyb::tuple();
    pyb::object refuse = checked(PyCFunction_NewEx(&refuse_subclass_def, type_name.ptr(), nullptr));
    dict["__init_subclass__"] = checked(PyClassMethod_New(refuse.ptr()));

    // The object comes from the metatype zero-filled, so each slot left unset stays null for
    // PyType_Ready to inherit from `object`.
    auto* heap = reinterpret_cast<PyHeapTypeObject*>(PyType_Type.tp_alloc(&PyType_Type, 0));
    if (!heap) throw_pending();
    // `ht_name` and `ht_qualname` each own a reference, hence two increments.
    heap->ht_name = type_name.inc_ref().ptr();
    heap->ht_qualname = type_name.inc_ref().ptr();
    PyTypeObject* type = &heap->ht_type;
    type->tp_name = name;
    type->tp_basicsize = basicsize;
    type->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HEAPTYPE;
    type->tp_base = &PyBaseObject_Type;
    Py_INCREF(&PyBaseObject_Type);
    // The sub-tables point into the heap object's own storage, so `fill` can set number, sequence
    // or mapping slots without allocating.
    type->tp_as_async = &heap->as_async;
    type->tp_as_number = &heap->as_number;
    type->tp_as_sequence = &heap->as_sequence;
    type->tp_as_mapping = &heap->as_mapping;
    if (!doc.empty()) type->tp_doc = host_copy(doc);
    type->tp_dict = dict.release().ptr();
    fill(type);
    if (PyType_Ready(type) < 0) {
        // On failure the only reference is dropped before the pending error is thrown.
        Py_DECREF(type);
        throw_pending();
    }
    return type;
}

}  // namespace zorq::py
