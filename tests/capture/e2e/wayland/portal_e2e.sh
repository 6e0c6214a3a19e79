#!/usr/bin/env bash
# Window capture on a headless GNOME Wayland session, end to end: the desktop's dialog
# answered through the accessibility tree, frames of the chosen window, the restore
# token, `orvanta windows`, and `orvanta watch` describing the slide and saying when the
# window closes. Needs root (a private mount namespace); skipped (77) without it.
#   portal_e2e.sh ORVANTA PORTAL_CAPTURE_PROBE
set -euo pipefail
here=$(dirname "$(readlink -f "$0")")
if [ "${ORVANTA_IN_WAYLAND_SESSION:-}" != 1 ]; then
  if [ "$(id -u)" -ne 0 ] || ! command -v gnome-shell >/dev/null; then
    echo "skipped: needs root and gnome-shell" >&2
    exit 77
  fi
  exec "$here/gnome-wayland-session.sh" "$0" "$@"
fi

orvanta=$1 probe=$2
title="Orvanta Wayland Slide"
work=$ORVANTA_WAYLAND_ROOT
export ORVANTA_CHOOSER_LOG=$work/chooser.log ORVANTA_SLIDE_TITLE=$title
: >"$ORVANTA_CHOOSER_LOG"
/usr/bin/python3 "$here/slide_window.py" "$title" 2>"$work/slide.log" &
export ORVANTA_SLIDE_PID=$!
/usr/bin/python3 "$here/answer_chooser.py" "$title" "$ORVANTA_CHOOSER_LOG" 2>"$work/answer.log" &
answerer=$!
trap 'kill "$answerer" "$ORVANTA_SLIDE_PID" 2>/dev/null || true' EXIT
sleep 2

fail() { echo "FAIL: $*" >&2; exit 1; }

echo "== the portal window system: dialog, frames, token"
"$probe"

echo "== orvanta windows"
listing=$("$orvanta" windows)
echo "$listing"
grep -q "own sharing dialog" <<<"$listing" || fail "windows does not say the dialog lists them"
grep -qF "$(printf '1\tShared window - %s (remembered)' "$title")" <<<"$listing" ||
  fail "windows does not name the remembered window"

echo "== orvanta watch: restored without the dialog, describes, says the closure"
"$orvanta" watch --no-ocr >"$work/watch.out" 2>"$work/watch.err" &
watch=$!
for _ in $(seq 120); do
  grep -q "Quarterly Results" "$work/watch.out" && break
  sleep 0.5
done
cat "$work/watch.out"
grep -q "Quarterly Results" "$work/watch.out" || { cat "$work/watch.err" >&2; fail "no description of the slide"; }
kill "$ORVANTA_SLIDE_PID"
for _ in $(seq 60); do
  kill -0 "$watch" 2>/dev/null || break
  sleep 0.5
done
kill -0 "$watch" 2>/dev/null && { kill "$watch"; fail "watch did not end when the window closed"; }
wait "$watch" || true
grep -q "The shared window has closed." "$work/watch.out" || fail "no closure sentence"
grep -q "Choose the meeting window" "$work/watch.out" && fail "the restore opened the dialog"
[ "$(wc -l <"$ORVANTA_CHOOSER_LOG")" -eq 1 ] || fail "the dialog was answered more than once"
echo "PASS"
