// Shows the transcript window on a real display for the accessibility test: reads
// commands from standard input ("show", "describe TEXT", "message TEXT") and prints the
// questions submitted in the window, one per line. Entries go through the run's
// transcript, as in the application.
#include "Orvanta/app/TranscriptModel.hpp"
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
    orvanta::app::TranscriptModel model(orvanta::TranscriptStore("/nonexistent"),
                                        [] { return false; });
    window.showModel(model);
    const orvanta::Instant at = 1738332202; // 2025-01-31 14:03:22 UTC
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
        if (line == "show")
            window.showTranscript();
        else if (line.rfind("describe ", 0) == 0)
            model.appendDescription(
                orvanta::SceneDescription{line.substr(9), "ocr", true, false, std::nullopt}, at);
        else if (line.rfind("message ", 0) == 0)
            model.append(line.substr(8), at);
        std::cout << "ok" << std::endl;
    });
    std::cout << "ready" << std::endl;
    return application.exec();
}
