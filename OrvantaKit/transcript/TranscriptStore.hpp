#pragma once

#include "OrvantaKit/core/Clock.hpp"
#include "OrvantaKit/core/SceneDescription.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace orvanta {

// Formats transcript entries and appends them to one text file per local calendar day.
// Several processes may append to the same day's file: each entry goes in with one
// append-mode write, so entries never overwrite one another.
class TranscriptStore {
  public:
    static constexpr const char* defaultDirectoryName = "Orvanta Transcripts";

    explicit TranscriptStore(std::filesystem::path rootDirectory);

    // The documents folder + "Orvanta Transcripts".
    static std::filesystem::path defaultRootDirectory();

    const std::filesystem::path& rootDirectory() const { return rootDirectory_; }

    // Appends the formatted entry to the day's file and returns the file; returns
    // nothing and touches nothing when not enabled. Throws std::system_error on failure,
    // after cutting off what part of the entry was written (a full disk). The folder is
    // made private (0700) and new files readable by the user only (0600).
    std::optional<std::filesystem::path> append(const std::string& text, Instant date,
                                                bool isEnabled) const;

    // "[yyyy-MM-dd HH:mm:ss]\n" + text + "\n\n", in the local time zone.
    static std::string formattedEntry(const std::string& text, Instant date);
    // "HH:mm:ss" of `date` in the local time zone.
    static std::string timeOfDay(Instant date);
    // "Model: … | OCR grounded: yes|no | Grounding dropped: yes|no\n" + the text.
    static std::string descriptionEntryText(const SceneDescription& description);
    // The root folder + "yyyy-MM-dd.txt" of the local day of `date`.
    std::filesystem::path fileURL(Instant date) const;

  private:
    std::filesystem::path rootDirectory_;
};

} // namespace orvanta
