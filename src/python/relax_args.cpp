#include "python/relax_args.hpp"

namespace zorq::py {

RelaxParams relax_params_of(const CallArgs& call) {
    RelaxParams params;
    params.steps = optional_arg<std::uint32_t>(call, 0, to_u32).value_or(1000);
    params.threshold = optional_arg<double>(call, 1, to_f64).value_or(1.0);
    params.verbose = call.get(2) ? to_bool(*call.get(2), call.name(2)) : true;
    params.num_threads = call.get(3) ? to_u32(*call.get(3), call.name(3)) : 0;
    params.cutoff = call.get(4) ? to_f64(*call.get(4), call.name(4)) : 6.0;
    params.history_size = call.get(5) ? to_u32(*call.get(5), call.name(5)) : 10;
    return params;
}

}  // namespace zorq::py
