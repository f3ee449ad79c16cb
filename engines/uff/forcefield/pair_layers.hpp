// The parts of the non-bonded pair list that only make it faster.
#pragma once

namespace zorq::uff {

// Each can be turned off to measure what it gains. The serial form's
// results are the same without any of them; the parallel form adds up its
// forces in the slot order of the last build, so its results follow when
// the lists were built.
struct PairLayers {
    bool reuse = true;             // the list kept between evaluations
    bool inner_list = true;        // the narrower list picked from it
    bool single_precision = true;  // the search's test in single precision, in a cell
    bool near_cell = true;         // the shorter minimum images while all atoms lie near the cell
};

}  // namespace zorq::uff
