#!/usr/bin/python3
"""`orvanta watch` on a meeting-like window: change latency, idle CPU and resident memory.

Runs on the same private desktop as the watch end-to-end test (its own Xvfb, openbox and
PulseAudio server with a null sink) with the built-in describer engine and Tesseract:

- latency: time from a slide change on screen (the window has drawn it) to its transcript
  entry on `orvanta watch`'s standard output, median and worst over CHANGES changes
  (goal: median <= 2.0 s on 2 cores). Each change comes once Orvanta has fallen silent
  (heard on the null sink's monitor), at a random moment of the capture second: while a
  description is being said, the next one waits for its end by rule. The debug log splits
  the time: until the tick that saw the change, the describe itself (text recognition,
  picture, daemon), and the rest until the entry was printed.
- CPU: the orvanta process alone (not the describer daemon) over one minute of watching
  the animated tiles, clock and pointer without a slide change (goal <= 2 % of one core);
- memory: the orvanta process's resident memory (the daemon not counted) while watching:
  the largest sample over that minute and the peak of the whole run (goal <= 80 MB).

    bench/watch_latency.py [BUILD_DIR] [CHANGES]      (defaults: build, 12)
"""
import datetime
import os
import random
import re
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli", "e2e"))
import watch_e2e  # noqa: E402  the private desktop and the watch runner
from e2e_desktop import Recording, wait_until  # noqa: E402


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


def log_events(path, after):
    """(wall time, line) of the debug log's lines written after `after` (wall time)."""
    events = []
    with open(path, errors="replace") as log:
        for line in log:
            stamp, _, text = line.partition(" ")
            try:
                moment = datetime.datetime.strptime(stamp, "%Y-%m-%dT%H:%M:%S.%fZ").replace(
                    tzinfo=datetime.timezone.utc).timestamp()
            except ValueError:
                continue
            if moment > after:
                events.append((moment, text))
    return events


def split(path, changed_wall, printed_wall):
    """Seconds until the change was seen, the describe's own time, and the rest."""
    events = log_events(path, changed_wall)
    seen = next((moment for moment, text in events if text.startswith("significant-change")), None)
    describe = next((int(match.group(1)) / 1000 for _, text in events
                     for match in [re.search(r"describeCompleted source=auto total_ms=(\d+)", text)]
                     if match), None)
    if seen is None or describe is None:
        return None
    return seen - changed_wall, describe, printed_wall - seen - describe


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    changes = int(sys.argv[2]) if len(sys.argv) > 2 else 12
    watch_e2e.ORVANTA = os.path.join(build, "Orvanta", "orvanta")
    watch_e2e.DEMO_WINDOW = os.path.join(build, "Orvanta", "demo", "orvanta-demo-window")
    watch_e2e.SLIDES = os.path.join(HERE, "..", "Orvanta", "demo", "slides")
    moments = random.Random(12)

    desktop = watch_e2e.meeting_desktop()
    try:
        desktop.start()
        window = watch_e2e.open_meeting_window(desktop, "Bench Meeting")
        user = watch_e2e.User(desktop, save_transcript=False)
        recording = Recording(desktop)
        started = time.monotonic()
        watch = watch_e2e.Watch(desktop, user, ["--title", "bench meeting", "--auto-describe"])
        if not watch.wait_for_entry(started, watch_e2e.SLIDE_TITLES[0], 120):
            sys.exit("no confirmation:\n" + watch.log())

        latencies, parts = [], []
        for index in range(changes):
            if not wait_until(lambda: recording.is_quiet(1.5), 90, 0.3):
                sys.exit("Orvanta never fell silent:\n" + watch.log())
            time.sleep(moments.uniform(0, 1))
            changed, changed_wall = time.monotonic(), time.time()
            window.stdin.write(b"next\n")
            window.stdin.flush()
            window.stdout.readline()
            # The arrival is when the reader saw the entry, whatever the polling interval.
            arrival = watch.wait_for_entry(changed, "Model: ", 60)
            if not arrival:
                sys.exit("change %d was not described:\n%s" % (index + 1, watch.log()))
            latencies.append(arrival - changed)
            parts.append(split(watch.debug_log_path, changed_wall, changed_wall + arrival - changed))
        recording.stop()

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
        known = [part for part in parts if part]
        if known:
            print("  medians: seen by a tick after %.2f s, describe %.2f s, then printed after"
                  " %.2f s" % tuple(statistics.median(values) for values in zip(*known)))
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
