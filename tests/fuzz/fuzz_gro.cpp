#include <cstddef>
#include <cstdint>

#include "input_file.hpp"
#include "parsers/gromacs.hpp"

// The atom table, then every frame (a later frame may announce more atoms
// than the first).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto trajectory = zorq::parsers::GromacsTrajectory::open(zorq::fuzz::write_input(".gro", data, size));
    if (!trajectory) return 0;
    while (trajectory->next()) {
    }
    return 0;
}
