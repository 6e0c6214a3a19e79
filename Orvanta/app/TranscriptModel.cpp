#include "Orvanta/app/TranscriptModel.hpp"

#include "OrvantaKit/core/DebugLog.hpp"

namespace orvanta::app {

TranscriptModel::TranscriptModel(TranscriptStore store, std::function<bool()> isSavingEnabled,
                                 LogFunction debugLog)
    : store_(std::move(store)), isSavingEnabled_(std::move(isSavingEnabled)),
      debugLog_(debugLog ? std::move(debugLog) : LogFunction(OrvantaDebugLog::record)) {}

void TranscriptModel::appendDescription(const SceneDescription& description, Instant date) {
    add(Entry{.text = TranscriptStore::descriptionEntryText(description),
              .date = date,
              .isDescription = true});
}

void TranscriptModel::append(const std::string& text, Instant date) {
    add(Entry{.text = text, .date = date, .isDescription = false});
}

void TranscriptModel::addObserver(Observer observer) {
    observers_.push_back(std::move(observer));
}

void TranscriptModel::add(Entry entry) {
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(entry);
    }
    for (const Observer& observer : observers_)
        observer(entry);
    // Saving problems are logged, never shown: the next entry tries again.
    try {
        store_.append(entry.text, entry.date, isSavingEnabled_());
    } catch (const std::exception& error) {
        debugLog_(std::string("transcriptSaveFailed: ") + error.what());
    }
}

std::vector<TranscriptModel::Entry> TranscriptModel::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::string TranscriptModel::text() const {
    std::string all;
    for (const Entry& entry : entries())
        all += entry.formatted();
    return all;
}

} // namespace orvanta::app
