#include "Orvanta/app/TranscriptModel.hpp"

#include "OrvantaKit/core/DebugLog.hpp"

namespace orvanta::app {
namespace {

// Breaks after a sentence's end mark followed by a space, so "3.5" and "e.g.," stay whole.
std::string oneSentenceALine(const std::string& text) {
    std::string lines;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool endsSentence =
            (c == '.' || c == '?' || c == '!') && i + 1 < text.size() && text[i + 1] == ' ';
        lines += c;
        if (!endsSentence)
            continue;
        while (i + 1 < text.size() && text[i + 1] == ' ')
            ++i;
        if (i + 1 < text.size())
            lines += '\n';
    }
    return lines;
}

} // namespace

std::string TranscriptModel::Entry::displayed() const {
    std::string body = text;
    std::string modelLine;
    if (isDescription) {
        const std::size_t lineEnd = text.find('\n');
        modelLine = text.substr(0, lineEnd);
        body = lineEnd == std::string::npos ? std::string() : text.substr(lineEnd + 1);
    }
    std::string shown = TranscriptStore::timeOfDay(date) + " " + oneSentenceALine(body) + "\n";
    if (!modelLine.empty())
        shown += modelLine + "\n";
    return shown + "\n";
}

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

std::string TranscriptModel::displayedText() const {
    std::string all;
    for (const Entry& entry : entries())
        all += entry.displayed();
    return all;
}

std::string TranscriptModel::text() const {
    std::string all;
    for (const Entry& entry : entries())
        all += entry.formatted();
    return all;
}

} // namespace orvanta::app
