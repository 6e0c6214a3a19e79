#include "OrvantaKit/usage/UsageEventCoding.hpp"

#include "OrvantaKit/core/KeyedMember.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <type_traits>

namespace orvanta::usagecoding {
namespace {

using nlohmann::json;

// Reads an optional member; false when it is present with the wrong type.
bool readInt(const json& object, const char* key, std::optional<std::int64_t>& out) {
    auto member = object.find(key);
    if (member == object.end())
        return true;
    if (!member->is_number_integer())
        return false;
    if (member->is_number_unsigned() && member->get<std::uint64_t>() > std::uint64_t(INT64_MAX))
        return false;
    out = member->get<std::int64_t>();
    return true;
}

bool readBool(const json& object, const char* key, std::optional<bool>& out) {
    auto member = object.find(key);
    if (member == object.end())
        return true;
    if (!member->is_boolean())
        return false;
    out = member->get<bool>();
    return true;
}

bool readString(const json& object, const char* key, std::optional<std::string>& out) {
    auto member = object.find(key);
    if (member == object.end())
        return true;
    if (!member->is_string())
        return false;
    out = member->get<std::string>();
    return true;
}

std::optional<UsageEventKind> fromRaw(std::string_view raw, UsageEventKind*) {
    return usageEventKindFromRaw(raw);
}
std::optional<UsageDescribeSource> fromRaw(std::string_view raw, UsageDescribeSource*) {
    return usageDescribeSourceFromRaw(raw);
}
std::optional<UsageErrorKind> fromRaw(std::string_view raw, UsageErrorKind*) {
    return usageErrorKindFromRaw(raw);
}
std::optional<UsageModelUsed> fromRaw(std::string_view raw, UsageModelUsed*) {
    return usageModelUsedFromRaw(raw);
}

// Enumerations travel as their raw texts.
template <typename Enum>
bool readEnum(const json& object, const char* key, std::optional<Enum>& out) {
    std::optional<std::string> text;
    if (!readString(object, key, text))
        return false;
    if (!text)
        return true;
    out = fromRaw(*text, static_cast<Enum*>(nullptr));
    return out.has_value();
}

template <typename Value>
bool read(const json& object, const char* key, std::optional<Value>& out) {
    if constexpr (std::is_enum_v<Value>)
        return readEnum(object, key, out);
    else if constexpr (std::is_same_v<Value, std::int64_t>)
        return readInt(object, key, out);
    else if constexpr (std::is_same_v<Value, bool>)
        return readBool(object, key, out);
    else
        return readString(object, key, out);
}

template <typename Value> using Field = KeyedMember<UsageEvent, Value>;

// The optional members of a line and their keys. The describe figures leave out the
// rung index, which only the debug log shows.
constexpr auto optionalFields =
    std::make_tuple(Field<UsageDescribeSource>{"describeSource", &UsageEvent::describeSource},
                    Field<std::int64_t>{"durationMs", &UsageEvent::durationMs},
                    Field<std::int64_t>{"latencyMs", &UsageEvent::latencyMs},
                    Field<UsageErrorKind>{"errorKind", &UsageEvent::errorKind},
                    Field<std::int64_t>{"daemonMs", &UsageEvent::daemonElapsedMs},
                    Field<std::int64_t>{"generationMs", &UsageEvent::generationMs},
                    Field<std::int64_t>{"modelLoadMs", &UsageEvent::modelLoadMs},
                    Field<std::int64_t>{"rungsTried", &UsageEvent::rungsTried},
                    Field<std::int64_t>{"ocrMs", &UsageEvent::ocrMs},
                    Field<std::int64_t>{"ocrLineCount", &UsageEvent::ocrLineCount},
                    Field<std::int64_t>{"ocrCharCount", &UsageEvent::ocrCharCount},
                    Field<std::int64_t>{"descriptionChars", &UsageEvent::descriptionChars},
                    Field<std::int64_t>{"imageWidth", &UsageEvent::imageWidth},
                    Field<std::int64_t>{"imageHeight", &UsageEvent::imageHeight},
                    Field<bool>{"modelWarm", &UsageEvent::modelWarm},
                    Field<UsageModelUsed>{"modelUsed", &UsageEvent::modelUsed},
                    Field<std::string>{"chip", &UsageEvent::chip},
                    Field<std::string>{"osVersion", &UsageEvent::osVersion},
                    Field<std::int64_t>{"memoryGB", &UsageEvent::memoryGB},
                    Field<std::int64_t>{"freeDiskGB", &UsageEvent::freeDiskGB},
                    Field<std::int64_t>{"thermalState", &UsageEvent::thermalState});

bool readDigits(std::string_view text, std::size_t at, std::size_t count, int& out) {
    if (at + count > text.size())
        return false;
    for (std::size_t i = at; i < at + count; ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    std::from_chars(text.data() + at, text.data() + at + count, out);
    return true;
}

} // namespace

std::string formatTimestamp(Instant instant) {
    std::time_t seconds = static_cast<std::time_t>(std::floor(instant));
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    // Four-digit years, as the reader expects: "%Y" would write year 225 as "225".
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return buffer;
}

std::optional<Instant> parseTimestamp(std::string_view text) {
    // yyyy-MM-ddTHH:mm:ss then Z or ±HH:mm
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':')
        return std::nullopt;
    if (!readDigits(text, 0, 4, year) || !readDigits(text, 5, 2, month) ||
        !readDigits(text, 8, 2, day) || !readDigits(text, 11, 2, hour) ||
        !readDigits(text, 14, 2, minute) || !readDigits(text, 17, 2, second))
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    long offsetSeconds = 0;
    std::string_view zone = text.substr(19);
    if (zone != "Z") {
        int offsetHours = 0, offsetMinutes = 0;
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':' ||
            !readDigits(zone, 1, 2, offsetHours) || !readDigits(zone, 4, 2, offsetMinutes))
            return std::nullopt;
        offsetSeconds = (offsetHours * 60L + offsetMinutes) * 60L * (zone[0] == '-' ? -1 : 1);
    }
    std::tm utc{};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    const std::time_t instant = timegm(&utc) - offsetSeconds;
    // An offset can carry the first or last moments of years 0000/9999 out of the four-digit
    // range, where the time could not be written back.
    std::tm back{};
    if (!gmtime_r(&instant, &back) || back.tm_year + 1900 < 0 || back.tm_year + 1900 > 9999)
        return std::nullopt;
    return static_cast<Instant>(instant);
}

std::optional<std::string> canonicalUUID(std::string_view text) {
    if (text.size() != 36)
        return std::nullopt;
    std::string result(text);
    for (std::size_t i = 0; i < result.size(); ++i) {
        bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        unsigned char c = static_cast<unsigned char>(result[i]);
        if (hyphenPlace ? c != '-' : !std::isxdigit(c))
            return std::nullopt;
        result[i] = static_cast<char>(std::toupper(c));
    }
    return result;
}

std::string randomUUID() {
    std::random_device device; // the kernel's random source
    std::array<unsigned char, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        std::uint32_t word = device();
        for (std::size_t j = 0; j < 4; ++j)
            bytes[i + j] = static_cast<unsigned char>(word >> (8 * j));
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

std::optional<std::string> encodeLine(const UsageEvent& event) {
    json object = json::object(); // keys kept in ascending order
    object["kind"] = rawValue(event.kind);
    object["timestamp"] = formatTimestamp(event.timestamp);
    object["appVersion"] = event.appVersion;
    object["installID"] = event.installID;
    forEachMember(optionalFields, [&](const auto& field) {
        const auto& value = event.*field.member;
        if (!value)
            return;
        if constexpr (std::is_enum_v<std::decay_t<decltype(*value)>>)
            object[field.key] = rawValue(*value);
        else
            object[field.key] = *value;
    });
    try {
        return object.dump() + '\n';
    } catch (const json::exception&) {
        return std::nullopt; // text that is not valid UTF-8
    }
}

std::optional<UsageEvent> decodeLine(std::string_view line) {
    json object = json::parse(line, nullptr, false);
    if (object.is_discarded() || !object.is_object())
        return std::nullopt;
    UsageEvent event;
    std::optional<UsageEventKind> kind;
    std::optional<std::string> timestamp, installID, appVersion;
    if (!readEnum(object, "kind", kind) || !kind || !readString(object, "timestamp", timestamp) ||
        !timestamp || !readString(object, "appVersion", appVersion) || !appVersion ||
        !readString(object, "installID", installID) || !installID)
        return std::nullopt;
    auto instant = parseTimestamp(*timestamp);
    auto uuid = canonicalUUID(*installID);
    if (!instant || !uuid)
        return std::nullopt;
    event.kind = *kind;
    event.timestamp = *instant;
    event.appVersion = *appVersion;
    event.installID = *uuid;
    bool ok = true;
    forEachMember(optionalFields, [&](const auto& field) {
        ok = ok && read(object, field.key, event.*field.member);
    });
    if (!ok)
        return std::nullopt;
    return event;
}

std::vector<UsageEvent> decodeLines(std::string_view contents) {
    std::vector<UsageEvent> events;
    while (!contents.empty()) {
        std::size_t end = contents.find('\n');
        std::string_view line = contents.substr(0, end);
        if (!line.empty())
            if (auto event = decodeLine(line))
                events.push_back(std::move(*event));
        if (end == std::string_view::npos)
            break;
        contents.remove_prefix(end + 1);
    }
    return events;
}

} // namespace orvanta::usagecoding
