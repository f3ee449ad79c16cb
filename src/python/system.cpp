#include "python/system.hpp"

#include "python/args.hpp"

namespace zorq::py {

void register_system(pyb::module_& m) {
    pyb::class_<PySystem> cls(m, "System", pyb::is_final());
    seal_class(cls, false);
}

}  // namespace zorq::py
