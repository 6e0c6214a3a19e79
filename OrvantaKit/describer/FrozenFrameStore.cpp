#include "OrvantaKit/describer/FrozenFrameStore.hpp"

namespace orvanta {

std::optional<FrozenFrame> FrozenFrameStore::freeze() {
    // Freezing again keeps the first frozen frame until it is released.
    if (retainedFrozenFrame_)
        return retainedFrozenFrame_;
    if (!mostRecentFrame_)
        return std::nullopt;
    retainedFrozenFrame_ = FrozenFrame(*mostRecentFrame_);
    return retainedFrozenFrame_;
}

} // namespace orvanta
