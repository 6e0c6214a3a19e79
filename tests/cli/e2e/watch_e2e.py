#!/usr/bin/python3
"""End-to-end test of `orvanta watch` and `orvanta demo` against the real components.

Starts its own Xvfb display (the number picked by Xvfb), openbox and a PulseAudio server
with a null sink, all in a private folder, and runs the real program: X11 capture, the
describer daemon with its built-in engine and Tesseract, speech on the null sink. The
watched window is `orvanta-demo-window --meeting`: the demo slides framed by animated
participant tiles, a ticking clock, a jumping "speaking" border and a moving pointer.

    watch_e2e.py --orvanta PATH --demo-window PATH --slides DIR [unittest arguments]
"""
import glob
import os
import signal
import subprocess
import sys
import threading
import time
import unittest
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from e2e_desktop import Desktop, Recording, wait_until  # noqa: E402

ORVANTA = DEMO_WINDOW = SLIDES = None
SINK = "orvanta_watch_e2e"
WINDOW_TITLE = "Quarterly Sync - Watch E2E"
SLIDE_TITLES = ["Welcome to Orvanta", "Visitors per Season", "Next Steps"]
CLOSURE = "The shared window has closed. Open the Orvanta menu to choose another window."
ENTRIES_ONLY = r"\A(?:\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\]\n(?:(?!\n\n)[^\0])+\n\n)+\Z"
# Slide changes must be described within this time; generous, the machine is loaded.
CHANGE_DEADLINE = 40


def meeting_desktop():
    return Desktop("watch-e2e", sink=SINK)


def open_meeting_window(desktop, title):
    """`orvanta-demo-window --meeting` showing the slides, once the window manager lists it
    (on a loaded machine openbox can take a while to manage a new window)."""
    slides = [os.path.join(SLIDES, name) for name in sorted(os.listdir(SLIDES))]
    window = desktop.spawn([DEMO_WINDOW, "--title", title, "--meeting", *slides],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    if not window.stdout.readline().startswith(b"window "):
        raise RuntimeError("the meeting window did not open")
    listed = lambda: title in subprocess.run([ORVANTA, "windows"], env=desktop.env,
                                             capture_output=True, text=True).stdout
    if not wait_until(listed, 30, 0.5):
        raise RuntimeError("the window manager does not list the meeting window")
    return window


class User:
    """A fresh home, settings, documents and temporary folder for one run of the program.
    Every process the program starts inherits ORVANTA_E2E_MARK, so leftovers are found."""

    def __init__(self, desktop, save_transcript, display=True):
        self.home = desktop.path("user-" + uuid.uuid4().hex[:8])
        self.mark = uuid.uuid4().hex
        for name in ("config/orvanta", "data", "state", "runtime", "tmp", "Documents"):
            os.makedirs(os.path.join(self.home, name), mode=0o700)
        with open(os.path.join(self.home, "config/orvanta/settings.json"), "w") as file:
            file.write('{"orvanta.describer.engine": "builtin", "orvanta.useStubs": false, '
                       '"orvanta.usage.consent": "declined", "orvanta.debugLog": true, '
                       '"orvanta.automaticallySaveTranscript": %s}'
                       % ("true" if save_transcript else "false"))
        self.env = dict(desktop.env)
        self.env.update({"HOME": self.home, "XDG_CONFIG_HOME": self.path("config"),
                         "XDG_DATA_HOME": self.path("data"), "XDG_STATE_HOME": self.path("state"),
                         "XDG_RUNTIME_DIR": self.path("runtime"), "TMPDIR": self.path("tmp"),
                         "ORVANTA_E2E_MARK": self.mark})
        if not display:
            self.env.pop("DISPLAY", None)

    def path(self, *parts):
        return os.path.join(self.home, *parts)

    def transcript_files(self):
        return sorted(glob.glob(self.path("Documents", "Orvanta Transcripts", "*.txt")))

    def leftover_processes(self):
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/environ" % pid, "rb") as environ:
                    if ("ORVANTA_E2E_MARK=" + self.mark).encode() in environ.read().split(b"\0"):
                        with open("/proc/%s/cmdline" % pid, "rb") as cmdline:
                            found.append(cmdline.read().replace(b"\0", b" ").decode())
            except OSError:
                pass
        return found

    def leftover_pictures(self):
        return glob.glob(self.path("tmp", "orvanta-describe-*"))


class Watch:
    """`orvanta watch` with its standard output read entry by entry as it arrives."""

    def __init__(self, desktop, user, arguments):
        self.log_path = user.path("stderr.log")
        self.debug_log_path = user.path("state", "orvanta", "Orvanta.log")
        with open(self.log_path, "wb") as log:
            self.process = desktop.spawn([ORVANTA, "watch", *arguments], env=user.env,
                                         stdout=subprocess.PIPE, stderr=log)
        self.output = ""
        self.entries = []  # (arrival time, text)
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        pending = ""
        for line in iter(self.process.stdout.readline, b""):
            text = line.decode(errors="replace")
            with self.lock:
                self.output += text
                pending += text
                if pending.endswith("\n\n"):
                    self.entries.append((time.monotonic(), pending))
                    pending = ""

    def entries_after(self, moment):
        with self.lock:
            return [text for arrival, text in self.entries if arrival > moment]

    def wait_for_entry(self, after, text, timeout):
        def found():
            for arrival, entry in list(self.entries):
                if arrival > after and text in entry:
                    return arrival
        return wait_until(found, timeout)

    def finish(self, timeout=60):
        code = self.process.wait(timeout)
        self.reader.join(10)
        self.process.stdout.close()
        return code

    def log(self):
        """Standard error and the end of the debug log, for failure messages."""
        text = ""
        for path in (self.debug_log_path, self.log_path):
            if os.path.exists(path):
                with open(path, errors="replace") as log:
                    text += log.read()[-4000:]
        return text


class WatchTest(unittest.TestCase):
    desktop = None

    @classmethod
    def setUpClass(cls):
        cls.desktop = meeting_desktop()
        cls.desktop.start()

    @classmethod
    def tearDownClass(cls):
        cls.desktop.stop()

    def show_meeting_window(self, title=WINDOW_TITLE):
        return open_meeting_window(self.desktop, title)

    def command(self, window, text):
        window.stdin.write(text.encode() + b"\n")
        window.stdin.flush()
        self.assertEqual(window.stdout.readline().strip(), b"ok")

    def assert_ended_cleanly(self, user, watch, code):
        self.assertEqual(code, 0, watch.log())
        self.assertTrue(wait_until(lambda: not user.leftover_processes(), 10),
                        user.leftover_processes())
        self.assertEqual(user.leftover_pictures(), [])
        # Standard output holds transcript entries and nothing else.
        self.assertRegex(watch.output, ENTRIES_ONLY)

    def test_meeting_window_is_described_once_per_slide_and_closure_ends_the_watch(self):
        window = self.show_meeting_window()
        user = User(self.desktop, save_transcript=True)
        started = time.monotonic()
        watch = Watch(self.desktop, user, ["--title", "watch e2e", "--auto-describe",
                                           "--seconds", "600"])
        # The confirmation at start names the window and the slide's title.
        self.assertTrue(watch.wait_for_entry(started, SLIDE_TITLES[0], 90), watch.log())
        confirmation = [entry for entry in watch.entries_after(started)
                        if SLIDE_TITLES[0] in entry]
        self.assertEqual(len(confirmation), 1, watch.output)
        self.assertIn("Model: ", confirmation[0])

        # Once the confirmation has been said, the tiles, the clock, the border and the
        # pointer keep moving: nothing is described and nothing is heard, not even the
        # change sound.
        recording = Recording(self.desktop)
        self.assertTrue(wait_until(lambda: recording.is_quiet(2), 60, 0.5), "speech never ended")
        quiet_from = time.monotonic()
        time.sleep(10)
        self.assertEqual(watch.entries_after(quiet_from), [], watch.log())
        self.assertLess(max(Recording.energy(recording.samples(9))), 0.01, watch.log())

        # Each change is described once, by its title, and said in the left ear.
        for title in SLIDE_TITLES[1:]:
            changed = time.monotonic()
            self.command(window, "next")
            arrival = watch.wait_for_entry(changed, "Model: ", CHANGE_DEADLINE)
            self.assertTrue(arrival, "'%s' was not described:\n%s\n%s"
                            % (title, watch.output, watch.log()))
            self.assertTrue(wait_until(lambda: recording.is_quiet(2), 60, 0.5),
                            "speech never ended")
            time.sleep(2)  # time for a second description, which must not come
            left, right = Recording.energy(recording.samples(time.monotonic() - changed))
            self.assertGreater(left, 1.0, "the description of '%s' was not heard" % title)
            self.assertLess(right, left * 0.01, "speech reached the right ear")
            self.assertEqual(len(watch.entries_after(changed)), 1, watch.entries_after(changed))
            description = watch.entries_after(changed)[0]
            self.assertIn("Model: ", description)
            self.assertIn('titled "%s' % title, description, watch.log())
            for name in ("Alice Moreau", "Bongani Dube", "Chen Wei", "Dana Kowalski"):
                self.assertNotIn(name, description)
        recording.stop()

        closed = time.monotonic()
        self.command(window, "close")
        self.assertEqual(watch.finish(), 0, watch.log())
        self.assertEqual(len(watch.entries_after(closed)), 1, watch.output)
        self.assertIn(CLOSURE, watch.entries_after(closed)[0])
        self.assert_ended_cleanly(user, watch, 0)

        # With saving on, the day's file (two files across midnight) holds the same entries.
        files = user.transcript_files()
        self.assertIn(len(files), (1, 2))
        saved = "".join(open(path).read() for path in files)
        self.assertEqual(saved, watch.output)

    def test_sigterm_ends_cleanly_and_nothing_is_saved_when_off(self):
        window = self.show_meeting_window("Standup - Terminate E2E")
        user = User(self.desktop, save_transcript=False)
        started = time.monotonic()
        watch = Watch(self.desktop, user, ["--title", "TERMINATE e2e", "--seconds", "600"])
        self.assertTrue(watch.wait_for_entry(started, SLIDE_TITLES[0], 90), watch.log())
        watch.process.send_signal(signal.SIGTERM)
        code = watch.finish()
        self.assert_ended_cleanly(user, watch, code)
        self.assertEqual(os.listdir(user.path("Documents")), [])
        window.stdin.close()
        window.terminate()

    def test_title_without_a_match(self):
        user = User(self.desktop, save_transcript=True)
        result = subprocess.run([ORVANTA, "watch", "--title", "No Such Window Anywhere"],
                                env=user.env, capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 1)
        self.assertIn("orvanta: no window matches 'No Such Window Anywhere'", result.stderr)
        self.assertEqual(result.stdout, "")
        self.assertEqual(user.leftover_processes(), [])

    def test_demo_runs_without_a_display(self):
        user = User(self.desktop, save_transcript=False, display=False)
        result = subprocess.run([ORVANTA, "demo", "--seconds", "25"], env=user.env,
                                capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr[-4000:])
        self.assertIn(SLIDE_TITLES[0], result.stdout, result.stderr[-4000:])
        self.assertRegex(result.stdout, ENTRIES_ONLY, result.stderr[-3000:])
        # Its own X server, window manager, window and the daemon are all gone.
        self.assertTrue(wait_until(lambda: not user.leftover_processes(), 10),
                        user.leftover_processes())
        self.assertEqual(user.leftover_pictures(), [])


if __name__ == "__main__":
    arguments = sys.argv[1:]
    for flag in ("--orvanta", "--demo-window", "--slides"):
        index = arguments.index(flag)
        globals()[flag.strip("-").replace("-", "_").upper()] = arguments[index + 1]
        del arguments[index:index + 2]
    unittest.main(argv=[sys.argv[0]] + arguments, verbosity=2)
