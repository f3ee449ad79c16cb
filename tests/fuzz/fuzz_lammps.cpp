#include <cstddef>
#include <cstdint>

#include "input_file.hpp"
#include "parsers/lammps.hpp"

// A dump read whole, then turned into arrays and selection records as the
// analysis command does.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto frames = zorq::parsers::parse_dump_file(zorq::fuzz::write_input(".lammpstrj", data, size));
    if (!frames || frames->empty()) return 0;
    auto arrays = zorq::parsers::traj_to_ndarray(*frames);
    const auto atoms = zorq::parsers::frame_to_atom_info(frames->front());
    if (arrays && atoms.size() != arrays->first.d1) __builtin_trap();
    return 0;
}
