#pragma once

#include "OrvantaKit/core/CaptureTarget.hpp"

#include <optional>

namespace orvanta {

// What a watch is doing: nothing, watching a window, or describing it.
class WatchState {
  public:
    enum class Kind { idle, watching, describing };

    static WatchState idle() { return WatchState(Kind::idle, std::nullopt); }
    static WatchState watching(CaptureTarget target) { return WatchState(Kind::watching, target); }
    static WatchState describing() { return WatchState(Kind::describing, std::nullopt); }
    // Describing while a describe runs, else watching the target when there is one.
    static WatchState of(const std::optional<CaptureTarget>& target, bool isDescribing);

    Kind kind() const { return kind_; }
    // The watched window, for `watching` only.
    const std::optional<CaptureTarget>& target() const { return target_; }
    bool operator==(const WatchState& other) const;

  private:
    WatchState(Kind kind, std::optional<CaptureTarget> target)
        : kind_(kind), target_(std::move(target)) {}
    Kind kind_;
    std::optional<CaptureTarget> target_;
};

} // namespace orvanta
