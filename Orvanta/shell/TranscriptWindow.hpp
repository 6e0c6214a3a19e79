#pragma once

#include <QMainWindow>
#include <QString>

#include <functional>

class QLineEdit;
class QPlainTextEdit;

namespace orvanta::app {
class TranscriptModel;
}

namespace orvanta {

class Announcer;

// The transcript window: the run's entries in a read-only text area a screen reader can
// browse, a question field about the current screen, and a copy button. Closing it only
// hides it; the entries stay.
class TranscriptWindow : public QMainWindow {
  public:
    enum class EntryKind { description, message };

    explicit TranscriptWindow(Announcer& announcer, QWidget* parent = nullptr);

    // Shows the run's transcript: its entries so far, then each new one as it comes.
    // The model must outlive this window.
    void showModel(app::TranscriptModel& model);
    // Appends one formatted entry and scrolls to it. A description is also announced
    // while the window is open, unless Orvanta speaks it: the user then hears it anyway,
    // and the screen reader would talk over it.
    void appendEntry(const QString& formattedEntry, EntryKind kind);
    // Shows, raises and focuses the window on its text, and says where things are.
    void showTranscript();
    // The whole transcript onto the clipboard, then "Transcript copied".
    void copyTranscript();
    // Hands the trimmed question to `onQuestionSubmitted` and clears the field; a
    // question of white space only is not submitted and stays in the field.
    void submitQuestion();

    QString transcriptText() const;
    void setOnQuestionSubmitted(std::function<void(const QString&)> callback);
    // Whether Orvanta's own speech is playing; a description it speaks is not announced.
    void setIsSpeaking(std::function<bool()> isSpeaking);

    QPlainTextEdit* textArea() const { return text_; }
    QLineEdit* questionField() const { return question_; }

  private:
    Announcer& announcer_;
    QPlainTextEdit* text_;
    QLineEdit* question_;
    std::function<void(const QString&)> onQuestionSubmitted_;
    std::function<bool()> isSpeaking_;
};

} // namespace orvanta
