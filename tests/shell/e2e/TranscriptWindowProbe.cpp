// Shows the transcript window on a real display for the accessibility test: reads
// commands from standard input ("show", "describe TEXT", "message TEXT") and prints the
// questions submitted in the window, one per line.
#include "Orvanta/shell/Announcer.hpp"
#include "Orvanta/shell/TranscriptWindow.hpp"

#include <QApplication>
#include <QSocketNotifier>

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    orvanta::Announcer announcer;
    orvanta::TranscriptWindow window(announcer);
    window.setOnQuestionSubmitted([](const QString& question) {
        std::cout << "question " << question.toStdString() << std::endl;
    });
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string line;
        if (!std::getline(std::cin, line)) {
            application.quit();
            return;
        }
        auto entry = [&](const std::string& text) {
            return QString::fromStdString("[2025-01-31 14:03:22]\n" + text + "\n\n");
        };
        if (line == "show")
            window.showTranscript();
        else if (line.rfind("describe ", 0) == 0)
            window.appendEntry(entry(line.substr(9)),
                               orvanta::TranscriptWindow::EntryKind::description);
        else if (line.rfind("message ", 0) == 0)
            window.appendEntry(entry(line.substr(8)),
                               orvanta::TranscriptWindow::EntryKind::message);
        std::cout << "ok" << std::endl;
    });
    std::cout << "ready" << std::endl;
    return application.exec();
}
