#pragma once

#include <QDialog>
#include <QLineEdit>

#include <optional>
#include <string>

namespace orvanta::shell {

// "Ask about the frozen frame": one text field and the buttons Ask (Return) and
// Cancel (Escape). The field has the focus when it opens.
class QuestionDialog : public QDialog {
  public:
    explicit QuestionDialog(QWidget* parent = nullptr);

    // Runs modally; the typed text (possibly empty) for Ask, none otherwise.
    std::optional<std::string> ask();

  private:
    QLineEdit* field_;
};

} // namespace orvanta::shell
