#pragma once

#include "OrvantaKit/core/DescribeDiagnostics.hpp"
#include "OrvantaKit/core/SceneDescription.hpp"
#include "OrvantaKit/describer/FrameQuestionAnswering.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

// One reply line of the describer daemon, and the rules by which each command's
// reply is accepted. Acceptance failures are DaemonProtocolError.
struct DaemonReply {
    bool ok = false;
    std::optional<bool> pong;
    std::optional<bool> preloading;
    std::optional<std::string> text;
    std::optional<std::string> modelUsed;
    std::optional<bool> ocrGrounded;
    std::optional<bool> groundingDropped;
    // The daemon's own describe figures (elapsed, generation, model load and warmth,
    // rungs); the figures measured here stay empty.
    DescribeDiagnostics figures;
    std::optional<std::string> error;
    // On "ping": the host pictures go to, when that is another computer.
    std::optional<std::string> remoteHost;
    // On a description or answer of the built-in engine: why the models did not answer.
    std::optional<std::string> fallbackReason;

    bool operator==(const DaemonReply&) const = default;

    // Parses one line (without its line feed). Unknown members are ignored.
    // Throws DaemonProtocolError::invalidResponse with the JSON reader's text when the
    // line is not JSON, lacks "ok" or has a member of the wrong type.
    static DaemonReply decode(std::string_view line);
    // The compact JSON object, without a line feed.
    std::string encoded() const;

    SceneDescription sceneDescription(const std::optional<DescribeDiagnostics>& local) const;
    FrameQuestionAnswer frameQuestionAnswer() const;
    void validatePreloadReply() const;
    // Throws invalidResponse("ping reply was not pong") unless ok and pong are true.
    void validatePingReply() const;

    // Daemon figures from this reply, local figures from `local`; absent when all are.
    std::optional<DescribeDiagnostics>
    mergedDiagnostics(const std::optional<DescribeDiagnostics>& local) const;
};

} // namespace orvanta
