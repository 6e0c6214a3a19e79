/*
 * Formats values for the watch log and the usage metrics. shortestDouble and diffScore render
 * numbers, and wholeMilliseconds turns durations into integers. modelFamily folds a model name
 * into a usage category. describeBreakdown and describeCompletedLine both use modelFamily and the
 * text's character count to report one finished description: the first as usage figures, the
 * second as a single log line with keys in a fixed order.
 */
#include "OrvantaKit/watch/WatchLogLines.hpp"

#include "OrvantaKit/core/Text.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace orvanta::watchlog {

std::string shortestDouble(double value) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    // If the conversion reports an error, the text "nan" is returned instead.
    if (error != std::errc())
        return "nan";
    std::string text(buffer, end);
    // Only finite values that printed with no point or exponent get ".0". For example, 10 gives
    // "10.0", 1e20 stays "1e+20", and infinities are left as printed.
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

std::string diffScore(const std::optional<double>& score) {
    if (!score)
        return "nil";
    char buffer[64];
    // Always four decimals, so 0.5 is written "0.5000".
    std::snprintf(buffer, sizeof buffer, "%.4f", *score);
    return buffer;
}

std::string settledChange(int cells, int ticks) {
    return "settledChange cells=" + std::to_string(cells) + " ticks=" + std::to_string(ticks);
}

std::int64_t wholeMilliseconds(double seconds) {
    double millis = seconds * 1000.0;
    // Zero, negative and NaN inputs all give 0, since the comparison is false for NaN. Positive
    // values truncate, so 0.0019 s becomes 1.9 ms and then 1.
    if (!(millis > 0))
        return 0;
    return std::int64_t(millis);
}

UsageModelUsed modelFamily(const std::string& modelUsed) {
    std::string lower = modelUsed;
    // Only ASCII capitals are lowered, and the whole name must match. "FastVLM" is fastvlm, but
    // any name with extra text is other.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    if (lower == "qwen")
        return UsageModelUsed::qwen;
    if (lower == "fastvlm")
        return UsageModelUsed::fastvlm;
    return UsageModelUsed::other;
}

UsageDescribeBreakdown describeBreakdown(const SceneDescription& description) {
    UsageDescribeBreakdown breakdown;
    // When diagnostics exist they fill the breakdown's DescribeDiagnostics part; otherwise those
    // fields keep their defaults.
    if (description.diagnostics)
        static_cast<DescribeDiagnostics&>(breakdown) = *description.diagnostics;
    breakdown.descriptionChars = std::int64_t(text::characterCount(description.text));
    breakdown.modelUsed = modelFamily(description.modelUsed);
    return breakdown;
}

std::string describeCompletedLine(UsageDescribeSource source, std::int64_t totalMs,
                                  const SceneDescription& description) {
    std::string line = "describeCompleted source=" + rawValue(source);
    // Appends " key=value" only when the figure is present, so absent figures leave no key at all.
    auto add = [&line](const char* key, const std::optional<std::int64_t>& value) {
        if (value)
            line += std::string(" ") + key + "=" + std::to_string(*value);
    };
    const std::optional<DescribeDiagnostics>& d = description.diagnostics;
    line += " total_ms=" + std::to_string(totalMs);
    if (d) {
        add("daemon_ms", d->daemonElapsedMs);
        add("generation_ms", d->generationMs);
        add("model_load_ms", d->modelLoadMs);
    }
    line += " model=" + rawValue(modelFamily(description.modelUsed));
    if (d) {
        // warm appears only when it is known, written as true or false.
        if (d->modelWarm)
            line += std::string(" warm=") + (*d->modelWarm ? "true" : "false");
        add("rungs", d->rungsTried);
        add("rung_index", d->rungIndex);
        add("ocr_ms", d->ocrMs);
        add("ocr_lines", d->ocrLineCount);
        add("ocr_chars", d->ocrCharCount);
    }
    line += " desc_chars=" + std::to_string(text::characterCount(description.text));
    // The image size is written only when both width and height are known.
    if (d && d->imageWidth && d->imageHeight)
        line += " img=" + std::to_string(*d->imageWidth) + "x" + std::to_string(*d->imageHeight);
    return line;
}

} // namespace orvanta::watchlog
