/*
 * Keeps the session's transcript in memory and, while saving is enabled, appends each new entry to
 * the transcript store. Only the entry list is guarded by the mutex; observers, the pending queue
 * and the saving itself are not locked. A failed write leaves that entry and all later ones queued
 * in order, and the next add or the destructor retries them. The user is told once per run of
 * failures through saveProblemNotice_.
 */
#include "Orvanta/app/TranscriptModel.hpp"

#include "OrvantaKit/core/DebugLog.hpp"

#include <cerrno>
#include <optional>
#include <system_error>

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
        // Runs of spaces after the mark are dropped, and no break is added when the mark ends the
        // text: "Hi.  There" gives "Hi.\nThere", and "Hi. " gives "Hi.".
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
    // A description's first line is the model line, which is moved below the body; a description
    // without a newline has an empty body. For example, "M\nA cat. A dog." shows the time, "A
    // cat.", then "A dog.", then "M", and a blank line.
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

TranscriptModel::~TranscriptModel() {
    // A last try; whoever would tell the user may already be gone.
    saveProblemNotice_ = {};
    savePending();
    if (!pending_.empty())
        debugLog_("transcriptEntriesUnsaved count=" + std::to_string(pending_.size()));
}

std::string TranscriptModel::notSavedMessage(const std::filesystem::path& folder,
                                             const std::error_code& error) {
    std::string reason = "the files cannot be written";
    // EDQUOT is compared by raw value because std::errc has no quota constant; any other code,
    // including the io_error preset, gives the generic reason.
    if (error == std::errc::no_space_on_device || error.value() == EDQUOT)
        reason = "the disk is full";
    else if (error == std::errc::permission_denied || error == std::errc::read_only_file_system ||
             error == std::errc::operation_not_permitted)
        reason = "the folder cannot be written";
    return "Transcripts are not being saved to " + folder.string() + ": " + reason +
           ". Orvanta keeps them and saves them when it can.";
}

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
        // The entry is in the list, under the lock, before observers run, so an observer that
        // reads entries() already sees it.
        entries_.push_back(entry);
    }
    for (const Observer& observer : observers_)
        observer(entry);
    // Entries added while saving is off are never queued, so turning saving on later does not
    // write them.
    if (isSavingEnabled_())
        pending_.push_back(std::move(entry));
    savePending();
}

void TranscriptModel::savePending() {
    if (pending_.empty() || !isSavingEnabled_())
        return;
    std::optional<std::string> notice;
    while (!pending_.empty()) {
        const Entry& entry = pending_.front();
        // Preset so that an exception other than system_error is reported as an I/O error.
        std::error_code code = std::make_error_code(std::errc::io_error);
        try {
            store_.append(entry.text, entry.date, true);
            pending_.pop_front();
            continue;
        } catch (const std::system_error& error) {
            code = error.code();
            debugLog_(std::string("transcriptSaveFailed: ") + error.what());
        } catch (const std::exception& error) {
            debugLog_(std::string("transcriptSaveFailed: ") + error.what());
        }
        // Later entries wait behind this one, so the file keeps their order.
        if (!saveProblemTold_) {
            saveProblemTold_ = true;
            // The notice is built only once per run of failures; the flag resets below, with a
            // "resumed" log line, once the queue empties.
            notice = notSavedMessage(store_.rootDirectory(), code);
        }
        break;
    }
    if (pending_.empty() && saveProblemTold_) {
        saveProblemTold_ = false;
        debugLog_("transcriptSavingResumed");
    }
    // Last: the notice may itself become an entry.
    if (notice && saveProblemNotice_)
        saveProblemNotice_(*notice);
}

std::vector<TranscriptModel::Entry> TranscriptModel::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::string TranscriptModel::displayedText() const {
    std::string all;
    // entries() returns a copy taken under the lock, so the formatting runs without holding it.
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
