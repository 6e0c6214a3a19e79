#pragma once

#include <stdexcept>
#include <string>

namespace orvanta {

// The kit's top-level failure. Its user-facing text comes from userFacingMessage().
class OrvantaError : public std::runtime_error {
  public:
    enum class Kind { describerUnavailable, captureUnavailable, emptyDescription };

    static OrvantaError describerUnavailable(std::string message) {
        return OrvantaError(Kind::describerUnavailable, std::move(message));
    }
    static OrvantaError captureUnavailable() {
        return OrvantaError(Kind::captureUnavailable, "Capture unavailable");
    }
    static OrvantaError emptyDescription() {
        return OrvantaError(Kind::emptyDescription, "Description unavailable");
    }

    Kind kind() const { return kind_; }
    // The payload for describerUnavailable, the fixed text otherwise.
    const std::string& message() const { return message_; }

    bool operator==(const OrvantaError& other) const {
        return kind_ == other.kind_ && message_ == other.message_;
    }

  private:
    OrvantaError(Kind kind, std::string message)
        : std::runtime_error(message), kind_(kind), message_(std::move(message)) {}

    Kind kind_;
    std::string message_;
};

// Stands for a cancelled task; callers pass it on without speaking or reporting.
class CancellationError : public std::runtime_error {
  public:
    CancellationError() : std::runtime_error("CancellationError") {}
};

} // namespace orvanta
