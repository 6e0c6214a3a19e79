"""Model files in the Hugging Face hub cache layout, and their verified download.

Layout under HF_HOME/hub/models--org--name/: blobs/<sha256> (a blob only ever gets
its final name after its SHA-256 matched the one the hub published), snapshots/<commit>/
<file> as relative links to the blobs, refs/main holding the commit.
"""

import hashlib
import http.client
import os
import re
import shutil
import socket
import time
import urllib.error
import urllib.parse
import urllib.request

from orvanta_log import logger

DEFAULT_ENDPOINT = "https://huggingface.co"
REVISION = "main"
CHUNK_BYTES = 1 << 20
READ_TIMEOUT_SECONDS = 60
ATTEMPTS_PER_FILE = 3
PROGRESS_INTERVAL_SECONDS = 0.25
# Room left over on the disk after the download, so the machine is not filled to the brim.
FREE_SPACE_MARGIN_BYTES = 200 * 1024 * 1024

_SHA256 = re.compile(r"[0-9a-f]{64}")
_COMMIT = re.compile(r"[0-9a-f]{40}")


class Family:
    def __init__(self, name, repo_id, model_file, projector_file):
        self.name = name
        self.repo_id = repo_id
        self.model_file = model_file
        self.projector_file = projector_file

    @property
    def files(self):
        return [self.model_file, self.projector_file]


# Download order is this order: the large family first, the fast one after it.
FAMILIES = [
    Family("qwen", "ggml-org/Qwen2.5-VL-3B-Instruct-GGUF",
           "Qwen2.5-VL-3B-Instruct-Q4_K_M.gguf", "mmproj-Qwen2.5-VL-3B-Instruct-Q8_0.gguf"),
    Family("fastvlm", "ggml-org/SmolVLM2-500M-Video-Instruct-GGUF",
           "SmolVLM2-500M-Video-Instruct-Q8_0.gguf", "mmproj-SmolVLM2-500M-Video-Instruct-Q8_0.gguf"),
]


class DownloadError(Exception):
    pass


log = logger("orvanta_download")


def default_hf_home(environ):
    home = environ.get("HF_HOME")
    if home:
        return home
    return os.path.join(os.path.expanduser("~"), ".cache", "huggingface")


def repo_folder(hf_home, repo_id):
    return os.path.join(hf_home, "hub", "models--" + repo_id.replace("/", "--"))


# ---------------------------------------------------------------------------
# The cache as it is on disk


def snapshot_commit(hf_home, family):
    """The commit refs/main names, or None."""
    try:
        with open(os.path.join(repo_folder(hf_home, family.repo_id), "refs", "main")) as ref:
            commit = ref.read().strip()
    except OSError:
        return None
    return commit if _COMMIT.fullmatch(commit) else None


def verified_file_path(hf_home, family, file_name):
    """The snapshot path of a file when it links to a verified blob, else None."""
    commit = snapshot_commit(hf_home, family)
    if commit is None:
        return None
    folder = repo_folder(hf_home, family.repo_id)
    path = os.path.join(folder, "snapshots", commit, file_name)
    if not os.path.islink(path):
        return None
    target = os.path.realpath(path)
    blobs = os.path.realpath(os.path.join(folder, "blobs"))
    if os.path.dirname(target) != blobs or not _SHA256.fullmatch(os.path.basename(target)):
        return None
    return path if os.path.isfile(target) else None


def family_complete(hf_home, family):
    return all(verified_file_path(hf_home, family, f) for f in family.files)


def models_entries(hf_home):
    return {f.name: {"repo_id": f.repo_id, "complete": family_complete(hf_home, f)}
            for f in FAMILIES}


# ---------------------------------------------------------------------------
# HTTP


class _NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, req, fp, code, msg, headers, newurl):
        return None


_metadata_opener = urllib.request.build_opener(_NoRedirect)


def endpoint(environ):
    return (environ.get("HF_ENDPOINT") or DEFAULT_ENDPOINT).rstrip("/")


def resolve_url(base, repo_id, revision, file_name):
    return "{}/{}/resolve/{}/{}".format(
        base, repo_id, urllib.parse.quote(revision, safe=""), urllib.parse.quote(file_name))


def describe_network_error(error, url):
    """A message that keeps the system's own words about the failure."""
    host = urllib.parse.urlsplit(url).netloc
    if isinstance(error, urllib.error.HTTPError):
        return "the model server {} answered HTTP {} {} for {}".format(
            host, error.code, error.reason, url)
    if isinstance(error, urllib.error.URLError):
        reason = error.reason
        if isinstance(reason, (socket.timeout, TimeoutError)):
            return "connection to {} timed out".format(host)
        return "connection to {} failed: {}".format(host, reason)
    if isinstance(error, (socket.timeout, TimeoutError)):
        return "connection to {} timed out".format(host)
    if isinstance(error, http.client.IncompleteRead):
        return "connection to {} broke off after {} bytes".format(host, len(error.partial))
    return "connection to {} failed: {}".format(host, error)


class FileInfo:
    def __init__(self, family, file_name, commit, sha256, size, download_url):
        self.family = family
        self.file_name = file_name
        self.commit = commit
        self.sha256 = sha256
        self.size = size
        self.download_url = download_url


def fetch_metadata(base, family, file_name, revision):
    """HEAD without following redirects: the hub's own headers name commit and checksum."""
    url = resolve_url(base, family.repo_id, revision, file_name)
    request = urllib.request.Request(url, method="HEAD",
                                     headers={"Accept-Encoding": "identity"})
    try:
        response = _metadata_opener.open(request, timeout=READ_TIMEOUT_SECONDS)
        headers, location = response.headers, None
        response.close()
    except urllib.error.HTTPError as error:
        if error.code not in (301, 302, 303, 307, 308):
            raise DownloadError(describe_network_error(error, url))
        headers, location = error.headers, error.headers.get("Location")
    except (urllib.error.URLError, OSError, http.client.HTTPException) as error:
        raise DownloadError(describe_network_error(error, url))

    commit = (headers.get("X-Repo-Commit") or "").strip()
    sha256 = (headers.get("X-Linked-Etag") or "").strip().strip('"').lower()
    if sha256.startswith("w/"):
        sha256 = sha256[2:].strip('"')
    size = headers.get("X-Linked-Size") or headers.get("Content-Length")
    if not _COMMIT.fullmatch(commit):
        raise DownloadError("the model server did not name the commit of {}".format(file_name))
    if not _SHA256.fullmatch(sha256):
        raise DownloadError("the model server published no SHA-256 checksum for {}".format(file_name))
    try:
        size = int(size)
    except (TypeError, ValueError):
        raise DownloadError("the model server did not give the size of {}".format(file_name))
    download_url = urllib.parse.urljoin(url, location) if location else url
    return FileInfo(family, file_name, commit, sha256, size, download_url)


# ---------------------------------------------------------------------------
# Downloading


class Progress:
    """Emits a family's progress line at most a few times per second."""

    def __init__(self, emit, family_name, total_bytes, clock=time.monotonic):
        self.emit = emit
        self.family_name = family_name
        self.total = max(total_bytes, 1)
        self.done = 0
        self.clock = clock
        self.last_time = None
        self.last_percent = None

    def percent(self):
        return min(100, self.done * 100 // self.total)

    def advance(self, byte_count, force=False):
        self.done += byte_count
        now = self.clock()
        percent = self.percent()
        if percent == self.last_percent and not force:
            return
        if not force and self.last_time is not None and now - self.last_time < PROGRESS_INTERVAL_SECONDS:
            return
        self.last_time, self.last_percent = now, percent
        self.emit({"progress": True, "current_model": self.family_name,
                   "percent": percent, "bytes": self.done})


def _hash_existing(path):
    digest = hashlib.sha256()
    try:
        with open(path, "rb") as existing:
            for chunk in iter(lambda: existing.read(CHUNK_BYTES), b""):
                digest.update(chunk)
    except FileNotFoundError:
        pass
    return digest


def _download_blob(info, blob_path, progress):
    """Fetches the blob into <blob>.incomplete, resuming what an earlier attempt left."""
    partial = blob_path + ".incomplete"
    for attempt in range(1, ATTEMPTS_PER_FILE + 1):
        offset = os.path.getsize(partial) if os.path.exists(partial) else 0
        if offset > info.size:
            os.remove(partial)
            offset = 0
        digest = _hash_existing(partial)
        if offset == info.size:
            return partial, digest
        headers = {"Accept-Encoding": "identity"}
        if offset:
            headers["Range"] = "bytes={}-".format(offset)
        request = urllib.request.Request(info.download_url, headers=headers)
        try:
            with urllib.request.urlopen(request, timeout=READ_TIMEOUT_SECONDS) as response:
                mode = "ab"
                if offset and response.status != 206:
                    log("{}: server ignored the range, starting over".format(info.file_name))
                    progress.advance(-offset)
                    digest, mode = hashlib.sha256(), "wb"
                with open(partial, mode) as out:
                    while True:
                        chunk = response.read1(CHUNK_BYTES)
                        if not chunk:
                            break
                        out.write(chunk)
                        digest.update(chunk)
                        progress.advance(len(chunk))
            if os.path.getsize(partial) >= info.size:
                return partial, digest
            error = DownloadError("connection to {} ended early".format(
                urllib.parse.urlsplit(info.download_url).netloc))
        except urllib.error.HTTPError as http_error:
            if http_error.code == 416 and os.path.getsize(partial) == info.size:
                return partial, digest
            raise DownloadError(describe_network_error(http_error, info.download_url))
        except (urllib.error.URLError, http.client.HTTPException, socket.timeout,
                ConnectionError, TimeoutError) as network_error:
            error = DownloadError(describe_network_error(network_error, info.download_url))
        log("{}: attempt {} of {} failed: {}".format(info.file_name, attempt, ATTEMPTS_PER_FILE, error))
        # What arrived stays counted: the next attempt resumes after it.
    raise error


def _place_file(hf_home, info, progress):
    folder = repo_folder(hf_home, info.family.repo_id)
    blobs = os.path.join(folder, "blobs")
    os.makedirs(blobs, exist_ok=True)
    blob_path = os.path.join(blobs, info.sha256)
    if os.path.isfile(blob_path):
        progress.advance(info.size)
    else:
        partial_size = os.path.getsize(blob_path + ".incomplete") if os.path.exists(
            blob_path + ".incomplete") else 0
        progress.advance(min(partial_size, info.size))
        partial, digest = _download_blob(info, blob_path, progress)
        actual = digest.hexdigest()
        size = os.path.getsize(partial)
        if actual != info.sha256 or size != info.size:
            os.remove(partial)
            raise DownloadError(
                "checksum mismatch for {}: expected SHA-256 {}, got {} ({} of {} bytes); "
                "the file was deleted".format(info.file_name, info.sha256, actual, size, info.size))
        os.replace(partial, blob_path)
    snapshot = os.path.join(folder, "snapshots", info.commit)
    os.makedirs(snapshot, exist_ok=True)
    link = os.path.join(snapshot, info.file_name)
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(os.path.join("..", "..", "blobs", info.sha256), link)


def _write_ref(hf_home, family, commit):
    refs = os.path.join(repo_folder(hf_home, family.repo_id), "refs")
    os.makedirs(refs, exist_ok=True)
    with open(os.path.join(refs, "main.tmp"), "w") as ref:
        ref.write(commit)
    os.replace(os.path.join(refs, "main.tmp"), os.path.join(refs, "main"))


def _existing_ancestor(path):
    path = os.path.abspath(path)
    while not os.path.exists(path):
        parent = os.path.dirname(path)
        if parent == path:
            break
        path = parent
    return path


def _check_free_space(hf_home, plans):
    needed = 0
    for family, infos in plans:
        for info in infos:
            blob = os.path.join(repo_folder(hf_home, family.repo_id), "blobs", info.sha256)
            if os.path.isfile(blob):
                continue
            partial = blob + ".incomplete"
            needed += info.size - (os.path.getsize(partial) if os.path.exists(partial) else 0)
    if needed <= 0:
        return
    free = shutil.disk_usage(_existing_ancestor(hf_home)).free
    if free < needed + FREE_SPACE_MARGIN_BYTES:
        raise DownloadError(
            "not enough disk space for the description models in {}: {} MB needed, {} MB free".format(
                hf_home, (needed + FREE_SPACE_MARGIN_BYTES) // 1000000, free // 1000000))


def download_all(hf_home, environ, emit):
    """Downloads every family in order; raises DownloadError or OSError on failure."""
    base = endpoint(environ)
    plans = []
    for family in FAMILIES:
        if family_complete(hf_home, family):
            plans.append((family, []))
            continue
        first = fetch_metadata(base, family, family.files[0], REVISION)
        # The rest of the family comes from the very commit the first file was served from.
        rest = [fetch_metadata(base, family, name, first.commit) for name in family.files[1:]]
        plans.append((family, [first] + rest))
    _check_free_space(hf_home, plans)

    for family, infos in plans:
        if not infos:
            emit({"progress": True, "current_model": family.name, "percent": 100, "bytes": 0})
            continue
        progress = Progress(emit, family.name, sum(info.size for info in infos))
        progress.advance(0, force=True)
        for info in infos:
            _place_file(hf_home, info, progress)
        _write_ref(hf_home, family, infos[0].commit)
        progress.advance(0, force=True)
        log("{} complete at commit {}".format(family.repo_id, infos[0].commit))
