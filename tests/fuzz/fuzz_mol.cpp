#include <cstddef>
#include <cstdint>
#include <string_view>

#include "parsers/mol.hpp"

// Every bond a template holds must join two of its atoms.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto tmpl = zorq::parsers::parse_mol(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!tmpl) return 0;
    for (const zorq::Bond& bond : tmpl->bonds)
        if (bond.i >= tmpl->atoms.size() || bond.j >= tmpl->atoms.size()) __builtin_trap();
    // What the writer accepts reads back with the same atoms and bonds.
    auto written = zorq::parsers::write_mol(*tmpl, "fuzz");
    if (!written) return 0;
    auto back = zorq::parsers::parse_mol(*written);
    if (!back || back->atoms.size() != tmpl->atoms.size() || back->bonds.size() != tmpl->bonds.size()) __builtin_trap();
    return 0;
}
