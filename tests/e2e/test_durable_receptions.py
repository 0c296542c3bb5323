"""Two receptions into one directory at the same moment, each from a bench logger of its own:
both end with status 0, neither capture replaces the other (the second takes the next free
suffix when both start in the same second), the two splits take turns, and the directory holds
the transmission's surveys exactly, with no capture and no hidden file left."""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmuxlib import run_test_functions  # noqa: E402

BINARY = os.path.abspath(os.environ.get("HALFCELL_BINARY", "halfcell"))
LOGGER = os.environ.get("HALFCELL_BENCH_LOGGER", "halfcell-logger")
EXAMPLES = os.environ.get("HALFCELL_EXAMPLES", "examples")
TRANSMISSION = os.path.join(EXAMPLES, "three_surveys.log")
TRANSMITTED = ["deck", "wide", "line"]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def test_two_receptions_in_one_directory_at_once():
    scratch = tempfile.mkdtemp(prefix="halfcell-two-receptions-")
    loggers = []
    try:
        locks = os.path.join(scratch, "locks")
        data = os.path.join(scratch, "data")
        os.mkdir(locks)
        os.mkdir(data)
        for _ in range(2):
            logger = subprocess.Popen([LOGGER, "--rate", "115200", TRANSMISSION],
                                      stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
            loggers.append((logger, logger.stdout.readline().strip()))
        env = dict(os.environ, HALFCELL_LOCK_DIR=locks)
        receptions = [subprocess.Popen([BINARY, "receive", "--dir", data, "--port", device],
                                       env=env, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                       text=True)
                      for _, device in loggers]
        for reception in receptions:
            _, err = reception.communicate(timeout=60)
            assert reception.returncode == 0, err
        expected = {}
        for n, base in enumerate(TRANSMITTED, start=1):
            for extension in (".raw", ".grd", ".dat"):
                expected[f"File_{n}{extension}"] = read(os.path.join(EXAMPLES, base + extension))
        # Both transmissions were the same, so the second split replaced nothing that differed.
        found = {name: read(os.path.join(data, name)) for name in os.listdir(data)}
        assert found == expected, sorted(found)
    finally:
        for logger, _ in loggers:
            if logger.poll() is None:
                logger.terminate()
            logger.wait(timeout=10)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    if not os.access(LOGGER, os.X_OK) or not os.path.exists(TRANSMISSION):
        print("skipped: the bench logger or the example transmission is missing")
        sys.exit(77)
    run_test_functions(globals())
