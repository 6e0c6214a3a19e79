#!/usr/bin/env bash
# A Wayland session whose desktop has no screen-sharing portal: `orvanta windows` says
# why it falls back to XWayland windows, once, and lists those (here none can be: no X
# display). Runs on a private session bus where no portal backend serves the desktop.
#   portal_fallback.sh ORVANTA
set -euo pipefail
orvanta=$1
err=$(mktemp)
trap 'rm -f "$err"' EXIT
status=0
env -u DISPLAY -u WAYLAND_DISPLAY XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=none \
  HOME="$(mktemp -d)" dbus-run-session -- "$orvanta" windows >/dev/null 2>"$err" || status=$?
cat "$err"
[ "$(grep -c "Orvanta can watch only windows that run through XWayland." "$err")" -eq 1 ] ||
  { echo "FAIL: the fallback is not said exactly once" >&2; exit 1; }
grep -q "screen-sharing portal" "$err" || { echo "FAIL: no reason given" >&2; exit 1; }
[ $status -ne 0 ] || { echo "FAIL: listing without any display succeeded" >&2; exit 1; }
echo PASS
