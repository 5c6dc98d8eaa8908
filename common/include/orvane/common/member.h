// Picking a family member's row.  A family source is compiled once per member
// with ORVANE_MEMBER set to the member's class name; the row is found at
// compile time, so a misspelt member stops the build.
#pragma once

#include <cstddef>

constexpr bool same_text(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// The row whose `name` is `name`; rows without it make the expression
// non-constant (a compile error in a constexpr context).
template <class Row, std::size_t N>
constexpr const Row& find_member(const Row (&rows)[N], const char* name) {
    for (std::size_t i = 0; i < N; ++i)
        if (same_text(rows[i].name, name)) return rows[i];
    throw "no such member";   // not a constant expression: the build stops here
}
