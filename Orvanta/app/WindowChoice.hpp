#pragma once

#include "Orvanta/app/StatusMenuModel.hpp"
#include "OrvantaKit/core/CaptureTarget.hpp"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace orvanta::app {

// The "Choose Window" submenu's contents and the numbering that lets only the newest
// listing fill it: a listing that comes back after a newer one was asked for is dropped.
// Main thread only.
class WindowChoice {
  public:
    static constexpr const char* loadingTitle = "Loading windows...";
    static constexpr const char* noWindowsTitle = "No windows available";

    // Starts a listing: shows "Loading windows..." and returns the request's number.
    std::uint64_t beginListing();
    bool isCurrent(std::uint64_t request) const { return request == sequence_; }

    // Each returns false (and changes nothing) when the request is no longer the newest.
    bool finishListing(std::uint64_t request, std::vector<CaptureTarget> targets);
    bool showPlaceholder(std::uint64_t request, const std::string& title);

    // Outside any listing: the waiting placeholder, or a listing found at launch.
    void showPlaceholder(const std::string& title);
    void showTargets(std::vector<CaptureTarget> targets);

    const WindowChoiceContent& content() const { return content_; }
    const std::vector<CaptureTarget>& availableTargets() const { return content_.targets; }
    std::optional<CaptureTarget> target(const std::string& id) const;
    // The first listed window whose menu title contains `text`, ignoring case.
    std::optional<CaptureTarget> targetTitled(const std::string& text) const;

    // What a failed listing shows and says.
    static std::string listingErrorMessage(std::exception_ptr error);

  private:
    std::uint64_t sequence_ = 0;
    WindowChoiceContent content_{std::string(loadingTitle), {}};
};

} // namespace orvanta::app
