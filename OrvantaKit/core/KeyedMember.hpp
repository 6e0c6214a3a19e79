#pragma once

#include <optional>
#include <tuple>

namespace orvanta {

// One optional member of a record and the key it travels under in a text format. A table
// of these (a tuple, as the members differ in type) drives both writing and reading, so
// a member and its key are named in one place.
template <typename Owner, typename Value> struct KeyedMember {
    const char* key;
    std::optional<Value> Owner::*member;
};

// Calls visit(entry) for each entry of a table of KeyedMember, in table order.
template <typename Table, typename Visit> void forEachMember(const Table& table, Visit&& visit) {
    std::apply([&visit](const auto&... entry) { (visit(entry), ...); }, table);
}

} // namespace orvanta
