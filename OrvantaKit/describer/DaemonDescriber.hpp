#pragma once

#include "OrvantaKit/core/Describing.hpp"
#include "OrvantaKit/describer/DaemonDescriberConfig.hpp"
#include "OrvantaKit/describer/DaemonSession.hpp"
#include "OrvantaKit/describer/FrameQuestionAnswering.hpp"
#include "OrvantaKit/describer/TemporaryPngFile.hpp"
#include "OrvantaKit/ocr/OCRTextRecognizing.hpp"

#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace orvanta {

// Describes frames and answers questions through the describer daemon: crops to the
// shared content, recognises its text on the device, hands the daemon a temporary PNG.
// Discarding it tells the daemon to quit, in the background.
class DaemonDescriber : public Describing,
                        public ContentRegionDescribing,
                        public ChangeDescribing,
                        public FrameQuestionAnswering {
  public:
    using Config = DaemonDescriberConfig;
    using LogFunction = std::function<void(const std::string&)>;

    struct Environment {
        DaemonSession::Timeouts timeouts;
        std::map<std::string, std::string> daemonEnvironment; // added to the child's
        std::filesystem::path temporaryDirectory = std::filesystem::temp_directory_path();
        LogFunction standardError; // default: one write to fd 2
        LogFunction debugLog;      // default: OrvantaDebugLog::record
        // Said once, before the first picture goes to another computer; default:
        // standardError.
        LogFunction remoteNotice;
        // The user's language ("de"), sent with every description for the daemon's words.
        std::optional<std::string> language;
    };

    DaemonDescriber(Config config, std::shared_ptr<OCRTextRecognizing> textRecognizer,
                    PngEncoder pngEncoder);
    DaemonDescriber(Config config, std::shared_ptr<OCRTextRecognizing> textRecognizer,
                    PngEncoder pngEncoder, Environment environment);
    ~DaemonDescriber() override;

    SceneDescription describe(const CapturedFrame& frame, VerbosityLevel verbosity,
                              OCRGrounding ocrGrounding) override;
    SceneDescription describe(const CapturedFrame& frame, VerbosityLevel verbosity,
                              OCRGrounding ocrGrounding,
                              const std::optional<Rect>& contentRect) override;
    // Asks the daemon to say only what a reveal added to the slide it described last;
    // daemons that cannot do so describe the whole slide.
    SceneDescription describeChanges(const CapturedFrame& frame, VerbosityLevel verbosity,
                                     OCRGrounding ocrGrounding,
                                     const std::optional<Rect>& contentRect) override;
    FrameQuestionAnswer answer(const CapturedFrame& frame,
                               const FrameQuestionRequest& request) override;

    // Returns at once; starts the daemon and asks it to preload in the background.
    void warmStart();
    // Returns at once; starts the daemon in the background (Python and the engine's
    // imports take a while) so that it is ready once the text is recognised. A failure
    // is reported by the next description, as without this call.
    void startDaemon();
    // Ends the daemon in the background ("quit", its exit awaited up to the quit deadline,
    // then terminated); the future is ready once it is gone. A program about to exit waits
    // for it, so that its daemon never finds it gone mid-way. After a command in progress.
    std::shared_future<void> endDaemon();

    static std::string remoteNoticeSentence(const std::string& host);

    // The part of `image` to describe for `contentRect`, or nothing for the whole image.
    static std::optional<Image> croppedToContent(const Image& image,
                                                 const std::optional<Rect>& contentRect);

  private:
    // The whole slide, or only what a reveal added to the last one.
    enum class Scope { wholeSlide, changesOnly };

    SceneDescription describeFrame(const CapturedFrame& frame, VerbosityLevel verbosity,
                                   OCRGrounding ocrGrounding,
                                   const std::optional<Rect>& contentRect, Scope scope);

    std::shared_ptr<DaemonSession> session_;
    std::shared_ptr<OCRTextRecognizing> textRecognizer_;
    PngEncoder pngEncoder_;
    Environment environment_;
};

} // namespace orvanta
