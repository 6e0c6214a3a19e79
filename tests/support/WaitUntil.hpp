#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace orvanta::testing {

// Polls `condition` until it holds or `timeoutSeconds` pass; returns its last value.
// For results that background threads deliver; not a timing measurement.
inline bool waitUntil(const std::function<bool()>& condition, double timeoutSeconds = 10) {
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(timeoutSeconds));
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace orvanta::testing
