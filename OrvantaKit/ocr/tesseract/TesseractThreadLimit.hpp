#pragma once

namespace orvanta {

// Tesseract on one OpenMP thread: on a busy two-core machine that reads a slide about
// twice as fast as the library's default, whose extra threads wait for a core while
// spinning.
namespace TesseractThreadLimit {

// Call in `main` before any thread starts. Unless the user set OMP_THREAD_LIMIT, every
// parallel region of Tesseract runs on the thread that calls it, and OMP_THREAD_LIMIT=1
// is set for the programs this one starts (the daemon and the tesseract command it may
// run). A limit the user set is kept.
void applyToThisProgram();

} // namespace TesseractThreadLimit

} // namespace orvanta
