// Benchmarks that compare one worker with the full pool run themselves
// twice, because the process-wide pool's size is fixed at its first use.
#pragma once

#include <cstring>
#include <string>

namespace zorq::bench {

// Whether this process is one of the measuring runs.
inline bool is_measuring_run(int argc, char** argv) { return argc > 1 && std::strcmp(argv[1], "--measure") == 0; }

// The command that runs this program as a measuring run, on one worker or
// on the default pool.
inline std::string measuring_command(const char* self, bool one_worker) {
    return std::string(one_worker ? "ZORQ_NUM_THREADS=1 " : "") + "\"" + self + "\" --measure";
}

}  // namespace zorq::bench
