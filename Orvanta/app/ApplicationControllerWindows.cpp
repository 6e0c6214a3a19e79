// The "Choose Window" submenu: listing on every opening (the newest listing wins),
// the permission flow's waiting line, failures spoken, and picking a window.
#include "Orvanta/app/ApplicationController.hpp"

#include "OrvantaKit/capture/DesktopWindowChoice.hpp"
#include "OrvantaKit/capture/ScreenRecordingPermissionPollPlan.hpp"

namespace orvanta::app {

void ApplicationController::refreshTargetsMenu() {
    if (composition_->permissionCoordinator().isPolling()) {
        windowChoice_.showPlaceholder(ScreenRecordingPermissionPollPlan::waitingMenuTitle);
        refreshMenuState();
        return;
    }
    const std::uint64_t request = windowChoice_.beginListing();
    refreshMenuState();
    RuntimeComposition* composition = composition_.get(); // outlives its background work
    composition->runInBackground([composition, request, hop = mainHop()] {
        try {
            auto targets = composition->components().frameSource->availableTargets();
            hop([request, targets](ApplicationController& c) {
                if (c.windowChoice_.finishListing(request, targets))
                    c.refreshMenuState();
            });
        } catch (...) {
            const std::string message = WindowChoice::listingErrorMessage(std::current_exception());
            // The permission flow gets the first word; it may block for its probe.
            const bool tookOver = composition->permissionCoordinator().beginFlowIfNeeded();
            hop([request, message, tookOver](ApplicationController& c) {
                c.showListingFailure(request, message, tookOver);
            });
        }
    });
}

void ApplicationController::showListingFailure(std::uint64_t request, const std::string& message,
                                               bool permissionFlowTookOver) {
    if (!windowChoice_.isCurrent(request))
        return;
    if (permissionFlowTookOver) {
        windowChoice_.showPlaceholder(ScreenRecordingPermissionPollPlan::waitingMenuTitle);
    } else {
        windowChoice_.showPlaceholder(message);
        composition_->transcript().append(message, dependencies_.composition.clock());
        speak(message, SpeechQueueing::interrupt);
    }
    refreshMenuState();
}

void ApplicationController::selectTarget(const MenuItem& item) {
    const std::string* id = item.textValue();
    if (!id)
        return;
    auto target = windowChoice_.target(*id);
    if (!target)
        return;
    composition_->windowSelectionStore().save(WindowSelection(*target));
    composition_->startWatching(*target, RuntimeComposition::Confirmation::describeSelection);
}

void ApplicationController::chooseWindowTitled(const std::string& text,
                                               std::function<void(bool)> done) {
    RuntimeComposition* composition = composition_.get();
    composition->runInBackground([composition, text, done, hop = mainHop()] {
        std::vector<CaptureTarget> targets;
        try {
            targets = composition->components().frameSource->availableTargets();
        } catch (const std::exception&) {
            hop([done](ApplicationController&) { done(false); });
            return;
        }
        hop([targets, text, done](ApplicationController& c) {
            c.windowChoice_.showTargets(targets);
            auto target = c.windowChoice_.targetTitled(text);
            if (target)
                c.selectTarget(
                    MenuItem::command(menu::selectTarget, target->menuTitle(), target->id));
            c.refreshMenuState();
            done(target.has_value());
        });
    });
}

void ApplicationController::chooseWindowThroughDesktop(
    const std::string& text, std::function<void(const std::string&)> done) {
    RuntimeComposition* composition = composition_.get();
    composition->runInBackground([composition, text, done, hop = mainHop()] {
        std::vector<CaptureTarget> targets;
        try {
            targets = composition->components().frameSource->availableTargets();
        } catch (const std::exception&) {
        }
        hop([targets, text, done](ApplicationController& c) {
            c.windowChoice_.showTargets(targets);
            auto target = c.windowChoice_.targetTitled(text);
            std::string reply;
            if (!target || target->id != DesktopWindowChoice::rememberedTargetID) {
                target = c.windowChoice_.target(DesktopWindowChoice::chooserTargetID);
                reply = "This desktop asks in its own dialog which window to share: choose '" +
                        text + "' there, then press Share.";
            }
            if (target)
                c.selectTarget(
                    MenuItem::command(menu::selectTarget, target->menuTitle(), target->id));
            c.refreshMenuState();
            done(reply);
        });
    });
}

} // namespace orvanta::app
