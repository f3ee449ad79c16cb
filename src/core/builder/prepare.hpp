// Shaping a template's coordinates: the VSEPR optimiser and the UFF
// relaxation, checked for tangles and started again from the bond graph
// when they leave one.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/builder/types.hpp"
#include "support/error.hpp"

namespace zorq {

// What no relaxation of a template undoes: bonds stretched far beyond
// their rest length, bonds threaded through a ring, and centres turned
// inside out (an angle far from its rest angle that no small ring forces).
struct TemplateFaults {
    std::size_t long_bonds = 0;
    std::size_t threaded_bonds = 0;
    std::size_t bent_angles = 0;
    // The bond longest against its rest length (its index) and how many
    // rest lengths long it is; 0 for a template without typed bonds.
    std::size_t most_stretched = 0;
    double stretch = 0.0;

    std::size_t total() const { return long_bonds + threaded_bonds + bent_angles; }
};

TemplateFaults find_template_faults(const MoleculeTemplate& tmpl);

// Coordinates laid out from the bond graph alone: heavy atoms where their
// distances along bonds put them (classical multidimensional scaling, then
// stress majorisation, which puts bonded atoms about a bond apart, scaled
// to bonds of 1.5 Å and atoms two bonds apart at 2.5 Å), with a little
// random spread, and each hydrogen beside its parent on the side away
// from the parent's other neighbours. Rings come out open and cages whole,
// so nothing starts threaded. Time and memory grow as the square of the
// heavy atoms.
void place_from_graph(MoleculeTemplate& tmpl);

// The VSEPR optimiser, then `relax_template`. When that leaves faults, the
// shaping is run again from `place_from_graph` a few times, and the first
// result without faults is kept (the one with the fewest when none is
// free of them). A molecule of a few tens to a few hundred heavy atoms is
// shaped from the graph a few times whatever the first shaping gives, and
// the sound shaping of lowest UFF energy is kept: a strained conformer
// passes the fault test. Any other template the first shaping leaves
// sound is not touched again. Fails, naming `name` and the bond, when
// every shaping leaves a bond beyond 1.5 times its rest length.
Status prepare_template(MoleculeTemplate& tmpl, std::string_view name);

}  // namespace zorq
