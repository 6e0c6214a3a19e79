#include "OrvantaKit/describer/DaemonReply.hpp"

#include "OrvantaKit/core/KeyedMember.hpp"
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

template <typename Value> using ReplyMember = KeyedMember<DaemonReply, Value>;
template <typename Value> using Figure = KeyedMember<DescribeDiagnostics, Value>;

// The reply's optional members and their keys; "ok" is required and read on its own.
constexpr auto replyMembers =
    std::make_tuple(ReplyMember<bool>{"pong", &DaemonReply::pong},
                    ReplyMember<bool>{"preloading", &DaemonReply::preloading},
                    ReplyMember<std::string>{"text", &DaemonReply::text},
                    ReplyMember<std::string>{"model_used", &DaemonReply::modelUsed},
                    ReplyMember<bool>{"ocr_grounded", &DaemonReply::ocrGrounded},
                    ReplyMember<bool>{"grounding_dropped", &DaemonReply::groundingDropped},
                    ReplyMember<std::string>{"error", &DaemonReply::error},
                    ReplyMember<std::string>{"remote_host", &DaemonReply::remoteHost},
                    ReplyMember<std::string>{"fallback_reason", &DaemonReply::fallbackReason});

// The describe figures the daemon reports, and their keys.
constexpr auto daemonFigures =
    std::make_tuple(Figure<std::int64_t>{"elapsed_ms", &DescribeDiagnostics::daemonElapsedMs},
                    Figure<std::int64_t>{"generation_ms", &DescribeDiagnostics::generationMs},
                    Figure<std::int64_t>{"model_load_ms", &DescribeDiagnostics::modelLoadMs},
                    Figure<bool>{"model_warm", &DescribeDiagnostics::modelWarm},
                    Figure<std::int64_t>{"rung_index", &DescribeDiagnostics::rungIndex},
                    Figure<std::int64_t>{"rungs_tried", &DescribeDiagnostics::rungsTried});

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
        forEachMember(replyMembers, [&](const auto& entry) {
            readOptional(object, entry.key, reply.*entry.member);
        });
        forEachMember(daemonFigures, [&](const auto& entry) {
            readOptional(object, entry.key, reply.figures.*entry.member);
        });
        return reply;
    } catch (const nlohmann::json::exception& error) {
        throw DaemonProtocolError::invalidResponse(error.what());
    }
}

std::string DaemonReply::encoded() const {
    nlohmann::json object = nlohmann::json::object();
    object["ok"] = ok;
    forEachMember(replyMembers, [&](const auto& entry) {
        writeOptional(object, entry.key, this->*entry.member);
    });
    forEachMember(daemonFigures, [&](const auto& entry) {
        writeOptional(object, entry.key, figures.*entry.member);
    });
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
    // Local figures from `local`, every daemon figure from the reply, even when absent.
    DescribeDiagnostics merged = local.value_or(DescribeDiagnostics{});
    forEachMember(daemonFigures,
                  [&](const auto& entry) { merged.*entry.member = figures.*entry.member; });
    if (merged == DescribeDiagnostics{})
        return std::nullopt;
    return merged;
}

} // namespace orvanta
