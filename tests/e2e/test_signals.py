#!/usr/bin/env python3
"""Signals from outside end a run in order: outputs in progress are discarded with the
earlier files of their names left whole, a capture in progress is kept as far as it was
received, the terminal is restored and the exit status is 128 + n."""

import os
import shutil
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_reception import BINARY, TWO_SURVEYS, Logger, Reception, capture_files  # noqa: E402
from tmuxlib import TmuxSession, run_test_functions  # noqa: E402

PROMPT = "file to convert without extension ?"
SIDE = 127  # the largest square grid: 128 x 128 cells with the border
OLD_GRID = b"DSAA\r\n 1  1 \r\n0 0\r\n0 0\r\n-1 -1\r\n-1 \r\r\n"
OLD_XYZ = b" 0            0            -1 \r\n"
ATTEMPTS = 10
EARLY_BYTES = 40_000


def big_survey():
    lines = []
    for y in range(SIDE):
        lines += [str(-200 - (x * 7 + y * 13) % 300) for x in range(SIDE)]
        lines.append("-57328")
    lines.append("-57312")
    return ("\r\n".join(lines) + "\r\n").encode()


def sigterm_while_the_grid_is_written(directory):
    """Converts big.raw and stops the program while the temporary of big.grd exists, then
    sends SIGTERM. Returns (exit status, terminal restored), or None when the program could
    not be stopped early enough in the grid."""
    with TmuxSession([BINARY], cwd=directory) as s:
        s.wait_for("Quit to DOS")
        s.send_text("2")
        s.wait_for(PROMPT)
        pid = s.pid()
        s.send_text("big")
        s.send_key("Enter")
        deadline = time.monotonic() + 30
        while not any(name.startswith(".big.grd.") for name in os.listdir(directory)):
            if s.exit_status() is not None:
                return None  # written and renamed between two looks
            assert time.monotonic() < deadline, "the grid file was never begun"
        os.kill(pid, signal.SIGSTOP)
        try:
            # Stopped well before the end of the grid (about 80 KB), not while it is closed.
            caught = any(name.startswith(".big.grd.")
                         and os.stat(os.path.join(directory, name)).st_size < EARLY_BYTES
                         for name in os.listdir(directory))
            if caught:
                os.kill(pid, signal.SIGTERM)
        except FileNotFoundError:  # put in place between the listing and the look
            caught = False
        finally:
            os.kill(pid, signal.SIGCONT)
        if not caught:
            s.wait_exit()
            return None
        return s.wait_exit(), s.terminal_restored()


def test_sigterm_while_a_127x127_grid_is_written_leaves_the_earlier_files_whole():
    survey = big_survey()
    for attempt in range(1, ATTEMPTS + 1):
        directory = os.path.realpath(tempfile.mkdtemp(prefix="halfcell-sigterm-"))
        try:
            for name, data in (("big.raw", survey), ("big.grd", OLD_GRID), ("big.dat", OLD_XYZ)):
                with open(os.path.join(directory, name), "wb") as f:
                    f.write(data)
            ended = sigterm_while_the_grid_is_written(directory)
            if ended is None:
                print(f"attempt {attempt}: not stopped early in the grid; again")
                continue
            status, restored = ended
            assert status == 128 + signal.SIGTERM, status
            assert restored
            with open(os.path.join(directory, "big.grd"), "rb") as f:
                grid = f.read()
            with open(os.path.join(directory, "big.dat"), "rb") as f:
                xyz = f.read()
            # Outputs are written in large blocks, so a small private file can also be one
            # whose pair was already past its last look: then both are put in place together.
            if grid != OLD_GRID:
                assert grid.startswith(b"DSAA") and xyz != OLD_XYZ and len(xyz) > len(grid)
                print(f"attempt {attempt}: the pair was already being put in place; again")
                continue
            assert xyz == OLD_XYZ
            # No temporary, no work file: only the survey, its backup and the old outputs.
            assert sorted(os.listdir(directory)) == ["big.$$$", "big.dat", "big.grd",
                                                     "big.raw"], os.listdir(directory)
            return
        finally:
            shutil.rmtree(directory, ignore_errors=True)
    raise AssertionError(f"the grid was never caught being written in {ATTEMPTS} attempts")


def test_an_ending_signal_during_the_capture_keeps_what_arrived():
    with open(TWO_SURVEYS, "rb") as f:
        data = f.read()
    for signum in (signal.SIGTERM, signal.SIGHUP):
        with Logger(TWO_SURVEYS, "--rate", "115200", "--stop-after", "20") as logger:
            reception = Reception({"HALFCELL_COM1": logger.device})
            with reception as s:
                # Written once the program's port has taken every byte: the run of four "Z"
                # and 20 bytes of data.
                assert logger.process.stdout.readline().strip() == "sent 24 bytes"
                s.signal(signum)
                assert s.wait_exit() == 128 + signum
                assert s.terminal_restored()
                names = capture_files(reception)
                assert len(names) == 1, reception.files()
                # The character that ended the run of "Z" is not stored.
                assert reception.read(names[0]) == b"ZZZ\r\n" + data[1:20], signum.name


if __name__ == "__main__":
    run_test_functions(globals())
