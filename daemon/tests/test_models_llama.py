"""The llama engine against a stand-in llama-server, and the engine choice."""

import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))

import orvanta_download  # noqa: E402
import orvanta_models  # noqa: E402
from PIL import Image  # noqa: E402

FAKE_SERVER = os.path.join(HERE, "fake_llama_server.py")
DAEMON = os.path.join(HERE, "..", "orvanta_daemon.py")
COMMIT = "ab" * 20


def install_models(hf_home, families=orvanta_download.FAMILIES):
    """The cache as a finished download leaves it."""
    for family in families:
        folder = orvanta_download.repo_folder(hf_home, family.repo_id)
        os.makedirs(os.path.join(folder, "blobs"), exist_ok=True)
        os.makedirs(os.path.join(folder, "snapshots", COMMIT), exist_ok=True)
        os.makedirs(os.path.join(folder, "refs"), exist_ok=True)
        for name in family.files:
            content = name.encode()
            sha = hashlib.sha256(content).hexdigest()
            with open(os.path.join(folder, "blobs", sha), "wb") as blob:
                blob.write(content)
            os.symlink("../../blobs/" + sha, os.path.join(folder, "snapshots", COMMIT, name))
        with open(os.path.join(folder, "refs", "main"), "w") as ref:
            ref.write(COMMIT)


class EngineTestCase(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="orvanta-llama-")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.server_log = os.path.join(self.home, "requests.jsonl")
        patcher = mock.patch.dict(os.environ, {"FAKE_LLAMA_LOG": self.server_log,
                                               "FAKE_LLAMA_LOAD_SECONDS": "0.4"})
        patcher.start()
        self.addCleanup(patcher.stop)
        self.image = os.path.join(self.home, "slide.png")
        Image.new("RGB", (2000, 1000), "white").save(self.image)

    def engine(self, mode="auto", server=FAKE_SERVER):
        engine = orvanta_models.select_engine({"ORVANTA_DESCRIBER_ENGINE": mode,
                                               "ORVANTA_LLAMA_SERVER": server,
                                               "HF_HOME": self.home, "PATH": "/nonexistent"})
        if engine is not None:
            self.addCleanup(engine.close)
        return engine

    def requests(self):
        with open(self.server_log) as log:
            return [json.loads(line) for line in log]

    def describe_request(self, **fields):
        request = {"cmd": "describe", "image_path": self.image, "verbosity": "detailed",
                   "use_ocr": True, "ocr_lines": ["Quarterly results", "Revenue up 12%"]}
        request.update(fields)
        return request


class LlamaDescribeTests(EngineTestCase):
    def test_describe_is_answered_by_the_fast_family_with_its_timing(self):
        install_models(self.home)
        engine = self.engine()
        self.assertEqual(engine.preload(), {"preloading": True})

        cold = engine.describe(self.describe_request())
        warm = engine.describe(self.describe_request())

        self.assertTrue(cold["ok"])
        self.assertEqual(cold["model_used"], "fastvlm")
        self.assertIn("SmolVLM2-500M-Video-Instruct-Q8_0.gguf", cold["text"])
        self.assertEqual((cold["model_warm"], warm["model_warm"]), (False, True))
        self.assertGreater(cold["model_load_ms"], 0)
        self.assertEqual(warm["model_load_ms"], 0)
        self.assertEqual(cold["generation_ms"], 200)
        self.assertEqual((cold["rung_index"], cold["rungs_tried"]), (0, 1))
        self.assertEqual((cold["ocr_grounded"], cold["grounding_dropped"]), (True, False))
        self.assertGreaterEqual(cold["elapsed_ms"], cold["model_load_ms"])
        sent = self.requests()[0]
        self.assertEqual((sent["width"], sent["height"]), (1536, 768))
        self.assertIn("Revenue up 12%", sent["prompt"])
        self.assertIn("thoroughly", sent["prompt"])
        self.assertEqual(sent["max_tokens"], 700)

    def test_a_failed_attempt_is_retried_smaller_without_the_grounding(self):
        install_models(self.home)
        with mock.patch.dict(os.environ, {"FAKE_LLAMA_FAIL_FIRST": "1"}):
            reply = self.engine().describe(self.describe_request(verbosity="brief"))
        self.assertEqual((reply["rung_index"], reply["rungs_tried"]), (1, 2))
        self.assertEqual((reply["ocr_grounded"], reply["grounding_dropped"]), (False, True))
        first, second = self.requests()
        self.assertEqual((first["width"], second["width"]), (1536, 1024))
        self.assertNotIn("Quarterly results", second["prompt"])

    def test_without_recognised_lines_nothing_is_grounded_or_dropped(self):
        install_models(self.home)
        reply = self.engine().describe(self.describe_request(use_ocr=False))
        self.assertEqual((reply["ocr_grounded"], reply["grounding_dropped"]), (False, False))
        self.assertNotIn("Quarterly", self.requests()[0]["prompt"])

    def test_a_description_too_short_for_the_kit_hands_over_under_auto(self):
        install_models(self.home)
        with mock.patch.dict(os.environ, {"FAKE_LLAMA_TEXT": "A slide."}):
            with self.assertRaises(orvanta_models.EngineUnavailable):
                self.engine(mode="auto").describe(self.describe_request())

    def test_ask_is_answered_by_the_qwen_family(self):
        install_models(self.home)
        reply = self.engine().ask({"cmd": "ask", "image_path": self.image,
                                   "question": "What is the revenue?"})
        self.assertTrue(reply["ok"])
        self.assertEqual(reply["model_used"], "qwen")
        self.assertIn("Qwen2.5-VL-3B-Instruct-Q4_K_M.gguf", reply["text"])
        self.assertIn("What is the revenue?", self.requests()[0]["prompt"])

    def test_close_stops_every_server(self):
        install_models(self.home)
        engine = self.engine()
        engine.describe(self.describe_request())
        engine.ask({"image_path": self.image, "question": "Why?"})
        processes = [server.process for server in engine.servers.values()]
        engine.close()
        self.assertEqual(len(processes), 2)
        self.assertTrue(all(process.poll() is not None for process in processes))


class EngineChoiceTests(EngineTestCase):
    def test_the_builtin_engine_answers_when_asked_for_or_when_llama_server_is_missing(self):
        install_models(self.home)
        self.assertIsNone(self.engine(mode="builtin"))
        self.assertIsNone(self.engine(mode="auto", server="/nonexistent/llama-server"))
        self.assertIsNone(self.engine(mode="auto", server=""))

    def test_auto_with_models_still_missing_hands_over_to_the_builtin_engine(self):
        engine = self.engine(mode="auto")
        self.assertEqual(engine.preload(), {"preloading": True})
        with self.assertRaises(orvanta_models.EngineUnavailable):
            engine.describe(self.describe_request())
        # A download that finishes while the daemon runs is picked up.
        install_models(self.home)
        self.assertEqual(engine.describe(self.describe_request())["model_used"], "fastvlm")

    def test_an_explicit_llama_choice_with_pieces_missing_fails_with_a_clear_error(self):
        install_models(self.home)
        engine = self.engine(mode="llama", server="/nonexistent/llama-server")
        for call in (engine.preload, lambda: engine.describe(self.describe_request())):
            with self.assertRaises(RuntimeError) as raised:
                call()
            self.assertNotIsInstance(raised.exception, orvanta_models.EngineUnavailable)
            self.assertIn("llama-server was not found at /nonexistent/llama-server",
                          str(raised.exception))

    def test_a_server_that_cannot_load_its_model(self):
        install_models(self.home)
        with mock.patch.dict(os.environ, {"FAKE_LLAMA_EXIT_AT_START": "1"}):
            with self.assertRaises(orvanta_models.EngineUnavailable) as automatic:
                self.engine(mode="auto").describe(self.describe_request())
            with self.assertRaises(RuntimeError) as explicit:
                self.engine(mode="llama").describe(self.describe_request())
        self.assertIn("failed to load model", str(automatic.exception))
        self.assertIn("exited with status 1", str(explicit.exception))


class DaemonEndToEndTests(EngineTestCase):
    """The daemon program itself, talking JSON lines."""

    def run_daemon(self, environ, requests):
        environment = dict(os.environ, HF_HOME=self.home, PATH="/usr/bin:/bin", **environ)
        lines = "".join(json.dumps(r) + "\n" for r in requests)
        result = subprocess.run([sys.executable, DAEMON], input=lines, capture_output=True,
                                text=True, env=environment, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        return [json.loads(line) for line in result.stdout.splitlines()]

    def test_describe_is_answered_by_the_llama_engine_with_its_timing(self):
        install_models(self.home)
        preload, reply = self.run_daemon(
            {"ORVANTA_DESCRIBER_ENGINE": "llama", "ORVANTA_LLAMA_SERVER": FAKE_SERVER},
            [{"cmd": "preload"}, self.describe_request(), {"cmd": "quit"}])
        self.assertEqual((preload["ok"], preload["preloading"]), (True, True))
        self.assertTrue(reply["ok"], reply)
        self.assertEqual(reply["model_used"], "fastvlm")
        self.assertGreaterEqual(len(reply["text"]), 40)
        for member in ("model_warm", "model_load_ms", "generation_ms", "rung_index",
                       "rungs_tried", "elapsed_ms", "ocr_grounded", "grounding_dropped"):
            self.assertIn(member, reply)
        self.assertEqual(reply["generation_ms"], 200)

    def test_auto_without_llama_server_answers_with_the_builtin_engine(self):
        install_models(self.home)
        status, reply = self.run_daemon(
            {"ORVANTA_DESCRIBER_ENGINE": "auto", "ORVANTA_LLAMA_SERVER": "/nonexistent/llama-server"},
            [{"cmd": "models_status", "target_dir": self.home}, self.describe_request()])
        self.assertEqual(status["models"], {"builtin": {"repo_id": "builtin", "complete": True}})
        self.assertTrue(reply["ok"], reply)
        self.assertNotEqual(reply["model_used"], "fastvlm")
        self.assertFalse(os.path.exists(self.server_log))


if __name__ == "__main__":
    unittest.main()
