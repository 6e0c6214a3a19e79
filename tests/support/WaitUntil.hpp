#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace orvanta::testing {

// Polls `condition` every `pollSeconds` until it holds or `timeoutSeconds` pass; returns
// its last value. For results that background threads or other processes deliver; not a
// timing measurement. The one polling helper of the C++ tests.
inline bool waitUntil(const std::function<bool()>& condition, double timeoutSeconds = 10,
                      double pollSeconds = 0.002) {
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(timeoutSeconds));
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::duration<double>(pollSeconds));
    }
    return true;
}

} // namespace orvanta::testing
