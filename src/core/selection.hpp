// The "Smart Query" selection language that turns a query text into atom rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/trajectory.hpp"
#include "support/error.hpp"

namespace zorq {

using Selection = std::vector<std::size_t>;

class SelectionEngine {
public:
    explicit SelectionEngine(std::vector<AtomInfo> atoms) : atoms_(std::move(atoms)) {}

    const std::vector<AtomInfo>& atoms() const { return atoms_; }

    // Rows chosen by `query`, in the order the query produces them. Index
    // numbers are read as 64-bit values on every host. A range that reaches
    // past the records, or a number no row index can hold, is refused with
    // the bounds message the callers give instead of being written out.
    Result<Selection> select(std::string_view query) const;

    // Splits `query` at " with ", " - " or "-" into groups A and B; without
    // a separator both groups are the whole query's selection.
    Result<std::pair<Selection, Selection>> select_pair(std::string_view query) const;

private:
    std::vector<AtomInfo> atoms_;
};

}  // namespace zorq
