/*
 * Builds a WatchState from a target and a describing flag. Compares states by kind and, when a
 * target is present, by its id, app name, title and on-screen flag.
 */
#include "OrvantaKit/watch/WatchState.hpp"

namespace orvanta {

WatchState WatchState::of(const std::optional<CaptureTarget>& target, bool isDescribing) {
    // Describing takes precedence, so the state carries no target even when one is set.
    if (isDescribing)
        return describing();
    return target ? watching(*target) : idle();
}

bool WatchState::operator==(const WatchState& other) const {
    if (kind_ != other.kind_ || target_.has_value() != other.target_.has_value())
        return false;
    if (!target_)
        return true;
    return target_->id == other.target_->id && target_->appName == other.target_->appName &&
           target_->title == other.target_->title &&
           target_->isOnScreen == other.target_->isOnScreen;
}

} // namespace orvanta
