#include "OrvantaKit/describer/tesseract/TesseractThreadLimit.hpp"

#include <cstdlib>
#include <unistd.h>

namespace orvanta {

void TesseractThreadLimit::applyToThisProgram(char** argv) {
    if (std::getenv("OMP_THREAD_LIMIT") != nullptr)
        return;
    if (::setenv("OMP_THREAD_LIMIT", "1", 1) != 0)
        return;
    ::execv("/proc/self/exe", argv);
    // Not started again (no /proc): Tesseract keeps its default threads. The variable
    // stays set so the tesseract command the daemon may run uses one thread too.
}

} // namespace orvanta
