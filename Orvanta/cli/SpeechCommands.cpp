/*
 * Implements three commands on the platform's sound system. speak says its text aloud, with an
 * optional device, voice, rate, volume and centering, and waits for it to finish. voices lists the
 * voice menu with each voice's identifier and language. devices lists the output devices, led by
 * the system default. All three return 2 on bad arguments; speak and devices return 1 when sound
 * is unavailable, and speak also returns 1 when speech fails.
 */
#include "Orvanta/cli/Commands.hpp"

#include "OrvantaKit/core/Text.hpp"
#include "OrvantaKit/speech/SpeechSettings.hpp"
#include "OrvantaKit/speech/SpeechVoices.hpp"

#include <unicode/locid.h>

#include <chrono>
#include <iostream>
#include <optional>

namespace orvanta::cli {
namespace {

constexpr const char* speakUsage =
    "Usage: orvanta speak [--device SINK] [--volume PERCENT] [--rate MULTIPLIER] [--voice ID] "
    "[--center] TEXT...\n";

// Speech may take long, but not forever: a generous bound for one command.
constexpr auto speakTimeout = std::chrono::minutes(5);

struct SpeakOptions {
    std::optional<std::string> device;
    float volume = SpeechSettings::defaultVolume;
    float rate = SpeechSettings::defaultRateMultiplier;
    std::optional<std::string> voice;
    bool center = false;
    std::string text;
};

// The whole string must be a number: "1.5" gives 1.5, while "1.5x" gives nullopt. stof throws on
// "" or on a value out of range, and that is caught too.
std::optional<float> parseNumber(const std::string& text) {
    try {
        std::size_t used = 0;
        float value = std::stof(text, &used);
        if (used != text.size())
            return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Nullopt with a message on standard error when the arguments do not parse.
std::optional<SpeakOptions> parseSpeakOptions(const Arguments& arguments) {
    SpeakOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Takes the next argument as this option's value by advancing i, so the loop skips it; at
        // the end of the list it reports the missing value.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= arguments.size()) {
                std::cerr << "orvanta: " << argument << " needs a value\n" << speakUsage;
                return std::nullopt;
            }
            return arguments[++i];
        };
        if (argument == "--center") {
            options.center = true;
        } else if (argument == "--device" || argument == "--voice") {
            auto text = value();
            if (!text)
                return std::nullopt;
            (argument == "--device" ? options.device : options.voice) = *text;
        } else if (argument == "--volume" || argument == "--rate") {
            auto text = value();
            if (!text)
                return std::nullopt;
            // No range is checked here; the parsed number goes to SpeechSettings as given.
            auto number = parseNumber(*text);
            if (!number) {
                std::cerr << "orvanta: " << argument << " needs a number, not '" << *text << "'\n";
                return std::nullopt;
            }
            (argument == "--volume" ? options.volume : options.rate) = *number;
        } else if (argument == "--") {
            // Everything after "--" is text, even words that start with "--".
            for (++i; i < arguments.size(); ++i)
                options.text += (options.text.empty() ? "" : " ") + arguments[i];
        } else if (argument.starts_with("--")) {
            std::cerr << "orvanta: unknown option " << argument << "\n" << speakUsage;
            return std::nullopt;
        } else {
            // Plain words are joined with single spaces: "hello --center world" gives the text
            // "hello world" with center set.
            options.text += (options.text.empty() ? "" : " ") + argument;
        }
    }
    // Blank text is dropped by the speech output, so nothing would ever finish.
    if (text::trimmed(options.text).empty()) {
        std::cerr << "orvanta: nothing to speak\n" << speakUsage;
        return std::nullopt;
    }
    return options;
}

std::string userLocale() {
    return icu::Locale::getDefault().getName();
}

} // namespace

int runSpeakCommand(const app::PlatformServices& platform, const Arguments& arguments) {
    auto options = parseSpeakOptions(arguments);
    if (!options)
        return 2;

    const app::SoundSystem sound = platform.connectSound();
    if (auto reason = sound.unavailableReason) {
        std::cerr << "orvanta: " << *reason << "\n";
        return 1; // nothing could be heard
    }
    auto output = sound.makeSpeechOutput(
        userLocale(), SpeechOutputDeviceSelection::fromDeviceUID(options->device));
    // The output takes its voice, rate and volume from SpeechSettings, built from the parsed
    // values, not from the options directly.
    SpeechSettings settings(options->voice, options->rate, options->volume);
    output->setVoiceIdentifier(settings.voiceIdentifier);
    output->setRateMultiplier(settings.rateMultiplier);
    output->setVolume(settings.volume);
    // Speech is panned left unless --center is given.
    output->setPanLeft(!options->center);

    // Waits for the text to be spoken, for at most five minutes.
    const bool completed = output->speakAndWait(options->text, speakTimeout);
    auto error = output->lastError();
    if (error)
        std::cerr << "orvanta: " << *error << "\n";
    // Both a timeout and a reported error give status 1; an error is printed even when speech
    // completed.
    if (!completed) {
        std::cerr << "orvanta: speech did not finish\n";
        return 1;
    }
    return error ? 1 : 0;
}

int runVoicesCommand(const app::PlatformServices& platform, const Arguments& arguments) {
    if (!arguments.empty()) {
        std::cerr << "Usage: orvanta voices\n";
        return 2;
    }
    // A voice problem is only printed; the command still lists the voices it has and returns 0.
    if (auto error = platform.voicesProblem())
        std::cerr << "orvanta: " << *error << "\n";
    auto voices = platform.availableVoices();
    std::string locale = userLocale();
    // The menu's order and titles, with each voice's identifier and language beside it.
    for (const auto& option : speechvoices::voiceMenuOptions(locale, voices)) {
        // Menu entries without an identifier get "-" in the identifier column.
        if (!option.identifier) {
            std::cout << "-\t" << option.title << "\n";
            continue;
        }
        std::string language;
        // The language is looked up by identifier. With duplicate identifiers the last match wins,
        // and no match leaves it empty.
        for (const auto& voice : voices) {
            if (voice.identifier == *option.identifier)
                language = voice.language;
        }
        std::cout << *option.identifier << "\t" << option.title << "\t" << language << "\n";
    }
    return 0;
}

int runDevicesCommand(const app::PlatformServices& platform, const Arguments& arguments) {
    if (!arguments.empty()) {
        std::cerr << "Usage: orvanta devices\n";
        return 2;
    }
    const app::SoundSystem sound = platform.connectSound();
    if (auto reason = sound.unavailableReason) {
        std::cerr << "orvanta: " << *reason << "\n";
        return 1;
    }
    auto provider = sound.outputDevices;
    auto fallback = provider->systemDefaultOutputDevice();
    // The "-" line stands for the system default; the current default device's name follows in
    // brackets when there is one.
    std::cout << "-\tSystem Default";
    if (fallback)
        std::cout << " (" << fallback->name << ")";
    std::cout << "\n";
    // Each line is tab-separated: the UID, which speak's --device takes, and then the name.
    for (const auto& device : provider->availableOutputDevices())
        std::cout << device.uid << "\t" << device.name << "\n";
    return 0;
}

} // namespace orvanta::cli
