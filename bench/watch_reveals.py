#!/usr/bin/python3
"""`orvanta watch --auto-describe` and revealed points: false alarms and latency.

Runs on the private desktop of the watch end-to-end tests (its own Xvfb, openbox and
PulseAudio server with a null sink) with the built-in describer engine and Tesseract:

- false slide changes: the meeting-like demo window (swaying faces, a clock, a jumping
  speaking border, a wandering pointer) with no slide change for IDLE seconds after the
  start confirmation; counts the debug log's "significant-change" and "settledChange"
  lines and the transcript entries (all should be 0);
- latency: in the same kind of window, the reveal pictures of
  tests/data/describer/styles shown one after another ROUNDS times; for each reveal, the
  time from the window having drawn it to the debug log's "speakRequested … Added to"
  line, split into: until the tick that saw it settle ("settledChange"), the describe
  ("describeCompleted … total_ms"), and the rest.

    bench/watch_reveals.py [BUILD_DIR] [IDLE] [ROUNDS]      (defaults: build, 300, 3)
"""
import os
import re
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli", "e2e"))
import watch_e2e  # noqa: E402  the program's user, its watch and the entry reader
from e2e_desktop import Desktop, Recording, wait_until  # noqa: E402
from watch_latency import log_events  # noqa: E402

STYLES = os.path.join(HERE, "..", "tests", "data", "describer", "styles")
REVEALS = ["reveal_1.png", "reveal_2.png", "reveal_3.png"]


def open_window(desktop, title, slides):
    window = desktop.spawn([watch_e2e.DEMO_WINDOW, "--title", title, "--meeting", *slides],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    if not window.stdout.readline().startswith(b"window "):
        raise RuntimeError("the window did not open")
    listed = lambda: title in subprocess.run([watch_e2e.ORVANTA, "windows"], env=desktop.env,
                                             capture_output=True, text=True).stdout
    if not wait_until(listed, 30, 0.5):
        raise RuntimeError("the window manager does not list the window")
    return window


def command(window, text):
    window.stdin.write(text.encode() + b"\n")
    window.stdin.flush()
    if window.stdout.readline().strip() != b"ok":
        raise RuntimeError("the window did not carry out " + text)


def watch_window(desktop, title, slides):
    window = open_window(desktop, title, slides)
    user = watch_e2e.User(desktop, save_transcript=False)
    started = time.monotonic()
    watch = watch_e2e.Watch(desktop, user, ["--title", title, "--auto-describe", "--seconds",
                                            "3600"])
    if not watch.wait_for_entry(started, "Model: ", 120):
        raise RuntimeError("no confirmation:\n" + watch.log())
    return window, watch


def false_changes(desktop, idle):
    slides = [os.path.join(HERE, "..", "Orvanta", "demo", "slides", "1-welcome.png")]
    window, watch = watch_window(desktop, "Idle Meeting Bench", slides)
    recording = Recording(desktop)
    wait_until(lambda: recording.is_quiet(2), 60, 0.5)
    recording.stop()
    quiet_wall, quiet_from = time.time(), time.monotonic()
    time.sleep(idle)
    events = log_events(watch.debug_log_path, quiet_wall)
    counts = {name: sum(text.startswith(name) for _, text in events)
              for name in ("significant-change", "settledChange", "tick hasFrame=true")}
    entries = len(watch.entries_after(quiet_from))
    command(window, "close")
    watch.finish()
    print("idle %d s of meeting animation: %d ticks, %d significant changes, %d settled "
          "changes, %d entries" % (idle, counts["tick hasFrame=true"],
                                   counts["significant-change"], counts["settledChange"],
                                   entries))


def reveal_latency(desktop, rounds):
    slides = [os.path.join(STYLES, name) for name in REVEALS]
    window, watch = watch_window(desktop, "Reveal Meeting Bench", slides)
    recording = Recording(desktop)
    results = []
    for step in range(rounds * len(REVEALS)):
        wait_until(lambda: recording.is_quiet(2), 60, 0.5)
        time.sleep(4)
        changed_wall = time.time()
        command(window, "next")  # answered once the window has drawn it
        revealed = step % len(REVEALS) != len(REVEALS) - 1
        if not wait_until(lambda: any(text.startswith("speakRequested")
                                      for _, text in log_events(watch.debug_log_path,
                                                                changed_wall)), 40, 0.2):
            print("step %d: nothing said" % step)
            continue
        events = log_events(watch.debug_log_path, changed_wall)
        spoken = next((moment, text) for moment, text in events
                      if text.startswith("speakRequested"))
        if not revealed:  # back to the first picture: a slide change, described whole
            continue
        settled = next((moment for moment, text in events if text.startswith("settledChange")),
                       None)
        describe = next((int(match.group(1)) / 1000 for _, text in events
                         for match in [re.search(r"describeCompleted source=auto total_ms=(\d+)",
                                                 text)] if match), None)
        total = spoken[0] - changed_wall
        said_added = "Added to" in spoken[1]
        results.append(total)
        print("reveal %d: said after %.2f s (settled seen %s, describe %s)%s" % (
            step, total, "%.2f s" % (settled - changed_wall) if settled else "-",
            "%.2f s" % describe if describe is not None else "-",
            "" if said_added else " NOT 'Added': " + spoken[1][:80]))
    recording.stop()
    command(window, "close")
    watch.finish()
    if results:
        print("reveal to spoken 'Added' over %d reveals: median %.2f s, min %.2f s, max %.2f s"
              % (len(results), statistics.median(results), min(results), max(results)))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    idle = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    watch_e2e.ORVANTA = os.path.join(build, "Orvanta", "orvanta")
    watch_e2e.DEMO_WINDOW = os.path.join(build, "Orvanta", "demo", "orvanta-demo-window")
    desktop = Desktop("watch-reveals", sink="orvanta_watch_reveals", screen="1920x1080x24")
    desktop.start()
    try:
        if idle > 0:
            false_changes(desktop, idle)
        if rounds > 0:
            reveal_latency(desktop, rounds)
    finally:
        desktop.stop()


if __name__ == "__main__":
    main()
