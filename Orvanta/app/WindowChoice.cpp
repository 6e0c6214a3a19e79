/*
 * Holds the window submenu's contents and a request counter. beginListing raises the counter and
 * shows the loading placeholder, and each method that takes a request number checks it against the
 * counter, so only the newest listing may replace the contents. The lookups search the current
 * targets. listingErrorMessage turns the exception of a failed listing into the text to show.
 */
#include "Orvanta/app/WindowChoice.hpp"

#include "OrvantaKit/core/OrvantaError.hpp"
#include "OrvantaKit/core/Text.hpp"

#include <algorithm>
#include <cctype>

namespace orvanta::app {
namespace {

constexpr const char* unableToList = "Unable to list windows.";

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

std::uint64_t WindowChoice::beginListing() {
    // Incrementing first makes every earlier request number stale at once, so a listing started
    // before this one now fails isCurrent.
    ++sequence_;
    showPlaceholder(loadingTitle);
    return sequence_;
}

bool WindowChoice::finishListing(std::uint64_t request, std::vector<CaptureTarget> targets) {
    if (!isCurrent(request))
        return false;
    showTargets(std::move(targets));
    return true;
}

bool WindowChoice::showPlaceholder(std::uint64_t request, const std::string& title) {
    if (!isCurrent(request))
        return false;
    showPlaceholder(title);
    return true;
}

void WindowChoice::showPlaceholder(const std::string& title) {
    // A placeholder and a target list exclude each other: a title clears the targets, and
    // showTargets clears the title.
    content_ = WindowChoiceContent{title, {}};
}

void WindowChoice::showTargets(std::vector<CaptureTarget> targets) {
    content_ = WindowChoiceContent{std::nullopt, std::move(targets)};
}

std::optional<CaptureTarget> WindowChoice::target(const std::string& id) const {
    for (const auto& target : content_.targets)
        if (target.id == id)
            return target;
    return std::nullopt;
}

std::optional<CaptureTarget> WindowChoice::targetTitled(const std::string& text) const {
    // The wanted text is lowered once, while each target's menu title is lowered at its own
    // comparison. An empty text matches the first target.
    const std::string wanted = lowered(text);
    for (const auto& target : content_.targets)
        if (lowered(target.menuTitle()).find(wanted) != std::string::npos)
            return target;
    return std::nullopt;
}

std::string WindowChoice::listingErrorMessage(std::exception_ptr error) {
    try {
        // A null pointer rethrows nothing and falls through to the generic message.
        if (error)
            std::rethrow_exception(error);
    } catch (const OrvantaError& orvantaError) {
        // Only a describer-unavailable error shows its own text. Other Orvanta errors, blank
        // messages and non-standard exceptions get the generic message.
        if (orvantaError.kind() == OrvantaError::Kind::describerUnavailable) {
            std::string message = text::trimmed(orvantaError.message());
            if (!message.empty())
                return message;
        }
        return unableToList;
    } catch (const std::exception& other) {
        std::string message = text::trimmed(other.what());
        return message.empty() ? unableToList : message;
    } catch (...) {
    }
    return unableToList;
}

} // namespace orvanta::app
