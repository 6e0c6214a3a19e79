#include "OrvantaKit/speech/espeak/EspeakSynthesizer.hpp"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace orvanta {
namespace {

constexpr int bufferMilliseconds = 50;

struct SynthesisContext {
    const EspeakSynthesizer::BufferCallback* callback;
    const std::atomic<std::uint64_t>* cancelledThrough;
    std::uint64_t job;
    AudioFormat format;
};

int synthCallback(short* samples, int count, espeak_EVENT* events) {
    auto* context = events ? static_cast<SynthesisContext*>(events->user_data) : nullptr;
    if (!context)
        return 0;
    if (context->job <= context->cancelledThrough->load())
        return 1; // abandon the rest of this utterance
    if (samples && count > 0) {
        auto buffer = std::make_shared<AudioBuffer>(context->format, std::size_t(count));
        for (int i = 0; i < count; ++i)
            buffer->samples[std::size_t(i)] = float(samples[i]) / 32768.0f;
        (*context->callback)(buffer);
    }
    return 0;
}

bool mbrolaDatabaseInstalled(const std::string& identifier) {
    // "mb/mb-en1" speaks with the mbrola database "en1".
    auto slash = identifier.rfind('/');
    std::string file = identifier.substr(slash == std::string::npos ? 0 : slash + 1);
    std::string database = file.starts_with("mb-") ? file.substr(3) : file;
    std::error_code error;
    return std::filesystem::exists("/usr/share/mbrola/" + database + "/" + database, error) ||
           std::filesystem::is_regular_file("/usr/share/mbrola/" + database, error);
}

} // namespace

std::shared_ptr<EspeakSynthesizer> EspeakSynthesizer::shared() {
    // espeak-ng cannot be initialised again after it was terminated, so the owner lives
    // until the process ends.
    static const auto synthesizer = std::make_shared<EspeakSynthesizer>(Passkey{});
    return synthesizer;
}

EspeakSynthesizer::EspeakSynthesizer(Passkey)
    : queue_("org.espeak-ng.synth"), ready_(initialized_.get_future().share()) {
    queue_.async([this] {
        initialize();
        initialized_.set_value();
    });
}

EspeakSynthesizer::~EspeakSynthesizer() {
    stopImmediately();
    queue_.sync([this] {
        if (sampleRate_ > 0)
            espeak_Terminate();
    });
}

void EspeakSynthesizer::initialize() {
    sampleRate_ = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, bufferMilliseconds, nullptr,
                                    espeakINITIALIZE_DONT_EXIT);
    if (sampleRate_ <= 0) {
        initializationError_ = "espeak-ng could not be initialised (is espeak-ng-data installed?)";
        return;
    }
    espeak_SetSynthCallback(synthCallback);
    const espeak_VOICE** list = espeak_ListVoices(nullptr);
    for (; list && *list; ++list) {
        const espeak_VOICE* voice = *list;
        if (!voice->identifier || !voice->name || !voice->languages)
            continue;
        std::string identifier = voice->identifier;
        bool mbrola = identifier.starts_with("mb/");
        if (mbrola && !mbrolaDatabaseInstalled(identifier))
            continue;
        SpeechVoiceDescriptor descriptor;
        descriptor.identifier = identifier;
        descriptor.name = voice->name;
        descriptor.language = voice->languages + 1; // after the priority byte
        descriptor.quality = mbrola ? SpeechVoiceDescriptor::Quality::enhanced
                                    : SpeechVoiceDescriptor::Quality::defaultQuality;
        voices_.push_back(descriptor);
    }
}

std::optional<std::string> EspeakSynthesizer::initializationError() {
    ready_.wait();
    return initializationError_;
}

std::vector<SpeechVoiceDescriptor> EspeakSynthesizer::availableVoices() {
    ready_.wait();
    return voices_;
}

SpeechRateRange EspeakSynthesizer::rateRange() const {
    return {float(espeakRATE_MINIMUM), float(espeakRATE_NORMAL), float(espeakRATE_MAXIMUM)};
}

void EspeakSynthesizer::write(const SpeechUtterance& utterance, BufferCallback callback) {
    const std::uint64_t job = ++nextJob_;
    queue_.async([this, job, utterance, callback = std::move(callback)] {
        synthesize(job, utterance, callback);
    });
}

void EspeakSynthesizer::stopImmediately() {
    cancelledThrough_.store(nextJob_.load());
}

void EspeakSynthesizer::synthesize(std::uint64_t job, const SpeechUtterance& utterance,
                                   const BufferCallback& callback) {
    if (job <= cancelledThrough_.load())
        return;
    if (sampleRate_ > 0) {
        const char* voice = utterance.voiceIdentifier ? utterance.voiceIdentifier->c_str() : "en";
        if (espeak_SetVoiceByName(voice) != EE_OK)
            espeak_SetVoiceByName("en");
        espeak_SetParameter(espeakRATE, int(std::lround(utterance.rate)), 0);
        espeak_SetParameter(espeakVOLUME, int(std::lround(utterance.volume * 100.0f)), 0);
        SynthesisContext context{&callback, &cancelledThrough_, job,
                                 AudioFormat::standard(double(sampleRate_), 1)};
        espeak_Synth(utterance.text.c_str(), utterance.text.size() + 1, 0, POS_CHARACTER, 0,
                     espeakCHARS_UTF8, nullptr, &context);
    }
    if (job <= cancelledThrough_.load())
        return;
    // The end marker: an empty buffer.
    callback(std::make_shared<AudioBuffer>(
        AudioFormat::standard(double(std::max(sampleRate_, 1)), 1), 0));
}

} // namespace orvanta
