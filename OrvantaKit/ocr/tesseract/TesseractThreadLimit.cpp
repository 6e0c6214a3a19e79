#include "OrvantaKit/ocr/tesseract/TesseractThreadLimit.hpp"

#include <omp.h>

#include <cstdlib>

namespace orvanta {

void TesseractThreadLimit::applyToThisProgram() {
    if (std::getenv("OMP_THREAD_LIMIT") != nullptr)
        return;
    // The runtime read OMP_THREAD_LIMIT when it was loaded, before `main`. With no active
    // parallel level allowed, each region runs as a team of one, whatever its
    // num_threads clause asks (omp_set_num_threads would not override those).
    omp_set_max_active_levels(0);
    ::setenv("OMP_THREAD_LIMIT", "1", 1);
}

} // namespace orvanta
