#pragma once

#include <cstdint>
#include <optional>

namespace orvanta {

// Reads processes and their parents from /proc.
namespace ProcProcessTable {

// True while the process runs (a zombie that only waits to be reaped does not).
bool exists(std::uint32_t pid);
std::optional<std::uint32_t> parentOf(std::uint32_t pid);
// True when `pid` is `ancestor` or one of its descendants.
bool descendsFrom(std::uint32_t pid, std::uint32_t ancestor);

} // namespace ProcProcessTable

} // namespace orvanta
