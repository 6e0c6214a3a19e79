#pragma once

#include "Orvanta/app/PlatformServices.hpp"
#include "Orvanta/platform/SessionKind.hpp"

namespace orvanta::platform {

// The program's backends, chosen for the session: Tesseract, libpng, the Secret Service,
// PulseAudio, espeak-ng, libcurl, the machine's figures from /proc and /sys, and the
// session's window capture. Nothing is connected or loaded until a service is used.
app::PlatformServices forSession(SessionKind kind);
// For the session this process runs in (detectSessionKind).
app::PlatformServices forThisSession();

} // namespace orvanta::platform
