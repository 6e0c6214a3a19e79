#pragma once

#include <stdexcept>
#include <string>

namespace orvanta {

// A failure of the model-management daemon commands; its text says what went wrong.
class ModelProvisioningError : public std::runtime_error {
  public:
    enum class Kind { daemon };

    static ModelProvisioningError daemon(std::string message) {
        return ModelProvisioningError(std::move(message));
    }

    Kind kind() const { return Kind::daemon; }
    const std::string& message() const { return message_; }

    // The one plain sentence spoken for a failure message (disk, permission, network,
    // or the generic retry sentence).
    static std::string spokenExplanation(const std::string& message);

  private:
    explicit ModelProvisioningError(std::string message)
        : std::runtime_error(message), message_(std::move(message)) {}

    std::string message_;
};

} // namespace orvanta
