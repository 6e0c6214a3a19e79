#pragma once

namespace orvanta::app {

// Runs the watch pipeline on stub services; 0 on success, 1 on failure.
int runSelfTest();

} // namespace orvanta::app
