#!/bin/sh
# Runs bench_speech_latency against a private PulseAudio server with a null sink.
# Usage: bench/speech_latency.sh [BUILD_DIR]
set -eu
build=${1:-build}
. "$(dirname "$0")/private_pulse.sh"
"$build/bench/bench_speech_latency"
