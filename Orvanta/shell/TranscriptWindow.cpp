#include "Orvanta/shell/TranscriptWindow.hpp"

#include "Orvanta/app/TranscriptModel.hpp"
#include "Orvanta/shell/Announcer.hpp"
#include "Orvanta/shell/WindowRaising.hpp"

#include <QAccessible>
#include <QClipboard>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>

namespace orvanta {

TranscriptWindow::TranscriptWindow(Announcer& announcer, QWidget* parent)
    : QMainWindow(parent), announcer_(announcer) {
    // A main window, so screen readers present it as a window of its own (a frame).
    auto* content = new QWidget(this);
    setCentralWidget(content);
    text_ = new QPlainTextEdit(content);
    question_ = new QLineEdit(content);
    setWindowTitle("Orvanta Transcript");
    resize(520, 400);
    move(200, 200);

    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(13);
    text_->setFont(font);
    text_->document()->setDocumentMargin(10);
    text_->setAccessibleName("Description transcript");

    auto* askLabel = new QLabel("Ask about the current screen", content);
    askLabel->setAccessibleName("Ask about the current screen");
    askLabel->setBuddy(question_);
    question_->setPlaceholderText("Type a question");
    question_->setAccessibleName("Ask about the current screen");
    auto* ask = new QPushButton("Ask", content);
    ask->setAccessibleName("Ask");
    ask->setMinimumWidth(64);
    ask->setAutoDefault(false);
    auto* copy = new QPushButton("Copy Transcript", content);
    copy->setAccessibleName("Copy Transcript");
    copy->setAutoDefault(false);

    auto* layout = new QGridLayout(content);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(text_, 0, 0, 1, 2);
    layout->addWidget(askLabel, 1, 0, 1, 2);
    layout->addWidget(question_, 2, 0);
    layout->addWidget(ask, 2, 1);
    layout->addWidget(copy, 3, 1);
    setTabOrder(text_, question_);

    connect(question_, &QLineEdit::returnPressed, this, &TranscriptWindow::submitQuestion);
    connect(ask, &QPushButton::clicked, this, &TranscriptWindow::submitQuestion);
    connect(copy, &QPushButton::clicked, this, &TranscriptWindow::copyTranscript);
}

void TranscriptWindow::showModel(app::TranscriptModel& model) {
    text_->setPlainText(QString::fromStdString(model.text()));
    model.addObserver([window = QPointer<TranscriptWindow>(this)](
                          const app::TranscriptModel::Entry& entry) {
        if (window)
            window->appendEntry(QString::fromStdString(entry.formatted()),
                                entry.isDescription ? EntryKind::description : EntryKind::message);
    });
}

void TranscriptWindow::appendEntry(const QString& formattedEntry, EntryKind kind) {
    // A cursor of its own, so the reader's caret stays where it is.
    QTextCursor end(text_->document());
    end.movePosition(QTextCursor::End);
    end.insertText(formattedEntry);
    text_->verticalScrollBar()->setValue(text_->verticalScrollBar()->maximum());
    if (kind != EntryKind::description || !isVisible())
        return;
    // Orvanta starts speaking a description as it is written down; by then it has.
    constexpr int speechStartMs = 500;
    QTimer::singleShot(speechStartMs, this, [this] {
        if (isVisible() && !(isSpeaking_ && isSpeaking_()))
            announcer_.announce("New description available", this);
    });
}

void TranscriptWindow::showTranscript() {
    show();
    raise();
    activateWindow();
    text_->setFocus(Qt::ActiveWindowFocusReason);
    QAccessibleEvent focus(text_, QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
    // Where the window cannot come forward by itself, the user is told how to get there.
    announcer_.announce(shell::windowsCanBeRaised()
                            ? "Transcript window. Descriptions list, question field at the bottom."
                            : shell::reachingSentence("transcript"),
                        text_);
}

void TranscriptWindow::copyTranscript() {
    QGuiApplication::clipboard()->setText(text_->toPlainText());
    announcer_.announce("Transcript copied", this);
}

void TranscriptWindow::submitQuestion() {
    QString question = question_->text().trimmed();
    if (question.isEmpty())
        return;
    question_->clear();
    if (onQuestionSubmitted_)
        onQuestionSubmitted_(question);
}

QString TranscriptWindow::transcriptText() const {
    return text_->toPlainText();
}

void TranscriptWindow::setIsSpeaking(std::function<bool()> isSpeaking) {
    isSpeaking_ = std::move(isSpeaking);
}

void TranscriptWindow::setOnQuestionSubmitted(std::function<void(const QString&)> callback) {
    onQuestionSubmitted_ = std::move(callback);
}

} // namespace orvanta
