#!/usr/bin/python3
"""`orvanta watch` on a meeting-like window: change latency, idle CPU and resident memory.

Runs on the same private desktop as the watch end-to-end test (its own Xvfb, openbox and
PulseAudio server with a null sink) with the built-in describer engine and Tesseract:

- latency: time from a slide change on screen (the window has drawn it) to its transcript
  entry on `orvanta watch`'s standard output, median and worst over CHANGES changes
  (goal: median <= 2.0 s on 2 cores);
- CPU: the orvanta process alone (not the describer daemon) over one minute of watching
  the animated tiles, clock and pointer without a slide change (goal <= 2 % of one core);
- memory: the orvanta process's resident memory (the daemon not counted) while watching:
  the largest sample over that minute and the peak of the whole run (goal <= 80 MB).

    bench/watch_latency.py [BUILD_DIR] [CHANGES]      (defaults: build, 12)
"""
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli", "e2e"))
import watch_e2e  # noqa: E402  the private desktop and the watch runner


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def status_kb(pid, key):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    changes = int(sys.argv[2]) if len(sys.argv) > 2 else 12
    watch_e2e.ORVANTA = os.path.join(build, "Orvanta", "orvanta")
    demo_window = os.path.join(build, "Orvanta", "demo", "orvanta-demo-window")
    slides_folder = os.path.join(HERE, "..", "Orvanta", "demo", "slides")
    slides = [os.path.join(slides_folder, name) for name in sorted(os.listdir(slides_folder))]

    desktop = watch_e2e.Desktop()
    try:
        desktop.start()
        window = desktop.spawn([demo_window, "--title", "Bench Meeting", "--meeting", *slides],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        window.stdout.readline()
        time.sleep(0.5)
        user = watch_e2e.User(desktop, save_transcript=False)
        started = time.monotonic()
        watch = watch_e2e.Watch(desktop, user, ["--title", "bench meeting", "--auto-describe"])
        if not watch.wait_for_entry(started, watch_e2e.SLIDE_TITLES[0], 120):
            sys.exit("no confirmation:\n" + watch.log())
        time.sleep(3)

        latencies = []
        for index in range(changes):
            changed = time.monotonic()
            window.stdin.write(b"next\n")
            window.stdin.flush()
            window.stdout.readline()
            # The arrival is when the reader saw the entry, whatever the polling interval.
            arrival = watch.wait_for_entry(changed, "Model: ", 60)
            if not arrival:
                sys.exit("change %d was not described:\n%s" % (index + 1, watch.log()))
            latencies.append(arrival - changed)
            time.sleep(3)

        pid = watch.process.pid
        before = cpu_seconds(pid)
        quiet_from = time.monotonic()
        largest_rss = 0
        while time.monotonic() - quiet_from < 60:
            largest_rss = max(largest_rss, status_kb(pid, "VmRSS"))
            time.sleep(1)
        cpu = (cpu_seconds(pid) - before) / (time.monotonic() - quiet_from)
        peak = status_kb(pid, "VmHWM")
        extra = len(watch.entries_after(quiet_from))

        print("slide change to entry, %d changes: median %.2f s, min %.2f s, max %.2f s"
              % (len(latencies), statistics.median(latencies), min(latencies), max(latencies)))
        print("CPU of orvanta over 60 s of animation without a change: %.2f %% of one core"
              " (%d entries in that minute)" % (cpu * 100, extra))
        print("resident memory of orvanta while watching: %.1f MB (peak of the run %.1f MB)"
              % (largest_rss / 1024, peak / 1024))
        watch.process.terminate()
        watch.finish()
        window.stdin.close()
    finally:
        desktop.stop()


if __name__ == "__main__":
    main()
