#include "OrvantaKit/usage/UsageEventCoding.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>

namespace orvanta::usagecoding {
namespace {

using nlohmann::json;

template <typename T> void put(json& object, const char* key, const std::optional<T>& value) {
    if (value)
        object[key] = *value;
}

template <typename Enum>
void putRaw(json& object, const char* key, const std::optional<Enum>& value) {
    if (value)
        object[key] = rawValue(*value);
}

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

template <typename Enum, typename Parse>
bool readEnum(const json& object, const char* key, std::optional<Enum>& out, Parse parse) {
    std::optional<std::string> text;
    if (!readString(object, key, text))
        return false;
    if (!text)
        return true;
    out = parse(*text);
    return out.has_value();
}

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
    putRaw(object, "describeSource", event.describeSource);
    put(object, "durationMs", event.durationMs);
    put(object, "latencyMs", event.latencyMs);
    putRaw(object, "errorKind", event.errorKind);
    put(object, "daemonMs", event.daemonMs);
    put(object, "generationMs", event.generationMs);
    put(object, "modelLoadMs", event.modelLoadMs);
    put(object, "rungsTried", event.rungsTried);
    put(object, "ocrMs", event.ocrMs);
    put(object, "ocrLineCount", event.ocrLineCount);
    put(object, "ocrCharCount", event.ocrCharCount);
    put(object, "descriptionChars", event.descriptionChars);
    put(object, "imageWidth", event.imageWidth);
    put(object, "imageHeight", event.imageHeight);
    put(object, "modelWarm", event.modelWarm);
    putRaw(object, "modelUsed", event.modelUsed);
    put(object, "chip", event.chip);
    put(object, "osVersion", event.osVersion);
    put(object, "memoryGB", event.memoryGB);
    put(object, "freeDiskGB", event.freeDiskGB);
    put(object, "thermalState", event.thermalState);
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
    if (!readEnum(object, "kind", kind, usageEventKindFromRaw) || !kind ||
        !readString(object, "timestamp", timestamp) || !timestamp ||
        !readString(object, "appVersion", appVersion) || !appVersion ||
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
    bool ok =
        readEnum(object, "describeSource", event.describeSource, usageDescribeSourceFromRaw) &&
        readInt(object, "durationMs", event.durationMs) &&
        readInt(object, "latencyMs", event.latencyMs) &&
        readEnum(object, "errorKind", event.errorKind, usageErrorKindFromRaw) &&
        readInt(object, "daemonMs", event.daemonMs) &&
        readInt(object, "generationMs", event.generationMs) &&
        readInt(object, "modelLoadMs", event.modelLoadMs) &&
        readInt(object, "rungsTried", event.rungsTried) && readInt(object, "ocrMs", event.ocrMs) &&
        readInt(object, "ocrLineCount", event.ocrLineCount) &&
        readInt(object, "ocrCharCount", event.ocrCharCount) &&
        readInt(object, "descriptionChars", event.descriptionChars) &&
        readInt(object, "imageWidth", event.imageWidth) &&
        readInt(object, "imageHeight", event.imageHeight) &&
        readBool(object, "modelWarm", event.modelWarm) &&
        readEnum(object, "modelUsed", event.modelUsed, usageModelUsedFromRaw) &&
        readString(object, "chip", event.chip) &&
        readString(object, "osVersion", event.osVersion) &&
        readInt(object, "memoryGB", event.memoryGB) &&
        readInt(object, "freeDiskGB", event.freeDiskGB) &&
        readInt(object, "thermalState", event.thermalState);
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
