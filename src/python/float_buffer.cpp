/*
 * Reads float64 data from host objects, trying the buffer protocol first and converting item by
 * item otherwise. F64Buffer holds the buffer for its own lifetime and releases it in its
 * destructor.
 */
#include "python/float_buffer.hpp"

#include <cstring>

#include "python/args.hpp"

namespace zorq::py {

F64Buffer::F64Buffer(pyb::handle h, int ndim) {
    if (!PyObject_CheckBuffer(h.ptr())) return;
    if (PyObject_GetBuffer(h.ptr(), &view_, PyBUF_STRIDES | PyBUF_FORMAT) != 0) {
        // The failed request is cleared so that the item-by-item fallback starts with no pending
        // error.
        PyErr_Clear();
        return;
    }
    held_ = true;
    usable_ = view_.ndim == ndim && view_.itemsize == 8 && view_.format && std::strcmp(view_.format, "d") == 0;
}

F64Buffer::~F64Buffer() {
    if (held_) PyBuffer_Release(&view_);
}

std::vector<double> floats_of(pyb::handle h) {
    F64Buffer buffer(h, 1);
    if (auto items = buffer.items()) {
        std::vector<double> out(items->extent(0));
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = items->at(i);
        return out;
    }
    return list_of<double>(h, f64_of);
}

}  // namespace zorq::py
