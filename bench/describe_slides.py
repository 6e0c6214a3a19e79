#!/usr/bin/python3
"""How well and how fast `orvanta describe` reads real slides, against the `tesseract` command.

For every slide of a folder holding NN.png files and a truth.json (each entry: "file",
"title", "words": the distinct lower-cased letter/digit words of 4+ characters), in one run:

- the `tesseract` command (OMP_THREAD_LIMIT=1, `tesseract IMAGE stdout -l eng`): wall time
  and word recall, the anchor;
- `orvanta describe IMAGE --verbosity detailed`: wall time (daemon start-up and engine
  loading included), word recall, and whether the first sentence names the title;
- the warm path (bench_describe_warm: one describer whose daemon and engine stay loaded,
  as inside the application), asked for each slide right after the other two: wall time
  per slide, recall and titles.

Goals: recall at least the command's; the title in the first sentence on at least 90 % of
the slides; median describe time at most the command's, warm median at most half of it.

    bench/describe_slides.py [--build build] [--slides DIR] [--daemon SCRIPT] [--repeat N]
                             [--no-ocr] [--show]
"""

import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time
import unicodedata

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def words_of(text):
    text = unicodedata.normalize("NFKC", text).lower()
    return {w for w in re.findall(r"[^\W_]+", text) if len(w) >= 4}


def normalised(text):
    return " ".join(re.findall(r"[^\W_]+", unicodedata.normalize("NFKC", text).lower()))


def first_sentence(text):
    """Up to the first . ! or ? that ends a sentence outside double quotes."""
    quoted = False
    for index, char in enumerate(text):
        if char in "\"\u201c\u201d":
            quoted = not quoted
        elif char in ".!?" and not quoted and (index + 1 == len(text) or text[index + 1] == " "):
            return text[:index + 1]
    return text


def title_named(description, title):
    return normalised(title) in normalised(first_sentence(description))


def timed(command, environment):
    started = time.monotonic()
    done = subprocess.run(command, capture_output=True, env=environment, check=False)
    elapsed = time.monotonic() - started
    if done.returncode != 0:
        sys.exit("{} failed: {}".format(command[0], done.stderr.decode(errors="replace")))
    return elapsed, done.stdout.decode("utf-8", "replace")


def recall(found, truth):
    return len(found & truth), len(truth)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--slides", default=os.environ.get(
        "ORVANTA_REAL_SLIDES", os.path.join(ROOT, "..", "shared", "testdata", "real-slides")))
    parser.add_argument("--daemon", help="describer daemon script (default: the repository's)")
    parser.add_argument("--repeat", type=int, default=1, help="timed runs per slide")
    parser.add_argument("--no-ocr", action="store_true",
                        help="let the daemon read the pictures itself (no warm path then)")
    parser.add_argument("--show", action="store_true", help="print every description")
    options = parser.parse_args()

    with open(os.path.join(options.slides, "truth.json"), encoding="utf-8") as stream:
        truth = json.load(stream)
    orvanta = os.path.join(options.build, "Orvanta", "orvanta")
    warm = os.path.join(options.build, "bench", "bench_describe_warm")
    for program in (orvanta, warm):
        if not os.access(program, os.X_OK):
            sys.exit("build {} first".format(program))

    home = tempfile.mkdtemp(prefix="orvanta-bench-")
    environment = dict(os.environ, XDG_CONFIG_HOME=os.path.join(home, "config"),
                       XDG_DATA_HOME=os.path.join(home, "data"),
                       XDG_STATE_HOME=os.path.join(home, "state"))
    os.makedirs(os.path.join(home, "config", "orvanta"))
    with open(os.path.join(home, "config", "orvanta", "settings.json"), "w") as stream:
        settings = {"orvanta.describer.engine": "builtin"}
        if options.daemon:
            settings["orvanta.daemon.scriptPath"] = os.path.abspath(options.daemon)
        json.dump(settings, stream)
    anchor_environment = dict(environment, OMP_THREAD_LIMIT="1")

    # The warm path answers one slide at a time between the command's and describe's runs
    # of the same slide, so all three see the machine in the same state.
    warm_process = None
    if not options.no_ocr:
        warm_process = subprocess.Popen([warm, "--verbosity", "detailed", "--stdin"],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, env=environment, text=True)

    rows = []
    for entry in truth:
        path = os.path.join(options.slides, entry["file"])
        row = {"file": entry["file"], "command_s": [], "describe_s": [], "warm_s": []}
        for _ in range(options.repeat):
            seconds, text = timed(["tesseract", path, "stdout", "-l", "eng"], anchor_environment)
            row["command_s"].append(seconds)
            row["command_text"] = text
            seconds, text = timed([orvanta, "describe", path, "--verbosity", "detailed"]
                                  + (["--no-ocr"] if options.no_ocr else []), environment)
            row["describe_s"].append(seconds)
            row["describe_text"] = text.strip()
            if warm_process:
                warm_process.stdin.write(path + "\n")
                warm_process.stdin.flush()
                line = warm_process.stdout.readline()
                if not line:
                    sys.exit("bench_describe_warm ended early")
                answer = json.loads(line)
                row["warm_s"].append(answer["ms"] / 1000)
                row["warm_text"] = answer["text"]
            else:
                row["warm_s"].append(float("nan"))
                row["warm_text"] = ""
        rows.append(row)
    if warm_process:
        warm_process.stdin.close()
        warm_process.wait()

    totals = {"command": [0, 0], "describe": [0, 0], "warm": [0, 0]}
    titles = {"describe": 0, "warm": 0}
    print("{:<8} {:>7} {:>7} {:>7}  {:>5} {:>5} {:>5}  title".format(
        "slide", "cmd s", "desc s", "warm s", "cmd%", "desc%", "warm%"))
    for row, entry in zip(rows, truth):
        expected = set(entry["words"])
        shares = []
        for name in ("command", "describe", "warm"):
            hit, total = recall(words_of(row[name + "_text"]), expected)
            totals[name][0] += hit
            totals[name][1] += total
            shares.append(100.0 * hit / max(1, total))
        named = {name: title_named(row[name + "_text"], entry["title"]) for name in titles}
        for name in titles:
            titles[name] += named[name]
        print("{:<8} {:>7.2f} {:>7.2f} {:>7.2f}  {:>5.0f} {:>5.0f} {:>5.0f}  {}".format(
            entry["file"], statistics.median(row["command_s"]),
            statistics.median(row["describe_s"]), statistics.median(row["warm_s"]), *shares,
            "yes" if named["describe"] else "NO: " + first_sentence(row["describe_text"])[:90]))
        if options.show:
            print("    " + row["describe_text"] + "\n")

    count = len(rows)
    command_median = statistics.median(s for row in rows for s in row["command_s"])
    describe_median = statistics.median(s for row in rows for s in row["describe_s"])
    warm_median = statistics.median(s for row in rows for s in row["warm_s"])
    print()
    print("word recall: tesseract command {:.1f} %, orvanta describe {:.1f} %, warm {:.1f} %".format(
        *(100.0 * totals[n][0] / totals[n][1] for n in ("command", "describe", "warm"))))
    print("title in the first sentence: describe {}/{}, warm {}/{}".format(
        titles["describe"], count, titles["warm"], count))
    print("median wall time: tesseract command {:.3f} s, orvanta describe {:.3f} s, "
          "warm path {:.3f} s".format(command_median, describe_median, warm_median))
    return 0


if __name__ == "__main__":
    sys.exit(main())
