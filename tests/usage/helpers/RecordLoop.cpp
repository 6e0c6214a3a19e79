// Records usage events into the folder given as its first argument: as many as the
// second argument says, or until it is killed.
#include "OrvantaKit/usage/UsageMetrics.hpp"

#include <string>

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3)
        return 2;
    const long count = argc == 3 ? std::stol(argv[2]) : -1;
    orvanta::UsageMetrics metrics([] { return orvanta::UsageSystemInfo{}; }, argv[1]);
    orvanta::UsageDescribeBreakdown breakdown;
    breakdown.ocrLineCount = 12;
    breakdown.modelUsed = orvanta::UsageModelUsed::fastvlm;
    for (long i = 0; i != count; ++i) {
        if (i % 3 == 0)
            metrics.recordQuestionAsked();
        else if (i % 3 == 1)
            metrics.recordDescribeCompleted(static_cast<double>(i % 1000) / 100.0, breakdown);
        else
            metrics.recordErrorOccurred(orvanta::UsageErrorKind::other);
    }
    return 0;
}
