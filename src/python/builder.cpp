#include "python/builder.hpp"

#include "python/args.hpp"
#include "python/errors.hpp"

namespace zorq::py {

namespace {

constexpr const char* kBuilderSignature = "(box_size=None, density=None)";

}  // namespace

void register_builder(pyb::module_& m) {
    pyb::class_<PyBuilder> cls(m, "Builder", pyb::is_final(), strdup_doc(doc_text("Builder", kBuilderSignature, "")));
    auto sig = std::make_shared<Signature>(parse_signature("Builder", kBuilderSignature));
    cls.def(pyb::init([sig](const pyb::args& args, const pyb::kwargs& kwargs) {
        CallArgs call(*sig, args, kwargs);
        return PyBuilder{};
    }),
            pyb::doc(strdup_doc(doc_text("__init__", "(self, box_size=None, density=None)", ""))));
    seal_class(cls, true);
}

void add_build_system(pyb::module_& m) {
    def_function(m, "build_system", "(recipe_path)", "Build a system from a recipe YAML file.",
                 [](const CallArgs&) -> pyb::object { raise(PyExc_NotImplementedError, "build_system"); });
}

}  // namespace zorq::py
