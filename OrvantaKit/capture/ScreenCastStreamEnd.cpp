#include "OrvantaKit/capture/ScreenCastStreamEnd.hpp"

namespace orvanta {

bool ScreenCastStreamEnd::stateChanged(State state) {
    switch (state) {
    case State::connecting:
        hasConnected_ = true;
        return false;
    case State::streaming:
        hasStreamed_ = true;
        return false;
    case State::paused:
        // Paused before the first frame is only the negotiation.
        return hasStreamed_ && end();
    case State::error:
        return end();
    case State::unconnected:
        return hasConnected_ && end();
    }
    return false;
}

bool ScreenCastStreamEnd::connectionLost() {
    return end();
}

bool ScreenCastStreamEnd::end() {
    if (ended_)
        return false;
    ended_ = true;
    return true;
}

} // namespace orvanta
