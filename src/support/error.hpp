// The error value of every fallible core operation, with its chain of context.
#pragma once

#include <expected>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zorq {

class Error {
public:
    explicit Error(std::string message) { chain_.push_back(std::move(message)); }

    // What users are shown: the outermost message alone.
    const std::string& message() const { return chain_.back(); }

    // Messages from the outermost to the root cause.
    std::vector<std::string> chain() const { return {chain_.rbegin(), chain_.rend()}; }

    // Wraps this error under a message of the caller's step.
    Error context(std::string outer) && {
        chain_.push_back(std::move(outer));
        return std::move(*this);
    }
    Error context(std::string outer) const& {
        Error copy = *this;
        return std::move(copy).context(std::move(outer));
    }

private:
    std::vector<std::string> chain_;  // root cause first
};

template <class T>
using Result = std::expected<T, Error>;

using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error(std::move(message))); }

// A state that no accepted input reaches. Thrown, never returned.
class InvariantViolation : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

[[noreturn]] inline void invariant_failed(const std::string& what) { throw InvariantViolation(what); }

}  // namespace zorq

namespace zorq {

// For `return wrap_error(r.error(), "...")` inside a function returning Result.
inline std::unexpected<Error> wrap_error(Error lower, std::string outer) {
    return std::unexpected(std::move(lower).context(std::move(outer)));
}

}  // namespace zorq
