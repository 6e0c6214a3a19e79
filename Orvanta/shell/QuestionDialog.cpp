/*
 * Builds a modal dialog with a bold heading, an instruction line, one text field and Ask and
 * Cancel buttons. ask() clears and focuses the field, brings the dialog forward, then blocks in
 * exec() until a button or Escape ends it.
 */
#include "Orvanta/shell/QuestionDialog.hpp"

#include "Orvanta/shell/WindowRaising.hpp"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvanta::shell {

QuestionDialog::QuestionDialog(QWidget* parent) : QDialog(parent), field_(new QLineEdit(this)) {
    setWindowTitle("Ask about the frozen frame");
    auto* layout = new QVBoxLayout(this);
    auto* message = new QLabel("Ask about the frozen frame", this);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    layout->addWidget(message);
    layout->addWidget(
        new QLabel("Type a question and press Return to ask it. Press Escape to cancel.", this));

    field_->setPlaceholderText("What would you like to know?");
    field_->setAccessibleName("Question about the frozen frame");
    field_->setFixedSize(360, 24);
    layout->addWidget(field_);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ask = buttons->addButton("Ask", QDialogButtonBox::AcceptRole);
    buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    ask->setDefault(true); // Return; Escape rejects any QDialog
    // accept and reject end exec() with Accepted or Rejected, which ask() turns into a result.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

std::optional<std::string> QuestionDialog::ask() {
    // Cleared so a dialog used again does not show the last question.
    field_->clear();
    field_->setFocus();
    raiseAboveOthers(this);
    // Cancel, Escape and closing the window all give no value.
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    // An empty field still counts as an answer and is returned as an empty string.
    return field_->text().toStdString();
}

} // namespace orvanta::shell
