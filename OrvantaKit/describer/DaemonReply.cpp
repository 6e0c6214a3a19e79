#include "OrvantaKit/describer/DaemonReply.hpp"

#include "OrvantaKit/core/Text.hpp"
#include "OrvantaKit/describer/DaemonProtocolError.hpp"
#include "OrvantaKit/describer/DaemonProtocolText.hpp"

#include <nlohmann/json.hpp>

namespace orvanta {
namespace {

constexpr std::size_t minimumDescriptionCharacters = 40;

template <typename T>
void readOptional(const nlohmann::json& object, const char* key, std::optional<T>& field) {
    auto member = object.find(key);
    // The protocol's optional members may be sent as null; that means absent.
    if (member == object.end() || member->is_null())
        return;
    // Integers must be JSON integers, not 1.5 silently truncated.
    if constexpr (std::is_same_v<T, std::int64_t>) {
        if (!member->is_number_integer())
            throw DaemonProtocolError::invalidResponse(std::string("member '") + key +
                                                       "' is not an integer");
    }
    field = member->get<T>();
}

template <typename T>
void writeOptional(nlohmann::json& object, const char* key, const std::optional<T>& field) {
    if (field)
        object[key] = *field;
}

DaemonProtocolError failureFrom(const std::optional<std::string>& error) {
    return DaemonProtocolError::daemonFailure(error.value_or("daemon returned an unknown error"));
}

} // namespace

DaemonReply DaemonReply::decode(std::string_view line) {
    try {
        nlohmann::json object = nlohmann::json::parse(line);
        if (!object.is_object())
            throw DaemonProtocolError::invalidResponse("reply is not a JSON object");
        if (!object.contains("ok") || object.at("ok").is_null())
            throw DaemonProtocolError::invalidResponse("missing member 'ok'");
        DaemonReply reply;
        reply.ok = object.at("ok").get<bool>();
        readOptional(object, "pong", reply.pong);
        readOptional(object, "preloading", reply.preloading);
        readOptional(object, "text", reply.text);
        readOptional(object, "model_used", reply.modelUsed);
        readOptional(object, "ocr_grounded", reply.ocrGrounded);
        readOptional(object, "grounding_dropped", reply.groundingDropped);
        readOptional(object, "elapsed_ms", reply.elapsedMs);
        readOptional(object, "generation_ms", reply.generationMs);
        readOptional(object, "model_load_ms", reply.modelLoadMs);
        readOptional(object, "model_warm", reply.modelWarm);
        readOptional(object, "rung_index", reply.rungIndex);
        readOptional(object, "rungs_tried", reply.rungsTried);
        readOptional(object, "error", reply.error);
        readOptional(object, "remote_host", reply.remoteHost);
        readOptional(object, "fallback_reason", reply.fallbackReason);
        return reply;
    } catch (const nlohmann::json::exception& error) {
        throw DaemonProtocolError::invalidResponse(error.what());
    }
}

std::string DaemonReply::encoded() const {
    nlohmann::json object = nlohmann::json::object();
    object["ok"] = ok;
    writeOptional(object, "pong", pong);
    writeOptional(object, "preloading", preloading);
    writeOptional(object, "text", text);
    writeOptional(object, "model_used", modelUsed);
    writeOptional(object, "ocr_grounded", ocrGrounded);
    writeOptional(object, "grounding_dropped", groundingDropped);
    writeOptional(object, "elapsed_ms", elapsedMs);
    writeOptional(object, "generation_ms", generationMs);
    writeOptional(object, "model_load_ms", modelLoadMs);
    writeOptional(object, "model_warm", modelWarm);
    writeOptional(object, "rung_index", rungIndex);
    writeOptional(object, "rungs_tried", rungsTried);
    writeOptional(object, "error", error);
    writeOptional(object, "remote_host", remoteHost);
    writeOptional(object, "fallback_reason", fallbackReason);
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

SceneDescription
DaemonReply::sceneDescription(const std::optional<DescribeDiagnostics>& local) const {
    if (!ok)
        throw failureFrom(error);
    if (!text)
        throw DaemonProtocolError::invalidResponse("missing text in successful describe reply");
    std::string cleaned = DaemonProtocolText::clean(*text);
    if (text::characterCount(DaemonProtocolText::clean(cleaned)) < minimumDescriptionCharacters)
        throw DaemonProtocolError::daemonFailure("daemon returned unusable description text");
    if (!modelUsed)
        throw DaemonProtocolError::invalidResponse(
            "missing model_used in successful describe reply");
    if (!ocrGrounded)
        throw DaemonProtocolError::invalidResponse(
            "missing ocr_grounded in successful describe reply");
    if (!groundingDropped)
        throw DaemonProtocolError::invalidResponse(
            "missing grounding_dropped in successful describe reply");
    return SceneDescription{cleaned, *modelUsed, *ocrGrounded, *groundingDropped,
                            mergedDiagnostics(local)};
}

FrameQuestionAnswer DaemonReply::frameQuestionAnswer() const {
    if (!ok)
        throw failureFrom(error);
    if (!text)
        throw DaemonProtocolError::invalidResponse("missing text in successful ask reply");
    std::string cleaned = DaemonProtocolText::clean(*text);
    if (cleaned.empty())
        throw DaemonProtocolError::daemonFailure("daemon returned an empty answer");
    if (!modelUsed)
        throw DaemonProtocolError::invalidResponse("missing model_used in successful ask reply");
    return FrameQuestionAnswer{cleaned, *modelUsed};
}

void DaemonReply::validatePreloadReply() const {
    if (!ok)
        throw failureFrom(error);
    if (!preloading.value_or(false))
        throw DaemonProtocolError::invalidResponse(
            "missing preloading flag in successful preload reply");
}

void DaemonReply::validatePingReply() const {
    if (!ok || !pong.value_or(false))
        throw DaemonProtocolError::invalidResponse("ping reply was not pong");
}

std::optional<DescribeDiagnostics>
DaemonReply::mergedDiagnostics(const std::optional<DescribeDiagnostics>& local) const {
    DescribeDiagnostics merged;
    merged.daemonElapsedMs = elapsedMs;
    merged.generationMs = generationMs;
    merged.modelLoadMs = modelLoadMs;
    merged.modelWarm = modelWarm;
    merged.rungIndex = rungIndex;
    merged.rungsTried = rungsTried;
    if (local) {
        merged.ocrMs = local->ocrMs;
        merged.ocrLineCount = local->ocrLineCount;
        merged.ocrCharCount = local->ocrCharCount;
        merged.imageWidth = local->imageWidth;
        merged.imageHeight = local->imageHeight;
    }
    if (merged == DescribeDiagnostics{})
        return std::nullopt;
    return merged;
}

} // namespace orvanta
