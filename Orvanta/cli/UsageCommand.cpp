/*
 * Implements "orvanta usage summary|report|upload" over the recorded usage metrics. summary prints
 * the spoken summary. report prints a diagnostics report, with recent debug log lines only when
 * the debug log is enabled. upload hands the pending events to the uploader, which checks consent
 * and the upload address; when nothing is sent, the command explains why. Anything else prints the
 * usage and returns 2.
 */
#include "Orvanta/cli/Commands.hpp"

#include "OrvantaKit/core/DebugLog.hpp"
#include "OrvantaKit/core/SettingsStore.hpp"
#include "OrvantaKit/usage/DiagnosticsReport.hpp"
#include "OrvantaKit/usage/UsageConsentStore.hpp"
#include "OrvantaKit/usage/UsageMetrics.hpp"
#include "OrvantaKit/usage/UsageUploader.hpp"

#include <iostream>
#include <memory>

namespace orvanta::cli {
namespace {

int printSummary(const UsageMetrics& metrics) {
    std::cout << metrics.summary().spokenText() << "\n";
    return 0;
}

int printReport(const app::PlatformServices& platform, const UsageMetrics& metrics) {
    // The debug log's lines join the report only when the setting enables it; otherwise an empty
    // list is passed.
    bool debugLogOn = DebugLog::isEnabled(*SettingsStore::standard());
    std::cout << DiagnosticsReport::build(DiagnosticsReport::appVersionAndBuild(),
                                          metrics.allEvents(), platform.systemInfo(), debugLogOn,
                                          debugLogOn ? DiagnosticsReport::recentDebugLogLines()
                                                     : std::vector<std::string>{})
              << "\n";
    return 0;
}

int upload(const app::PlatformServices& platform, const std::shared_ptr<UsageMetrics>& metrics) {
    auto settings = SettingsStore::standard();
    // Counted before the attempt, so both messages can give how many events were pending.
    auto pending = metrics->pendingEvents().size();
    UsageUploader uploader(metrics, std::make_shared<UsageConsentStore>(settings), settings,
                           platform.usageTransport);
    if (uploader.uploadPendingIfAllowed()) {
        std::cout << "Sent " << pending << " usage event" << (pending == 1 ? "" : "s") << ".\n";
        return 0;
    }
    // The attempt itself stays silent; the command says which condition to check.
    if (auto address = settings->stringValue(UsageUploader::uploadURLDefaultsKey))
        if (auto refusal = UsageUploader::uploadURLRefusal(*address)) {
            std::cout << "No usage events were sent: " << *refusal << ".\n";
            return 1;
        }
    // Otherwise the message gives the pending count, the stored consent value and whether the
    // address is set, so the user can see which condition blocked the upload.
    std::cout << "No usage events were sent (" << pending << " pending; consent \""
              << rawValue(UsageConsentStore(settings).consent()) << "\"; "
              << UsageUploader::uploadURLDefaultsKey << " "
              << (settings->contains(UsageUploader::uploadURLDefaultsKey) ? "set" : "not set")
              << ").\n";
    return 1;
}

} // namespace

int runUsageCommand(const app::PlatformServices& platform, const Arguments& arguments) {
    auto metrics = std::make_shared<UsageMetrics>(platform.systemInfo);
    // Only a single argument counts as a verb; no arguments or several fall through to the usage
    // message.
    const std::string verb = arguments.size() == 1 ? arguments[0] : "";
    if (verb == "summary")
        return printSummary(*metrics);
    if (verb == "report")
        return printReport(platform, *metrics);
    if (verb == "upload")
        return upload(platform, metrics);
    std::cerr << "Usage: orvanta usage summary|report|upload\n";
    return 2;
}

} // namespace orvanta::cli
