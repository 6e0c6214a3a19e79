#!/usr/bin/python3
"""A stand-in for llama.cpp's llama-server: the same flags, /health and chat completions.

/health answers 503 while "loading" (FAKE_LLAMA_LOAD_SECONDS, default 0.5), then 200.
/v1/chat/completions answers with a description naming the model file and the image's
size; the first FAKE_LLAMA_FAIL_FIRST completions answer 500. Each request is appended
as one JSON line to FAKE_LLAMA_LOG when that is set. FAKE_LLAMA_EXIT_AT_START makes the
server fail at once with a message, as a broken model would; FAKE_LLAMA_TEXT replaces
the answer's text.

As a stand-in for a server the user runs (Ollama, vLLM, a remote llama-server): with
--served-model NAME instead of -m/--mmproj it lists NAME at /v1/models and answers
without loading; --key KEY (or FAKE_LLAMA_KEY, which keeps it off the command line)
makes every request need "Authorization: Bearer KEY" (401 otherwise, logged as rejected); --tls CERT KEY serves HTTPS. FAKE_LLAMA_SLOW_SECONDS delays each completion,
FAKE_LLAMA_GARBAGE answers completions with bytes that are not JSON, FAKE_LLAMA_REDIRECT
answers completions with a redirect to that address. Each logged request also records
its Authorization header.

Hostile servers, for completions and /v1/models alike: FAKE_LLAMA_TRICKLE_SECONDS sends
the whole answer one byte at a time with that pause between bytes; FAKE_LLAMA_FLOOD_BYTES
answers 200 with that many bytes of JSON-looking text, announced in Content-Length when
FAKE_LLAMA_FLOOD_ANNOUNCED is set (then only the first megabyte is sent), else sent whole
until the connection closes. FAKE_LLAMA_TEXT_REPEAT repeats the answer's text that many
times.
"""

import argparse
import base64
import json
import os
import ssl
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG image")
    return struct.unpack(">II", data[16:24])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("-m", dest="model")
    parser.add_argument("--mmproj")
    parser.add_argument("--served-model")
    parser.add_argument("--key")
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    arguments = parser.parse_args()
    arguments.key = arguments.key or os.environ.get("FAKE_LLAMA_KEY")
    if os.environ.get("FAKE_LLAMA_EXIT_AT_START"):
        print("error: failed to load model '{}'".format(arguments.model), file=sys.stderr)
        sys.exit(1)
    if not arguments.served_model:
        for path in (arguments.model, arguments.mmproj):
            if not path or not os.path.isfile(path):
                print("error: no such file {}".format(path), file=sys.stderr)
                sys.exit(1)

    loading = 0.0 if arguments.served_model else float(os.environ.get("FAKE_LLAMA_LOAD_SECONDS", "0.5"))
    ready_at = time.monotonic() + loading
    slow_seconds = float(os.environ.get("FAKE_LLAMA_SLOW_SECONDS", "0"))
    garbage = bool(os.environ.get("FAKE_LLAMA_GARBAGE"))
    redirect = os.environ.get("FAKE_LLAMA_REDIRECT")
    failures_left = [int(os.environ.get("FAKE_LLAMA_FAIL_FIRST", "0"))]
    log_path = os.environ.get("FAKE_LLAMA_LOG")
    trickle_seconds = float(os.environ.get("FAKE_LLAMA_TRICKLE_SECONDS", "0"))
    flood_bytes = int(os.environ.get("FAKE_LLAMA_FLOOD_BYTES", "0"))
    flood_announced = bool(os.environ.get("FAKE_LLAMA_FLOOD_ANNOUNCED"))
    text_repeat = int(os.environ.get("FAKE_LLAMA_TEXT_REPEAT", "1"))
    lock = threading.Lock()
    model_name = arguments.served_model or os.path.basename(arguments.model)

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def reply(self, status, body):
            data = json.dumps(body).encode()
            if trickle_seconds and status == 200:
                return self.trickle(status, data)
            if flood_bytes and status == 200:
                return self.flood()
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def trickle(self, status, data):
            whole = ("HTTP/1.1 {} OK\r\nContent-Type: application/json\r\n"
                     "Content-Length: {}\r\n\r\n".format(status, len(data))).encode() + data
            try:
                for index in range(len(whole)):
                    self.wfile.write(whole[index:index + 1])
                    self.wfile.flush()
                    time.sleep(trickle_seconds)
            except OSError:
                pass
            self.close_connection = True

        def flood(self):
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            if flood_announced:
                self.send_header("Content-Length", str(flood_bytes))
            else:
                self.send_header("Connection", "close")
            self.end_headers()
            chunk = b'{"choices": "' + b"x" * (1024 * 1024 - 13)
            sent, limit = 0, min(flood_bytes, 1024 * 1024) if flood_announced else flood_bytes
            try:
                while sent < limit:
                    piece = chunk[:limit - sent]
                    self.wfile.write(piece)
                    sent += len(piece)
            except OSError:
                pass
            self.close_connection = True

        def authorised(self):
            if arguments.key and self.headers.get("Authorization") != "Bearer " + arguments.key:
                if log_path:
                    with lock, open(log_path, "a") as log:
                        log.write(json.dumps({"path": self.path, "rejected": True}) + "\n")
                self.reply(401, {"error": {"message": "Invalid API key"}})
                return False
            return True

        def do_GET(self):
            if not self.authorised():
                return
            if self.path == "/v1/models":
                return self.reply(200, {"object": "list", "data": [{"id": model_name, "object": "model"}]})
            if self.path != "/health":
                return self.reply(404, {"error": "not found"})
            if time.monotonic() < ready_at:
                return self.reply(503, {"error": {"message": "Loading model"}})
            self.reply(200, {"status": "ok"})

        def do_POST(self):
            body = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
            if not self.authorised():
                return
            if redirect:
                self.send_response(307)
                self.send_header("Location", redirect)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if self.path != "/v1/chat/completions" or time.monotonic() < ready_at:
                return self.reply(503, {"error": {"message": "Loading model"}})
            content = body["messages"][0]["content"]
            uri = next(c["image_url"]["url"] for c in content if c["type"] == "image_url")
            prompt = next(c["text"] for c in content if c["type"] == "text")
            width, height = png_size(base64.b64decode(uri.split(",", 1)[1]))
            with lock:
                fail = failures_left[0] > 0
                failures_left[0] -= 1 if fail else 0
                if log_path:
                    with open(log_path, "a") as log:
                        log.write(json.dumps({"model": model_name, "width": width, "height": height,
                                              "prompt": prompt, "max_tokens": body.get("max_tokens"),
                                              "requested_model": body.get("model"),
                                              "authorization": self.headers.get("Authorization"),
                                              "image_url": uri[:22], "failed": fail}) + "\n")
            if fail:
                return self.reply(500, {"error": {"message": "failed to process image"}})
            time.sleep(slow_seconds)
            if garbage:
                data = b"<html>Bad gateway</html>"
                self.send_response(200)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)
                return
            text = os.environ.get("FAKE_LLAMA_TEXT") or (
                "The model {} sees a picture of {} by {} pixels with a title and three "
                "points.".format(model_name, width, height))
            text = " ".join([text] * text_repeat)
            self.reply(200, {"choices": [{"index": 0, "message": {"role": "assistant", "content": text}}],
                             "timings": {"prompt_ms": 120.5, "predicted_ms": 80.25}})

    server = ThreadingHTTPServer((arguments.host, arguments.port), Handler)
    server.daemon_threads = True
    if arguments.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*arguments.tls)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("fake llama-server listening on {}:{}".format(arguments.host, arguments.port),
          file=sys.stderr, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
