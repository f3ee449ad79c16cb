// Float64 items of a strided block that the host keeps in memory (a NumPy
// array or a buffer), read in place.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstring>

namespace zorq::py {

// Shape and strides (in bytes) are read where their owner keeps them, so the
// view lives no longer than the array or buffer it reads. Items are copied
// out byte by byte: a block need not be aligned.
class F64View {
public:
    F64View(const void* data, const Py_ssize_t* shape, const Py_ssize_t* strides)
        : data_(static_cast<const char*>(data)), shape_(shape), strides_(strides) {}

    std::size_t extent(int d) const { return static_cast<std::size_t>(shape_[d]); }
    double at(std::size_t i) const { return read(static_cast<Py_ssize_t>(i) * strides_[0]); }
    double at(std::size_t i, std::size_t j) const {
        return read(static_cast<Py_ssize_t>(i) * strides_[0] + static_cast<Py_ssize_t>(j) * strides_[1]);
    }

private:
    double read(Py_ssize_t offset) const {
        double v;
        std::memcpy(&v, data_ + offset, sizeof v);
        return v;
    }

    const char* data_;
    const Py_ssize_t* shape_;
    const Py_ssize_t* strides_;
};

}  // namespace zorq::py
