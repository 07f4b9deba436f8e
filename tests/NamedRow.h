#pragma once

#include <concepts>
#include <ostream>

namespace rows {

// A row of a table of test cases: its name names the test and, in a failure, the row.
struct NamedRow {
    const char* name;
};

// Chosen over GoogleTest's byte dump, which has no constraint.
template <class Row>
requires std::derived_from<Row, NamedRow>
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

} // namespace rows
