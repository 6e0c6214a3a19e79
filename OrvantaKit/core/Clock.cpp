#include "OrvantaKit/core/Clock.hpp"

#include <chrono>

namespace orvanta {

Instant systemNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

double monotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace orvanta
