"""The endpoint engine against a stand-in OpenAI-compatible server on 127.0.0.1."""

import io
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))

import orvanta_daemon  # noqa: E402
import orvanta_endpoint  # noqa: E402
import orvanta_models  # noqa: E402
import orvanta_openai as openai  # noqa: E402
from orvanta_endpoint import EndpointConfig, EndpointEngine  # noqa: E402
from PIL import Image  # noqa: E402

FAKE_SERVER = os.path.join(HERE, "fake_llama_server.py")
MODEL = "qwen2.5vl:3b"
KEY = "sk-test-4f1c9e"


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class StandIn:
    """The stand-in server as a child process, stopped with the test."""

    def __init__(self, test, environ=None, key=KEY, tls=None):
        self.port = free_port()
        self.log = os.path.join(test.home, "requests-{}.jsonl".format(self.port))
        arguments = [sys.executable, FAKE_SERVER, "--host", "127.0.0.1", "--port", str(self.port),
                     "--served-model", MODEL]
        if key:
            arguments += ["--key", key]
        if tls:
            arguments += ["--tls", *tls]
        env = dict(os.environ, FAKE_LLAMA_LOG=self.log, **(environ or {}))
        self.process = subprocess.Popen(arguments, env=env, stderr=subprocess.DEVNULL)
        test.addCleanup(self.stop)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.2).close()
                break
            except OSError:
                time.sleep(0.05)
        scheme = "https" if tls else "http"
        self.url = "{}://127.0.0.1:{}".format(scheme, self.port)

    def requests(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as log:
            return [json.loads(line) for line in log]

    def stop(self):
        self.process.terminate()
        self.process.wait(5)


class EndpointTestCase(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="orvanta-endpoint-")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.image = os.path.join(self.home, "slide.png")
        Image.new("RGB", (1200, 600), "white").save(self.image)

    def engine(self, url, key=KEY, fallback=True, is_loopback=None, **config):
        loopback = is_loopback or orvanta_endpoint.is_loopback_host
        return EndpointEngine(EndpointConfig(url, MODEL, key, fallback=fallback, **config),
                              is_loopback=loopback)

    def describe_request(self):
        return {"cmd": "describe", "image_path": self.image, "verbosity": "standard",
                "use_ocr": True, "ocr_lines": ["Quarterly results", "Revenue up 12%"]}


class EndpointDescribeTests(EndpointTestCase):
    def test_describe_sends_the_picture_and_grounding_with_the_key(self):
        server = StandIn(self)
        reply = self.engine(server.url).describe(self.describe_request())
        self.assertTrue(reply["ok"])
        self.assertEqual(reply["model_used"], MODEL)
        self.assertEqual((reply["ocr_grounded"], reply["grounding_dropped"]), (True, False))
        for member in ("model_warm", "model_load_ms", "generation_ms", "rung_index",
                       "rungs_tried", "elapsed_ms"):
            self.assertIn(member, reply)
        sent, = server.requests()
        self.assertEqual(sent["image_url"], "data:image/png;base64,")
        self.assertEqual(sent["requested_model"], MODEL)
        self.assertEqual(sent["authorization"], "Bearer " + KEY)
        self.assertIn("Revenue up 12%", sent["prompt"])

    def test_ask_goes_to_the_same_model(self):
        server = StandIn(self)
        reply = self.engine(server.url + "/v1/").ask(
            {"cmd": "ask", "image_path": self.image, "question": "What grew?"})
        self.assertEqual(reply["model_used"], MODEL)
        self.assertIn("What grew?", server.requests()[0]["prompt"])

    def test_a_refused_key_is_explained_and_never_answered_around(self):
        server = StandIn(self)
        for key in ("wrong", None):
            with self.assertRaises(RuntimeError) as raised:
                self.engine(server.url, key=key, fallback=True).describe(self.describe_request())
            self.assertNotIsInstance(raised.exception, orvanta_models.EngineUnavailable)
            self.assertIn("refused the key (HTTP 401)", str(raised.exception))
            self.assertIn("orvanta describer set-key", str(raised.exception))

    def test_servers_that_do_not_answer_hand_over_to_the_builtin_engine(self):
        cases = [("slow", {"FAKE_LLAMA_SLOW_SECONDS": "3"}, "timed out"),
                 ("garbage", {"FAKE_LLAMA_GARBAGE": "1"}, "not JSON"),
                 ("down", None, "Connection refused")]
        for name, environ, reason in cases:
            with self.subTest(name), mock.patch.object(orvanta_endpoint, "DEADLINE_SECONDS", 2.5):
                url = StandIn(self, environ).url if environ else "http://127.0.0.1:{}".format(free_port())
                with self.assertRaises(orvanta_models.EngineUnavailable) as fallen_back:
                    self.engine(url).describe(self.describe_request())
                self.assertIn(reason, str(fallen_back.exception))
                with self.assertRaises(RuntimeError) as reported:
                    self.engine(url, fallback=False).describe(self.describe_request())
                self.assertNotIsInstance(reported.exception, orvanta_models.EngineUnavailable)

    def test_hostile_servers_cost_one_picture_bounded_time_and_bounded_memory(self):
        """A server that trickles or floods is given up within the deadline, the picture
        is never sent again, and the built-in engine answers."""
        cases = [("trickle", {"FAKE_LLAMA_TRICKLE_SECONDS": "0.5"}, "timed out"),
                 ("2 GB announced", {"FAKE_LLAMA_FLOOD_BYTES": str(2 << 30),
                                     "FAKE_LLAMA_FLOOD_ANNOUNCED": "1"}, "2147483648 bytes"),
                 ("64 MB unannounced", {"FAKE_LLAMA_FLOOD_BYTES": str(64 << 20)},
                  "longer than the 4194304 bytes read"),
                 ("20 MB answer", {"FAKE_LLAMA_TEXT_REPEAT": "200000"}, "bytes")]
        for name, environ, reason in cases:
            with self.subTest(name), mock.patch.object(orvanta_endpoint, "DEADLINE_SECONDS", 3):
                server = StandIn(self, environ)
                started = time.monotonic()
                with self.assertRaises(orvanta_models.EngineUnavailable) as fallen_back:
                    self.engine(server.url).describe(self.describe_request())
                self.assertLess(time.monotonic() - started, 6)
                self.assertIn(reason, str(fallen_back.exception))
                self.assertEqual(len(server.requests()), 1)

    def test_an_overlong_answer_is_cut_at_a_sentence(self):
        server = StandIn(self, {"FAKE_LLAMA_TEXT_REPEAT": "5000"})  # about 500 KB
        reply = self.engine(server.url).describe(self.describe_request())
        self.assertLessEqual(len(reply["text"]), openai.MAX_ANSWER_CHARS)
        self.assertGreater(len(reply["text"]), openai.MAX_ANSWER_CHARS // 2)
        self.assertTrue(reply["text"].endswith("points."), reply["text"][-40:])

    def test_a_redirect_is_not_followed(self):
        elsewhere = StandIn(self)
        server = StandIn(self, {"FAKE_LLAMA_REDIRECT": elsewhere.url + "/v1/chat/completions"})
        with self.assertRaises(RuntimeError) as raised:
            self.engine(server.url).describe(self.describe_request())
        self.assertIn("redirects are not followed", str(raised.exception))
        self.assertEqual(elsewhere.requests(), [])

    def test_a_self_signed_certificate_is_refused(self):
        certificate = os.path.join(self.home, "cert.pem")
        private_key = os.path.join(self.home, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=127.0.0.1", "-keyout", private_key, "-out", certificate],
                       check=True, capture_output=True)
        server = StandIn(self, tls=(certificate, private_key))
        with self.assertRaises(RuntimeError) as raised:
            self.engine(server.url, fallback=False).describe(self.describe_request())
        self.assertIn("CERTIFICATE_VERIFY_FAILED", str(raised.exception))
        self.assertEqual(server.requests(), [])


class EndpointAddressTests(EndpointTestCase):
    def test_addresses_that_are_refused_before_anything_is_sent(self):
        server = StandIn(self)
        remote = lambda host: False  # noqa: E731  (127.0.0.1 played by a remote host)
        cases = [
            ("plain http to another computer", server.url, {"is_loopback": remote},
             "plain http"),
            ("credentials in the address",
             server.url.replace("://", "://user:secret@"), {}, "user name or password"),
            ("not http", "ftp://127.0.0.1/", {}, "not an http:// or https:// address"),
            ("no address", "", {}, "endpointURL"),
            ("unreadable key file", server.url, {"key_error": "the key file is readable by others"},
             "readable by others"),
        ]
        for name, url, config, reason in cases:
            with self.subTest(name):
                engine = self.engine(url, **config)
                self.assertIsNone(engine.remote_host())
                with self.assertRaises(RuntimeError) as raised:
                    engine.describe(self.describe_request())
                self.assertNotIsInstance(raised.exception, orvanta_models.EngineUnavailable)
                self.assertIn(reason, str(raised.exception))
        self.assertEqual(server.requests(), [])

    def test_plain_http_to_another_computer_when_the_user_allows_it(self):
        server = StandIn(self)
        engine = self.engine(server.url, is_loopback=lambda host: False, allow_plain_http=True)
        self.assertEqual(engine.remote_host(), "127.0.0.1")
        self.assertTrue(engine.describe(self.describe_request())["ok"])

    def test_loopback_is_decided_by_every_resolved_address(self):
        table = {"localhost": ["127.0.0.1", "::1"], "mixed": ["127.0.0.1", "192.0.2.7"],
                 "far": ["192.0.2.7"], "scoped": ["fe80::1%eth0"]}

        def resolve(host, port):
            if host not in table:
                raise socket.gaierror("unknown")
            return [(None, None, None, "", (address, 0)) for address in table[host]]

        cases = {"localhost": True, "mixed": False, "far": False, "scoped": False,
                 "unknown.invalid": False, "127.0.0.2": True, "::1": True, "10.1.2.3": False}
        for host, expected in cases.items():
            with self.subTest(host):
                self.assertEqual(orvanta_endpoint.is_loopback_host(host, resolve), expected)


class EndpointModelsTests(EndpointTestCase):
    def environ(self, url, model=MODEL):
        return {"ORVANTA_DESCRIBER_ENGINE": "endpoint", "ORVANTA_ENDPOINT_URL": url,
                "ORVANTA_ENDPOINT_MODEL": model, "ORVANTA_ENDPOINT_KEY": KEY}

    def test_models_status_asks_the_server_for_the_chosen_model(self):
        server = StandIn(self)
        listed = orvanta_models.handle_models_status({}, None, self.environ(server.url))
        self.assertEqual(listed, {"ok": True, "complete": True,
                                  "models": {MODEL: {"repo_id": MODEL, "complete": True}}})
        missing = orvanta_models.handle_models_status({}, None, self.environ(server.url, "llava"))
        self.assertEqual((missing["ok"], missing["complete"]), (True, False))
        refused = orvanta_models.handle_models_status(
            {}, None, dict(self.environ(server.url), ORVANTA_ENDPOINT_KEY="wrong"))
        self.assertFalse(refused["ok"])
        self.assertIn("refused the key", refused["error"])

    def test_models_status_of_a_hostile_server_ends_in_time_with_a_reason(self):
        cases = [("trickle", {"FAKE_LLAMA_TRICKLE_SECONDS": "0.5"}, "timed out"),
                 ("flood", {"FAKE_LLAMA_FLOOD_BYTES": str(64 << 20)}, "4194304 bytes")]
        for name, environ, reason in cases:
            with self.subTest(name), mock.patch.object(orvanta_endpoint,
                                                       "MODELS_TIMEOUT_SECONDS", 2):
                server = StandIn(self, environ)
                started = time.monotonic()
                reply = orvanta_models.handle_models_status({}, None, self.environ(server.url))
                self.assertLess(time.monotonic() - started, 5)
                self.assertFalse(reply["ok"])
                self.assertIn(reason, reply["error"])

    def test_download_models_downloads_nothing_and_says_so(self):
        reply = orvanta_models.handle_download_models({}, None, self.environ("http://127.0.0.1:9"))
        self.assertFalse(reply["ok"])
        self.assertIn("downloads nothing", reply["error"])
        self.assertIn("ollama pull " + MODEL, reply["error"])


class DaemonWithEndpointTests(EndpointTestCase):
    def daemon(self, engine):
        daemon = orvanta_daemon.Daemon(orvanta_daemon.LineWriter(io.BytesIO()), engine)
        self.addCleanup(daemon.close)
        return daemon

    def test_ping_names_a_remote_host_before_any_picture_is_sent(self):
        server = StandIn(self)
        remote = self.daemon(self.engine(server.url, is_loopback=lambda host: False,
                                         allow_plain_http=True))
        local = self.daemon(self.engine(server.url))
        self.assertEqual(remote.handle_line('{"cmd":"ping"}'),
                         {"ok": True, "pong": True, "remote_host": "127.0.0.1"})
        self.assertEqual(local.handle_line('{"cmd":"ping"}'), {"ok": True, "pong": True})

    def test_the_daemon_stays_small_while_a_server_floods_it(self):
        """The real daemon against a server that streams 2 GB: its peak resident memory
        (VmHWM) stays far below the flood, and the built-in engine answers."""
        server = StandIn(self, {"FAKE_LLAMA_FLOOD_BYTES": str(2 << 30)})
        env = dict(os.environ, ORVANTA_DESCRIBER_ENGINE="endpoint", ORVANTA_ENDPOINT_URL=server.url,
                   ORVANTA_ENDPOINT_MODEL=MODEL, ORVANTA_ENDPOINT_KEY=KEY, HF_HOME=self.home)
        daemon = subprocess.Popen([sys.executable, os.path.join(HERE, "..", "orvanta_daemon.py")],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, env=env)
        self.addCleanup(daemon.wait, 10)
        self.addCleanup(daemon.stdin.close)
        daemon.stdin.write((json.dumps(self.describe_request()) + "\n").encode())
        daemon.stdin.flush()
        reply = json.loads(daemon.stdout.readline())
        with open("/proc/{}/status".format(daemon.pid)) as status:
            peak_kb = next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))
        print("daemon peak RSS against a 2 GB flood: {:.1f} MB".format(peak_kb / 1024),
              file=sys.stderr)
        self.assertTrue(reply["ok"], reply)
        self.assertEqual(reply["model_used"], "ocr")
        self.assertIn("4194304 bytes", reply["fallback_reason"])
        self.assertLess(peak_kb, 256 * 1024)

    def test_the_builtin_answer_carries_the_reason_it_answered(self):
        daemon = self.daemon(self.engine("http://127.0.0.1:{}".format(free_port())))
        reply = daemon.handle_line(json.dumps(self.describe_request()))
        self.assertTrue(reply["ok"], reply)
        self.assertEqual(reply["model_used"], "ocr")
        self.assertIn("gave no answer", reply["fallback_reason"])


if __name__ == "__main__":
    unittest.main()
