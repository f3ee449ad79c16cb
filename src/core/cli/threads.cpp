#include "core/cli/threads.hpp"

#include <exception>

#include "support/environment.hpp"
#include "support/number_text.hpp"
#include "support/pool.hpp"
#include "support/utf8.hpp"

namespace zorq::cli {

namespace {

constexpr std::size_t kFallbackThreads = 4;

std::size_t count_from_environment() {
    auto value = text::env_var(kThreadCountVariable);
    if (!value || !text::is_valid_utf8(*value)) return kFallbackThreads;
    return text::parse_uint<std::size_t>(*value).value_or(kFallbackThreads);
}

}  // namespace

std::size_t resolve_thread_count(std::optional<std::size_t> threads) {
    const std::size_t count = threads ? *threads : count_from_environment();
    try {
        init_global_pool(count);
    } catch (const std::exception&) {
        // A pool that cannot start leaves the default one to be made on first use.
    }
    return count;
}

}  // namespace zorq::cli
