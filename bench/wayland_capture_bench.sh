#!/usr/bin/env bash
# The CPU Orvanta's process spends watching a window at one frame per second (capture
# plus the slide-change comparison), on the Wayland portal path and on the X11 path in
# the same run, with the same 640 × 400 slide window standing still and then with a small
# square in it changing ten times a second. Goal on the portal path: at most 1 % of a core
# still and 2 % moving. The compositor's own copying is not counted (it is the desktop's
# work, and the same for every program that shares a window).
#   bench/wayland_capture_bench.sh [BUILD_DIR] [SECONDS]      (as root)
set -euo pipefail
here=$(dirname "$(readlink -f "$0")")
wayland=$here/../tests/capture/e2e/wayland
title="Orvanta Bench Slide"

if [ "${ORVANTA_IN_WAYLAND_SESSION:-}" = 1 ]; then
  bench=$1 seconds=$2
  /usr/bin/python3 "$wayland/slide_window.py" "$title" 2>/dev/null &
  slide=$!
  /usr/bin/python3 "$wayland/answer_chooser.py" "$title" "$ORVANTA_WAYLAND_ROOT/chooser.log" \
    2>/dev/null &
  answerer=$!
  trap 'kill $answerer $slide 2>/dev/null || true' EXIT
  sleep 2
  echo "portal, still:  $("$bench" portal chooser "$seconds")"
  kill -USR1 $slide
  echo "portal, moving: $("$bench" portal remembered "$seconds")"
  exit 0
fi

build=$(readlink -f "${1:-build}")
seconds=${2:-30}
bench=$build/bench/bench_window_capture_cpu
[ -x "$bench" ] || { echo "build $bench first (ninja -C $build bench_window_capture_cpu)" >&2; exit 2; }

"$wayland/gnome-wayland-session.sh" "$0" "$bench" "$seconds"

# X11: the same window through XWayland's way, on a private Xvfb with openbox.
pids=()
trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done' EXIT
display=""
for n in 81 82 83 84 85 86 87 88 89; do
  [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -nolisten tcp -screen 0 1280x720x24 >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 100); do xprop -display ":$n" -root >/dev/null 2>&1 && break; sleep 0.05; done
  if kill -0 "$pid" 2>/dev/null; then pids+=("$pid"); display=":$n"; break; fi
done
[ -n "$display" ] || { echo "no free display among :81-:89" >&2; exit 1; }
export DISPLAY=$display
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do sleep 0.05; done
GDK_BACKEND=x11 /usr/bin/python3 "$wayland/slide_window.py" "$title" 2>/dev/null &
slide=$!
pids+=($slide)
window=""
for _ in $(seq 100); do
  window=$(xdotool search --name "^$title\$" 2>/dev/null | head -1) && [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "the X11 slide window did not appear" >&2; exit 1; }
sleep 1
echo "x11, still:     $("$bench" x11 "$window" "$seconds")"
kill -USR1 $slide
echo "x11, moving:    $("$bench" x11 "$window" "$seconds")"
