"""The daemon's protocol, run as the kit runs it: a child with JSON lines on its pipes."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
DAEMON_DIR = os.path.join(HERE, "..")
SLIDES = os.path.join(HERE, "..", "..", "tests", "data", "describer")
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


def run_daemon(lines, script=None, env_extra=None):
    """Sends `lines` (dicts or raw strings), closes input; returns (replies, exit code)."""
    env = dict(os.environ, ORVANTA_DESCRIBER_ENGINE="builtin")
    env.update(env_extra or {})
    data = "".join((line if isinstance(line, str) else json.dumps(line)) + "\n" for line in lines)
    done = subprocess.run([PYTHON, script or os.path.join(DAEMON_DIR, "orvanta_daemon.py")],
                          input=data.encode(), capture_output=True, timeout=120, env=env)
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
        for name in ("orvanta_daemon.py", "orvanta_builtin.py"):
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


if __name__ == "__main__":
    unittest.main()
