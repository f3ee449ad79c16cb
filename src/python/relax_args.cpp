#include "python/relax_args.hpp"

namespace zorq::py {

RelaxParams relax_params_of(const CallArgs& call) {
    RelaxParams params;
    if (auto steps = call.optional<std::uint32_t>("steps", to_u32)) params.steps = *steps;
    if (auto threshold = call.optional<double>("threshold", to_f64)) params.threshold = *threshold;
    params.verbose = call.get("verbose", to_bool);
    params.num_threads = call.get("num_threads", to_u32);
    params.cutoff = call.get("cutoff", to_f64);
    params.history_size = call.get("history_size", to_u32);
    return params;
}

}  // namespace zorq::py
