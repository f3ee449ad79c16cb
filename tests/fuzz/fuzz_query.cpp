#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/selection.hpp"

// Queries on a small trajectory, as one group and as a pair.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const zorq::SelectionEngine engine({
        {"C", "MOL", 0, 1},
        {"O", "WAT", 1, 2},
        {"H", "WAT", 2, 3},
        {"H", "WAT", 3, 3},
        {"Cl", "ION", 4, 4},
        {"O", "wat", 5, 2},
        {"", "UNK", 6, 0},
        {"É", "UNK", 7, 0},
    });
    const std::string_view query(reinterpret_cast<const char*>(data), size);
    (void)engine.select(query);
    (void)engine.select_pair(query);
    return 0;
}
