#include "tests/support/FileText.hpp"

#include <fstream>
#include <sstream>

namespace orvanta::testing {

std::string readFileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

} // namespace orvanta::testing
