#!/usr/bin/python3
"""`orvanta watch --auto-describe` on the demo meeting window at several widths: repeated
descriptions of an unchanged slide, what the first picture names, and the time from a
slide change on screen to its description being spoken.

Runs on a private desktop (its own Xvfb, openbox and PulseAudio server with a null sink;
tests/support/e2e_desktop.py) with the built-in describer engine and Tesseract. For each
window width, the demo slides are scaled so the meeting window (slide, margins and a
column of video tiles with a speaking border that jumps every 2 s) is that wide:

- repeats: after the start confirmation, IDLE seconds without a slide change; counts the
  transcript entries (goal 0), the debug log's "settledChange" lines and the descriptions
  not said because they read as before ("describeUnchanged");
- first picture: whether the confirmation names a participant or the meeting;
- latency (LATENCY_WIDTH only): CHANGES slide changes, each once Orvanta is silent; time
  from the window having drawn the change to the debug log's "speakRequested" line,
  median and 95th percentile.

    bench/meeting_repeats.py [BUILD_DIR] [IDLE] [CHANGES] [WIDTH...]
                                          (defaults: build, 120, 12, 800 1260 1920)
"""
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli", "e2e"))
import watch_e2e  # noqa: E402  the program's user, its watch and the entry reader
from e2e_desktop import Desktop, Recording, wait_until  # noqa: E402
from watch_latency import log_events  # noqa: E402

SLIDES = os.path.join(HERE, "..", "Orvanta", "demo", "slides")
CHROME_WORDS = ["Alice", "Moreau", "Bongani", "Dube", "Chen Wei", "Dana", "Kowalski",
                "Weekly", "Product Team"]
LATENCY_WIDTH = 1260


def open_window(desktop, title, width):
    slides = []
    for name in sorted(os.listdir(SLIDES)):
        slides.append(desktop.path("%d-%s" % (width, name)))
        subprocess.check_call(["ffmpeg", "-v", "error", "-y", "-i", os.path.join(SLIDES, name),
                               "-vf", "scale=%d:-2" % (width - 300), slides[-1]])
    window = desktop.spawn([watch_e2e.DEMO_WINDOW, "--title", title, "--meeting", *slides],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    if not window.stdout.readline().startswith(b"window "):
        raise RuntimeError("the window did not open")
    listed = lambda: title in subprocess.run([watch_e2e.ORVANTA, "windows"], env=desktop.env,
                                             capture_output=True, text=True).stdout
    if not wait_until(listed, 30, 0.5):
        raise RuntimeError("the window manager does not list the window")
    return window


def run_width(desktop, width, idle, changes):
    title = "Meeting %d Bench" % width
    window = open_window(desktop, title, width)
    user = watch_e2e.User(desktop, save_transcript=False)
    started = time.monotonic()
    watch = watch_e2e.Watch(desktop, user, ["--title", title, "--auto-describe", "--seconds",
                                            "3600"])
    if not watch.wait_for_entry(started, "Model: ", 120):
        raise RuntimeError("no confirmation:\n" + watch.log())
    confirmation = next(e for e in watch.entries_after(started) if "Model: " in e)
    named = [word for word in CHROME_WORDS if word in confirmation]
    recording = Recording(desktop)
    wait_until(lambda: recording.is_quiet(2), 60, 0.5)
    quiet_wall, quiet_from = time.time(), time.monotonic()
    time.sleep(idle)
    events = log_events(watch.debug_log_path, quiet_wall)
    count = lambda name: sum(text.startswith(name) for _, text in events)
    print("%d px, %d s without a change: %d entries, %d settled changes, %d not said as "
          "unchanged; confirmation names %s" % (
              width, idle, len(watch.entries_after(quiet_from)), count("settledChange"),
              count("describeUnchanged"), ", ".join(named) if named else "nobody"))
    sys.stdout.flush()

    latencies = []
    for index in range(changes if width == LATENCY_WIDTH else 0):
        wait_until(lambda: recording.is_quiet(1.5), 90, 0.3)
        time.sleep(1 + (index % 4) * 0.25)
        changed_wall = time.time()
        window.stdin.write(b"next\n")
        window.stdin.flush()
        window.stdout.readline()
        spoken = lambda: next((moment for moment, text in log_events(watch.debug_log_path,
                                                                     changed_wall)
                               if text.startswith("speakRequested")), None)
        moment = wait_until(spoken, 40, 0.1)
        if moment:
            latencies.append(moment - changed_wall)
        else:
            print("  change %d: nothing said" % index)
    if latencies:
        latencies.sort()
        p95 = latencies[min(len(latencies) - 1, int(round(0.95 * (len(latencies) - 1))))]
        print("%d px, slide change to spoken over %d changes: median %.2f s, p95 %.2f s, "
              "max %.2f s" % (width, len(latencies), statistics.median(latencies), p95,
                              latencies[-1]))
    recording.stop()
    window.stdin.write(b"close\n")
    window.stdin.flush()
    watch.finish()


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    idle = int(sys.argv[2]) if len(sys.argv) > 2 else 120
    changes = int(sys.argv[3]) if len(sys.argv) > 3 else 12
    widths = [int(w) for w in sys.argv[4:]] or [800, 1260, 1920]
    watch_e2e.ORVANTA = os.path.join(build, "Orvanta", "orvanta")
    watch_e2e.DEMO_WINDOW = os.path.join(build, "Orvanta", "demo", "orvanta-demo-window")
    desktop = Desktop("meeting-repeats", sink="orvanta_meeting_repeats", screen="1920x1080x24")
    desktop.start()
    try:
        for width in widths:
            run_width(desktop, width, idle, changes)
    finally:
        desktop.stop()


if __name__ == "__main__":
    main()
