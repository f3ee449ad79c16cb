// The keywords that the relax methods of System, Molecule and Builder share.
#pragma once

#include "core/builder/relax.hpp"
#include "python/args.hpp"

namespace zorq::py {

inline constexpr const char* kRelaxSignature =
    "($self, steps=None, threshold=None, verbose=True, num_threads=0, cutoff=6.0, history_size=10)";

// The relaxation settings of a call made with kRelaxSignature, converted in
// signature order (the first refused argument raises). None keeps the
// steps and the threshold of a default RelaxParams. A threshold or cutoff
// that is not a finite number above 0, and a history size of 0, are
// refused with ValueError: no run with them relaxes anything.
RelaxParams relax_params_of(const CallArgs& call);

// RuntimeError when the run ended on energies or forces that are not
// finite; raised once the positions it kept are in place.
void raise_if_not_finite(uff::StopReason reason);

}  // namespace zorq::py
