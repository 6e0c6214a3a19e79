#!/usr/bin/python3
"""A soak of `orvanta watch --auto-describe` on a meeting window whose slide changes
every few seconds: does anything grow?

Runs on the private desktop of the watch end-to-end tests (its own Xvfb, openbox and
PulseAudio server with a null sink) with the built-in describer engine. Every SAMPLE
seconds it reads, for the orvanta process, its resident memory, threads and open
descriptors, and the describer daemon's resident memory; at the end it prints the first
sample after the warm-up, the last one, the largest, and the number of descriptions.
Figures of a 25-minute run on 2 shared cores (slide every 3 s): orvanta about 90 MB,
33 threads, 27 descriptors, the daemon 22 MB, all flat.

    bench/soak.py [BUILD_DIR] [SECONDS] [INTERVAL]     (defaults: build, 120, 3)
"""
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli", "e2e"))
import watch_e2e  # noqa: E402  the private desktop and the watch runner
from watch_latency import status_kb  # noqa: E402

SAMPLE_SECONDS = 10
WARM_UP_SECONDS = 30


def daemon_of(pid):
    """The describer daemon started by `pid`, if it runs."""
    for child in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/stat" % child) as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
            with open("/proc/%s/cmdline" % child, "rb") as cmdline:
                arguments = cmdline.read()
        except OSError:
            continue
        if parent == pid and b"orvanta_daemon.py" in arguments:
            return int(child)
    return None


def sample(pid):
    daemon = daemon_of(pid)
    try:
        daemon_mb = status_kb(daemon, "VmRSS") / 1024 if daemon else 0.0
    except OSError:  # between two describes the daemon may be restarting
        daemon_mb = 0.0
    return {"rss": status_kb(pid, "VmRSS") / 1024,
            "threads": status_kb(pid, "Threads"),
            "fds": len(os.listdir("/proc/%d/fd" % pid)),
            "daemon": daemon_mb}


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 120
    interval = sys.argv[3] if len(sys.argv) > 3 else "3"
    watch_e2e.ORVANTA = os.path.join(build, "Orvanta", "orvanta")
    watch_e2e.DEMO_WINDOW = os.path.join(build, "Orvanta", "demo", "orvanta-demo-window")
    slides_folder = os.path.join(HERE, "..", "Orvanta", "demo", "slides")
    slides = [os.path.join(slides_folder, name) for name in sorted(os.listdir(slides_folder))]

    desktop = watch_e2e.meeting_desktop()
    try:
        desktop.start()
        window = desktop.spawn([watch_e2e.DEMO_WINDOW, "--title", "Soak Meeting", "--meeting",
                                "--interval", interval, *slides],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        if not window.stdout.readline().startswith(b"window "):
            sys.exit("the meeting window did not open")
        user = watch_e2e.User(desktop, save_transcript=False)
        started = time.monotonic()
        watch = watch_e2e.Watch(desktop, user, ["--title", "soak meeting", "--auto-describe"])
        if not watch.wait_for_entry(started, "Model: ", 120):
            sys.exit("no confirmation:\n" + watch.log())
        time.sleep(min(WARM_UP_SECONDS, seconds / 4))

        pid = watch.process.pid
        samples = [sample(pid)]
        measuring_from = time.monotonic()
        while time.monotonic() - measuring_from < seconds:
            time.sleep(min(SAMPLE_SECONDS, seconds))
            if watch.process.poll() is not None:
                sys.exit("orvanta ended during the soak:\n" + watch.log())
            samples.append(sample(pid))
        descriptions = len(watch.entries_after(measuring_from))

        print("soak of %.0f s, slide every %s s, %d transcript entries, %d samples"
              % (seconds, interval, descriptions, len(samples)))
        print("%-22s %10s %10s %10s" % ("", "first", "last", "largest"))
        for key, label, unit in (("rss", "orvanta resident", "MB"), ("threads", "orvanta threads", ""),
                                 ("fds", "orvanta descriptors", ""),
                                 ("daemon", "daemon resident", "MB")):
            values = [s[key] for s in samples]
            print("%-22s %10.1f %10.1f %10.1f %s" % (label, values[0], values[-1], max(values),
                                                      unit))
        watch.process.terminate()
        watch.finish()
        window.stdin.close()
    finally:
        desktop.stop()


if __name__ == "__main__":
    main()
