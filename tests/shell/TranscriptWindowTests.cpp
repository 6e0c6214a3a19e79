/*
 * Tests the transcript window against a real Announcer under the shared offscreen QApplication.
 * The fixture builds one window, records every question it submits and lets a test say whether
 * speech is playing. `announced()` reads back the announcer's notification widget, and counts it
 * only while that widget is visible. Each test that checks an announcement after appending an
 * entry first waits 700 ms. The tests cover accessible names, ordered appending, the
 * open-and-not-speaking rule for announcing descriptions, following a TranscriptModel, question
 * trimming, copying to the clipboard, and focus on show.
 */
#include "Orvanta/app/TranscriptModel.hpp"
#include "Orvanta/shell/Announcer.hpp"
#include "Orvanta/shell/TranscriptWindow.hpp"

#include "tests/shell/QtTestApplication.hpp"

#include <QAccessible>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace orvanta {
namespace {

struct TranscriptWindowTest : ::testing::Test {
    QApplication& application = testing::qtTestApplication();
    Announcer announcer{60'000, nullptr, [](const QString&) { return 0; }};
    // Declared after `announcer`, so the announcer is constructed before the window that is given
    // it, and destroyed after it.
    TranscriptWindow window{announcer};
    std::vector<QString> submitted;
    // The window reads this through the setIsSpeaking callback each time it asks, so a test can
    // change it between entries.
    bool speaking = false;

    TranscriptWindowTest() {
        window.setOnQuestionSubmitted([this](const QString& q) { submitted.push_back(q); });
        window.setIsSpeaking([this] { return speaking; });
    }

    // What the window announces about a description appended now, once it has decided.
    QString announcedAfterDescription(const QString& entry) {
        window.appendEntry(entry, TranscriptWindow::EntryKind::description);
        // The same 700 ms wait is used wherever an announcement is read after appending, so the
        // window has time to decide before the notification is checked.
        QTest::qWait(700);
        return announced();
    }

    QString announced() const {
        QWidget* notification = announcer.notificationWindow();
        // A missing or hidden notification reads as no announcement, so a notification that was
        // never shown gives an empty string, not stale text.
        if (!notification || !notification->isVisible())
            return {};
        // Reads the Name through the accessibility interface, as a screen reader would see it,
        // rather than through the widget's own property.
        return QAccessible::queryAccessibleInterface(notification)->text(QAccessible::Name);
    }
};

TEST_F(TranscriptWindowTest, LayoutCarriesTheAccessibleNames) {
    EXPECT_EQ(window.windowTitle(), "Orvanta Transcript");
    EXPECT_TRUE(window.textArea()->isReadOnly());
    EXPECT_EQ(window.textArea()->accessibleName(), "Description transcript");
    EXPECT_EQ(window.questionField()->accessibleName(), "Ask about the current screen");
    EXPECT_EQ(window.questionField()->placeholderText(), "Type a question");
    QStringList buttons;
    for (auto* button : window.findChildren<QPushButton*>())
        buttons << button->accessibleName();
    // The list comparison depends on order, so it checks the order findChildren returns the
    // buttons in and that there are exactly two.
    EXPECT_EQ(buttons, (QStringList{"Ask", "Copy Transcript"}));
}

TEST_F(TranscriptWindowTest, EntriesAppendInOrderAndOnlyDescriptionsAreAnnounced) {
    window.show();
    window.appendEntry("[2025-01-31 14:03:22]\nModel fetch failed.\n\n",
                       TranscriptWindow::EntryKind::message);
    QTest::qWait(700);
    // A message entry, even on an open window, leaves the notification empty.
    EXPECT_EQ(announced(), "");
    EXPECT_EQ(announcedAfterDescription("[2025-01-31 14:03:30]\nSlide shows a bar chart.\n\n"),
              "New description available");
    // The entries come back exactly as appended, one after another, with no separator added
    // between them.
    EXPECT_EQ(window.transcriptText(), "[2025-01-31 14:03:22]\nModel fetch failed.\n\n"
                                       "[2025-01-31 14:03:30]\nSlide shows a bar chart.\n\n");
}

// The announcement is for someone reading the transcript, and never talks over
// Orvanta speaking the same description.
TEST_F(TranscriptWindowTest, ADescriptionIsAnnouncedOnlyWhileOpenAndNotSpoken) {
    struct Case {
        bool open;
        bool spoken;
        QString announced;
    };
    // Of the four combinations, only an open window with nothing being spoken expects an
    // announcement.
    for (const Case& c : {Case{false, false, ""}, Case{false, true, ""}, Case{true, true, ""},
                          Case{true, false, "New description available"}}) {
        // A fresh announcer and window for each case, so a notification from an earlier case
        // cannot be read as this one's.
        Announcer quiet{60'000, nullptr, [](const QString&) { return 0; }};
        TranscriptWindow transcript{quiet};
        transcript.setIsSpeaking([&] { return c.spoken; });
        transcript.setVisible(c.open);
        transcript.appendEntry("[2025-01-31 14:03:30]\nSlide.\n\n",
                               TranscriptWindow::EntryKind::description);
        QTest::qWait(700);
        QWidget* shown = quiet.notificationWindow();
        // Compares the widget's accessibleName directly, where the fixture's `announced()` goes
        // through QAccessible.
        EXPECT_EQ(shown && shown->isVisible() ? shown->accessibleName() : QString(), c.announced)
            << "open " << c.open << ", spoken " << c.spoken;
    }
}

TEST_F(TranscriptWindowTest, ShowsTheRunsTranscriptAndFollowsIt) {
    app::TranscriptModel model(TranscriptStore("/nonexistent"), [] { return false; });
    model.append("Earlier message.", 0);
    // showModel takes the model's current text at once, then follows later appends, as the second
    // comparison checks.
    window.showModel(model);
    EXPECT_EQ(window.transcriptText().toStdString(), model.text());
    SceneDescription description;
    description.text = "Slide shows a bar chart.";
    description.modelUsed = "ocr";
    // Shown before the description is appended, so the open condition holds and the announcement
    // is expected.
    window.show();
    model.appendDescription(description, 60);
    EXPECT_EQ(window.transcriptText().toStdString(), model.text());
    EXPECT_TRUE(window.transcriptText().endsWith("Slide shows a bar chart.\n\n"));
    QTest::qWait(700);
    EXPECT_EQ(announced(), "New description available");
}

TEST_F(TranscriptWindowTest, QuestionsAreTrimmedAndBlankOnesStayInTheField) {
    window.questionField()->setText("   \t ");
    window.submitQuestion();
    EXPECT_TRUE(submitted.empty());
    // A question that is only whitespace is neither submitted nor cleared, so the user's text
    // stays in the field.
    EXPECT_EQ(window.questionField()->text(), "   \t ");

    window.show();
    window.questionField()->setText("  what is the total? ");
    // Return in the field submits as submitQuestion does: the text is trimmed, then the field is
    // emptied.
    QTest::keyClick(window.questionField(), Qt::Key_Return);
    EXPECT_EQ(submitted, (std::vector<QString>{"what is the total?"}));
    EXPECT_EQ(window.questionField()->text(), "");
}

TEST_F(TranscriptWindowTest, CopyingPutsTheWholeTextOnTheClipboardEvenWhenEmpty) {
    QGuiApplication::clipboard()->setText("something else");
    window.copyTranscript();
    // An empty transcript still replaces the clipboard, with an empty string.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "");
    // The copy is announced even though the window was never shown.
    EXPECT_EQ(announced(), "Transcript copied");
    window.appendEntry("[2025-01-31 14:03:22]\nHello.\n\n", TranscriptWindow::EntryKind::message);
    window.copyTranscript();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "[2025-01-31 14:03:22]\nHello.\n\n");
}

TEST_F(TranscriptWindowTest, ShowingFocusesTheTextAndClosingKeepsTheEntries) {
    window.appendEntry("[2025-01-31 14:03:22]\nHello.\n\n", TranscriptWindow::EntryKind::message);
    window.showTranscript();
    EXPECT_TRUE(window.isVisible());
    // showTranscript puts focus on the read-only text area rather than on the question field.
    EXPECT_EQ(window.focusWidget(), window.textArea());
    EXPECT_EQ(announced(), "Transcript window. Descriptions list, question field at the bottom.");
    window.close();
    EXPECT_FALSE(window.isVisible());
    // Closing only hides the window, so the entries are still there when it is shown again.
    EXPECT_EQ(window.transcriptText(), "[2025-01-31 14:03:22]\nHello.\n\n");
}

} // namespace
} // namespace orvanta
