# Sourced by the speech benchmarks: starts a private PulseAudio server with a null sink
# "bench" in a fresh folder ($folder), points PULSE_SERVER at it and stops it on exit.
folder=$(mktemp -d /tmp/orvanta-speech-bench.XXXXXX)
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
