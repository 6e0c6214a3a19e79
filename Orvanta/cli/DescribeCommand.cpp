/*
 * Implements the describe subcommand. It parses the image path and options, decodes the PNG, and
 * builds a daemon-backed describer from the stored OCR languages and model engine settings. It
 * then prints either a description at the chosen verbosity or an answer to the question. The text
 * engine may load early and the daemon starts before the request, so their startup overlaps other
 * work. The daemon is ended and waited for before the exit status is returned.
 */
#include "Orvanta/cli/Commands.hpp"

#include "OrvantaKit/core/ErrorMessage.hpp"
#include "OrvantaKit/core/SettingsStore.hpp"
#include "OrvantaKit/core/Text.hpp"
#include "OrvantaKit/describer/DaemonDescriber.hpp"
#include "OrvantaKit/describer/ModelEngineSettings.hpp"
#include "OrvantaKit/ocr/OCRLanguages.hpp"

#include <iostream>
#include <memory>
#include <optional>

namespace orvanta::cli {
namespace {

const char* describeUsage =
    "Usage: orvanta describe IMAGE.png [--verbosity brief|standard|detailed] [--no-ocr] "
    "[--question TEXT]\n";

struct DescribeOptions {
    std::string imagePath;
    VerbosityLevel verbosity = VerbosityLevel::standard;
    OCRGrounding ocrGrounding = OCRGrounding::on;
    std::optional<std::string> question;
};

std::optional<DescribeOptions> parse(const Arguments& arguments) {
    DescribeOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // An option whose value is missing, such as a trailing --verbosity, falls through to the
        // later branches and is rejected.
        bool hasValue = i + 1 < arguments.size();
        if (argument == "--verbosity" && hasValue) {
            auto level = verbosityLevelFromRaw(arguments[++i]);
            if (!level)
                return std::nullopt;
            options.verbosity = *level;
        } else if (argument == "--no-ocr") {
            options.ocrGrounding = OCRGrounding::off;
        } else if (argument == "--question" && hasValue) {
            options.question = arguments[++i];
        } else if (options.imagePath.empty() && !argument.starts_with("--")) {
            options.imagePath = argument;
        } else {
            return std::nullopt;
        }
    }
    if (options.imagePath.empty())
        return std::nullopt;
    return options;
}

} // namespace

int runDescribeCommand(const app::PlatformServices& platform, const Arguments& arguments) {
    auto options = parse(arguments);
    if (!options) {
        std::cerr << describeUsage;
        return 2;
    }
    auto settings = SettingsStore::standard();
    const auto languages = OCRLanguages::standard(*settings);
    // The text engine loads while the slide is decoded and the daemon starts.
    const bool readsText = !options->question && options->ocrGrounding == OCRGrounding::on;
    auto textRecognizer = platform.makeTextRecognizer(
        languages.tesseract,
        readsText ? app::TextEngineLoading::early : app::TextEngineLoading::onFirstUse);

    std::string error;
    auto image = platform.decodePng(options->imagePath, &error);
    if (!image) {
        std::cerr << "orvanta: cannot read " << options->imagePath << ": " << error << "\n";
        return 1;
    }

    auto config = DaemonDescriberConfig::make(
        {.userDefaults = settings, .bundleURL = DaemonPathResolver::installBundleDirectory()});
    DaemonDescriber::Environment environment;
    environment.language = languages.language;
    environment.daemonEnvironment =
        ModelEngineSettings::environment(*settings, *platform.systemKeyring());
    auto describer = std::make_unique<DaemonDescriber>(config, std::move(textRecognizer),
                                                       platform.encodePng, environment);
    // Python's start overlaps the text recognition.
    describer->startDaemon();

    CapturedFrame frame{*image, systemNow()};
    int status = 0;
    try {
        if (options->question) {
            // The request carries both the trimmed question and the text as typed.
            FrameQuestionRequest request{text::trimmed(*options->question), *options->question};
            std::cout << describer->answer(frame, request).text << std::endl;
        } else {
            std::cout << describer->describe(frame, options->verbosity, options->ocrGrounding).text
                      << std::endl;
        }
    } catch (const std::exception& failure) {
        // Any exception is printed in user-facing words and sets the exit status to 1, and the
        // daemon is still shut down below.
        std::cerr << userFacingMessage(failure) << "\n";
        status = 1;
    }
    // The daemon goes before the program does: left to notice the program's exit, it would
    // say on standard error that its parent is gone. The text engine is let go meanwhile.
    auto daemonGone = describer->endDaemon();
    describer.reset();
    // The wait comes after the reset, so the daemon's shutdown and the describer's release
    // overlap.
    daemonGone.wait();
    return status;
}

} // namespace orvanta::cli
