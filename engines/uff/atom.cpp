/*
 * Defines the engine atom's constructor; force and label keep their defaults.
 */
#include "engines/uff/atom.hpp"

namespace zorq::uff {

UffAtom::UffAtom(std::size_t atomic_number, const Vec3& position) : position(position), atomic_number(atomic_number) {}

}  // namespace zorq::uff
