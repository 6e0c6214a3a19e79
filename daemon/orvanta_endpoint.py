"""Descriptions from a server the user runs: any OpenAI-compatible chat-completions server
with image inputs (Ollama, llama-server, vLLM), at the address the user set.

ORVANTA_ENDPOINT_URL is the server's base address (for example http://127.0.0.1:11434),
ORVANTA_ENDPOINT_MODEL the model to ask, ORVANTA_ENDPOINT_KEY an optional API key (sent as
a bearer token, never logged), ORVANTA_ENDPOINT_KEY_ERROR why the kit could not read the
key, ORVANTA_ALLOW_PLAIN_HTTP lets http:// reach a host that is not this machine, and
ORVANTA_FALLBACK_TO_BUILTIN (default on) lets the built-in engine answer when the server
does not.
"""

import ipaddress
import socket
import time
import urllib.parse

import orvanta_openai as openai
from orvanta_engine import EngineUnavailable
from orvanta_log import logger

# A server that has not answered by then is given up for this picture.
DEADLINE_SECONDS = 60.0
MODELS_TIMEOUT_SECONDS = 10.0
AUTH_STATUSES = (401, 403)


log = logger("orvanta_endpoint")


def _flag(value, default):
    if value is None or not value.strip():
        return default
    return value.strip().lower() in ("1", "true", "yes", "on")


def is_loopback_host(host, resolve=socket.getaddrinfo):
    """True when every address the name resolves to is on this machine."""
    try:
        return ipaddress.ip_address(host).is_loopback
    except ValueError:
        pass
    try:
        addresses = {info[4][0] for info in resolve(host, None)}
    except (OSError, UnicodeError):
        return False
    try:
        return bool(addresses) and all(
            ipaddress.ip_address(address.split("%")[0]).is_loopback for address in addresses)
    except ValueError:
        return False


class EndpointRefused(Exception):
    """The configured address cannot be used; said to the user, never answered around."""


class EndpointConfig:
    def __init__(self, url, model, key=None, key_error=None, allow_plain_http=False,
                 fallback=True):
        self.url = (url or "").strip()
        self.model = (model or "").strip()
        self.key = key or None
        self.key_error = key_error or None
        self.allow_plain_http = allow_plain_http
        self.fallback = fallback

    @classmethod
    def from_environment(cls, environ):
        return cls(environ.get("ORVANTA_ENDPOINT_URL"), environ.get("ORVANTA_ENDPOINT_MODEL"),
                   environ.get("ORVANTA_ENDPOINT_KEY"), environ.get("ORVANTA_ENDPOINT_KEY_ERROR"),
                   _flag(environ.get("ORVANTA_ALLOW_PLAIN_HTTP"), False),
                   _flag(environ.get("ORVANTA_FALLBACK_TO_BUILTIN"), True))


class EndpointEngine:
    def __init__(self, config, is_loopback=is_loopback_host):
        self.config = config
        self.base = None
        self.host = None
        self.problem = None
        self.remote = False
        try:
            self._check_address(is_loopback)
        except EndpointRefused as refusal:
            self.problem = str(refusal)
            log(self.problem)

    def _check_address(self, is_loopback):
        config = self.config
        if not config.url:
            raise EndpointRefused("no description server is set; set orvanta.describer.endpointURL")
        parts = urllib.parse.urlsplit(config.url)
        if parts.scheme not in ("http", "https") or not parts.hostname:
            raise EndpointRefused("the description server address {} is not an http:// or "
                                  "https:// address".format(config.url))
        if parts.username is not None or parts.password is not None:
            raise EndpointRefused("the description server address carries a user name or "
                                  "password; remove it and store the key with "
                                  "orvanta describer set-key")
        if not config.model:
            raise EndpointRefused("no model is set for the description server; set "
                                  "orvanta.describer.endpointModel")
        self.host = parts.hostname
        self.remote = not is_loopback(self.host)
        if self.remote and parts.scheme == "http" and not config.allow_plain_http:
            raise EndpointRefused("the description server {} is not on this computer and is "
                                  "reached over plain http, which anyone on the way can read; "
                                  "use https, or set orvanta.describer.allowPlainHTTP".format(
                                      self.host))
        if config.key_error:
            raise EndpointRefused(config.key_error)
        self.base = config.url.rstrip("/")
        if self.base.endswith("/v1"):
            self.base = self.base[:-3]

    # --- what the daemon calls -------------------------------------------------

    def remote_host(self):
        """The host pictures go to when it is not this machine, else None."""
        return self.host if self.remote and self.problem is None else None

    def preload(self):
        return {"preloading": True}

    def describe(self, request):
        builder = openai.DescribeRequest(request, self.config.model)
        reply = self._run(request, builder.payload)
        if len(reply["text"]) < openai.MIN_DESCRIPTION_CHARS:
            raise self._unavailable("{}'s description was too short: {!r}".format(
                self.config.model, reply["text"]))
        return builder.finish(reply)

    def ask(self, request):
        return self._run(request, openai.ask_payload_builder(request, self.config.model))

    def close(self):
        pass

    def models_status(self):
        """Whether the server has the chosen model (GET /v1/models)."""
        self._require_usable()
        try:
            answer = openai.request_json(self.base + "/v1/models", MODELS_TIMEOUT_SECONDS,
                                         api_key=self.config.key)
        except openai.HTTPFailure as error:
            raise RuntimeError(self._http_failure_text(error)) from None
        except (OSError, ValueError) as error:
            raise RuntimeError("the description server at {} did not answer: {}".format(
                self.host, error)) from None
        listed = answer.get("data") if isinstance(answer, dict) else None
        names = {entry.get("id") for entry in listed or [] if isinstance(entry, dict)}
        present = self.config.model in names
        if not present:
            log("{} does not list {} (it has: {})".format(
                self.host, self.config.model, ", ".join(sorted(n for n in names if n)) or "none"))
        return {self.config.model: {"repo_id": self.config.model, "complete": present}}

    # --- inside ----------------------------------------------------------------

    def _require_usable(self):
        if self.problem:
            raise RuntimeError(self.problem)

    def _unavailable(self, message):
        if self.config.fallback:
            log(message + "; the built-in engine answers")
            return EngineUnavailable(message)
        return RuntimeError(message)

    def _http_failure_text(self, error):
        if error.status in AUTH_STATUSES:
            return ("the description server at {} refused the key (HTTP {}); store the right "
                    "key with orvanta describer set-key".format(self.host, error.status))
        return "the description server at {} answered {}".format(self.host, error)

    def _run(self, request, make_payload):
        self._require_usable()
        image_path = request.get("image_path")
        if not image_path:
            raise ValueError("missing image_path")
        started = time.monotonic()

        def chat(payload, timeout_seconds):
            return openai.request_json(self.base + "/v1/chat/completions", timeout_seconds,
                                       payload, self.config.key)

        def give_up(error):
            # A refused key or a redirect stays so for a smaller picture too.
            return isinstance(error, openai.HTTPFailure) and (
                error.status in AUTH_STATUSES or 300 <= error.status < 400)

        try:
            text, generation_ms, index = openai.run_rungs(
                chat, image_path, make_payload, started + DEADLINE_SECONDS, give_up, log,
                retry_after_timeout=False)
        except openai.HTTPFailure as error:
            raise RuntimeError(self._http_failure_text(error)) from None
        except openai.AttemptsFailed as error:
            raise self._unavailable("the description server at {} gave no answer ({})".format(
                self.host, error))
        return {
            "ok": True,
            "text": text,
            "model_used": self.config.model,
            "model_warm": True,
            "model_load_ms": 0,
            "generation_ms": generation_ms,
            "elapsed_ms": int((time.monotonic() - started) * 1000),
            "rung_index": index,
            "rungs_tried": index + 1,
        }
