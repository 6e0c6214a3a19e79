#pragma once

namespace orvanta::DesktopWindowChoice {

// Where the desktop picks the shared window in a dialog of its own (a Wayland portal),
// the window listing holds two targets with these IDs: the remembered choice, restored
// without the dialog, and the dialog itself.
inline constexpr const char* rememberedTargetID = "1";
inline constexpr const char* chooserTargetID = "2";

inline constexpr const char* chooserOpeningSentence =
    "Choose the meeting window in the dialog that opens, then press Share.";
inline constexpr const char* cancelledSentence =
    "You closed the desktop's dialog without sharing a window.";
inline constexpr const char* windowsListedByDesktopSentence =
    "This desktop lists its windows only in its own sharing dialog; orvanta watch --choose "
    "opens it.";

} // namespace orvanta::DesktopWindowChoice
