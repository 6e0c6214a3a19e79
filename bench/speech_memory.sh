#!/bin/sh
# Peak resident memory of `orvanta speak` reading a 100 KB text, against a private
# PulseAudio server with a null sink, sampled for SECONDS (default 60) of speaking.
# The same figure for `espeak-ng --stdout` on the same text is printed beside it.
# Usage: bench/speech_memory.sh [BUILD_DIR] [SECONDS]
set -eu
build=${1:-build}
seconds=${2:-60}
folder=$(mktemp -d /tmp/orvanta-speech-memory.XXXXXX)
mkdir -p "$folder/runtime"
HOME=$folder PULSE_RUNTIME_PATH=$folder/runtime XDG_RUNTIME_DIR=$folder/runtime \
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --system=false --disable-shm=true \
  --use-pid-file=false --log-level=error \
  -L "module-native-protocol-unix auth-anonymous=1 socket=$folder/socket" \
  -L "module-null-sink sink_name=bench" &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$folder"' EXIT INT TERM
export PULSE_SERVER="unix:$folder/socket"
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done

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
