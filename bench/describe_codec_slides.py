#!/usr/bin/python3
"""How well the warm describer reads slides that came through a meeting's video codec.

Reads the sets scripts/make_codec_slides.py writes (clean/, vp8-100/, x264-300/, ...),
each picture through bench_describe_warm (daemon and Tesseract loaded, as inside the
application), and reports per set: the title in the first sentence, word recall, and both
by the time since the change (0.5, 1, 2, 4 s), and the points said that hold no word of
the slide (bullet marks or icons read as a point). Goals: on every degraded set the title
first wherever the clean picture has it first, and recall within 2 points of the clean
set's.

    bench/describe_codec_slides.py [--build build] [--sets DIR] [--daemon SCRIPT]
                                   [--verbosity detailed] [--show]

Without --sets the sets are made in a temporary folder first (a few minutes).
"""

import argparse
import collections
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from describe_slides import first_sentence, title_named, words_of  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


ORDINAL = r"(?:First|Second|Third|Fourth|Fifth|Sixth|Seventh|Eighth|Ninth|Tenth|Point \d+): "
POINT = re.compile(ORDINAL + r"(.*?)(?= " + ORDINAL + r"| (?:And|A large|A table|It is|In the) |$)")


def nonsense_points(text, expected):
    """Points of the description without a word of the slide."""
    return sum(1 for point in POINT.findall(text) if not words_of(point) & expected)


class Warm:
    def __init__(self, program, verbosity, daemon):
        home = tempfile.mkdtemp(prefix="orvanta-bench-")
        os.makedirs(os.path.join(home, "orvanta"))
        settings = {"orvanta.describer.engine": "builtin"}
        if daemon:
            settings["orvanta.daemon.scriptPath"] = os.path.abspath(daemon)
        with open(os.path.join(home, "orvanta", "settings.json"), "w") as stream:
            json.dump(settings, stream)
        self.process = subprocess.Popen([program, "--verbosity", verbosity, "--stdin"],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True,
                                        env=dict(os.environ, XDG_CONFIG_HOME=home))

    def describe(self, path):
        self.process.stdin.write(path + "\n")
        self.process.stdin.flush()
        line = self.process.stdout.readline()
        if not line:
            sys.exit("bench_describe_warm ended early")
        return json.loads(line)["text"]

    def close(self):
        self.process.stdin.close()
        self.process.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--sets", help="folder written by scripts/make_codec_slides.py")
    parser.add_argument("--daemon", help="describer daemon script (default: the repository's)")
    parser.add_argument("--verbosity", default="detailed")
    parser.add_argument("--show", action="store_true", help="print every description")
    options = parser.parse_args()
    program = os.path.join(options.build, "bench", "bench_describe_warm")
    if not os.access(program, os.X_OK):
        sys.exit("build {} first".format(program))
    sets = options.sets
    if not sets:
        sets = tempfile.mkdtemp(prefix="orvanta-codec-")
        subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "scripts", "make_codec_slides.py"),
                        sets], check=True)
    names = sorted(n for n in os.listdir(sets)
                   if os.path.exists(os.path.join(sets, n, "truth.json")))
    names.sort(key=lambda n: (n != "clean", n.split("-")[0], int(n.split("-")[-1] or 0)
                              if n != "clean" else 0))

    warm = Warm(program, options.verbosity, options.daemon)
    clean_titles, clean_recall = {}, None
    summary = []
    failures = []
    for name in names:
        with open(os.path.join(sets, name, "truth.json"), encoding="utf-8") as stream:
            truth = json.load(stream)
        by_time = collections.defaultdict(lambda: [0, 0, 0, 0])  # titles, count, hit, total
        nonsense = 0
        for entry in truth:
            text = warm.describe(os.path.join(sets, name, entry["file"]))
            slide = entry["file"].rsplit("-", 1)[0] if "ms" in entry else entry["file"][:-4]
            named = title_named(text, entry["title"])
            expected = set(entry["words"])
            hit = len(words_of(text) & expected)
            nonsense += nonsense_points(text, expected)
            row = by_time[entry.get("ms", 0)]
            row[0] += named
            row[1] += 1
            row[2] += hit
            row[3] += len(expected)
            if name == "clean":
                clean_titles[slide] = named
            elif clean_titles.get(slide) and not named:
                failures.append("{}/{}: {}".format(name, entry["file"], first_sentence(text)[:100]))
            if options.show:
                print("{}/{}: {}\n".format(name, entry["file"], text))
        titles = sum(r[0] for r in by_time.values())
        count = sum(r[1] for r in by_time.values())
        recall = 100.0 * sum(r[2] for r in by_time.values()) / sum(r[3] for r in by_time.values())
        if name == "clean":
            clean_recall = recall
        per_time = "  ".join("{:.1f}s {}/{} {:.1f}%".format(ms / 1000, r[0], r[1],
                                                            100.0 * r[2] / r[3])
                             for ms, r in sorted(by_time.items()) if ms)
        summary.append((name, titles, count, recall, nonsense, per_time))
    warm.close()

    print("{:<10} {:>9} {:>8} {:>8} {:>8}  by time after the change".format(
        "set", "titles", "recall", "vs clean", "nonsense"))
    for name, titles, count, recall, nonsense, per_time in summary:
        print("{:<10} {:>4}/{:<4} {:>7.1f}% {:>+8.1f} {:>8}  {}".format(
            name, titles, count, recall, recall - clean_recall, nonsense, per_time))
    degraded = [s for s in summary if s[0] != "clean"]
    if degraded:
        print("degraded sets together: titles {}/{}, recall {:.1f}%".format(
            sum(s[1] for s in degraded), sum(s[2] for s in degraded),
            sum(s[3] for s in degraded) / len(degraded)))
    for failure in failures:
        print("title not first: " + failure)
    return 0


if __name__ == "__main__":
    sys.exit(main())
