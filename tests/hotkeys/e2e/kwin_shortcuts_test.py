#!/usr/bin/env python3
"""Global shortcuts through the desktop portal on a headless KWin (Plasma 5.27).

Run inside a private session bus (dbus-run-session). Starts kwin_wayland on a virtual
output, the KDE portal backend and the portal, then the probe (PortalShortcutsProbe):
the session must register Orvanta's nine actions with the proposed keys, an invoked
shortcut must reach the probe as its action, and a second start must find the same keys
without asking the desktop to bind them again (which would open System Settings).

Usage: kwin_shortcuts_test.py PROBE
"""
import os
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

ACTIONS = ["describe", "question", "silence", "transcript", "toggleAutoDescribe",
           "faster", "slower", "menu", "shortcuts"]


def skip(reason):
    print("SKIP:", reason)
    sys.exit(77)


class Lines:
    """A child's standard output, line by line, with time-outs."""

    def __init__(self, process):
        self.queue = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, args=(process,), daemon=True).start()

    def _read(self, process):
        for line in process.stdout:
            self.queue.put(line.rstrip("\n"))

    def expect(self, prefix, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                line = self.queue.get(timeout=deadline - time.monotonic())
            except queue.Empty:
                break
            self.seen.append(line)
            if line.startswith(prefix):
                return line
        raise AssertionError(f"no line starting {prefix!r}; saw {self.seen}")


def start(command, log, env):
    return subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, env=env)


def main():
    probe = sys.argv[1]
    kwin = shutil.which("kwin_wayland")
    backend = "/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde"
    if not kwin or not os.path.exists(backend) or not os.path.exists("/usr/libexec/xdg-desktop-portal"):
        skip("kwin_wayland, xdg-desktop-portal-kde or xdg-desktop-portal is not installed")
    root = tempfile.mkdtemp(prefix="orvanta-kwin-")
    for folder in ("xrd", "home", "bin"):
        os.makedirs(os.path.join(root, folder), mode=0o700)
    # The installed binary carries file capabilities a container may not grant; a copy has
    # none. Its name must still end in kwin_wayland for KWin's platform plugin to load.
    shutil.copy(kwin, os.path.join(root, "bin", "kwin_wayland"))
    env = dict(os.environ, XDG_RUNTIME_DIR=os.path.join(root, "xrd"),
               HOME=os.path.join(root, "home"), XDG_CURRENT_DESKTOP="KDE",
               XDG_SESSION_TYPE="wayland", XDG_CONFIG_HOME=os.path.join(root, "home", ".config"))
    env.pop("DISPLAY", None)
    children = []
    logs = {name: open(os.path.join(root, name + ".log"), "w") for name in ("kwin", "xdpk", "xdp")}
    try:
        children.append(start([os.path.join(root, "bin", "kwin_wayland"), "--virtual", "--width",
                               "1280", "--height", "720", "--no-lockscreen", "--socket",
                               "wayland-0"], logs["kwin"], env))
        socket = os.path.join(root, "xrd", "wayland-0")
        deadline = time.monotonic() + 30
        while not os.path.exists(socket):
            if time.monotonic() > deadline or children[0].poll() is not None:
                raise AssertionError("kwin_wayland did not start: " + open(logs["kwin"].name).read())
            time.sleep(0.1)
        env["WAYLAND_DISPLAY"] = "wayland-0"
        subprocess.run(["dbus-update-activation-environment", "WAYLAND_DISPLAY",
                        "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE", "XDG_RUNTIME_DIR"],
                       env=env, check=True)
        children.append(start([backend], logs["xdpk"], dict(env, QT_QPA_PLATFORM="wayland")))
        time.sleep(1)
        children.append(start(["/usr/libexec/xdg-desktop-portal"], logs["xdp"], env))

        def run_probe():
            process = subprocess.Popen([probe], stdout=subprocess.PIPE, text=True, env=env)
            children.append(process)
            lines = Lines(process)
            lines.expect("offered", 20)
            triggers = dict(item.split("=", 1)
                            for item in lines.expect("triggers ", 20)[9:].split(";") if item)
            return process, lines, triggers

        process, lines, triggers = run_probe()
        assert sorted(triggers) == sorted(ACTIONS), triggers
        assert triggers["describe"] == "Meta+Alt+D", triggers
        assert triggers["silence"] == "Meta+Alt+X", triggers
        assert triggers["menu"] == "Meta+Alt+M", triggers

        subprocess.run(["gdbus", "call", "--session", "-d", "org.kde.kglobalaccel", "-o",
                        "/component/orvanta", "-m",
                        "org.kde.kglobalaccel.Component.invokeShortcut", "describe"],
                       env=env, check=True, stdout=subprocess.DEVNULL)
        lines.expect("pressed describe", 10)
        subprocess.run(["gdbus", "call", "--session", "-d", "org.kde.kglobalaccel", "-o",
                        "/component/orvanta", "-m",
                        "org.kde.kglobalaccel.Component.invokeShortcut", "menu"],
                       env=env, check=True, stdout=subprocess.DEVNULL)
        lines.expect("pressed menu", 10)
        process.terminate()
        process.wait(10)

        # Started again with the same session token, the keys are the ones kept. KWin
        # holds Meta+Alt+Up and Down itself (switching windows), so the rate keys got none:
        # the first session's answer still named the proposals, the second names what
        # the desktop really holds.
        process, lines, again = run_probe()
        kept = [action for action in ACTIONS if action not in ("faster", "slower")]
        assert {a: again[a] for a in kept} == {a: triggers[a] for a in kept}, (again, triggers)
        process.terminate()
        process.wait(10)
        logs["xdpk"].flush()
        backend_log = open(logs["xdpk"].name).read()
        assert "systemsettings" not in backend_log, backend_log
        print("OK")
    finally:
        for child in reversed(children):
            if child.poll() is None:
                child.send_signal(signal.SIGTERM)
        for child in reversed(children):
            try:
                child.wait(10)
            except subprocess.TimeoutExpired:
                child.kill()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
