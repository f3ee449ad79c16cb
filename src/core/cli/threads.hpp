// The worker-thread count of the command lines.
#pragma once

#include <cstddef>
#include <optional>

namespace zorq::cli {

// The environment variable that gives the count when no option does.
inline constexpr const char* kThreadCountVariable = "ZORQ_NUM_THREADS";

// The requested count: the option when given (0 included), else
// ZORQ_NUM_THREADS read as an unsigned decimal number, else 4. Tries to
// create the process-wide pool with it (0: the pool's default size) and
// ignores every failure, such as a pool that exists already; the returned
// count is the request, not the size of the pool that runs.
std::size_t resolve_thread_count(std::optional<std::size_t> threads);

}  // namespace zorq::cli
