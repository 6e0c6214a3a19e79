// The warm path of a description, as inside the application: one describer keeps its
// daemon and its Tesseract engine loaded and describes each picture in turn. Prints one
// JSON line per picture: {"file", "ms" (wall time of the describe call), "text", and where
// the time went: "ocr_ms" (Tesseract in this process), "daemon_ms" (the daemon's whole
// handling) and "generation_ms" (its describing, picture reading included)}.
// bench/describe_slides.py runs it over a folder of slides; without arguments it
// describes the repository's slide fixtures. With --stdin it reads one path per line and
// answers each as it comes, so a caller can time it between other programs' runs.
//
//   bench_describe_warm [--verbosity brief|standard|detailed] [--stdin | IMAGE.png ...]
#include "OrvantaBuildConfig.hpp"
#include "OrvantaKit/core/SettingsStore.hpp"
#include "OrvantaKit/describer/DaemonDescriber.hpp"
#include "OrvantaKit/describer/ModelEngineSettings.hpp"
#include "OrvantaKit/describer/png/PngCodec.hpp"
#include "OrvantaKit/ocr/OCRLanguages.hpp"
#include "OrvantaKit/ocr/tesseract/TesseractTextRecognizer.hpp"
#include "OrvantaKit/ocr/tesseract/TesseractThreadLimit.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

using namespace orvanta;

int main(int argc, char** argv) {
    TesseractThreadLimit::applyToThisProgram();
    VerbosityLevel verbosity = VerbosityLevel::detailed;
    std::vector<std::string> paths;
    bool fromInput = false;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--verbosity" && i + 1 < argc) {
            auto level = verbosityLevelFromRaw(argv[++i]);
            if (!level) {
                std::cerr << "unknown verbosity\n";
                return 2;
            }
            verbosity = *level;
        } else if (argument == "--stdin") {
            fromInput = true;
        } else {
            paths.push_back(argument);
        }
    }
    if (paths.empty() && !fromInput) {
        std::string folder =
            std::string(orvanta::build::sourceDaemonDir()) + "/../tests/data/describer/";
        for (const char* name : {"slide_bullets.png", "slide_dark.png", "slide_chart.png"})
            paths.push_back(folder + name);
    }

    auto settings = SettingsStore::standard();
    auto config = DaemonDescriberConfig::make(
        {.userDefaults = settings, .bundleURL = DaemonPathResolver::installBundleDirectory()});
    const auto languages = OCRLanguages::standard(*settings);
    DaemonDescriber::Environment environment;
    environment.language = languages.language;
    environment.daemonEnvironment = ModelEngineSettings::environment(*settings);
    DaemonDescriber describer(config,
                              std::make_shared<TesseractTextRecognizer>(languages.tesseract),
                              PngCodec::encode, environment);

    bool warmedUp = false;
    // Times one description of the picture at `path` and prints its line; false when the
    // picture cannot be read.
    const auto describeTimed = [&](const std::string& path) {
        std::string error;
        const auto image = PngCodec::decode(path, &error);
        if (!image) {
            std::cerr << "cannot read " << path << ": " << error << "\n";
            return false;
        }
        // The application starts the daemon and loads the engine before the first slide.
        if (!std::exchange(warmedUp, true))
            describer.describe(CapturedFrame{*image, systemNow()}, verbosity, OCRGrounding::on);
        auto start = std::chrono::steady_clock::now();
        SceneDescription description;
        try {
            description =
                describer.describe(CapturedFrame{*image, systemNow()}, verbosity, OCRGrounding::on);
        } catch (const std::exception& failure) {
            description.text = std::string("FAILED: ") + failure.what();
        }
        auto elapsed = std::chrono::steady_clock::now() - start;
        nlohmann::json line = {{"file", path},
                               {"ms", std::chrono::duration<double, std::milli>(elapsed).count()},
                               {"text", description.text}};
        if (const auto& parts = description.diagnostics) {
            line["ocr_ms"] = parts->ocrMs.value_or(-1);
            line["daemon_ms"] = parts->daemonElapsedMs.value_or(-1);
            line["generation_ms"] = parts->generationMs.value_or(-1);
        }
        std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                  << std::endl;
        return true;
    };

    if (fromInput) {
        for (std::string path; std::getline(std::cin, path);)
            if (!describeTimed(path))
                return 1;
        return 0;
    }
    for (const auto& path : paths)
        if (!describeTimed(path))
            return 1;
    return 0;
}
