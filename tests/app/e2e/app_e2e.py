#!/usr/bin/python3
"""End-to-end test of the Orvanta application on a private desktop.

Run inside `dbus-run-session`: starts its own Xvfb display, openbox, the AT-SPI bus, a
PulseAudio server with a null sink, a window that looks like a slide, and the real
application (real capture, the describer daemon with its built-in engine, Tesseract,
espeak-ng). Drives it with `orvanta ctl` and its hot keys (xdotool), listens to the null
sink's monitor, reads what it asked to say from its debug log, and reads the menu, the
question dialog and the transcript window through the accessibility tree as a screen
reader does. Another program holds Super+Alt+M from the start.

    dbus-run-session -- app_e2e.py --orvanta PATH [unittest arguments]
"""
import json
import os
import signal
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
from e2e_desktop import Desktop, Recording, wait_until  # noqa: E402

ORVANTA = None
SINK = "orvanta_e2e"
SLIDE_TITLE = "Orvanta E2E Slide"
SLIDE_LINES = ["Quarterly Results", "Revenue grew in every region", "Costs fell by a tenth"]
HELD_KEY = "m"  # held by another program: Orvanta must name it


def application_desktop():
    """The private desktop with the accessibility bus, and a home and XDG folders of its
    own that the application and `orvanta ctl` share."""
    desktop = Desktop("app-e2e", sink=SINK, screen="1280x800x24", accessibility=True)
    for name in ("config", "data", "state", "runtime", "home"):
        os.makedirs(desktop.path(name), mode=0o700)
    desktop.env.update({"HOME": desktop.path("home"), "XDG_CONFIG_HOME": desktop.path("config"),
                        "XDG_DATA_HOME": desktop.path("data"),
                        "XDG_STATE_HOME": desktop.path("state"),
                        "XDG_RUNTIME_DIR": desktop.path("runtime")})
    return desktop


class ApplicationTest(unittest.TestCase):
    desktop = None
    app = None
    slide = None
    holder = None

    @classmethod
    def setUpClass(cls):
        cls.desktop = application_desktop()
        try:
            cls.desktop.start()
            cls.start_slide_window()
            cls.holder = cls.desktop.spawn(["/usr/bin/python3", os.path.join(HERE, "key_holder.py"),
                                            HELD_KEY], stdin=subprocess.PIPE,
                                           stdout=subprocess.PIPE)
            if cls.holder.stdout.readline().strip() != b"held":
                raise RuntimeError("the other program could not hold its key")
            # The debug log names every sentence Orvanta asks its speech output to say.
            cls.write_settings({"orvanta.describer.engine": "builtin",
                                "orvanta.usage.consent": "declined",
                                "orvanta.useStubs": False, "orvanta.debugLog": True})
            cls.app = cls.desktop.spawn([ORVANTA], stdout=subprocess.DEVNULL,
                                        stderr=open(cls.desktop.path("orvanta.log"), "wb"))
            if not wait_until(lambda: cls.ctl("status").returncode == 0, 60):
                raise RuntimeError("Orvanta did not come up:\n" + cls.application_log())
        except Exception:
            cls.desktop.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        for helper in (cls.slide, cls.holder):
            if helper and helper.poll() is None:
                helper.stdin.close()
        cls.desktop.stop()

    @classmethod
    def start_slide_window(cls):
        cls.slide = cls.desktop.spawn(["/usr/bin/python3", os.path.join(HERE, "slide_window.py"),
                                       SLIDE_TITLE] + SLIDE_LINES,
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        if cls.slide.stdout.readline().strip() != b"shown":
            raise RuntimeError("the slide window did not show")
        cls.slide.stdout.close()

    @classmethod
    def write_settings(cls, values):
        folder = cls.desktop.path("config", "orvanta")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "settings.json"), "w") as file:
            json.dump(values, file)

    @classmethod
    def ctl(cls, *arguments, env=None):
        return subprocess.run([ORVANTA, "ctl", *arguments], env=env or cls.desktop.env,
                              capture_output=True, text=True, timeout=90)

    @classmethod
    def application_log(cls):
        with open(cls.desktop.path("orvanta.log"), errors="replace") as log:
            return log.read()[-4000:]

    def spoken(self):
        """The texts Orvanta asked to say, in order, from its debug log."""
        log = self.desktop.path("state", "orvanta", "Orvanta.log")
        if not os.path.exists(log):
            return []
        with open(log, errors="replace") as lines:
            return [line.split(" text=", 1)[1].rstrip("\n") for line in lines
                    if "speakRequested" in line and " text=" in line]

    def key(self, *keys):
        subprocess.check_call(["xdotool", "key", "--delay", "150", *keys], env=self.desktop.env)

    def hold_key(self, key, keep=True):
        """Another program grabs Super+Alt+`key`; None when it cannot (someone holds it)."""
        holder = self.desktop.spawn(["/usr/bin/python3", os.path.join(HERE, "key_holder.py"),
                                     key], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL)
        held = holder.stdout.readline().strip() == b"held"
        if not held or not keep:
            self.release_key(holder)
        return holder if held else None

    @staticmethod
    def release_key(holder):
        holder.stdin.close()
        holder.wait(30)

    def edit_settings(self, changes, in_place=False):
        """Changes the settings file as a person would while Orvanta runs (None removes)."""
        settings = os.path.join(self.desktop.path("config", "orvanta"), "settings.json")
        with open(settings) as file:
            values = json.load(file)
        for key, value in changes.items():
            if value is None:
                values.pop(key, None)
            else:
                values[key] = value
        if in_place:
            with open(settings, "w") as file:
                json.dump(values, file)
            return
        with open(settings + ".new", "w") as file:
            json.dump(values, file)
        os.rename(settings + ".new", settings)

    def transcript(self):
        return self.ctl("transcript-text").stdout

    def watch_the_slide(self):
        if SLIDE_TITLE in self.ctl("status").stdout or "watching" in self.ctl("status").stdout:
            return
        chosen = self.ctl("choose-window", SLIDE_TITLE.lower())
        self.assertEqual(chosen.returncode, 0, chosen.stderr)
        self.assertTrue(wait_until(lambda: "watching" in self.ctl("status").stdout, 30),
                        self.application_log())

    # --- accessibility ----------------------------------------------------------------

    def accessible_application(self):
        import pyatspi
        def find():
            desktop = pyatspi.Registry.getDesktop(0)
            for index in range(desktop.childCount):
                application = desktop.getChildAtIndex(index)
                if application is not None and application.name == "Orvanta":
                    return application
            return None
        application = wait_until(find, 30, 0.5)
        self.assertIsNotNone(application, "Orvanta is not in the accessibility tree")
        return application

    @staticmethod
    def children(node):
        return [node.getChildAtIndex(i) for i in range(node.childCount)]

    def find(self, root, role, name):
        import pyatspi
        return pyatspi.findDescendant(
            root, lambda node: node is not None and node.getRoleName() == role
            and node.name == name, breadth_first=True)

    def notification(self, text):
        """A showing notification holding `text`, as an announcement leaves it."""
        import pyatspi
        return pyatspi.findDescendant(
            self.accessible_application(),
            lambda node: node is not None and node.getRole() == pyatspi.ROLE_NOTIFICATION
            and node.name == text and node.getState().contains(pyatspi.STATE_SHOWING))

    def menu_items(self, menu):
        """(name, checked) of each item of an accessible menu, separators left out."""
        import pyatspi
        items = []
        for child in self.children(menu):
            if child is None or child.getRoleName() == "separator" or not child.name:
                continue
            items.append((child.name, child.getState().contains(pyatspi.STATE_CHECKED)))
        return items

    def submenu(self, menu, name):
        """The pop-up menu behind the item `name` of `menu` (or of the menu bar below it)."""
        import pyatspi
        item = pyatspi.findDescendant(
            menu, lambda node: node is not None and node.name == name
            and node.getRoleName() in ("menu item", "popup menu"), breadth_first=True)
        self.assertIsNotNone(item, "no menu item " + name)
        for child in self.children(item):
            if child is not None and child.getRoleName() in ("popup menu", "menu"):
                return child
        self.fail("no submenu behind " + name)

    # --- tests ------------------------------------------------------------------------

    def test_1_menu_read_through_the_accessibility_tree(self):
        application = self.accessible_application()
        window = self.find(application, "frame", "Orvanta")
        self.assertIsNotNone(window, "main window not found")
        menu_bar = self.find(window, "menu bar", "")
        self.assertIsNotNone(menu_bar, "the main window has no menu bar")
        status = self.submenu(menu_bar, "Status")
        items = self.menu_items(status)
        names = [name for name, _ in items]
        self.assertEqual(names, [
            "Choose Window...", "Open Screen Recording Settings", "Reveal System Dialog",
            "Stop Watching", "Describe Now", "Ask About Current Frame…",
            "Play Sound on Describe Command", "Auto-Describe on Slide Change",
            "Describe Only What Changed", "Focus on Shared Content", "Save Transcript Automatically",
            "Pause Auto-Descriptions While Meeting Speech Is Active", "Verbosity",
            "Descriptions in Left Ear", "Use OCR Grounding", "Share Anonymous Usage Statistics",
            "Download Description Models", "Usage Summary", "Copy Diagnostics Report", "Speech",
            "Show Transcript", "Help", "Quit"])
        checked = {name for name, on in items if on}
        # The settings file holds the consent ("declined") and the debug log: the rest are
        # defaults.
        self.assertEqual(checked, {"Play Sound on Describe Command", "Describe Only What Changed",
                                   "Focus on Shared Content", "Descriptions in Left Ear",
                                   "Use OCR Grounding"})
        verbosity = self.submenu(status, "Verbosity")
        self.assertEqual(self.menu_items(verbosity),
                         [("Brief", False), ("Standard", True), ("Detailed", False)])
        speech = self.submenu(status, "Speech")
        self.assertEqual([name for name, _ in self.menu_items(speech)],
                         ["Voice", "Output Device", "Rate", "Volume"])
        rate = self.submenu(speech, "Rate")
        self.assertEqual(self.menu_items(rate), [("Slower", False), ("Normal", True),
                                                 ("Faster", False), ("Fastest", False),
                                                 ("Done", False)])
        help_menu = self.submenu(status, "Help")
        self.assertEqual(self.menu_items(help_menu), [("Enable Debug Log", True)])
        application_menu = self.submenu(menu_bar, "Orvanta")
        self.assertEqual([n for n, _ in self.menu_items(application_menu)], ["Quit Orvanta"])
        edit = self.submenu(menu_bar, "Edit")
        self.assertEqual([n for n, _ in self.menu_items(edit)], ["Copy", "Select All"])

    def test_2_toggle_through_ctl_changes_the_setting_and_the_check_mark(self):
        result = self.ctl("toggle-auto-describe")
        self.assertEqual(result.returncode, 0, result.stderr)
        settings = os.path.join(self.desktop.path("config", "orvanta"), "settings.json")
        self.assertTrue(wait_until(
            lambda: json.load(open(settings)).get("orvanta.autoDescribeOnChange") is True, 10))
        status = self.submenu(self.find(self.accessible_application(), "menu bar", ""), "Status")
        self.assertTrue(wait_until(
            lambda: dict(self.menu_items(status)).get("Auto-Describe on Slide Change"), 10))
        # The screen reader is told the new state through a notification.
        self.assertTrue(wait_until(lambda: self.notification("Auto-Describe on Slide Change on"),
                                   10), "no notification of the toggle")
        self.ctl("toggle-auto-describe")
        self.assertTrue(wait_until(
            lambda: json.load(open(settings)).get("orvanta.autoDescribeOnChange") is False, 10))
        self.assertTrue(wait_until(lambda: self.notification("Auto-Describe on Slide Change off"),
                                   10), "no notification of the toggle")

    def test_3_refusal_then_watch_describe_and_ask_spoken_in_the_left_ear(self):
        # Nothing watched yet: the refusal is spoken.
        recording = Recording(self.desktop)
        self.assertEqual(self.ctl("describe").returncode, 0)
        time.sleep(4)
        left, right = recording.stop()
        self.assertGreater(left, 1.0, "the refusal was not heard")
        self.assertLess(right, left * 0.01, "speech reached the right ear")

        missing = self.ctl("choose-window", "no such window anywhere")
        self.assertEqual(missing.returncode, 1)
        self.assertIn("No window matches", missing.stderr)

        self.watch_the_slide()
        self.assertRegex(self.ctl("status").stdout, "(watching|describing) Orvantaslide")
        # The confirmation description names the slide's title.
        self.assertTrue(wait_until(lambda: "Quarterly Results" in self.transcript(), 120),
                        self.transcript() + self.application_log())
        time.sleep(6)  # the confirmation is spoken to its end

        # Describing again the unchanged slide repeats it aloud; the answer is spoken too.
        for command in (["describe"], ["ask", "What is the title?"]):
            recording = Recording(self.desktop)
            self.assertEqual(self.ctl(*command).returncode, 0)
            time.sleep(8)
            left, right = recording.stop()
            self.assertGreater(left, 10.0, "nothing was heard after %s" % command)
            self.assertLess(right, left * 0.01, "speech reached the right ear")

    def test_4_question_dialog_read_through_the_accessibility_tree(self):
        self.watch_the_slide()
        self.assertEqual(self.ctl("ask-about-current-frame").returncode, 0)
        application = self.accessible_application()
        dialog = wait_until(lambda: self.find(application, "dialog",
                                              "Ask about the frozen frame"), 20, 0.5)
        self.assertIsNotNone(dialog, "question dialog not found")
        field = self.find(dialog, "text", "Question about the frozen frame")
        self.assertIsNotNone(field, "question field not found")
        import pyatspi
        self.assertTrue(wait_until(lambda: field.getState().contains(pyatspi.STATE_FOCUSED), 10),
                        "the question field does not have the focus")
        ask = self.find(dialog, "push button", "Ask")
        cancel = self.find(dialog, "push button", "Cancel")
        self.assertIsNotNone(ask)
        self.assertIsNotNone(cancel)
        cancel.queryAction().doAction(0)
        self.assertTrue(wait_until(lambda: self.find(application, "dialog",
                                                     "Ask about the frozen frame") is None, 10))

    # --- hot keys (pressed with xdotool while the slide window has the focus) -------------

    def test_4a_the_key_another_program_holds_is_named_once_after_the_ready_sentence(self):
        taken = "These Orvanta shortcuts are taken by another program: Super Alt M."
        spoken = self.spoken()
        self.assertEqual(spoken.count(taken), 1, spoken)
        ready = [i for i, text in enumerate(spoken) if text.startswith("Orvanta is ready.")]
        self.assertEqual(len(ready), 1, spoken)
        self.assertGreater(spoken.index(taken), ready[0])

    def test_4b_describe_key_describes_the_watched_window_also_with_num_lock(self):
        self.watch_the_slide()
        self.assertTrue(wait_until(lambda: "Quarterly Results" in self.transcript(), 120))
        # The slide has not changed, so its description is said again.
        described = lambda: sum("Quarterly Results" in text for text in self.spoken())
        for keys in (["super+alt+d"], ["Num_Lock", "super+alt+d", "Num_Lock"]):
            before = described()
            self.key(*keys)
            self.assertTrue(wait_until(lambda: described() > before, 60),
                            "%s described nothing:\n%s" % (keys, self.application_log()))

    def test_4c_rate_keys_step_through_the_table_and_say_so(self):
        settings = os.path.join(self.desktop.path("config", "orvanta"), "settings.json")
        def rate():
            with open(settings) as file:
                return json.load(file).get("orvanta.speech.rateMultiplier", 1.0)
        steps = ("Faster.", "Fastest.", "Slower.", "Slowest.")
        before = len(self.spoken())
        said = lambda: [text for text in self.spoken()[before:] if text in steps]
        self.assertEqual(rate(), 1.0)
        recording = Recording(self.desktop)
        self.key("super+alt+Up")
        self.assertTrue(wait_until(lambda: rate() == 1.25, 10))
        time.sleep(2)
        left, right = recording.stop()
        self.assertGreater(left, 1.0, "\"Faster.\" was not heard")
        self.assertLess(right, left * 0.01, "speech reached the right ear")
        self.key("super+alt+Up", "super+alt+Up")
        self.assertTrue(wait_until(lambda: len(said()) >= 3, 10))
        self.assertEqual(said(), ["Faster.", "Faster.", "Fastest."])
        self.assertEqual(rate(), 1.5)
        self.key("super+alt+Down", "super+alt+Down")
        self.assertTrue(wait_until(lambda: rate() == 1.0, 10))
        self.assertTrue(wait_until(lambda: len(said()) >= 5, 10))
        self.assertEqual(said()[3:], ["Slower.", "Slower."])

    def test_4d_silence_key_cuts_speech_off(self):
        time.sleep(2)  # the rate sentences end
        self.key("super+alt+h")  # the shortcuts sentence takes far longer than this test
        self.assertTrue(wait_until(
            lambda: any(t.startswith("Orvanta shortcuts: Super Alt D") for t in self.spoken()), 10))
        time.sleep(1.5)
        recording = Recording(self.desktop)
        time.sleep(1.5)
        speaking, _ = recording.stop()
        self.assertGreater(speaking, 1.0, "the shortcuts sentence was not heard")
        self.key("super+alt+x")
        time.sleep(1.5)
        recording = Recording(self.desktop)
        time.sleep(2)
        after, _ = recording.stop()
        self.assertLess(after, speaking * 0.01, "speech went on after Super+Alt+X")

    def test_4e_transcript_key_opens_the_focused_transcript(self):
        import pyatspi
        self.watch_the_slide()
        self.assertTrue(wait_until(lambda: "Quarterly Results" in self.transcript(), 120))
        self.key("super+alt+t")
        application = self.accessible_application()
        window = wait_until(lambda: self.find(application, "frame", "Orvanta Transcript"), 20, 0.5)
        self.assertIsNotNone(window, "transcript window not found")
        text = wait_until(lambda: pyatspi.findDescendant(
            window, lambda node: node is not None and node.name == "Description transcript"),
            10, 0.5)
        self.assertIsNotNone(text, "no text area labelled 'Description transcript'")
        self.assertTrue(wait_until(lambda: text.getState().contains(pyatspi.STATE_FOCUSED), 10),
                        "the transcript text does not have the focus")
        content = text.queryText()
        self.assertIn("Quarterly Results", content.getText(0, content.characterCount))

    def test_4f_keys_changed_in_the_settings_file_take_effect_at_once(self):
        self.watch_the_slide()
        self.assertTrue(wait_until(lambda: "Quarterly Results" in self.transcript(), 120))
        other = self.hold_key("k")
        self.assertIsNotNone(other, "the second program could not hold Super+Alt+K")
        taken = "These Orvanta shortcuts are taken by another program: "
        # Edited as an editor saves: a new file renamed over the old one.
        self.edit_settings({"orvanta.hotkey.describe": "Super+Alt+J",
                            "orvanta.hotkey.transcript": "Super+Alt+K"})
        self.assertTrue(wait_until(lambda: taken + "Super Alt K." in self.spoken(), 20),
                        "the newly taken key was not named:\n%s" % self.spoken()[-5:])
        # The old describe key is free for other programs again, the new one describes.
        released = self.hold_key("d")
        self.assertIsNotNone(released, "Super+Alt+D is still held after the change")
        described = lambda: sum("Quarterly Results" in text for text in self.spoken())
        before = described()
        self.key("super+alt+j")
        self.assertTrue(wait_until(lambda: described() > before, 60),
                        "Super+Alt+J described nothing:\n" + self.application_log())
        self.release_key(released)

        # Written in place this time; the keys go back, nothing more is said about them.
        self.edit_settings({"orvanta.hotkey.describe": None, "orvanta.hotkey.transcript": None},
                           in_place=True)
        self.assertTrue(wait_until(lambda: self.hold_key("j", keep=False), 20),
                        "Super+Alt+J is still held after the change back")
        before = described()
        self.key("super+alt+d")
        self.assertTrue(wait_until(lambda: described() > before, 60),
                        "Super+Alt+D described nothing after the change back")
        self.release_key(other)
        spoken = self.spoken()
        self.assertEqual([t for t in spoken if t.startswith(taken)],
                         [taken + "Super Alt M.", taken + "Super Alt K."], spoken)

    # --- the transcript window in the running application ----------------------------------

    def transcript_window(self):
        self.assertEqual(self.ctl("transcript").returncode, 0)
        window = wait_until(lambda: self.find(self.accessible_application(), "frame",
                                              "Orvanta Transcript"), 20, 0.5)
        self.assertIsNotNone(window, "transcript window not found")
        return window

    def debug_log_lines(self, marker):
        log = self.desktop.path("state", "orvanta", "Orvanta.log")
        with open(log, errors="replace") as lines:
            return [line for line in lines if marker in line]

    def test_4g_question_field_is_answered_without_the_dialog(self):
        self.watch_the_slide()
        self.assertTrue(wait_until(lambda: "Quarterly Results" in self.transcript(), 120))
        time.sleep(3)  # earlier speech ends
        window = self.transcript_window()
        field = self.find(window, "text", "Ask about the current screen")
        ask = self.find(window, "push button", "Ask")
        self.assertIsNotNone(field, "question field not found")
        self.assertIsNotNone(ask, "Ask button not found")
        answered = lambda: len(self.debug_log_lines("answerCompleted"))
        before_answers, before_spoken = answered(), len(self.spoken())

        # Spaces alone are not a question: nothing is asked, the field keeps them.
        field.queryEditableText().setTextContents("   ")
        ask.queryAction().doAction(0)
        time.sleep(4)
        self.assertEqual(answered(), before_answers)
        self.assertEqual(self.spoken()[before_spoken:], [])
        text = field.queryText()
        self.assertEqual(text.getText(0, text.characterCount), "   ")

        recording = Recording(self.desktop)
        field.queryEditableText().setTextContents("  What is the title? ")
        ask.queryAction().doAction(0)
        self.assertTrue(wait_until(lambda: answered() > before_answers, 90),
                        "the question was not answered:\n" + self.application_log())
        time.sleep(3)
        left, right = recording.stop()
        self.assertIsNone(self.find(self.accessible_application(), "dialog",
                                    "Ask about the frozen frame"), "the question dialog opened")
        self.assertTrue(wait_until(lambda: field.queryText().characterCount == 0, 10),
                        "the field still holds the question")
        # The answer is what Orvanta said, heard in the left ear.
        said = self.spoken()[before_spoken:]
        self.assertTrue(any("Quarterly Results" in t for t in said), said)
        self.assertGreater(left, 10.0, "the answer was not heard")
        self.assertLess(right, left * 0.01, "speech reached the right ear")

    def test_4h_a_spoken_description_is_not_announced_over_itself(self):
        self.watch_the_slide()
        self.assertTrue(wait_until(lambda: "Quarterly Results" in self.transcript(), 120))
        # The transcript is open: a description Orvanta did not speak would be announced
        # there (the window's unit tests); one it speaks is heard, never talked over.
        window = self.transcript_window()
        self.assertTrue(wait_until(lambda: not self.notification("New description available"),
                                   20), "an earlier announcement did not hide")
        entries = self.transcript().count("Quarterly Results")
        # Describing the unchanged slide again only repeats it aloud; watching it anew
        # describes it and adds an entry.
        self.assertEqual(self.ctl("stop").returncode, 0)
        self.assertTrue(wait_until(lambda: "watching" not in self.ctl("status").stdout, 20))
        self.watch_the_slide()
        self.assertTrue(wait_until(lambda: self.transcript().count("Quarterly Results") > entries,
                                   90), "no new description:\n" + self.application_log())
        self.assertFalse(wait_until(lambda: self.notification("New description available"), 5),
                         "\"New description available\" over the spoken description")
        # The transcript's text area, where the user reads it, holds the new entry.
        import pyatspi
        area = pyatspi.findDescendant(
            window, lambda node: node is not None and node.name == "Description transcript")
        content = area.queryText()
        self.assertEqual(content.getText(0, content.characterCount).count("Quarterly Results"),
                         self.transcript().count("Quarterly Results"))

    def test_5_second_launch_exits_zero_and_leaves_one_instance(self):
        second = subprocess.run([ORVANTA], env=self.desktop.env, capture_output=True,
                                timeout=60)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertIsNone(self.app.poll())
        self.assertEqual(self.ctl("status").returncode, 0)

    def test_6_ctl_without_a_running_instance(self):
        alone = subprocess.run(["dbus-run-session", "--", ORVANTA, "ctl", "status"],
                               env=self.desktop.env, capture_output=True, text=True, timeout=60)
        self.assertEqual(alone.returncode, 1)
        self.assertIn("Orvanta is not running", alone.stderr)

    def test_7_sigterm_ends_cleanly_and_records_the_session_end(self):
        self.app.send_signal(signal.SIGTERM)
        self.assertEqual(self.app.wait(60), 0)
        pending = self.desktop.path("data", "orvanta", "usage", "pending-events.jsonl")
        with open(pending) as events:
            kinds = [json.loads(line).get("kind") for line in events if line.strip()]
        self.assertIn("sessionEnd", kinds)
        self.assertEqual(self.ctl("status").returncode, 1)
        leftover = subprocess.run(["pgrep", "-f", "orvanta_daemon.py.*"], capture_output=True,
                                  text=True)
        daemons = [pid for pid in leftover.stdout.split()
                   if self.desktop.folder in open("/proc/%s/environ" % pid, errors="replace").read()]
        self.assertEqual(daemons, [])


if __name__ == "__main__":
    arguments = sys.argv[1:]
    if len(arguments) >= 2 and arguments[0] == "--orvanta":
        ORVANTA = os.path.abspath(arguments[1])
        arguments = arguments[2:]
    if not ORVANTA:
        sys.exit("usage: app_e2e.py --orvanta PATH [unittest arguments]")
    unittest.main(argv=[sys.argv[0], *arguments], verbosity=2)
