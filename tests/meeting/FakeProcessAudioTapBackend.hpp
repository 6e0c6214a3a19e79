#pragma once

#include "OrvantaKit/meeting/AudioTapError.hpp"
#include "OrvantaKit/meeting/ProcessAudioTapBackend.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace orvanta::testing {

// Records every backend call by name; each operation can be made to fail.
class FakeProcessAudioTapBackend : public ProcessAudioTapBackend {
  public:
    AudioTapFormat format{2, 48'000, 8, 32, 0x6c70636d, 9};
    std::vector<std::uint32_t> devices{5, 7};
    bool exists = true;
    std::string failing; // the name of the operation that throws
    bool devicesUnreadable = false;

    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void clearCalls() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }
    // Plays buffers through the installed handler, as the audio thread would.
    void play(std::vector<AudioTapBuffer> buffers) {
        InputHandler copy;
        {
            std::lock_guard lock(mutex_);
            copy = handler_;
        }
        if (copy)
            copy(std::move(buffers));
    }

    std::uint32_t lastProcessID = 0;

    std::uint32_t createTap(std::uint32_t processID, AudioTapMode) override {
        note("createTap");
        lastProcessID = processID;
        return 11;
    }
    std::string tapUID(std::uint32_t) override {
        note("tapUID");
        return "uid-11";
    }
    std::uint32_t createPrivateAggregate(const std::string&) override {
        note("createPrivateAggregate");
        return 22;
    }
    AudioTapFormat tapFormat(std::uint32_t) override {
        note("tapFormat");
        return format;
    }
    std::uint64_t installInputHandler(std::uint32_t, const AudioTapFormat&,
                                      InputHandler handler) override {
        note("installInputHandler");
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
        return 33;
    }
    void start(std::uint32_t, std::uint64_t) override { note("start"); }
    void stop(std::uint32_t, std::uint64_t) override { note("stop"); }
    void removeInputHandler(std::uint32_t, std::uint64_t) override {
        note("removeInputHandler");
        std::lock_guard lock(mutex_);
        handler_ = nullptr;
    }
    void destroyAggregate(std::uint32_t) override { note("destroyAggregate"); }
    void destroyTap(std::uint32_t) override { note("destroyTap"); }
    bool processExists(std::uint32_t) override {
        note("processExists");
        return exists;
    }
    std::vector<std::uint32_t> processDevices(std::uint32_t) override {
        note("processDevices");
        if (devicesUnreadable)
            throw AudioTapError::coreAudio("Core Audio property read", -1);
        return devices;
    }

  private:
    void note(const std::string& name) {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(name);
        }
        if (name == failing)
            throw AudioTapError::coreAudio(name + " operation", -50);
    }

    std::mutex mutex_;
    std::vector<std::string> calls_;
    InputHandler handler_;
};

} // namespace orvanta::testing
