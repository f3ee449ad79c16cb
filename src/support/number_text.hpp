// How text becomes numbers: strict decimal readers whose failures carry the
// texts users are shown.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <string_view>

#include "support/error.hpp"

namespace zorq::text {

// Decimal float: optional sign, digits with optional '.', optional exponent;
// inf, infinity and nan in any case. No blanks, no hex, no separators.
Result<double> parse_f64(std::string_view s);

// Decimal unsigned integer, at most one leading '+'.
Result<std::uint64_t> parse_unsigned(std::string_view s, std::uint64_t max);

template <std::unsigned_integral T>
Result<T> parse_uint(std::string_view s) {
    auto r = parse_unsigned(s, std::numeric_limits<T>::max());
    if (!r) return std::unexpected(r.error());
    return static_cast<T>(*r);
}

// Decimal signed integer with one optional sign.
Result<std::int64_t> parse_signed(std::string_view s, std::int64_t min, std::int64_t max);

template <std::signed_integral T>
Result<T> parse_int(std::string_view s) {
    auto r = parse_signed(s, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
    if (!r) return std::unexpected(r.error());
    return static_cast<T>(*r);
}

}  // namespace zorq::text
