#!/usr/bin/python3
"""End-to-end test of `orvanta watch --auto-describe` on a presenter revealing points.

A reveal changes less than 1 % of the picture, far below the change threshold, and is
noticed once it has come to rest. Runs the real program against its own Xvfb display,
openbox and PulseAudio server with a null sink (tests/support/e2e_desktop.py), with the
describer daemon's built-in engine and Tesseract. Each sequence shows the reveal
pictures one after another, then a slide with a new title, in `orvanta-demo-window`:
plain, and framed like a video meeting (swaying faces, a clock, a jumping speaking
border, a wandering pointer). The second and third pictures must be said as what they
add and nothing else, the new title whole; each is checked in the transcript and in the
left ear of the recording.

    watch_reveal_e2e.py --orvanta PATH --demo-window PATH [unittest arguments]
"""
import os
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
sys.path.insert(0, HERE)
import watch_e2e  # noqa: E402  the program's user, its watch and the entry reader
from e2e_desktop import Desktop, Recording, wait_until  # noqa: E402

STYLES = os.path.join(HERE, "..", "..", "data", "describer", "styles")
PICTURES = ["reveal_1.png", "reveal_2.png", "reveal_3.png", "two_line_title.png"]
TITLE = "Quarterly Results"
POINTS = ["Revenue grew 12 percent", "Costs fell by 3 percent", "Next review in March"]
# The new title is said whole, also with the meeting's pointer resting between its two
# lines under "With" (where the recogniser folds the pointer into that word's box).
NEW_TITLE = "Why Our Customers Stay With Us for More Than Ten Years"
POINTER_BETWEEN_TITLE_LINES = (1000, 121)
SINK = "orvanta_reveal_e2e"
# A reveal is seen a tick after it comes to rest; generous, the machine is loaded.
CHANGE_DEADLINE = 40


class RevealTest(unittest.TestCase):
    desktop = None

    @classmethod
    def setUpClass(cls):
        # The meeting frame around a 1440 × 810 slide needs more than a 1600 × 900 screen.
        cls.desktop = Desktop("reveal-e2e", sink=SINK, screen="1920x1080x24")
        cls.desktop.start()

    @classmethod
    def tearDownClass(cls):
        cls.desktop.stop()

    def open_window(self, title, meeting):
        window = self.desktop.spawn(
            [watch_e2e.DEMO_WINDOW, "--title", title, *(["--meeting"] if meeting else []),
             *(os.path.join(STYLES, name) for name in PICTURES)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.assertTrue(window.stdout.readline().startswith(b"window "))
        listed = lambda: title in subprocess.run([watch_e2e.ORVANTA, "windows"],
                                                 env=self.desktop.env, capture_output=True,
                                                 text=True).stdout
        self.assertTrue(wait_until(listed, 30, 0.5), "the window manager does not list " + title)
        return window

    def command(self, window, line):
        window.stdin.write(line.encode() + b"\n")
        window.stdin.flush()
        self.assertEqual(window.stdout.readline().strip(), b"ok")

    def next_picture(self, window):
        self.command(window, "next")

    def described_once(self, watch, recording, changed, what):
        """The one entry that follows a change, once it has been said in the left ear."""
        self.assertTrue(watch.wait_for_entry(changed, "Model: ", CHANGE_DEADLINE),
                        "%s was not described:\n%s\n%s" % (what, watch.output, watch.log()))
        self.assertTrue(wait_until(lambda: recording.is_quiet(2), 60, 0.5), "speech never ended")
        time.sleep(2)  # time for a second description, which must not come
        left, right = Recording.energy(recording.samples(time.monotonic() - changed))
        self.assertGreater(left, 1.0, "%s was not heard" % what)
        self.assertLess(right, left * 0.01, "speech reached the right ear")
        entries = watch.entries_after(changed)
        self.assertEqual(len(entries), 1, entries)
        return entries[0]

    def run_sequence(self, name, meeting):
        title = "Results - %s Reveal E2E" % name
        window = self.open_window(title, meeting)
        user = watch_e2e.User(self.desktop, save_transcript=False)
        started = time.monotonic()
        watch = watch_e2e.Watch(self.desktop, user, ["--title", title, "--auto-describe",
                                                     "--seconds", "600"])
        self.assertTrue(watch.wait_for_entry(started, POINTS[0], 90), watch.log())
        recording = Recording(self.desktop)
        self.assertTrue(wait_until(lambda: recording.is_quiet(2), 60, 0.5), "speech never ended")
        time.sleep(4)  # the revealed cells must have been still a while

        # Each reveal adds a point under the same title: only that point is said.
        for count in (2, 3):
            changed = time.monotonic()
            self.next_picture(window)
            entry = self.described_once(watch, recording, changed, "reveal %d" % count)
            self.assertIn('Added to "%s": %s.' % (TITLE, POINTS[count - 1]), entry, watch.log())
            for earlier in POINTS[:count - 1]:
                self.assertNotIn(earlier, entry)
            time.sleep(4)

        # A new title is described whole.
        if meeting:
            self.command(window, "pointer %d %d" % POINTER_BETWEEN_TITLE_LINES)
        changed = time.monotonic()
        self.next_picture(window)
        entry = self.described_once(watch, recording, changed, "the new title")
        self.assertIn('The slide is titled "%s". It has two points.' % NEW_TITLE, entry,
                      watch.log())
        self.assertNotIn("Added to", entry)
        recording.stop()

        window.stdin.write(b"close\n")
        window.stdin.flush()
        self.assertEqual(watch.finish(), 0, watch.log())
        self.assertTrue(wait_until(lambda: not user.leftover_processes(), 10),
                        user.leftover_processes())
        self.assertRegex(watch.output, watch_e2e.ENTRIES_ONLY)

    def test_reveals_in_a_plain_window_are_said_as_what_they_add(self):
        self.run_sequence("Plain", meeting=False)

    def test_reveals_amid_the_meetings_animation_are_said_as_what_they_add(self):
        self.run_sequence("Meeting", meeting=True)


if __name__ == "__main__":
    arguments = sys.argv[1:]
    for flag in ("--orvanta", "--demo-window"):
        index = arguments.index(flag)
        setattr(watch_e2e, flag.strip("-").replace("-", "_").upper(), arguments[index + 1])
        del arguments[index:index + 2]
    unittest.main(argv=[sys.argv[0]] + arguments, verbosity=2)
