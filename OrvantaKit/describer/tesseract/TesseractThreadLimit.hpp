#pragma once

namespace orvanta {

// Tesseract's OpenMP runtime reads OMP_THREAD_LIMIT once, when the library is loaded
// (before `main`), so a program that wants Tesseract on one thread must be started with
// it. One thread reads a slide about twice as fast on a busy two-core machine as the
// library's default, whose second thread waits for a core while spinning.
namespace TesseractThreadLimit {

// Call first in `main`: without OMP_THREAD_LIMIT, sets it to 1 and starts this program
// again with the same arguments (returns only when that is impossible). A limit the
// user set is kept.
void applyToThisProgram(char** argv);

} // namespace TesseractThreadLimit

} // namespace orvanta
