// The kit's Tesseract recogniser against the `tesseract` command on the same 1440x810
// slides, in one run. Goal: at most half the command's time with the same words.
#include "OrvantaBuildConfig.hpp"
#include "OrvantaKit/core/ChildProcess.hpp"
#include "OrvantaKit/describer/png/PngCodec.hpp"
#include "OrvantaKit/ocr/tesseract/TesseractTextRecognizer.hpp"

#include <benchmark/benchmark.h>

#include <cctype>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <unistd.h>

namespace {

using orvanta::Image;

// The repository root is the daemon folder's parent.
const std::string slidesFolder =
    std::string(orvanta::build::sourceDaemonDir()) + "/../tests/data/describer/";
const char* slideNames[] = {"slide_bullets.png", "slide_dark.png", "slide_chart.png"};

std::set<std::string> wordsOf(const std::string& text) {
    std::set<std::string> words;
    std::string word;
    for (char c : text + " ") {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            word += c;
        } else if (!word.empty()) {
            if (word.size() > 1) // a lone "e" or "o" is a bullet read as a letter
                words.insert(word);
            word.clear();
        }
    }
    return words;
}

std::string commandText(const std::string& path) {
    orvanta::ChildProcess::Options options;
    options.executable = "/usr/bin/tesseract";
    options.arguments = {path, "stdout", "-l", "eng"};
    options.pipeStdin = false;
    options.pipeStderr = true;
    orvanta::ChildProcess child(options);
    std::string output;
    char buffer[4096];
    for (ssize_t count; (count = ::read(child.stdoutFd(), buffer, sizeof buffer)) > 0;)
        output.append(buffer, std::size_t(count));
    child.wait();
    return output;
}

orvanta::TesseractTextRecognizer& recognizer() {
    static orvanta::TesseractTextRecognizer instance;
    return instance;
}

std::string recognizerText(const Image& image) {
    std::string text;
    for (const auto& line : recognizer().recognizeTextLines(image))
        text += line + "\n";
    return text;
}

void BM_TesseractRecognizer(benchmark::State& state) {
    std::string path = slidesFolder + slideNames[state.range(0)];
    Image image = *orvanta::PngCodec::decode(path);
    recognizerText(image); // the engine loads once per recogniser, not per frame
    for (auto _ : state)
        benchmark::DoNotOptimize(recognizerText(image));
    state.SetLabel(slideNames[state.range(0)]);
}

void BM_TesseractCommand(benchmark::State& state) {
    std::string path = slidesFolder + slideNames[state.range(0)];
    for (auto _ : state)
        benchmark::DoNotOptimize(commandText(path));
    state.SetLabel(slideNames[state.range(0)]);
}

BENCHMARK(BM_TesseractRecognizer)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_TesseractCommand)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(2);

// Keeps each run's wall time so the ratio can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    bool allSame = true;
    for (int i = 0; i < 3; ++i) {
        std::string path = slidesFolder + slideNames[i];
        auto ours = wordsOf(recognizerText(*orvanta::PngCodec::decode(path)));
        auto theirs = wordsOf(commandText(path));
        bool same = ours == theirs;
        allSame = allSame && same;
        std::string suffix = "/" + std::to_string(i) + "/min_time:2.000";
        double ratio = reporter.times["BM_TesseractRecognizer" + suffix] /
                       reporter.times["BM_TesseractCommand" + suffix];
        std::cout << slideNames[i] << ": recogniser/command time ratio " << ratio << ", words "
                  << ours.size() << " vs " << theirs.size()
                  << (same ? " (same words)" : " (DIFFERENT words)") << "\n";
        if (!same) {
            std::ostringstream a, b;
            for (auto& w : ours)
                a << w << ' ';
            for (auto& w : theirs)
                b << w << ' ';
            std::cout << "  recogniser: " << a.str() << "\n  command:    " << b.str() << "\n";
        }
    }
    return allSame ? 0 : 1;
}
