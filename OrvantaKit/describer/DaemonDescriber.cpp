#include "OrvantaKit/describer/DaemonDescriber.hpp"

#include "OrvantaKit/core/DebugLog.hpp"
#include "OrvantaKit/core/OrvantaError.hpp"
#include "OrvantaKit/core/Text.hpp"
#include "OrvantaKit/core/ThreadPool.hpp"
#include "OrvantaKit/describer/TemporaryPngFile.hpp"
#include "OrvantaKit/ocr/OCRLineBudget.hpp"

#include <chrono>
#include <future>
#include <memory>
#include <unistd.h>

namespace orvanta {
namespace {

const std::string describePngPrefix = "orvanta-describe-";
const std::string askPngPrefix = "orvanta-ask-";

void writeToStandardError(const std::string& message) {
    std::string line = message + "\n";
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, line.data(), line.size());
}

std::string descriptionOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "unknown error";
    }
}

template <typename Work> auto asDescriberFailure(Work&& work) {
    try {
        return work();
    } catch (const OrvantaError&) {
        throw;
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        throw OrvantaError::describerUnavailable(error.what());
    }
}

std::int64_t millisecondsSince(std::chrono::steady_clock::time_point start) {
    auto elapsed = std::chrono::steady_clock::now() - start;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 1'000'000;
}

// The lines the budget keeps, each with its box when the recogniser gave boxes for all.
// Boxes and word heights follow the kept lines; either is dropped unless it matches the
// lines one to one, and word heights are sent only with boxes.
RecognizedLines withinBudget(RecognizedLines lines) {
    const bool boxed = lines.boxes.size() == lines.texts.size();
    const bool measured = boxed && lines.wordHeights.size() == lines.texts.size();
    lines.texts = OCRLineBudget::truncate(lines.texts);
    lines.boxes.resize(boxed ? lines.texts.size() : 0);
    lines.wordHeights.resize(measured ? lines.texts.size() : 0);
    return lines;
}

} // namespace

DaemonDescriber::DaemonDescriber(Config config, std::shared_ptr<OCRTextRecognizing> textRecognizer,
                                 PngEncoder pngEncoder)
    : DaemonDescriber(std::move(config), std::move(textRecognizer), std::move(pngEncoder),
                      Environment{}) {}

DaemonDescriber::DaemonDescriber(Config config, std::shared_ptr<OCRTextRecognizing> textRecognizer,
                                 PngEncoder pngEncoder, Environment environment)
    : textRecognizer_(std::move(textRecognizer)), pngEncoder_(std::move(pngEncoder)),
      environment_(std::move(environment)) {
    // Pictures of runs that were killed before they could remove them.
    TemporaryPngFile::removeLeftovers(environment_.temporaryDirectory,
                                      {describePngPrefix, askPngPrefix}, std::chrono::hours(24));
    if (!environment_.standardError)
        environment_.standardError = writeToStandardError;
    if (!environment_.debugLog)
        environment_.debugLog = [](const std::string& line) { OrvantaDebugLog::record(line); };
    if (!environment_.remoteNotice)
        environment_.remoteNotice = environment_.standardError;
    DaemonSessionObservers observers{[notice = environment_.remoteNotice](const std::string& host) {
                                         notice(remoteNoticeSentence(host));
                                     },
                                     [log = environment_.debugLog](const std::string& reason) {
                                         log("describerFallback reason=" +
                                             text::replacingLineFeeds(reason));
                                     }};
    session_ = std::make_shared<DaemonSession>(std::move(config), environment_.timeouts,
                                               environment_.daemonEnvironment, observers);
}

std::string DaemonDescriber::remoteNoticeSentence(const std::string& host) {
    return "Sending the picture to " + host + " for description.";
}

DaemonDescriber::~DaemonDescriber() {
    ThreadPool::shared().post([session = session_] { session->shutdown(); });
}

std::optional<Image> DaemonDescriber::croppedToContent(const Image& image,
                                                       const std::optional<Rect>& contentRect) {
    if (!contentRect || image.isNull())
        return std::nullopt;
    Rect bounds{0, 0, double(image.width()), double(image.height())};
    Rect region = contentRect->integral().intersection(bounds);
    if (region.isEmpty() || region == bounds)
        return std::nullopt;
    return image.cropped(region);
}

SceneDescription DaemonDescriber::describe(const CapturedFrame& frame, VerbosityLevel verbosity,
                                           OCRGrounding ocrGrounding) {
    return describe(frame, verbosity, ocrGrounding, std::nullopt);
}

SceneDescription DaemonDescriber::describe(const CapturedFrame& frame, VerbosityLevel verbosity,
                                           OCRGrounding ocrGrounding,
                                           const std::optional<Rect>& contentRect) {
    return describeFrame(frame, verbosity, ocrGrounding, contentRect, Scope::wholeSlide);
}

SceneDescription DaemonDescriber::describeChanges(const CapturedFrame& frame,
                                                  VerbosityLevel verbosity,
                                                  OCRGrounding ocrGrounding,
                                                  const std::optional<Rect>& contentRect) {
    return describeFrame(frame, verbosity, ocrGrounding, contentRect, Scope::changesOnly);
}

SceneDescription DaemonDescriber::describeFrame(const CapturedFrame& frame,
                                                VerbosityLevel verbosity, OCRGrounding ocrGrounding,
                                                const std::optional<Rect>& contentRect,
                                                Scope scope) {
    const bool useOCR = ocrGrounding == OCRGrounding::on;
    return asDescriberFailure([&] {
        Image image = frame.image;
        if (auto cropped = croppedToContent(frame.image, contentRect)) {
            image = *cropped;
            environment_.debugLog("describeInput cropped=" + std::to_string(image.width()) + "x" +
                                  std::to_string(image.height()));
        }

        // The picture for the daemon is written on another core while Tesseract reads it.
        auto writing = std::async(std::launch::async, [this, image] {
            return std::make_unique<TemporaryPngFile>(environment_.temporaryDirectory,
                                                      describePngPrefix, image, pngEncoder_);
        });
        DescribeDiagnostics local;
        RecognizedLines lines;
        if (useOCR) {
            auto start = std::chrono::steady_clock::now();
            try {
                lines = withinBudget(textRecognizer_->recognizeLines(image));
                local.ocrMs = millisecondsSince(start);
                std::string joined;
                for (const auto& line : lines.texts)
                    joined += (joined.empty() ? "" : "\n") + line;
                local.ocrLineCount = std::int64_t(lines.texts.size());
                local.ocrCharCount = std::int64_t(text::scalarCount(joined));
            } catch (...) {
                local.ocrMs = millisecondsSince(start);
                environment_.standardError("OCR failed, continuing without grounding: " +
                                           descriptionOf(std::current_exception()));
                lines = {};
                local.ocrLineCount = 0;
                local.ocrCharCount = 0;
            }
        }
        local.imageWidth = image.width();
        local.imageHeight = image.height();

        const std::unique_ptr<TemporaryPngFile> file = writing.get();
        DaemonRequest request;
        request.cmd = "describe";
        request.imagePath = file->path().string();
        request.verbosity = rawValue(verbosity);
        request.useOCR = useOCR;
        if (useOCR) {
            request.ocrLines = lines.texts;
            if (!lines.boxes.empty())
                request.ocrLineBoxes = lines.boxes;
            if (!lines.wordHeights.empty())
                request.ocrLineWordHeights = lines.wordHeights;
        }
        if (scope == Scope::changesOnly)
            request.changesOnly = true;
        request.language = environment_.language;
        return session_->describe(request, local);
    });
}

FrameQuestionAnswer DaemonDescriber::answer(const CapturedFrame& frame,
                                            const FrameQuestionRequest& request) {
    return asDescriberFailure([&] {
        TemporaryPngFile file(environment_.temporaryDirectory, askPngPrefix, frame.image,
                              pngEncoder_);
        DaemonRequest ask;
        ask.cmd = "ask";
        ask.imagePath = file.path().string();
        ask.question = request.question;
        return session_->answer(ask);
    });
}

void DaemonDescriber::warmStart() {
    ThreadPool::shared().post([session = session_, log = environment_.standardError] {
        try {
            session->runPreload(DaemonSession::Relaunch::allowed);
        } catch (...) {
            log("warm start failed: " + descriptionOf(std::current_exception()));
        }
    });
}

void DaemonDescriber::startDaemon() {
    ThreadPool::shared().post([session = session_] { session->start(); });
}

std::shared_future<void> DaemonDescriber::endDaemon() {
    return ThreadPool::shared().submit([session = session_] { session->shutdown(); });
}

} // namespace orvanta
