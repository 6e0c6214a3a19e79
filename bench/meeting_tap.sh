#!/bin/bash
# Runs meeting_tap_bench against a private PulseAudio server with a null sink, on espeak-ng
# speech with pauses, with the detector values the application uses.
# Usage: bench/meeting_tap.sh [BUILD_DIR]
set -euo pipefail
build=$(realpath "${1:-build}")
folder=$(mktemp -d /tmp/orvanta-tap-bench.XXXXXX)
mkdir -p "$folder/runtime"
HOME=$folder PULSE_RUNTIME_PATH=$folder/runtime XDG_RUNTIME_DIR=$folder/runtime \
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --system=false \
  --use-pid-file=false --log-level=error \
  -L "module-native-protocol-unix auth-anonymous=1 socket=$folder/socket" \
  -L "module-null-sink sink_name=bench" &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$folder"' EXIT INT TERM
export PULSE_SERVER="unix:$folder/socket"
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done

cd "$folder"
raw=(-t f32 -r 48000 -c 1)
at=0 intervals=() i=0
: >speech.raw
for text in "Good morning everyone, let us look at the quarterly numbers." \
    "Revenue grew by twelve percent." "Any questions so far?" \
    "Then let us move on to the hiring plan for next year."; do
    sox -n "${raw[@]}" pause.raw trim 0 2
    cat pause.raw >>speech.raw
    at=$(echo "$at + 2" | bc -l)
    espeak-ng -w s$i.wav "$text"
    sox s$i.wav "${raw[@]}" s$i.raw silence 1 0.02 0.3% reverse silence 1 0.02 0.3% reverse
    cat s$i.raw >>speech.raw
    end=$(echo "$at + $(stat -c %s s$i.raw) / 192000" | bc -l)
    intervals+=("$at" "$end")
    at=$end
    i=$((i + 1))
done
sox -n "${raw[@]}" pause.raw trim 0 2
cat pause.raw >>speech.raw
# The values the application uses (Orvanta/app: threshold, attack, hangover).
# Applications that play with a short buffer make the sink hand audio on more often.
for buffer in 20 100; do
    "$build/bench/meeting_tap_bench" speech.raw $buffer 0.01 0.1 0.8 "${intervals[@]}"
done
