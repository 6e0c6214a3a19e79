#!/usr/bin/python3
"""Records the grey grids the watch computes from the demo meeting window, one a second.

Runs `orvanta-demo-window --meeting` on a private desktop (tests/support/e2e_desktop.py)
with the demo slides scaled to SLIDE_WIDTH, captures the window once a second with
xwd and writes each picture's 32 × 32 grid, computed as the watch computes
it (Rec. 601 luma averaged over each cell), to OUT: a header line
"frame WIDTH HEIGHT slide X Y W H", then one line per second, "next" for a second in
which the slide changed, "." otherwise, followed by the 1024 cells in hexadecimal.

    record_grids.py DEMO_WINDOW SLIDES_DIR SLIDE_WIDTH SECONDS CHANGE_EVERY OUT

CHANGE_EVERY is "0" (no slide change) or "A-B": the next slide after a random A to B
seconds.
"""
import os
import random
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
from e2e_desktop import Desktop  # noqa: E402

GRID = 32
SLIDES = ["1-welcome.png", "2-chart.png", "3-next-steps.png"]


def cell_edges(size):
    return [k * size // GRID for k in range(GRID + 1)]


def grab(desktop, window_id):
    """The window's picture as rows of blue, green, red and padding bytes, and its size."""
    data = subprocess.run(["xwd", "-silent", "-id", str(window_id)], env=desktop.env,
                          capture_output=True, check=True).stdout
    field = lambda k: struct.unpack(">I", data[4 * k:4 * k + 4])[0]
    header_size, width, height, byte_order = field(0), field(4), field(5), field(7)
    bits_per_pixel, bytes_per_line, colours = field(11), field(12), field(19)
    if bits_per_pixel != 32 or byte_order != 0 or bytes_per_line != width * 4:
        raise RuntimeError("an unexpected xwd picture format")
    start = header_size + colours * 12
    return data[start:start + bytes_per_line * height], width, height


def grid(pixels, width, height):
    xs, ys = cell_edges(width), cell_edges(height)
    cells = []
    for i in range(GRID):
        top, bottom = min(ys[i], height - 1), min(max(ys[i + 1], ys[i] + 1), height)
        sums = [0] * GRID
        for y in range(top, bottom):
            row = pixels[y * width * 4:(y + 1) * width * 4]
            for j in range(GRID):
                left, right = min(xs[j], width - 1), min(max(xs[j + 1], xs[j] + 1), width)
                part = row[left * 4:right * 4]
                sums[j] += 114 * sum(part[0::4]) + 587 * sum(part[1::4]) + 299 * sum(part[2::4])
        for j in range(GRID):
            left, right = min(xs[j], width - 1), min(max(xs[j + 1], xs[j] + 1), width)
            count = (right - left) * (bottom - top) * 1000
            cells.append((sums[j] + count // 2) // count)
    return cells


def main():
    demo_window, slides_dir, slide_width, seconds, change_every, out = sys.argv[1:7]
    slide_width, seconds = int(slide_width), int(seconds)
    desktop = Desktop("record-grids", screen="1920x1080x24", sound=False)
    desktop.start()
    try:
        scaled = []
        for name in SLIDES:
            path = desktop.path(name)
            subprocess.check_call(["ffmpeg", "-v", "error", "-i", os.path.join(slides_dir, name),
                                   "-vf", "scale=%d:-2" % slide_width, path])
            scaled.append(path)
        window = desktop.spawn([demo_window, "--meeting", "--title", "Grid Recording", *scaled],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        window_id = int(window.stdout.readline().split()[1])
        width, height = grab(desktop, window_id)[1:]
        slide_height = (slide_width * 540 // 960 + 1) // 2 * 2
        lines = ["frame %d %d slide 20 60 %d %d" % (width, height, slide_width, slide_height)]
        rng = random.Random(29)
        low, high = ([float(v) for v in change_every.split("-")] if change_every != "0"
                     else (0, 0))
        next_change = time.monotonic() + (rng.uniform(low, high) if high else 1e9)
        changed = False
        tick = time.monotonic()
        for _ in range(seconds):
            tick += 1
            time.sleep(max(0, tick - time.monotonic()))
            cells = grid(*grab(desktop, window_id))
            lines.append(("next " if changed else ". ") + "".join("%02x" % v for v in cells))
            changed = False
            if time.monotonic() >= next_change:  # seen in the next picture
                changed = True
                next_change = time.monotonic() + rng.uniform(low, high)
            # Any command makes the window wait until the server has drawn everything.
            window.stdin.write(b"next\n" if changed else b"sync\n")
            window.stdin.flush()
            window.stdout.readline()
        with open(out, "w") as file:
            file.write("\n".join(lines) + "\n")
    finally:
        desktop.stop()


if __name__ == "__main__":
    main()
