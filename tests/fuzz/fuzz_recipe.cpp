/*
 * Feeds the fuzzer's bytes to the YAML recipe reader through a per-process file, discarding the
 * result.
 */
#include <cstddef>
#include <cstdint>

#include "core/builder/config.hpp"
#include "input_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)zorq::Recipe::from_yaml(zorq::fuzz::write_input(".yaml", data, size));
    return 0;
}
