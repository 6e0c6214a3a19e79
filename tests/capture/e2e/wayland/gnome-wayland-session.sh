#!/usr/bin/env bash
# Runs a command inside a headless GNOME Wayland session of its own: a private mount
# namespace (so gnome-shell does not look for a logind seat), a private system bus, a
# private session bus, PipeWire with WirePlumber, gnome-shell with a virtual monitor and
# the desktop portal with its GNOME backend. Exits with the command's status.
#   gnome-wayland-session.sh COMMAND [ARGUMENT...]
set -euo pipefail

if [ "${ORVANTA_IN_WAYLAND_NAMESPACE:-}" != 1 ]; then
  root=$(mktemp -d /tmp/orvanta-wayland.XXXXXX)
  mkdir -m700 "$root/xrd" "$root/home"
  status=0
  ORVANTA_IN_WAYLAND_NAMESPACE=1 ORVANTA_WAYLAND_ROOT="$root" \
    unshare -m "$0" "$@" || status=$?
  rm -rf "$root" 2>/dev/null || true
  exit $status
fi

root=$ORVANTA_WAYLAND_ROOT
if [ "${ORVANTA_IN_WAYLAND_SESSION:-}" != 1 ]; then
  # gnome-shell talks to logind whenever /run/systemd/seats exists; WirePlumber needs
  # the other folders to stay.
  if [ -d /run/systemd/seats ]; then
    mount -t tmpfs none /run/systemd
    mkdir -p /run/systemd/users /run/systemd/sessions /run/systemd/machines
  fi
  dbus-daemon --config-file=/usr/share/dbus-1/system.conf \
    --address="unix:path=$root/sysbus" --nopidfile --fork --print-pid >"$root/sysbus.pid"
  status=0
  # The session's own services log to a file; only the command writes to the caller.
  exec 3>&1 4>&2
  env -i HOME="$root/home" PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 \
    XDG_RUNTIME_DIR="$root/xrd" XDG_CONFIG_HOME="$root/home/.config" \
    DBUS_SYSTEM_BUS_ADDRESS="unix:path=$root/sysbus" ORVANTA_WAYLAND_ROOT="$root" \
    ORVANTA_IN_WAYLAND_SESSION=1 ORVANTA_IN_WAYLAND_NAMESPACE=1 \
    ${ORVANTA_SETTINGS_FILE:+ORVANTA_SETTINGS_FILE="$ORVANTA_SETTINGS_FILE"} \
    dbus-run-session -- "$0" "$@" >"$root/session.log" 2>&1 || status=$?
  kill "$(cat "$root/sysbus.pid")" 2>/dev/null || true
  # Services the session bus started outlive it: end each process of this session.
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}; pid=${pid%/environ}
    [ "$pid" = $$ ] && continue
    if { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qxF "ORVANTA_WAYLAND_ROOT=$root"; then
      kill "$pid" 2>/dev/null || true
    fi
  done
  sleep 0.5
  umount -l "$root/xrd/doc" 2>/dev/null || true
  [ $status -ne 0 ] && tail -n 30 "$root/session.log" "$root"/logs/*.log >&4 2>/dev/null
  exit $status
fi

# Inside the private session bus.
logs=$root/logs
mkdir -p "$logs"
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  # gnome-shell and the portal backend sometimes crash on the way down: not our concern.
  wait 2>/dev/null || true
}
trap cleanup EXIT

export XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland
pipewire >"$logs/pipewire.log" 2>&1 & pids+=($!)
sleep 0.5
wireplumber >"$logs/wireplumber.log" 2>&1 & pids+=($!)
gnome-shell --headless --wayland --no-x11 --virtual-monitor 1280x720 \
  >"$logs/gnome-shell.log" 2>&1 & pids+=($!)
for _ in $(seq 100); do
  [ -S "$XDG_RUNTIME_DIR/wayland-0" ] && break
  sleep 0.1
done
[ -S "$XDG_RUNTIME_DIR/wayland-0" ] || { echo "gnome-shell did not start" >&4; exit 1; }
export WAYLAND_DISPLAY=wayland-0
dbus-update-activation-environment WAYLAND_DISPLAY XDG_CURRENT_DESKTOP XDG_SESSION_TYPE \
  XDG_RUNTIME_DIR
sleep 2
/usr/libexec/xdg-desktop-portal-gnome >"$logs/xdpg.log" 2>&1 & pids+=($!)
sleep 1
/usr/libexec/xdg-desktop-portal >"$logs/xdp.log" 2>&1 & pids+=($!)
sleep 1

"$@" >&3 2>&4
