#!/usr/bin/env bash
# Window capture benchmark on a private X server: Orvanta's in-process capture of a
# 1900 × 1000 window against `xwd -id` on the same window (goal: at most 0.2 × xwd's time),
# then the CPU used by one minute of capture at one frame per second (goal: at most 1 %).
#
#   bench/capture_bench.sh [BUILD_DIR] [CPU_SECONDS]
set -euo pipefail

build=${1:-build}
cpu_seconds=${2:-60}
client="$build/tests/capture/x11_test_client"
bench="$build/bench/bench_capture"
[ -x "$client" ] && [ -x "$bench" ] || {
  echo "build $client and $bench first (cmake --build $build --target x11_test_client bench_capture)" >&2
  exit 2
}

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

display=""
for n in 71 72 73 74 75 76 77 78 79; do
  [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -nolisten tcp -screen 0 2400x1300x24 >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 100); do
    [ "$(cat "/tmp/.X$n-lock" 2>/dev/null | tr -d ' ')" = "$pid" ] && xprop -display ":$n" -root >/dev/null 2>&1 && break
    sleep 0.05
  done
  if kill -0 "$pid" 2>/dev/null && xprop -display ":$n" -root >/dev/null 2>&1; then
    pids+=("$pid"); display=":$n"; break
  fi
  kill "$pid" 2>/dev/null || true
done
[ -n "$display" ] || { echo "no free display among :71-:79" >&2; exit 1; }
export DISPLAY=$display

openbox --sm-disable --config-file /etc/xdg/openbox/rc.xml >/dev/null 2>&1 &
pids+=($!)
until xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"; do sleep 0.05; done

fifo=$(mktemp -u)
mkfifo "$fifo"
"$client" --title "Benchmark Slides" --class bench,Bench --size 1900x1000 <"$fifo" >"$fifo.out" &
pids+=($!)
exec 3>"$fifo" # keeps the client's input open
for _ in $(seq 200); do grep -q '^window ' "$fifo.out" 2>/dev/null && break; sleep 0.05; done
window=$(sed -n 's/^window //p' "$fifo.out")
rm -f "$fifo" "$fifo.out"
[ -n "$window" ] || { echo "the test window did not appear" >&2; exit 1; }
export ORVANTA_BENCH_WINDOW=$window

json=$(mktemp)
"$bench" --benchmark_out="$json" --benchmark_out_format=json
python3 - "$json" <<'PY'
import json, sys
runs = {b["name"]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]}
own, xwd = runs["BM_InProcessCapture/min_time:2.000"], runs["BM_XwdCapture/min_time:2.000"]
print(f"in-process capture {own:.2f} ms, xwd {xwd:.2f} ms: ratio {own / xwd:.3f} (goal <= 0.2)")
PY
rm -f "$json"
${BENCH_WRAPPER:-} "$bench" --cpu-seconds="$cpu_seconds"
