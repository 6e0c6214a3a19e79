#pragma once

#include "OrvantaKit/core/CapturedFrame.hpp"
#include "OrvantaKit/core/ChangeDetecting.hpp"
#include "OrvantaKit/core/ChangeScoreReporting.hpp"
#include "OrvantaKit/core/Clock.hpp"
#include "OrvantaKit/core/Rect.hpp"
#include "OrvantaKit/watch/ChangeRegionTracker.hpp"
#include "OrvantaKit/watch/ContentRegionMask.hpp"
#include "OrvantaKit/watch/PixelDiffChangeDetector.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

// Looks at one window's pictures a tick at a time: learns where the shared content is,
// tells slide changes (and reveals that come to rest) from flicker, rations the change
// earcon, and says when a picture calls for an automatic description. Frames in,
// decisions out; used from one thread at a time.
class SlideWatch {
  public:
    struct Detectors {
        std::shared_ptr<ChangeDetecting> changeDetector;          // the whole-frame test
        std::shared_ptr<ChangeScoreReporting> scoreReporter;      // optional: its logged score
        std::shared_ptr<PixelDiffChangeDetector> contentDetector; // the content region's test
        std::shared_ptr<ContentRegionMask> contentRegionMask;
    };

    // Whether automatic descriptions are off, or on with the describer free or busy (a
    // describe in flight or speech playing).
    enum class AutoDescribe { off, free, busy };
    // What a picture calls for: nothing, a description once the describer is free, or
    // one now (the picture is then remembered as tried).
    enum class Describe { nothing, later, now };

    struct Decision {
        bool playEarcon = false;
        Describe describe = Describe::nothing;
        // A change too small for the score came to rest: earlier words no longer fit.
        bool settledChange = false;
        std::optional<Rect> contentRect;   // where the picture was compared; none: all of it
        std::optional<Rect> describeRect;  // what a description shows; none: all of it
        std::vector<std::string> logLines; // from the tick's score to the earcon's request
    };

    // A watch first looks at this many pictures, for at most `firstLookSeconds` (0: not at
    // all), to find the still slide beside moving video before it describes automatically.
    static constexpr int firstLookPictures = 3;

    SlideWatch(Detectors detectors, double earconCooldownSeconds, bool focusSharedContent,
               double firstLookSeconds);

    Decision tick(const CapturedFrame& frame, Instant now, AutoDescribe autoDescribe);
    // Learns from a picture before the watch's first tick (the confirmation looks at two
    // or three), with no decision about it.
    void look(const CapturedFrame& frame);
    // Whether the first look is over: enough pictures, or a region learned already.
    bool firstLookDone() const;

    // After a describe or speech ends: whether the latest picture still calls for an
    // automatic description, `speaking` counting as busy.
    Describe followUp(const CapturedFrame& latest, bool speaking);

    // The region pictures are compared in; none: all of it.
    std::optional<Rect> contentRect() const;
    // The region descriptions are cropped to: the one above, or before one is learned,
    // the slide found at the first look; none: all of it.
    std::optional<Rect> describeRect() const;
    bool differs(const CapturedFrame& older, const CapturedFrame& newer) const;

    // A describe task was created: it describes the latest picture.
    void describeStarted() { settledChangeUndescribed_ = false; }
    void described(const CapturedFrame& frame) { lastDescribedFrame_ = frame; }
    // Forgets the watched pictures and what was learned from them.
    void reset();

    bool focusSharedContent() const { return focusSharedContent_; }
    void setFocusSharedContent(bool enabled) { focusSharedContent_ = enabled; }
    double earconCooldownSeconds() const { return earconCooldownSeconds_; }

  private:
    std::optional<ChangeRegionTracker::SettledChange> learnRegion(const CapturedFrame& frame);
    // The slide's own rectangle in the region learned so far, found on `frame`.
    void followSlide(const CapturedFrame& frame);
    std::optional<Rect> slideIn(const CapturedFrame& frame, const Rect& rough,
                                bool fromChange) const;
    void lookFirst(const CapturedFrame& frame);
    void updateSlideBounds();
    bool differs(const std::optional<CapturedFrame>& older, const CapturedFrame& newer,
                 const std::optional<Rect>& rect) const;
    // Whether `newer` shows something `older` did not: it differs, or a settled change
    // has been seen since the last describe task was created.
    bool showsNew(const std::optional<CapturedFrame>& older, const CapturedFrame& newer,
                  const std::optional<Rect>& rect) const;
    Describe describeDecision(const CapturedFrame& frame, const std::optional<Rect>& rect,
                              bool busy);

    Detectors detectors_;
    ChangeRegionTracker changeRegionTracker_;
    const double earconCooldownSeconds_;
    bool focusSharedContent_;

    // The learned region as it stood when the slide was last looked for in it, and the
    // slide found there.
    std::optional<Rect> roughRect_;
    std::optional<Rect> slideRect_;
    std::optional<Rect> firstLookRect_;
    const double firstLookSeconds_;
    int picturesLooked_ = 0;
    std::optional<CapturedFrame> lastLooked_;
    std::optional<Instant> firstTickAt_;
    std::optional<CapturedFrame> lastObservedFrame_;
    std::optional<CapturedFrame> lastDescribedFrame_;
    std::optional<CapturedFrame> lastAutoDescribeAttemptFrame_;
    std::optional<Instant> lastEarconAt_;
    bool settledChangeUndescribed_ = false;
    int ticksSinceSignificantChange_ = 0;
};

} // namespace orvanta
