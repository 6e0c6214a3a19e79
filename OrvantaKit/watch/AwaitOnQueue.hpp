#pragma once

#include "OrvantaKit/core/SerialQueue.hpp"

#include <exception>
#include <optional>
#include <type_traits>

namespace orvanta {

// Runs `work` on `queue` and waits for its result. A failure is caught on the queue and
// thrown again here, so the queue's thread is done with the error object before this
// one uses it (its count of holders is hidden from the thread sanitizer).
template <typename Work> auto awaitOnQueue(SerialQueue& queue, Work work) {
    using Result = std::invoke_result_t<Work>;
    std::exception_ptr error;
    if constexpr (std::is_void_v<Result>) {
        queue.sync([&] {
            try {
                work();
            } catch (...) {
                error = std::current_exception();
            }
        });
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<Result> result;
        queue.sync([&] {
            try {
                result.emplace(work());
            } catch (...) {
                error = std::current_exception();
            }
        });
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

} // namespace orvanta
