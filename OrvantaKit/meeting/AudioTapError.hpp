#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace orvanta {

// Why a process tap could not start. what() is the user-readable description.
class AudioTapError : public std::runtime_error {
  public:
    enum class Kind { coreAudio, invalidFormat };

    // A failed sound-system call: "<operation> failed. Core Audio status: <status>."
    static AudioTapError coreAudio(std::string operation, std::int32_t status);
    static AudioTapError invalidFormat();

    Kind kind() const { return kind_; }
    const std::string& operation() const { return operation_; }
    std::int32_t status() const { return status_; }

  private:
    AudioTapError(Kind kind, std::string operation, std::int32_t status,
                  const std::string& description);

    Kind kind_;
    std::string operation_;
    std::int32_t status_;
};

} // namespace orvanta
