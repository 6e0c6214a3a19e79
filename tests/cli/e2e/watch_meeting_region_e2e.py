#!/usr/bin/python3
"""End-to-end test of `orvanta watch --auto-describe` on a narrow meeting window.

The demo window in meeting mode with its slides scaled to 560 px (an 860 px window, where
grid cells straddle the slide's edges and the speaking border beside it) on a private
desktop (tests/support/e2e_desktop.py), with the describer daemon's built-in engine and
Tesseract:

- the speaking border jumping between tiles for half a minute says nothing more;
- a presenter clicking through slides every 2 to 4 s never leaves the region on an empty
  area: no entry says there is no readable text, and once the clicking stops the slide
  shown is said with its title.

    watch_meeting_region_e2e.py --orvanta PATH --demo-window PATH --slides DIR
"""
import os
import random
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
sys.path.insert(0, HERE)
import watch_e2e  # noqa: E402  the program's user, its watch and the entry reader
from e2e_desktop import Desktop, wait_until  # noqa: E402

TITLE = "Narrow Meeting - Region E2E"
SLIDE_WIDTH = 560
# Words of the meeting around the slide: the participants' names and the meeting's name.
CHROME_WORDS = ["Alice", "Moreau", "Bongani", "Dube", "Chen Wei", "Dana", "Kowalski",
                "Weekly", "Product Team"]
NO_TEXT = "no readable text"


class NarrowMeetingTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop("region-e2e", sink="orvanta_region_e2e", screen="1600x900x24")
        self.desktop.start()

    def tearDown(self):
        self.desktop.stop()

    def open_window(self):
        slides = []
        for name in sorted(os.listdir(watch_e2e.SLIDES)):
            slides.append(self.desktop.path(name))
            subprocess.check_call(["ffmpeg", "-v", "error", "-i",
                                   os.path.join(watch_e2e.SLIDES, name), "-vf",
                                   "scale=%d:-2" % SLIDE_WIDTH, slides[-1]])
        window = self.desktop.spawn([watch_e2e.DEMO_WINDOW, "--title", TITLE, "--meeting",
                                     *slides], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.assertTrue(window.stdout.readline().startswith(b"window "))
        listed = lambda: TITLE in subprocess.run([watch_e2e.ORVANTA, "windows"],
                                                 env=self.desktop.env, capture_output=True,
                                                 text=True).stdout
        self.assertTrue(wait_until(listed, 30, 0.5), "the window manager does not list it")
        return window

    def next_slide(self, window):
        window.stdin.write(b"next\n")
        window.stdin.flush()
        self.assertEqual(window.stdout.readline().strip(), b"ok")

    def test_the_slide_alone_is_said_once_and_quick_changes_keep_it(self):
        window = self.open_window()
        user = watch_e2e.User(self.desktop, save_transcript=False)
        started = time.monotonic()
        watch = watch_e2e.Watch(self.desktop, user, ["--title", TITLE, "--auto-describe",
                                                     "--seconds", "600"])
        self.assertTrue(watch.wait_for_entry(started, "Model: ", 120), watch.log())

        # The border jumps from tile to tile every 2 s: nothing more is said.
        quiet_from = time.monotonic()
        time.sleep(30)
        self.assertEqual(watch.entries_after(quiet_from), [], watch.log())

        # Quick clicking through the slides, then the last one stays.
        rng = random.Random(29)
        shown = 0
        clicking_from = time.monotonic()
        for _ in range(12):
            self.next_slide(window)
            shown += 1
            time.sleep(rng.uniform(2, 4))
        last_title = watch_e2e.SLIDE_TITLES[shown % len(watch_e2e.SLIDE_TITLES)]
        stopped = time.monotonic()
        self.assertTrue(watch.wait_for_entry(clicking_from, last_title, 40), watch.log())
        time.sleep(8)  # anything still owed has been said
        entries = watch.entries_after(clicking_from)
        for entry in entries:
            self.assertNotIn(NO_TEXT, entry, watch.log())
            for word in CHROME_WORDS:
                self.assertNotIn(word, entry)
        self.assertIn(last_title, entries[-1], "%s\n%s" % (entries, stopped))

        window.stdin.write(b"close\n")
        window.stdin.flush()
        self.assertEqual(watch.finish(), 0, watch.log())


if __name__ == "__main__":
    arguments = sys.argv[1:]
    for flag in ("--orvanta", "--demo-window", "--slides"):
        index = arguments.index(flag)
        setattr(watch_e2e, flag.strip("-").replace("-", "_").upper(), arguments[index + 1])
        del arguments[index:index + 2]
    unittest.main(argv=[sys.argv[0]] + arguments, verbosity=2)
