"""The model commands against a stand-in hub on loopback."""

import hashlib
import json
import os
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, HERE)

import orvanta_download  # noqa: E402
import orvanta_models  # noqa: E402
from fake_hub import COMMIT, FakeHub, add_model_files, file_content  # noqa: E402

FILE_SIZE = 200 * 1024
QWEN, FASTVLM = orvanta_download.FAMILIES


def closed_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class HubTestCase(unittest.TestCase):
    def setUp(self):
        self.hub = FakeHub().start()
        self.addCleanup(self.hub.stop)
        self.home = tempfile.mkdtemp(prefix="orvanta-models-")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.environ = {"HF_ENDPOINT": self.hub.endpoint, "HF_HOME": self.home,
                        "ORVANTA_DESCRIBER_ENGINE": "llama", "PATH": os.environ.get("PATH", "")}
        self.lines = []

    def download(self):
        return orvanta_models.handle_download_models(
            {"cmd": "download_models", "target_dir": self.home}, self.lines.append, self.environ)

    def status(self):
        return orvanta_models.handle_models_status(
            {"cmd": "models_status", "target_dir": self.home}, self.lines.append, self.environ)

    def blob(self, family, name):
        sha = self.hub.files[(family.repo_id, name)].sha256
        return os.path.join(orvanta_download.repo_folder(self.home, family.repo_id), "blobs", sha)


class FullDownloadTests(HubTestCase):
    def test_downloads_every_family_in_order_into_the_hub_layout(self):
        add_model_files(self.hub, FILE_SIZE)
        self.assertFalse(self.status()["complete"])

        reply = self.download()

        self.assertEqual(reply, {"ok": True, "complete": True, "models": {
            "qwen": {"repo_id": QWEN.repo_id, "complete": True},
            "fastvlm": {"repo_id": FASTVLM.repo_id, "complete": True}}})
        models = [line["current_model"] for line in self.lines]
        self.assertEqual(models, sorted(models, key=["qwen", "fastvlm"].index))
        for family in ("qwen", "fastvlm"):
            percents = [l["percent"] for l in self.lines if l["current_model"] == family]
            self.assertEqual(percents, sorted(percents))
            self.assertEqual((percents[0], percents[-1]), (0, 100))
            last = [l for l in self.lines if l["current_model"] == family][-1]
            self.assertEqual(last["bytes"], 2 * FILE_SIZE)
        self.assertTrue(all(l["progress"] is True for l in self.lines))

        for family in (QWEN, FASTVLM):
            folder = orvanta_download.repo_folder(self.home, family.repo_id)
            with open(os.path.join(folder, "refs", "main")) as ref:
                self.assertEqual(ref.read(), COMMIT)
            for name in family.files:
                link = os.path.join(folder, "snapshots", COMMIT, name)
                self.assertTrue(os.path.islink(link))
                with open(link, "rb") as linked:
                    self.assertEqual(linked.read(), file_content(name, FILE_SIZE))
        self.assertTrue(self.status()["complete"])

    def test_later_files_come_from_the_commit_the_first_was_served_from(self):
        add_model_files(self.hub, 1000)
        self.download()
        heads = [path for method, path, _ in self.hub.requests if method == "HEAD"]
        self.assertIn("/{}/resolve/main/{}".format(QWEN.repo_id, QWEN.model_file), heads)
        self.assertIn("/{}/resolve/{}/{}".format(QWEN.repo_id, COMMIT, QWEN.projector_file), heads)

    def test_a_second_download_fetches_nothing_again(self):
        add_model_files(self.hub, 1000)
        self.download()
        before = len(self.hub.content_requests())
        self.assertTrue(self.download()["complete"])
        self.assertEqual(len(self.hub.content_requests()), before)


class ResumeTests(HubTestCase):
    def test_a_transfer_cut_off_is_resumed_from_where_it_stopped(self):
        add_model_files(self.hub, FILE_SIZE)
        self.hub.cut_transfers, self.hub.cut_after_bytes = 1, 70000

        self.assertTrue(self.download()["complete"])

        ranges = [r for _, _, r in self.hub.content_requests()]
        self.assertEqual(ranges[:2], [None, "bytes=70000-"])

    def test_a_partial_file_from_an_earlier_run_is_resumed(self):
        add_model_files(self.hub, FILE_SIZE)
        partial = self.blob(QWEN, QWEN.model_file) + ".incomplete"
        os.makedirs(os.path.dirname(partial))
        with open(partial, "wb") as out:
            out.write(file_content(QWEN.model_file, FILE_SIZE)[:12345])

        self.assertTrue(self.download()["complete"])

        self.assertEqual(self.hub.content_requests()[0][2], "bytes=12345-")
        with open(self.blob(QWEN, QWEN.model_file), "rb") as blob:
            self.assertEqual(blob.read(), file_content(QWEN.model_file, FILE_SIZE))
        first = [l for l in self.lines if l["current_model"] == "qwen"][0]
        self.assertEqual(first["bytes"], 0)

    def test_a_connection_that_keeps_breaking_fails_and_keeps_what_arrived(self):
        add_model_files(self.hub, FILE_SIZE)
        self.hub.cut_transfers, self.hub.cut_after_bytes = 100, 0

        reply = self.download()

        self.assertFalse(reply["ok"])
        self.assertIn("connection", reply["error"])
        self.assertEqual(len(self.hub.content_requests()), orvanta_download.ATTEMPTS_PER_FILE)


class VerificationTests(HubTestCase):
    def test_a_file_whose_checksum_does_not_match_is_deleted_and_the_command_fails(self):
        add_model_files(self.hub, FILE_SIZE, corrupt=[FASTVLM.model_file])

        reply = self.download()

        self.assertFalse(reply["ok"])
        self.assertFalse(reply["complete"])
        self.assertIn("checksum mismatch for " + FASTVLM.model_file, reply["error"])
        self.assertTrue(reply["models"]["qwen"]["complete"])
        self.assertFalse(reply["models"]["fastvlm"]["complete"])
        blobs = os.path.dirname(self.blob(FASTVLM, FASTVLM.model_file))
        self.assertEqual(os.listdir(blobs), [])
        self.assertIsNone(orvanta_download.verified_file_path(self.home, FASTVLM, FASTVLM.model_file))

    def test_a_hub_that_publishes_no_checksum_gets_nothing_downloaded(self):
        add_model_files(self.hub, 1000)
        self.hub.files[(QWEN.repo_id, QWEN.model_file)].sha256 = "not-a-checksum"
        reply = self.download()
        self.assertFalse(reply["ok"])
        self.assertIn("no SHA-256 checksum", reply["error"])
        self.assertEqual(self.hub.content_requests(), [])

    def test_a_snapshot_link_to_an_unnamed_blob_does_not_count(self):
        add_model_files(self.hub, 1000)
        self.download()
        folder = orvanta_download.repo_folder(self.home, QWEN.repo_id)
        link = os.path.join(folder, "snapshots", COMMIT, QWEN.model_file)
        os.remove(link)
        with open(os.path.join(folder, "blobs", "unverified"), "wb") as blob:
            blob.write(b"x")
        os.symlink("../../blobs/unverified", link)
        self.assertFalse(self.status()["complete"])


class FailureWordingTests(HubTestCase):
    def test_a_refused_connection_is_named(self):
        self.environ["HF_ENDPOINT"] = "http://127.0.0.1:{}".format(closed_port())
        reply = self.download()
        self.assertFalse(reply["ok"])
        self.assertIn("Connection refused", reply["error"])
        self.assertIn("connection to 127.0.0.1", reply["error"])

    def test_too_little_free_space_stops_before_anything_is_fetched(self):
        add_model_files(self.hub, 1000)
        free = shutil.disk_usage(self.home).free
        original = orvanta_download.FREE_SPACE_MARGIN_BYTES
        orvanta_download.FREE_SPACE_MARGIN_BYTES = free + 1
        self.addCleanup(setattr, orvanta_download, "FREE_SPACE_MARGIN_BYTES", original)

        reply = self.download()

        self.assertFalse(reply["ok"])
        self.assertIn("not enough disk space", reply["error"])
        self.assertEqual(self.hub.content_requests(), [])

    def test_a_read_only_cache_folder_is_reported_in_the_systems_words(self):
        add_model_files(self.hub, 1000)
        os.chmod(self.home, stat.S_IRUSR | stat.S_IXUSR | stat.S_IRGRP | stat.S_IXGRP
                 | stat.S_IROTH | stat.S_IXOTH)
        self.addCleanup(os.chmod, self.home, 0o700)
        code = ("import json, os, sys; sys.path.insert(0, {!r}); import orvanta_models; "
                "print(json.dumps(orvanta_models.handle_download_models("
                "{{'target_dir': {!r}}}, lambda line: None, dict(os.environ))))").format(
                    os.path.join(HERE, ".."), self.home)
        # Root writes anywhere; the command runs as nobody then.
        user = 65534 if os.geteuid() == 0 else None
        result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                                env=self.environ, user=user, group=user, extra_groups=[] if user else None,
                                cwd="/", timeout=60)
        reply = json.loads(result.stdout)
        self.assertFalse(reply["ok"])
        self.assertIn("Permission denied", reply["error"])


class ProgressPacingTests(unittest.TestCase):
    def test_lines_come_at_most_a_few_times_per_second(self):
        now = [0.0]
        lines = []
        progress = orvanta_download.Progress(lines.append, "qwen", 1000, clock=lambda: now[0])
        for step in range(100):
            now[0] = step * 0.01  # 100 chunks within one second
            progress.advance(10)
        self.assertLessEqual(len(lines), 1 / orvanta_download.PROGRESS_INTERVAL_SECONDS + 1)
        progress.advance(0, force=True)
        self.assertEqual(lines[-1], {"progress": True, "current_model": "qwen", "percent": 100,
                                     "bytes": 1000})


class StatusEngineTests(unittest.TestCase):
    def test_the_builtin_engine_is_complete_at_once(self):
        for environ in ({"ORVANTA_DESCRIBER_ENGINE": "builtin"},
                        {"ORVANTA_DESCRIBER_ENGINE": "auto", "PATH": "/nonexistent"}):
            reply = orvanta_models.handle_models_status({"target_dir": "/nonexistent"},
                                                        None, environ)
            self.assertEqual(reply, {"ok": True, "complete": True,
                                     "models": {"builtin": {"repo_id": "builtin", "complete": True}}})


if __name__ == "__main__":
    unittest.main()
