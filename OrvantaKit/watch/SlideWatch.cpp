#include "OrvantaKit/watch/SlideWatch.hpp"

#include "OrvantaKit/watch/SlideEdges.hpp"
#include "OrvantaKit/watch/WatchLogLines.hpp"

#include <algorithm>

namespace orvanta {
namespace {

// The grey step between two ticks that the settled-change tracker counts as a change.
constexpr std::uint8_t settledChangeEpsilon = 12;
// Quiet ticks are counted only this far: a settled change never takes longer.
constexpr int quietTickLimit = 1000;

} // namespace

SlideWatch::SlideWatch(Detectors detectors, double earconCooldownSeconds, bool focusSharedContent,
                       double firstLookSeconds)
    : detectors_(std::move(detectors)),
      changeRegionTracker_(detectors_.contentDetector->gridSize(), settledChangeEpsilon),
      earconCooldownSeconds_(earconCooldownSeconds), focusSharedContent_(focusSharedContent),
      firstLookSeconds_(firstLookSeconds) {}

SlideWatch::Decision SlideWatch::tick(const CapturedFrame& frame, Instant now,
                                      AutoDescribe autoDescribe) {
    Decision decision;
    const std::optional<ChangeRegionTracker::SettledChange> settled = learnRegion(frame);
    followSlide(frame);
    lookFirst(frame);
    if (!firstTickAt_)
        firstTickAt_ = now;
    const bool lookingFirst = !firstLookDone() && now - *firstTickAt_ < firstLookSeconds_;
    const std::optional<Rect> rect = contentRect();
    decision.contentRect = rect;
    decision.describeRect = describeRect();

    std::optional<double> score;
    if (rect)
        score = detectors_.contentDetector->diffScore(lastObservedFrame_, frame, rect);
    else if (detectors_.scoreReporter)
        score = detectors_.scoreReporter->diffScore(lastObservedFrame_, frame);
    decision.logLines.push_back("tick hasFrame=true diffScore=" + watchlog::diffScore(score));

    bool significant = differs(lastObservedFrame_, frame, rect);
    lastObservedFrame_ = frame;
    // A settled change is a slide change of its own unless the score already counted a
    // tick while it happened (a new slide comes to rest the tick after it appears).
    if (!significant && settled && ticksSinceSignificantChange_ >= settled->ticks) {
        significant = true;
        settledChangeUndescribed_ = true;
        decision.settledChange = true;
        decision.logLines.push_back(watchlog::settledChange(settled->cells, settled->ticks));
    }
    ticksSinceSignificantChange_ =
        significant ? 0 : std::min(ticksSinceSignificantChange_ + 1, quietTickLimit);

    if (significant) {
        decision.logLines.push_back("significant-change diffScore=" + watchlog::diffScore(score));
        if (!lastEarconAt_ || now - *lastEarconAt_ >= earconCooldownSeconds_) {
            lastEarconAt_ = now;
            decision.playEarcon = true;
            decision.logLines.push_back("earconRequested");
        } else {
            decision.logLines.push_back("earconSuppressed cooldown=" +
                                        watchlog::shortestDouble(earconCooldownSeconds_));
        }
    }
    // The first pictures are looked at before any is described: what moves in them tells
    // the video tiles from the slide.
    if (autoDescribe != AutoDescribe::off && !lookingFirst)
        decision.describe = describeDecision(frame, rect, autoDescribe == AutoDescribe::busy);
    return decision;
}

void SlideWatch::look(const CapturedFrame& frame) {
    learnRegion(frame);
    followSlide(frame);
    lookFirst(frame);
}

void SlideWatch::lookFirst(const CapturedFrame& frame) {
    // A picture counts when it shows something the last one did not: only then does it
    // tell what moves. A window where nothing moves is looked at for the first look's time.
    if (picturesLooked_ >= firstLookPictures)
        return;
    if (lastLooked_) {
        const std::optional<double> score =
            detectors_.contentDetector->diffScore(lastLooked_, frame, std::nullopt);
        if (score && *score == 0)
            return;
    }
    lastLooked_ = frame;
    ++picturesLooked_;
    // Only for describing and settled changes: a slide change in the first ticks would
    // take the slide out of the still area, so pictures are compared whole until a
    // region is learned.
    if (std::optional<Rect> still = changeRegionTracker_.stillAreaRect()) {
        firstLookRect_ = slideIn(frame, *still, false);
        updateSlideBounds();
    }
}

bool SlideWatch::firstLookDone() const {
    return firstLookSeconds_ <= 0 || picturesLooked_ >= firstLookPictures || slideRect_;
}

SlideWatch::Describe SlideWatch::followUp(const CapturedFrame& latest, bool speaking) {
    return describeDecision(latest, contentRect(), speaking);
}

SlideWatch::Describe SlideWatch::describeDecision(const CapturedFrame& frame,
                                                  const std::optional<Rect>& rect, bool busy) {
    // Compared with the last described picture, not the previous tick's, so a change made
    // while busy is still caught once the describer is free.
    if (!showsNew(lastDescribedFrame_, frame, rect))
        return Describe::nothing;
    if (busy)
        return Describe::later;
    if (lastAutoDescribeAttemptFrame_ && !showsNew(lastAutoDescribeAttemptFrame_, frame, rect))
        return Describe::nothing;
    lastAutoDescribeAttemptFrame_ = frame;
    return Describe::now;
}

std::optional<ChangeRegionTracker::SettledChange>
SlideWatch::learnRegion(const CapturedFrame& frame) {
    std::optional<std::vector<std::uint8_t>> grid =
        detectors_.contentDetector->lumaGrid(frame.image);
    if (!grid)
        return std::nullopt;
    const Size frameSize{double(frame.image.width()), double(frame.image.height())};
    // The tracker also watches for settled changes, which are slide changes with focus
    // off too; its region is used only with focus on.
    if (focusSharedContent_)
        detectors_.contentRegionMask->observe(*grid, frameSize);
    return changeRegionTracker_.observe(*grid, frameSize);
}

void SlideWatch::followSlide(const CapturedFrame& frame) {
    // The latest slide-like change marks the slide more closely than the learned region:
    // in a meeting window that one also takes in still chrome around the slide (the
    // meeting's name, margins) and stops short of the slide where a pointer wanders over
    // it. The learned region serves until such a change happens, and before it has
    // learned enough, the largest area that stays still beside moving video.
    std::optional<Rect> rough = changeRegionTracker_.contentRect();
    const bool fromChange = rough.has_value();
    if (!rough)
        rough = detectors_.contentRegionMask->contentRect();
    if (rough == roughRect_)
        return;
    roughRect_ = rough;
    slideRect_ = rough ? slideIn(frame, *rough, fromChange) : std::nullopt;
    updateSlideBounds();
}

void SlideWatch::updateSlideBounds() {
    changeRegionTracker_.setSlideBounds(slideRect_ ? slideRect_ : firstLookRect_);
}

std::optional<Rect> SlideWatch::slideIn(const CapturedFrame& frame, const Rect& rough,
                                        bool fromChange) const {
    const int n = detectors_.contentDetector->gridSize();
    const Size cell{double(frame.image.width()) / n, double(frame.image.height()) / n};
    const Size outward{1.5 * cell.width, 1.5 * cell.height};
    // A change ends within a cell or two of the slide's edges (the region keeps a cell of
    // margin); a still area can take in still chrome too, such as the meeting's name over
    // the slide.
    const Size inward = fromChange ? Size{2.5 * cell.width, 2.5 * cell.height}
                                   : Size{rough.width / 4, rough.height / 4};
    return SlideEdges::snapped(frame.image, rough, outward, inward);
}

std::optional<Rect> SlideWatch::contentRect() const {
    if (!focusSharedContent_)
        return std::nullopt;
    return slideRect_;
}

std::optional<Rect> SlideWatch::describeRect() const {
    if (!focusSharedContent_)
        return std::nullopt;
    return slideRect_ ? slideRect_ : firstLookRect_;
}

bool SlideWatch::differs(const CapturedFrame& older, const CapturedFrame& newer) const {
    return differs(older, newer, contentRect());
}

bool SlideWatch::differs(const std::optional<CapturedFrame>& older, const CapturedFrame& newer,
                         const std::optional<Rect>& rect) const {
    if (rect) {
        std::optional<double> score = detectors_.contentDetector->diffScore(older, newer, rect);
        return !score || *score > detectors_.contentDetector->threshold();
    }
    return detectors_.changeDetector->isSignificantChange(older, newer);
}

bool SlideWatch::showsNew(const std::optional<CapturedFrame>& older, const CapturedFrame& newer,
                          const std::optional<Rect>& rect) const {
    return settledChangeUndescribed_ || differs(older, newer, rect);
}

void SlideWatch::reset() {
    lastObservedFrame_.reset();
    lastDescribedFrame_.reset();
    lastAutoDescribeAttemptFrame_.reset();
    lastEarconAt_.reset();
    settledChangeUndescribed_ = false;
    roughRect_.reset();
    slideRect_.reset();
    firstLookRect_.reset();
    picturesLooked_ = 0;
    lastLooked_.reset();
    firstTickAt_.reset();
    detectors_.contentRegionMask->reset();
    changeRegionTracker_.reset();
}

} // namespace orvanta
