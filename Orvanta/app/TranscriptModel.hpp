#pragma once

#include "OrvantaKit/core/Clock.hpp"
#include "OrvantaKit/core/SceneDescription.hpp"
#include "OrvantaKit/transcript/TranscriptStore.hpp"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace orvanta::app {

// The transcript of this run: every description and reported message, in order. Each
// entry is handed to the store (which writes it when saving is on) and to the
// observers (the transcript window, a command printing entries). Appends come from the
// main thread; text() may be read from anywhere.
class TranscriptModel {
  public:
    struct Entry {
        std::string text; // unformatted; a description's carries its "Model: …" line
        Instant date = 0;
        bool isDescription = false;
        // "[yyyy-MM-dd HH:mm:ss]\n" + text + "\n\n"
        std::string formatted() const { return TranscriptStore::formattedEntry(text, date); }
        // As the transcript window shows it, to be read line by line: the time and the
        // first sentence on the first line, then one sentence a line, a description's
        // "Model: …" line after its text, and an empty line.
        std::string displayed() const;
    };
    using Observer = std::function<void(const Entry&)>;
    using LogFunction = std::function<void(const std::string&)>;

    // `isSavingEnabled` is asked at every entry; failures to save go to `debugLog`
    // (default: the process's debug log).
    TranscriptModel(TranscriptStore store, std::function<bool()> isSavingEnabled,
                    LogFunction debugLog = {});

    void appendDescription(const SceneDescription& description, Instant date);
    void append(const std::string& text, Instant date);
    void addObserver(Observer observer);

    std::vector<Entry> entries() const;
    // All entries formatted, as the transcript file holds them.
    std::string text() const;
    // All entries as the transcript window shows them.
    std::string displayedText() const;
    const TranscriptStore& store() const { return store_; }

  private:
    void add(Entry entry);

    TranscriptStore store_;
    std::function<bool()> isSavingEnabled_;
    LogFunction debugLog_;
    std::vector<Observer> observers_;
    mutable std::mutex mutex_; // guards entries_
    std::vector<Entry> entries_;
};

} // namespace orvanta::app
