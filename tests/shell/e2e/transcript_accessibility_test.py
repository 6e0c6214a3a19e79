#!/usr/bin/python3
"""The transcript window and the announcements as a screen reader sees them.

Run inside `dbus-run-session`: starts its own Xvfb (the server picks the display),
openbox and the AT-SPI bus, then the probe program, and reads the accessibility tree
with pyatspi."""

import os
import re
import subprocess
import sys

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from e2e_desktop import Desktop, wait_until  # noqa: E402

PROBE = sys.argv[1]


def find(root, predicate):
    """The first accessible under `root` (breadth first) that satisfies `predicate`."""
    queue = [root]
    while queue:
        node = queue.pop(0)
        try:
            if node is not root and predicate(node):
                return node
            queue.extend(child for child in node if child is not None)
        except Exception:  # an object that went away while we walked the tree
            continue
    return None


def probe_application():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name == "TranscriptWindowProbe":
            return app
    return None


LONG_SENTENCE = ("Revenue grew in every region of the company over the last quarter of the year, "
                 "led by the northern offices.")


def lines_of(accessible):
    """The text's lines as a screen reader reads them, line by line."""
    text = accessible.queryText()
    lines, starts, offset = [], set(), 0
    while offset < text.characterCount:
        line, start, end = text.getTextAtOffset(offset, pyatspi.TEXT_BOUNDARY_LINE_START)
        if start not in starts:
            starts.add(start)
            lines.append(line.rstrip("\n"))
        offset = max(end, offset + 1)
    return lines


def text_of(accessible):
    text = accessible.queryText()
    return text.getText(0, text.characterCount)


class Probe:
    def __init__(self, environment):
        self.process = subprocess.Popen([PROBE], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        env=environment, text=True)
        assert self.read() == "ready"

    def read(self):
        return self.process.stdout.readline().strip()

    def command(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        assert self.read() == "ok", line

    def stop(self):
        self.process.stdin.close()
        self.process.wait(timeout=20)


def main():
    desktop = Desktop("transcript-accessibility", screen="1280x800x24", accessibility=True,
                      sound=False)
    desktop.start()
    os.environ["DISPLAY"] = desktop.env["DISPLAY"]  # where pyatspi finds the accessibility bus
    environment = desktop.env
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)
            print("FAILED:", what)

    probe = None
    try:
        probe = Probe(environment)
        probe.command("message Model fetch failed.")
        probe.command("show")
        app = wait_until(probe_application, 20)
        check(app is not None, "the probe is on the accessibility bus")
        transcript = wait_until(lambda: find(app, lambda a: a.name == "Description transcript"), 20)
        check(transcript is not None, "a text area labelled 'Description transcript'")
        if transcript is not None:
            check(transcript.getRole() == pyatspi.ROLE_TEXT, "the transcript is a text area")
            check(transcript.getState().contains(pyatspi.STATE_FOCUSED)
                  or wait_until(lambda: transcript.getState().contains(pyatspi.STATE_FOCUSED), 5),
                  "the transcript has the focus once shown")

        def notification(text):
            return find(app, lambda a: a.getRole() == pyatspi.ROLE_NOTIFICATION
                        and a.name == text and a.getState().contains(pyatspi.STATE_SHOWING))

        check(wait_until(lambda: notification(
            "Transcript window. Descriptions list, question field at the bottom."), 20),
            "the window's announcement is a showing notification")
        probe.command("describe Slide shows a bar chart.")
        check(wait_until(lambda: notification("New description available"), 20),
              "a notification 'New description available' after a description")
        if transcript is not None:
            check(wait_until(lambda: "Slide shows a bar chart." in text_of(transcript)
                             and "Model fetch failed." in text_of(transcript), 20),
                  "the text area holds the entries")
            # Read by line as a screen reader does: the time and a whole sentence, however
            # long, then the next sentence, and the model line only after the text.
            probe.command("describe " + LONG_SENTENCE + " Costs fell.")
            check(wait_until(lambda: LONG_SENTENCE in text_of(transcript), 20),
                  "the long description is shown")
            lines = lines_of(transcript)
            first = [i for i, line in enumerate(lines) if LONG_SENTENCE in line]
            check(len(first) == 1 and re.fullmatch(r"\d\d:\d\d:\d\d " + re.escape(LONG_SENTENCE),
                                                   lines[first[0]]),
                  "one line holds the time and the whole sentence: %r" % lines)
            if first:
                check(lines[first[0] + 1:first[0] + 3]
                      == ["Costs fell.", "Model: ocr | OCR grounded: yes | Grounding dropped: no"],
                      "the next sentence, then the model line: %r" % lines)
        window = find(app, lambda a: a.getRole() == pyatspi.ROLE_FRAME)
        check(window is not None and window.name == "Orvanta Transcript",
              "a window 'Orvanta Transcript'")
        field = find(app, lambda a: a.getRole() == pyatspi.ROLE_TEXT
                     and a.name == "Ask about the current screen")
        check(field is not None, "the question field with its label")
        button = find(app, lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name == "Ask")
        check(button is not None, "the Ask button")
        if field is not None and button is not None:
            editable = field.queryEditableText()
            editable.setTextContents("   ")
            button.queryAction().doAction(0)
            editable.setTextContents("  what is the total? ")
            button.queryAction().doAction(0)
            check(probe.read() == "question what is the total?",
                  "the typed question is submitted trimmed, the blank one not at all")
    finally:
        if probe is not None:
            probe.stop()
        desktop.stop()
    if failures:
        sys.exit(1)
    print("transcript accessibility: all checks passed")


main()
