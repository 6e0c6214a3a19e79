"""What every engine that speaks the OpenAI chat-completions API shares.

llama-server (run by the daemon itself) and any server the user points Orvanta at
(Ollama, llama-server or vLLM elsewhere) take the same request: the picture as a PNG
data URI next to the prompt. The prompts, the grounding in recognised text, the retries
with smaller pictures and the timing figures of the reply are the same for both.
"""

import base64
import http.client
import io
import json
import socket
import ssl
import threading
import time
import urllib.error
import urllib.request

# Largest image side per attempt; a failed or overrunning attempt is retried smaller.
RUNG_MAX_SIDES = [1536, 1024, 640]
# Share of the time left that an attempt may take when a smaller one can still follow.
NON_FINAL_RUNG_SHARE = 0.6
MAX_GROUNDING_CHARS = 3000
# The kit refuses shorter descriptions.
MIN_DESCRIPTION_CHARS = 40
# Most bytes read from a server for one answer (descriptions are a few KB); more is a
# flood, refused without reading it.
MAX_ANSWER_BYTES = 4 * 1024 * 1024
# Longer answer texts are cut at a sentence (or word) end: minutes of speech already.
MAX_ANSWER_CHARS = 8000
ASK_MAX_TOKENS = 300

MAX_TOKENS = {"brief": 120, "standard": 320, "detailed": 700}
VERBOSITY_INSTRUCTIONS = {
    "brief": "Describe this shared screen for a blind listener in one or two short sentences: "
             "say what it is and its title.",
    "standard": "Describe this shared screen for a blind listener in a short paragraph: "
                "the title first, then the main points in order, then any chart or picture.",
    "detailed": "Describe this shared screen for a blind listener thoroughly: the title, "
                "every point in reading order, numbers, and what each chart, table or picture shows.",
}


class HTTPFailure(Exception):
    """A server answered with an error status; `status` and the server's own words."""

    def __init__(self, status, detail):
        super().__init__("HTTP {}{}".format(status, ": " + detail if detail else ""))
        self.status = status
        self.detail = detail


class AnswerTooLarge(ValueError):
    """A server sent (or announced) more than MAX_ANSWER_BYTES; a smaller picture will
    not change that."""


class _NoRedirects(urllib.request.HTTPRedirectHandler):
    # A picture goes only to the address the user set, never where a server points.
    def redirect_request(self, req, fp, code, msg, headers, newurl):
        raise HTTPFailure(code, "the server redirected to {}; redirects are not followed".format(
            newurl))


_TLS = ssl.create_default_context()


class _Deadline:
    """Ends every connection of one request when its total time is up: a socket time-out
    only bounds each wait, and a server that trickles a byte now and then never trips it."""

    def __init__(self, seconds):
        self.expired = False
        self._connections = []
        self._lock = threading.Lock()
        self._timer = threading.Timer(seconds, self._expire)
        self._timer.daemon = True
        self._timer.start()

    def connection_class(self, base):
        deadline = self

        class Connection(base):
            def connect(self):
                # Known before connecting, so a TLS handshake that trickles is ended too
                # (it runs on the plain socket, self.sock until it is wrapped).
                with deadline._lock:
                    deadline._connections.append(self)
                super().connect()
                if deadline.expired:
                    deadline._end(self)
        return Connection

    def _expire(self):
        with self._lock:
            self.expired = True
            for connection in self._connections:
                self._end(connection)

    @staticmethod
    def _end(connection):
        sock = connection.sock
        if sock is not None:
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def cancel(self):
        self._timer.cancel()


class _HTTPHandler(urllib.request.HTTPHandler):
    def __init__(self, deadline):
        super().__init__()
        self._deadline = deadline

    def do_open(self, http_class, req, **kwargs):
        return super().do_open(self._deadline.connection_class(http_class), req, **kwargs)


class _HTTPSHandler(urllib.request.HTTPSHandler):
    def __init__(self, deadline):
        super().__init__(context=_TLS)
        self._deadline = deadline

    def do_open(self, http_class, req, **kwargs):
        return super().do_open(self._deadline.connection_class(http_class), req, **kwargs)


def _read_capped(response):
    """The body, refused as AnswerTooLarge beyond MAX_ANSWER_BYTES (announced or sent)."""
    length = response.headers.get("Content-Length")
    if length is not None:
        try:
            announced = int(length)
        except ValueError:
            raise ValueError("the server sent an unreadable Content-Length: {!r}".format(
                length[:40])) from None
        if announced > MAX_ANSWER_BYTES:
            raise AnswerTooLarge("the answer was {} bytes, more than the {} bytes read".format(
                announced, MAX_ANSWER_BYTES))
    body = response.read(MAX_ANSWER_BYTES + 1)
    if len(body) > MAX_ANSWER_BYTES:
        raise AnswerTooLarge("the answer was longer than the {} bytes read".format(
            MAX_ANSWER_BYTES))
    return body


def _error_detail(error):
    try:
        body = error.read(64 * 1024).decode("utf-8", "replace")
    except OSError:
        return ""
    try:
        message = json.loads(body).get("error")
        if isinstance(message, dict):
            message = message.get("message")
        if isinstance(message, str):
            return message.strip()[:200]
    except (ValueError, AttributeError):
        pass
    return body.strip()[:200]


def request_json(url, timeout_seconds, payload=None, api_key=None):
    """GET (or POST `payload`) and the decoded JSON answer, all within `timeout_seconds`.

    Error statuses raise HTTPFailure, an answer that is not JSON raises ValueError (one
    larger than MAX_ANSWER_BYTES AnswerTooLarge), network failures and the deadline raise
    OSError (urllib.error.URLError and TimeoutError among them)."""
    headers = {"Accept": "application/json"}
    data = None
    if payload is not None:
        data = json.dumps(payload).encode("utf-8")
        headers["Content-Type"] = "application/json"
    if api_key:
        headers["Authorization"] = "Bearer " + api_key
    request = urllib.request.Request(url, data=data, headers=headers)
    timeout_seconds = max(timeout_seconds, 0.1)
    deadline = _Deadline(timeout_seconds)
    opener = urllib.request.build_opener(_NoRedirects(), _HTTPHandler(deadline),
                                         _HTTPSHandler(deadline))
    try:
        with opener.open(request, timeout=timeout_seconds) as response:
            body = _read_capped(response)
    except urllib.error.HTTPError as error:
        raise HTTPFailure(error.code, _error_detail(error)) from None
    except (OSError, ValueError, http.client.HTTPException) as error:
        if deadline.expired:
            raise TimeoutError("timed out: no complete answer within {:.0f} s".format(
                timeout_seconds)) from None
        if isinstance(error, http.client.HTTPException):
            raise OSError("the server broke off its answer ({})".format(
                type(error).__name__)) from None
        raise
    finally:
        deadline.cancel()
    if deadline.expired:
        raise TimeoutError("timed out: no complete answer within {:.0f} s".format(timeout_seconds))
    try:
        return json.loads(body.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        raise ValueError("the answer was not JSON: {!r}".format(body[:80])) from None


def image_rungs(image_path):
    """PNG data URIs of the image, largest first; smaller copies need Pillow."""
    with open(image_path, "rb") as image_file:
        original = image_file.read()
    try:
        from PIL import Image
    except ImportError:
        return [_data_uri(original)]
    with Image.open(io.BytesIO(original)) as image:
        image.load()
        longest = max(image.size)
        rungs = []
        for side in RUNG_MAX_SIDES:
            if rungs and longest <= side:
                continue  # no smaller than the previous rung
            if longest <= side:
                rungs.append(_data_uri(original))
                continue
            copy = image.convert("RGB")
            copy.thumbnail((side, side))
            buffer = io.BytesIO()
            copy.save(buffer, format="PNG")
            rungs.append(_data_uri(buffer.getvalue()))
            longest = side
    return rungs


def _data_uri(png_bytes):
    return "data:image/png;base64," + base64.b64encode(png_bytes).decode("ascii")


def grounding_text(lines):
    text, used = [], 0
    for line in lines:
        line = str(line).strip()
        if not line:
            continue
        if used + len(line) > MAX_GROUNDING_CHARS:
            break
        text.append(line)
        used += len(line) + 1
    return "\n".join(text)


def describe_prompt(verbosity, grounding):
    prompt = VERBOSITY_INSTRUCTIONS.get(verbosity, VERBOSITY_INSTRUCTIONS["standard"])
    if grounding:
        prompt += ("\nText recognised on the screen (it may contain recognition errors; "
                   "use it to read words correctly):\n" + grounding)
    return prompt + "\nAnswer in plain sentences without lists or markup."


def ask_prompt(question):
    return ("A blind meeting participant asks about this shared screen. Answer briefly and "
            "directly in plain sentences.\nQuestion: " + question)


def chat_payload(prompt, image_uri, max_tokens, model=None):
    payload = {"messages": [{"role": "user", "content": [
                   {"type": "image_url", "image_url": {"url": image_uri}},
                   {"type": "text", "text": prompt}]}],
               "max_tokens": max_tokens, "temperature": 0.2, "stream": False}
    if model:
        payload["model"] = model
    return payload


def answer_text(answer):
    """The text of a chat-completions answer; ValueError when there is none."""
    try:
        text = answer["choices"][0]["message"]["content"]
    except (KeyError, IndexError, TypeError):
        raise ValueError("the answer had no message: {!r}".format(str(answer)[:120])) from None
    if not isinstance(text, str) or not text.strip():
        raise ValueError("empty answer")
    return cut_text(text.strip())


def cut_text(text, limit=MAX_ANSWER_CHARS):
    """`text` up to `limit` characters, cut after the last sentence that fits (or at the
    last word, or hard when there is neither)."""
    if len(text) <= limit:
        return text
    head = text[:limit]
    sentence_end = max(head.rfind(mark) for mark in (". ", "! ", "? ", ".\n", "!\n", "?\n"))
    if sentence_end >= limit // 2:
        return head[:sentence_end + 1]
    word_end = head.rfind(" ")
    if word_end >= limit // 2:
        return head[:word_end].rstrip() + "…"
    return head + "…"


class DescribeRequest:
    """The payload builder for a "describe" request: verbosity and grounding, which the
    rung after a failed attempt leaves out (it may be what did not fit)."""

    def __init__(self, request, model=None):
        self.verbosity = request.get("verbosity") or "standard"
        lines = (request.get("ocr_lines") or []) if request.get("use_ocr") else []
        self.grounding = grounding_text(lines)
        self.model = model
        self.grounded = False

    def payload(self, image_uri, attempt):
        self.grounded = bool(self.grounding) and attempt == 0
        prompt = describe_prompt(self.verbosity, self.grounding if self.grounded else "")
        return chat_payload(prompt, image_uri,
                            MAX_TOKENS.get(self.verbosity, MAX_TOKENS["standard"]), self.model)

    def finish(self, reply):
        reply["ocr_grounded"] = self.grounded
        reply["grounding_dropped"] = bool(self.grounding) and not self.grounded
        return reply


def ask_payload_builder(request, model=None):
    question = (request.get("question") or "").strip()
    return lambda image_uri, attempt: chat_payload(ask_prompt(question), image_uri,
                                                   ASK_MAX_TOKENS, model)


class AttemptsFailed(Exception):
    def __init__(self, failures, last_error):
        super().__init__("; ".join(failures) or "no time left")
        self.last_error = last_error


def run_rungs(chat, image_path, make_payload, deadline, give_up=lambda error: False,
              log=lambda message: None, retry_after_timeout=True):
    """Sends the picture, largest first, until one attempt answers.

    `chat(payload, timeout)` returns the decoded answer; `give_up(error)` says that a
    failure will not go away with a smaller picture. Without `retry_after_timeout` an
    attempt that runs out of time is the last (it has all the time left), so a server
    that may still be working on the picture is never sent another copy. Returns (text,
    generation_ms, index); raises AttemptsFailed when no attempt answered before
    `deadline`, or the error that `give_up` accepted."""
    rungs = image_rungs(image_path)
    failures, last_error = [], None
    for index, uri in enumerate(rungs):
        remaining = deadline - time.monotonic()
        if remaining < 1:
            break
        last = index == len(rungs) - 1 or not retry_after_timeout
        share = 1.0 if last else NON_FINAL_RUNG_SHARE
        payload = make_payload(uri, index)
        attempt_start = time.monotonic()
        try:
            answer = chat(payload, remaining * share)
            text = answer_text(answer)
        except (OSError, ValueError, HTTPFailure) as error:
            if give_up(error):
                raise
            failures.append("attempt {}: {}".format(index + 1, error))
            log("attempt {} failed: {}".format(index + 1, error))
            last_error = error
            if isinstance(error, AnswerTooLarge):
                break  # a server that floods does so for a smaller picture too
            if isinstance(error, TimeoutError) and not retry_after_timeout:
                break
            continue
        timings = answer.get("timings") if isinstance(answer, dict) else None
        measured = int((time.monotonic() - attempt_start) * 1000)
        generation_ms = measured
        if isinstance(timings, dict):
            try:
                generation_ms = int(float(timings.get("prompt_ms", 0)) +
                                    float(timings.get("predicted_ms", 0))) or measured
            except (TypeError, ValueError):
                pass
        return text, generation_ms, index
    raise AttemptsFailed(failures, last_error)
