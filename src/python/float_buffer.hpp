// Float64 data handed over by the host, read through its buffer when it
// exposes one (NumPy arrays do) and item by item otherwise.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <vector>

#include "python/arrays.hpp"

namespace zorq::py {

namespace pyb = pybind11;

// A read-only float64 buffer of the given number of dimensions, when the
// object exposes one; lets large arrays skip the item-by-item road, which
// reads the same numbers.
class F64Buffer {
public:
    F64Buffer(pyb::handle h, int ndim);
    ~F64Buffer();
    F64Buffer(const F64Buffer&) = delete;
    F64Buffer& operator=(const F64Buffer&) = delete;

    // The items, when the object gave a buffer of that shape.
    std::optional<F64View> items() const {
        if (!usable_) return std::nullopt;
        return F64View(view_.buf, view_.shape, view_.strides);
    }

private:
    Py_buffer view_{};
    bool held_ = false;
    bool usable_ = false;
};

// A sequence of floats.
std::vector<double> floats_of(pyb::handle h);

}  // namespace zorq::py
