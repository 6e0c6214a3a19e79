#include "tests/support/ManualScheduler.hpp"

namespace orvanta::testing {

SpatialSpeechOutput::DelayedScheduler ManualScheduler::function() {
    return [this](double delaySeconds, std::function<void()> work) {
        std::lock_guard lock(mutex_);
        items_.push_back({delaySeconds, std::move(work)});
    };
}

std::vector<double> ManualScheduler::delays() {
    std::lock_guard lock(mutex_);
    std::vector<double> result;
    for (auto& item : items_)
        result.push_back(item.first);
    return result;
}

void ManualScheduler::runAll() {
    std::vector<std::pair<double, std::function<void()>>> items;
    {
        std::lock_guard lock(mutex_);
        items.swap(items_);
    }
    for (auto& item : items)
        item.second();
}

} // namespace orvanta::testing
