// Python class Builder and the function build_system.
#pragma once

#include <pybind11/pybind11.h>

#include "core/builder/model.hpp"
#include "python/borrow.hpp"

namespace zorq::py {

struct PyBuilder {
    Builder builder;
    BorrowFlag borrow_flag;
};

void register_builder(pybind11::module_& m);
void add_build_system(pybind11::module_& m);

}  // namespace zorq::py
