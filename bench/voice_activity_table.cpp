// Measures the voice activity detector on recordings with known speech intervals, for a
// grid of thresholds, attacks and hangovers, in the 20 ms blocks the PulseAudio tap
// delivers. bench/voice_activity_table.sh makes the recordings and runs it.
//
// Standard input: one recording a line, "NAME FILE START END [START END ...]", FILE being
// 48 kHz mono float32 samples and the pairs the speech intervals in seconds.
#include "OrvantaKit/meeting/RMSVoiceActivityDetector.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using orvanta::RMSVoiceActivityDetector;

// Recordings are read as 48 kHz samples, so block times and interval times below are converted
// with this rate.
constexpr double sampleRate = 48'000;
// 960 frames at 48 kHz is 20 ms, the size of one detector call.
constexpr std::size_t blockFrames = 960; // 20 ms

// One input line: its name, its decoded samples and its speech intervals in seconds.
struct Recording {
    std::string name;
    std::vector<float> samples;
    std::vector<std::pair<double, double>> speech;

    // Intervals are half-open, so a time equal to an interval's end counts as silence; any_of
    // makes their order irrelevant.
    bool speakingAt(double t) const {
        return std::any_of(speech.begin(), speech.end(),
                           [t](const auto& s) { return t >= s.first && t < s.second; });
    }
};

// Scores of one recording under one configuration; the delays are worst cases over the intervals,
// and the seconds are sums of whole 20 ms blocks.
struct Result {
    double onsetDelayMax = 0;   // speech start to "speaking", worst interval
    double releaseDelayMax = 0; // speech end to "not speaking", worst interval
    double missedSeconds = 0;   // inside speech, after the attack, reported silent
    double falseSeconds = 0;    // outside speech and its hangover, reported speaking
    int falseStarts = 0;        // "speaking" declared outside any speech interval
    int missedIntervals = 0;
};

// A new detector is built on every call, so no state carries from one configuration or recording
// to the next.
Result evaluate(const Recording& recording, const RMSVoiceActivityDetector::Configuration& c) {
    RMSVoiceActivityDetector detector(c);
    // One state per full block, in order; a trailing partial block is never fed to the detector.
    std::vector<bool> states;
    for (std::size_t start = 0; start + blockFrames <= recording.samples.size();
         start += blockFrames)
        states.push_back(detector.process(std::span(recording.samples).subspan(start, blockFrames),
                                          sampleRate, 1));
    const double block = blockFrames / sampleRate;
    // Truncates a time to its block index, e.g. 1.07 s falls in block 53; times past the last
    // block read as not speaking.
    auto stateAt = [&](double t) {
        auto i = std::size_t(t / block);
        return i < states.size() && states[i];
    };
    Result result;
    for (const auto& [from, to] : recording.speech) {
        double onset = -1;
        // Looks for the first speaking block from the interval start to one second past its end.
        for (double t = from; t < to + 1; t += block)
            if (stateAt(t)) {
                // The delay runs to the end of that block, since the detector answers only after
                // the whole block: speech at 1.00 s first reported in the block at 1.06 s gives
                // 0.08 s.
                onset = t + block - from;
                break;
            }
        // An interval never reported within its span plus one second counts as undetected and adds
        // no delay.
        if (onset < 0) {
            ++result.missedIntervals;
            continue;
        }
        result.onsetDelayMax = std::max(result.onsetDelayMax, onset);
        double release = to;
        // Walks forward while the detector still reports speaking, giving up 10 s after the
        // interval end; silent at the end already gives a release of 0.
        while (stateAt(release) && release < to + 10)
            release += block;
        result.releaseDelayMax = std::max(result.releaseDelayMax, release - to);
    }
    for (std::size_t i = 0; i < states.size(); ++i) {
        const double t = double(i) * block;
        const bool inSpeech = recording.speakingAt(t);
        // A block counts as missed only when speech had already begun attack plus one block
        // earlier: with attack 0.2 and speech from 1.0 s, silence at 1.1 s is excused and silence
        // at 1.3 s is not.
        const bool afterAttack = recording.speakingAt(t - c.attack - block);
        // The pause after speech, up to hangover plus one block, where speaking is still excused.
        const bool inHangover = !inSpeech && recording.speakingAt(t - c.hangover - block);
        if (inSpeech && afterAttack && !states[i])
            result.missedSeconds += block;
        if (!inSpeech && !inHangover && states[i])
            result.falseSeconds += block;
        // A rising edge is a false start when neither the block itself nor the time attack plus
        // one block before it lies in speech.
        if (states[i] && (i == 0 || !states[i - 1]) &&
            !recording.speakingAt(t - c.attack - block) && !inSpeech)
            ++result.falseStarts;
    }
    return result;
}

// Percentiles of the 20 ms block levels inside and outside speech.
void printLevels(const Recording& recording) {
    // Block levels split by whether the block's start time lies in speech.
    std::vector<float> inside, outside;
    for (std::size_t start = 0; start + blockFrames <= recording.samples.size();
         start += blockFrames) {
        const float level = RMSVoiceActivityDetector::rmsLevel(
            std::span(recording.samples).subspan(start, blockFrames));
        (recording.speakingAt(double(start) / sampleRate) ? inside : outside).push_back(level);
    }
    // Takes its vector by value so sorting leaves the caller's alone; the index truncates, e.g.
    // p25 of 11 levels is the third smallest; no levels gives 0.
    auto pct = [](std::vector<float> v, double p) {
        if (v.empty())
            return 0.0f;
        std::sort(v.begin(), v.end());
        return v[std::size_t(p * double(v.size() - 1))];
    };
    // One table row per recording, in input order.
    std::printf("| %s | %.4f | %.4f | %.4f | %.4f | %.4f |\n", recording.name.c_str(),
                pct(inside, 0.10), pct(inside, 0.25), pct(inside, 0.50), pct(outside, 0.50),
                pct(outside, 0.99));
}

} // namespace

// Reads every recording first, then prints the level table and the detector grid.
int main() {
    std::vector<Recording> recordings;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream fields(line);
        Recording recording;
        std::string file;
        // Lines without both a name and a file are skipped.
        if (!(fields >> recording.name >> file))
            continue;
        double from, to;
        // Reads pairs until the numbers run out; an unpaired trailing number is ignored.
        while (fields >> from >> to)
            recording.speech.emplace_back(from, to);
        std::ifstream input(file, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(input)), {});
        // Trailing bytes that do not make a whole float are dropped.
        recording.samples.resize(bytes.size() / sizeof(float));
        // The bytes are copied as they are, so the file must be in the host's float layout.
        std::copy_n(bytes.data(), recording.samples.size() * sizeof(float),
                    reinterpret_cast<char*>(recording.samples.data()));
        recordings.push_back(std::move(recording));
    }

    std::printf("Block levels (RMS of 20 ms blocks)\n\n");
    std::printf(
        "| recording | speech p10 | speech p25 | speech median | pause median | pause p99 |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const auto& recording : recordings)
        printLevels(recording);

    std::printf(
        "\nDetector results: worst onset / worst release delay (s), speech missed after the "
        "attack (s), speaking reported in pauses beyond the hangover (s), false starts, "
        "intervals never detected\n\n");
    std::printf("| threshold | attack | hangover | recording | onset | release | missed | false | "
                "false starts | undetected |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    // 4 thresholds by 3 attacks by 3 hangovers gives 36 rows per recording.
    for (float threshold : {0.005f, 0.01f, 0.02f, 0.04f})
        for (double attack : {0.1, 0.2, 0.3})
            for (double hangover : {0.5, 0.8, 1.2})
                for (const auto& recording : recordings) {
                    // The braces fill the configuration's members in their declared order.
                    const Result r = evaluate(recording, {threshold, attack, hangover});
                    std::printf(
                        "| %.3f | %.1f | %.1f | %s | %.2f | %.2f | %.2f | %.2f | %d | %d |\n",
                        threshold, attack, hangover, recording.name.c_str(), r.onsetDelayMax,
                        r.releaseDelayMax, r.missedSeconds, r.falseSeconds, r.falseStarts,
                        r.missedIntervals);
                }
    return 0;
}
