#!/bin/sh
# Peak resident memory of `orvanta speak` reading a 100 KB text, against a private
# PulseAudio server with a null sink, sampled for SECONDS (default 60) of speaking.
# The same figure for `espeak-ng --stdout` on the same text is printed beside it.
# Usage: bench/speech_memory.sh [BUILD_DIR] [SECONDS]
set -eu
build=${1:-build}
seconds=${2:-60}
. "$(dirname "$0")/private_pulse.sh"

i=0
: > "$folder/text"
while [ "$(wc -c < "$folder/text")" -lt 102400 ]; do
  echo "Sentence $i of a long text read to check the memory it needs." >> "$folder/text"
  i=$((i + 1))
done
echo "text: $(wc -c < "$folder/text") bytes"

# Peak VmHWM of a process after SECONDS, in MB; the process is then stopped.
peak() {
  pid=$1
  sleep "$seconds"
  kb=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$kb" | awk '{printf "%.1f MB", $1 / 1024}'
}

"$build/Orvanta/orvanta" speak "$(cat "$folder/text")" 2>/dev/null &
echo "orvanta speak, peak resident after ${seconds} s: $(peak $!)"
espeak-ng --stdout -f "$folder/text" > /dev/null &
echo "espeak-ng --stdout, peak resident after ${seconds} s: $(peak $!)"
