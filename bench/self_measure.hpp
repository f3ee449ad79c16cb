// Benchmarks that compare one worker with the full pool run themselves
// twice, because the process-wide pool's size is fixed at its first use;
// those that measure peak memory run themselves once per case, because a
// process's peak never comes down.
#pragma once

#include <sys/resource.h>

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

// The peak resident memory of this process so far, MiB.
inline double peak_memory_mib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;  // kiB on Linux
}

}  // namespace zorq::bench
