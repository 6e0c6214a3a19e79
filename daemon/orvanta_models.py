"""The description models: engine choice and the one-shot model commands.

ORVANTA_DESCRIBER_ENGINE chooses the engine: "builtin", "llama", "endpoint" (a server
the user runs, see orvanta_endpoint), or "auto" (the default: the models when
llama-server is found, the built-in engine otherwise). ORVANTA_LLAMA_SERVER names
llama-server; without it, PATH is searched.
"""

import os
import shutil

from orvanta_engine import EngineUnavailable  # noqa: F401 (part of this module's face)
from orvanta_log import logger

# The engines and the downloader are imported when first needed: their HTTP and TLS
# modules take longer to load than the built-in engine needs to start.

ENGINES = ("auto", "builtin", "llama", "endpoint")
BUILTIN_STATUS = {"builtin": {"repo_id": "builtin", "complete": True}}


def __getattr__(name):
    """LlamaEngine, part of this module's face, imported on first use."""
    if name == "LlamaEngine":
        import orvanta_llama
        return orvanta_llama.LlamaEngine
    raise AttributeError("module {!r} has no attribute {!r}".format(__name__, name))


log = logger("orvanta_models")


def engine_mode(environ):
    mode = (environ.get("ORVANTA_DESCRIBER_ENGINE") or "auto").strip().lower()
    if mode not in ENGINES:
        log("unknown describer engine {!r}, using auto".format(mode))
        return "auto"
    return mode


def find_llama_server(environ):
    """(path, None) when llama-server is found, else (None, the reason)."""
    configured = (environ.get("ORVANTA_LLAMA_SERVER") or "").strip()
    if configured:
        if os.path.isfile(configured) and os.access(configured, os.X_OK):
            return configured, None
        return None, ("llama-server was not found at {}; set orvanta.describer.llamaServerPath "
                      "to its path".format(configured))
    found = shutil.which("llama-server", path=environ.get("PATH"))
    if found:
        return found, None
    return None, ("llama-server was not found; install llama.cpp or set "
                  "orvanta.describer.llamaServerPath to its path")


def select_engine(environ):
    """The vision-language engine, or None when the built-in engine answers everything."""
    mode = engine_mode(environ)
    if mode == "builtin":
        return None
    if mode == "endpoint":
        from orvanta_endpoint import EndpointConfig, EndpointEngine
        return EndpointEngine(EndpointConfig.from_environment(environ))
    server, missing = find_llama_server(environ)
    if mode == "auto" and server is None:
        log(missing + "; the built-in engine answers")
        return None
    import orvanta_download as download
    from orvanta_llama import LlamaEngine
    hf_home = download.default_hf_home(environ)
    # Models still missing are looked for again on every request, so a download that
    # finishes while the daemon runs is used without a restart.
    return LlamaEngine(mode, server, hf_home, missing_server_reason=missing)


def _uses_models(environ):
    mode = engine_mode(environ)
    if mode == "builtin":
        return False
    return mode == "llama" or find_llama_server(environ)[0] is not None


def _target(request, environ):
    import orvanta_download as download
    return request.get("target_dir") or download.default_hf_home(environ)


def handle_models_status(request, emit, environ=None):
    environ = os.environ if environ is None else environ
    if engine_mode(environ) == "endpoint":
        try:
            models = select_engine(environ).models_status()
        except RuntimeError as error:
            return {"ok": False, "error": str(error)}
        return {"ok": True, "models": models, "complete": all(m["complete"] for m in models.values())}
    if not _uses_models(environ):
        return {"ok": True, "models": dict(BUILTIN_STATUS), "complete": True}
    import orvanta_download as download
    models = download.models_entries(_target(request, environ))
    return {"ok": True, "models": models, "complete": all(m["complete"] for m in models.values())}


def handle_download_models(request, emit, environ=None):
    """Downloads every family; failures are replies with ok false and the system's words."""
    environ = os.environ if environ is None else environ
    if engine_mode(environ) == "endpoint":
        model = (environ.get("ORVANTA_ENDPOINT_MODEL") or "").strip() or "the model"
        return {"ok": False, "error": "Orvanta downloads nothing for a description server; "
                "add {} on the server itself (for Ollama: ollama pull {})".format(model, model)}
    import orvanta_download as download
    hf_home = _target(request, environ)
    try:
        download.download_all(hf_home, environ, emit)
    except (download.DownloadError, OSError) as error:
        message = str(error)
        log("download failed: " + message)
        return {"ok": False, "error": message, "models": download.models_entries(hf_home),
                "complete": False}
    models = download.models_entries(hf_home)
    return {"ok": True, "models": models, "complete": all(m["complete"] for m in models.values())}
