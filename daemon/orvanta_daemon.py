#!/usr/bin/env python3
"""Orvanta's describer daemon.

Long-lived use: one JSON request per line on standard input, exactly one JSON reply
per line on standard output, in order ("ping", "preload", "describe", "ask", "quit").
One-shot use: "models_status" or "download_models", with progress lines before the
final reply. Standard output carries protocol lines only; logs go to standard error.
End of input or "quit" ends the daemon; so does the end of the program that started it,
noticed also while a request runs.
"""

import json
import os
import select
import signal
import stat
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import orvanta_builtin as builtin  # noqa: E402
from orvanta_log import logger  # noqa: E402

try:
    import orvanta_models  # noqa: E402
except ImportError:
    orvanta_models = None

BUILTIN_MODELS = {"builtin": {"repo_id": "builtin", "complete": True}}
PARENT_CHECK_MS = 200
# Time the main thread gets to close the engine before the daemon ends regardless.
SHUTDOWN_GRACE_SECONDS = 5


log = logger("orvanta_daemon")


class LineWriter:
    """Writes protocol lines: one lock, one line per call, flushed."""

    def __init__(self, stream):
        self._stream = stream
        self._lock = threading.Lock()

    def write(self, reply):
        line = json.dumps(reply, ensure_ascii=False, separators=(",", ":")) + "\n"
        with self._lock:
            self._stream.write(line.encode("utf-8", "replace"))
            self._stream.flush()


def select_engine():
    if orvanta_models is None:
        return None
    try:
        return orvanta_models.select_engine(os.environ)
    except Exception as error:  # the built-in engine still answers
        log("engine selection failed, using the built-in engine: {}".format(error))
        return None


def engine_unavailable_type():
    return getattr(orvanta_models, "EngineUnavailable", None) if orvanta_models else None


class Daemon:
    def __init__(self, writer, engine):
        self.writer = writer
        self.engine = engine
        self._closed = False
        # The slide the built-in engine described last, for "changes_only" requests.
        self.memory = builtin.Memory()

    def close(self):
        if self._closed:
            return
        self._closed = True
        if self.engine is not None:
            try:
                self.engine.close()
            except Exception as error:
                log("engine close failed: {}".format(error))

    def handle_line(self, raw):
        """The reply for one request line, or None for "quit"."""
        try:
            request = json.loads(raw)
        except ValueError as error:
            return {"ok": False, "error": "malformed request line: {}".format(error)}
        if not isinstance(request, dict) or not isinstance(request.get("cmd"), str):
            return {"ok": False, "error": "malformed request: a JSON object with a cmd is needed"}
        command = request["cmd"]
        if command == "quit":
            return None
        handler = {
            "ping": self.ping,
            "preload": self.preload,
            "describe": self.describe,
            "ask": self.ask,
            "models_status": self.models_status,
            "download_models": self.download_models,
        }.get(command)
        if handler is None:
            return {"ok": False, "error": "unknown command: {}".format(command)}
        try:
            return handler(request)
        except Exception as error:
            log("{} failed: {!r}".format(command, error))
            return {"ok": False, "error": str(error) or type(error).__name__}

    def ping(self, request):
        reply = {"ok": True, "pong": True}
        # Tells the kit, before any picture is sent, that pictures leave this computer.
        remote_host = getattr(self.engine, "remote_host", lambda: None)()
        if remote_host:
            reply["remote_host"] = remote_host
        return reply

    def preload(self, request):
        reply = {}
        if self.engine is not None:
            reply = dict(self.engine.preload() or {})
        reply.update({"ok": True, "preloading": True})
        return reply

    def describe(self, request):
        return self._image_command(request, "describe",
                                   lambda request: builtin.describe(request, self.memory))

    def ask(self, request):
        if not isinstance(request.get("question"), str) or not request["question"].strip():
            return {"ok": False, "error": "ask needs a question"}
        return self._image_command(request, "ask", builtin.ask)

    def _image_command(self, request, name, builtin_handler):
        started = time.monotonic()
        path = request.get("image_path")
        if not isinstance(path, str) or not path:
            return {"ok": False, "error": "{} needs an image_path".format(name)}
        if not os.path.isfile(path):
            return {"ok": False, "error": "image file not found: {}".format(path)}
        reply = None
        fallback_reason = None
        if self.engine is not None:
            unavailable = engine_unavailable_type()
            try:
                reply = getattr(self.engine, name)(request)
            except Exception as error:
                if unavailable is None or not isinstance(error, unavailable):
                    raise
                log("model engine unavailable, the built-in engine answers: {}".format(error))
                fallback_reason = str(error)
        if reply is None:
            reply = builtin_handler(request)
            if fallback_reason:
                reply["fallback_reason"] = fallback_reason
        reply.setdefault("elapsed_ms", int((time.monotonic() - started) * 1000))
        return reply

    def models_status(self, request):
        if orvanta_models is not None:
            return orvanta_models.handle_models_status(request, self.writer.write)
        return {"ok": True, "models": dict(BUILTIN_MODELS), "complete": True}

    def download_models(self, request):
        if orvanta_models is not None:
            return orvanta_models.handle_download_models(request, self.writer.write)
        return {"ok": True, "models": dict(BUILTIN_MODELS), "complete": True}


def watch_parent(output_fd):
    """Ends the daemon once the program that started it is gone.

    A killed program closes its end of the reply pipe and its child is handed to another
    parent; either is noticed within a fraction of a second, also in the middle of a
    request. End of input alone is not a sign: a one-shot command closes input at once.
    """
    parent = os.getppid()
    poller = select.poll()
    if stat.S_ISFIFO(os.fstat(output_fd).st_mode):
        poller.register(output_fd, 0)  # only a hang-up or an error is reported
    while True:
        hung_up = any(events & (select.POLLERR | select.POLLHUP)
                      for _, events in poller.poll(PARENT_CHECK_MS))
        if hung_up or os.getppid() != parent:
            break
    log("the program that started the daemon is gone; ending")
    os.kill(os.getpid(), signal.SIGTERM)
    time.sleep(SHUTDOWN_GRACE_SECONDS)
    os._exit(0)


def main():
    output = sys.stdout.buffer
    # Stray prints from any library must never reach the protocol stream.
    sys.stdout = sys.stderr
    writer = LineWriter(output)
    daemon = Daemon(writer, select_engine())

    def terminate(signum, frame):
        raise SystemExit(0)

    signal.signal(signal.SIGTERM, terminate)
    threading.Thread(target=watch_parent, args=(output.fileno(),), daemon=True).start()
    try:
        for raw in sys.stdin.buffer:
            text = raw.decode("utf-8", "replace").strip()
            if not text:
                writer.write({"ok": False, "error": "empty request line"})
                continue
            reply = daemon.handle_line(text)
            if reply is None:
                break
            writer.write(reply)
    except (BrokenPipeError, KeyboardInterrupt):
        pass
    finally:
        # A terminate signal during the engine's own shutdown must not cut it short.
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        daemon.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
