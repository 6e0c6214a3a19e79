"""A misbehaving stand-in for the describer daemon, for the session's fault tests.

$HF_HOME/mode names the behaviour; every start appends the process id to $HF_HOME/pids
and every request line to $HF_HOME/requests.
"""

import json
import os
import sys
import time

home = os.environ["HF_HOME"]
with open(os.path.join(home, "mode")) as f:
    mode = f.read().strip()
with open(os.path.join(home, "pids"), "a") as f:
    f.write("{}\n".format(os.getpid()))

DESCRIPTION = {"ok": True, "text": "A slide titled Quarterly Results with four points.",
               "model_used": "fake", "ocr_grounded": True, "grounding_dropped": False,
               "elapsed_ms": 12}
out = sys.stdout.buffer


def write(data):
    out.write(data)
    out.flush()


def reply(obj):
    write((json.dumps(obj) + "\n").encode())


for raw in sys.stdin.buffer:
    try:
        with open(os.path.join(home, "requests"), "ab") as f:
            f.write(raw)
    except OSError:  # the test may already have removed its folder
        pass
    cmd = json.loads(raw)["cmd"]
    if cmd == "ping":
        pong = {"ok": True} if mode == "ping_ok_only" else {"ok": True, "pong": True}
        if mode == "remote":
            pong["remote_host"] = "gpu.example"
        reply(pong)
        continue
    if cmd == "quit":
        if mode == "ignore_quit":
            time.sleep(60)
        break
    if cmd == "preload":
        reply({"ok": True, "preloading": True})
    elif mode == "crash_on_describe":
        sys.exit(3)
    elif mode == "silent":
        time.sleep(60)
    elif mode == "garbage":
        write(b"this is not json\n")
    elif mode == "split_reply":
        line = (json.dumps(DESCRIPTION) + "\n").encode()
        write(line[:20])
        time.sleep(0.2)
        write(line[20:])
    elif mode == "no_final_newline":
        write(json.dumps(DESCRIPTION).encode())
        os.close(1)  # sys.stdout never closes its descriptor itself
        time.sleep(5)
        break
    elif mode == "exit_when_idle":
        reply(DESCRIPTION)
        sys.exit(0)
    elif mode == "huge_line":
        chunk = b"x" * (1024 * 1024)
        write(b'{"ok":true,"text":"')
        for _ in range(100):
            write(chunk)
        write(b'"}\n')
    elif mode == "daemon_failure":
        reply({"ok": False, "error": "model exploded"})
    elif mode == "remote":
        reply(dict(DESCRIPTION, model_used="ocr",
                   fallback_reason="the description server at gpu.example gave no answer\n(timed out)"))
    elif cmd == "ask":
        reply({"ok": True, "text": "Answer<|im_end|>", "model_used": "fake"})
    else:
        reply(DESCRIPTION)
