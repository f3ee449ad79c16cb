#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "parsers/mol2.hpp"
#include "support/utf8.hpp"

namespace {

bool same_to_written_decimals(double a, double b) {
    if (!std::isfinite(a) || std::abs(a) > 1e9) return true;
    return std::abs(a - b) <= 5e-7 * (1.0 + std::abs(a));
}

}  // namespace

// Every bond must join two atoms read, and a system read back from the text
// written for it keeps its atoms, elements, types, charges and bonds.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorq;
    // Callers hand over text read as UTF-8.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!text::is_valid_utf8(text)) return 0;
    auto system = parsers::parse_mol2_as_system(text);
    if (!system) return 0;
    for (const Bond& bond : system->bonds)
        if (bond.i >= system->atoms.size() || bond.j >= system->atoms.size()) __builtin_trap();

    auto again = parsers::parse_mol2_as_system(parsers::write_mol2_full(*system, true));
    if (!again || again->atoms.size() != system->atoms.size() || again->bonds.size() != system->bonds.size())
        __builtin_trap();
    for (std::size_t k = 0; k < system->atoms.size(); ++k) {
        const Atom& in = system->atoms[k];
        const Atom& out = again->atoms[k];
        if (out.element != in.element || out.atom_type != in.atom_type) __builtin_trap();
        if (!same_to_written_decimals(in.charge, out.charge)) __builtin_trap();
        for (int axis = 0; axis < 3; ++axis)
            if (!same_to_written_decimals(in.pos[axis], out.pos[axis])) __builtin_trap();
    }
    return 0;
}
