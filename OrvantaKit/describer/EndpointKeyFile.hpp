#pragma once

#include "OrvantaKit/describer/EndpointKeyStoring.hpp"

#include <cstddef>
#include <filesystem>

namespace orvanta {

// The API key in a file of its own that only the user may read (mode 600). A file that
// belongs to someone else or that others can read is refused with the reason, so a key
// other users could have seen is never sent.
class EndpointKeyFile final : public EndpointKeyStoring {
  public:
    // Keys are a few hundred bytes; a larger file is refused, not read whole.
    static constexpr std::size_t maxKeyFileBytes = 64 * 1024;

    explicit EndpointKeyFile(std::filesystem::path path);

    // The file holds one key for whichever address is set; `url` is not consulted.
    // Absent when there is no file; throws std::runtime_error when the file is refused.
    std::optional<std::string> key(const std::string& url) override;
    // Writes the file with mode 600, replacing an older key.
    void store(const std::string& url, const std::string& key) override;
    std::string placeName() const override;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

} // namespace orvanta
