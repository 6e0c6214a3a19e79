"""The daemon's protocol, run as the kit runs it: a child with JSON lines on its pipes."""

import json
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
DAEMON_DIR = os.path.join(HERE, "..")
SLIDES = os.path.join(HERE, "..", "..", "tests", "data", "describer")
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


def daemon_env(env_extra=None):
    env = dict(os.environ, ORVANTA_DESCRIBER_ENGINE="builtin")
    env.update(env_extra or {})
    return env


def run_daemon(lines, script=None, env_extra=None, preexec_fn=None):
    """Sends `lines` (dicts or raw strings), closes input; returns (replies, exit code)."""
    data = "".join((line if isinstance(line, str) else json.dumps(line)) + "\n" for line in lines)
    done = subprocess.run([PYTHON, script or os.path.join(DAEMON_DIR, "orvanta_daemon.py")],
                          input=data.encode(), capture_output=True, timeout=120,
                          env=daemon_env(env_extra), preexec_fn=preexec_fn)
    replies = [json.loads(line) for line in done.stdout.decode().splitlines()]
    return replies, done.returncode


class ProtocolTests(unittest.TestCase):
    def test_one_reply_per_line_in_order_and_bad_lines_are_answered(self):
        replies, code = run_daemon([
            {"cmd": "ping"},
            "this is not json",
            "[1, 2]",
            {"cmd": "teleport"},
            {"cmd": "describe", "image_path": "/nonexistent/x.png", "verbosity": "brief",
             "use_ocr": False},
            {"cmd": "ask", "image_path": os.path.join(SLIDES, "slide_bullets.png")},
            {"cmd": "preload"},
        ])
        self.assertEqual(code, 0)
        self.assertEqual(len(replies), 7)
        self.assertEqual(replies[0], {"ok": True, "pong": True})
        for reply in replies[1:6]:
            self.assertIs(reply["ok"], False)
            self.assertTrue(reply["error"])
        self.assertIn("malformed", replies[1]["error"])
        self.assertEqual(replies[3]["error"], "unknown command: teleport")
        self.assertEqual(replies[4]["error"], "image file not found: /nonexistent/x.png")
        self.assertEqual(replies[6], {"ok": True, "preloading": True})

    def test_quit_ends_the_daemon_without_a_reply(self):
        replies, code = run_daemon([{"cmd": "quit"}, {"cmd": "ping"}])
        self.assertEqual((replies, code), ([], 0))

    def test_describe_from_recognised_lines(self):
        replies, _ = run_daemon([{
            "cmd": "describe", "image_path": os.path.join(SLIDES, "slide_bullets.png"),
            "verbosity": "standard", "use_ocr": True,
            "ocr_lines": ["Plan", "\u2022 Hire two people", "\u2022 Ship in May"]}])
        reply = replies[0]
        self.assertTrue(reply["ok"])
        self.assertEqual(reply["text"], 'The slide is titled "Plan". It has two points. '
                                        "First: Hire two people. Second: Ship in May.")
        self.assertEqual(reply["model_used"], "ocr")
        self.assertIs(reply["ocr_grounded"], True)
        self.assertIs(reply["grounding_dropped"], False)
        self.assertEqual((reply["rung_index"], reply["rungs_tried"]), (0, 1))
        self.assertIsInstance(reply["elapsed_ms"], int)

    def test_changes_only_says_what_a_reveal_added_and_old_requests_stay_whole(self):
        def describe(points, **extra):
            lines = ["Plan"] + ["\u2022 " + p for p in points]
            boxes = [[90, 50, 300, 70]] + [[100, 200 + 90 * i, 500, 45]
                                            for i in range(len(points))]
            return dict({"cmd": "describe", "verbosity": "standard", "use_ocr": True,
                         "image_path": os.path.join(SLIDES, "slide_bullets.png"),
                         "ocr_lines": lines, "ocr_line_boxes": boxes}, **extra)
        replies, _ = run_daemon([
            describe(["Hire two people"], changes_only=True),
            describe(["Hire two people", "Ship in May"], changes_only=True),
            describe(["Hire two people", "Ship in May", "Review in June"]),
        ])
        self.assertEqual([r["text"] for r in replies], [
            'The slide is titled "Plan". It has one point. First: Hire two people.',
            'Added to "Plan": Ship in May. No other change.',
            'The slide is titled "Plan". It has three points. First: Hire two people. '
            "Second: Ship in May. Third: Review in June."])
        self.assertEqual([r.get("changes_only") for r in replies], [None, True, None])

    def test_without_recognised_lines_the_daemon_reads_the_picture_itself(self):
        if shutil.which("tesseract") is None:
            self.skipTest("the tesseract command is not installed")
        replies, _ = run_daemon([
            {"cmd": "describe", "image_path": os.path.join(SLIDES, "slide_dark.png"),
             "verbosity": "detailed", "use_ocr": False},
            {"cmd": "ask", "image_path": os.path.join(SLIDES, "slide_bullets.png"),
             "question": "Where did we open an office?"},
        ])
        describe, ask = replies
        self.assertIs(describe["ocr_grounded"], False)
        self.assertTrue(describe["text"].startswith('The slide is titled "Project Timeline". '
                                                    "It has three points. First: Design"),
                        describe["text"])
        self.assertIn("dark slide", describe["text"])
        self.assertEqual(ask["text"], "The slide says: We opened an office in Lyon.")
        self.assertEqual(ask["model_used"], "ocr")

    def test_stdout_carries_protocol_lines_only(self):
        replies, _ = run_daemon([{"cmd": "models_status"}, {"cmd": "ping"}])
        self.assertEqual(replies[-1], {"ok": True, "pong": True})
        self.assertTrue(replies[0]["complete"])


class EngineContractTests(unittest.TestCase):
    """The daemon with a stand-in orvanta_models module beside it."""

    MODELS = textwrap.dedent('''
        import os

        class EngineUnavailable(Exception):
            pass

        class Engine:
            def __init__(self, mode):
                self.mode = mode
            def preload(self):
                return {"loading_model": "fake"}
            def describe(self, request):
                if self.mode == "unavailable":
                    raise EngineUnavailable("no server")
                if self.mode == "broken":
                    raise RuntimeError("model exploded")
                return {"ok": True, "text": "x" * 50, "model_used": "fake",
                        "ocr_grounded": False, "grounding_dropped": True}
            def ask(self, request):
                return {"ok": True, "text": "fake answer", "model_used": "fake"}
            def close(self):
                with open(os.environ["CLOSED_MARKER"], "w") as marker:
                    marker.write("closed")

        def select_engine(environ):
            return Engine(environ["FAKE_MODE"])

        def handle_models_status(request, emit):
            emit({"progress": True, "current_model": "qwen", "percent": 50, "bytes": 1})
            return {"ok": True, "models": {}, "complete": False}

        def handle_download_models(request, emit):
            return {"ok": False, "error": "disk full", "models": {}, "complete": False}
    ''')

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        for name in os.listdir(DAEMON_DIR):
            if name.startswith("orvanta_") and name != "orvanta_models.py":
                shutil.copy(os.path.join(DAEMON_DIR, name), self.folder)
        self.script = os.path.join(self.folder, "orvanta_daemon.py")
        self.marker = os.path.join(self.folder, "closed")
        self.image = os.path.join(SLIDES, "slide_bullets.png")

    def run_with(self, mode, lines):
        with open(os.path.join(self.folder, "orvanta_models.py"), "w") as module:
            module.write(self.MODELS)
        return run_daemon(lines, self.script, {"FAKE_MODE": mode, "CLOSED_MARKER": self.marker})

    def describe_request(self):
        return {"cmd": "describe", "image_path": self.image, "verbosity": "brief",
                "use_ocr": True, "ocr_lines": ["Plan", "\u2022 Hire"]}

    def test_engine_answers_and_is_closed_at_the_end(self):
        replies, _ = self.run_with("ok", [{"cmd": "preload"}, self.describe_request(),
                                          {"cmd": "ask", "image_path": self.image,
                                           "question": "Why?"}])
        self.assertEqual(replies[0], {"ok": True, "preloading": True, "loading_model": "fake"})
        self.assertEqual(replies[1]["model_used"], "fake")
        self.assertIn("elapsed_ms", replies[1])
        self.assertEqual(replies[2]["text"], "fake answer")
        self.assertTrue(os.path.exists(self.marker))

    def test_an_unavailable_engine_falls_back_to_the_builtin_one(self):
        replies, _ = self.run_with("unavailable", [self.describe_request()])
        self.assertEqual(replies[0]["model_used"], "ocr")
        self.assertTrue(replies[0]["text"].startswith('A slide titled "Plan"'))

    def test_any_other_engine_failure_is_a_reply_with_its_text(self):
        replies, _ = self.run_with("broken", [self.describe_request(), {"cmd": "ping"}])
        self.assertEqual(replies[0], {"ok": False, "error": "model exploded"})
        self.assertEqual(replies[1], {"ok": True, "pong": True})

    def test_model_commands_pass_through_with_progress_lines(self):
        replies, _ = self.run_with("ok", [{"cmd": "models_status", "target_dir": "/x"}])
        self.assertEqual(replies, [
            {"progress": True, "current_model": "qwen", "percent": 50, "bytes": 1},
            {"ok": True, "models": {}, "complete": False}])

    def test_without_the_models_module_the_builtin_engine_is_complete(self):
        replies, _ = run_daemon([{"cmd": "models_status"}, {"cmd": "download_models"}],
                                self.script)
        for reply in replies:
            self.assertEqual(reply, {"ok": True, "complete": True,
                                     "models": {"builtin": {"repo_id": "builtin",
                                                            "complete": True}}})



class HostileInputTests(unittest.TestCase):
    @unittest.skipIf(subprocess.run([PYTHON, "-c", "import PIL"]).returncode != 0,
                     "Pillow is not installed")
    def test_a_long_thin_picture_is_described_within_bounded_memory(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        image = os.path.join(folder, "thin.png")
        subprocess.run([PYTHON, "-c", "from PIL import Image; import sys; "
                        "Image.new('RGB', (1, 20000), 'white').save(sys.argv[1])", image],
                       check=True)

        def limit_memory():
            limit = 1 << 30
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        replies, code = run_daemon([{"cmd": "describe", "image_path": image,
                                     "verbosity": "detailed", "use_ocr": True,
                                     "ocr_lines": ["Timeline"]}], preexec_fn=limit_memory)
        self.assertEqual(code, 0)
        self.assertIs(replies[0]["ok"], True, replies[0])
        self.assertIn("Timeline", replies[0]["text"])


def process_ended(pid):
    """True once `pid` has exited (a zombie nobody reaps counts as ended)."""
    try:
        with open("/proc/{}/stat".format(pid)) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except FileNotFoundError:
        return True


class ParentGoneTests(unittest.TestCase):
    """A killed program must not leave its daemon busy with a request nobody awaits."""

    def setUp(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        # A `tesseract` that records its process ID and then hangs keeps a request running.
        self.started = os.path.join(folder, "tesseract.pid")
        fake = os.path.join(folder, "tesseract")
        with open(fake, "w") as script:
            script.write("#!/bin/sh\necho $$ > '{}'\nexec sleep 120\n".format(self.started))
        os.chmod(fake, 0o755)
        self.env = daemon_env({"PATH": folder + os.pathsep + os.environ["PATH"]})
        self.request = json.dumps({"cmd": "describe", "verbosity": "brief", "use_ocr": False,
                                   "image_path": os.path.join(SLIDES, "slide_bullets.png")})

    def wait_until(self, condition, seconds):
        deadline = time.monotonic() + seconds
        while not condition():
            if time.monotonic() > deadline:
                return False
            time.sleep(0.05)
        return True

    def start(self, command):
        process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   env=self.env)
        self.addCleanup(process.stdout.close)
        self.addCleanup(process.stdin.close)
        self.addCleanup(process.wait)
        self.addCleanup(process.kill)
        process.stdin.write((self.request + "\n").encode())
        process.stdin.flush()
        self.assertTrue(self.wait_until(lambda: os.path.getsize(self.started) > 0
                                        if os.path.exists(self.started) else False, 60))
        with open(self.started) as marker:
            self.tesseract = int(marker.read())
        return process

    def assert_daemon_and_its_work_end(self, daemon_pid):
        # Roomy against a loaded machine, far below the hung request's two minutes.
        self.assertTrue(self.wait_until(lambda: process_ended(daemon_pid), 30))
        self.assertTrue(self.wait_until(lambda: process_ended(self.tesseract), 30))

    def test_ends_mid_request_when_nobody_reads_its_replies(self):
        daemon = self.start([PYTHON, os.path.join(DAEMON_DIR, "orvanta_daemon.py")])
        daemon.stdout.close()  # as a killed program's end of the pipe; input stays open
        self.assert_daemon_and_its_work_end(daemon.pid)

    def test_ends_mid_request_when_its_parent_process_is_gone(self):
        # A middle process starts the daemon on the test's own pipes, which stay open.
        parent = self.start([PYTHON, "-c", "import subprocess, sys; "
                             "subprocess.Popen(sys.argv[1:]).wait()",
                             PYTHON, os.path.join(DAEMON_DIR, "orvanta_daemon.py")])
        with open("/proc/{0}/task/{0}/children".format(parent.pid)) as children:
            daemon_pid = int(children.read().split()[0])
        os.kill(parent.pid, signal.SIGKILL)
        self.assert_daemon_and_its_work_end(daemon_pid)


if __name__ == "__main__":
    unittest.main()
