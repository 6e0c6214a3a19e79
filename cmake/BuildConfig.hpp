#pragma once

// What the build knows about itself. The values are compiled into one small generated
// source file per build folder (cmake/BuildConfig.cpp.in), so the code that reads them
// does not depend on where the checkout lies and a compiler cache shares it between
// checkouts.
namespace orvanta::build {

const char* version();
// The commit the build was made from; empty outside a git checkout.
const char* gitCommit();
// The repository's daemon folder, the developer fallback when running from the build tree.
const char* sourceDaemonDir();
// The install's data directory (the "bundle"): <prefix>/share/orvanta.
const char* installDataDir();
// The demo slides in the repository, used when running from the build tree.
const char* sourceDemoSlidesDir();

} // namespace orvanta::build
