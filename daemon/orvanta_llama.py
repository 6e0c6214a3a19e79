"""Vision-language descriptions through llama.cpp's llama-server, run as our own child.

"describe" is answered by the small fast family (what the user hears first), "ask" by
the larger one (a question is worth the wait). Each family gets its own server on a
free loopback port, started on first need; "preload" starts the fast one.
"""

import collections
import ctypes
import signal
import socket
import subprocess
import threading
import time
import urllib.error
import urllib.request

import orvanta_download as download
import orvanta_openai as openai
from orvanta_engine import EngineUnavailable
from orvanta_log import logger

# The kit waits 180 s for a reply; the rest is left for the built-in engine to answer
# when these models could not.
DEADLINE_SECONDS = 150.0
HEALTH_POLL_SECONDS = 0.2
STOP_WAIT_SECONDS = 5.0

DESCRIBE_FAMILY = "fastvlm"
ASK_FAMILY = "qwen"


class ServerFailed(Exception):
    pass


log = logger("orvanta_llama")


def free_loopback_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def _die_with_parent():
    # The server must not outlive a daemon that was killed outright.
    try:
        ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except OSError:
        pass


class LlamaServer:
    def __init__(self, family_name, executable, model_path, projector_path):
        self.family_name = family_name
        self.executable = executable
        self.model_path = model_path
        self.projector_path = projector_path
        self.process = None
        self.port = None
        self.healthy = False
        self.stderr_tail = collections.deque(maxlen=8)

    def running(self):
        return self.process is not None and self.process.poll() is None

    def start(self):
        if self.running():
            return
        self.healthy = False
        self.port = free_loopback_port()
        arguments = [self.executable, "--host", "127.0.0.1", "--port", str(self.port),
                     "-m", self.model_path, "--mmproj", self.projector_path]
        log("starting {} for {}".format(" ".join(arguments), self.family_name))
        try:
            self.process = subprocess.Popen(arguments, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                            preexec_fn=_die_with_parent)
        except OSError as error:
            self.process = None
            raise ServerFailed("could not start llama-server: {}".format(error))
        threading.Thread(target=self._drain_stderr, args=(self.process,), daemon=True).start()

    def _drain_stderr(self, process):
        with process.stderr:
            for raw in process.stderr:
                line = raw.decode("utf-8", "replace").strip()
                if line:
                    self.stderr_tail.append(line)

    def url(self, path):
        return "http://127.0.0.1:{}{}".format(self.port, path)

    def wait_healthy(self, deadline):
        while True:
            if not self.running():
                status = self.process.returncode if self.process else None
                detail = " | ".join(self.stderr_tail)
                raise ServerFailed("llama-server for {} exited with status {}{}".format(
                    self.family_name, status, ": " + detail if detail else ""))
            try:
                with urllib.request.urlopen(self.url("/health"), timeout=2) as response:
                    if response.status == 200:
                        self.healthy = True
                        return
            except (urllib.error.URLError, OSError):
                pass  # 503 while loading, or not listening yet
            if time.monotonic() + HEALTH_POLL_SECONDS > deadline:
                raise TimeoutError("the {} model did not finish loading in time".format(self.family_name))
            time.sleep(HEALTH_POLL_SECONDS)

    def chat(self, payload, timeout_seconds):
        return openai.request_json(self.url("/v1/chat/completions"), timeout_seconds, payload)

    def stop(self):
        if self.process is None:
            return
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(STOP_WAIT_SECONDS)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None
        self.healthy = False


class LlamaEngine:
    def __init__(self, mode, server_path, hf_home, missing_server_reason=None):
        self.mode = mode
        self.server_path = server_path
        self.hf_home = hf_home
        self.missing_server_reason = missing_server_reason
        self.servers = {}
        self.lock = threading.Lock()

    # --- what the daemon calls -------------------------------------------------

    def preload(self):
        with self.lock:
            try:
                self._server(DESCRIBE_FAMILY).start()
            except EngineUnavailable:
                pass  # the built-in engine needs no loading
            except ServerFailed as error:
                failure = self._unavailable(str(error))
                if not isinstance(failure, EngineUnavailable):
                    raise failure
        return {"preloading": True}

    def describe(self, request):
        builder = openai.DescribeRequest(request)
        reply = self._run(DESCRIBE_FAMILY, request, builder.payload)
        if len(reply["text"]) < openai.MIN_DESCRIPTION_CHARS:
            raise self._unavailable("the {} model's description was too short: {!r}".format(
                DESCRIBE_FAMILY, reply["text"]))
        return builder.finish(reply)

    def ask(self, request):
        return self._run(ASK_FAMILY, request, openai.ask_payload_builder(request))

    def close(self):
        with self.lock:
            for server in self.servers.values():
                server.stop()
            self.servers.clear()

    # --- inside ----------------------------------------------------------------

    def _unavailable(self, message):
        """Under auto the built-in engine steps in; an explicit choice reports the fault."""
        if self.mode == "auto":
            log(message + "; the built-in engine answers")
            return EngineUnavailable(message)
        return RuntimeError(message)

    def _server(self, family_name):
        if self.missing_server_reason:
            raise self._unavailable(self.missing_server_reason)
        family = next(f for f in download.FAMILIES if f.name == family_name)
        model = download.verified_file_path(self.hf_home, family, family.model_file)
        projector = download.verified_file_path(self.hf_home, family, family.projector_file)
        if not model or not projector:
            raise self._unavailable(
                "the {} description model is not downloaded yet; "
                "choose Download Description Models".format(family_name))
        server = self.servers.get(family_name)
        if server is None or server.model_path != model:
            if server:
                server.stop()
            server = LlamaServer(family_name, self.server_path, model, projector)
            self.servers[family_name] = server
        return server

    def _run(self, family_name, request, make_payload):
        started = time.monotonic()
        deadline = started + DEADLINE_SECONDS
        image_path = request.get("image_path")
        if not image_path:
            raise ValueError("missing image_path")
        with self.lock:
            server = self._server(family_name)
            warm = server.running() and server.healthy
            try:
                server.start()
                server.wait_healthy(deadline)
            except ServerFailed as error:
                server.stop()
                raise self._unavailable(str(error))
            except TimeoutError as error:
                raise self._unavailable(str(error))
            load_ms = 0 if warm else int((time.monotonic() - started) * 1000)

            try:
                text, generation_ms, index = openai.run_rungs(
                    server.chat, image_path, make_payload, deadline,
                    give_up=lambda error: not server.running(),
                    log=lambda message: log("{} {}".format(family_name, message)))
            except (openai.AttemptsFailed, OSError, ValueError, openai.HTTPFailure) as error:
                raise self._unavailable("the {} model gave no answer ({})".format(
                    family_name, error))
            return {
                "ok": True,
                "text": text,
                "model_used": family_name,
                "model_warm": warm,
                "model_load_ms": load_ms,
                "generation_ms": generation_ms,
                "elapsed_ms": int((time.monotonic() - started) * 1000),
                "rung_index": index,
                "rungs_tried": index + 1,
            }
