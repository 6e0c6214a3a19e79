#pragma once

namespace orvanta {

// Decides from a screen-cast stream's state changes when its window is gone. The
// compositor never says "closed": the stream pauses after streaming and stays paused.
// A window that merely stays still sends no frames but keeps streaming, so silence
// alone never ends it.
class ScreenCastStreamEnd {
  public:
    enum class State { unconnected, connecting, paused, streaming, error };

    // True the first time a change means the stream has ended; false ever after.
    bool stateChanged(State state);
    // The portal session closed or the connection to the media server broke.
    bool connectionLost();

    bool hasEnded() const { return ended_; }

  private:
    bool end();

    bool hasStreamed_ = false;
    bool hasConnected_ = false;
    bool ended_ = false;
};

} // namespace orvanta
