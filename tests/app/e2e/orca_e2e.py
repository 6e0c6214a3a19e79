#!/usr/bin/python3
"""Orvanta as a blind user hears it: with the Orca screen reader itself.

Run inside `dbus-run-session`: a private desktop (Xvfb, openbox, the AT-SPI bus, a
PulseAudio null sink), a window standing for the meeting, the real application, and Orca
with speech-dispatcher and espeak-ng. Orvanta is driven by keys as a user would; what
Orca presented is read from its debug file (written line by line through
orca_line_buffered.py), and the null sink is recorded to tell the two voices apart:
Orvanta speaks hard left and Orca in the centre, so the right channel is Orca alone and
left minus right is Orvanta alone.

    dbus-run-session -- orca_e2e.py --orvanta PATH [unittest arguments]

With ORCA_E2E_DEBUG=1 in the environment it prints everything Orca said at the end.
"""
import array
import json
import math
import os
import re
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
from e2e_desktop import Desktop, Recording, wait_until  # noqa: E402

ORVANTA = None
SLIDE_TITLE = "Orvanta Orca Slide"
SLIDE_LINES = ["Quarterly Results", "Revenue grew in every region", "Costs fell by a tenth"]
WINDOW_MS = 50
LOUD_RMS = 0.004


def voices_overlap_seconds(samples):
    """Seconds in which both Orca (right) and Orvanta (left minus right) are heard."""
    frames = Recording.RATE * WINDOW_MS // 1000
    both = 0
    for start in range(0, len(samples) // 2 - frames, frames):
        chunk = samples[2 * start:2 * (start + frames)]
        left, right = chunk[0::2], chunk[1::2]
        orca = math.sqrt(sum(r * r for r in right) / frames)
        orvanta = math.sqrt(sum((l - r) ** 2 for l, r in zip(left, right)) / frames)
        if orca > LOUD_RMS and orvanta > LOUD_RMS:
            both += 1
    return both * WINDOW_MS / 1000.0


class OrcaTest(unittest.TestCase):
    desktop = None
    app = None
    orca = None
    slide = None

    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop("orca-e2e", sink="orvanta_orca", screen="1280x800x24",
                              accessibility=True)
        for name in ("config", "data", "state", "runtime", "home"):
            os.makedirs(cls.desktop.path(name), mode=0o700)
        cls.desktop.env.update({"HOME": cls.desktop.path("home"),
                                "XDG_CONFIG_HOME": cls.desktop.path("config"),
                                "XDG_DATA_HOME": cls.desktop.path("data"),
                                "XDG_STATE_HOME": cls.desktop.path("state"),
                                "XDG_RUNTIME_DIR": cls.desktop.path("runtime")})
        try:
            cls.desktop.start()
            cls.slide = cls.desktop.spawn(
                ["/usr/bin/python3", os.path.join(HERE, "slide_window.py"), SLIDE_TITLE]
                + SLIDE_LINES, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            if cls.slide.stdout.readline().strip() != b"shown":
                raise RuntimeError("the meeting window did not show")
            folder = cls.desktop.path("config", "orvanta")
            os.makedirs(folder)
            with open(os.path.join(folder, "settings.json"), "w") as file:
                json.dump({"orvanta.describer.engine": "builtin", "orvanta.usage.consent":
                           "declined", "orvanta.useStubs": False, "orvanta.debugLog": True}, file)
            cls.app = cls.desktop.spawn([ORVANTA], stdout=subprocess.DEVNULL,
                                        stderr=open(cls.desktop.path("orvanta.log"), "wb"))
            if not wait_until(lambda: cls.ctl("status").returncode == 0, 60):
                raise RuntimeError("Orvanta did not come up")
            cls.debug_file = cls.desktop.path("orca-debug.out")
            cls.orca = cls.desktop.spawn(
                ["/usr/bin/python3", os.path.join(HERE, "orca_line_buffered.py"), cls.debug_file],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if not wait_until(lambda: "Screen reader on." in cls.orca_said(), 60):
                raise RuntimeError("Orca did not start:\n" + "\n".join(cls.orca_said()))
            # The meeting has the focus, as when the user works in it.
            cls.focus_meeting()
        except Exception:
            cls.desktop.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.slide and cls.slide.poll() is None:
            cls.slide.stdin.close()
        cls.desktop.stop()

    # --- helpers ------------------------------------------------------------------------

    @classmethod
    def ctl(cls, *arguments):
        return subprocess.run([ORVANTA, "ctl", *arguments], env=cls.desktop.env,
                              capture_output=True, text=True, timeout=90)

    @classmethod
    def orca_said(cls):
        """Every string Orca presented in speech, in order."""
        if not os.path.exists(cls.debug_file):
            return []
        with open(cls.debug_file, errors="replace") as lines:
            return [match.group(1) for match in
                    (re.search(r"SPEECH OUTPUT: '(.*?)'(?:\{| voice=|$)", line)
                     for line in lines) if match]

    @classmethod
    def focus_meeting(cls):
        subprocess.run(["xdotool", "search", "--name", SLIDE_TITLE, "windowactivate", "--sync"],
                       env=cls.desktop.env, capture_output=True, timeout=20)
        wait_until(lambda: cls.active_window_name() == SLIDE_TITLE, 10)

    @classmethod
    def active_window_name(cls):
        return subprocess.run(["xdotool", "getactivewindow", "getwindowname"],
                              env=cls.desktop.env, capture_output=True, text=True).stdout.strip()

    def key(self, *keys, delay_ms=400):
        subprocess.check_call(["xdotool", "key", "--delay", str(delay_ms), *keys],
                              env=self.desktop.env)

    def said_since(self, mark):
        return self.orca_said()[mark:]

    def wait_said(self, mark, predicate, seconds=10):
        return wait_until(lambda: any(predicate(t) for t in self.said_since(mark)), seconds)

    def spoken_by_orvanta(self):
        log = self.desktop.path("state", "orvanta", "Orvanta.log")
        with open(log, errors="replace") as lines:
            return [line.split(" text=", 1)[1].rstrip("\n") for line in lines
                    if "speakRequested" in line and " text=" in line]

    def transcript(self):
        return self.ctl("transcript-text").stdout

    def watch_the_slide(self):
        chosen = self.ctl("choose-window", SLIDE_TITLE.lower())
        self.assertEqual(chosen.returncode, 0, chosen.stderr)

    # --- tests, in order ----------------------------------------------------------------

    def test_1_menu_items_tell_kind_and_state(self):
        self.focus_meeting()
        mark = len(self.orca_said())
        self.key("super+alt+m")
        self.assertTrue(self.wait_said(mark, lambda t: "Choose Window" in t),
                        "the menu at the pointer was not read: %s" % self.said_since(mark))
        # Orca is told the menu's name with its events (a pop-up is no child of the
        # application in the tree).
        with open(self.debug_file, errors="replace") as debug:
            self.assertIn("[popup menu | Orvanta menu]", debug.read(),
                          "the menu at the pointer has no name")
        # Its first item is focused and closed: Down moves to the second item.
        self.key(*["Down"] * 12)
        time.sleep(1.5)
        said = self.said_since(mark)
        def item(title):
            return next((t for t in said if t.startswith(title)), None)
        self.assertIn("grayed", item("Open Screen Recording Settings") or "", said)
        self.assertRegex(item("Play Sound on Describe Command") or "", r"check box\s+checked", said)
        self.assertRegex(item("Auto-Describe on Slide Change") or "", r"not checked", said)
        self.assertNotRegex(item("Describe Now") or "", "checked", said)
        self.assertRegex(item("Verbosity") or "", "menu", said)
        # The verbosity choices: checkable, one checked.
        mark = len(self.orca_said())
        self.key("Right")
        self.key("Down", "Down")
        time.sleep(1.5)
        said = self.said_since(mark)
        self.assertTrue(any(re.match(r"Brief\b.*not checked", t) for t in said), said)
        self.assertTrue(any(re.match(r"Standard\b.*(?<!not )checked", t) for t in said), said)
        self.key("Escape", "Escape")
        self.focus_meeting()

    def test_2_right_on_the_window_list_focuses_its_first_item(self):
        self.focus_meeting()
        mark = len(self.orca_said())
        self.key("super+alt+m")
        self.assertTrue(self.wait_said(mark, lambda t: "Choose Window" in t))
        mark = len(self.orca_said())
        self.key("Right")
        self.assertTrue(self.wait_said(mark, lambda t: "Loading windows" in t or SLIDE_TITLE in t
                                       or "Orvantaslide" in t.replace(" ", "").lower()),
                        "Right said nothing useful: %s" % self.said_since(mark))
        self.key("Escape", "Escape")
        self.focus_meeting()

    def test_3_choosing_in_a_reopened_speech_menu_does_not_crash(self):
        settings = os.path.join(self.desktop.path("config", "orvanta"), "settings.json")
        def rate():
            with open(settings) as file:
                return json.load(file).get("orvanta.speech.rateMultiplier", 1.0)
        for attempt in range(2):
            self.focus_meeting()
            mark = len(self.orca_said())
            self.key("super+alt+m")
            self.assertTrue(self.wait_said(mark, lambda t: "Choose Window" in t))
            # Speech is the 20th item; Rate its third.
            self.key(*["Down"] * 19, delay_ms=120)
            self.key("Right", "Down", "Down", "Right", "Down", "Down")
            mark = len(self.orca_said())
            self.key("Return")
            self.assertTrue(wait_until(lambda: abs(rate() - 1.25) < 0.001, 10), "Faster was not chosen")
            # The reopened menu is on the chosen item.
            self.assertTrue(self.wait_said(mark, lambda t: t.startswith("Faster")),
                            "the reopened menu is not on Faster: %s" % self.said_since(mark))
            self.key("Up", "Up", "Return")
            self.assertTrue(wait_until(lambda: abs(rate() - 0.8) < 0.001, 10), "Slower was not chosen")
            self.key("Down", "Return")
            self.assertTrue(wait_until(lambda: abs(rate() - 1.0) < 0.001, 10), "Normal was not chosen")
            time.sleep(1)
            self.assertIsNone(self.app.poll(), "Orvanta died in the reopened menu")
            self.key("Escape")
        self.assertEqual(self.ctl("status").returncode, 0)
        self.focus_meeting()

    def test_4_two_toggles_close_together_are_each_announced_once_in_order(self):
        time.sleep(2)
        mark = len(self.orca_said())
        toggles = []
        for command in ("toggle-auto-describe", "toggle-describe-changes-only"):
            toggles.append(subprocess.Popen([ORVANTA, "ctl", command], env=self.desktop.env))
            time.sleep(0.04)
        for toggle in toggles:
            toggle.wait(30)
        expected = ["notification Auto-Describe on Slide Change on.",
                    "notification Describe Only What Changed off."]
        self.assertTrue(wait_until(lambda: all(e in self.said_since(mark) for e in expected), 15),
                        self.said_since(mark))
        time.sleep(2)
        said = [t for t in self.said_since(mark) if t in expected]
        self.assertEqual(said, expected)
        # Back as they were.
        for command in ("toggle-auto-describe", "toggle-describe-changes-only"):
            self.ctl(command)
        time.sleep(4)

    def test_5_a_description_is_not_talked_over(self):
        # The transcript window is open behind the meeting, where the fault showed.
        self.assertEqual(self.ctl("transcript").returncode, 0)
        time.sleep(3)
        self.focus_meeting()
        time.sleep(2)
        entries = self.transcript().count("Quarterly Results")
        recording = Recording(self.desktop)
        self.watch_the_slide()
        self.assertTrue(wait_until(lambda: self.transcript().count("Quarterly Results") > entries,
                                   120), "no description")
        # Spoken to its end.
        wait_until(lambda: recording.is_quiet(1.5), 60, 0.5)
        samples = recording.samples()
        recording.stop()
        overlap = voices_overlap_seconds(samples)
        print("\nOrca over Orvanta's description: %.2f s" % overlap, file=sys.stderr)
        self.assertLessEqual(overlap, 0.3)

    def test_6_question_dialog_is_read_and_gives_the_focus_back(self):
        import pyatspi
        self.focus_meeting()
        mark = len(self.orca_said())
        self.key("super+alt+q")
        self.assertTrue(self.wait_said(mark, lambda t: "Question about the frozen frame" in t, 20),
                        "the question field was not read: %s" % self.said_since(mark))
        # A second press goes back to the open dialog.
        self.key("super+alt+q")
        time.sleep(2)
        app = next(a for a in (pyatspi.Registry.getDesktop(0).getChildAtIndex(i) for i in
                               range(pyatspi.Registry.getDesktop(0).childCount))
                   if a is not None and a.name == "Orvanta")
        dialogs = [d for d in (app.getChildAtIndex(i) for i in range(app.childCount))
                   if d is not None and d.getRoleName() == "dialog"
                   and d.getState().contains(pyatspi.STATE_SHOWING)]
        self.assertEqual(len(dialogs), 1)
        subprocess.check_call(["xdotool", "type", "--delay", "60", "What is the title?"],
                              env=self.desktop.env)
        self.key("Return")
        self.assertTrue(wait_until(lambda: self.active_window_name() == SLIDE_TITLE, 10),
                        "the focus is in " + self.active_window_name())
        self.assertTrue(wait_until(lambda: "Question: What is the title?" in self.transcript(),
                                   90), "the question is not in the transcript")
        said = self.said_since(mark)
        self.assertFalse(any(t.startswith("Orvanta frame") for t in said), said)
        # Escape gives it back too.
        self.key("super+alt+q")
        time.sleep(2)
        self.key("Escape")
        self.assertTrue(wait_until(lambda: self.active_window_name() == SLIDE_TITLE, 10),
                        "the focus is in " + self.active_window_name())
        time.sleep(2)
        said = self.said_since(mark)
        self.assertFalse(any(t.startswith("Orvanta frame") for t in said),
                         "Orvanta's window took the focus on the way: %s" % said)
        self.assertIsNone(self.app.poll())
        if os.environ.get("ORCA_E2E_DEBUG"):
            print("\nOrca said:\n  " + "\n  ".join(self.orca_said()), file=sys.stderr)


if __name__ == "__main__":
    arguments = sys.argv[1:]
    if len(arguments) >= 2 and arguments[0] == "--orvanta":
        ORVANTA = os.path.abspath(arguments[1])
        arguments = arguments[2:]
    if not ORVANTA:
        sys.exit("usage: orca_e2e.py --orvanta PATH [unittest arguments]")
    unittest.main(argv=[sys.argv[0], *arguments], verbosity=2)
