#!/usr/bin/python3
"""A stand-in for the model hub on loopback, answering as the real one does.

HEAD or GET /{repo}/resolve/{revision}/{file} answers 302 to /cdn/<sha256> with
X-Repo-Commit, X-Linked-Etag and X-Linked-Size; /cdn/<sha256> serves the bytes with
Range support. Knobs for tests: a published checksum that does not match the bytes,
a first transfer cut off after some bytes, paced delivery.

Run as a program it serves small files for every model family and prints its port.
"""

import argparse
import hashlib
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

COMMIT = "0123456789abcdef0123456789abcdef01234567"


class HubFile:
    def __init__(self, content, published_sha256=None):
        self.content = content
        self.sha256 = published_sha256 or hashlib.sha256(content).hexdigest()


class FakeHub:
    def __init__(self, commit=COMMIT):
        self.commit = commit
        self.files = {}  # (repo_id, name) -> HubFile
        self.blobs = {}  # sha256 -> bytes
        self.requests = []  # (method, path, Range header)
        self.cut_transfers = 0  # how many content transfers to break off
        self.cut_after_bytes = 0
        self.chunk_bytes = 1 << 16
        self.chunk_delay_seconds = 0.0
        self.lock = threading.Lock()
        hub = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_HEAD(self):
                hub._handle(self, head=True)

            def do_GET(self):
                hub._handle(self, head=False)

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)

    @property
    def endpoint(self):
        return "http://127.0.0.1:{}".format(self.server.server_address[1])

    def add(self, repo_id, name, content, published_sha256=None):
        entry = HubFile(content, published_sha256)
        self.files[(repo_id, name)] = entry
        self.blobs[entry.sha256] = content
        return entry

    def start(self):
        self.thread.start()
        return self

    def stop(self):
        self.server.shutdown()
        self.server.server_close()

    def content_requests(self):
        with self.lock:
            return [r for r in self.requests if r[0] == "GET" and r[1].startswith("/cdn/")]

    def _handle(self, handler, head):
        with self.lock:
            self.requests.append((handler.command, handler.path, handler.headers.get("Range")))
        path = handler.path.split("?", 1)[0]
        if path.startswith("/cdn/"):
            return self._serve_blob(handler, path[len("/cdn/"):], head)
        parts = path.lstrip("/").split("/")
        if len(parts) != 5 or parts[2] != "resolve" or parts[3] not in ("main", self.commit):
            return self._reply(handler, 404, b"Entry not found", head)
        entry = self.files.get(("/".join(parts[:2]), parts[4]))
        if entry is None:
            return self._reply(handler, 404, b"Entry not found", head)
        handler.send_response(302)
        handler.send_header("Location", "/cdn/" + entry.sha256)
        handler.send_header("X-Repo-Commit", self.commit)
        handler.send_header("X-Linked-Etag", '"{}"'.format(entry.sha256))
        handler.send_header("X-Linked-Size", str(len(entry.content)))
        handler.send_header("Content-Length", "0")
        handler.end_headers()

    def _reply(self, handler, status, body, head):
        handler.send_response(status)
        handler.send_header("Content-Length", str(len(body)))
        handler.end_headers()
        if not head:
            handler.wfile.write(body)

    def _serve_blob(self, handler, sha256, head):
        content = self.blobs.get(sha256)
        if content is None:
            return self._reply(handler, 404, b"no such blob", head)
        start = 0
        range_header = handler.headers.get("Range")
        if range_header and range_header.startswith("bytes="):
            start = int(range_header[len("bytes="):].split("-")[0])
            if start >= len(content):
                handler.send_response(416)
                handler.send_header("Content-Range", "bytes */{}".format(len(content)))
                handler.send_header("Content-Length", "0")
                handler.end_headers()
                return
            handler.send_response(206)
            handler.send_header("Content-Range", "bytes {}-{}/{}".format(
                start, len(content) - 1, len(content)))
        else:
            handler.send_response(200)
        body = content[start:]
        handler.send_header("Content-Length", str(len(body)))
        handler.send_header("Accept-Ranges", "bytes")
        handler.end_headers()
        if head:
            return
        with self.lock:
            cut = self.cut_transfers > 0
            if cut:
                self.cut_transfers -= 1
        if cut:
            body = body[:self.cut_after_bytes]
        for offset in range(0, len(body), self.chunk_bytes):
            handler.wfile.write(body[offset:offset + self.chunk_bytes])
            handler.wfile.flush()
            if self.chunk_delay_seconds:
                time.sleep(self.chunk_delay_seconds)
        if cut:
            handler.close_connection = True
            handler.wfile.flush()
            handler.connection.shutdown(2)


def file_content(name, size):
    seed = hashlib.sha256(name.encode()).digest()
    return (seed * (size // len(seed) + 1))[:size]


def add_model_files(hub, size, corrupt=()):
    """Every family's files, `size` bytes each; names in `corrupt` get a wrong checksum."""
    import orvanta_download
    for family in orvanta_download.FAMILIES:
        for name in family.files:
            wrong = hashlib.sha256(b"something else").hexdigest() if name in corrupt else None
            hub.add(family.repo_id, name, file_content(name, size), wrong)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", type=int, default=256 * 1024)
    parser.add_argument("--corrupt", action="append", default=[])
    parser.add_argument("--chunk-delay", type=float, default=0.0)
    parser.add_argument("--chunk-bytes", type=int, default=1 << 16)
    arguments = parser.parse_args()
    hub = FakeHub()
    add_model_files(hub, arguments.size, arguments.corrupt)
    hub.chunk_delay_seconds = arguments.chunk_delay
    hub.chunk_bytes = arguments.chunk_bytes
    hub.start()
    print(hub.server.server_address[1], flush=True)
    # Serve until our standard input closes: the test that started us has gone.
    sys.stdin.read()
    hub.stop()


if __name__ == "__main__":
    main()
