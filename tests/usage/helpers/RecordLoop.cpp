// Records usage events into the folder given as its argument until it is killed.
#include "OrvantaKit/usage/UsageMetrics.hpp"

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    orvanta::UsageMetrics metrics(argv[1]);
    orvanta::UsageDescribeBreakdown breakdown;
    breakdown.ocrLineCount = 12;
    breakdown.modelUsed = orvanta::UsageModelUsed::fastvlm;
    for (long i = 0;; ++i) {
        if (i % 3 == 0)
            metrics.recordQuestionAsked();
        else if (i % 3 == 1)
            metrics.recordDescribeCompleted(static_cast<double>(i % 1000) / 100.0, breakdown);
        else
            metrics.recordErrorOccurred(orvanta::UsageErrorKind::other);
    }
}
