// The parts of the non-bonded pair list that only make it faster.
#pragma once

namespace zorq::uff {

// Each can be turned off to measure what it gains; the results are the same without
// any of them, but for the order in which the parallel form adds up forces
// when the lists lie by atom.
struct PairLayers {
    bool reuse = true;             // the list kept between evaluations
    bool inner_list = true;        // the narrower list picked from it
    bool single_precision = true;  // the search's test in single precision, in a cell
    bool near_cell = true;         // the shorter minimum images while all atoms lie near the cell
    bool lists_by_slot = true;     // the parallel form's lists laid out by slot
};

}  // namespace zorq::uff
