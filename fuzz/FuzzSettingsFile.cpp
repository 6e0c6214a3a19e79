// settings.json as a person (or a broken disk) may leave it, nested as deep as it likes:
// read with every typed getter, then written, with the input's first bytes as a value.
#include "OrvantaKit/core/SettingsStore.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const fs::path& folder() {
    static const fs::path path = [] {
        fs::path made =
            fs::temp_directory_path() / ("orvanta-fuzz-settings-" + std::to_string(::getpid()));
        fs::create_directories(made);
        return made;
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fs::path file = folder() / "settings.json";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    // No pause before judging a file: nothing else writes it here.
    auto store = orvanta::SettingsStore::atFile(file, std::chrono::milliseconds(0));
    for (const char* key : {"orvanta.speech.volume", "orvanta.speech.rateMultiplier",
                            "orvanta.debugLog", "orvanta.capture.window.id", "a", ""}) {
        store->boolValue(key);
        store->intValue(key);
        store->doubleValue(key);
        store->stringValue(key);
        store->contains(key);
    }
    store->setInt("orvanta.speech.volume", 125);
    // Text copied from other programs (a window title) is written whatever its bytes.
    store->setString(
        "orvanta.capture.window.title",
        std::string(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 256)));
    std::error_code ignored;
    fs::remove_all(folder(), ignored);
    fs::create_directories(folder(), ignored);
    return 0;
}
