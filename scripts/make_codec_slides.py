#!/usr/bin/python3
"""Slides as a meeting shows a shared screen: through a video codec at a low bit rate.

A presenter's screen goes through `ffmpeg` as one stream (libvpx VP8 and libx264 at the
chosen rates, real-time settings, a key frame only at the start, each slide shown for
five seconds), and the decoded pictures are taken 0.5, 1, 2 and 4 s after each change.
After a change the picture is blurred, rings at edges and sharpens over the next
seconds, as in a meeting.

The meeting shows the shared screen reduced to fit its window: for each width of
--shown (default 960 pixels, a 1260-pixel meeting window) the pictures are reduced as a
browser does, and written to OUT/shownWIDTH/:
  clean/NAME.png             each slide as shown, with clean/truth.json
  CODEC-KBPS/NAME-MS.png     the shared area of a decoded picture, MS after the change,
                             with CODEC-KBPS/truth.json (the layout of
                             tests/data/describer/styles/truth.json, plus "ms")
  meeting/CODEC-KBPS-NAME-MS.png
                             with --meeting: the whole meeting window around it (header,
                             participants' tiles); meeting/layout.json gives the shared
                             area's rectangle
Every truth.json entry holds the slide's title and its distinct words of four or more
letters, as bench/describe_slides.py reads them.

    scripts/make_codec_slides.py OUT [--codecs vp8,x264] [--rates 100,300,1000]
                                     [--slides a,b,...] [--after 500,1000,2000,4000]
                                     [--shown 960,640] [--meeting]
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

from PIL import Image, ImageDraw, ImageFont

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
STYLES = os.path.join(ROOT, "tests", "data", "describer", "styles")
DEMO = os.path.join(ROOT, "Orvanta", "demo", "slides")
FONTS = "/usr/share/fonts/truetype/dejavu/"
WIDTH, HEIGHT = 1440, 810
FRAMES_PER_SECOND = 10
SHOWN_S = 5
# What a meeting application sends for a shared screen at a given rate: real-time
# encoding, constant rate, no look-ahead, a key frame only at the start, and a rate
# buffer of a fifth of a second, so a slide change cannot spend a whole second's bits on
# one picture (with a one-second buffer both encoders sent the new slide almost sharp).
CODECS = {
    "vp8": lambda kbps: ["-c:v", "libvpx", "-deadline", "realtime", "-cpu-used", "8",
                         "-b:v", f"{kbps}k", "-minrate", f"{kbps}k", "-maxrate", f"{kbps}k",
                         "-bufsize", f"{kbps // 5}k", "-max-intra-rate", "300",
                         "-undershoot-pct", "100", "-lag-in-frames", "0", "-auto-alt-ref", "0",
                         "-g", "100000", "-keyint_min", "100000", "-f", "webm"],
    "x264": lambda kbps: ["-c:v", "libx264", "-preset", "veryfast", "-tune", "zerolatency",
                          "-b:v", f"{kbps}k", "-maxrate", f"{kbps}k", "-bufsize", f"{kbps // 5}k",
                          "-x264-params", "keyint=infinite:scenecut=0", "-f", "matroska"],
}
DEFAULT_SLIDES = ["two_line_title", "corner_logo", "gold_title", "band_title", "table",
                  "chart_legend", "chart_notes", "agenda_bullets", "1-welcome", "2-chart"]


def font(size, bold=False):
    return ImageFont.truetype(FONTS + ("DejaVuSans-Bold.ttf" if bold else "DejaVuSans.ttf"), size)


def words_of(texts):
    return sorted({w for t in texts for w in re.findall(r"[^\W_]+", t.lower()) if len(w) >= 4})


def demo_slide(name, title, points):
    with Image.open(os.path.join(DEMO, name + ".png")) as picture:
        return picture.convert("RGB").resize((WIDTH, HEIGHT), Image.LANCZOS), title, points


def slides(names):
    """(name, picture, title, words) of each named slide."""
    with open(os.path.join(STYLES, "truth.json"), encoding="utf-8") as stream:
        styles = {entry["file"][:-4]: entry for entry in json.load(stream)}
    made = {"1-welcome": lambda: demo_slide("1-welcome", "Welcome to Orvanta",
                                            ["Watches one shared window",
                                             "Describes each new slide",
                                             "Speaks in your left ear"]),
            "2-chart": lambda: demo_slide("2-chart", "Visitors per Season",
                                          ["Spring", "Summer", "Autumn", "Winter"])}
    result = []
    for name in names:
        if name in made:
            picture, title, texts = made[name]()
            result.append((name, picture, title, words_of([title] + texts)))
        elif name in styles:
            with Image.open(os.path.join(STYLES, name + ".png")) as picture:
                picture = picture.convert("RGB")
            if picture.size != (WIDTH, HEIGHT):
                sys.exit(f"{name} is not {WIDTH}x{HEIGHT}")
            result.append((name, picture, styles[name]["title"], styles[name]["words"]))
        else:
            sys.exit(f"unknown slide {name}")
    return result


def through_codec(pictures, codec, kbps):
    """Every decoded frame of the pictures shown one after the other, as raw RGB."""
    with tempfile.NamedTemporaryFile(suffix=".video") as video:
        encoder = subprocess.Popen(
            ["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s",
             f"{WIDTH}x{HEIGHT}", "-r", str(FRAMES_PER_SECOND), "-i", "-", "-pix_fmt",
             "yuv420p", *CODECS[codec](kbps), video.name], stdin=subprocess.PIPE)
        for picture in pictures:
            data = picture.tobytes()
            for _ in range(SHOWN_S * FRAMES_PER_SECOND):
                encoder.stdin.write(data)
        encoder.stdin.close()
        if encoder.wait() != 0:
            sys.exit(f"ffmpeg could not encode {codec} at {kbps} kbit/s")
        decoded = subprocess.run(["ffmpeg", "-v", "error", "-i", video.name, "-f", "rawvideo",
                                  "-pix_fmt", "rgb24", "-"], capture_output=True, check=True)
    size = WIDTH * HEIGHT * 3
    return [decoded.stdout[i:i + size] for i in range(0, len(decoded.stdout), size)]


class Meeting:
    """A meeting window around the shared screen: its name, who presents, four people."""

    TILE_W, TILE_H = 240, 135
    NAMES = ["Alex Kim", "Maria Lopez", "Chen Wei", "Sam Brown"]

    def __init__(self, shown):
        self.area = (20, 60, shown[0], shown[1])  # the shared screen: left, top, width, height
        self.size = (shown[0] + 60 + self.TILE_W, max(shown[1] + 80, 60 + 4 * 147))

    def frame(self, shared, index):
        window = Image.new("RGB", self.size, "#202124")
        draw = ImageDraw.Draw(window)
        draw.text((20, 18), "Weekly Sync - Product Team", font=font(22), fill="white")
        draw.text((self.area[2] - 300, 18), "Alex Kim is presenting", font=font(20),
                  fill="#bdc1c6")
        window.paste(shared, self.area[:2])
        left = self.area[2] + 40
        for tile, name in enumerate(self.NAMES):
            top = 60 + tile * (self.TILE_H + 12)
            if tile == (index // 20) % len(self.NAMES):
                draw.rectangle((left - 4, top - 4, left + self.TILE_W + 4,
                                top + self.TILE_H + 4), fill="#34a853")
            draw.rectangle((left, top, left + self.TILE_W, top + self.TILE_H), fill="#3c4043")
            sway = (index * 7 + tile * 13) % 21 - 10
            draw.ellipse((left + 95 + sway, top + 20, left + 145 + sway, top + 75),
                         fill=["#e0ac69", "#8d5524", "#f1c27d", "#c68642"][tile])
            draw.text((left + 8, top + self.TILE_H - 26), name, font=font(16), fill="white")
        return window


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--codecs", default="vp8,x264")
    parser.add_argument("--rates", default="100,300,1000", help="kbit/s")
    parser.add_argument("--slides", default=",".join(DEFAULT_SLIDES))
    parser.add_argument("--after", default="500,1000,2000,4000", help="ms after each change")
    parser.add_argument("--shown", default="960", help="widths the meeting shows the screen at")
    parser.add_argument("--meeting", action="store_true", help="also write whole meeting windows")
    options = parser.parse_args()
    chosen = slides(options.slides.split(","))
    after_ms = [int(v) for v in options.after.split(",")]
    widths = [int(v) for v in options.shown.split(",")]

    def shown(picture, width):
        if width == WIDTH:
            return picture
        return picture.resize((width, round(HEIGHT * width / WIDTH)), Image.BILINEAR)

    def save(folder, entries):
        with open(os.path.join(folder, "truth.json"), "w", encoding="utf-8") as stream:
            json.dump(entries, stream, ensure_ascii=False, indent=1)

    def folder(width, name):
        path = os.path.join(options.out, f"shown{width}", name)
        os.makedirs(path, exist_ok=True)
        return path

    for width in widths:
        for name, picture, _, _ in chosen:
            shown(picture, width).save(os.path.join(folder(width, "clean"), name + ".png"),
                                       compress_level=1)
        save(folder(width, "clean"), [{"file": name + ".png", "title": title, "words": words}
                                      for name, _, title, words in chosen])
    for codec in options.codecs.split(","):
        for kbps in (int(v) for v in options.rates.split(",")):
            frames = through_codec([p for _, p, _, _ in chosen], codec, kbps)
            entries = []
            for number, (name, _, title, words) in enumerate(chosen):
                for ms in after_ms:
                    index = (number * SHOWN_S * FRAMES_PER_SECOND
                             + ms * FRAMES_PER_SECOND // 1000)
                    decoded = Image.frombytes("RGB", (WIDTH, HEIGHT), frames[index])
                    file = f"{name}-{ms}.png"
                    entries.append({"file": file, "title": title, "words": words, "ms": ms})
                    for width in widths:
                        picture = shown(decoded, width)
                        picture.save(os.path.join(folder(width, f"{codec}-{kbps}"), file),
                                     compress_level=1)
                        if options.meeting:
                            meeting = Meeting(picture.size)
                            meeting.frame(picture, index).save(
                                os.path.join(folder(width, "meeting"),
                                             f"{codec}-{kbps}-{file}"), compress_level=1)
            for width in widths:
                save(folder(width, f"{codec}-{kbps}"), entries)
    if options.meeting:
        for width in widths:
            meeting = Meeting(shown(chosen[0][1], width).size)
            with open(os.path.join(folder(width, "meeting"), "layout.json"), "w") as stream:
                json.dump({"window": meeting.size, "shared_area": meeting.area}, stream)
    return 0


if __name__ == "__main__":
    sys.exit(main())
