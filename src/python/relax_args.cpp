/*
 * Turns the shared relax keywords into RelaxParams and turns a run that stopped on non-finite
 * values into a Python error.
 */
#include "python/relax_args.hpp"

#include "python/errors.hpp"

namespace zorq::py {

RelaxParams relax_params_of(const CallArgs& call) {
    RelaxParams params;
    // `steps` and `threshold` overwrite the defaults only when they are not None. The keywords
    // after them are always converted.
    if (auto steps = call.optional<std::uint32_t>("steps", to_u32)) params.steps = *steps;
    if (auto threshold = call.optional<double>("threshold", to_positive_finite_f64)) params.threshold = *threshold;
    params.verbose = call.get("verbose", to_bool);
    params.num_threads = call.get("num_threads", to_u32);
    params.cutoff = call.get("cutoff", to_positive_finite_f64);
    params.history_size = call.get("history_size", to_positive_u32);
    return params;
}

void raise_if_not_finite(uff::StopReason reason) {
    // Every other stop reason returns silently.
    if (reason != uff::StopReason::non_finite) return;
    raise(PyExc_RuntimeError,
          "Relaxation stopped (Non-Finite): a step reached energies or forces that are not finite; the positions "
          "are those from before that step");
}

}  // namespace zorq::py
