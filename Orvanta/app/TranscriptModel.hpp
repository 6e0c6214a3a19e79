#pragma once

#include "OrvantaKit/core/Clock.hpp"
#include "OrvantaKit/core/SceneDescription.hpp"
#include "OrvantaKit/transcript/TranscriptStore.hpp"

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace orvanta::app {

// The transcript of this run: every description and reported message, in order. Each
// entry is handed to the store (which writes it when saving is on) and to the
// observers (the transcript window, a command printing entries). Entries that cannot be
// saved (a full disk) stay queued and are written, whole and in order, at the next entry
// once saving works again; the first failure of a run of failures is told once. Appends
// come from the main thread; text() may be read from anywhere.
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
    using NoticeFunction = std::function<void(const std::string&)>;

    // `isSavingEnabled` is asked at every entry; failures to save go to `debugLog`
    // (default: the process's debug log).
    TranscriptModel(TranscriptStore store, std::function<bool()> isSavingEnabled,
                    LogFunction debugLog = {});
    ~TranscriptModel();

    // Told notSavedMessage(…) when saving starts failing; told again only after saving
    // has worked in between.
    void setSaveProblemNotice(NoticeFunction notice) { saveProblemNotice_ = std::move(notice); }
    // "Transcripts are not being saved to <folder>: <reason>. Orvanta keeps them and
    // saves them when it can."
    static std::string notSavedMessage(const std::filesystem::path& folder,
                                       const std::error_code& error);

    void appendDescription(const SceneDescription& description, Instant date);
    void append(const std::string& text, Instant date);
    void addObserver(Observer observer);
    // Writes the entries still waiting to be saved; called at every entry.
    void savePending();
    std::size_t unsavedCount() const { return pending_.size(); }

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
    NoticeFunction saveProblemNotice_;
    std::vector<Observer> observers_;
    std::deque<Entry> pending_; // accepted for saving, not yet written
    bool saveProblemTold_ = false;
    mutable std::mutex mutex_; // guards entries_
    std::vector<Entry> entries_;
};

} // namespace orvanta::app
