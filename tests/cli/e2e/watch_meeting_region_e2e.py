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
NO_TEXT = "no readable text"


class NarrowMeetingTest(unittest.TestCase):
    """One watch of the narrow meeting, read by the checks below."""

    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop("region-e2e", sink="orvanta_region_e2e", screen="1600x900x24")
        cls.desktop.start()
        try:
            cls.watch_the_meeting()
        except BaseException:
            cls.desktop.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.desktop.stop()

    @classmethod
    def open_window(cls):
        slides = []
        for name in sorted(os.listdir(watch_e2e.SLIDES)):
            slides.append(cls.desktop.path(name))
            subprocess.check_call(["ffmpeg", "-v", "error", "-i",
                                   os.path.join(watch_e2e.SLIDES, name), "-vf",
                                   "scale=%d:-2" % SLIDE_WIDTH, slides[-1]])
        window = cls.desktop.spawn([watch_e2e.DEMO_WINDOW, "--title", TITLE, "--meeting",
                                    *slides], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        assert window.stdout.readline().startswith(b"window ")
        listed = lambda: TITLE in subprocess.run([watch_e2e.ORVANTA, "windows"],
                                                 env=cls.desktop.env, capture_output=True,
                                                 text=True).stdout
        assert wait_until(listed, 30, 0.5), "the window manager does not list it"
        return window

    @staticmethod
    def next_slide(window):
        window.stdin.write(b"next\n")
        window.stdin.flush()
        assert window.stdout.readline().strip() == b"ok"

    @classmethod
    def watch_the_meeting(cls):
        window = cls.open_window()
        user = watch_e2e.User(cls.desktop, save_transcript=False)
        started = time.monotonic()
        watch = watch_e2e.Watch(cls.desktop, user, ["--title", TITLE, "--auto-describe",
                                                    "--seconds", "600"])
        assert watch.wait_for_entry(started, "Model: ", 120), watch.log()

        # The border jumps from tile to tile every 2 s.
        quiet_from = time.monotonic()
        time.sleep(30)
        cls.quiet_entries = watch.entries_after(quiet_from)

        # Quick clicking through the slides, then the last one stays.
        rng = random.Random(29)
        shown = 0
        clicking_from = time.monotonic()
        for _ in range(12):
            cls.next_slide(window)
            shown += 1
            time.sleep(rng.uniform(2, 4))
        cls.last_title = watch_e2e.SLIDE_TITLES[shown % len(watch_e2e.SLIDE_TITLES)]
        cls.last_title_said = watch.wait_for_entry(clicking_from, cls.last_title, 40)
        time.sleep(8)  # anything still owed has been said
        cls.entries = watch.entries_after(clicking_from)

        window.stdin.write(b"close\n")
        window.stdin.flush()
        cls.exit_status = watch.finish()
        cls.log = watch.log()

    def test_the_speaking_border_says_nothing(self):
        self.assertEqual(self.quiet_entries, [], self.log)

    def test_quick_changes_keep_the_region_on_the_slide(self):
        self.assertTrue(self.last_title_said, self.log)
        for entry in self.entries:
            self.assertNotIn(NO_TEXT, entry, self.log)
        self.assertIn(self.last_title, self.entries[-1], self.entries)
        self.assertEqual(self.exit_status, 0, self.log)

if __name__ == "__main__":
    arguments = sys.argv[1:]
    for flag in ("--orvanta", "--demo-window", "--slides"):
        index = arguments.index(flag)
        setattr(watch_e2e, flag.strip("-").replace("-", "_").upper(), arguments[index + 1])
        del arguments[index:index + 2]
    unittest.main(argv=[sys.argv[0]] + arguments, verbosity=2)
