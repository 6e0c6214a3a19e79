#pragma once

#include "OrvantaKit/core/CapturedFrame.hpp"
#include "OrvantaKit/core/Rect.hpp"
#include "OrvantaKit/core/SceneDescription.hpp"
#include "OrvantaKit/core/VerbosityLevel.hpp"

#include <optional>

namespace orvanta {

// Whether a description first reads the picture's text to ground the model's answer.
enum class OCRGrounding { off, on };

// Turns a frame into words. Blocking; called from background tasks only.
// Failures should be OrvantaError::describerUnavailable with a message for the user;
// CancellationError is passed on untouched.

class Describing {
  public:
    virtual ~Describing() = default;

    virtual SceneDescription describe(const CapturedFrame& frame, VerbosityLevel verbosity,
                                      OCRGrounding ocrGrounding) = 0;
};

// A describer that can restrict itself to a content rectangle of the frame.
class ContentRegionDescribing {
  public:
    virtual ~ContentRegionDescribing() = default;

    virtual SceneDescription describe(const CapturedFrame& frame, VerbosityLevel verbosity,
                                      OCRGrounding ocrGrounding,
                                      const std::optional<Rect>& contentRect) = 0;
};

// A describer that can say only what a reveal added to the slide it described last (a
// new point under the same title), and the whole slide otherwise.
class ChangeDescribing {
  public:
    virtual ~ChangeDescribing() = default;

    virtual SceneDescription describeChanges(const CapturedFrame& frame, VerbosityLevel verbosity,
                                             OCRGrounding ocrGrounding,
                                             const std::optional<Rect>& contentRect) = 0;
};

} // namespace orvanta
