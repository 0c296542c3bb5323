#!/usr/bin/env python3
"""Every example converts, in a scratch copy, to exactly the .grd and .dat shipped beside it,
through the real program in tmux, and halfcell convert gives option 2's bytes, backup included; the example transmission, received from the bench logger,
splits into the three example surveys it holds and converts to the same files.

    HALFCELL_BINARY=... HALFCELL_BENCH_LOGGER=... tests/e2e/test_examples.py --write
writes the .grd and .dat of every example survey instead of comparing them."""

import glob
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmuxlib import TmuxSession  # noqa: E402

BINARY = os.environ["HALFCELL_BINARY"]
LOGGER = os.environ.get("HALFCELL_BENCH_LOGGER", "")
EXAMPLES = os.environ.get(
    "HALFCELL_EXAMPLES", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                      "examples"))
# The surveys of three_surveys.log, in the order they are sent.
TRANSMITTED = ["deck", "wide", "line"]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def convert(directory, base):
    """Option 2 on `base`; gives the .grd and .dat it writes."""
    with TmuxSession([BINARY], cwd=directory) as s:
        s.wait_for("Quit to DOS")
        s.send_text("2")
        s.wait_for("file to convert without extension ?")
        s.send_text(base)
        s.send_key("Enter")
        status = s.wait_exit(timeout=60)
        assert status == 0, (base, status, s.capture())
    return [read(os.path.join(directory, base + extension)) for extension in (".grd", ".dat", ".$$$")]


def convert_command(directory, base):
    """halfcell convert on `base`; gives the .grd, .dat and .$$$ it writes."""
    result = subprocess.run([BINARY, "convert", "-q", base], cwd=directory, timeout=60,
                            stdin=subprocess.DEVNULL, capture_output=True)
    assert (result.returncode, result.stderr) == (0, b""), (base, result)
    return [read(os.path.join(directory, base + extension)) for extension in (".grd", ".dat", ".$$$")]


def example_surveys():
    bases = sorted(os.path.basename(p)[:-4] for p in glob.glob(os.path.join(EXAMPLES, "*.raw")))
    assert set(TRANSMITTED) <= set(bases) and "limit" in bases, bases
    return bases


def test_every_example_survey_converts_to_its_files(write=False):
    for base in example_surveys():
        scratch = tempfile.mkdtemp(prefix="halfcell-example-")
        command_scratch = tempfile.mkdtemp(prefix="halfcell-example-command-")
        try:
            shutil.copy(os.path.join(EXAMPLES, base + ".raw"), scratch)
            shutil.copy(os.path.join(EXAMPLES, base + ".raw"), command_scratch)
            grd, dat, backup = convert(scratch, base)
            assert convert_command(command_scratch, base) == [grd, dat, backup], base
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
            shutil.rmtree(command_scratch, ignore_errors=True)
        for extension, got in ((".grd", grd), (".dat", dat)):
            path = os.path.join(EXAMPLES, base + extension)
            if write:
                with open(path, "wb") as f:
                    f.write(got)
            else:
                assert got == read(path), f"{base}{extension} differs from the example"


def test_the_example_transmission_splits_into_its_surveys():
    scratch = tempfile.mkdtemp(prefix="halfcell-example-reception-")
    logger = subprocess.Popen([LOGGER, "--rate", "115200",
                               os.path.join(EXAMPLES, "three_surveys.log")],
                              stdout=subprocess.PIPE, text=True)
    try:
        device = logger.stdout.readline().strip()
        assert device.startswith("/dev/"), device
        with TmuxSession([BINARY], cwd=scratch, env={"HALFCELL_COM1": device}) as s:
            s.wait_for("Quit to DOS")
            s.send_text("1")
            s.wait_for("Select Communications port 1 or 2")
            s.send_text("1")
            s.wait_for(" 3  file(s) created", timeout=60)
            assert s.wait_exit() == 0
        assert logger.stdout.readline().startswith("sent ")
        for n, base in enumerate(TRANSMITTED, start=1):
            for extension in (".raw", ".grd", ".dat"):
                got = read(os.path.join(scratch, f"File_{n}{extension}"))
                assert got == read(os.path.join(EXAMPLES, base + extension)), \
                    f"File_{n}{extension} differs from {base}{extension}"
    finally:
        if logger.poll() is None:
            logger.terminate()
        logger.wait(timeout=10)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    if sys.argv[1:] == ["--write"]:
        test_every_example_survey_converts_to_its_files(write=True)
        print("written")
    else:
        test_every_example_survey_converts_to_its_files()
        test_the_example_transmission_splits_into_its_surveys()
        print("ok")
