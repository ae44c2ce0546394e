#!/usr/bin/python3
"""A stand-in for a developer tool (az, azd, pwsh) in end-to-end tests.

Installed under the tool's name (tests/fakes/bin/az -> ../fake_tool.py) and
found on PATH. Driven by files in the directory named by
CFGPULL_FAKE_TOOL_DIR, each optional, NAME being the tool's name:
  NAME.out / NAME.err   printed on standard output / standard error
  NAME.rc               the exit status (default 0)
  NAME.sleep            seconds to wait before answering
  NAME.linger           after answering, close standard output and standard
                        error and go on running for that many seconds, with
                        a forked child of its own doing the same; both pids
                        are appended, one a line, to NAME.pids
Every run appends its arguments (argv[1:]) as one JSON array line to
NAME.argv in that directory.
"""

import json
import os
import sys
import time


def read(path, mode="r"):
    try:
        with open(path, mode) as f:
            return f.read()
    except FileNotFoundError:
        return None


def linger_on(base, seconds):
    sys.stdout.flush()
    sys.stderr.flush()
    os.close(1)
    os.close(2)
    child = os.fork()
    if child == 0:
        time.sleep(seconds)
        os._exit(0)
    with open(base + ".pids", "a") as f:
        f.write(f"{os.getpid()}\n{child}\n")
    time.sleep(seconds)


def main():
    name = os.path.basename(sys.argv[0])
    directory = os.environ.get("CFGPULL_FAKE_TOOL_DIR")
    if not directory:
        sys.stderr.write(f"{name}: CFGPULL_FAKE_TOOL_DIR is not set\n")
        return 99
    base = os.path.join(directory, name)
    with open(base + ".argv", "a") as f:
        f.write(json.dumps(sys.argv[1:]) + "\n")
    pause = read(base + ".sleep")
    if pause:
        time.sleep(float(pause))
    out = read(base + ".out", "rb")
    err = read(base + ".err", "rb")
    if out:
        sys.stdout.buffer.write(out)
    if err:
        sys.stderr.buffer.write(err)
    linger = read(base + ".linger")
    if linger:
        linger_on(base, float(linger))
    rc = read(base + ".rc")
    return int(rc.strip()) if rc and rc.strip() else 0


if __name__ == "__main__":
    sys.exit(main())
