#include "OrvantaKit/speech/NullAudioOutput.hpp"

#include <chrono>
#include <vector>

namespace orvanta {
namespace {

constexpr double nullSampleRate = 48000;

} // namespace

NullAudioOutput::NullAudioOutput(std::string reason) : reason_(std::move(reason)) {}

NullAudioOutput::~NullAudioOutput() {
    stop();
}

AudioFormat NullAudioOutput::deviceFormat(std::optional<std::uint32_t>) {
    return AudioFormat{.sampleRate = nullSampleRate,
                       .channelCount = 2,
                       .commonFormat = AudioFormat::float32FormatCode,
                       .isInterleaved = true,
                       .speakers = {}};
}

int NullAudioOutput::checkDevice(std::uint32_t) {
    return -1; // there are no devices to choose
}

void NullAudioOutput::start(std::optional<std::uint32_t>, const AudioFormat& format,
                            RenderCallback render) {
    stop();
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }
    thread_ = std::thread([this, format, render = std::move(render)] { run(format, render); });
}

void NullAudioOutput::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void NullAudioOutput::run(AudioFormat format, RenderCallback render) {
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::milliseconds(10);
    const std::size_t channels = format.channelCount;
    std::vector<float> scratch;
    const auto started = Clock::now();
    std::size_t consumed = 0;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        lock.unlock();
        double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
        auto due = std::size_t(elapsed * format.sampleRate);
        if (due > consumed) {
            scratch.resize((due - consumed) * channels);
            render(scratch.data(), due - consumed);
            consumed = due;
        }
        lock.lock();
        wake_.wait_for(lock, period, [this] { return stopping_; });
    }
}

} // namespace orvanta
