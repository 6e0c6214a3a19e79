#include "OrvantaKit/capture/StreamConfiguration.hpp"

#include <algorithm>

namespace orvanta {

StreamConfiguration makeStreamConfiguration(Size windowFrame) {
    double width = windowFrame.width > 1 ? windowFrame.width : 1;
    double height = windowFrame.height > 1 ? windowFrame.height : 1;
    double scale = std::min(1920.0 / width, 1.0);
    StreamConfiguration configuration;
    configuration.width = std::max(1, static_cast<int>(width * scale));
    configuration.height = std::max(1, static_cast<int>(scale * height));
    return configuration;
}

} // namespace orvanta
